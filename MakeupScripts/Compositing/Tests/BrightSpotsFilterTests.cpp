// The lip-gloss filter: made by the factory for its template name, one CPU
// listener on its input whatever is reconnected, and each CPU frame turned
// into the two lip levels of its pass.
#include "MakeupScripts/Compositing/BrightSpotsGPUFilter.h"
#include "MakeupScripts/Compositing/Tests/CompositingFakes.h"
#include "MakeupScripts/Compositing/Tests/FakeCompositingScene.h"
#include "MakeupScripts/Generators/Tests/LipFixtures.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

// Its own namespace: test files share translation units in unity builds.
namespace BrightSpotsFilterTestsFile
{
using namespace tavrin::compositing;
using namespace tavrin::compositing::testing;
namespace lipgloss = tavrin::makeup::lipgloss;
using tavrin::makeup::testing::FakeLipPoints;

// The scene's tracker, there or not.
class Lookup final : public LipPointsLookup
{
public:
    const tavrin::makeup::LipPointSource* tracker = nullptr;
    int finds = 0;
    const tavrin::makeup::LipPointSource* Find() override
    {
        ++finds;
        return tracker;
    }
};

// Counts the CPU frames it hears.
struct Listener
{
    int events = 0;
    void OnCPU(IFilter*, const CPUFilterEventArgs&) { ++events; }
};

// A picture of one gray level, in a format.
CameraImagePtr Flat(ImageFormat format, uint8_t level)
{
    auto image = std::make_shared<OwnedImage>(64, 48, format);
    std::fill(image->Bytes().begin(), image->Bytes().end(), level);
    return image;
}

class BrightSpotsFilterTest : public ::testing::Test
{
protected:
    BrightSpotsFilterTest()
    {
        tavrin::makeup::testing::SyntheticLips(lips);
        lookup.tracker = &lips;
        std::string material(names::kFilterMaterialPrefix);
        material += names::kLipGlossFilter;
        world.graphics.AddMaterial(material);
        RegisterLipGlossFilter(factory, lookup, filler);
    }
    std::shared_ptr<BrightSpotsGPUFilter> Make(const FilterPtr& input)
    {
        MonoInputFilterPtr made =
            factory.Create("", FilterTemplate{std::string(names::kLipGlossFilter), {}}, input, nullptr, nullptr);
        return std::dynamic_pointer_cast<BrightSpotsGPUFilter>(made);
    }
    static float Level(BrightSpotsGPUFilter& filter, std::string_view name)
    {
        const NamedParameter* held = filter.FindInputManager()->Find(name);
        if (held == nullptr)
            return -1.0f;
        return std::static_pointer_cast<FloatParameter>(held->GetParameter())->Get();
    }

    CompositingWorld world;
    scaffoldfakes::FakeScene scene;
    ScreenFiller filler{scene};
    MonoInputFilterFactory factory{world.context, scene};
    FakeLipPoints lips;
    Lookup lookup;
    std::shared_ptr<SourceFilter> source = std::make_shared<SourceFilter>(world.context, world.objects, 1.0f);
};

TEST_F(BrightSpotsFilterTest, TheFactoryMakesItWithOneCpuAndOneGpuListenerOnItsInput)
{
    std::shared_ptr<BrightSpotsGPUFilter> gloss = Make(source);
    ASSERT_NE(gloss, nullptr);
    EXPECT_EQ(source->CPUListernersCount(), 1);
    EXPECT_EQ(source->GPUListernersCount(), 1);
    EXPECT_EQ(gloss->Inputs().size(), 1u);

    // Reconnecting moves both listeners; detaching takes them off.
    auto other = std::make_shared<SourceFilter>(world.context, world.objects, 2.0f);
    gloss->Connect(other);
    EXPECT_EQ(source->CPUListernersCount(), 0);
    EXPECT_EQ(other->CPUListernersCount(), 1);
    EXPECT_EQ(other->GPUListernersCount(), 1);
    const FilterPtr inputs[] = {other};
    gloss->DetachInput(inputs);
    EXPECT_EQ(other->CPUListernersCount(), 0);
    EXPECT_EQ(other->GPUListernersCount(), 0);

    gloss->Connect(source);
    gloss->Delete();
    EXPECT_EQ(source->CPUListernersCount(), 0);
    EXPECT_EQ(source->GPUListernersCount(), 0);
    // A frame after Delete reaches nothing (no listener is left to call).
    source->SendCPU(Flat(ImageFormat::RGBA, 255), true);
    EXPECT_EQ(lookup.finds, 0);

    // Destroyed without Delete: the listeners go with it.
    std::shared_ptr<BrightSpotsGPUFilter> second = Make(source);
    ASSERT_EQ(source->CPUListernersCount(), 1);
    second.reset();
    EXPECT_EQ(source->CPUListernersCount(), 0);
    EXPECT_EQ(source->GPUListernersCount(), 0);
}

// Each frame's levels in 0-1: the lip path's mean and brightest level,
// averaged over the frames measured; a frame without a face (no tracker or
// no track) sets both to 0 and adds nothing to the averages.
TEST_F(BrightSpotsFilterTest, EveryFrameSetsTheSmoothedLipLevels)
{
    std::shared_ptr<BrightSpotsGPUFilter> gloss = Make(source);
    ASSERT_NE(gloss, nullptr);
    source->SendCPU(Flat(ImageFormat::RGBA, 255), false);
    EXPECT_FLOAT_EQ(Level(*gloss, lipgloss::kAverageParameter), 1.0f);
    EXPECT_FLOAT_EQ(Level(*gloss, lipgloss::kMaximumParameter), 1.0f);
    const ParameterPtr first = gloss->FindInputManager()->Find(lipgloss::kAverageParameter)->GetParameter();

    source->SendCPU(Flat(ImageFormat::BGRA, 0), true);
    EXPECT_FLOAT_EQ(Level(*gloss, lipgloss::kAverageParameter), 0.5f);
    EXPECT_FLOAT_EQ(Level(*gloss, lipgloss::kMaximumParameter), 0.5f);
    // The pass keeps the same parameter object: a frame allocates nothing.
    EXPECT_EQ(gloss->FindInputManager()->Find(lipgloss::kAverageParameter)->GetParameter(), first);

    lookup.tracker = nullptr;
    source->SendCPU(Flat(ImageFormat::RGBA, 255), true);
    EXPECT_EQ(Level(*gloss, lipgloss::kAverageParameter), 0.0f);
    EXPECT_EQ(Level(*gloss, lipgloss::kMaximumParameter), 0.0f);
    lookup.tracker = &lips;
    lips.trackOk = false;
    source->SendCPU(Flat(ImageFormat::RGBA, 255), true);
    EXPECT_EQ(Level(*gloss, lipgloss::kMaximumParameter), 0.0f);

    // Back: the averages still hold the two frames measured before.
    lips.trackOk = true;
    source->SendCPU(Flat(ImageFormat::RGB, 102), true);
    EXPECT_NEAR(Level(*gloss, lipgloss::kAverageParameter), (255.0f + 0.0f + 102.0f) / 3.0f / 255.0f, 1e-5f);
    EXPECT_EQ(lookup.finds, 5);
    EXPECT_TRUE(world.log.errors.empty());
    gloss->Delete();
}

// A picture the analysis cannot read (a format without a texture format)
// is said once and leaves the levels as they were.
TEST_F(BrightSpotsFilterTest, AnUnreadablePictureIsSaidOnceAndChangesNothing)
{
    std::shared_ptr<BrightSpotsGPUFilter> gloss = Make(source);
    ASSERT_NE(gloss, nullptr);
    source->SendCPU(Flat(ImageFormat::RGBA, 51), false);
    ASSERT_FLOAT_EQ(Level(*gloss, lipgloss::kMaximumParameter), 0.2f);
    source->SendCPU(Flat(ImageFormat::ABGR, 255), false);
    source->SendCPU(Flat(ImageFormat::YUV, 255), false);
    EXPECT_FLOAT_EQ(Level(*gloss, lipgloss::kMaximumParameter), 0.2f);
    EXPECT_EQ(world.log.errors.size(), 1u);
    gloss->Delete();
}
// Behind a GPU pass the picture is read back for the lips only while a
// face is tracked: a frame without one reads nothing and still sets both
// levels to 0; with a face the read-back picture is measured.
TEST_F(BrightSpotsFilterTest, BehindAPassAFrameWithoutAFaceReadsNoPicture)
{
    FakeGameObject* camera = world.objects.Make("Pass", true);
    GameObject* plane = world.objects.InitializePlaneObject(camera, "tag", names::kFilterLayer);
    plane->GetRenderer()->SetMaterial(std::make_shared<FakeMaterial>("pass"));
    auto pass = std::make_shared<SingleInputGPUFilter>(world.context, camera, plane, source, nullptr,
                                                       std::span<const FilterParameterTemplate>());
    auto target = std::make_shared<FakeRenderTexture>(64, 48);
    std::fill(target->pixels.begin(), target->pixels.end(), uint8_t(255));
    pass->SetTarget(target);
    std::shared_ptr<BrightSpotsGPUFilter> gloss = Make(pass);
    ASSERT_NE(gloss, nullptr);
    ASSERT_EQ(pass->CPUListernersCount(), 1);
    const int readsBefore = world.graphics.targetReads;

    lips.trackOk = false;
    world.Render(camera->camera.get());
    EXPECT_EQ(world.graphics.targetReads, readsBefore) << "no read-back without a face";
    EXPECT_EQ(Level(*gloss, lipgloss::kAverageParameter), 0.0f);
    EXPECT_EQ(Level(*gloss, lipgloss::kMaximumParameter), 0.0f);
    lookup.tracker = nullptr;
    world.Render(camera->camera.get());
    EXPECT_EQ(world.graphics.targetReads, readsBefore);

    lookup.tracker = &lips;
    lips.trackOk = true;
    world.Render(camera->camera.get());
    EXPECT_EQ(world.graphics.targetReads, readsBefore + 1);
    EXPECT_FLOAT_EQ(Level(*gloss, lipgloss::kAverageParameter), 1.0f);
    EXPECT_FLOAT_EQ(Level(*gloss, lipgloss::kMaximumParameter), 1.0f);

    // Moved to another input, the demand goes with the listener.
    gloss->Connect(source);
    EXPECT_EQ(pass->CPUListernersCount(), 0);
    Listener plain;
    pass->AttachListener(CPUOutputPreparedEvent::Bind<&Listener::OnCPU>(&plain));
    lips.trackOk = false;
    world.Render(camera->camera.get());
    EXPECT_EQ(plain.events, 1) << "a listener without a demand is not held back by the gloss";
    EXPECT_TRUE(world.log.errors.empty());
    pass->DetachListener(CPUOutputPreparedEvent::Bind<&Listener::OnCPU>(&plain));
    gloss->Delete();
    pass->Delete();
}

// Behind a pass only the lips' box is read back, and the levels are those
// the whole picture gives: lips in the middle, on an edge, partly and
// wholly outside the picture, and no face. The pass's target holds noise
// with its bottom row first; the reference hears the same picture turned
// top row first, whole.
TEST_F(BrightSpotsFilterTest, TheLipsBoxAloneIsReadBackAndGivesTheWholePicturesLevels)
{
    constexpr int32_t kW = 64;
    constexpr int32_t kH = 48;
    struct Case
    {
        const char* name;
        float dx, dy; // the synthetic lips moved by, in picture fractions
        bool face;
    };
    const Case cases[] = {
        {"centre", 0.0f, 0.0f, true},          {"on the left edge", -0.30f, 0.0f, true},
        {"on the top edge", 0.0f, -0.50f, true}, {"partly below", 0.0f, 0.35f, true},
        {"partly right and above", 0.35f, -0.55f, true}, {"wholly outside", 1.2f, 0.0f, true},
        {"no face", 0.0f, 0.0f, false},
    };
    uint32_t state = 12345;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FakeLipPoints moved;
        tavrin::makeup::testing::SyntheticLips(moved);
        for (auto& [address, point] : moved.points)
            point = {point.x + c.dx, point.y + c.dy};
        moved.trackOk = c.face;
        lookup.tracker = &moved;

        FakeGameObject* camera = world.objects.Make(std::string("Pass ") + c.name, true);
        GameObject* plane = world.objects.InitializePlaneObject(camera, "tag", names::kFilterLayer);
        plane->GetRenderer()->SetMaterial(std::make_shared<FakeMaterial>("pass"));
        auto pass = std::make_shared<SingleInputGPUFilter>(world.context, camera, plane, source, nullptr,
                                                           std::span<const FilterParameterTemplate>());
        auto target = std::make_shared<FakeRenderTexture>(kW, kH);
        for (uint8_t& b : target->pixels)
            b = uint8_t((state = state * 1664525u + 1013904223u) >> 24);
        pass->SetTarget(target);
        std::shared_ptr<BrightSpotsGPUFilter> bounded = Make(pass);
        std::shared_ptr<BrightSpotsGPUFilter> reference = Make(source);
        ASSERT_TRUE(bounded && reference);
        const int readsBefore = world.graphics.targetReads;
        world.Render(camera->camera.get());
        if (c.face && c.dx < 1.0f)
        {
            ASSERT_EQ(world.graphics.targetReads, readsBefore + 1);
            const std::array<int32_t, 4> read = world.graphics.lastTargetRead;
            EXPECT_LT(int64_t(read[2]) * read[3], int64_t(kW) * kH / 2) << "only the lips' box is read";
        }
        else
            EXPECT_EQ(world.graphics.targetReads, readsBefore) << "no pixel of the lips' box in the picture: nothing read";
        auto whole = std::make_shared<OwnedImage>(kW, kH, ImageFormat::RGBA);
        const size_t row = size_t(kW) * 4;
        for (size_t y = 0; y < size_t(kH); ++y)
            std::copy_n(target->pixels.begin() + std::ptrdiff_t((kH - 1 - y) * row), row,
                        whole->Bytes().begin() + std::ptrdiff_t(y * row));
        // Only the reference hears this one: the bounded filter listens
        // to the pass.
        source->SendCPU(whole, true);
        EXPECT_EQ(Level(*bounded, lipgloss::kAverageParameter), Level(*reference, lipgloss::kAverageParameter));
        EXPECT_EQ(Level(*bounded, lipgloss::kMaximumParameter), Level(*reference, lipgloss::kMaximumParameter));
        if (c.face && c.dx < 1.0f)
        {
            EXPECT_GT(Level(*reference, lipgloss::kMaximumParameter), 0.0f) << "the lips were measured";
        }
        reference->Delete();
        bounded->Delete();
        pass->Delete();
    }
    lookup.tracker = &lips;
    EXPECT_TRUE(world.log.errors.empty());
}

// A picture dark in its middle columns and white in the outer quarters.
CameraImagePtr WhiteSides()
{
    auto image = std::make_shared<OwnedImage>(64, 48, ImageFormat::RGBA);
    std::span<uint8_t> bytes = image->Bytes();
    for (int32_t y = 0; y < 48; ++y)
        for (int32_t x = 0; x < 64; ++x)
            std::fill_n(bytes.begin() + (y * 64 + x) * 4, 4, uint8_t(x < 16 || x >= 48 ? 255 : 0));
    return image;
}

// A 4:3 camera image on a 3:4 screen: the fit shows the middle 9/16 of the
// image's width. A rendered picture (flagged cropped) has the lips spread
// wider than in the camera image, reaching the white sides; the camera
// image itself (not cropped) is read at the tracked positions, all dark.
TEST_F(BrightSpotsFilterTest, ARenderedPictureIsMeasuredWhereTheFitPutTheLips)
{
    filler.ImageWidth = filler.TexWidth = 640;
    filler.ImageHeight = filler.TexHeight = 480;
    scene.screenWidth = 480;
    scene.screenHeight = 640;
    std::shared_ptr<BrightSpotsGPUFilter> gloss = Make(source);
    ASSERT_NE(gloss, nullptr);
    source->SendCPU(WhiteSides(), false);
    EXPECT_EQ(Level(*gloss, lipgloss::kMaximumParameter), 0.0f) << "the camera image is not mapped";

    std::shared_ptr<BrightSpotsGPUFilter> behindAPass = Make(source);
    const FilterPtr inputs[] = {source};
    gloss->DetachInput(inputs);
    source->SendCPU(WhiteSides(), true);
    EXPECT_FLOAT_EQ(Level(*behindAPass, lipgloss::kMaximumParameter), 1.0f);
    const float average = Level(*behindAPass, lipgloss::kAverageParameter);
    EXPECT_GT(average, 0.0f);
    EXPECT_LT(average, 1.0f);
    EXPECT_TRUE(world.log.errors.empty());
    behindAPass->Delete();
    gloss->Delete();
}

// The framing the filler gives a rendered picture: centred, cut on the
// sides the image has too much of, past 0-1 where a fixed fit leaves the
// view uncovered; none before the sizes are known.
TEST_F(BrightSpotsFilterTest, TheFillersVisiblePartFollowsTheFit)
{
    EXPECT_FALSE(filler.VisibleImagePart().has_value());
    struct Row
    {
        int32_t screenWidth, screenHeight;
        FillStrategy strategy;
        float x, y, width, height;
    };
    // The image is 640 x 480 (4:3); the target is half the screen.
    const Row rows[] = {
        {480, 640, FillStrategy::FillScreen, 0.21875f, 0.0f, 0.5625f, 1.0f},
        {1280, 480, FillStrategy::FillScreen, 0.0f, 0.25f, 1.0f, 0.5f},
        {800, 600, FillStrategy::FillScreen, 0.0f, 0.0f, 1.0f, 1.0f},
        {1280, 480, FillStrategy::FillY, -0.5f, 0.0f, 2.0f, 1.0f},
        {480, 640, FillStrategy::FillX, 0.0f, -0.388889f, 1.0f, 1.777778f},
    };
    filler.ImageWidth = filler.TexWidth = 640;
    filler.ImageHeight = filler.TexHeight = 480;
    for (const Row& row : rows)
    {
        scene.screenWidth = row.screenWidth;
        scene.screenHeight = row.screenHeight;
        filler.fillStrategy = row.strategy;
        const std::optional<ImageRegion> part = filler.VisibleImagePart();
        ASSERT_TRUE(part.has_value()) << row.screenWidth << "x" << row.screenHeight;
        EXPECT_NEAR(part->x, row.x, 1e-5f) << row.screenWidth << "x" << row.screenHeight;
        EXPECT_NEAR(part->y, row.y, 1e-5f) << row.screenWidth << "x" << row.screenHeight;
        EXPECT_NEAR(part->width, row.width, 1e-5f) << row.screenWidth << "x" << row.screenHeight;
        EXPECT_NEAR(part->height, row.height, 1e-5f) << row.screenWidth << "x" << row.screenHeight;
    }
}
} // namespace BrightSpotsFilterTestsFile
