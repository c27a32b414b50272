# Makes the websocket tests' certificates on the host for the Windows build's
# tests (wine has no openssl): a test authority "ca.pem" and two server
# certificates it signed, "local" for 127.0.0.1 and "elsewhere" for another
# name, each with its key, into FOLDER. mbed TLS matches names only, never
# address entries, so "local" carries the address as a name too.
file(REMOVE_RECURSE ${FOLDER})
file(MAKE_DIRECTORY ${FOLDER})

function(run)
    execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${FOLDER} RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "Failed (${result}): ${ARGN}")
    endif()
endfunction()

set(key -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
run(openssl req -x509 ${key} -keyout ca.key -out ca.pem -days 2 -subj /CN=PlayerTestCA)
foreach(entry "local|IP:127.0.0.1,DNS:127.0.0.1" "elsewhere|DNS:elsewhere.test")
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 name)
    list(GET entry 1 names)
    file(WRITE ${FOLDER}/${name}.ext "subjectAltName=${names}\nbasicConstraints=CA:FALSE\n")
    run(openssl req ${key} -keyout ${name}.key -out ${name}.csr -subj /CN=${name})
    run(openssl x509 -req -in ${name}.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out ${name}.pem -days 2
        -extfile ${name}.ext)
endforeach()
