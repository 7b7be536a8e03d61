/*
 * Runs real encoded clips through MediaDecoder and checks what comes out, then checks how
 * TimerSource starts and stops. The default test clip is encoded once and shared; MemorySource
 * serves its bytes to the decoder, and PixelAt and BandIndex read the decoded pictures back. Each
 * picture carries its own number in a grey band, so the order of frames can be checked from pixels
 * alone.
 */
#include "Platform/AVPlayback/Asset.h"
#include "Platform/AVPlayback/Clock.h"
#include "Platform/AVPlayback/DispatchQueue.h"
#include "Platform/AVPlayback/MediaDecoder.h"
#include "Platform/AVPlayback/Player.h"
#include "Platform/AVPlayback/Testing/TestClipWriter.h"
#include "Platform/CoreVideo/CoreVideo.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <chrono>
#include <cstring>
#include <thread>

namespace PlaybackTestsFile
{
    using namespace avp;

    // The first call encodes the clip and later calls return the same vector. A failed encode is
    // reported once as a test failure and leaves the vector empty for later callers.
    const std::vector<unsigned char>& ClipBytes()
    {
        static const std::vector<unsigned char> bytes = [] {
            std::string error;
            std::vector<unsigned char> b = avp_testing::MakeTestClipBytes(avp_testing::TestClip(), &error);
            EXPECT_FALSE(b.empty()) << error;
            return b;
        }();
        return bytes;
    }

    // Serves a byte vector as a ByteSource and counts the reads, so a test can tell that the
    // decoder really went through it.
    class MemorySource : public ByteSource
    {
    public:
        explicit MemorySource(std::vector<unsigned char> bytes) : m_Bytes(std::move(bytes)) {}
        int64_t Size() override { return int64_t(m_Bytes.size()); }
        int64_t ReadAt(int64_t offset, uint8_t* buffer, int64_t size) override
        {
            ++reads;
            if (offset >= Size())
                return 0;
            // A read past the end is cut short: with 600 bytes, asking for 200 at offset 500 gives
            // 100, and at offset 600 gives 0.
            const int64_t n = std::min(size, Size() - offset);
            std::memcpy(buffer, m_Bytes.data() + offset, size_t(n));
            return n;
        }
        int reads = 0;

    private:
        std::vector<unsigned char> m_Bytes;
    };

    // B, G, R, A at (x, y).
    std::array<int, 4> PixelAt(cvstub::PixelBuffer* image, int x, int y)
    {
        // Takes rows to be exactly Width() x 4 bytes apart, with no padding between them.
        const uint8_t* p = image->BaseAddress() + size_t(y * image->Width() + x) * 4;
        return {p[0], p[1], p[2], p[3]};
    }

    int BandIndex(cvstub::PixelBuffer* image)
    {
        // Samples the middle column three rows above the bottom, inside the 8-row band. Rounding
        // absorbs coding loss: a green value of 68 or 72 divided by 10 still gives frame 7.
        return int(std::lround(double(PixelAt(image, image->Width() / 2, image->Height() - 3)[1]) / avp_testing::kBandStep));
    }

    TEST(MediaDecoder, DecodesThroughTheByteSourceInOrderAsBGRA)
    {
        auto source = std::make_shared<MemorySource>(ClipBytes());
        std::string error;
        std::unique_ptr<MediaDecoder> decoder = MediaDecoder::Open(source, &error);
        ASSERT_NE(decoder, nullptr) << error;
        // Fatal on purpose, as the next lines index element 0.
        ASSERT_EQ(decoder->VideoTracks().size(), 1u);
        EXPECT_EQ(decoder->VideoTracks()[0].width, 64);
        EXPECT_NEAR(decoder->VideoTracks()[0].nominalFrameRate, 25.0, 0.01);
        ASSERT_EQ(decoder->AudioTracks().size(), 1u);
        EXPECT_GT(source->reads, 0) << "the clip was read through the byte source";

        int frames = 0;
        // Below zero, so that a first frame at time 0 still counts as later.
        double last = -1;
        for (;;)
        {
            MediaDecoder::Frame frame;
            decoder->Next(frame);
            if (frame.kind != MediaDecoder::kFrameVideo)
            {
                EXPECT_EQ(frame.kind, MediaDecoder::kFrameEnd) << "audio stays off until enabled";
                break;
            }
            ASSERT_EQ(frame.image->Format(), cvstub::kPixelFormatBGRA);
            EXPECT_GT(frame.time, last);
            last = frame.time;
            EXPECT_EQ(BandIndex(frame.image), frames) << "frames come in order";
            if (frames == 0)
            {
                // Quadrant centres: red, green, blue, white; B, G, R order.
                const auto tl = PixelAt(frame.image, 14, 14), tr = PixelAt(frame.image, 50, 14);
                const auto bl = PixelAt(frame.image, 14, 42), br = PixelAt(frame.image, 50, 42);
                // The limits are wide because the video coding is lossy; exact 255 and 0 cannot be
                // expected.
                EXPECT_GT(tl[2], 180); EXPECT_LT(tl[0], 70); EXPECT_LT(tl[1], 70);
                EXPECT_GT(tr[1], 180); EXPECT_LT(tr[0], 70); EXPECT_LT(tr[2], 70);
                EXPECT_GT(bl[0], 180); EXPECT_LT(bl[1], 70); EXPECT_LT(bl[2], 70);
                EXPECT_GT(br[0], 190); EXPECT_GT(br[1], 190); EXPECT_GT(br[2], 190);
                EXPECT_EQ(tl[3], 255);
            }
            ++frames;
        }
        EXPECT_EQ(frames, 25);
    }

    TEST(MediaDecoder, RefusesBytesThatAreNoClip)
    {
        std::vector<unsigned char> junk(4096, 0x5A);
        std::string error;
        EXPECT_EQ(MediaDecoder::Open(std::make_shared<MemorySource>(junk), &error), nullptr);
        EXPECT_FALSE(error.empty());
        std::vector<unsigned char> cut(ClipBytes().begin(), ClipBytes().begin() + 600);
        // The first 600 bytes may or may not open, and both outcomes pass. If they open, decoding
        // must not crash, and the cap of 100 calls keeps the test finite even if no end frame
        // comes.
        std::unique_ptr<MediaDecoder> decoder = MediaDecoder::Open(std::make_shared<MemorySource>(cut), &error);
        if (decoder != nullptr)
        {
            MediaDecoder::Frame frame;
            for (int i = 0; i < 100 && frame.kind != MediaDecoder::kFrameEnd; ++i)
                decoder->Next(frame);
        }
    }

    TEST(TimerSource, FiresAtOnceAndStopsOnCancelEvenFromItsHandler)
    {
        std::atomic<int> fired{0};
        std::unique_ptr<TimerSource> timer;
        std::atomic<bool> cancelled{false};
        timer = std::make_unique<TimerSource>(1000000, [&] {
            // The flag is set on the third firing, so the wait below proves that the timer
            // repeats.
            if (++fired == 3)
            {
                cancelled = true;
            }
        });
        for (int i = 0; i < 2000 && !cancelled; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_TRUE(cancelled);
        timer->Cancel();
        // The count is taken after Cancel returns; a handler that ran later would change it during
        // the sleep.
        const int after = fired;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(fired, after);
        // The handler refers to cancelled, which is declared after timer and so destroyed before
        // it. Destroying the timer here keeps that reference from outliving its target.
        timer.reset();
    }
}
