// The player booted end to end: the data folder written from the
// repository's source with the script assemblies under Managed, run by
// tavrin-player; its printed event log is checked for the order of the
// script life cycle and passes, the host message's receipt and the clean
// shutdown. Broken folders (no global managers, a missing or corrupt file,
// a missing assembly) must fail with the player's lines, never crash.
#include "Runtime/TestSupport/CommandRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace PlayerTestsFile
{

namespace
{
namespace fs = std::filesystem;

struct PlayerRun
{
    int status = -1;
    std::string output;
    // The event log's lines, in order.
    std::vector<std::string> events;

    bool Prints(const std::string& text) const { return output.find(text) != std::string::npos; }
    // Index of the first event equal to `event`, or -1.
    int Index(const std::string& event) const
    {
        auto it = std::find(events.begin(), events.end(), event);
        return it == events.end() ? -1 : int(it - events.begin());
    }
    int Count(const std::string& prefix) const
    {
        return int(std::count_if(events.begin(), events.end(), [&](const std::string& e) { return e.rfind(prefix, 0) == 0; }));
    }
};

std::string Quote(const std::string& text) { return testsupport::ShellQuote(text); }

// Runs a command, returning its exit status and both output streams.
PlayerRun RunCommand(const std::string& command)
{
    PlayerRun run;
    const testsupport::CommandRun result = testsupport::RunCommand(command);
    run.status = result.status;
    run.output = result.output;

    std::istringstream lines(run.output);
    std::string line;
    bool inLog = false;
    while (std::getline(lines, line))
    {
        if (line.rfind("event log (", 0) == 0)
        {
            inLog = true;
            continue;
        }
        // "  %3zu <event>"
        if (inLog && line.size() > 6 && line.compare(0, 2, "  ") == 0)
            run.events.push_back(line.substr(6));
    }
    return run;
}

class PlayerTest : public ::testing::Test
{
public:
    // One data folder for the suite, written by the data-folder writer.
    static void SetUpTestSuite()
    {
        char pattern[] = "/tmp/tavrin-player-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        Root() = pattern;
        const PlayerRun written = RunCommand(Quote(DATA_FOLDER_WRITER) + " " + Quote((Root() / "reference").string()) + " --source " +
                                       Quote(TAVRIN_DATA_FOLDER_SOURCE));
        ASSERT_EQ(0, written.status) << written.output;
        const fs::path managed = Root() / "reference" / "Managed";
        fs::create_directories(managed);
        for (const auto& [name, file] : Assemblies())
            fs::copy_file(file, managed / name, fs::copy_options::overwrite_existing);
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
    static const std::map<std::string, std::string>& Assemblies()
    {
        static const std::map<std::string, std::string> assemblies = {
            {"ZeltoEngine.dll", ENGINE_ASSEMBLY},
            {"ZeltoEngine.CoreModule.dll", CORE_MODULE_ASSEMBLY},
            {"ZeltoEngine.JSONSerializeModule.dll", JSON_MODULE_ASSEMBLY},
            {"ZeltoEngine.GameCenterModule.dll", GAME_CENTER_MODULE_ASSEMBLY},
            {"ZeltoEngine.ZeltoWebRequestModule.dll", WEB_REQUEST_MODULE_ASSEMBLY},
            {"LumoraCore.dll", LUMORA_CORE_ASSEMBLY},
            {"DemoScripts.dll", DEMO_SCRIPTS_ASSEMBLY},
        };
        return assemblies;
    }

    // A copy of the reference folder to break.
    fs::path Copy(const std::string& name)
    {
        const fs::path folder = Root() / name;
        fs::remove_all(folder);
        fs::copy(Root() / "reference", folder, fs::copy_options::recursive);
        return folder;
    }

    static PlayerRun Boot(const fs::path& folder, int frames = 4)
    {
        return RunCommand(Quote(PLAYER) + " " + Quote(folder.string()) + " --frames " + std::to_string(frames));
    }
    static std::string FrameEvent(const char* behaviour, const char* pass, const char* owner, int frame)
    {
        return std::string(behaviour) + "." + pass + " (" + owner + ") frame " + std::to_string(frame);
    }
};

TEST_F(PlayerTest, TheScriptsOfTheFirstSceneRunTheirLifeCycleInOrder)
{
    const int kFrames = 4;
    const PlayerRun run = Boot(Root() / "reference", kFrames);
    ASSERT_EQ(0, run.status) << run.output;

    struct Behaviour
    {
        const char* name;
        const char* owner;
    };
    const Behaviour behaviours[] = {{"Greeter", "Script Host"}, {"HostListener", "Script Host"}, {"Spinner", "Spinning Anchor"}};
    for (const Behaviour& b : behaviours)
    {
        SCOPED_TRACE(b.name);
        const std::string tag = std::string(b.name) + ".";
        const std::string at = std::string(" (") + b.owner + ")";
        const int awake = run.Index(tag + "Awake" + at);
        const int enable = run.Index(tag + "OnEnable" + at);
        const int start = run.Index(tag + "Start" + at);
        const int disable = run.Index(tag + "OnDisable" + at);
        const int destroy = run.Index(tag + "OnDestroy" + at);
        ASSERT_GE(awake, 0) << run.output;
        EXPECT_LT(awake, enable);
        EXPECT_LT(enable, start);
        EXPECT_EQ(kFrames, run.Count(tag + "Update" + at));
        // Start before the first Update; OnDisable after the last frame,
        // then OnDestroy.
        int firstUpdate = -1, lastFrameEvent = -1;
        for (int i = 0; i < int(run.events.size()); ++i)
            if (run.events[i].rfind(tag + "Update" + at, 0) == 0 || run.events[i].rfind(tag + "LateUpdate" + at, 0) == 0)
            {
                if (firstUpdate < 0)
                    firstUpdate = i;
                lastFrameEvent = i;
            }
        EXPECT_LT(start, firstUpdate);
        EXPECT_LT(lastFrameEvent, disable);
        EXPECT_LT(disable, destroy);
    }

    // In every pass of every frame the Spinner (order -50) comes first.
    for (int frame = 1; frame <= kFrames; ++frame)
    {
        SCOPED_TRACE(frame);
        const int spinnerUpdate = run.Index(FrameEvent("Spinner", "Update", "Spinning Anchor", frame) + ", turned to " +
                                            std::to_string(15 * frame));
        ASSERT_GE(spinnerUpdate, 0) << run.output;
        EXPECT_LT(spinnerUpdate, run.Index(FrameEvent("HostListener", "Update", "Script Host", frame)));
        const int greeterUpdate = run.Index(FrameEvent("Greeter", "Update", "Script Host", frame) + ", anchor at " +
                                            std::to_string(15 * frame) + " degrees");
        EXPECT_LT(spinnerUpdate, greeterUpdate) << "the greeter sees the anchor turned in the same frame";
        const int spinnerLate = run.Index(FrameEvent("Spinner", "LateUpdate", "Spinning Anchor", frame));
        const int greeterLate = run.Index(FrameEvent("Greeter", "LateUpdate", "Script Host", frame));
        EXPECT_LT(greeterUpdate, spinnerLate) << "every Update before any LateUpdate";
        EXPECT_LT(spinnerLate, greeterLate);
    }
    // Every behaviour is awake and enabled before any Start.
    EXPECT_LT(run.Index("Spinner.OnEnable (Spinning Anchor)"), run.Index("Greeter.Start (Script Host)"));

    // What the scripts saw.
    EXPECT_TRUE(run.Prints("Greeter: I am on \"Script Host\" at (0.00, 0.00, 0.00), children: Spinning Anchor")) << run.output;
    EXPECT_TRUE(run.Prints("Greeter: found \"Spinning Anchor\" at (0.00, 0.50, 0.00)"));
    EXPECT_TRUE(run.Prints("Spinner: turning \"Spinning Anchor\" at (0.00, 0.50, 0.00)"));
    EXPECT_TRUE(run.Prints("scene \"level0\": 4 roots, 22 game objects, 3 script components (3 bound)"));
}

TEST_F(PlayerTest, TheHostMessageReachesItsListenerAndAMissingReceiverIsLogged)
{
    const PlayerRun run = Boot(Root() / "reference", 4);
    ASSERT_EQ(0, run.status) << run.output;
    // Sent after frame 2, delivered once in frame 3 after the late pass.
    const int received = run.Index("HostListener.OnHostMessage (Script Host) \"hello from the host\" after frame 3");
    ASSERT_GE(received, 0) << run.output;
    EXPECT_EQ(1, run.Count("HostListener.OnHostMessage"));
    EXPECT_LT(run.Index(FrameEvent("Greeter", "LateUpdate", "Script Host", 3)), received);
    EXPECT_LT(received, run.Index(FrameEvent("HostListener", "Update", "Script Host", 4)));
    EXPECT_TRUE(run.Prints("HostListener: the host says \"hello from the host\""));
    EXPECT_TRUE(run.Prints("SendMessage: object Script Host/Spinning Anchor does not have receiver for function OnHostMessage!\n"));
}

TEST_F(PlayerTest, BrokenDataFoldersFailWithThePlayersLines)
{
    struct Case
    {
        const char* name;
        void (*breakFolder)(const fs::path& folder);
        int status;
        std::vector<std::string> lines;
    };
    const auto overwrite = [](const fs::path& file, size_t size) {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        for (size_t i = 0; i < size; ++i)
            out.put(char((i * 131 + 7) & 0xFF));
    };
    static decltype(overwrite)* s_Overwrite;
    s_Overwrite = &overwrite;
    const Case cases[] = {
        {"no-global-managers", [](const fs::path& f) { fs::remove(f / "globalgamemanagers"); }, 1,
         {"No GlobalGameManagers file was found at "}},
        {"corrupt-global-managers", [](const fs::path& f) { (*s_Overwrite)(f / "globalgamemanagers", 4000); }, 1,
         {"Failed to load '", "globalgamemanagers'. File may be corrupted or was serialized with a newer version of Zelto.",
          "PlayerInitEngineNoGraphics settings: Failed to load PlayerSettings (internal index #0)."}},
        {"corrupt-level0", [](const fs::path& f) { (*s_Overwrite)(f / "level0", 3000); }, 3,
         {"level0'. File may be corrupted or was serialized with a newer version of Zelto.",
          "The scene file 'level0' could not be loaded.", "no script recorded an event"}},
        {"truncated-level0", [](const fs::path& f) { fs::resize_file(f / "level0", fs::file_size(f / "level0") / 2); }, 3,
         {"The scene file 'level0' could not be loaded.", "no script recorded an event"}},
        {"missing-demo-scripts", [](const fs::path& f) { fs::remove(f / "Managed" / "DemoScripts.dll"); }, 3,
         {"assembly DemoScripts.dll: not loaded",
          "The referenced script on this Behaviour (Game Object 'Spinning Anchor') is missing!",
          "SendMessage: object Script Host does not have receiver for function OnHostMessage!", "no script recorded an event"}},
        {"missing-core-module", [](const fs::path& f) { fs::remove(f / "Managed" / "ZeltoEngine.CoreModule.dll"); }, 3,
         {"registration of ZeltoEngine.CoreModule.dll failed: cannot be opened",
          "The referenced script on this Behaviour (Game Object 'Script Host') is missing!", "no script recorded an event"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const fs::path folder = Copy(c.name);
        c.breakFolder(folder);
        const PlayerRun run = Boot(folder, 3);
        EXPECT_EQ(c.status, run.status) << run.output;
        for (const std::string& line : c.lines)
            EXPECT_TRUE(run.Prints(line)) << line << "\n" << run.output;
        EXPECT_FALSE(run.Prints("runtime error:")) << run.output;
        EXPECT_FALSE(run.Prints("Sanitizer")) << run.output;
        // A start-up that got as far as the scene still shuts down.
        if (c.status == 3)
        {
            EXPECT_TRUE(run.Prints("shutdown\n")) << run.output;
        }
    }
}

TEST_F(PlayerTest, BadArgumentsAreRefused)
{
    EXPECT_EQ(2, RunCommand(Quote(PLAYER)).status);
    EXPECT_EQ(2, RunCommand(Quote(PLAYER) + " " + Quote((Root() / "reference").string()) + " --frames 0").status);
    EXPECT_EQ(2, RunCommand(Quote(PLAYER) + " " + Quote((Root() / "reference").string()) + " --frames x").status);
}
// The host's C entry points end to end, through a host without a display.
class TestHostTest : public PlayerTest
{
protected:
    // An application folder whose "Data" is the given data folder.
    fs::path Application(const std::string& name, const fs::path& dataFolder)
    {
        const fs::path application = Root() / ("app-" + name);
        fs::remove_all(application);
        fs::create_directories(application);
        fs::create_directory_symlink(dataFolder, application / "Data");
        return application;
    }
    static PlayerRun Host(const fs::path& application, const std::string& options = "")
    {
        return RunCommand(Quote(TEST_HOST) + " " + Quote(application.string()) + " " + options);
    }
    static size_t Find(const PlayerRun& run, const std::string& text) { return run.output.find(text); }
};

TEST_F(TestHostTest, AHeadlessHostStartsRunsFramesAndQuitsThroughItsHandler)
{
    const PlayerRun run = Host(Application("clean", Root() / "reference"), "--frames 5");
    ASSERT_EQ(0, run.status) << run.output;
    for (const char* step : {"ZeltoInitRuntime", "ZeltoInitApplicationNoGraphics", "ZeltoLoadApplication"})
        EXPECT_TRUE(run.Prints(std::string("result ") + step + " 0 ok")) << step << "\n" << run.output;
    EXPECT_TRUE(run.Prints("frame 5\n")) << run.output;
    // The boot options come from boot.config or, without it, the defaults:
    // never from the host's single argument.
    EXPECT_TRUE(run.Prints("no boot config - using default values") || !run.Prints("boot config")) << run.output;
    // The engine is down and "kZeltoDidQuit" posted before the host hears of
    // the quit; the process is the host's to end.
    const size_t didQuit = Find(run, "notification kZeltoDidQuit");
    const size_t handler = Find(run, "host quit handler (engine running: 0, kZeltoDidQuit posted before: 1)");
    ASSERT_NE(std::string::npos, didQuit) << run.output;
    ASSERT_NE(std::string::npos, handler) << run.output;
    EXPECT_LT(didQuit, handler);
    EXPECT_LT(Find(run, "frame 5\n"), didQuit);
    EXPECT_TRUE(run.Prints("quit cleanly")) << run.output;
    EXPECT_FALSE(run.Prints("script events 0\n")) << "the first scene's scripts ran\n" << run.output;
    EXPECT_FALSE(run.Prints("Sanitizer")) << run.output;
}

TEST_F(TestHostTest, EachStartupFailureReturnsItsErrorToTheHost)
{
    struct Case
    {
        const char* name;
        void (*breakFolder)(const fs::path& folder);
        const char* options;
        int result;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"no-global-managers", [](const fs::path& f) { fs::remove(f / "globalgamemanagers"); }, "", 14,
         {"No GlobalGameManagers file was found at ", "   engine initialization failed",
          "result ZeltoInitApplicationNoGraphics 4 engine initialization failed"}},
        {"truncated-global-managers", [](const fs::path& f) { fs::resize_file(f / "globalgamemanagers", 64); }, "", 14,
         {"PlayerInitEngineNoGraphics settings: ", "   engine initialization failed"}},
        {"no-graphics-device", [](const fs::path&) {}, "--graphics --no-device", 15,
         {"   gfx device intialization failed", "result ZeltoInitApplicationGraphics 5 gfx device intialization failed"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const fs::path folder = Copy(std::string("host-") + c.name);
        c.breakFolder(folder);
        const PlayerRun run = Host(Application(c.name, folder), c.options);
        // The library returned; the host ended its own process with the error.
        EXPECT_EQ(c.result, run.status) << run.output;
        for (const std::string& line : c.lines)
            EXPECT_TRUE(run.Prints(line)) << line << "\n" << run.output;
        EXPECT_TRUE(run.Prints("cleaned up after a failed start (engine running: 0)")) << run.output;
        EXPECT_FALSE(run.Prints("ZeltoLoadApplication")) << run.output;
        EXPECT_FALSE(run.Prints("Sanitizer")) << run.output;
    }
    // No application folder at all: no global managers to be found.
    const PlayerRun missing = Host(Root() / "no-such-application");
    EXPECT_EQ(14, missing.status) << missing.output;
    EXPECT_TRUE(missing.Prints("   engine initialization failed")) << missing.output;
}

TEST_F(TestHostTest, WithGraphicsTheFramesRenderAndTheQuitStillCleansUp)
{
    const PlayerRun run = Host(Application("graphics", Root() / "reference"), "--graphics --frames 4");
    ASSERT_EQ(0, run.status) << run.output;
    EXPECT_TRUE(run.Prints("result ZeltoInitApplicationGraphics 0 ok")) << run.output;
    EXPECT_FALSE(run.Prints("frame 1 script events 0\n")) << "without a splash the first frame runs the scene\n" << run.output;
    EXPECT_TRUE(run.Prints("host quit handler (engine running: 0, kZeltoDidQuit posted before: 1)")) << run.output;
    EXPECT_FALSE(run.Prints("Sanitizer")) << run.output;
}

// The engine the host started, as its start-up assembled it: every entry
// of the native player loop that the engine's own loop fills is filled, the
// entries no module of this system owns stay empty, the modules that exist
// filled theirs; the built-in resources load; the render manager reaches
// the renderer scene, the renderer update and the device; the first scene's
// load runs the player's after-load clean-up.
TEST_F(TestHostTest, TheStartedEngineHasEveryPartTheStartUpAssembles)
{
    const PlayerRun run = Host(Application("report", Root() / "reference"), "--graphics --frames 1 --report");
    ASSERT_EQ(0, run.status) << run.output;
    const size_t at = Find(run, "loop slots filled:");
    ASSERT_NE(std::string::npos, at) << run.output;
    std::set<int> filled;
    {
        const size_t from = at + std::strlen("loop slots filled:");
        std::istringstream line(run.output.substr(from, run.output.find('\n', from) - from));
        for (int entry = 0; line >> entry;)
            filled.insert(entry);
    }
    // The loop's own entries, by index.
    const int ownEntries[] = {0,  2,  7,  8,  11, 12, 14, 15, 16, 19, 20, 21, 22, 26, 28, 30,  36,  40,  47,  50,  57, 58,
                              59, 69, 70, 72, 76, 81, 82, 85, 90, 92, 93, 94, 96, 97, 98, 99, 100, 101, 102, 103, 104, 107, 109};
    // No module of this system works there.
    const int noneEntries[] = {3, 4, 6, 9, 10, 13, 18, 23, 24, 27, 29, 31, 32, 33, 35, 37, 39, 42, 44, 45, 48,
                               49, 51, 52, 53, 54, 61, 63, 67, 73, 75, 78, 79, 84, 87, 88, 91, 95, 105, 106};
    // Modules that exist here: readback, sprite atlases, the device's two
    // graphics-job points, rectangle transforms, sorting groups.
    const int moduleEntries[] = {17, 34, 66, 74, 80, 86};
    // The director: sample time, fixed sample time, the seven stages and
    // the deferred evaluation.
    const int directorEntries[] = {1, 38, 41, 46, 60, 62, 64, 65, 71, 89};
    for (int entry : directorEntries)
        EXPECT_EQ(1u, filled.count(entry)) << "director entry " << entry << " empty";
    // The XR hub: early update, update, fixed update.
    for (int entry : {5, 25, 43})
        EXPECT_EQ(1u, filled.count(entry)) << "XR entry " << entry << " empty";
    for (int entry : ownEntries)
        EXPECT_EQ(1u, filled.count(entry)) << "entry " << entry << " empty";
    for (int entry : noneEntries)
        EXPECT_EQ(0u, filled.count(entry)) << "entry " << entry << " filled";
    for (int entry : moduleEntries)
        EXPECT_EQ(1u, filled.count(entry)) << "module entry " << entry << " empty";
    EXPECT_EQ(1u, filled.count(68)) << "the constraint manager entry (68) empty";
    EXPECT_EQ(1u, filled.count(108)) << "the Game Center module delivers its results at the end of the frame";
    EXPECT_EQ(1u, filled.count(55)) << "the tree wind manager's PreUpdate wind update is empty";
    EXPECT_EQ(1u, filled.count(77)) << "the audio layer's PostLateUpdate audio update is empty";
    EXPECT_EQ(1u, filled.count(56)) << "the video loaders' update queues are flushed in PreUpdate's UpdateVideo";
    EXPECT_EQ(1u, filled.count(83)) << "the realtime GI update (PostLateUpdate EnlightenRuntimeUpdate) is empty";
    for (const char* resource : {"Internal-ErrorShader.shader", "Internal-Clear.shader", "Cube.fbx"})
        EXPECT_TRUE(run.Prints(std::string("builtin ") + resource + " 1")) << resource << "\n" << run.output;
    EXPECT_TRUE(run.Prints("render manager hooks begin 1 apply 1 update 1 endjobs 1")) << run.output;
    EXPECT_TRUE(run.Prints("reflection probes manager 1 update hook 1")) << run.output;
    EXPECT_TRUE(run.Prints("after-load delayed calls 1")) << "the load's clean-up runs the calls waiting for it\n" << run.output;
    EXPECT_TRUE(run.Prints("scene loaded: mode 2\n")) << "the first scene's load reaches the scripts' scene event\n" << run.output;
    EXPECT_TRUE(run.Prints("active scene changed: from none to a scene\n")) << run.output;
    EXPECT_FALSE(run.Prints("could not be loaded")) << run.output;
    EXPECT_TRUE(run.Prints("quit cleanly")) << run.output;
    EXPECT_FALSE(run.Prints("Sanitizer")) << run.output;
}

// A realtime probe added to the first scene refreshes through the started
// product's own frames: the render manager hands the reflection probes'
// frame to the script-side system the first scene's load installed, whose
// built-in form runs the probes' jobs on the device.
TEST_F(TestHostTest, ARealtimeReflectionProbeRefreshesThroughThePlayersFrames)
{
    const PlayerRun run = Host(Application("probe", Root() / "reference"), "--graphics --frames 4 --reflection-probe");
    ASSERT_EQ(0, run.status) << run.output;
    EXPECT_TRUE(run.Prints("reflection system 1")) << run.output;
    EXPECT_TRUE(run.Prints("reflection probe presented 1 last frame ")) << run.output;
    EXPECT_FALSE(run.Prints("reflection probe presented 1 last frame -9999")) << run.output;
    EXPECT_FALSE(run.Prints("Recursive rendering")) << run.output;
    EXPECT_TRUE(run.Prints("quit cleanly")) << run.output;
    EXPECT_FALSE(run.Prints("Sanitizer")) << run.output;
}

TEST_F(TestHostTest, BehindTheSplashTheFirstSceneRunsOnlyOnceLoaded)
{
    const PlayerRun run = Host(Application("splash", Root() / "reference"), "--graphics --splash --frames 40");
    ASSERT_EQ(0, run.status) << run.output;
    // The first frame only starts the load and renders; the scene's scripts
    // run from the frame in which it is in.
    EXPECT_TRUE(run.Prints("frame 1 script events 0\n")) << run.output;
    EXPECT_FALSE(run.Prints("frame 40 script events 0\n")) << run.output;
    EXPECT_TRUE(run.Prints("quit cleanly")) << run.output;
    EXPECT_FALSE(run.Prints("Sanitizer")) << run.output;

    // A host without a display gets its scene at once.
    const PlayerRun headless = Host(Application("splash-headless", Root() / "reference"), "--splash --frames 2");
    ASSERT_EQ(0, headless.status) << headless.output;
    EXPECT_FALSE(headless.Prints("frame 1 script events 0\n")) << headless.output;
}

TEST_F(TestHostTest, AnUnloadPausesThePlayerUntilTheHostResumesIt)
{
    const PlayerRun run = Host(Application("unload", Root() / "reference"), "--frames 2 --unload");
    ASSERT_EQ(0, run.status) << run.output;
    const size_t unloaded = Find(run, "notification kZeltoDidUnload");
    ASSERT_NE(std::string::npos, unloaded) << run.output;
    const size_t paused = Find(run, "\npaused 1\n");
    ASSERT_NE(std::string::npos, paused) << "the unload pauses the player\n" << run.output;
    EXPECT_LT(unloaded, paused) << run.output;
    EXPECT_TRUE(run.Prints("resumed, paused 0")) << run.output;
    EXPECT_TRUE(run.Prints("quit cleanly")) << run.output;
    EXPECT_FALSE(run.Prints("Sanitizer")) << run.output;
}

// A small rendered scene written by the test through the data-folder
// writer, started the host's way with graphics: two orthographic cameras
// ("First" at depth 0, "Second" at depth 1, each given a 16 x 16 target by
// its script) and two 0.8-wide quads whose scripts make their renderers:
// "Late Quad" (red, top left) starts disabled, "Moving Quad" (green) starts
// in the bottom-right quadrant. The first camera's "OnPreRender" enables the
// red quad and moves the green one to the top right; the green quad's third
// Update moves it out of view.
class RenderedSceneTest : public TestHostTest
{
protected:
    static constexpr const char* kSource = R"({
  "shaders": "@SHADERS@",
  "assemblies": [
    { "name": "ZeltoEngine.dll", "type": 1 },
    { "name": "ZeltoEngine.CoreModule.dll", "type": 2 },
    { "name": "RenderEventScripts.dll", "type": 2 }
  ],
  "scripts": [
    { "class": "TargetCamera", "namespace": "Tavrin.RenderTest", "assembly": "RenderEventScripts.dll" },
    { "class": "PreRenderMover", "namespace": "Tavrin.RenderTest", "assembly": "RenderEventScripts.dll" },
    { "class": "VisibilityLog", "namespace": "Tavrin.RenderTest", "assembly": "RenderEventScripts.dll" }
  ],
  "level0": [
    { "name": "First", "position": [0, 0, -10], "scripts": ["TargetCamera", "PreRenderMover"],
      "camera": { "orthographic": true, "orthographicSize": 1, "depth": 0, "clearFlags": 2, "backgroundColor": [0, 0, 0, 1], "near": 0.1, "far": 100 } },
    { "name": "Second", "position": [0, 0, -10], "scripts": ["TargetCamera"],
      "camera": { "orthographic": true, "orthographicSize": 1, "depth": 1, "clearFlags": 2, "backgroundColor": [0, 0, 0, 1], "near": 0.1, "far": 100 } },
    { "name": "Late Quad", "position": [-0.5, 0.5, 0], "scripts": ["VisibilityLog"] },
    { "name": "Moving Quad", "position": [0.5, -0.5, 0], "scripts": ["VisibilityLog"] }
  ]
})";

    // The scene's data folder with its three assemblies under Managed.
    static fs::path WriteRenderedScene()
    {
        const fs::path folder = Root() / "rendered-scene";
        fs::remove_all(folder);
        std::string source = kSource;
        const std::string marker = "@SHADERS@";
        source.replace(source.find(marker), marker.size(), TAVRIN_SHADER_PACK_SOURCE);
        const fs::path sourceFile = Root() / "rendered-scene.json";
        std::ofstream(sourceFile) << source;
        const PlayerRun written = RunCommand(Quote(DATA_FOLDER_WRITER) + " " + Quote(folder.string()) + " --source " + Quote(sourceFile.string()));
        if (written.status != 0)
        {
            ADD_FAILURE() << written.output;
            return {};
        }
        const std::pair<const char*, const char*> assemblies[] = {{"ZeltoEngine.dll", ENGINE_ASSEMBLY},
                                                                  {"ZeltoEngine.CoreModule.dll", CORE_MODULE_ASSEMBLY},
                                                                  {"RenderEventScripts.dll", RENDER_EVENT_SCRIPTS_ASSEMBLY}};
        fs::create_directories(folder / "Managed");
        for (const auto& [name, file] : assemblies)
            fs::copy_file(file, folder / "Managed" / name, fs::copy_options::overwrite_existing);
        return folder;
    }

    // The host's output cut at its "frame N" lines: part n holds what was
    // printed after frame n - 1 (after the application's load for n = 1) up
    // to "frame n"; part 0 what came before the load's result, the last part
    // what came after "scripts ask to quit".
    static std::vector<std::string> Lines(const std::string& output)
    {
        std::vector<std::string> lines;
        std::istringstream in(output);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    struct Frames
    {
        // The events of each part, without the "event " prefix.
        std::vector<std::vector<std::string> > events;
        // "target <camera> frame N ..." lines by "<camera> N".
        std::map<std::string, std::string> targets;

        int Count(size_t frame, const std::string& event) const
        {
            return frame < events.size() ? int(std::count(events[frame].begin(), events[frame].end(), event)) : -1;
        }
        int Index(size_t frame, const std::string& event) const
        {
            if (frame >= events.size())
                return -1;
            auto it = std::find(events[frame].begin(), events[frame].end(), event);
            return it == events[frame].end() ? -1 : int(it - events[frame].begin());
        }
        // The hex RGB at quadrant `q` ("tl", "tr", "bl", "br") of the
        // camera's target after `frame`, or "" when not printed.
        std::string Pixel(const std::string& camera, int frame, const std::string& q) const
        {
            auto it = targets.find(camera + " " + std::to_string(frame));
            if (it == targets.end())
                return "";
            const size_t at = it->second.find(" " + q + " ");
            return at == std::string::npos ? "" : it->second.substr(at + q.size() + 2, 6);
        }
    };
    static Frames Split(const PlayerRun& run)
    {
        Frames frames;
        frames.events.emplace_back();
        for (const std::string& line : Lines(run.output))
        {
            if (line.rfind("event ", 0) == 0)
                frames.events.back().push_back(line.substr(6));
            else if (line.rfind("result ZeltoLoadApplication", 0) == 0 || (line.rfind("frame ", 0) == 0 && line.find("script events") == std::string::npos) ||
                     line == "scripts ask to quit")
                frames.events.emplace_back();
            else if (line.rfind("target ", 0) == 0)
            {
                // "target <camera> frame <n> tl ..."
                const size_t frameAt = line.find(" frame ");
                if (frameAt == std::string::npos)
                    continue;
                const std::string camera = line.substr(7, frameAt - 7);
                std::istringstream rest(line.substr(frameAt + 7));
                int frame = 0;
                rest >> frame;
                frames.targets[camera + " " + std::to_string(frame)] = line;
            }
        }
        return frames;
    }
};

TEST_F(RenderedSceneTest, ChangesMadeInOnPreRenderAreDrawnInThatFrameAndTheRenderEventsReachTheScripts)
{
    const fs::path folder = WriteRenderedScene();
    ASSERT_FALSE(folder.empty());
    const PlayerRun run = Host(Application("rendered-scene", folder), "--graphics --frames 4 --events --targets");
    ASSERT_EQ(0, run.status) << run.output;
    EXPECT_TRUE(run.Prints("quit cleanly")) << run.output;
    EXPECT_FALSE(run.Prints("Sanitizer")) << run.output;
    EXPECT_FALSE(run.Prints("runtime error:")) << run.output;
    const Frames frames = Split(run);
    // Before the load's result, the four frames, after the last frame, the
    // quit's frame.
    ASSERT_EQ(7u, frames.events.size()) << run.output;
    for (const char* awake : {"VisibilityLog.Awake (Late Quad)", "VisibilityLog.Awake (Moving Quad)", "TargetCamera.Awake (First)",
                              "TargetCamera.Awake (Second)"})
        EXPECT_EQ(1, frames.Count(0, awake)) << awake << "\n" << run.output;

    // The pixels: black background (000000), red "Late Quad" (ff0000),
    // green "Moving Quad" (00ff00).
    struct Expected
    {
        const char* camera;
        int frame;
        const char *tl, *tr, *bl, *br;
        const char* why;
    };
    const Expected expected[] = {
        // The scene is locked while the first camera's handlers run: the
        // enabled quad joins it when that camera is done. The moved quad was
        // culled where it stood and is drawn where it moved.
        {"First", 1, "000000", "00ff00", "000000", "000000", "the moved quad where it moved, the enabled one not yet"},
        // The next camera of the same frame draws the enabled quad.
        {"Second", 1, "ff0000", "00ff00", "000000", "000000", "the enabled quad in the frame it was enabled"},
        {"First", 2, "ff0000", "00ff00", "000000", "000000", "both quads the next frame"},
        {"Second", 2, "ff0000", "00ff00", "000000", "000000", "both quads the next frame"},
        {"First", 3, "ff0000", "000000", "000000", "000000", "the green quad out of view"},
        {"Second", 3, "ff0000", "000000", "000000", "000000", "the green quad out of view"},
        {"Second", 4, "ff0000", "000000", "000000", "000000", "the green quad out of view"},
    };
    for (const Expected& e : expected)
    {
        SCOPED_TRACE(std::string(e.camera) + " frame " + std::to_string(e.frame) + ": " + e.why);
        const std::pair<const char*, const char*> quadrants[] = {{"tl", e.tl}, {"tr", e.tr}, {"bl", e.bl}, {"br", e.br}};
        for (const auto& [q, colour] : quadrants)
            EXPECT_EQ(colour, frames.Pixel(e.camera, e.frame, q)) << q << "\n" << run.output;
    }

    // Frame 1: the green quad is seen by the first camera's culling before
    // its "OnPreRender"; the red one becomes visible to the second camera,
    // after the enabling. Each visible renderer hears "OnWillRenderObject"
    // once per camera that draws it.
    const int enabled = frames.Index(1, "PreRenderMover.enabled Late Quad and moved Moving Quad (First)");
    ASSERT_GE(enabled, 0) << run.output;
    const int greenVisible = frames.Index(1, "VisibilityLog.OnBecameVisible (Moving Quad)");
    ASSERT_GE(greenVisible, 0) << run.output;
    EXPECT_LT(greenVisible, frames.Index(1, "PreRenderMover.OnPreRender (First)"));
    EXPECT_LT(enabled, frames.Index(1, "VisibilityLog.OnBecameVisible (Late Quad)")) << run.output;
    EXPECT_EQ(2, frames.Count(1, "VisibilityLog.OnWillRenderObject (Moving Quad)")) << run.output;
    EXPECT_EQ(1, frames.Count(1, "VisibilityLog.OnWillRenderObject (Late Quad)")) << run.output;
    EXPECT_LT(frames.Index(1, "VisibilityLog.OnWillRenderObject (Moving Quad)"), frames.Index(1, "PreRenderMover.OnPreRender (First)"))
        << "after the culling, before the camera's OnPreRender\n" << run.output;
    // Frame 2: both drawn by both cameras; visibility is news only once.
    EXPECT_EQ(2, frames.Count(2, "VisibilityLog.OnWillRenderObject (Moving Quad)")) << run.output;
    EXPECT_EQ(2, frames.Count(2, "VisibilityLog.OnWillRenderObject (Late Quad)")) << run.output;
    for (size_t frame = 2; frame <= 4; ++frame)
    {
        EXPECT_EQ(0, frames.Count(frame, "VisibilityLog.OnBecameVisible (Moving Quad)")) << frame << "\n" << run.output;
        EXPECT_EQ(0, frames.Count(frame, "VisibilityLog.OnBecameVisible (Late Quad)")) << frame << "\n" << run.output;
        EXPECT_EQ(0, frames.Count(frame, "VisibilityLog.OnBecameInvisible (Late Quad)")) << frame << "\n" << run.output;
    }
    // Frame 3: the green quad leaves the view in its Update and is drawn by
    // no camera; the frame after it is seen by none, it hears
    // "OnBecameInvisible", once.
    EXPECT_EQ(1, frames.Count(3, "VisibilityLog.moved out of view (Moving Quad)")) << run.output;
    EXPECT_EQ(0, frames.Count(3, "VisibilityLog.OnWillRenderObject (Moving Quad)")) << run.output;
    EXPECT_EQ(2, frames.Count(3, "VisibilityLog.OnWillRenderObject (Late Quad)")) << run.output;
    int invisible = 0;
    for (size_t frame = 0; frame < frames.events.size(); ++frame)
        invisible += frames.Count(frame, "VisibilityLog.OnBecameInvisible (Moving Quad)");
    EXPECT_EQ(1, invisible) << run.output;
    EXPECT_EQ(1, frames.Count(4, "VisibilityLog.OnBecameInvisible (Moving Quad)")) << run.output;
    for (size_t frame = 1; frame <= 4; ++frame)
        EXPECT_EQ(1, frames.Count(frame, "PreRenderMover.OnPreRender (First)")) << frame << "\n" << run.output;
}

TEST_F(TestHostTest, BadArgumentsAreRefused)
{
    EXPECT_EQ(2, RunCommand(Quote(TEST_HOST)).status);
    EXPECT_EQ(2, RunCommand(Quote(TEST_HOST) + " a --frames x").status);
}
} // namespace
} // namespace PlayerTestsFile
