// A view's page captures: its own page's frame kept for the host, and a
// capture the host loads shown in place of the page.
#include "EngineObjects.h"
#include "StandInState.h"

#include <string_view>

namespace velmor::standin {

// Asks for the page's frame by setting a capture request whose callback is KeepPageCapture with
// this view as its context. The frame's bytes arrive later through that callback.
void ViewImpl::StartPageCapture()
{
    State::Get().Record(Operation::ViewStartPageCapture, m_Id);
    std::lock_guard lock(m_CaptureMutex);
    m_Captures.Page = CaptureRequest{this, &ViewImpl::KeepPageCapture, 0};
}

// The view pointer is the context set in StartPageCapture. The bytes are copied under the mutex,
// and the blob is released after the lock is dropped.
void ViewImpl::KeepPageCapture(void* view, CaptureBlob* capture)
{
    auto& self = *static_cast<ViewImpl*>(view);
    const auto* bytes = static_cast<const uint8_t*>(capture->GetData());
    {
        std::lock_guard lock(self.m_CaptureMutex);
        self.m_PageCapture.assign(bytes, bytes + capture->GetSize());
    }
    capture->Release();
}

// Without a kept frame, the result is five bytes: four fixed letters, then the view id cut to its
// low byte (id 300 gives 44).
CaptureBlob* ViewImpl::CapturePage()
{
    State::Get().Record(Operation::ViewCapturePage, m_Id);
    {
        std::lock_guard lock(m_CaptureMutex);
        if (!m_PageCapture.empty())
            return NewCaptureBlob(m_PageCapture);
    }
    return NewCaptureBlob({'P', 'C', 'A', 'P', static_cast<uint8_t>(m_Id)});
}

void ViewImpl::LoadPageCapture(const void* data, size_t size, bool immediate)
{
    // Null data gives an empty view even when size is not zero. Data null with size 10 is recorded
    // with size 10, then logged as an error.
    const std::string_view bytes = data ? std::string_view(static_cast<const char*>(data), size) : std::string_view();
    State::Get().Record(Operation::ViewLoadPageCapture, m_Id, immediate ? 1 : 0, 0.0, static_cast<int64_t>(size),
                        bytes);
    if (bytes.empty()) {
        m_Library.Log().Write(Logging::Error, "View::LoadPageCapture without a capture; the view keeps its page");
        return;
    }
    // The copy is made before the lock is taken. It is shared and const, so a caller of
    // LoadedPageCapture keeps its copy when a later load replaces it.
    auto loaded = std::make_shared<const std::vector<uint8_t>>(bytes.begin(), bytes.end());
    std::lock_guard lock(m_CaptureMutex);
    m_LoadedCapture = std::move(loaded);
}

std::shared_ptr<const std::vector<uint8_t>> ViewImpl::LoadedPageCapture()
{
    std::lock_guard lock(m_CaptureMutex);
    return m_LoadedCapture;
}

} // namespace velmor::standin
