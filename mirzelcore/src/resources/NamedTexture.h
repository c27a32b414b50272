#pragma once

#include "stream/ResourceTypes.h"

#include <mirzel/RendererCaps.h>
#include <mirzel/TextureDesc.h>

#include <string_view>

namespace mirzel {

class BackendIdCounters;
class BackendResourceBuffer;

// Creates a render texture from `desc`: a new texture id in out.ColorId and
// its BRC_CreateTexture. With `wantResolve`, a multisampled description and a
// back end that resolves (explicitly or deferred), a single-sampled resolve
// texture gets its own id and command; otherwise out.ResolveId = out.ColorId.
// The texture(s) are then named after `debugName`. out's depth-stencil fields
// are left as they were. A zero-area description is refused with an
// assertion, and a creation the buffer cannot take (memory, size) is refused
// whole: nothing is appended, no id is taken, `out` is left as it was and
// false is returned.
bool CreateNamedTexture(const TextureDesc& desc, RenderTextureDesc& out, BackendResourceBuffer& resources,
                        std::string_view debugName, bool wantResolve, BackendIdCounters& ids,
                        const RendererCaps& caps);

} // namespace mirzel
