// Textures whose pixels stay in a resource file, uploaded asynchronously onto
// the Metal device made by the engine's own device creation for the Metal
// renderer: the device offers threaded creation, so a job takes the record,
// the texture is made and filled off the id map and entered on the device
// thread, then moved to the texture's own id when that id already held one.
// Every level of the native texture must hold the file's bytes, on both
// roads and with the path switched off.
#include "Runtime/Graphics/Tests/TextureTestSupport.h"

#include "Runtime/BaseClasses/Tests/SerializedFormSupport.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/Testing/AsyncUploadScriptedReader.h"
#include "Runtime/GfxDevice/metal/GfxDeviceMetal.h"
#include "Runtime/GfxDevice/metal/MetalCaps.h"
#include "Runtime/GfxDevice/metal/Tests/MetalTestRig.h"
#include "Runtime/Graphics/AsyncTextureUpload.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/Tests/Texture2DForms.h"
#include "Runtime/Graphics/Tests/ThreadedCreationTestSupport.h"
#include "Runtime/Serialize/SafeBinaryRead.h"

#include <chrono>
#include <thread>

namespace AsyncTextureUploadMetalTestsFile
{
// Position of the level data in the resource file. The test expects each byte to equal the low
// eight bits of its file position, so the first texel byte should be 1000 & 0xFF = 232; a read
// that ignored the offset and began at position 0 would give 0 there.
constexpr uint32_t kFileOffset = 1000;

// Drives an upload by hand: reads stay pending in the scripted reader until the test or TearDown
// completes them, and the device side advances when Pass is called on the test's thread. Nothing
// moves in the background on its own, so a test has to begin the upload, complete the read and
// then run passes, in that order.
class AsyncTextureUploadMetalTest : public TextureTest
{
protected:
    void SetUp() override
    {
        TextureTest::SetUp();
        // Saved before the switch to direct mode, because TearDown restores it for the tests that
        // follow.
        m_PreviousMode = g_GfxThreadingMode;
        SetGfxThreadingMode(kGfxThreadingModeDirect);
        // Has to be in place before CreateGfxDevice, and TearDown resets it only after the device
        // is destroyed.
        m_Factory = std::make_unique<ScopedRecordingGfxDeviceFactory>(&MakeMetalGfxDevice, kGfxRendererMetal);
        m_Device = CreateGfxDevice(kGfxRendererMetal, kGfxCreateDeviceFlagsNone);
        ASSERT_NE(m_Device, nullptr);
        SetGfxDevice(m_Device);
        SetRealGfxDevice(m_Device);
        m_Manager = std::make_unique<AsyncUploadManager>();
        m_Manager->SetReadFunction(&ScriptedReader::Read);
        SetAsyncUploadManager(m_Manager.get());
        Pass();
    }
    void TearDown() override
    {
        // TearDown also runs when SetUp stopped at the device assertion; the manager was not made
        // then, and Pass would go through null pointers.
        if (m_Manager != nullptr)
        {
            // A test that stopped early can leave reads outstanding. They are completed here until
            // the reader has none left, so that the following pass and Shutdown don't meet a
            // pending read.
            while (m_Reader.CompleteNext(false))
            {
            }
            Pass();
            // The global pointer is cleared while the manager still exists, so it never dangles.
            SetAsyncUploadManager(nullptr);
            m_Manager->Shutdown();
            m_Manager.reset();
        }
        DestroyGfxDevice();
        DestroyRealGfxDevice();
        SetRealGfxDevice(nullptr);
        SetThreadedGfxDevice(nullptr);
        m_Factory.reset();
        SetGfxThreadingMode(m_PreviousMode);
        // Device and caps are globals that outlive the fixture; resetting them lets the next test
        // start from default state.
        metal::g_Device.reset();
        metal::g_MetalCaps = metal::MetalCaps();
        TextureTest::TearDown();
    }
    void Pass() { m_Manager->AsyncResourceUpload(*m_Device, 1000, AsyncUploadManagerSettings()); }
    // Polls with passes until the fence completes, giving up with false after ten seconds so a
    // lost upload fails the test instead of hanging it.
    bool PassUntilDone(AsyncFence fence)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!m_Manager->HasCompleted(fence))
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            Pass();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        // One more pass after completion, so work queued behind the upload gets its turn before
        // the caller looks at the texture.
        Pass();
        return true;
    }
    // A non-readable RGBA32 texture whose levels lie in the resource file.
    Texture2D* FileTexture(int size, int mips)
    {
        texforms::Texture2DForm<2> form;
        form.name = "area mask";
        form.width = form.height = size;
        form.format = kTexFormatRGBA32;
        form.mipCount = mips;
        form.imageCount = 1;
        form.completeImageSize = int32_t(CalculateImageSizeWithMipCount(size, size, kTexFormatRGBA32, mips));
        form.readable = false;
        form.streamData.offset = kFileOffset;
        form.streamData.size = uint32_t(form.completeImageSize);
        form.streamData.path = "archive:/texture.resS";
        const dynamic_array<uint8_t> bytes = WriteForm(form);
        TypeTree tree = MakeTypeTree<texforms::Texture2DForm<2>>();
        Texture2D* texture = Object::Produce<Texture2D>();
        SafeBinaryRead read(tree, bytes.data(), bytes.size());
        texture->VirtualRedirectTransfer(read);
        return texture;
    }

    // Declared first, so it is constructed before the other members and destroyed after them.
    metaltestrig::MetalHostRig m_Rig;
    GfxThreadingMode m_PreviousMode = kGfxThreadingModeDirect;
    std::unique_ptr<ScopedRecordingGfxDeviceFactory> m_Factory;
    GfxDevice* m_Device = nullptr;
    ScriptedReader m_Reader;
    std::unique_ptr<AsyncUploadManager> m_Manager;
};

TEST_F(AsyncTextureUploadMetalTest, FileLevelsArriveOnTheOwnIdByEveryRoad)
{
    ASSERT_TRUE(GetGraphicsCaps().hasThreadedTextureCreation) << "the Metal device offers threaded creation";
    struct Case
    {
        const char* what;
        bool threaded;
        bool ownIdLive; // the own id already names a native texture
        bool workers;
    };
    const Case cases[] = {
        {"threaded, on the own id", true, false, true},
        {"threaded, on a fresh id moved over", true, true, true},
        {"threaded without job workers", true, true, false},
        {"the usual upload", false, true, true},
    };
    GfxDeviceMetal* core = GetMetalGfxDeviceCore();
    ASSERT_NE(core, nullptr);
    for (const Case& c : cases)
    {
        // Both scopes end with the iteration, so one case's settings don't reach the next.
        threadedcreation::ScopedSwitch on(c.threaded);
        threadedcreation::ScopedJobWorkers jobs(c.workers);
        Texture2D* texture = FileTexture(16, 5);
        const TextureID own = texture->GetTextureID();
        std::shared_ptr<mtl::Texture> before;
        if (c.ownIdLive)
        {
            // A 4 x 4 texture with one level, unlike the 16 x 16 one with five that is uploaded
            // later: if it stayed on the id, the width check would fail.
            const std::vector<uint8_t> placeholder(4 * 4 * 4, 0x11);
            m_Device->UploadTexture2D(own, kTexDim2D, placeholder.data(), int(placeholder.size()), 4, 4, kFormatRGBA8_UNorm, 1,
                                      kUploadTextureDefault, kTexUsageNone);
            // Holding this reference keeps the placeholder alive, so the new texture can't reuse
            // its address and the pointer comparison below stays meaningful. It remains null when
            // the id held nothing.
            before = TexturesMetal::QueryMetalTexture(own, core->GetResourceVersion());
            ASSERT_NE(before, nullptr) << c.what;
        }
        const AsyncFence fence = texture->BeginAsyncUpload(0);
        ASSERT_TRUE(fence.IsValid()) << c.what;
        m_Reader.CompleteNextOnReaderThread(true);
        ASSERT_TRUE(PassUntilDone(fence)) << c.what;
        EXPECT_FALSE(m_Manager->HasFailed(fence)) << c.what;

        const std::shared_ptr<mtl::Texture> native = TexturesMetal::QueryMetalTexture(own, core->GetResourceVersion());
        ASSERT_NE(native, nullptr) << c.what;
        EXPECT_NE(native, before) << c.what << ": a new native texture";
        ASSERT_EQ(native->width(), 16) << c.what;
        ASSERT_EQ(native->levelCount(), 5) << c.what;
        // Runs on across the levels, which lie back to back from the largest down: level 0 starts
        // at 1000, level 1 at 1000 + 1024 = 2024, level 2 at 2280.
        uint64_t offset = kFileOffset;
        for (int level = 0; level < 5; ++level)
        {
            const int size = 16 >> level;
            std::vector<uint8_t> bytes(size_t(size) * size * 4);
            native->GetBytes(bytes.data(), size_t(size) * 4, mtl::Region::Make2D(0, 0, uint32_t(size), uint32_t(size)), level);
            // Asserting stops at the first wrong byte, so a misplaced level gives one message
            // rather than hundreds.
            for (size_t i = 0; i < bytes.size(); ++i)
                ASSERT_EQ(bytes[i], uint8_t((offset + i) & 0xFF)) << c.what << ", level " << level << ", byte " << i;
            offset += bytes.size();
        }
        DestroySingleObject(texture);
        core->GetTextures().DestroyUnusedTextureVersions(~uint64_t(0));
    }
}
} // namespace AsyncTextureUploadMetalTestsFile
