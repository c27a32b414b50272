# libogg, libvorbis, libmpg123 and libvpx (decoders only), cross-built as
# static libraries from Debian's source packages (the Windows build), once per
# machine (cmake/DebianSource.cmake). Adds the interface target
# sondrel_codec_libraries.
include(${PROJECT_SOURCE_DIR}/cmake/DebianSource.cmake)

function(sondrel_add_codecs_from_source)
    debian_cached_build(NAME sondrel-codecs PACKAGES libogg libvorbis mpg123 libvpx
                        SCRIPT ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/CodecsBuild.cmake
                        ARGS -DC_COMPILER=${CMAKE_C_COMPILER} PREFIX_VARIABLE prefix)
    add_library(sondrel_codec_libraries INTERFACE)
    target_include_directories(sondrel_codec_libraries SYSTEM INTERFACE ${prefix}/include)
    target_link_libraries(sondrel_codec_libraries INTERFACE ${prefix}/lib/libvorbis.a ${prefix}/lib/libogg.a
                                                            ${prefix}/lib/libmpg123.a ${prefix}/lib/libvpx.a shlwapi)
endfunction()
