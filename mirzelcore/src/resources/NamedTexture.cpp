#include "resources/NamedTexture.h"

#include "logging/LibraryLogger.h"
#include "resources/BackendIds.h"
#include "resources/ResourceDebugNames.h"
#include "stream/BackendResourceBuffer.h"

#include <cmath>

namespace mirzel {

bool CreateNamedTexture(const TextureDesc& desc, RenderTextureDesc& out, BackendResourceBuffer& resources,
                        std::string_view debugName, bool wantResolve, BackendIdCounters& ids,
                        const RendererCaps& caps)
{
    const float area = float(desc.Width) * float(desc.Height);
    if (std::fabs(area) <= 1e-5f)
        return !Logging::LibraryLogger::LogAssert("Cannot create texture with width/height of zero!");

    const bool backendResolves = caps.ResolvesMultisampledTargets != 0 || caps.DefersMultisampleResolve != 0;
    const bool withResolve = wantResolve && desc.SampleCount > 1 && backendResolves;
    // Both textures are created or neither: with room for both commands made
    // first, a resolve texture that cannot be created leaves no colour
    // texture behind and `out` as it was.
    const uint32_t textures = withResolve ? 2 : 1;
    if (!resources.MakeRoom(BRC_CreateTexture, textures * sizeof(CreateTexturePayload), textures))
        return false;

    out.Texture = desc;
    out.ColorId = ids.NewTextureId();
    resources.CreateTexture(out.ColorId, desc);
    if (withResolve) {
        TextureDesc resolved = desc;
        resolved.SampleCount = 1;
        out.ResolveId = ids.NewTextureId();
        resources.CreateTexture(out.ResolveId, resolved);
    } else {
        out.ResolveId = out.ColorId;
    }

    SetTextureDebugName(out, debugName, &resources);
    return true;
}

} // namespace mirzel
