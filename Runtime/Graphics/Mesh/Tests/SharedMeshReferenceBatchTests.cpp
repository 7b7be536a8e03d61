// References handed out in batches: each Acquire is one reference once the
// batch flushes (at Flush, at destruction, and for a record pushed out by
// others), whatever the order the records come in; null stays null.
#include "Runtime/Graphics/Mesh/SharedMeshReferenceBatch.h"
#include "Runtime/Graphics/Mesh/SharedMeshData.h"

#include <gtest/gtest.h>

#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace SharedMeshReferenceBatchTestsFile
{

TEST(SharedMeshReferenceBatchTest, EveryAcquireIsOneReferenceOnceFlushed)
{
    SharedMeshData* a = ZELTO_NEW(SharedMeshData, kMemVertexData)(kMemVertexData);
    {
        SharedMeshReferenceBatch batch;
        EXPECT_EQ(nullptr, batch.Acquire(static_cast<SharedMeshData*>(nullptr)));
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(a, batch.Acquire(a));
        EXPECT_GE(a->GetRefCount(), 2) << "the first holder's reference is real";
        batch.Flush();
        EXPECT_EQ(11, a->GetRefCount());
        batch.Acquire(a);
        batch.Acquire(a);
    }
    EXPECT_EQ(13, a->GetRefCount()) << "the destructor flushes";
    for (int i = 0; i < 12; ++i)
        a->Release();
    EXPECT_EQ(1, a->GetRefCount());
    a->Release();
}

TEST(SharedMeshReferenceBatchTest, InterleavedRecordsBeyondWhatItKeepsAreCountedExactly)
{
    std::vector<SharedMeshData*> records;
    for (int r = 0; r < 7; ++r)
        records.push_back(ZELTO_NEW(SharedMeshData, kMemVertexData)(kMemVertexData));
    std::vector<int> taken(records.size(), 0);
    {
        SharedMeshReferenceBatch batch;
        for (int i = 0; i < 500; ++i)
        {
            const size_t r = size_t((i * 5 + i / 7) % int(records.size()));
            EXPECT_EQ(records[r], batch.Acquire(records[r]));
            ++taken[r];
        }
    }
    for (size_t r = 0; r < records.size(); ++r)
    {
        EXPECT_EQ(1 + taken[r], records[r]->GetRefCount()) << r;
        for (int i = 0; i <= taken[r]; ++i)
            records[r]->Release();
    }
}

} // namespace SharedMeshReferenceBatchTestsFile
