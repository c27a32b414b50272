/*
 * Answers the engine's resource requests from files under a root folder and from images registered
 * in memory. OnResourceRequest maps the URL to a relative path and tries three sources in order: a
 * preloaded image region, a user image, then a file. A file is served from a preloaded reader, as
 * a byte range, or as a whole read from disk. Stream requests get a SyncStreamReader instead, and
 * all disk access goes through OpenContained. Only the root and the used image ids are guarded by
 * mutexes.
 */
#include "resources/ResourceHandler.h"

#include "resources/RangeRequest.h"
#include "resources/ResourcePaths.h"

#include <string>

namespace resources {
namespace {

// Status codes passed to Finish: Answered on success, Failed otherwise.
constexpr int32_t Answered = 0;
constexpr int32_t Failed = 1;

void SetRangeResponseHeaders(velmor::IAsyncResourceResponse& response, uint64_t total, const RangePiece& piece)
{
    response.SetResponseHeader("Accept-Ranges", "bytes");
    if (!piece.Satisfiable) {
        response.SetResponseHeader("Content-Range", ("bytes */" + std::to_string(total)).c_str());
        response.SetResponseHeader("Content-Length", "0");
        response.SetStatus(416);
        return;
    }
    const std::string range = "bytes " + std::to_string(piece.Start) + "-" + std::to_string(piece.End) + "/" +
                              std::to_string(total);
    response.SetResponseHeader("Content-Range", range.c_str());
    response.SetResponseHeader("Content-Length", std::to_string(piece.Length()).c_str());
    response.SetStatus(206);
}

} // namespace

void ResourceHandler::OnResourceRequest(velmor::IAsyncResourceRequest* request,
                                        velmor::IAsyncResourceResponse* response)
{
    // Without a response there is nothing to finish.
    if (!response)
        return;
    // A null request gives an empty path and fails here, so the later *request in ServeFile always
    // refers to an object.
    const std::string path = request ? URLToResourcePath(request->GetURL()) : std::string();
    if (path.empty()) {
        response->Finish(Failed);
        return;
    }
    // Each server returns true only after calling Finish itself; if all three return false, the
    // Finish(Failed) below answers the request.
    if (TryServePreloadedImageRegion(path, *response) || TryServeUserImage(path, *response) ||
        ServeFile(path, *request, *response))
        return;
    response->Finish(Failed);
}

void ResourceHandler::OnResourceStreamRequest(velmor::IAsyncResourceRequest* request,
                                              velmor::IAsyncResourceStreamResponse* response)
{
    if (!response)
        return;
    SyncStreamReader* reader = request ? OpenStreamReader(request->GetURL()) : nullptr;
    if (!reader) {
        response->Finish(Failed);
        return;
    }
    // OpenStreamReader returns null only for an unmappable URL. A missing file, or one that leads
    // outside the root, still gives a reader, but that reader has no data.
    if (!reader->HasData()) {
        reader->Close();
        response->Finish(Failed);
        return;
    }
    // On success the reader is handed to the engine.
    response->ReceiveStreamReader(reader);
    response->Finish(Answered);
}

// There is nothing to cancel, because each request is finished before its handler returns.
void ResourceHandler::CancelRequest(uint32_t) {}

void ResourceHandler::SetRootPath(const char* root)
{
    std::string text = root ? root : "";
    // A separator is appended so root + path joins cleanly: "data" becomes "data/", and an empty
    // root stays empty.
    if (!text.empty() && text.back() != '/' && text.back() != '\\')
        text += '/';
    std::lock_guard lock(m_RootMutex);
    m_Root = std::move(text);
}

std::string ResourceHandler::RootPath() const
{
    std::lock_guard lock(m_RootMutex);
    return m_Root;
}

ReadFile ResourceHandler::OpenContained(const std::string& path) const
{
    // The root is copied once, so the open and the containment check both use the same value.
    const std::string root = RootPath();
    ReadFile file((root + path).c_str());
    if (!file.IsOpen())
        return file;
    // The mapped path cannot climb, but a link or junction inside the root can
    // still lead out.
    if (!IsWithinFolder(file.FinalPath(), ResolvedFolder(root)))
        return ReadFile();
    return file;
}

SyncStreamReader* ResourceHandler::OpenStreamReader(const char* url)
{
    const std::string path = URLToResourcePath(url);
    if (path.empty())
        return nullptr;
    // The reader may wrap a closed file, so callers must check HasData.
    return new SyncStreamReader(OpenContained(path));
}

bool ResourceHandler::TryServePreloadedImageRegion(const std::string& path, velmor::IAsyncResourceResponse& response)
{
    // Regions are keyed by the request path and name a preloaded image.
    const auto region = m_ImageRegions.find(path);
    if (region == m_ImageRegions.end())
        return false;
    const auto image = m_PreloadedImages.find(region->second.ImageName);
    if (image == m_PreloadedImages.end() || !image->second)
        return false;
    velmor::UserImageDescription description;
    image->second->Describe(description);
    // An image name containing "_nonpremultiplied." forces 1; otherwise the handler's default
    // applies.
    description.NonPremultiplied =
        region->second.ImageName.find("_nonpremultiplied.") != std::string::npos ? 1 : m_DefaultNonPremultiplied;
    // The content rectangle is narrowed to the region's place within the whole texture that
    // Describe reported.
    description.ContentX = static_cast<uint32_t>(region->second.X);
    description.ContentY = static_cast<uint32_t>(region->second.Y);
    description.ContentWidth = static_cast<uint32_t>(region->second.Width);
    description.ContentHeight = static_cast<uint32_t>(region->second.Height);
    description.Texture = image->second->GetTexture();
    response.ReceiveUserImage(description);
    response.Finish(Answered);
    return true;
}

bool ResourceHandler::TryServeUserImage(const std::string& path, velmor::IAsyncResourceResponse& response)
{
    // User images are keyed by ImageNameOf(path), not by the full path.
    const auto image = m_UserImages.find(ImageNameOf(path));
    if (image == m_UserImages.end() || !image->second)
        return false;
    // Id 0 is not recorded. Every other id is appended on every serve, so repeats appear more than
    // once until ClearUsedImageIds.
    if (image->second->ImageId != 0) {
        std::lock_guard lock(m_UsedIdsMutex);
        m_UsedImageIds.push_back(static_cast<uint32_t>(image->second->ImageId));
    }
    velmor::UserImageDescription description;
    image->second->Describe(description);
    description.NonPremultiplied = m_DefaultNonPremultiplied;
    // Markers in the path adjust the description: "_pixelated." turns off smooth sampling,
    // "_nonpremultiplied." sets non-premultiplied, and "_flipped" anywhere sets Flipped.
    if (path.find("_pixelated.") != std::string::npos)
        description.SmoothSampling = 0;
    if (path.find("_nonpremultiplied.") != std::string::npos)
        description.NonPremultiplied = 1;
    if (path.find("_flipped") != std::string::npos)
        description.Flipped = 1;
    response.ReceiveUserImage(description);
    response.Finish(Answered);
    return true;
}

bool ResourceHandler::ServeFile(const std::string& path, velmor::IAsyncResourceRequest& request,
                                velmor::IAsyncResourceResponse& response)
{
    const std::string fullPath = RootPath() + path;
    // fullPath includes the root, so both this marker and the preloaded-reader keys are matched
    // against root plus path.
    if (fullPath.find("_flipped") != std::string::npos)
        response.SetResponseHeader("Image-Origin", "BottomLeft");
    const RangeRequest range = ParseRangeHeader(request.GetHeader("Range"));

    // Range requests always read from disk and never use a preloaded reader.
    if (range.HasRange) {
        RangeSyncStreamReader reader(OpenContained(path));
        const uint64_t size = reader.GetSize();
        // A missing, blocked or empty file makes the request fail rather than get a 416 answer.
        if (size == 0)
            return false;
        const RangePiece piece = PlanRangePiece(range, size);
        // An unsatisfiable piece skips the read but still gets 416 headers and is finished as
        // Answered.
        if (piece.Satisfiable) {
            void* buffer = response.GetSpace(static_cast<size_t>(piece.Length()));
            if (!buffer || reader.Read(static_cast<size_t>(piece.Start), buffer, static_cast<size_t>(piece.End)) !=
                               piece.Length())
                return false;
        }
        SetRangeResponseHeaders(response, size, piece);
        response.Finish(Answered);
        return true;
    }

    // A preloaded reader is used only while it has data, and it is served whole together with any
    // extra information registered for the path.
    if (const auto preloaded = m_PreloadedReaders.find(fullPath);
        preloaded != m_PreloadedReaders.end() && preloaded->second.HasData()) {
        SyncStreamReader& reader = preloaded->second;
        void* buffer = response.GetSpace(reader.GetSize());
        if (!buffer)
            return false;
        reader.Read(0, buffer, reader.GetSize());
        if (const auto extra = m_ExtraInformation.find(fullPath); extra != m_ExtraInformation.end())
            response.SetExtraInfo(extra->second.c_str());
        response.Finish(Answered);
        return true;
    }

    // Straight into the engine's buffer: the file is read once, not copied.
    const ReadFile file = OpenContained(path);
    // Empty files fail here as well, and files over MaximumFileSize are refused before any buffer
    // is requested.
    if (!file.IsOpen() || file.Size() == 0 || file.Size() > MaximumFileSize)
        return false;
    void* buffer = response.GetSpace(static_cast<size_t>(file.Size()));
    if (!buffer || !file.ReadAt(0, buffer, static_cast<size_t>(file.Size())))
        return false;
    response.Finish(Answered);
    return true;
}

std::vector<uint32_t> ResourceHandler::UsedImageIds() const
{
    std::lock_guard lock(m_UsedIdsMutex);
    return m_UsedImageIds;
}

void ResourceHandler::ClearUsedImageIds()
{
    std::lock_guard lock(m_UsedIdsMutex);
    m_UsedImageIds.clear();
}

// Drops the user images, the preloaded images and the used ids; regions, preloaded readers and
// extra information stay registered. Any PreloadedImageData dropped here takes its texture with
// it.
void ResourceHandler::ClearImages()
{
    m_UserImages.clear();
    m_PreloadedImages.clear();
    std::lock_guard lock(m_UsedIdsMutex);
    m_UsedImageIds.clear();
}

void ResourceHandler::AddPreloadedReader(const std::string& path, SyncStreamReader reader)
{
    // insert_or_assign, here and in the Add methods below, makes a second add for the same key
    // replace the first.
    m_PreloadedReaders.insert_or_assign(path, std::move(reader));
}

void ResourceHandler::AddExtraInformation(const std::string& path, const std::string& text)
{
    m_ExtraInformation.insert_or_assign(path, text);
}

void ResourceHandler::AddUserImage(const std::string& name, std::unique_ptr<UserImageData> image)
{
    m_UserImages.insert_or_assign(name, std::move(image));
}

void ResourceHandler::AddPreloadedImage(const std::string& name, std::unique_ptr<UserImageData> image)
{
    m_PreloadedImages.insert_or_assign(name, std::move(image));
}

void ResourceHandler::AddImageRegion(const std::string& path, const ImageRegion& region)
{
    m_ImageRegions.insert_or_assign(path, region);
}

} // namespace resources
