/*
 * Checks that a triangle strip is counted and expanded into a triangle list with the right
 * winding, for 16-bit and 32-bit strip indices. The count and the expansion are compared with the
 * same hand-written table, so they must agree on which triangles are degenerate. A second test
 * varies the output capacity and checks that nothing is written beyond it.
 */
#include "Runtime/Graphics/Mesh/TriangleStrip.h"

#include <gtest/gtest.h>

#include <vector>

namespace TriangleStripTestsFile
{
    struct StripCase
    {
        const char* what;
        std::vector<uint32_t> strip;
        std::vector<uint32_t> triangles;
    };

    // Odd positions in the strip swap their first two indices. In the joint row the triangle 2, 3,
    // 4 sits at position 3, so it becomes 3, 2, 4 although only one triangle was written before
    // it.
    const StripCase kCases[] = {
        {"a quad", {0, 1, 2, 3}, {0, 1, 2, 2, 1, 3}},
        {"a joint: the parity is the strip's, not the count written", {0, 1, 2, 2, 3, 4}, {0, 1, 2, 3, 2, 4}},
        {"two indices", {0, 1}, {}},
        {"nothing", {}, {}},
        {"all degenerate", {5, 5, 5, 5}, {}},
    };

    TEST(TriangleStrip, CountsAndWritesTheStripsTrianglesInBothIndexSizes)
    {
        for (const StripCase& c : kCases)
        {
            SCOPED_TRACE(c.what);
            std::vector<uint16_t> strip16(c.strip.begin(), c.strip.end());
            EXPECT_EQ(c.triangles.size() / 3, CountTrianglesInStrip(c.strip.data(), uint32_t(c.strip.size())));
            EXPECT_EQ(c.triangles.size() / 3, CountTrianglesInStrip(strip16.data(), uint32_t(strip16.size())));
            std::vector<uint32_t> out(c.triangles.size() + 3, 0xEEEEEEEEu);
            EXPECT_EQ(c.triangles.size(), Destripify(strip16.data(), uint32_t(strip16.size()), out.data(), uint32_t(out.size())));
            EXPECT_EQ(c.triangles, std::vector<uint32_t>(out.begin(), out.begin() + long(c.triangles.size())));
            EXPECT_EQ(0xEEEEEEEEu, out.back()) << "nothing past the triangles";
        }
    }

    TEST(TriangleStrip, TheArrayFormHonoursItsCapacity)
    {
        const uint32_t strip[] = {0, 1, 2, 3, 4};   // three triangles
        for (uint32_t capacity : {0u, 2u, 3u, 5u, 8u, 9u})
        {
            SCOPED_TRACE(capacity);
            std::vector<uint32_t> out(12, 0xEEEEEEEEu);
            const uint32_t written = Destripify(strip, 5, out.data(), capacity);
            // A capacity of 5 leaves room for one triangle and 8 for two; the remainder stays
            // unused.
            EXPECT_EQ(capacity / 3 * 3, written) << "whole triangles only";
            for (size_t i = written; i < out.size(); ++i)
                ASSERT_EQ(0xEEEEEEEEu, out[i]) << "wrote past the capacity at " << i;
        }
    }
}
