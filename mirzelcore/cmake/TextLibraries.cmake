# FreeType and HarfBuzz as static libraries from Debian's source packages,
# built once per machine (cmake/DebianSource.cmake). Debian's shared FreeType
# has COLR v1 off, and HarfBuzz must be compiled into the library. Adds the
# interface target mirzel_text_libraries.
include(${PROJECT_SOURCE_DIR}/cmake/DebianSource.cmake)

function(mirzel_add_text_libraries)
    set(toolchain -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER} -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER})
    if(CMAKE_TOOLCHAIN_FILE)
        list(APPEND toolchain -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE})
    endif()
    string(REPLACE ";" "|" toolchain_arg "${toolchain}")
    debian_cached_build(NAME text-libraries PACKAGES freetype harfbuzz
                        SCRIPT ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/TextLibrariesBuild.cmake
                        ARGS "-DTOOLCHAIN_ARGS=${toolchain_arg}" PREFIX_VARIABLE prefix)
    set(freetype ${prefix}/lib/libfreetype.a)
    if(NOT EXISTS ${freetype})
        set(freetype ${prefix}/lib/libfreetyped.a)
    endif()
    add_library(mirzel_text_libraries INTERFACE)
    target_include_directories(mirzel_text_libraries SYSTEM INTERFACE ${prefix}/include/freetype2
                                                                      ${prefix}/include/harfbuzz)
    target_link_libraries(mirzel_text_libraries INTERFACE ${prefix}/lib/libharfbuzz.a ${freetype})
    # Their symbols stay private to whatever links them (the shared library, a
    # test program): a system FreeType that another library loads into the
    # same process never binds to this one, nor this one to it.
    foreach(archive ${prefix}/lib/libharfbuzz.a ${freetype})
        get_filename_component(archive_name ${archive} NAME)
        target_link_options(mirzel_text_libraries INTERFACE -Wl,--exclude-libs,${archive_name})
    endforeach()
endfunction()
