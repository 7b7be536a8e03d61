// Tensor descriptors, layout and element-type conversion, and the wrappers that
// prepare a caller's image for the plug-in's runner.

#include "FaceCore/NeuralNet/NNFrontend.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace NNDataTestsFile
{

using namespace Qett;
using namespace Qett::ImageUtils;

TEST(TransformImage, InterleavedAndPlanarRoundTrip)
{
    const std::vector<unsigned char> interleaved{1, 2, 3, 4, 5, 6}; // 2 x 1 pixels, 3 channels
    std::vector<unsigned char> planar(6), back(6);
    ASSERT_TRUE((TransformImage<unsigned char, unsigned char>(interleaved.data(), planar.data(), 2, 1, 3, INTERLEAVED, PLANAR)));
    EXPECT_EQ(planar, (std::vector<unsigned char>{1, 4, 2, 5, 3, 6}));
    ASSERT_TRUE((TransformImage<unsigned char, unsigned char>(planar.data(), back.data(), 2, 1, 3, PLANAR, INTERLEAVED)));
    EXPECT_EQ(back, interleaved);

    std::vector<float> fplanar(6), fback(6);
    const std::vector<float> finter{1, 2, 3, 4, 5, 6};
    ASSERT_TRUE((TransformImage<float, float>(finter.data(), fplanar.data(), 2, 1, 3, INTERLEAVED, PLANAR)));
    EXPECT_EQ(fplanar, (std::vector<float>{1, 4, 2, 5, 3, 6}));
    ASSERT_TRUE((TransformImage<float, float>(fplanar.data(), fback.data(), 2, 1, 3, PLANAR, INTERLEAVED)));
    EXPECT_EQ(fback, finter);
}

TEST(TransformImage, ElementConversions)
{
    struct Case
    {
        float value;
        unsigned char byte;
    };
    for (const Case& c : {Case{1.0f, 255}, Case{0.999f, 254}, Case{0.5f, 127}, Case{0.0f, 0}})
    {
        unsigned char out = 9;
        ASSERT_TRUE((TransformImage<float, unsigned char>(&c.value, &out, 1, 1, 1, PLANAR, PLANAR)));
        EXPECT_EQ(out, c.byte) << c.value;
    }
    const std::vector<unsigned char> bytes{0, 255, 51};
    std::vector<float> floats(3);
    ASSERT_TRUE((TransformImage<unsigned char, float>(bytes.data(), floats.data(), 3, 1, 1, INTERLEAVED, PLANAR)));
    EXPECT_EQ(floats[0], 0.0f);
    EXPECT_NEAR(floats[1], 1.0f, 1e-7f);
    EXPECT_NEAR(floats[2], 0.2f, 1e-7f);
}

TEST(TransformImage, OneChannelKeepsOrderAcrossLayouts)
{
    std::vector<unsigned char> src(12);
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = static_cast<unsigned char>(i * 20);
    std::vector<float> dst(12);
    ASSERT_TRUE((TransformImage<unsigned char, float>(src.data(), dst.data(), 4, 3, 1, INTERLEAVED, PLANAR)));
    for (size_t i = 0; i < src.size(); ++i)
        EXPECT_FLOAT_EQ(dst[i], float(src[i]) * (1.0f / 255.0f));
}

TEST(TransformImage, RefusesNullBuffersAndEmptyExtents)
{
    unsigned char a[4] = {1, 2, 3, 4}, b[4] = {7, 7, 7, 7};
    EXPECT_FALSE((TransformImage<unsigned char, unsigned char>(nullptr, b, 2, 2, 1, PLANAR, PLANAR)));
    EXPECT_FALSE((TransformImage<unsigned char, unsigned char>(a, nullptr, 2, 2, 1, PLANAR, PLANAR)));
    EXPECT_FALSE((TransformImage<unsigned char, unsigned char>(a, b, 0, 2, 1, PLANAR, PLANAR)));
    EXPECT_FALSE((TransformImage<unsigned char, unsigned char>(a, b, 2, -1, 1, PLANAR, PLANAR)));
    EXPECT_FALSE((TransformImage<unsigned char, unsigned char>(a, b, 2, 2, 0, PLANAR, PLANAR)));
    EXPECT_EQ(b[0], 7);
}

TEST(NNData, OwnsOnlyWhatItAllocated)
{
    std::vector<float> borrowed{1, 2, 3};
    {
        NNData view(INTERLEAVED, FLOAT32, 3, 1, 1, borrowed.data());
        EXPECT_TRUE(view.external);
        EXPECT_EQ(view.data, borrowed.data());
    }
    EXPECT_EQ(borrowed, (std::vector<float>{1, 2, 3})); // untouched by the view's destruction

    NNData owned(PLANAR, FLOAT32, 2, 3, 4);
    EXPECT_FALSE(owned.external);
    EXPECT_NE(owned.data, nullptr);
    EXPECT_EQ(owned.ElementCount(), 24);

    NNData other(PLANAR, EDataType(7), 2, 3, 4);
    EXPECT_EQ(other.data, nullptr);
    EXPECT_FALSE(other.external);

    EXPECT_THROW(NNData(PLANAR, FLOAT32, -1, 3, 4), std::bad_alloc);
    EXPECT_THROW(NNData(PLANAR, FLOAT32, 1 << 30, 1 << 30, 1 << 30), std::bad_alloc);
}

TEST(DataTransformer, ConvertsUsingTheSourceExtents)
{
    std::vector<unsigned char> pixels{0, 255, 51, 102, 153, 204};
    NNData source(INTERLEAVED, UINT8, 3, 2, 1, pixels.data());
    NNData target(PLANAR, FLOAT32, 3, 2, 1);
    EXPECT_EQ(DataTransformer::processData(&source, &target), &target);
    const float* t = static_cast<const float*>(target.data);
    EXPECT_FLOAT_EQ(t[0], 0.0f);
    EXPECT_FLOAT_EQ(t[1], 102 / 255.0f);
    EXPECT_FLOAT_EQ(t[2], 1.0f);
    EXPECT_FLOAT_EQ(t[5], 204 / 255.0f);
}

namespace
{
    // A stand-in for the plug-in's objects, recording what reaches them.
    struct Record
    {
        std::vector<const void*> inputs;
        std::vector<int> widths;
        int runnersDestroyed = 0;
        bool modelDestroyed = false;
    };

    class FakeRunner final : public INNRunner
    {
    public:
        FakeRunner(Record& r, bool offerBuffer) : record(r), offer(offerBuffer), buffer(16, 0.0f) {}
        ~FakeRunner() override { ++record.runnersDestroyed; }
        const float* Forward(const NNData& input) override
        {
            record.inputs.push_back(input.data);
            record.widths.push_back(input.width);
            output = input.dataType == FLOAT32 && input.data != nullptr ? static_cast<const float*>(input.data)[0] : -1.0f;
            return &output;
        }
        bool IsInitialized() const override { return true; }
        void* GetInputBuffer() override { return offer ? buffer.data() : nullptr; }

        Record& record;
        bool offer;
        std::vector<float> buffer;
        float output = 0.0f;
    };

    class FakeModel final : public INNModel
    {
    public:
        FakeModel(Record& r, EDataType type, bool offerBuffer) : record(r), dataType(type), offer(offerBuffer) {}
        ~FakeModel() override { record.modelDestroyed = true; }
        INNRunner* CreateRunner() override { return new FakeRunner(record, offer); }
        bool IsLoaded() const override { return true; }
        int32_t GetOutputSize() override { return 1; }
        EDataType GetDataType() override { return dataType; }
        ELayoutType GetLayoutType() override { return PLANAR; }

        Record& record;
        EDataType dataType;
        bool offer;
    };
}

TEST(DataPreparedRunner, ConvertsIntoThePluginBufferAndReusesIt)
{
    Record record;
    DataPreparedModel model(std::make_unique<FakeModel>(record, FLOAT32, true));
    std::unique_ptr<INNRunner> runner(model.CreateRunner());
    const void* pluginBuffer = runner->GetInputBuffer();

    std::vector<unsigned char> image{255, 0, 0, 0};
    NNData input(INTERLEAVED, UINT8, 1, 2, 2, image.data());
    ASSERT_NE(runner->Forward(input), nullptr);
    EXPECT_FLOAT_EQ(*runner->Forward(input), 1.0f);
    image[0] = 0;
    EXPECT_FLOAT_EQ(*runner->Forward(input), 0.0f);
    ASSERT_EQ(record.inputs.size(), 3u);
    for (const void* p : record.inputs)
        EXPECT_EQ(p, pluginBuffer); // one prepared input, the plug-in's own buffer
}

// A later input of other extents gets a prepared input of its own size instead
// of being written past the first one's buffer.
TEST(DataPreparedRunner, RebuildsThePreparedInputWhenTheExtentsChange)
{
    Record record;
    DataPreparedModel model(std::make_unique<FakeModel>(record, FLOAT32, true));
    std::unique_ptr<INNRunner> base(model.CreateRunner());
    auto* runner = static_cast<DataPreparedRunner*>(base.get());

    std::vector<unsigned char> small(4, 255), large(64 * 64, 51);
    NNData first(INTERLEAVED, UINT8, 1, 2, 2, small.data());
    NNData second(INTERLEAVED, UINT8, 1, 64, 64, large.data());
    ASSERT_NE(runner->Forward(first), nullptr);
    EXPECT_EQ(runner->GetPreparedInput()->data, runner->GetInputBuffer());
    const float* out = runner->Forward(second);
    ASSERT_NE(out, nullptr);
    EXPECT_FLOAT_EQ(*out, 0.2f);
    EXPECT_EQ(runner->GetPreparedInput()->width, 64);
    EXPECT_NE(runner->GetPreparedInput()->data, runner->GetInputBuffer());
    EXPECT_EQ(record.widths, (std::vector<int>{2, 64}));
}

TEST(DataPreparedRunner, UnconvertibleNetworkTypeLeavesThePluginBufferUntouched)
{
    Record record;
    DataPreparedModel model(std::make_unique<FakeModel>(record, EDataType(5), true));
    std::unique_ptr<INNRunner> runner(model.CreateRunner());
    auto* pluginBuffer = static_cast<float*>(runner->GetInputBuffer());
    pluginBuffer[0] = 42.0f;
    std::vector<unsigned char> image(4, 255);
    NNData input(INTERLEAVED, UINT8, 1, 2, 2, image.data());
    runner->Forward(input);
    EXPECT_EQ(pluginBuffer[0], 42.0f);

    Record record2;
    DataPreparedModel noBuffer(std::make_unique<FakeModel>(record2, EDataType(5), false));
    std::unique_ptr<INNRunner> runner2(noBuffer.CreateRunner());
    runner2->Forward(input);
    ASSERT_EQ(record2.inputs.size(), 1u);
    EXPECT_EQ(record2.inputs[0], nullptr);
}

TEST(DataPreparedRunner, InputWithoutExtentsIsRefusedBeforeAnythingIsPrepared)
{
    Record record;
    DataPreparedModel model(std::make_unique<FakeModel>(record, FLOAT32, false));
    std::unique_ptr<INNRunner> runner(model.CreateRunner());
    unsigned char pixel = 1;
    NNData input(INTERLEAVED, UINT8, 1, 0, 1, &pixel);
    testing::internal::CaptureStderr();
    EXPECT_EQ(runner->Forward(input), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Qettie: "), std::string::npos);
    EXPECT_TRUE(record.inputs.empty());
}

TEST(NNFrontend, DestroysRunnersBeforeTheModel)
{
    Record record;
    {
        std::unique_ptr<INNModel> plugin = std::make_unique<FakeModel>(record, FLOAT32, false);
        NNFrontend frontend(plugin);
        EXPECT_EQ(plugin, nullptr); // taken over
        EXPECT_TRUE(frontend.GetModel()->IsLoaded());
        EXPECT_NE(frontend.CreateRunner(), nullptr);
        EXPECT_NE(frontend.CreateRunner(), nullptr);
    }
    EXPECT_EQ(record.runnersDestroyed, 2);
    EXPECT_TRUE(record.modelDestroyed);
}

TEST(ForwardExpecting, ReportsAnOutputShorterThanExpected)
{
    Record record;
    DataPreparedModel model(std::make_unique<FakeModel>(record, FLOAT32, false));
    std::unique_ptr<INNRunner> runner(model.CreateRunner());
    std::vector<unsigned char> image(4, 255);
    NNData input(INTERLEAVED, UINT8, 1, 2, 2, image.data());
    EXPECT_NE(ForwardExpecting(model, *runner, input, 1), nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(ForwardExpecting(model, *runner, input, 16 * 3760), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Qettie: Network output holds 1 values, 60160 expected.\n");
    EXPECT_EQ(record.inputs.size(), 1u); // the short network was not even run
}
} // namespace NNDataTestsFile
