/*
 * Runs the video player, its asset reader and the full-screen movie calls on a short clip written
 * for each test, with no real time passing. The run loop reads its clock from the fixture's now,
 * so a test moves the player by adding to now and delivers pending work by calling Turn. A
 * recording sampler takes the place of texture creation, and recorded engine entries show when a
 * movie pauses and resumes the engine. The replaced clock, sampler factory and entries are global,
 * and the fixture puts them back after each test.
 */
#include "Classes/Zelto/EngineEntries.h"
#include "Classes/Zelto/HostLayerState.h"
#include "Classes/Zelto/ZeltoAppController.h"
#include "Classes/Zelto/VideoPlayer.h"
#include "Platform/AVFoundation/MediaPlayback.h"
#include "Platform/CoreVideo/CoreVideo.h"
#include "Platform/Foundation/HostFolders.h"
#include "Platform/UIKit/NotificationCenter.h"
#include "Platform/UIKit/RunLoop.h"

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace VideoPlayerTestsFile
{
using zelto::AVKitVideoPlayback;
using zelto::VideoFrameSampler;
using zelto::VideoPlayer;
using zelto::VideoPlayerDelegate;

// Six frames at ten a second make a clip of 0.6 seconds, with frame i shown at i / 10 seconds. The
// times and frame numbers expected below follow from these two values.
constexpr int kFrames = 6;
constexpr double kFps = 10.0;

// Frame i of the test clip is one colour (BGR).
cv::Scalar FrameColour(int i)
{
    // Blue rises and green falls by 40 a frame: frame 1 is (40, 200, 100), frame 5 is (200, 40,
    // 100). The step is far wider than the tolerance of 6 used for lossy JPEG, so a neighbouring
    // frame cannot pass for the right one. More than seven frames would push green below zero.
    return cv::Scalar(40.0 * i, 240.0 - 40.0 * i, 100.0);
}

// Writes the clip with OpenCV's own motion-JPEG writer.
bool WriteClip(const std::string& path)
{
    cv::VideoWriter writer(path, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), kFps, cv::Size(64, 48));
    if (!writer.isOpened())
        return false;
    // cv::Mat takes rows before columns while cv::Size takes width first, so 48 by 64 here matches
    // the 64 by 48 size given to the writer. The file is completed when the writer is destroyed on
    // return.
    for (int i = 0; i < kFrames; ++i)
        writer.write(cv::Mat(48, 64, CV_8UC3, FrameColour(i)));
    return true;
}

// Held by shared pointer from both the fixture and the sampler, so the samples can still be read
// once the player has dropped its sampler.
struct Sampled
{
    std::vector<std::vector<int>> pixels;  // centre pixel of each sampled frame, B G R A
    int width = 0, height = 0;
};

// Records each frame the player turns into a texture; texture n is the
// n-th sample.
class RecordingSampler : public VideoFrameSampler
{
public:
    explicit RecordingSampler(std::shared_ptr<Sampled> out) : m_Out(std::move(out)) {}
    void Initialize() override {}
    void Uninitialize() override {}
    uintptr_t Sample(cvstub::PixelBuffer* image, int* width, int* height) override
    {
        // Byte offset of the centre pixel: in a 64 by 48 frame, (24 * 64 + 32) * 4 = 6272. This
        // counts on four bytes a pixel and on rows that follow each other without padding.
        const uint8_t* p = image->BaseAddress() + (size_t(image->Height() / 2) * size_t(image->Width()) + size_t(image->Width() / 2)) * 4;
        m_Out->pixels.push_back({p[0], p[1], p[2], p[3]});
        *width = m_Out->width = image->Width();
        *height = m_Out->height = image->Height();
        // The count after the push is the texture number, so the first sample is 1 and 0 stays
        // free to mean that there is no texture.
        return m_Last = m_Out->pixels.size();
    }
    uintptr_t LastTexture() override { return m_Last; }

private:
    std::shared_ptr<Sampled> m_Out;
    uintptr_t m_Last = 0;
};

// Counts the callbacks instead of setting flags, so a callback delivered twice shows up as 2.
struct Events : VideoPlayerDelegate
{
    int ready = 0, finished = 0, errors = 0;
    void onPlayerReady() override { ++ready; }
    void onPlayerDidFinishPlayingVideo() override { ++finished; }
    void onPlayerError(const avf::Error*) override { ++errors; }
};

// The engine callbacks below capture nothing, so the state they write has to be reachable without
// the fixture. It outlives a test, which is why SetUp clears it.
int& EnginePaused()
{
    static int paused = 0;
    return paused;
}
// Keeps the order of the calls as well as their values: a pause handed from one movie to the next
// can't be seen in the final state alone.
std::vector<int>& PauseCalls()
{
    static std::vector<int> calls;
    return calls;
}

// A clip in a bundle folder of its own, the run loop on a clock the test
// moves, frames sampled by a recorder, and the engine's pause recorded.
class VideoPlayerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/tavrin-video-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        std::filesystem::create_directories(folder + "/Data/Raw");
        clip = folder + "/Data/Raw/clip.avi";
        ASSERT_TRUE(WriteClip(clip));
        foundation::SetMainBundlePath(folder.c_str());
        uikit::RunLoop::Main().Reset();
        // The clock captures the fixture, so TearDown has to take it out before the fixture is
        // destroyed.
        uikit::RunLoop::Main().SetClock([this] { return now; });
        sampled = std::make_shared<Sampled>();
        // The factory captures this local copy and not the fixture, so a sampler made from it
        // shares ownership of the record.
        std::shared_ptr<Sampled> out = sampled;
        zelto::SetVideoFrameSamplerFactoryForTests([out] { return std::make_unique<RecordingSampler>(out); });
        EnginePaused() = 0;
        PauseCalls().clear();
        zelto::EngineEntries entries = {};
        // Recording the value and returning it from isPaused makes the fake engine answer as a
        // real one would: after pause(1), a caller that asks sees it paused.
        entries.pause = [](int p) {
            PauseCalls().push_back(p);
            EnginePaused() = p;
        };
        entries.isPaused = [] { return EnginePaused(); };
        m_Previous = zelto::SetEngineEntries(entries);
        VideoPlayer::ResetAudioRouteForTests();
    }
    void TearDown() override
    {
        // A movie left playing is stopped while the test's entries are still installed, so the
        // engine calls it makes reach the recorder and not the restored table.
        ZeltoStopFullScreenVideoIfPlaying();
        zelto::SetEngineEntries(m_Previous);
        zelto::SetVideoFrameSamplerFactoryForTests(nullptr);
        uikit::RunLoop::Main().Reset();
        uikit::RunLoop::Main().SetClock(nullptr);
        foundation::ResetHostFolders();
        foundation::SetMainBundlePath(nullptr);
        VideoPlayer::ResetAudioRouteForTests();
        std::filesystem::remove_all(folder);
    }
    // Loading and notifications take several steps, each of which may queue the next for a later
    // turn. Eight turns let such a chain run out, and no time passes unless the test changes now.
    void Turn(int turns = 8)
    {
        for (int i = 0; i < turns; ++i)
            uikit::RunLoop::Main().RunOnce();
    }
    // Returns a player whose asset has finished loading. The delegate is set before loadVideo so
    // that the ready callback isn't missed. The checks are EXPECT because a gtest ASSERT can't be
    // used in a function that returns a value.
    std::shared_ptr<VideoPlayer> ReadyPlayer(const std::shared_ptr<Events>& events)
    {
        std::shared_ptr<VideoPlayer> player = VideoPlayer::Create();
        player->delegate = events;
        EXPECT_TRUE(player->loadVideo(avf::URL::FileURLWithPath(clip)));
        EXPECT_FALSE(player->readyToPlay()) << "loading completes in a later turn";
        Turn();
        EXPECT_EQ(events->ready, 1);
        return player;
    }

    std::string folder, clip;
    // Starts away from zero, so code that took the clock's reading for the player's own time would
    // fail. Only differences matter: 50.05 means 0.05 seconds into a movie started at 50.
    double now = 50.0;
    std::shared_ptr<Sampled> sampled;

private:
    zelto::EngineEntries m_Previous;
};

TEST_F(VideoPlayerTest, ReaderDecodesEveryFrameWithItsTimeAndColour)
{
    std::shared_ptr<avf::Asset> asset = avf::Asset::Create(avf::URL::FileURLWithPath(clip));
    // The tracks aren't there until the load has completed, which takes one turn of the run loop
    // here.
    asset->LoadValuesAsynchronously({"tracks"}, nullptr);
    Turn(1);
    ASSERT_TRUE(asset->IsPlayable());
    ASSERT_EQ(asset->VideoTracks().size(), 1u);
    EXPECT_EQ(asset->VideoTracks()[0].naturalWidth, 64);
    std::shared_ptr<avf::Error> error;
    std::unique_ptr<avf::AssetReader> reader = avf::AssetReader::Create(asset, &error);
    ASSERT_TRUE(reader);
    avf::AssetReaderTrackOutput output(asset->VideoTracks()[0], cvstub::kPixelFormatBGRA);
    ASSERT_TRUE(reader->CanAddOutput(output));
    reader->AddOutput(&output);
    ASSERT_TRUE(reader->StartReading());
    int count = 0;
    // A null sample ends the loop. The reader is checked for kCompleted afterwards, because the
    // end of the samples alone doesn't tell a finished read from a failed one.
    while (std::shared_ptr<avf::SampleBuffer> sample = output.CopyNextSampleBuffer())
    {
        // Frame 1 is at 60 ticks and frame 5 at 300, which is 0.5 seconds at 600 ticks a second.
        EXPECT_EQ(sample->PresentationTimeStamp().value, count * 60) << "600 ticks a second, 10 frames a second";
        cvstub::PixelBuffer* image = sample->ImageBuffer();
        ASSERT_EQ(image->Width(), 64);
        const uint8_t* p = image->BaseAddress() + (24 * 64 + 32) * 4;
        const cv::Scalar c = FrameColour(count);
        EXPECT_NEAR(p[0], c[0], 6) << count;
        EXPECT_NEAR(p[1], c[1], 6) << count;
        EXPECT_NEAR(p[2], c[2], 6) << count;
        EXPECT_EQ(p[3], 255);
        ++count;
    }
    EXPECT_EQ(count, kFrames);
    EXPECT_EQ(reader->GetStatus(), avf::AssetReader::kCompleted);
}

TEST_F(VideoPlayerTest, TexturePlayGivesTheFirstFrameAfterThePlayerTime)
{
    auto events = std::make_shared<Events>();
    std::shared_ptr<VideoPlayer> player = ReadyPlayer(events);
    EXPECT_FLOAT_EQ(player->durationSeconds(), 0.6f);
    EXPECT_EQ(player->videoSize().width, 64);
    // From here each step adds to now and asks for a texture. The player gives the first frame
    // later than its current time, so at time 0 frame 0 is not handed out.
    ASSERT_TRUE(player->playToTexture());
    EXPECT_EQ(player->curFrameTexture(), 0u) << "the player time has not moved";
    now += 0.05;
    EXPECT_EQ(player->curFrameTexture(), 1u);
    EXPECT_EQ(player->curFrameTexture(), 1u) << "same time: same texture, nothing decoded";
    ASSERT_EQ(sampled->pixels.size(), 1u);
    EXPECT_NEAR(sampled->pixels[0][0], FrameColour(1)[0], 6) << "frame 1 (0.1 s) follows the time 0.05 s";
    // Player time 0.15: the next frame is number 2, at 0.2 seconds.
    now += 0.1;
    EXPECT_EQ(player->curFrameTexture(), 2u);
    EXPECT_NEAR(sampled->pixels[1][0], FrameColour(2)[0], 6);
    // Player time 0.45: frames 3 and 4, at 0.3 and 0.4, are already past, so frame 5 at 0.5 is
    // taken. The texture number still rises by one, since it counts samples and not clip frames.
    now += 0.3;
    EXPECT_EQ(player->curFrameTexture(), 3u);
    EXPECT_NEAR(sampled->pixels[2][0], FrameColour(5)[0], 6) << "frames in between are skipped";
    // Player time 0.55 lies beyond the last frame at 0.5, although the clip itself runs to 0.6.
    now += 0.1;
    EXPECT_EQ(player->curFrameTexture(), 0u) << "no next frame: the texture output ends";
    EXPECT_EQ(sampled->width, 64);
    EXPECT_EQ(sampled->height, 48);
    player->unloadPlayer();
}

TEST_F(VideoPlayerTest, SeekPauseRouteChangeAndEnd)
{
    auto events = std::make_shared<Events>();
    std::shared_ptr<VideoPlayer> player = ReadyPlayer(events);
    ASSERT_TRUE(player->playToTexture());
    // 0.35 lies between two frames and between whole seconds, so rounding to either would miss the
    // tolerance below.
    player->seekTo(0.35f);
    EXPECT_NEAR(player->player()->CurrentTime().Seconds(), 0.35, 1e-9) << "fractions of a second are kept";
    EXPECT_TRUE(player->isPlaying());
    player->pause();
    EXPECT_FALSE(player->isPlaying());

    // The player is paused when the change is posted. The playing state is read after a
    // curFrameTexture call, and the second pause with another such call shows that the change is
    // used up by one restart.
    uikit::NotificationCenter::Default().Post(avf::kAudioSessionRouteChangeNotification);
    player->curFrameTexture();
    EXPECT_TRUE(player->isPlaying()) << "a route change restarts a paused player once";
    player->pause();
    player->curFrameTexture();
    EXPECT_FALSE(player->isPlaying()) << "a later pause stays a pause";

    player->resume();
    // From 0.35, one more second goes well past the end at 0.6. The finish callback is then
    // delivered by the turns.
    now += 1.0;
    Turn();
    EXPECT_EQ(events->finished, 1);
    EXPECT_TRUE(player->setAudioVolume(0.5f));
    player->unloadPlayer();
    // Unloading takes the player back to its unloaded answers: not ready, and a duration of zero.
    EXPECT_FALSE(player->readyToPlay());
    EXPECT_EQ(player->durationSeconds(), 0.0f);
}

TEST_F(VideoPlayerTest, UnplayableFilesAndSchemesReportErrors)
{
    const std::string junk = folder + "/junk.mp4";
    std::ofstream(junk) << "not a video at all";
    struct Row
    {
        avf::URL url;
    };
    // Three ways to fail: a file that isn't a video, a file that doesn't exist and a scheme that
    // can't be played.
    const Row rows[] = {{avf::URL::FileURLWithPath(junk)}, {avf::URL::FileURLWithPath(folder + "/missing.avi")},
                        {*avf::URL::Parse("ftp://example.com/a.mp4")}};
    for (const Row& row : rows)
    {
        auto events = std::make_shared<Events>();
        std::shared_ptr<VideoPlayer> player = VideoPlayer::Create();
        player->delegate = events;
        testing::internal::CaptureStdout();
        // loadVideo accepts all three, because the failure comes out later, while the run loop
        // turns. A true result therefore says that loading has begun, not that the video can play.
        ASSERT_TRUE(player->loadVideo(row.url));
        Turn();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(events->errors, 1) << row.url.absoluteString;
        EXPECT_EQ(events->ready, 0);
        EXPECT_NE(out.find("[prepareAsset]Error: "), std::string::npos) << out;
        EXPECT_FALSE(player->playToTexture());
    }
}

TEST_F(VideoPlayerTest, FullScreenPathsStayInsideTheDataBundle)
{
    struct Row
    {
        const char* text;
        const char* expected;  // null: refused; "@" stands for the bundle folder
    };
    // A relative path is placed under Data/Raw, a path with a leading slash under the bundle
    // folder, and a full file or https URL keeps its own root. Empty and single-dot segments are
    // removed. A path with a double-dot segment is refused, even when it starts inside Data, and
    // so are an unlisted scheme and empty text.
    const Row rows[] = {
        {"intro.mp4", "@/Data/Raw/intro.mp4"},
        {"/movies/a.mp4", "@/movies/a.mp4"},
        {"a//b/./c.mp4", "@/Data/Raw/a/b/c.mp4"},
        {"https://cdn.example.com/v.mp4", "https://cdn.example.com/v.mp4"},
        {"file:///videos/./x.mp4", "file:///videos/x.mp4"},
        {"../../etc/passwd", nullptr},
        {"/Data/../../secret.mp4", nullptr},
        {"file:///tmp/../etc/x", nullptr},
        {"javascript://alert", nullptr},
        {"", nullptr},
    };
    for (const Row& row : rows)
    {
        std::optional<avf::URL> url = zelto::FullScreenVideoURL(row.text);
        ASSERT_EQ(url.has_value(), row.expected != nullptr) << row.text;
        if (!url)
            continue;
        std::string expected = row.expected;
        if (expected[0] == '@')
            expected = "file://" + folder + expected.substr(1);
        EXPECT_EQ(url->absoluteString, expected) << row.text;
    }
    // Equal proportions give true: 1920 by 1080 on a screen of the same shape. The 1024 by 768
    // screen is 1.33 wide to 1.78 for the video and gives false, and a video size of zero is
    // answered without dividing into a match.
    const VideoPlayer::Size hd{1920, 1080};
    EXPECT_TRUE(VideoPlayer::CheckScalingModeAspectFill(hd, {1920, 1080}));
    EXPECT_FALSE(VideoPlayer::CheckScalingModeAspectFill(hd, {1024, 768}));
    EXPECT_FALSE(VideoPlayer::CheckScalingModeAspectFill({0, 0}, {1024, 768}));
}

// The application comes back while a full-screen movie had the engine
// paused: the controller resumes the movie the system stopped with it.
TEST_F(VideoPlayerTest, BecomingActiveAgainResumesTheFullScreenMovie)
{
    // Copies the entries the fixture installed and adds to them, so pause and isPaused still go to
    // the recorder.
    zelto::EngineEntries entries = zelto::GetEngineEntries();
    entries.isRunning = [] { return 1; };
    entries.willResume = [] {};
    entries.setPlayerFocus = [](int) {};
    zelto::SetEngineEntries(entries);
    const float colour[4] = {0, 0, 0, 1};
    ZeltoPlayFullScreenVideo("clip.avi", colour, 2, 1);
    Turn();
    std::shared_ptr<AVKitVideoPlayback> playback = zelto::CurrentFullScreenPlayback();
    ASSERT_TRUE(playback && playback->videoPlayer());
    // Pausing the player directly puts it in the state the system leaves it in: stopped, with the
    // full-screen playback still open and the engine still paused.
    playback->videoPlayer()->pause();
    ASSERT_FALSE(playback->videoPlayer()->isPlaying());

    // Started, and resigned while the movie had the engine paused.
    std::shared_ptr<ZeltoAppController> controller = ZeltoAppController::Create();
    ASSERT_NE(controller, nullptr);
    // The controller and its flags go with the test, whatever fails.
    struct CleanUp
    {
        ~CleanUp() { ZeltoCleanupTrampoline(); }
    } cleanUp;
    zelto::HostLayerState& state = zelto::HostLayerState::Get();
    state.zeltoAppReady = true;
    state.wasPausedExternal = true;
    controller->applicationDidBecomeActive();
    EXPECT_TRUE(playback->videoPlayer()->isPlaying());
    EXPECT_EQ(EnginePaused(), 1) << "the engine stays paused for the movie";
}

TEST_F(VideoPlayerTest, FullScreenMoviePausesTheEngineForExactlyItsSpan)
{
    const float colour[4] = {0, 0, 0, 1};
    ZeltoPlayFullScreenVideo("clip.avi", colour, 2, 1);
    EXPECT_TRUE(ZeltoIsFullScreenPlaying());
    // The engine is paused by the call itself, before the run loop has turned and before the clip
    // is ready.
    EXPECT_EQ(EnginePaused(), 1);
    Turn();
    std::shared_ptr<AVKitVideoPlayback> first = zelto::CurrentFullScreenPlayback();
    ASSERT_TRUE(first && first->videoPlayer());
    EXPECT_TRUE(first->videoPlayer()->isPlaying());
    EXPECT_TRUE(first->cancelOnTouch());
    EXPECT_FALSE(first->videoViewController()->showsPlaybackControls);

    // A second movie finishes the first: resume, then pause again.
    ZeltoPlayFullScreenVideo("/Data/Raw/clip.avi", colour, 3, 3);
    // The 0 between the two pauses matters: the first movie gives the engine back before the
    // second takes it. Without it, the second movie would find an engine that was already paused.
    EXPECT_EQ(PauseCalls(), (std::vector<int>{1, 0, 1}));
    Turn();
    std::shared_ptr<AVKitVideoPlayback> second = zelto::CurrentFullScreenPlayback();
    ASSERT_NE(second, first);
    EXPECT_FALSE(second->cancelOnTouch());
    EXPECT_EQ(second->videoGravity(), "AVLayerVideoGravityResize");
    second->handleTap(3);
    EXPECT_TRUE(ZeltoIsFullScreenPlaying()) << "no cancel recogniser in mode 3";
    // One second takes the 0.6 second clip past its end, and the turns deliver the finish that
    // closes the playback.
    now += 1.0;
    Turn();
    EXPECT_FALSE(ZeltoIsFullScreenPlaying()) << "the movie's end finishes it";
    EXPECT_EQ(EnginePaused(), 0);

    // A file that cannot play closes the player and resumes the engine.
    std::ofstream(folder + "/Data/Raw/bad.mp4") << "junk";
    testing::internal::CaptureStdout();
    // The call is made as for a good file. The failure arrives during the turns, so the engine is
    // back to running only after them.
    ZeltoPlayFullScreenVideo("bad.mp4", colour, 0, 0);
    Turn();
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(ZeltoIsFullScreenPlaying());
    EXPECT_EQ(EnginePaused(), 0);

    // A refused path plays nothing and leaves the engine running.
    PauseCalls().clear();
    testing::internal::CaptureStdout();
    ZeltoPlayFullScreenVideo("../outside.mp4", colour, 0, 0);
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(ZeltoIsFullScreenPlaying());
    EXPECT_TRUE(PauseCalls().empty());

    ZeltoPlayFullScreenVideo("clip.avi", colour, 2, 0);
    Turn();
    // The same tap left the mode 3 movie playing above. Here it closes the playback at once, with
    // no turn needed, and the engine resumes.
    zelto::CurrentFullScreenPlayback()->handleTap(3);
    EXPECT_FALSE(ZeltoIsFullScreenPlaying()) << "mode 2 ends on the first touch";
    EXPECT_EQ(EnginePaused(), 0);
}
} // namespace VideoPlayerTestsFile
