#include "resources/PathAtlasFrame.h"

#include "logging/LibraryLogger.h"
#include "math/BackendId.h"
#include "path/SharedPathData.h"

namespace mirzel {

bool PathAtlasFrame::AddCandidate(int32_t fillRule, const PathAtlasCandidate& candidate)
{
    if (fillRule != 0 && fillRule != 1)
        return false;
    if (!m_Rules[fillRule].Candidates.PushBack(candidate))
        return !Logging::LibraryLogger::LogAllocationFailure();
    return true;
}

bool PathAtlasFrame::SetPageTarget(int32_t fillRule, uint32_t page, const RenderTextureDesc& target)
{
    auto& targets = m_Rules[fillRule & 1].PageTargets;
    RenderTextureDesc none{};
    none.ColorId = none.ResolveId = none.DepthStencilId = InvalidBackendId;
    while (targets.Size() <= page) {
        if (!targets.PushBack(none))
            return !Logging::LibraryLogger::LogAllocationFailure();
    }
    targets[page] = target;
    return true;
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
        const PathAtlas::Found found = rule.Atlas.FindOrInsertPath(*candidate.Path, false, scaleX, scaleY);
        if (!found.Item || found.Item->PageIndex >= rule.PageTargets.Size())
            return false;
        const RenderTextureDesc& target = rule.PageTargets[uint32_t(found.Item->PageIndex)];
        if (target.ColorId == InvalidBackendId)
            return false;
        out.Item = *found.Item;
        out.Path = candidate.Path;
        out.PageTarget = target;
        return true;
    }
    return false;
}

void PathAtlasFrame::Clear()
{
    for (Rule& rule : m_Rules) {
        rule.Atlas.Clear();
        rule.Candidates.Clear();
        rule.PageTargets.Clear();
    }
}

} // namespace mirzel
