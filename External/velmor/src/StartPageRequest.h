#pragma once

#include <velmor/ResourceHandler.h>

#include <cstdint>
#include <string>

namespace velmor::standin {

// Asks the host's resource handler for a view's URL, as an engine does when
// it loads the page, and journals the answer (Operation::ViewResourceAnswered)
// when the host finishes it, on whichever thread that is.
void RequestStartPage(IAsyncResourceHandler& handler, uint32_t viewId, const std::string& url);

} // namespace velmor::standin
