# Fails when the program holds a large data object of a shared library: a copy
# relocation that the loader fills at every start (ICU's 31 MB data archive
# read directly from position-dependent code was one).
#   -DPROGRAM=<program> -DREADELF=<readelf> [-DLIMIT=<bytes>, 65536 by default]
if(NOT DEFINED LIMIT)
    set(LIMIT 65536)
endif()
execute_process(COMMAND ${READELF} --dyn-syms -W ${PROGRAM} OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${READELF} cannot read ${PROGRAM}")
endif()
string(REPLACE "\n" ";" lines "${symbols}")
set(found "")
foreach(line IN LISTS lines)
    # Num: Value Size Type Bind Vis Ndx Name; defined objects only.
    string(REGEX MATCH "^ *[0-9]+: +[0-9a-f]+ +([0-9]+|0x[0-9a-f]+) +OBJECT +[A-Z]+ +[A-Z]+ +([0-9]+) +([^ ]+)" match "${line}")
    if(match)
        math(EXPR size "${CMAKE_MATCH_1}")
        if(size GREATER LIMIT)
            list(APPEND found "${CMAKE_MATCH_3} (${size} bytes)")
        endif()
    endif()
endforeach()
if(found)
    message(FATAL_ERROR "copied into ${PROGRAM} at every start: ${found}")
endif()
