#pragma once

#include <utility>

namespace mirzel {

// Stable and in place, so it takes no memory: for the short lists sorted
// while a frame is made (std::stable_sort takes its buffer from the C++ heap).
template <typename Iterator, typename Less>
void StableInsertionSort(Iterator first, Iterator last, Less less)
{
    if (first == last)
        return;
    for (Iterator i = first + 1; i != last; ++i) {
        auto value = std::move(*i);
        Iterator j = i;
        for (; j != first && less(value, *(j - 1)); --j)
            *j = std::move(*(j - 1));
        *j = std::move(value);
    }
}

} // namespace mirzel
