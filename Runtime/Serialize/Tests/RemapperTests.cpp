/*
 * Checks how a Remapper pairs places, each a stream index with a 64-bit local identifier, with
 * even 32-bit instance IDs, and how it resolves those IDs back. Two routes to an ID are compared:
 * map entries made on demand, and a preallocated range for one stream, where the ID follows from
 * the position in the range. Both routes draw on one counter of the highest ID so far, so the
 * order of the requests decides the numbers that a test expects.
 */
#include "Runtime/Serialize/Remapper.h"

#include "Runtime/Logging/LogAssert.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <set>

// Its own namespace: test files share translation units in unity builds.
namespace RemapperTestsFile
{

namespace
{
    SerializedObjectIdentifier At(int32_t stream, int64_t local) { return SerializedObjectIdentifier(stream, local); }

    void ExpectMapsTo(const Remapper& remapper, int32_t id, int32_t stream, int64_t local)
    {
        SerializedObjectIdentifier found;
        // ASSERT_TRUE returns only from this helper, so after a failed lookup the calling test
        // still goes on with its next line.
        ASSERT_TRUE(remapper.InstanceIDToSerializedObjectIdentifier(id, found)) << id;
        EXPECT_EQ(stream, found.serializedFileIndex) << id;
        EXPECT_EQ(local, found.localIdentifierInFile) << id;
    }

    // The dying process's log, where the death test reads it.
    bool LogToStderr(LogType, const char* format, va_list args)
    {
        // EXPECT_DEATH matches its pattern against what the dying process wrote to stderr, so the
        // message has to be there before the process ends.
        std::vfprintf(stderr, format, args);
        return false;
    }

    void ExpectUnknown(const Remapper& remapper, int32_t id)
    {
        // Starts at 7, 7 so that the checks below prove that a failed lookup writes the empty
        // place, -1 and 0, and does not leave the caller's values alone.
        SerializedObjectIdentifier found(7, 7);
        EXPECT_FALSE(remapper.InstanceIDToSerializedObjectIdentifier(id, found)) << id;
        EXPECT_EQ(-1, found.serializedFileIndex);
        EXPECT_EQ(0, found.localIdentifierInFile);
    }
}

TEST(RemapperTest, HandsOutEvenIDsFromTwoOncePerPlace)
{
    Remapper remapper(kMemSerialization);
    // The counter starts at 0 and each new place adds 2. The repeated place gets its 2 back
    // without moving the counter, so the next new one is 6 and not 8.
    EXPECT_EQ(2, remapper.GetOrGenerateInstanceID(At(0, 1)));
    EXPECT_EQ(4, remapper.GetOrGenerateInstanceID(At(0, 2)));
    EXPECT_EQ(2, remapper.GetOrGenerateInstanceID(At(0, 1)));
    EXPECT_EQ(6, remapper.GetOrGenerateInstanceID(At(1, 1)));
    // 64-bit local IDs that share their low half are different places.
    const int32_t big = remapper.GetOrGenerateInstanceID(At(0, (int64_t(1) << 32) | 1));
    // Cut to 32 bits this local ID would be 1, and the answer would be 2, the ID of the place (0,
    // 1).
    EXPECT_EQ(8, big);
    ExpectMapsTo(remapper, big, 0, (int64_t(1) << 32) | 1);
    ExpectMapsTo(remapper, 2, 0, 1);

    // A negative stream gives 0 and adds no entry, so the count stays at the four places that got
    // 2, 4, 6 and 8.
    EXPECT_EQ(0, remapper.GetOrGenerateInstanceID(At(-1, 1)));
    EXPECT_EQ(4u, remapper.GetMappedCount());
    ExpectUnknown(remapper, 10);
    ExpectUnknown(remapper, 0);
}

// A whole file's IDs in one call are the IDs the calls one by one would
// give, in the same order: places known before keep their IDs, duplicates
// in the list get one ID, a preallocated range is honoured, and a negative
// stream gets 0 for every identifier.
TEST(RemapperTest, AFilesIDsInOneCallAreTheIDsOfTheCallsOneByOne)
{
    // Without the range, (2, 3) and (4, 5) take 2 and 4 beforehand. The list then gives 6, 8, 10,
    // 6, 12, 2, 8, 14: the second 5 and the second 1 repeat their IDs, and 3 keeps its 2.
    const int64_t locals[] = {5, 1, -9, 5, int64_t(1) << 40, 3, 1, 77};
    constexpr size_t kCount = sizeof(locals) / sizeof(locals[0]);
    for (const bool withRange : {false, true})
    {
        SCOPED_TRACE(withRange ? "with a preallocated range" : "maps only");
        Remapper batch(kMemTempAlloc);
        Remapper single(kMemTempAlloc);
        for (Remapper* remapper : {&batch, &single})
        {
            remapper->GetOrGenerateInstanceID(At(2, 3)); // known before
            remapper->GetOrGenerateInstanceID(At(4, 5)); // another stream
            if (withRange)
            {
                const int64_t range[] = {1, 3, 5};
                int32_t first = 0, last = 0;
                ASSERT_TRUE(remapper->PreallocateIDs(range, 3, 2, first, last));
            }
        }
        int32_t ids[kCount];
        batch.GetOrGenerateInstanceIDs(2, locals, kCount, ids);
        for (size_t i = 0; i < kCount; ++i)
        {
            EXPECT_EQ(ids[i], single.GetOrGenerateInstanceID(At(2, locals[i]))) << i;
            SerializedObjectIdentifier found;
            ASSERT_TRUE(batch.InstanceIDToSerializedObjectIdentifier(ids[i], found)) << i;
            EXPECT_EQ(found, At(2, locals[i])) << i;
        }
        // Equal IDs alone would not show an ID wasted after the last one or a surplus map entry;
        // these two totals do.
        EXPECT_EQ(batch.GetHighestInstanceID(), single.GetHighestInstanceID());
        EXPECT_EQ(batch.GetMappedCount(), single.GetMappedCount());
        EXPECT_EQ(ids[0], ids[3]);
        EXPECT_EQ(ids[1], ids[6]);
    }
    Remapper remapper(kMemTempAlloc);
    int32_t ids[3] = {9, 9, 9};
    remapper.GetOrGenerateInstanceIDs(-1, locals, 3, ids);
    // The OR is 0 only if all three are 0, so this also proves that the 9s were overwritten.
    EXPECT_EQ(ids[0] | ids[1] | ids[2], 0);
    EXPECT_EQ(remapper.GetHighestInstanceID(), 0);
}

TEST(RemapperTest, ARemovedIDIsNeverHandedOutAgain)
{
    Remapper remapper(kMemSerialization);
    const int32_t first = remapper.GetOrGenerateInstanceID(At(0, 5));
    remapper.Remove(first);
    // Removing an ID twice, or one that was never given out, has to do nothing.
    remapper.Remove(first);
    remapper.Remove(12345);
    ExpectUnknown(remapper, first);
    const int32_t again = remapper.GetOrGenerateInstanceID(At(0, 5));
    // The place counts as new after the removal but takes the next number: first is 2, so again is
    // 4. If 2 came back, an old reference to the removed ID would resolve to the new entry.
    EXPECT_GT(again, first);
    ExpectMapsTo(remapper, again, 0, 5);
}

TEST(RemapperTest, PreallocatedRangeCoversAny64BitLocalIDWithoutCollisions)
{
    Remapper remapper(kMemSerialization);
    const int32_t before = remapper.GetOrGenerateInstanceID(At(3, 5));

    // Unsorted, with a duplicate, negative, huge and low-half-colliding IDs.
    const int64_t locals[] = { (int64_t(1) << 32) | 5, 5, -7, INT64_MAX, 0, 5, INT64_MIN };
    int32_t first = 0, last = 0;
    ASSERT_TRUE(remapper.PreallocateIDs(locals, sizeof(locals) / sizeof(locals[0]), 3, first, last));
    EXPECT_GT(first, before);
    // The list has seven entries with 5 in it twice. If first is 4, the six IDs run 4, 6, 8, 10,
    // 12, 14.
    EXPECT_EQ(first + 2 * 5, last);   // six distinct identifiers
    EXPECT_EQ(last, remapper.GetHighestInstanceID());

    std::set<int32_t> seen;
    const int64_t ascending[] = { INT64_MIN, -7, 0, 5, (int64_t(1) << 32) | 5, INT64_MAX };
    for (int i = 0; i < 6; ++i)
    {
        const int32_t id = remapper.GetOrGenerateInstanceID(At(3, ascending[i]));
        // The IDs follow the signed ascending order of the local IDs, not the order of the list,
        // so half the distance from first is the index in the sorted list.
        EXPECT_EQ(first + 2 * i, id) << ascending[i];
        ExpectMapsTo(remapper, id, 3, ascending[i]);
        seen.insert(id);
    }
    EXPECT_EQ(6u, seen.size());
    EXPECT_EQ(1u, remapper.GetMappedCount());   // no map entry for the range

    // A place of the stream the range lacks, and another stream, use the
    // maps and land past the range.
    const int32_t outside = remapper.GetOrGenerateInstanceID(At(3, 6));
    EXPECT_GT(outside, last);
    EXPECT_GT(remapper.GetOrGenerateInstanceID(At(4, 5)), outside);
    // This number lies within the range but is odd. Halving its distance from first gives index 0,
    // so without a check for odd numbers it would pass for first.
    ExpectUnknown(remapper, first + 1);

    // Cleared: the range resolves to nothing and is not handed out again.
    remapper.ClearPreallocateIDs();
    EXPECT_FALSE(remapper.HasPreallocatedRange());
    ExpectUnknown(remapper, first);
    ExpectUnknown(remapper, last);
    // Local ID 0 had an ID in the cleared range. It now gets a new one from the counter, which
    // clearing does not wind back.
    EXPECT_GT(remapper.GetOrGenerateInstanceID(At(3, 0)), last);
}

TEST(RemapperTest, PreallocatedConsecutiveIDsMapByOffset)
{
    Remapper remapper(kMemSerialization);
    // The run ends at the largest int64_t, so an end computed as last plus one would overflow, and
    // so would a signed distance from INT64_MIN to the run.
    const int64_t locals[] = { INT64_MAX - 2, INT64_MAX - 1, INT64_MAX };
    int32_t first = 0, last = 0;
    ASSERT_TRUE(remapper.PreallocateIDs(locals, 3, 1, first, last));
    EXPECT_EQ(first + 4, last);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(first + 2 * i, remapper.GetOrGenerateInstanceID(At(1, locals[i])));
        ExpectMapsTo(remapper, first + 2 * i, 1, locals[i]);
    }
    // Just outside the run, and far outside it, go through the maps.
    for (int64_t outside : { INT64_MAX - 3, INT64_MIN, int64_t(0) })
        EXPECT_GT(remapper.GetOrGenerateInstanceID(At(1, outside)), last);
    // One map entry for each of the three outside places; the run itself adds none.
    EXPECT_EQ(3u, remapper.GetMappedCount());
}

TEST(RemapperTest, EmptyOrStreamlessPreallocationReservesNothing)
{
    Remapper remapper(kMemSerialization);
    const int64_t one = 1;
    // Set to 9 so that the zeros below prove that a refused call still writes both outputs.
    int32_t first = 9, last = 9;
    EXPECT_FALSE(remapper.PreallocateIDs(&one, 0, 0, first, last));
    EXPECT_EQ(0, first);
    EXPECT_EQ(0, last);
    EXPECT_FALSE(remapper.PreallocateIDs(&one, 1, -1, first, last));
    EXPECT_EQ(0, remapper.GetHighestInstanceID());
    // The refused calls did not move the counter, so the first place still gets 2.
    EXPECT_EQ(2, remapper.GetOrGenerateInstanceID(At(0, 1)));
}

TEST(RemapperDeathTest, TheLastEvenIDIsHandedOutAndTheNextRequestEndsTheProcess)
{
    Remapper remapper(kMemSerialization);
    // 2147483646 is the largest even int32_t, so this start leaves exactly one ID to hand out.
    remapper.SetHighestInstanceIDForTests(2147483644);
    EXPECT_EQ(2147483646, remapper.GetOrGenerateInstanceID(At(0, 1)));
    // The statement runs in a child process, so neither the log handler set there nor the exit
    // touches this one.
    EXPECT_DEATH({
        SetLogEntryHandler(LogToStderr);
        remapper.GetOrGenerateInstanceID(At(0, 2));
    }, "The highest instance ID in the Remapper has overflown. The application will now exit.");

    Remapper preallocating(kMemSerialization);
    // Three even IDs are left, 2147483642, 2147483644 and 2147483646, so a range of four does not
    // fit.
    preallocating.SetHighestInstanceIDForTests(2147483640);
    const int64_t locals[] = { 1, 2, 3, 4 };
    int32_t first = 0, last = 0;
    EXPECT_DEATH({
        SetLogEntryHandler(LogToStderr);
        preallocating.PreallocateIDs(locals, 4, 0, first, last);
    }, "has overflown");
}
} // namespace RemapperTestsFile
