// Vertex transforms against an independent reference written from the rules
// of each layout, on both kernel paths. Floats are compared with a tolerance
// of 1e-5 relative to their magnitude (sums of three or four float products
// of values below 4); copied words (colour, extra bytes, tangent w, the
// generated -1 and zero texture coordinates) must match bit for bit. The
// vector and scalar kernels must agree bit for bit with each other.
#include "Runtime/Graphics/Mesh/TransformVertices.h"

#include "Runtime/Math/MatrixKernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>


// This signature is written out by hand, so it has to match the kernel's definition exactly; a
// difference shows up only when linking. The caller below passes the extra bytes as a count of
// 4-byte words, from 0 to 5.
void TransformVerticesStridedKernelForTests(int words, bool normals, bool tangents, const uint8_t* begin, size_t count, const uint8_t* extra,
                                            const Matrix4x4f& matrix, uint8_t* destination, size_t stride);

namespace
{
    // One expected value: a float (compared with tolerance) or a raw word.
    struct Expected
    {
        // Selects which of the two values below counts: value when true, bits when false. The push
        // helpers set the other one to zero.
        bool isFloat;
        double value;
        uint32_t bits;
    };

    // One vertex layout together with the path the dispatcher must choose for it. The path does
    // more than name an expectation: it also decides the expected vertex size and which of the two
    // references supplies the values.
    struct Case
    {
        const char* name;
        uint32_t flags;
        uint32_t positionStride;
        uint32_t extraBytes;
        int extraStrideDelta; // extra stride = position stride + delta
        TransformVerticesPath path;
    };

    // The four bytes all differ, so a colour written in the wrong byte order cannot match.
    const uint32_t kColor = 0xAABBCCDDu;

    Matrix4x4f TestMatrix()
    {
        Matrix4x4f m;
        // The upper 3x3 is neither symmetric nor orthogonal, so a transposed read gives other
        // numbers and the inverse transpose differs from the matrix itself. Its determinant is
        // about 1.18, which keeps the division in Reference well conditioned.
        const float v[16] = {0.8f, 0.3f, -0.2f, 0.0f, -0.4f, 1.1f, 0.5f, 0.0f, 0.25f, -0.6f, 0.9f, 0.0f, 3.0f, -2.0f, 1.5f, 1.0f};
        std::memcpy(m.m_Data, v, sizeof(v));
        return m;
    }

    // Fills whole 4-byte words with floats from -3 to 3 and leaves a tail of one to three bytes at
    // zero. A given seed repeats the same bytes, so both kernel paths can be fed identical input.
    std::vector<uint8_t> RandomSource(size_t bytes, unsigned seed)
    {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> d(-3.0f, 3.0f);
        std::vector<uint8_t> s(bytes);
        for (size_t i = 0; i + 4 <= bytes; i += 4)
        {
            const float f = d(rng);
            std::memcpy(&s[i], &f, 4);
        }
        return s;
    }

    // The copy through memcpy avoids any alignment or aliasing requirement on the byte pointer.
    float F(const uint8_t* p, size_t offset)
    {
        float f;
        std::memcpy(&f, p + offset, 4);
        return f;
    }

    // Reads the raw bits, so copied words compare exactly even if they form a NaN, which never
    // equals itself as a float.
    uint32_t W(const uint8_t* p, size_t offset)
    {
        uint32_t w;
        std::memcpy(&w, p + offset, 4);
        return w;
    }

    void PushFloat(std::vector<Expected>& out, double v) { out.push_back({true, v, 0}); }
    void PushWord(std::vector<Expected>& out, uint32_t w) { out.push_back({false, 0.0, w}); }
    // Queues a float that must match bit for bit, such as a generated tangent w, instead of within
    // the tolerance.
    void PushFloatBits(std::vector<Expected>& out, float f)
    {
        uint32_t w;
        std::memcpy(&w, &f, 4);
        PushWord(out, w);
    }

    // The reference loops' rules, restated per vertex in double precision.
    std::vector<Expected> Reference(const Matrix4x4f& m, const uint8_t* src, size_t count, uint32_t stride, const uint8_t* extra, uint32_t extraStride,
                                    uint32_t extraBytes, uint32_t flags)
    {
        // Widening each element to double keeps the rounding error of the reference far below the
        // tolerance granted to the kernels.
        auto el = [&](int r, int c) { return static_cast<double>(m.Get(r, c)); };
        // In this reference the flips change the sign of the position's x and y terms only.
        // Generated normals and tangents below use the unflipped matrix, unlike the tangent in
        // SpriteReference.
        const double fx = (flags & kFlipX) ? -1.0 : 1.0, fy = (flags & kFlipY) ? -1.0 : 1.0;
        // Normal matrix: upper 3x3, or its inverse transpose.
        double n[3][3];
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                n[r][c] = el(r, c);
        if (flags & kNormalsInverseTranspose)
        {
            // Holds the inverse transpose, not the plain inverse. It is a separate array because
            // each of its elements still reads four elements of the original n.
            double inv[3][3];
            const double det = n[0][0] * (n[1][1] * n[2][2] - n[1][2] * n[2][1]) - n[0][1] * (n[1][0] * n[2][2] - n[1][2] * n[2][0]) +
                               n[0][2] * (n[1][0] * n[2][1] - n[1][1] * n[2][0]);
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c)
                {
                    // inverse transpose element (r, c) = cofactor (r, c) / det
                    const int r1 = (r + 1) % 3, r2 = (r + 2) % 3, c1 = (c + 1) % 3, c2 = (c + 2) % 3;
                    // The cyclic indices already carry the cofactor's sign, so no alternating
                    // factor is needed. For r = 0 and c = 1 they give n[1][2] * n[2][0] - n[1][0]
                    // * n[2][2], which is the negated minor.
                    inv[r][c] = (n[r1][c1] * n[r2][c2] - n[r1][c2] * n[r2][c1]) / det;
                }
            std::memcpy(n, inv, sizeof(n));
        }
        const bool sprite = (flags & kSpriteSource) != 0;
        // Values are appended in the order of the output vertex: position, normal, tangent,
        // colour, extra words, zero texture coordinate. Entry i therefore describes the four
        // output bytes at 4 * i, and moving a push changes the expected layout.
        std::vector<Expected> out;
        for (size_t i = 0; i < count; ++i)
        {
            const uint8_t* v = src + i * stride;
            const double p[3] = {F(v, 0), F(v, 4), F(v, 8)};
            for (int r = 0; r < 3; ++r)
                PushFloat(out, el(r, 0) * fx * p[0] + el(r, 1) * fy * p[1] + el(r, 2) * p[2] + el(r, 3));
            // A transformed normal wins over a generated one: kGenerateNormal counts only when
            // kTransformNormals is not set.
            if (flags & kTransformNormals)
            {
                // A normal is a direction, so the translation column is left out. The result is
                // not normalised again.
                const double d[3] = {F(v, 12), F(v, 16), F(v, 20)};
                for (int r = 0; r < 3; ++r)
                    PushFloat(out, n[r][0] * d[0] + n[r][1] * d[1] + n[r][2] * d[2]);
            }
            else if (flags & kGenerateNormal)
                for (int r = 0; r < 3; ++r)
                    PushFloat(out, (sprite ? -1.0 : 1.0) * n[r][2]);
            if (flags & kTransformTangents)
            {
                // The tangent follows the source normal whenever there is one, even if that normal
                // is not transformed. With kSourceHasNormals it starts at 12 + 12 = 24 and the
                // vertex takes 40 bytes; without a normal it starts at 12 and the vertex takes 28.
                const size_t t = (flags & (kTransformNormals | kSourceHasNormals)) ? 24 : 12;
                // Tangents go through the plain upper 3x3, even when n has been replaced by the
                // inverse transpose.
                const double d[3] = {F(v, t), F(v, t + 4), F(v, t + 8)};
                for (int r = 0; r < 3; ++r)
                    PushFloat(out, el(r, 0) * d[0] + el(r, 1) * d[1] + el(r, 2) * d[2]);
                // The fourth tangent component is copied untouched, so it is expected as a raw
                // word.
                PushWord(out, W(v, t + 12));
            }
            else if (flags & kGenerateTangent)
            {
                for (int r = 0; r < 3; ++r)
                    PushFloat(out, el(r, 0));
                PushFloatBits(out, sprite ? -1.0f : 1.0f);
            }
            if (flags & kWriteColor)
                PushWord(out, kColor);
            // Only whole words count: 11 extra bytes give words at 0 and 4, and the last three
            // bytes are dropped.
            if (extra != nullptr)
                for (uint32_t k = 0; k + 4 <= extraBytes; k += 4)
                    PushWord(out, W(extra + i * extraStride, k));
            if (flags & kWriteZeroUV)
            {
                PushWord(out, 0);
                PushWord(out, 0);
            }
        }
        return out;
    }

    // The sprite kernels' rules: normal -column 2 and tangent column 0 of the
    // flipped matrix (w -1), colour, the vertex's own texture coordinate.
    std::vector<Expected> SpriteReference(const Matrix4x4f& m, const uint8_t* src, size_t count, uint32_t flags)
    {
        const double fx = (flags & kFlipX) ? -1.0 : 1.0, fy = (flags & kFlipY) ? -1.0 : 1.0;
        std::vector<Expected> out;
        for (size_t i = 0; i < count; ++i)
        {
            // Sprite vertices have a fixed stride of 20 bytes, a 12-byte position and an 8-byte
            // texture coordinate, so this reference takes neither a stride nor an extra pointer.
            const uint8_t* v = src + i * 20;
            // The first two products are in double through fx and fy. The cast does the same for
            // the third, which would otherwise be rounded to float before the sum.
            for (int r = 0; r < 3; ++r)
                PushFloat(out, m.Get(r, 0) * fx * F(v, 0) + m.Get(r, 1) * fy * F(v, 4) + static_cast<double>(m.Get(r, 2)) * F(v, 8) + m.Get(r, 3));
            if (flags & kGenerateNormal)
                for (int r = 0; r < 3; ++r)
                    PushFloat(out, -static_cast<double>(m.Get(r, 2)));
            // A tangent is expected only together with a normal. The table row that asks for a
            // sprite tangent alone expects the loops and so is compared with Reference.
            if ((flags & kGenerateNormal) && (flags & kGenerateTangent))
            {
                for (int r = 0; r < 3; ++r)
                    PushFloat(out, fx * m.Get(r, 0));
                PushFloatBits(out, -1.0f);
            }
            // The colour needs no flag test here, since every table row that expects the sprite
            // kernel sets kWriteColor.
            PushWord(out, kColor);
            // The texture coordinate comes from the vertex's own bytes 12 to 19. Rows with 8 and
            // with 11 extra bytes both end up with these two words.
            PushWord(out, W(v, 12));
            PushWord(out, W(v, 16));
        }
        return out;
    }

    // The size check comes first because the loop reads four bytes of actual for each expected
    // value. A failed assertion returns from this helper only, and the calling test goes on.
    void ExpectMatches(const std::vector<Expected>& expected, const std::vector<uint8_t>& actual, const std::string& what)
    {
        ASSERT_GE(actual.size(), expected.size() * 4) << what;
        for (size_t i = 0; i < expected.size(); ++i)
        {
            if (expected[i].isFloat)
            {
                // The added 1 keeps the tolerance from shrinking to nothing where terms cancel
                // close to zero. A value of 3 may be off by 4e-5.
                const double tol = 1e-5 * (1.0 + std::fabs(expected[i].value));
                EXPECT_NEAR(expected[i].value, F(actual.data(), 4 * i), tol) << what << " value " << i;
            }
            else
                EXPECT_EQ(expected[i].bits, W(actual.data(), 4 * i)) << what << " word " << i;
        }
    }

    const uint8_t kCanary = 0xCD;

    // Runs the dispatcher into a buffer with a canary tail; checks the tail.
    std::vector<uint8_t> RunDispatch(const Case& c, const std::vector<uint8_t>& src, size_t count, size_t vertexSize)
    {
        const uint32_t extraStride = c.positionStride + c.extraStrideDelta;
        // The extra data begins right behind the position in every row. In rows with normals it
        // overlaps them, which does no harm because the source is only read.
        const uint8_t* extra = c.extraBytes != 0 ? src.data() + 12 : nullptr;
        std::vector<uint8_t> dst(count * vertexSize + 64, kCanary);
        // The kernel variant is not an argument: it is whichever one the caller has set through
        // ScopedKernelPath, so that object must be alive during this call.
        TransformVerticesStridedARM(dst.data(), TestMatrix(), count, src.data(), c.positionStride, extra, extraStride, c.extraBytes, c.flags, kColor);
        for (size_t i = count * vertexSize; i < dst.size(); ++i)
            EXPECT_EQ(kCanary, dst[i]) << c.name << ": byte " << i << " past the run was written";
        // The canary tail is cut off once checked, so callers compare only the vertices
        // themselves.
        dst.resize(count * vertexSize);
        return dst;
    }

    // After the name, a row gives flags, position stride, extra bytes, stride delta and expected
    // path. Neighbouring rows sit on both sides of a limit: 20 extra bytes still expect the
    // strided kernel and 24 the loops, while a sprite with 8 or 11 bytes expects the sprite kernel
    // and one with 12 does not.
    const Case kCases[] = {
        {"PositionsOnly", 0, 12, 0, 0, TransformVerticesPath::kStridedKernel},
        {"PositionsWithEightExtraBytes", 0, 20, 8, 0, TransformVerticesPath::kStridedKernel},
        {"PositionsWithTwentyExtraBytes", 0, 32, 20, 0, TransformVerticesPath::kStridedKernel},
        {"ElevenExtraBytesCopyTwoWords", 0, 24, 11, 0, TransformVerticesPath::kStridedKernel},
        {"TwentyFourExtraBytesTakeTheLoops", 0, 36, 24, 0, TransformVerticesPath::kReference},
        {"ExtraStrideMismatchTakesTheLoops", 0, 20, 8, 4, TransformVerticesPath::kReference},
        {"NormalsTakeTheNormalKernel", kTransformNormals, 24, 0, 0, TransformVerticesPath::kStridedKernel},
        {"NormalsWithExtraTakeTheNormalKernel", kTransformNormals, 32, 8, 0, TransformVerticesPath::kStridedKernel},
        {"NormalsTangentsAndExtra", kTransformNormals | kTransformTangents, 48, 8, 0, TransformVerticesPath::kStridedKernel},
        {"NormalsAndColorTakeTheLoops", kTransformNormals | kWriteColor, 24, 0, 0, TransformVerticesPath::kReference},
        {"TangentsAfterUntransformedNormal", kTransformTangents | kSourceHasNormals, 40, 0, 0, TransformVerticesPath::kReference},
        {"TangentsRightAfterPosition", kTransformTangents, 28, 0, 0, TransformVerticesPath::kReference},
        {"InverseTransposeNormals", kTransformNormals | kNormalsInverseTranspose, 24, 0, 0, TransformVerticesPath::kReference},
        {"GeneratedEverythingWithFlips", kGenerateNormal | kGenerateTangent | kWriteColor | kWriteZeroUV | kFlipX | kFlipY, 12, 0, 0,
         TransformVerticesPath::kReference},
        {"SpriteXYZ", kSpriteSource | kWriteColor, 20, 8, 0, TransformVerticesPath::kSpriteKernel},
        {"SpriteXYZN", kSpriteSource | kWriteColor | kGenerateNormal | kFlipY, 20, 8, 0, TransformVerticesPath::kSpriteKernel},
        {"SpriteXYZNTFlippedX", kSpriteSource | kWriteColor | kGenerateNormal | kGenerateTangent | kFlipX, 20, 11, 0, TransformVerticesPath::kSpriteKernel},
        {"SpriteTangentWithoutNormalTakesTheLoops", kSpriteSource | kWriteColor | kGenerateTangent | kFlipX, 20, 8, 0, TransformVerticesPath::kReference},
        {"SpriteWithTwelveBytesTakesTheLoops", kSpriteSource | kWriteColor, 20, 12, 0, TransformVerticesPath::kReference},
    };

    // The parameter pairs a layout with a kernel variant, so each row of the table runs once per
    // variant.
    class TransformVerticesCases : public ::testing::TestWithParam<std::tuple<Case, KernelPath>>
    {
    };
}

TEST_P(TransformVerticesCases, MatchesTheRulesOfItsPathAndWritesNothingPastTheRun)
{
    const Case c = std::get<0>(GetParam());
    ScopedKernelPath kernelPath(std::get<1>(GetParam()));
    const uint32_t extraStride = c.positionStride + c.extraStrideDelta;
    // Address 1 is simply a pointer that is not null. The path has to be chosen without reading
    // through it.
    const uint8_t* dummyExtra = c.extraBytes != 0 ? reinterpret_cast<const uint8_t*>(1) : nullptr;
    // This must hold before anything is written, because the vertex size and the reference are
    // both picked from the expected path.
    ASSERT_EQ(c.path, ChooseTransformVerticesPath(dummyExtra, c.positionStride, extraStride, c.extraBytes, c.flags)) << c.name;
    const size_t vertexSize = GetTransformedVertexSize(c.path, c.extraBytes, c.flags);

    // A single vertex, a pair and an odd run: any loop that takes vertices in groups is left with
    // a remainder.
    for (size_t count : {size_t(1), size_t(2), size_t(7)})
    {
        // The larger stride sizes the buffer, because both streams are read from it. The mismatch
        // row steps positions by 20 bytes and extra words by 24.
        const std::vector<uint8_t> src = RandomSource(count * std::max(c.positionStride, extraStride) + 64, 5);
        const std::vector<uint8_t> dst = RunDispatch(c, src, count, vertexSize);
        const uint8_t* extra = c.extraBytes != 0 ? src.data() + 12 : nullptr;
        const std::vector<Expected> expected = c.path == TransformVerticesPath::kSpriteKernel
                                                   ? SpriteReference(TestMatrix(), src.data(), count, c.flags)
                                                   : Reference(TestMatrix(), src.data(), count, c.positionStride, extra, extraStride, c.extraBytes, c.flags);
        // Checks the reported vertex size against the reference before any value is compared.
        // SpriteXYZN has 3 + 3 + 1 + 2 = 9 values, which is 36 bytes per vertex.
        ASSERT_EQ(expected.size() * 4, vertexSize * count) << c.name;
        ExpectMatches(expected, dst, std::string(c.name) + " count " + std::to_string(count));
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, TransformVerticesCases,
                         ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Values(KernelPath::kVector, KernelPath::kScalar)),
                         [](const ::testing::TestParamInfo<std::tuple<Case, KernelPath>>& info) {
                             // The row name becomes part of the test name, where gtest accepts no
                             // spaces or punctuation, so row names must be unique and made of
                             // letters and digits.
                             return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) == KernelPath::kVector ? "_Vector" : "_Scalar");
                         });

TEST(TransformVertices, VectorAndScalarKernelsGiveTheSameBytes)
{
    for (const Case& c : kCases)
    {
        const size_t count = 33;
        // The 8 added to the stride exceeds the largest extra stride delta in the table, which is
        // 4, so the extra reads stay inside the buffer.
        const std::vector<uint8_t> src = RandomSource(count * (c.positionStride + 8) + 64, 9);
        const size_t vertexSize = GetTransformedVertexSize(c.path, c.extraBytes, c.flags);
        // Each run has its own scope, so the first path setting has ended before the second one
        // starts.
        std::vector<uint8_t> vector, scalar;
        {
            ScopedKernelPath path(KernelPath::kVector);
            vector = RunDispatch(c, src, count, vertexSize);
        }
        {
            ScopedKernelPath path(KernelPath::kScalar);
            scalar = RunDispatch(c, src, count, vertexSize);
        }
        // Equality of bytes requires the same order of operations and the same rounding in both
        // variants. A fused multiply-add used in only one of them could fail here while still
        // passing the tolerance test above.
        EXPECT_EQ(vector, scalar) << c.name;
    }
}

TEST(TransformVertices, NormalAndTangentKernelsAgreeWithTheLoops)
{
    // The dispatch sends kTransformNormals calls to the loops; the kernels that
    // could serve them must give the same bytes.
    for (int words = 0; words <= 5; ++words)
        for (bool tangents : {false, true})
        {
            // A position and a normal take 24 bytes and a tangent brings that to 40. The extra
            // words follow, so five words with tangents make a stride of 60.
            const uint32_t stride = (tangents ? 40 : 24) + 4 * words;
            const size_t count = 5;
            const std::vector<uint8_t> src = RandomSource(count * stride + 16, 17 + words);
            const uint8_t* extra = words != 0 ? src.data() + (tangents ? 40 : 24) : nullptr;
            // Every source field is also written, so the output vertex is exactly as large as the
            // source vertex.
            const size_t vertexSize = stride;
            const uint32_t flags = kTransformNormals | (tangents ? static_cast<uint32_t>(kTransformTangents) : 0u);
            std::vector<uint8_t> loops(count * vertexSize + 32, kCanary);
            TransformVerticesStridedREF(loops.data(), TestMatrix(), count, src.data(), stride, extra, stride, 4 * words, flags, 0);
            for (KernelPath path : {KernelPath::kVector, KernelPath::kScalar})
            {
                ScopedKernelPath scoped(path);
                std::vector<uint8_t> kernel(count * vertexSize + 32, kCanary);
                TransformVerticesStridedKernelForTests(words, true, tangents, src.data(), count, extra, TestMatrix(), kernel.data(), stride);
                // The whole buffers are compared, including the 32 canary bytes at the end, so a
                // write past the run fails as well.
                EXPECT_EQ(loops, kernel) << "words " << words << " tangents " << tangents;
            }
        }
}

TEST(TransformVertices, CountZeroWritesNothing)
{
    std::vector<uint8_t> dst(64, kCanary);
    const std::vector<uint8_t> src = RandomSource(64, 1);
    // The three flag sets cover the plain, sprite and normal layouts, since each kernel needs its
    // own guard against an empty run.
    for (uint32_t flags : {0u, static_cast<uint32_t>(kSpriteSource | kWriteColor), static_cast<uint32_t>(kTransformNormals)})
        TransformVerticesStridedARM(dst.data(), TestMatrix(), 0, src.data(), 20, src.data() + 12, 20, 8, flags, kColor);
    for (uint8_t b : dst)
        EXPECT_EQ(kCanary, b);
}

TEST(TransformVertices, DeviceEntryOffsetsPositionsAndExtraByFirstVertex)
{
    // Stream: 16-byte vertices (position, 4 bytes of colour); extra stride 16.
    const size_t total = 6, first = 2, count = 3;
    std::vector<uint8_t> src = RandomSource(total * 16, 3);
    for (size_t i = 0; i < total; ++i)
    {
        const uint32_t tag = 0x1000u + static_cast<uint32_t>(i);
        // Overwrites the colour word with a number unique to the vertex, so a wrong starting
        // vertex is visible in the output.
        std::memcpy(&src[i * 16 + 12], &tag, 4);
    }
    TransformVerticesSource s;
    s.extraOffset = 12;
    s.extraBytes = 4;
    s.extraStride = 16;
    s.positionStride = 16;
    const GfxTransformVerticesParams params = s.Pack();
    // The packed value has 0xC, the extra offset, at bit 0, the 4 extra bytes at bit 32, and 0x10
    // at bits 40 and 48 for the two strides of 16.
    EXPECT_EQ(0x0010'1004'0000'000Cull, params.packed);

    std::vector<uint8_t> dst(count * 16, 0);
    EXPECT_EQ(count, TransformVertices(dst.data(), TestMatrix(), src.data(), first, count, params, 0, 0));
    // Output vertex 0 must come from source vertex 2 and so carry the tag 0x1002.
    for (size_t i = 0; i < count; ++i)
        EXPECT_EQ(0x1000u + first + i, W(dst.data(), i * 16 + 12));
    // The reference knows nothing of a first vertex, so its pointers are advanced by 2 * 16 = 32
    // bytes beforehand.
    const std::vector<Expected> expected = Reference(TestMatrix(), src.data() + first * 16, count, 16, src.data() + first * 16 + 12, 16, 4, 0);
    ExpectMatches(expected, dst, "device entry");

    // Separate positions: 12-byte stride positions from their own array.
    std::vector<uint8_t> positions = RandomSource(total * 16, 4);
    // The first vertex applies to both arrays and the stride of 16 from params still holds:
    // positions are read from byte 32 of their array, extra words from byte 32 + 12 of src.
    EXPECT_EQ(count, TransformVertices(dst.data(), TestMatrix(), src.data(), first, count, params, 0, 0, positions.data()));
    ExpectMatches(Reference(TestMatrix(), positions.data() + first * 16, count, 16, src.data() + first * 16 + 12, 16, 4, 0), dst, "own positions");

    // No extra bytes: nothing copied even though the offset is set.
    s.extraBytes = 0;
    s.positionStride = 16;
    // Without extra bytes a vertex shrinks to its 12-byte position, so anything from byte 36 on
    // must keep the canary.
    std::vector<uint8_t> plain(count * 12 + 8, kCanary);
    TransformVertices(plain.data(), TestMatrix(), src.data(), first, count, s.Pack(), 0, 0);
    for (size_t i = count * 12; i < plain.size(); ++i)
        EXPECT_EQ(kCanary, plain[i]);
}
