// Native plug-ins: a test plug-in built with the tests is found in and
// opened from a plug-in folder of the test's own; names and paths that would
// reach outside it are refused; the registry fans events out to it.
#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"
#include "Runtime/Misc/Plugins.h"
#include "Runtime/PluginInterface/ZeltoInterfaces.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

// Its own namespace: test files share translation units in unity builds.
namespace PluginsTestsFile
{

namespace PluginsTests
{
    namespace fs = std::filesystem;

    // Renderer id as a plug-in would ask for it, returned as an int so that it compares directly
    // with the kZeltoRenderer constants.
    int RendererForPlugins() { return GetZeltoGraphicsRenderer(); }

    // Each test gets a temporary directory of its own holding one real library, and that
    // directory's Frameworks folder becomes the plug-in folder. The folder setting, the registry
    // and the graphics state are process-wide, so TearDown has to undo them all.
    class PluginsTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // A device another test started and left announced to plug-ins
            // must not leak into the empty registry's answers.
            ResetZeltoGraphicsStateForTests();
            // mkdtemp overwrites the X characters in place, so this has to be a writable array and
            // not a pointer to a literal.
            char pattern[] = "/tmp/tavrin-plugins-XXXXXX";
            ASSERT_NE(nullptr, mkdtemp(pattern));
            m_Root = pattern;
            m_Folder = m_Root / "Frameworks";
            fs::create_directories(m_Folder);
            // A copy and not a symbolic link: a link leading out of the folder is refused, as the
            // Escape.bundle case below shows.
            fs::copy_file(TEST_NATIVE_PLUGIN, m_Folder / "TestPlugin.bundle");
            SetPluginFolder(core::string(m_Folder.string().c_str()));
        }
        void TearDown() override
        {
            // Entries hold function pointers into the library, so the registry is emptied before
            // the library is unloaded.
            PluginsClearEntries();
            UnloadPluginExecutable(m_Handle);
            SetPluginFolder(core::string());
            ResetZeltoGraphicsStateForTests();
            // With an error code, remove_all reports a failed delete here instead of throwing out
            // of TearDown.
            std::error_code ignored;
            fs::remove_all(m_Root, ignored);
        }

        // Goes the whole way from bare name to open library and keeps the handle for Bind and
        // TearDown. The checks are non-fatal, so a failure still returns null, and callers assert
        // on the result before binding anything.
        void* OpenTestPlugin()
        {
            const core::string path = FindPluginExecutable(core::string("TestPlugin"));
            EXPECT_EQ((m_Folder / "TestPlugin.bundle").string(), std::string(path.c_str()));
            m_Handle = LoadPluginExecutable(path, true);
            EXPECT_NE(nullptr, m_Handle);
            return m_Handle;
        }

        // Looks up an exported function and casts it to F. Nothing checks the cast, so F must
        // match the signature the plug-in was built with. It needs OpenTestPlugin first, because
        // an unknown name or a null handle yields null.
        template<class F>
        F Bind(const char* name)
        {
            return reinterpret_cast<F>(LoadPluginFunction(m_Handle, name));
        }

        // The entry's pointers lead into the open library and are valid only until m_Handle is
        // unloaded.
        ZeltoPluginEntry TestEntry()
        {
            ZeltoPluginEntry entry;
            entry.setGraphicsDevice = Bind<void (*)(void*, int, int)>("TestPluginSetGraphicsDevice");
            entry.renderEvent = Bind<void (*)(int)>("TestPluginRenderEvent");
            entry.getAudioEffectDefinitions = Bind<int (*)(ZeltoAudioEffectDefinition***)>("TestPluginGetAudioEffectDefinitions");
            return entry;
        }

        // The text builds up inside the plug-in, one piece ending in a semicolon for each event,
        // until TestPluginClearLog empties it.
        std::string PluginLog() { return Bind<const char* (*)()>("TestPluginLog")(); }

        fs::path m_Root;
        fs::path m_Folder;
        void* m_Handle = nullptr;
    };

    TEST_F(PluginsTest, APluginIsFoundOpenedAndBoundFromThePluginFolder)
    {
        ASSERT_NE(nullptr, OpenTestPlugin());
        EXPECT_NE(nullptr, LoadPluginFunction(m_Handle, "TestPluginRenderEvent"));
        EXPECT_EQ(nullptr, LoadPluginFunction(m_Handle, "NoSuchFunction"));
        EXPECT_EQ(nullptr, LoadPluginFunction(nullptr, "TestPluginRenderEvent"));
        EXPECT_EQ(nullptr, LoadPluginFunction(m_Handle, nullptr));
    }

    // Names come from data files: only a plain name that is a file in the
    // folder is ever given back, never the name itself for the loader's search.
    TEST_F(PluginsTest, FindingRefusesNamesThatLeaveTheFolderOrNameNothing)
    {
        // A directory carrying the plug-in extension: a check for mere existence would accept the
        // name "Folder".
        fs::create_directories(m_Folder / "Folder.bundle");
        // "../Frameworks/TestPlugin" leads back to the real plug-in, so only the ban on leaving
        // the folder can refuse it. "libc.so.6" is a name the system loader could resolve by its
        // own search.
        const char* names[] = {"Missing", "Folder", "", ".", "..", "../Frameworks/TestPlugin", "sub/TestPlugin", "libc.so.6", "/usr/lib/TestPlugin"};
        for (const char* name : names)
        {
            SCOPED_TRACE(name);
            EXPECT_TRUE(FindPluginExecutable(core::string(name)).empty());
        }
    }

    TEST_F(PluginsTest, OpeningRefusesPathsOutsideTheFolderAndReportsLoaderErrors)
    {
        // A regular file inside the folder passes the path check and fails only in the loader, so
        // the message expected for it names the file and not the folder rule.
        std::ofstream(m_Folder / "NotALibrary.bundle") << "not a library";
        // The link's own path lies inside the folder while its target lies outside, so the refusal
        // has to rest on the resolved path.
        fs::create_symlink(TEST_NATIVE_PLUGIN, m_Folder / "Escape.bundle");
        const std::string outside = TEST_NATIVE_PLUGIN;
        struct Case
        {
            std::string path;
            const char* logged;
        };
        const Case cases[] = {
            {outside, "not a library inside the plug-in folder"},
            {"libc.so.6", "not a library inside the plug-in folder"},
            {(m_Folder / "Escape.bundle").string(), "not a library inside the plug-in folder"},
            {(m_Folder / "Missing.bundle").string(), "not a library inside the plug-in folder"},
            {m_Folder.string(), "not a library inside the plug-in folder"},
            {"", "not a library inside the plug-in folder"},
            {(m_Folder / "NotALibrary.bundle").string(), "NotALibrary.bundle"},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.path);
            // A new capture for each case, so that a message from an earlier case cannot satisfy
            // this one.
            ScopedLogCapture capture;
            EXPECT_EQ(nullptr, LoadPluginExecutable(core::string(c.path.c_str()), true));
            EXPECT_TRUE(capture.Contains("Plugins: Couldn't open")) << c.path;
            EXPECT_TRUE(capture.Contains(c.logged)) << c.path;
        }
        // The same refusal with reporting switched off: still null, but nothing is logged.
        ScopedLogCapture quiet;
        EXPECT_EQ(nullptr, LoadPluginExecutable(core::string(outside.c_str()), false));
        EXPECT_TRUE(quiet.GetLines().empty());
    }

    TEST_F(PluginsTest, AnEmptyRegistryAnswersNothing)
    {
        EXPECT_EQ(0, PluginsGetCount());
        ZeltoAudioEffectDefinition** definitions = nullptr;
        EXPECT_EQ(0, GetAudioEffectDefinitions(0, &definitions));
        // These two calls have no result to compare; they have to return normally with nobody
        // registered. The shutdown event also names a renderer, yet the answer below stays at null
        // because only initialising sets it.
        PluginsRenderMarker(3);
        PluginsSetGraphicsDevice(nullptr, kZeltoRendererOpenGLES3, kZeltoGfxDeviceEventShutdown);
        EXPECT_EQ(kZeltoRendererNull, RendererForPlugins());
    }

    TEST_F(PluginsTest, TheRegistryFansEventsOutToARegisteredPlugin)
    {
        ASSERT_NE(nullptr, OpenTestPlugin());
        // Emptied so that the exact comparisons below see only the events sent from here on.
        Bind<void (*)()>("TestPluginClearLog")();
        PluginsAddEntry(TestEntry());
        // An entry with no callback filled in still counts, and every fan-out below has to step
        // over it.
        PluginsAddEntry(ZeltoPluginEntry());
        EXPECT_EQ(2, PluginsGetCount());

        // Any non-null address will do as the device: the plug-in logs only whether it was set or
        // null.
        int device = 0;
        PluginsSetGraphicsDevice(&device, kZeltoRendererOpenGLES3, kZeltoGfxDeviceEventInitialize);
        PluginsSetGraphicsDevice(nullptr, kZeltoRendererOpenGLES3, kZeltoGfxDeviceEventShutdown);
        // The numbers are the renderer and the event as the plug-in received them: 11 for
        // OpenGLES3, then 0 for initialise and 1 for shutdown.
        EXPECT_EQ("device set 11 0;device null 11 1;", PluginLog());
        // The renderer plug-ins see is the last one initialised.
        EXPECT_EQ(kZeltoRendererOpenGLES3, RendererForPlugins());

        // Without a device the render marker reaches nobody.
        PluginsRenderMarker(7);
        EXPECT_EQ("device set 11 0;device null 11 1;", PluginLog());
        {
            RecordingGfxDeviceOptions options;
            options.threadable = false;
            // A device exists only inside these braces, and the call that was dropped above now
            // adds "render 7;".
            ScopedRecordingGfxDevice gfx(options);
            PluginsRenderMarker(7);
        }
        EXPECT_EQ("device set 11 0;device null 11 1;render 7;", PluginLog());

        ZeltoAudioEffectDefinition** definitions = nullptr;
        // Index 0 is the test plug-in with three effects, 1 the blank entry, 2 one past the end
        // and -1 below the start; the last three all give 0.
        EXPECT_EQ(3, GetAudioEffectDefinitions(0, &definitions));
        EXPECT_NE(nullptr, definitions);
        EXPECT_EQ(0, GetAudioEffectDefinitions(1, &definitions));
        EXPECT_EQ(0, GetAudioEffectDefinitions(2, &definitions));
        EXPECT_EQ(0, GetAudioEffectDefinitions(-1, &definitions));
    }
}
} // namespace PluginsTestsFile
