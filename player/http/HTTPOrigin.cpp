/*
 * Compares two URLs by origin. Each is parsed with libcurl's URL API into scheme, host and port,
 * with the scheme's default port filled in when absent, then joined into one lower-cased string.
 */
#include "http/HTTPOrigin.h"

#include <curl/curl.h>

#include <string>

namespace velmor::http {
namespace {

// scheme "://" host ":" port, as libcurl normalises them; empty on failure.
std::string Origin(const char* url)
{
    if (!url)
        return {};
    CURLU* parsed = curl_url();
    if (!parsed)
        return {};
    std::string origin;
    if (curl_url_set(parsed, CURLUPART_URL, url, 0) == CURLUE_OK) {
        char* scheme = nullptr;
        char* host = nullptr;
        char* port = nullptr;
        if (curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
            curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
            curl_url_get(parsed, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
            origin = std::string(scheme) + "://" + host + ":" + port;
            for (char& c : origin) {
                if (c >= 'A' && c <= 'Z')
                    c = static_cast<char>(c - 'A' + 'a');
            }
        }
        curl_free(scheme);
        curl_free(host);
        curl_free(port);
    }
    curl_url_cleanup(parsed);
    return origin;
}

} // namespace

bool SameOrigin(const char* first, const char* second)
{
    const std::string a = Origin(first);
    // An empty origin, from a null or unparsable URL, never matches, not even another empty one.
    return !a.empty() && a == Origin(second);
}

} // namespace velmor::http
