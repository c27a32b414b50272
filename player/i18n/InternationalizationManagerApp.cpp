/*
 * Implements the ICU manager: break iterators of three kinds for the default locale, and
 * bidirectional analysis of UTF-8 text converted to UTF-16. Each ICU failure is printed and
 * answered with a fallback rather than an error: an iterator with no ICU object behind it, or
 * left-to-right text. Run offsets passed to the receiver are UTF-16 units of the converted text.
 */
#include "i18n/InternationalizationManagerApp.h"

#include "i18n/BreakIteratorApp.h"

#include <unicode/locid.h>
#include <unicode/ubidi.h>
#include <unicode/uclean.h>
#include <unicode/unistr.h>

#include <cstdio>
#include <memory>

namespace {

// Null text gives an empty string whatever the length. The length counts bytes and is cast to
// int32_t.
icu::UnicodeString FromUtf8(const char* text, unsigned length)
{
    if (!text)
        return {};
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text, static_cast<int32_t>(length)));
}

// Lets unique_ptr close the UBiDi object on every return path of GetVisualRuns.
struct BidiCloser {
    void operator()(UBiDi* bidi) const { ubidi_close(bidi); }
};

} // namespace

InternationalizationManagerApp::~InternationalizationManagerApp()
{
    // u_cleanup releases all ICU state, so nothing made through ICU may be used afterwards.
    u_cleanup();
}

velmor::i18n::IBreakIterator* InternationalizationManagerApp::CreateBreakIterator(int32_t type)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> iterator;
    // Type 0 gives character breaks, 1 word breaks and 2 line breaks. Any other type leaves the
    // pointer null while the status stays zero.
    switch (type) {
    case 0:
        iterator.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getDefault(), status));
        break;
    case 1:
        iterator.reset(icu::BreakIterator::createWordInstance(icu::Locale::getDefault(), status));
        break;
    case 2:
        iterator.reset(icu::BreakIterator::createLineInstance(icu::Locale::getDefault(), status));
        break;
    default:
        break;
    }
    if (U_FAILURE(status)) {
        std::printf("Failed to create BreakIterator instance (status: %s).", u_errorName(status));
        std::fflush(stdout);
        iterator.reset();
    }
    // A BreakIteratorApp is returned even around a null ICU iterator; it then stores no boundaries
    // and always answers -1. The caller releases it through Destroy.
    return new BreakIteratorApp(std::move(iterator));
}

int32_t InternationalizationManagerApp::GetBaseDirection(const char* text, unsigned length)
{
    const icu::UnicodeString string = FromUtf8(text, length);
    // Decided by the first strong character; text with none gives UBIDI_NEUTRAL.
    return ubidi_getBaseDirection(string.getBuffer(), string.length());
}

int32_t InternationalizationManagerApp::GetVisualRuns(const char* text, unsigned length,
                                                      velmor::BidiRunReceiver* receiver)
{
    // Empty text is reported as left-to-right without touching ICU.
    if (length == 0)
        return UBIDI_LTR;
    const icu::UnicodeString string = FromUtf8(text, length);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UBiDi, BidiCloser> bidi(ubidi_openSized(string.length(), 0, &status));
    if (!bidi || U_FAILURE(status)) {
        std::printf("Failed to create ICU BiDi object (status: %s).Text will be assumed to be left-to-right.",
                    u_errorName(status));
        std::fflush(stdout);
        return UBIDI_LTR;
    }
    // Paragraph level 0 sets a left-to-right base, and no embedding levels are given.
    ubidi_setPara(bidi.get(), string.getBuffer(), string.length(), 0, nullptr, &status);
    if (U_FAILURE(status)) {
        std::printf("Failed to set the string data on the ICU BiDi object (status: %s).Text will be assumed to be "
                    "left-to-right.",
                    u_errorName(status));
        std::fflush(stdout);
        return UBIDI_LTR;
    }
    const UBiDiDirection direction = ubidi_getDirection(bidi.get());
    // Only mixed text is split into runs. Wholly LTR or RTL text reports just its direction, and
    // the receiver is not called.
    if (direction == UBIDI_MIXED && receiver) {
        const int32_t count = ubidi_countRuns(bidi.get(), &status);
        if (U_FAILURE(status)) {
            std::printf("Failed to get subsections count (status: %s).Text will be assumed to be a single section.",
                        u_errorName(status));
            std::fflush(stdout);
        } else {
            for (int32_t run = 0; run < count; ++run) {
                int32_t start = 0;
                int32_t runLength = 0;
                // Runs come in visual order; start is the run's logical UTF-16 offset in the
                // converted text.
                const UBiDiDirection runDirection = ubidi_getVisualRun(bidi.get(), run, &start, &runLength);
                receiver->OnRun(start, runLength, runDirection);
            }
        }
    }
    return direction;
}
