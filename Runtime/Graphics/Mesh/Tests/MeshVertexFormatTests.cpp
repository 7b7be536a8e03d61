/*
 * Checks how a mesh's vertex channels are matched to what a shader reads: which declaration class
 * a shader mask falls in, which record each channel gets, and which default buffers fill the gaps.
 * Most tests build a format through SingleStream and compare the result with literal records or
 * masks. Two device doubles stand behind the declaration tests: one returns made-up pointers and
 * logs requests, the other owns real heap memory so that lifetime can be tested. The record tests
 * and the buffer tests must agree on stream numbers, since a default record names the slot where
 * its buffer is appended. Tests that start the format manager also clean it up, because it is
 * state shared by the whole process.
 */
#include "Runtime/Graphics/Mesh/MeshVertexFormat.h"

#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace MeshVertexFormatTestsFile
{

namespace
{
    // Hands out one fake declaration per distinct record set and counts the
    // default-buffer requests.
    class DeclarationDevice : public RecordingGfxDevice
    {
    public:
        DeclarationDevice() : RecordingGfxDevice(RecordingGfxDeviceOptions()) {}
        ~DeclarationDevice() override { ResetGraphicsCapsForTests(); }

        VertexDeclaration* GetVertexDeclaration(const VertexChannelsInfo& channels) override
        {
            // Logged before the lookup, so repeats count too. The caching test relies on this: a
            // request the format answers from its own cache leaves the size unchanged.
            requests.push_back(channels);
            for (size_t i = 0; i < known.size(); ++i)
                if (known[i] == channels)
                    return Fake(i);
            known.push_back(channels);
            return Fake(known.size() - 1);
        }
        GfxBuffer* GetDefaultVertexBuffer(GfxDefaultVertexBufferType type, size_t vertexCount) override
        {
            // The type is stored as int so that tests can compare it with plain numbers, and the
            // order of the entries is the order in which buffers were appended.
            defaultRequests.push_back({int(type), vertexCount});
            // An address made from the type, 0x1000 for type 0 and 0x1100 for type 1. It may be
            // stored and compared but not dereferenced.
            return reinterpret_cast<GfxBuffer*>(uintptr_t(0x1000 + 0x100 * int(type)));
        }
        // Starts at 0x100 so that index 0 is not null, and steps by 16 so that each index has its
        // own address: index 2 gives 0x120. Nothing lives there, so it is good for comparison
        // only.
        static VertexDeclaration* Fake(size_t i) { return reinterpret_cast<VertexDeclaration*>(uintptr_t(0x100 + 16 * i)); }

        std::vector<VertexChannelsInfo> requests;
        std::vector<VertexChannelsInfo> known;
        std::vector<std::pair<int, size_t>> defaultRequests;
    };

    const ShaderChannelMask kPos = 1u << kChannelPosition;
    const ShaderChannelMask kNormal = 1u << kChannelNormal;
    const ShaderChannelMask kTangent = 1u << kChannelTangent;
    const ShaderChannelMask kColor = 1u << kChannelColor;
    ShaderChannelMask Uv(int set) { return 1u << (kChannelTexCoord0 + set); }
    const ShaderChannelMask kWeights = 1u << kChannelBlendWeights;
    const ShaderChannelMask kIndices = 1u << kChannelBlendIndices;

    // Lays out the masked channels in stream 0 with the default formats. Tests count on that: the
    // first stream free for default data or for a second format is 1.
    VertexChannelsInfo SingleStream(ShaderChannelMask mask)
    {
        VertexChannelsInfo channels;
        BuildSingleStreamChannelInfo(channels.channels, VertexAttributeFormats::kDefault, mask, 0);
        return channels;
    }
}

TEST(MeshVertexFormat, ShaderMaskToDeclarationClass)
{
    // The index adds up independent parts: 1 if normal, tangent or colour is missing, 2, 4 or 6 by
    // the highest missing uv set (uv0-1, uv2-3, uv4 and up), and 8 if the shader reads skinning
    // channels. For "everything", colour gives 1, uv5 gives 6 and skinning gives 8, so 15.
    struct Case { const char* name; ShaderChannelMask mesh, shader; int index; };
    const Case cases[] = {
        {"nothing missing", kPos | kNormal | Uv(0), kPos | Uv(0), 0},
        {"nothing missing, skinned", kPos | kNormal | Uv(0), kPos | Uv(0) | kWeights, 8},
        {"blend indices alone count as skinning", kPos, kPos | kIndices, 8},
        {"normal missing", kPos, kPos | kNormal, 1},
        {"tangent missing", kPos, kTangent, 1},
        {"colour missing", kPos, kColor, 1},
        {"uv1 missing", kPos | Uv(0), Uv(0) | Uv(1), 2},
        {"uv0 missing", kPos, Uv(0), 2},
        {"uv3 missing", kPos, Uv(3), 4},
        {"uv2 and uv1 missing", kPos, Uv(1) | Uv(2), 4},
        {"uv7 missing", kPos, Uv(7), 6},
        {"uv0 and uv4 missing", kPos, Uv(0) | Uv(4), 6},
        {"everything", kPos, kColor | Uv(5) | kWeights | kIndices, 15},
        {"colour, uv2, skinned", kPos | kWeights | kIndices, kColor | Uv(2) | kIndices, 13},
    };
    for (const Case& c : cases)
    {
        MeshVertexFormat format(SingleStream(c.mesh));
        EXPECT_EQ(c.index, format.CalculateIndex(c.shader)) << c.name;
        // The class's channels cover everything the shader asked for.
        const ShaderChannelMask channels = format.CalculateChannelsFromIndex(c.index);
        // Requests with the same index share one declaration, so a channel left out of the class
        // would be lost for some shader that maps to it.
        EXPECT_EQ(c.shader, c.shader & channels) << c.name;
    }
    MeshVertexFormat skinned(SingleStream(kPos | kWeights | kIndices));
    EXPECT_EQ(kPos, skinned.CalculateChannelsFromIndex(0)) << "class without bit 3 drops the skinning channels";
}

TEST(MeshVertexFormat, DeclarationRecordsFallBackToLowerSetsOrTheDefaultStream)
{
    // Position and uv0; the shader reads uv0-2, colour and normal.
    MeshVertexFormat format(SingleStream(kPos | Uv(0)));
    // Reused for three builds with different masks, so each call has to replace what the previous
    // one left. Uv0, for instance, goes from the mesh's record to the default stream's.
    VertexChannelsInfo records;
    format.BuildDeclarationChannels(kPos | kNormal | kColor | Uv(0) | Uv(1) | Uv(2) | kIndices, nullptr, records);
    // The mesh has neither uv1 nor uv2, so both get a copy of uv0's whole record: same stream,
    // offset, format and dimension.
    EXPECT_EQ(format.GetChannels().channels[kChannelTexCoord0], records.channels[kChannelTexCoord0 + 1]);
    EXPECT_EQ(format.GetChannels().channels[kChannelTexCoord0], records.channels[kChannelTexCoord0 + 2]);
    // Fields are stream, offset, format and dimension. The mesh uses stream 0, so the default
    // stream is 1, and within it each kind of channel has a fixed offset: 8 for the normal, 4 for
    // colour, 0 for blend indices.
    EXPECT_EQ((VertexChannelInfo{1, 8, kFormatUNorm8, 4}), records.channels[kChannelNormal]);
    EXPECT_EQ((VertexChannelInfo{1, 4, kFormatUNorm8, 4}), records.channels[kChannelColor]);
    EXPECT_EQ((VertexChannelInfo{1, 0, kFormatUInt8, 4}), records.channels[kChannelBlendIndices]);
    EXPECT_FALSE(records.channels[kChannelTangent].IsValid()) << "channels outside the mask are absent";

    // Only uv2: uv0 has no lower set and reads the default stream.
    MeshVertexFormat uv2(SingleStream(kPos | Uv(2)));
    uv2.BuildDeclarationChannels(Uv(0) | Uv(2) | Uv(3), nullptr, records);
    EXPECT_EQ((VertexChannelInfo{1, 0, kFormatUNorm8, 4}), records.channels[kChannelTexCoord0]);
    // The fallback goes to the nearest lower set the mesh has, here uv2 for uv3, and not straight
    // to uv0.
    EXPECT_EQ(uv2.GetChannels().channels[kChannelTexCoord0 + 2], records.channels[kChannelTexCoord0 + 3]);

    // A second format's streams follow this format's; a stream past 7 is dropped.
    VertexChannelsInfo instance = {};
    // Stream 0 of the second format becomes 0 + 1 = 1, after the one stream of the first. Stream 7
    // would become 8, which is past the last allowed stream.
    instance.channels[kChannelColor] = {0, 0, kFormatUNorm8, 4};
    instance.channels[kChannelTexCoord0 + 5] = {7, 0, kFormatFloat, 4};
    MeshVertexFormat second(instance);
    format.BuildDeclarationChannels(kPos | kColor | Uv(5), &second, records);
    EXPECT_EQ((VertexChannelInfo{1, 0, kFormatUNorm8, 4}), records.channels[kChannelColor]);
    EXPECT_EQ(format.GetChannels().channels[kChannelTexCoord0], records.channels[kChannelTexCoord0 + 5])
        << "the dropped record leaves uv5 reading uv0";
}

TEST(MeshVertexFormat, DeclarationsAreCachedPerClass)
{
    DeclarationDevice device;
    MeshVertexFormat format(SingleStream(kPos | kNormal | Uv(0)));
    // Class 0, since the mesh has both channels. The declaration is made for the whole class,
    // normal included, which is why the next request can share it.
    VertexDeclaration* a = format.GetVertexDeclaration(device, kPos | Uv(0));
    VertexDeclaration* b = format.GetVertexDeclaration(device, kPos | kNormal);  // same class 0
    EXPECT_EQ(a, b);
    EXPECT_EQ(1u, device.requests.size());
    // Colour is missing, so this is class 1: a new request with a different record set, and hence
    // a different pointer.
    VertexDeclaration* c = format.GetVertexDeclaration(device, kPos | kColor);
    EXPECT_NE(a, c);
    EXPECT_EQ(2u, device.requests.size());
    MeshVertexFormat second(SingleStream(kColor));
    // Passing a second format bypasses the per-class cache in both directions: the class 0 entry
    // made above is not used, and the repeat of this same call asks the device again. That takes
    // the count from 2 to 4.
    format.GetVertexDeclaration(device, kPos, &second);
    format.GetVertexDeclaration(device, kPos, &second);
    EXPECT_EQ(4u, device.requests.size()) << "with a second format nothing is cached";
}

TEST(MeshVertexFormat, ManagerInternsEqualRecords)
{
    MeshVertexFormatManager& manager = GetMeshVertexFormatManager();
    // Formats are shared by content, so callers may compare pointers instead of records. The third
    // request differs only in its uv set and must get its own format.
    MeshVertexFormat* a = manager.GetMeshVertexFormat(SingleStream(kPos | Uv(0)));
    MeshVertexFormat* b = manager.GetMeshVertexFormat(SingleStream(kPos | Uv(0)));
    MeshVertexFormat* c = manager.GetMeshVertexFormat(SingleStream(kPos | Uv(1)));
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(kPos | Uv(0), a->GetAvailableChannels());

    MeshVertexFormatManager::Less less;
    VertexChannelsInfo low = {}, high = {};
    // The two orders disagree on purpose. Compared from channel 0 up, 9 against 0 would make low
    // the greater one; compared from the end, channel 13 decides with 0 against 1 and low comes
    // first.
    low.channels[0] = {0, 0, 0, 9};
    high.channels[13] = {0, 0, 0, 1};
    EXPECT_TRUE(less(low, high)) << "the last word decides first";
    // Checked both ways round because an ordered container needs a strict order: if one is less
    // than the other, the reverse must be false.
    EXPECT_FALSE(less(high, low));
}

TEST(MeshVertexFormat, StaticFormatsInternAtGraphicsStart)
{
    // Needs the manager to be stopped at this point, so any test that initialises it has to clean
    // it up again before it ends.
    EXPECT_EQ(nullptr, gMotionVectorRenderFormat.GetVertexFormat());
    InitializeMeshVertexFormatManager();
    MeshVertexFormat* motion = gMotionVectorRenderFormat.GetVertexFormat();
    ASSERT_NE(nullptr, motion);
    // The static format holds one channel, uv4, as three floats at the start of stream 0.
    EXPECT_EQ(1u << (kChannelTexCoord0 + 4), motion->GetAvailableChannels());
    EXPECT_EQ((VertexChannelInfo{0, 0, kFormatFloat, 3}), motion->GetChannels().channels[kChannelTexCoord0 + 4]);
    CleanupMeshVertexFormatManager();
    EXPECT_EQ(nullptr, gMotionVectorRenderFormat.GetVertexFormat());
}

TEST(MeshVertexFormat, DefaultStreamNeededTable)
{
    // The two answers are separate and need not agree. A missing position or blend weight needs
    // the stream but adds no channel. With uv2-3 read from a mesh that has only uv2, nothing is
    // needed, as uv3 reads uv2, yet uv0 is still listed because the mesh lacks it.
    struct Case { const char* name; ShaderChannelMask shader, mesh; bool needed; ShaderChannelMask toAdd; };
    const Case cases[] = {
        {"nothing missing", kPos | Uv(0), kPos | Uv(0) | kNormal, false, 0},
        {"uv1-2 read uv0", Uv(0) | Uv(1) | Uv(2), kPos | Uv(0), false, 0},
        {"colour missing", kPos | kColor, kPos, true, kColor},
        {"position missing", kPos, kNormal, true, 0},
        {"blend weights missing", kWeights, kPos, true, 0},
        {"no uv at all", Uv(1), kPos, true, Uv(0)},
        {"uv0 below uv2", Uv(0) | Uv(2), kPos | Uv(2), true, Uv(0)},
        {"uv3 above uv2", Uv(2) | Uv(3), kPos | Uv(2), false, Uv(0)},
        {"normal, tangent missing", kNormal | kTangent | Uv(0), kPos | Uv(0), true, kNormal | kTangent},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.needed, IsDefaultStreamNeeded(c.shader, c.mesh)) << c.name;
        EXPECT_EQ(c.toAdd, CalculateDefaultChannelsToAdd(c.shader, c.mesh)) << c.name;
    }
}

TEST(MeshVertexFormat, DefaultBuffersAppendAfterTheMeshBuffers)
{
    DeclarationDevice device;
    MeshBuffers buffers;
    buffers.vertexBufferCount = 1;
    DrawBuffersRange range;
    range.baseVertex = 10;
    range.firstVertex = 5;
    range.vertexCount = 20;
    // The default buffer must reach the highest vertex the draw can fetch: baseVertex 10 +
    // firstVertex 5 + vertexCount 20 = 35. Sizing it by vertexCount alone would leave it short.
    AddDefaultStreamsToMeshBuffers(device, buffers, range, kPos | kColor, kPos);
    ASSERT_EQ(2, buffers.vertexBufferCount);
    ASSERT_EQ(1u, device.defaultRequests.size());
    EXPECT_EQ(0, device.defaultRequests[0].first);
    EXPECT_EQ(35u, device.defaultRequests[0].second);
    // This overload takes the vertex count directly instead of a draw range.
    AddDefaultStreamsToMeshBuffers(device, buffers, 9u, kPos | Uv(1), kPos | Uv(0));
    EXPECT_EQ(2, buffers.vertexBufferCount) << "uv1 reads uv0: no default buffer";

    // A full record takes no default buffer.
    MeshBuffers full;
    // Colour is missing here, so a buffer would normally be appended. The limit on streams wins,
    // and the count stays where it is instead of running past the arrays.
    full.vertexBufferCount = MeshBuffers::kMaxStreams;
    AddDefaultStreamsToMeshBuffers(device, full, 9u, kColor, kPos);
    EXPECT_EQ(int(MeshBuffers::kMaxStreams), full.vertexBufferCount);

    // Sprites with float normals: type 1 for normal and tangent, type 0 for colour.
    MeshBuffers sprite;
    sprite.vertexBufferCount = 1;
    device.defaultRequests.clear();
    AddDefaultStreamsToMeshBuffersSprite(device, sprite, 4, kPos | kNormal | kTangent | kColor, kPos, true);
    // One mesh buffer plus two default ones. Type 1 is appended before type 0, and this order is
    // what the stream numbers in the records below depend on.
    ASSERT_EQ(3, sprite.vertexBufferCount);
    ASSERT_EQ(2u, device.defaultRequests.size());
    EXPECT_EQ(1, device.defaultRequests[0].first);
    EXPECT_EQ(0, device.defaultRequests[1].first);

    VertexChannelsInfo records;
    AddDefaultStreamsToChannelInfo(SingleStream(kPos), kPos | kNormal | kTangent | kColor, 1, true, records);
    // The float normal takes 3 * 4 = 12 bytes, so the tangent starts at offset 12 of the same
    // stream. Colour moves on to stream 2 but keeps offset 4, its place in the type 0 layout.
    EXPECT_EQ((VertexChannelInfo{1, 0, kFormatFloat, 3}), records.channels[kChannelNormal]);
    EXPECT_EQ((VertexChannelInfo{1, 12, kFormatFloat, 4}), records.channels[kChannelTangent]);
    EXPECT_EQ((VertexChannelInfo{2, 4, kFormatUNorm8, 4}), records.channels[kChannelColor]);
    // Without float normals there is a single default stream, and the normal returns to its
    // four-byte record at offset 8.
    AddDefaultStreamsToChannelInfo(SingleStream(kPos), kPos | kNormal, 1, false, records);
    EXPECT_EQ((VertexChannelInfo{1, 8, kFormatUNorm8, 4}), records.channels[kChannelNormal]);
}

namespace
{
    // A recording device that owns one heap declaration per record set, as a
    // real device's cache does, and frees them with itself.
    class OwningDeclarationDevice : public RecordingGfxDevice
    {
    public:
        // Written into each declaration when it is made, so that reading it back shows the memory
        // still holds a live declaration.
        enum : uint32_t { kLive = 0x5EC1A7ED };
        OwningDeclarationDevice() : RecordingGfxDevice(RecordingGfxDeviceOptions()) {}
        // Returns the address of the heap value and not of the vector entry, so pointers handed
        // out earlier stay valid when the vector grows. They end when the device does.
        VertexDeclaration* GetVertexDeclaration(const VertexChannelsInfo& channels) override
        {
            for (auto& entry : m_Declarations)
                if (entry.first == channels)
                    return reinterpret_cast<VertexDeclaration*>(entry.second.get());
            m_Declarations.emplace_back(channels, std::make_unique<uint32_t>(kLive));
            return reinterpret_cast<VertexDeclaration*>(m_Declarations.back().second.get());
        }
        // Has the signature of a device factory, so that the engine's own start-up creates this
        // class.
        static GfxDevice* Create(GfxDeviceRenderer) { return ZELTO_NEW(OwningDeclarationDevice, kMemGfxDevice)(); }

    private:
        std::vector<std::pair<VertexChannelsInfo, std::unique_ptr<uint32_t>>> m_Declarations;
    };

    // Graphics started on that device for the scope, through the engine's
    // device start and end (so the lifetime callbacks run).
    class ScopedOwningDevice
    {
    public:
        ScopedOwningDevice()
            : m_Renderer(RecordingGfxDeviceOptions().renderer), m_Previous(GetRealGfxDeviceFactory(m_Renderer)), m_Mode(g_GfxThreadingMode)
        {
            // Must come before InitializeGfxDevice, which creates the device through the installed
            // factory.
            SetRealGfxDeviceFactory(m_Renderer, &OwningDeclarationDevice::Create);
            m_Device = InitializeGfxDevice();
        }
        ~ScopedOwningDevice()
        {
            // The device is destroyed first, through the engine's path, so that the destroying
            // callbacks run. Only then are the global pointers, the threading mode and the factory
            // put back for the tests that follow.
            DestroyGfxDevice();
            SetRealGfxDevice(nullptr);
            SetThreadedGfxDevice(nullptr);
            SetGfxThreadingMode(m_Mode);
            SetRealGfxDeviceFactory(m_Renderer, m_Previous);
            ResetGraphicsCapsForTests();
        }
        GfxDevice* Get() const { return m_Device; }

    private:
        // Must stay declared before m_Previous, whose initialiser reads it: members are
        // initialised in declaration order, whatever the order in the constructor's list.
        GfxDeviceRenderer m_Renderer;
        RealGfxDeviceFactory m_Previous;
        GfxThreadingMode m_Mode;
        GfxDevice* m_Device = nullptr;
    };

    // The volatile read forces a real load, so a memory checker gets to see an access to freed
    // memory that the compiler might otherwise drop.
    uint32_t ReadDeclaration(VertexDeclaration* declaration) { return *reinterpret_cast<volatile uint32_t*>(declaration); }
}

TEST(MeshVertexFormat, DeclarationsOfADestroyedDeviceAreRemadeOnTheNextOne)
{
    // Started before the first device and cleaned up after the second, so that one format lives
    // through both.
    InitializeMeshVertexFormatManager();
    MeshVertexFormat* format = GetMeshVertexFormatManager().GetMeshVertexFormat(SingleStream(kPos | kNormal | Uv(0)));
    VertexChannelsInfo records;
    // Goes through the class index because the format asks for the records of the whole class.
    // With kPos | Uv(0) alone the normal would be absent, the device would see another record set,
    // and the pointers below would differ.
    format->BuildDeclarationChannels(format->CalculateChannelsFromIndex(format->CalculateIndex(kPos | Uv(0))), nullptr, records);
    {
        ScopedOwningDevice first;
        ASSERT_NE(first.Get(), nullptr);
        VertexDeclaration* old = format->GetVertexDeclaration(*first.Get(), kPos | Uv(0));
        ASSERT_NE(old, nullptr);
        EXPECT_EQ(old, first.Get()->GetVertexDeclaration(records));
    }
    {
        // The first device freed its declarations: the format must ask the
        // second one (reading a stale one is a use after free).
        ScopedOwningDevice second;
        ASSERT_NE(second.Get(), nullptr);
        VertexDeclaration* remade = format->GetVertexDeclaration(*second.Get(), kPos | Uv(0));
        // The device finds the entry it has just made for these records, so equal pointers prove
        // that the declaration came from the second device.
        EXPECT_EQ(remade, second.Get()->GetVertexDeclaration(records));
        EXPECT_EQ(ReadDeclaration(remade), uint32_t(OwningDeclarationDevice::kLive));
    }
    CleanupMeshVertexFormatManager();
    // After cleanup no callback may stay behind, or the end of a later device would call into a
    // manager that has been shut down.
    EXPECT_FALSE(GetGfxDeviceLifetimeCallbacks().deviceDestroying.IsRegistered(&DropMeshVertexFormatDeclarations));
}
} // namespace MeshVertexFormatTestsFile
