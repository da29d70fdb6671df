# The Win32 layer: cross-builds cmake/win32 (app/platform/win32, runner, tests/win32) with
# mingw-w64 and runs its test program under Wine. Without mingw-w64 or Wine the part that
# cannot be done is skipped with a message.
find_program(VELL_MINGW_CXX x86_64-w64-mingw32-g++)
if(NOT VELL_MINGW_CXX)
  message(STATUS "Win32 layer: x86_64-w64-mingw32-g++ not found; the Win32 build and its tests are skipped")
  return()
endif()

set(VELL_WIN32_BINARY_DIR ${CMAKE_BINARY_DIR}/win32)
set(VELL_WIN32_TESTS ${VELL_WIN32_BINARY_DIR}/tests_win32.exe)
# The cross build runs beside the main one; keep its own jobs few for small machines.
set(VELL_WIN32_JOBS 2 CACHE STRING "Parallel jobs of the mingw-w64 build")

include(ExternalProject)
set(win32_args
  -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/mingw-w64.cmake
  -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
  -DVELL_SOURCE_DIR=${CMAKE_SOURCE_DIR})
if(CCACHE_PROGRAM)
  list(APPEND win32_args -DCMAKE_CXX_COMPILER_LAUNCHER=${CCACHE_PROGRAM})
endif()
ExternalProject_Add(vell_win32
  SOURCE_DIR ${CMAKE_SOURCE_DIR}/cmake/win32
  BINARY_DIR ${VELL_WIN32_BINARY_DIR}
  CMAKE_GENERATOR ${CMAKE_GENERATOR}
  CMAKE_ARGS ${win32_args}
  BUILD_COMMAND ${CMAKE_COMMAND} --build ${VELL_WIN32_BINARY_DIR} --parallel ${VELL_WIN32_JOBS}
  BUILD_ALWAYS TRUE
  BUILD_BYPRODUCTS ${VELL_WIN32_TESTS}
  INSTALL_COMMAND "")

if(NOT VELL_BUILD_TESTS)
  return()
endif()
find_program(VELL_WINE NAMES wine wine64 PATHS /usr/lib/wine)
find_program(VELL_WINESERVER NAMES wineserver wineserver64 PATHS /usr/lib/wine)
if(NOT VELL_WINE OR NOT VELL_WINESERVER)
  message(STATUS "Win32 layer: Wine not found; the Win32 tests are skipped")
  return()
endif()
find_program(VELL_XVFB_RUN xvfb-run)

# Every Wine test shares one prefix in the build folder, made by the fixture below.
# The overrides keep Wine's first start from asking for its Mono and Gecko installs.
set(VELL_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
set(VELL_WINE_ENV
  "WINEPREFIX=${VELL_WINE_PREFIX}" "WINEARCH=win64" "WINEDEBUG=-all" "WINEDLLOVERRIDES=mscoree,mshtml=")

add_test(NAME win32_wine_prefix
  COMMAND ${CMAKE_COMMAND} -DWINE=${VELL_WINE} -DWINESERVER=${VELL_WINESERVER}
          -DPREFIX=${VELL_WINE_PREFIX} -P ${CMAKE_SOURCE_DIR}/cmake/win32/wine_prefix.cmake)
set_tests_properties(win32_wine_prefix PROPERTIES
  FIXTURES_SETUP vell_wine ENVIRONMENT "${VELL_WINE_ENV}" TIMEOUT 300)

# vell_wine_test(<name> [DISPLAY] [ARGS <arguments of tests_win32.exe>...]): runs the Win32 test
# program under Wine: all of it, or as ARGS select ("group." runs that group, "-group." leaves
# it out). DISPLAY runs it on a virtual X display, for tests that need a window.
function(vell_wine_test name)
  cmake_parse_arguments(PARSE_ARGV 1 wine "DISPLAY" "" "ARGS")
  set(command ${VELL_WINE} ${VELL_WIN32_TESTS} ${wine_ARGS})
  if(wine_DISPLAY)
    if(NOT VELL_XVFB_RUN)
      message(STATUS "Win32 layer: xvfb-run not found; ${name} is skipped")
      return()
    endif()
    set(command ${VELL_XVFB_RUN} -a ${command})
  endif()
  add_test(NAME ${name} COMMAND ${command})
  # One Wine prefix serves every run and its server outlives a run's display, so the runs take
  # turns: a window run beside another fails when the other's display goes away.
  set_tests_properties(${name} PROPERTIES
    FIXTURES_REQUIRED vell_wine RESOURCE_LOCK vell_wine ENVIRONMENT "${VELL_WINE_ENV}" TIMEOUT 180)
endfunction()

vell_wine_test(win32_tests ARGS -OverlayWindow. -window. -CaptureSources.)
# The overlay window and the single-instance windows need a display.
vell_wine_test(win32_overlay_window DISPLAY ARGS OverlayWindow.)
vell_wine_test(win32_window_tests DISPLAY ARGS window.)
# The capture sources list and picture real windows.
vell_wine_test(win32_capture_sources DISPLAY ARGS CaptureSources.)
