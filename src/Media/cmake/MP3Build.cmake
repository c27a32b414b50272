# Builds libmpg123 alone as a static library into PREFIX (run by
# debian_cached_build with cmake -P): MPEG audio frames decoded from fed
# bytes to 16-bit samples, nothing of the package's files, network, output
# modules, tags or programs. SYSTEM: linux (native, position-independent) or
# windows (cross-built with the mingw-w64 C compiler C_COMPILER).
#
# Its calls to the C heap are renamed in the built objects to the hooks of
# MP3Build/mpg123-allocator.c, which the plug-in points at the host with
# mpg123_set_allocator.
include(${CMAKE_CURRENT_LIST_DIR}/CodecsBuildCommon.cmake)

if(SYSTEM STREQUAL "windows")
    set(host x86_64-w64-mingw32)
    set(cc ${C_COMPILER})
    set(binutils ${host}-)
    set(configure_args --host=${host})
    set(pic "")
elseif(SYSTEM STREQUAL "linux")
    set(cc cc)
    set(binutils "")
    set(configure_args --with-pic)
    set(pic -fPIC)
else()
    message(FATAL_ERROR "SYSTEM must be linux or windows, not '${SYSTEM}'")
endif()

set(build ${WORK}/mpg123-build)
file(MAKE_DIRECTORY ${build} ${PREFIX}/include ${PREFIX}/lib)
run(${build} ${CMAKE_COMMAND} -E env CC=${cc} "CFLAGS=-O2 -g0" ${SOURCE_mpg123}/configure ${configure_args}
    --prefix=${PREFIX} --disable-shared --enable-static --quiet --disable-dependency-tracking --with-cpu=x86-64
    --disable-modules --with-audio=dummy --with-default-audio=dummy --disable-network --disable-id3v2
    --disable-icy --disable-ntom --disable-downsample --disable-moreinfo --disable-messages --disable-equalizer
    --disable-32bit --disable-real --disable-gapless --disable-feature_report)
run(${build} make -s -j${JOBS} src/libmpg123/libmpg123.la)

file(WRITE ${build}/renames.txt "malloc mpg123_hooked_malloc\ncalloc mpg123_hooked_calloc\n"
     "realloc mpg123_hooked_realloc\nfree mpg123_hooked_free\nstrdup mpg123_hooked_strdup\n")
set(library ${PREFIX}/lib/libmpg123.a)
run(${build} ${binutils}objcopy --redefine-syms=renames.txt src/libmpg123/.libs/libmpg123.a ${library})
run(${build} ${cc} -std=c99 -O2 -g0 ${pic} -c ${CMAKE_CURRENT_LIST_DIR}/MP3Build/mpg123-allocator.c
    -o mpg123-allocator.o)
run(${build} ${binutils}ar rs ${library} mpg123-allocator.o)
file(COPY ${build}/src/libmpg123/mpg123.h ${SOURCE_mpg123}/src/libmpg123/fmt123.h DESTINATION ${PREFIX}/include)

check_no_heap_callers(${binutils}nm ${library} mpg123-allocator)
