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
# Every call of the host runs on the add-in's own worker thread
# (platform/OwnerThread.h).
add_compile_definitions(NOTILKA_HOST_CALLS_ON_WORKER=1)

find_package(PkgConfig REQUIRED)
pkg_check_modules(NOTILKA_XCB REQUIRED IMPORTED_TARGET xcb)
pkg_check_modules(NOTILKA_DBUS REQUIRED IMPORTED_TARGET dbus-1)
# Linked dynamically: the client's process shares one GLib type system.
pkg_check_modules(NOTILKA_PIXBUF REQUIRED IMPORTED_TARGET gdk-pixbuf-2.0)
# Our own windows' drawing (the XEmbed icon, the popup menu): cairo on xcb,
# text through pango. Dynamically, so that the client's copies are shared.
pkg_check_modules(NOTILKA_PANGO REQUIRED IMPORTED_TARGET pangocairo cairo)
# The desktop alert window's shapes: the X Shape extension (libxcb-shape0
# is on every desktop), linked dynamically.
pkg_check_modules(NOTILKA_XCB_SHAPE REQUIRED IMPORTED_TARGET xcb-shape)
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
# The desktop the host plays on the session bus: a panel with its
# StatusNotifierWatcher and a notification server, for the runner's user
# actions and the tests.
add_library(notilka_linux_desktop STATIC host/linux/StatusPanel.cpp host/linux/NoticeServer.cpp)
target_include_directories(notilka_linux_desktop PUBLIC ${CMAKE_SOURCE_DIR}/host/linux)
target_link_libraries(notilka_linux_desktop PUBLIC PkgConfig::NOTILKA_DBUS Threads::Threads)
# The runner's alert and pointer lines read the screen on a connection of
# their own (host/linux/ScreenActions.cpp), with the desktop's DPI as the
# add-in reads it.
add_executable(notilka-host host/linux/runner.cpp host/linux/ScreenActions.cpp
  platform/linux/X11Desktop.cpp platform/linux/XRequests.cpp platform/linux/XSettings.cpp)
target_include_directories(notilka-host PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(notilka-host PRIVATE notilka_linux_host notilka_linux_desktop
  PkgConfig::NOTILKA_PANGO)
# GCC 12 reports a false overlap inside libstdc++'s string concatenation.
target_compile_options(notilka-host PRIVATE -Wno-restrict)

# ---- The add-in --------------------------------------------------------------
# libNotilkaLin64.so from the same bridge, component and alert sources as the
# Windows add-in, over platform/linux. Every symbol is hidden but the three
# exports (bridge/linux/exports.map); no unique symbols, so that dlclose
# unmaps it; the C++ runtime linked in, so that it needs only the C library
# and libxcb (dynamically: every X desktop has it); and no glibc symbol
# version newer than 2.28 (bridge/linux/GlibcBaseline.cpp).
file(STRINGS ${CMAKE_SOURCE_DIR}/VERSION NOTILKA_VERSION LIMIT_COUNT 1)
string(STRIP "${NOTILKA_VERSION}" NOTILKA_VERSION)
# The bridge over platform/linux, as every shared object built from it takes
# it: the add-in and the tests' probe add-ins (notilka_linux_bridge). Every
# platform/linux file the bridge runs on belongs in this one list, so that
# the probes run on what the add-in runs on. Each shared object adds its own
# load file (notilka_linux_addin_load).
set(NOTILKA_LINUX_BRIDGE_SOURCES
  bridge/Registry.cpp bridge/NameIndex.cpp bridge/HostValues.cpp bridge/Dispatch.cpp
  bridge/Exports.cpp bridge/MainWindow.cpp
  platform/ClassLibrary.cpp platform/MainWindow.cpp platform/Texts.cpp platform/Guard.cpp
  platform/NameFolding.cpp
  platform/linux/ClassLibrary.cpp platform/linux/TrayIcon.cpp platform/linux/MainWindow.cpp
  platform/linux/Process.cpp platform/linux/SystemErrors.cpp platform/linux/FailureSink.cpp
  platform/linux/Collation.cpp platform/linux/CodePage.cpp platform/linux/Utf8.cpp
  platform/linux/AlertForm.cpp platform/linux/Pictures.cpp platform/linux/SystemParts.cpp
  platform/linux/EventLoop.cpp platform/linux/Worker.cpp platform/linux/Display.cpp
  platform/linux/EwmhMainWindow.cpp platform/linux/Bus.cpp platform/linux/Pixels.cpp
  platform/linux/Notices.cpp platform/linux/XEmbedIcon.cpp platform/linux/PopupMenu.cpp
  platform/linux/PictureReader.cpp platform/ClickTiming.cpp platform/linux/XSettings.cpp
  platform/linux/StatusItemFormats.cpp platform/linux/PopupLayout.cpp platform/linux/XEvents.cpp
  platform/linux/XRequests.cpp platform/linux/XPaint.cpp platform/linux/X11Desktop.cpp)
list(TRANSFORM NOTILKA_LINUX_BRIDGE_SOURCES PREPEND ${CMAKE_SOURCE_DIR}/)
# The add-in: the bridge, the component and the alerts.
set(NOTILKA_LINUX_COMPONENT_SOURCES
  component/Registration.cpp component/Tray.cpp component/Balloons.cpp component/Timers.cpp
  component/AlertRules.cpp component/Reasons.cpp component/ReasonTexts.cpp component/Alerts.cpp
  alerts/AlertLogic.cpp alerts/AlertLayout.cpp alerts/AlertStack.cpp alerts/AlertStyles.cpp
  alerts/AlertScale.cpp alerts/AlertComponent.cpp)
list(TRANSFORM NOTILKA_LINUX_COMPONENT_SOURCES PREPEND ${CMAKE_SOURCE_DIR}/)
set(NOTILKA_ADDIN_SOURCES ${NOTILKA_LINUX_BRIDGE_SOURCES} ${NOTILKA_LINUX_COMPONENT_SOURCES})

# The built-in pictures, the files the Windows add-in carries as resources
# (resources/notilka.rc), as a source of their bytes written at build time.
set(NOTILKA_PICTURE_FILES resources/C1.ico resources/INF.bmp resources/INF120.bmp
  resources/INF144.bmp resources/INF192.bmp)
list(TRANSFORM NOTILKA_PICTURE_FILES PREPEND ${CMAKE_SOURCE_DIR}/)
string(REPLACE ";" "|" NOTILKA_PICTURE_LIST "${NOTILKA_PICTURE_FILES}")
set(NOTILKA_PICTURES_SOURCE ${CMAKE_BINARY_DIR}/generated/BuiltInPictures.cpp)
add_custom_command(OUTPUT ${NOTILKA_PICTURES_SOURCE}
  COMMAND ${CMAKE_COMMAND} -DOUTPUT=${NOTILKA_PICTURES_SOURCE} -DPICTURES=${NOTILKA_PICTURE_LIST}
          -P ${CMAKE_SOURCE_DIR}/cmake/EmbedPictures.cmake
  DEPENDS ${NOTILKA_PICTURE_FILES} ${CMAKE_SOURCE_DIR}/cmake/EmbedPictures.cmake
  COMMENT "Writing the built-in pictures" VERBATIM)
add_library(notilka_built_in_pictures STATIC ${NOTILKA_PICTURES_SOURCE})
target_include_directories(notilka_built_in_pictures PRIVATE ${CMAKE_SOURCE_DIR})
set_target_properties(notilka_built_in_pictures PROPERTIES POSITION_INDEPENDENT_CODE ON
  CXX_VISIBILITY_PRESET hidden)
# A shared object as the client loads it: hidden symbols but those the
# version script names, no unique symbols, the C++ runtime linked in, and
# the glibc baseline. The add-in is one; a test's unwinding probe another.
function(notilka_linux_shared_object target exports)
  set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON LINK_DEPENDS ${exports})
  target_compile_options(${target} PRIVATE -fno-gnu-unique -fPIC)
  target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/bridge/linux/GlibcBaseline.cpp)
  set(wrapped pthread_once __pthread_key_create pthread_key_create pthread_create
    pthread_join pthread_detach __libc_single_threaded _dl_find_object arc4random)
  foreach(symbol ${wrapped})
    target_link_options(${target} PRIVATE "LINKER:--wrap=${symbol}")
  endforeach()
  target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc -s
    "LINKER:--version-script=${exports}" "LINKER:--no-undefined" "LINKER:--exclude-libs,ALL")
  # libpthread.so.0 by name: the threads' first symbol versions live there
  # up to glibc 2.33 (a stub from 2.34 on).
  target_link_libraries(${target} PRIVATE -Wl,--push-state,--no-as-needed
    -l:libpthread.so.0 -Wl,--pop-state)
endfunction()

# An add-in's load file: its load and unload steps, and the static objects'
# destructors kept in its own list (see bridge/linux/Load.cpp), in the shared
# object itself, where the loader finds them. Linked after every other object
# of the shared object: the loader runs the objects' static initialisers in
# link order, and the load step, which fills the bridge's state and
# registers the classes, must come after all of them.
add_library(notilka_linux_load OBJECT ${CMAKE_SOURCE_DIR}/bridge/linux/Load.cpp)
set_target_properties(notilka_linux_load PROPERTIES POSITION_INDEPENDENT_CODE ON
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
target_compile_options(notilka_linux_load PRIVATE -fno-gnu-unique)
target_include_directories(notilka_linux_load PRIVATE ${CMAKE_SOURCE_DIR})
function(notilka_linux_addin_load target)
  target_link_libraries(${target} PRIVATE notilka_linux_load)
  target_link_options(${target} PRIVATE "LINKER:--wrap=__cxa_atexit")
endfunction()

add_library(notilka_addin SHARED ${NOTILKA_ADDIN_SOURCES})
set_target_properties(notilka_addin PROPERTIES OUTPUT_NAME NotilkaLin64)
notilka_linux_shared_object(notilka_addin ${CMAKE_SOURCE_DIR}/bridge/linux/exports.map)
notilka_linux_addin_load(notilka_addin)
target_link_libraries(notilka_addin PRIVATE PkgConfig::NOTILKA_DBUS PkgConfig::NOTILKA_XCB
  PkgConfig::NOTILKA_PIXBUF PkgConfig::NOTILKA_PANGO PkgConfig::NOTILKA_XCB_SHAPE
  notilka_built_in_pictures)
# pango's and cairo's pkg-config names the libraries beneath them too
# (harfbuzz, xcb-render): only those the add-in calls are needed.
target_link_options(notilka_addin PRIVATE "LINKER:--as-needed")
# libdl.so.2 by name: dlopen's first version lives there up to glibc 2.33
# (the alert window pins pango with it).
target_link_libraries(notilka_addin PRIVATE -Wl,--push-state,--no-as-needed -l:libdl.so.2
  -Wl,--pop-state)
target_include_directories(notilka_addin PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(notilka_addin PRIVATE PkgConfig::NOTILKA_XCB)
target_compile_definitions(notilka_addin PRIVATE NOTILKA_VERSION_TEXT="${NOTILKA_VERSION}")
add_custom_command(TARGET notilka_addin POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_SOURCE_DIR}/dist
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:notilka_addin>
          ${CMAKE_SOURCE_DIR}/dist/libNotilkaLin64.so)

# ---- The bridge for the tests' probe add-ins -------------------------------------
# The same sources, compiled once as notilka_linux_shared_object compiles its
# own (position-independent, hidden, no unique symbols), for probe add-ins of
# test classes over the bridge (tests/addins). A probe is a shared object of
# its own sources, its load file and these objects. Objects, not an archive:
# the link hides every symbol that comes out of an archive
# (--exclude-libs,ALL), the three exports of Exports.cpp included.
add_library(notilka_linux_bridge OBJECT ${NOTILKA_LINUX_BRIDGE_SOURCES})
set_target_properties(notilka_linux_bridge PROPERTIES POSITION_INDEPENDENT_CODE ON
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
target_compile_options(notilka_linux_bridge PRIVATE -fno-gnu-unique)
target_include_directories(notilka_linux_bridge PUBLIC ${CMAKE_SOURCE_DIR})
# What the bridge runs on links dynamically into every shared object of it.
target_link_libraries(notilka_linux_bridge PUBLIC PkgConfig::NOTILKA_XCB PkgConfig::NOTILKA_DBUS
  PkgConfig::NOTILKA_PIXBUF PkgConfig::NOTILKA_PANGO PkgConfig::NOTILKA_XCB_SHAPE
  notilka_built_in_pictures)

# ---- The main window through EWMH ---------------------------------------------
# On an xcb connection its caller owns; in the add-in too (above), on the
# worker's connection. This library serves its tests.
add_library(notilka_linux_ewmh STATIC ${CMAKE_SOURCE_DIR}/platform/linux/EwmhMainWindow.cpp
  ${CMAKE_SOURCE_DIR}/platform/linux/XRequests.cpp)
target_include_directories(notilka_linux_ewmh PUBLIC ${CMAKE_SOURCE_DIR})
set_target_properties(notilka_linux_ewmh PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_link_libraries(notilka_linux_ewmh PUBLIC PkgConfig::NOTILKA_XCB)

# ---- The benchmark (make bench) ----------------------------------------------
add_executable(notilka-bench ${CMAKE_SOURCE_DIR}/bench/linux_main.cpp)
target_link_libraries(notilka-bench PRIVATE notilka_linux_host notilka_linux_desktop
  PkgConfig::NOTILKA_PANGO)
add_dependencies(notilka-bench notilka_addin)

# ---- The demo (make demo-linux) -----------------------------------------------
add_subdirectory(${CMAKE_SOURCE_DIR}/demo ${CMAKE_BINARY_DIR}/demo)

# ---- Tests -------------------------------------------------------------------
option(NOTILKA_TESTS "Build the tests" ON)
if(NOTILKA_TESTS)
  enable_testing()
  add_subdirectory(tests/linux)
endif()
