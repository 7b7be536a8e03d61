/*
 * Exercises the growable array through its public calls: the capacity each growth path settles on,
 * the memory label a buffer ends up with, and whether elements keep their values when storage
 * moves. Integer arrays cover sizes and order, strings cover elements that own heap memory, and a
 * counting type covers paired construction and destruction. Borrowed buffers are compared with the
 * lender's data afterwards, so a write or a move through the array would show. The counter is the
 * one piece of shared state, and the test that uses it resets it first.
 */
#include "Runtime/Utilities/dynamic_array.h"
#include "Runtime/Containers/CoreString.h"

#include <gtest/gtest.h>

#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace dynamic_arrayTestsFile
{

namespace
{
    // Copies the elements out, so that one comparison checks length, order and contents together.
    template<class Array>
    std::vector<int> Values(const Array& a) { return std::vector<int>(a.begin(), a.end()); }

    // Counts live objects so that construction and destruction balance.
    struct Tracked
    {
        static int s_Live;
        int value;
        Tracked(int v = 0) : value(v) { ++s_Live; }
        Tracked(const Tracked& o) : value(o.value) { ++s_Live; }
        // A moved-from object stays live until its destructor runs, so a move adds one to the
        // count. The -1 left behind makes a read of a moved-from element show up in a value check.
        Tracked(Tracked&& o) noexcept : value(o.value) { o.value = -1; ++s_Live; }
        Tracked& operator=(const Tracked& o) { value = o.value; return *this; }
        Tracked& operator=(Tracked&& o) noexcept { value = o.value; o.value = -1; return *this; }
        ~Tracked() { --s_Live; }
    };
    int Tracked::s_Live = 0;
}

TEST(DynamicArray, DefaultLabelAndEmptyState)
{
    dynamic_array<int> a;
    EXPECT_EQ(a.get_memory_label(), kMemDynamicArray);
    EXPECT_EQ(a.data(), nullptr);
    EXPECT_EQ(a.size(), 0u);
    EXPECT_EQ(a.capacity(), 0u);
    // A zero capacity word has its borrowed bit clear, so an array without a buffer counts as
    // owning.
    EXPECT_TRUE(a.owns_data());
    dynamic_array<int> b(kMemTempAlloc);
    EXPECT_EQ(b.get_memory_label(), kMemTempAlloc);
}

TEST(DynamicArray, PushBackDoublesCapacity)
{
    dynamic_array<int> a(kMemDefault);
    std::vector<size_t> capacities;
    // Pushes 1, 2, 3 and 5 find the array full and reallocate; push 4 still fits into a capacity
    // of 4.
    for (int i = 0; i < 5; ++i)
    {
        a.push_back(i);
        if (capacities.empty() || capacities.back() != a.capacity())
            capacities.push_back(a.capacity());
    }
    EXPECT_EQ(capacities, (std::vector<size_t>{ 1, 2, 4, 8 }));
    EXPECT_EQ(Values(a), (std::vector<int>{ 0, 1, 2, 3, 4 }));
}

TEST(DynamicArray, ResizePolicies)
{
    struct Case { size_t from; size_t to; int policy; size_t capacity; };
    const Case cases[] = {
        { 8, 100, dynamic_array_detail::kGrowAtLeastDouble, 100 }, // 100 exceeds the double
        { 8, 10, dynamic_array_detail::kGrowAtLeastDouble, 16 },
        { 8, 16, dynamic_array_detail::kGrowAtLeastDouble, 16 },
        { 8, 10, dynamic_array_detail::kGrowExact, 10 },
        { 8, 5, dynamic_array_detail::kGrowAtLeastDouble, 8 },    // shrinking keeps the buffer
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.from << "->" << c.to << " policy " << c.policy);
        dynamic_array<int> a;
        // Reserving sets the starting capacity exactly, so the next resize fills the buffer
        // without replacing it and only the second resize exercises the policy under test.
        a.reserve(c.from);
        a.resize_initialized(c.from, 3, dynamic_array_detail::kGrowExact);
        EXPECT_EQ(a.capacity(), c.from);
        a.resize_initialized(c.to, 7, c.policy);
        EXPECT_EQ(a.capacity(), c.capacity);
        ASSERT_EQ(a.size(), c.to);
        for (size_t i = 0; i < c.to; ++i)
            ASSERT_EQ(a[i], i < c.from ? 3 : 7);
    }
}

TEST(DynamicArray, BorrowedBufferIsCopiedOutOnGrowthAndLeftAlone)
{
    int lent[4] = { 1, 2, 3, 4 };
    dynamic_array<int> a(kMemTempAlloc);
    a.assign_external(lent, lent + 4);
    EXPECT_FALSE(a.owns_data());
    EXPECT_EQ(a.data(), lent);
    EXPECT_EQ(a.capacity(), 4u);
    EXPECT_EQ(a.get_core().m_capacity, 9u); // 4 * 2 + external bit

    // A borrowed buffer is full from the start, size 4 of capacity 4, so the first push has to
    // double to 8 and take an owned buffer.
    a.push_back(5);
    EXPECT_TRUE(a.owns_data());
    EXPECT_NE(a.data(), lent);
    EXPECT_EQ(a.capacity(), 8u);
    EXPECT_EQ(Values(a), (std::vector<int>{ 1, 2, 3, 4, 5 }));
    a[0] = 100;
    EXPECT_EQ(lent[0], 1);
    // Destruction frees only the owned copy (a free of the stack buffer would
    // be caught by the address sanitizer).
}

TEST(DynamicArray, BorrowedElementsAreCopiedNotMoved)
{
    core::string lent[2] = { core::string("first borrowed string"), core::string("second borrowed string") };
    {
        dynamic_array<core::string> a;
        a.assign_external(lent, lent + 2);
        // Growing from 2 to 4 leaves the borrowed buffer through the copy operation. Relocation
        // would move from the lender's strings and then destroy them.
        a.emplace_back("third");
        EXPECT_TRUE(a.owns_data());
        EXPECT_EQ(a[0], "first borrowed string");
        EXPECT_EQ(a[2], "third");
    }
    // Checked after the inner scope, so the array's destructor has run too: it destroys its own
    // three strings and none of the lender's.
    EXPECT_EQ(lent[0], "first borrowed string");
    EXPECT_EQ(lent[1], "second borrowed string");

    dynamic_array<int> shrink;
    int buffer[3] = { 1, 2, 3 };
    shrink.assign_external(buffer, buffer + 3);
    shrink.shrink_to_fit(); // nothing for a borrowed buffer
    EXPECT_EQ(shrink.data(), buffer);
}

// The labels have to travel with the buffers, because a buffer is freed under the label stored
// beside it.
TEST(DynamicArray, SwapExchangesLabelsWithBuffers)
{
    dynamic_array<int> a(kMemTempAlloc);
    dynamic_array<int> b(kMemDefault);
    a.push_back(1);
    b.push_back(2);
    b.push_back(3);
    // Kept to show that the buffer itself changes hands and no element is copied.
    const int* aData = a.data();
    a.swap(b);
    EXPECT_EQ(a.get_memory_label(), kMemDefault);
    EXPECT_EQ(b.get_memory_label(), kMemTempAlloc);
    EXPECT_EQ(b.data(), aData);
    EXPECT_EQ(Values(a), (std::vector<int>{ 2, 3 }));
}

TEST(DynamicArray, InsertAndEraseKeepOrderAndCapacity)
{
    dynamic_array<int> a = { 0, 1, 2, 3, 4 };
    // The new size of 8 exceeds the exact initial capacity of 5, so doubling gives 10.
    a.insert(a.begin() + 2, 3, 9);
    EXPECT_EQ(Values(a), (std::vector<int>{ 0, 1, 9, 9, 9, 2, 3, 4 }));
    const size_t capacity = a.capacity();
    a.erase(a.begin() + 1, a.begin() + 4);
    EXPECT_EQ(Values(a), (std::vector<int>{ 0, 9, 2, 3, 4 }));
    EXPECT_EQ(a.capacity(), capacity);
    a.insert(a.end(), 2, 5);
    EXPECT_EQ(Values(a), (std::vector<int>{ 0, 9, 2, 3, 4, 5, 5 }));
    const int more[] = { 7, 8 };
    // Nine elements still fit into the 10 slots gained by the first insert, so the tail moves up
    // in place.
    a.insert(a.begin(), more, more + 2);
    EXPECT_EQ(Values(a), (std::vector<int>{ 7, 8, 0, 9, 2, 3, 4, 5, 5 }));
}

TEST(DynamicArray, ElementsOfTheArrayItselfSurviveGrowth)
{
    dynamic_array<core::string> a;
    a.push_back(core::string("a long string that lives on the heap"));
    // The array is full at sizes 1, 2 and 4, so three of these six pushes replace the buffer.
    for (int i = 0; i < 6; ++i)
        a.push_back(a[0]); // reallocates while the argument points into the buffer
    for (const core::string& s : a)
        EXPECT_EQ(s, "a long string that lives on the heap");

    dynamic_array<int> b = { 1, 2, 3, 4 };
    // The value refers to the last element, which growth displaces. It is copied before that
    // happens, so all four new elements are 4.
    b.insert(b.begin(), 4, b[3]);
    EXPECT_EQ(Values(b), (std::vector<int>{ 4, 4, 4, 4, 1, 2, 3, 4 }));
    // The source is the array's own tail, so the copies must be made before the old elements are
    // destroyed.
    b.assign(b.begin() + 4, b.end());
    EXPECT_EQ(Values(b), (std::vector<int>{ 1, 2, 3, 4 }));
}

TEST(DynamicArray, NonTrivialElementsBalanceConstruction)
{
    Tracked::s_Live = 0;
    {
        dynamic_array<Tracked> a;
        for (int i = 0; i < 33; ++i)
            a.emplace_back(i);
        // Indices 3 and 4 become 77, so erasing the first five removes 0, 1, 2 and both 77s. That
        // leaves 3 to 32, and pop_back leaves 3 to 31, which is 29 elements.
        a.insert(a.begin() + 3, 2, Tracked(77));
        a.erase(a.begin(), a.begin() + 5);
        a.pop_back();
        EXPECT_EQ(Tracked::s_Live, static_cast<int>(a.size()));
        EXPECT_EQ(a.front().value, 3);
        EXPECT_EQ(a.back().value, 31);
        dynamic_array<Tracked> copy(a);
        // The copy was sized exactly already, so there is nothing to shrink. With both arrays
        // alive the count is 29 + 29 = 58.
        copy.shrink_to_fit();
        EXPECT_EQ(copy.capacity(), copy.size());
        EXPECT_EQ(Tracked::s_Live, static_cast<int>(2 * a.size()));
        a.clear_dealloc();
        EXPECT_EQ(a.data(), nullptr);
        EXPECT_EQ(a.capacity(), 0u);
    }
    EXPECT_EQ(Tracked::s_Live, 0);
}

TEST(DynamicArray, AssignAndCopySizeExactly)
{
    dynamic_array<int> a(kMemTempAlloc);
    const int values[] = { 1, 2, 3, 4, 5, 6 };
    a.assign(values, values + 6);
    EXPECT_EQ(a.capacity(), 6u);
    dynamic_array<int> b(a);
    EXPECT_EQ(b.get_memory_label(), kMemTempAlloc);
    EXPECT_EQ(b.capacity(), 6u);
    dynamic_array<int> c(kMemDefault);
    // Assignment keeps the target's label, while the copy construction above takes the source's.
    c = a;
    EXPECT_EQ(c.get_memory_label(), kMemDefault);
    EXPECT_EQ(Values(c), Values(a));
    // Size and capacity are both 6, so this call changes nothing. The resize to 2 lowers just the
    // size, and the second shrink then reallocates.
    a.shrink_to_fit();
    a.resize_uninitialized(2);
    a.shrink_to_fit();
    EXPECT_EQ(a.capacity(), 2u);
}

TEST(DynamicArray, OverAlignedElements)
{
    struct alignas(64) Line { float v[16]; };
    dynamic_array<Line> a;
    for (int i = 0; i < 5; ++i)
    {
        a.emplace_back();
        // Checked after each append because appends 1, 2, 3 and 5 bring a new block, and each one
        // must start on a 64-byte boundary.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(a.data()) % 64, 0u);
    }
    dynamic_array<float, 32> b;
    b.resize_initialized(3, 1.0f);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b.data()) % 32, 0u);
}
} // namespace dynamic_arrayTestsFile
