# Builds libogg, libvorbis, libvpx (decoders only) and libwebm's parser as
# static libraries into PREFIX (run by debian_cached_build with cmake -P).
# SYSTEM: linux (native, position-independent, libvpx with its x86-64
# assembly through yasm, as Debian builds it) or windows (cross-built with
# the mingw-w64 compilers C_COMPILER and CXX_COMPILER, libvpx in C only).
#
# The patches in CodecsBuild/ route every allocation of the libraries through
# hooks that the plug-in sets at its start (ogg_set_allocator,
# vpx_set_allocator, webm_set_allocator); the C heap until then. Their calls
# to qsort go to the plug-in's sondrel_codec_qsort.
include(${CMAKE_CURRENT_LIST_DIR}/CodecsBuildCommon.cmake)

if(SYSTEM STREQUAL "windows")
    set(host x86_64-w64-mingw32)
    set(binutils ${host}-)
    set(tools CC=${C_COMPILER} AR=${host}-ar RANLIB=${host}-ranlib)
    set(autotools --host=${host})
    set(vpx_env CROSS=${host}-)
    set(vpx_target --target=generic-gnu)
elseif(SYSTEM STREQUAL "linux")
    set(binutils "")
    set(tools CC=cc)
    set(autotools --with-pic)
    set(vpx_env CC=cc)
    set(vpx_target --target=x86_64-linux-gcc --enable-pic --as=yasm --enable-vp9-highbitdepth
                   --size-limit=16384x16384)
else()
    message(FATAL_ERROR "SYSTEM must be linux or windows, not '${SYSTEM}'")
endif()

set(patches ${CMAKE_CURRENT_LIST_DIR}/CodecsBuild)
run(${SOURCE_libogg} patch -p1 -s -i ${patches}/libogg-allocator.patch)
run(${SOURCE_libvpx} patch -p1 -s -i ${patches}/libvpx-allocator.patch)

# libvorbis finds the patched libogg through its pkg-config file, never the system's.
list(APPEND tools "CFLAGS=-O2 -g0" CPPFLAGS=-I${PREFIX}/include LDFLAGS=-L${PREFIX}/lib
                  PKG_CONFIG_LIBDIR=${PREFIX}/lib/pkgconfig)
list(APPEND autotools --prefix=${PREFIX} --disable-shared --enable-static --quiet)
file(MAKE_DIRECTORY ${PREFIX}/include ${PREFIX}/lib)

# libogg alone: its self-test programs are built from one source file each
# and would lack the allocation hooks.
set(ogg ${WORK}/ogg-build)
file(MAKE_DIRECTORY ${ogg})
run(${ogg} ${CMAKE_COMMAND} -E env ${tools} ${SOURCE_libogg}/configure ${autotools})
run(${ogg} make -s -j${JOBS} -C src libogg.la)
run(${ogg} make -s -C src install-libLTLIBRARIES)
run(${ogg} make -s -C include install)
run(${ogg} make -s install-pkgconfigDATA)

set(vorbis ${WORK}/vorbis-build)
file(MAKE_DIRECTORY ${vorbis})
run(${vorbis} ${CMAKE_COMMAND} -E env ${tools} ${SOURCE_libvorbis}/configure ${autotools} --disable-examples
    --disable-oggtest)
# libvorbis alone: its self-test program is linked without libogg.
run(${vorbis} make -s -j${JOBS} -C lib libvorbis.la)
file(COPY ${vorbis}/lib/.libs/libvorbis.a DESTINATION ${PREFIX}/lib)
run(${vorbis} make -s install -C include)

set(vpx ${WORK}/vpx-build)
file(MAKE_DIRECTORY ${vpx})
run(${vpx} ${CMAKE_COMMAND} -E env ${vpx_env} ${SOURCE_libvpx}/configure ${vpx_target} --prefix=${PREFIX}
    --disable-vp8-encoder --disable-vp9-encoder --disable-examples --disable-tools --disable-docs
    --disable-unit-tests --enable-static --disable-shared)
run(${vpx} make -s -j${JOBS})
run(${vpx} make -s install)

include(${CMAKE_CURRENT_LIST_DIR}/CodecsBuild/webm-parser.cmake)

# Their qsort becomes the plug-in's, which sorts in place (src/CodecSort.h).
foreach(library libogg.a libvorbis.a libvpx.a)
    run(${PREFIX}/lib ${binutils}objcopy --redefine-sym qsort=sondrel_codec_qsort ${library})
    check_no_heap_callers(${binutils}nm ${PREFIX}/lib/${library} "framing|vpx_mem\\.c")
endforeach()
