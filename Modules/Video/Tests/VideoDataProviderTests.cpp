/*
 * Checks the file-backed data provider, the conversion of file URLs to paths, the reduction of
 * rationals and the video module's state before any video is opened. The provider tests write a
 * patterned temporary file, open a slice of it by offset and size, and compare what is read with
 * the same bytes in memory. Offsets passed to the provider count from the start of the slice, so
 * an expected byte sits at slice start plus offset in the file.
 */
#include "Modules/Video/Public/Base/MediaRational.h"
#include "Modules/Video/Public/Base/VideoDataProvider.h"
#include "Modules/Video/Public/Base/VideoModuleStatics.h"
#include "Modules/Video/Tests/VideoTestSupport.h"
#include "Runtime/VirtualFileSystem/FileUtilities.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

namespace VideoDataProviderTestsFile
{
    using video_test::ScopedTempFile;

    // Byte i is i * 7 + 3 modulo 256: 3, 10, 17 and so on. As 7 is odd, any 256 bytes in a row are
    // all different, so a read that forgets the slice start of 200 cannot match.
    std::vector<unsigned char> Counting(size_t n)
    {
        std::vector<unsigned char> bytes(n);
        for (size_t i = 0; i < n; ++i)
            bytes[i] = (unsigned char)(i * 7 + 3);
        return bytes;
    }

    TEST(VideoDataFileProvider, SlicesAreCutToTheFile)
    {
        video_test::ScopedFileSystem fileSystem;
        ScopedTempFile file(Counting(1000));
        struct Case
        {
            uint64_t offset, size, expectedSize;
        };
        // Size 0 means up to the end of the file: 1000 - 200 = 800. A larger size is cut to the
        // same 800. A start at or beyond the end gives an empty slice, and Init still succeeds.
        const Case cases[] = {{200, 0, 800}, {200, 5000, 800}, {200, 300, 300}, {0, 1000, 1000}, {5000, 10, 0}, {1000, 0, 0}};
        for (const Case& c : cases)
        {
            VideoDataFileProvider provider;
            ASSERT_TRUE(provider.Init(file.Path().c_str(), c.offset, c.size));
            EXPECT_EQ(provider.GetSize(), c.expectedSize) << "offset " << c.offset << " size " << c.size;
            EXPECT_EQ(provider.GetPosition(), 0u);
        }
    }

    TEST(VideoDataFileProvider, ReadsTheSliceAsAWholeFile)
    {
        video_test::ScopedFileSystem fileSystem;
        const std::vector<unsigned char> bytes = Counting(1000);
        ScopedTempFile file(bytes);
        VideoDataFileProvider provider;
        ASSERT_TRUE(provider.Init(file.Path().c_str(), 200, 300));
        unsigned char buffer[400] = {};
        EXPECT_EQ(provider.Read(uint64_t(10), uint64_t(20), buffer), 20u);
        EXPECT_EQ(0, std::memcmp(buffer, bytes.data() + 210, 20));
        EXPECT_EQ(provider.GetPosition(), 30u) << "the position moves with a read at an offset";
        // The slice has 300 bytes, so a read at 290 gets 10 of the 100 asked for. They lie at 200
        // + 290 = 490 in the file, which itself goes on to 1000.
        EXPECT_EQ(provider.Read(uint64_t(290), uint64_t(100), buffer), 10u) << "cut at the slice's end";
        EXPECT_EQ(0, std::memcmp(buffer, bytes.data() + 490, 10));
        EXPECT_EQ(provider.Read(uint64_t(300), uint64_t(1), buffer), 0u) << "at GetSize nothing is read";

        // Seek sets the position that the plain Read starts from: 300 - 250 leaves 50 bytes, found
        // at 450 in the file.
        EXPECT_TRUE(provider.Seek(250));
        EXPECT_EQ(provider.Read(uint64_t(400), buffer), 50u) << "a plain read stops at the slice's end";
        EXPECT_EQ(0, std::memcmp(buffer, bytes.data() + 450, 50));
        EXPECT_TRUE(provider.Seek(100000));
        EXPECT_EQ(provider.GetPosition(), provider.GetSize()) << "a seek beyond the slice lands at its end";
        EXPECT_EQ(provider.Read(uint64_t(10), buffer), 0u);
    }

    TEST(VideoDataFileProvider, WithoutAFileEverythingAnswersNothing)
    {
        video_test::ScopedFileSystem fileSystem;
        VideoDataFileProvider provider;
        unsigned char buffer[8];
        EXPECT_FALSE(provider.Init("/nonexistent/video/clip.mp4", 0, 0));
        EXPECT_FALSE(provider.Init(nullptr, 0, 0));
        EXPECT_EQ(provider.GetSize(), 0u);
        EXPECT_EQ(provider.Read(uint64_t(8), buffer), 0u);
        EXPECT_EQ(provider.Read(uint64_t(0), uint64_t(8), buffer), 0u);
        // Even a seek to 0 fails without an open file, whereas with one a seek far beyond the end
        // succeeds.
        EXPECT_FALSE(provider.Seek(0));
        EXPECT_EQ(provider.GetPosition(), 0u);
    }

    TEST(VideoDataProvider, FileURLsBecomeAbsolutePathsAndOtherURLsStay)
    {
        video_test::ScopedFileSystem fileSystem;
        EXPECT_EQ(VideoDataProvider::ConvertFileURLToAbsolutePath("FILE:///tmp/clip.mp4"), "/tmp/clip.mp4");
        EXPECT_EQ(VideoDataProvider::ConvertFileURLToAbsolutePath("file:///tmp/clip.mp4"), "/tmp/clip.mp4");
        EXPECT_EQ(VideoDataProvider::ConvertFileURLToAbsolutePath("http://example.com/a.mp4"), "http://example.com/a.mp4");
        const core::string relative = VideoDataProvider::ConvertFileURLToAbsolutePath("clips/a.mp4");
        EXPECT_EQ(relative, PathToAbsolutePath("clips/a.mp4"));
        EXPECT_EQ(relative.c_str()[0], '/');
    }

    TEST(MediaRational, ReducesByTheGreatestCommonDivisor)
    {
        struct Case
        {
            uint32_t n, d, en, ed;
        };
        // With 48000/44100 the divisor is 300, giving 160/147. For 0/8 it is 8, giving 0/1. A zero
        // denominator leaves the pair as it was: dividing 7/0 by its divisor 7 would turn it into
        // 1/0.
        const Case cases[] = {{6, 4, 3, 2}, {0, 8, 0, 1}, {7, 1, 7, 1}, {7, 0, 7, 0}, {1000000000, 1, 1000000000, 1},
                              {4294967295u, 4294967295u, 1, 1}, {48000, 44100, 160, 147}};
        for (const Case& c : cases)
        {
            Media::MediaRational r;
            r.Set(c.n, c.d);
            EXPECT_EQ(r.numerator, c.en) << c.n << "/" << c.d;
            EXPECT_EQ(r.denominator, c.ed) << c.n << "/" << c.d;
        }
        EXPECT_EQ(Media::kNsRate.numerator, 1000000000u);
        EXPECT_EQ(Media::kNsRate.denominator, 1u);
    }

    TEST(VideoModule, HardwareDecodingIsAllowedByDefault)
    {
        // These values are process-wide, so the empty lists also depend on no earlier test leaving
        // a video, webcam or open job behind.
        EXPECT_TRUE(VideoModule::AllowHardwareAcceleration());
        EXPECT_TRUE(VideoModule::GetConcurrentOpenJobs().empty());
        EXPECT_TRUE(VideoModule::GetVideoList().empty());
        EXPECT_TRUE(VideoModule::GetWebCams().empty());
        for (const video_YUV420_convert::DecodeShader& slot : video_YUV420_convert::DecodeShader::m_DecodeShaders)
        {
            // An id of -1 with a null shader is the state of a slot before anything is put in it.
            EXPECT_EQ(slot.id, -1);
            EXPECT_EQ(slot.shader, nullptr);
        }
    }
}
