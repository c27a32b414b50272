#include "CodecSort.h"

#include <algorithm>
#include <cstring>

namespace {

using Compare = int (*)(const void*, const void*);

void SwapElements(unsigned char* a, unsigned char* b, size_t size)
{
    unsigned char chunk[64];
    while (size > 0) {
        const size_t n = std::min(size, sizeof(chunk));
        std::memcpy(chunk, a, n);
        std::memcpy(a, b, n);
        std::memcpy(b, chunk, n);
        a += n;
        b += n;
        size -= n;
    }
}

// Moves the element at root down the max-heap of count elements.
void SiftDown(unsigned char* base, size_t root, size_t count, size_t size, Compare compare)
{
    for (;;) {
        size_t child = 2 * root + 1;
        if (child >= count)
            return;
        if (child + 1 < count && compare(base + child * size, base + (child + 1) * size) < 0)
            ++child;
        if (compare(base + root * size, base + child * size) >= 0)
            return;
        SwapElements(base + root * size, base + child * size, size);
        root = child;
    }
}

} // namespace

// Heapsort: no memory at all and O(n log n) whatever the input, which a
// hostile stream's codebook cannot turn quadratic.
extern "C" void sondrel_codec_qsort(void* base, size_t count, size_t size, Compare compare)
{
    if (count < 2 || size == 0)
        return;
    auto* bytes = static_cast<unsigned char*>(base);
    for (size_t root = count / 2; root-- > 0;)
        SiftDown(bytes, root, count, size, compare);
    for (size_t end = count - 1; end > 0; --end) {
        SwapElements(bytes, bytes + end * size, size);
        SiftDown(bytes, 0, end, size, compare);
    }
}
