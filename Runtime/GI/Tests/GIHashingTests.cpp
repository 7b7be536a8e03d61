/*
 * Pins the hashing helpers to exact values, since a hash that changes silently would no longer
 * match one computed earlier. Expected results are built a second way, by hashing raw integers or
 * calling SpookyHash directly, and compared with the helper's own answer. The later tests cover
 * SortedHashArray, whose sort, find, remove, comparison and combined hash all depend on the same
 * order of the two hash words. HashOfInts and SetOf build the inputs, and the tests share no
 * state.
 */
#include "Runtime/GI/GIHashing.h"
#include "Runtime/GI/SortedHashArray.h"
#include "Runtime/GI/Tests/GITestSupport.h"
#include "Runtime/Math/Hash/SpookyV2.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace GIHashingTestsFile
{
    using gitest::HashOf;

    // Hashes the integers as one raw block, starting from a default Hash128. This gives a
    // reference for QuantisedVectorHash that doesn't go through the quantising code.
    Hash128 HashOfInts(std::initializer_list<int32_t> values)
    {
        std::vector<int32_t> v(values);
        Hash128 h;
        HashInto(h, v.data(), v.size() * sizeof(int32_t));
        return h;
    }

    TEST(GIHashing, QuantisedVectorsRoundToThousandthsTowardZero)
    {
        struct Case
        {
            float x;
            int32_t quantised;
        };
        // The values fit scaling by 1000, adding one half and then cutting toward zero. 0.0006
        // gives 1.1 and so 1, while -0.0016 gives -1.1 and so -1. The half is added for negatives
        // too, which is why -2.0 becomes -1999.5 and ends as -1999, not -2000.
        const Case cases[] = {{0.0004f, 0}, {0.0006f, 1}, {-0.0006f, 0}, {-0.0016f, -1}, {1.25f, 1250}, {-2.0f, -1999}};
        for (const Case& c : cases)
        {
            EXPECT_EQ(c.quantised, QuantiseComponent(c.x)) << c.x;
            EXPECT_EQ(HashOfInts({c.quantised, 0, 0}), QuantisedVectorHash(Vector3f(c.x, 0, 0))) << c.x;
        }
        EXPECT_EQ(QuantisedVectorHash(Vector3f(0.0004f, 0, 0)), QuantisedVectorHash(Vector3f(0, 0, 0)));
    }

    // Converting an out-of-range float to an integer is undefined in C++, so the helper has to
    // clamp first. 3.0e9 scaled by 1000 is 3e12, far above the int32 maximum of 2147483647. NaN
    // fails ordinary range comparisons and needs its own answer, here 0.
    TEST(GIHashing, LargeAndNonFiniteComponentsDoNotOverflow)
    {
        const float inf = std::numeric_limits<float>::infinity();
        EXPECT_EQ(std::numeric_limits<int32_t>::max(), QuantiseComponent(3.0e9f));
        EXPECT_EQ(std::numeric_limits<int32_t>::min(), QuantiseComponent(-3.0e9f));
        EXPECT_EQ(std::numeric_limits<int32_t>::max(), QuantiseComponent(inf));
        EXPECT_EQ(std::numeric_limits<int32_t>::min(), QuantiseComponent(-inf));
        EXPECT_EQ(0, QuantiseComponent(std::nanf("")));
        EXPECT_NE(QuantisedVectorHash(Vector3f(3.0e9f, 0, 0)), QuantisedVectorHash(Vector3f(-3.0e9f, 0, 0)));
        Matrix4x4f m;
        for (int i = 0; i < 16; ++i)
            m.m_Data[i] = float(i) * 1.0e8f;
        const Hash128 h = QuantisedMatrixHash(m);
        EXPECT_TRUE(h.IsValid());
    }

    TEST(GIHashing, CombineHashesChainsTheTwoLaterHashes)
    {
        const Hash128 a = HashOf(1, 2), b = HashOf(3, 4), c = HashOf(5, 6);
        // The words of a serve as the two seeds, and each call overwrites h1 and h2 with its
        // result, which then seeds the next. Swapping b and c therefore changes the outcome.
        uint64_t h1 = 1, h2 = 2;
        SpookyHash::Hash128(b.hashData.bytes, 16, &h1, &h2);
        SpookyHash::Hash128(c.hashData.bytes, 16, &h1, &h2);
        EXPECT_EQ(HashOf(h1, h2), CombineHashes(a, b, c));
        EXPECT_NE(CombineHashes(a, b, c), CombineHashes(a, c, b));
    }

    TEST(GIHashing, FalloffsFollowTheInverseSquareLaw)
    {
        // The first argument is the squared distance, so 4 gives 1/4 whatever the second argument
        // is. At distance zero the result has to stay finite, and 10000 is 1/0.0001.
        EXPECT_FLOAT_EQ(0.25f, InverseSquaredFalloff(4.0f, 123.0f));
        EXPECT_FLOAT_EQ(10000.0f, InverseSquaredFalloff(0.0f, 0.0f));
        // Range 2: k = 1/4. At d = 1 (d2 = 1): w = 1 - 1/16.
        const float w = 1.0f - 1.0f / 16.0f;
        EXPECT_FLOAT_EQ(w * w, InverseSquaredFalloffSmooth(1.0f, 0.25f));
        EXPECT_FLOAT_EQ(0.0f, InverseSquaredFalloffSmooth(4.0f, 0.25f)) << "zero at the range";
        // At a squared distance of 9 the product with k is 2.25, and 1 - 2.25 * 2.25 is about
        // -4.06. Squaring that would give light again beyond the range, so the window must be held
        // at zero before it is squared.
        EXPECT_FLOAT_EQ(0.0f, InverseSquaredFalloffSmooth(9.0f, 0.25f)) << "and beyond";
    }

    class Counted : public RefcountedData
    {
    public:
        explicit Counted(int& deallocated) : m_Deallocated(deallocated) {}

    protected:
        // Only counts the call and frees nothing, because the test's object lives on the stack.
        void Deallocate() override { ++m_Deallocated; }

    private:
        int& m_Deallocated;
    };

    TEST(GIHashing, RefcountedDataDeallocatesWhenTheLastReferenceGoes)
    {
        int deallocated = 0;
        Counted c(deallocated);
        c.Retain();
        // One Retain gives 2, so a new object already holds one reference for its creator. That is
        // why two Release calls are needed below.
        EXPECT_EQ(2, c.GetRefCount());
        c.Release();
        EXPECT_EQ(0, deallocated);
        c.Release();
        EXPECT_EQ(1, deallocated);
    }

    // ---- sorted sets ----

    SortedHashArray<Hash128> SetOf(std::initializer_list<uint64_t> firsts)
    {
        // Elements go in exactly as listed, unsorted and with repeats, so a caller can test what
        // happens before and after sorting.
        SortedHashArray<Hash128> s;
        for (uint64_t f : firsts)
            s.push_back(HashOf(f, 0));
        return s;
    }

    TEST(SortedHashArray, ComparingFindsWhatToAddAndWhatToRemove)
    {
        const SortedHashArray<Hash128> current = SetOf({5, 1, 3}), wanted = SetOf({4, 3});
        JobArray<Hash128, Hash128> jobs;
        // The return value counts both kinds of job: 4 is to be added, 1 and 5 are to be removed,
        // and 3 is in both sets. The jobs come out in ascending order although the inputs were not
        // sorted.
        EXPECT_EQ(3, CompareHashes(current, wanted, jobs));
        ASSERT_EQ(1u, jobs.addJobs.size());
        EXPECT_EQ(HashOf(4, 0), jobs.addJobs[0]);
        ASSERT_EQ(2u, jobs.removeJobs.size());
        EXPECT_EQ(HashOf(1, 0), jobs.removeJobs[0]);
        EXPECT_EQ(HashOf(5, 0), jobs.removeJobs[1]);

        JobArray<Hash128, Hash128> none;
        EXPECT_EQ(0, CompareHashes(SetOf({3, 1}), SetOf({1, 3, 3}), none)) << "equal as sets";
        EXPECT_TRUE(none.addJobs.empty() && none.removeJobs.empty());
    }

    TEST(SortedHashArray, RemovingMovesTheLastIntoPlaceAndFindStillWorks)
    {
        SortedHashArray<Hash128> s = SetOf({1, 2, 3});
        s.sort();
        s.remove(HashOf(1, 0));
        ASSERT_EQ(2u, s.size());
        // Filling the gap with the last element turns 1, 2, 3 into 3, 2, which is out of order.
        // This check and the IsSorted one come before the first find, so they see the array just
        // as remove left it.
        EXPECT_EQ(HashOf(3, 0), s[0]) << "the last element took the removed place";
        EXPECT_FALSE(s.IsSorted());
        EXPECT_NE(s.end(), s.find(HashOf(2, 0)));
        EXPECT_NE(s.end(), s.find(HashOf(3, 0)));
        EXPECT_EQ(s.end(), s.find(HashOf(1, 0)));
        s.remove(HashOf(9, 0));
        EXPECT_EQ(2u, s.size());
    }

    TEST(SortedHashArray, OrderIsByFirstWordThenSecondUnsignedAndDuplicatesKeepTheFirst)
    {
        // The tag takes no part in the hash, so it shows which of two items with equal hashes
        // survived the sort.
        struct Item
        {
            Hash128 h;
            int tag;
            Hash128 GetHash() const { return h; }
        };
        SortedHashArray<Item> s;
        // Compared as signed numbers, an all-ones word would be -1 and sort first. The expected
        // last place holds only for an unsigned comparison.
        s.push_back({HashOf(~uint64_t(0), 0), 1});
        s.push_back({HashOf(1, 7), 2});
        s.push_back({HashOf(1, 3), 3});
        s.push_back({HashOf(1, 7), 4});
        s.sort();
        ASSERT_EQ(3u, s.size());
        EXPECT_EQ(3, s[0].tag);
        EXPECT_EQ(2, s[1].tag) << "of two equal hashes the first pushed stays";
        EXPECT_EQ(1, s[2].tag) << "an all-ones first word sorts last";
    }

    TEST(SortedHashArray, TheCombinedHashChainsTheSortedHashes)
    {
        EXPECT_EQ(Hash128(), SortedHashArray<Hash128>().GetCombinedHash());
        // Starts from the default hash and feeds in elements 1 and 2 in ascending order. SetOf({2,
        // 1}) must give the same value, so push order has no influence.
        Hash128 expected;
        for (uint64_t f : {1, 2})
        {
            const Hash128 e = HashOf(f, 0);
            HashInto(expected, e.hashData.bytes, 16);
        }
        EXPECT_EQ(expected, SetOf({2, 1}).GetCombinedHash());
        SortedHashArray<Hash128> s = SetOf({1, 2});
        const Hash128 before = s.GetCombinedHash();
        s.push_back(HashOf(3, 0));
        EXPECT_NE(before, s.GetCombinedHash()) << "a push makes the cache stale";
    }
}
