# Debian source packages for builds where Debian has no library for the target
# (the Windows cross build): fetched with apt-get into the build folder and
# unpacked once per build folder. Needs a deb-src entry (scripts/setup.sh adds
# one) and dpkg-dev.

# Sets `out_var` to the unpacked source folder of Debian source package `package`.
function(sondrel_debian_source package out_var)
    set(sources_dir ${CMAKE_BINARY_DIR}/debian-sources)
    set(marker ${sources_dir}/${package}.unpacked)
    if(NOT EXISTS ${marker})
        file(MAKE_DIRECTORY ${sources_dir})
        message(STATUS "Fetching Debian's ${package} source package into ${sources_dir}")
        # The download's status is not checked: some packages list an upstream
        # signature file the archive no longer has. apt has checked every file
        # it fetched against the archive's signed index, so dpkg-source can
        # unpack without its own checks (which would demand the missing file).
        execute_process(COMMAND apt-get source --download-only -qq ${package} WORKING_DIRECTORY ${sources_dir}
                        OUTPUT_QUIET ERROR_VARIABLE errors)
        file(GLOB descriptions ${sources_dir}/${package}_*.dsc)
        if(NOT descriptions)
            message(FATAL_ERROR
                    "apt-get source ${package} failed (run scripts/setup.sh for the deb-src entry):\n${errors}")
        endif()
        list(GET descriptions 0 description)
        execute_process(COMMAND dpkg-source --no-check -x ${description} WORKING_DIRECTORY ${sources_dir}
                        RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE errors)
        if(NOT result EQUAL 0)
            message(FATAL_ERROR "dpkg-source could not unpack ${description}:\n${errors}")
        endif()
        file(TOUCH ${marker})
    endif()
    file(GLOB unpacked LIST_DIRECTORIES true ${sources_dir}/${package}-[0-9]*)
    list(FILTER unpacked EXCLUDE REGEX "\\.unpacked$")
    if(NOT unpacked)
        message(FATAL_ERROR "No unpacked ${package} source in ${sources_dir}")
    endif()
    list(GET unpacked 0 source_dir)
    set(${out_var} ${source_dir} PARENT_SCOPE)
endfunction()
