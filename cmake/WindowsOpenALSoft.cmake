# OpenAL Soft for the Windows build, shipped as Windows programs carry it (it
# is LGPL): OpenAL32.dll beside each program that links its import library
# through OpenAL::OpenAL. Built once per machine (cmake/DebianSource.cmake)
# from Debian's openal-soft source package when it can be fetched, else from
# the upstream release archive that MIRZEL_OPENAL_SOFT_ARCHIVE names (the
# cache variable, or the environment variable of that name), checked against
# its SHA-256 first. With neither there is no OpenAL::OpenAL and the Windows
# player has no audio.
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/DebianSource.cmake)

set(MIRZEL_OPENAL_SOFT_ARCHIVE "" CACHE FILEPATH
    "openal-soft-1.19.1.tar.gz, the upstream release, for the Windows build's audio when Debian's source is gone")
# Kept from the environment into the cache, so that a re-configure run by the
# build (without that environment) does not drop the build's audio.
if(NOT MIRZEL_OPENAL_SOFT_ARCHIVE AND NOT "$ENV{MIRZEL_OPENAL_SOFT_ARCHIVE}" STREQUAL "")
    set_property(CACHE MIRZEL_OPENAL_SOFT_ARCHIVE PROPERTY VALUE "$ENV{MIRZEL_OPENAL_SOFT_ARCHIVE}")
endif()
set(MIRZEL_OPENAL_SOFT_ARCHIVE_SHA256 fa7444f2ede4f06292f324372bec2b695a1608b01bb9768b84637341cac63fbd)

# toolchain_arg: debian_toolchain_args, "|"-separated.
function(mirzel_add_windows_openal_soft toolchain_arg)
    if(TARGET OpenAL::OpenAL)
        return()
    endif()
    set(script ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/WindowsOpenALSoftBuild.cmake)
    debian_source_version(openal-soft version OPTIONAL)
    if(version)
        debian_cached_build(NAME windows-openal-soft PACKAGES openal-soft SCRIPT ${script}
                            ARGS "-DTOOLCHAIN_ARGS=${toolchain_arg}" PREFIX_VARIABLE prefix)
    else()
        set(archive "${MIRZEL_OPENAL_SOFT_ARCHIVE}")
        if(NOT archive)
            message(STATUS "No OpenAL Soft source: the Windows player has no audio "
                           "(-DMIRZEL_OPENAL_SOFT_ARCHIVE=<path>/openal-soft-1.19.1.tar.gz gives it)")
            return()
        endif()
        if(NOT EXISTS "${archive}" OR IS_DIRECTORY "${archive}")
            message(FATAL_ERROR "MIRZEL_OPENAL_SOFT_ARCHIVE names no file: ${archive}")
        endif()
        file(SHA256 "${archive}" hash)
        if(NOT hash STREQUAL MIRZEL_OPENAL_SOFT_ARCHIVE_SHA256)
            message(FATAL_ERROR "MIRZEL_OPENAL_SOFT_ARCHIVE is not openal-soft-1.19.1.tar.gz: ${archive} has "
                                "SHA-256 ${hash}, not ${MIRZEL_OPENAL_SOFT_ARCHIVE_SHA256}")
        endif()
        debian_cached_build(NAME windows-openal-soft ARCHIVES openal-soft "${archive}" SCRIPT ${script}
                            ARGS "-DTOOLCHAIN_ARGS=${toolchain_arg}" PREFIX_VARIABLE prefix)
    endif()
    add_library(OpenAL::OpenAL SHARED IMPORTED GLOBAL)
    set_target_properties(OpenAL::OpenAL PROPERTIES IMPORTED_LOCATION ${prefix}/bin/OpenAL32.dll
                                                    IMPORTED_IMPLIB ${prefix}/lib/libOpenAL32.dll.a
                                                    INTERFACE_INCLUDE_DIRECTORIES ${prefix}/include)
endfunction()
