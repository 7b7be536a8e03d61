// The compositing's shaders and filters on the OpenGL ES device (Mesa),
// through the engine's materials and render textures: camera frames of
// every layout uploaded by the raw input filter and drawn by the copy
// material, read back through a GPU filter; each blend type, the colour
// pass and the blur at two radii against a CPU reference of the same
// operation over pseudo-random images, so a swapped channel, a flipped
// image or a wrong formula fails.
#include "MakeupScripts/Compositing/Blend.h"
#include "MakeupScripts/Compositing/RawInputFilter.h"
#include "MakeupScripts/Compositing/Tests/EngineGraphicsPorts.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Its own namespace: test files share translation units in unity builds.
namespace CompositingPixelTestsFile
{
using namespace tavrin::compositing;
using namespace tavrin::compositing::enginetest;
using tavrin::compositing::testing::CompositingWorld;
using tavrin::compositing::testing::FakeGameObject;
using tavrin::compositing::testing::SourceFilter;

constexpr int kSize = 64;

std::vector<uint8_t> RandomBytes(size_t count, uint32_t seed)
{
    std::vector<uint8_t> bytes(count);
    uint32_t state = seed * 2654435761u + 1u;
    for (uint8_t& b : bytes)
    {
        state = state * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(state >> 24);
    }
    return bytes;
}

// The largest per-channel difference, with the first pixel that has it.
struct Difference
{
    int largest = 0;
    size_t at = 0;
};

Difference Compare(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want)
{
    Difference d;
    for (size_t i = 0; i < std::min(got.size(), want.size()); ++i)
    {
        const int diff = std::abs(int(got[i]) - int(want[i]));
        if (diff > d.largest)
            d = {diff, i / 4};
    }
    return d;
}

class CompositingPixelTest : public EngineCompositingTest
{
protected:
    // Draws `reference`, then `candidate`, over the whole of `target` and
    // expects every byte the same: for a shader variant that must draw
    // exactly what its general form draws.
    // `candidateScale` is the candidate quad's (DrawQuad).
    void ExpectTheSameDrawing(EngineRenderTexture& target, EngineMaterial& reference, EngineMaterial& candidate,
                              float candidateScale = 2.0f)
    {
        DrawQuad(target, reference);
        const std::vector<uint8_t> want = ReadBack(target.GetWidth(), target.GetHeight());
        DrawQuad(target, candidate, true, candidateScale);
        const Difference d = Compare(ReadBack(target.GetWidth(), target.GetHeight()), want);
        EXPECT_EQ(d.largest, 0) << "pixel " << d.at << " (x " << d.at % size_t(target.GetWidth()) << ", y "
                                << d.at / size_t(target.GetWidth()) << ")";
    }

    // A blend's three inputs, every texel of each pseudo-random (seeds
    // `seed`, + 1, + 2), and their binding with the box on a blend material.
    struct BlendInputs
    {
        std::shared_ptr<EngineTexture2D> bottom, top, mask;
        void Bind(EngineMaterial& material, const Vector4& box) const
        {
            material.SetTexture(names::kMainTextureProperty, bottom);
            material.SetTexture(names::kTopTextureProperty, top);
            material.SetTexture(names::kMaskTextureProperty, mask);
            material.SetVector(names::kBoundingBoxProperty, box);
        }
    };
    BlendInputs MakeBlendInputs(uint32_t seed)
    {
        auto texture = [&](uint32_t offset) { return Keep(MakeTexture(kSize, kSize, RandomBytes(kSize * kSize * 4, seed + offset))); };
        return {texture(0), texture(1), texture(2)};
    }
    // A combine's base and area mask (seeds `seed`, + 1) and a folded
    // segment's inputs (`seed` - 10 on), pseudo-random, and the target of
    // the segment's own pass.
    struct CombineInputs
    {
        BlendInputs segment;
        std::shared_ptr<EngineTexture2D> base, area;
        std::shared_ptr<EngineRenderTexture> segmentTarget;
    };
    CombineInputs MakeCombineInputs(uint32_t seed)
    {
        return {MakeBlendInputs(seed - 10), Keep(MakeTexture(kSize, kSize, RandomBytes(kSize * kSize * 4, seed))),
                Keep(MakeTexture(kSize, kSize, RandomBytes(kSize * kSize * 4, seed + 1))),
                Keep(std::make_shared<EngineRenderTexture>(kSize, kSize))};
    }

    void SetUp() override
    {
        EngineCompositingTest::SetUp();
        if (HasFatalFailure())
            return;
        m_Graphics = std::make_unique<EngineGraphics>();
        m_World = std::make_unique<CompositingWorld>();
        m_Resources = std::make_unique<Resources>(*m_Graphics, m_World->log);
        RegisterMaterial(*m_Graphics, names::kCopyMaterial, "Tavrin/Compositing/Copy");
        m_Context = std::make_unique<CompositingContext>(
            CompositingContext{m_World->callbacks, m_World->objects, *m_Resources, *m_Graphics, m_World->log});
    }
    void TearDown() override
    {
        m_Context.reset();
        m_Resources.reset();
        m_World.reset();
        m_Graphics.reset();
        EngineCompositingTest::TearDown();
    }
    std::unique_ptr<EngineGraphics> m_Graphics;
    std::unique_ptr<CompositingWorld> m_World;
    std::unique_ptr<Resources> m_Resources;
    std::unique_ptr<CompositingContext> m_Context;
};

// ---- camera frames through the raw input ------------------------------------------------

struct Layout
{
    const char* name;
    ImageFormat format;
    // The RGBA the frame's pixel shows.
    std::function<std::array<uint8_t, 4>(const uint8_t*)> rgba;
};

const Layout kLayouts[] = {
    {"RGBA", ImageFormat::RGBA, [](const uint8_t* p) { return std::array<uint8_t, 4>{p[0], p[1], p[2], p[3]}; }},
    {"BGRA", ImageFormat::BGRA, [](const uint8_t* p) { return std::array<uint8_t, 4>{p[2], p[1], p[0], p[3]}; }},
    {"ARGB", ImageFormat::ARGB, [](const uint8_t* p) { return std::array<uint8_t, 4>{p[1], p[2], p[3], p[0]}; }},
    {"RGB", ImageFormat::RGB, [](const uint8_t* p) { return std::array<uint8_t, 4>{p[0], p[1], p[2], 255}; }},
    {"BGR", ImageFormat::BGR, [](const uint8_t* p) { return std::array<uint8_t, 4>{p[2], p[1], p[0], 255}; }},
    // A single-channel texture samples as red.
    {"Luminance", ImageFormat::Luminance, [](const uint8_t* p) { return std::array<uint8_t, 4>{p[0], 0, 0, 255}; }},
};

// The frame as the target shows it: camera rows run top first, texture rows
// bottom first, and the upload keeps the bytes as they are, so row y of the
// frame lands in row y of the target.
std::vector<uint8_t> Expected(const Layout& layout, const OwnedImage& frame)
{
    const ImagePlaneView plane = frame.GetPlane0();
    std::vector<uint8_t> rgba(size_t(plane.width) * plane.height * 4);
    for (int i = 0; i < plane.width * plane.height; ++i)
    {
        const auto px = layout.rgba(plane.data + size_t(i) * plane.bytesPerPixel);
        std::copy(px.begin(), px.end(), rgba.begin() + size_t(i) * 4);
    }
    return rgba;
}

struct ReadBackListener
{
    CameraImagePtr image;
    void On(IFilter*, const CPUFilterEventArgs& e) { image = e.Image(); }
};

// Both upload kinds: the readable texture filled by LoadRawTextureData +
// Apply, and the texture without a CPU copy filled straight from the
// frame's bytes. Each layout sends two frames of the same size, so the
// second one goes through the reused texture's update.
class CameraLayoutPixelTest : public CompositingPixelTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P(CameraLayoutPixelTest, EveryCameraLayoutIsUploadedAndReadBackTopRowFirst)
{
    m_Graphics->uploadWithoutCpuCopy = GetParam();
    auto raw = std::make_shared<RawInputFilter>(*m_Context, m_World->objects.Make("Video", true));
    // A copy filter behind the raw input, read back for a CPU listener.
    FakeGameObject* copyCamera = m_World->objects.Make("CopyFilter", true);
    GameObject* plane = m_World->objects.InitializePlaneObject(copyCamera, "tag", names::kFilterLayer);
    plane->GetRenderer()->SetMaterial(m_Resources->LoadMaterial(names::kCopyMaterial));
    auto copy = std::make_shared<SingleInputGPUFilter>(*m_Context, copyCamera, plane, raw, nullptr,
                                                       std::span<const FilterParameterTemplate>());
    ReadBackListener listener;
    copy->AttachListener(CPUOutputPreparedEvent::Bind<&ReadBackListener::On>(&listener));

    auto uploadTarget = Keep(std::make_shared<EngineRenderTexture>(kSize, kSize));
    auto copyTarget = Keep(std::make_shared<EngineRenderTexture>(kSize, kSize));
    ASSERT_TRUE(uploadTarget->IsCreated() && copyTarget->IsCreated());
    raw->SetTarget(uploadTarget);
    copy->SetTarget(copyTarget);
    auto* upload = static_cast<tavrin::compositing::testing::FakeCamera*>(raw->GetCPUFilter()->GetGPUFilter()->GetGameObject()->GetCamera());
    ASSERT_LT(upload->depth, copyCamera->camera->depth);

    uint32_t seed = 1;
    for (const Layout& layout : kLayouts)
    {
        std::shared_ptr<tavrin::compositing::Texture2D> firstTexture;
        for (int frameIndex = 0; frameIndex < 2; ++frameIndex)
        {
            auto frame = std::make_shared<OwnedImage>(kSize, kSize, layout.format);
            const std::vector<uint8_t> bytes = RandomBytes(frame->Bytes().size(), seed++);
            frame->SetBuffer(bytes.data(), bytes.size());
            raw->SetInputImage(frame);
            if (frameIndex == 0)
                firstTexture = raw->GetCPUFilter()->GetUploadTexture();
            else
                EXPECT_EQ(firstTexture, raw->GetCPUFilter()->GetUploadTexture()) << layout.name << ": the texture is reused";
            // Rendered in depth order: the upload camera, then the copy.
            Render(*m_World, upload);
            Render(*m_World, copyCamera->camera.get());

            const std::vector<uint8_t> want = Expected(layout, *frame);
            ASSERT_TRUE(::RenderTexture::SetActive(uploadTarget->Engine()));
            const std::vector<uint8_t> got = ReadBack(kSize, kSize);
            const Difference drawn = Compare(got, want);
            EXPECT_LE(drawn.largest, 1) << layout.name << " frame " << frameIndex << " drawn, pixel " << drawn.at << ": "
                                        << int(got[drawn.at * 4]) << " " << int(got[drawn.at * 4 + 1]) << " "
                                        << int(got[drawn.at * 4 + 2]) << " " << int(got[drawn.at * 4 + 3]) << " for "
                                        << int(want[drawn.at * 4]) << " " << int(want[drawn.at * 4 + 1]) << " "
                                        << int(want[drawn.at * 4 + 2]) << " " << int(want[drawn.at * 4 + 3]);

            ASSERT_NE(listener.image, nullptr) << layout.name;
            EXPECT_TRUE(listener.image->HasFormat(ImageFormat::RGBA));
            const ImagePlaneView back = listener.image->GetPlane0();
            ASSERT_EQ(back.size, want.size());
            // The read-back runs top row first, the target's rows bottom
            // first: these planes keep the frame's row y in texture row y,
            // so the image comes back with its rows in reverse.
            std::vector<uint8_t> wantBack(want.size());
            const size_t row = size_t(kSize) * 4;
            for (size_t y = 0; y < size_t(kSize); ++y)
                std::copy_n(want.begin() + std::ptrdiff_t((kSize - 1 - y) * row), row, wantBack.begin() + std::ptrdiff_t(y * row));
            const Difference read = Compare(std::vector<uint8_t>(back.data, back.data + back.size), wantBack);
            EXPECT_LE(read.largest, 1) << layout.name << " frame " << frameIndex << " read back, pixel " << read.at;
            listener.image.reset();
        }
        auto* engineTexture = dynamic_cast<EngineTexture2D*>(firstTexture.get());
        ASSERT_NE(engineTexture, nullptr);
        // Without a CPU copy the texture holds no pixels at all.
        EXPECT_EQ(!GetParam(), engineTexture->Engine()->HasCpuPixels()) << layout.name;
    }
    copy->Delete();
    raw->Delete();
}

INSTANTIATE_TEST_SUITE_P(UploadKinds, CameraLayoutPixelTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Direct" : "ThroughCpuCopy"; });

// A CPU listener that reads only a rect of its input's picture.
struct RectListener final : ReadBackDemand
{
    std::optional<PictureRect> rect;
    std::vector<CameraImagePtr> images; // all kept, so each render fills a new one
    bool WantsPicture() override { return true; }
    void PictureSkipped() override {}
    std::optional<PictureRect> RectRead(int32_t, int32_t) override { return rect; }
    void On(IFilter*, const CPUFilterEventArgs& e) { images.push_back(e.Image()); }
};

// A frame of four quadrant colours (top bits) over noise (low bits), so a
// flipped, mirrored or shifted read-back shows. The read-back of a bounded
// demand holds exactly the whole read-back's bytes inside the rect: rects
// inside, on edges, partly outside, and one row or column wide, each read by
// a filter of its own so no read-back texture of an earlier case is reused.
TEST_F(CompositingPixelTest, ABoundedReadBackHoldsTheWholeReadBacksBytesInsideItsRect)
{
    constexpr int32_t kW = 80;
    constexpr int32_t kH = 48;
    auto raw = std::make_shared<RawInputFilter>(*m_Context, m_World->objects.Make("Video", true));
    auto uploadTarget = Keep(std::make_shared<EngineRenderTexture>(kW, kH));
    auto copyTarget = Keep(std::make_shared<EngineRenderTexture>(kW, kH));
    ASSERT_TRUE(uploadTarget->IsCreated() && copyTarget->IsCreated());
    raw->SetTarget(uploadTarget);
    auto frame = std::make_shared<OwnedImage>(kW, kH, ImageFormat::RGBA);
    const std::vector<uint8_t> noise = RandomBytes(frame->Bytes().size(), 7);
    const std::array<std::array<uint8_t, 3>, 4> quadrant = {{{192, 0, 0}, {0, 192, 0}, {0, 0, 192}, {192, 192, 192}}};
    auto quadrantOf = [&](int32_t x, int32_t y) { return size_t((y < kH / 2 ? 0 : 2) + (x < kW / 2 ? 0 : 1)); };
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x)
        {
            uint8_t* px = frame->Bytes().data() + (size_t(y) * kW + size_t(x)) * 4;
            for (size_t c = 0; c < 3; ++c)
                px[c] = uint8_t(quadrant[quadrantOf(x, y)][c] | (noise[(size_t(y) * kW + size_t(x)) * 4 + c] & 0x3F));
            px[3] = 255;
        }
    auto* upload = static_cast<tavrin::compositing::testing::FakeCamera*>(
        raw->GetCPUFilter()->GetGPUFilter()->GetGameObject()->GetCamera());

    int copies = 0;
    // One render of a new copy filter read back for `listener`: the frame
    // is sent and uploaded once the copy listens to the raw input.
    auto readBack = [&](RectListener& listener) {
        FakeGameObject* copyCamera = m_World->objects.Make("CopyFilter" + std::to_string(copies++), true);
        GameObject* plane = m_World->objects.InitializePlaneObject(copyCamera, "tag", names::kFilterLayer);
        plane->GetRenderer()->SetMaterial(m_Resources->LoadMaterial(names::kCopyMaterial));
        auto copy = std::make_shared<SingleInputGPUFilter>(*m_Context, copyCamera, plane, raw, nullptr,
                                                           std::span<const FilterParameterTemplate>());
        copy->SetTarget(copyTarget);
        copy->AttachListener(CPUOutputPreparedEvent::Bind<&RectListener::On>(&listener));
        copy->AddReadBackDemand(listener);
        raw->SetInputImage(frame);
        Render(*m_World, upload);
        Render(*m_World, copyCamera->camera.get());
        copy->RemoveReadBackDemand(listener);
        copy->DetachListener(CPUOutputPreparedEvent::Bind<&RectListener::On>(&listener));
        copy->Delete();
    };

    RectListener whole;
    readBack(whole);
    ASSERT_EQ(whole.images.size(), 1u);
    const ImagePlaneView all = whole.images[0]->GetPlane0();
    ASSERT_EQ(all.size, size_t(kW) * kH * 4);
    // Top row first, as the frame's rows land reversed (see the layouts'
    // test): the image's row y shows the frame's row kH - 1 - y.
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x)
            for (size_t c = 0; c < 4; ++c)
            {
                const int want = frame->Bytes()[(size_t(kH - 1 - y) * kW + size_t(x)) * 4 + c];
                const int got = all.data[(size_t(y) * kW + size_t(x)) * 4 + c];
                ASSERT_LE(std::abs(got - want), 1) << "x " << x << " y " << y << " channel " << c;
            }
    EXPECT_EQ(all.data[0] & 0xC0, 0) << "the image's top left shows the frame's bottom left (blue)";
    EXPECT_EQ(all.data[2] & 0xC0, 192);

    struct Case
    {
        PictureRect rect;
        PictureRect inside; // the rect clipped to the picture
    };
    const Case cases[] = {
        {{8, 8, 32, 32}, {8, 8, 32, 32}},       // inside, the read-back block exactly the rect
        {{40, 16, 40, 32}, {40, 16, 40, 32}},   // the bottom right corner
        {{0, 0, kW, 1}, {0, 0, kW, 1}},         // the top row
        {{17, 0, 1, kH}, {17, 0, 1, kH}},       // one column
        {{70, 40, 30, 30}, {70, 40, 10, 8}},    // partly outside right and below
        {{-5, -3, 12, 9}, {0, 0, 7, 6}},        // partly outside left and above
        {{3, 5, 33, 33}, {3, 5, 33, 33}},       // one past a block step
    };
    for (const Case& c : cases)
    {
        RectListener bounded;
        bounded.rect = c.rect;
        readBack(bounded);
        ASSERT_EQ(bounded.images.size(), 1u);
        const ImagePlaneView part = bounded.images[0]->GetPlane0();
        ASSERT_EQ(part.size, all.size) << "the image is the whole picture's size";
        for (int32_t y = c.inside.y; y < c.inside.y + c.inside.height; ++y)
            for (int32_t x = c.inside.x; x < c.inside.x + c.inside.width; ++x)
            {
                const size_t at = (size_t(y) * kW + size_t(x)) * 4;
                ASSERT_TRUE(std::equal(part.data + at, part.data + at + 4, all.data + at))
                    << "rect " << c.rect.x << "," << c.rect.y << " " << c.rect.width << "x" << c.rect.height
                    << ": pixel x " << x << " y " << y;
            }
    }

    // An empty rect reads nothing but still hands a picture on.
    RectListener empty;
    empty.rect = PictureRect{200, 200, 4, 4};
    readBack(empty);
    EXPECT_EQ(empty.images.size(), 1u);
    EXPECT_TRUE(m_World->log.errors.empty());
    raw->Delete();
}

// The engine reads a rect of the active target straight into the caller's
// image, top row first: the same bytes as the former path (the rect read
// into a readable texture, then its rows copied into the image in
// reverse), over a target of four quadrant colours (top bits) and noise
// (low bits), for rects on each edge and corner, one row or column wide,
// and the whole target. No byte outside the rect changes; bad arguments
// are refused with the engine's error and write nothing.
TEST_F(CompositingPixelTest, AReadIntoTheCallersImageHoldsTheBytesOfTheTextureReadAndItsFlippedCopy)
{
    constexpr int32_t kW = 80;
    constexpr int32_t kH = 48;
    constexpr size_t kRow = size_t(kW) * 4;
    std::vector<uint8_t> picture = RandomBytes(size_t(kW) * kH * 4, 11);
    const std::array<std::array<uint8_t, 3>, 4> quadrant = {{{192, 0, 0}, {0, 192, 0}, {0, 0, 192}, {192, 192, 192}}};
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x)
        {
            uint8_t* px = picture.data() + size_t(y) * kRow + size_t(x) * 4;
            const auto& colour = quadrant[size_t((y < kH / 2 ? 0 : 2) + (x < kW / 2 ? 0 : 1))];
            for (size_t c = 0; c < 3; ++c)
                px[c] = uint8_t(colour[c] | (px[c] & 0x3F));
        }
    auto target = Keep(std::make_shared<EngineRenderTexture>(kW, kH));
    auto copy = Keep(MakeMaterial("Tavrin/Compositing/Copy"));
    copy->SetTexture(names::kMainTextureProperty, Keep(MakeTexture(kW, kH, picture)));
    DrawQuad(*target, *copy);
    ASSERT_EQ(ReadBack(kW, kH), picture) << "the target shows the picture";

    // The former path into an image poisoned with `poison`.
    auto formerRead = [&](const PictureRect& rect, uint8_t poison) {
        std::vector<uint8_t> image(size_t(kW) * kH * 4, poison);
        const int32_t bottomRow = kH - (rect.y + rect.height);
        EngineTexture2D block(rect.width, rect.height, kTextureRGBA32, false);
        block.Engine()->ReadPixels(0, rect.x, bottomRow, rect.width, rect.height, 0, 0, false, false);
        std::vector<uint8_t> bytes;
        block.GetRawTextureData(bytes);
        const size_t blockRow = size_t(rect.width) * 4;
        for (int32_t r = 0; r < rect.height; ++r)
            std::copy_n(bytes.begin() + std::ptrdiff_t(size_t(r) * blockRow), blockRow,
                        image.begin() + std::ptrdiff_t(size_t(kH - 1 - (bottomRow + r)) * kRow + size_t(rect.x) * 4));
        return image;
    };
    auto read = [&](const PictureRect& rect, std::vector<uint8_t>& image) {
        const std::span<uint8_t> at = std::span<uint8_t>(image).subspan(size_t(rect.y) * kRow + size_t(rect.x) * 4);
        return m_Graphics->ReadActiveTargetTopFirst(rect.x, kH - (rect.y + rect.height), rect.width, rect.height, at, kRow);
    };

    const PictureRect rects[] = {
        {0, 0, kW, kH},          // the whole target
        {0, 10, 9, 20},          // on the left edge
        {71, 10, 9, 20},         // on the right edge
        {20, 0, 30, 7},          // on the top row
        {20, 41, 30, 7},         // on the bottom row
        {0, 0, 1, 1},            // the top left pixel
        {kW - 13, kH - 11, 13, 11}, // the bottom right corner
        {17, 0, 1, kH},          // one column
        {0, 29, kW, 1},          // one row
        {30, 14, 24, 20},        // across the four quadrants
    };
    for (const PictureRect& rect : rects)
    {
        SCOPED_TRACE(::testing::Message() << "rect " << rect.x << "," << rect.y << " " << rect.width << "x" << rect.height);
        const std::vector<uint8_t> want = formerRead(rect, 0xA5);
        std::vector<uint8_t> got(want.size(), 0xA5);
        ASSERT_TRUE(read(rect, got));
        ASSERT_EQ(got, want);
        // Not merely the poison twice: the rect's top left is the picture's.
        const size_t first = size_t(rect.y) * kRow + size_t(rect.x) * 4;
        EXPECT_TRUE(std::equal(got.begin() + std::ptrdiff_t(first), got.begin() + std::ptrdiff_t(first + 4),
                               picture.begin() + std::ptrdiff_t(size_t(kH - 1 - rect.y) * kRow + size_t(rect.x) * 4)));
    }

    struct Bad
    {
        const char* name;
        int32_t x, bottomRow, width, height;
        size_t size;     // the destination's bytes (from the image's first)
        size_t rowBytes;
        bool null = false;
    };
    const size_t whole = size_t(kW) * kH * 4;
    const Bad bad[] = {
        {"a null destination", 0, 0, 4, 4, whole, kRow, true},
        {"a destination one byte short", 0, 0, kW, kH, whole - 1, kRow},
        {"a short destination of a rect's rows", 10, 5, 8, 8, 7 * kRow + 8 * 4 - 1, kRow},
        {"rows shorter than the rect's", 0, 0, 8, 2, whole, 8 * 4 - 1},
        {"past the right edge", kW - 3, 0, 4, 4, whole, kRow},
        {"past the top", 0, kH - 3, 4, 4, whole, kRow},
        {"left of the target", -1, 0, 4, 4, whole, kRow},
        {"below the target", 0, -1, 4, 4, whole, kRow},
        {"an empty rect", 0, 0, 0, 4, whole, kRow},
        {"a negative height", 0, 0, 4, -2, whole, kRow},
        {"a rect far outside", INT32_MAX - 1, INT32_MAX - 1, 4, 4, whole, kRow},
    };
    for (const Bad& b : bad)
    {
        SCOPED_TRACE(b.name);
        std::vector<uint8_t> image(whole, 0x5A);
        ScopedLogCapture log;
        const std::span<uint8_t> destination = b.null ? std::span<uint8_t>() : std::span<uint8_t>(image).first(b.size);
        EXPECT_FALSE(m_Graphics->ReadActiveTargetTopFirst(b.x, b.bottomRow, b.width, b.height, destination, b.rowBytes));
        EXPECT_TRUE(log.Contains("ReadPixels")) << "the engine says why";
        EXPECT_TRUE(std::all_of(image.begin(), image.end(), [](uint8_t v) { return v == 0x5A; })) << "nothing written";
    }
}

// The planar layouts phone cameras deliver, uploaded through the raw input
// and drawn on the device, against OpenCV's own conversion of the same
// planes (the planes given apart, as a camera's buffers may be).
TEST_F(CompositingPixelTest, PlanarCameraLayoutsAreShownAsOpenCvConvertsThem)
{
    auto raw = std::make_shared<RawInputFilter>(*m_Context, m_World->objects.Make("Video", true));
    FakeGameObject* copyCamera = m_World->objects.Make("CopyFilter", true);
    GameObject* plane = m_World->objects.InitializePlaneObject(copyCamera, "tag", names::kFilterLayer);
    plane->GetRenderer()->SetMaterial(m_Resources->LoadMaterial(names::kCopyMaterial));
    auto copy = std::make_shared<SingleInputGPUFilter>(*m_Context, copyCamera, plane, raw, nullptr,
                                                       std::span<const FilterParameterTemplate>());
    auto uploadTarget = Keep(std::make_shared<EngineRenderTexture>(kSize, kSize));
    auto copyTarget = Keep(std::make_shared<EngineRenderTexture>(kSize, kSize));
    ASSERT_TRUE(uploadTarget->IsCreated() && copyTarget->IsCreated());
    raw->SetTarget(uploadTarget);
    copy->SetTarget(copyTarget);
    auto* upload = static_cast<tavrin::compositing::testing::FakeCamera*>(raw->GetCPUFilter()->GetGPUFilter()->GetGameObject()->GetCamera());

    uint32_t seed = 7;
    for (ImageFormat format : {ImageFormat::YUV2, ImageFormat::YUV})
    {
        SCOPED_TRACE(FormatName(format));
        auto frame = std::make_shared<OwnedPlanarImage>(kSize, kSize, format);
        std::vector<std::vector<uint8_t>> planes;
        for (int index = 0; index < PlaneCount(format); ++index)
        {
            planes.push_back(RandomBytes(frame->GetPlane(index).size, seed++));
            std::copy(planes.back().begin(), planes.back().end(), frame->PlaneBytes(index));
        }
        cv::Mat reference;
        const cv::Mat y(kSize, kSize, CV_8UC1, planes[0].data());
        if (format == ImageFormat::YUV2)
            cv::cvtColorTwoPlane(y, cv::Mat(kSize / 2, kSize / 2, CV_8UC2, planes[1].data()), reference,
                                 cv::COLOR_YUV2RGBA_NV12);
        else
        {
            std::vector<uint8_t> block = planes[0];
            block.insert(block.end(), planes[1].begin(), planes[1].end());
            block.insert(block.end(), planes[2].begin(), planes[2].end());
            cv::cvtColor(cv::Mat(kSize + kSize / 2, kSize, CV_8UC1, block.data()), reference, cv::COLOR_YUV2RGBA_I420);
        }
        const std::vector<uint8_t> want(reference.data, reference.data + reference.total() * reference.elemSize());

        raw->SetInputImage(frame);
        Render(*m_World, upload);
        Render(*m_World, copyCamera->camera.get());
        ASSERT_TRUE(::RenderTexture::SetActive(uploadTarget->Engine()));
        const std::vector<uint8_t> got = ReadBack(kSize, kSize);
        const Difference drawn = Compare(got, want);
        EXPECT_LE(drawn.largest, 1) << "pixel " << drawn.at << ": " << int(got[drawn.at * 4]) << " "
                                    << int(got[drawn.at * 4 + 1]) << " " << int(got[drawn.at * 4 + 2]) << " for "
                                    << int(want[drawn.at * 4]) << " " << int(want[drawn.at * 4 + 1]) << " "
                                    << int(want[drawn.at * 4 + 2]);
    }
    copy->Delete();
    raw->Delete();
}

// ---- blends, colour and blur against a CPU reference ------------------------------------

float Lum(const std::array<float, 3>& c)
{
    return 0.3f * c[0] + 0.59f * c[1] + 0.11f * c[2];
}

std::array<float, 3> BlendOp(const std::string& type, const std::array<float, 3>& b, const std::array<float, 3>& t)
{
    std::array<float, 3> r{};
    if (type == "color")
    {
        const float d = Lum(b) - Lum(t);
        std::array<float, 3> c = {t[0] + d, t[1] + d, t[2] + d};
        const float l = Lum(c);
        const float n = std::min({c[0], c[1], c[2]});
        const float x = std::max({c[0], c[1], c[2]});
        for (float& v : c)
        {
            if (n < 0.0f)
                v = l + (v - l) * l / std::max(l - n, 1e-6f);
        }
        for (float& v : c)
        {
            if (x > 1.0f)
                v = l + (v - l) * (1.0f - l) / std::max(x - l, 1e-6f);
        }
        return c;
    }
    for (int i = 0; i < 3; ++i)
    {
        const float bb = b[i], tt = t[i];
        if (type == "normal")
            r[i] = tt;
        else if (type == "multiply")
            r[i] = bb * tt;
        else if (type == "screen")
            r[i] = 1.0f - (1.0f - bb) * (1.0f - tt);
        else if (type == "overlay")
            r[i] = bb < 0.5f ? 2.0f * bb * tt : 1.0f - 2.0f * (1.0f - bb) * (1.0f - tt);
        else if (type == "softlight")
        {
            if (tt <= 0.5f)
                r[i] = bb - (1.0f - 2.0f * tt) * bb * (1.0f - bb);
            else
            {
                const float d = bb <= 0.25f ? ((16.0f * bb - 12.0f) * bb + 4.0f) * bb : std::sqrt(bb);
                r[i] = bb + (2.0f * tt - 1.0f) * (d - bb);
            }
        }
    }
    return r;
}

uint8_t ToByte(float v)
{
    return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

TEST_F(CompositingPixelTest, EachBlendTypeMatchesItsCpuReference)
{
    const std::vector<uint8_t> bottom = RandomBytes(kSize * kSize * 4, 11);
    const std::vector<uint8_t> top = RandomBytes(kSize * kSize * 4, 12);
    const std::vector<uint8_t> mask = RandomBytes(kSize * kSize * 4, 13);
    auto bottomTexture = Keep(MakeTexture(kSize, kSize, bottom));
    auto topTexture = Keep(MakeTexture(kSize, kSize, top));
    auto maskTexture = Keep(MakeTexture(kSize, kSize, mask));
    auto target = Keep(std::make_shared<EngineRenderTexture>(kSize, kSize));
    const Vector4 box{0.2f, 0.3f, 0.8f, 0.9f};

    for (const std::string type : {"normal", "multiply", "overlay", "softlight", "screen", "color"})
    {
        auto material = Keep(MakeMaterial("Tavrin/Compositing/Blend_" + type));
        material->SetTexture(names::kMainTextureProperty, bottomTexture);
        material->SetTexture(names::kTopTextureProperty, topTexture);
        material->SetTexture(names::kMaskTextureProperty, maskTexture);
        material->SetVector(names::kBoundingBoxProperty, box);
        DrawQuad(*target, *material);
        const std::vector<uint8_t> got = ReadBack(kSize, kSize);

        std::vector<uint8_t> want(got.size());
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
            {
                const size_t i = (size_t(y) * kSize + x) * 4;
                const float u = (x + 0.5f) / kSize, v = (y + 0.5f) / kSize;
                const bool inside = u >= box.x && v >= box.y && u <= box.z && v <= box.w;
                const float weight = inside ? mask[i + 3] / 255.0f : 0.0f;
                const std::array<float, 3> b = {bottom[i] / 255.0f, bottom[i + 1] / 255.0f, bottom[i + 2] / 255.0f};
                const std::array<float, 3> t = {top[i] / 255.0f, top[i + 1] / 255.0f, top[i + 2] / 255.0f};
                const std::array<float, 3> op = BlendOp(type, b, t);
                for (int c = 0; c < 3; ++c)
                    want[i + c] = ToByte(b[c] + (std::clamp(op[c], 0.0f, 1.0f) - b[c]) * weight);
                want[i + 3] = bottom[i + 3];
            }
        const Difference d = Compare(got, want);
        EXPECT_LE(d.largest, 2) << type << ", pixel " << d.at << " (x " << d.at % kSize << ", y " << d.at / kSize << ")";
    }
}

// A pass that draws a screen plane over its box leaves out its clear: what
// the target held there must not show. Every compositing shader (each
// variant), its every texture pseudo-random, drawn over the whole target
// once after the passes' own clear (transparent black) and once with no
// clear over each of two poisons: an opaque colour with the far depth and
// a translucent one with the near depth and another stencil, so blending,
// a discard, a colour mask or a depth or stencil test would show as a
// changed byte. The bytes must be the same.
TEST_F(CompositingPixelTest, NoCompositingShaderReadsWhatItsTargetHeld)
{
    constexpr std::string_view kCompositing = "Tavrin/Compositing/";
    auto target = Keep(std::make_shared<EngineRenderTexture>(kSize, kSize));
    struct Poison
    {
        ColorRGBAf colour;
        float depth;
        uint32_t stencil;
    };
    const Poison poisons[] = {{ColorRGBAf(1.0f, 0.0f, 1.0f, 1.0f), 1.0f, 0x00}, {ColorRGBAf(0.0f, 0.6f, 0.2f, 0.4f), 0.0f, 0xA5}};
    int checked = 0;
    for (const ShaderPackShader& shader : PackedSource().shaders)
    {
        if (std::string_view(shader.name).substr(0, kCompositing.size()) != kCompositing)
            continue;
        SCOPED_TRACE(shader.name);
        auto material = Keep(MakeMaterial(shader.name));
        uint32_t seed = 71;
        for (const ShaderPackSubShader& sub : shader.subShaders)
            for (const ShaderPackPass& pass : sub.passes)
                for (const ShaderPackPass::Texture& texture : pass.textures)
                    material->SetTexture(texture.name, Keep(MakeTexture(kSize, kSize, RandomBytes(kSize * kSize * 4, ++seed))));
        DrawQuad(*target, *material);
        const std::vector<uint8_t> want = ReadBack(kSize, kSize);
        for (const Poison& poison : poisons)
        {
            ASSERT_TRUE(::RenderTexture::SetActive(target->Engine()));
            m_Device->SetViewport(RectInt(0, 0, kSize, kSize));
            m_Device->Clear(kGfxClearAll, poison.colour, poison.depth, poison.stencil);
            DrawQuad(*target, *material, false);
            const Difference d = Compare(ReadBack(kSize, kSize), want);
            EXPECT_EQ(d.largest, 0) << "over the poison of alpha " << poison.colour.a << ": pixel " << d.at << " (x " << d.at % kSize
                                    << ", y " << d.at / kSize << ")";
        }
        ++checked;
    }
    // The shaders' list is the data folder's: the plane passes' all there.
    EXPECT_GE(checked, 20);
}

TEST_F(CompositingPixelTest, ColourPassIsTextureTimesColour)
{
    const std::vector<uint8_t> texels = RandomBytes(kSize * kSize * 4, 21);
    auto texture = Keep(MakeTexture(kSize, kSize, texels));
    auto target = Keep(std::make_shared<EngineRenderTexture>(kSize, kSize));
    auto material = Keep(MakeMaterial("Tavrin/Compositing/Color"));
    const Color colour{0.8f, 0.25f, 0.5f, 0.6f};
    material->SetTexture(names::kMainTextureProperty, texture);
    material->SetColor(names::kColorProperty, colour);
    DrawQuad(*target, *material);
    const std::vector<uint8_t> got = ReadBack(kSize, kSize);
    std::vector<uint8_t> want(got.size());
    const float c[4] = {colour.r, colour.g, colour.b, colour.a};
    for (size_t i = 0; i < want.size(); ++i)
        want[i] = ToByte(texels[i] / 255.0f * c[i % 4]);
    const Difference d = Compare(got, want);
    EXPECT_LE(d.largest, 2) << "pixel " << d.at;
}

// The blur is two passes, along x into a texture of its own, then along y:
// together the box blur (the one rounding in between costs at most a level).
TEST_F(CompositingPixelTest, BlurAtTwoRadiiMatchesABoxBlurWithClampedEdges)
{
    const std::vector<uint8_t> texels = RandomBytes(kSize * kSize * 4, 31);
    auto texture = Keep(MakeTexture(kSize, kSize, texels));
    auto between = Keep(std::make_shared<EngineRenderTexture>(kSize, kSize));
    auto target = Keep(std::make_shared<EngineRenderTexture>(kSize, kSize));
    // The shaders' own radii, and the blur filter template's parameter
    // "radius" set on the material by its name, as filter parameters are.
    struct Case
    {
        std::string shader;
        int radius;
        bool set;
    };
    for (const Case& blur : {Case{"Tavrin/Compositing/Blur Small", 2, false}, Case{"Tavrin/Compositing/Blur Large", 5, false},
                             Case{"Tavrin/Compositing/Blur Small", 1, true}})
    {
        const std::string& shader = blur.shader;
        const int radius = blur.radius;
        auto alongX = Keep(MakeMaterial(shader));
        auto alongY = Keep(MakeMaterial(shader));
        alongX->SetTexture(names::kMainTextureProperty, texture);
        alongY->SetTexture(names::kMainTextureProperty, between);
        alongY->SetFloat(names::kBlurAxisProperty, 1.0f);
        if (blur.set)
            for (auto* material : {alongX.get(), alongY.get()})
                material->SetFloat("radius", float(radius));
        DrawQuad(*between, *alongX);
        DrawQuad(*target, *alongY);
        const std::vector<uint8_t> got = ReadBack(kSize, kSize);
        std::vector<uint8_t> want(got.size());
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
                for (int c = 0; c < 4; ++c)
                {
                    float sum = 0.0f;
                    for (int dy = -radius; dy <= radius; ++dy)
                        for (int dx = -radius; dx <= radius; ++dx)
                        {
                            const int sx = std::clamp(x + dx, 0, kSize - 1), sy = std::clamp(y + dy, 0, kSize - 1);
                            sum += texels[(size_t(sy) * kSize + sx) * 4 + c] / 255.0f;
                        }
                    const float side = float(2 * radius + 1);
                    want[(size_t(y) * kSize + x) * 4 + c] = ToByte(sum / (side * side));
                }
        const Difference d = Compare(got, want);
        EXPECT_LE(d.largest, 1) << shader << ", pixel " << d.at << " off by " << d.largest;
    }
}
// A combine that reads a blur's x pass and does the y axis itself
// (_TopBlur) shows what the combine over the blur's own y pass shows: the
// same taps, clamped edges and 8-bit rounding of the blurred top. Radii
// from none to the widest, over a box that reaches the texture's edges.
TEST_F(CompositingPixelTest, TheNormalBlendBlursItsTopAlongYAsTheBlursOwnSecondPassDoes)
{
    const std::vector<uint8_t> texels = RandomBytes(kSize * kSize * 4, 41);
    const std::vector<uint8_t> bottom = RandomBytes(kSize * kSize * 4, 42);
    const std::vector<uint8_t> mask = RandomBytes(kSize * kSize * 4, 43);
    auto texture = Keep(MakeTexture(kSize, kSize, texels));
    auto bottomTexture = Keep(MakeTexture(kSize, kSize, bottom));
    auto maskTexture = Keep(MakeTexture(kSize, kSize, mask));
    auto alongXTarget = Keep(std::make_shared<EngineRenderTexture>(kSize, kSize));
    auto alongYTarget = Keep(std::make_shared<EngineRenderTexture>(kSize, kSize));
    auto target = Keep(std::make_shared<EngineRenderTexture>(kSize, kSize));
    const Vector4 box{0.0f, 0.1f, 1.0f, 1.0f};
    for (const float radius : {0.0f, 1.0f, 2.0f, 2.4f, 3.0f, 8.0f})
    {
        SCOPED_TRACE(radius);
        auto alongX = Keep(MakeMaterial("Tavrin/Compositing/Blur Small"));
        auto alongY = Keep(MakeMaterial("Tavrin/Compositing/Blur Small"));
        alongX->SetTexture(names::kMainTextureProperty, texture);
        alongY->SetTexture(names::kMainTextureProperty, alongXTarget);
        alongY->SetFloat(names::kBlurAxisProperty, 1.0f);
        for (auto* material : {alongX.get(), alongY.get()})
            material->SetFloat("radius", radius);
        DrawQuad(*alongXTarget, *alongX);
        DrawQuad(*alongYTarget, *alongY);

        auto combine = Keep(MakeMaterial("Tavrin/Compositing/Blend_normal"));
        combine->SetTexture(names::kMainTextureProperty, bottomTexture);
        combine->SetTexture(names::kMaskTextureProperty, maskTexture);
        combine->SetVector(names::kBoundingBoxProperty, box);
        combine->SetTexture(names::kTopTextureProperty, alongYTarget);
        DrawQuad(*target, *combine);
        const std::vector<uint8_t> separate = ReadBack(kSize, kSize);

        combine->SetTexture(names::kTopTextureProperty, alongXTarget);
        combine->SetFloat(names::kTopBlurProperty, 1.0f);
        combine->SetFloat(names::kTopBlurRadiusProperty, radius);
        DrawQuad(*target, *combine);
        const std::vector<uint8_t> folded = ReadBack(kSize, kSize);

        const Difference d = Compare(folded, separate);
        EXPECT_LE(d.largest, 1) << "pixel " << d.at << " (x " << d.at % kSize << ", y " << d.at / kSize << ")";
        // The blur shows: the folded top is not the x pass as it is.
        combine->SetFloat(names::kTopBlurProperty, 0.0f);
        DrawQuad(*target, *combine);
        if (radius >= 1.0f)
        {
            EXPECT_GT(Compare(ReadBack(kSize, kSize), separate).largest, 8);
        }
    }
}

// A segment blend followed by a blur that only it feeds draws the blur's x
// pass of its own picture itself (the blend's variant for the blur's
// radius): what the blend and the blur's x pass draw one after the other,
// over inputs whose every texel differs, a box whose edges cut the picture
// and the picture's own edges, where both clamp.
TEST_F(CompositingPixelTest, ABlendThatBlursAlongXDrawsWhatTheBlendAndTheBlursXPassDraw)
{
    const BlendInputs inputs = MakeBlendInputs(81);
    auto blendTarget = Keep(std::make_shared<EngineRenderTexture>(kSize, kSize));
    auto target = Keep(std::make_shared<EngineRenderTexture>(kSize, kSize));
    const Vector4 box{0.1f, 0.2f, 0.8f, 0.9f};
    for (const std::string type : {"multiply"})
        for (int radius = 1; radius <= 2; ++radius)
        {
            SCOPED_TRACE(::testing::Message() << type << ", radius " << radius);
            auto blend = Keep(MakeMaterial("Tavrin/Compositing/Blend_" + type));
            auto folded = Keep(MakeMaterial("Tavrin/Compositing/Blend_" + type + " Blur X " + std::to_string(radius)));
            for (auto* material : {blend.get(), folded.get()})
                inputs.Bind(*material, box);
            DrawQuad(*blendTarget, *blend);
            const std::vector<uint8_t> blended = ReadBack(kSize, kSize);
            auto alongX = Keep(MakeMaterial("Tavrin/Compositing/Blur " + std::to_string(radius)));
            alongX->SetTexture(names::kMainTextureProperty, blendTarget);
            alongX->SetFloat(names::kBlurAxisProperty, 0.0f);
            DrawQuad(*target, *alongX);
            const std::vector<uint8_t> separate = ReadBack(kSize, kSize);

            DrawQuad(*target, *folded);
            const std::vector<uint8_t> got = ReadBack(kSize, kSize);
            const Difference d = Compare(got, separate);
            EXPECT_LE(d.largest, 1) << "pixel " << d.at << " (x " << d.at % kSize << ", y " << d.at / kSize << ")";
            size_t differing = 0;
            for (size_t i = 0; i < got.size(); ++i)
                differing += got[i] != separate[i] ? 1 : 0;
            EXPECT_EQ(differing, 0u);
            // The blur shows: the pass is not the blend as it is.
            EXPECT_GT(Compare(got, blended).largest, 8);
        }
}

// A segment blend that reads the x pass of its blurred shape mask and does
// the y axis of the mask itself (the blend's variant for the mask blur's
// radius) draws exactly what the blend draws over the blur's own y pass:
// the same taps, clamped edges and 8-bit rounding of the blurred mask,
// over inputs whose every texel differs and a box whose sides cut the
// picture and that reaches its top and bottom rows, where both clamp. The
// blend that does both axes over what the x pass reads (radius 2's
// variant) draws exactly what the one over the x pass draws.
TEST_F(CompositingPixelTest, ABlendThatBlursItsMaskAlongYDrawsWhatTheBlendOverTheMasksYPassDraws)
{
    const BlendInputs inputs = MakeBlendInputs(91);
    auto alongYTarget = Keep(std::make_shared<EngineRenderTexture>(kSize, kSize));
    auto target = Keep(std::make_shared<EngineRenderTexture>(kSize, kSize));
    const Vector4 box{0.1f, 0.0f, 0.8f, 1.0f};
    for (const int radius : {2, 5})
    {
        SCOPED_TRACE(::testing::Message() << "radius " << radius);
        // The mask's x pass stands as it is: the y pass reads it as it would.
        auto alongY = Keep(MakeMaterial("Tavrin/Compositing/Blur " + std::to_string(radius)));
        alongY->SetTexture(names::kMainTextureProperty, inputs.mask);
        alongY->SetFloat(names::kBlurAxisProperty, 1.0f);
        DrawQuad(*alongYTarget, *alongY);
        auto blend = Keep(MakeMaterial("Tavrin/Compositing/Blend_multiply"));
        auto folded = Keep(MakeMaterial("Tavrin/Compositing/Blend_multiply Mask Y " + std::to_string(radius)));
        for (auto* material : {blend.get(), folded.get()})
            inputs.Bind(*material, box);
        blend->SetTexture(names::kMaskTextureProperty, alongYTarget);
        DrawQuad(*target, *blend);
        const std::vector<uint8_t> separate = ReadBack(kSize, kSize);
        DrawQuad(*target, *folded);
        const std::vector<uint8_t> got = ReadBack(kSize, kSize);
        const Difference d = Compare(got, separate);
        EXPECT_EQ(d.largest, 0) << "pixel " << d.at << " (x " << d.at % kSize << ", y " << d.at / kSize << ")";
        // The blur shows: the mask is not the x pass as it is.
        blend->SetTexture(names::kMaskTextureProperty, inputs.mask);
        DrawQuad(*target, *blend);
        EXPECT_GT(Compare(ReadBack(kSize, kSize), separate).largest, 8);
        if (radius != 2)
            continue;
        // Both axes over what the mask's x pass reads: the x pass's rows
        // rounded as its target stores them, so exactly the blend over the
        // x pass and the y pass.
        auto alongXTarget = Keep(std::make_shared<EngineRenderTexture>(kSize, kSize));
        auto alongX = Keep(MakeMaterial("Tavrin/Compositing/Blur " + std::to_string(radius)));
        alongX->SetTexture(names::kMainTextureProperty, inputs.mask);
        alongX->SetFloat(names::kBlurAxisProperty, 0.0f);
        DrawQuad(*alongXTarget, *alongX);
        folded->SetTexture(names::kMaskTextureProperty, alongXTarget);
        DrawQuad(*target, *folded);
        const std::vector<uint8_t> overAlongX = ReadBack(kSize, kSize);
        auto bothAxes = Keep(MakeMaterial("Tavrin/Compositing/Blend_multiply Mask XY " + std::to_string(radius)));
        inputs.Bind(*bothAxes, box);
        DrawQuad(*target, *bothAxes);
        const Difference both = Compare(ReadBack(kSize, kSize), overAlongX);
        EXPECT_EQ(both.largest, 0) << "both axes, pixel " << both.at << " (x " << both.at % kSize << ", y " << both.at / kSize << ")";
        EXPECT_GT(Compare(overAlongX, got).largest, 8);
    }
}

// A combine that draws its pipe's one segment blend itself (the blend
// type's combine variant) draws exactly what the segment blend and the
// combine over the blend's stored picture draw one after the other: over
// inputs whose every texel differs (alpha below 1 in every mask), a
// combine box that reaches the picture's left and right edges and a
// segment box that cuts it, with the segment's bottom the combine's base
// or another picture (a segment of the video origin), its mask its top's
// alpha or a mask of its own.
TEST_F(CompositingPixelTest, ACombineThatDrawsItsSegmentBlendDrawsWhatTheBlendAndTheCombineDraw)
{
    const auto [segment, base, area, blendTarget] = MakeCombineInputs(111);
    auto target = Keep(std::make_shared<EngineRenderTexture>(kSize, kSize));
    const Vector4 combineBox{0.0f, 0.15f, 1.0f, 0.9f};
    const Vector4 segmentBox{0.1f, 0.0f, 0.85f, 1.0f};
    struct Case
    {
        const char* name;
        bool bottomIsBase;
        bool maskIsTop;
    };
    for (const Case& c : {Case{"video bottom, own mask", false, false}, Case{"video bottom, the top's alpha", false, true},
                          Case{"bottom the base", true, false}})
        for (const std::string type : {"multiply"})
        {
            SCOPED_TRACE(::testing::Message() << type << ", " << c.name);
            const std::shared_ptr<EngineTexture2D> bottom = c.bottomIsBase ? base : segment.bottom;
            const std::shared_ptr<EngineTexture2D> mask = c.maskIsTop ? segment.top : segment.mask;
            auto blend = Keep(MakeMaterial("Tavrin/Compositing/Blend_" + type));
            BlendInputs{bottom, segment.top, mask}.Bind(*blend, segmentBox);
            DrawQuad(*blendTarget, *blend);
            // The combine reads the blend's picture; its folded form the
            // segment's top, bottom and mask.
            const BlendInputs combineInputs{base, segment.top, area};
            auto combine = Keep(MakeMaterial("Tavrin/Compositing/Blend_normal Plain Top"));
            combineInputs.Bind(*combine, combineBox);
            combine->SetTexture(names::kTopTextureProperty, blendTarget);
            auto folded = Keep(MakeMaterial("Tavrin/Compositing/Blend_" + type + " In Combine"));
            combineInputs.Bind(*folded, combineBox);
            folded->SetTexture(names::kSegmentBottomTextureProperty, bottom);
            folded->SetTexture(names::kSegmentMaskTextureProperty, mask);
            folded->SetVector(names::kSegmentBoxProperty, segmentBox);
            ExpectTheSameDrawing(*target, *combine, *folded);
            const std::vector<uint8_t> got = ReadBack(kSize, kSize);
            // The segment's blend shows: the combine is not its plain mix of
            // the blend's top.
            combine->SetTexture(names::kTopTextureProperty, segment.top);
            DrawQuad(*target, *combine);
            EXPECT_GT(Compare(ReadBack(kSize, kSize), got).largest, 8);
        }
}

// A combine that draws the lip gloss over its top itself (the gloss's
// combine variant) draws exactly what the segment's screen blend, the gloss
// over the blend's stored picture (its mask the material's white, as a
// template without a mask leaves it) and the combine over the gloss's
// stored picture draw one after the other: over inputs whose every texel
// differs (alpha below 1 in every mask), a combine box that reaches the
// picture's left, right and top edges, and the gloss's values varied
// (none set: both materials' defaults; not measured yet; the widest and
// narrowest band; full strength).
TEST_F(CompositingPixelTest, ACombineThatDrawsTheGlossDrawsWhatTheBlendTheGlossAndTheCombineDraw)
{
    const auto [segment, base, area, blendTarget] = MakeCombineInputs(131);
    auto glossTarget = Keep(std::make_shared<EngineRenderTexture>(kSize, kSize));
    auto target = Keep(std::make_shared<EngineRenderTexture>(kSize, kSize));
    const Vector4 combineBox{0.0f, 0.2f, 1.0f, 1.0f};
    auto blend = Keep(MakeMaterial("Tavrin/Compositing/Blend_screen"));
    segment.Bind(*blend, Vector4{0.1f, 0.0f, 0.85f, 0.9f});
    DrawQuad(*blendTarget, *blend);
    struct Case
    {
        const char* name;
        bool set;
        float average, brightest, strength, size;
    };
    const Case cases[] = {
        {"the defaults", false, 0, 0, 0, 0},
        {"not measured yet", true, 0.0f, 0.0f, 1.0f, 4.0f},
        {"the widest band", true, 0.35f, 0.85f, 0.6f, 8.0f},
        {"the narrowest band, full strength", true, 0.3f, 0.9f, 1.0f, 1.0f},
        {"a band of three", true, 0.45f, 0.75f, 0.8f, 3.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto gloss = Keep(MakeMaterial("Tavrin/Compositing/LipGloss"));
        auto folded = Keep(MakeMaterial("Tavrin/Compositing/LipGloss In Combine"));
        gloss->SetTexture(names::kMainTextureProperty, blendTarget);
        if (c.set)
            for (auto* material : {gloss.get(), folded.get()})
            {
                material->SetFloat(names::kLipGlossFloatProperties[0], c.strength);
                material->SetFloat(names::kLipGlossFloatProperties[1], c.size);
                material->SetFloat(names::kLipGlossFloatProperties[2], c.average);
                material->SetFloat(names::kLipGlossFloatProperties[3], c.brightest);
            }
        DrawQuad(*glossTarget, *gloss);
        auto combine = Keep(MakeMaterial("Tavrin/Compositing/Blend_normal Plain Top"));
        BlendInputs{base, nullptr, area}.Bind(*combine, combineBox);
        combine->SetTexture(names::kTopTextureProperty, glossTarget);
        BlendInputs{base, nullptr, area}.Bind(*folded, combineBox);
        folded->SetTexture(names::kTopTextureProperty, blendTarget);
        ExpectTheSameDrawing(*target, *combine, *folded);
        const std::vector<uint8_t> got = ReadBack(kSize, kSize);
        // The gloss shows where it lifts: the combine is not its plain mix
        // of the blend's picture.
        combine->SetTexture(names::kTopTextureProperty, blendTarget);
        DrawQuad(*target, *combine);
        const int lifted = Compare(ReadBack(kSize, kSize), got).largest;
        if (!c.set || c.brightest > 0.0f)
            EXPECT_GT(lifted, 8);
        else
            EXPECT_EQ(lifted, 0);
    }
}

// The blur with its radius fixed (the variant drawn when a template gives
// the radius) draws exactly what the general blur draws with that radius,
// along both axes, over a texture whose edges it clamps at; its own radius
// uniform is not read (set to another radius here, it changes nothing).
TEST_F(CompositingPixelTest, EachFixedRadiusBlurDrawsWhatTheGeneralBlurDrawsWithThatRadius)
{
    const std::vector<uint8_t> texels = RandomBytes(kSize * kSize * 4, 51);
    auto texture = Keep(MakeTexture(kSize, kSize, texels));
    auto target = Keep(std::make_shared<EngineRenderTexture>(kSize, kSize));
    for (int radius = 1; radius <= 8; ++radius)
        for (const float axis : {0.0f, 1.0f})
        {
            SCOPED_TRACE(::testing::Message() << "radius " << radius << ", axis " << axis);
            auto generalBlur = Keep(MakeMaterial("Tavrin/Compositing/Blur Small"));
            auto fixedBlur = Keep(MakeMaterial("Tavrin/Compositing/Blur " + std::to_string(radius)));
            for (auto* material : {generalBlur.get(), fixedBlur.get()})
            {
                material->SetTexture(names::kMainTextureProperty, texture);
                material->SetFloat(names::kBlurAxisProperty, axis);
            }
            // A radius the shader rounds to `radius`.
            generalBlur->SetFloat("radius", float(radius) - 0.4f);
            fixedBlur->SetFloat("radius", float(radius % 8 + 1));
            ExpectTheSameDrawing(*target, *generalBlur, *fixedBlur);
        }
}

// The normal blend's fixed-radius fold (drawn by a combine that finishes a
// blur of a template's radius) draws exactly what the general blend draws
// with its top blur switched on at that radius, and blurs without the
// switch (its own switch uniform is not read).
TEST_F(CompositingPixelTest, EachFixedTopBlurCombineDrawsWhatTheGeneralFoldDraws)
{
    const std::vector<uint8_t> top = RandomBytes(kSize * kSize * 4, 61);
    const std::vector<uint8_t> bottom = RandomBytes(kSize * kSize * 4, 62);
    const std::vector<uint8_t> mask = RandomBytes(kSize * kSize * 4, 63);
    auto topTexture = Keep(MakeTexture(kSize, kSize, top));
    auto bottomTexture = Keep(MakeTexture(kSize, kSize, bottom));
    auto maskTexture = Keep(MakeTexture(kSize, kSize, mask));
    auto target = Keep(std::make_shared<EngineRenderTexture>(kSize, kSize));
    const Vector4 box{0.0f, 0.1f, 1.0f, 1.0f};
    for (int radius = 1; radius <= 8; ++radius)
    {
        SCOPED_TRACE(::testing::Message() << "radius " << radius);
        auto general = Keep(MakeMaterial("Tavrin/Compositing/Blend_normal"));
        auto fixed = Keep(MakeMaterial("Tavrin/Compositing/Blend_normal Top Blur " + std::to_string(radius)));
        for (auto* material : {general.get(), fixed.get()})
        {
            material->SetTexture(names::kMainTextureProperty, bottomTexture);
            material->SetTexture(names::kTopTextureProperty, topTexture);
            material->SetTexture(names::kMaskTextureProperty, maskTexture);
            material->SetVector(names::kBoundingBoxProperty, box);
        }
        general->SetFloat(names::kTopBlurProperty, 1.0f);
        general->SetFloat(names::kTopBlurRadiusProperty, float(radius));
        fixed->SetFloat(names::kTopBlurProperty, 0.0f);
        fixed->SetFloat(names::kTopBlurRadiusProperty, float(radius % 8 + 1));
        ExpectTheSameDrawing(*target, *general, *fixed);
    }
}

// The display's change plane bounded to the changed part of the view
// moves its corners there with the texture coordinates they had on the
// whole plane: bounded to the whole view it draws exactly what the whole
// change plane draws (the chain's targets half the screen's size, red and
// blue swapped or not).
TEST_F(CompositingPixelTest, TheBoundedChangePlaneDrawsWhatTheWholeChangePlaneDraws)
{
    constexpr int kScreen = 2 * kSize;
    auto chain = Keep(MakeTexture(kSize, kSize, RandomBytes(kSize * kSize * 4, 71)));
    auto video = Keep(MakeTexture(kSize, kSize, RandomBytes(kSize * kSize * 4, 72)));
    auto camera = Keep(MakeTexture(kScreen, kScreen, RandomBytes(kScreen * kScreen * 4, 73)));
    auto screen = Keep(std::make_shared<EngineRenderTexture>(kScreen, kScreen));
    for (const float swap : {0.0f, 1.0f})
    {
        SCOPED_TRACE(::testing::Message() << "swap red and blue " << swap);
        auto whole = Keep(MakeMaterial("Tavrin/Compositing/Display"));
        auto bounded = Keep(MakeMaterial("Tavrin/Compositing/Display"));
        for (auto* material : {whole.get(), bounded.get()})
        {
            material->SetTexture(names::kMainTextureProperty, chain);
            material->SetTexture("_VideoTex", video);
            material->SetTexture("_CameraTex", camera);
            // The view bottom row first, the camera texture top row first.
            material->SetVector("_CameraRect", Vector4{0.0f, 1.0f, 1.0f, -1.0f});
            material->SetFloat("_UseCamera", 1.0f);
            material->SetFloat("_SwapRedBlue", swap);
        }
        whole->SetFloat("_ChangeBounded", 0.0f);
        bounded->SetFloat("_ChangeBounded", 1.0f);
        bounded->SetVector("_ChangeRect", Vector4{0.0f, 0.0f, 1.0f, 1.0f});
        // The bounded plane places its corners over the view itself.
        ExpectTheSameDrawing(*screen, *whole, *bounded, 1.0f);
    }
}

// The colour material's untextured variant (drawn for passes over the
// white texture) draws exactly what the colour material draws over an
// all-white texture, for colours of every kind; the texture bound to it is
// not read.
TEST_F(CompositingPixelTest, TheUntexturedColourDrawsWhatTheColourDrawsOverWhite)
{
    auto white = Keep(MakeTexture(4, 4, std::vector<uint8_t>(4 * 4 * 4, 255)));
    auto other = Keep(MakeTexture(kSize, kSize, RandomBytes(kSize * kSize * 4, 81)));
    auto target = Keep(std::make_shared<EngineRenderTexture>(kSize, kSize));
    const Color colours[] = {{0.8f, 0.25f, 0.5f, 0.6f}, {1, 1, 1, 1}, {0.2f, 0.4f, 0.6f, 0.0f}, {0.003f, 0.5f, 0.999f, 0.5f}};
    for (const Color& colour : colours)
    {
        SCOPED_TRACE(::testing::Message() << colour.r << " " << colour.g << " " << colour.b << " " << colour.a);
        auto general = Keep(MakeMaterial("Tavrin/Compositing/Color"));
        auto untextured = Keep(MakeMaterial("Tavrin/Compositing/Color Untextured"));
        general->SetTexture(names::kMainTextureProperty, white);
        untextured->SetTexture(names::kMainTextureProperty, other);
        general->SetColor(names::kColorProperty, colour);
        untextured->SetColor(names::kColorProperty, colour);
        ExpectTheSameDrawing(*target, *general, *untextured);
    }
}

// The colour material's area variants (a colour pass that also draws its
// area mask) draw into their two targets at once exactly what the colour
// pass and the area mask pass draw apart: the colour (its texture, or the
// untextured variant's colour alone) in the first target, the area texture
// times the area colour in the second. The four pictures differ, so a
// swapped attachment or a texture read from the wrong unit fails.
TEST_F(CompositingPixelTest, AColourPassThatDrawsTheAreaTooDrawsBothPassesPicturesInItsTwoTargets)
{
    auto white = Keep(MakeTexture(4, 4, std::vector<uint8_t>(4 * 4 * 4, 255)));
    auto element = Keep(MakeTexture(kSize, kSize, RandomBytes(kSize * kSize * 4, 111)));
    auto area = Keep(MakeTexture(kSize, kSize, RandomBytes(kSize * kSize * 4, 112)));
    const Color colour{0.8f, 0.25f, 0.5f, 1.0f};
    const Color areaColour{1.0f, 1.0f, 1.0f, 0.7f};
    struct Case
    {
        const char* merged;
        const char* colourAlone;
        bool textured;
    };
    const Case cases[] = {
        {"Tavrin/Compositing/Color Area Untextured", "Tavrin/Compositing/Color Untextured", false},
        {"Tavrin/Compositing/Color Area", "Tavrin/Compositing/Color", true},
    };
    auto colourTarget = Keep(std::make_shared<EngineRenderTexture>(kSize, kSize));
    auto areaTarget = Keep(std::make_shared<EngineRenderTexture>(kSize, kSize));
    auto reference = Keep(std::make_shared<EngineRenderTexture>(kSize, kSize));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.merged);
        auto colourAlone = Keep(MakeMaterial(c.colourAlone));
        colourAlone->SetTexture(names::kMainTextureProperty, c.textured ? element : white);
        colourAlone->SetColor(names::kColorProperty, colour);
        auto areaAlone = Keep(MakeMaterial("Tavrin/Compositing/Color"));
        areaAlone->SetTexture(names::kMainTextureProperty, area);
        areaAlone->SetColor(names::kColorProperty, areaColour);
        DrawQuad(*reference, *colourAlone);
        const std::vector<uint8_t> wantColour = ReadBack(kSize, kSize);
        DrawQuad(*reference, *areaAlone);
        const std::vector<uint8_t> wantArea = ReadBack(kSize, kSize);
        ASSERT_GT(Compare(wantColour, wantArea).largest, 64) << "the two pictures must differ";

        auto merged = Keep(MakeMaterial(c.merged));
        merged->SetTexture(names::kMainTextureProperty, c.textured ? element : white);
        merged->SetColor(names::kColorProperty, colour);
        merged->SetTexture(names::kAreaTextureProperty, area);
        merged->SetColor(names::kAreaColorProperty, areaColour);
        EngineRenderTexture* const targets[] = {colourTarget.get(), areaTarget.get()};
        DrawQuadInto(targets, *merged);
        ASSERT_TRUE(::RenderTexture::SetActive(colourTarget->Engine()));
        const Difference first = Compare(ReadBack(kSize, kSize), wantColour);
        EXPECT_EQ(first.largest, 0) << "colour target, pixel " << first.at;
        ASSERT_TRUE(::RenderTexture::SetActive(areaTarget->Engine()));
        const Difference second = Compare(ReadBack(kSize, kSize), wantArea);
        EXPECT_EQ(second.largest, 0) << "area target, pixel " << second.at;
    }
}

// A blurred shape mask's blur may read the colour pass (drawn with its
// area) in place of the mask's mesh pass: over the same mesh, the colour
// at alpha 1 and the white mask have the same alpha, the blur keeps the
// channels apart and the blends read the mask's alpha alone, so the blend
// over either x pass draws the same bytes. The mesh covers part of the
// target (the clear shows around it), the colour's other channels differ
// from white, and a colour whose alpha is not 1 does change the picture.
TEST_F(CompositingPixelTest, ABlurredMaskOverTheColourPassesAlphaGivesTheBlendWhatTheMasksOwnMeshPassGives)
{
    auto white = Keep(MakeTexture(4, 4, std::vector<uint8_t>(4 * 4 * 4, 255)));
    auto area = Keep(MakeTexture(kSize, kSize, RandomBytes(kSize * kSize * 4, 121)));
    const BlendInputs inputs = MakeBlendInputs(122);
    auto meshTarget = Keep(std::make_shared<EngineRenderTexture>(kSize, kSize));
    auto areaTarget = Keep(std::make_shared<EngineRenderTexture>(kSize, kSize));
    auto alongXTarget = Keep(std::make_shared<EngineRenderTexture>(kSize, kSize));
    auto target = Keep(std::make_shared<EngineRenderTexture>(kSize, kSize));
    const Vector4 box{0.0f, 0.05f, 0.95f, 1.0f};
    constexpr float kMeshScale = 1.3f;
    // The blend through the mask blurred along x from `meshTarget`.
    auto blendThroughMask = [&](int radius) {
        auto alongX = Keep(MakeMaterial("Tavrin/Compositing/Blur " + std::to_string(radius)));
        alongX->SetTexture(names::kMainTextureProperty, meshTarget);
        alongX->SetFloat(names::kBlurAxisProperty, 0.0f);
        DrawQuad(*alongXTarget, *alongX);
        auto blend = Keep(MakeMaterial("Tavrin/Compositing/Blend_multiply Mask Y " + std::to_string(radius)));
        inputs.Bind(*blend, box);
        blend->SetTexture(names::kMaskTextureProperty, alongXTarget);
        DrawQuad(*target, *blend);
        return ReadBack(kSize, kSize);
    };
    auto drawColourWithArea = [&](const Color& colour) {
        auto merged = Keep(MakeMaterial("Tavrin/Compositing/Color Area Untextured"));
        merged->SetTexture(names::kMainTextureProperty, white);
        merged->SetColor(names::kColorProperty, colour);
        merged->SetTexture(names::kAreaTextureProperty, area);
        merged->SetColor(names::kAreaColorProperty, Color{1.0f, 1.0f, 1.0f, 0.7f});
        EngineRenderTexture* const targets[] = {meshTarget.get(), areaTarget.get()};
        DrawQuadInto(targets, *merged, kMeshScale);
    };
    for (const int radius : {2, 5})
    {
        SCOPED_TRACE(::testing::Message() << "radius " << radius);
        auto mask = Keep(MakeMaterial("Tavrin/Compositing/Color Untextured"));
        mask->SetTexture(names::kMainTextureProperty, white);
        mask->SetColor(names::kColorProperty, Color{1.0f, 1.0f, 1.0f, 1.0f});
        DrawQuad(*meshTarget, *mask, true, kMeshScale);
        const std::vector<uint8_t> maskPicture = ReadBack(kSize, kSize);
        const std::vector<uint8_t> want = blendThroughMask(radius);

        drawColourWithArea(Color{0.8f, 0.25f, 0.5f, 1.0f});
        ASSERT_TRUE(::RenderTexture::SetActive(meshTarget->Engine()));
        ASSERT_GT(Compare(ReadBack(kSize, kSize), maskPicture).largest, 64) << "the colour must differ from white";
        const Difference d = Compare(blendThroughMask(radius), want);
        EXPECT_EQ(d.largest, 0) << "pixel " << d.at << " (x " << d.at % kSize << ", y " << d.at / kSize << ")";

        // Only an opaque colour stands for the mask.
        drawColourWithArea(Color{0.8f, 0.25f, 0.5f, 0.6f});
        EXPECT_GT(Compare(blendThroughMask(radius), want).largest, 8);
    }
}

// The normal blend's plain-top variant (drawn by a combine that folds no
// blur) draws exactly what the general blend draws with its top-blur
// switch off; its own switch is not read.
TEST_F(CompositingPixelTest, ThePlainTopCombineDrawsWhatTheGeneralBlendDrawsUnblurred)
{
    auto topTexture = Keep(MakeTexture(kSize, kSize, RandomBytes(kSize * kSize * 4, 91)));
    auto bottomTexture = Keep(MakeTexture(kSize, kSize, RandomBytes(kSize * kSize * 4, 92)));
    auto maskTexture = Keep(MakeTexture(kSize, kSize, RandomBytes(kSize * kSize * 4, 93)));
    auto target = Keep(std::make_shared<EngineRenderTexture>(kSize, kSize));
    auto general = Keep(MakeMaterial("Tavrin/Compositing/Blend_normal"));
    auto plain = Keep(MakeMaterial("Tavrin/Compositing/Blend_normal Plain Top"));
    for (auto* material : {general.get(), plain.get()})
    {
        material->SetTexture(names::kMainTextureProperty, bottomTexture);
        material->SetTexture(names::kTopTextureProperty, topTexture);
        material->SetTexture(names::kMaskTextureProperty, maskTexture);
        material->SetVector(names::kBoundingBoxProperty, Vector4{0.1f, 0.0f, 0.9f, 0.8f});
    }
    general->SetFloat(names::kTopBlurProperty, 0.0f);
    plain->SetFloat(names::kTopBlurProperty, 1.0f);
    plain->SetFloat(names::kTopBlurRadiusProperty, 3.0f);
    ExpectTheSameDrawing(*target, *general, *plain);
}

TEST_F(CompositingPixelTest, BlendFilterBindsItsInputsBoxAndMaterialOnTheDevice)
{
    // Three passes whose targets hold known images, blended by a multiply
    // blend made by the factory: its parameters reach the packed shader by
    // the names the compositing uses.
    RegisterMaterial(*m_Graphics, std::string(names::kBlendMaterialPrefix) + "multiply",
                     "Tavrin/Compositing/Blend_multiply");
    auto copy = Keep(MakeMaterial("Tavrin/Compositing/Copy"));
    std::vector<std::vector<uint8_t>> images;
    std::vector<std::shared_ptr<SourceFilter>> sources;
    for (uint32_t seed : {41u, 42u, 43u})
    {
        images.push_back(RandomBytes(kSize * kSize * 4, seed));
        auto texture = Keep(MakeTexture(kSize, kSize, images.back()));
        auto target = Keep(std::make_shared<EngineRenderTexture>(kSize, kSize));
        copy->SetTexture(names::kMainTextureProperty, texture);
        DrawQuad(*target, *copy);
        auto source = std::make_shared<SourceFilter>(*m_Context, m_World->objects, 1.0f);
        source->SetTarget(target);
        sources.push_back(source);
    }
    std::shared_ptr<Blend> blend =
        BlendFactory::Create(*m_Context, "Blend0", "multiply", sources[0], sources[1], sources[2]);
    ASSERT_NE(blend, nullptr);
    auto box = std::make_shared<Vector4Parameter>(0.1f, 0.25f, 0.7f, 0.95f);
    blend->SetBoundingBox(box);
    auto target = Keep(std::make_shared<EngineRenderTexture>(kSize, kSize));
    blend->SetTarget(target);
    Render(*m_World, static_cast<tavrin::compositing::testing::FakeCamera*>(blend->GetGameObject()->GetCamera()));
    const std::vector<uint8_t> got = ReadBack(kSize, kSize);

    const Vector4& b = box->Get();
    std::vector<uint8_t> want(got.size());
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
        {
            const size_t i = (size_t(y) * kSize + x) * 4;
            const float u = (x + 0.5f) / kSize, v = (y + 0.5f) / kSize;
            const bool inside = u >= b.x && v >= b.y && u <= b.z && v <= b.w;
            const float weight = inside ? images[2][i + 3] / 255.0f : 0.0f;
            for (int c = 0; c < 3; ++c)
            {
                const float bottom = images[0][i + c] / 255.0f, top = images[1][i + c] / 255.0f;
                want[i + c] = ToByte(bottom + (bottom * top - bottom) * weight);
            }
            want[i + 3] = images[0][i + 3];
        }
    const Difference d = Compare(got, want);
    EXPECT_LE(d.largest, 2) << "pixel " << d.at;
    blend->Delete();
}
float SmoothStep(float edge0, float edge1, float x)
{
    const float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

// The lifted band runs from the brightest lip level down size/8 of the way
// to the mean; before any measurement (brightest 0) nothing is lifted.
TEST_F(CompositingPixelTest, LipGlossLiftsTheBrightLipsTowardsWhiteInsideTheMask)
{
    const std::vector<uint8_t> texels = RandomBytes(kSize * kSize * 4, 51);
    const std::vector<uint8_t> mask = RandomBytes(kSize * kSize * 4, 52);
    auto texture = Keep(MakeTexture(kSize, kSize, texels));
    auto maskTexture = Keep(MakeTexture(kSize, kSize, mask));
    struct Case
    {
        float average, brightest, strength, size;
    };
    for (const Case& c : {Case{0.4f, 0.8f, 0.7f, 8.0f}, Case{0.3f, 0.9f, 1.0f, 3.0f}, Case{0.0f, 0.0f, 1.0f, 4.0f}})
    {
        SCOPED_TRACE(::testing::Message() << "size " << c.size << " brightest " << c.brightest);
        auto target = Keep(std::make_shared<EngineRenderTexture>(kSize, kSize));
        auto material = Keep(MakeMaterial("Tavrin/Compositing/LipGloss"));
        material->SetTexture(names::kMainTextureProperty, texture);
        material->SetTexture(names::kMaskTextureProperty, maskTexture);
        material->SetFloat("_LipLuminanceAvg", c.average);
        material->SetFloat("_LipLuminanceMax", c.brightest);
        material->SetFloat("strength", c.strength);
        material->SetFloat("size", c.size);
        DrawQuad(*target, *material);
        const std::vector<uint8_t> got = ReadBack(kSize, kSize);
        const float band = std::max(c.brightest - c.average, 1e-3f) * c.size / 8.0f;
        std::vector<uint8_t> want(got.size());
        for (size_t i = 0; i < want.size(); i += 4)
        {
            const float r = texels[i] / 255.0f, g = texels[i + 1] / 255.0f, b = texels[i + 2] / 255.0f;
            const float gray = 0.299f * r + 0.587f * g + 0.114f * b;
            const float lifted = c.brightest > 0.0f ? SmoothStep(c.brightest - band, c.brightest, gray) : 0.0f;
            const float weight = std::clamp(lifted * c.strength * (mask[i + 3] / 255.0f), 0.0f, 1.0f);
            want[i] = ToByte(r + (1.0f - r) * weight);
            want[i + 1] = ToByte(g + (1.0f - g) * weight);
            want[i + 2] = ToByte(b + (1.0f - b) * weight);
            want[i + 3] = texels[i + 3];
        }
        const Difference d = Compare(got, want);
        EXPECT_LE(d.largest, 2) << "pixel " << d.at;
    }
}

// The sparkle is a per-texel hash, so the table checks what must hold for
// any hash: no density or an empty mask leave the picture as it was; with
// every texel picked, texels under the threshold stay and bright texels
// only get brighter, each channel by the same amount.
TEST_F(CompositingPixelTest, ShimmerSparklesOnlyPickedBrightTexelsInsideTheMask)
{
    const std::vector<uint8_t> texels = RandomBytes(kSize * kSize * 4, 71);
    auto texture = Keep(MakeTexture(kSize, kSize, texels));
    auto white = Keep(MakeTexture(kSize, kSize, std::vector<uint8_t>(kSize * kSize * 4, 255)));
    auto empty = Keep(MakeTexture(kSize, kSize, std::vector<uint8_t>(kSize * kSize * 4, 0)));
    const float threshold = 0.5f;
    struct Case
    {
        float density;
        bool maskEmpty;
        bool changes;
    };
    for (const Case& c : {Case{0.0f, false, false}, Case{1.0f, true, false}, Case{1.0f, false, true}})
    {
        SCOPED_TRACE(::testing::Message() << "density " << c.density << " empty mask " << c.maskEmpty);
        auto target = Keep(std::make_shared<EngineRenderTexture>(kSize, kSize));
        auto material = Keep(MakeMaterial("Tavrin/Compositing/Shimmer"));
        material->SetTexture(names::kMainTextureProperty, texture);
        material->SetTexture("mask", c.maskEmpty ? empty : white);
        material->SetFloat("density", c.density);
        material->SetFloat("_Amount", 0.8f);
        material->SetFloat("_Threshold", threshold);
        DrawQuad(*target, *material);
        const std::vector<uint8_t> got = ReadBack(kSize, kSize);
        int changed = 0, wrong = 0;
        for (size_t i = 0; i < got.size(); i += 4)
        {
            const float gray = (0.299f * texels[i] + 0.587f * texels[i + 1] + 0.114f * texels[i + 2]) / 255.0f;
            const bool mayChange = c.changes && gray > threshold;
            int lowest = 255, highest = -255;
            bool lifted = false;
            for (int k = 0; k < 3; ++k)
            {
                const int delta = int(got[i + k]) - int(texels[i + k]);
                lifted = lifted || delta > 1;
                wrong += !mayChange ? std::abs(delta) > 1 : delta < -1;
                if (got[i + k] < 254) // a clamped channel rose by less
                {
                    lowest = std::min(lowest, delta);
                    highest = std::max(highest, delta);
                }
            }
            changed += lifted;
            wrong += mayChange && highest - lowest > 2;
        }
        EXPECT_EQ(wrong, 0);
        if (c.changes)
        {
            EXPECT_GT(changed, kSize * kSize / 20) << "bright picked texels sparkle";
        }
    }
}

TEST_F(CompositingPixelTest, SharpenAddsTheDifferenceFromTheFourNeighbours)
{
    const std::vector<uint8_t> texels = RandomBytes(kSize * kSize * 4, 61);
    auto texture = Keep(MakeTexture(kSize, kSize, texels));
    auto target = Keep(std::make_shared<EngineRenderTexture>(kSize, kSize));
    auto material = Keep(MakeMaterial("Tavrin/Compositing/Sharpen"));
    const float amount = 0.6f;
    material->SetTexture(names::kMainTextureProperty, texture);
    material->SetFloat("amount", amount);
    DrawQuad(*target, *material);
    const std::vector<uint8_t> got = ReadBack(kSize, kSize);
    auto at = [&](int x, int y, int c) {
        x = std::clamp(x, 0, kSize - 1);
        y = std::clamp(y, 0, kSize - 1);
        return texels[(size_t(y) * kSize + x) * 4 + c] / 255.0f;
    };
    std::vector<uint8_t> want(got.size());
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
        {
            const size_t i = (size_t(y) * kSize + x) * 4;
            for (int c = 0; c < 3; ++c)
            {
                const float around = 0.25f * (at(x + 1, y, c) + at(x - 1, y, c) + at(x, y + 1, c) + at(x, y - 1, c));
                want[i + c] = ToByte(at(x, y, c) + amount * (at(x, y, c) - around));
            }
            want[i + 3] = texels[i + 3];
        }
    const Difference d = Compare(got, want);
    EXPECT_LE(d.largest, 2) << "pixel " << d.at;
}

} // namespace CompositingPixelTestsFile
