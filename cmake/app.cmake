# The desktop shell: the kestrum executable with its embedded interface, the
# GTK/WebKit platform layer, the pseudo-terminal service, their tests and
# benchmarks. Included by the top-level CMakeLists.txt.

pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0 gio-2.0)
pkg_check_modules(BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)
pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)

# Build settings. The defaults work offline; a release sets its own.
set(KESTRUM_APP_ID "dev.kestrum.Kestrum" CACHE STRING "Reverse-DNS application identifier")
set(KESTRUM_UPDATE_ENDPOINT "https://updates.kestrum.dev/check/{{target}}/{{arch}}/{{current_version}}"
    CACHE STRING "Update manifest URL; {{target}}, {{arch}} and {{current_version}} are filled in")
set(KESTRUM_UPDATE_PUBKEY
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMzFBMTVERTZGNjNFQTA5MQpSV1NSb0Q3MjVsMmhNVUs3TzBkdU0yMlByaHVUSFFMODNBRVNCWVlNUVc3TEVPajNoNjNkeWdERAo="
    CACHE STRING "Base64 of the minisign public-key file that update signatures must verify against")
set(KESTRUM_SCREENSHOTS "https://kestrum.dev/screenshots/workspace.png" CACHE STRING
    "Screenshot addresses the package's AppStream metadata lists, separated by semicolons; the first is the default")
set(KESTRUM_DEV_SERVER "" CACHE STRING
    "Development only: load the interface from this server (e.g. http://localhost:1420) instead of the embedded build")
option(KESTRUM_AUTOMATION "Let WebDriver drive the app (end-to-end test builds only)" OFF)

set(KESTRUM_GENERATED ${CMAKE_BINARY_DIR}/generated)
configure_file(src/platform/build_settings.hpp.in ${KESTRUM_GENERATED}/platform/build_settings.hpp @ONLY)

# Facility parts that need only GLib: argument reading, OS information, the
# origin check, the web renderer choice and the pseudo-terminal service, which
# runs on GLib's main loop.
add_library(kestrum_platform STATIC
  src/platform/facilities.cpp
  src/platform/gtk/os_info.cpp
  src/platform/origin.cpp
  src/platform/pty/pty_commands.cpp
  src/platform/pty/pty_service.cpp
  src/platform/pty/utf8_stream.cpp
  src/platform/gtk/web_renderer.cpp
)
target_link_libraries(kestrum_platform PUBLIC kestrum_context kestrum_lib PkgConfig::GLIB)

# The embedded application context: configuration, permission table, asset lookup.
add_library(kestrum_context STATIC
  src/platform/assets.cpp
  src/platform/config.cpp
  src/platform/permissions.cpp
  src/platform/updater/updater_config.cpp
)
target_include_directories(kestrum_context PUBLIC src ${KESTRUM_GENERATED})
target_link_libraries(kestrum_context PUBLIC PkgConfig::BROTLIDEC PkgConfig::SODIUM)

# The updater: manifest check, package download with minisign verification,
# the in-place install or the hand-over of a Debian package, and its facility
# commands. No GTK, so its tests run
# without a display.
add_library(kestrum_updater STATIC
  src/platform/updater/fetch.cpp
  src/platform/updater/manifest.cpp
  src/platform/updater/minisign.cpp
  src/platform/updater/package_manager.cpp
  src/platform/updater/semver.cpp
  src/platform/updater/updater.cpp
  src/platform/updater/updater_commands.cpp
)
target_link_libraries(kestrum_updater PUBLIC kestrum_platform kestrum_context kestrum_lib PkgConfig::CURL PkgConfig::ZLIB
                      PkgConfig::SODIUM)

# The interface's production build (dist/, made by `make build`) compiled in.
add_executable(kestrum_embed_assets src/tools/embed_assets.cpp)
target_link_libraries(kestrum_embed_assets PRIVATE PkgConfig::BROTLIENC)
set(KESTRUM_DIST_DIR ${CMAKE_SOURCE_DIR}/dist)
file(GLOB_RECURSE KESTRUM_DIST_FILES CONFIGURE_DEPENDS ${KESTRUM_DIST_DIR}/*)
add_custom_command(
  OUTPUT ${KESTRUM_GENERATED}/embedded_assets.stamp
  BYPRODUCTS ${KESTRUM_GENERATED}/embedded_assets.cpp
  COMMAND kestrum_embed_assets ${KESTRUM_DIST_DIR} ${KESTRUM_GENERATED}/embedded_assets.cpp
  COMMAND ${CMAKE_COMMAND} -E touch ${KESTRUM_GENERATED}/embedded_assets.stamp
  DEPENDS kestrum_embed_assets ${KESTRUM_DIST_FILES}
  COMMENT "Embedding the interface build"
)
add_custom_target(kestrum_assets DEPENDS ${KESTRUM_GENERATED}/embedded_assets.stamp)

# The GTK/WebKit shell: window, web view, IPC bridge and the facilities that need GTK.
add_library(kestrum_gtk STATIC
  src/platform/gtk/app_menu.cpp
  src/platform/gtk/asset_scheme.cpp
  src/platform/gtk/clipboard.cpp
  src/platform/gtk/dialogs.cpp
  src/platform/gtk/events.cpp
  src/platform/gtk/ipc_bridge.cpp
  src/platform/gtk/notifications.cpp
  src/platform/gtk/opener.cpp
  src/platform/gtk/process.cpp
  src/platform/gtk/shell.cpp
  src/platform/gtk/web_view.cpp
  src/platform/gtk/window.cpp
  src/platform/control_link.cpp
)
target_link_libraries(kestrum_gtk PUBLIC kestrum_context kestrum_platform kestrum_lib kestrum_control PkgConfig::WEBKIT PkgConfig::GTK3)
if(KESTRUM_AUTOMATION)
  target_compile_definitions(kestrum_gtk PRIVATE KESTRUM_AUTOMATION=1)
endif()

# The composition root: the shell, its facilities, the updater and the command
# table wired together, with the interface build embedded.
add_executable(kestrum
  ${KESTRUM_GENERATED}/embedded_assets.cpp
  src/app/main.cpp
  src/app/run.cpp
)
set_source_files_properties(${KESTRUM_GENERATED}/embedded_assets.cpp PROPERTIES GENERATED TRUE)
# The agent programs' hooks run the kestrum-ctl beside the app.
add_dependencies(kestrum kestrum_assets kestrum-ctl)
target_link_libraries(kestrum PRIVATE kestrum_gtk kestrum_updater)
if(KESTRUM_AUTOMATION)
  target_compile_definitions(kestrum PRIVATE KESTRUM_AUTOMATION=1)
endif()

# Tests of the shell's parts that run without a display.
enable_testing()
find_package(GTest REQUIRED)
include(GoogleTest)
add_executable(shell_tests
  tests/assets_test.cpp
  tests/facility_args_test.cpp
  tests/origin_test.cpp
  tests/os_info_test.cpp
  tests/permissions_test.cpp
  tests/pty_service_test.cpp
  tests/updater_config_test.cpp
  tests/utf8_stream_test.cpp
  tests/web_renderer_test.cpp
)
target_link_libraries(shell_tests PRIVATE kestrum_context kestrum_platform PkgConfig::BROTLIENC GTest::gtest GTest::gtest_main)
gtest_discover_tests(shell_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)

# An agent terminal's one-call start, through the real tmux and login shell.
add_executable(session_client_tests tests/test_support.cpp tests/session_client_test.cpp)
target_link_libraries(session_client_tests PRIVATE kestrum_platform GTest::gtest GTest::gtest_main)
gtest_discover_tests(session_client_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)

# The updater against a release server of the test's own on 127.0.0.1.
add_executable(updater_tests tests/updater_test.cpp tests/semver_test.cpp)
target_link_libraries(updater_tests PRIVATE kestrum_updater GTest::gtest GTest::gtest_main)
target_compile_definitions(updater_tests PRIVATE KESTRUM_PACK_RELEASE="${CMAKE_SOURCE_DIR}/scripts/pack-release")
gtest_discover_tests(updater_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)

# make install / make uninstall of the built executable into a temporary PREFIX.
add_test(NAME Install.IntoATemporaryPrefixAndOut COMMAND ${CMAKE_SOURCE_DIR}/tests/install_test.sh)

# Reference for the pseudo-terminal throughput benchmark.
add_executable(bench_pty_reader bench/pty_reader.cpp)
target_link_libraries(bench_pty_reader PRIVATE util)

# For the end-to-end tests: a close request as a window manager sends it.
if(KESTRUM_AUTOMATION)
  pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
  add_executable(close_window e2e/programs/close_window.cpp)
  target_link_libraries(close_window PRIVATE PkgConfig::X11)
endif()

# Reference for the start-up and memory benchmarks: a bare WebKitGTK window.
add_executable(bench_bare_window bench/bare_window.cpp)
target_link_libraries(bench_bare_window PRIVATE PkgConfig::WEBKIT PkgConfig::GTK3)
