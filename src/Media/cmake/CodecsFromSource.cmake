# libogg, libvorbis, libvpx (decoders only), libwebm's parser and libmpg123,
# built as static libraries from Debian's source packages, once per machine
# (cmake/DebianSource.cmake), with their allocations routed to hooks the
# plug-in sets. Adds the interface target sondrel_codec_libraries.
#
# The Linux builds run the system compilers whatever the preset, without the
# sanitizers, so that every Linux preset shares one cached build.
include(${PROJECT_SOURCE_DIR}/cmake/DebianSource.cmake)

function(sondrel_add_codecs_from_source)
    if(WIN32)
        set(args -DSYSTEM=windows -DC_COMPILER=${CMAKE_C_COMPILER})
        set(codec_args ${args} -DCXX_COMPILER=${CMAKE_CXX_COMPILER})
    else()
        find_program(SONDREL_YASM yasm REQUIRED)
        set(args -DSYSTEM=linux)
        set(codec_args ${args})
    endif()
    set(common ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/CodecsBuildCommon.cmake)
    debian_cached_build(NAME sondrel-codecs PACKAGES libogg libvorbis libvpx libwebm
                        SCRIPT ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/CodecsBuild.cmake ARGS ${codec_args}
                        FILES ${common} PREFIX_VARIABLE codecs)
    # Apart from the others, so that each is built again only when its own
    # script changes.
    debian_cached_build(NAME sondrel-mp3 PACKAGES mpg123 SCRIPT ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/MP3Build.cmake
                        ARGS ${args} FILES ${common} PREFIX_VARIABLE mp3)
    add_library(sondrel_codec_libraries INTERFACE)
    target_include_directories(sondrel_codec_libraries SYSTEM INTERFACE ${codecs}/include ${mp3}/include)
    target_link_libraries(sondrel_codec_libraries INTERFACE
        ${codecs}/lib/libvorbis.a ${codecs}/lib/libogg.a ${codecs}/lib/libvpx.a ${codecs}/lib/libwebm_parser.a
        ${mp3}/lib/libmpg123.a)
    # The codecs call the plug-in's qsort (src/CodecSort.h): asked for up
    # front, so that an archive of the plug-in's objects listed before them
    # still gives it up.
    target_link_options(sondrel_codec_libraries INTERFACE LINKER:--undefined=sondrel_codec_qsort)
    if(WIN32)
        target_link_libraries(sondrel_codec_libraries INTERFACE shlwapi)
    else()
        target_link_libraries(sondrel_codec_libraries INTERFACE m)
    endif()
endfunction()
