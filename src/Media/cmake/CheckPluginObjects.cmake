# Run with cmake -P after the plug-in links: fails when one of its own
# OBJECTS (listed by the nm program NM) takes memory beside the host
# functions or calls qsort.
include(${CMAKE_CURRENT_LIST_DIR}/CodecsBuildCommon.cmake)
check_no_heap_callers(${NM} "${OBJECTS}" "")
