# nlohmann's JSON headers (Debian's nlohmann-json3-dev). A cross build for
# Windows takes a copy of the same headers into its build folder, so that no
# other host header reaches the cross compiler.
if(CMAKE_CROSSCOMPILING)
    set(NLOHMANN_COPY ${CMAKE_BINARY_DIR}/third-party/nlohmann-json/include)
    if(NOT EXISTS ${NLOHMANN_COPY}/nlohmann/json.hpp)
        file(COPY /usr/include/nlohmann DESTINATION ${NLOHMANN_COPY})
    endif()
    add_library(nlohmann_json INTERFACE)
    target_include_directories(nlohmann_json SYSTEM INTERFACE ${NLOHMANN_COPY})
    add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json)
else()
    find_package(nlohmann_json 3.11 REQUIRED)
endif()
