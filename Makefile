# Notilka: build, test and demo. Every target installs what is missing first
# (as root on Debian 12), then builds with CMake for 32-bit Windows.
SHELL := /bin/bash
ROOT := $(abspath .)
BUILD32 := $(ROOT)/build/win32
JOBS ?= $(shell nproc)
export RIG_DIR ?= $(ROOT)/build/rig

.PHONY: all build test demo deps clean

all: build

deps:
	@bash scripts/bootstrap.sh

$(BUILD32)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD32) -DCMAKE_TOOLCHAIN_FILE=$(ROOT)/cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null

build: deps $(BUILD32)/CMakeCache.txt
	cmake --build $(BUILD32) -j $(JOBS)
	@mkdir -p dist
	cp $(BUILD32)/bin/NotilkaWin32.dll dist/NotilkaWin32.dll
	@echo "built dist/NotilkaWin32.dll"

test: build
	bash scripts/rig.sh run bash -c 'cd $(BUILD32) && ctest --output-on-failure $(CTEST_ARGS)'

demo: build
	bash scripts/rig.sh run bash scripts/wine-run.sh $(BUILD32)/bin/notilka-host.exe $(shell cygpath -w dist/NotilkaWin32.dll 2>/dev/null || echo 'Z:$(ROOT)/dist/NotilkaWin32.dll')

clean:
	rm -rf build dist
