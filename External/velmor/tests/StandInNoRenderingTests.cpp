// Builds without the rendering library: views paint nothing and the log says
// so once.
#include <velmor/Library.h>
#include <velmor/StandIn.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace velmor;

class Lines final : public Logging::ILogHandler {
public:
    void WriteLog(Logging::Severity severity, const char* text, size_t length) override
    {
        Written.push_back(std::to_string(severity) + " " + std::string(text, length));
    }
    std::vector<std::string> Written;
};

// Even with a system renderer, a view renderer and a target, three paints in a build without the
// rendering library write exactly one warning line and raise no protocol error.
TEST(StandInWithoutRenderingLibrary, PaintsNothingAndSaysSoOnce)
{
    standin::Reset();
    Lines log;
    LibraryParams params;
    params.LogHandler = &log;
    Library* library = Library::Initialize(params);
    ASSERT_NE(library, nullptr);
    System* system = library->CreateSystem({});
    View* view = system->CreateView({});
    SystemRenderer* renderer = system->CreateSystemRenderer({});
    // A null backend is accepted without error.
    renderer->SetBackend(nullptr);
    ViewRenderer* viewRenderer = renderer->CreateViewRenderer(view, {});
    RenderTargetDescription target;
    target.NativeHandle = reinterpret_cast<void*>(uintptr_t{3});
    target.Width = 16;
    target.Height = 16;
    viewRenderer->SetRenderTarget(target.NativeHandle, 0, target);
    for (int frame = 0; frame < 3; ++frame)
        viewRenderer->Paint(view->Advance(0.0), true);

    EXPECT_EQ(log.Written,
              std::vector<std::string>{
                  "3 The engine stand-in draws nothing in this build: the rendering library is not part of it"});
    // Torn down child first: renderers before the view, the view before the system, the system
    // before the library. Other orders count as protocol errors.
    viewRenderer->Destroy();
    renderer->Destroy();
    view->Destroy();
    system->Destroy();
    library->Uninitialize(true);
    EXPECT_EQ(standin::ProtocolErrorCount(), 0u);
}

} // namespace
