# The native Linux build (g++, x86_64): the Linux host emulator, its runner,
# a probe add-in in the client's ABI and the tests against it. Included by
# the top-level CMakeLists.txt off Windows; the Windows build never reads it.
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE Release)
endif()
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux" OR NOT CMAKE_SIZEOF_VOID_P EQUAL 8)
  message(FATAL_ERROR "the native build is for Linux x86_64")
endif()

set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
add_compile_options(-Wall -Wextra)

find_package(PkgConfig REQUIRED)
pkg_check_modules(NOTILKA_XCB REQUIRED IMPORTED_TARGET xcb)
find_package(Threads REQUIRED)

# ---- The host emulator -------------------------------------------------------
add_library(notilka_linux_host STATIC host/linux/LinuxHost.cpp host/linux/MainWindow.cpp
  host/linux/SystemLog.cpp host/linux/ProcessCounts.cpp)
# A host program's own syslog entry points stand before the C library's for
# the add-ins it loads. The linker exports an executable's definitions of a
# shared library's symbols anyway; named here, the contract does not rest on
# that.
foreach(symbol openlog closelog syslog vsyslog __syslog_chk __vsyslog_chk)
  target_link_options(notilka_linux_host INTERFACE "LINKER:--export-dynamic-symbol=${symbol}")
endforeach()
target_include_directories(notilka_linux_host PUBLIC ${CMAKE_SOURCE_DIR}/host/linux
  ${CMAKE_SOURCE_DIR}/host)
target_link_libraries(notilka_linux_host PUBLIC PkgConfig::NOTILKA_XCB Threads::Threads
  ${CMAKE_DL_LIBS})
add_executable(notilka-host host/linux/runner.cpp)
target_link_libraries(notilka-host PRIVATE notilka_linux_host)
# GCC 12 reports a false overlap inside libstdc++'s string concatenation.
target_compile_options(notilka-host PRIVATE -Wno-restrict)

# ---- Tests -------------------------------------------------------------------
option(NOTILKA_TESTS "Build the tests" ON)
if(NOTILKA_TESTS)
  enable_testing()
  add_subdirectory(tests/linux)
endif()
