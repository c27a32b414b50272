# FreeType and HarfBuzz as static libraries from Debian's source packages,
# built once per machine (cmake/DebianSource.cmake). Debian's shared FreeType
# has COLR v1 off, and HarfBuzz must be compiled into the library. Adds the
# interface target mirzel_text_libraries.
include(${PROJECT_SOURCE_DIR}/cmake/DebianSource.cmake)

function(mirzel_add_text_libraries)
    debian_toolchain_args(toolchain)
    string(REPLACE ";" "|" toolchain_arg "${toolchain}")
    set(args "-DTOOLCHAIN_ARGS=${toolchain_arg}")
    # The Windows build links zlib statically beside FreeType (for libpng).
    if(WIN32)
        list(APPEND args -DSYSTEM_ZLIB=ON)
    endif()
    debian_cached_build(NAME text-libraries PACKAGES freetype harfbuzz
                        SCRIPT ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/TextLibrariesBuild.cmake
                        ARGS ${args} PREFIX_VARIABLE prefix)
    set(freetype ${prefix}/lib/libfreetype.a)
    if(NOT EXISTS ${freetype})
        set(freetype ${prefix}/lib/libfreetyped.a)
    endif()
    add_library(mirzel_text_libraries INTERFACE)
    target_include_directories(mirzel_text_libraries SYSTEM INTERFACE ${prefix}/include/freetype2
                                                                      ${prefix}/include/harfbuzz)
    target_link_libraries(mirzel_text_libraries INTERFACE ${prefix}/lib/libharfbuzz.a ${freetype})
    if(WIN32)
        # By path, right behind FreeType: the ZLIB::ZLIB target may already
        # stand earlier on a link line (under libpng) and would be dropped here.
        target_link_libraries(mirzel_text_libraries INTERFACE ${CMAKE_FIND_ROOT_PATH}/lib/libz.a)
    endif()
    # Their symbols stay private to whatever links them (the shared library, a
    # test program): a system FreeType that another library loads into the
    # same process never binds to this one, nor this one to it. A DLL exports
    # only what it marks, and binds by DLL name, so Windows needs nothing.
    if(NOT WIN32)
        foreach(archive ${prefix}/lib/libharfbuzz.a ${freetype})
            get_filename_component(archive_name ${archive} NAME)
            target_link_options(mirzel_text_libraries INTERFACE -Wl,--exclude-libs,${archive_name})
        endforeach()
    endif()
endfunction()
