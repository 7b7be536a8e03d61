// Instance-ID resolution, the work behind every reference read from a file:
// the remapper's lookup of a known place and of an ID, a preallocated
// range's lookup, and a whole reference resolved through the persistent
// manager (lock included), against the obvious alternative, a hash map from
// the packed place to the ID.
#include "Runtime/Serialize/PathNamePersistentManager.h"
#include "Runtime/Serialize/Remapper.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

namespace
{
    constexpr int kObjects = 100000;
    constexpr int kStreams = 10;

    // Places as whole-file loads meet them: ten files, sparse 64-bit IDs.
    std::vector<SerializedObjectIdentifier> Places()
    {
        // The seed is fixed, so each run measures the same places. Shifting the 64-bit draw right
        // by one clears its top bit, which keeps the local IDs non-negative after the cast, and i
        // % kStreams deals the places out to file indices 0 to 9 in turn.
        std::vector<SerializedObjectIdentifier> places;
        std::mt19937_64 random(7);
        for (int i = 0; i < kObjects; ++i)
            places.emplace_back(int32_t(i % kStreams), int64_t(random() >> 1));
        return places;
    }

    // A permutation of all indices under a fixed seed: each place is visited once per pass, in an
    // order unrelated to the order of insertion, so a lookup cannot profit from walking its table
    // front to back.
    std::vector<size_t> LookupOrder()
    {
        std::vector<size_t> order(kObjects);
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::shuffle(order.begin(), order.end(), std::mt19937(11));
        return order;
    }

    struct PlaceHash
    {
        // Mixes both halves of the place, so that the same local ID in two files gives different
        // sums: if the inner hash is 10, file 3 yields 313 and file 4 yields 314.
        size_t operator()(const SerializedObjectIdentifier& place) const
        {
            return std::hash<int64_t>()(place.localIdentifierInFile) * 31 + size_t(place.serializedFileIndex);
        }
    };
}

static void BM_RemapperFindsKnownPlace(benchmark::State& state)
{
    const std::vector<SerializedObjectIdentifier> places = Places();
    const std::vector<size_t> order = LookupOrder();
    Remapper remapper(kMemSerialization);
    // Every place is registered before timing starts, so the same call in the loop meets a place
    // it has already seen.
    for (const SerializedObjectIdentifier& place : places)
        remapper.GetOrGenerateInstanceID(place);
    size_t i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(remapper.GetOrGenerateInstanceID(places[order[i]]));
        // Wraps without a division, which would add to the measured time: after index 99999 comes
        // 0.
        i = i + 1 == order.size() ? 0 : i + 1;
    }
}

static void BM_UnorderedMapFindsKnownPlace(benchmark::State& state)
{
    const std::vector<SerializedObjectIdentifier> places = Places();
    const std::vector<size_t> order = LookupOrder();
    std::unordered_map<SerializedObjectIdentifier, int32_t, PlaceHash> map;
    int32_t next = 0;
    // Hands out 2, 4, 6 and so on, up to 200000.
    for (const SerializedObjectIdentifier& place : places)
        map.emplace(place, next += 2);
    size_t i = 0;
    for (auto _ : state)
    {
        // The iterator is dereferenced without a check against end(), which holds only because
        // every place in the list was inserted above.
        benchmark::DoNotOptimize(map.find(places[order[i]])->second);
        i = i + 1 == order.size() ? 0 : i + 1;
    }
}

static void BM_RemapperFindsPlaceOfID(benchmark::State& state)
{
    const std::vector<SerializedObjectIdentifier> places = Places();
    const std::vector<size_t> order = LookupOrder();
    Remapper remapper(kMemSerialization);
    std::vector<int32_t> ids;
    // Keeps ids parallel to places, so a shuffled index picks a valid ID.
    for (const SerializedObjectIdentifier& place : places)
        ids.push_back(remapper.GetOrGenerateInstanceID(place));
    size_t i = 0;
    SerializedObjectIdentifier found;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(remapper.InstanceIDToSerializedObjectIdentifier(ids[order[i]], found));
        i = i + 1 == order.size() ? 0 : i + 1;
    }
}

// state.range(0): 1 for a file numbered 1 ... n, 0 for sparse 64-bit IDs.
static void BM_RemapperFindsPreallocatedPlace(benchmark::State& state)
{
    std::vector<int64_t> locals;
    // The size is read before the push, so argument 1 yields 1, 2, 3 up to 100000. The file index
    // of each place is dropped, as this benchmark puts all the objects in one file.
    for (const SerializedObjectIdentifier& place : Places())
        locals.push_back(state.range(0) ? int64_t(locals.size() + 1) : place.localIdentifierInFile);
    std::sort(locals.begin(), locals.end());
    const std::vector<size_t> order = LookupOrder();
    Remapper remapper(kMemSerialization);
    int32_t first = 0, last = 0;
    remapper.PreallocateIDs(locals.data(), locals.size(), 0, first, last);
    size_t i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(remapper.GetOrGenerateInstanceID(SerializedObjectIdentifier(0, locals[order[i]])));
        i = i + 1 == order.size() ? 0 : i + 1;
    }
}

static void BM_ManagerResolvesStoredReference(benchmark::State& state)
{
    const std::vector<SerializedObjectIdentifier> places = Places();
    const std::vector<size_t> order = LookupOrder();
    PathNamePersistentManager manager(kMemManager);
    // Creates one path name, file0 to file9, for each file index that Places() uses.
    for (int s = 0; s < kStreams; ++s)
        manager.InsertPathName(core::string(("file" + std::to_string(s)).c_str()), true);
    for (const SerializedObjectIdentifier& place : places)
        manager.GetRemapper().GetOrGenerateInstanceID(place);
    size_t i = 0;
    for (auto _ : state)
    {
        const SerializedObjectIdentifier& place = places[order[i]];
        // The stored reference carries index 0 and the local ID, while the file's own index goes
        // in as a separate argument. Together they name a place registered above.
        const LocalSerializedObjectIdentifier stored{ 0, place.localIdentifierInFile };
        benchmark::DoNotOptimize(manager.LocalSerializedObjectIdentifierToInstanceID(place.serializedFileIndex, stored, 0));
        i = i + 1 == order.size() ? 0 : i + 1;
    }
}

BENCHMARK(BM_RemapperFindsKnownPlace);
BENCHMARK(BM_UnorderedMapFindsKnownPlace);
BENCHMARK(BM_RemapperFindsPlaceOfID);
BENCHMARK(BM_RemapperFindsPreallocatedPlace)->Arg(0)->Arg(1);
BENCHMARK(BM_ManagerResolvesStoredReference);
