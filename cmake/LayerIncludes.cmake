# mirzel_check_layer_includes(<target> LAYER <name> SOURCE_ROOT <dir>
#     FOLDERS <this layer's folders> ALLOWED <folders of this and lower layers>
#     LAYERED <every layered folder>)
# Adds <target>, which runs CheckLayerIncludes.cmake over the layer's files
# whenever one changes; a layer's object library depends on it, so an include
# of a higher layer's header fails the build before the layer compiles.
function(mirzel_check_layer_includes target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "LAYER;SOURCE_ROOT" "FOLDERS;ALLOWED;LAYERED")
    set(checked_files "")
    foreach(folder IN LISTS arg_FOLDERS)
        file(GLOB_RECURSE found CONFIGURE_DEPENDS ${arg_SOURCE_ROOT}/${folder}/*.h ${arg_SOURCE_ROOT}/${folder}/*.cpp)
        list(APPEND checked_files ${found})
    endforeach()
    set(stamp ${CMAKE_CURRENT_BINARY_DIR}/layers/${arg_LAYER}.checked)
    string(REPLACE ";" "," folders_arg "${arg_FOLDERS}")
    string(REPLACE ";" "," allowed_arg "${arg_ALLOWED}")
    string(REPLACE ";" "," layered_arg "${arg_LAYERED}")
    add_custom_command(OUTPUT ${stamp}
        COMMAND ${CMAKE_COMMAND} -DLAYER=${arg_LAYER} -DFOLDERS=${folders_arg} -DALLOWED=${allowed_arg}
                -DLAYERED=${layered_arg} -DSOURCE_ROOT=${arg_SOURCE_ROOT} -DSTAMP=${stamp}
                -P ${PROJECT_SOURCE_DIR}/cmake/CheckLayerIncludes.cmake
        DEPENDS ${checked_files} ${PROJECT_SOURCE_DIR}/cmake/CheckLayerIncludes.cmake
        COMMENT "Checking the includes of the ${arg_LAYER} layer")
    add_custom_target(${target} DEPENDS ${stamp})
endfunction()
