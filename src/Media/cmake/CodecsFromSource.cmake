# libogg, libvorbis and libvpx (decoders only), on Linux libwebm's parser and
# on Windows libmpg123, built as static libraries from Debian's source
# packages, once per machine (cmake/DebianSource.cmake), with their
# allocations routed to hooks the plug-in sets. Adds the interface target
# sondrel_codec_libraries.
#
# The Linux build runs the system C compiler whatever the preset, without the
# sanitizers, so that every Linux preset shares one cached build.
include(${PROJECT_SOURCE_DIR}/cmake/DebianSource.cmake)

function(sondrel_add_codecs_from_source)
    if(WIN32)
        set(packages libogg libvorbis mpg123 libvpx)
        set(args -DSYSTEM=windows -DC_COMPILER=${CMAKE_C_COMPILER})
    else()
        find_program(SONDREL_YASM yasm REQUIRED)
        set(packages libogg libvorbis libvpx libwebm)
        set(args -DSYSTEM=linux)
    endif()
    debian_cached_build(NAME sondrel-codecs PACKAGES ${packages}
                        SCRIPT ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/CodecsBuild.cmake ARGS ${args}
                        PREFIX_VARIABLE prefix)
    add_library(sondrel_codec_libraries INTERFACE)
    target_include_directories(sondrel_codec_libraries SYSTEM INTERFACE ${prefix}/include)
    target_link_libraries(sondrel_codec_libraries INTERFACE ${prefix}/lib/libvorbis.a ${prefix}/lib/libogg.a
                                                            ${prefix}/lib/libvpx.a)
    if(WIN32)
        target_link_libraries(sondrel_codec_libraries INTERFACE ${prefix}/lib/libmpg123.a shlwapi)
    else()
        target_link_libraries(sondrel_codec_libraries INTERFACE ${prefix}/lib/libwebm_parser.a m)
    endif()
endfunction()
