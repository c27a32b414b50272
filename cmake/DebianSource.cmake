# Libraries built from Debian's source packages, for builds where Debian has
# no fitting library (the Windows cross build, or a library Debian configures
# differently from what we need). Needs a deb-src entry (scripts/setup.sh adds
# one) and dpkg-dev.
#
# Everything lives in one cache per machine, outside the clone, so that fresh
# clones and build folders reuse it:
#   <cache>/downloads/<package>_<version>/   the source package as apt fetched it
#   <cache>/sources/<package>_<version>/     unpacked with Debian's patches
#   <cache>/builds/<name>-<key>/             an installed build, <key> hashing the
#                                            source versions, the build script
#                                            and its arguments
# <cache> is MIRZEL_DEBIAN_BUILD_CACHE, by default
# ${XDG_CACHE_HOME:-$HOME/.cache}/mirzel-debian-builds.
# A library whose source package cannot be fetched may be built the same way
# from an upstream release archive (ARCHIVES of debian_cached_build).

if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
    set(_debian_default_cache $ENV{XDG_CACHE_HOME}/mirzel-debian-builds)
else()
    set(_debian_default_cache $ENV{HOME}/.cache/mirzel-debian-builds)
endif()
set(MIRZEL_DEBIAN_BUILD_CACHE ${_debian_default_cache} CACHE PATH
    "Per-machine cache of Debian source packages and the libraries built from them")

# Sets `out_var` to the version of the source package to build: the one apt
# would fetch, or, when the archive no longer has it (a version kept only in
# the security pool is removed there once replaced), the newest other version
# `apt-cache showsrc` lists that still downloads. Downloads it. With OPTIONAL
# a package that cannot be fetched sets `out_var` empty instead of failing.
function(debian_source_version package out_var)
    cmake_parse_arguments(PARSE_ARGV 2 arg "OPTIONAL" "" "")
    set(${out_var} "" PARENT_SCOPE)
    execute_process(COMMAND apt-get source --print-uris -qq ${package} OUTPUT_VARIABLE uris
                    ERROR_VARIABLE errors RESULT_VARIABLE result)
    string(REGEX MATCH " ${package}_([^ ]+)\\.dsc " match "${uris}")
    if(NOT match AND arg_OPTIONAL)
        message(STATUS "apt-get source ${package} found nothing")
        return()
    elseif(NOT match)
        message(FATAL_ERROR
                "apt-get source ${package} found nothing (run scripts/setup.sh for the deb-src entry):\n${errors}")
    endif()
    set(preferred ${CMAKE_MATCH_1})
    # File names carry no epoch; apt-get source wants it, so the versions are
    # taken from apt-cache showsrc.
    execute_process(COMMAND apt-cache showsrc ${package} OUTPUT_VARIABLE records ERROR_QUIET)
    string(REGEX MATCHALL "\nVersion: [^\n]+" listed "\n${records}")
    set(candidates "")
    set(others "")
    foreach(line IN LISTS listed)
        string(REGEX REPLACE "^\nVersion: " "" version "${line}")
        _debian_file_version("${version}" file_version)
        if(file_version STREQUAL preferred)
            set(candidates "${version}")
        elseif(NOT version IN_LIST others)
            list(APPEND others "${version}")
        endif()
    endforeach()
    if(NOT candidates)
        set(candidates ${preferred})
    endif()
    _debian_try_download(${package} ${candidates} found)
    if(found)
        set(${out_var} ${candidates} PARENT_SCOPE)
        return()
    endif()
    # Sorted only when needed: each comparison is a dpkg call.
    set(sorted "")
    foreach(version IN LISTS others)
        _debian_insert_newest_first(sorted "${version}")
    endforeach()
    foreach(version IN LISTS sorted)
        _debian_try_download(${package} ${version} found)
        if(found)
            set(${out_var} ${version} PARENT_SCOPE)
            return()
        endif()
    endforeach()
    list(APPEND candidates ${sorted})
    if(arg_OPTIONAL)
        message(STATUS "No source package of ${package} could be fetched (tried ${candidates})")
        return()
    endif()
    message(FATAL_ERROR "No source package of ${package} could be fetched (tried ${candidates}); see above")
endfunction()

# Sets `out_var` to `version` without its epoch, as file names carry it.
function(_debian_file_version version out_var)
    string(REGEX REPLACE "^[0-9]+:" "" stripped "${version}")
    set(${out_var} ${stripped} PARENT_SCOPE)
endfunction()

# Inserts `version` into the list `list_var`, kept newest first.
function(_debian_insert_newest_first list_var version)
    set(sorted ${${list_var}})
    set(index 0)
    foreach(existing IN LISTS sorted)
        execute_process(COMMAND dpkg --compare-versions "${version}" gt "${existing}" RESULT_VARIABLE newer)
        if(newer EQUAL 0)
            break()
        endif()
        math(EXPR index "${index} + 1")
    endforeach()
    list(LENGTH sorted length)
    if(index EQUAL length)
        list(APPEND sorted "${version}")
    else()
        list(INSERT sorted ${index} "${version}")
    endif()
    set(${list_var} ${sorted} PARENT_SCOPE)
endfunction()

# Sets `out_var` to whether the files of `package` `version` are in the
# download cache, fetching them when they are not. A version the archive no
# longer has is remembered as such, so that later runs do not ask again.
function(_debian_try_download package version out_var)
    _debian_file_version("${version}" file_version)
    set(dir ${MIRZEL_DEBIAN_BUILD_CACHE}/downloads/${package}_${file_version})
    file(MAKE_DIRECTORY ${MIRZEL_DEBIAN_BUILD_CACHE}/downloads)
    file(LOCK ${dir}.lock GUARD FUNCTION TIMEOUT 1800)
    if(EXISTS ${dir}.gone)
        set(${out_var} FALSE PARENT_SCOPE)
        return()
    endif()
    if(NOT EXISTS ${dir}/complete)
        file(REMOVE_RECURSE ${dir})
        file(MAKE_DIRECTORY ${dir})
        message(STATUS "Fetching Debian's ${package} ${version} source package into ${dir}")
        # The download's status is not checked: some packages list an upstream
        # signature file the archive no longer has. apt has checked every file
        # it fetched against the archive's signed index, so dpkg-source can
        # unpack without its own checks (which would demand the missing file).
        execute_process(COMMAND apt-get source --download-only -qq ${package}=${version} WORKING_DIRECTORY ${dir}
                        OUTPUT_QUIET ERROR_VARIABLE errors)
        if(NOT EXISTS ${dir}/${package}_${file_version}.dsc)
            string(FIND "${errors}" ".dsc  404 " missing)
            if(NOT missing EQUAL -1)
                message(STATUS "Debian's archive no longer has ${package} ${version}")
                file(REMOVE_RECURSE ${dir})
                file(TOUCH ${dir}.gone)
                set(${out_var} FALSE PARENT_SCOPE)
                return()
            endif()
            message(FATAL_ERROR "apt-get source ${package}=${version} failed:\n${errors}")
        endif()
        # A description whose archives are gone is no source either.
        _debian_missing_archives(${dir}/${package}_${file_version}.dsc missing_archives)
        if(missing_archives)
            string(FIND "${errors}" " 404 " gone)
            if(gone EQUAL -1)
                message(FATAL_ERROR "apt-get source ${package}=${version} fetched no ${missing_archives}:\n${errors}")
            endif()
            message(STATUS "Debian's archive no longer has the files of ${package} ${version}: ${missing_archives}")
            file(REMOVE_RECURSE ${dir})
            file(TOUCH ${dir}.gone)
            set(${out_var} FALSE PARENT_SCOPE)
            return()
        endif()
        file(TOUCH ${dir}/complete)
    endif()
    set(${out_var} TRUE PARENT_SCOPE)
endfunction()

# Sets `out_var` to the files that the source description `dsc` lists and its
# folder lacks, upstream signatures left out (see _debian_try_download).
function(_debian_missing_archives dsc out_var)
    get_filename_component(folder ${dsc} DIRECTORY)
    file(STRINGS ${dsc} lines REGEX "^ [0-9a-f]+ [0-9]+ [^ ]+$")
    set(missing "")
    foreach(line IN LISTS lines)
        string(REGEX REPLACE "^ [0-9a-f]+ [0-9]+ " "" name "${line}")
        if(NOT name MATCHES "\\.asc$" AND NOT EXISTS ${folder}/${name} AND NOT name IN_LIST missing)
            list(APPEND missing ${name})
        endif()
    endforeach()
    set(${out_var} ${missing} PARENT_SCOPE)
endfunction()

# Sets `out_var` to the folder holding the downloaded files of `package`.
function(_debian_download package version out_var)
    _debian_try_download(${package} ${version} found)
    if(NOT found)
        message(FATAL_ERROR "Debian's archive no longer has ${package} ${version}")
    endif()
    _debian_file_version("${version}" file_version)
    set(${out_var} ${MIRZEL_DEBIAN_BUILD_CACHE}/downloads/${package}_${file_version} PARENT_SCOPE)
endfunction()

# Unpacks `package` with Debian's patches into the new folder `destination`.
function(_debian_unpack package version destination)
    _debian_download(${package} ${version} downloads)
    file(REMOVE_RECURSE ${destination})
    get_filename_component(parent ${destination} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    _debian_file_version("${version}" file_version)
    execute_process(COMMAND dpkg-source --no-check -x ${downloads}/${package}_${file_version}.dsc ${destination}
                    RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE errors)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "dpkg-source could not unpack ${package} ${version}:\n${errors}")
    endif()
endfunction()

# Sets `out_var` to the unpacked source folder of Debian source package
# `package`, shared read-only by every build folder of the machine.
function(debian_source package out_var)
    debian_source_version(${package} version)
    _debian_file_version("${version}" file_version)
    set(dir ${MIRZEL_DEBIAN_BUILD_CACHE}/sources/${package}_${file_version})
    file(LOCK ${dir}.lock GUARD FUNCTION TIMEOUT 1800)
    if(NOT EXISTS ${dir}.unpacked)
        _debian_unpack(${package} ${version} ${dir})
        file(TOUCH ${dir}.unpacked)
    endif()
    set(${out_var} ${dir} PARENT_SCOPE)
endfunction()

# Unpacks the release archive `file`, whose entries lie in one top folder,
# as the new folder `destination`.
function(_archive_unpack file destination)
    file(REMOVE_RECURSE ${destination} ${destination}.unpack)
    file(ARCHIVE_EXTRACT INPUT ${file} DESTINATION ${destination}.unpack)
    file(GLOB top LIST_DIRECTORIES true ${destination}.unpack/*)
    list(LENGTH top count)
    if(NOT count EQUAL 1 OR NOT IS_DIRECTORY "${top}")
        message(FATAL_ERROR "${file} does not hold one top folder")
    endif()
    file(RENAME ${top} ${destination})
    file(REMOVE_RECURSE ${destination}.unpack)
endfunction()

# Sets `out_var` to the -D settings that make a build script's own CMake
# builds use this build's compilers and target system when cross-compiling,
# and the machine's own compilers otherwise: one native build then serves
# every native preset, whichever compiler the project uses (clang for the fuzz
# targets), as these libraries get none of the project's sanitizer or coverage
# flags in any case. They name no file of the clone, so every clone shares the
# cached builds.
function(debian_toolchain_args out_var)
    if(CMAKE_CROSSCOMPILING)
        set(args -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER} -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}
                 -DCMAKE_SYSTEM_NAME=${CMAKE_SYSTEM_NAME} -DCMAKE_SYSTEM_PROCESSOR=${CMAKE_SYSTEM_PROCESSOR}
                 -DCMAKE_RC_COMPILER=${CMAKE_RC_COMPILER} -DCMAKE_FIND_ROOT_PATH=${CMAKE_FIND_ROOT_PATH}
                 -DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=NEVER -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY
                 -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=ONLY)
    else()
        find_program(DEBIAN_NATIVE_C_COMPILER cc REQUIRED)
        find_program(DEBIAN_NATIVE_CXX_COMPILER c++ REQUIRED)
        set(args -DCMAKE_C_COMPILER=${DEBIAN_NATIVE_C_COMPILER} -DCMAKE_CXX_COMPILER=${DEBIAN_NATIVE_CXX_COMPILER})
    endif()
    set(${out_var} ${args} PARENT_SCOPE)
endfunction()

# debian_cached_build(NAME <name> [PACKAGES <package>...] [ARCHIVES <source> <file>...]
#                     SCRIPT <file> [ARGS <-Dvar=value>...] [FILES <file>...] PREFIX_VARIABLE <var>)
# Sets <var> to an install prefix holding the build of <name>. On a cache miss
# the packages are unpacked afresh into a work folder (the script may patch
# them), each release archive (a .tar.gz with one top folder, which the
# caller has checked) likewise under its <source> name, and `cmake -P <file>`
# runs with -DPREFIX, -DWORK, -DJOBS, -DSOURCE_<package> for each package and
# -DSOURCE_<source> for each archive, then the ARGS, at configure time. The
# archives' contents, the script's folder of helper files and FILES (helper
# files shared by several scripts) are hashed with it, so any change rebuilds.
function(debian_cached_build)
    cmake_parse_arguments(PARSE_ARGV 0 arg "" "NAME;SCRIPT;PREFIX_VARIABLE" "PACKAGES;ARCHIVES;ARGS;FILES")
    set(key_text "${arg_ARGS}")
    foreach(package IN LISTS arg_PACKAGES)
        debian_source_version(${package} version)
        set(version_${package} ${version})
        string(APPEND key_text ";${package}=${version}")
    endforeach()
    set(archive_sources "")
    set(archives ${arg_ARCHIVES})
    while(archives)
        list(POP_FRONT archives source file)
        if(NOT file)
            message(FATAL_ERROR "debian_cached_build: ARCHIVES takes pairs of a source name and a file")
        endif()
        file(SHA256 ${file} archive_hash)
        set(archive_${source} ${file})
        list(APPEND archive_sources ${source})
        string(APPEND key_text ";${source}=${archive_hash}")
    endwhile()
    get_filename_component(script_dir ${arg_SCRIPT} DIRECTORY)
    get_filename_component(script_stem ${arg_SCRIPT} NAME_WE)
    file(GLOB_RECURSE script_files ${arg_SCRIPT} ${script_dir}/${script_stem}/*)
    list(SORT script_files)
    list(APPEND script_files ${arg_FILES})
    foreach(file IN LISTS script_files)
        file(SHA256 ${file} file_hash)
        file(RELATIVE_PATH relative ${script_dir} ${file})
        string(APPEND key_text ";${relative}=${file_hash}")
    endforeach()
    string(SHA256 key "${key_text}")
    string(SUBSTRING ${key} 0 16 key)

    set(builds ${MIRZEL_DEBIAN_BUILD_CACHE}/builds)
    set(prefix ${builds}/${arg_NAME}-${key})
    file(MAKE_DIRECTORY ${builds})
    file(LOCK ${prefix}.lock GUARD FUNCTION TIMEOUT 3600)
    if(NOT EXISTS ${prefix}/complete)
        set(work ${builds}/${arg_NAME}-${key}.work)
        file(REMOVE_RECURSE ${work} ${prefix})
        set(defines)
        foreach(package IN LISTS arg_PACKAGES)
            _debian_unpack(${package} ${version_${package}} ${work}/${package})
            list(APPEND defines -DSOURCE_${package}=${work}/${package})
        endforeach()
        foreach(source IN LISTS archive_sources)
            _archive_unpack(${archive_${source}} ${work}/${source})
            list(APPEND defines -DSOURCE_${source}=${work}/${source})
        endforeach()
        cmake_host_system_information(RESULT jobs QUERY NUMBER_OF_LOGICAL_CORES)
        if(arg_PACKAGES)
            message(STATUS "Building ${arg_NAME} from Debian's sources into ${prefix}")
        else()
            set(files "")
            foreach(source IN LISTS archive_sources)
                list(APPEND files ${archive_${source}})
            endforeach()
            list(JOIN files ", " files)
            message(STATUS "Building ${arg_NAME} from ${files} into ${prefix}")
        endif()
        string(TIMESTAMP started %s)
        execute_process(COMMAND ${CMAKE_COMMAND} -DPREFIX=${prefix}.install -DWORK=${work} -DJOBS=${jobs}
                                ${defines} ${arg_ARGS} -P ${arg_SCRIPT}
                        RESULT_VARIABLE result OUTPUT_FILE ${work}.log ERROR_FILE ${work}.log)
        if(NOT result EQUAL 0)
            message(FATAL_ERROR "Building ${arg_NAME} failed; see ${work}.log")
        endif()
        string(TIMESTAMP finished %s)
        math(EXPR seconds "${finished} - ${started}")
        message(STATUS "Built ${arg_NAME} in ${seconds} s")
        file(RENAME ${prefix}.install ${prefix})
        file(REMOVE_RECURSE ${work})
        file(TOUCH ${prefix}/complete)
    endif()
    set(${arg_PREFIX_VARIABLE} ${prefix} PARENT_SCOPE)
endfunction()
