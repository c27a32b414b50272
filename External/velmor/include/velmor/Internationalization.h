#pragma once

#include <cstdint>

// Text services the engine leaves to its host: break iterators, bidirectional
// analysis and case mapping. Positions and lengths count UTF-16 code units.
// Bodies here are the engine's own defaults, which hosts may keep.
namespace velmor {

// Receives the visual runs of mixed-direction text, in visual order.
class BidiRunReceiver {
public:
    virtual ~BidiRunReceiver() = default;
    virtual void OnRun(int32_t logicalStart, int32_t length, int32_t direction) = 0;
};

namespace i18n {

class IBreakIterator {
public:
    virtual ~IBreakIterator() = default;
    virtual void Destroy() = 0;
    virtual void ClearText() { }
    virtual int32_t GetCurrentPosition() { return -1; }
    virtual void MoveToCandidateAfter(int) { }
    virtual int32_t FindCandidateBefore(int32_t position) = 0;
    virtual int32_t MoveToNext() { return -1; }
    virtual int32_t MoveToPrevious() { return -1; }
    virtual void ResetToBeginning() { }
    virtual void ResetToEnd() { }
    virtual void SetText(const char*, unsigned) { }
    virtual void ComputeBoundaries(const char* text) = 0;
};

} // namespace i18n

class IInternationalizationManager {
public:
    virtual ~IInternationalizationManager() = default;
    // Types: 0 character, 1 word, 2 line boundaries.
    virtual i18n::IBreakIterator* CreateBreakIterator(int32_t type) = 0;
    // 0 left to right, 1 right to left, 3 neutral.
    virtual int32_t GetBaseDirection(const char* text, unsigned length) = 0;
    // 0 left to right, 1 right to left, 2 mixed (runs go to the receiver).
    virtual int32_t GetVisualRuns(const char* text, unsigned length, BidiRunReceiver* receiver) = 0;
};

class InternationalizationManager : public IInternationalizationManager { };

class ITextTransformationManager {
public:
    enum CaseOperation : int32_t {
        CO_Upper = 0,
        CO_Lower = 1,
        CO_Capitalize = 2,
    };
    virtual ~ITextTransformationManager() = default;
    virtual bool CaseMapCharacters(CaseOperation, const char*, unsigned, char*, int32_t) { return false; }
    // Writes the mapped UTF-8 to `out` (no terminating zero); false on any failure.
    virtual bool CaseMapToBuffer(CaseOperation op, const char* text, unsigned length, char* out,
                                 int32_t outCapacity) = 0;
};

} // namespace velmor
