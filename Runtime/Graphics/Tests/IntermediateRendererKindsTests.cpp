// The intermediate renderer kinds and their pools: the runtime's start makes
// one pool per kind (name, the kind's size, its bubble size), renderers come
// from it and go back to it when a list clears them, the runtime's clean-up
// frees the pools, and a pool whose renderers are still out is kept rather
// than freed under them.
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/Graphics/IntermediateRendererKinds.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <string>

// Its own namespace: test files share translation units in unity builds.
namespace IntermediateRendererKindsTestsFile
{

namespace
{
    constexpr IntermediateRendererKind kKinds[] = {kMeshIntermediateRendererKind, kProceduralIntermediateRendererKind,
                                                   kProceduralIndirectIntermediateRendererKind};

    // Goes through the kind's own Create, so the result comes from that kind's pool and is null
    // when the pool does not exist. Mesh and material references are left empty, as the tests look
    // only at memory and stored values. The caller owns the renderer until it is added to a list
    // or destroyed.
    IntermediateRenderer* Make(IntermediateRendererKind kind, uint32_t layer)
    {
        switch (kind)
        {
            case kMeshIntermediateRendererKind: return MeshIntermediateRenderer::Create(layer, PPtr<Mesh>(), 2, PPtr<Material>());
            case kProceduralIntermediateRendererKind:
                return ProceduralIntermediateRenderer::Create(layer, PPtr<Material>(), GfxPrimitiveType(0), 6, 1);
            default: return ProceduralIndirectIntermediateRenderer::Create(layer, PPtr<Material>(), GfxPrimitiveType(0), 7, 16);
        }
    }

    AABB Box() { return AABB(Vector3f(0, 0, 0), Vector3f(1, 1, 1)); }

    // The pools as the test found them are put back at its end.
    class IntermediateRendererKindsTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // Has to be read before StaticInitialize, which would make the answer true in each
            // case. The mesh kind stands for the others.
            m_WereCreated = IntermediateRendererPools::IsCreated(kMeshIntermediateRendererKind);
            IntermediateRendererPools::StaticInitialize();
        }
        void TearDown() override
        {
            // A test may have freed the pools itself, so they are made again if they were there at
            // the start and freed if not. Both calls can therefore meet pools already in the
            // wanted state and must cope with that; SetUp relies on the same thing.
            if (m_WereCreated)
                IntermediateRendererPools::StaticInitialize();
            else
                IntermediateRendererPools::StaticDestroy();
        }
        bool m_WereCreated = false;
    };
}

TEST(IntermediateRendererPoolsTest, TheRuntimesStartMakesOnePoolPerKindAndItsCleanUpFreesThem)
{
    const bool before = IntermediateRendererPools::IsCreated(kMeshIntermediateRendererKind);
    {
        // Opened before the initializations and closed before the last check, so it spans both the
        // start and the clean-up.
        RegisterRuntimeInitializeAndCleanup::ScopedStartedRegistrarsKept scope;
        RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
        for (IntermediateRendererKind kind : kKinds)
            EXPECT_TRUE(IntermediateRendererPools::IsCreated(kind)) << IntermediateRendererPools::GetName(kind);
        // The clean-up runs only if this test brought the pools up. Had they existed before, it
        // would free pools that other code in the process may still use.
        if (!before)
        {
            RegisterRuntimeInitializeAndCleanup::ExecuteCleanup();
            for (IntermediateRendererKind kind : kKinds)
                EXPECT_FALSE(IntermediateRendererPools::IsCreated(kind)) << IntermediateRendererPools::GetName(kind);
            EXPECT_EQ(Make(kMeshIntermediateRendererKind, 0), nullptr) << "no pool, no renderer";
        }
    }
    // Holds on both paths: pools found at the start were never freed, and pools made here were
    // freed by the clean-up above.
    EXPECT_EQ(IntermediateRendererPools::IsCreated(kMeshIntermediateRendererKind), before);
}

TEST_F(IntermediateRendererKindsTest, EachKindHasItsNamedPoolOfItsOwnSize)
{
    // Each kind's size, rounded up to whole 16-byte blocks.
    auto rounded = [](size_t size) { return int((size + 15) / 16 * 16); };
    // The block size is derived from sizeof and so follows a class that grows, while the pool size
    // is a fixed number that has to be changed here together with the code. The rounding turns 40
    // into 55 / 16 * 16 = 48 by integer division.
    struct Row { IntermediateRendererKind kind; const char* name; int blockSize; int poolSize; };
    const Row rows[] = {
        {kMeshIntermediateRendererKind, "MeshIntermediateRenderer", rounded(sizeof(MeshIntermediateRenderer)), 65536},
        {kProceduralIntermediateRendererKind, "ProceduralIntermediateRenderer", rounded(sizeof(ProceduralIntermediateRenderer)), 16384},
        {kProceduralIndirectIntermediateRendererKind, "ProceduralIndirectIntermediateRenderer", rounded(sizeof(ProceduralIndirectIntermediateRenderer)),
         4096},
    };
    for (const Row& row : rows)
    {
        EXPECT_STREQ(IntermediateRendererPools::GetName(row.kind), row.name);
        EXPECT_EQ(IntermediateRendererPools::GetBlockSize(row.kind), row.blockSize) << row.name;
        EXPECT_EQ(IntermediateRendererPools::GetPoolSize(row.kind), row.poolSize) << row.name;
    }
    // Values just outside the range at either end must give an empty name or a size of 0 instead
    // of indexing past the table.
    EXPECT_STREQ(IntermediateRendererPools::GetName(kIntermediateRendererKindCount), "");
    EXPECT_EQ(IntermediateRendererPools::GetBlockSize(IntermediateRendererKind(-1)), 0);
}

TEST_F(IntermediateRendererKindsTest, RenderersComeFromTheirPoolAlignedAndAClearGivesThemBack)
{
    IntermediateRenderers list;
    for (IntermediateRendererKind kind : kKinds)
    {
        SCOPED_TRACE(IntermediateRendererPools::GetName(kind));
        // Counts are compared with this starting value and not with zero, so renderers already out
        // of the pool do not disturb the test.
        const int live = IntermediateRendererPools::GetLiveCount(kind);
        // 35 is out of range on purpose: 35 - 32 = 3 is the layer expected below.
        IntermediateRenderer* first = Make(kind, 35);
        IntermediateRenderer* second = Make(kind, 1);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 16, 0u);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(second) % 16, 0u);
        EXPECT_EQ(first->GetLayer(), 3u) << "layers wrap into 0..31";
        EXPECT_EQ(first->GetMaterialCount(), 1);
        EXPECT_EQ(IntermediateRendererPools::GetLiveCount(kind), live + 2);
        // From here the list owns the renderer, and Clear destroys it through its virtual Destroy,
        // which returns the block to the pool of its kind.
        ASSERT_TRUE(list.Add(first, Box()));
        ASSERT_TRUE(list.Add(second, Box()));
        list.Clear(0);
        EXPECT_EQ(IntermediateRendererPools::GetLiveCount(kind), live) << "the list's clear gives both back";
        // A freed block serves the next renderer of its kind.
        IntermediateRenderer* again = Make(kind, 0);
        // Both pointers are stale after the clear, so only their addresses are compared and
        // nothing is read through them. Either block will do, because the order in which the pool
        // hands out freed blocks is not fixed here.
        EXPECT_TRUE(again == first || again == second);
        // This renderer never joined a list, so the test has to give it back itself; otherwise the
        // live count would stay one too high and the pool would be kept at clean-up.
        again->Destroy();
    }
    const MeshIntermediateRenderer* mesh = MeshIntermediateRenderer::Create(0, PPtr<Mesh>(), 2, PPtr<Material>());
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetSubMeshIndex(), 2);
    const_cast<MeshIntermediateRenderer*>(mesh)->Destroy();
    // Uses values unlike those in Make, 9 and 32, so that swapped or dropped arguments show up in
    // the getters.
    ProceduralIndirectIntermediateRenderer* indirect =
        ProceduralIndirectIntermediateRenderer::Create(0, PPtr<Material>(), GfxPrimitiveType(2), 9, 32);
    ASSERT_NE(indirect, nullptr);
    EXPECT_EQ(indirect->GetArguments(), 9u);
    EXPECT_EQ(indirect->GetArgumentsOffset(), 32u);
    indirect->Destroy();
}

TEST_F(IntermediateRendererKindsTest, APoolWithRenderersStillOutIsKeptAtCleanUp)
{
    IntermediateRenderer* out = Make(kProceduralIntermediateRendererKind, 0);
    ASSERT_NE(out, nullptr);
    {
        ScopedLogCapture log;
        // Each pool is judged on its own: the procedural one has a renderer out and stays, while
        // the empty mesh pool goes in the same call.
        IntermediateRendererPools::StaticDestroy();
        EXPECT_TRUE(log.Contains("ProceduralIntermediateRenderer objects outlive the runtime"));
    }
    EXPECT_TRUE(IntermediateRendererPools::IsCreated(kProceduralIntermediateRendererKind)) << "not freed under its renderer";
    EXPECT_FALSE(IntermediateRendererPools::IsCreated(kMeshIntermediateRendererKind)) << "an empty pool is freed";
    out->Destroy();  // back into the kept pool: AddressSanitizer sees no freed memory touched
    EXPECT_EQ(IntermediateRendererPools::GetLiveCount(kProceduralIntermediateRendererKind), 0);
    // The second attempt succeeds because the live count is now 0. The renderer has to be
    // destroyed first, or the pool would be kept again. TearDown may then call StaticDestroy once
    // more with no pools left, so that call must be harmless.
    IntermediateRendererPools::StaticDestroy();
    EXPECT_FALSE(IntermediateRendererPools::IsCreated(kProceduralIntermediateRendererKind));
}
} // namespace IntermediateRendererKindsTestsFile
