// Kernel choice for compute skinning and blend shapes, the accepted channel
// layouts, and the thread-group count.
#include "Runtime/GfxDevice/GpuSkinningDispatch.h"

#include <gtest/gtest.h>

#include <climits>

namespace
{
    const ShaderChannelMask P = kSkinningChannelPosition;
    const ShaderChannelMask N = kSkinningChannelNormal;
    const ShaderChannelMask T = kSkinningChannelTangent;
}

TEST(GpuSkinningDispatch, SkinningKernelTable)
{
    const struct { int bones; ShaderChannelMask channels; int expected; } cases[] = {
        {255, P, 0},      {255, P | N, 1},      {255, P | T, 2},      {255, P | N | T, 3},
        {1, P, 4},        {1, P | N, 5},        {1, P | T, 6},        {1, P | N | T, 7},
        {2, P, 8},        {2, P | N, 9},        {2, P | T, 10},       {2, P | N | T, 11},
        {4, P, 12},       {4, P | N, 13},       {4, P | T, 14},       {4, P | N | T, 15},
        // No kernel: refused, never a negative base mixed with channel bits.
        {0, P | N | T, -1}, {3, P | N, -1}, {5, P, -1}, {8, P | T, -1}, {-1, P | N | T, -1}, {256, P, -1},
        {INT_MIN, P | N, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, GetSkinningKernelIndex(c.bones, c.channels)) << c.bones << " bones, mask " << c.channels;
}

TEST(GpuSkinningDispatch, BlendShapeKernelTable)
{
    EXPECT_EQ(0, GetBlendShapeKernelIndex(P));
    EXPECT_EQ(1, GetBlendShapeKernelIndex(P | N));
    EXPECT_EQ(0, GetBlendShapeKernelIndex(P | T)) << "tangents need normals";
    EXPECT_EQ(2, GetBlendShapeKernelIndex(P | N | T));
}

TEST(GpuSkinningDispatch, OnlyPositionWithNormalsAndTangentsIsSkinned)
{
    EXPECT_TRUE(IsComputeSkinningChannelMaskSupported(P));
    EXPECT_TRUE(IsComputeSkinningChannelMaskSupported(P | N | T));
    EXPECT_FALSE(IsComputeSkinningChannelMaskSupported(N | T)) << "no position";
    EXPECT_FALSE(IsComputeSkinningChannelMaskSupported(P | N | (1u << 3))) << "a colour channel";
    EXPECT_FALSE(IsComputeSkinningChannelMaskSupported(0));
}

TEST(GpuSkinningDispatch, ThreadGroups)
{
    const struct { int vertices; uint32_t groups; } cases[] = {
        {0, 0}, {-5, 0}, {1, 1}, {63, 1}, {64, 1}, {65, 2}, {100, 2}, {128, 2}, {INT_MAX, 33554432},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.groups, GetSkinningThreadGroupCount(c.vertices)) << c.vertices;
}
