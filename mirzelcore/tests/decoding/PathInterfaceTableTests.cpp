/*
 * Checks that the virtual functions of IRefCounted, Path and PathCommandIterator sit at fixed
 * positions in their tables, measured by SlotOf from pointers to members. Each case pairs the
 * measured slot with the expected one and carries a name, so a failure says which function moved.
 * Under the Itanium C++ ABI a virtual destructor takes two consecutive entries, which is why the
 * expected numbers jump by two after Release and start Next at 2. Where pointers to members do not
 * follow that layout, a single test is skipped instead.
 */
#include "InterfaceSlots.h"

#include <mirzel/Path.h>
#include <mirzel/RefCounted.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

// Hosts call paths and iterators through tables laid out by their own
// compiler, so the order of the virtual functions is part of the interface
// (see support/InterfaceSlots.h).

namespace mirzel {
namespace {

#ifdef MIRZEL_ITANIUM_MEMBER_POINTERS

// Name only labels a failed expectation; Slot is what SlotOf measured and Expected is the position
// hosts rely on.
struct SlotCase {
    const char* Name;
    ptrdiff_t Slot;
    ptrdiff_t Expected;
};

// Uses EXPECT rather than ASSERT so every misplaced function in a list is reported in one run, not
// just the first one found.
void ExpectSlots(std::initializer_list<SlotCase> cases)
{
    for (const SlotCase& c : cases)
        EXPECT_EQ(c.Slot, c.Expected) << c.Name;
}

// Next at 2 and Destroy at 3 mean the destructor's two entries fill slots 0 and 1, so no virtual
// function may be declared ahead of the destructor.
TEST(PathInterfaceTables, TheIteratorsDestructorComesBeforeNextAndDestroy)
{
    ExpectSlots({
        {"Next", SlotOf(&PathCommandIterator::Next), 2},
        {"Destroy", SlotOf(&PathCommandIterator::Destroy), 3},
    });
}

// Checked through both the base interface and Path, so the derived class is seen to reuse the
// base's slots 0 and 1 rather than add new ones.
TEST(PathInterfaceTables, ReferenceCountingComesBeforeTheDestructor)
{
    ExpectSlots({
        {"IRefCounted::AddRef", SlotOf(&IRefCounted::AddRef), 0},
        {"IRefCounted::Release", SlotOf(&IRefCounted::Release), 1},
        {"Path::AddRef", SlotOf(&Path::AddRef), 0},
        {"Path::Release", SlotOf(&Path::Release), 1},
    });
}

// Clone at 4 follows Release at 1 and the destructor's two entries at 2 and 3; the rest run
// consecutively to SetDataFlag at 23, so inserting or reordering one declaration shifts every
// later slot.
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

// Reports a skip rather than a pass, so a build without this layout shows that nothing was
// checked.
TEST(PathInterfaceTables, NeedTheItaniumMemberPointerLayout)
{
    GTEST_SKIP() << "slot positions are read from pointers to members as the Itanium C++ ABI lays them out";
}

#endif

} // namespace
} // namespace mirzel
