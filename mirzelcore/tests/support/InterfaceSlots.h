#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Under the Itanium C++ ABI (GCC and Clang, MinGW included) a pointer to a
// virtual member holds 1 + the byte offset of its slot, and a virtual
// destructor takes two slots (complete and deleting).
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define MIRZEL_ITANIUM_MEMBER_POINTERS 1
#endif

namespace mirzel {

#ifdef MIRZEL_ITANIUM_MEMBER_POINTERS

// The virtual-table slot a member function pointer names, or -1 for a
// function that is not virtual (the Itanium member-pointer layout).
template <class Member>
ptrdiff_t SlotOf(Member member)
{
    struct Representation {
        uintptr_t Pointer;
        ptrdiff_t Adjustment;
    };
    static_assert(sizeof(Member) == sizeof(Representation));
    Representation representation;
    std::memcpy(&representation, &member, sizeof(representation));
    if ((representation.Pointer & 1) == 0)
        return -1;
    return ptrdiff_t((representation.Pointer - 1) / sizeof(void*));
}

#endif

} // namespace mirzel
