/*
 * Drives GameLoop and its two free functions, ParseProviderAddress and ConfigFilePath, without an
 * engine or a real tracker. LoopRig wires a loop to fakes that record what they receive as lines
 * of text, so one comparison checks the calls, their arguments and their order. The tests follow
 * the loop's own sequence: Start makes the controller and configures the tracker,
 * SetFrameProviderPointer connects it, and each Update then takes one scripted snapshot and passes
 * it to the sink. The last two tests are tables of accepted and refused inputs.
 */
#include "MakeupScripts/Makeup/GameLoop.h"
#include "MakeupScripts/Makeup/Tests/EffectControllerFakes.h"

#include <gtest/gtest.h>

#include <climits>

// Its own namespace: test files share translation units in unity builds.
namespace GameLoopTestsFile
{

namespace gamelooptests
{
using namespace tavrin::makeup;
using Lines = std::vector<std::string>;

struct FakeTracker : TrackerPort
{
    Lines calls;
    std::vector<std::optional<TrackedFrame>> frames; // one per UpdateData, last repeats
    // Read at the index of the latest snapshot, so it must line up with frames; an index past its
    // end counts as tracked.
    std::vector<bool> tracked;                       // beside frames; tracked when absent
    size_t next = 0;
    size_t last = 0;
    bool IsFaceTracked() const override { return last >= tracked.size() || tracked[last]; }
    void SetConfigFile(std::string_view path) override { calls.push_back("config " + std::string(path)); }
    void SetFrameProvider(int64_t address) override { calls.push_back("provider " + std::to_string(address)); }
    std::optional<TrackedFrame> UpdateData() override
    {
        calls.push_back("update");
        if (frames.empty())
            return std::nullopt;
        // next keeps counting while last stops at the final entry: with four frames, the fifth
        // call gives index 3 again. IsFaceTracked reads last, so its answer belongs to the
        // snapshot just returned, even when that one is nullopt.
        last = std::min(next++, frames.size() - 1);
        return frames[last];
    }
};

struct FakeSink : FrameSinkPort
{
    Lines calls;
    void SetScreenSizes(int32_t w, int32_t h, int32_t tw, int32_t th) override
    {
        calls.push_back("sizes " + std::to_string(w) + "x" + std::to_string(h) + " " + std::to_string(tw) + "x" +
                        std::to_string(th));
    }
    void SetInputImage(const TrackedFrame& frame) override { calls.push_back("image " + std::to_string(frame.image)); }
    void SetCameraViewShader(std::string_view name) override { calls.push_back("shader " + std::string(name)); }
};

// The loop holds the address of tracker and both lambdas capture this, so a rig must stay where it
// was constructed. Members are destroyed in reverse order, so the loop and its controller go
// before the parts the factory passed in.
struct LoopRig
{
    effectcontrollerfakes::Rig parts;
    FakeTracker tracker;
    FakeSink sink;
    Lines log;
    GameLoop loop{&tracker, sink, [this](std::string_view line) { log.emplace_back(line); }};
    GameLoop::ControllerFactory factory = [this] {
        return std::make_unique<EffectController>(parts.scene, parts.pipelines, parts.controllables, parts.catalog,
                                                  nullptr);
    };
};

TEST(GameLoop, StartMakesTheControllerSetsTheShaderAndConfiguresTheTracker)
{
    LoopRig rig;
    EXPECT_TRUE(rig.loop.Start(rig.factory, ConfigFilePath(8, "", "", ""), 11));
    EXPECT_NE(rig.loop.Controller(), nullptr);
    EXPECT_EQ(rig.sink.calls, (Lines{"shader Tavrin/CameraView"}));
    EXPECT_EQ(rig.tracker.calls, (Lines{"config Data/Raw/Tracker/tracker.cfg"}));
    EXPECT_TRUE(rig.log.empty()); // only the OpenGL core device logs

    LoopRig core;
    EXPECT_TRUE(core.loop.Start(core.factory, ConfigFilePath(8, "", "", ""), GameLoop::kOpenGLCoreDevice));
    EXPECT_EQ(core.log.size(), 1u);

    // Platform 17 has no config path. Start then returns false and leaves the tracker
    // unconfigured, but the controller has still been made.
    LoopRig unsupported;
    EXPECT_FALSE(unsupported.loop.Start(unsupported.factory, ConfigFilePath(17, "", "", ""), 11));
    EXPECT_NE(unsupported.loop.Controller(), nullptr);
    EXPECT_TRUE(unsupported.tracker.calls.empty());
}

TEST(GameLoop, NoFrameIsHandedOnBeforeTheProviderArrivesThenOneSnapshotPerFrame)
{
    LoopRig rig;
    rig.loop.Start(rig.factory, ConfigFilePath(8, "", "", ""), 0);
    // Drops the shader call made by Start, so what follows comes from Update alone.
    rig.sink.calls.clear();
    rig.tracker.frames = {TrackedFrame{640, 480, 1}, TrackedFrame{0, 480, 2}, std::nullopt, TrackedFrame{320, 240, 4}};
    rig.loop.Update();
    EXPECT_TRUE(rig.sink.calls.empty());
    EXPECT_EQ(rig.tracker.calls.size(), 1u); // the config only

    // The spaces and plus sign are accepted but do not reach the tracker. The number needs more
    // than 32 bits, so a narrowed address would show in the recorded call.
    ASSERT_TRUE(rig.loop.SetFrameProviderPointer(" +140733193388032 "));
    for (int frame = 0; frame < 4; ++frame)
        rig.loop.Update();
    EXPECT_EQ(rig.tracker.calls, (Lines{"config Data/Raw/Tracker/tracker.cfg", "provider 140733193388032", "update",
                                        "update", "update", "update"}));
    // The zero-width frame and the frame without a snapshot hand nothing on.
    EXPECT_EQ(rig.sink.calls, (Lines{"sizes 640x480 640x480", "image 1", "sizes 320x240 320x240", "image 4"}));

    // A second address replaces the first and reaches the tracker at once, without waiting for an
    // Update.
    ASSERT_TRUE(rig.loop.SetFrameProviderPointer("42"));
    EXPECT_EQ(rig.tracker.calls.back(), "provider 42");
}

// Each frame's tracking reaches the controller before the compositing
// updates, with or without an image in the snapshot.
TEST(GameLoop, EachFramesTrackingReachesTheController)
{
    LoopRig rig;
    rig.loop.Start(rig.factory, ConfigFilePath(8, "", "", ""), 0);
    rig.tracker.frames = {TrackedFrame{64, 48, 1}, TrackedFrame{64, 48, 2}, std::nullopt, TrackedFrame{64, 48, 4}};
    rig.tracker.tracked = {true, false, false, true};
    ASSERT_TRUE(rig.loop.SetFrameProviderPointer("7"));
    // Sampled after each Update, because the controller's flag shows only the latest frame. The
    // second frame has an image but no face, so the flag cannot simply follow the image.
    std::vector<bool> seen;
    for (int frame = 0; frame < 4; ++frame)
    {
        rig.loop.Update();
        seen.push_back(rig.loop.Controller()->FaceTracked());
    }
    EXPECT_EQ(seen, (std::vector<bool>{true, false, false, true}));
}

TEST(GameLoop, ProviderAddressTexts)
{
    struct Case
    {
        const char* text;
        std::optional<int64_t> value;
    };
    // The limits of int64_t are accepted, and one above the maximum is refused rather than
    // wrapped. Surrounding whitespace and a single sign are allowed; a second sign, trailing
    // letters and a hexadecimal prefix are not.
    const Case cases[] = {
        {"12345", 12345},
        {"  +77\t", 77},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775807", INT64_MAX},
        {"9223372036854775808", std::nullopt},
        {"12345678901234567890", std::nullopt},
        {"12a", std::nullopt},
        {"", std::nullopt},
        {" ", std::nullopt},
        {"+-1", std::nullopt},
        {"0x10", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseProviderAddress(c.text, nullptr), c.value) << c.text;

    // Refused text leaves the loop unconnected, and the tracker's only call is still the config
    // from Start.
    LoopRig rig;
    rig.loop.Start(rig.factory, ConfigFilePath(8, "", "", ""), 0);
    EXPECT_FALSE(rig.loop.SetFrameProviderPointer("12a"));
    EXPECT_FALSE(rig.loop.Connected());
    EXPECT_EQ(rig.tracker.calls.size(), 1u);
}

TEST(GameLoop, ConfigPathsByPlatform)
{
    EXPECT_EQ(ConfigFilePath(0, "D", "P", "S"), "D/Tracker/Config/tracker.cfg");
    EXPECT_EQ(ConfigFilePath(1, "D", "P", "S"), "D/Raw/Tracker/tracker.cfg");
    EXPECT_EQ(ConfigFilePath(11, "D", "P", "S"), "P/Tracker/tracker.cfg");
    EXPECT_EQ(ConfigFilePath(17, "D", "P", "S"), std::nullopt);
    // Platforms without a case of their own fall back to the third folder, negative numbers
    // included. Platform 8 is not among them: the Start test expects its path under Data/Raw.
    for (int platform : {-1, 2, 7, 9, 10, 12, 16, 18})
        EXPECT_EQ(ConfigFilePath(platform, "D", "P", "S"), "S/Tracker/tracker.cfg") << platform;
}
} // namespace gamelooptests
} // namespace GameLoopTestsFile
