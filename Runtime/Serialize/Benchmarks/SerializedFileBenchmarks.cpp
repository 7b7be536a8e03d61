// Opening a 10,000-object serialized file from memory and reading every
// object, fast (stored layout equals the class's) and safe (the stored
// layout differs), beside the peer: the same objects read by the streamed
// reader straight from one buffer, with no file, table or layout check.
#include "Runtime/BaseClasses/ObjectSerialize.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/Serialize/MemoryCacher.h"
#include "Runtime/Serialize/SerializedFile.h"
#include "Tools/DataFolderWriter/SerializedFileWriter.h"

#include <benchmark/benchmark.h>

namespace
{
    constexpr int kObjects = 10000;

    // Serializes a single asset once and adds those same bytes under the IDs 1 to 10000. When
    // oneObject is given, it receives the raw bytes of that one object.
    std::vector<uint8_t> MakeFile(bool altered, std::vector<uint8_t>* oneObject)
    {
        EnsureObjectSystemInitialized();
        TestAsset* asset = Object::Produce<TestAsset>();
        asset->SetName("Lipstick");
        asset->m_Value = 5;
        TypeTree tree;
        std::vector<uint8_t> data;
        SerializedFileWriter::SerializeObject(*asset, tree, data);
        if (oneObject != nullptr)
            *oneObject = data;
        // Changes only the version of the tree's last node. The object bytes stay as they were, so
        // the stored layout differs from the class's while the data remains readable.
        if (altered)
            tree.Nodes()[tree.Nodes().size() - 1].m_Version = 2;
        SerializedFileWriter writer;
        for (int i = 1; i <= kObjects; ++i)
            writer.AddRawObject(i, asset->GetTypeVirtualInternal()->GetPersistentTypeID(), &tree, data.data(), data.size());
        DestroySingleObject(asset);
        return writer.Write();
    }

    void OpenAndReadAll(benchmark::State& state, bool altered)
    {
        // The memory reader is given a pointer into this buffer, so it has to outlive every file
        // opened in the loop.
        const std::vector<uint8_t> bytes = MakeFile(altered, nullptr);
        TestAsset* target = Object::Produce<TestAsset>();
        for (auto _ : state)
        {
            // The file is created, opened, read and released within the timed loop, so the cost of
            // opening is spread over the 10,000 reads.
            SerializedFile* file = ZELTO_NEW(SerializedFile, kMemSerialization)(kMemSerialization);
            ResourceImageGroup images;
            file->InitializeReadFromReader(ZELTO_NEW(MemoryCacheReader, kMemSerialization)(bytes.data(), bytes.size(), 7168),
                images, 0);
            // Every object is read into the same target, which leaves object creation out of the
            // measurement.
            for (const auto& object : file->GetObjects())
                file->ReadObject(object.first, kObjectCreationDefault, true, nullptr, nullptr, *target);
            benchmark::DoNotOptimize(target->m_Value);
            file->Release();
        }
        DestroySingleObject(target);
        state.SetItemsProcessed(state.iterations() * kObjects);
    }
}

static void BM_SerializedFileOpenAndReadAllFast(benchmark::State& state) { OpenAndReadAll(state, false); }
static void BM_SerializedFileOpenAndReadAllSafe(benchmark::State& state) { OpenAndReadAll(state, true); }

static void BM_PeerStreamedReadFromOneBuffer(benchmark::State& state)
{
    std::vector<uint8_t> one;
    // The finished file is discarded; only the bytes of one object are wanted. The call also
    // initializes the object system, which must precede producing the target below.
    MakeFile(false, &one);
    std::vector<uint8_t> all;
    for (int i = 0; i < kObjects; ++i)
        all.insert(all.end(), one.begin(), one.end());
    TestAsset* target = Object::Produce<TestAsset>();
    for (auto _ : state)
    {
        for (int i = 0; i < kObjects; ++i)
        {
            // All copies have the same length, so object i starts at i times that length: with
            // 40-byte objects, number 3 would start at byte 120.
            StreamedBinaryRead reader(all.data() + size_t(i) * one.size(), one.size());
            target->VirtualRedirectTransfer(reader);
        }
        benchmark::DoNotOptimize(target->m_Value);
    }
    DestroySingleObject(target);
    state.SetItemsProcessed(state.iterations() * kObjects);
}

BENCHMARK(BM_SerializedFileOpenAndReadAllFast)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SerializedFileOpenAndReadAllSafe)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerStreamedReadFromOneBuffer)->Unit(benchmark::kMillisecond);
