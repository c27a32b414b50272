# libwebm's parser compiled from Debian's source package (the Windows build).
include(${PROJECT_SOURCE_DIR}/cmake/DebianSource.cmake)

function(sondrel_add_webm_parser_from_source target)
    debian_source(libwebm source_dir)
    set(parser_dir ${source_dir}/webm_parser)
    file(GLOB parser_sources ${parser_dir}/src/*.cc)
    add_library(${target} STATIC ${parser_sources})
    target_include_directories(${target} SYSTEM PUBLIC ${parser_dir}/include)
    target_include_directories(${target} PRIVATE ${parser_dir})
    set_target_properties(${target} PROPERTIES CXX_STANDARD 11 POSITION_INDEPENDENT_CODE ON)
endfunction()
