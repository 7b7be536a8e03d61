/*
 * Checks the pools that lend out temporary render textures and GPU buffers, and the stereo target
 * built on top of them. A request either reuses a free entry with the same key or creates a new
 * one; a release files the entry as free; each garbage collection ages the free entries until they
 * are destroyed. The tests reach the pools through one global manager, so whatever a test leaves
 * taken or switched on stays in shared state. Each test calls StartDevice before it asks for
 * anything.
 */
#include "Runtime/Graphics/Tests/RenderTextureTestSupport.h"

#include "Runtime/GfxDevice/GfxBuffer.h"
#include "Runtime/Graphics/StereoRenderTexture.h"

#include <cstring>
#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace RenderBufferManagerTestsFile
{

namespace
{
    // The texture half of the manager. The buffer half is reached through GetBuffers, while
    // GarbageCollect and Cleanup are called on the manager itself.
    typedef RenderBufferManager::Textures Pool;

    Pool& ThePool() { return GetRenderBufferManager(); }

    // Two calls with equal arguments ask for the same descriptor, which is what makes reuse
    // possible. Tests change one argument at a time to see whether it is part of the key.
    RenderTexture* Take(int width = 64, int height = 32, Pool::Flags flags = Pool::kTempFlagNone, VRTextureUsage vr = kVRTextureUsageNone,
                        RenderTextureMemoryless memoryless = kRTMemorylessNone)
    {
        return ThePool().GetTempBuffer(width, height, kDepthFormatMin24bits_Stencil, kFormatRGBA8_UNorm, kFormatNone, flags, vr, 1, memoryless);
    }

    // Looks the object up by ID because a pointer to a collected texture would dangle. The ID must
    // therefore be read while the texture is still alive.
    bool Alive(int32_t instanceID) { return Object::IDToPointer(instanceID) != nullptr; }
}

// Adds nothing of its own; it gives these tests their suite name on top of the shared render
// texture fixture.
class RenderBufferManagerTest : public RenderTextureTest
{
};

TEST_F(RenderBufferManagerTest, TemporaryTargetRendersReadsBackAndIsCollectedAfterSixteenFrames)
{
    StartDevice();
    RenderTexture* texture = Take(8, 4);
    ASSERT_NE(nullptr, texture);
    EXPECT_TRUE(texture->IsCreated());
    ASSERT_TRUE(RenderTexture::SetActive(texture));
    EXPECT_EQ(texture->GetColorSurfaceHandle(), Device().GetActiveRenderColorSurface(0));
    // Activating a target also sets the viewport to its full size, with no separate call.
    EXPECT_EQ(RectInt(0, 0, 8, 4), Device().GetViewport());
    const ColorRGBAf red(1, 0, 0, 1);
    Device().Clear(kGfxClearAll, red, 1.0f, 0);
    // Starts at zero, so the red values can only come from the read-back.
    uint8_t pixels[8 * 4 * 4] = {};
    ASSERT_TRUE(Device().CaptureScreenshot(0, 0, 8, 4, pixels));
    for (int i = 0; i < 8 * 4; ++i)
    {
        ASSERT_EQ(255, pixels[i * 4 + 0]) << i;
        ASSERT_EQ(0, pixels[i * 4 + 1]) << i;
    }
    // The texture must stop being the active target before it is released and later destroyed.
    RenderTexture::SetBackbufferActive();
    const int32_t id = texture->GetInstanceID();
    ThePool().ReleaseTempBuffer(texture);
    // An entry goes once its age exceeds the limit: with a limit of 15 it survives collections 1
    // to 15 and is destroyed by the 16th.
    for (int frame = 1; frame <= 15; ++frame)
    {
        GetRenderBufferManagerPtr()->GarbageCollect(15);
        ASSERT_TRUE(Alive(id)) << "still kept after collection " << frame;
    }
    GetRenderBufferManagerPtr()->GarbageCollect(15);
    EXPECT_FALSE(Alive(id)) << "destroyed by the 16th collection";
    EXPECT_EQ(0u, ThePool().GetFreeCount());
    // Checks that the device surfaces went along with the texture object.
    EXPECT_EQ(0u, Recorder().GetLiveSurfaceCount());
}

TEST_F(RenderBufferManagerTest, ReuseResetsTheAge)
{
    StartDevice();
    RenderTexture* texture = Take();
    const int32_t id = texture->GetInstanceID();
    ThePool().ReleaseTempBuffer(texture);
    for (int frame = 0; frame < 10; ++frame)
        GetRenderBufferManagerPtr()->GarbageCollect(15);
    // Ten collections have passed. If the age were not reset here, the sixth of the next 15 would
    // already destroy the texture.
    ASSERT_EQ(texture, Take());
    ThePool().ReleaseTempBuffer(texture);
    for (int frame = 0; frame < 15; ++frame)
        GetRenderBufferManagerPtr()->GarbageCollect(15);
    EXPECT_TRUE(Alive(id));
    GetRenderBufferManagerPtr()->GarbageCollect(15);
    EXPECT_FALSE(Alive(id));
}

TEST_F(RenderBufferManagerTest, IdenticalRequestsMakeTwoTexturesAndTheLastReleasedComesBackFirst)
{
    StartDevice();
    RenderTexture* first = Take();
    // The first texture is still taken, so an identical request must create a second one.
    RenderTexture* second = Take();
    ASSERT_NE(first, second);
    EXPECT_STREQ("TempBuffer 1 64x32", first->GetName());
    EXPECT_STREQ("TempBuffer 2 64x32", second->GetName());
    EXPECT_EQ(2u, ThePool().GetTakenCount());
    ThePool().ReleaseTempBuffer(first);
    ThePool().ReleaseTempBuffer(second);
    EXPECT_EQ(2u, ThePool().GetFreeCount());
    // Both free textures have the same key and so share one group.
    EXPECT_EQ(1u, ThePool().GetFreeGroupCount());
    // Reuse is last in, first out: second was released last and comes back first.
    EXPECT_EQ(second, Take());
    EXPECT_EQ(first, Take());
    EXPECT_EQ(0u, ThePool().GetFreeCount());
}

TEST_F(RenderBufferManagerTest, DescriptorsThatDifferNeverShare)
{
    StartDevice();
    RenderTexture* plain = Take();
    // Released before the other requests, so that a free texture of the same size and format is
    // there to be matched by mistake.
    ThePool().ReleaseTempBuffer(plain);
    RenderTexture* memoryless = Take(64, 32, Pool::kTempFlagNone, kVRTextureUsageNone, kRTMemorylessDepth);
    RenderTexture* stereo = Take(64, 32, Pool::kTempFlagNone, kVRTextureUsageTwoEyes);
    EXPECT_NE(plain, memoryless);
    EXPECT_NE(plain, stereo);
    EXPECT_NE(memoryless, stereo);
    // The plain texture is still free and still found by its own descriptor.
    EXPECT_EQ(plain, Take());
}

TEST_F(RenderBufferManagerTest, SecondReleaseIsRefusedSoOneTextureNeverHasTwoUsers)
{
    StartDevice();
    RenderTexture* texture = Take();
    ThePool().ReleaseTempBuffer(texture);
    {
        ScopedLogCapture log;
        ThePool().ReleaseTempBuffer(texture);
        EXPECT_TRUE(log.Contains("has already been released"));
    }
    EXPECT_EQ(1u, ThePool().GetFreeCount());
    // The one that was released (A) goes to a new user; a stale release by
    // the old user while someone else released B in between must not put
    // A back while its new user still holds it.
    RenderTexture* other = Take(16, 16);
    // Makes another texture the most recently released one, so comparing against the last release
    // alone would not catch the stale call below.
    ThePool().ReleaseTempBuffer(other);
    {
        ScopedLogCapture log;
        ThePool().ReleaseTempBuffer(texture);
        EXPECT_TRUE(log.Contains("has already been released"));
    }
    // Had the texture been filed twice, both of these requests would return it.
    RenderTexture* a = Take();
    RenderTexture* b = Take();
    EXPECT_EQ(texture, a);
    EXPECT_NE(a, b) << "one texture handed to two users";
}

TEST_F(RenderBufferManagerTest, ReleasingANonTemporaryTextureIsAnError)
{
    StartDevice();
    RenderTexture* own = NewTexture(Desc(16, 16));
    ScopedLogCapture log;
    ThePool().ReleaseTempBuffer(own);
    // Releasing null is silently ignored: the log holds a single line, the one for the texture
    // that the pool did not create.
    ThePool().ReleaseTempBuffer(nullptr);
    EXPECT_TRUE(log.Contains("Attempting to release a non-temporary RenderTexture as a temporary texture."));
    EXPECT_EQ(1u, log.GetLines().size());
    EXPECT_EQ(0u, ThePool().GetFreeCount());
}

TEST_F(RenderBufferManagerTest, APooledTextureDestroyedElsewhereLeavesThePool)
{
    StartDevice();
    RenderTexture* freeOne = Take();
    RenderTexture* kept = Take();
    RenderTexture* taken = Take(16, 16);
    ThePool().ReleaseTempBuffer(kept);
    ThePool().ReleaseTempBuffer(freeOne);  // ring head
    // Destroys the texture that would be handed out next. The pool must unlink it, or the next
    // request would return a dead pointer.
    DestroySingleObject(freeOne);
    EXPECT_EQ(1u, ThePool().GetFreeCount());
    RenderTexture* next = Take();
    ASSERT_NE(nullptr, next);
    EXPECT_EQ(kept, next);
    // The group is empty by now, so this one is newly created.
    RenderTexture* fresh = Take();
    ASSERT_NE(nullptr, fresh);
    EXPECT_TRUE(Alive(fresh->GetInstanceID()));
    DestroySingleObject(taken);
    // Three were taken, and destroying one from outside leaves next and fresh.
    EXPECT_EQ(2u, ThePool().GetTakenCount());
    ThePool().ReleaseTempBuffer(next);
    ThePool().ReleaseTempBuffer(fresh);
    // With a limit of 0, the first collection already destroys every free texture.
    GetRenderBufferManagerPtr()->GarbageCollect(0);
    EXPECT_EQ(0u, ThePool().GetFreeCount());
    EXPECT_EQ(0u, ThePool().GetTakenCount());
}

TEST_F(RenderBufferManagerTest, SRGBChangeOnATakenTextureKeepsItsKey)
{
    StartDevice();
    Texture::SetActiveColorSpace(kLinearColorSpace);
    RenderTexture* texture = Take();
    {
        ScopedLogCapture log;
        texture->SetSRGBReadWrite(true);
        EXPECT_TRUE(log.Contains("Setting sRGB mode of already created render texture is not supported!"));
    }
    ThePool().ReleaseTempBuffer(texture);
    // Release must file the texture under the descriptor of the original request, or this
    // identical request would miss it.
    EXPECT_EQ(texture, Take()) << "filed under the descriptor it was asked for";
}

TEST_F(RenderBufferManagerTest, SizeFromTheCameraViewport)
{
    StartDevice();
    EXPECT_EQ(nullptr, Take(-1, -1)) << "no camera";
    // The current environment is read, changed and written back, so its other settings are kept.
    RenderTargetEnvironment env = GetRenderTargetEnvironment();
    env.getCurrentCameraPixelViewport = [](RectInt& viewport) {
        viewport = RectInt(0, 0, 300, 200);
        return true;
    };
    SetRenderTargetEnvironment(env);
    struct Case
    {
        int width, height, expectedWidth, expectedHeight;
    };
    // A negative size -n means the viewport size divided by n, rounded down, and 0 means the full
    // size: -3 gives 200 / 3 = 66 and -4 gives 300 / 4 = 75. A positive size is used as it is.
    const Case cases[] = {{-1, -1, 300, 200}, {256, -2, 300, 100}, {0, -3, 300, 66}, {-4, 0, 75, 200}};
    for (const Case& c : cases)
    {
        RenderTexture* texture = Take(c.width, c.height);
        ASSERT_NE(nullptr, texture);
        EXPECT_EQ(c.expectedWidth, texture->GetDataWidth()) << c.width << "," << c.height;
        EXPECT_EQ(c.expectedHeight, texture->GetDataHeight()) << c.width << "," << c.height;
    }
    EXPECT_EQ(nullptr, Take(-1, -1, Pool::kTempFlagCubemap)) << "a cube needs a size";
}

TEST_F(RenderBufferManagerTest, InvalidRequestsGiveNull)
{
    StartDevice();
    // The default 64x32 is refused because cube faces must be square; 64x64 succeeds below.
    EXPECT_EQ(nullptr, Take(64, 32, Pool::kTempFlagCubemap));
    EXPECT_EQ(nullptr, ThePool().GetTempBuffer(16, 16, kDepthFormatNone, kFormatRGBA8_UNorm, kFormatNone, Pool::kTempFlagNone, kVRTextureUsageNone, 0,
                                                kRTMemorylessNone));
    RenderTexture* cube = Take(64, 64, Pool::kTempFlagCubemap);
    ASSERT_NE(nullptr, cube);
    EXPECT_EQ(kTexDimCUBE, cube->GetDimension());
}

TEST_F(RenderBufferManagerTest, ScriptRequestsAreNotCreatedAndAreDiscardedOnReuse)
{
    StartDevice();
    RenderTexture* texture = Take(32, 32, Pool::kTempFlagCreatedFromScript);
    // A request with the script flag leaves creation to the caller, whereas a plain request
    // returns a texture that is already created.
    EXPECT_FALSE(texture->IsCreated());
    ASSERT_TRUE(texture->Create());
    ThePool().ReleaseTempBuffer(texture);
    // Drops the calls made by Create and the release, so that the count covers the reuse alone.
    Recorder().ClearCalls();
    EXPECT_EQ(texture, Take(32, 32, Pool::kTempFlagCreatedFromScript));
    EXPECT_EQ(2u, Recorder().CountCalls("DiscardContents")) << "colour and depth";
    ThePool().ReleaseTempBuffer(texture);
    EXPECT_EQ(texture, Take(32, 32)) << "the script flag follows the request, not the key";
    // The reused texture loses the flag because this request did not set it.
    EXPECT_EQ(0u, texture->GetRenderTextureDesc().flags & kRTFlagCreatedFromScript);
}

TEST_F(RenderBufferManagerTest, CleanupDestroysFreeAndTakenTextures)
{
    StartDevice();
    // Only the ID is kept, as the texture stays taken and Cleanup destroys it anyway. Pointers
    // that users still hold are invalid after Cleanup.
    const int32_t taken = Take()->GetInstanceID();
    RenderTexture* released = Take(8, 8);
    const int32_t freeID = released->GetInstanceID();
    ThePool().ReleaseTempBuffer(released);
    GetRenderBufferManagerPtr()->Cleanup();
    EXPECT_FALSE(Alive(taken));
    EXPECT_FALSE(Alive(freeID));
    EXPECT_EQ(0u, ThePool().GetTakenCount());
    EXPECT_EQ(0u, ThePool().GetFreeCount());
}

TEST_F(RenderBufferManagerTest, BuffersAreReusedByKeyAndCollected)
{
    StartDevice();
    RenderBufferManager::Buffers& buffers = GetRenderBufferManagerPtr()->GetBuffers();
    GfxBuffer* vertex = buffers.GetTempBuffer(1024, kGfxBufferTargetVertex, 16);
    ASSERT_NE(nullptr, vertex);
    EXPECT_EQ(GfxBufferMode(1), vertex->GetMode());
    // A plain vertex buffer gets no compute ID, while the buffer with the other target below must
    // have one.
    EXPECT_EQ(0u, vertex->GetComputeBufferID());
    GfxBuffer* compute = buffers.GetTempBuffer(1024, GfxBufferTarget(0x10), 16);
    ASSERT_NE(nullptr, compute);
    EXPECT_NE(0u, compute->GetComputeBufferID());
    buffers.ReleaseTempBuffer(vertex);
    {
        ScopedLogCapture log;
        buffers.ReleaseTempBuffer(vertex);
        EXPECT_TRUE(log.Contains("already been released"));
    }
    buffers.ReleaseTempBuffer(compute);
    EXPECT_EQ(2u, buffers.GetFreeCount());
    EXPECT_EQ(vertex, buffers.GetTempBuffer(1024, kGfxBufferTargetVertex, 16));
    // Only the last argument differs, 32 against 16, and that is enough for a separate buffer.
    GfxBuffer* other = buffers.GetTempBuffer(1024, kGfxBufferTargetVertex, 32);
    EXPECT_NE(vertex, other);
    buffers.ReleaseTempBuffer(vertex);
    buffers.ReleaseTempBuffer(other);
    // Three buffers are free at this point: compute, vertex and other. No collection ran between
    // their releases, so they age together and all three go in the 16th.
    const size_t live = Recorder().GetLiveBufferCount();
    for (int frame = 0; frame < 15; ++frame)
        buffers.GarbageCollect(15);
    EXPECT_EQ(live, Recorder().GetLiveBufferCount());
    buffers.GarbageCollect(15);
    EXPECT_EQ(live - 3, Recorder().GetLiveBufferCount());
    EXPECT_EQ(0u, buffers.GetFreeCount());
}

TEST_F(RenderBufferManagerTest, StereoTargetsShareOrSplitByUsage)
{
    StartDevice();
    RenderTextureDesc desc = Desc(32, 32);
    desc.vrUsage = kVRTextureUsageTwoEyes;
    {
        // The inner scope ends the object's life before the taken count is checked.
        StereoRenderTexture shared;
        shared.AllocateTemp(desc);
        ASSERT_FALSE(shared.IsEmpty());
        EXPECT_EQ(shared.GetEyeTexture(kStereoscopicEyeLeft), shared.GetEyeTexture(kStereoscopicEyeRight));
        ScopedLogCapture log;
        RenderTexture* first = shared.GetEyeTexture(kStereoscopicEyeLeft);
        // A second allocation is refused with a log line and keeps the first texture; replacing it
        // would leave that one taken for good.
        shared.AllocateTemp(desc);
        EXPECT_TRUE(log.Contains("StereoRenderTexture already allocated."));
        EXPECT_EQ(first, shared.GetEyeTexture(kStereoscopicEyeLeft));
    }
    EXPECT_EQ(0u, ThePool().GetTakenCount()) << "the destructor gives them back";
    // With one-eye usage each eye gets its own texture, so two are taken from the pool.
    desc.vrUsage = kVRTextureUsageOneEye;
    StereoRenderTexture split;
    split.AllocateTemp(desc);
    EXPECT_NE(split.GetEyeTexture(kStereoscopicEyeLeft), split.GetEyeTexture(kStereoscopicEyeRight));
    EXPECT_EQ(2u, ThePool().GetTakenCount());
    split.ReleaseTemp();
    EXPECT_TRUE(split.IsEmpty());
    ScopedLogCapture log;
    // The object is already empty, so this release only logs and hands nothing back to the pool.
    split.ReleaseTemp();
    EXPECT_TRUE(log.Contains("Can't release a temp StereoRenderTexture that is not allocated."));
}

TEST_F(RenderBufferManagerTest, ViewportOfAStereoTargetOutsideACameraIsTheTextureSize)
{
    StartDevice();
    // Stereo usage is switched on with no camera rendering, so the viewport has to fall back to
    // the texture size.
    ThePool().SetActiveVRUsage(2);
    RenderTexture* texture = Take(40, 20);
    RenderTexture* textures[1] = {texture};
    GfxRenderTargetSetup setup = RenderTexture::MakeRenderTargetSetup(texture, 0, -1, 0, 0);
    ASSERT_TRUE(RenderTexture::SetActive(setup, textures, 0));
    EXPECT_EQ(RectInt(0, 0, 40, 20), Device().GetViewport());
    // The setting lives in the shared pool and would otherwise carry over into later tests.
    ThePool().SetActiveVRUsage(0);
}
} // namespace RenderBufferManagerTestsFile
