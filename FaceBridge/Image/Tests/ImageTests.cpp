#include "FaceBridge/Image/Image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace ImageTestsFile
{

using namespace VadUV;

namespace
{
    struct PlaneLayout
    {
        const char* name;
        int width;
        int height;
        int offset;
    };

    struct LayoutCase
    {
        EFormat code;
        int width;
        int height;
        std::vector<PlaneLayout> planes;
        int total;
    };

    class ImageLayout : public ::testing::TestWithParam<LayoutCase>
    {
    };
}

TEST_P(ImageLayout, PlanesLieBackToBackWithTheTableSizes)
{
    const LayoutCase& c = GetParam();
    const Image image(c.width, c.height, c.code);
    ASSERT_EQ(image.GetPlaneCount(), static_cast<int>(c.planes.size()));
    EXPECT_EQ(image.GetSize(), c.total);
    EXPECT_EQ(Image::calculateTotalStorage(c.width, c.height, *PredefinedFormat::GetFormat(c.code)), c.total);
    const std::uint8_t* base = image.GetPlane(0).GetBuffer();
    for (int i = 0; i < image.GetPlaneCount(); ++i)
    {
        const Plane& plane = image.GetPlane(i);
        EXPECT_EQ(plane.GetDetails().GetName(), c.planes[i].name);
        EXPECT_EQ(plane.GetWidth(), c.planes[i].width);
        EXPECT_EQ(plane.GetHeight(), c.planes[i].height);
        EXPECT_EQ(plane.GetBuffer() - base, c.planes[i].offset);
        EXPECT_EQ(&image.GetPlane(c.planes[i].name), &plane);
        for (int b = 0; b < plane.GetSize(); b += 997)
            EXPECT_EQ(plane.GetByte(b), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    EveryFormat, ImageLayout,
    ::testing::Values(LayoutCase{RGB, 640, 480, {{"RGB", 640, 480, 0}}, 921600},
                      LayoutCase{RGBA, 640, 480, {{"RGBA", 640, 480, 0}}, 1228800},
                      LayoutCase{BGR, 640, 480, {{"BGR", 640, 480, 0}}, 921600},
                      LayoutCase{BGRA, 640, 480, {{"BGRA", 640, 480, 0}}, 1228800},
                      LayoutCase{ARGB, 640, 480, {{"ARGB", 640, 480, 0}}, 1228800},
                      LayoutCase{ABGR, 640, 480, {{"ABGR", 640, 480, 0}}, 1228800},
                      LayoutCase{LUMINANCE, 640, 480, {{"LUMINANCE", 640, 480, 0}}, 307200},
                      LayoutCase{Y_U_V, 640, 480, {{"Y", 640, 480, 0}, {"U", 320, 240, 307200}, {"V", 320, 240, 384000}}, 460800},
                      LayoutCase{Y_UV, 640, 480, {{"Y", 640, 480, 0}, {"UV", 320, 240, 307200}}, 460800},
                      LayoutCase{Y_UV, 641, 481, {{"Y", 641, 481, 0}, {"UV", 320, 240, 641 * 481}}, 641 * 481 + 320 * 240 * 2},
                      LayoutCase{Y_U_V, 3, 1, {{"Y", 3, 1, 0}, {"U", 1, 0, 3}, {"V", 1, 0, 3}}, 3}));

TEST(Image, DefaultIsOneEmptyRgbaPlane)
{
    const Image image;
    ASSERT_EQ(image.GetPlaneCount(), 1);
    EXPECT_EQ(image.GetPlane(0).GetDetails().GetName(), "RGBA");
    EXPECT_EQ(image.GetPlane(0).GetWidth(), 0);
    EXPECT_EQ(image.GetSize(), 0);
    EXPECT_EQ(image.GetFormat(), *PredefinedFormat::GetFormat(RGBA));
}

TEST(Image, CopySharesPixelsAndCloneDoesNot)
{
    Image source(64, 48, Y_UV);
    const Image copy = source;
    std::unique_ptr<Image> clone(source.Clone());

    source.GetPlane("UV").SetByte(5, 42);
    EXPECT_EQ(copy.GetPlane(1).GetByte(5), 42);
    EXPECT_EQ(clone->GetPlane(1).GetByte(5), 0);

    clone->GetPlane(0).SetByte(0, 7);
    EXPECT_EQ(source.GetPlane(0).GetByte(0), 0);

    ASSERT_EQ(clone->GetPlaneCount(), 2);
    EXPECT_EQ(clone->GetPlane(1).GetWidth(), 32);
    EXPECT_EQ(clone->GetPlane(1).GetHeight(), 24);
    EXPECT_EQ(clone->GetPlane(1).GetBuffer() - clone->GetPlane(0).GetBuffer(), 64 * 48);
    EXPECT_EQ(clone->GetFormat(), source.GetFormat());
}

TEST(Image, CloneCarriesThePixels)
{
    Image source(16, 8, Y_U_V);
    for (int p = 0; p < 3; ++p)
        for (int b = 0; b < source.GetPlane(p).GetSize(); ++b)
            source.GetPlane(p).SetByte(b, static_cast<char>(p * 50 + b));
    std::unique_ptr<Image> clone(source.Clone());
    ASSERT_EQ(clone->GetSize(), source.GetSize());
    EXPECT_EQ(std::memcmp(clone->GetPlane(0).GetBuffer(), source.GetPlane(0).GetBuffer(), source.GetSize()), 0);
}

TEST(Image, PlaneDataIsCopiedIn)
{
    std::vector<std::uint8_t> y(4 * 2, 9), uv(2 * 1 * 2, 3);
    void* data[] = {y.data(), uv.data()};
    const Image image(4, 2, Y_UV, data);
    y[0] = 100;
    EXPECT_EQ(image.GetPlane(0).GetByte(0), 9);
    EXPECT_EQ(image.GetPlane(1).GetByte(3), 3);
}

// An image made for writing starts at zero; one made from plane data is
// not zeroed first, so every byte of every plane must come from the data.
TEST(Image, ANewImageIsZeroAndPlaneDataFillsEveryByte)
{
    const Image blank(64, 48, Y_U_V);
    for (int p = 0; p < 3; ++p)
        for (int b = 0; b < blank.GetPlane(p).GetSize(); ++b)
            ASSERT_EQ(blank.GetPlane(p).GetByte(b), 0) << "plane " << p << " byte " << b;

    std::vector<std::vector<std::uint8_t>> planes(3);
    void* data[3];
    for (int p = 0; p < 3; ++p)
    {
        planes[p].resize(static_cast<size_t>(blank.GetPlane(p).GetSize()));
        for (size_t b = 0; b < planes[p].size(); ++b)
            planes[p][b] = static_cast<std::uint8_t>(1 + (p * 31 + b) % 251);
        data[p] = planes[p].data();
    }
    const Image filled(64, 48, Y_U_V, data);
    for (int p = 0; p < 3; ++p)
    {
        ASSERT_EQ(filled.GetPlane(p).GetSize(), static_cast<int>(planes[p].size()));
        EXPECT_EQ(std::memcmp(filled.GetPlane(p).GetBuffer(), planes[p].data(), planes[p].size()), 0) << "plane " << p;
    }
    const Image empty(0, 0, RGBA);
    EXPECT_EQ(empty.GetSize(), 0);
}

TEST(Image, CopyAssignmentSharesAndMoveEmptiesTheSource)
{
    Image a(8, 8, RGB);
    Image b(2, 2, LUMINANCE);
    b = a;
    a.GetPlane(0).SetByte(1, 11);
    EXPECT_EQ(b.GetPlane(0).GetByte(1), 11);
    EXPECT_EQ(b.GetFormat(), a.GetFormat());

    Image moved(std::move(a));
    EXPECT_EQ(moved.GetPlane(0).GetByte(1), 11);
    EXPECT_EQ(a.GetPlaneCount(), 0);
    EXPECT_EQ(a.GetFormat(), *PredefinedFormat::GetFormat(RGB));

    Image& sameSlot = moved;
    moved = std::move(sameSlot);
    EXPECT_EQ(moved.GetPlane(0).GetByte(1), 11);
}

TEST(Image, BadInputIsRefused)
{
    const Image image(4, 4, Y_UV);
    EXPECT_THROW(image.GetPlane(2), std::out_of_range);
    EXPECT_THROW(image.GetPlane(-1), std::out_of_range);
    EXPECT_THROW(image.GetPlane("V"), std::out_of_range);
    EXPECT_THROW(image.GetPlane(static_cast<const char*>(nullptr)), std::invalid_argument);
    EXPECT_THROW(image.GetPlane(0).GetByte(16), std::out_of_range);
    EXPECT_THROW(image.GetPlane(0).SetByte(-1, 0), std::out_of_range);
    EXPECT_THROW(image.GetPlane(0).SetBuffer(nullptr), std::invalid_argument);
    EXPECT_THROW(Image(4, 4, static_cast<EFormat>(0)), std::invalid_argument);
    EXPECT_THROW(Image(4, 4, static_cast<EFormat>(10)), std::invalid_argument);
    EXPECT_THROW(Image(-4, 4, RGB), std::invalid_argument);
    EXPECT_THROW(Image(50000, 50000, RGBA), std::length_error);
    EXPECT_THROW(Image(4, 4, RGB, nullptr), std::invalid_argument);
    void* oneNull[] = {nullptr};
    EXPECT_THROW(Image(4, 4, RGB, oneNull), std::invalid_argument);
}

// Custom formats reach sizes the predefined ones never do: every product is
// checked, so no plane's width x height x bytes per pixel can disagree with
// the buffer behind it.
TEST(Image, CustomFormatsWhoseSizesOverflowAreRefused)
{
    const struct
    {
        const char* what;
        int width;
        int height;
        std::vector<PlaneDetails> planes;
    } cases[] = {
        {"0 bytes per pixel on a grid beyond an int", 70000, 70000, {PlaneDetails({1, 1}, 0, "Z")}},
        {"a 64-bit product that wraps to 0", 1 << 30, 1 << 30, {PlaneDetails({1, 1}, 16, "W")}},
        {"negative bytes per pixel", 4, 4, {PlaneDetails({1, 1}, -1, "N")}},
        {"planes whose sum passes an int", 40000, 40000, {PlaneDetails({1, 1}, 1, "A"), PlaneDetails({1, 1}, 1, "B")}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const IFormat format(c.planes);
        EXPECT_THROW(Image::calculateTotalStorage(c.width, c.height, format), std::length_error);
        EXPECT_THROW(Image(c.width, c.height, format), std::length_error);
    }
    // The plane itself refuses what its size cannot describe.
    EXPECT_THROW(PlaneInternal(70000, 70000, PlaneDetails({1, 1}, 0, "Z"), nullptr), std::length_error);
    EXPECT_THROW(PlaneInternal(-1, 4, PlaneDetails({1, 1}, 1, "Z"), nullptr), std::length_error);

    // Sizes that fit still work, a plane of 0 bytes per pixel included.
    const IFormat empty({PlaneDetails({1, 1}, 0, "Z"), PlaneDetails({1, 1}, 1, "Y")});
    const Image small(8, 4, empty);
    EXPECT_EQ(small.GetPlane(0).GetSize(), 0);
    EXPECT_EQ(small.GetPlane(1).GetSize(), 32);
    EXPECT_EQ(Image::calculateTotalStorage(46340, 46340, IFormat({PlaneDetails({1, 1}, 1, "Y")})), 46340 * 46340);
}

TEST(Format, EqualityAndPredefinedTable)
{
    EXPECT_NE(*PredefinedFormat::GetFormat(RGB), *PredefinedFormat::GetFormat(BGR));
    const PlaneDetails details[] = {PlaneDetails({1, 1}, 1, "Y"), PlaneDetails({2, 2}, 2, "UV")};
    const IFormat a(details, 2);
    std::unique_ptr<IFormat> b(Format({details[0], details[1]}));
    EXPECT_EQ(a, *b);
    EXPECT_EQ(a, *PredefinedFormat::GetFormat(Y_UV));
    EXPECT_NE(a, IFormat(details, 1));
    EXPECT_EQ(PredefinedFormat::GetFormat(static_cast<EFormat>(0)), nullptr);
    EXPECT_EQ(PredefinedFormat::GetFormat(static_cast<EFormat>(10)), nullptr);
    EXPECT_EQ(PredefinedFormat::GetFormat(Y_UV), PredefinedFormat::GetFormat(Y_UV));
    EXPECT_THROW(a.GetPlaneDetails(2), std::out_of_range);
    EXPECT_THROW(IFormat(nullptr, 1), std::invalid_argument);
    EXPECT_THROW(IFormat(details, -1), std::invalid_argument);

    const IFormat zeroSampling({PlaneDetails({0, 2}, 1, "Z")});
    EXPECT_EQ(zeroSampling.CalculateSizeForPlane(0, 10, 10).GetWidth(), 0);
    EXPECT_EQ(zeroSampling.CalculateSizeForPlane(0, 10, 10).GetHeight(), 5);

    const Image uv(4, 4, Y_UV);
    EXPECT_FLOAT_EQ(uv.GetPlane("UV").GetBytesPerPixel(), 2.0f);
}
} // namespace ImageTestsFile
