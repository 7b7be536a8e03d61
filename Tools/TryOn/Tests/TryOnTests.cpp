// The try-on host: the shared frame reader (name order, unreadable images
// skipped, clear refusals), the feeder thread (each camera layout reaches
// the frame provider's observers with its own format and channel order, in
// lock-step), and tavrin-tryon end to end on a short fixture clip: the
// engine starts through the host interface and the host layer, the frames
// are fed and presented at the camera's size, and the effect's commands come
// back to the observers within two frames each, in order.
#include "FaceBridge/FrameProvider/FrameProvider.h"
#include "Libraries/Plugins/iOS/TemplateJson.h"
#include "Libraries/Plugins/iOS/TemplateRepository.h"
#include "MakeupScripts/Makeup/JsonCommandCodec.h"
#include "MakeupScripts/Makeup/MakeupDriver.h"
#include "FaceCore/Tracker/KalethTracker.h"
#include "MakeupScripts/Generators/FaceTexCoords.h"
#include "MakeupScripts/Generators/LipstickGenerator.h"
#include "Runtime/TestSupport/CommandRun.h"
#include "Tools/FrameReader/FrameReader.h"
#include "Tools/TryOn/FrameFeeder.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <algorithm>
#include <climits>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace TryOnTestsFile
{

namespace
{
namespace fs = std::filesystem;
using KalethSDK::KalethTracker;

class TemporaryFolder
{
public:
    TemporaryFolder()
    {
        char pattern[] = "/tmp/tavrin-tryon-test-XXXXXX";
        EXPECT_NE(mkdtemp(pattern), nullptr);
        m_Path = pattern;
    }
    ~TemporaryFolder()
    {
        std::error_code ignored;
        fs::remove_all(m_Path, ignored);
    }
    const fs::path& Path() const { return m_Path; }

private:
    fs::path m_Path;
};

// 8x6 BGR with one colour per quarter, so a swapped channel or a flip shows.
cv::Mat QuarterImage(int shift)
{
    cv::Mat bgr(6, 8, CV_8UC3);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
        {
            const int q = (y >= 3 ? 2 : 0) + (x >= 4 ? 1 : 0);
            bgr.at<cv::Vec3b>(y, x) = cv::Vec3b(uchar(10 + 60 * q + shift), uchar(200 - 40 * q), uchar(30 + shift + 20 * q));
        }
    return bgr;
}

// ---- Frame reader -----------------------------------------------------------

TEST(FrameReaderTest, ReadsAFolderInNameOrderAndSkipsWhatItCannotDecode)
{
    TemporaryFolder folder;
    ASSERT_TRUE(cv::imwrite((folder.Path() / "b.png").string(), QuarterImage(1)));
    ASSERT_TRUE(cv::imwrite((folder.Path() / "a.png").string(), QuarterImage(0)));
    std::ofstream(folder.Path() / "c.png") << "not an image";
    std::ofstream(folder.Path() / "notes.txt") << "ignored";

    tools::FrameReader reader;
    std::string error;
    ASSERT_TRUE(reader.Open(folder.Path().string(), error)) << error;
    EXPECT_EQ(reader.VideoRate(), 0.0);
    cv::Mat bgr;
    std::string name;
    std::vector<std::string> skipped;
    ASSERT_TRUE(reader.Next(bgr, name, &skipped));
    EXPECT_EQ(name, "a.png");
    EXPECT_EQ(cv::norm(bgr, QuarterImage(0), cv::NORM_INF), 0.0);
    ASSERT_TRUE(reader.Next(bgr, name, &skipped));
    EXPECT_EQ(name, "b.png");
    EXPECT_FALSE(reader.Next(bgr, name, &skipped));
    ASSERT_EQ(skipped.size(), 1u);
    EXPECT_EQ(fs::path(skipped[0]).filename(), "c.png");
}

TEST(FrameReaderTest, RefusesInputsWithNothingToRead)
{
    TemporaryFolder folder;
    fs::create_directories(folder.Path() / "empty");
    const std::map<std::string, std::string> cases = {
        {(folder.Path() / "missing").string(), "does not exist"},
        {(folder.Path() / "empty").string(), "no images in"},
    };
    for (const auto& [input, message] : cases)
    {
        tools::FrameReader reader;
        std::string error;
        EXPECT_FALSE(reader.Open(input, error)) << input;
        EXPECT_NE(error.find(message), std::string::npos) << input << ": " << error;
        cv::Mat bgr;
        std::string name;
        EXPECT_FALSE(reader.Next(bgr, name)) << input;
    }
}

TEST(FrameReaderTest, RefusesAFileThatIsNoVideo)
{
    // Only FFmpeg is asked: no other capture back end probes the file, so
    // the refusal leaves nothing behind (the leak check sees the whole run).
    TemporaryFolder folder;
    std::ofstream(folder.Path() / "clip.avi") << "not a video";
    tools::FrameReader reader;
    std::string error;
    EXPECT_FALSE(reader.Open((folder.Path() / "clip.avi").string(), error));
    EXPECT_NE(error.find("cannot open the video"), std::string::npos) << error;
    cv::Mat bgr;
    std::string name;
    EXPECT_FALSE(reader.Next(bgr, name));
}

// A clip as the fixture writer makes it (Motion JPEG in AVI) reads back
// frame by frame, in order, with its rate, in BGR.
TEST(FrameReaderTest, ReadsAVideoFrameByFrameInBGR)
{
    TemporaryFolder folder;
    const std::string clip = (folder.Path() / "clip.avi").string();
    // Distinct solid colours (BGR): a swapped channel or a lost frame shows.
    const cv::Scalar colours[] = {{200, 40, 40}, {40, 200, 40}, {40, 40, 200}};
    {
        cv::VideoWriter writer;
        ASSERT_TRUE(writer.open(clip, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 10.0, cv::Size(64, 48), true));
        for (const cv::Scalar& c : colours)
            writer.write(cv::Mat(48, 64, CV_8UC3, c));
    }
    tools::FrameReader reader;
    std::string error;
    ASSERT_TRUE(reader.Open(clip, error)) << error;
    EXPECT_DOUBLE_EQ(reader.VideoRate(), 10.0);
    cv::Mat bgr;
    std::string name;
    for (size_t i = 0; i < std::size(colours); ++i)
    {
        ASSERT_TRUE(reader.Next(bgr, name)) << i;
        EXPECT_EQ(name, "#" + std::to_string(i));
        ASSERT_EQ(bgr.type(), CV_8UC3);
        ASSERT_EQ(bgr.size(), cv::Size(64, 48));
        const cv::Scalar mean = cv::mean(bgr);
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_NEAR(mean[ch], colours[i][ch], 12.0) << "frame " << i << " channel " << ch;
    }
    EXPECT_FALSE(reader.Next(bgr, name));
}

// ---- Feeder -----------------------------------------------------------------

// Keeps a copy of every frame it is given and releases it at once.
class RecordingObserver final : public fpr::IFrameObserver
{
public:
    void Notify(long, const VadUV::Image& frame, fpr::IPromiseResolver& resolver) override
    {
        const VadUV::Plane& plane = frame.GetPlane(0);
        formats.push_back(frame.GetFormat());
        sizes.emplace_back(plane.GetWidth(), plane.GetHeight());
        pixels.emplace_back(plane.GetBuffer(), plane.GetBuffer() + plane.GetSize());
        resolver.Resolve();
    }
    std::vector<VadUV::IFormat> formats;
    std::vector<std::pair<int, int>> sizes;
    std::vector<std::vector<uint8_t>> pixels;
};

struct LayoutCase
{
    const char* name;
    int layout;
    VadUV::EFormat format;
    // Where blue, green, red land in a pixel (-1: not there), and the
    // pixel's size.
    int blue, green, red, bytes;
};

void PrintTo(const LayoutCase& c, std::ostream* out) { *out << c.name; }

class FrameFeederTest : public ::testing::TestWithParam<LayoutCase>
{
};

TEST_P(FrameFeederTest, EveryLayoutReachesTheObserversInItsOwnChannelOrder)
{
    const LayoutCase& c = GetParam();
    TemporaryFolder folder;
    ASSERT_TRUE(cv::imwrite((folder.Path() / "0.png").string(), QuarterImage(0)));
    ASSERT_TRUE(cv::imwrite((folder.Path() / "1.png").string(), QuarterImage(5)));
    tools::FrameReader reader;
    std::string error;
    ASSERT_TRUE(reader.Open(folder.Path().string(), error));

    fpr::FrameProvider provider;
    RecordingObserver observer;
    provider.Subscribe(observer);
    {
        tryon::FrameFeeder feeder(std::move(reader), c.layout, provider);
        for (int shift : {0, 5})
        {
            const tryon::FedFrame fed = feeder.Feed();
            ASSERT_TRUE(fed.valid);
            // Lock-step: the frame reached the observer before Feed returned.
            const size_t index = shift == 0 ? 0 : 1;
            ASSERT_EQ(observer.pixels.size(), index + 1);
            EXPECT_EQ(observer.formats[index], *VadUV::PredefinedFormat::GetFormat(c.format));
            EXPECT_EQ(observer.sizes[index], std::make_pair(8, 6));
            const cv::Mat expected = QuarterImage(shift);
            ASSERT_EQ(observer.pixels[index].size(), size_t(8 * 6 * c.bytes));
            for (int y = 0; y < 6; ++y)
                for (int x = 0; x < 8; ++x)
                {
                    const cv::Vec3b bgr = expected.at<cv::Vec3b>(y, x);
                    const uint8_t* p = observer.pixels[index].data() + (y * 8 + x) * c.bytes;
                    if (c.blue < 0)
                    {
                        // Luminance: between the darkest and brightest channel.
                        EXPECT_GE(p[0], std::min({bgr[0], bgr[1], bgr[2]}) - 1);
                        EXPECT_LE(p[0], std::max({bgr[0], bgr[1], bgr[2]}) + 1);
                        continue;
                    }
                    EXPECT_EQ(p[c.blue], bgr[0]) << c.name << " at " << x << "," << y;
                    EXPECT_EQ(p[c.green], bgr[1]) << c.name << " at " << x << "," << y;
                    EXPECT_EQ(p[c.red], bgr[2]) << c.name << " at " << x << "," << y;
                    if (c.bytes == 4)
                    {
                        EXPECT_EQ(p[3], 255);
                    }
                }
        }
        EXPECT_FALSE(feeder.Feed().valid);
        feeder.Stop();
        EXPECT_FALSE(feeder.Feed().valid);
    }
    provider.Unsubscribe(observer);
}

INSTANTIATE_TEST_SUITE_P(Layouts, FrameFeederTest,
                         ::testing::Values(LayoutCase{"RGBA", KalethTracker::RGBA, VadUV::RGBA, 2, 1, 0, 4},
                                           LayoutCase{"BGRA", KalethTracker::BGRA, VadUV::BGRA, 0, 1, 2, 4},
                                           LayoutCase{"RGB", KalethTracker::RGB, VadUV::RGB, 2, 1, 0, 3},
                                           LayoutCase{"BGR", KalethTracker::BGR, VadUV::BGR, 0, 1, 2, 3},
                                           LayoutCase{"LUMINANCE", KalethTracker::LUMINANCE, VadUV::LUMINANCE, -1, -1, -1, 1}),
                         [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

// Holds every frame for a while on a thread of its own, as the tracker does.
class SlowObserver final : public fpr::IFrameObserver
{
public:
    ~SlowObserver()
    {
        for (std::thread& t : threads)
            t.join();
    }
    void Notify(long, const VadUV::Image&, fpr::IPromiseResolver& resolver) override
    {
        threads.emplace_back([&resolver, this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
            released.fetch_add(1);
            resolver.Resolve();
        });
    }
    std::vector<std::thread> threads;
    std::atomic<int> released{0};
};

TEST(FrameFeederLockStepTest, FeedReturnsOnlyOnceTheObserversReleasedTheFrame)
{
    TemporaryFolder folder;
    for (const char* file : {"0.png", "1.png", "2.png"})
        ASSERT_TRUE(cv::imwrite((folder.Path() / file).string(), QuarterImage(0)));
    tools::FrameReader reader;
    std::string error;
    ASSERT_TRUE(reader.Open(folder.Path().string(), error));
    fpr::FrameProvider provider;
    SlowObserver observer;
    provider.Subscribe(observer);
    {
        tryon::FrameFeeder feeder(std::move(reader), KalethTracker::BGRA, provider);
        for (int frame = 1; frame <= 3; ++frame)
        {
            const tryon::FedFrame fed = feeder.Feed();
            ASSERT_TRUE(fed.valid);
            EXPECT_EQ(observer.released.load(), frame);
            EXPECT_GE(fed.trackMs, 30.0);
        }
    }
    provider.Unsubscribe(observer);
}

// ---- tavrin-tryon end to end ---------------------------------------------------

std::string Quote(const std::string& text) { return testsupport::ShellQuote(text); }

class TryOnRunTest : public ::testing::Test
{
public:
    // One 8-frame 160x120 fixture clip with the fixture tracker's data.
    static void SetUpTestSuite()
    {
        char pattern[] = "/tmp/tavrin-tryon-run-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        Root() = pattern;
        const testsupport::CommandRun made = testsupport::RunCommand(
            Quote(MAKE_FIXTURES) + " --frames 8 --size 160x120 " + Quote((Root() / "fixtures").string()));
        ASSERT_EQ(made.status, 0) << made.output;
        // And a 12-frame clip whose face comes, goes and comes back.
        const testsupport::CommandRun twelve = testsupport::RunCommand(
            Quote(MAKE_FIXTURES) + " --frames 12 --size 160x120 " + Quote((Root() / "fixtures-12").string()));
        ASSERT_EQ(twelve.status, 0) << twelve.output;
        ASSERT_NE(twelve.output.find(".####...####"), std::string::npos) << twelve.output;
    }
    static void TearDownTestSuite()
    {
        std::error_code ignored;
        fs::remove_all(Root(), ignored);
    }

protected:
    static fs::path& Root()
    {
        static fs::path root;
        return root;
    }
    // The plug-in's one-time set-up stays reachable only from the unloaded
    // plug-in: the leak check would report that, not the tool.
    static testsupport::CommandRun Run(const std::string& arguments)
    {
        return testsupport::RunCommand("ASAN_OPTIONS=detect_leaks=0 " + Quote(TRYON) + " --engine-data " +
                                       Quote(MAKEUP_DATA_FOLDER) + " " + arguments);
    }
    static std::string Data() { return Quote((Root() / "fixtures" / "data").string()); }
    static std::string Clip() { return Quote((Root() / "fixtures" / "clip").string()); }

    // The frame of each effect event, in order: "OnEffectCreated" -> 1.
    static std::vector<std::pair<std::string, long>> Events(const std::string& output)
    {
        std::vector<std::pair<std::string, long>> events;
        for (const auto& event : AllEvents(output))
            if (event.first != "OnStart")
                events.push_back(event);
        return events;
    }
    // Every observer event, the one-time start included.
    static std::vector<std::pair<std::string, long>> AllEvents(const std::string& output)
    {
        std::vector<std::pair<std::string, long>> events;
        const std::regex line(R"(frame +(\d+): (On[A-Za-z]+))");
        for (auto it = std::sregex_iterator(output.begin(), output.end(), line); it != std::sregex_iterator(); ++it)
            events.emplace_back((*it)[2].str(), std::stol((*it)[1].str()));
        return events;
    }
};

TEST_F(TryOnRunTest, TheEffectsCommandsComeBackToTheObserversWithinTwoFramesInOrder)
{
    for (const char* layout : {"RGBA", "BGRA"})
    {
        const fs::path output = Root() / (std::string("frames-") + layout);
        const testsupport::CommandRun run =
            Run(std::string("--data ") + Data() + " --format " + layout + " --output " + Quote(output.string()) +
                " --without-elements --create-at 1 --hide-at 4 --refresh-at 5 --refresh-color 0.1,0.2,0.9 --remove-at 6 " + Clip());
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_NE(run.output.find("8 frame(s) fed, 8 written"), std::string::npos) << run.output;

        // The start comes once, with the first frame on screen, before
        // anything else.
        const std::vector<std::pair<std::string, long>> all = AllEvents(run.output);
        ASSERT_FALSE(all.empty()) << run.output;
        EXPECT_EQ(all[0].first, "OnStart") << run.output;
        EXPECT_LE(all[0].second, 1) << run.output;
        EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const auto& e) { return e.first == "OnStart"; }), 1)
            << run.output;

        const std::vector<std::pair<std::string, long>> events = Events(run.output);
        const std::vector<std::string> order = {"OnEffectCreated", "OnEffectDisplayed", "OnEffectHidden", "OnEffectUpdated",
                                                "OnEffectRemoved"};
        // The command's frame for each event: display goes in the frame after
        // the creation was seen.
        ASSERT_EQ(events.size(), order.size()) << run.output;
        for (size_t i = 0; i < order.size(); ++i)
            EXPECT_EQ(events[i].first, order[i]) << run.output;
        const long created = events[0].second;
        const std::vector<long> sent = {1, created + 1, 4, 5, 6};
        for (size_t i = 0; i < order.size(); ++i)
        {
            EXPECT_GT(events[i].second, sent[i] - 1) << order[i];
            EXPECT_LE(events[i].second, sent[i] + 2) << order[i] << " came more than two frames after its command";
        }

        // Every presented frame written, the camera image's size.
        for (int frame = 0; frame < 8; ++frame)
        {
            char file[32];
            std::snprintf(file, sizeof(file), "frame_%05d.png", frame);
            const cv::Mat written = cv::imread((output / file).string(), cv::IMREAD_UNCHANGED);
            ASSERT_FALSE(written.empty()) << layout << " " << file;
            EXPECT_EQ(written.cols, 160);
            EXPECT_EQ(written.rows, 120);
        }
    }
}

// How a presented frame (8-bit RGBA as written, read back as BGRA) compares
// with a fed clip frame (BGR). The compositing's render targets are half
// the screen's size, so the picture passes through a half-resolution copy:
// where the fed frame is flat (every channel within 1 over a 5x5
// neighbourhood) that copy is exact, and elsewhere it is only near.
struct Comparison
{
    double flat = 255.0;  // largest channel difference on flat pixels
    double mean = 255.0;  // mean channel difference over the frame
    int flatPixels = 0;
    bool opaque = false;
};

Comparison Compare(const cv::Mat& presented, const cv::Mat& fed)
{
    Comparison result;
    std::vector<cv::Mat> channels;
    cv::split(presented, channels);
    result.opaque = cv::countNonZero(channels[3] != 255) == 0;
    cv::Mat bgr, difference;
    cv::cvtColor(presented, bgr, cv::COLOR_BGRA2BGR);
    cv::absdiff(bgr, fed, difference);
    const cv::Scalar means = cv::mean(difference);
    result.mean = (means[0] + means[1] + means[2]) / 3.0;
    const cv::Mat kernel = cv::Mat::ones(5, 5, CV_8U);
    cv::Mat high, low, range;
    cv::dilate(fed, high, kernel);
    cv::erode(fed, low, kernel);
    cv::absdiff(high, low, range);
    std::vector<cv::Mat> ranges;
    cv::split(range, ranges);
    const cv::Mat flat = cv::max(cv::max(ranges[0], ranges[1]), ranges[2]) <= 1;
    result.flatPixels = cv::countNonZero(flat);
    cv::Mat largest;
    cv::Mat differences[3];
    cv::split(difference, differences);
    largest = cv::max(cv::max(differences[0], differences[1]), differences[2]);
    double top = 0.0;
    cv::minMaxLoc(largest, nullptr, &top, nullptr, nullptr, flat);
    result.flat = top;
    return result;
}

// With an effect that has no elements, the display endpoint shows the video
// input: every presented frame is the camera image its frame's tracking
// snapshot was taken on (the tracker publishes a frame's result after it
// lets the frame go, so that image is the frame fed last or the one before
// it), upright and in its own channel order for both four-channel layouts.
// Before the first snapshot nothing is composited.
// On Metal the frames to write are read back through the Metal device
// (its screenshot of the back buffer): every frame runs, a frame is written
// exactly when its read gave an image, and a written frame has the camera's
// size. (The Metal display gives the engine no back-buffer surfaces yet, so
// today no read gives an image.)
TEST_F(TryOnRunTest, OnMetalTheFramesWrittenAreTheOnesReadBackThroughTheDevice)
{
    const fs::path output = Root() / "metal-frames";
    const testsupport::CommandRun run = Run(std::string("--data ") + Data() + " --output " + Quote(output.string()) + " --metal " + Clip());
    ASSERT_EQ(run.status, 0) << run.output;
    long frames = 0, unread = 0;
    const std::regex line(R"(frame +\d+ frame_\d+\.png.*)");
    for (auto it = std::sregex_iterator(run.output.begin(), run.output.end(), line); it != std::sregex_iterator(); ++it)
    {
        ++frames;
        if (it->str().find("(nothing presented)") != std::string::npos)
            ++unread;
    }
    EXPECT_EQ(frames, 8) << run.output;
    EXPECT_NE(run.output.find("8 frame(s) fed, " + std::to_string(frames - unread) + " written"), std::string::npos) << run.output;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(output, ec))
    {
        const cv::Mat written = cv::imread(entry.path().string(), cv::IMREAD_UNCHANGED);
        EXPECT_EQ(written.cols, 160) << entry.path();
        EXPECT_EQ(written.rows, 120) << entry.path();
    }
}

TEST_F(TryOnRunTest, WithoutElementsThePresentedFrameIsTheCameraImage)
{
    std::vector<cv::Mat> fed;
    for (int frame = 0; frame < 8; ++frame)
    {
        char file[32];
        std::snprintf(file, sizeof(file), "frame_%04d.png", frame);
        fed.push_back(cv::imread((Root() / "fixtures" / "clip" / file).string(), cv::IMREAD_COLOR));
        ASSERT_FALSE(fed.back().empty()) << file;
    }
    // The planar layouts (what phone cameras deliver) are shown too, through
    // a 4:2:0 chroma round trip: flat areas within a few levels.
    for (const char* layout : {"RGBA", "BGRA", "NV12", "I420"})
    {
        const bool planar = layout[0] == 'N' || layout[0] == 'I';
        const fs::path output = Root() / (std::string("camera-image-") + layout);
        const testsupport::CommandRun run = Run(std::string("--data ") + Data() + " --format " + layout + " --output " +
                                                Quote(output.string()) + " --quiet --without-elements " + Clip());
        ASSERT_EQ(run.status, 0) << run.output;
        for (int frame = 0; frame < 8; ++frame)
        {
            char file[32];
            std::snprintf(file, sizeof(file), "frame_%05d.png", frame);
            const cv::Mat presented = cv::imread((output / file).string(), cv::IMREAD_UNCHANGED);
            ASSERT_EQ(presented.type(), CV_8UC4) << layout << " " << file;
            ASSERT_EQ(presented.size(), fed[0].size()) << layout << " " << file;
            if (frame == 0 && cv::countNonZero(presented.reshape(1)) == 0)
                continue; // no snapshot yet
            // The closer of the two frames the snapshot can hold.
            Comparison best = Compare(presented, fed[frame]);
            if (frame > 0)
            {
                const Comparison before = Compare(presented, fed[frame - 1]);
                if (before.mean < best.mean)
                    best = before;
            }
            EXPECT_TRUE(best.opaque) << layout << " " << file;
            EXPECT_GT(best.flatPixels, fed[0].total() / 2) << "the fixture frame has too little flat area to check";
            EXPECT_LE(best.flat, planar ? 3.0 : 1.0) << layout << " " << file;
            EXPECT_LE(best.mean, planar ? 6.0 : 2.0) << layout << " " << file;
        }
    }
}

// A lipstick with its element builds its pipe in the compositing's
// pipeline manager: the creation comes back within two frames of its
// command, the effect is displayed and removed, and once it is removed the
// presented frame is the camera image again.
TEST_F(TryOnRunTest, ALipstickWithItsElementIsBuiltShownAndRemoved)
{
    std::vector<cv::Mat> fed;
    for (int frame = 0; frame < 8; ++frame)
    {
        char file[32];
        std::snprintf(file, sizeof(file), "frame_%04d.png", frame);
        fed.push_back(cv::imread((Root() / "fixtures" / "clip" / file).string(), cv::IMREAD_COLOR));
        ASSERT_FALSE(fed.back().empty()) << file;
    }
    const fs::path output = Root() / "with-elements";
    const testsupport::CommandRun run = Run(std::string("--data ") + Data() + " --output " + Quote(output.string()) +
                                            " --create-at 1 --remove-at 4 " + Clip());
    ASSERT_EQ(run.status, 0) << run.output;
    const std::vector<std::pair<std::string, long>> events = Events(run.output);
    const std::vector<std::string> order = {"OnEffectCreated", "OnEffectDisplayed", "OnEffectRemoved"};
    ASSERT_EQ(events.size(), order.size()) << run.output;
    for (size_t i = 0; i < order.size(); ++i)
        EXPECT_EQ(events[i].first, order[i]) << run.output;
    EXPECT_LE(events[0].second, 1 + 2) << "the creation came more than two frames after its command";
    const long removed = events[2].second;
    ASSERT_LT(removed + 1, 8) << run.output;
    for (int frame = 0; frame < 8; ++frame)
    {
        char file[32];
        std::snprintf(file, sizeof(file), "frame_%05d.png", frame);
        const cv::Mat presented = cv::imread((output / file).string(), cv::IMREAD_UNCHANGED);
        ASSERT_EQ(presented.type(), CV_8UC4) << file;
        Comparison best = Compare(presented, fed[frame]);
        const Comparison before = Compare(presented, fed[frame > 0 ? frame - 1 : 0]);
        if (before.mean < best.mean)
            best = before;
        if (frame <= removed)
            continue;
        // The frame after the removal's: the pipe is out of the chain.
        EXPECT_TRUE(best.opaque) << file;
        EXPECT_LE(best.flat, 1.0) << file;
        EXPECT_LE(best.mean, 2.0) << file;
    }
}

// Where a fed frame (BGR) is flat (every channel within 1 over a 5x5
// neighbourhood), split by the fixture face: its skin is the only bright
// red in the frame, grown by a few pixels to take in its outline.
struct FlatAreas
{
    cv::Mat face;    // flat pixels on the face
    cv::Mat outside; // flat pixels away from it
};

FlatAreas FlatAreasOf(const cv::Mat& fed)
{
    const cv::Mat kernel = cv::Mat::ones(5, 5, CV_8U);
    cv::Mat high, low, range;
    cv::dilate(fed, high, kernel);
    cv::erode(fed, low, kernel);
    cv::absdiff(high, low, range);
    std::vector<cv::Mat> ranges, channels;
    cv::split(range, ranges);
    cv::split(fed, channels);
    const cv::Mat flat = cv::max(cv::max(ranges[0], ranges[1]), ranges[2]) <= 1;
    cv::Mat face;
    cv::dilate(channels[2] > 100, face, cv::Mat::ones(9, 9, CV_8U));
    return {flat & face, flat & ~face};
}

// The largest channel difference over `where`, and how many pixels of it
// differ by more than `threshold`.
std::pair<double, int> DifferenceOver(const cv::Mat& presented, const cv::Mat& fed, const cv::Mat& where, int threshold)
{
    cv::Mat bgr, difference;
    cv::cvtColor(presented, bgr, cv::COLOR_BGRA2BGR);
    cv::absdiff(bgr, fed, difference);
    std::vector<cv::Mat> d;
    cv::split(difference, d);
    const cv::Mat largest = cv::max(cv::max(d[0], d[1]), d[2]);
    double top = 0.0;
    cv::minMaxLoc(largest, nullptr, &top, nullptr, nullptr, where);
    return {top, cv::countNonZero((largest > threshold) & where)};
}

// The fixture face's mouth in a fed frame (BGR): the lips are drawn as a
// red outline, so the mouth is the hull of the pixels far redder than green
// (skin, and its blends with the dark background, are not). Empty where no
// face is drawn.
cv::Mat MouthOf(const cv::Mat& fed)
{
    std::vector<cv::Mat> channels;
    cv::split(fed, channels);
    cv::Mat redness;
    cv::subtract(channels[2], channels[1], redness);
    const cv::Mat lips = (redness > 70) & (channels[2] > 100);
    std::vector<cv::Point> points;
    cv::findNonZero(lips, points);
    cv::Mat mouth = cv::Mat::zeros(fed.size(), CV_8U);
    if (points.size() >= 3)
    {
        std::vector<cv::Point> hull;
        cv::convexHull(points, hull);
        cv::fillConvexPoly(mouth, hull, cv::Scalar(255));
    }
    return mouth;
}

// The skin inside the mouth's outline: where a lipstick shows plainly (the
// outline itself is already close to a red and is softened by the
// compositing's resampling).
cv::Mat LipSkinOf(const cv::Mat& fed, const cv::Mat& mouth)
{
    std::vector<cv::Mat> channels;
    cv::split(fed, channels);
    cv::Mat redness;
    cv::subtract(channels[2], channels[1], redness);
    return mouth & (redness < 50) & (channels[1] > 150);
}

// How many pixels of `where` moved toward `colour` (BGR): by more than 8,
// and in its direction (within about 25 degrees), so that a pixel merely
// darkened or greyed does not count.
int MovedToward(const cv::Mat& presented, const cv::Mat& fed, const cv::Mat& where, const cv::Vec3b& colour)
{
    int moved = 0;
    for (int y = 0; y < fed.rows; ++y)
        for (int x = 0; x < fed.cols; ++x)
        {
            if (!where.at<uint8_t>(y, x))
                continue;
            const cv::Vec4b& p = presented.at<cv::Vec4b>(y, x);
            const cv::Vec3b& f = fed.at<cv::Vec3b>(y, x);
            double dot = 0.0, change = 0.0, toward = 0.0;
            for (int c = 0; c < 3; ++c)
            {
                const double d = double(p[c]) - f[c], t = double(colour[c]) - f[c];
                dot += d * t;
                change += d * d;
                toward += t * t;
            }
            change = std::sqrt(change);
            toward = std::sqrt(toward);
            if (change > 8.0 && dot > 0.9 * change * toward)
                ++moved;
        }
    return moved;
}

// A lipstick on a clip whose face comes, goes and comes back (12 frames):
// while it is displayed and the face tracked, the element's mesh is drawn
// on the lips (most of the mouth moves toward the lipstick's colour) and
// nowhere else (flat skin away from the mouth and everything away from the
// face stay the camera image); once it is removed the whole frame is the
// camera image again.
TEST_F(TryOnRunTest, ALipstickIsDrawnOnTheLipsOfTheTrackedFaceOnly)
{
    // Large enough for the lips to be more than the compositing's
    // half-size passes and blur soften away (at 160x120 they are two
    // pixels thick).
    const fs::path fixtures = Root() / "fixtures-12-lips";
    const testsupport::CommandRun made =
        testsupport::RunCommand(Quote(MAKE_FIXTURES) + " --frames 12 --size 480x360 " + Quote(fixtures.string()));
    ASSERT_EQ(made.status, 0) << made.output;
    std::vector<cv::Mat> fed;
    for (int frame = 0; frame < 12; ++frame)
    {
        char file[32];
        std::snprintf(file, sizeof(file), "frame_%04d.png", frame);
        fed.push_back(cv::imread((fixtures / "clip" / file).string(), cv::IMREAD_COLOR));
        ASSERT_FALSE(fed.back().empty()) << file;
    }
    // The lipstick's colour, given on the command line so the test does not
    // depend on the template's: a light red, so that a lipstick drawn dark
    // (its colour pass or a filter reading nothing) moves away from it.
    const cv::Vec3b colour(77, 77, 255);
    const fs::path output = Root() / "drawn";
    const testsupport::CommandRun run =
        Run(std::string("--data ") + Quote((fixtures / "data").string()) + " --output " + Quote(output.string()) +
            " --color 1.0,0.3,0.3,0.85 --create-at 0 --remove-at 6 " + Quote((fixtures / "clip").string()));
    ASSERT_EQ(run.status, 0) << run.output;
    const std::vector<std::pair<std::string, long>> events = Events(run.output);
    ASSERT_EQ(events.size(), 3u) << run.output;
    ASSERT_EQ(events[1].first, "OnEffectDisplayed");
    ASSERT_EQ(events[2].first, "OnEffectRemoved");
    const long displayed = events[1].second;
    const long removed = events[2].second;
    ASSERT_LT(removed + 2, 12) << run.output;
    int drawnFrames = 0;
    std::string seen;
    for (int frame = 0; frame < 12; ++frame)
    {
        char file[32];
        std::snprintf(file, sizeof(file), "frame_%05d.png", frame);
        const cv::Mat presented = cv::imread((output / file).string(), cv::IMREAD_UNCHANGED);
        ASSERT_EQ(presented.type(), CV_8UC4) << file;
        if (cv::countNonZero(presented.reshape(1)) == 0)
            continue; // no snapshot yet
        // The snapshot's image is the frame fed last or the one before it.
        const int source = frame > 0 && Compare(presented, fed[frame - 1]).mean < Compare(presented, fed[frame]).mean
                               ? frame - 1
                               : frame;
        const FlatAreas areas = FlatAreasOf(fed[source]);
        EXPECT_LE(DifferenceOver(presented, fed[source], areas.outside, 1).first, 1.0) << file;
        const cv::Mat mouth = MouthOf(fed[source]);
        // Near the mouth: three pixels on the 160x120 clip, as much of the
        // face on this one (the drawn mouth is straight lines between the
        // points the lips' smooth contours pass through).
        const int near = (7 * fed[source].cols / 160) | 1;
        cv::Mat nearMouth;
        cv::dilate(mouth, nearMouth, cv::Mat::ones(near, near, CV_8U));
        const cv::Mat awayFromMouth = areas.face & ~nearMouth;
        const auto [faceTop, faceChanged] = DifferenceOver(presented, fed[source], areas.face, 8);
        if (frame > removed)
        {
            EXPECT_LE(faceTop, 1.0) << file << ": the removed lipstick left a trace";
            continue;
        }
        if (frame <= displayed)
        {
            EXPECT_LE(faceTop, 1.0) << file << ": drawn before it was displayed";
            continue;
        }
        EXPECT_LE(DifferenceOver(presented, fed[source], awayFromMouth, 1).first, 1.0)
            << file << ": drawn on the face away from the lips";
        // The lips, not the mouth's opening: the fixture mouth's inner lip
        // contours lie at 0.35 and 0.61 of its height, and the skin between
        // them stands for the opening, which the lipstick leaves alone.
        cv::Mat lipSkin = LipSkinOf(fed[source], mouth);
        const cv::Rect mouthBox = cv::boundingRect(mouth);
        lipSkin.rowRange(mouthBox.y + int(std::lround(0.35 * mouthBox.height)),
                         mouthBox.y + int(std::lround(0.61 * mouthBox.height)))
            .setTo(0);
        const int mouthPixels = cv::countNonZero(lipSkin);
        if (mouthPixels == 0)
            continue; // no face in this frame
        const int closer = MovedToward(presented, fed[source], lipSkin, colour);
        seen += " " + std::to_string(frame) + ":" + std::to_string(closer) + "/" + std::to_string(mouthPixels);
        if (closer * 2 >= mouthPixels)
            ++drawnFrames;
    }
    EXPECT_GE(drawnFrames, 1) << "the lipstick was not drawn on the lips of the tracked face (frame: lip pixels "
                                 "moved toward its colour / lip pixels)"
                              << seen;
}

// The fixture face's eye line and mouth line (rows) in a fed frame: the
// eye whites are the only near-white pixels, the mouth the red outline.
// Negative when the frame shows no face.
std::pair<double, double> EyeAndMouthRows(const cv::Mat& fed)
{
    std::vector<cv::Mat> channels;
    cv::split(fed, channels);
    const cv::Mat white = (channels[0] > 225) & (channels[1] > 225) & (channels[2] > 225);
    const cv::Mat mouth = MouthOf(fed);
    if (cv::countNonZero(white) == 0 || cv::countNonZero(mouth) == 0)
        return {-1.0, -1.0};
    return {cv::moments(white, true).m01 / cv::moments(white, true).m00,
            cv::moments(mouth, true).m01 / cv::moments(mouth, true).m00};
}

// Where a presented frame differs from the same frame presented without
// makeup by more than 8, split at a row: {above, below}. Both went through
// the same compositing, so only the makeup differs.
std::pair<int, int> ChangedAboveAndBelow(const cv::Mat& presented, const cv::Mat& bare, double split)
{
    cv::Mat difference;
    cv::absdiff(presented, bare, difference);
    std::vector<cv::Mat> d;
    cv::split(difference, d);
    const cv::Mat changed = cv::max(cv::max(d[0], d[1]), d[2]) > 8;
    int above = 0, below = 0;
    for (int y = 0; y < changed.rows; ++y)
        (double(y) < split ? above : below) += cv::countNonZero(changed.row(y));
    return {above, below};
}

// The frames of a fixture clip, as fed (BGR).
std::vector<cv::Mat> FedFrames(const fs::path& clip, int count)
{
    std::vector<cv::Mat> fed;
    for (int frame = 0; frame < count; ++frame)
    {
        char file[32];
        std::snprintf(file, sizeof(file), "frame_%04d.png", frame);
        fed.push_back(cv::imread((clip / file).string(), cv::IMREAD_COLOR));
    }
    return fed;
}

cv::Mat Presented(const fs::path& output, int frame)
{
    char file[32];
    std::snprintf(file, sizeof(file), "frame_%05d.png", frame);
    return cv::imread((output / file).string(), cv::IMREAD_UNCHANGED);
}

// Which fed frame a presented one shows: its own or the one before it (the
// tracker publishes a frame's snapshot after letting the frame go).
int SourceOf(const cv::Mat& shown, const std::vector<cv::Mat>& fed, int frame)
{
    return frame > 0 && Compare(shown, fed[frame - 1]).mean < Compare(shown, fed[frame]).mean ? frame - 1 : frame;
}

// The frame of another run, next to `frame`, that shows the fed frame
// `source`; empty when none does (the runs' timing differs by a frame).
cv::Mat ShowingSource(const fs::path& output, const std::vector<cv::Mat>& fed, int source, int frame)
{
    const int last = int(fed.size()) - 1;
    for (int candidate = std::max(frame - 1, 0); candidate <= std::min(frame + 1, last); ++candidate)
    {
        cv::Mat shown = Presented(output, candidate);
        if (!shown.empty() && SourceOf(shown, fed, candidate) == source)
            return shown;
    }
    return {};
}

// Every feature type of the templates, alone on the 12-frame clip: once it is
// displayed its makeup changes the tracked face where that feature is (the
// lips below the line half-way between the eyes and the mouth, the eye and
// brow types above it) and never the picture away from the face.
TEST_F(TryOnRunTest, EveryFeatureTypeIsDrawnWhereItsFeatureIs)
{
    const fs::path fixtures = Root() / "fixtures-12";
    const std::vector<cv::Mat> fed = FedFrames(fixtures / "clip", 12);
    struct Case
    {
        const char* effect;
        bool upper; // eyes and brows, else the lips
    };
    // The same clip through the compositing with no makeup.
    const fs::path bare = Root() / "types-bare";
    const testsupport::CommandRun plain =
        Run("--data " + Quote((fixtures / "data").string()) + " --output " + Quote(bare.string()) +
            " --quiet --without-elements " + Quote((fixtures / "clip").string()));
    ASSERT_EQ(plain.status, 0) << plain.output;
    for (const Case& c : {Case{"Classic Red", false}, Case{"Classic Red:matte", false}, Case{"Classic Red:gloss", false},
                          Case{"Smoky Plum", true}, Case{"Midnight Liner", true}, Case{"Soft Brown Brows", true},
                          Case{"Volume Black", true}})
    {
        SCOPED_TRACE(c.effect);
        const fs::path output = Root() / "types";
        std::error_code ignored;
        fs::remove_all(output, ignored);
        const testsupport::CommandRun run =
            Run("--data " + Quote((fixtures / "data").string()) + " --output " + Quote(output.string()) +
                " --quiet --effect " + Quote(c.effect) + " --create-at 0 " + Quote((fixtures / "clip").string()));
        ASSERT_EQ(run.status, 0) << run.output;
        const std::vector<std::pair<std::string, long>> events = Events(run.output);
        ASSERT_GE(events.size(), 2u) << run.output;
        ASSERT_EQ(events[1].first, "OnEffectDisplayed") << run.output;
        int drawn = 0;
        for (int frame = int(events[1].second) + 1; frame < 12; ++frame)
        {
            const cv::Mat presented = Presented(output, frame);
            ASSERT_EQ(presented.type(), CV_8UC4) << frame;
            const int source = SourceOf(presented, fed, frame);
            EXPECT_LE(DifferenceOver(presented, fed[source], FlatAreasOf(fed[source]).outside, 1).first, 1.0) << frame;
            const auto [eyes, mouth] = EyeAndMouthRows(fed[source]);
            if (eyes < 0.0)
                continue; // no face in this frame
            // The bare run's frame that shows the same camera image.
            const cv::Mat same = ShowingSource(bare, fed, source, frame);
            if (same.empty())
                continue;
            const auto [above, below] = ChangedAboveAndBelow(presented, same, (eyes + mouth) / 2.0);
            // (A face the tracker has not found again yet shows no makeup.)
            const int inside = c.upper ? above : below, outside = c.upper ? below : above;
            if (inside + outside < 8)
                continue;
            EXPECT_LE(outside * 10, inside) << "frame " << frame << ": " << above << " pixel(s) changed above the line, "
                                            << below << " below";
            ++drawn;
        }
        EXPECT_GE(drawn, 1) << "never drawn on a tracked face";
    }
}

// Eye makeup goes around the eyes, never over them: with eye shadow,
// eyeliner or mascara on, the whites of the tracked eyes stay white. (The
// eyeliner's and mascara's masks were once soft ellipses, which painted the
// eyeliner's eye-opening fans and the mascara's whole lash strips: dark
// blots over the eyes.)
TEST_F(TryOnRunTest, EyeMakeupLeavesTheWhitesOfTheEyesWhite)
{
    // Large enough for the eyes to keep whites through the compositing's
    // half-size passes.
    const fs::path fixtures = Root() / "fixtures-12-large";
    const testsupport::CommandRun made =
        testsupport::RunCommand(Quote(MAKE_FIXTURES) + " --frames 12 --size 480x360 " + Quote(fixtures.string()));
    ASSERT_EQ(made.status, 0) << made.output;
    const std::vector<cv::Mat> fed = FedFrames(fixtures / "clip", 12);
    const auto whites = [](const cv::Mat& picture) {
        cv::Mat bgr = picture;
        if (picture.channels() == 4)
            cv::cvtColor(picture, bgr, cv::COLOR_BGRA2BGR);
        cv::Mat white;
        cv::inRange(bgr, cv::Scalar(190, 190, 190), cv::Scalar(255, 255, 255), white);
        return cv::countNonZero(white);
    };
    // The same clip through the compositing with no makeup: its edges are
    // as soft as the made-up run's.
    const fs::path bare = Root() / "eyes-bare";
    const testsupport::CommandRun plain =
        Run("--data " + Quote((fixtures / "data").string()) + " --output " + Quote(bare.string()) +
            " --quiet --without-elements " + Quote((fixtures / "clip").string()));
    ASSERT_EQ(plain.status, 0) << plain.output;
    for (const char* effect : {"Smoky Plum", "Midnight Liner", "Volume Black"})
    {
        SCOPED_TRACE(effect);
        const fs::path output = Root() / "eyes";
        std::error_code ignored;
        fs::remove_all(output, ignored);
        const testsupport::CommandRun run =
            Run("--data " + Quote((fixtures / "data").string()) + " --output " + Quote(output.string()) +
                " --quiet --effect " + Quote(effect) + " --create-at 0 " + Quote((fixtures / "clip").string()));
        ASSERT_EQ(run.status, 0) << run.output;
        const std::vector<std::pair<std::string, long>> events = Events(run.output);
        ASSERT_GE(events.size(), 2u) << run.output;
        int checked = 0;
        for (int frame = int(events[1].second) + 1; frame < 12; ++frame)
        {
            const cv::Mat presented = Presented(output, frame);
            const int source = SourceOf(presented, fed, frame);
            const cv::Mat same = ShowingSource(bare, fed, source, frame);
            if (EyeAndMouthRows(fed[source]).first < 0.0 || same.empty())
                continue;
            const int before = whites(same);
            if (before < 8)
                continue;
            // (The lashes cross part of the eye: about half the whites stay.)
            EXPECT_GE(whites(presented) * 10, before * 4)
                << "frame " << frame << ": the eyes' whites were painted over (" << whites(presented) << " of " << before << ")";
            ++checked;
        }
        EXPECT_GE(checked, 1);
    }
}

// A finish is a pipe of its own over its lipstick's pipe (the finish's copy
// of the lipstick's output, its blend and filters): with it the lips differ
// from the plain lipstick's, and nothing else does. The gloss lifts them.
// (Finish pipes were once built without their lipstick's pipe and never
// shown, so every finish looked like the plain lipstick.)
TEST_F(TryOnRunTest, EveryFinishChangesTheLipsOfItsLipstick)
{
    // Lips thick enough for the lipstick's mask, which is full only inside
    // the lips and fades to nothing at both contours: at 160x120 the lips
    // are two pixels thick and a finish over them changes almost nothing.
    const fs::path fixtures = Root() / "fixtures-12-finish";
    const testsupport::CommandRun made =
        testsupport::RunCommand(Quote(MAKE_FIXTURES) + " --frames 12 --size 480x360 " + Quote(fixtures.string()));
    ASSERT_EQ(made.status, 0) << made.output;
    const std::vector<cv::Mat> fed = FedFrames(fixtures / "clip", 12);
    const auto run = [&](const std::string& effect, const fs::path& output) {
        std::error_code ignored;
        fs::remove_all(output, ignored);
        return Run("--data " + Quote((fixtures / "data").string()) + " --output " + Quote(output.string()) +
                   " --quiet --effect " + Quote(effect) + " --create-at 0 " + Quote((fixtures / "clip").string()));
    };
    const fs::path plainOutput = Root() / "finish-plain";
    const testsupport::CommandRun plain = run("Classic Red", plainOutput);
    ASSERT_EQ(plain.status, 0) << plain.output;
    for (const char* finish : {"gloss", "matte", "metallic", "sheer"})
    {
        SCOPED_TRACE(finish);
        double towardsCamera = 0.0; // how much closer to the camera's lips than the plain lipstick
        const fs::path output = Root() / "finish";
        const testsupport::CommandRun finished = run(std::string("Classic Red:") + finish, output);
        ASSERT_EQ(finished.status, 0) << finished.output;
        const std::vector<std::pair<std::string, long>> events = Events(finished.output);
        ASSERT_GE(events.size(), 2u) << finished.output;
        ASSERT_EQ(events[1].first, "OnEffectDisplayed") << finished.output;
        int changedFrames = 0;
        double lifted = 0.0;
        for (int frame = int(events[1].second) + 1; frame < 12; ++frame)
        {
            const cv::Mat presented = Presented(output, frame);
            const int source = SourceOf(presented, fed, frame);
            EXPECT_LE(DifferenceOver(presented, fed[source], FlatAreasOf(fed[source]).outside, 1).first, 1.0) << frame;
            const auto [eyes, mouth] = EyeAndMouthRows(fed[source]);
            const cv::Mat same = ShowingSource(plainOutput, fed, source, frame);
            if (eyes < 0.0 || same.empty())
                continue;
            const auto [above, below] = ChangedAboveAndBelow(presented, same, (eyes + mouth) / 2.0);
            if (below < 8)
                continue;
            EXPECT_LE(above * 10, below) << "frame " << frame;
            lifted += cv::sum(presented)[1] - cv::sum(same)[1];
            cv::Mat camera, presentedBgr, sameBgr;
            cv::cvtColor(presented, presentedBgr, cv::COLOR_BGRA2BGR);
            cv::cvtColor(same, sameBgr, cv::COLOR_BGRA2BGR);
            camera = fed[source];
            towardsCamera += cv::norm(sameBgr, camera, cv::NORM_L1) - cv::norm(presentedBgr, camera, cv::NORM_L1);
            ++changedFrames;
        }
        EXPECT_GE(changedFrames, 1) << "the finish never changed the lipstick";
        if (std::string(finish) == "gloss")
        {
            EXPECT_GT(lifted, 0.0) << "the gloss did not lighten the lips";
        }
        // Sheer lets the lips show through the colour: half way back to them.
        if (std::string(finish) == "sheer")
        {
            EXPECT_GT(towardsCamera, 0.0) << "the sheer finish did not let the lips show through";
        }
    }
}

// A full look on a 24-frame clip whose face stays from frame 2 to 9:
// removing its lipstick at frame 6 gives back the camera's lips while the
// eye and brow makeup stays exactly as it was, and Clear at 12 gives back
// the camera image for good (the face that comes back at 16 wears nothing).
TEST_F(TryOnRunTest, RemovingOneEffectOfALookLeavesTheOthersAndClearRestoresTheCamera)
{
    const fs::path fixtures = Root() / "fixtures-24";
    const testsupport::CommandRun made =
        testsupport::RunCommand(Quote(MAKE_FIXTURES) + " --frames 24 --size 160x120 " + Quote(fixtures.string()));
    ASSERT_EQ(made.status, 0) << made.output;
    ASSERT_NE(made.output.find("..########......########"), std::string::npos) << made.output;
    const std::vector<cv::Mat> fed = FedFrames(fixtures / "clip", 24);
    const fs::path output = Root() / "look";
    const testsupport::CommandRun run =
        Run("--data " + Quote((fixtures / "data").string()) + " --output " + Quote(output.string()) +
            " --quiet --effect 'Classic Red' --effect 'Smoky Plum' --effect 'Midnight Liner' --effect 'Soft Brown Brows' "
            "--effect 'Volume Black' --create-at 0 --remove-at 6 --clear-at 12 " +
            Quote((fixtures / "clip").string()));
    ASSERT_EQ(run.status, 0) << run.output;
    long displayed = -1, removed = -1;
    bool clearReported = false;
    for (const auto& [what, frame] : AllEvents(run.output))
    {
        if (what == "OnEffectDisplayed" && displayed < 0)
            displayed = frame;
        if (what == "OnEffectRemoved" && removed < 0)
            removed = frame;
        clearReported = clearReported || what == "OnClear";
    }
    ASSERT_GE(displayed, 0) << run.output;
    ASSERT_TRUE(removed >= 6 && removed < 9) << run.output;
    EXPECT_TRUE(clearReported) << run.output;

    // Before the removal (the whole look, a frame after the first one shown,
    // which the generators have not settled yet) and after it (no
    // lipstick), on the same still face.
    const int before = int(displayed) + 2, after = int(removed) + 1;
    ASSERT_LT(before, 6) << run.output;
    const cv::Mat look = Presented(output, before), eyesOnly = Presented(output, after);
    ASSERT_FALSE(look.empty());
    ASSERT_FALSE(eyesOnly.empty());
    const cv::Mat& face = fed[SourceOf(eyesOnly, fed, after)];
    const auto [eyeRow, mouthRow] = EyeAndMouthRows(face);
    ASSERT_GE(eyeRow, 0.0) << "no face in frame " << after;
    const int split = int((eyeRow + mouthRow) / 2.0);
    const cv::Rect upper(0, 0, look.cols, split), lower(0, split, look.cols, look.rows - split);
    cv::Mat difference;
    cv::absdiff(look(upper), eyesOnly(upper), difference);
    double top = 0.0;
    cv::minMaxLoc(difference.reshape(1), nullptr, &top);
    EXPECT_LE(top, 1.0) << "the eye makeup changed when the lipstick went";
    EXPECT_GE(DifferenceOver(look, face, FlatAreasOf(face).face, 8).second, 8) << "the look showed no makeup";
    // Below the line: the lipstick was there and is gone.
    EXPECT_GT(ChangedAboveAndBelow(look, eyesOnly, double(split)).second, 8) << "the lipstick was never drawn";
    const cv::Mat bare = fed[SourceOf(eyesOnly, fed, after)];
    const FlatAreas lowerAreas = FlatAreasOf(bare);
    cv::Mat lowerFace = cv::Mat::zeros(bare.size(), CV_8U);
    lowerFace(lower).setTo(255);
    EXPECT_LE(DifferenceOver(eyesOnly, bare, lowerAreas.face & lowerFace, 1).first, 1.0) << "the lips kept makeup";

    // After Clear, the camera image, even once the face is back.
    for (int frame = 13; frame < 24; ++frame)
    {
        const cv::Mat presented = Presented(output, frame);
        const Comparison best = Compare(presented, fed[SourceOf(presented, fed, frame)]);
        EXPECT_LE(best.flat, 1.0) << "frame " << frame << ": not the camera image after Clear";
    }
}

// ---- The whole face ------------------------------------------------------------

// The fixture face's skin in a fed frame (BGR): its only bright red.
cv::Mat SkinOf(const cv::Mat& fed)
{
    std::vector<cv::Mat> channels;
    cv::split(fed, channels);
    return channels[2] > 100;
}

// The largest channel difference per pixel of two pictures (either BGR or
// BGRA).
cv::Mat LargestDifference(const cv::Mat& a, const cv::Mat& b)
{
    cv::Mat a3 = a, b3 = b, difference;
    if (a.channels() == 4)
        cv::cvtColor(a, a3, cv::COLOR_BGRA2BGR);
    if (b.channels() == 4)
        cv::cvtColor(b, b3, cv::COLOR_BGRA2BGR);
    cv::absdiff(a3, b3, difference);
    std::vector<cv::Mat> d;
    cv::split(difference, d);
    return cv::max(cv::max(d[0], d[1]), d[2]);
}

// While the face is away a displayed lipstick is out of the picture (its
// passes out of the chain): every frame shown from a camera frame without
// a face is the picture with nothing composited, each channel within 1,
// and once the face is back the lipstick is drawn again.
TEST_F(TryOnRunTest, AFrameWithoutAFaceIsThePictureWithNothingComposited)
{
    const fs::path fixtures = Root() / "fixtures-12";
    const std::vector<cv::Mat> fed = FedFrames(fixtures / "clip", 12);
    const fs::path worn = Root() / "faceless-worn", bare = Root() / "faceless-bare";
    const std::string common = "--data " + Quote((fixtures / "data").string()) + " --quiet --create-at 0 ";
    const testsupport::CommandRun run = Run(common + "--color 1.0,0.3,0.3,0.85 --output " + Quote(worn.string()) + " " +
                                            Quote((fixtures / "clip").string()));
    ASSERT_EQ(run.status, 0) << run.output;
    const testsupport::CommandRun without = Run(common + "--without-elements --output " + Quote(bare.string()) + " " +
                                                Quote((fixtures / "clip").string()));
    ASSERT_EQ(without.status, 0) << without.output;
    const auto hasFace = [&fed](int frame) { return EyeAndMouthRows(fed[size_t(frame)]).first >= 0; };
    int faceless = 0, drawnAfterTheGap = 0;
    bool gapSeen = false;
    for (int frame = 1; frame < 12; ++frame)
    {
        const cv::Mat shown = Presented(worn, frame);
        ASSERT_FALSE(shown.empty()) << frame;
        // The bare run's frame of this one or one next to it (the runs'
        // timing differs by a frame): the closest.
        double closest = 255.0;
        int lipstick = INT_MAX;
        for (int other = frame - 1; other <= std::min(frame + 1, 11); ++other)
        {
            const cv::Mat plain = Presented(bare, other);
            if (plain.empty())
                continue;
            const cv::Mat difference = LargestDifference(shown, plain);
            double top = 0.0;
            cv::minMaxLoc(difference, nullptr, &top);
            closest = std::min(closest, top);
            // The 160x120 clip's lips are two pixels thick: the lipstick
            // moves them by some 20 levels.
            lipstick = std::min(lipstick, cv::countNonZero(difference > 8));
        }
        if (!hasFace(frame) && !hasFace(frame - 1))
        {
            ++faceless;
            gapSeen = true;
            EXPECT_LE(closest, 1.0) << "frame " << frame << " shows no face, yet the picture is not the bare one";
        }
        else if (gapSeen && hasFace(frame) && hasFace(frame - 1))
            drawnAfterTheGap += lipstick;
    }
    EXPECT_GE(faceless, 2);
    EXPECT_GT(drawnAfterTheGap, 0) << "the lipstick did not come back with the face";
}

// The compositing works on targets half the camera image's size, yet the
// presented picture is the camera image at its own resolution wherever the
// makeup changed nothing: each channel within 1 of the fed frame over the
// whole picture, edges (eyes, face outline, frame border) included. With
// nothing composited (four- and three-channel layouts in both channel
// orders, so a swapped channel fails), in frames without a face while a lipstick is worn, and, with the
// face, everywhere outside the lips' box grown by the passes' reach.
TEST_F(TryOnRunTest, TheCameraImageIsShownAtItsOwnResolutionWhereTheMakeupChangesNothing)
{
    // The largest difference to the closer of the two frames a presented
    // frame can show (the frame fed last or the one before), outside `keep`.
    const auto closest = [](const cv::Mat& presented, const std::vector<cv::Mat>& fed, int frame,
                            const cv::Rect& keep) {
        double best = 255.0;
        for (int source = std::max(frame - 1, 0); source <= frame; ++source)
        {
            cv::Mat difference = LargestDifference(presented, fed[size_t(source)]);
            difference(keep & cv::Rect(0, 0, difference.cols, difference.rows)).setTo(0);
            double top = 0.0;
            cv::minMaxLoc(difference, nullptr, &top);
            best = std::min(best, top);
        }
        return best;
    };
    const std::vector<cv::Mat> fed8 = FedFrames(Root() / "fixtures" / "clip", 8);
    // Three-channel BGR goes up with red and blue swapped, and is swapped
    // back when shown.
    for (const char* layout : {"RGBA", "BGRA", "RGB", "BGR"})
    {
        const fs::path output = Root() / (std::string("full-resolution-") + layout);
        const testsupport::CommandRun run = Run(std::string("--data ") + Data() + " --format " + layout + " --output " +
                                                Quote(output.string()) + " --quiet --without-elements " + Clip());
        ASSERT_EQ(run.status, 0) << run.output;
        for (int frame = 1; frame < 8; ++frame)
        {
            const cv::Mat presented = Presented(output, frame);
            ASSERT_FALSE(presented.empty()) << layout << " " << frame;
            EXPECT_LE(closest(presented, fed8, frame, cv::Rect()), 1.0) << layout << " frame " << frame;
        }
    }

    const fs::path fixtures = Root() / "fixtures-12";
    const std::vector<cv::Mat> fed = FedFrames(fixtures / "clip", 12);
    const fs::path worn = Root() / "full-resolution-worn";
    const testsupport::CommandRun run =
        Run("--data " + Quote((fixtures / "data").string()) + " --quiet --create-at 0 --color 1.0,0.3,0.3,0.85 " +
            "--output " + Quote(worn.string()) + " " + Quote((fixtures / "clip").string()));
    ASSERT_EQ(run.status, 0) << run.output;
    int faceless = 0, withFace = 0, drawn = 0;
    for (int frame = 1; frame < 12; ++frame)
    {
        const cv::Mat presented = Presented(worn, frame);
        ASSERT_FALSE(presented.empty()) << frame;
        const bool face = EyeAndMouthRows(fed[size_t(frame)]).first >= 0;
        const bool faceBefore = EyeAndMouthRows(fed[size_t(frame - 1)]).first >= 0;
        if (!face && !faceBefore)
        {
            ++faceless;
            EXPECT_LE(closest(presented, fed, frame, cv::Rect()), 1.0) << "faceless frame " << frame;
            continue;
        }
        if (!face || !faceBefore)
            continue; // the tracking may be of either frame
        ++withFace;
        // Both frames' lips, grown by the passes' reach on the half-size
        // target (blur and rounding, doubled) and the upsampling.
        cv::Rect box = cv::boundingRect(MouthOf(fed[size_t(frame)])) | cv::boundingRect(MouthOf(fed[size_t(frame - 1)]));
        box -= cv::Point(12, 12);
        box += cv::Size(24, 24);
        ASSERT_LT(box.area(), presented.rows * presented.cols / 4) << "the lips' box is no small part of the frame";
        EXPECT_LE(closest(presented, fed, frame, box), 1.0) << "frame " << frame << " outside the lips' box " << box;
        cv::Mat inside = LargestDifference(presented, fed[size_t(frame)]);
        drawn += cv::countNonZero(inside > 8);
    }
    EXPECT_GE(faceless, 2);
    EXPECT_GE(withFace, 2);
    EXPECT_GT(drawn, 0) << "the lipstick was not drawn";
}

// The camera image reaches the screen and the written frame in its own
// channel order and the right way up, fed as BGRA and as RGBA, with nothing
// composited and under a lipstick: the face clip with four corner patches of distinct colours
// (top left red, top right green, bottom left blue, bottom right yellow),
// so a red/blue exchange, a flipped or a mirrored copy anywhere on the way
// fails; every frame equals its input within 1 outside the lips' box, the
// patches included.
TEST_F(TryOnRunTest, TheCameraImageKeepsItsChannelsAndRowsOnTheWayToTheScreen)
{
    const fs::path fixtures = Root() / "fixtures-12";
    const fs::path clip = Root() / "patched-clip";
    fs::create_directories(clip);
    const std::vector<cv::Mat> source = FedFrames(fixtures / "clip", 12);
    const int pw = 24, ph = 18;
    const struct
    {
        bool right, bottom;
        cv::Scalar bgr;
    } patches[] = {{false, false, {0, 0, 255}}, {true, false, {0, 255, 0}}, {false, true, {255, 0, 0}}, {true, true, {0, 255, 255}}};
    std::vector<cv::Mat> fed;
    for (int frame = 0; frame < 12; ++frame)
    {
        ASSERT_FALSE(source[size_t(frame)].empty()) << frame;
        cv::Mat patched = source[size_t(frame)].clone();
        for (const auto& patch : patches)
            patched(cv::Rect(patch.right ? patched.cols - pw : 0, patch.bottom ? patched.rows - ph : 0, pw, ph)).setTo(patch.bgr);
        char file[32];
        std::snprintf(file, sizeof(file), "frame_%04d.png", frame);
        ASSERT_TRUE(cv::imwrite((clip / file).string(), patched));
        fed.push_back(patched);
    }
    const auto patchesKept = [&](const cv::Mat& presented) {
        for (const auto& patch : patches)
        {
            const cv::Rect where(patch.right ? presented.cols - pw : 0, patch.bottom ? presented.rows - ph : 0, pw, ph);
            cv::Mat shown;
            cv::cvtColor(presented(where), shown, cv::COLOR_BGRA2BGR);
            cv::Mat difference;
            cv::absdiff(shown, cv::Mat(shown.size(), CV_8UC3, patch.bgr), difference);
            double top = 0.0;
            cv::minMaxLoc(difference.reshape(1), nullptr, &top);
            if (top > 1.0)
                return false;
        }
        return true;
    };
    // Both reach the blue-first screen as a memory copy of the uploaded
    // frame: BGRA, the camera's order, as it came, RGBA with red and blue
    // exchanged on the way up. The device's draw trace shows it: no frame
    // draws the camera image with the display camera's plane.
    for (const std::string layout : {"BGRA", "RGBA"})
    for (const bool worn : {false, true})
    {
        SCOPED_TRACE(worn ? "a lipstick" : "nothing composited");
        SCOPED_TRACE(layout);
        const fs::path output = Root() / ("patched-" + layout + (worn ? "-worn" : "-bare"));
        const fs::path trace = Root() / ("patched-" + layout + (worn ? "-worn" : "-bare") + "-trace.txt");
        const std::string what = worn ? " --create-at 0 --color 1.0,0.3,0.3,0.85 " : " --without-elements ";
        const testsupport::CommandRun run = Run("--data " + Quote((fixtures / "data").string()) + " --format " + layout + " --quiet" +
                                                what + "--trace " + Quote(trace.string()) + " --output " + Quote(output.string()) + " " +
                                                Quote(clip.string()));
        ASSERT_EQ(run.status, 0) << run.output;
        {
            std::ifstream lines(trace);
            int frames = 0, backPasses = 0, cameraPlanes = 0;
            for (std::string line; std::getline(lines, line);)
            {
                frames += line.rfind("frame ", 0) == 0 ? 1 : 0;
                backPasses += line.rfind("pass back", 0) == 0 ? 1 : 0;
                cameraPlanes += line.rfind("draw Tavrin/Compositing/DisplayCamera ", 0) == 0 ? 1 : 0;
            }
            EXPECT_EQ(frames, 12) << "the trace has every frame";
            EXPECT_GT(backPasses, 0) << "the trace saw the screen";
            EXPECT_EQ(cameraPlanes, 0) << "the camera image was drawn onto the screen instead of copied";
        }
        int checked = 0, drawn = 0;
        for (int frame = 1; frame < 12; ++frame)
        {
            const cv::Mat presented = Presented(output, frame);
            ASSERT_FALSE(presented.empty()) << frame;
            ASSERT_EQ(presented.size(), fed[0].size()) << frame;
            EXPECT_TRUE(patchesKept(presented)) << "frame " << frame;
            // Outside both frames' lips (grown as the bounded passes reach)
            // the picture is the closer of the two frames it can show.
            cv::Rect keep;
            for (int f = frame - 1; f <= frame; ++f)
                if (worn && EyeAndMouthRows(fed[size_t(f)]).first >= 0)
                {
                    cv::Rect box = cv::boundingRect(MouthOf(fed[size_t(f)]));
                    box -= cv::Point(12, 12);
                    box += cv::Size(24, 24);
                    keep |= box;
                }
            double best = 255.0;
            for (int f = frame - 1; f <= frame; ++f)
            {
                cv::Mat difference = LargestDifference(presented, fed[size_t(f)]);
                if (keep.area() > 0)
                    difference(keep & cv::Rect(0, 0, difference.cols, difference.rows)).setTo(0);
                double top = 0.0;
                cv::minMaxLoc(difference, nullptr, &top);
                best = std::min(best, top);
            }
            EXPECT_LE(best, 1.0) << "frame " << frame << " outside " << keep;
            ++checked;
            if (keep.area() > 0)
                drawn += cv::countNonZero(LargestDifference(presented, fed[size_t(frame)])(keep & cv::Rect(0, 0, presented.cols, presented.rows)) > 8);
        }
        EXPECT_EQ(checked, 11);
        if (worn)
        {
            EXPECT_GT(drawn, 0) << "the lipstick was not drawn";
        }
    }
}

// Every pass of a pipe clears and draws only its element's box (plus the
// blur's reach), the combine over a copy of its input, mixing only inside
// the box: each
// frame of a clip whose face comes, goes and comes back is drawn by the
// running product twice from the same tracking and camera image, bounded and
// over whole targets (tryon-bounded-host), and the two pictures agree in
// every channel within 1, for a lipstick with a finish, a full look, a
// larger frame and the face-wide masked elements (blush, contour,
// foundation) large and small. (The lip gloss is left out: its light levels are smoothed
// over renders, so two renders of one frame differ by its settling.) The boxes are small: the frame's passes shade far fewer
// pixels than whole targets would (a combine over its whole target, one
// per element, would take the shares above 0.26, 0.26 and 0.22). The video
// filter's copy is made only inside the union of the pipes' boxes, and
// every combine's copy of its input inside a part of it (where the chain
// reads that combine's output), each over a poisoned target: a pass or
// the display reading one outside shows.
TEST_F(TryOnRunTest, BoundedPassesGiveTheWholeTargetPicture)
{
    struct Case
    {
        const char* name;
        const char* size;
        const char* effects;
        double shadedShare; // of the whole targets' pixels, at most
        // The video filter's copy of the camera image is made inside the
        // union of the pipes' boxes only (a finish is a pipe of its own):
        // its share of the copy's target, at most.
        double copyShare;
    };
    const Case cases[] = {
        {"lipstick with a finish", "160x120", "'Classic Red:matte'", 0.22, 0.7},
        {"full look", "160x120",
         "'Classic Red:velvet' 'Silk Beige' 'Peach Glow' 'Smoky Plum' 'Midnight Liner' 'Soft Brown Brows' 'Volume Black'", 0.22, 0.9},
        {"lipstick, larger frame", "320x240", "'Nude Rose:sheer'", 0.16, 0.25},
        {"lipstick alone, larger frame", "320x240", "'Nude Rose'", 0.16, 0.25},
        // The blush's mask is non-zero on the cheeks only, over the whole
        // face's mesh: its passes keep to the triangles that can sample the
        // cheeks at the mip level they are drawn at (whole-mesh boxes would
        // take the shares to 0.27 and 0.35, 0.38 and 0.57 in the small
        // frame, where coarser levels are sampled and the box is larger).
        // The share counts the passes that render: the blurred mask's y
        // pass, left off while its blend does that axis, takes its whole
        // target out of the count with its box, its smallest, so the small
        // frame's share rose from about 0.35 to 0.356 as its shaded pixels
        // fell by that box. So it did again, to 0.373, when the mask's mesh
        // pass went off while the blur reads the colour pass (shaded pixels
        // 11960 -> 10736 a frame, one target fewer: 6 passes, not 7). One
        // pass drawing its whole target would still take it to 0.5.
        {"blush, larger frame", "320x240", "'Peach Glow'", 0.2, 0.27},
        {"blush, small frame", "160x120", "'Peach Glow'", 0.38, 0.53},
        // Foundation, contour and blush share the face's mesh; each keeps
        // the box its own mask needs.
        {"face-wide elements, larger frame", "320x240", "'Silk Beige' 'Soft Sculpt' 'Peach Glow'", 0.21, 0.33},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const fs::path fixtures = Root() / (std::string("fixtures-bounded-") + c.size);
        if (!fs::exists(fixtures))
        {
            const testsupport::CommandRun made = testsupport::RunCommand(Quote(MAKE_FIXTURES) + " --frames 12 --size " + c.size + " " +
                                                                         Quote(fixtures.string()));
            ASSERT_EQ(made.status, 0) << made.output;
        }
        const testsupport::CommandRun run =
            testsupport::RunCommand("ASAN_OPTIONS=detect_leaks=0 " + Quote(BOUNDED_HOST) + " " + Quote(MAKEUP_DATA_FOLDER) + " " +
                                    Quote((fixtures / "data").string()) + " " + Quote((fixtures / "clip").string()) + " " + c.effects);
        EXPECT_EQ(run.status, 0) << run.output;
        int frames = 0, withMakeup = 0;
        double shaded = 0.0, whole = 0.0;
        std::istringstream lines(run.output);
        for (std::string line; std::getline(lines, line);)
        {
            size_t frame = 0;
            int largest = 0, bounded = 0;
            long long changed = 0;
            double f = 0.0, w = 0.0, copy = -1.0, base = -1.0;
            if (std::sscanf(line.c_str(), "frame %zu: largest %d changed %lld bounded %d shaded %lf whole %lf copy %lf base %lf", &frame,
                            &largest, &changed, &bounded, &f, &w, &copy, &base) != 8)
                continue;
            ++frames;
            EXPECT_LE(largest, 1) << line;
            // A frame with the face tracked draws its makeup through bounded
            // passes (without it the pipes are out of the chain).
            if (bounded > 0)
            {
                withMakeup += changed > 0 ? 1 : 0;
                shaded += f;
                whole += w;
                if (changed > 0)
                {
                    EXPECT_GE(copy, 0.0) << "no video copy rendered: " << line;
                    EXPECT_LT(copy, c.copyShare) << "the video copy is not bounded to the pipes' boxes: " << line;
                    // Every combine copies its input inside that union (a
                    // part of it holding the combine's own box): no more
                    // than the video copy draws.
                    EXPECT_GT(base, 0.0) << "no combine copied its input: " << line;
                    EXPECT_LE(base, copy + 1e-4) << "a combine copies more of its input than the chain reads: " << line;
                }
            }
        }
        EXPECT_EQ(frames, 12) << run.output;
        EXPECT_GE(withMakeup, 4) << "the makeup was not drawn through bounded passes\n" << run.output;
        EXPECT_LT(shaded, c.shadedShare * whole) << run.output;
    }
}

int NearWhite(const cv::Mat& picture)
{
    cv::Mat bgr = picture, white;
    if (picture.channels() == 4)
        cv::cvtColor(picture, bgr, cv::COLOR_BGRA2BGR);
    cv::inRange(bgr, cv::Scalar(190, 190, 190), cv::Scalar(255, 255, 255), white);
    return cv::countNonZero(white);
}

// The whole-face mesh's texture coordinates follow the standard face model
// the tracker fits: one pair per model vertex, the front view of that
// vertex (u = 0.5 + x / 2, v = 0.5 + (y + 0.05) / 2 in the model file's
// units), so the whole-face masks, drawn in that layout, land on the
// tracked face where they were drawn for.
// The camera frame goes up only where its readers read it: the product's
// picture over an upload texture filled with magenta before every frame is
// the picture of the same frame over a whole upload, to the last level, on
// the direct device (which fills the screen from the camera frame's bytes)
// and on the render worker (whose client device refuses them, so the
// display camera copies the texture): frames with the lipstick, frames
// without a face after faces and a face coming back, and frames after a
// look's eye effects join a third of the way through, which grow the chain's boxes.
// On the direct device each frame is rendered again under presents that
// refuse to compute the makeup's change, or are given boxes that cannot
// compute it: the engine draws it then, the same picture again.
TEST_F(TryOnRunTest, TheUploadLeavesNoRowAReaderReadsUnfilled)
{
    const fs::path fixtures = Root() / "fixtures-upload";
    const testsupport::CommandRun made =
        testsupport::RunCommand(Quote(MAKE_FIXTURES) + " --frames 24 --size 160x120 " + Quote(fixtures.string()));
    ASSERT_EQ(made.status, 0) << made.output;
    const fs::path threaded = Root() / "upload-threaded-data";
    if (!fs::exists(threaded))
    {
        fs::create_directories(threaded);
        for (const fs::directory_entry& entry : fs::directory_iterator(MAKEUP_DATA_FOLDER))
            if (entry.path().filename() != "boot.config")
                fs::create_symlink(entry.path(), threaded / entry.path().filename());
        std::ofstream(threaded / "boot.config") << "force-gfx-mt=1\n";
    }
    for (const fs::path& engineData : {fs::path(MAKEUP_DATA_FOLDER), threaded})
    {
        SCOPED_TRACE(engineData.string());
        const testsupport::CommandRun run = testsupport::RunCommand(
            "ASAN_OPTIONS=detect_leaks=0 " + Quote(UPLOAD_HOST) + " " + Quote(engineData.string()) + " " +
            Quote((fixtures / "data").string()) + " " + Quote((fixtures / "clip").string()) + " 'Classic Red:matte' + 'Smoky Plum' 'Midnight Liner'");
        EXPECT_EQ(run.status, 0) << run.output;
        // Frames with makeup, then without (no face), then with again.
        std::vector<long> changed;
        long computed = 0;
        std::istringstream lines(run.output);
        const bool direct = engineData == fs::path(MAKEUP_DATA_FOLDER);
        for (std::string line; std::getline(lines, line);)
        {
            int frame = 0, largest = 0, refused = 0, spoiled = 0;
            long n = 0, c = 0;
            if (std::sscanf(line.c_str(), "frame %d: largest %d changed %ld refused %d spoiled %d computed %ld", &frame, &largest, &n,
                            &refused, &spoiled, &c) == 6)
            {
                EXPECT_EQ(largest, 0) << line;
                // A present that cannot compute the change gets it drawn:
                // the same picture.
                EXPECT_EQ(refused, direct ? 0 : -1) << line;
                EXPECT_EQ(spoiled, direct ? 0 : -1) << line;
                changed.push_back(n);
                computed += c;
            }
        }
        // The direct device computed the change on the CPU in some frames
        // (else the refusals above met nothing to refuse); the render
        // worker never.
        if (direct)
            EXPECT_GT(computed, 0L) << run.output;
        else
            EXPECT_EQ(computed, 0L) << run.output;
        const auto lost = std::find_if(changed.begin(), changed.end(), [](long n) { return n > 0; });
        const auto gone = std::find(lost, changed.end(), 0L);
        EXPECT_NE(lost, changed.end()) << "no frame drew makeup\n" << run.output;
        EXPECT_NE(std::find_if(gone, changed.end(), [](long n) { return n > 0; }), changed.end())
            << "no face lost and found again\n" << run.output;
    }
}

TEST_F(TryOnRunTest, TheWholeFaceTextureLayoutIsTheFrontViewOfTheFaceModel)
{
    std::ifstream file(Root() / "fixtures" / "data" / "face.wfm");
    std::string line;
    while (std::getline(file, line) && line.find("VERTEX LIST") == std::string::npos)
    {
    }
    size_t count = 0;
    file >> count;
    ASSERT_EQ(count, 341u);
    std::vector<float> model(count * 3);
    for (float& value : model)
        file >> value;
    ASSERT_TRUE(file.good());
    std::istringstream text{std::string(tavrin::makeup::FaceTexCoordsText())};
    std::vector<float> uv;
    for (float value = 0; text >> value;)
        uv.push_back(value);
    ASSERT_EQ(uv.size(), 2 * count);
    for (size_t i = 0; i < count; ++i)
    {
        const float u = std::clamp(0.5f + model[3 * i] / 2.0f, 0.0f, 1.0f);
        const float v = std::clamp(0.5f + (model[3 * i + 1] + 0.05f) / 2.0f, 0.0f, 1.0f);
        EXPECT_NEAR(uv[2 * i], u, 1e-4f) << "vertex " << i;
        EXPECT_NEAR(uv[2 * i + 1], v, 1e-4f) << "vertex " << i;
    }
}

// Every whole-face feature type of the templates, alone on the 12-frame
// clip: once it is displayed it changes the tracked face where that feature
// belongs, and the picture off the face stays the frame presented without
// makeup (within 1). The foundation covers the face from the forehead to
// the chin but leaves the eyes and the lips; the blush sits on both cheeks,
// between the eyes and the mouth, clear of the nose; the contour shades
// both sides of the face, clear of its middle.
TEST_F(TryOnRunTest, EveryWholeFaceFeatureTypeIsDrawnWhereItBelongs)
{
    // Large enough for the eyes to keep whites through the compositing's
    // half-size passes.
    const fs::path fixtures = Root() / "fixtures-12-whole-face";
    const testsupport::CommandRun made =
        testsupport::RunCommand(Quote(MAKE_FIXTURES) + " --frames 12 --size 480x360 " + Quote(fixtures.string()));
    ASSERT_EQ(made.status, 0) << made.output;
    const std::vector<cv::Mat> fed = FedFrames(fixtures / "clip", 12);
    const fs::path bare = Root() / "whole-face-bare";
    const testsupport::CommandRun plain =
        Run("--data " + Quote((fixtures / "data").string()) + " --output " + Quote(bare.string()) +
            " --quiet --without-elements " + Quote((fixtures / "clip").string()));
    ASSERT_EQ(plain.status, 0) << plain.output;
    enum class Where
    {
        WholeFace,
        Cheeks,
        Sides,
    };
    struct Case
    {
        const char* effect;
        Where where;
    };
    for (const Case& c : {Case{"Silk Beige", Where::WholeFace}, Case{"Peach Glow", Where::Cheeks},
                          Case{"Soft Sculpt", Where::Sides}})
    {
        SCOPED_TRACE(c.effect);
        const fs::path output = Root() / "whole-face";
        std::error_code ignored;
        fs::remove_all(output, ignored);
        const testsupport::CommandRun run =
            Run("--data " + Quote((fixtures / "data").string()) + " --output " + Quote(output.string()) +
                " --quiet --effect " + Quote(c.effect) + " --create-at 0 " + Quote((fixtures / "clip").string()));
        ASSERT_EQ(run.status, 0) << run.output;
        const std::vector<std::pair<std::string, long>> events = Events(run.output);
        ASSERT_GE(events.size(), 2u) << run.output;
        ASSERT_EQ(events[1].first, "OnEffectDisplayed") << run.output;
        int checked = 0;
        for (int frame = int(events[1].second) + 1; frame < 12; ++frame)
        {
            SCOPED_TRACE("frame " + std::to_string(frame));
            const cv::Mat presented = Presented(output, frame);
            ASSERT_EQ(presented.type(), CV_8UC4);
            const int source = SourceOf(presented, fed, frame);
            const cv::Mat same = ShowingSource(bare, fed, source, frame);
            if (same.empty())
                continue;
            const cv::Mat skin = SkinOf(fed[source]);
            cv::Mat nearFace;
            cv::dilate(skin, nearFace, cv::Mat::ones(9, 9, CV_8U));
            const cv::Mat difference = LargestDifference(presented, same);
            double offFace = 0.0;
            cv::minMaxLoc(difference, nullptr, &offFace, nullptr, nullptr, ~nearFace);
            EXPECT_LE(offFace, 1.0) << "drawn off the face";
            const auto [eyes, mouth] = EyeAndMouthRows(fed[source]);
            if (eyes < 0.0)
                continue; // no face in this frame
            const cv::Mat changed = (difference > 3) & skin;
            const int total = cv::countNonZero(changed);
            const cv::Rect face = cv::boundingRect(skin);
            const double centre = face.x + face.width / 2.0;
            if (total == 0)
                continue; // not found again yet
            // Changed pixels by place: above the eyes, between the eyes and
            // the mouth, below the mouth; left and right of the middle; in
            // the middle fifth of the face.
            int above = 0, between = 0, below = 0, left = 0, right = 0, middle = 0;
            for (int y = 0; y < changed.rows; ++y)
                for (int x = 0; x < changed.cols; ++x)
                {
                    if (!changed.at<uint8_t>(y, x))
                        continue;
                    (y < eyes ? above : y > mouth ? below : between) += 1;
                    (x < centre ? left : right) += 1;
                    middle += std::fabs(x - centre) < face.width * 0.1;
                }
            const std::string counts = std::to_string(total) + " changed: " + std::to_string(above) + " above the eyes, " +
                                       std::to_string(between) + " between, " + std::to_string(below) +
                                       " below the mouth, " + std::to_string(left) + " left, " + std::to_string(right) +
                                       " right, " + std::to_string(middle) + " in the middle";
            EXPECT_GE(left * 4, total) << counts;
            EXPECT_GE(right * 4, total) << counts;
            switch (c.where)
            {
            case Where::WholeFace:
            {
                EXPECT_GE(total * 2, cv::countNonZero(skin)) << "the foundation covered too little of the face; " << counts;
                EXPECT_GE(above * 10, total) << counts;
                EXPECT_GE(below * 20, total) << counts;
                // The eyes: their whites and what lies within a few pixels
                // of them (the pupils).
                cv::Mat white, eyeArea;
                cv::inRange(fed[source], cv::Scalar(190, 190, 190), cv::Scalar(255, 255, 255), white);
                cv::dilate(white, eyeArea, cv::Mat::ones(7, 7, CV_8U));
                EXPECT_LE(cv::countNonZero((difference > 8) & eyeArea) * 4, cv::countNonZero(eyeArea))
                    << "the foundation painted the eyes: " << cv::countNonZero((difference > 8) & eyeArea) << " of "
                    << cv::countNonZero(eyeArea) << " pixels changed";
                EXPECT_GE(NearWhite(presented) * 10, NearWhite(same) * 8) << "the foundation painted the eyes' whites";
                const cv::Mat lips = LipSkinOf(fed[source], MouthOf(fed[source]));
                EXPECT_LE(cv::countNonZero((difference > 3) & lips) * 4, cv::countNonZero(lips))
                    << "the foundation painted the lips";
                break;
            }
            case Where::Cheeks:
                EXPECT_GE(between * 10, total * 8) << counts;
                EXPECT_LE(middle * 20, total) << counts;
                break;
            case Where::Sides:
                EXPECT_LE(middle * 20, total) << counts;
                EXPECT_GE(between * 10, total * 5) << counts;
                break;
            }
            ++checked;
        }
        EXPECT_GE(checked, 1) << "never drawn on a tracked face";
    }
}

// A full look wearing a foundation under lipstick, eye shadow, eyeliner,
// brows and mascara: removing the foundation leaves exactly the rest of the
// look, every pixel as a look without the foundation shows it (within 1),
// while before the removal the foundation showed on the face.
TEST_F(TryOnRunTest, RemovingTheFoundationOfALookLeavesTheRestOfTheLookAsItWas)
{
    const fs::path fixtures = Root() / "fixtures-24-whole-face";
    const testsupport::CommandRun made =
        testsupport::RunCommand(Quote(MAKE_FIXTURES) + " --frames 24 --size 160x120 " + Quote(fixtures.string()));
    ASSERT_EQ(made.status, 0) << made.output;
    ASSERT_NE(made.output.find("..########......########"), std::string::npos) << made.output;
    const std::vector<cv::Mat> fed = FedFrames(fixtures / "clip", 24);
    const std::string others =
        "--effect 'Classic Red' --effect 'Smoky Plum' --effect 'Midnight Liner' --effect 'Soft Brown Brows' "
        "--effect 'Volume Black' ";
    const fs::path withFoundation = Root() / "look-foundation", without = Root() / "look-no-foundation";
    const testsupport::CommandRun run =
        Run("--data " + Quote((fixtures / "data").string()) + " --output " + Quote(withFoundation.string()) +
            " --quiet --effect 'Silk Beige' " + others + "--create-at 0 --remove-at 6 " +
            Quote((fixtures / "clip").string()));
    ASSERT_EQ(run.status, 0) << run.output;
    const testsupport::CommandRun rest =
        Run("--data " + Quote((fixtures / "data").string()) + " --output " + Quote(without.string()) + " --quiet " +
            others + "--create-at 0 " + Quote((fixtures / "clip").string()));
    ASSERT_EQ(rest.status, 0) << rest.output;
    long displayed = -1, removed = -1;
    for (const auto& [what, frame] : AllEvents(run.output))
    {
        if (what == "OnEffectDisplayed" && displayed < 0)
            displayed = frame;
        if (what == "OnEffectRemoved" && removed < 0)
            removed = frame;
    }
    ASSERT_GE(displayed, 0) << run.output;
    ASSERT_TRUE(removed >= 6 && removed < 9) << run.output;

    // Before the removal: the foundation shows on the face, and nowhere
    // off it.
    int shown = 0;
    for (int frame = int(displayed) + 2; frame < 6; ++frame)
    {
        const cv::Mat look = Presented(withFoundation, frame);
        const int source = SourceOf(look, fed, frame);
        const cv::Mat rested = ShowingSource(without, fed, source, frame);
        if (rested.empty() || EyeAndMouthRows(fed[source]).first < 0.0)
            continue;
        const cv::Mat difference = LargestDifference(look, rested);
        cv::Mat nearFace;
        cv::dilate(SkinOf(fed[source]), nearFace, cv::Mat::ones(9, 9, CV_8U));
        double offFace = 0.0;
        cv::minMaxLoc(difference, nullptr, &offFace, nullptr, nullptr, ~nearFace);
        EXPECT_LE(offFace, 1.0) << "frame " << frame;
        shown += cv::countNonZero((difference > 3) & nearFace) >= 20;
    }
    EXPECT_GE(shown, 1) << "the look never showed its foundation";
    // After it: the rest of the look, pixel for pixel, on the still face.
    int compared = 0;
    for (int frame = int(removed) + 1; frame < 10; ++frame)
    {
        const cv::Mat look = Presented(withFoundation, frame);
        const int source = SourceOf(look, fed, frame);
        const cv::Mat rested = ShowingSource(without, fed, source, frame);
        if (rested.empty())
            continue;
        double top = 0.0;
        cv::minMaxLoc(LargestDifference(look, rested), nullptr, &top);
        EXPECT_LE(top, 1.0) << "frame " << frame << ": the rest of the look changed when the foundation went";
        ++compared;
    }
    EXPECT_GE(compared, 1);
}

// For each fed frame a run presented: whether the effect showed on the face
// every time that frame was presented, against a run without makeup. At
// least 60 changed pixels count as shown (a cheek patch changes over 200 on
// the 160x120 clip).
std::map<int, bool> ShownBySource(const fs::path& run, const fs::path& bare, const std::vector<cv::Mat>& fed)
{
    std::map<int, bool> shown;
    for (int frame = 0; frame < int(fed.size()); ++frame)
    {
        const cv::Mat presented = Presented(run, frame);
        if (presented.empty())
            continue;
        const int source = SourceOf(presented, fed, frame);
        const cv::Mat same = ShowingSource(bare, fed, source, frame);
        if (same.empty())
            continue;
        const bool changed = cv::countNonZero(LargestDifference(presented, same) > 3) >= 60;
        auto [at, added] = shown.emplace(source, changed);
        if (!added)
            at->second = at->second && changed;
    }
    return shown;
}

// Blush and contour read a blurred shape mask, which renders after the mask
// pass it blurs. They must still show on every frame the foundation (an
// unblurred mask) shows on: when the face is first found and when it comes
// back, not a frame later.
TEST_F(TryOnRunTest, EveryWholeFaceTypeShowsFromTheFrameTheFoundationShows)
{
    const fs::path fixtures = Root() / "fixtures-12";
    const std::vector<cv::Mat> fed = FedFrames(fixtures / "clip", 12);
    const std::string data = "--data " + Quote((fixtures / "data").string());
    const fs::path bare = Root() / "same-frame-bare";
    const testsupport::CommandRun plain = Run(data + " --output " + Quote(bare.string()) +
                                              " --quiet --without-elements " + Quote((fixtures / "clip").string()));
    ASSERT_EQ(plain.status, 0) << plain.output;
    std::map<std::string, std::map<int, bool>> shown;
    for (const char* effect : {"Silk Beige", "Peach Glow", "Soft Sculpt"})
    {
        const fs::path output = Root() / (std::string("same-frame-") + effect);
        std::error_code ignored;
        fs::remove_all(output, ignored);
        const testsupport::CommandRun run = Run(data + " --output " + Quote(output.string()) + " --quiet --effect " +
                                                Quote(effect) + " --create-at 0 " + Quote((fixtures / "clip").string()));
        ASSERT_EQ(run.status, 0) << run.output;
        shown[effect] = ShownBySource(output, bare, fed);
    }
    // The face is there twice in the clip (".####...####"): the foundation
    // shows in both stretches.
    int foundation = 0;
    bool early = false, late = false;
    for (const auto& [source, on] : shown["Silk Beige"])
    {
        if (!on)
            continue;
        ++foundation;
        (source < 6 ? early : late) = true;
        for (const char* effect : {"Peach Glow", "Soft Sculpt"})
        {
            const auto found = shown[effect].find(source);
            if (found != shown[effect].end()) {
                EXPECT_TRUE(found->second) << effect << " missing from fed frame " << source
                                           << ", where the foundation shows";
            }
        }
    }
    EXPECT_TRUE(early && late) << foundation << " fed frames with the foundation";
}

// An element whose area mask is not in the data folder (here: the blush's
// cheeks) is refused with a logged error; the picture stays the camera
// image with the other effects, exactly as without that element, and never
// goes black.
TEST_F(TryOnRunTest, AnElementWithoutItsAreaMaskLeavesThePictureToTheOtherEffects)
{
    const fs::path fixtures = Root() / "fixtures-12";
    const std::vector<cv::Mat> fed = FedFrames(fixtures / "clip", 12);
    // The engine data, its files linked, without the cheeks mask.
    const fs::path engineData = Root() / "engine-data-without-cheeks";
    const fs::path engineSource(MAKEUP_DATA_FOLDER);
    std::error_code ignored;
    fs::remove_all(engineData, ignored);
    fs::create_directories(engineData);
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(engineSource))
    {
        const fs::path copy = engineData / fs::relative(entry.path(), engineSource);
        if (entry.is_directory())
            fs::create_directories(copy);
        else
            fs::create_symlink(fs::absolute(entry.path()), copy);
    }
    const fs::path cheeks = engineData / "Raw" / "Textures" / "Areas" / "blush" / "cheeks";
    ASSERT_TRUE(fs::is_symlink(cheeks));
    fs::remove(cheeks);
    const auto run = [&](const fs::path& output, const std::string& effects) {
        return testsupport::RunCommand("ASAN_OPTIONS=detect_leaks=0 " + Quote(TRYON) + " --engine-data " +
                                       Quote(engineData.string()) + " --data " +
                                       Quote((fixtures / "data").string()) + " --output " + Quote(output.string()) +
                                       " " + effects + " --create-at 0 " + Quote((fixtures / "clip").string()));
    };
    // Alone, and after the foundation in a look (its stray passes would
    // then render after the foundation's).
    struct Case
    {
        const char* name;
        const char* withBlush;
        const char* without;
    };
    for (const Case& c : {Case{"alone", "--effect 'Peach Glow'", "--without-elements"},
                          Case{"look", "--effect 'Silk Beige' --effect 'Peach Glow'", "--effect 'Silk Beige'"}})
    {
        SCOPED_TRACE(c.name);
        const fs::path both = Root() / (std::string("missing-mask-") + c.name);
        const fs::path rest = Root() / (std::string("missing-mask-rest-") + c.name);
        fs::remove_all(both, ignored);
        fs::remove_all(rest, ignored);
        const testsupport::CommandRun withBlush = run(both, c.withBlush);
        ASSERT_EQ(withBlush.status, 0) << withBlush.output;
        EXPECT_NE(withBlush.output.find("not ready"), std::string::npos) << withBlush.output;
        const testsupport::CommandRun without = run(rest, std::string("--quiet ") + c.without);
        ASSERT_EQ(without.status, 0) << without.output;
        int compared = 0;
        for (int frame = 0; frame < 12; ++frame)
        {
            const cv::Mat presented = Presented(both, frame);
            ASSERT_FALSE(presented.empty()) << "frame " << frame;
            const int source = SourceOf(presented, fed, frame);
            const cv::Mat expected = ShowingSource(rest, fed, source, frame);
            // Before its first tracking snapshot a run composites nothing.
            if (expected.empty() || Compare(expected, fed[source]).mean > 10.0)
                continue;
            double top = 0.0;
            cv::minMaxLoc(LargestDifference(presented, expected), nullptr, &top);
            EXPECT_LE(top, 1.0) << "frame " << frame << " differs from the run without the blush";
            ++compared;
        }
        EXPECT_GE(compared, 8);
    }
}

// A long run wearing a lipstick: once warmed up, the heap the process
// holds stays within a bound, as the script collector frees each frame's
// garbage during the frame loop. The clip is the 8-frame fixture repeated
// (a folder of links to its frames, in name order). The bound is the
// collector's allocation budget (4 MiB, what may pile up between two
// collections) and one more MiB for the engine's and the driver's own
// variation; a run that collects nothing grows past it well before the end.
TEST_F(TryOnRunTest, ALongRunKeepsItsHeapWithinABoundAfterWarmUp)
{
    constexpr int kFrames = 4000;
    constexpr int kWarmUp = 500;
    constexpr double kBoundKilobytes = 5.0 * 1024.0;
    const fs::path loop = Root() / "long-clip";
    fs::create_directories(loop);
    for (int frame = 0; frame < kFrames; ++frame)
    {
        char source[32], link[32];
        std::snprintf(source, sizeof(source), "frame_%04d.png", frame % 8);
        std::snprintf(link, sizeof(link), "frame_%06d.png", frame);
        std::error_code ec;
        fs::create_symlink(Root() / "fixtures" / "clip" / source, loop / link, ec);
        ASSERT_FALSE(ec) << ec.message();
    }
    const testsupport::CommandRun run = Run(std::string("--data ") + Data() + " --quiet --memory-from " +
                                            std::to_string(kWarmUp) + " " + Quote(loop.string()));
    ASSERT_EQ(run.status, 0) << run.output;
    const std::regex line(R"(memory from frame (\d+) to (\d+): heap in use ([-+0-9.]+) kB, resident ([-+0-9.]+) kB)");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(run.output, match, line)) << run.output;
    EXPECT_EQ(std::stol(match[2].str()), kFrames);
    const double heapGrowth = std::stod(match[3].str());
    EXPECT_LE(heapGrowth, kBoundKilobytes) << run.output.substr(run.output.size() > 2000 ? run.output.size() - 2000 : 0);
    std::error_code ignored;
    fs::remove_all(loop, ignored);
}

// Once warm, a frame of the running product asks the script collector for
// nothing: the camera image alone, one lipstick and a full look, on the
// 12-frame clip whose face comes, goes and comes back (so the frames that
// take the makeup out of the picture and put it back are counted too).
// tryon-allocation-host counts every object, array, box and string the
// runtime makes; the makeup must have been in the picture on some counted
// frames (more passes than the camera image's two).
TEST_F(TryOnRunTest, AWarmFrameMakesNoScriptObjects)
{
    struct Case
    {
        const char* name;
        const char* effects;
    };
    const Case cases[] = {
        {"camera only", ""},
        {"one lipstick", "'Classic Red'"},
        {"full look", "'Classic Red:gloss' 'Silk Beige' 'Peach Glow' 'Smoky Plum' 'Midnight Liner' 'Soft Brown Brows' 'Volume Black'"},
    };
    constexpr int kFrames = 24;
    const fs::path fixtures = Root() / "fixtures-12";
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const testsupport::CommandRun run = testsupport::RunCommand(
            "ASAN_OPTIONS=detect_leaks=0 " + Quote(ALLOCATION_HOST) + " " + Quote(MAKEUP_DATA_FOLDER) + " " +
            Quote((fixtures / "data").string()) + " " + Quote((fixtures / "clip").string()) + " " + std::to_string(kFrames) + " " +
            c.effects);
        ASSERT_EQ(run.status, 0) << run.output;
        int frames = 0, withMakeup = 0;
        std::istringstream lines(run.output);
        for (std::string line; std::getline(lines, line);)
        {
            int frame = 0, passes = 0;
            unsigned long long allocations = 0;
            if (std::sscanf(line.c_str(), "frame %d: allocations %llu passes %d", &frame, &allocations, &passes) != 3)
                continue;
            ++frames;
            EXPECT_EQ(allocations, 0u) << line;
            withMakeup += passes > 2 ? 1 : 0;
        }
        EXPECT_EQ(frames, kFrames) << run.output;
        if (*c.effects != '\0')
            EXPECT_GE(withMakeup, kFrames / 3) << run.output;
        else
            EXPECT_EQ(withMakeup, 0) << run.output;
        // The allocations' call stacks, when there were any.
        if (run.output.find("script allocation at:") != std::string::npos)
            ADD_FAILURE() << run.output.substr(run.output.find("script allocation at:"), 6000);
    }
}

// The OBJ files under a folder, each with its line counts by record tag
// ("v", "vn", "vt", "f", ...) and its highest vertex number.
struct ObjFile
{
    std::map<std::string, size_t> counts;
    long highestVertex = 0;
};
std::map<std::string, ObjFile> ObjFilesUnder(const fs::path& folder)
{
    std::map<std::string, ObjFile> files;
    std::error_code ignored;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder, ignored))
    {
        if (entry.path().extension() != ".obj")
            continue;
        ObjFile& file = files[fs::relative(entry.path(), folder).string()];
        std::ifstream in(entry.path());
        for (std::string line; std::getline(in, line);)
        {
            if (line.empty())
                continue;
            const std::string tag = line.substr(0, line.find(' '));
            ++file.counts[tag];
            if (tag != "f")
                continue;
            std::istringstream numbers(line.substr(2));
            for (std::string corner; numbers >> corner;)
                file.highestVertex = std::max(file.highestVertex, std::stol(corner.substr(0, corner.find('/'))));
        }
    }
    return files;
}

// The mesh component's debug switches are scene data: the makeup scene as
// shipped writes no OBJ file, while the same scene with the switches'
// object (written by the data-folder writer, the rest of the data folder
// linked; both switches on, the spheres beside the export) exports each
// shown lips mesh once into the application's Documents folder, without
// an error: the lips generator's vertices, a normal and a texture
// coordinate each, and its triangles.
TEST_F(TryOnRunTest, TheSceneDataSwitchesOnTheExportOfTheShownMeshes)
{
    std::error_code ignored;
    const auto run = [&](const fs::path& engineData, const fs::path& application) {
        return testsupport::RunCommand("ASAN_OPTIONS=detect_leaks=0 " + Quote(TRYON) + " --engine-data " +
                                       Quote(engineData.string()) + " --data " + Data() + " --quiet --app " +
                                       Quote(application.string()) + " --create-at 0 " + Clip());
    };
    const fs::path shipped = Root() / "app-shipped-scene";
    fs::remove_all(shipped, ignored);
    const testsupport::CommandRun plain = run(MAKEUP_DATA_FOLDER, shipped);
    ASSERT_EQ(plain.status, 0) << plain.output;
    EXPECT_TRUE(ObjFilesUnder(shipped).empty()) << "the shipped scene exported a mesh";

    // The shipped scene's source with the switches' object among its roots.
    std::ifstream in(MAKEUP_SCENE_SOURCE);
    std::stringstream read;
    read << in.rdbuf();
    std::string source = read.str();
    const std::string roots = "\"level0\": [";
    const std::string shaders = "\"shaders\": \"Shaders/Shaders.json\"";
    ASSERT_NE(source.find(roots), std::string::npos);
    ASSERT_NE(source.find(shaders), std::string::npos);
    source.insert(source.find(roots) + roots.size(),
                  R"({"name": "MakeupMeshDebug", "children": [{"name": "export"}, {"name": "displayMesh"}]},)");
    source.replace(source.find(shaders), shaders.size(),
                   "\"shaders\": \"" + (fs::path(MAKEUP_SCENE_SOURCE).parent_path() / "Shaders" / "Shaders.json").string() +
                       "\"");
    const fs::path sourceFile = Root() / "debug-scene.json";
    std::ofstream(sourceFile) << source;
    const fs::path engineData = Root() / "engine-data-debug-switches";
    fs::remove_all(engineData, ignored);
    const testsupport::CommandRun written = testsupport::RunCommand(Quote(MAKE_DATA_FOLDER) + " " +
                                                                    Quote(engineData.string()) + " --source " +
                                                                    Quote(sourceFile.string()));
    ASSERT_EQ(written.status, 0) << written.output;
    for (const char* shared : {"Managed", "Raw/Features", "Raw/Finishes"})
        fs::create_directory_symlink(fs::path(MAKEUP_DATA_FOLDER) / shared, engineData / shared);

    const fs::path application = Root() / "app-debug-switches";
    fs::remove_all(application, ignored);
    const testsupport::CommandRun switched = run(engineData, application);
    ASSERT_EQ(switched.status, 0) << switched.output;
    EXPECT_EQ(switched.output.find("Makeup mesh"), std::string::npos) << switched.output;
    const std::map<std::string, ObjFile> files = ObjFilesUnder(application);
    ASSERT_FALSE(files.empty()) << switched.output;
    for (const auto& [name, file] : files)
    {
        SCOPED_TRACE(name);
        EXPECT_EQ(fs::path(name).parent_path(), fs::path("sandbox") / "Documents");
        EXPECT_EQ(fs::path(name).filename().string().rfind("Mesh_", 0), 0u);
        const size_t vertices = tavrin::makeup::LipstickGenerator::kVertexCount;
        EXPECT_EQ(file.counts.count("v") ? file.counts.at("v") : 0, vertices);
        EXPECT_EQ(file.counts.count("vn") ? file.counts.at("vn") : 0, vertices);
        EXPECT_EQ(file.counts.count("vt") ? file.counts.at("vt") : 0, vertices);
        EXPECT_EQ(file.counts.count("f") ? file.counts.at("f") : 0, tavrin::makeup::LipstickGenerator::kIndexCount / 3);
        EXPECT_EQ(file.counts.count("usemtl") ? file.counts.at("usemtl") : 0, 1u);
        EXPECT_EQ(file.highestVertex, long(vertices));
    }
}

TEST_F(TryOnRunTest, WritesEveryNthFrameAndReportsTheTimes)
{
    const fs::path output = Root() / "every-third";
    const testsupport::CommandRun run =
        Run("--data " + Data() + " --quiet --every 3 --frames 7 --output " + Quote(output.string()) + " " + Clip());
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("7 frame(s) fed, 3 written"), std::string::npos) << run.output;
    for (const char* file : {"frame_00000.png", "frame_00003.png", "frame_00006.png"})
        EXPECT_TRUE(fs::exists(output / file)) << file;
    EXPECT_FALSE(fs::exists(output / "frame_00001.png"));
    for (const char* line : {"track (tracker holds the frame)", "engine frame (scripts, render, present)"})
        EXPECT_NE(run.output.find(line), std::string::npos) << line;
    EXPECT_EQ(run.output.find("frame     1 "), std::string::npos) << "--quiet printed per-frame lines";
}

TEST_F(TryOnRunTest, AnApplicationFolderIsReusedButUserFilesAreNeverReplaced)
{
    TemporaryFolder application;
    const std::string app = Quote(application.Path().string());
    // Laid out twice: the second run replaces the first one's links.
    for (int run = 0; run < 2; ++run)
    {
        const testsupport::CommandRun ok = Run("--data " + Data() + " --quiet --frames 1 --app " + app + " " + Clip());
        ASSERT_EQ(ok.status, 0) << ok.output;
        EXPECT_TRUE(fs::is_symlink(application.Path() / "Data" / "level0"));
        EXPECT_TRUE(fs::is_symlink(application.Path() / "Data" / "Raw" / "Tracker"));
    }
    // A real file in Data (or in Data/Raw) is the user's: the run is refused
    // and the file stays.
    for (const fs::path& file : {application.Path() / "Data" / "notes.txt", application.Path() / "Data" / "Raw" / "mine.json"})
    {
        std::ofstream(file) << "keep";
        const testsupport::CommandRun refused = Run("--data " + Data() + " --quiet --frames 1 --app " + app + " " + Clip());
        EXPECT_EQ(refused.status, 1) << refused.output;
        EXPECT_NE(refused.output.find("not replacing it"), std::string::npos) << refused.output;
        EXPECT_TRUE(fs::exists(file));
        fs::remove(file);
    }
}

TEST_F(TryOnRunTest, BadArgumentsAreRefusedBeforeTheEngineStarts)
{
    TemporaryFolder empty;
    const std::vector<std::pair<std::string, std::string>> cases = {
        {Clip(), "usage: tavrin-tryon"},
        {"--data " + Quote(empty.Path().string()) + " " + Clip(), "no tracker.cfg"},
        {"--data " + Data() + " --format YUV " + Clip(), "unknown camera layout"},
        {"--data " + Data() + " --color 1,0 " + Clip(), "--color needs R,G,B"},
        {"--data " + Data() + " --color 1,0,2 " + Clip(), "--color needs R,G,B"},
        {"--data " + Data() + " --refresh-at 3 " + Clip(), "--refresh-at needs --refresh-color"},
        {"--data " + Data() + " --every 0 " + Clip(), "--every needs"},
        {"--data " + Data() + " " + Quote(empty.Path().string()), "no images in"},
        {"--data " + Data() + " --engine-data " + Quote(empty.Path().string()) + " " + Clip(), "no engine data folder"},
    };
    for (const auto& [arguments, message] : cases)
    {
        const testsupport::CommandRun run = Run(arguments);
        EXPECT_EQ(run.status, 2) << arguments << "\n" << run.output;
        EXPECT_NE(run.output.find(message), std::string::npos) << arguments << "\n" << run.output;
        EXPECT_EQ(run.output.find("applicationDidFinishLaunching"), std::string::npos) << arguments;
    }
}

// An input that opens but yields no readable frame is a failed run, not an
// empty success: exit 1 with a line saying so, before the engine starts.
TEST_F(TryOnRunTest, AnInputWithNoReadableFrameExitsOneWithAMessage)
{
    TemporaryFolder folder;
    std::ofstream(folder.Path() / "frame_000.png") << "not an image";
    std::ofstream(folder.Path() / "frame_001.jpg") << "nor this";
    const testsupport::CommandRun run = Run("--data " + Data() + " " + Quote(folder.Path().string()));
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("no frame could be read from"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("applicationDidFinishLaunching"), std::string::npos);
}

// What a careless or hostile host sends, one sequence a process over the
// makeup scene with its compositing; after each, a canary lipstick must
// still be created. The many-effects sequence must finish within a bound
// (showing 300 effects once took minutes).
TEST_F(TryOnRunTest, HostileCommandSequencesLeaveTheEngineAbleToCreate)
{
    const char* sequences[] = {"display-before-create", "remove-twice",          "refresh-after-remove",
                               "clear-while-creating",  "many-shown-and-cleared", "refused-creates-with-new-pipes",
                               "missing-texture",       "lifecycle-messages"};
    for (const char* sequence : sequences)
    {
        const auto start = std::chrono::steady_clock::now();
        const testsupport::CommandRun run =
            testsupport::RunCommand("ASAN_OPTIONS=detect_leaks=0 " + Quote(HOSTILE_HOST) + " " + Quote(MAKEUP_DATA_FOLDER) +
                                    " " + Data() + " " + sequence);
        const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(run.status, 0) << sequence << "\n" << run.output;
        EXPECT_NE(run.output.find("sequence " + std::string(sequence) + ": as expected"), std::string::npos)
            << run.output;
        EXPECT_NE(run.output.find("canary created"), std::string::npos) << sequence << "\n" << run.output;
        EXPECT_LT(seconds, 120.0) << sequence;
        if (std::string(sequence) == "many-shown-and-cleared")
            std::printf("%s", run.output.substr(run.output.find("created ")).c_str());
        // Lifecycle methods are the engine's to call: each such message is
        // refused in delivery, before it can reach the adapter.
        if (std::string(sequence) == "lifecycle-messages")
        {
            for (const char* method : {"OnDestroy", "Awake", "Start", "Update"})
            {
                EXPECT_NE(run.output.find(std::string("SendMessage: function ") + method +
                                          " of object EffectControllerAdapter refused"),
                          std::string::npos)
                    << method << "\n" << run.output;
            }
        }
    }
}

// ---- Templates: the host and the engine agree on what exists -----------------

// The host lists the templates its observers are offered; the engine reads
// the same file to check every create. Whatever the file, both must list the
// same features, or the host offers effects every create of which is refused.
TEST(TemplateAgreementTest, HostAndEngineListTheSameFeaturesOfEveryFile)
{
    static_assert(tavrin::templatejson::kMaxTemplateNesting == tavrin::makeup::JsonCommandCodec::kMaxNesting);
    static_assert(tavrin::templatejson::kMaxTemplateFileBytes == tavrin::makeup::MakeupDriver::kMaxTemplateFileBytes);
    const auto nested = [](int levels) {
        std::string text = R"({"repository":[{"name":"N","type":"lipstick","elements":[]}],"extra":)";
        // The top object is the first level, the extra key's arrays the rest.
        for (int i = 1; i < levels; ++i)
            text += "[";
        for (int i = 1; i < levels; ++i)
            text += "]";
        return text + "}";
    };
    std::ifstream shipped(std::string(MAKEUP_DATA_FOLDER) + "/Raw/Features/features.json");
    const std::string shippedText((std::istreambuf_iterator<char>(shipped)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(shippedText.empty());
    std::string huge = R"({"repository":[{"name":"H","type":"lipstick","elements":[]}]})";
    huge.insert(huge.size() - 1, std::string(tavrin::templatejson::kMaxTemplateFileBytes, ' '));
    struct Case
    {
        const char* name;
        std::string text;
        size_t listed; // by both
    };
    const std::vector<Case> cases = {
        {"the shipped file", shippedText, 0},
        {"nested to the limit under an unknown key", nested(64), 1},
        {"nested past the limit under an unknown key", nested(65), 0},
        {"past the size limit", huge, 0},
        {"entries that are not objects", R"({"repository":[1,"x",{"name":"A","type":"lipstick","elements":[2,{"area":"lips"}]}]})", 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        fs::create_directories(folder.Path() / "Features");
        std::ofstream(folder.Path() / "Features" / "features.json", std::ios::binary) << c.text;
        tavrin::makeup::JsonCommandCodec codec;
        std::string error;
        const auto engine = tavrin::makeup::MakeupDriver::LoadFeatureTemplates(folder.Path().string(), codec, error);
        const auto host = tavrin::FeatureTemplateRepository::FromJSONString(c.text);
        const size_t engineCount = engine ? engine->size() : 0;
        ASSERT_EQ(size_t(host->GetCount()), engineCount) << error;
        if (c.listed != 0)
        {
            EXPECT_EQ(engineCount, c.listed) << error;
        }
        else if (std::string(c.name) == "the shipped file")
        {
            EXPECT_GT(engineCount, 0u);
        }
        for (size_t i = 0; i < engineCount; ++i)
        {
            const auto& feature = host->GetTemplates()[i];
            EXPECT_EQ(feature->type.value_or(""), (*engine)[i].type);
            EXPECT_EQ(feature->elements.size(), (*engine)[i].elements.size()) << (*engine)[i].name;
        }
    }
}
} // namespace
} // namespace TryOnTestsFile
