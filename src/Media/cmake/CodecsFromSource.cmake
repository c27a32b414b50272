# libogg, libvorbis, libmpg123 and libvpx (decoders only), cross-built as
# static libraries from Debian's source packages (the Windows build), once per
# build folder, into <build>/codecs. Adds the interface target
# sondrel_codec_libraries.
include(ExternalProject)
include(ProcessorCount)
include(${PROJECT_SOURCE_DIR}/cmake/DebianSource.cmake)

function(sondrel_add_codecs_from_source)
    debian_source(libogg ogg_dir)
    debian_source(libvorbis vorbis_dir)
    debian_source(mpg123 mpg123_dir)
    debian_source(libvpx vpx_dir)

    set(prefix ${CMAKE_BINARY_DIR}/codecs)
    set(host x86_64-w64-mingw32)
    ProcessorCount(jobs)
    if(jobs EQUAL 0)
        set(jobs 2)
    endif()
    set(tools CC=${CMAKE_C_COMPILER} AR=${host}-ar RANLIB=${host}-ranlib "CFLAGS=-O2 -g0"
              CPPFLAGS=-I${prefix}/include LDFLAGS=-L${prefix}/lib)
    set(autotools --host=${host} --prefix=${prefix} --disable-shared --enable-static --quiet)

    ExternalProject_Add(sondrel_ogg_build
        SOURCE_DIR ${ogg_dir} BINARY_DIR ${CMAKE_BINARY_DIR}/codec-builds/ogg
        CONFIGURE_COMMAND ${CMAKE_COMMAND} -E env ${tools} ${ogg_dir}/configure ${autotools}
        BUILD_COMMAND make -s -j${jobs}
        INSTALL_COMMAND make -s install
        BUILD_BYPRODUCTS ${prefix}/lib/libogg.a)
    ExternalProject_Add(sondrel_vorbis_build
        DEPENDS sondrel_ogg_build
        SOURCE_DIR ${vorbis_dir} BINARY_DIR ${CMAKE_BINARY_DIR}/codec-builds/vorbis
        CONFIGURE_COMMAND ${CMAKE_COMMAND} -E env ${tools} ${vorbis_dir}/configure ${autotools} --disable-examples
                          --disable-oggtest
        BUILD_COMMAND make -s -j${jobs} -C lib
        INSTALL_COMMAND make -s install -C lib
                COMMAND make -s install -C include
        BUILD_BYPRODUCTS ${prefix}/lib/libvorbis.a)
    ExternalProject_Add(sondrel_mpg123_build
        SOURCE_DIR ${mpg123_dir} BINARY_DIR ${CMAKE_BINARY_DIR}/codec-builds/mpg123
        CONFIGURE_COMMAND ${CMAKE_COMMAND} -E env ${tools} ${mpg123_dir}/configure ${autotools} --with-cpu=x86-64
                          --disable-modules --with-default-audio=dummy
        BUILD_COMMAND make -s -j${jobs} src/libmpg123/libmpg123.la
        # The library alone: the package's install target builds its programs.
        INSTALL_COMMAND ${CMAKE_COMMAND} -E copy src/libmpg123/.libs/libmpg123.a ${prefix}/lib/
                COMMAND ${CMAKE_COMMAND} -E copy src/libmpg123/mpg123.h ${mpg123_dir}/src/libmpg123/fmt123.h
                        ${prefix}/include/
        BUILD_BYPRODUCTS ${prefix}/lib/libmpg123.a)
    # C only: the x86 assembly would need nasm.
    ExternalProject_Add(sondrel_vpx_build
        SOURCE_DIR ${vpx_dir} BINARY_DIR ${CMAKE_BINARY_DIR}/codec-builds/vpx
        CONFIGURE_COMMAND ${CMAKE_COMMAND} -E env CROSS=${host}- ${vpx_dir}/configure --target=generic-gnu
                          --prefix=${prefix} --disable-vp8-encoder --disable-vp9-encoder --disable-examples
                          --disable-tools --disable-docs --disable-unit-tests --enable-static --disable-shared
        BUILD_COMMAND make -s -j${jobs}
        INSTALL_COMMAND make -s install
        BUILD_BYPRODUCTS ${prefix}/lib/libvpx.a)

    file(MAKE_DIRECTORY ${prefix}/include ${prefix}/lib)
    add_library(sondrel_codec_libraries INTERFACE)
    add_dependencies(sondrel_codec_libraries sondrel_vorbis_build sondrel_mpg123_build sondrel_vpx_build)
    target_include_directories(sondrel_codec_libraries SYSTEM INTERFACE ${prefix}/include)
    target_link_libraries(sondrel_codec_libraries INTERFACE ${prefix}/lib/libvorbis.a ${prefix}/lib/libogg.a
                                                            ${prefix}/lib/libmpg123.a ${prefix}/lib/libvpx.a shlwapi)
endfunction()
