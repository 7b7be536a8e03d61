// "NeuralNet.cfg" and the runtime's one-time initialisation.

#include "FaceCore/NeuralNet/QettieChooser.h"
#include "FaceCore/NeuralNet/Tests/NeuralNetTestSupport.h"

#include <gtest/gtest.h>

// Its own namespace: test files share translation units in unity builds.
namespace ConfigTestsFile
{

using namespace Qett;
using NeuralNetTesting::TempFolder;

TEST(Config, PresetValues)
{
    Config config;
    EXPECT_EQ(config.GetBackend(), EBackend::AUTO);
    EXPECT_EQ(config.ThreadCount, 1);
    EXPECT_EQ(config.DataPath, "");
}

TEST(Config, ReadsKeysAndValues)
{
    struct Case
    {
        const char* name;
        std::string text;
        EBackend backend;
        int threads;
        std::string dataPath; // relative to the file's folder ("" = unchanged)
        std::string output;
    };
    const std::vector<Case> cases = {
        {"two lines", "EBackend TF_CPU\nThreadCount 2\n", EBackend::TF_CPU, 2, "", ""},
        {"layout free", "  ThreadCount\t4 EBackend\n\nTF_GPU", EBackend::TF_GPU, 4, "", ""},
        {"wrong case backend", "EBackend tf_cpu", EBackend::AUTO, 1, "", "Qettie: Unsupported backend name: tf_cpu\n"},
        {"undefined backend", "EBackend TF_CPU EBackend UNDEFINED", EBackend::AUTO, 1, "", ""},
        {"atoi thread count", "ThreadCount four", EBackend::AUTO, 0, "", ""},
        {"atoi leading digits", "ThreadCount -3x", EBackend::AUTO, -3, "", ""},
        {"unknown key skips its value", "Threads 9 ThreadCount 5", EBackend::AUTO, 5, "",
         "Qettie: Unsupported config key named: Threads\n"},
        {"last value wins", "ThreadCount 2 ThreadCount 3", EBackend::AUTO, 3, "", ""},
        {"lone final key", "ThreadCount 2 EBackend", EBackend::AUTO, 2, "", ""},
        {"data path dot", "DataPath .", EBackend::AUTO, 1, "/", ""},
        {"data path relative", "DataPath models", EBackend::AUTO, 1, "/models", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        const std::string path = dir.Write("NeuralNet.cfg", c.text);
        Config config;
        testing::internal::CaptureStdout();
        EXPECT_TRUE(config.Read(path.c_str()));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output);
        EXPECT_EQ(config.GetBackend(), c.backend);
        EXPECT_EQ(config.ThreadCount, c.threads);
        EXPECT_EQ(config.DataPath, c.dataPath.empty() ? "" : dir.path + c.dataPath);
    }
}

TEST(Config, BackslashPathsAndPathsWithoutFolder)
{
    TempFolder dir;
    // A file literally named with backslashes: its folder is worked out as if
    // they were forward slashes.
    const std::string path = dir.Write("C:\\x\\NeuralNet.cfg", "DataPath m");
    Config config;
    ASSERT_TRUE(config.Read(path.c_str()));
    EXPECT_EQ(config.DataPath, dir.path + "/C:/x/m");
}

TEST(Config, MissingFileLeavesValuesAndSaysSo)
{
    Config config;
    config.ThreadCount = 7;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(config.Read("/nonexistent/NeuralNet.cfg"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Qettie: Missing config file named /nonexistent/NeuralNet.cfg\n");
    EXPECT_EQ(config.ThreadCount, 7);
}

TEST(EBackend, NamesAndValues)
{
    EBackend b = EBackend::AUTO;
    EXPECT_TRUE(EBackendFromString("TF_GPU", b));
    EXPECT_EQ(b, EBackend::TF_GPU);
    EXPECT_TRUE(EBackendFromString("UNDEFINED", b));
    EXPECT_EQ(b, EBackend::UNDEFINED);
    EXPECT_FALSE(EBackendFromString("TF_CPU ", b));
    EXPECT_FALSE(EBackendFromString("", b));
    EXPECT_STREQ(EBackendToString(EBackend::TF_CPU), "TF_CPU");
    EXPECT_STREQ(EBackendToString(EBackend::AUTO), "AUTO");
    EXPECT_EQ(EBackendToString(EBackend(0)), nullptr);
    EXPECT_EQ(EBackendFromIntegral(2), EBackend::TF_GPU);
    try
    {
        EBackendFromIntegral(5);
        FAIL() << "no error for 5";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(), "EBackend::_from_integral: invalid argument");
    }
}

// The initialisation reads the global configuration once per process, so each
// case runs in a child process of its own.
class QettInitTest : public ::testing::Test
{
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(QettInitTest, ReadsTheFolderOnceAndIgnoresLaterFolders)
{
    TempFolder first, second;
    first.Write("NeuralNet.cfg", "EBackend TF_CPU\nThreadCount 2\nDataPath .\n");
    second.Write("NeuralNet.cfg", "ThreadCount 8\n");
    EXPECT_EXIT(
        {
            KalethSDK::QettInit(first.path + "/");
            KalethSDK::QettInit(second.path + "/");
            const Config& c = GetGlobalConfig();
            QettieChooser chooser;
            const bool ok = c.GetBackend() == EBackend::TF_CPU && c.ThreadCount == 2 && c.DataPath == first.path + "/" &&
                            chooser.GetBackend() == EBackend::UNDEFINED;
            std::fprintf(stderr, "backend %d threads %d path %s\n", int(c.GetBackend()), c.ThreadCount, c.DataPath.c_str());
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(QettInitTest, MissingFileKeepsThePresetValues)
{
    TempFolder empty;
    EXPECT_EXIT(
        {
            testing::internal::CaptureStdout();
            KalethSDK::QettInit(empty.path + "/");
            const std::string out = testing::internal::GetCapturedStdout();
            const std::string expected = "Missing NeuralNet.cfg file which should be located in: " + empty.path +
                                         "/NeuralNet.cfg.\nContinuing to work with the preset values for backend and "
                                         "thread count.\n";
            const Config& c = GetGlobalConfig();
            const bool ok = out == expected && c.GetBackend() == EBackend::AUTO && c.ThreadCount == 1 && c.DataPath.empty();
            std::fprintf(stderr, "%s", out.c_str());
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
} // namespace ConfigTestsFile
