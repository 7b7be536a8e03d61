// Readback on the Metal device: the synchronous reads of a cleared and of a
// blitted target against the layer's own bytes (bottom row first, the
// region counted from the bottom), their refusals, grab passes, and the
// asynchronous readback of buffers and texture slices with its status.
#include "Runtime/GfxDevice/metal/ReadbackMetal.h"

#include "Platform/Metal/Metal.h"
#include "Runtime/GfxDevice/GfxVersionManager.h"
#include "Runtime/GfxDevice/metal/BufferMetal.h"
#include "Runtime/GfxDevice/metal/Tests/MetalTestSurfaces.h"
#include "Runtime/Graphics/Format.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

namespace ReadbackMetalTestsFile
{
using metaltestsurfaces::SurfaceDevice;

// Every pixel distinct: (column, row from the top, 7, 255).
std::vector<uint8_t> Pattern(int width, int height)
{
    // The pixel at column 3, row 2 is (30, 20, 7, 255), so a wrong byte in a comparison shows
    // which pixel was read instead.
    std::vector<uint8_t> p(size_t(width * height) * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            uint8_t* px = &p[size_t(y * width + x) * 4];
            // Ten times the column fits a byte up to column 25; the widest pattern used here has 8
            // columns and ends at 70.
            px[0] = uint8_t(x * 10);
            px[1] = uint8_t(y * 10);
            px[2] = 7;
            px[3] = 255;
        }
    return p;
}

// Owns all that a test makes through Record(), Buffer() and the textures list, and gives it back
// to the device before the device itself goes, since members are destroyed after the destructor's
// body.
struct ReadbackFixture : testing::Test
{
    ~ReadbackFixture() override
    {
        for (GfxAsyncReadbackData* r : records)
            d.device->DeleteAsyncReadbackData(r);
        for (GfxBuffer* b : buffers)
            d.device->DeleteBuffer(b);
        for (TextureID id : textures)
        {
            d.device->DeleteTexture(id);
            d.device->FreeTextureID(id);
        }
        // The blit test can leave early through a fatal assertion while the projection is still
        // inverted, so the flag is cleared here as well.
        d.device->SetInvertProjectionMatrix(false);
        // Comes after the deletes, with the largest value as the version, so that nothing they
        // retired lies above the limit.
        GfxVersionManager::Instance()->GarbageCollect(std::numeric_limits<unsigned long long>::max());
    }
    void Bind(RenderSurfaceMetal* color) { d.device->SetRenderTargetsImpl(SurfaceDevice::Setup(color, nullptr)); }
    // The layer's bytes of a whole texture, top row first.
    static std::vector<uint8_t> Layer(const mtl::Texture& t)
    {
        // Counts four bytes a pixel, so it fits only textures of such formats; a 6x4 target gives
        // 96 bytes in rows of 24.
        std::vector<uint8_t> out(size_t(t.width() * t.height()) * 4);
        t.GetBytes(out.data(), size_t(t.width()) * 4, 0, mtl::Region::Make2D(0, 0, uint32_t(t.width()), uint32_t(t.height())), 0, 0);
        return out;
    }
    // Blits the pattern into the surface's texture on the GPU.
    void BlitPattern(RenderSurfaceMetal* color)
    {
        const int w = color->texture->width(), h = color->texture->height();
        // The source takes the target's own pixel format because a blit copies texels as they are
        // and converts nothing.
        mtl::TextureDescriptor desc = mtl::TextureDescriptor::Texture2D(color->texture->pixelFormat(), w, h, false);
        // Shared storage lets the CPU fill the source directly with ReplaceRegion.
        desc.storage = mtl::kStorageShared;
        std::shared_ptr<mtl::Texture> source = d.rig.device->NewTexture(desc);
        const std::vector<uint8_t> p = Pattern(w, h);
        source->ReplaceRegion(mtl::Region::Make2D(0, 0, uint32_t(w), uint32_t(h)), 0, p.data(), size_t(w) * 4);
        // Metal allows one open encoder on a command buffer at a time, so the current pass has to
        // end before the blit encoder is asked for.
        d.device->FinishCurrentRenderTarget(MetalContext::kCommit);
        std::shared_ptr<mtl::BlitCommandEncoder> blit = d.device->GetContext().GetBlitCommandEncoder();
        blit->CopyFromTexture(source, 0, 0, mtl::Origin{}, mtl::Size{uint32_t(w), uint32_t(h), 1}, color->texture, 0, 0, mtl::Origin{});
        // Ends the encoding but does not wait for the GPU. The tests therefore look at the layer
        // only after a synchronous read or after Run().
        d.device->GetContext().EndBlitEncoding();
    }
    BufferMetal* Buffer(const std::vector<uint8_t>& data)
    {
        GfxBufferDesc desc;
        desc.size = data.size();
        desc.target = GfxBufferTarget(0x10);
        // Readback requests name their buffer by this identifier and not by pointer, so each
        // buffer needs one.
        desc.computeBufferID = d.device->CreateComputeBufferID();
        GfxBuffer* b = d.device->AllocateBufferInternal(desc);
        // The data may be a temporary of the caller, as in the test of refused requests, so it has
        // to be consumed during this call.
        d.device->InitializeBufferInternal(b, data.data(), kGfxUpdateBufferConsumeNow);
        buffers.push_back(b);
        return static_cast<BufferMetal*>(b);
    }
    GfxAsyncReadbackData* Record()
    {
        // The list keeps the record until the fixture's end; tests must not delete it themselves.
        records.push_back(d.device->CreateAsyncReadbackData());
        return records.back();
    }

    SurfaceDevice d;
    std::vector<GfxAsyncReadbackData*> records;
    std::vector<GfxBuffer*> buffers;
    std::vector<TextureID> textures;
};

TEST_F(ReadbackFixture, AClearedTargetReadsBackAsItsClearColour)
{
    RenderSurfaceMetal* color = d.Color(6, 4);
    Bind(color);
    d.device->Clear(kGfxClearColor, ColorRGBAf(1, 0, 0, 1), 1, 0);
    Image image(6, 4, kFormatRGBA8_UNorm);
    ASSERT_TRUE(d.device->ReadbackImage(image, 0, 0, 6, 4, 0, 0));
    const std::vector<uint8_t> layer = Layer(*color->texture);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
        {
            const uint8_t* px = image.GetRowPtr(y) + x * 4;
            // The colour is checked against fixed bytes and then against the layer. A uniform
            // target cannot show the order of rows, which the blitted one below does.
            EXPECT_EQ((std::vector<uint8_t>(px, px + 4)), (std::vector<uint8_t>{255, 0, 0, 255})) << x << "," << y;
            EXPECT_EQ(std::memcmp(px, &layer[size_t(y * 6 + x) * 4], 4), 0);
        }
    // The target loads what it holds when its pass resumes.
    EXPECT_EQ(color->loadAction, kGfxRTLoadActionLoad);
}

// Image row r of a region read at (x, y) is the layer's row
// (height - 1 - y - r): bottom row first, y counted from the bottom; with an
// inverted projection y counts from the top (row y + h - 1 - r).
TEST_F(ReadbackFixture, ABlittedTargetReadsBackBottomRowFirstAtTheDestinationOffset)
{
    // Width and height differ so that a mix-up of the two cannot pass unnoticed.
    const int W = 8, H = 6;
    struct Row { int x, y, w, h, destX, destY; bool inverted; };
    // The whole target, an inner region with an offset in the image, a region at the bottom edge,
    // and the inner region again with the projection inverted.
    const Row rows[] = {
        {0, 0, W, H, 0, 0, false},
        {1, 2, 4, 3, 2, 1, false},
        {3, 0, 2, 2, 0, 3, false},
        {1, 2, 4, 3, 2, 1, true},
    };
    for (const Row& r : rows)
    {
        RenderSurfaceMetal* color = d.Color(W, H);
        Bind(color);
        BlitPattern(color);
        d.device->SetInvertProjectionMatrix(r.inverted);
        Image image(W, H, kFormatRGBA8_UNorm);
        // The pattern has 7 as its third byte and 255 as its fourth, so this fill never equals a
        // pattern pixel, and pixels outside the region must still hold it.
        image.ClearImage(ColorRGBA32(1, 2, 3, 4));
        ASSERT_TRUE(d.device->ReadbackImage(image, r.x, r.y, r.w, r.h, r.destX, r.destY));
        // Turned off at once so that the next round binds and blits with the normal projection.
        d.device->SetInvertProjectionMatrix(false);
        const std::vector<uint8_t> layer = Layer(*color->texture);
        // Makes sure that the blit arrived; otherwise the loop could compare two equally empty
        // pictures.
        ASSERT_EQ(layer, Pattern(W, H));
        for (int iy = 0; iy < H; ++iy)
            for (int ix = 0; ix < W; ++ix)
            {
                const uint8_t* px = image.GetRowPtr(iy) + ix * 4;
                // Turns the image position into one within the region; a negative value or one
                // past its size means that the pixel was not to be touched.
                const int c = ix - r.destX, rr = iy - r.destY;
                std::vector<uint8_t> want{1, 2, 3, 4};
                if (c >= 0 && c < r.w && rr >= 0 && rr < r.h)
                {
                    // For the region at (1, 2) of 4x3, image row 1 is region row 0 and comes from
                    // layer row 6 - 1 - 2 - 0 = 3, the rows after it from 2 and 1. Inverted, it
                    // starts at 2 + 3 - 1 - 0 = 4 and goes on with 3 and 2.
                    const int layerRow = r.inverted ? r.y + r.h - 1 - rr : H - 1 - r.y - rr;
                    const uint8_t* l = &layer[size_t(layerRow * W + r.x + c) * 4];
                    want.assign(l, l + 4);
                }
                EXPECT_EQ(std::vector<uint8_t>(px, px + 4), want) << "region " << r.x << "," << r.y << " pixel " << ix << "," << iy;
            }
    }
}

TEST_F(ReadbackFixture, RegionsOutsideTheTargetOrImageAndMemorylessTargetsReadNothing)
{
    RenderSurfaceMetal* color = d.Color(6, 4);
    Bind(color);
    d.device->Clear(kGfxClearColor, ColorRGBAf(0, 1, 0, 1), 1, 0);
    Image image(6, 4, kFormatRGBA8_UNorm);
    // The target is green, (0, 255, 0, 255), so a 9 in any channel shows that nothing was written
    // there.
    image.ClearImage(ColorRGBA32(9, 9, 9, 9));
    ScopedLogCapture log;
    EXPECT_FALSE(d.device->ReadbackImage(image, 1, 0, 6, 4, 0, 0));  // one pixel past the right edge
    EXPECT_TRUE(log.Contains("Reading pixels out of bounds of the current active render texture"));
    // Rows are checked as columns are: 1 + 4 = 5 is more than the 4 rows there are. A negative
    // origin is refused as well.
    EXPECT_FALSE(d.device->ReadbackImage(image, 0, 1, 6, 4, 0, 0));
    EXPECT_FALSE(d.device->ReadbackImage(image, -1, 0, 2, 2, 0, 0));
    // The region itself fits the target; it is the image that is too narrow, as 3 + 4 = 7 exceeds
    // its 6 columns.
    EXPECT_FALSE(d.device->ReadbackImage(image, 0, 0, 4, 4, 3, 0));  // past the image's right edge
    EXPECT_EQ(image.GetRowPtr(0)[0], 9);
    // The memoryless create flag (0x2000) is what marks a memoryless
    // target; the unrelated bit 0x20 changes nothing.
    color->flags |= 0x20;
    EXPECT_TRUE(d.device->ReadbackImage(image, 0, 0, 2, 2, 0, 0));
    EXPECT_EQ(image.GetRowPtr(0)[1], 255);
    color->flags |= kSurfaceCreateMemoryless;
    // The successful read above wrote to the pixel looked at below, so the fill has to be renewed
    // before the refusal is tested.
    image.ClearImage(ColorRGBA32(9, 9, 9, 9));
    EXPECT_FALSE(d.device->ReadbackImage(image, 0, 0, 2, 2, 0, 0));
    EXPECT_EQ(image.GetRowPtr(0)[1], 9);
}

TEST_F(ReadbackFixture, AScreenshotReadsTheBackBuffer)
{
    RenderSurfaceMetal* color = d.Color(4, 4);
    // The surface is made the back buffer as well as the bound target, because the screenshot
    // takes its pixels from there.
    d.device->SetBackBufferColorDepthSurface(color, nullptr);
    Bind(color);
    BlitPattern(color);
    // Four columns, two rows and four bytes a pixel: 32 bytes, 16 for each row.
    std::vector<uint8_t> rgba(4 * 2 * 4, 0);
    ASSERT_TRUE(d.device->CaptureScreenshot(0, 0, 4, 2, rgba.data()));
    const std::vector<uint8_t> layer = Layer(*color->texture);
    // Bottom row first: the screenshot's first row is the layer's last.
    EXPECT_EQ(std::vector<uint8_t>(rgba.begin(), rgba.begin() + 16), std::vector<uint8_t>(layer.begin() + 48, layer.begin() + 64));
    // With 16 bytes a row, the layer's row 2 is bytes 32 to 47 and its last row bytes 48 to 63.
    EXPECT_EQ(std::vector<uint8_t>(rgba.begin() + 16, rgba.end()), std::vector<uint8_t>(layer.begin() + 32, layer.begin() + 48));
    EXPECT_FALSE(d.device->CaptureScreenshot(0, 0, 4, 2, nullptr));
}

TEST_F(ReadbackFixture, AGrabCopiesTheRegionCountedFromTheBottomAndRefusesWriteOnlyTargets)
{
    const int W = 8, H = 6;
    RenderSurfaceMetal* color = d.Color(W, H);
    RenderSurfaceMetal* grab = d.Color(3, 2);
    Bind(color);
    BlitPattern(color);
    // The region starts at column 2, one row up from the bottom, and is 3x2, the size of the grab
    // target.
    d.device->GrabIntoRenderTexture(RenderSurfaceHandle(grab), RenderSurfaceHandle(), 2, 1, 3, 2);
    // The grab is GPU work, so it has to run before the CPU reads the bytes of either texture.
    d.Run();
    // Unlike an image read, a grab keeps the top row first: grabbed row 0 is layer row 6 - 1 - 2 =
    // 3 and row 1 is layer row 4.
    const std::vector<uint8_t> layer = Layer(*color->texture);
    const std::vector<uint8_t> grabbed = Layer(*grab->texture);
    // Source rows H - 1 - 2 .. H - 1 - 1 (top first), columns 2..4.
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(std::memcmp(&grabbed[size_t(r * 3 + c) * 4], &layer[size_t((H - 1 - 2 + r) * W + 2 + c) * 4], 4), 0) << r << "," << c;
    EXPECT_EQ(grab->loadAction, kGfxRTLoadActionLoad);

    // A drawable-like target made only to be rendered into.
    mtl::TextureDescriptor desc = mtl::TextureDescriptor::Texture2D(color->texture->pixelFormat(), W, H, false);
    // With render target as the only usage, the texture does not offer itself for reading, and
    // that is what the grab must refuse.
    desc.usage = mtl::kTextureUsageRenderTarget;
    desc.storage = mtl::kStorageShared;
    // The texture is exchanged within the surface that is still bound, so the next grab meets it
    // without a new Bind.
    color->texture = d.rig.device->NewTexture(desc);
    // Taken before the refused grab, so that the comparison at the end proves the earlier content
    // was kept.
    const std::vector<uint8_t> before = Layer(*grab->texture);
    ScopedLogCapture log;
    d.device->GrabIntoRenderTexture(RenderSurfaceHandle(grab), RenderSurfaceHandle(), 0, 0, 3, 2);
    d.Run();
    EXPECT_TRUE(log.Contains("Metal: Cannot read pixels from write-only backbuffer."));
    EXPECT_EQ(Layer(*grab->texture), before);
}

TEST_F(ReadbackFixture, ABufferReadbackCopiesItsRangeWhenTheGpuRanIt)
{
    std::vector<uint8_t> data(32);
    // Each byte tells its own offset: the value 104 can only come from byte 4.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(100 + i);
    BufferMetal* buffer = Buffer(data);
    GfxAsyncReadbackData* r = Record();
    // A new record starts as failed, so the state in progress seen later must come from the
    // request.
    EXPECT_EQ(r->status.load(), kGfxAsyncReadbackFailed);
    uint8_t out[16] = {};
    GfxAsyncReadbackRequestDesc desc;
    desc.buffer = buffer->GetComputeBufferID();
    desc.destination = out;
    desc.kind = 0;
    desc.x = 4;
    desc.width = 16;
    // With the GPU paused the copy cannot finish early, which makes the checks for a request in
    // progress dependable.
    d.rig.device->PauseGpu();
    const uint64_t version = d.device->GetResourceVersion();
    d.device->RequestAsyncReadbackData(r, desc);
    EXPECT_EQ(r->status.load(), kGfxAsyncReadbackInProgress);
    // A shared source: the CPU's next writes go to a new version.
    EXPECT_GT(d.device->GetResourceVersion(), version);
    // Passing false only polls: the copy has not run, so status and destination stay as they were.
    d.device->UpdateAsyncReadbackData(r, false);
    EXPECT_EQ(r->status.load(), kGfxAsyncReadbackInProgress);
    EXPECT_EQ(out[0], 0);
    d.rig.device->ResumeGpu();
    // Passing true waits for the copy, so the GPU has to be resumed first.
    d.device->UpdateAsyncReadbackData(r, true);
    EXPECT_EQ(r->status.load(), kGfxAsyncReadbackDone);
    // An offset of 4 and a width of 16 give bytes 4 to 19, with values 104 to 119.
    EXPECT_EQ(std::vector<uint8_t>(out, out + 16), std::vector<uint8_t>(data.begin() + 4, data.begin() + 20));
}

TEST_F(ReadbackFixture, RequestsThatDoNotFitLeaveTheStatusAndUnknownKindsFail)
{
    BufferMetal* buffer = Buffer(std::vector<uint8_t>(16, 1));
    uint8_t out[32] = {};
    struct Row { ComputeBufferID id; uint32_t kind, x, width; int32_t status; };
    // The buffer has 16 bytes, so the first row asks up to 4 + 16 = 20. Apart from the unknown
    // kind, each request is turned down with the status it had.
    const Row rows[] = {
        {buffer->GetComputeBufferID(), 0, 4, 16, kGfxAsyncReadbackFailed},      // past the end
        {buffer->GetComputeBufferID() + 99, 0, 0, 4, kGfxAsyncReadbackFailed},  // no such buffer
        {buffer->GetComputeBufferID(), 0, 0, 0, kGfxAsyncReadbackFailed},       // nothing asked
        {buffer->GetComputeBufferID(), 7, 0, 4, kGfxAsyncReadbackFailed},       // unknown kind
    };
    for (const Row& row : rows)
    {
        GfxAsyncReadbackData* r = Record();
        // The unknown kind starts out as done, so that the failed status expected for it must have
        // been written by the request.
        r->status.store(row.kind == 7 ? kGfxAsyncReadbackDone : kGfxAsyncReadbackFailed);
        GfxAsyncReadbackRequestDesc desc;
        desc.buffer = row.id;
        desc.destination = out;
        desc.kind = row.kind;
        desc.width = row.width;
        // Height and depth are given valid values, so a refusal can come only from what the row
        // itself sets.
        desc.height = desc.depth = 1;
        desc.x = row.x;
        d.device->RequestAsyncReadbackData(r, desc);
        EXPECT_EQ(r->status.load(), row.status) << row.kind << " " << row.x << " " << row.width;
    }
    // A null record must be accepted by both calls without a crash; there is no status to look at.
    d.device->RequestAsyncReadbackData(nullptr, GfxAsyncReadbackRequestDesc());
    d.device->UpdateAsyncReadbackData(nullptr, true);
}

TEST_F(ReadbackFixture, ACubeReadbackCopiesTheFacesAskedForOneAfterAnother)
{
    const int size = 2;
    TextureID id = d.device->CreateTextureID();
    textures.push_back(id);
    std::vector<uint8_t> faces(size_t(size * size) * 4 * 6);
    // Faces are 40 apart and hold 16 bytes each, so no two share a value; the largest is 5 * 40 +
    // 15 = 215, which still fits a byte.
    for (int f = 0; f < 6; ++f)
        for (int i = 0; i < size * size * 4; ++i)
            faces[size_t(f * size * size * 4 + i)] = uint8_t(f * 40 + i);
    ASSERT_TRUE(d.device->GetTextures().UploadTextureCube(id, faces.data(), faces.size(), size * size * 4, size, kFormatRGBA8_UNorm, 1,
                                                          d.device->GetResourceVersion()));
    // Room for exactly three faces of 16 bytes.
    std::vector<uint8_t> out(size_t(size * size) * 4 * 3, 0);
    GfxAsyncReadbackRequestDesc desc;
    desc.texture = id;
    desc.destination = out.data();
    desc.format = kFormatRGBA8_UNorm;
    desc.kind = 3;
    // For this kind, z is the first face and depth the number of faces: 2 and 3 ask for faces 2, 3
    // and 4.
    desc.z = 2;
    desc.width = desc.height = uint32_t(size);
    desc.depth = 3;
    GfxAsyncReadbackData* r = Record();
    d.device->RequestAsyncReadbackData(r, desc);
    d.device->UpdateAsyncReadbackData(r, true);
    ASSERT_EQ(r->status.load(), kGfxAsyncReadbackDone);
    // The faces lie one after another without gaps, so the result equals bytes 32 to 79 of the
    // upload.
    EXPECT_EQ(out, std::vector<uint8_t>(faces.begin() + 2 * size * size * 4, faces.begin() + 5 * size * size * 4));

    // Faces 4..6 do not exist: refused, status kept.
    desc.z = 4;
    // A fresh record is used because the first one is already done; this one starts as failed, and
    // the refusal leaves it so.
    GfxAsyncReadbackData* past = Record();
    d.device->RequestAsyncReadbackData(past, desc);
    EXPECT_EQ(past->status.load(), kGfxAsyncReadbackFailed);
}
} // namespace ReadbackMetalTestsFile
