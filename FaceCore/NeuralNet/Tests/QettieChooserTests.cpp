// Backend choice, run-time loading of the inference plug-in and the status
// codes of frontend creation. Loading is process-wide state (a framework stays
// open until exit), so every loading scenario runs in a child process.

#include "FaceCore/NeuralNet/Library.h"
#include "FaceCore/NeuralNet/NNFrontend.h"
#include "FaceCore/NeuralNet/QettieChooser.h"
#include "FaceCore/NeuralNet/Tests/NeuralNetTestSupport.h"
#include "Platform/Vestrel/Tests/ModelWriter.h"

#include <cmath>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <memory>

// Its own namespace: test files share translation units in unity builds.
namespace QettieChooserTestsFile
{

using namespace Qett;
using NeuralNetTesting::ExecutableFolder;
using NeuralNetTesting::TempFolder;

namespace
{
    std::string TestPluginBundle(const char* name) { return ExecutableFolder() + "/TestPlugins/" + name; }

    // Checks inside a child process: prints what failed and exits non-zero.
    struct ChildChecks
    {
        bool ok = true;
        void operator()(bool condition, const std::string& what)
        {
            if (!condition)
            {
                std::fprintf(stderr, "check failed: %s\n", what.c_str());
                ok = false;
            }
        }
        [[noreturn]] void Exit() const { std::exit(ok ? 0 : 1); }
    };

    Config WithBackend(EBackend backend)
    {
        Config c;
        c.backend = backend;
        return c;
    }
}

class QettieChooserTest : public ::testing::Test
{
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(QettieChooserTest, UndefinedBackendNeverTouchesThePlugin)
{
    QettieChooser chooser(WithBackend(EBackend::UNDEFINED));
    testing::internal::CaptureStderr();
    EXPECT_EQ(chooser.Create("/nowhere/model", nullptr, 0), nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Qettie: Failed to create runner. Backend name undefined.\n");
    EXPECT_EQ(err.size(), 57u);
    EXPECT_EQ(chooser.GetCodeStatus(), 0);
    EXPECT_EQ(chooser.GetBackend(), EBackend::UNDEFINED);
}

TEST_F(QettieChooserTest, PredefinedPlugins)
{
    EXPECT_EQ(QettieChooser::GetPredefinedPlugin(EBackend::UNDEFINED), nullptr);
    Plugin* cpu = QettieChooser::GetPredefinedPlugin(EBackend::TF_CPU);
    Plugin* gpu = QettieChooser::GetPredefinedPlugin(EBackend::TF_GPU);
    ASSERT_NE(cpu, nullptr);
    ASSERT_NE(gpu, nullptr);
    EXPECT_NE(cpu, gpu);
    EXPECT_EQ(cpu->GetName(), "Vestrel");
    EXPECT_EQ(cpu->GetModelSuffix(), ".tflite");
    EXPECT_THROW(QettieChooser::GetPredefinedPlugin(EBackend::AUTO), std::out_of_range);
    EXPECT_EQ(GetOptimalBackendOrder(), std::vector<EBackend>{EBackend::TF_CPU});
}

TEST_F(QettieChooserTest, MissingFrameworkGivesMinusOneAndIsRetried)
{
    TempFolder empty;
    EXPECT_EXIT(
        {
            ChildChecks check;
            SetBundleResourceFolder(empty.path);
            QettieChooser chooser(WithBackend(EBackend::AUTO));
            testing::internal::CaptureStdout();
            INNFrontend* frontend = chooser.Create("/nowhere/model", nullptr, 0);
            const std::string out = testing::internal::GetCapturedStdout();
            check(frontend == nullptr, "no frontend");
            check(chooser.GetCodeStatus() == -1, "status -1, got " + std::to_string(chooser.GetCodeStatus()));
            check(chooser.GetBackend() == EBackend::TF_CPU, "backend TF_CPU");
            const std::string error = "Cannot load library Vestrel " + empty.path + "/Frameworks/Vestrel.framework/Vestrel";
            check(out.rfind("Qettie: Cannot load Vestrel. " + error, 0) == 0, "first line: " + out);
            check(out.find("\nQettie: " + error) != std::string::npos, "second line: " + out);
            testing::internal::CaptureStdout();
            check(chooser.Create("/nowhere/model", nullptr, 0) == nullptr && chooser.GetCodeStatus() == -1, "retry");
            check(!testing::internal::GetCapturedStdout().empty(), "tried again");
            check(!PluginManager::Get().IsLoaded(*QettieChooser::GetPredefinedPlugin(EBackend::TF_CPU)), "nothing recorded");
            check.Exit();
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(QettieChooserTest, FrameworkWithoutEntryPointsGivesMinusFour)
{
    EXPECT_EXIT(
        {
            ChildChecks check;
            SetBundleResourceFolder(TestPluginBundle("VestrelNoEntryPoints"));
            QettieChooser chooser(WithBackend(EBackend::TF_CPU));
            check(chooser.Create("/nowhere/model", nullptr, 0) == nullptr, "no frontend");
            check(chooser.GetCodeStatus() == -4, "status -4, got " + std::to_string(chooser.GetCodeStatus()));
            check.Exit();
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(QettieChooserTest, FrameworkWithoutCreateGivesMinusFive)
{
    EXPECT_EXIT(
        {
            ChildChecks check;
            SetBundleResourceFolder(TestPluginBundle("VestrelNoCreate"));
            QettieChooser chooser(WithBackend(EBackend::TF_CPU));
            check(chooser.Create("/nowhere/model", nullptr, 0) == nullptr, "no frontend");
            check(chooser.GetCodeStatus() == -5, "status -5, got " + std::to_string(chooser.GetCodeStatus()));
            check.Exit();
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(QettieChooserTest, MissingModelFileGivesMinusSix)
{
    TempFolder dir;
    EXPECT_EXIT(
        {
            ChildChecks check;
            QettieChooser chooser(WithBackend(EBackend::AUTO)); // the real plug-in beside the executable
            testing::internal::CaptureStderr();
            check(chooser.Create((dir.path + "/ff").c_str(), nullptr, 0) == nullptr, "no frontend");
            const std::string err = testing::internal::GetCapturedStderr();
            check(chooser.GetCodeStatus() == -6, "status -6, got " + std::to_string(chooser.GetCodeStatus()));
            check(err.find("Vestrel: cannot load network " + dir.path + "/ff.tflite: cannot open") != std::string::npos,
                  "plug-in names the file: " + err);
            check.Exit();
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(QettieChooserTest, FrameworkIsLoadedAndInitialisedOnceForTwoChoosers)
{
    EXPECT_EXIT(
        {
            ChildChecks check;
            const std::string bundle = TestPluginBundle("VestrelCounting");
            SetBundleResourceFolder(bundle);
            QettieChooser first(WithBackend(EBackend::TF_CPU));
            QettieChooser second(WithBackend(EBackend::TF_GPU)); // same library name: counts as loaded
            std::unique_ptr<INNFrontend> a(first.Create("/any/model", nullptr, 0));
            std::unique_ptr<INNFrontend> b(second.Create("/any/model", nullptr, 0));
            check(a && b, "two frontends");
            check(first.GetCodeStatus() == 0 && second.GetCodeStatus() == 0, "status 0");
            void* handle = dlopen((bundle + "/Frameworks/Vestrel.framework/Vestrel").c_str(), RTLD_NOW | RTLD_NOLOAD);
            check(handle != nullptr, "framework open");
            if (handle != nullptr)
            {
                auto initializeCount = reinterpret_cast<int (*)()>(dlsym(handle, "VestrelTestInitializeCount"));
                auto createCount = reinterpret_cast<int (*)()>(dlsym(handle, "VestrelTestCreateCount"));
                check(initializeCount() == 1, "initialised once, got " + std::to_string(initializeCount()));
                check(createCount() == 2, "created twice");
                dlclose(handle);
            }
            check.Exit();
        },
        ::testing::ExitedWithCode(0), "");
}

// The whole road: a keyed network file written by the test, opened by the real
// plug-in through the chooser, fed an 8-bit image that the runtime converts.
TEST_F(QettieChooserTest, KeyedTwoLayerNetworkRunsThroughThePlugin)
{
    TempFolder dir;
    const int h = 6, w = 5, c = 1;
    Vestrel::Testing::ModelWriter writer;
    const int32_t in = writer.AddTensor({1, h, w, c});
    const int32_t f1 = writer.AddConstant({2, 3, 3, 1}, {1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0});
    const int32_t b1 = writer.AddConstant({2}, {-0.5f, 0});
    const int32_t mid = writer.AddTensor({1, h, w, 2});
    const int32_t f2 = writer.AddConstant({1, 1, 1, 2}, {1, -1});
    const int32_t out = writer.AddTensor({1, h, w, 1});
    Vestrel::Testing::OpOptions relu;
    relu.activation = Vestrel::Testing::kActRelu;
    writer.AddOperator(Vestrel::Testing::kConv2D, {in, f1, b1}, {mid}, relu);
    writer.AddOperator(Vestrel::Testing::kConv2D, {mid, f2}, {out});
    std::vector<uint8_t> key{0x21, 0x7E, 0x03, 0x99, 0x10};
    ASSERT_TRUE(writer.Write(dir.File("net.tflite"), {in}, {out}, key));

    EXPECT_EXIT(
        {
            ChildChecks check;
            Config config;
            config.ThreadCount = 2;
            QettieChooser chooser(config);
            std::unique_ptr<INNFrontend> frontend(chooser.Create(dir.File("net").c_str(), key.data(), int(key.size())));
            check(frontend != nullptr && chooser.GetCodeStatus() == 0, "frontend, status " + std::to_string(chooser.GetCodeStatus()));
            check(chooser.GetBackend() == EBackend::TF_CPU, "AUTO chose TF_CPU");
            if (!frontend)
                check.Exit();
            INNModel* model = frontend->GetModel();
            check(model->IsLoaded() && model->GetOutputSize() == h * w, "loaded, output size");
            INNRunner* runner = frontend->CreateRunner();
            check(runner != nullptr && runner->IsInitialized(), "runner");
            // A bright pixel at (2, 2): the first layer sums 3x3 neighbourhoods minus
            // 0.5 (channel 0) and copies the centre (channel 1); the second subtracts.
            std::vector<unsigned char> image(size_t(h * w), 0);
            image[2 * w + 2] = 255;
            NNData input(ImageUtils::INTERLEAVED, UINT8, 1, w, h, image.data());
            const float* values = ForwardExpecting(*model, *runner, input, h * w);
            check(values != nullptr, "outputs");
            for (int y = 0; y < h && values != nullptr; ++y)
                for (int x = 0; x < w; ++x)
                {
                    const bool near = std::abs(y - 2) <= 1 && std::abs(x - 2) <= 1;
                    const float expected = (y == 2 && x == 2) ? -0.5f : (near ? 0.5f : 0.0f);
                    check(std::fabs(values[y * w + x] - expected) < 1e-5f,
                          "value at " + std::to_string(y) + "," + std::to_string(x) + " = " + std::to_string(values[y * w + x]));
                }
            check(ForwardExpecting(*model, *runner, input, h * w + 1) == nullptr, "short output reported");
            check.Exit();
        },
        ::testing::ExitedWithCode(0), "");
}

// The registry's exit clean-up closes only libraries nothing holds: a network
// still alive (a host that ends the process without destroying it, or a
// fatal set-up error) keeps the plug-in's code mapped under its worker threads.
TEST_F(QettieChooserTest, ExitCleanupLeavesThePluginOfALiveNetworkLoaded)
{
    TempFolder dir;
    const int h = 4, w = 4;
    Vestrel::Testing::ModelWriter writer;
    const int32_t in = writer.AddTensor({1, h, w, 1});
    const int32_t f = writer.AddConstant({1, 1, 1, 1}, {2.0f});
    const int32_t out = writer.AddTensor({1, h, w, 1});
    writer.AddOperator(Vestrel::Testing::kConv2D, {in, f}, {out});
    ASSERT_TRUE(writer.Write(dir.File("net.tflite"), {in}, {out}, {}));

    EXPECT_EXIT(
        {
            ChildChecks check;
            Config config;
            config.ThreadCount = 2;
            QettieChooser chooser(config);
            std::unique_ptr<INNFrontend> frontend(chooser.Create(dir.File("net").c_str(), nullptr, 0));
            check(frontend != nullptr, "frontend");
            if (!frontend)
                check.Exit();
            INNRunner* runner = frontend->CreateRunner();
            std::vector<unsigned char> image(size_t(h * w), 3);
            NNData input(ImageUtils::INTERLEAVED, UINT8, 1, w, h, image.data());
            const float* first = ForwardExpecting(*frontend->GetModel(), *runner, input, h * w);
            check(first != nullptr, "first run");
            const float expected = first != nullptr ? first[0] : 0.0f;

            library_manager::Get().close_unheld();
            check(library_manager::Get().create_or_find_library("Vestrel")->handle != nullptr, "plug-in left open");
            const float* values = ForwardExpecting(*frontend->GetModel(), *runner, input, h * w);
            check(values != nullptr && values[0] == expected && expected != 0.0f, "second run after the clean-up");
            // Ends with the network alive, as a fatal error would.
            check.Exit();
        },
        ::testing::ExitedWithCode(0), "");
}
} // namespace QettieChooserTestsFile
