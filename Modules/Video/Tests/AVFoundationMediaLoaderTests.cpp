/*
 * Runs the media loader against small generated clips and checks what its owner would see:
 * callbacks, state, pictures, sound and logs. The fixture opens a clip embedded in a larger file
 * and puts the player on a manual clock, so media time moves when a test advances it, while worker
 * threads still need real time. Results come back through the loader's update queue, so tests
 * flush it until a condition holds before they check. Two tests cover the pure arithmetic, and the
 * last one the player loop's entry that flushes the loaders.
 */
#include "Modules/Audio/Public/AudioSampleProvider.h"
#include "Modules/Video/Public/Base/VideoPlayback.h"
#include "Modules/Video/Public/Media/AVFoundation/AVFoundationMediaLoader.h"
#include "Modules/Video/Public/Media/AVFoundation/VideoBufferManager.h"
#include "Modules/Video/Tests/VideoTestSupport.h"
#include "Platform/AVPlayback/Clock.h"
#include "Platform/AVPlayback/Notifications.h"
#include "Platform/AVPlayback/Player.h"
#include "Platform/CoreVideo/CoreVideo.h"
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace AVFoundationMediaLoaderTestsFile
{
    using avp::Time;
    using video_test::ScopedTempFile;

    // The owner side: a playback whose audio track table the test fills,
    // and the callbacks' records.
    class TestPlayback : public VideoPlayback
    {
    public:
        // Replaces the base behaviour with a count, so a test can tell that the audio setup asked
        // for playback without anything else happening.
        void PlayFromAudioSetup() override { ++plays; }
        int plays = 0;
    };

    // Each static function has the shape of a loader callback and gets the Events object back as
    // its untyped target. The object must therefore outlive the loader it is registered with.
    struct Events
    {
        int ready = 0;
        int reachedEnd = 0;
        int seekCompleted = 0;
        std::vector<std::string> errors;

        static void OnReady(void* target) { ++static_cast<Events*>(target)->ready; }
        static void OnEnd(void* target) { ++static_cast<Events*>(target)->reachedEnd; }
        // Not registered by Listen: a seek callback is handed over with the SeekTo call it belongs
        // to.
        static void OnSeek(void* target) { ++static_cast<Events*>(target)->seekCompleted; }
        static void OnError(void* target, const core::string& message) { static_cast<Events*>(target)->errors.push_back(message.c_str()); }
    };

    // A loader over the test clip embedded in a file, on a manual clock.
    class LoaderFixture : public ::testing::Test
    {
    protected:
        LoaderFixture() : m_File(video_test::EmbeddedClip(video_test::DefaultClipBytes()))
        {
            // The loader gets a pointer to m_Priv, so the playback is filled in before the loader
            // is built, and the loader is entered afterwards.
            m_Priv.playback = &m_Playback;
            m_Loader = std::make_unique<AVFoundationMediaLoader>(&m_Priv, false);
            m_Priv.loader = m_Loader.get();
            Listen();
        }
        ~LoaderFixture() override
        {
            // The loader goes first, while the playback, the event records, the file and the clock
            // it uses still exist.
            m_Loader.reset();
        }
        // Separate from the constructor because a test may need to register again on the same
        // loader; Close drops the callbacks.
        void Listen()
        {
            m_Loader->SetReadyCallback(&Events::OnReady, &m_Events);
            m_Loader->SetReachedEndCallback(&Events::OnEnd, &m_Events);
            m_Loader->SetErrorCallback(&Events::OnError, &m_Events);
        }
        bool OpenSlice()
        {
            // The offset skips the bytes in front of the clip and the length ends the slice at the
            // clip's last byte, so a loader that ignored either would read foreign data.
            return m_Loader->OpenWithFile(m_File.Path().c_str(), video_test::kClipPrefix, video_test::DefaultClipBytes().size());
        }
        // Flushes until the condition holds; false after ten seconds.
        bool FlushUntil(const std::function<bool()>& condition)
        {
            for (int i = 0; i < 10000; ++i)
            {
                // Flushes before testing, so the condition sees the effect of blocks that were
                // already queued. The waiting is in real time; the manual clock stands still
                // meanwhile.
                m_Loader->UpdateQueueFlush();
                if (condition())
                    return true;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            return false;
        }
        // Lets the item's thread catch up with the clock.
        void Settle()
        {
            // Nothing to wait for before an item exists, so this may be called at any stage.
            const std::shared_ptr<avp::PlayerItem> item = m_Loader->GetPlayerItem();
            if (item == nullptr)
                return;
            const uint64_t start = item->Iterations();
            // Waits for three more turns of the item's thread, since a turn already under way may
            // have read the clock before the test moved it. After 5000 tries it goes on without
            // failing, and the caller's own checks must notice.
            for (int i = 0; i < 5000 && item->Iterations() < start + 3; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            m_Loader->UpdateQueueFlush();
        }
        void OpenReady()
        {
            // A failed ASSERT leaves this helper but not the test that called it, so the test's
            // later checks still run.
            ASSERT_TRUE(OpenSlice());
            ASSERT_TRUE(FlushUntil([&] { return m_Loader->IsReady(); })) << "errors: " << m_Events.errors.size();
        }
        // Plays and waits for the seek a start makes, so the clock the test
        // moves next counts from the new anchor.
        void PlayAndSettle()
        {
            m_Loader->Play();
            ASSERT_TRUE(FlushUntil([&] { return !m_Loader->HasPendingSeek(); }));
            Settle();
        }
        // The newest picture for the loader's current time, or null.
        cvstub::PixelBuffer* Pull()
        {
            // The caller must Release a non-null picture. Null is a normal answer while no new
            // picture is ready, so callers poll.
            return m_Loader->CopyPixelBufferForItemTime(m_Loader->GetCurrentTime());
        }
        static int BandIndex(cvstub::PixelBuffer* image)
        {
            // Reads the green byte of the pixel in the middle column, three rows from the bottom:
            // row 61, column 32 of a 64 x 64 picture, byte (61 * 64 + 32) * 4 = 15744. Each frame
            // of the clip raises that green by kBandStep, so the rounded quotient is the frame
            // number. The sum takes rows as packed, with no padding.
            const uint8_t* p = image->BaseAddress() + size_t((image->Height() - 3) * image->Width() + image->Width() / 2) * 4;
            return int(std::lround(double(p[1]) / avp_testing::kBandStep));
        }

        // Members are destroyed in reverse order, so the file system, the buffer pool scope and
        // the clock must stay ahead of the loader that depends on them.
        video_test::ScopedFileSystem m_FileSystem;
        // No eviction timer runs during a test, and buffers handed back by this loader are freed
        // before the next test.
        VideoBufferManager::ScopedManualEviction m_Pool;
        avp::ScopedManualClock m_Clock;
        ScopedTempFile m_File;
        TestPlayback m_Playback;
        PlayerPriv m_Priv;
        Events m_Events;
        std::unique_ptr<AVFoundationMediaLoader> m_Loader;
    };

    TEST(AVFoundationMediaLoaderMath, DivideCMTime)
    {
        // 600/600 is one second; a quarter of it is 600/2400, so the value stays untouched and
        // nothing is rounded.
        const Time exact = AVFoundationMediaLoader::DivideCMTime(Time::Make(600, 600), 4);
        EXPECT_EQ(exact.value, 600);
        EXPECT_EQ(exact.timescale, 2400) << "exact: the time scale takes the divisor";
        // 1000000000 * 5 does not fit a 32-bit time scale, whose largest value is 2147483647. The
        // result, 3 s / 5 = 0.6 s, is therefore compared with a tolerance.
        const Time wide = AVFoundationMediaLoader::DivideCMTime(Time::Make(3000000000ll, 1000000000), 5);
        EXPECT_TRUE(wide.IsNumeric()) << "a scale that overflows 32 bits falls back to the float path";
        EXPECT_NEAR(wide.Seconds(), 0.6, 1e-6);
        EXPECT_NEAR(AVFoundationMediaLoader::DivideCMTime(Time::Make(90, 30), -2).Seconds(), -1.5, 1e-6);
        // Division by zero follows the sign of the time: zero gives an invalid time, positive and
        // negative values give the infinities, and an indefinite time stays indefinite.
        EXPECT_FALSE(AVFoundationMediaLoader::DivideCMTime(Time::Make(0, 600), 0).IsValid());
        EXPECT_TRUE(AVFoundationMediaLoader::DivideCMTime(Time::Make(5, 600), 0).IsPositiveInfinity());
        EXPECT_TRUE(AVFoundationMediaLoader::DivideCMTime(Time::Make(-5, 600), 0).IsNegativeInfinity());
        EXPECT_TRUE(AVFoundationMediaLoader::DivideCMTime(Time::Indefinite(), 0).IsIndefinite());
        EXPECT_FALSE(AVFoundationMediaLoader::DivideCMTime(Time::Invalid(), 3).IsValid());
    }

    TEST(AVFoundationMediaLoaderMath, RateMultipliersArePowersOfTwoNearTheRate)
    {
        struct Case
        {
            int32_t current;
            // The requested playback rate; the multiplier is expected to follow its magnitude, so
            // -3 gives 4 just as 3 does.
            float rate;
            // True while an earlier multiplier change is still under way; the current multiplier
            // is then kept, as in the row that stays at 4 for rate 1.
            bool waiting;
            int32_t expected;
        };
        // Nearness is by ratio, not by difference: 2.9 goes to 4, because 4 / 2.9 = 1.38 is less
        // than 2.9 / 2 = 1.45. A current multiplier that still serves is kept, so 1 stays at rate
        // 2.0 and 4 stays at 5.0. Rate 0 gives 1, and a huge rate stops at 1 << 30, the largest
        // power of two in an int32_t.
        const Case cases[] = {{1, 1.0f, false, 1}, {1, 3.0f, false, 4}, {4, 5.0f, false, 4}, {4, 1.9f, false, 2},
                              {4, 9.0f, false, 8}, {1, 0.0f, false, 1}, {1, -3.0f, false, 4}, {8, 0.5f, false, 1},
                              {4, 1.0f, true, 4},  {1, 2.0f, false, 1}, {1, 2.9f, false, 4}, {1, 1e30f, false, 1 << 30}};
        for (const Case& c : cases)
            EXPECT_EQ(AVFoundationMediaLoader::ChooseRateMultiplier(c.current, c.rate, c.waiting), c.expected)
                << "from " << c.current << " at " << c.rate;
    }

    TEST_F(LoaderFixture, AFileSliceOpensThroughTheCustomSchemeAndBecomesReady)
    {
        EXPECT_EQ(m_Loader->GetTimeScale(), 1000000000);
        EXPECT_EQ(m_Loader->GetWidth(), 0u);
        // Asked for before anything is open. The request has to survive the open and take effect
        // once the item is configured, as the last two checks show.
        m_Loader->Play();
        EXPECT_EQ(m_Loader->GetPlayState(), AVFoundationMediaLoader::kPlayStatePending) << "remembered before readiness";
        EXPECT_TRUE(m_Loader->IsPlaying());
        ASSERT_TRUE(OpenSlice());
        // rfind with position 0 matches only at the start, so this tests the prefix of the URL.
        EXPECT_EQ(m_Loader->GetAsset()->URL().rfind("zeltovideo://", 0), 0u);
        EXPECT_FALSE(m_Loader->IsReady());
        ASSERT_TRUE(FlushUntil([&] { return m_Loader->IsReady(); }));
        EXPECT_EQ(m_Events.ready, 1);
        // The message is evaluated only when the check fails, so front() is not reached on an
        // empty list.
        EXPECT_TRUE(m_Events.errors.empty()) << m_Events.errors.front();
        EXPECT_EQ(m_Loader->GetWidth(), 64u);
        EXPECT_EQ(m_Loader->GetHeight(), 64u);
        EXPECT_NEAR(m_Loader->GetFrameRate(), 25.0, 0.01);
        EXPECT_NEAR(m_Loader->GetDuration(), 1.0, 0.05);
        EXPECT_EQ(m_Loader->GetPixelFormat(), 0);
        EXPECT_EQ(m_Loader->GetCompositionRateMultiplier(), 1);
        // Even an uncompressed 64 x 64 picture of four bytes a pixel takes 16384 bytes, well under
        // the 131072-byte floor of ComputeReadChunkSize.
        EXPECT_EQ(m_Loader->GetReadChunkSize(), 131072u) << "a small clip reads in the smallest chunks";
        EXPECT_EQ(m_Loader->GetPlayState(), AVFoundationMediaLoader::kPlayStatePlaying) << "configuration started the pending play";
        EXPECT_FLOAT_EQ(m_Loader->GetPlayerRate(), 1.0f);
    }

    TEST_F(LoaderFixture, FramesArriveInOrderAsBGRAWithTheFirstFramesColours)
    {
        OpenReady();
        PlayAndSettle();
        std::vector<int> seen;
        // Thirty steps of 0.04 s cover 1.2 s, a little more than the clip's 25 frames, which
        // leaves room for steps that yield no picture.
        for (int step = 0; step < 30 && seen.size() < 25; ++step)
        {
            Settle();
            // Decoding runs on other threads in real time, so each step polls for up to about 200
            // ms and takes at most one picture.
            for (int i = 0; i < 200; ++i)
            {
                if (cvstub::PixelBuffer* image = Pull())
                {
                    EXPECT_EQ(image->Format(), cvstub::kPixelFormatBGRA);
                    if (seen.empty())
                    {
                        // Bytes are in blue, green, red, alpha order. The pixel at row 14, column
                        // 14 must be mostly red, and the one at row 42, column 50 strong in blue
                        // and green; swapped channels or a flipped picture would show here.
                        const uint8_t* tl = image->BaseAddress() + size_t(14 * 64 + 14) * 4;
                        const uint8_t* br = image->BaseAddress() + size_t(42 * 64 + 50) * 4;
                        EXPECT_GT(tl[2], 180);
                        EXPECT_LT(tl[0], 70);
                        EXPECT_GT(br[0], 190);
                        EXPECT_GT(br[1], 190);
                    }
                    seen.push_back(BandIndex(image));
                    image->Release();
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            m_Clock->Advance(0.04);
        }
        // A slow machine may miss a few frames, so 20 of 25 are enough. Those that arrive must
        // start at frame 0 and rise strictly, which rules out repeats and wrong order.
        ASSERT_GE(seen.size(), 20u);
        EXPECT_EQ(seen.front(), 0);
        for (size_t i = 1; i < seen.size(); ++i)
            EXPECT_GT(seen[i], seen[i - 1]) << "at " << i;
    }

    TEST_F(LoaderFixture, SeekingLandsWithinOneFrameAndCallsBack)
    {
        OpenReady();
        // 500/1000 is 0.5 s. Zero tolerance on both sides asks for the exact place rather than a
        // nearby key frame.
        m_Loader->SeekTo(Time::Make(500, 1000), true, &Events::OnSeek, &m_Events, Time::Zero(), Time::Zero());
        ASSERT_TRUE(FlushUntil([&] { return m_Events.seekCompleted == 1; }));
        EXPECT_NEAR(m_Loader->GetCurrentTime().Seconds(), 0.5, 0.04);
        cvstub::PixelBuffer* image = nullptr;
        // The seek may complete before its picture is decoded, so this polls for about two
        // seconds.
        for (int i = 0; i < 2000 && image == nullptr; ++i)
        {
            image = Pull();
            if (image == nullptr)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_NE(image, nullptr);
        EXPECT_NEAR(BandIndex(image), 12, 1) << "the picture at 0.5 s is frame 12 (0.48 s)";
        image->Release();
        // A seek without callbacks keeps the callback pair but does not call it.
        m_Loader->SeekTo(Time::Make(200, 1000));
        ASSERT_TRUE(FlushUntil([&] { return std::fabs(m_Loader->GetCurrentTime().Seconds() - 0.2) < 0.04; }));
        // Gives a wrongly sent second callback time to arrive before the count is checked.
        Settle();
        EXPECT_EQ(m_Events.seekCompleted, 1);
    }

    TEST_F(LoaderFixture, StepForwardMovesOneFrame)
    {
        OpenReady();
        EXPECT_TRUE(m_Loader->CanStep());
        const double before = m_Loader->GetCurrentTime().Seconds();
        // Nothing plays and the clock is not advanced, so any movement comes from the step. One
        // frame at 25 per second is 0.04 s.
        m_Loader->StepForward();
        ASSERT_TRUE(FlushUntil([&] { return m_Loader->GetCurrentTime().Seconds() > before + 0.01; }));
        EXPECT_NEAR(m_Loader->GetCurrentTime().Seconds() - before, 0.04, 0.005);
    }

    TEST_F(LoaderFixture, AtTheEndPlaybackStopsOnceAndLoopingGoesOn)
    {
        m_Loader->SetLoop(true);
        EXPECT_FALSE(m_Loader->GetLoop()) << "ignored before readiness";
        OpenReady();
        PlayAndSettle();
        // Beyond the end of the one-second clip, so the end is reached in one jump.
        m_Clock->Advance(1.5);
        ASSERT_TRUE(FlushUntil([&] { return m_Events.reachedEnd == 1; }));
        EXPECT_EQ(m_Loader->GetPlayState(), AVFoundationMediaLoader::kPlayStateStopped);
        // Lets more turns pass so that a repeated end callback would be counted.
        Settle();
        EXPECT_EQ(m_Events.reachedEnd, 1);

        m_Loader->SetLoop(true);
        EXPECT_TRUE(m_Loader->GetLoop());
        // The playhead still stands at the end, so it goes back before playback starts again with
        // looping on.
        m_Loader->SeekTo(Time::Zero());
        ASSERT_TRUE(FlushUntil([&] { return m_Loader->GetCurrentTime().Seconds() < 0.1; }));
        PlayAndSettle();
        // The counter already stands at 1 from the run without looping, so the looped passes are
        // expected to bring it to 2 and 3.
        for (int pass = 2; pass <= 3; ++pass)
        {
            Settle();
            m_Clock->Advance(1.2);
            ASSERT_TRUE(FlushUntil([&] { return m_Events.reachedEnd == pass; })) << "pass " << pass;
            EXPECT_EQ(m_Loader->GetPlayState(), AVFoundationMediaLoader::kPlayStatePlaying);
            ASSERT_TRUE(FlushUntil([&] { return m_Loader->GetCurrentTime().Seconds() < 0.5; })) << "back at the start";
        }
    }

    TEST_F(LoaderFixture, RateControlPicksTheMultiplierAndKeepsSourceTime)
    {
        OpenReady();
        PlayAndSettle();
        m_Clock->Advance(0.2);
        Settle();
        // Rate 3 is split in two: multiplier 4, with the player at 3 / 4 = 0.75. Changing the
        // multiplier needs a seek, and until that is done the loader reports the position it is
        // heading for.
        m_Loader->SetPlaybackRate(3.0f);
        EXPECT_EQ(m_Loader->GetCompositionRateMultiplier(), 4);
        EXPECT_TRUE(m_Loader->IsChangingCompositionRateMultiplier());
        EXPECT_FLOAT_EQ(m_Loader->GetPlayerRate(), 0.75f);
        EXPECT_NEAR(m_Loader->GetCurrentTime().Seconds(), 0.2, 0.01) << "the seek target while the change waits";
        m_Loader->SetPlaybackRate(5.0f);
        EXPECT_EQ(m_Loader->GetCompositionRateMultiplier(), 4) << "a waiting change keeps its multiplier";
        ASSERT_TRUE(FlushUntil([&] { return !m_Loader->IsChangingCompositionRateMultiplier(); }));
        // The rate set during the wait was not lost: 5 / 4 = 1.25 is in force once the change is
        // done.
        EXPECT_FLOAT_EQ(m_Loader->GetPlayerRate(), 1.25f);
        const double start = m_Loader->GetCurrentTime().Seconds();
        EXPECT_NEAR(start, 0.2, 0.05) << "the position in the source survives the change";
        // 0.1 s of clock at multiplier 4 and player rate 1.25 gives 0.5 s of source time.
        m_Clock->Advance(0.1);
        EXPECT_NEAR(m_Loader->GetCurrentTime().Seconds() - start, 0.5, 0.02) << "five times the clock";
        m_Loader->SetPlaybackRate(1.9f);
        EXPECT_EQ(m_Loader->GetCompositionRateMultiplier(), 2);
    }

    TEST_F(LoaderFixture, TheToneReachesTheProviderThroughTheTap)
    {
        m_Playback.SetAudioTrackCount(1);
        // Enabled and providerOnly together route the track to a sample provider through a tap;
        // the tests below show what each flag does without the other.
        m_Playback.GetAudioTrackEntry(0)->trackEnabled = true;
        m_Playback.GetAudioTrackEntry(0)->providerOnly = true;
        ASSERT_TRUE(OpenSlice());
        // The item and the track count exist before the loader is ready, because readiness waits
        // for the tap.
        ASSERT_TRUE(FlushUntil([&] { return m_Loader->GetPlayerItem() != nullptr && m_Loader->GetAudioTrackCount() == 1; }));
        EXPECT_EQ(m_Loader->GetAudioChannelCount(0), 0u) << "nothing before readiness";
        m_Loader->Play();
        EXPECT_EQ(m_Loader->GetPendingAudioTaps(), 1u);
        // The tap is prepared when audio first flows; the play waits for it.
        ASSERT_TRUE(FlushUntil([&] { return m_Loader->IsReady(); }));
        EXPECT_EQ(m_Playback.plays, 1) << "the prepared tap found the pending play";
        EXPECT_EQ(m_Loader->GetDirectAudioInfoCount(), 0u);
        AudioSampleProvider::Handle provider = m_Loader->GetSampleProvider(0);
        ASSERT_TRUE(provider);
        EXPECT_EQ(provider->GetChannelCount(), 1);
        EXPECT_EQ(provider->GetSampleRate(), 44100u);
        EXPECT_EQ(m_Loader->GetAudioSampleRate(0), 44100u);
        PlayAndSettle();
        // Twelve steps of 0.05 s make 0.6 s, or 26460 frames at 44100 a second, more than the
        // 16384 read below. Small steps with a Settle after each let the audio side keep up.
        for (int i = 0; i < 12; ++i)
        {
            m_Clock->Advance(0.05);
            Settle();
        }
        std::vector<float> samples(16384);
        ASSERT_TRUE(FlushUntil([&] { return provider->GetQueuedFrames() >= samples.size(); }));
        ASSERT_EQ(provider->ConsumeSampleFrames(samples.data(), samples.size()), samples.size());
        // Rising zero crossings over the steady middle.
        int crossings = 0;
        const size_t first = 4096, last = 16000;
        // Counts one rising crossing per period. Over 11904 samples, 440 Hz gives about 119 of
        // them, and one more or less shifts the result by about 3.7 Hz, so the tolerance of 8
        // allows for two.
        for (size_t i = first + 1; i < last; ++i)
            crossings += samples[i - 1] < 0 && samples[i] >= 0;
        const double frequency = crossings * 44100.0 / double(last - first);
        EXPECT_NEAR(frequency, 440.0, 8.0);
        EXPECT_TRUE(m_Loader->GetPlayerItem()->GetAudioMix()->inputParameters.at(0).audioTapProcessor->LastOutputSilenced())
            << "the player's own output of a tapped track is silent";
    }

    TEST_F(LoaderFixture, ATrackWithoutATargetPlaysDirectlyWithItsVolume)
    {
        m_Playback.SetAudioTrackCount(1);
        // providerOnly stays off, so the player itself sounds the track and no provider is made.
        m_Playback.GetAudioTrackEntry(0)->trackEnabled = true;
        OpenReady();
        EXPECT_EQ(m_Loader->GetDirectAudioInfoCount(), 1u);
        EXPECT_FLOAT_EQ(m_Loader->GetDirectAudioVolume(0), 1.0f);
        EXPECT_FALSE(m_Loader->GetDirectAudioMute(0));
        EXPECT_EQ(m_Loader->GetAudioChannelCount(0), 1u) << "from the track's format";
        EXPECT_FALSE(m_Loader->GetSampleProvider(0));

        m_Loader->SetDirectAudioVolume(0.5f, 0);
        const std::shared_ptr<avp::AudioMix> applied = m_Loader->GetLastAppliedDirectMix();
        ASSERT_EQ(applied->inputParameters.size(), 1u);
        EXPECT_FLOAT_EQ(applied->inputParameters[0].volume, 0.5f);
        m_Loader->SetDirectAudioVolume(0.5f, 0);
        // Compares the pointers, not the volumes: the same object means that no new mix was
        // applied.
        EXPECT_EQ(m_Loader->GetLastAppliedDirectMix(), applied) << "the same volume is applied once";
        m_Loader->SetDirectAudioMute(true, 0);
        EXPECT_FLOAT_EQ(m_Loader->GetLastAppliedDirectMix()->inputParameters[0].volume, 0.0f);
        const std::shared_ptr<avp::AudioMix> muted = m_Loader->GetLastAppliedDirectMix();
        m_Loader->SetDirectAudioVolume(0.25f, 0);
        EXPECT_EQ(m_Loader->GetLastAppliedDirectMix(), muted) << "muted: stored, not applied";
        EXPECT_FLOAT_EQ(m_Loader->GetDirectAudioVolume(0), 0.25f);
        // Unmuting brings back the volume stored while muted, 0.25, not the 0.5 that was last
        // heard.
        m_Loader->SetDirectAudioMute(false, 0);
        EXPECT_FLOAT_EQ(m_Loader->GetLastAppliedDirectMix()->inputParameters[0].volume, 0.25f);
        // There is no track 5: the set is ignored and the getter answers 0.
        m_Loader->SetDirectAudioVolume(0.7f, 5);
        EXPECT_FLOAT_EQ(m_Loader->GetDirectAudioVolume(5), 0.0f);
    }

    TEST_F(LoaderFixture, OfTwoTracksTheTargetedOneIsTappedAndTheOtherPlaysDirectly)
    {
        avp_testing::TestClip clip;
        clip.toneFrequencies = {440.0, 660.0};
        clip.languages = {"eng", "fra"};
        ScopedTempFile twoTracks(avp_testing::MakeTestClipBytes(clip, nullptr));
        m_Playback.SetAudioTrackCount(2);
        m_Playback.GetAudioTrackEntry(0)->trackEnabled = true;
        m_Playback.GetAudioTrackEntry(0)->providerOnly = true;
        m_Playback.GetAudioTrackEntry(1)->trackEnabled = true;
        // Opens a whole file by its plain path, unlike the slice the other tests use.
        ASSERT_TRUE(m_Loader->OpenWithURL(twoTracks.Path().c_str()));
        ASSERT_TRUE(FlushUntil([&] { return m_Loader->IsReady(); })) << "errors: " << m_Events.errors.size();
        EXPECT_EQ(m_Loader->GetAudioTrackCount(), 2u);
        EXPECT_EQ(m_Loader->GetAudioLanguageCode(0), "eng");
        EXPECT_EQ(m_Loader->GetAudioLanguageCode(1), "fra");
        EXPECT_EQ(m_Loader->GetAudioLanguageCode(2), "");
        EXPECT_TRUE(m_Loader->GetSampleProvider(0)) << "the first is tapped";
        EXPECT_TRUE(m_Loader->HasEnabledAudioSource(0));
        EXPECT_FALSE(m_Loader->GetSampleProvider(1)) << "the second plays directly";
        EXPECT_FALSE(m_Loader->HasEnabledAudioSource(1));
        // Two entries although one track plays directly, since entries are looked up by track
        // index and the direct track has index 1.
        EXPECT_EQ(m_Loader->GetDirectAudioInfoCount(), 2u);
        EXPECT_FLOAT_EQ(m_Loader->GetDirectAudioVolume(1), 1.0f);
        const std::shared_ptr<avp::AudioMix> mix = m_Loader->GetPlayerItem()->GetAudioMix();
        ASSERT_EQ(mix->inputParameters.size(), 1u) << "only the tapped track is in the tap mix";
        EXPECT_NE(mix->inputParameters[0].audioTapProcessor, nullptr);
    }

    TEST_F(LoaderFixture, ADisabledTrackGetsNoTapAndNoDirectEntry)
    {
        m_Playback.SetAudioTrackCount(1);
        m_Playback.GetAudioTrackEntry(0)->providerOnly = true;  // but not enabled
        OpenReady();
        EXPECT_EQ(m_Loader->GetAudioTrackCount(), 1u);
        EXPECT_FALSE(m_Loader->GetSampleProvider(0));
        EXPECT_FALSE(m_Loader->HasEnabledAudioSource(0));
        EXPECT_EQ(m_Loader->GetDirectAudioInfoCount(), 0u);
        // The player's own tracks must be switched off too, or it would sound a track the owner
        // disabled. The track count checked above shows there is one to look at.
        for (const std::shared_ptr<avp::PlayerItemTrack>& track : m_Loader->GetPlayerItem()->Tracks())
        {
            if (track->GetAssetTrack()->mediaType == avp::kMediaTypeAudio)
            {
                EXPECT_FALSE(track->IsEnabled());
            }
        }
    }

    TEST_F(LoaderFixture, FailedOpensLeaveStatusTwoAndReport)
    {
        // A file that cannot be opened is refused at once, by the return value and the status,
        // without a flush.
        EXPECT_FALSE(m_Loader->OpenWithFile("/nonexistent/clip.mp4", 0, 0));
        EXPECT_EQ(m_Loader->GetStatus(), 2);
        EXPECT_FALSE(m_Loader->OpenWithFile("", 0, 0));
        EXPECT_FALSE(m_Loader->OpenWithURL(""));

        Listen();
        ScopedTempFile junk(std::vector<unsigned char>(5000, 0x33));
        // This file exists, so the open succeeds; that its content is no clip comes out later,
        // through the error callback.
        ASSERT_TRUE(m_Loader->OpenWithURL(junk.Path().c_str()));
        EXPECT_EQ(m_Loader->GetStatus(), 2) << "status stays until Close or SetStatus";
        ASSERT_TRUE(FlushUntil([&] { return !m_Events.errors.empty(); }));
        // Being the first entry, it also shows that the refused opens above recorded no error.
        EXPECT_EQ(m_Events.errors.front(), "Player failed to load \"file://" + junk.Path() + "\"");
        EXPECT_FALSE(m_Loader->IsReady());
        m_Loader->Close();
        EXPECT_EQ(m_Loader->GetStatus(), 0);
    }

    TEST_F(LoaderFixture, AClipWithoutPicturesIsReportedAndNeverReady)
    {
        avp_testing::TestClip clip;
        clip.withVideo = false;
        ScopedTempFile audioOnly(avp_testing::MakeTestClipBytes(clip, nullptr));
        // Must exist before the open, so that a warning logged at any point of the loading is
        // captured.
        ScopedLogCapture log;
        ASSERT_TRUE(m_Loader->OpenWithURL(("file://" + audioOnly.Path()).c_str()));
        ASSERT_TRUE(FlushUntil([&] { return !m_Events.errors.empty(); }));
        EXPECT_EQ(m_Events.errors.front(), "No video tracks found in file://" + audioOnly.Path());
        EXPECT_TRUE(log.Contains("Video unsupported by hardware: may not play smoothly or play at all."));
        EXPECT_EQ(m_Loader->GetCompositionRateMultiplier(), 1) << "played without a composition";
        EXPECT_FALSE(m_Loader->IsReady());
        EXPECT_EQ(m_Loader->GetWidth(), 0u);
    }

    TEST_F(LoaderFixture, BackslashesInURLsAreWarnedAboutAndTurned)
    {
        ScopedLogCapture log;
        const std::string path = m_File.Path();
        std::string slashed = path;
        // Turns each separator of the path into a backslash; the loader has to turn them all back
        // and add the file scheme for the URL check to hold.
        std::replace(slashed.begin(), slashed.end(), '/', '\\');
        EXPECT_TRUE(m_Loader->OpenWithURL(slashed.c_str()));
        EXPECT_TRUE(log.Contains("explicitly forbidden by RFC 2396"));
        EXPECT_EQ(m_Loader->GetAsset()->URL(), "file://" + path);
    }

    TEST_F(LoaderFixture, StopOutputDropsQueuedWorkAndRefusesMore)
    {
        OpenReady();
        int ran = 0;
        // Queued but not flushed, so StopOutput has a block to drop. The second one, added
        // afterwards, must not enter the queue at all.
        m_Loader->UpdateQueueAdd([&] { ++ran; });
        m_Loader->StopOutput();
        EXPECT_TRUE(m_Loader->IsTerminated());
        m_Loader->UpdateQueueAdd([&] { ++ran; });
        EXPECT_EQ(m_Loader->GetUpdateQueueSize(), 0u);
        m_Loader->UpdateQueueFlush();
        EXPECT_EQ(ran, 0);
    }

    TEST_F(LoaderFixture, BlocksQueuedWhileFlushingRunAtTheNextFlush)
    {
        int outer = 0, inner = 0;
        m_Loader->UpdateQueueAdd([&] {
            ++outer;
            // Added from inside a running flush. Leaving it for the next flush means a block that
            // queues itself again cannot keep one flush going for ever.
            m_Loader->UpdateQueueAdd([&] { ++inner; });
        });
        m_Loader->UpdateQueueFlush();
        EXPECT_EQ(outer, 1);
        EXPECT_EQ(inner, 0);
        m_Loader->UpdateQueueFlush();
        EXPECT_EQ(inner, 1);
    }

    TEST_F(LoaderFixture, StopSeeksToTheStartAndCloseResetsEverything)
    {
        OpenReady();
        PlayAndSettle();
        m_Clock->Advance(0.3);
        Settle();
        m_Loader->Stop();
        EXPECT_EQ(m_Loader->GetPlayState(), AVFoundationMediaLoader::kPlayStateStopped);
        // Stop changes the state at once, but its seek to the start completes later, through the
        // queue.
        ASSERT_TRUE(FlushUntil([&] { return m_Loader->GetCurrentTime().Seconds() < 0.01; }));
        // Moves the rate off its default, so the check for 1.0 after Close proves a reset.
        m_Loader->SetPlaybackRate(2.0f);
        m_Loader->Close();
        EXPECT_FALSE(m_Loader->IsReady());
        EXPECT_FALSE(m_Loader->HasDataProvider());
        // 0 stands for no open clip here; a ready clip at normal speed has 1.
        EXPECT_EQ(m_Loader->GetCompositionRateMultiplier(), 0);
        EXPECT_FLOAT_EQ(m_Loader->GetPlaybackRate(), 1.0f);
        EXPECT_EQ(m_Loader->GetWidth(), 0u);
        EXPECT_EQ(m_Loader->GetTimeScale(), 1000000000);
        // Open again: callbacks were cleared by Close, so none fires.
        const int ready = m_Events.ready;
        OpenReady();
        EXPECT_EQ(m_Events.ready, ready);
    }

    TEST_F(LoaderFixture, RouteLossRestartsAndStallsSeekInPlace)
    {
        OpenReady();
        ScopedLogCapture log;
        avp::NotificationCenter::Default().Post(avp::Notification{avp::kAudioSessionRouteChangeNotification, nullptr, 2, ""});
        // That something does not happen cannot be waited for, so the queue is flushed a fixed
        // number of times before the log is checked.
        for (int i = 0; i < 20; ++i)
            m_Loader->UpdateQueueFlush();
        EXPECT_FALSE(log.Contains("Restarting video playback")) << "only while playing";
        m_Loader->Play();
        avp::NotificationCenter::Default().Post(avp::Notification{avp::kAudioSessionRouteChangeNotification, nullptr, 1, ""});
        avp::NotificationCenter::Default().Post(avp::Notification{avp::kAudioSessionRouteChangeNotification, nullptr, 2, ""});
        ASSERT_TRUE(FlushUntil([&] { return log.Contains("Restarting video playback after audio device change"); }));
        // Unlike the route notices, this one names the loader's own item as its object.
        avp::NotificationCenter::Default().Post(
            avp::Notification{avp::kItemPlaybackStalledNotification, m_Loader->GetPlayerItem().get(), 0, ""});
        ASSERT_TRUE(FlushUntil([&] { return log.Contains("Video playback stalled at"); }));
    }

    TEST(AVFoundationMediaLoaderStartUp, RuntimeStartInstallsTheUpdateVideoEntry)
    {
        RegisterRuntimeInitializeAndCleanup::ScopedStartedRegistrarsKept kept;
        RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
        // Looks up the entry as the player loop would, after the initializers have run, so the
        // test covers the registration as well as the flush.
        PlayerLoopCallbacks::NativeCallback entry = GetPlayerLoopEntryCallback(PlayerLoopEntry::kPreUpdateVideo);
        ASSERT_NE(entry, nullptr);
        PlayerPriv priv;
        AVFoundationMediaLoader loader(&priv, true);
        int ran = 0;
        loader.UpdateQueueAdd([&] { ++ran; });
        // The entry takes no loader, so it has to find this one by itself, although it has opened
        // nothing and has no playback set.
        entry();
        EXPECT_EQ(ran, 1) << "the player loop's entry flushes every loader";
        EXPECT_EQ(loader.GetWidth(), 0u);
        EXPECT_EQ(loader.GetPixelFormat(), 1) << "split alpha";
    }
}
