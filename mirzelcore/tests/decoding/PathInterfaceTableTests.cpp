#include <mirzel/Path.h>
#include <mirzel/RefCounted.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

// Hosts call paths and iterators through tables laid out by their own
// compiler, so the order of the virtual functions is part of the interface.
// Under the Itanium C++ ABI (GCC and Clang, MinGW included) a pointer to a
// virtual member holds 1 + the byte offset of its slot, and a virtual
// destructor takes two slots (complete and deleting).
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define MIRZEL_ITANIUM_MEMBER_POINTERS 1
#endif

namespace mirzel {
namespace {

#ifdef MIRZEL_ITANIUM_MEMBER_POINTERS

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
        return -1; // not virtual
    return ptrdiff_t((representation.Pointer - 1) / sizeof(void*));
}

struct SlotCase {
    const char* Name;
    ptrdiff_t Slot;
    ptrdiff_t Expected;
};

void ExpectSlots(std::initializer_list<SlotCase> cases)
{
    for (const SlotCase& c : cases)
        EXPECT_EQ(c.Slot, c.Expected) << c.Name;
}

TEST(PathInterfaceTables, TheIteratorsDestructorComesBeforeNextAndDestroy)
{
    ExpectSlots({
        {"Next", SlotOf(&PathCommandIterator::Next), 2},
        {"Destroy", SlotOf(&PathCommandIterator::Destroy), 3},
    });
}

TEST(PathInterfaceTables, ReferenceCountingComesBeforeTheDestructor)
{
    ExpectSlots({
        {"IRefCounted::AddRef", SlotOf(&IRefCounted::AddRef), 0},
        {"IRefCounted::Release", SlotOf(&IRefCounted::Release), 1},
        {"Path::AddRef", SlotOf(&Path::AddRef), 0},
        {"Path::Release", SlotOf(&Path::Release), 1},
    });
}

TEST(PathInterfaceTables, PathOperationsFollowTheDestructorInTheirOrder)
{
    ExpectSlots({
        {"Clone", SlotOf(&Path::Clone), 4},
        {"MoveTo", SlotOf(&Path::MoveTo), 5},
        {"LineTo", SlotOf(&Path::LineTo), 6},
        {"CubicTo", SlotOf(&Path::CubicTo), 7},
        {"QuadTo", SlotOf(&Path::QuadTo), 8},
        {"ArcTo", SlotOf(&Path::ArcTo), 9},
        {"Arc", SlotOf(&Path::Arc), 10},
        {"Ellipse", SlotOf(&Path::Ellipse), 11},
        {"Close", SlotOf(&Path::Close), 12},
        {"Translate", SlotOf(&Path::Translate), 13},
        {"Transform", SlotOf(&Path::Transform), 14},
        {"Rect", SlotOf(&Path::Rect), 15},
        {"GetCurrentPoint", SlotOf(&Path::GetCurrentPoint), 16},
        {"GetPointCount", SlotOf(&Path::GetPointCount), 17},
        {"GetBounds", SlotOf(&Path::GetBounds), 18},
        {"IsValid", SlotOf(&Path::IsValid), 19},
        {"IsEqual", SlotOf(&Path::IsEqual), 20},
        {"GetHash", SlotOf(&Path::GetHash), 21},
        {"CreateIterator", SlotOf(&Path::CreateIterator), 22},
        {"SetDataFlag", SlotOf(&Path::SetDataFlag), 23},
    });
}

#else

TEST(PathInterfaceTables, NeedTheItaniumMemberPointerLayout)
{
    GTEST_SKIP() << "slot positions are read from pointers to members as the Itanium C++ ABI lays them out";
}

#endif

} // namespace
} // namespace mirzel
