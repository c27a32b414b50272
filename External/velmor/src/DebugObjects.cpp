// The engine's developer objects, with canned content the host's developer
// keys write out.
#include "CaptureRequests.h"
#include "EngineObjects.h"
#include "StandInState.h"

#include <mirzel/CaptureBytes.h>

#include <string>
#include <utility>
#include <vector>

namespace velmor::standin {

namespace {

// Each developer object records its kind as Text just before it deletes itself, so a test can
// check that the host released every object it was given.
void Released(const char* kind)
{
    State::Get().Record(Operation::DebugObjectReleased, 0, 0, 0.0, 0, kind);
}

// Its destructor is private, so Release is the only way to end it. GetText's pointer stays valid
// until then.
class TextObject final : public DebugText {
public:
    explicit TextObject(std::string text) : m_Text(std::move(text)) {}
    void Release() override
    {
        Released("text");
        delete this;
    }
    const char* GetText() override { return m_Text.c_str(); }

private:
    ~TextObject() = default;
    std::string m_Text;
};

class BlobObject final : public CaptureBlob {
public:
    // Owns its bytes. GetData points into the vector, and an empty one gives size 0.
    explicit BlobObject(std::vector<uint8_t> bytes) : m_Bytes(std::move(bytes)) {}
    void Release() override
    {
        Released("blob");
        delete this;
    }
    const void* GetData() override { return m_Bytes.data(); }
    size_t GetSize() override { return m_Bytes.size(); }

private:
    ~BlobObject() = default;
    std::vector<uint8_t> m_Bytes;
};

// A capture the rendering library wrote, passed on without a copy.
class LibraryCaptureObject final : public CaptureBlob {
public:
    // Keeps a reference to the library's capture rather than a copy. Release records, returns the
    // bytes to the library, then deletes this wrapper, so the bytes must not be used after
    // Release.
    explicit LibraryCaptureObject(mirzel::CaptureBytes& bytes) : m_Bytes(bytes) {}
    void Release() override
    {
        Released("capture");
        m_Bytes.Release();
        delete this;
    }
    const void* GetData() override { return m_Bytes.Data; }
    size_t GetSize() override { return static_cast<size_t>(m_Bytes.Size); }

private:
    ~LibraryCaptureObject() = default;
    mirzel::CaptureBytes& m_Bytes;
};

class NamesObject final : public NameList {
public:
    explicit NamesObject(std::vector<std::string> names) : m_Names(std::move(names)) {}
    void Release() override
    {
        Released("names");
        delete this;
    }
    // Gives each name once, in order, then null on every later call. The pointers stay valid until
    // Release.
    const char* Next() override { return m_Next < m_Names.size() ? m_Names[m_Next++].c_str() : nullptr; }

private:
    ~NamesObject() = default;
    std::vector<std::string> m_Names;
    size_t m_Next = 0;
};

class ToolObject final : public DebugTool {
public:
    // The name is borrowed, not copied. Both shown callers pass string literals.
    explicit ToolObject(const char* name) : m_Name(name) {}
    void Release() override
    {
        Released("tool");
        delete this;
    }
    const char* GetName() override { return m_Name; }
    void Run() override { State::Get().Record(Operation::DebugToolRun, 0, 0, 0.0, 0, m_Name); }

private:
    ~ToolObject() = default;
    const char* m_Name;
};

} // namespace

DebugText* ViewImpl::GetDebugDump(int32_t kind)
{
    State::Get().Record(Operation::ViewGetDebugDump, m_Id, 0, 0.0, kind);
    // The call is recorded even when nothing comes back. Only kind 6 gives a dump: view 3 gets
    // "<dom view=3/>", and any other kind gets null.
    return kind == 6 ? new TextObject("<dom view=" + std::to_string(m_Id) + "/>") : nullptr;
}

void ViewImpl::SetDebugSwitch(bool enabled)
{
    State::Get().Record(Operation::ViewSetDebugSwitch, m_Id, 0, 0.0, enabled);
}

void ViewImpl::SetSecondDebugSwitch(bool enabled)
{
    State::Get().Record(Operation::ViewSetSecondDebugSwitch, m_Id, 0, 0.0, enabled);
}

NameList* ViewImpl::GetUsedImages(int32_t kind)
{
    State::Get().Record(Operation::ViewGetUsedImages, m_Id, 0, 0.0, kind);
    return kind == 3 ? new NamesObject({"image-a.png", "image-b.png"}) : nullptr;
}

DebugText* ViewImpl::GetStackingContextsDump()
{
    State::Get().Record(Operation::ViewGetStackingContextsDump, m_Id);
    return new TextObject("{\"view\":" + std::to_string(m_Id) + "}");
}

void ViewImpl::RequestFrameCapture(void* flag, CaptureCallback callback, int32_t mode)
{
    State::Get().Record(Operation::ViewRequestFrameCapture, m_Id, 0, 0.0, mode, flag ? "flag" : "");
    // With no callback the request is still journaled, but nothing is stored, so an earlier
    // pending frame request stays.
    if (!callback)
        return;
    // The same mutex guards TakeCaptureRequests. A new request replaces a pending one of the same
    // kind.
    std::lock_guard lock(m_CaptureMutex);
    m_Captures.Frame = CaptureRequest{flag, callback, mode};
}

void ViewImpl::RequestBackendCapture(void* flag, CaptureCallback callback)
{
    // Value -1 marks a backend capture in the journal.
    State::Get().Record(Operation::ViewRequestBackendCapture, m_Id, 0, 0.0, -1, flag ? "flag" : "");
    if (!callback)
        return;
    std::lock_guard lock(m_CaptureMutex);
    m_Captures.Backend = CaptureRequest{flag, callback, 0};
}

CaptureRequests ViewImpl::TakeCaptureRequests()
{
    std::lock_guard lock(m_CaptureMutex);
    // Leaves the view with no pending requests, so each request is handed out at most once.
    return std::exchange(m_Captures, CaptureRequests{});
}

CaptureBlob* NewCaptureBlob(std::vector<uint8_t> bytes)
{
    return new BlobObject(std::move(bytes));
}

void DeliverCapture(const CaptureRequest& request, std::vector<uint8_t> bytes)
{
    // The callback receives a new blob, which the host ends with Release.
    request.Callback(request.Flag, NewCaptureBlob(std::move(bytes)));
}

void DeliverCapture(const CaptureRequest& request, mirzel::CaptureBytes* capture)
{
    // A null capture delivers nothing, and the callback is not called.
    if (capture)
        request.Callback(request.Flag, new LibraryCaptureObject(*capture));
}

DebugTool* LibraryImpl::GetDebugToolA()
{
    return new ToolObject("A");
}

DebugTool* LibraryImpl::GetDebugToolB()
{
    return new ToolObject("B");
}

void ViewCaptureSwitchImpl::SetViewValue(View* view, uint32_t value)
{
    // A null view is recorded with ViewId 0.
    State::Get().Record(Operation::ViewCaptureSwitchSet, view ? view->GetId() : 0, 0, 0.0, value);
}

} // namespace velmor::standin
