#pragma once

#include <velmor/Internationalization.h>

#include <unicode/brkiter.h>

#include <memory>
#include <vector>

// A break iterator over ICU that caches every boundary of the last text, so
// that the engine's backward searches are a binary search.
class BreakIteratorApp final : public velmor::i18n::IBreakIterator {
public:
    explicit BreakIteratorApp(std::unique_ptr<icu::BreakIterator> iterator);
    ~BreakIteratorApp() override;

    void Destroy() override;
    int32_t FindCandidateBefore(int32_t position) override;
    void ComputeBoundaries(const char* text) override;

    const std::vector<int32_t>& Boundaries() const { return m_Boundaries; }

private:
    std::unique_ptr<icu::BreakIterator> m_Iterator;
    std::vector<int32_t> m_Boundaries;
};
