// The declarations mesh draws remember per device, vertex format (and
// additional stream format) and channel mask: what the device would give for
// the built layout, asked once per pair, never across devices, and void once
// a device is destroyed.
#include "Runtime/Graphics/Mesh/MeshVertexDeclarationMemo.h"

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"
#include "Runtime/Graphics/Mesh/MeshVertexFormat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace MeshVertexDeclarationMemoTestsFile
{

namespace
{
    // A distinct, well-formed layout per number: position in stream 0 with
    // the number as a texture-coordinate offset.
    VertexChannelsInfo Layout(uint32_t n)
    {
        VertexChannelsInfo channels = {};
        channels.channels[kShaderChannelVertex] = VertexChannelInfo{0, 0, kFormatFloat, 3};
        channels.channels[kShaderChannelTexCoord0] = VertexChannelInfo{0, static_cast<uint8_t>(n & 0xFF), kFormatFloat, 2};
        return channels;
    }
    VertexDeclaration* Fake(uint32_t n) { return reinterpret_cast<VertexDeclaration*>(uintptr_t(0x1000 + 16 * n)); }
}

namespace
{
    // One fake declaration per distinct layout it is asked for (null for a
    // layout without position, as a device without that declaration would
    // answer), and the layouts it was asked for.
    class LayoutDevice : public RecordingGfxDevice
    {
    public:
        LayoutDevice() : RecordingGfxDevice(RecordingGfxDeviceOptions()) {}
        ~LayoutDevice() override { ResetGraphicsCapsForTests(); }

        VertexDeclaration* GetVertexDeclaration(const VertexChannelsInfo& channels) override
        {
            asked.push_back(channels);
            if (!channels.channels[kShaderChannelVertex].IsValid())
                return nullptr;
            for (size_t i = 0; i < known.size(); ++i)
                if (std::memcmp(&known[i], &channels, sizeof(channels)) == 0)
                    return Fake(uint32_t(i + 1));
            known.push_back(channels);
            return Fake(uint32_t(known.size()));
        }
        using GfxDevice::GetVertexDeclaration;
        std::vector<VertexChannelsInfo> asked, known;
    };
}

TEST(MeshVertexDeclarationMemoTest, AFormatAndMaskAskTheDeviceOnceAndGetWhatTheBuiltLayoutGives)
{
    LayoutDevice device;
    const MeshVertexFormat format(Layout(1));
    const MeshVertexFormat other(Layout(2));
    const ShaderChannelMask masks[] = {ShaderChannelMask(1u << kShaderChannelVertex),
                                       ShaderChannelMask((1u << kShaderChannelVertex) | (1u << kShaderChannelTexCoord0)),
                                       ShaderChannelMask((1u << kShaderChannelVertex) | (1u << kShaderChannelColor))};
    // What each pair must give: the device's answer for the records the
    // format builds for the mask (asked of a second device, so this one's
    // count stays its own).
    LayoutDevice reference;
    for (const MeshVertexFormat* f : {&format, &other})
        for (ShaderChannelMask mask : masks)
        {
            VertexChannelsInfo records;
            f->BuildDeclarationChannels(mask, nullptr, records);
            const VertexDeclaration* want = reference.GetVertexDeclaration(records);
            for (int repeat = 0; repeat < 3; ++repeat)
                EXPECT_EQ(want, GetMeshVertexDeclaration(device, *f, mask));
            ASSERT_FALSE(device.asked.empty());
            EXPECT_EQ(0, std::memcmp(&device.asked.back(), &records, sizeof(records)));
        }
    // Six pairs, each asked once although each was drawn three times. Four
    // are remembered, replaced in turn: the newest still answers without
    // asking, the oldest asks again.
    EXPECT_EQ(6u, device.asked.size());
    EXPECT_EQ(GetMeshVertexDeclaration(device, other, masks[2]), reference.GetVertexDeclaration(device.asked.back()));
    EXPECT_EQ(6u, device.asked.size());
    GetMeshVertexDeclaration(device, format, masks[0]);
    EXPECT_EQ(7u, device.asked.size());
    // Another device object remembers its own.
    LayoutDevice second;
    GetMeshVertexDeclaration(second, format, masks[0]);
    EXPECT_EQ(1u, second.asked.size());
}

TEST(MeshVertexDeclarationMemoTest, ANullAnswerIsRememberedAndANewFormatAtAFreedAddressAsksAgain)
{
    LayoutDevice device;
    VertexChannelsInfo noPosition = Layout(3);
    noPosition.channels[kShaderChannelVertex] = VertexChannelInfo();
    const ShaderChannelMask mask = ShaderChannelMask(1u << kShaderChannelTexCoord0);
    alignas(MeshVertexFormat) unsigned char storage[sizeof(MeshVertexFormat)];
    MeshVertexFormat* format = new (storage) MeshVertexFormat(noPosition);
    EXPECT_EQ(nullptr, GetMeshVertexDeclaration(device, *format, mask));
    EXPECT_EQ(nullptr, GetMeshVertexDeclaration(device, *format, mask));
    EXPECT_EQ(1u, device.asked.size());
    format->~MeshVertexFormat();
    // Another layout made where the first one was: not the same format.
    format = new (storage) MeshVertexFormat(Layout(4));
    VertexChannelsInfo records;
    format->BuildDeclarationChannels(mask, nullptr, records);
    EXPECT_EQ(GetMeshVertexDeclaration(device, *format, mask), device.GetVertexDeclaration(records));
    EXPECT_EQ(3u, device.asked.size());
    EXPECT_EQ(0, std::memcmp(&device.asked[1], &records, sizeof(records)));
    // Remembered now (null again: the mask reads no position).
    EXPECT_EQ(nullptr, GetMeshVertexDeclaration(device, *format, mask));
    EXPECT_EQ(3u, device.asked.size());
    format->~MeshVertexFormat();
}
TEST(MeshVertexDeclarationMemoTest, ADeviceMadeWhereADestroyedOneWasAsksItsOwnCache)
{
    const MeshVertexFormat format(Layout(5));
    const ShaderChannelMask mask = ShaderChannelMask(1u << kShaderChannelVertex);
    alignas(LayoutDevice) unsigned char storage[sizeof(LayoutDevice)];
    LayoutDevice* device = new (storage) LayoutDevice();
    ASSERT_NE(nullptr, GetMeshVertexDeclaration(*device, format, mask));
    EXPECT_EQ(1u, device->asked.size());
    device->~LayoutDevice();
    // The new device's cache answers (another declaration), not the gone one's.
    device = new (storage) LayoutDevice();
    device->known.resize(1);
    device->known[0].channels[kShaderChannelVertex] = VertexChannelInfo{7, 7, kFormatFloat, 1};
    VertexChannelsInfo records;
    format.BuildDeclarationChannels(mask, nullptr, records);
    const VertexDeclaration* own = device->GetVertexDeclaration(records);
    EXPECT_EQ(own, GetMeshVertexDeclaration(*device, format, mask));
    EXPECT_EQ(2u, device->asked.size());
    device->~LayoutDevice();
}

TEST(MeshVertexDeclarationMemoTest, AnAdditionalFormatIsPartOfTheKeyByAddressAndLayout)
{
    LayoutDevice device;
    const MeshVertexFormat format(Layout(6));
    // Additional streams: a colour in their stream 0, which comes after the
    // mesh's own stream.
    VertexChannelsInfo colour = {};
    colour.channels[kShaderChannelColor] = VertexChannelInfo{0, 0, kFormatUNorm8, 4};
    VertexChannelsInfo colourAt4 = colour;
    colourAt4.channels[kShaderChannelColor].offset = 4;
    const MeshVertexFormat additional(colour);
    const MeshVertexFormat sameLayoutElsewhere(colour);
    const ShaderChannelMask mask = ShaderChannelMask((1u << kShaderChannelVertex) | (1u << kShaderChannelColor));
    // What the device gave for the records built with `second` (it is not
    // asked again: another device would count as a destruction, which voids
    // the memo), and that those records are the last it was asked for.
    const auto built = [&](const MeshVertexFormat* second) -> const VertexDeclaration* {
        VertexChannelsInfo records;
        format.BuildDeclarationChannels(mask, second, records);
        EXPECT_EQ(0, std::memcmp(&device.asked.back(), &records, sizeof(records)));
        for (size_t i = 0; i < device.known.size(); ++i)
            if (std::memcmp(&device.known[i], &records, sizeof(records)) == 0)
                return Fake(uint32_t(i + 1));
        return nullptr;
    };
    // With and without the additional format: two declarations, each asked
    // once, each what the device gives for the records built with it.
    const VertexDeclaration* alone = GetMeshVertexDeclaration(device, format, mask);
    EXPECT_EQ(alone, built(nullptr));
    const VertexDeclaration* withColour = GetMeshVertexDeclaration(device, format, mask, &additional);
    EXPECT_EQ(withColour, built(&additional));
    ASSERT_NE(nullptr, withColour);
    EXPECT_NE(alone, withColour);
    EXPECT_EQ(alone, GetMeshVertexDeclaration(device, format, mask));
    EXPECT_EQ(withColour, GetMeshVertexDeclaration(device, format, mask, &additional));
    EXPECT_EQ(2u, device.asked.size());
    // Another additional format object asks (and, being the same layout,
    // gets the same declaration).
    EXPECT_EQ(withColour, GetMeshVertexDeclaration(device, format, mask, &sameLayoutElsewhere));
    EXPECT_EQ(3u, device.asked.size());
    // A changed additional layout at the remembered address asks again and
    // gets its own declaration.
    alignas(MeshVertexFormat) unsigned char storage[sizeof(MeshVertexFormat)];
    MeshVertexFormat* reused = new (storage) MeshVertexFormat(colour);
    EXPECT_EQ(withColour, GetMeshVertexDeclaration(device, format, mask, reused));
    EXPECT_EQ(4u, device.asked.size());
    reused->~MeshVertexFormat();
    reused = new (storage) MeshVertexFormat(colourAt4);
    const VertexDeclaration* moved = GetMeshVertexDeclaration(device, format, mask, reused);
    EXPECT_EQ(5u, device.asked.size());
    EXPECT_NE(withColour, moved);
    EXPECT_EQ(moved, built(reused));
    EXPECT_EQ(moved, GetMeshVertexDeclaration(device, format, mask, reused));
    EXPECT_EQ(5u, device.asked.size());
    reused->~MeshVertexFormat();
}
} // namespace MeshVertexDeclarationMemoTestsFile
