#pragma once

namespace velmor::http {

// libcurl's process-wide set-up, with the C run time's heap functions. Main
// thread, before any handle is made; false (logged) when libcurl refuses.
bool StartCurl();
// After the last handle is gone.
void StopCurl();

} // namespace velmor::http
