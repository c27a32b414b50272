#include "resources/NamedTexture.h"

#include "logging/LibraryLogger.h"
#include "resources/BackendIds.h"
#include "resources/BackendResourceBuffer.h"
#include "resources/ResourceDebugNames.h"

#include <cmath>

namespace mirzel {

bool CreateNamedTexture(const TextureDesc& desc, RenderTextureDesc& out, BackendResourceBuffer& resources,
                        std::string_view debugName, bool wantResolve, BackendIdCounters& ids,
                        const RendererCaps& caps)
{
    const float area = float(desc.Width) * float(desc.Height);
    if (std::fabs(area) <= 1e-5f)
        return !Logging::LibraryLogger::LogAssert("Cannot create texture with width/height of zero!");

    out.Texture = desc;
    out.ColorId = ids.NewTextureId();
    if (resources.CreateTexture(out.ColorId, desc) == PayloadStream::Refused)
        return false;

    const bool backendResolves = caps.ResolvesMultisampledTargets != 0 || caps.DefersMultisampleResolve != 0;
    if (wantResolve && desc.SampleCount > 1 && backendResolves) {
        TextureDesc resolved = desc;
        resolved.SampleCount = 1;
        out.ResolveId = ids.NewTextureId();
        if (resources.CreateTexture(out.ResolveId, resolved) == PayloadStream::Refused)
            return false;
    } else {
        out.ResolveId = out.ColorId;
    }

    SetTextureDebugName(out, debugName, &resources);
    return true;
}

} // namespace mirzel
