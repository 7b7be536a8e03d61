// Older mesh data names its vertex layout by a mask of six legacy channels;
// the records built from it are packed in legacy channel order, each with
// the default format of the attribute that channel stands for.
#include "Runtime/Graphics/Mesh/VertexDataTransfer.h"

#include <gtest/gtest.h>

#include <array>

// Its own namespace: test files share translation units in unity builds.
namespace LegacyChannelLayoutTestsFile
{

namespace
{
    struct Expected
    {
        uint8_t offset, format, dimension; // all zero: absent
    };

    TEST(LegacyChannelLayout, MaskTable)
    {
        // Legacy channels: 0 position, 1 normal, 2 colour, 3 uv0, 4 uv1, 5 tangent.
        const Expected none{0, 0, 0};
        const Expected pos0{0, kFormatFloat, 3};
        struct Case
        {
            uint32_t mask;
            std::array<Expected, 6> records;
        };
        const Case cases[] = {
            {0x00, {none, none, none, none, none, none}},
            // Only the tangent: at offset 0 with the tangent attribute's format.
            {0x20, {none, none, none, none, none, Expected{0, kFormatFloat, 4}}},
            {0x01, {pos0, none, none, none, none, none}},
            // Everything: offsets follow legacy order although the formats come
            // from attributes in another order.
            {0x3F, {pos0, Expected{12, kFormatFloat, 3}, Expected{24, kFormatUNorm8, 4}, Expected{28, kFormatFloat, 2}, Expected{36, kFormatFloat, 2},
                    Expected{44, kFormatFloat, 4}}},
            // Colour and uv1 only: the colour's 4 bytes come first.
            {0x14, {none, none, Expected{0, kFormatUNorm8, 4}, none, Expected{4, kFormatFloat, 2}, none}},
            // Bits above the six channels are ignored.
            {0xFFFFFFC1u, {pos0, none, none, none, none, none}},
        };
        for (const Case& c : cases)
        {
            dynamic_array<VertexChannelInfo> records(kMemTempAlloc);
            records.resize_initialized(2, VertexChannelInfo{3, 9, 9, 9}); // stale contents are replaced
            VertexDataTransferDetail::BuildLegacyShaderChannelsFromMask(c.mask, records);
            ASSERT_EQ(6u, records.size()) << c.mask;
            for (int i = 0; i < 6; ++i)
            {
                EXPECT_EQ(0, records[size_t(i)].stream) << c.mask << " " << i;
                EXPECT_EQ(c.records[size_t(i)].offset, records[size_t(i)].offset) << c.mask << " " << i;
                EXPECT_EQ(c.records[size_t(i)].format, records[size_t(i)].format) << c.mask << " " << i;
                EXPECT_EQ(c.records[size_t(i)].dimension, records[size_t(i)].dimension & 15) << c.mask << " " << i;
            }
        }
    }
}
} // namespace LegacyChannelLayoutTestsFile
