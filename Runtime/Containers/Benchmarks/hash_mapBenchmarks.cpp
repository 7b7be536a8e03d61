// core::hash_map against std::unordered_map with the same keys: inserting a
// batch of fresh keys, and finding keys of which half are present; for int
// keys also against sparsehash's dense_hash_map (open addressing like ours):
// hits, misses, and erasing with reinsertion at a constant size.
#include "Runtime/Containers/hash_map.h"


#include <benchmark/benchmark.h>
#include <sparsehash/dense_hash_map>
#include <climits>

#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace
{
    // The seed alone fixes the sequence, so two benchmarks that pass the same count and seed work
    // on equal keys. Nothing removes duplicates, so a map filled from the result can end up
    // smaller than count.
    std::vector<int> MakeIntKeys(size_t count, uint32_t seed)
    {
        std::mt19937 rng(seed);
        std::vector<int> keys(count);
        // The generator yields 32 unsigned bits; values above INT_MAX become negative, so
        // 4294967295 turns into -1 and the keys cover the whole int range.
        for (int& k : keys)
            k = static_cast<int>(rng());
        return keys;
    }

    std::vector<std::string> MakeStringKeys(size_t count, uint32_t seed)
    {
        std::mt19937 rng(seed);
        std::vector<std::string> keys(count);
        for (std::string& k : keys)
        {
            // Names of the length engine code looks up: 8 to 40 characters.
            const size_t length = 8 + rng() % 33;
            // The remainder is 0 to 32: a draw of 70 leaves 4 and gives 12 characters. The filler
            // from resize is then overwritten letter by letter.
            k.resize(length);
            for (char& c : k)
                c = static_cast<char>('a' + rng() % 26);
        }
        return keys;
    }

    // Copies each key with its explicit length, so both string types hold the same characters.
    // Callers convert before their timed loop, which keeps this out of the measurement.
    std::vector<core::string> ToCore(const std::vector<std::string>& keys)
    {
        std::vector<core::string> out;
        out.reserve(keys.size());
        for (const std::string& k : keys)
            out.emplace_back(k.c_str(), k.size());
        return out;
    }

    // ---- int keys -------------------------------------------------------

    void BM_IntInsert_CoreHashMap(benchmark::State& state)
    {
        // Built before the loop over state, where timing begins, so key generation stays out of
        // the result.
        const std::vector<int> keys = MakeIntKeys(state.range(0), 1);
        for (auto _ : state)
        {
            // A fresh map per iteration makes the inserts start from an empty table; growth and
            // the destructor at the end of the body are both timed.
            core::hash_map<int, int> m;
            for (int k : keys)
                m.insert(k, k);
            benchmark::DoNotOptimize(m.size());
        }
        // Turns the time into keys per second: 50 iterations over 1000 keys report 50,000 items.
        state.SetItemsProcessed(state.iterations() * keys.size());
    }

    void BM_IntInsert_StdUnorderedMap(benchmark::State& state)
    {
        const std::vector<int> keys = MakeIntKeys(state.range(0), 1);
        for (auto _ : state)
        {
            std::unordered_map<int, int> m;
            for (int k : keys)
                m.emplace(k, k);
            benchmark::DoNotOptimize(m.size());
        }
        state.SetItemsProcessed(state.iterations() * keys.size());
    }

    void BM_IntFind_CoreHashMap(benchmark::State& state)
    {
        const std::vector<int> keys = MakeIntKeys(state.range(0), 1);
        // A second seed gives keys that are almost all absent. Overlap is not filtered out: with
        // 100,000 keys on each side about two matches are expected by chance, so found may
        // slightly exceed keys.size().
        const std::vector<int> misses = MakeIntKeys(state.range(0), 2);
        core::hash_map<int, int> m;
        for (int k : keys)
            m.insert(k, k);
        for (auto _ : state)
        {
            int found = 0;
            // One index serves both vectors, which is valid because both were made with
            // state.range(0) elements. Hits and misses alternate within each pass.
            for (size_t i = 0; i < keys.size(); ++i)
            {
                found += m.find(keys[i]) != m.end();
                found += m.find(misses[i]) != m.end();
            }
            benchmark::DoNotOptimize(found);
        }
        state.SetItemsProcessed(state.iterations() * keys.size() * 2);
    }

    void BM_IntFind_StdUnorderedMap(benchmark::State& state)
    {
        const std::vector<int> keys = MakeIntKeys(state.range(0), 1);
        const std::vector<int> misses = MakeIntKeys(state.range(0), 2);
        std::unordered_map<int, int> m;
        for (int k : keys)
            m.emplace(k, k);
        for (auto _ : state)
        {
            int found = 0;
            for (size_t i = 0; i < keys.size(); ++i)
            {
                found += m.find(keys[i]) != m.end();
                found += m.find(misses[i]) != m.end();
            }
            benchmark::DoNotOptimize(found);
        }
        state.SetItemsProcessed(state.iterations() * keys.size() * 2);
    }

    // ---- int keys against dense_hash_map ------------------------------------

    // Random keys, never the two markers dense_hash_map reserves.
    std::vector<int> MakeDenseSafeKeys(size_t count, uint32_t seed)
    {
        std::vector<int> keys = MakeIntKeys(count, seed);
        // Zero is neither marker, so it is a valid substitute; at worst it repeats a key that is
        // already there.
        for (int& k : keys)
            if (k == INT_MIN || k == INT_MIN + 1)
                k = 0;
        return keys;
    }

    google::dense_hash_map<int, int> MakeDense()
    {
        google::dense_hash_map<int, int> m;
        // dense_hash_map needs its empty key before the first insert, and that key can never be
        // stored.
        m.set_empty_key(INT_MIN);
        // Erasing requires this second marker, which has to differ from the empty key.
        m.set_deleted_key(INT_MIN + 1);
        return m;
    }

    // Takes an empty map by reference and fills it before timing. The insert callable hides the
    // differing insert signatures, so one loop measures each container.
    template<class Map, class Insert>
    void RunIntFind(benchmark::State& state, Map& m, Insert insert, bool hits)
    {
        // The marker-free keys are used for the core maps too, so the containers see identical
        // data; the misses are filtered as well because dense_hash_map must not be asked to find
        // its empty key.
        const std::vector<int> keys = MakeDenseSafeKeys(state.range(0), 1);
        const std::vector<int> misses = MakeDenseSafeKeys(state.range(0), 2);
        for (int k : keys)
            insert(m, k);
        // Binds to one of the two vectors without copying. With hits set, found equals
        // probe.size() on each pass, even when keys repeat.
        const std::vector<int>& probe = hits ? keys : misses;
        for (auto _ : state)
        {
            int found = 0;
            for (int k : probe)
                found += m.find(k) != m.end();
            benchmark::DoNotOptimize(found);
        }
        state.SetItemsProcessed(state.iterations() * probe.size());
    }

    // Erases and at once reinserts each key, so the map is back at its full size after every pair
    // and each iteration starts with the same contents. That holds for repeated keys too: the
    // second occurrence erases and restores the one stored entry. Inserting before erasing would
    // instead empty the map during the first pass.
    template<class Map, class Insert, class Erase>
    void RunIntErase(benchmark::State& state, Map& m, Insert insert, Erase erase)
    {
        const std::vector<int> keys = MakeDenseSafeKeys(state.range(0), 1);
        for (int k : keys)
            insert(m, k);
        for (auto _ : state)
        {
            for (int k : keys)
            {
                erase(m, k);
                insert(m, k);
            }
            benchmark::DoNotOptimize(m.size());
        }
        state.SetItemsProcessed(state.iterations() * keys.size());
    }

    // Generic in the map type because it also serves IdentityHashMap; kCoreErase names its type
    // since only the default-hash map is erased from.
    auto kCoreInsert = [](auto& m, int k) { m.insert(k, k); };
    auto kCoreErase = [](core::hash_map<int, int>& m, int k) { m.erase(k); };
    auto kDenseInsert = [](google::dense_hash_map<int, int>& m, int k) { m.insert(std::make_pair(k, k)); };
    auto kDenseErase = [](google::dense_hash_map<int, int>& m, int k) { m.erase(k); };

    // The container with the peer's hash (the identity) in place of the
    // engine's integer hash: what the table itself costs.
    struct IdentityHash
    {
        // Negative keys wrap modulo 2^32, so -1 hashes to 4294967295 and distinct keys keep
        // distinct hashes.
        uint32_t operator()(int key) const { return static_cast<uint32_t>(key); }
    };
    using IdentityHashMap = core::hash_map<int, int, IdentityHash>;

    void BM_IntFindHit_CoreHashMap(benchmark::State& state) { core::hash_map<int, int> m; RunIntFind(state, m, kCoreInsert, true); }
    void BM_IntFindHit_CoreHashMapIdentityHash(benchmark::State& state) { IdentityHashMap m; RunIntFind(state, m, kCoreInsert, true); }
    void BM_IntFindMiss_CoreHashMapIdentityHash(benchmark::State& state) { IdentityHashMap m; RunIntFind(state, m, kCoreInsert, false); }
    void BM_IntFindHit_DenseHashMap(benchmark::State& state) { auto m = MakeDense(); RunIntFind(state, m, kDenseInsert, true); }
    void BM_IntFindMiss_CoreHashMap(benchmark::State& state) { core::hash_map<int, int> m; RunIntFind(state, m, kCoreInsert, false); }
    void BM_IntFindMiss_DenseHashMap(benchmark::State& state) { auto m = MakeDense(); RunIntFind(state, m, kDenseInsert, false); }
    void BM_IntEraseInsert_CoreHashMap(benchmark::State& state) { core::hash_map<int, int> m; RunIntErase(state, m, kCoreInsert, kCoreErase); }
    void BM_IntEraseInsert_DenseHashMap(benchmark::State& state) { auto m = MakeDense(); RunIntErase(state, m, kDenseInsert, kDenseErase); }

    // ---- string keys ----------------------------------------------------

    void BM_StringInsert_CoreHashMap(benchmark::State& state)
    {
        const std::vector<core::string> keys = ToCore(MakeStringKeys(state.range(0), 3));
        for (auto _ : state)
        {
            core::hash_map<core::string, int> m;
            for (const core::string& k : keys)
                m.insert(k, 1);
            benchmark::DoNotOptimize(m.size());
        }
        state.SetItemsProcessed(state.iterations() * keys.size());
    }

    void BM_StringInsert_StdUnorderedMap(benchmark::State& state)
    {
        const std::vector<std::string> keys = MakeStringKeys(state.range(0), 3);
        for (auto _ : state)
        {
            std::unordered_map<std::string, int> m;
            // The key is const, so emplace copies the string into its node, and that copy is part
            // of the timed work.
            for (const std::string& k : keys)
                m.emplace(k, 1);
            benchmark::DoNotOptimize(m.size());
        }
        state.SetItemsProcessed(state.iterations() * keys.size());
    }

    void BM_StringFind_CoreHashMap(benchmark::State& state)
    {
        const std::vector<core::string> keys = ToCore(MakeStringKeys(state.range(0), 3));
        // Seed 4 against seed 3 gives other strings; with at least 8 random letters each, a chance
        // match is far less likely than for int keys.
        const std::vector<core::string> misses = ToCore(MakeStringKeys(state.range(0), 4));
        core::hash_map<core::string, int> m;
        for (const core::string& k : keys)
            m.insert(k, 1);
        for (auto _ : state)
        {
            int found = 0;
            for (size_t i = 0; i < keys.size(); ++i)
            {
                found += m.find(keys[i]) != m.end();
                found += m.find(misses[i]) != m.end();
            }
            benchmark::DoNotOptimize(found);
        }
        state.SetItemsProcessed(state.iterations() * keys.size() * 2);
    }

    void BM_StringFind_StdUnorderedMap(benchmark::State& state)
    {
        const std::vector<std::string> keys = MakeStringKeys(state.range(0), 3);
        const std::vector<std::string> misses = MakeStringKeys(state.range(0), 4);
        std::unordered_map<std::string, int> m;
        for (const std::string& k : keys)
            m.emplace(k, 1);
        for (auto _ : state)
        {
            int found = 0;
            for (size_t i = 0; i < keys.size(); ++i)
            {
                found += m.find(keys[i]) != m.end();
                found += m.find(misses[i]) != m.end();
            }
            benchmark::DoNotOptimize(found);
        }
        state.SetItemsProcessed(state.iterations() * keys.size() * 2);
    }
}

// Each Arg registers a separate run, read back as state.range(0), so the benchmarks run at 1000
// and at 100,000 keys. A new benchmark function does not run until it is registered like this.
BENCHMARK(BM_IntInsert_CoreHashMap)->Arg(1000)->Arg(100000);
BENCHMARK(BM_IntInsert_StdUnorderedMap)->Arg(1000)->Arg(100000);
BENCHMARK(BM_IntFind_CoreHashMap)->Arg(1000)->Arg(100000);
BENCHMARK(BM_IntFind_StdUnorderedMap)->Arg(1000)->Arg(100000);
BENCHMARK(BM_IntFindHit_CoreHashMap)->Arg(1000)->Arg(100000);
BENCHMARK(BM_IntFindHit_DenseHashMap)->Arg(1000)->Arg(100000);
BENCHMARK(BM_IntFindHit_CoreHashMapIdentityHash)->Arg(1000)->Arg(100000);
BENCHMARK(BM_IntFindMiss_CoreHashMap)->Arg(1000)->Arg(100000);
BENCHMARK(BM_IntFindMiss_DenseHashMap)->Arg(1000)->Arg(100000);
BENCHMARK(BM_IntFindMiss_CoreHashMapIdentityHash)->Arg(1000)->Arg(100000);
BENCHMARK(BM_IntEraseInsert_CoreHashMap)->Arg(1000)->Arg(100000);
BENCHMARK(BM_IntEraseInsert_DenseHashMap)->Arg(1000)->Arg(100000);
BENCHMARK(BM_StringInsert_CoreHashMap)->Arg(1000)->Arg(100000);
BENCHMARK(BM_StringInsert_StdUnorderedMap)->Arg(1000)->Arg(100000);
BENCHMARK(BM_StringFind_CoreHashMap)->Arg(1000)->Arg(100000);
BENCHMARK(BM_StringFind_StdUnorderedMap)->Arg(1000)->Arg(100000);
