# Cross-builds ICU's common library as a static library for Windows
# into PREFIX (run by debian_cached_build with cmake -P), and wraps ICU's data
# archive, as Debian's libicudata carries it, into libicudata.a.
# TOOLCHAIN_ARGS: the cross-compiling settings, as a "|"-separated list.
#
# Lean on purpose, for the first build on a two-core machine: only the parts
# the player calls (break iteration, bidi, strings, case data: all in the
# common library) are compiled;
# formatting, collation, transliteration, regular expressions and legacy
# converters are switched off in the installed uconfig.h, so users see the
# same configuration the libraries were built with. No tools, data build,
# tests or samples: the cross build only wants a configured native tree.

string(REPLACE "|" ";" TOOLCHAIN_ARGS "${TOOLCHAIN_ARGS}")

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "Failed (${result}): ${ARGN}")
    endif()
endfunction()

# The compilers come from the toolchain settings.
foreach(arg IN LISTS TOOLCHAIN_ARGS)
    if(arg MATCHES "^-DCMAKE_C_COMPILER=(.*)$")
        set(cross_cc ${CMAKE_MATCH_1})
    elseif(arg MATCHES "^-DCMAKE_CXX_COMPILER=(.*)$")
        set(cross_cxx ${CMAKE_MATCH_1})
    endif()
endforeach()
execute_process(COMMAND ${cross_cc} -dumpmachine OUTPUT_VARIABLE host OUTPUT_STRIP_TRAILING_WHITESPACE)

set(source ${SOURCE_icu}/source)
set(uconfig ${source}/common/unicode/uconfig.h)
file(READ ${uconfig} text)
string(REPLACE "#define __UCONFIG_H__\n" "#define __UCONFIG_H__

/* Reduced build of the Windows player: only what it calls is compiled. */
#define UCONFIG_NO_LEGACY_CONVERSION 1
#define UCONFIG_NO_FORMATTING 1
#define UCONFIG_NO_COLLATION 1
#define UCONFIG_NO_TRANSLITERATION 1
#define UCONFIG_NO_REGULAR_EXPRESSIONS 1
" text "${text}")
file(WRITE ${uconfig} "${text}")

set(options --disable-shared --enable-static --disable-tools --disable-tests --disable-samples --disable-extras
            --disable-icuio --disable-layoutex --disable-dyload)
set(flags "CFLAGS=-O2 -g0" "CXXFLAGS=-O2 -g0")

file(MAKE_DIRECTORY ${WORK}/native ${WORK}/cross/lib)
# The native tree is configured only: the cross configuration wants its
# icucross.mk, and nothing built natively is needed without the data build.
run(${CMAKE_COMMAND} -E env CC=gcc CXX=g++ ${flags} ${source}/configure ${options}
    WORKING_DIRECTORY ${WORK}/native)
run(make config/icucross.mk config/icucross.inc WORKING_DIRECTORY ${WORK}/native)
run(${CMAKE_COMMAND} -E env CC=${cross_cc} CXX=${cross_cxx} ${flags} ${source}/configure --host=${host}
    --with-cross-build=${WORK}/native --with-data-packaging=static ${options}
    WORKING_DIRECTORY ${WORK}/cross)
run(make -j ${JOBS} -C common WORKING_DIRECTORY ${WORK}/cross)

file(MAKE_DIRECTORY ${PREFIX}/lib ${PREFIX}/include/unicode)
file(COPY ${WORK}/cross/lib/libsicuuc.a DESTINATION ${PREFIX}/lib)
file(GLOB headers ${source}/common/unicode/*.h)
file(COPY ${headers} DESTINATION ${PREFIX}/include/unicode)

# The data archive of the source package is byte for byte the icudt72_dat that
# Debian's libicudata exports; it is linked in under the same entry point name.
file(GLOB archive ${source}/data/in/icudt*l.dat)
get_filename_component(entry_point ${archive} NAME_WE)
string(REGEX REPLACE "l$" "_dat" entry_point ${entry_point})
file(COPY ${archive} DESTINATION ${WORK}/data)
get_filename_component(archive_name ${archive} NAME)
file(WRITE ${WORK}/data/icudata.S "\t.section .rdata,\"dr\"
\t.globl ${entry_point}
\t.balign 16
${entry_point}:
\t.incbin \"${WORK}/data/${archive_name}\"
")
run(${cross_cc} -c ${WORK}/data/icudata.S -o ${WORK}/data/icudata.o)
string(REGEX REPLACE "gcc(-[^/]*)?$" "ar" cross_ar ${cross_cc})
run(${cross_ar} rcs ${PREFIX}/lib/libicudata.a ${WORK}/data/icudata.o)
