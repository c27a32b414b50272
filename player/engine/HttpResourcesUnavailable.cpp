/*
 * No HTTP handler is made: Handler() gives the file handler and Stop does nothing.
 */
#include "engine/HttpResources.h"

namespace engine {

HttpResources::HttpResources(velmor::IAsyncResourceHandler* files)
    : m_Files(files)
{
}

HttpResources::~HttpResources() = default;

void HttpResources::Stop() { }

} // namespace engine
