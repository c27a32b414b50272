# The player's audio and websocket libraries on Linux, under the target names
# the Windows build gives its own builds of them: OpenAL::OpenAL,
# LibUV::LibUV, LibWebSockets::LibWebSockets.
find_package(OpenAL REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(PLAYER_LIBUV REQUIRED IMPORTED_TARGET libuv)
pkg_check_modules(PLAYER_LIBWEBSOCKETS REQUIRED IMPORTED_TARGET libwebsockets)
if(NOT TARGET LibUV::LibUV)
    add_library(LibUV::LibUV INTERFACE IMPORTED)
    target_link_libraries(LibUV::LibUV INTERFACE PkgConfig::PLAYER_LIBUV)
endif()
if(NOT TARGET LibWebSockets::LibWebSockets)
    add_library(LibWebSockets::LibWebSockets INTERFACE IMPORTED)
    target_link_libraries(LibWebSockets::LibWebSockets INTERFACE PkgConfig::PLAYER_LIBWEBSOCKETS)
endif()
