#pragma once

#include <velmor/Internationalization.h>

// Break iterators and bidirectional analysis over ICU. Destroying it shuts
// ICU down, so it lives until the engine is gone.
class InternationalizationManagerApp final : public velmor::InternationalizationManager {
public:
    ~InternationalizationManagerApp() override;

    velmor::i18n::IBreakIterator* CreateBreakIterator(int32_t type) override;
    int32_t GetBaseDirection(const char* text, unsigned length) override;
    int32_t GetVisualRuns(const char* text, unsigned length, velmor::BidiRunReceiver* receiver) override;
};
