# Fails when an entry point of the program (a runner source defining main or wWinMain) picks
# its media engine itself instead of through registerProgramMediaEngine(), or names the null
# engine: a program so built has no voice although the real engine is linked.
#   cmake -DRUNNER_DIR=<runner folder> -P entry_point_media.cmake
file(GLOB sources ${RUNNER_DIR}/*.cpp)
set(entry_points 0)
foreach(source IN LISTS sources)
  file(READ ${source} text)
  # Comments may name anything.
  string(REGEX REPLACE "//[^\n]*" "" code "${text}")
  if(NOT code MATCHES "(int|APIENTRY)[ \t\n]+w?(WinMain|main)[ \t]*\\(")
    continue()
  endif()
  math(EXPR entry_points "${entry_points} + 1")
  get_filename_component(name ${source} NAME)
  if(code MATCHES "registerNullMediaEngine|registerMediaEngine|registerWebRtcMediaEngine")
    message(SEND_ERROR "${name} registers a media engine of its own; call vell::registerProgramMediaEngine()")
  endif()
  if(NOT code MATCHES "registerProgramMediaEngine[ \t]*\\([ \t]*\\)")
    message(SEND_ERROR "${name} does not call vell::registerProgramMediaEngine()")
  endif()
endforeach()
if(entry_points LESS 2)
  message(SEND_ERROR "found ${entry_points} entry points in ${RUNNER_DIR}, expected the Windows and the Qt one")
endif()

file(READ ${RUNNER_DIR}/program_media.h helper)
string(REGEX REPLACE "//[^\n]*" "" helper "${helper}")
if(NOT helper MATCHES "#ifdef VELL_MEDIA_ENGINE[^#]*registerWebRtcMediaEngine\\(\\)[^#]*#else[^#]*registerNullMediaEngine\\(\\)[^#]*#endif")
  message(SEND_ERROR "program_media.h must register the real engine whenever VELL_MEDIA_ENGINE is defined")
endif()
