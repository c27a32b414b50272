# The Windows cross build's third-party libraries, in one place. Each gets the
# target name its Linux counterpart has, so the targets that use them read the
# same on both systems:
#   PNG::PNG, JPEG::JPEG  static, cross-built from Debian's source packages once
#                         per machine (cmake/DebianSource.cmake), over
#   ZLIB::ZLIB            the mingw-w64 zlib (libz-mingw-w64-dev)
#   Boost::headers        Boost's and stb's header folders, reached through a
#                         build-folder folder of links: adding the whole system
#                         include folder would shadow mingw's own C headers.
#   ICU::uc, ICU::data    ICU's common library, static and reduced to what the
#                         player calls, with the data archive of Debian's
#                         libicudata linked in (cmake/WindowsIcuBuild.cmake)
#   CURL::libcurl         static, HTTP(S) only, over Schannel (WindowsCurlBuild)
#   LibUV::LibUV, MbedTLS::MbedTLS, LibWebSockets::LibWebSockets
#                         static, libwebsockets over libuv's loop with mbed TLS
#                         (cmake/WindowsNetworkLibrariesBuild.cmake)
#   mimalloc::mimalloc    static, not replacing malloc: the engine's default
#                         allocator calls it (WindowsMimallocBuild)
#   OpenAL::OpenAL        OpenAL32.dll with its import library, when a source
#                         for it is there (cmake/WindowsOpenALSoft.cmake)
# FreeType and HarfBuzz come through mirzel_add_text_libraries, whose build
# takes debian_toolchain_args.
include(${CMAKE_CURRENT_LIST_DIR}/DebianSource.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/WindowsOpenALSoft.cmake)

function(mirzel_add_windows_dependencies)
    if(TARGET PNG::PNG)
        return()
    endif()
    debian_toolchain_args(toolchain)
    string(REPLACE ";" "|" toolchain_arg "${toolchain}")
    debian_cached_build(NAME windows-image-libraries PACKAGES libpng1.6 libjpeg-turbo
                        SCRIPT ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/WindowsImageLibrariesBuild.cmake
                        ARGS "-DTOOLCHAIN_ARGS=${toolchain_arg}" PREFIX_VARIABLE prefix)

    add_library(ZLIB::ZLIB STATIC IMPORTED GLOBAL)
    set_target_properties(ZLIB::ZLIB PROPERTIES IMPORTED_LOCATION ${CMAKE_FIND_ROOT_PATH}/lib/libz.a)
    add_library(PNG::PNG STATIC IMPORTED GLOBAL)
    set_target_properties(PNG::PNG PROPERTIES IMPORTED_LOCATION ${prefix}/lib/libpng16.a
                                              INTERFACE_INCLUDE_DIRECTORIES ${prefix}/include
                                              INTERFACE_LINK_LIBRARIES ZLIB::ZLIB)
    add_library(JPEG::JPEG STATIC IMPORTED GLOBAL)
    set_target_properties(JPEG::JPEG PROPERTIES IMPORTED_LOCATION ${prefix}/lib/libjpeg.a
                                                INTERFACE_INCLUDE_DIRECTORIES ${prefix}/include)

    debian_cached_build(NAME windows-icu PACKAGES icu SCRIPT ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/WindowsIcuBuild.cmake
                        ARGS "-DTOOLCHAIN_ARGS=${toolchain_arg}" PREFIX_VARIABLE icu)
    add_library(ICU::uc STATIC IMPORTED GLOBAL)
    # Without the define ICU's headers declare every function imported from a DLL.
    set_target_properties(ICU::uc PROPERTIES IMPORTED_LOCATION ${icu}/lib/libsicuuc.a
                                             INTERFACE_INCLUDE_DIRECTORIES ${icu}/include
                                             INTERFACE_COMPILE_DEFINITIONS U_STATIC_IMPLEMENTATION)
    add_library(ICU::data STATIC IMPORTED GLOBAL)
    set_target_properties(ICU::data PROPERTIES IMPORTED_LOCATION ${icu}/lib/libicudata.a)

    debian_cached_build(NAME windows-curl PACKAGES curl SCRIPT ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/WindowsCurlBuild.cmake
                        ARGS "-DTOOLCHAIN_ARGS=${toolchain_arg}" PREFIX_VARIABLE curl)
    add_library(CURL::libcurl STATIC IMPORTED GLOBAL)
    set_target_properties(CURL::libcurl PROPERTIES IMPORTED_LOCATION ${curl}/lib/libcurl.a
                                                   INTERFACE_INCLUDE_DIRECTORIES ${curl}/include
                                                   INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB
                                                   INTERFACE_LINK_LIBRARIES "ZLIB::ZLIB;ws2_32;crypt32;bcrypt;advapi32")

    debian_cached_build(NAME windows-network-libraries PACKAGES libuv1 mbedtls libwebsockets
                        SCRIPT ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/WindowsNetworkLibrariesBuild.cmake
                        FILES ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/LibWebSockets/client-masked-frame.patch
                              ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/LibWebSockets/client-close-payload.patch
                              ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/LibWebSockets/client-frame-header.patch
                        ARGS "-DTOOLCHAIN_ARGS=${toolchain_arg}" PREFIX_VARIABLE network)
    add_library(LibUV::LibUV STATIC IMPORTED GLOBAL)
    set_target_properties(LibUV::LibUV PROPERTIES IMPORTED_LOCATION ${network}/lib/libuv_a.a
                                                  INTERFACE_INCLUDE_DIRECTORIES ${network}/include
                                                  INTERFACE_LINK_LIBRARIES "psapi;user32;advapi32;iphlpapi;userenv;ws2_32")
    add_library(MbedTLS::MbedTLS INTERFACE IMPORTED GLOBAL)
    set_target_properties(MbedTLS::MbedTLS PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${network}/include
        INTERFACE_LINK_LIBRARIES "${network}/lib/libmbedtls.a;${network}/lib/libmbedx509.a;${network}/lib/libmbedcrypto.a;bcrypt;advapi32")
    add_library(LibWebSockets::LibWebSockets STATIC IMPORTED GLOBAL)
    set_target_properties(LibWebSockets::LibWebSockets PROPERTIES
        IMPORTED_LOCATION ${network}/lib/libwebsockets_static.a INTERFACE_INCLUDE_DIRECTORIES ${network}/include
        INTERFACE_LINK_LIBRARIES "MbedTLS::MbedTLS;LibUV::LibUV;ws2_32;crypt32")

    debian_cached_build(NAME windows-mimalloc PACKAGES mimalloc
                        SCRIPT ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/WindowsMimallocBuild.cmake
                        ARGS "-DTOOLCHAIN_ARGS=${toolchain_arg}" PREFIX_VARIABLE mimalloc)
    add_library(mimalloc::mimalloc STATIC IMPORTED GLOBAL)
    set_target_properties(mimalloc::mimalloc PROPERTIES IMPORTED_LOCATION ${mimalloc}/lib/libmimalloc-static.a
                                                        INTERFACE_INCLUDE_DIRECTORIES ${mimalloc}/include
                                                        INTERFACE_LINK_LIBRARIES "psapi;shell32;user32;advapi32;bcrypt")

    mirzel_add_windows_openal_soft("${toolchain_arg}")

    set(links ${CMAKE_BINARY_DIR}/third-party/header-links)
    file(MAKE_DIRECTORY ${links})
    foreach(folder boost stb)
        if(NOT IS_DIRECTORY /usr/include/${folder})
            message(FATAL_ERROR "/usr/include/${folder} is missing (run scripts/setup.sh)")
        endif()
        file(CREATE_LINK /usr/include/${folder} ${links}/${folder} SYMBOLIC)
    endforeach()
    add_library(Boost::headers INTERFACE IMPORTED GLOBAL)
    set_target_properties(Boost::headers PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${links}
                                                    INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${links})
endfunction()
