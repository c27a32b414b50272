#pragma once

namespace velmor::http {

// True when both URLs name the same scheme, host and port (default ports
// filled in, case ignored where URLs ignore it). URLs libcurl cannot parse
// are never the same origin.
bool SameOrigin(const char* first, const char* second);

} // namespace velmor::http
