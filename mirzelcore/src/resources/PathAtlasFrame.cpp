/*
 * Holds one atlas, candidate list and page-target list per fill rule for a frame. LookUp maps a
 * layer's fill back to its placed item only through candidates added this frame and pages marked
 * rendered this frame. Clear forgets candidates and placements but keeps each page's last target.
 */
#include "resources/PathAtlasFrame.h"

#include "logging/LibraryLogger.h"
#include "math/BackendId.h"
#include "path/SharedPathData.h"

namespace mirzel {

bool PathAtlasFrame::AddCandidate(int32_t fillRule, const PathAtlasCandidate& candidate)
{
    // Only rules 0 and 1 are accepted; the accessors elsewhere pick a rule by the low bit instead.
    if (fillRule != 0 && fillRule != 1)
        return false;
    if (!m_Rules[fillRule].Candidates.PushBack(candidate))
        return !Logging::LibraryLogger::LogAllocationFailure();
    return true;
}

bool PathAtlasFrame::SetPageTarget(int32_t fillRule, uint32_t page, const RenderTextureDesc& target)
{
    auto& targets = m_Rules[fillRule & 1].PageTargets;
    // Pages below `page` that have no entry yet get invalid ids, so KeptPageTarget reports none
    // for them. Example: with one entry and page 3, entries 1 and 2 are padded.
    PageTarget none{};
    none.Target.ColorId = none.Target.ResolveId = none.Target.DepthStencilId = InvalidBackendId;
    while (targets.Size() <= page) {
        if (!targets.PushBack(none))
            return !Logging::LibraryLogger::LogAllocationFailure();
    }
    targets[page].Target = target;
    targets[page].Rendered = 1;
    return true;
}

const RenderTextureDesc* PathAtlasFrame::KeptPageTarget(int32_t fillRule, uint32_t page) const
{
    const auto& targets = m_Rules[fillRule & 1].PageTargets;
    if (page >= targets.Size() || targets[page].Target.ColorId == InvalidBackendId)
        return nullptr;
    return &targets[page].Target;
}

bool PathAtlasFrame::LookUp(int32_t fillRule, uint32_t bufferId, uint32_t pathSource, uint64_t pathIndex, float scaleX,
                            float scaleY, PathAtlasQuadSource& out)
{
    if (fillRule != 0 && fillRule != 1)
        return false;
    Rule& rule = m_Rules[fillRule];
    for (const PathAtlasCandidate& candidate : rule.Candidates) {
        if (candidate.BufferId != bufferId || candidate.PathSource != pathSource || candidate.PathIndex != pathIndex)
            continue;
        // With insertion off, only shapes the pre-pass already placed are found.
        const PathAtlas::Found found = rule.Atlas.FindOrInsertPath(*candidate.Path, false, scaleX, scaleY);
        if (!found.Item || found.Item->PageIndex >= rule.PageTargets.Size())
            return false;
        const PageTarget& page = rule.PageTargets[uint32_t(found.Item->PageIndex)];
        // A target kept from an earlier frame is not enough; the page must be rendered this frame.
        if (!page.Rendered || page.Target.ColorId == InvalidBackendId)
            return false;
        out.Item = *found.Item;
        out.Path = candidate.Path;
        out.PageTarget = page.Target;
        return true;
    }
    return false;
}

void PathAtlasFrame::Clear()
{
    for (Rule& rule : m_Rules) {
        rule.Atlas.Clear();
        rule.Candidates.Clear();
        // Targets stay, so KeptPageTarget can still offer them next frame, but they no longer
        // count as rendered.
        for (PageTarget& page : rule.PageTargets)
            page.Rendered = 0;
    }
}

} // namespace mirzel
