/*
 * Follows renderers from creation to destruction through the per-camera lists and the manager that
 * holds those lists. A small renderer type raises a counter owned by the test whenever one is
 * destroyed, so ownership is checked by comparing that counter after each step. Renderers pass to
 * a list on Add, lists pass to the manager, and clearing, removing or destroying the holder
 * destroys what it holds. The counter must outlive the renderers, which is why it is declared
 * ahead of the list or manager.
 */
#include "Runtime/Graphics/IntermediateRenderer.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

// Its own namespace: test files share translation units in unity builds.
namespace IntermediateRendererTestsFile
{

namespace
{
    // A kind that counts its destructions in a counter the test owns.
    class CountingRenderer : public IntermediateRenderer
    {
    public:
        CountingRenderer(uint32_t layer, int& destroyed) : IntermediateRenderer(layer), m_Destroyed(destroyed) {}
        ~CountingRenderer() override { ++m_Destroyed; }
        uint32_t AddAsRenderNode(RenderNodeQueue&, const DeprecatedSourceData&) override { return 0xFFFFFFFFu; }
        int GetMaterialCount() const override { return 0; }
        PPtr<Material> GetMaterial(int) const override { return PPtr<Material>(); }
        // Frees with the same memory label that Make allocates with; the two must stay in step.
        // The object is gone when this returns.
        void Destroy() override
        {
            CountingRenderer* self = this;
            ZELTO_DELETE(self, kMemRenderer);
        }

    private:
        // A reference to the test's own variable, so the count can still be read after the
        // renderer is gone.
        int& m_Destroyed;
    };

    CountingRenderer* Make(int& destroyed, uint32_t layer = 0)
    {
        return ZELTO_NEW(CountingRenderer, kMemRenderer)(layer, destroyed);
    }

    // The centre's x works as a tag: it tells which box belongs to which entry when the list is
    // read back.
    AABB Box(float x) { return AABB(Vector3f(x, 0, 0), Vector3f(1, 1, 1)); }
}

TEST(IntermediateRenderers, ClearKeepsTheFirstEntriesAndDestroysTheRest)
{
    int destroyed = 0;
    IntermediateRenderers list;
    CountingRenderer* first = Make(destroyed, 3);
    // The shadow mode is a two-bit field inside the flags. The old bits are masked out and 3 is
    // put in, leaving the other flags as they were; the scene node must report the same 3 after
    // Add.
    first->GetWritableRendererData().rendererFlags =
        (first->GetRendererData().rendererFlags & ~(3u << RendererFlags::kCastShadowsShift)) | (3u << RendererFlags::kCastShadowsShift);
    ASSERT_TRUE(list.Add(first, Box(1)));
    ASSERT_TRUE(list.Add(Make(destroyed, 33), Box(2)));  // layers wrap into 0..31
    ASSERT_TRUE(list.Add(Make(destroyed), Box(3)));
    ASSERT_EQ(list.GetCount(), 3u);
    EXPECT_EQ(list.GetSceneNodes()[0].renderer, first);
    EXPECT_EQ(list.GetSceneNodes()[0].layer, 3u);
    EXPECT_EQ(list.GetSceneNodes()[0].GetShadowCastingMode(), 3u) << "shadows-only stays out of camera lists";
    EXPECT_EQ(list.GetSceneNodes()[1].layer, 1u);
    EXPECT_EQ(list.GetBoundingBoxes()[2].GetCenter().x, 3.0f);

    // The argument is the number of entries to keep from the front, so the second and third are
    // destroyed and the first stays in place.
    list.Clear(1);
    EXPECT_EQ(destroyed, 2);
    ASSERT_EQ(list.GetCount(), 1u);
    EXPECT_EQ(list.GetSceneNodes()[0].renderer, first);
    list.Clear(0);
    EXPECT_EQ(destroyed, 3);
    EXPECT_EQ(list.GetCount(), 0u);

    // Keeping more than there are grows the arrays with empty nodes.
    list.Clear(4);
    ASSERT_EQ(list.GetCount(), 4u);
    EXPECT_EQ(list.GetSceneNodes()[3].renderer, nullptr);
    // The four nodes hold no renderer, so clearing them must skip the nulls and leave the counter
    // at 3.
    list.Clear(0);
    EXPECT_EQ(destroyed, 3);
}

TEST(IntermediateRenderers, AddingWhileCullingReadsIsRefused)
{
    int destroyed = 0;
    IntermediateRenderers list;
    EXPECT_FALSE(list.Add(nullptr, Box(0)));
    // The lock is a count changed by the given amount, so each +1 needs a matching -1 before Add
    // works again.
    list.AddLock(1);
    {
        ScopedLogCapture capture;
        // The renderer is created inside the call and no pointer to it is kept, so a refused Add
        // has to destroy it itself.
        EXPECT_FALSE(list.Add(Make(destroyed), Box(0)));
        EXPECT_EQ(capture.GetLines().size(), 1u);
    }
    EXPECT_EQ(destroyed, 1) << "the refused renderer is not leaked";
    EXPECT_EQ(list.GetCount(), 0u);
    list.AddLock(-1);
    EXPECT_TRUE(list.Add(Make(destroyed), Box(0)));
    list.Clear(0);
}

TEST(IntermediateRendererManager, PerCameraListsAreMadeOnUseClearedAndRemoved)
{
    int destroyed = 0;
    {
        IntermediateRendererManager manager(kMemRenderer);
        manager.ClearIntermediateRenderers(7, 0);
        EXPECT_EQ(manager.GetCameraCount(), 0u) << "clearing a camera that drew nothing makes nothing";
        EXPECT_EQ(manager.FindIntermediateRenderers(7), nullptr);

        // Asking for a list creates it, unlike Find and Clear above. The second request must
        // return the same object, and the reference is valid only until camera 7 is removed
        // further down.
        IntermediateRenderers& seven = manager.GetIntermediateRenderers(7);
        EXPECT_EQ(&manager.GetIntermediateRenderers(7), &seven);
        seven.Add(Make(destroyed), Box(0));
        seven.Add(Make(destroyed), Box(1));
        manager.GetIntermediateRenderers(8).Add(Make(destroyed), Box(0));
        EXPECT_EQ(manager.GetCameraCount(), 2u);

        manager.ClearIntermediateRenderers(7, 1);
        EXPECT_EQ(destroyed, 1);
        EXPECT_EQ(manager.FindIntermediateRenderers(7)->GetCount(), 1u);
        // Destroys the one renderer left for camera 7 and the one for camera 8, which takes the
        // counter from 1 to 3.
        manager.ClearAllIntermediateRenderers();
        EXPECT_EQ(destroyed, 3);
        EXPECT_EQ(manager.GetCameraCount(), 2u) << "clearing keeps the lists";

        // The manager takes ownership only when it accepts the list. After the refusal for camera
        // 7 it still belongs to the test, so the same pointer can be offered for camera 9, and
        // from then on the test must not delete it.
        IntermediateRenderers* own = ZELTO_NEW(IntermediateRenderers, kMemRenderer)(kMemDynamicArray);
        EXPECT_FALSE(manager.AddIntermediateRenderers(own, 7)) << "camera 7 has a list already";
        EXPECT_TRUE(manager.AddIntermediateRenderers(own, 9));
        own->Add(Make(destroyed), Box(0));

        manager.GetIntermediateRenderers(7).Add(Make(destroyed), Box(0));
        manager.RemoveIntermediateRenderers(7);
        EXPECT_EQ(destroyed, 4);
        EXPECT_EQ(manager.FindIntermediateRenderers(7), nullptr);
        manager.RemoveIntermediateRenderers(7);  // twice is harmless
    }
    // The fifth is the renderer in the list adopted for camera 9, which nothing had cleared before
    // the manager went out of scope.
    EXPECT_EQ(destroyed, 5) << "the manager's destruction removes every list";
}

TEST(IntermediateRendererManager, ManagerIDsAreTakenAndReturned)
{
    // Made on the heap so that it can be destroyed while the second manager is still alive and
    // holding its own ID.
    IntermediateRendererManager* first = ZELTO_NEW(IntermediateRendererManager, kMemRenderer)(kMemRenderer);
    IntermediateRendererManager second(kMemRenderer);
    EXPECT_NE(first->GetManagerID(), second.GetManagerID());
    // Read before the delete, as the manager cannot be asked afterwards.
    const int32_t id = first->GetManagerID();
    ZELTO_DELETE(first, kMemRenderer);
    IntermediateRendererManager third(kMemRenderer);
    EXPECT_EQ(third.GetManagerID(), id) << "a returned ID is handed out again";
}

}  // namespace IntermediateRendererTestsFile
