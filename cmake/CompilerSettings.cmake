# One list of warnings for every target of the project.
option(MIRZEL_WARNINGS_AS_ERRORS "Treat compiler warnings as errors" OFF)

set(MIRZEL_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual
                    -Wcast-align -Wnull-dereference -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough)
if(MIRZEL_WARNINGS_AS_ERRORS)
    list(APPEND MIRZEL_WARNINGS -Werror)
endif()
# GCC 12 reports overlaps that cannot happen inside libstdc++'s string
# concatenation once it inlines at -O3 (fixed in GCC 13): optimized builds only.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    list(APPEND MIRZEL_WARNINGS $<$<CONFIG:Release>:-Wno-restrict>)
endif()

# Sanitizer builds: -DMIRZEL_SANITIZE=ON adds AddressSanitizer and
# UndefinedBehaviorSanitizer to every target.
option(MIRZEL_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(MIRZEL_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    # Said once for both compilers (g++ defines a macro, clang has a feature test).
    add_compile_definitions(MIRZEL_ADDRESS_SANITIZER=1)
    add_link_options(-fsanitize=address,undefined)
endif()

# -DMIRZEL_THREAD_SANITIZE=ON (preset `tsan`): ThreadSanitizer on every
# target, for the tests that start threads. It cannot share a build with
# AddressSanitizer.
option(MIRZEL_THREAD_SANITIZE "Build with ThreadSanitizer" OFF)
if(MIRZEL_THREAD_SANITIZE)
    if(MIRZEL_SANITIZE)
        message(FATAL_ERROR "ThreadSanitizer and AddressSanitizer need separate builds")
    endif()
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_compile_definitions(MIRZEL_THREAD_SANITIZER=1)
    add_link_options(-fsanitize=thread)
endif()

find_program(MIRZEL_CCACHE ccache)
if(MIRZEL_CCACHE)
    set(CMAKE_C_COMPILER_LAUNCHER ${MIRZEL_CCACHE})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${MIRZEL_CCACHE})
endif()

if(MINGW)
    # Self-contained executables: wine then needs no mingw runtime DLLs.
    add_link_options(-static -static-libgcc -static-libstdc++)
endif()

# mirzel_link_no_undefined(target): a shared library that leaves a symbol
# undefined fails to link, not to load. Not with clang's sanitizers, which
# link their runtimes into executables only and leave their symbols to the
# program; nor on Windows, where every DLL is linked whole anyway.
function(mirzel_link_no_undefined target)
    if(WIN32)
        return()
    endif()
    if((MIRZEL_SANITIZE OR MIRZEL_THREAD_SANITIZE) AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        return()
    endif()
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
endfunction()

function(mirzel_target_warnings target)
    target_compile_options(${target} PRIVATE ${MIRZEL_WARNINGS})
endfunction()
