# Makes the Wine prefix PREFIX once (its first start takes tens of seconds) and waits until
# Wine has finished with it. Run with the Wine environment of the tests.
if(EXISTS ${PREFIX}/.vell-ready)
  return()
endif()
execute_process(COMMAND ${WINE} wineboot --init RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "wineboot --init failed: ${result}")
endif()
# wineboot returns before the prefix is fully written; the server ends when it is.
execute_process(COMMAND ${WINESERVER} -w RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT EXISTS ${PREFIX}/system.reg)
  message(FATAL_ERROR "the Wine prefix ${PREFIX} was not made (${result})")
endif()
file(TOUCH ${PREFIX}/.vell-ready)
