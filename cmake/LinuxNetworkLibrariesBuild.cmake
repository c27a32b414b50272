# Builds libwebsockets as a static library over the system's libuv and
# OpenSSL into PREFIX (run by debian_cached_build with cmake -P), with our
# mends of its client (LibWebSockets/), which Debian's package lacks. Library
# only: no programs, tests, examples or extensions; the libuv loop is built
# in, not a plug-in loaded at run time.
# TOOLCHAIN_ARGS: the compilers, as a "|"-separated list.

string(REPLACE "|" ";" TOOLCHAIN_ARGS "${TOOLCHAIN_ARGS}")

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "Failed (${result}): ${ARGN}")
    endif()
endfunction()

foreach(mend client-masked-frame client-close-payload client-frame-header)
    run(patch -p1 -d ${SOURCE_libwebsockets} -i ${CMAKE_CURRENT_LIST_DIR}/LibWebSockets/${mend}.patch)
endforeach()
run(${CMAKE_COMMAND} -S ${SOURCE_libwebsockets} -B ${WORK}/lws-build -G Ninja -DCMAKE_BUILD_TYPE=Release
    "-DCMAKE_C_FLAGS_RELEASE=-O2 -g0 -DNDEBUG" -DCMAKE_POSITION_INDEPENDENT_CODE=ON ${TOOLCHAIN_ARGS}
    -DLWS_WITH_STATIC=ON -DLWS_WITH_SHARED=OFF -DLWS_WITHOUT_TESTAPPS=ON -DLWS_WITH_MINIMAL_EXAMPLES=OFF
    -DLWS_WITHOUT_EXTENSIONS=ON -DLWS_WITH_ZLIB=OFF -DLWS_WITH_BUNDLED_ZLIB=OFF -DLWS_WITH_SSL=ON
    -DLWS_WITH_LIBUV=ON -DLWS_WITH_EVLIB_PLUGINS=OFF -DLWS_WITH_LWSAC=ON -DLWS_WITH_DIR=OFF
    -DLWS_WITH_SYS_SMD=OFF -DLWS_WITH_SYS_STATE=ON -DLWS_WITH_HTTP2=OFF -DLWS_WITH_LEJP=OFF
    -DLWS_WITH_HTTP_BASIC_AUTH=OFF -DLWS_WITH_CUSTOM_HEADERS=OFF -DLWS_HAVE_LIBCAP=OFF -DDISABLE_WERROR=ON)
run(${CMAKE_COMMAND} --build ${WORK}/lws-build -j ${JOBS} --target websockets)
file(MAKE_DIRECTORY ${PREFIX}/lib)
file(COPY ${WORK}/lws-build/lib/libwebsockets.a DESTINATION ${PREFIX}/lib)
file(COPY ${WORK}/lws-build/include/ DESTINATION ${PREFIX}/include)
