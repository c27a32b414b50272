#pragma once

#include <velmor/Internationalization.h>

// Case mapping of UTF-8 text, one UTF-16 unit at a time.
class TextTransformationManager final : public velmor::ITextTransformationManager {
public:
    bool CaseMapToBuffer(CaseOperation op, const char* text, unsigned length, char* out, int32_t outCapacity) override;
};
