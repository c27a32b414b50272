# Cross-builds libuv, mbed TLS and libwebsockets (over libuv's loop, TLS by
# mbed TLS) as static libraries for Windows into PREFIX (run by
# debian_cached_build with cmake -P). Libraries only: no programs, tests or
# examples; libwebsockets without extensions. mbed TLS has no access to the
# Windows certificate store: its user hands it the store's authorities.
# TOOLCHAIN_ARGS: the cross-compiling settings, as a "|"-separated list.

string(REPLACE "|" ";" TOOLCHAIN_ARGS "${TOOLCHAIN_ARGS}")

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "Failed (${result}): ${ARGN}")
    endif()
endfunction()

set(common -G Ninja -DCMAKE_BUILD_TYPE=Release "-DCMAKE_C_FLAGS_RELEASE=-O2 -g0 -DNDEBUG"
           -DCMAKE_INSTALL_PREFIX=${PREFIX} -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF ${TOOLCHAIN_ARGS})

run(${CMAKE_COMMAND} -S ${SOURCE_libuv1} -B ${WORK}/uv-build ${common} -DLIBUV_BUILD_TESTS=OFF -DLIBUV_BUILD_BENCH=OFF)
run(${CMAKE_COMMAND} --build ${WORK}/uv-build -j ${JOBS} --target uv_a)
file(MAKE_DIRECTORY ${PREFIX}/lib ${PREFIX}/include)
file(COPY ${WORK}/uv-build/libuv_a.a DESTINATION ${PREFIX}/lib)
file(COPY ${SOURCE_libuv1}/include/uv.h ${SOURCE_libuv1}/include/uv DESTINATION ${PREFIX}/include)

run(${CMAKE_COMMAND} -S ${SOURCE_mbedtls} -B ${WORK}/mbedtls-build ${common} -DENABLE_PROGRAMS=OFF
    -DENABLE_TESTING=OFF -DUSE_STATIC_MBEDTLS_LIBRARY=ON -DUSE_SHARED_MBEDTLS_LIBRARY=OFF
    -DMBEDTLS_FATAL_WARNINGS=OFF -DINSTALL_MBEDTLS_HEADERS=ON)
run(${CMAKE_COMMAND} --build ${WORK}/mbedtls-build -j ${JOBS} --target mbedtls mbedx509 mbedcrypto)
foreach(library mbedtls mbedx509 mbedcrypto)
    file(COPY ${WORK}/mbedtls-build/library/lib${library}.a DESTINATION ${PREFIX}/lib)
endforeach()
file(COPY ${SOURCE_mbedtls}/include/mbedtls ${SOURCE_mbedtls}/include/psa DESTINATION ${PREFIX}/include)

# Mends for Windows (see the patch's head), and the client's shared with Linux
# (in this order).
run(patch -p1 -d ${SOURCE_libwebsockets} -i ${CMAKE_CURRENT_LIST_DIR}/WindowsNetworkLibrariesBuild/libwebsockets-windows.patch)
foreach(mend client-masked-frame client-close-payload client-frame-header)
    run(patch -p1 -d ${SOURCE_libwebsockets} -i ${CMAKE_CURRENT_LIST_DIR}/LibWebSockets/${mend}.patch)
endforeach()
run(${CMAKE_COMMAND} -S ${SOURCE_libwebsockets} -B ${WORK}/lws-build ${common} -DLWS_WITH_STATIC=ON
    -DLWS_WITH_SHARED=OFF -DLWS_WITHOUT_TESTAPPS=ON -DLWS_WITH_MINIMAL_EXAMPLES=OFF -DLWS_WITHOUT_EXTENSIONS=ON
    -DLWS_WITH_ZLIB=OFF -DLWS_WITH_BUNDLED_ZLIB=OFF -DLWS_WITH_SSL=ON -DLWS_WITH_MBEDTLS=ON
    -DLWS_MBEDTLS_INCLUDE_DIRS=${PREFIX}/include
    "-DLWS_MBEDTLS_LIBRARIES=${PREFIX}/lib/libmbedtls.a;${PREFIX}/lib/libmbedx509.a;${PREFIX}/lib/libmbedcrypto.a"
    -DLWS_WITH_LIBUV=ON -DLWS_LIBUV_INCLUDE_DIRS=${PREFIX}/include -DLWS_LIBUV_LIBRARIES=${PREFIX}/lib/libuv_a.a
    -DLWS_WITH_LWSAC=ON -DLWS_WITH_DIR=OFF -DLWS_WITH_SYS_SMD=OFF -DLWS_WITH_SYS_STATE=ON -DLWS_WITH_HTTP2=OFF
    -DLWS_WITH_LEJP=OFF -DLWS_WITH_HTTP_BASIC_AUTH=OFF -DDISABLE_WERROR=ON)
run(${CMAKE_COMMAND} --build ${WORK}/lws-build -j ${JOBS} --target websockets)
file(GLOB archive ${WORK}/lws-build/lib/libwebsockets*.a)
file(COPY ${archive} DESTINATION ${PREFIX}/lib)
file(COPY ${WORK}/lws-build/include/ DESTINATION ${PREFIX}/include)
