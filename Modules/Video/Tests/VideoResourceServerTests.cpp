/*
 * Checks how the resource server answers a player's loading requests from a data provider. A
 * request with the right scheme is read chunk by chunk into blocks from the buffer pool, and the
 * request holds those blocks until TakeBytes drains it, which is when they return to the pool. The
 * fixture serves a slice of a patterned file and compares the answers with it, watching the pool's
 * counts to follow the blocks. The last test swaps in a slow provider and releases it from another
 * thread while the server is still reading.
 */
#include "Modules/Video/Public/Base/VideoDataProvider.h"
#include "Modules/Video/Public/Media/AVFoundation/VideoBufferManager.h"
#include "Modules/Video/Public/Media/AVFoundation/VideoResourceServer.h"
#include "Modules/Video/Tests/VideoTestSupport.h"
#include "Runtime/Allocator/MemoryMacros.h"

#include <gtest/gtest.h>

#include <cmath>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <limits>

namespace VideoResourceServerTestsFile
{
    using video_test::ScopedTempFile;

    // Byte i is i * 131 / 8 cut to 8 bits: 0, 16, 32, 49 and so on. Neighbours differ by about 16,
    // so an answer shifted by one byte does not match; nor does one that ignores a slice start of
    // 1000, where the byte is 247 instead of 0.
    std::vector<unsigned char> Pattern(size_t n)
    {
        std::vector<unsigned char> bytes(n);
        for (size_t i = 0; i < n; ++i)
            bytes[i] = (unsigned char)((i * 131) >> 3);
        return bytes;
    }

    // A server over a slice [offset, offset + size) of a patterned file.
    class VideoResourceServing : public ::testing::Test
    {
    protected:
        VideoResourceServing() : m_Bytes(Pattern(3 * 1024 * 1024)), m_File(m_Bytes) {}
        // Opens the slice and hands the provider to the server, which owns it from then on; a test
        // must not delete it. A size of 0 serves everything from the offset to the end of the
        // file. The offset is kept because Answered needs it to find the expected bytes.
        void Serve(uint64_t offset, uint64_t size)
        {
            VideoDataFileProvider* provider = ZELTO_NEW(VideoDataFileProvider, kMemVideo)();
            ASSERT_TRUE(provider->Init(m_File.Path().c_str(), offset, size));
            m_Server.SetProvider(provider);
            m_SliceStart = offset;
        }
        // The offset counts from the start of the served slice, not of the file. The constant true
        // asks for data; the information flag asks for the content description as well.
        std::shared_ptr<avp::LoadingRequest> Request(int64_t offset, int64_t length, bool information = false,
                                                     const char* url = "zeltovideo:///clips/a.mp4")
        {
            return std::make_shared<avp::LoadingRequest>(url, information, true, offset, length);
        }
        // Drains the request and compares the bytes, so it can succeed only once per non-empty
        // answer. Draining also sends the request's blocks back to the pool, so checks on blocks
        // still held must come before this call and checks on returned ones after it.
        bool Answered(avp::LoadingRequest& request, int64_t offset, size_t length)
        {
            // One byte of extra room makes an answer that is too long count as length + 1 and
            // fail, rather than being cut to the expected length.
            std::vector<unsigned char> out(length + 1);
            if (request.TakeBytes(out.data(), out.size()) != length)
                return false;
            return std::memcmp(out.data(), m_Bytes.data() + m_SliceStart + size_t(offset), length) == 0;
        }

        // The order of these members matters: they are built from top to bottom and destroyed in
        // reverse. m_File is written from m_Bytes, and the server with its provider goes first,
        // while the file, the pool's manual mode and the file system still exist.
        video_test::ScopedFileSystem m_FileSystem;
        VideoBufferManager::ScopedManualEviction m_Manual;
        std::vector<unsigned char> m_Bytes;
        ScopedTempFile m_File;
        VideoResourceServer m_Server;
        uint64_t m_SliceStart = 0;
    };

    TEST(VideoResourceServer, ChunkSizesAreOneFrameOfBytesAtTheNearerPowerOfTwo)
    {
        struct Case
        {
            double bitsPerSecond, framesPerSecond;
            uint64_t chunk;
        };
        // A frame's bytes are bits / 8 / frames, so 80000000 at 25 gives 400000, which is 124288
        // below 524288 and 137856 above 262144. The floor and ceiling equal the smallest and
        // largest pool classes, so a full chunk exactly fills its buffer. Infinity gives the
        // floor, not the ceiling, as do negative and NaN rates.
        const Case cases[] = {
            {4000000, 25, 131072},       // 20,000 bytes a frame: the floor
            {80000000, 25, 524288},      // 400,000: nearer 524,288 than 262,144
            {52428800, 25, 262144},      // 262,144 exactly
            {78643200, 25, 524288},      // 393,216: a tie goes to the larger
            {1e12, 25, 16777216},        // the ceiling
            {4000000, 0, 131072},        // no frame rate: the floor, not a division by zero
            {-5, 25, 131072},
            {std::numeric_limits<double>::infinity(), 25, 131072},
            {std::nan(""), 30, 131072},
        };
        for (const Case& c : cases)
            EXPECT_EQ(VideoResourceServer::ComputeReadChunkSize(c.bitsPerSecond, c.framesPerSecond), c.chunk)
                << c.bitsPerSecond << " at " << c.framesPerSecond;
    }

    TEST_F(VideoResourceServing, OnlyTheExactSchemeIsServed)
    {
        Serve(0, 0);
        // The scheme is compared with its case, unlike "file:" in the URL conversion, so
        // "ZeltoVideo" is refused.
        EXPECT_FALSE(m_Server.ShouldWaitForLoadingOfRequestedResource(Request(0, 10, false, "ZeltoVideo:///a.mp4")));
        EXPECT_FALSE(m_Server.ShouldWaitForLoadingOfRequestedResource(Request(0, 10, false, "file:///a.mp4")));
        EXPECT_FALSE(m_Server.ShouldWaitForLoadingOfRequestedResource(nullptr));
        EXPECT_TRUE(VideoResourceServer::ComputeReadChunkSize(0, 0) > 0);
    }

    TEST_F(VideoResourceServing, ContentInformationDescribesTheSlice)
    {
        Serve(1000, 200000);
        // Asks for information only, with no data part, so there are no bytes to read.
        auto request = std::make_shared<avp::LoadingRequest>("zeltovideo:///a.mp4", true, false, 0, 0);
        EXPECT_TRUE(m_Server.ShouldWaitForLoadingOfRequestedResource(request));
        EXPECT_EQ(request->GetContentInformationRequest()->contentType, "public.mpeg-4");
        // The length is that of the slice, not of the 3145728-byte file, because the player's
        // offsets count within the slice.
        EXPECT_EQ(request->GetContentInformationRequest()->contentLength, 200000);
        EXPECT_TRUE(request->GetContentInformationRequest()->byteRangeAccessSupported);
        EXPECT_FALSE(request->IsFinished()) << "no data request: left open";
    }

    TEST_F(VideoResourceServing, ARequestIsReadInChunksIntoPooledBuffersThatComeBack)
    {
        Serve(1000, 0);
        m_Server.SetReadChunkSize(131072);
        auto request = Request(5000, 200000);
        EXPECT_TRUE(m_Server.ShouldWaitForLoadingOfRequestedResource(request));
        EXPECT_TRUE(request->IsFinished());
        EXPECT_EQ(request->AnsweredBytes(), 200000u);
        EXPECT_EQ(VideoBufferManager::GetUnusedBufferCount(), 0) << "the player still holds both blocks";
        EXPECT_TRUE(Answered(*request, 5000, 200000));
        // 200000 = 131072 + 68928. The second block is only partly filled, yet it comes from the
        // same class, as class 0 takes anything up to 131072.
        EXPECT_EQ(VideoBufferManager::GetListSize(0), 2u) << "131,072 and 68,928 bytes both came from class 0";
        EXPECT_EQ(VideoBufferManager::GetUnusedBufferCount(), 2);
    }

    TEST_F(VideoResourceServing, ALargeRequestIsAnsweredUpToEightChunksAndFinished)
    {
        Serve(0, 0);
        m_Server.SetReadChunkSize(131072);
        auto request = Request(0, 2 * 1024 * 1024);
        EXPECT_TRUE(m_Server.ShouldWaitForLoadingOfRequestedResource(request));
        EXPECT_TRUE(request->IsFinished());
        // 2 MiB would need sixteen chunks of 131072. The server stops after eight, at 1048576
        // bytes, and still finishes the request, so a short answer does not mean the data has
        // ended.
        EXPECT_EQ(request->AnsweredBytes(), 8u * 131072u);
        EXPECT_TRUE(Answered(*request, 0, 8 * 131072));

        // Without a chunk size: 4 MiB chunks, 8 MiB at most; the file ends first.
        m_Server.SetReadChunkSize(0);
        auto whole = Request(0, 3 * 1024 * 1024);
        EXPECT_TRUE(m_Server.ShouldWaitForLoadingOfRequestedResource(whole));
        EXPECT_TRUE(Answered(*whole, 0, 3 * 1024 * 1024));
        // The 3145728 bytes fit in a single chunk, and class 5 (2097153 to 4194304) holds the
        // block they were read into.
        EXPECT_EQ(VideoBufferManager::GetListSize(5), 1u) << "one 4 MiB buffer";
    }

    TEST_F(VideoResourceServing, EmptyAndOutOfRangeRequests)
    {
        Serve(1000, 5000);
        auto empty = Request(0, 0);
        EXPECT_TRUE(m_Server.ShouldWaitForLoadingOfRequestedResource(empty)) << "a read of 0 bytes is answered";
        EXPECT_TRUE(empty->IsFinished());
        EXPECT_EQ(empty->AnsweredBytes(), 0u);
        EXPECT_EQ(VideoBufferManager::GetUnusedBufferCount(), 0) << "and takes no buffer";

        auto past = Request(5000, 100);
        // The slice is 5000 bytes long, so offset 5000 is its end. Unlike the empty request, this
        // one wanted bytes and got none, so the server declines it and leaves it unfinished.
        EXPECT_FALSE(m_Server.ShouldWaitForLoadingOfRequestedResource(past)) << "nothing to read at the end";
        EXPECT_FALSE(past->IsFinished());
        EXPECT_EQ(VideoBufferManager::GetListSize(0), 1u) << "the unused block went back";

        auto tail = Request(4990, 100);
        EXPECT_TRUE(m_Server.ShouldWaitForLoadingOfRequestedResource(tail)) << "the bytes up to the end, then finished";
        EXPECT_TRUE(tail->IsFinished());
        // Only 5000 - 4990 = 10 bytes are left in the slice, although the file goes on after it.
        EXPECT_TRUE(Answered(*tail, 4990, 10));
    }

    TEST_F(VideoResourceServing, ACancelledRequestStopsAfterItsChunkAndIsFinished)
    {
        Serve(0, 0);
        m_Server.SetReadChunkSize(131072);
        auto request = Request(0, 600000);
        // Cancelled before serving starts, yet one chunk is still read and answered, because the
        // loop looks at the cancellation only after a chunk. Without it, all 600000 bytes would
        // fit in five chunks, below the limit of eight.
        request->Cancel();
        EXPECT_TRUE(m_Server.ShouldWaitForLoadingOfRequestedResource(request));
        EXPECT_EQ(request->AnsweredBytes(), 131072u);
        EXPECT_TRUE(request->IsFinished());
    }

    TEST_F(VideoResourceServing, AReleasedProviderIsNeverRead)
    {
        Serve(0, 0);
        m_Server.ReleaseProvider();
        EXPECT_FALSE(m_Server.HasProvider());
        auto request = Request(0, 1000, true);
        EXPECT_FALSE(m_Server.ShouldWaitForLoadingOfRequestedResource(request));
        // The description is left unfilled as well, although this request asked for it.
        EXPECT_EQ(request->GetContentInformationRequest()->contentLength, 0);
        // A second release with no provider set must do no harm.
        m_Server.ReleaseProvider();
    }

    // A provider whose reads take a while and which notes a deletion that
    // overlaps a read.
    class SlowProvider : public VideoDataProvider
    {
    public:
        SlowProvider(std::atomic<int>& reads, std::atomic<bool>& deletedMidRead) : m_Reads(reads), m_DeletedMidRead(deletedMidRead) {}
        // Runs on the thread that drops the provider. The flag is true only between the start and
        // the end of Read, so finding it set here means the deletion did not wait for the read.
        ~SlowProvider() override
        {
            if (m_InRead.load())
                m_DeletedMidRead = true;
        }
        bool Init(const char*, uint64_t, uint64_t) override { return true; }
        uint64_t Read(uint64_t size, void* buffer) override { return Read(0, size, buffer); }
        uint64_t Read(uint64_t, uint64_t size, void* buffer) override
        {
            // Set before the counter goes up, so a test that sees the new count knows the read has
            // already begun. The 20 ms sleep then leaves time to release the provider in the
            // middle of it.
            m_InRead = true;
            ++m_Reads;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            std::memset(buffer, 0x42, size_t(size));
            m_InRead = false;
            return size;
        }
        bool Seek(uint64_t) override { return true; }
        // 1 GiB, far more than the test requests, so the end of the data is never what stops the
        // loop.
        uint64_t GetSize() const override { return 1 << 30; }
        uint64_t GetPosition() const override { return 0; }

    private:
        std::atomic<int>& m_Reads;
        std::atomic<bool>& m_DeletedMidRead;
        std::atomic<bool> m_InRead{false};
    };

    TEST(VideoResourceServerClose, TheProviderIsNeverFreedUnderAServingLoop)
    {
        VideoBufferManager::ScopedManualEviction manual;
        // Both flags are declared before the server because the provider keeps references to them
        // and writes to one in its destructor; they must outlive it.
        std::atomic<int> reads{0};
        std::atomic<bool> deletedMidRead{false};
        auto server = std::make_shared<VideoResourceServer>();
        server->SetProvider(ZELTO_NEW(SlowProvider, kMemVideo)(reads, deletedMidRead));
        server->SetReadChunkSize(131072);
        // Exactly the eight chunks one request may get, so an undisturbed loop would make eight
        // reads, taking at least 160 ms.
        auto request = std::make_shared<avp::LoadingRequest>("zeltovideo:///slow.mp4", false, true, 0, 8 * 131072);
        std::atomic<bool> served{false};
        std::thread serving([&] { served = server->ShouldWaitForLoadingOfRequestedResource(request); });
        // Waits for the second read to start. By then the first chunk is complete, which is why
        // the request can still count as served after the release.
        for (int i = 0; i < 2000 && reads.load() < 2; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        server->ReleaseProvider();  // what the loader's Close does
        // The thread uses the locals by reference, and the results below are final only once it
        // has ended.
        serving.join();
        EXPECT_FALSE(deletedMidRead) << "deleted while a read was in it";
        EXPECT_LT(reads.load(), 8) << "the loop stopped reading once the provider went";
        EXPECT_TRUE(served) << "what was read before is answered and the request finished";
        EXPECT_TRUE(request->IsFinished());
        request->TakeBytes(nullptr, 0);
    }
}
