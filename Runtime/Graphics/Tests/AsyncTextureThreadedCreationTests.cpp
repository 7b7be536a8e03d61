// Asynchronously uploaded 2D textures created off the device thread, on the
// recording device answering yes to threaded creation: the device thread only
// integrates what a job created, moves it to the texture's own handle and
// applies the sampler settings; a refusal or a switched-off path uploads the
// usual way, and what arrives is what the usual upload would have sent.
#include "Runtime/Graphics/Tests/TextureTestSupport.h"

#include "Runtime/BaseClasses/Tests/SerializedFormSupport.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/Testing/AsyncUploadScriptedReader.h"
#include "Runtime/Graphics/AsyncTextureUpload.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/Tests/Texture2DForms.h"
#include "Runtime/Graphics/Tests/ThreadedCreationTestSupport.h"
#include "Runtime/Serialize/SafeBinaryRead.h"

#include <chrono>
#include <thread>

// Its own namespace: test files share translation units in unity builds.
namespace AsyncTextureThreadedCreationTestsFile
{

namespace
{
    // Not zero, so the bytes show whether the offset was honoured: the reader's byte at a file
    // position is that position's low eight bits, and the texture's first byte is therefore 1000 &
    // 0xFF = 232.
    constexpr uint32_t kFileOffset = 1000;

    // What the recording device is set up to say about threaded creation. The caps decide whether
    // it is asked at all, deviceSaysYes is its reply for a given texture, and failCreation makes
    // the creation itself fail after a yes.
    struct DeviceAnswer
    {
        bool deviceSaysYes = true;
        bool capsOffer = true;
        ThreadedTextureCreationSettings settings;
        bool failCreation = false;
    };

    // Each Start builds a new device and upload manager and Stop takes them down, so one test can
    // run many configurations, each with call records that begin empty.
    class AsyncTextureThreadedCreationTest : public TextureTest
    {
    protected:
        void TearDown() override
        {
            // Also covers a test that left early at a failed ASSERT; after an explicit Stop this
            // does nothing.
            Stop();
            TextureTest::TearDown();
        }

        void Start(const DeviceAnswer& answer, int npotSupport = 2)
        {
            RecordingGfxDeviceOptions options;
            options.caps.npotSupport = npotSupport;
            options.caps.maxTextureSize = 16384;
            options.caps.hasThreadedTextureCreation = answer.capsOffer;
            options.threadable = false;
            options.threadedTextureCreation = answer.deviceSaysYes;
            options.threadedCreationSettings = answer.settings;
            options.failThreadedCreation = answer.failCreation;
            m_Device = std::make_unique<ScopedRecordingGfxDevice>(options);
            m_Manager = std::make_unique<AsyncUploadManager>();
            // Set before the manager is made the global one, so that no texture can queue a read
            // that bypasses the scripted reader.
            m_Manager->SetReadFunction(&ScriptedReader::Read);
            SetAsyncUploadManager(m_Manager.get());
            Pass();
        }
        void Stop()
        {
            // Makes a second Stop harmless: tests that loop call it themselves and TearDown calls
            // it again.
            if (m_Manager == nullptr)
                return;
            // Fails each read that is still waiting until none is left, so the manager is not shut
            // down with requests outstanding.
            while (m_Reader.CompleteNext(false))
            {
            }
            // Lets the device thread's side of those failed uploads finish while the manager and
            // the device both still exist.
            Pass();
            // The global pointer is cleared before the manager is shut down and deleted, so
            // nothing can reach it through the pointer afterwards. The device goes last.
            SetAsyncUploadManager(nullptr);
            m_Manager->Shutdown();
            m_Manager.reset();
            m_Device.reset();
        }
        // One turn of the device thread: the test's own thread integrates whatever the reader and
        // the workers have made ready.
        void Pass() { m_Manager->AsyncResourceUpload(*m_Device->GetDevice(), 1000, AsyncUploadManagerSettings()); }
        // Repeats device-thread turns until the fence completes. Workers progress in their own
        // time, so it sleeps briefly between turns, and it gives up after ten seconds so that a
        // stuck upload fails the test instead of hanging it. A failed upload also counts as
        // completed; callers check HasFailed separately.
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
            // One more turn, so that device-thread work still queued when the fence completed is
            // done before the caller looks at the records.
            Pass();
            return true;
        }

        // A 2D texture of `size` with `mips` levels; from the resource file
        // (non-readable) or with the same bytes as CPU pixels (readable).
        Texture2D* MakeTexture(int size, int mips, int usage, bool fromFile)
        {
            // Size of the whole mip chain: 16x16 with 5 levels is (256 + 64 + 16 + 4 + 1) * 4 =
            // 1364 bytes.
            const int32_t imageSize = int32_t(CalculateImageSizeWithMipCount(size, size, kTexFormatRGBA32, mips));
            texforms::Texture2DForm<2> form;
            form.name = "skin";
            form.width = form.height = size;
            form.format = kTexFormatRGBA32;
            form.mipCount = mips;
            form.imageCount = 1;
            form.usage = usage;
            form.completeImageSize = imageSize;
            if (fromFile)
            {
                // The form carries no pixels, only where they lie in the resource file, so they
                // can arrive only through the upload manager.
                form.readable = false;
                form.streamData.offset = kFileOffset;
                form.streamData.size = uint32_t(imageSize);
                form.streamData.path = "archive:/texture.resS";
            }
            else
            {
                form.bytes.resize(size_t(imageSize));
                for (int32_t i = 0; i < imageSize; ++i)
                    form.bytes[size_t(i)] = uint8_t((kFileOffset + uint32_t(i)) & 0xFF);
            }
            // Goes through serialised bytes and the type tree so that the texture is in the state
            // a load leaves it in. It is not awoken here: the caller picks how its upload starts,
            // and has to destroy it.
            const dynamic_array<uint8_t> bytes = WriteForm(form);
            TypeTree tree = MakeTypeTree<texforms::Texture2DForm<2>>();
            Texture2D* texture = Object::Produce<Texture2D>();
            SafeBinaryRead read(tree, bytes.data(), bytes.size());
            texture->VirtualRedirectTransfer(read);
            return texture;
        }

        // The operations of the calls that name the texture, in order
        // (creation, integration and transfer name the handle created on).
        std::vector<std::string> CallsNaming(const std::vector<TextureID>& ids, const std::vector<std::string>& operations)
        {
            std::vector<std::string> found;
            for (const RecordedGfxCall& call : Recorder().GetCalls())
            {
                // Calls are kept in recorded order and filtered by operation first, so the result
                // can be compared directly with an expected sequence.
                bool wanted = false;
                for (const std::string& operation : operations)
                    wanted = wanted || call.operation == operation;
                if (!wanted)
                    continue;
                for (TextureID id : ids)
                {
                    const std::string name = "tex#" + std::to_string(id.m_ID);
                    const size_t at = call.arguments.find(name);
                    // The name has to be followed by a comma or the end of the arguments, so that
                    // tex#1 is not taken for tex#12.
                    if (at != std::string::npos && (at + name.size() == call.arguments.size() || call.arguments[at + name.size()] == ','))
                    {
                        found.push_back(call.operation);
                        // A call that names two of the handles, as a transfer does, is listed
                        // once.
                        break;
                    }
                }
            }
            return found;
        }

        // Declared before the manager, so it is destroyed after it.
        ScriptedReader m_Reader;
        std::unique_ptr<AsyncUploadManager> m_Manager;
    };

    // The handle named by the latest threaded creation, or an invalid one if there was none. The
    // arguments begin with the handle: the four characters of tex# are skipped and the number ends
    // at the first non-digit, so tex#17 followed by a comma gives 17.
    TextureID HandleCreatedOn(RecordingGfxDevice& recorder)
    {
        const std::vector<RecordedGfxCall> calls = recorder.GetCalls("CreateTexture2DThreaded");
        if (calls.empty())
            return TextureID();
        return TextureID(uint32_t(std::stoul(calls.back().arguments.substr(4))));
    }
}

// The whole road on job workers: asked on the loading side, created on a
// worker, then on the device thread integrated, moved to the own handle and
// given its sampler settings, in that order; the bytes are the file's.
TEST_F(AsyncTextureThreadedCreationTest, CreatedOnAWorkerThenIntegratedMovedAndSampled)
{
    DeviceAnswer answer;
    answer.settings.needsNewTextureID = true;
    Start(answer);
    threadedcreation::ScopedSwitch on(true);
    threadedcreation::ScopedJobWorkers jobs(true);
    Texture2D* texture = MakeTexture(16, 5, 0, true);
    const TextureID own = texture->GetTextureID();
    texture->AwakeFromLoadThreaded();
    const AsyncFence fence = texture->GetAsyncFence();
    ASSERT_TRUE(fence.IsValid());
    // Checked before the read is completed: the question is asked when the upload is queued, not
    // when the data arrives.
    ASSERT_EQ(1u, Recorder().CountCalls("CanCreateTexture2DThreaded"));
    m_Reader.CompleteNextOnReaderThread(true);
    ASSERT_TRUE(PassUntilDone(fence));
    EXPECT_FALSE(m_Manager->HasFailed(fence));

    const TextureID created = HandleCreatedOn(Recorder());
    ASSERT_TRUE(created.IsValid());
    EXPECT_NE(own, created) << "the own handle may name a live texture: creation goes to a fresh one";
    const std::vector<RecordedGfxCall> creations = Recorder().GetCalls("CreateTexture2DThreaded");
    ASSERT_EQ(1u, creations.size());
    // The recorder gives the device thread number 0, so any other number means a worker made the
    // call.
    EXPECT_NE(0, creations[0].thread) << "created off the device thread";
    // UploadTexture2D is in the filter though it is not expected: if the usual upload ran as well,
    // the sequence would differ.
    const std::vector<std::string> order = CallsNaming(
        { own, created }, { "CreateTexture2DThreaded", "IntegrateThreadedTexture", "TransferNativeTexture", "SetTextureSamplingParams", "UploadTexture2D" });
    const std::vector<std::string> expected = { "CreateTexture2DThreaded", "IntegrateThreadedTexture", "TransferNativeTexture", "SetTextureSamplingParams" };
    EXPECT_EQ(expected, order);
    const std::vector<RecordedGfxCall> transfers = Recorder().GetCalls("TransferNativeTexture");
    ASSERT_EQ(1u, transfers.size());
    // The texture's own handle is named first and the handle created on second. The own handle
    // takes over the contents, and the other no longer exists afterwards, as checked below.
    EXPECT_EQ("2,tex#" + std::to_string(own.m_ID) + ",tex#" + std::to_string(created.m_ID), transfers[0].arguments);

    const std::vector<RecordedTextureUpload> uploads = Recorder().GetTextureUploads(own);
    ASSERT_EQ(1u, uploads.size());
    // The upload is looked up by the own handle but was recorded as a threaded creation, so the
    // transfer carried the contents over and nothing was sent twice.
    EXPECT_EQ("CreateTexture2DThreaded", uploads[0].operation);
    EXPECT_EQ(16, uploads[0].width);
    EXPECT_EQ(5, uploads[0].mipCount);
    const uint64_t size = CalculateImageSizeWithMipCount(16, 16, kTexFormatRGBA32, 5);
    ASSERT_EQ(size, uploads[0].bytes.size());
    for (uint64_t i = 0; i < size; i += 7)
        ASSERT_EQ(uint8_t((kFileOffset + i) & 0xFF), uploads[0].bytes[size_t(i)]) << i;
    EXPECT_FALSE(Recorder().HasTexture(created));
    EXPECT_EQ(0, Recorder().GetLiveThreadedCreations());
    // The main-thread awake comes after the upload here and must find the texture already on the
    // device.
    texture->AwakeFromLoad(kPersistentManagerAwakeFromLoadMode);
    EXPECT_TRUE(texture->IsUploadedToDevice());
    DestroySingleObject(texture);
}

// Each answer of the device shapes the road: a fresh handle and a transfer
// only when asked, the copy step's calls only when asked, and in every case
// the texture holds the file's bytes on its own handle, nothing leaks, with
// and without job workers.
TEST_F(AsyncTextureThreadedCreationTest, TheDeviceAnswerDecidesHandlesAndCopyStep)
{
    // The first three flags are the device's answers and the last says whether job workers run.
    // The checks below derive each expected call count from these flags.
    struct Case
    {
        const char* what;
        bool newID, copyStep, noWait, workers;
    };
    const Case cases[] = {
        { "created on the own handle", false, false, false, true },
        { "fresh handle", true, false, false, true },
        { "copy step", false, true, false, true },
        { "fresh handle and copy step, overlapping", true, true, true, true },
        { "fresh handle and copy step, no workers", true, true, false, false },
        { "own handle, no workers", false, false, true, false },
    };
    for (const Case& c : cases)
    {
        DeviceAnswer answer;
        answer.settings.needsNewTextureID = c.newID;
        answer.settings.needsCopyStep = c.copyStep;
        answer.settings.noWaitForPrevious = c.noWait;
        // A new device for each case, since the counts below are taken over all its recorded
        // calls.
        Start(answer);
        {
            threadedcreation::ScopedSwitch on(true);
            threadedcreation::ScopedJobWorkers jobs(c.workers);
            Texture2D* texture = MakeTexture(32, 6, 0, true);
            const TextureID own = texture->GetTextureID();
            // Starts the upload directly rather than through AwakeFromLoadThreaded, and takes the
            // fence from the call.
            const AsyncFence fence = texture->BeginAsyncUpload(0);
            ASSERT_TRUE(fence.IsValid()) << c.what;
            m_Reader.CompleteNextOnReaderThread(true);
            ASSERT_TRUE(PassUntilDone(fence)) << c.what;
            EXPECT_FALSE(m_Manager->HasFailed(fence)) << c.what;
            const TextureID created = HandleCreatedOn(Recorder());
            // The handles differ exactly when a new one was asked for; otherwise creation must
            // have used the texture's own.
            EXPECT_EQ(c.newID, created != own) << c.what;
            EXPECT_EQ(c.newID ? 1u : 0u, Recorder().CountCalls("TransferNativeTexture")) << c.what;
            EXPECT_EQ(c.copyStep ? 1u : 0u, Recorder().CountCalls("CopyToTextureMemory2DThreaded")) << c.what;
            EXPECT_EQ(c.copyStep ? 1u : 0u, Recorder().CountCalls("ReleaseTexture2DUploadMemory")) << c.what;
            // The upload memory must be released after the copy and before the integration. The
            // calls name the handle created on, which is the own handle when no fresh one was
            // asked for.
            if (c.copyStep)
            {
                const std::vector<std::string> order = CallsNaming({ created }, { "AcquireTexture2DUploadMemory", "CopyToTextureMemory2DThreaded",
                                                                                  "ReleaseTexture2DUploadMemory", "IntegrateThreadedTexture" });
                const std::vector<std::string> expected = { "AcquireTexture2DUploadMemory", "CopyToTextureMemory2DThreaded",
                                                            "ReleaseTexture2DUploadMemory", "IntegrateThreadedTexture" };
                EXPECT_EQ(expected, order) << c.what;
            }
            EXPECT_EQ(0u, Recorder().CountCalls("UploadTexture2D")) << c.what;
            const std::vector<RecordedTextureUpload> uploads = Recorder().GetTextureUploads(own);
            ASSERT_EQ(1u, uploads.size()) << c.what;
            // 32x32 with 6 levels is 1365 texels, 5460 bytes, so the comparison covers every level
            // and not just the first.
            const uint64_t size = CalculateImageSizeWithMipCount(32, 32, kTexFormatRGBA32, 6);
            ASSERT_EQ(size, uploads[0].bytes.size()) << c.what;
            for (uint64_t i = 0; i < size; i += 5)
                ASSERT_EQ(uint8_t((kFileOffset + i) & 0xFF), uploads[0].bytes[size_t(i)]) << c.what << ", byte " << i;
            // Both counters must be back at zero: a creation never integrated or memory never
            // released would remain here.
            EXPECT_EQ(0, Recorder().GetLiveThreadedCreations()) << c.what;
            EXPECT_EQ(0, Recorder().GetLiveUploadMemories()) << c.what;
            DestroySingleObject(texture);
        }
        Stop();
    }
}

// Whatever the road, the device ends up with what the usual upload sends:
// same sizes, levels, formats and bytes on the main and unscaled handles,
// including the scaled and padded copies of a size the device takes only
// scaled. A refused creation, a device saying no, caps without the feature
// or the switch off all take the usual upload, and none of them fails.
TEST_F(AsyncTextureThreadedCreationTest, EveryRoadGivesWhatTheUsualUploadGives)
{
    // One way for the pixels to reach the device, with the operation they are expected to arrive
    // by.
    struct Road
    {
        const char* what;
        DeviceAnswer answer;
        bool switchOn;
        bool threaded;  // the textures are expected to come through creation
    };
    // The other answers are copies of this one with a single field changed, so a fallback can be
    // put down to that field alone.
    DeviceAnswer fresh;
    fresh.settings.needsNewTextureID = true;
    DeviceAnswer refusing = fresh;
    refusing.failCreation = true;
    DeviceAnswer saysNo = fresh;
    saysNo.deviceSaysYes = false;
    DeviceAnswer noCaps = fresh;
    noCaps.capsOffer = false;
    const Road roads[] = {
        { "threaded", fresh, true, true },
        { "creation refused", refusing, true, false },
        { "device says no", saysNo, true, false },
        { "caps without the feature", noCaps, true, false },
        { "switch off", fresh, false, false },
    };
    // The texture's dimensions and usage, with the non-power-of-two support the device reports.
    // The last field says whether a second, unscaled handle is expected.
    struct Shape
    {
        const char* what;
        int size, mips, usage;
        int npotSupport;
        bool unscaled;
    };
    const Shape shapes[] = {
        { "power of two with mips", 16, 5, 0, 2, false },
        { "non-power-of-two with mips, restricted", 24, 5, 0, 1, true },
        { "non-power-of-two with mips, restricted, padded usage", 24, 5, 6, 1, false },
    };
    for (const Shape& shape : shapes)
    {
        for (const Road& road : roads)
        {
            const std::string what = std::string(shape.what) + ", " + road.what;
            Start(road.answer, shape.npotSupport);
            {
                threadedcreation::ScopedSwitch on(road.switchOn);
                // The reference: the same pixels from memory, sent by the usual upload on the same
                // device, so both textures meet the same size restrictions.
                Texture2D* cpu = MakeTexture(shape.size, shape.mips, shape.usage, false);
                cpu->AwakeFromLoad(kPersistentManagerAwakeFromLoadMode);
                Texture2D* file = MakeTexture(shape.size, shape.mips, shape.usage, true);
                // Starts after the reference was uploaded, so it holds only what the streamed
                // texture logs.
                ScopedLogCapture log;
                const AsyncFence fence = file->BeginAsyncUpload(0);
                ASSERT_TRUE(fence.IsValid()) << what;
                m_Reader.CompleteNextOnReaderThread(true);
                ASSERT_TRUE(PassUntilDone(fence)) << what;
                EXPECT_FALSE(m_Manager->HasFailed(fence)) << what;
                EXPECT_FALSE(log.Contains("AsyncResourceUpload failed.")) << what;
                EXPECT_EQ(shape.unscaled, file->HasUnscaledTexture()) << what;
                const std::pair<TextureID, TextureID> handles[2] = { { cpu->GetTextureID(), file->GetTextureID() },
                                                                     { cpu->GetUnscaledHandleForTests(), file->GetUnscaledHandleForTests() } };
                // The unscaled pair is compared only where the shape has one; the main handle is
                // compared in each case.
                for (int h = 0; h < (shape.unscaled ? 2 : 1); ++h)
                {
                    const std::vector<RecordedTextureUpload> expected = Recorder().GetTextureUploads(handles[h].first);
                    const std::vector<RecordedTextureUpload> got = Recorder().GetTextureUploads(handles[h].second);
                    ASSERT_EQ(1u, expected.size()) << what << ", texture " << h;
                    ASSERT_EQ(1u, got.size()) << what << ", texture " << h;
                    // A refused creation must end as a usual upload too, so it counts as not
                    // threaded here although creation was attempted.
                    EXPECT_EQ(road.threaded ? "CreateTexture2DThreaded" : "UploadTexture2D", got[0].operation) << what << ", texture " << h;
                    EXPECT_EQ(expected[0].width, got[0].width) << what << ", texture " << h;
                    EXPECT_EQ(expected[0].height, got[0].height) << what << ", texture " << h;
                    EXPECT_EQ(expected[0].mipCount, got[0].mipCount) << what << ", texture " << h;
                    EXPECT_EQ(expected[0].format, got[0].format) << what << ", texture " << h;
                    EXPECT_TRUE(expected[0].bytes == got[0].bytes) << what << ", texture " << h << ": the pixels differ";
                }
                // One integration for each handle created on: two where there is an unscaled
                // texture beside the main one, and none on the roads that fall back.
                EXPECT_EQ(road.threaded ? (shape.unscaled ? 2u : 1u) : 0u, Recorder().CountCalls("IntegrateThreadedTexture")) << what;
                // The refused creation is left out because there the call is made and then fails.
                if (!road.answer.deviceSaysYes || !road.answer.capsOffer || !road.switchOn)
                {
                    EXPECT_EQ(0u, Recorder().CountCalls("CreateTexture2DThreaded")) << what;
                }
                // A device that says no is left out because it must have been asked to say so.
                // Without the caps or with the switch off, the question itself is skipped.
                if (!road.switchOn || !road.answer.capsOffer)
                {
                    EXPECT_EQ(0u, Recorder().CountCalls("CanCreateTexture2DThreaded")) << what << ": the device is not even asked";
                }
                EXPECT_EQ(0, Recorder().GetLiveThreadedCreations()) << what;
                DestroySingleObject(cpu);
                DestroySingleObject(file);
            }
            Stop();
        }
    }
}

// A texture destroyed while its threaded creation is pending is deleted on
// the device thread after its creation was integrated and moved, never
// before; nothing is left behind.
TEST_F(AsyncTextureThreadedCreationTest, DestroyedWhileItsCreationIsPending)
{
    DeviceAnswer answer;
    answer.settings.needsNewTextureID = true;
    answer.settings.needsCopyStep = true;
    Start(answer);
    threadedcreation::ScopedSwitch on(true);
    threadedcreation::ScopedJobWorkers jobs(true);
    Texture2D* first = MakeTexture(16, 5, 0, true);
    Texture2D* second = MakeTexture(16, 5, 0, true);
    // Taken now because the object is gone by the time its handle is looked up in the records.
    const TextureID own = first->GetTextureID();
    first->AwakeFromLoadThreaded();
    second->AwakeFromLoadThreaded();
    const AsyncFence secondFence = second->GetAsyncFence();
    // Destroyed before its read completes, so creation, integration and transfer all still lie
    // ahead when the deletion is asked for.
    DestroySingleObject(first);
    // One completion for each texture: the read of the destroyed texture is still outstanding and
    // has to be answered as well.
    m_Reader.CompleteNextOnReaderThread(true);
    m_Reader.CompleteNextOnReaderThread(true);
    ASSERT_TRUE(PassUntilDone(secondFence));
    // The fence awaited belongs to the second texture; the extra turns let the deletion of the
    // first come through.
    Pass();
    Pass();
    const std::vector<std::string> order =
        CallsNaming({ own }, { "TransferNativeTexture", "SetTextureSamplingParams", "DeleteTexture", "UploadTexture2D" });
    // At least the transfer, the sampler settings and the deletion. With the transfer first and
    // the deletion last, a deletion that overtook the creation would show.
    ASSERT_GE(order.size(), 3u);
    EXPECT_EQ("TransferNativeTexture", order[0]);
    EXPECT_EQ("DeleteTexture", order.back());
    EXPECT_FALSE(Recorder().HasTexture(own));
    EXPECT_EQ(0, Recorder().GetLiveThreadedCreations());
    EXPECT_EQ(0, Recorder().GetLiveUploadMemories());
    EXPECT_EQ(1u, Recorder().GetTextureUploads(second->GetTextureID()).size()) << "the second texture, pending at the same time, arrived";
    DestroySingleObject(second);
}

// A failed read with threaded creation on creates nothing, completes the
// fence as failed and leaves the texture not uploaded.
TEST_F(AsyncTextureThreadedCreationTest, AFailedReadCreatesNothing)
{
    DeviceAnswer answer;
    answer.settings.needsNewTextureID = true;
    Start(answer);
    threadedcreation::ScopedSwitch on(true);
    Texture2D* texture = MakeTexture(16, 1, 0, true);
    ScopedLogCapture log;
    texture->AwakeFromLoadThreaded();
    const AsyncFence fence = texture->GetAsyncFence();
    m_Reader.CompleteNextOnReaderThread(false);
    // No device-thread turn has run since the read failed: the failure alone completes the fence,
    // so a waiting caller is not held up.
    EXPECT_TRUE(m_Manager->HasCompleted(fence));
    EXPECT_TRUE(m_Manager->HasFailed(fence));
    // Gives the device thread its chance first, so the empty records below mean that nothing was
    // created rather than that nothing has arrived yet.
    Pass();
    EXPECT_EQ(0u, Recorder().CountCalls("CreateTexture2DThreaded"));
    EXPECT_TRUE(Recorder().GetTextureUploads(texture->GetTextureID()).empty());
    DestroySingleObject(texture);
}
} // namespace AsyncTextureThreadedCreationTestsFile
