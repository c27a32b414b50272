include(CTest)

if(MIRZEL_PORTABLE_CORE_ONLY)
    # Debian ships GoogleTest as source only for other targets.
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
    foreach(lib gtest gtest_main gmock gmock_main)
        if(NOT TARGET GTest::${lib})
            add_library(GTest::${lib} ALIAS ${lib})
        endif()
    endforeach()
else()
    find_package(GTest REQUIRED)
endif()

# mirzel_copy_runtime_dlls(target): Windows finds a DLL beside the program
# that loads it, so the DLLs of the project's shared libraries a program links
# are copied there after each link.
function(mirzel_copy_runtime_dlls target)
    if(WIN32)
        set(dlls $<TARGET_RUNTIME_DLLS:${target}>)
        add_custom_command(TARGET ${target} POST_BUILD
            COMMAND "$<IF:$<BOOL:${dlls}>,${CMAKE_COMMAND};-E;copy_if_different;${dlls};$<TARGET_FILE_DIR:${target}>,${CMAKE_COMMAND};-E;true>"
            COMMAND_EXPAND_LISTS)
    endif()
endfunction()

# mirzel_add_test(name SOURCES ... LIBRARIES ... [LABELS ...]): one test
# executable, run whole by ctest (through the cross-compiling emulator when
# there is one). Its labels (default unit) choose a set of programs:
# ctest -L unit runs the quick ones; pixel (images compared), window (a
# display or window), slow (a minute or more) the others.
function(mirzel_add_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES;LABELS" ${ARGN})
    if(NOT ARG_LABELS)
        set(ARG_LABELS unit)
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} GTest::gmock GTest::gtest_main)
    mirzel_target_warnings(${name})
    mirzel_copy_runtime_dlls(${name})
    add_test(NAME ${name} COMMAND ${name})
    # Each test executable runs in a folder of its own, so files that tests
    # write in their working folder do not collide when ctest runs them in
    # parallel; a hung test fails instead of stalling the run.
    set(workdir ${CMAKE_CURRENT_BINARY_DIR}/${name}.workdir)
    file(MAKE_DIRECTORY ${workdir})
    set_tests_properties(${name} PROPERTIES WORKING_DIRECTORY ${workdir} TIMEOUT 300 LABELS "${ARG_LABELS}")
endfunction()

# mirzel_compile_alone(sources...): test sources kept out of the unity
# batches (CMAKE_UNITY_BUILD), because their file-local helpers share names
# with those of other test files of the same program. The library's portable
# tests are gathered into a program of the parent folder, hence both folders.
function(mirzel_compile_alone)
    set_source_files_properties(${ARGN}
        DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/mirzelcore/tests
        PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()
