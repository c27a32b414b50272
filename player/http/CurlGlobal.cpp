/*
 * Starts and stops libcurl's process-wide state, handing it allocation callbacks that forward to
 * the C run time's malloc, free and realloc, plus a strdup and a calloc built on malloc. StartCurl
 * logs and returns false when libcurl refuses to start.
 */
#include "http/CurlGlobal.h"

#include "logging/Log.h"

#include <curl/curl.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace velmor::http {
namespace {

void* CurlMalloc(size_t size)
{
    return std::malloc(size);
}

void CurlFree(void* pointer)
{
    std::free(pointer);
}

void* CurlRealloc(void* pointer, size_t size)
{
    return std::realloc(pointer, size);
}

char* CurlStrdup(const char* text)
{
    const size_t length = std::strlen(text);
    auto* copy = static_cast<char*>(std::malloc(length + 1));
    if (copy)
        std::memcpy(copy, text, length + 1);
    return copy;
}

void* CurlCalloc(size_t count, size_t size)
{
    // Refuses a count whose product with size would wrap: with size 8, any count above SIZE_MAX /
    // 8 returns nullptr before malloc could see a small wrapped size.
    if (size != 0 && count > SIZE_MAX / size)
        return nullptr;
    void* memory = std::malloc(count * size);
    if (memory)
        std::memset(memory, 0, count * size);
    return memory;
}

} // namespace

bool StartCurl()
{
    const CURLcode result =
        curl_global_init_mem(CURL_GLOBAL_ALL, &CurlMalloc, &CurlFree, &CurlRealloc, &CurlStrdup, &CurlCalloc);
    if (result == CURLE_OK)
        return true;
    LogError("Unable to start libcurl: ", curl_easy_strerror(result));
    return false;
}

void StopCurl()
{
    curl_global_cleanup();
}

} // namespace velmor::http
