// Services around render textures: lower-resolution blit textures, a render
// texture as a global shader property, the device's reload hooks, and the
// pool work the player loop and the engine's stop run.
#include "Runtime/Graphics/Tests/RenderTextureTestSupport.h"

#include "Runtime/GfxDevice/TextureIdMap.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/GraphicsLoopHooks.h"
#include "Runtime/Graphics/LowerResBlitTexture.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

// Its own namespace: test files share translation units in unity builds.
namespace RenderTextureServicesTestsFile
{

TEST_F(RenderTextureTest, LowerResBlitTextureWrapsAForeignTextureAndOnlyDetachesItsId)
{
    StartDevice();
    LowerResBlitTexture* texture = Object::Produce<LowerResBlitTexture>();
    ASSERT_NE(nullptr, texture);
    EXPECT_STREQ("LowerResBlitTexture", texture->GetType()->GetName());
    EXPECT_EQ(0, texture->GetDataWidth());
    EXPECT_EQ(0, texture->GetDataHeight());
    EXPECT_EQ(kTexDim2D, texture->GetDimension());
    texture->SetDataSize(320, 240);
    EXPECT_EQ(320, texture->GetGPUWidth());
    uint8_t pixels[4] = {};
    ImageReference view(1, 1, 4, kFormatRGBA8_UNorm, pixels);
    EXPECT_FALSE(texture->ExtractImageImpl(view, kImageBlitCopy));

    const TextureID id = texture->GetTextureID();
    ASSERT_TRUE(id.IsValid());
    TextureIdMap::UpdateTexture(id, 0x1234);
    Recorder().ClearCalls();
    texture->UploadToGfxDevice();
    texture->ApplySettings();
    DestroySingleObject(texture);
    EXPECT_EQ(0, TextureIdMap::QueryNativeTexture(id));
    // The GPU texture is its owner's: never deleted, never uploaded.
    EXPECT_TRUE(Recorder().GetCalls("DeleteTexture").empty());
    EXPECT_TRUE(Recorder().GetCalls("SetTextureSamplingParams").empty());
    EXPECT_TRUE(Recorder().GetTextureUploads(id).empty());
}

TEST_F(RenderTextureTest, SetGlobalPropertyBindsTheTextureWithoutAuxiliaryVectors)
{
    StartDevice();
    RenderTextureDesc desc = Desc(64, 32);
    desc.vrUsage = 0;
    RenderTexture* texture = NewTexture(desc);
    ASSERT_TRUE(texture->Create());
    ShaderPropertySheet sheet(kMemDefault);
    const ZezadoDad::FastPropertyName name("_GlobalTarget");
    texture->SetGlobalProperty(name, sheet);
    const int offset = sheet.FindPropertyOffset(name, kShaderPropertyTexture);
    ASSERT_GE(offset, 0);
    const ShaderPropertySheet::TextureProperty* value = sheet.GetValueAt<ShaderPropertySheet::TextureProperty>(uint32_t(offset));
    EXPECT_EQ(texture->GetTextureID(), value->texEnv.m_TextureID);
    EXPECT_EQ(kTexDim2D, value->texEnv.m_TexDim);
    EXPECT_EQ(-1, value->scaleOffsetIndex);
    EXPECT_EQ(-1, value->texelSizeIndex);
    EXPECT_EQ(-1, value->hdrDecodeIndex);
    // A second call replaces the record rather than adding one.
    RenderTexture* other = NewTexture(desc);
    other->SetGlobalProperty(name, sheet);
    EXPECT_EQ(offset, sheet.FindPropertyOffset(name, kShaderPropertyTexture));
    EXPECT_EQ(other->GetTextureID(), sheet.GetValueAt<ShaderPropertySheet::TextureProperty>(uint32_t(offset))->texEnv.m_TextureID);
}

TEST_F(RenderTextureTest, DeviceReloadReleasesEveryRenderTexture)
{
    StartDevice();
    RenderTexture* a = NewTexture(Desc(16, 16));
    RenderTexture* b = NewTexture(Desc(32, 8));
    ASSERT_TRUE(a->Create());
    ASSERT_TRUE(b->Create());
    RenderTexture::InstallDeviceReloadHooks();
    GfxDevice::CommonReloadResources(1);
    EXPECT_FALSE(a->IsCreated());
    EXPECT_FALSE(b->IsCreated());
    // Recreated on demand afterwards.
    EXPECT_TRUE(a->Create());
    RenderTexture::CleanupClass();
    GfxDevice::CommonReloadResources(1);
    EXPECT_TRUE(a->IsCreated());
    // Leave the hooks as the engine's class set-up has them.
    RenderTexture::InstallDeviceReloadHooks();
}

TEST_F(RenderTextureTest, LoopHooksCollectThePoolByAgeAfterSceneLoadsAndAtShutdown)
{
    StartDevice();
    RenderBufferManager::Textures& pool = GetRenderBufferManagerPtr()->GetTextures();
    auto alive = [](int32_t id) { return Object::IDToPointer(id) != nullptr; };
    RenderTexture* texture = pool.GetTempBuffer(Desc(16, 16));
    ASSERT_NE(nullptr, texture);
    const int32_t id = texture->GetInstanceID();
    pool.ReleaseTempBuffer(texture);
    // The per-frame hook keeps a free texture through 15 collections and
    // destroys it in the 16th.
    for (int frame = 0; frame < graphicsloop::kTemporaryPoolFrameLimit; ++frame)
        graphicsloop::PlayerCleanupCachedData();
    EXPECT_TRUE(alive(id));
    graphicsloop::PlayerCleanupCachedData();
    EXPECT_FALSE(alive(id));

    // A scene load collects every free texture at once; a taken one stays.
    RenderTexture* free = pool.GetTempBuffer(Desc(16, 16));
    RenderTexture* taken = pool.GetTempBuffer(Desc(8, 8));
    const int32_t freeID = free->GetInstanceID(), takenID = taken->GetInstanceID();
    pool.ReleaseTempBuffer(free);
    graphicsloop::CleanupAfterSceneLoad();
    EXPECT_FALSE(alive(freeID));
    EXPECT_TRUE(alive(takenID));
    // Shutdown takes every pooled texture, taken or not.
    graphicsloop::CleanupAtShutdown();
    EXPECT_FALSE(alive(takenID));
    // Without a manager the hooks do nothing.
    RenderBufferManager::CleanupRenderBufferManager();
    graphicsloop::PlayerCleanupCachedData();
    graphicsloop::CleanupAfterSceneLoad();
    graphicsloop::CleanupAtShutdown();
    graphicsloop::UpdateAsyncReadbackManager();
}
} // namespace RenderTextureServicesTestsFile
