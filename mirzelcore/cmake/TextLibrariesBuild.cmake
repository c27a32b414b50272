# Builds FreeType and HarfBuzz as static libraries from Debian's source
# packages into PREFIX (run by debian_cached_build with cmake -P).
# Debian's FreeType switches COLR v1 off; the colour-glyph paint walks need it,
# so that one patch is reversed.
# TOOLCHAIN_ARGS: the compiler or toolchain settings, as a "|"-separated list.
# SYSTEM_ZLIB: FreeType over the target system's zlib.

string(REPLACE "|" ";" TOOLCHAIN_ARGS "${TOOLCHAIN_ARGS}")

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "Failed (${result}): ${ARGN}")
    endif()
endfunction()

set(common -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=${PREFIX} -DBUILD_SHARED_LIBS=OFF
           -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DCMAKE_C_VISIBILITY_PRESET=hidden
           -DCMAKE_CXX_VISIBILITY_PRESET=hidden -DCMAKE_VISIBILITY_INLINES_HIDDEN=ON ${TOOLCHAIN_ARGS})

run(patch -R -p1 -s -d ${SOURCE_freetype} -i debian/patches/disable_COLRv1.patch)
# Only what the text code opens: no compressed or PNG-bitmap fonts. Without
# the system's zlib FreeType compiles its own copy, whose symbols clash with
# zlib's in a static link (the Windows build): SYSTEM_ZLIB=ON takes the
# system's.
if(SYSTEM_ZLIB)
    set(zlib -DFT_REQUIRE_ZLIB=ON)
else()
    set(zlib -DFT_DISABLE_ZLIB=ON)
endif()
run(${CMAKE_COMMAND} -S ${SOURCE_freetype} -B ${WORK}/freetype-build ${common} ${zlib}
    -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON)
run(${CMAKE_COMMAND} --build ${WORK}/freetype-build -j ${JOBS})
run(${CMAKE_COMMAND} --install ${WORK}/freetype-build)

run(${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR}/TextLibrariesBuild/harfbuzz -B ${WORK}/harfbuzz-build ${common}
    -DHARFBUZZ_SOURCE=${SOURCE_harfbuzz} -DFREETYPE_PREFIX=${PREFIX})
run(${CMAKE_COMMAND} --build ${WORK}/harfbuzz-build -j ${JOBS})
run(${CMAKE_COMMAND} --install ${WORK}/harfbuzz-build)
