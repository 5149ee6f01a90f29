# Notilka: build, test, package, demo. Every target installs what is missing
# first (as root on Debian 12), then builds with CMake for Windows, and
# natively for Linux (build-linux, test-linux).
SHELL := /bin/bash
ROOT := $(abspath .)
BUILD32 := $(ROOT)/build/win32
BUILD64 := $(ROOT)/build/win64
BUILDLIN := $(ROOT)/build/linux
JOBS ?= $(shell nproc)
export RIG_DIR ?= $(ROOT)/build/rig
# The Linux rig's own state (scripts/rig-linux.sh).
LINUX_RIG_DIR ?= $(ROOT)/build/rig-linux

.PHONY: all build build32 build64 build-linux test test32 test64 test-linux demo demo150 demo-linux \
  package \
  soak bench bench-linux deps clean
# One target at a time: every test run starts and stops the rig under
# $(RIG_DIR), and two runs on one rig end each other's.
.NOTPARALLEL:

all: build

deps:
	@bash scripts/bootstrap.sh

$(BUILD32)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD32) -DCMAKE_TOOLCHAIN_FILE=$(ROOT)/cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null

$(BUILD64)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD64) -DCMAKE_TOOLCHAIN_FILE=$(ROOT)/cmake/mingw-x86_64.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null

$(BUILDLIN)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILDLIN) -DCMAKE_BUILD_TYPE=Release >/dev/null

build32: deps $(BUILD32)/CMakeCache.txt
	cmake --build $(BUILD32) -j $(JOBS) -- --no-print-directory
	@mkdir -p dist
	cp $(BUILD32)/bin/NotilkaWin32.dll dist/NotilkaWin32.dll

build64: deps $(BUILD64)/CMakeCache.txt
	cmake --build $(BUILD64) -j $(JOBS) -- --no-print-directory
	@mkdir -p dist
	cp $(BUILD64)/bin/NotilkaWin64.dll dist/NotilkaWin64.dll

build: build32
	@echo "built dist/NotilkaWin32.dll"

# The Linux side, native: the add-in (dist/libNotilkaLin64.so), the Linux
# host (notilka-host), its probe add-in and their tests.
build-linux: deps $(BUILDLIN)/CMakeCache.txt
	cmake --build $(BUILDLIN) -j $(JOBS) -- --no-print-directory
	@echo "built dist/libNotilkaLin64.so"

test32: build32
	@echo "32-bit: every test but the soak suite (make soak runs it)"
	bash scripts/rig.sh run bash -c 'cd $(BUILD32) && ctest --output-on-failure -LE soak $(CTEST_ARGS)'

test64: build64
	@echo "64-bit: every test but the soak suite (make soak runs it)"
	bash scripts/rig.sh run bash -c 'cd $(BUILD64) && ctest --output-on-failure -LE soak $(CTEST_ARGS)'

test-linux: build-linux
	@echo "Linux: the host and its tests, natively, in the Linux rig"
	RIG_DIR=$(LINUX_RIG_DIR) bash scripts/rig-linux.sh run bash -c \
	  'cd $(BUILDLIN) && ctest --output-on-failure $(CTEST_ARGS)'

# All three add-ins are built before any pass runs, so that each pass checks
# the package of all three (and fails, rather than skips, without one). The
# Linux pass runs after the two Windows ones.
test: export NOTILKA_REQUIRE_ALL_ADDINS = 1
test: build32 build64 build-linux test32 test64 test-linux

# The Windows demo, then the Linux one.
demo: build32 build-linux
	bash scripts/rig.sh run bash scripts/demo.sh $(BUILD32)
	$(MAKE) --no-print-directory demo-linux

# The Linux add-in in Xfce's panel, with dunst and the alerts, at 100 % and
# at 150 % (Xft.dpi 144), in a Linux rig of its own: dist/demo/linux-*.png.
demo-linux: build-linux
	NOTILKA_DEMO=1 bash scripts/bootstrap.sh
	cmake --build $(BUILDLIN) --target stack-demo -j $(JOBS) -- --no-print-directory
	RIG_DIR=$(ROOT)/build/rig-demo-linux bash scripts/rig-linux.sh run bash scripts/demo-linux.sh \
	  $(BUILDLIN)

# The alerts at 150 %, in a rig of their own whose prefix runs at 144 DPI.
demo150: build32
	RIG_DIR=$(ROOT)/build/rig150 RIG_LOGPIXELS=144 bash scripts/rig.sh run bash scripts/demo.sh $(BUILD32) 150

package: build32 build64 build-linux
	bash scripts/package.sh
	python3 tests/package_checks.py VERSION dist/Notilka.zip

soak: build32
	bash scripts/rig.sh run bash scripts/soak.sh $(BUILD32)

# The Windows benchmark (32-bit, under Wine), then the Linux one natively.
bench: build32 build-linux
	bash scripts/rig.sh run bash scripts/bench.sh $(BUILD32)
	$(MAKE) --no-print-directory bench-linux

bench-linux: build-linux
	RIG_DIR=$(LINUX_RIG_DIR) bash scripts/rig-linux.sh run $(BUILDLIN)/bin/notilka-bench

clean:
	rm -rf build dist
