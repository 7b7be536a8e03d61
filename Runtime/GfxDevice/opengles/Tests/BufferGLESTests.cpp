// Device buffers on the real driver: mapped and staged writes read back,
// whole and partial updates, statistics and direct uniform bindings.
#include "Runtime/GfxDevice/GfxDeviceStats.h"
#include "Runtime/GfxDevice/opengles/BufferGLES.h"
#include "Runtime/GfxDevice/opengles/GraphicsCapsGLES.h"
#include "Runtime/GfxDevice/opengles/Tests/GatewayFixture.h"

#include <cstring>
#include <numeric>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace BufferGLESTestsFile
{

namespace
{
    using gles::Entry;

    // Owns what a device buffer needs to live: the manager, the lookup maps, the statistics and
    // the buffers themselves. Tests call StartBuffers first, then Make, and look at the result
    // through ReadBack, stats or the recorded GL calls.
    class BufferGLESTest : public GatewayFixture
    {
    protected:
        // The gateway comes first because the manager is built on *api. Make dereferences manager,
        // so it cannot be used before this has run.
        void StartBuffers()
        {
            StartGateway();
            manager = std::make_unique<BufferManagerGLES>(*api);
        }
        // Takes things down in reverse order. The buffers were given the manager and the maps, so
        // they go first, and both buffers and manager must be gone before the base class tears
        // down the gateway they work through.
        void TearDown() override
        {
            buffers.clear();
            manager.reset();
            GatewayFixture::TearDown();
        }
        // The reference stays good while more buffers are made, because the vector moves only the
        // unique_ptrs when it grows. It ends with buffers.clear(). The target is a plain number so
        // that tests can pass raw bit values.
        BufferGLES& Make(uint64_t size, uint32_t target, GfxBufferMode mode, const void* data = nullptr,
                         ComputeBufferID id = 0)
        {
            GfxBufferDesc desc;
            desc.size = size;
            desc.target = static_cast<GfxBufferTarget>(target);
            desc.mode = mode;
            desc.computeBufferID = id;
            buffers.push_back(std::make_unique<BufferGLES>(desc, *manager, &maps, false));
            gles::InitializeBuffer(*buffers.back(), data, &stats);
            return *buffers.back();
        }
        // The bytes of a buffer's storage, read through a mapping.
        std::vector<uint8_t> ReadBack(BufferGLES& buffer)
        {
            // Fetched anew on each call, since an update may have given the buffer different
            // storage.
            DataBufferGLES* data = buffer.GetDataBuffer();
            std::vector<uint8_t> bytes(data->GetSize());
            const void* mapped = data->Map(0, bytes.size(), GL_MAP_READ_BIT);
            // ASSERT_NE cannot be used in a function that returns a value, so a failed mapping is
            // reported here and the copy is skipped by the test below.
            EXPECT_NE(mapped, nullptr);
            if (mapped != nullptr)
                std::memcpy(bytes.data(), mapped, bytes.size());
            data->Unmap();
            return bytes;
        }
        static std::vector<uint8_t> Pattern(size_t size, uint8_t start)
        {
            std::vector<uint8_t> bytes(size);
            // Values wrap after 255: with 256 bytes and a start of 3, byte 252 holds 255 and byte
            // 253 holds 0.
            std::iota(bytes.begin(), bytes.end(), start);
            return bytes;
        }

        std::unique_ptr<BufferManagerGLES> manager;
        BufferMapsGLES maps;
        GfxDeviceStats stats;
        std::vector<std::unique_ptr<BufferGLES>> buffers;
    };

    TEST_F(BufferGLESTest, MappedWritesOfEachModeReadBack)
    {
        StartBuffers();
        ASSERT_TRUE(glesCaps.hasMapbufferRange);
        for (GfxBufferMode mode : {kGfxBufferModeDynamic, kGfxBufferModeCircular, kGfxBufferModeSubUpdates})
        {
            const std::vector<uint8_t> initial = Pattern(256, 0);
            BufferGLES& buffer = Make(256, kGfxBufferTargetVertex, mode, initial.data());
            recorder->SetLogging(true);
            // Drops the calls made while creating the buffer, so that the single mapping expected
            // below is the one from BeginBufferWrite.
            recorder->Reset();
            uint8_t* at = static_cast<uint8_t*>(gles::BeginBufferWrite(buffer, 64, 0));
            ASSERT_NE(at, nullptr) << "mode " << mode;
            EXPECT_TRUE(buffer.IsWriteMapped());
            const std::vector<GLCallRecorder::Call> maps_ = recorder->CallsOf(Entry::glMapBufferRange);
            ASSERT_EQ(maps_.size(), 1u);
            EXPECT_EQ(maps_[0].Int(1), 64);
            EXPECT_EQ(maps_[0].Int(2), 192); // size 0 covers the rest
            // The dynamic mode sets one more access bit, 0x4, than the other two. That goes with
            // the check further down, which expects old bytes to survive only in the other modes.
            EXPECT_EQ(maps_[0].Uint(3), mode == kGfxBufferModeDynamic ? 0x36u : 0x32u);
            std::memset(at, 0xAB, 32);
            // Only 32 of the 192 mapped bytes are declared written, which makes bytes 64 to 95 the
            // ones that must have changed.
            gles::EndBufferWrite(buffer, 32, &stats);
            recorder->SetLogging(false);
            const std::vector<uint8_t> bytes = ReadBack(buffer);
            for (size_t i = 64; i < 96; ++i)
                ASSERT_EQ(bytes[i], 0xAB) << "mode " << mode << " byte " << i;
            if (mode != kGfxBufferModeDynamic) // written in place: the rest stays
            {
                for (size_t i = 0; i < 64; ++i)
                    ASSERT_EQ(bytes[i], initial[i]) << "mode " << mode << " byte " << i;
            }
        }
    }

    TEST_F(BufferGLESTest, ImmutableAndCopyModesCannotBeMapped)
    {
        StartBuffers();
        BufferGLES& immutable = Make(64, kGfxBufferTargetVertex, kGfxBufferModeImmutable);
        // Mode 3 is written as a number. For vertex buffers GetUsage turns it into kVertexCopy, as
        // the usage table at the end shows.
        BufferGLES& copy = Make(64, kGfxBufferTargetVertex, static_cast<GfxBufferMode>(3));
        EXPECT_EQ(gles::BeginBufferWrite(immutable, 0, 16), nullptr);
        EXPECT_EQ(gles::BeginBufferWrite(copy, 0, 16), nullptr);
        EXPECT_EQ(gles::BeginBufferWrite(immutable, 65, 0), nullptr); // outside
    }

    TEST_F(BufferGLESTest, StagedWritesUploadExactlyTheBytesWritten)
    {
        StartBuffers();
        // With this off, a write goes to a copy in ordinary memory and is uploaded at the end.
        // That is why an immutable buffer, refused in the test above, gives a pointer here.
        glesCaps.hasMapbufferRange = false; // as without the map-range extension
        const std::vector<uint8_t> initial = Pattern(128, 1);
        BufferGLES& buffer = Make(128, kGfxBufferTargetIndex, kGfxBufferModeImmutable, initial.data());
        recorder->SetLogging(true);
        recorder->Reset();
        uint8_t* at = static_cast<uint8_t*>(gles::BeginBufferWrite(buffer, 32, 16));
        ASSERT_NE(at, nullptr);
        EXPECT_FALSE(buffer.IsWriteMapped());
        std::memset(at, 0xCD, 16);
        gles::EndBufferWrite(buffer, 16, &stats);
        const std::vector<GLCallRecorder::Call> uploads = recorder->CallsOf(Entry::glBufferSubData);
        ASSERT_EQ(uploads.size(), 1u);
        EXPECT_EQ(uploads[0].Int(1), 32);
        EXPECT_EQ(uploads[0].Int(2), 16);
        EXPECT_EQ(buffer.GetStagingSize(), 0u); // mode 0 gives its copy back
        // ReadBack maps the buffer, so mapping is switched on again first.
        glesCaps.hasMapbufferRange = true;
        const std::vector<uint8_t> bytes = ReadBack(buffer);
        for (size_t i = 0; i < 128; ++i)
            ASSERT_EQ(bytes[i], (i >= 32 && i < 48) ? 0xCD : initial[i]) << i;
        // The initial contents count as the first upload and the staged write as the second,
        // together 128 + 16 = 144 bytes. The index target decides which counters they go to.
        EXPECT_EQ(stats.GetUploads().indexUploads, 2u);
        EXPECT_EQ(stats.GetUploads().indexUploadBytes, 128u + 16u);
    }

    TEST_F(BufferGLESTest, APartialUpdateOfABufferInFlightKeepsTheRest)
    {
        StartBuffers();
        const std::vector<uint8_t> initial = Pattern(256, 3);
        BufferGLES& buffer = Make(256, kGfxBufferTargetVertex, kGfxBufferModeImmutable, initial.data());
        // Kept only for comparing addresses. It must not be dereferenced after the update, which
        // may have given that storage away.
        DataBufferGLES* before = buffer.GetDataBuffer();
        buffer.RecordRender(); // the GPU may be reading it
        const uint8_t patch[8] = {9, 9, 9, 9, 9, 9, 9, 9};
        buffer.Update(patch, sizeof(patch), 100);
        EXPECT_NE(buffer.GetDataBuffer(), before); // not written in place
        const std::vector<uint8_t> bytes = ReadBack(buffer);
        // Only bytes 100 to 107 come from the patch. The other 248 must have been carried over
        // into the new storage.
        for (size_t i = 0; i < 256; ++i)
            ASSERT_EQ(bytes[i], (i >= 100 && i < 108) ? 9 : initial[i]) << i;
    }

    TEST_F(BufferGLESTest, WholeUpdatesReplaceTheContentsAndCount)
    {
        StartBuffers();
        BufferGLES& buffer = Make(64, kGfxBufferTargetVertex, kGfxBufferModeImmutable);
        // Creating a buffer without data is not an upload, so the count of 1 below belongs to
        // UpdateBuffer alone.
        EXPECT_EQ(stats.GetUploads().vertexUploads, 0u);
        const std::vector<uint8_t> data = Pattern(64, 40);
        // Takes no size: the data must cover the whole buffer, here 64 bytes.
        gles::UpdateBuffer(buffer, data.data(), &stats);
        EXPECT_EQ(ReadBack(buffer), data);
        EXPECT_EQ(stats.GetUploads().vertexUploads, 1u);
        EXPECT_EQ(stats.GetUploads().vertexUploadBytes, 64u);
        EXPECT_NE(gles::GetNativeBufferPointer(&buffer), 0u);
        EXPECT_EQ(gles::GetNativeBufferPointer(nullptr), 0u);
    }

    TEST_F(BufferGLESTest, DirectUniformBuffersBindOnlyWhenRegistered)
    {
        StartBuffers();
        // The compute buffer id, 17, is the key under which the buffer is found in maps.
        BufferGLES& constant = Make(64, 0x200, kGfxBufferModeDynamic, nullptr, 17);
        EXPECT_EQ(maps.FindDirectUniformBuffer(17), &constant);
        recorder->Reset();
        // Nothing is registered under 18, so the call must leave the bindings alone.
        gles::SetUniformBuffer(*api, maps, 2, 18);
        EXPECT_EQ(recorder->Count(Entry::glBindBufferBase), 0u);
        constant.GetDataBuffer()->EnsureStorage(64);
        gles::SetUniformBuffer(*api, maps, 2, 17);
        EXPECT_EQ(api->GetUniformBufferBinding(2), constant.GetDataBuffer()->GetBuffer());
        // Destroying the buffer must also remove its entry, or maps would keep a dangling pointer.
        // The reference constant is invalid from here on.
        buffers.clear();
        EXPECT_EQ(maps.FindDirectUniformBuffer(17), nullptr);
    }

    TEST_F(BufferGLESTest, UsageFollowsTargetAndMode)
    {
        typedef DataBufferGLES D;
        // Plain integers allow combined targets and mode numbers such as 9, which the table uses
        // to pin down the fallbacks.
        struct Case { uint32_t target; uint32_t mode; D::BufferUsage usage; };
        // The index bit wins over the vertex bit: target 0x3 gives kIndexStatic. Mode 3 means copy
        // for vertex buffers only and is dynamic for index buffers. With no target bit set the
        // result is kVertexStatic, even for mode 1.
        const Case cases[] = {
            {0x2, 0, D::kIndexStatic}, {0x2, 1, D::kIndexDynamic}, {0x2, 2, D::kIndexStream}, {0x2, 3, D::kIndexDynamic},
            {0x2, 9, D::kIndexDynamic}, {0x1, 0, D::kVertexStatic}, {0x1, 3, D::kVertexCopy}, {0x1, 4, D::kVertexDynamic},
            {0x1, 9, D::kVertexDynamic}, {0x200, 0, D::kConstantStatic}, {0x200, 2, D::kConstantDynamic},
            {0x10, 0, D::kCompute}, {0x3, 0, D::kIndexStatic}, {0x100, 1, D::kCompute}, {0x0, 1, D::kVertexStatic},
        };
        for (const Case& c : cases)
            EXPECT_EQ(BufferGLES::GetUsage(static_cast<GfxBufferTarget>(c.target), static_cast<GfxBufferMode>(c.mode)), c.usage)
                << c.target << " " << c.mode;
    }
}
} // namespace BufferGLESTestsFile
