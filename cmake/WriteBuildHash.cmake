# cmake -DOUTPUT=<header> -DSOURCE_LIST=<file listing sources> -DBASE=<folder> -P WriteBuildHash.cmake
# Writes a header defining the SHA-256 of the library's sources (their paths
# below BASE and their contents), touching it only when the hash changes.
file(STRINGS "${SOURCE_LIST}" sources)
set(digests "")
foreach(source IN LISTS sources)
    file(SHA256 "${source}" digest)
    file(RELATIVE_PATH name "${BASE}" "${source}")
    string(APPEND digests "${name} ${digest}\n")
endforeach()
string(SHA256 hash "${digests}")
set(content "#pragma once\n\n// Generated from the library's sources; do not edit.\n#define MIRZEL_BUILD_HASH \"${hash}\"\n")
if(EXISTS "${OUTPUT}")
    file(READ "${OUTPUT}" previous)
endif()
if(NOT "${previous}" STREQUAL "${content}")
    file(WRITE "${OUTPUT}" "${content}")
endif()
