#pragma once

#include <velmor/ResourceHandler.h>

#include <memory>

namespace engine {

// The resource handler the engine is given: http and https requests go over
// the network, everything else to the file handler. Where this build has no
// HTTP client, the engine gets the file handler itself.
class HttpResources {
public:
    // Main thread, before the engine starts. `files` (not owned) outlives this.
    explicit HttpResources(velmor::IAsyncResourceHandler* files);
    // Deletes the handler, then releases libcurl. After the engine is gone.
    ~HttpResources();
    HttpResources(const HttpResources&) = delete;
    HttpResources& operator=(const HttpResources&) = delete;

    // False where this build has no HTTP client, or libcurl did not start.
    bool HasClient() const { return m_Handler != nullptr; }
    velmor::IAsyncResourceHandler* Handler() const { return m_Handler ? m_Handler.get() : m_Files; }
    // Fails what is pending and running, and stops the HTTP thread; later
    // http requests fail at once.
    void Stop();

private:
    velmor::IAsyncResourceHandler* m_Files;
    std::unique_ptr<velmor::IAsyncResourceHandler> m_Handler;
    bool m_CurlStarted = false;
};

} // namespace engine
