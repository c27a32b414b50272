#pragma once

#include "memory/MemorySources.h"
#include "resources/PathAtlas.h"
#include "stream/ResourceTypes.h"

#include <pyq/DynArrayVector.h>

#include <cstdint>

namespace mirzel {

class SharedPathData;

// A fill the pre-pass sends through the atlas: which layer (by its buffer)
// draws which of its paths at which scale.
struct PathAtlasCandidate {
    uint32_t BufferId = 0;
    uint32_t PathSource = 0;
    uint64_t PathIndex = 0;
    SharedPathData* Path = nullptr;
    float ScaleX = 1.0f;
    float ScaleY = 1.0f;
};

// What an atlas draw needs of its shape: the item, the path and the page's
// target (its resolve texture is sampled).
struct PathAtlasQuadSource {
    PathAtlasItem Item{};
    const SharedPathData* Path = nullptr;
    RenderTextureDesc PageTarget{};
};

// The path atlas of one frame, one atlas and candidate list per fill rule
// (0 even-odd, 1 non-zero): the pre-pass adds candidates, the frame renders
// their pages, the fill executor draws from them. Emptied every frame.
class PathAtlasFrame {
public:
    PathAtlasFrame() = default;
    PathAtlasFrame(const PathAtlasFrame&) = delete;
    PathAtlasFrame& operator=(const PathAtlasFrame&) = delete;

    bool AddCandidate(int32_t fillRule, const PathAtlasCandidate& candidate);
    uint32_t CandidateCount(int32_t fillRule) const { return m_Rules[fillRule & 1].Candidates.Size(); }
    const PathAtlasCandidate& Candidate(int32_t fillRule, uint32_t index) const
    {
        return m_Rules[fillRule & 1].Candidates[index];
    }
    PathAtlas& Atlas(int32_t fillRule) { return m_Rules[fillRule & 1].Atlas; }
    // The target page `page` of the rule was rendered into.
    bool SetPageTarget(int32_t fillRule, uint32_t page, const RenderTextureDesc& target);
    // The target the page was last rendered into, this frame or an earlier
    // one; null when none was.
    const RenderTextureDesc* KeptPageTarget(int32_t fillRule, uint32_t page) const;

    // The shape of a layer's fill, as the atlas placed it; false when the
    // fill is no candidate or its shape has no rendered item.
    bool LookUp(int32_t fillRule, uint32_t bufferId, uint32_t pathSource, uint64_t pathIndex, float scaleX,
                float scaleY, PathAtlasQuadSource& out);

    // Empties the frame's atlases and candidates, keeping their storage and
    // the page targets of the frame as the targets to ask for again.
    void Clear();

private:
    struct PageTarget {
        RenderTextureDesc Target{};
        uint8_t Rendered = 0; // in the current frame
    };
    struct Rule {
        Rule()
            : Atlas(0, 0)
        {
        }
        PathAtlas Atlas;
        pyq::dyn_array_vector<PathAtlasCandidate, LibraryMemory> Candidates;
        pyq::dyn_array_vector<PageTarget, LibraryMemory> PageTargets;
    };
    Rule m_Rules[2];
};

// Both sides grown by the 2-texel padding on each side fit an atlas cell.
inline bool FitsInAtlasCell(float width, float height, float cellSize)
{
    return width + 4.0f <= cellSize && height + 4.0f <= cellSize;
}

} // namespace mirzel
