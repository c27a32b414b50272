# -DMIRZEL_FUZZ=ON (preset `fuzz`, clang only): every target is compiled with
# libFuzzer's coverage instrumentation and the fuzz targets are added, those
# under fuzz/ and those of the plug-ins.
option(MIRZEL_FUZZ "Build the libFuzzer targets (clang)" OFF)
if(MIRZEL_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "The fuzz targets need clang's libFuzzer")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link)
    # g++ has no counterpart of clang's unused-private-field, so members kept
    # for later use would fail only this build.
    list(APPEND MIRZEL_WARNINGS -Wno-unused-private-field)

    # Every target is listed in targets.txt ("name executable regressions"),
    # which fuzz/run.sh reads; fuzz_targets builds them all.
    add_custom_target(fuzz_targets)
    set(MIRZEL_FUZZ_BINARY_DIR ${CMAKE_BINARY_DIR}/fuzz/bin)
    set(MIRZEL_FUZZ_TARGET_LIST ${CMAKE_BINARY_DIR}/fuzz/targets.txt)
    file(WRITE ${MIRZEL_FUZZ_TARGET_LIST} "")
endif()

# mirzel_add_fuzz_target(name SOURCES ... LIBRARIES ... [DEFINITIONS ...]
#                        [REGRESSIONS folder])
# The regressions folder (default: regressions/ beside the caller) holds
# inputs that once broke a parser; it may be missing.
function(mirzel_add_fuzz_target name)
    cmake_parse_arguments(ARG "" "REGRESSIONS" "SOURCES;LIBRARIES;DEFINITIONS" ${ARGN})
    if(NOT ARG_REGRESSIONS)
        set(ARG_REGRESSIONS ${CMAKE_CURRENT_SOURCE_DIR}/regressions)
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/fuzz)
    target_compile_definitions(${name} PRIVATE ${ARG_DEFINITIONS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    mirzel_target_warnings(${name})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${MIRZEL_FUZZ_BINARY_DIR})
    add_dependencies(fuzz_targets ${name})
    file(APPEND ${MIRZEL_FUZZ_TARGET_LIST} "${name} ${MIRZEL_FUZZ_BINARY_DIR}/${name} ${ARG_REGRESSIONS}\n")
endfunction()
