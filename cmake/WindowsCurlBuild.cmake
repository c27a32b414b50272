# Cross-builds libcurl as a static library for Windows into PREFIX (run by
# debian_cached_build with cmake -P): HTTP and HTTPS only, TLS through the
# system's Schannel (no OpenSSL), gzip through the mingw-w64 zlib. Peers are
# checked against the Windows certificate store by Schannel itself, or against
# the file CURLOPT_CAINFO names.
# TOOLCHAIN_ARGS: the cross-compiling settings, as a "|"-separated list.

string(REPLACE "|" ";" TOOLCHAIN_ARGS "${TOOLCHAIN_ARGS}")

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "Failed (${result}): ${ARGN}")
    endif()
endfunction()

run(${CMAKE_COMMAND} -S ${SOURCE_curl} -B ${WORK}/curl-build -G Ninja -DCMAKE_BUILD_TYPE=Release
    "-DCMAKE_C_FLAGS_RELEASE=-O2 -g0 -DNDEBUG" -DCMAKE_INSTALL_PREFIX=${PREFIX} ${TOOLCHAIN_ARGS}
    -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF -DPICKY_COMPILER=OFF
    -DHTTP_ONLY=ON -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none
    -DCURL_ZLIB=ON -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF -DCURL_USE_LIBPSL=OFF
    -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF -DENABLE_UNIX_SOCKETS=OFF -DCURL_DISABLE_ALTSVC=ON
    -DCURL_DISABLE_HSTS=ON -DCURL_DISABLE_NETRC=ON -DCURL_DISABLE_DOH=ON)
run(${CMAKE_COMMAND} --build ${WORK}/curl-build -j ${JOBS} --target libcurl)
file(MAKE_DIRECTORY ${PREFIX}/lib ${PREFIX}/include/curl)
file(GLOB archive ${WORK}/curl-build/lib/libcurl*.a)
file(COPY ${archive} DESTINATION ${PREFIX}/lib)
file(GLOB headers ${SOURCE_curl}/include/curl/*.h)
file(COPY ${headers} DESTINATION ${PREFIX}/include/curl)
