/*
 * Tests the virtual-memory wrapper: which protection values and reserve/commit flag combinations
 * it accepts, which free kinds succeed, and how decommit, release and fixed addresses behave. Each
 * test allocates a fresh range, checks it and releases it with size 0 from its start. The
 * parameterized suites list accepted and refused values side by side, and every size is counted in
 * 4096-byte pages.
 */
#include "memory/VirtualMemory.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

namespace vm = allocator::VirtualMemory;

constexpr size_t Pages(size_t count)
{
    // The whole-page rounding test relies on this 4096-byte page size.
    return count * 4096;
}

struct ProtectionCase {
    uint32_t Protection;
    bool Supported;
};

class Protections : public ::testing::TestWithParam<ProtectionCase> {};

TEST_P(Protections, OnlyTheFiveListedValuesAreMapped)
{
    // Only 0, 1, 3, 5 and 7 are accepted. Even nonzero values such as 2, 4, 6 and 8, and also
    // 0xff, give a null result.
    void* range = vm::Allocate(nullptr, Pages(1), GetParam().Protection, vm::Reserve | vm::Commit);
    EXPECT_EQ(range != nullptr, GetParam().Supported);
    if (range) {
        // Ranges whose protection has the low bit set are read from, and a freshly committed page
        // reads zero.
        if (GetParam().Protection & 1) {
            EXPECT_EQ(*static_cast<volatile unsigned char*>(range), 0);
        }
        EXPECT_TRUE(vm::Free(range, 0, vm::Release));
    }
}

INSTANTIATE_TEST_SUITE_P(VirtualMemory, Protections,
                         ::testing::Values(ProtectionCase{2, false}, ProtectionCase{4, false}, ProtectionCase{6, false},
                                           ProtectionCase{8, false}, ProtectionCase{0xff, false},
                                           ProtectionCase{0, true}, ProtectionCase{1, true}, ProtectionCase{3, true},
                                           ProtectionCase{5, true}, ProtectionCase{7, true}));

struct FlagsCase {
    uint32_t Flags;
    bool Supported;
    bool Writable; // committed read-write
};

class Flags : public ::testing::TestWithParam<FlagsCase> {};

TEST_P(Flags, ReserveAndCommitBits)
{
    // Flags 4 and 8 are refused. 0, 2 and 3 give committed memory that can be written, while 1
    // only reserves.
    void* range = vm::Allocate(nullptr, Pages(2), vm::ReadWrite, GetParam().Flags);
    ASSERT_EQ(range != nullptr, GetParam().Supported);
    if (!range)
        return;
    if (GetParam().Writable) {
        std::memset(range, 0x7f, Pages(2));
    } else {
        // Only reserved: committing a page inside makes it usable.
        auto* second = static_cast<unsigned char*>(range) + Pages(1);
        // Committing a page inside the reservation returns that page's address.
        EXPECT_EQ(vm::Allocate(second, Pages(1), vm::ReadWrite, vm::Commit), second);
        second[0] = 1;
    }
    EXPECT_TRUE(vm::Free(range, 0, vm::Release));
}

INSTANTIATE_TEST_SUITE_P(VirtualMemory, Flags,
                         ::testing::Values(FlagsCase{4, false, false}, FlagsCase{8, false, false},
                                           FlagsCase{0, true, true}, FlagsCase{1, true, false},
                                           FlagsCase{2, true, true}, FlagsCase{3, true, true}));

class FreeKinds : public ::testing::TestWithParam<uint32_t> {};

TEST_P(FreeKinds, OnlyDecommitAndReleaseSucceed)
{
    void* range = vm::Allocate(nullptr, Pages(1), vm::ReadWrite, vm::Reserve | vm::Commit);
    ASSERT_NE(range, nullptr);
    const uint32_t kind = GetParam();
    // Only Decommit and Release return true. Release gets size 0; every other kind gets one page.
    const bool supported = kind == vm::Decommit || kind == vm::Release;
    EXPECT_EQ(vm::Free(range, kind == vm::Release ? 0 : Pages(1), kind), supported);
    if (kind != vm::Release) {
        // Any kind other than Release leaves the reservation in place, so it is released here.
        EXPECT_TRUE(vm::Free(range, 0, vm::Release));
    }
}

INSTANTIATE_TEST_SUITE_P(VirtualMemory, FreeKinds, ::testing::Values(0u, 1u, 2u, 3u, 4u, 8u, 16u, 0x8000u));

TEST(VirtualMemory, ADecommittedPageReadsZeroWhenCommittedAgain)
{
    auto* range = static_cast<unsigned char*>(vm::Allocate(nullptr, Pages(4), vm::ReadWrite, vm::Reserve));
    ASSERT_NE(range, nullptr);
    unsigned char* page = range + Pages(2);
    // An address 10 bytes into the page rounds down to the page's start, and committing 20 bytes
    // commits that whole page.
    ASSERT_EQ(vm::Allocate(page + 10, 20, vm::ReadWrite, vm::Commit), page) << "commits whole pages";
    page[100] = 42;
    EXPECT_TRUE(vm::Free(page, Pages(1), vm::Decommit));
    ASSERT_EQ(vm::Allocate(page, Pages(1), vm::ReadWrite, vm::Commit), page);
    // Decommitting discards the contents, so the recommitted page reads zero where 42 was written.
    EXPECT_EQ(page[100], 0);
    EXPECT_TRUE(vm::Free(range, 0, vm::Release));
}

TEST(VirtualMemory, DecommittingSizeZeroAtTheStartTakesTheWholeReservation)
{
    auto* range = static_cast<unsigned char*>(vm::Allocate(nullptr, Pages(3), vm::ReadWrite, vm::Reserve | vm::Commit));
    ASSERT_NE(range, nullptr);
    range[Pages(2)] = 7;
    // Decommitting size 0 from the start covers all three pages, which shows in the third page
    // reading zero after recommitting.
    EXPECT_TRUE(vm::Free(range, 0, vm::Decommit));
    ASSERT_EQ(vm::Allocate(range, Pages(3), vm::ReadWrite, vm::Commit), range);
    EXPECT_EQ(range[Pages(2)], 0);
    EXPECT_TRUE(vm::Free(range, 0, vm::Release));
}

TEST(VirtualMemory, AFixedAddressAlreadyTakenIsRefused)
{
    void* taken = vm::Allocate(nullptr, Pages(4), vm::ReadWrite, vm::Reserve);
    ASSERT_NE(taken, nullptr);
    // Reserving at an address that is already reserved fails with null.
    EXPECT_EQ(vm::Allocate(taken, Pages(4), vm::ReadWrite, vm::Reserve), nullptr);
    EXPECT_TRUE(vm::Free(taken, 0, vm::Release));
    // Free again, the same address is granted.
    void* again = vm::Allocate(taken, Pages(4), vm::ReadWrite, vm::Reserve);
    EXPECT_EQ(again, taken);
    // Frees only if the address was granted, so nothing is released twice.
    if (again) {
        EXPECT_TRUE(vm::Free(again, 0, vm::Release));
    }
}

TEST(VirtualMemory, ReleaseTakesTheWholeReservationFromItsStartOnly)
{
    auto* range = static_cast<unsigned char*>(vm::Allocate(nullptr, Pages(2), vm::ReadWrite, vm::Reserve));
    ASSERT_NE(range, nullptr);
    // Releasing from inside the reservation fails. Releasing from its start succeeds whatever size
    // is passed.
    EXPECT_FALSE(vm::Free(range + Pages(1), 0, vm::Release));
    EXPECT_TRUE(vm::Free(range, Pages(1), vm::Release)) << "the size is not looked at";
    EXPECT_FALSE(vm::Free(range, 0, vm::Release)) << "already released";
}

} // namespace
