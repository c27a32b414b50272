# libwebm's parser compiled from Debian's source package (the Windows build).
include(${PROJECT_SOURCE_DIR}/cmake/DebianSource.cmake)

function(sondrel_add_webm_parser_from_source target)
    debian_source(libwebm source_dir)
    set(parser_dir ${source_dir}/webm_parser)
    file(GLOB parser_sources ${parser_dir}/src/*.cc)
    # The allocation hooks' setter, so that the plug-in sets them alike on
    # every system; the parser built here still allocates through the global
    # operators.
    add_library(${target} STATIC ${parser_sources} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/CodecsBuild/webm-allocator.cc)
    target_include_directories(${target} SYSTEM PUBLIC ${parser_dir}/include)
    target_include_directories(${target} PRIVATE ${parser_dir})
    set_target_properties(${target} PROPERTIES CXX_STANDARD 11 POSITION_INDEPENDENT_CODE ON)
endfunction()
