#pragma once

#include "resources/SyncStreamReader.h"
#include "resources/UserImageData.h"

#include <velmor/ResourceHandler.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace resources {

// A part of a preloaded image answered as an image of its own.
struct ImageRegion {
    std::string ImageName;
    int32_t X = 0;
    int32_t Y = 0;
    int32_t Width = 0;
    int32_t Height = 0;
};

// Answers every non-http resource request with the files under a root
// folder, or with user images the host already holds. Each request is
// answered before its call returns, on the engine thread that made it; any
// number may run at once. Nothing outside the root is ever read: mapped paths
// cannot climb out, and an opened file whose resolved path lies outside the
// root's is refused.
class ResourceHandler final : public velmor::IAsyncResourceHandler {
public:
    ResourceHandler() = default;
    ~ResourceHandler() override = default;

    void OnResourceRequest(velmor::IAsyncResourceRequest* request, velmor::IAsyncResourceResponse* response) override;
    void OnResourceStreamRequest(velmor::IAsyncResourceRequest* request,
                                 velmor::IAsyncResourceStreamResponse* response) override;
    // Every request is finished before its call returns: nothing to cancel.
    void CancelRequest(uint32_t requestId) override;

    // Any thread. A root that does not end with a separator gets "/"; empty
    // means the working folder.
    void SetRootPath(const char* root);
    std::string RootPath() const;
    // A reader of the whole file the URL names under the root (it may hold no
    // data), or null when the URL names nothing allowed.
    SyncStreamReader* OpenStreamReader(const char* url);

    // The ids of the user images answered since the list was last emptied,
    // in order, repeats included.
    std::vector<uint32_t> UsedImageIds() const;
    void ClearUsedImageIds();
    // Shutdown: the user images, preloaded images and used ids go.
    void ClearImages();

    // Nothing in the program registers entries; tests do. Before requests run.
    void AddPreloadedReader(const std::string& path, SyncStreamReader reader);
    void AddExtraInformation(const std::string& path, const std::string& text);
    void AddUserImage(const std::string& name, std::unique_ptr<UserImageData> image);
    void AddPreloadedImage(const std::string& name, std::unique_ptr<UserImageData> image);
    void AddImageRegion(const std::string& path, const ImageRegion& region);

private:
    bool TryServePreloadedImageRegion(const std::string& path, velmor::IAsyncResourceResponse& response);
    bool TryServeUserImage(const std::string& path, velmor::IAsyncResourceResponse& response);
    bool ServeFile(const std::string& path, velmor::IAsyncResourceRequest& request,
                   velmor::IAsyncResourceResponse& response);
    // The file at `path` under the root, open, when it lies inside it.
    ReadFile OpenContained(const std::string& path) const;

    std::unordered_map<std::string, SyncStreamReader> m_PreloadedReaders;
    std::unordered_map<std::string, std::string> m_ExtraInformation;
    std::unordered_map<std::string, std::unique_ptr<UserImageData>> m_UserImages;
    std::unordered_map<std::string, std::unique_ptr<UserImageData>> m_PreloadedImages;
    std::unordered_map<std::string, ImageRegion> m_ImageRegions;
    std::vector<uint32_t> m_UsedImageIds; // m_UsedIdsMutex
    uint32_t m_DefaultNonPremultiplied = 0;
    std::string m_Root; // m_RootMutex
    mutable std::mutex m_RootMutex;
    mutable std::mutex m_UsedIdsMutex;
};

} // namespace resources
