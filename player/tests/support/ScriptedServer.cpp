/*
 * Parses the raw requests the scripted server reads and builds raw answers for its scripts; the
 * servers' read loops call RequestContentLength to tell when a body has fully arrived.
 */
#include "support/ScriptedServer.h"

#include <cctype>
#include <cstdlib>

size_t RequestContentLength(const std::string& head)
{
    std::string lower = head;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The lowered copy has the same offsets as the original, so the header is found in any case;
    // the 16 skips the newline and the name, and strtoul skips spaces, so "Content-Length: 42"
    // gives 42.
    const size_t at = lower.find("\ncontent-length:");
    if (at == std::string::npos)
        return 0;
    return static_cast<size_t>(std::strtoul(head.c_str() + at + 16, nullptr, 10));
}

std::string RequestLine(const std::string& request)
{
    return request.substr(0, request.find("\r\n"));
}

std::vector<std::string> RequestHeaderLines(const std::string& request)
{
    std::vector<std::string> lines;
    const size_t end = request.find("\r\n\r\n");
    size_t at = request.find("\r\n");
    while (at != std::string::npos && at < end) {
        const size_t next = request.find("\r\n", at + 2);
        lines.push_back(request.substr(at + 2, next - at - 2));
        at = next;
    }
    return lines;
}

std::string Answer(int status, const std::string& headers, const std::string& body)
{
    return "HTTP/1.1 " + std::to_string(status) + " X\r\nConnection: close\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n" + headers + "\r\n" + body;
}
