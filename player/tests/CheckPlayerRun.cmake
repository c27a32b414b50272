# Runs the player and checks its exit code and its log, "TestApp.log" in the
# working folder.
#   -DPLAYER=<program> -DARGUMENTS=<a;b;...> -DLINES=<lines the log must hold, ;-separated>
#   -DLAST_PREFIX=<text the log's last line starts with>
file(REMOVE TestApp.log)
execute_process(COMMAND ${PLAYER} ${ARGUMENTS} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "the player exited with ${result}")
endif()
file(STRINGS TestApp.log log)
foreach(line IN LISTS LINES)
    list(FIND log "${line}" index)
    if(index EQUAL -1)
        message(FATAL_ERROR "missing from the log: ${line}")
    endif()
endforeach()
if(DEFINED LAST_PREFIX)
    list(GET log -1 last)
    string(FIND "${last}" "${LAST_PREFIX}" position)
    if(NOT position EQUAL 0)
        message(FATAL_ERROR "the log ends with \"${last}\", not \"${LAST_PREFIX}...\"")
    endif()
endif()
