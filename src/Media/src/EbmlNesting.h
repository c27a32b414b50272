#pragma once

#include "HostFunctions.h"

#include <webm/id.h>

#include <cstdint>

namespace sondrel {

// The elements open around the parser's position, to refuse an element that
// runs past the element holding it before libwebm reads past the parent:
// libwebm 1.0.0.29 asserts (aborting the process) on a child header that
// crosses its parent's end instead of reporting an error.
class EbmlNesting {
public:
    // Records an element from start (its first header byte) to end
    // (UINT64_MAX for an unknown size); false when it runs past its parent
    // (or memory ran out).
    bool Enter(webm::Id id, uint64_t start, uint32_t headerSize, uint64_t end);
    // False when a read of count bytes at position, whose first byte is
    // `first`, would cross the end of an element still open there: a body
    // read past its element, or an element header (ID or size) that begins
    // inside an element and does not fit in it.
    bool ReadFits(uint64_t position, uint64_t count, uint8_t first);
    void Clear();

private:
    static constexpr uint64_t kNone = UINT64_MAX;

    uint64_t LimitAt(uint64_t position);

    struct OpenElement {
        webm::Id Id;
        uint64_t End;
    };
    HostArray<OpenElement> m_Open;
    // Where libwebm reads the next element header: the first child of the
    // last master entered, or the element after the last one entered.
    uint64_t m_ChildHeaderAt = kNone;
    uint64_t m_SiblingHeaderAt = kNone;
    // The size field of the header being read, and the end it must fit in.
    uint64_t m_SizeFieldAt = kNone;
    uint64_t m_HeaderLimit = kNone;
};

} // namespace sondrel
