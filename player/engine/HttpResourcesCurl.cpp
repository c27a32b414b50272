/*
 * libcurl is started once per instance. The HTTP handler, wrapping the file handler, exists only
 * when that start succeeded, and libcurl is stopped only then.
 */
#include "engine/HttpResources.h"

#include "http/CurlGlobal.h"
#include "http/HTTPResouceHandler.h"

namespace engine {

HttpResources::HttpResources(velmor::IAsyncResourceHandler* files)
    : m_Files(files)
    , m_CurlStarted(velmor::http::StartCurl())
{
    if (m_CurlStarted)
        m_Handler = std::make_unique<velmor::http::HTTPResouceHandler>(files);
}

HttpResources::~HttpResources()
{
    // The handler goes before StopCurl, so none of it outlives libcurl.
    m_Handler.reset();
    if (m_CurlStarted)
        velmor::http::StopCurl();
}

void HttpResources::Stop()
{
    if (m_Handler)
        static_cast<velmor::http::HTTPResouceHandler&>(*m_Handler).Shutdown();
}

} // namespace engine
