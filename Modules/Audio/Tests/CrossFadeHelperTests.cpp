/*
 * Checks the fade curve and the fades built on it against expected gains computed in double by the
 * support header, not by the tested code. The curve is tested first, since the later cases take
 * its entries as given. The crossfade and the fades to and from silence are then compared along a
 * position that moves through the table frame by frame. The last case runs one handler through a
 * fade-in and two fade-outs, so its pending flag carries over from step to step.
 */
#include "Modules/Audio/Public/CrossFadeHelper.h"
#include "Modules/Audio/Public/DiscontinuityHandler.h"
#include "Modules/Audio/Tests/AudioTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace CrossFadeHelperTestsFile
{
    using namespace audio_test;

    TEST(CrossFadeHelper, TheCurveStartsAtZeroEndsAtExactlyOneAndIsARaisedCosine)
    {
        const float* t = GetFadeInCurve();
        EXPECT_EQ(t[0], 0.0f);
        EXPECT_EQ(t[64], 1.0f);
        // Entry 64 is left out because it must be exactly 1, while the others only need to be
        // close.
        for (int i = 0; i < 64; ++i)
            EXPECT_NEAR(t[i], CurveEntry(i), 1e-6) << i;
        EXPECT_NEAR(t[32], 0.5f, 1e-6);
        // Compares pointers, not contents: a second call has to return the same table.
        EXPECT_EQ(GetFadeInCurve(), t) << "built once";
    }

    TEST(CrossFadeHelper, ASineCrossFadedIntoAnotherFollowsTheComputedCurve)
    {
        // 1 kHz into 3 kHz, stereo, over 64 frames at 48 kHz.
        const int channels = 2;
        const size_t frames = 64;
        const std::vector<float> a = Sine(frames, channels, 1000.0, 48000.0);
        const std::vector<float> b = Sine(frames, channels, 3000.0, 48000.0, 0.25f);
        std::vector<float> out(a.size());
        CrossFadeHelper::CrossFade(out.data(), a.data(), b.data(), out.size(), channels, 1.0f, 0.0f);
        // The walk starts at entry 63, not 64, so the first frame is just below full gain. With 64
        // frames the step is -1, and frame 63 lands on 0, where only the second sine is left.
        double p = 63.0;
        const double step = -64.0 / double(frames);
        for (size_t f = 0; f < frames; ++f, p += step)
            for (int c = 0; c < channels; ++c)
            {
                const size_t i = f * channels + size_t(c);
                EXPECT_NEAR(out[i], Rising(p) * a[i] + Mirrored(p) * b[i], 2e-6) << "frame " << f;
            }
        // From the first sine at (nearly) full gain to the second.
        EXPECT_NEAR(out[0], a[0] * CurveEntry(63) + b[0] * CurveEntry(1), 1e-6);
    }

    TEST(CrossFadeHelper, FadesToAndFromSilenceWalkTheCurveFrameByFrame)
    {
        const size_t frames = 32;
        const std::vector<float> ones(frames * 3, 1.0f);
        std::vector<float> out(ones.size());
        CrossFadeHelper::ApplyFadeToSilence(out.data(), ones.data(), out.size(), 3, 1.0f, 0.0f);
        for (size_t f = 0; f < frames; ++f)
        {
            // 32 frames take two entries at a time: frame 31 sits at 63 - 62 = 1, so the last
            // frame is almost silent but not zero.
            const double expected = Rising(63.0 - 64.0 * double(f) / double(frames));
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(out[f * 3 + size_t(c)], expected, 1e-6) << f;
        }
        CrossFadeHelper::ApplyFadeFromSilence(out.data(), ones.data(), out.size(), 3, 0.0f, 1.0f);
        EXPECT_NEAR(out[0], CurveEntry(1), 1e-6) << "rises from about the second entry";
        for (size_t f = 1; f < frames; ++f)
            EXPECT_GE(out[f * 3], out[(f - 1) * 3]) << f;

        // Two samples at three channels make 2 / 3 = 0 whole frames, so no call may write.
        std::vector<float> two = {5.0f, 6.0f};
        CrossFadeHelper::ApplyFadeToSilence(two.data(), two.data(), 2, 3, 1.0f, 0.0f);
        CrossFadeHelper::ApplyFadeFromSilence(two.data(), two.data(), 2, 3, 0.0f, 1.0f);
        CrossFadeHelper::CrossFade(two.data(), two.data(), two.data(), 2, 3, 1.0f, 0.0f);
        EXPECT_EQ(two, (std::vector<float>{5.0f, 6.0f})) << "less than one frame: nothing";
    }

    TEST(DiscontinuityHandler, AFadeOutCoversAtMost64FramesAndMarksTheGap)
    {
        DiscontinuityHandler handler(2);
        EXPECT_TRUE(handler.IsFadeInPending()) << "silent at the start";
        std::vector<float> ones(2 * 100, 1.0f);
        handler.ApplyFadeIn(ones.data(), ones.size());
        EXPECT_FALSE(handler.IsFadeInPending());
        EXPECT_NEAR(ones[0], CurveEntry(1), 1e-6);
        for (size_t i = 2 * 64; i < ones.size(); ++i)
            ASSERT_EQ(ones[i], 1.0f) << "only the first 64 frames change: " << i;

        std::vector<float> ten(2 * 10, 1.0f);
        handler.ApplyFadeOut(ten.data(), ten.size(), ten.data());
        EXPECT_TRUE(handler.IsFadeInPending());
        EXPECT_NEAR(ten[0], CurveEntry(63), 1e-6);
        // Index 18 is frame 9. Ten frames step 6.4 entries each, which puts it at 63 - 57.6 = 5.4,
        // a gain of about 0.02.
        EXPECT_LT(ten[18], 0.1f) << "all ten frames are faded";

        std::vector<float> long_(2 * 100, 1.0f);
        // The tail pointer is at sample 200 - 128 = 72, which is frame 36 in stereo.
        handler.ApplyFadeOut(long_.data(), long_.size(), long_.data() + long_.size() - 128);
        EXPECT_EQ(long_[2 * 35], 1.0f) << "the frames before the last 64 are kept";
        EXPECT_NEAR(long_[2 * 36], CurveEntry(63), 1e-6);
    }
}
