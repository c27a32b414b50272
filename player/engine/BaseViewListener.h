#pragma once

#include <velmor/ViewListener.h>

namespace velmor {
class View;
}
namespace engine {
class VelmorApplication;
}

// What every view of the player tells the engine: the page's bindings into
// the player, the per-view callback and the screen size. Main thread only.
class BaseViewListener : public velmor::IViewListener {
public:
    BaseViewListener() = default;

    void SetHost(engine::VelmorApplication* host) { m_Host = host; }
    void SetView(velmor::View* view) { m_View = view; }

    bool ForwardViewCallback(uint32_t kind, void* arguments) override;
    bool OnReadyForBindings() override;
    void GetViewportInfo(velmor::ViewportInfo& info) override;
    BaseViewListener* Clone() override { return new BaseViewListener(); }

    // The listener's view; the engine host's active view when none was told.
    velmor::View* GetView();

protected:
    engine::VelmorApplication* Host() const { return m_Host; }

private:
    engine::VelmorApplication* m_Host = nullptr;
    velmor::View* m_View = nullptr;
};
