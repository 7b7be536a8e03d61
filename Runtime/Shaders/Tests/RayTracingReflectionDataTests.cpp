/*
 * Checks the plain data record of a ray tracing shader: when it counts as dispatchable, and that
 * copying it duplicates the nested arrays instead of sharing them. The copy test fills both levels
 * of nesting, compares data pointers between source and copy, then edits the source and reads the
 * old values back from the copy.
 */
#include "Runtime/Shaders/RayTracingShaderReflectionData.h"

#include <gtest/gtest.h>

// Its own namespace: test files share translation units in unity builds.
namespace RayTracingReflectionDataTestsFile
{

TEST(RayTracingReflectionData, DefaultRecordCannotBeDispatched)
{
    RayTracingShaderReflectionData data;
    EXPECT_TRUE(data.code.empty());
    EXPECT_FALSE(data.hasErrors);
    EXPECT_FALSE(data.IsDispatchable());
    // One byte of code is enough while hasErrors is clear. Setting the flag afterwards overrides
    // the code, so both conditions count.
    data.code.push_back(1);
    EXPECT_TRUE(data.IsDispatchable());
    data.hasErrors = true;
    EXPECT_FALSE(data.IsDispatchable());
}

TEST(RayTracingReflectionData, CopyIsDeepAndKeepsShapeAndLabels)
{
    RayTracingShaderReflectionData source;
    source.functions.push_back({ core::string("MainRayGen"), kRayTracingFunctionRayGeneration, 0x1234 });
    source.functions.push_back({ core::string("Miss"), 2, 0 });
    RayTracingShaderResources& global = source.resources[kRayTracingScopeGlobal];
    global.textures.set_memory_label(kMemShader);
    global.textures.push_back({ ZezadoDad::FastPropertyName("_RTOutput"), 0, 0, 2, 1 });
    // Uneven sizes, with an empty buffer in the middle, so a copy that mixed up the sizes would
    // show.
    const int paramCounts[] = { 2, 0, 5 };
    for (int count : paramCounts)
    {
        RayTracingShaderConstantBuffer& cb = global.constantBuffers.emplace_back();
        cb.header = uint64_t(count);
        for (int i = 0; i < count; ++i)
            cb.params.push_back({ ZezadoDad::FastPropertyName("_P"), i * 16, 0, 1, 4, 0 });
    }
    for (int i = 0; i < 8; ++i)
        source.code.push_back(0xAB);

    RayTracingShaderReflectionData copy(source);
    ASSERT_EQ(copy.functions.size(), 2u);
    EXPECT_STREQ(copy.functions[0].name.c_str(), "MainRayGen");
    EXPECT_NE(copy.functions[0].name.c_str(), source.functions[0].name.c_str());
    EXPECT_EQ(copy.functions[0].attributes, 0x1234u);
    const RayTracingShaderResources& copied = copy.resources[kRayTracingScopeGlobal];
    ASSERT_EQ(copied.constantBuffers.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(copied.constantBuffers[i].params.size(), size_t(paramCounts[i]));
        // Two empty arrays may both report a null data pointer, so addresses are compared just
        // where parameters exist.
        if (paramCounts[i] > 0)
        {
            EXPECT_NE(copied.constantBuffers[i].params.data(), global.constantBuffers[i].params.data());
        }
    }
    EXPECT_NE(copied.textures.data(), global.textures.data());
    EXPECT_EQ(copied.textures.get_memory_label().identifier, kMemShader.identifier);
    EXPECT_NE(copy.code.data(), source.code.data());

    // Changing the source leaves the copy alone.
    global.constantBuffers[2].params[4].offset = 999;
    source.code[0] = 0;
    source.functions[0].name = "Changed";
    // Parameter 4 was added with offset 4 * 16 = 64.
    EXPECT_EQ(copied.constantBuffers[2].params[4].offset, 64);
    EXPECT_EQ(copy.code[0], 0xAB);
    EXPECT_STREQ(copy.functions[0].name.c_str(), "MainRayGen");
    EXPECT_TRUE(copy.resources[kRayTracingScopeLocal].textures.empty());
}
} // namespace RayTracingReflectionDataTestsFile
