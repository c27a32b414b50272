/*
 * Wraps an ICU break iterator. ComputeBoundaries walks the whole text once and stores every
 * boundary after the start in ascending order. FindCandidateBefore then binary-searches that list
 * for the nearest boundary strictly before a position.
 */
#include "i18n/BreakIteratorApp.h"

#include <unicode/unistr.h>

#include <algorithm>
#include <cstring>

BreakIteratorApp::BreakIteratorApp(std::unique_ptr<icu::BreakIterator> iterator)
    : m_Iterator(std::move(iterator))
{
}

BreakIteratorApp::~BreakIteratorApp() = default;

void BreakIteratorApp::Destroy()
{
    delete this;
}

int32_t BreakIteratorApp::FindCandidateBefore(int32_t position)
{
    if (!m_Iterator || m_Boundaries.empty())
        return -1;
    const auto found = std::lower_bound(m_Boundaries.begin(), m_Boundaries.end(), position);
    // A position at or before the first boundary, or past the last one, yields -1. For example,
    // with boundaries {3, 7, 10}, position 7 gives 3, position 10 gives 7, and position 11 gives
    // -1.
    if (found == m_Boundaries.begin() || found == m_Boundaries.end())
        return -1;
    return *(found - 1);
}

void BreakIteratorApp::ComputeBoundaries(const char* text)
{
    m_Boundaries.clear();
    if (!m_Iterator)
        return;
    // The bytes are UTF-8 whatever the process locale says.
    const size_t length = text ? std::strlen(text) : 0;
    m_Iterator->setText(icu::UnicodeString::fromUTF8(icu::StringPiece(text ? text : "", static_cast<int32_t>(length))));
    m_Iterator->first();
    // first() returns offset 0, which is not stored. Stored boundaries are UTF-16 offsets into the
    // converted text, not byte offsets.
    for (int32_t next = m_Iterator->next(); next != icu::BreakIterator::DONE; next = m_Iterator->next())
        m_Boundaries.push_back(next);
}
