#pragma once

#include <velmor/FileReaders.h>

#include <cstddef>
#include <cstdint>

// The resource requests the engine hands its host, and the host's handler.
namespace velmor {

// A texture the host already holds, answered in place of file bytes.
struct UserImageDescription {
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint32_t ContentX = 0;
    uint32_t ContentY = 0;
    uint32_t ContentWidth = 0;
    uint32_t ContentHeight = 0;
    uint64_t Reserved = 0; // always zero
    uint32_t MipLevelCount = 0;
    uint32_t Flipped = 0; // rows stored bottom-up
    uint32_t Format = 0;  // the rendering library's pixel format
    void* Texture = nullptr;
    void* NativeHandle = nullptr;
    uint32_t SmoothSampling = 1;
    uint32_t NonPremultiplied = 0;
};
static_assert(offsetof(UserImageDescription, Reserved) == 24);
static_assert(offsetof(UserImageDescription, MipLevelCount) == 32);
static_assert(offsetof(UserImageDescription, Format) == 40);
static_assert(offsetof(UserImageDescription, Texture) == 48);
static_assert(offsetof(UserImageDescription, NativeHandle) == 56);
static_assert(offsetof(UserImageDescription, SmoothSampling) == 64);
static_assert(offsetof(UserImageDescription, NonPremultiplied) == 68);
static_assert(sizeof(UserImageDescription) == 72);

// One request; valid until its response is finished.
class IAsyncResourceRequest {
public:
    virtual ~IAsyncResourceRequest() = default;
    virtual uint32_t GetId() = 0;
    // The URL as the page named it.
    virtual const char* GetURL() = 0;
    // The URL as the engine holds it.
    virtual const char* GetFullURL() = 0;
    virtual const char* GetMethod() = 0;
    virtual uint32_t GetHeadersCount() = 0;
    virtual const char* GetHeaderName(uint32_t index) = 0;
    virtual const char* GetHeaderValue(uint32_t index) = 0;
    // The value of the named header, or null.
    virtual const char* GetHeader(const char* name) = 0;
    virtual const uint8_t* GetBody() = 0;
    virtual uint32_t GetBodySize() = 0;
};

// Where the host answers a request, from any thread. Finish (0 success,
// 1 failure) ends it: the response is not touched afterwards.
class IAsyncResourceResponse {
public:
    virtual ~IAsyncResourceResponse() = default;
    // A body buffer of `size` bytes for the host to fill; a later call with a
    // larger size keeps what was written.
    virtual void* GetSpace(size_t size) = 0;
    virtual void ReceiveUserImage(const UserImageDescription& description) = 0;
    virtual void SetExtraInfo(const char* text) = 0;
    virtual void Reserved0() = 0;
    virtual void SetStatus(uint16_t status) = 0;
    virtual void SetFinalURL(const char* url) = 0;
    virtual void SetResponseHeader(const char* name, const char* value) = 0;
    virtual void Finish(int32_t status) = 0;
};

// Where the host answers a stream request with a reader.
class IAsyncResourceStreamResponse {
public:
    virtual ~IAsyncResourceStreamResponse() = default;
    // Takes ownership of the reader.
    virtual void ReceiveStreamReader(ISyncStreamReader* reader) = 0;
    virtual void Finish(int32_t status) = 0;
};

// The host's resource handler. Called on any engine thread, several at once.
class IAsyncResourceHandler {
public:
    virtual ~IAsyncResourceHandler() = default;
    virtual void OnResourceRequest(IAsyncResourceRequest* request, IAsyncResourceResponse* response) = 0;
    virtual void OnResourceStreamRequest(IAsyncResourceRequest* request, IAsyncResourceStreamResponse* response) = 0;
    virtual void CancelRequest(uint32_t requestId) = 0;
};

} // namespace velmor
