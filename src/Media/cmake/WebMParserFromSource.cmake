# libwebm's parser for builds where Debian has no library for the target (the
# Windows cross build): unpacked from Debian's source package of the installed
# libwebm, once per build folder, and compiled as a static library.
# Needs a deb-src entry (scripts/setup.sh adds one) and dpkg-dev.
function(sondrel_add_webm_parser_from_source target)
    set(sources_dir ${CMAKE_BINARY_DIR}/debian-sources)
    file(GLOB unpacked LIST_DIRECTORIES true ${sources_dir}/libwebm-*/webm_parser)
    if(NOT unpacked)
        file(MAKE_DIRECTORY ${sources_dir})
        message(STATUS "Unpacking Debian's libwebm source package into ${sources_dir}")
        execute_process(COMMAND apt-get source -qq libwebm WORKING_DIRECTORY ${sources_dir}
                        RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE errors)
        file(GLOB unpacked LIST_DIRECTORIES true ${sources_dir}/libwebm-*/webm_parser)
        if(NOT result EQUAL 0 OR NOT unpacked)
            message(FATAL_ERROR "apt-get source libwebm failed (run scripts/setup.sh for the deb-src entry):\n${errors}")
        endif()
    endif()
    list(GET unpacked 0 parser_dir)
    file(GLOB parser_sources ${parser_dir}/src/*.cc)
    add_library(${target} STATIC ${parser_sources})
    target_include_directories(${target} SYSTEM PUBLIC ${parser_dir}/include)
    target_include_directories(${target} PRIVATE ${parser_dir})
    set_target_properties(${target} PROPERTIES CXX_STANDARD 11 POSITION_INDEPENDENT_CODE ON)
endfunction()
