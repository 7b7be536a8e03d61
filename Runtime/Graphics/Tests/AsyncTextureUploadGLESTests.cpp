// Textures whose pixels stay in a resource file, uploaded through the
// asynchronous upload manager onto the OpenGL ES device (Mesa through
// surfaceless EGL): a real file on disk read by the asynchronous read
// manager, the device pass run on the test's thread (which holds the
// context), and each uploaded level read back by copying it into a render
// texture. Every quadrant of every level and face has its own colour, so a
// level taken from the wrong place in the file, a face swapped with another,
// a flip or a wrong mip skip fails.
#include "Runtime/Graphics/Tests/RenderTextureGLESFixture.h"

#include "Runtime/BaseClasses/Tests/SerializedFormSupport.h"
#include "Runtime/File/AsyncReadManager.h"
#include "Runtime/GfxDevice/AsyncUploadManager.h"
#include "Runtime/Graphics/AsyncTextureUpload.h"
#include "Runtime/Graphics/CubemapTexture.h"
#include "Runtime/Graphics/Tests/Texture2DForms.h"
#include "Runtime/Graphics/Tests/ThreadedCreationTestSupport.h"
#include "Runtime/GfxDevice/TextureIdMap.h"
#include "Runtime/GfxDevice/opengles/ThreadedTexturesGLES.h"
#include "Runtime/Serialize/SafeBinaryRead.h"
#include "Runtime/VirtualFileSystem/FileSystem.h"
#include "Platform/Foundation/HostFolders.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unistd.h>

// Its own namespace: test files share translation units in unity builds.
namespace AsyncTextureUploadGLESTestsFile
{

using namespace rendertexturegles;

namespace
{
    // The RGBA8 texel of one quadrant (0 bottom-left, 1 bottom-right,
    // 2 top-left, 3 top-right) of one level of one face: distinct for every
    // triple that a test looks at.
    struct Texel
    {
        uint8_t r, g, b, a;
    };
    Texel QuadrantTexel(int face, int level, int quadrant)
    {
        return { uint8_t(10 + 40 * face), uint8_t(20 + 60 * quadrant), uint8_t(30 + 50 * level), 255 };
    }

    // One level of size x size RGBA32 texels, row 0 at the bottom as GL
    // takes it.
    void AppendLevel(std::vector<uint8_t>& bytes, int size, int face, int level)
    {
        const int half = std::max(size / 2, 1);
        for (int y = 0; y < size; ++y)
        {
            for (int x = 0; x < size; ++x)
            {
                const Texel t = QuadrantTexel(face, level, (y >= half && size > 1 ? 2 : 0) + (x >= half && size > 1 ? 1 : 0));
                bytes.insert(bytes.end(), { t.r, t.g, t.b, t.a });
            }
        }
    }

    // A whole mip chain of one face.
    std::vector<uint8_t> Chain(int size, int mipCount, int face)
    {
        std::vector<uint8_t> bytes;
        for (int level = 0; level < mipCount; ++level)
            AppendLevel(bytes, std::max(size >> level, 1), face, level);
        return bytes;
    }

    class AsyncTextureUploadGLESTest : public RenderTextureGLESTest
    {
    protected:
        void SetUp() override
        {
            RenderTextureGLESTest::SetUp();
            if (HasFatalFailure())
                return;
            char folder[] = "/tmp/async-upload-gles-XXXXXX";
            ASSERT_NE(nullptr, mkdtemp(folder));
            m_Folder = folder;
            m_Path = m_Folder + "/textures.resS";
            // The reader opens files through the file system.
            if (GetFileSystem() == nullptr)
            {
                foundation::ResetHostFolders();
                foundation::SetSandboxRoot((m_Folder + "/sandbox").c_str());
                foundation::SetMainBundlePath((m_Folder + "/App.app").c_str());
                FileSystem::Start();
                ASSERT_NE(GetFileSystem(), nullptr);
                m_StartedFileSystem = true;
            }
            if (!IsAsyncReadManagerInitialized())
            {
                InitializeAsyncReadManager();
                m_StartedReader = true;
            }
            SetAsyncUploadManager(&m_Manager);
        }

        void TearDown() override
        {
            for (Texture* texture : m_FileTextures)
                DestroySingleObject(texture);
            m_FileTextures.clear();
            // The deletions queued behind the uploads run on the device.
            if (m_Device != nullptr)
                Pass();
            SetAsyncUploadManager(nullptr);
            m_Manager.Shutdown();
            AsyncReadForceCloseFile(core::string(m_Path.c_str()));
            if (m_StartedReader)
                CleanupAsyncReadManager();
            if (m_StartedFileSystem)
            {
                FileSystem::Shutdown();
                foundation::SetSandboxRoot(nullptr);
                foundation::SetMainBundlePath(nullptr);
                foundation::ResetHostFolders();
            }
            if (!m_Folder.empty())
            {
                const std::string command = "chmod -R u+rwx '" + m_Folder + "' 2>/dev/null; rm -rf '" + m_Folder + "'";
                EXPECT_EQ(0, std::system(command.c_str()));
            }
            RenderTextureGLESTest::TearDown();
        }

        void Pass() { m_Manager.AsyncResourceUpload(*m_Device, 1000, AsyncUploadManagerSettings()); }

        // Runs device passes until the fence completes (the reads finish on
        // the reading thread); false after ten seconds.
        bool UploadUntilDone(AsyncFence fence)
        {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!m_Manager.HasCompleted(fence))
            {
                if (std::chrono::steady_clock::now() > deadline)
                    return false;
                Pass();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            return true;
        }

        // Writes the resource file: `bytes` at `offset`.
        void WriteFile(uint32_t offset, const std::vector<uint8_t>& bytes)
        {
            FILE* file = std::fopen(m_Path.c_str(), "wb");
            ASSERT_NE(nullptr, file);
            const std::vector<uint8_t> lead(offset, 0xEE);
            ASSERT_EQ(lead.size(), std::fwrite(lead.data(), 1, lead.size(), file));
            ASSERT_EQ(bytes.size(), std::fwrite(bytes.data(), 1, bytes.size(), file));
            std::fclose(file);
        }

        // A non-readable RGBA32 texture (of `Kind`) whose pixels lie at
        // `offset` of the resource file.
        template<class Kind>
        Kind* FileTexture(int size, int mipCount, int imageCount, uint32_t offset)
        {
            texforms::Texture2DForm<2> form;
            form.name = "file texture";
            form.width = form.height = size;
            form.format = kTexFormatRGBA32;
            form.mipCount = mipCount;
            form.readable = false;
            form.imageCount = imageCount;
            form.completeImageSize = int32_t(CalculateImageSizeWithMipCount(size, size, kTexFormatRGBA32, mipCount));
            form.streamData.offset = offset;
            form.streamData.size = uint32_t(form.completeImageSize) * uint32_t(imageCount);
            form.streamData.path = m_Path.c_str();
            const dynamic_array<uint8_t> bytes = WriteForm(form);
            TypeTree tree = MakeTypeTree<texforms::Texture2DForm<2>>();
            Kind* texture = Object::Produce<Kind>();
            SafeBinaryRead read(tree, bytes.data(), bytes.size());
            texture->VirtualRedirectTransfer(read);
            m_FileTextures.push_back(texture);
            return texture;
        }

        // Copies one level of one face (element) of the uploaded texture into
        // a render texture of its size and checks the centre texel of each
        // quadrant.
        void ExpectLevel(TextureID source, int element, int mip, int size, int face, int level, const std::string& what)
        {
            RenderTexture* target = NewTexture(size, size);
            ASSERT_TRUE(target->Create()) << what;
            m_Device->CopyTexture(source, element, mip, 1, target->GetTextureID(), 0, 0, 1);
            ASSERT_TRUE(RenderTexture::SetActive(target)) << what;
            std::vector<uint8_t> pixels(size_t(size) * size * 4, 0x55);
            ImageReference image(size, size, size * 4, kFormatRGBA8_UNorm, pixels.data());
            ASSERT_TRUE(m_Device->ReadbackImage(image, 0, 0, size, size, 0, 0)) << what;
            const int at[2] = { size / 4, size * 3 / 4 };
            for (int quadrant = 0; quadrant < 4; ++quadrant)
            {
                const uint8_t* p = &pixels[(size_t(at[quadrant / 2]) * size + at[quadrant % 2]) * 4];
                const Texel t = QuadrantTexel(face, level, quadrant);
                EXPECT_EQ(t.r, p[0]) << what << ", quadrant " << quadrant << " (red tells the face)";
                EXPECT_EQ(t.g, p[1]) << what << ", quadrant " << quadrant << " (green tells the quadrant)";
                EXPECT_EQ(t.b, p[2]) << what << ", quadrant " << quadrant << " (blue tells the level)";
                EXPECT_EQ(t.a, p[3]) << what << ", quadrant " << quadrant;
            }
            RenderTexture::SetBackbufferActive();
        }

        AsyncUploadManager m_Manager;
        std::string m_Folder;
        std::string m_Path;
        bool m_StartedReader = false;
        bool m_StartedFileSystem = false;
        std::vector<Texture*> m_FileTextures;
    };
}

// A 2D texture with mips, read whole and with its top level skipped: the
// device holds the file's levels from the first kept one on.
TEST_F(AsyncTextureUploadGLESTest, TwoDimensionalLevelsArriveFromTheFile)
{
    const int size = 32, mips = 6;
    const uint32_t offset = 4096;
    WriteFile(offset, Chain(size, mips, 0));
    for (uint32_t skip : { 0u, 1u })
    {
        const std::string what = "skip " + std::to_string(skip);
        Texture2D* texture = FileTexture<Texture2D>(size, mips, 1, offset);
        const AsyncFence fence = texture->BeginAsyncUpload(skip);
        ASSERT_TRUE(fence.IsValid()) << what;
        ASSERT_TRUE(UploadUntilDone(fence)) << what;
        ASSERT_FALSE(m_Manager.HasFailed(fence)) << what;
        const int top = size >> skip;
        ExpectLevel(texture->GetTextureID(), 0, 0, top, 0, int(skip), what + ", level 0");
        ExpectLevel(texture->GetTextureID(), 0, 1, top / 2, 0, int(skip) + 1, what + ", level 1");
    }
}

// A cubemap read whole and with a mip skip (the trimming job): every face
// lands on its own face, from the first kept level on.
TEST_F(AsyncTextureUploadGLESTest, CubemapFacesArriveOnTheirFaces)
{
    const int size = 32, mips = 6;
    const uint32_t offset = 512;
    std::vector<uint8_t> faces;
    for (int face = 0; face < 6; ++face)
    {
        const std::vector<uint8_t> chain = Chain(size, mips, face);
        faces.insert(faces.end(), chain.begin(), chain.end());
    }
    WriteFile(offset, faces);
    for (uint32_t skip : { 0u, 1u })
    {
        Cubemap* cubemap = FileTexture<Cubemap>(size, mips, 6, offset);
        const AsyncFence fence = cubemap->BeginAsyncUpload(skip);
        ASSERT_TRUE(fence.IsValid()) << "skip " << skip;
        ASSERT_TRUE(UploadUntilDone(fence)) << "skip " << skip;
        ASSERT_FALSE(m_Manager.HasFailed(fence)) << "skip " << skip;
        const int top = size >> skip;
        for (int face = 0; face < 6; ++face)
        {
            const std::string what = "skip " + std::to_string(skip) + ", face " + std::to_string(face);
            ExpectLevel(cubemap->GetTextureID(), face, 0, top, face, int(skip), what + ", level 0");
            ExpectLevel(cubemap->GetTextureID(), face, 1, top / 2, face, int(skip) + 1, what + ", level 1");
        }
    }
}

// Threaded creation on the real driver: the textures are made and filled on
// shared contexts by job workers (or by the reading thread when there are
// none), two at a time, and the device context sees every level of every
// quadrant once the upload is done, after waiting on each creation's fence.
TEST_F(AsyncTextureUploadGLESTest, TexturesCreatedOffTheDeviceThreadArriveWhole)
{
    ThreadedTexturesGLES* threaded = static_cast<GfxDeviceGLES*>(m_Device)->GetThreadedTextures();
    ASSERT_NE(nullptr, threaded);
    ASSERT_TRUE(GetGraphicsCaps().hasThreadedTextureCreation);
    const int size = 32, mips = 6;
    const uint32_t offset = 2048;
    WriteFile(offset, Chain(size, mips, 0));
    threadedcreation::ScopedSwitch on(true);
    for (const bool workers : { true, false })
    {
        threadedcreation::ScopedJobWorkers jobs(workers);
        const uint64_t waitedBefore = threaded->GetFencesWaited();
        // Both pending at once, one with its top level skipped.
        Texture2D* first = FileTexture<Texture2D>(size, mips, 1, offset);
        Texture2D* second = FileTexture<Texture2D>(size, mips, 1, offset);
        const AsyncFence firstFence = first->BeginAsyncUpload(0);
        const AsyncFence secondFence = second->BeginAsyncUpload(1);
        ASSERT_TRUE(firstFence.IsValid());
        ASSERT_TRUE(secondFence.IsValid());
        ASSERT_TRUE(UploadUntilDone(firstFence));
        ASSERT_TRUE(UploadUntilDone(secondFence));
        ASSERT_FALSE(m_Manager.HasFailed(firstFence));
        ASSERT_FALSE(m_Manager.HasFailed(secondFence));
        EXPECT_EQ(waitedBefore + 2, threaded->GetFencesWaited()) << "each texture was created off the device thread and waited for";
        EXPECT_EQ(0u, threaded->GetPendingCount());
        const std::string what = workers ? "job workers" : "reading thread";
        for (int level = 0; level < 3; ++level)
            ExpectLevel(first->GetTextureID(), 0, level, size >> level, 0, level, what + ", first, level " + std::to_string(level));
        for (int level = 0; level < 2; ++level)
            ExpectLevel(second->GetTextureID(), 0, level, size >> (level + 1), 0, level + 1, what + ", second, level " + std::to_string(level));
        EXPECT_NE(0, TextureIdMap::QueryNativeTexture(first->GetTextureID())) << "the GL texture sits on the texture's own handle";
    }
    EXPECT_GE(threaded->GetContextCount(), 1u);
}

// Destroying a texture whose creation is still pending deletes it once the
// creation was integrated; nothing stays behind in the device.
TEST_F(AsyncTextureUploadGLESTest, ATextureDestroyedWhileItsCreationIsPending)
{
    ThreadedTexturesGLES* threaded = static_cast<GfxDeviceGLES*>(m_Device)->GetThreadedTextures();
    ASSERT_NE(nullptr, threaded);
    const int size = 16, mips = 5;
    const uint32_t offset = 64;
    WriteFile(offset, Chain(size, mips, 0));
    threadedcreation::ScopedSwitch on(true);
    threadedcreation::ScopedJobWorkers jobs(true);
    Texture2D* texture = FileTexture<Texture2D>(size, mips, 1, offset);
    const TextureID own = texture->GetTextureID();
    const size_t texturesBefore = static_cast<GfxDeviceGLES*>(m_Device)->GetTextures().GetCount();
    const AsyncFence fence = texture->BeginAsyncUpload(0);
    ASSERT_TRUE(fence.IsValid());
    m_FileTextures.clear();
    DestroySingleObject(texture);
    ASSERT_TRUE(UploadUntilDone(fence));
    // The deletion queued behind the upload.
    for (int i = 0; i < 20 && static_cast<GfxDeviceGLES*>(m_Device)->GetTextures().Find(own) != nullptr; ++i)
        Pass();
    EXPECT_EQ(nullptr, static_cast<GfxDeviceGLES*>(m_Device)->GetTextures().Find(own));
    EXPECT_EQ(texturesBefore, static_cast<GfxDeviceGLES*>(m_Device)->GetTextures().GetCount());
    EXPECT_EQ(0u, threaded->GetPendingCount());
    EXPECT_EQ(0, TextureIdMap::QueryNativeTexture(own));
}

// When EGL refuses a shared context, the device says no and the texture is
// uploaded on the device thread as usual; nothing fails.
TEST_F(AsyncTextureUploadGLESTest, ARefusedSharedContextFallsBackToTheUsualUpload)
{
    ThreadedTexturesGLES* threaded = static_cast<GfxDeviceGLES*>(m_Device)->GetThreadedTextures();
    ASSERT_NE(nullptr, threaded);
    struct ScopedRefusal
    {
        ScopedRefusal() { ThreadedTexturesGLES::SetRefuseContextsForTests(true); }
        ~ScopedRefusal() { ThreadedTexturesGLES::SetRefuseContextsForTests(false); }
    } refusal;
    const int size = 16, mips = 5;
    const uint32_t offset = 128;
    WriteFile(offset, Chain(size, mips, 0));
    threadedcreation::ScopedSwitch on(true);
    Texture2D* texture = FileTexture<Texture2D>(size, mips, 1, offset);
    ScopedLogCapture log;
    const AsyncFence fence = texture->BeginAsyncUpload(0);
    ASSERT_TRUE(fence.IsValid());
    ASSERT_TRUE(UploadUntilDone(fence));
    EXPECT_FALSE(m_Manager.HasFailed(fence));
    EXPECT_FALSE(log.Contains("AsyncResourceUpload failed."));
    EXPECT_EQ(0u, threaded->GetFencesWaited());
    EXPECT_EQ(0u, threaded->GetContextCount());
    ExpectLevel(texture->GetTextureID(), 0, 0, size, 0, 0, "level 0");
    ExpectLevel(texture->GetTextureID(), 0, 1, size / 2, 0, 1, "level 1");
}

// A texture created off the device thread but never integrated (its upload
// was dropped) is deleted with the device; a creation the device cannot
// store (past the context's size limit, or more levels than the size has)
// is refused without leaving anything.
TEST_F(AsyncTextureUploadGLESTest, CreationsNeverIntegratedOrRefusedLeaveNothing)
{
    GfxDeviceGLES* device = static_cast<GfxDeviceGLES*>(m_Device);
    ThreadedTexturesGLES* threaded = device->GetThreadedTextures();
    ASSERT_NE(nullptr, threaded);
    const std::vector<uint8_t> pixels = Chain(8, 4, 0);
    const TextureID id = m_Device->CreateTextureID();
    TextureCreateData* kept = nullptr;
    TextureCreateData* tooManyLevels = nullptr;
    TextureCreateData* tooLarge = nullptr;
    std::thread creator([&] {
        kept = m_Device->CreateTexture2DThreaded(id, kTexDim2D, pixels.data(), int(pixels.size()), 8, 8, kFormatRGBA8_UNorm, 4, TextureUploadFlags(0),
                                                 TextureUsageMode(0));
        tooManyLevels = m_Device->CreateTexture2DThreaded(id, kTexDim2D, pixels.data(), int(pixels.size()), 8, 8, kFormatRGBA8_UNorm, 5,
                                                          TextureUploadFlags(0), TextureUsageMode(0));
        tooLarge = m_Device->CreateTexture2DThreaded(id, kTexDim2D, pixels.data(), int(pixels.size()), 1 << 20, 8, kFormatRGBA8_UNorm, 1,
                                                     TextureUploadFlags(0), TextureUsageMode(0));
    });
    creator.join();
    EXPECT_NE(nullptr, kept);
    EXPECT_EQ(nullptr, tooManyLevels);
    EXPECT_EQ(nullptr, tooLarge);
    EXPECT_EQ(1u, threaded->GetPendingCount());
    EXPECT_EQ(nullptr, device->GetTextures().Find(id)) << "not the device's until integrated";
    // The fixture destroys the device: the kept texture goes with it (the
    // address sanitizer reports a record left behind).
    m_Device->FreeTextureID(id);
}
} // namespace AsyncTextureUploadGLESTestsFile
