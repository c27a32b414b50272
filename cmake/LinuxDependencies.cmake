# The player's audio and websocket libraries on Linux, under the target names
# the Windows build gives its own builds of them: OpenAL::OpenAL,
# LibUV::LibUV, LibWebSockets::LibWebSockets. libwebsockets is our static
# build of Debian's source with our client mends, built once per machine
# (cmake/LinuxNetworkLibrariesBuild.cmake), over the system's libuv and OpenSSL.
include(${CMAKE_CURRENT_LIST_DIR}/DebianSource.cmake)
find_package(OpenAL REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(PLAYER_LIBUV REQUIRED IMPORTED_TARGET libuv)
if(NOT TARGET LibUV::LibUV)
    add_library(LibUV::LibUV INTERFACE IMPORTED)
    target_link_libraries(LibUV::LibUV INTERFACE PkgConfig::PLAYER_LIBUV)
endif()
if(NOT TARGET LibWebSockets::LibWebSockets)
    debian_toolchain_args(toolchain)
    string(REPLACE ";" "|" toolchain_arg "${toolchain}")
    debian_cached_build(NAME linux-websockets PACKAGES libwebsockets
                        SCRIPT ${CMAKE_CURRENT_LIST_DIR}/LinuxNetworkLibrariesBuild.cmake
                        FILES ${CMAKE_CURRENT_LIST_DIR}/LibWebSockets/client-masked-frame.patch
                              ${CMAKE_CURRENT_LIST_DIR}/LibWebSockets/client-close-payload.patch
                              ${CMAKE_CURRENT_LIST_DIR}/LibWebSockets/client-frame-header.patch
                        ARGS "-DTOOLCHAIN_ARGS=${toolchain_arg}" PREFIX_VARIABLE websockets)
    add_library(LibWebSockets::LibWebSockets STATIC IMPORTED)
    set_target_properties(LibWebSockets::LibWebSockets PROPERTIES
        IMPORTED_LOCATION ${websockets}/lib/libwebsockets.a INTERFACE_INCLUDE_DIRECTORIES ${websockets}/include
        INTERFACE_LINK_LIBRARIES "LibUV::LibUV;OpenSSL::SSL;OpenSSL::Crypto;Threads::Threads")
endif()
