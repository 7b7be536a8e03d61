/*
 * Checks the per-stage regressor and the bit unpacking beneath it on small layers whose results
 * can be worked out by hand. Writer builds the bytes of float and quantised layers, which reach a
 * Predictor through a temporary file, either as an open packed file or as a folder with one W file
 * per stage. Decoded weights and outputs are then compared with the same arithmetic written out in
 * the test. Odd code books, stray indices and broken records have their own cases, and a refused
 * record must leave the predictor without layers.
 */
#include "FaceCore/Model/Tests/TempFolder.h"
#include "FaceCore/Regression/MathUtils.h"
#include "FaceCore/Regression/Predictor.h"
#include "FaceCore/Regression/Tests/RegressionModelWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>

// Its own namespace: test files share translation units in unity builds.
namespace PredictorTestsFile
{

using namespace KalethSDK;
namespace Writer = KalethSDK::RegressionModelWriter;

namespace
{
    // Loads a predictor of the packed form from bytes.
    bool loadPacked(Predictor& predictor, const std::vector<std::uint8_t>& bytes, int quantBits)
    {
        // The file is closed as soon as load returns, so the predictor must have read all it needs
        // by then. Closing it is the caller's task, after a failed load too.
        Testing::TempFolder folder;
        const std::string path = folder.file("p.bin");
        Writer::writeBytes(path, bytes);
        std::FILE* file = std::fopen(path.c_str(), "rb");
        const bool ok = predictor.load(file, quantBits);
        std::fclose(file);
        return ok;
    }

    std::vector<std::uint8_t> quantisedLayerBytes(const std::vector<std::vector<float>>& books,
                                                  const std::vector<std::vector<std::uint32_t>>& codes, int bits,
                                                  int inputs)
    {
        // Each output has its own code book of 2^bits values and its own list of codes, one per
        // input. When the layer carries a bias, its code comes first in that list, as in
        // DegenerateCodeBooksGiveFiniteOutputs.
        Writer::QuantisedLayerRecord q;
        q.bits = bits;
        q.inputs = inputs;
        q.outputs = static_cast<int>(books.size());
        q.codebooks = books;
        q.codes = codes;
        Writer::ByteWriter out;
        Writer::appendQuantisedLayer(out, q);
        return out.bytes;
    }
}

TEST(MathUtils, ThreeBitCodesStraddleTheFirstWord)
{
    // 11 codes of 3 bits: 33 bits, 5 code bytes in an 8-byte buffer; the
    // eleventh code is bits 30, 31 of word 0 and bit 0 of word 1.
    EXPECT_EQ(MathUtils::codeByteCount(11, 3), 5u);
    // The buffer size is the byte count rounded up to whole 32-bit words, here from 5 to 8.
    EXPECT_EQ(MathUtils::codeBufferSize(11, 3), 8u);
    const std::vector<std::uint32_t> codes = {1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 5};
    std::vector<std::uint8_t> buffer = Writer::packCodes(codes, 3);
    ASSERT_EQ(buffer.size(), 5u);
    // The packed codes end after five bytes; the zeros complete word 1, which is needed to decode
    // the eleventh code.
    buffer.resize(8, 0);
    // Code 10 = 0b101: bits 30 and 31 hold 0b01, bit 32 holds 1.
    EXPECT_EQ(buffer[3] >> 6, 1);
    EXPECT_EQ(buffer[4] & 1, 1);
    const float book[8] = {10, 11, 12, 13, 14, 15, 16, 17};
    float out[11];
    MathUtils::dequantize(out, buffer.data(), book, 11, 3);
    for (std::size_t k = 0; k < codes.size(); ++k)
        EXPECT_EQ(out[k], book[codes[k]]) << "code " << k;
}

TEST(MathUtils, CodesOfEveryWidthRoundTrip)
{
    std::mt19937 random(7);
    // Widths 1, 2, 8 and 16 divide 32, so their codes stay within a word; the others can cross
    // one, such as code 2 of width 13 in bits 26 to 38. For one-bit codes the counts 31, 32 and 33
    // end just before, on and after a word boundary.
    for (int bits : {1, 2, 3, 5, 7, 8, 9, 12, 13, 16})
    {
        for (int n : {1, 7, 31, 32, 33, 100})
        {
            std::vector<std::uint32_t> codes(static_cast<std::size_t>(n));
            for (auto& c : codes)
                c = random() & ((1u << bits) - 1u);
            std::vector<std::uint8_t> buffer = Writer::packCodes(codes, bits);
            ASSERT_EQ(buffer.size(), MathUtils::codeByteCount(n, bits));
            buffer.resize(MathUtils::codeBufferSize(n, bits), 0);
            ASSERT_EQ(buffer.size() % 4, 0u);
            // The up to 65536 entries are distinct multiples of 0.5, exact in float, so a wrongly
            // decoded code cannot match by chance.
            std::vector<float> book(std::size_t(1) << bits);
            for (std::size_t l = 0; l < book.size(); ++l)
                book[l] = static_cast<float>(l) * 0.5f;
            std::vector<float> out(static_cast<std::size_t>(n));
            MathUtils::dequantize(out.data(), buffer.data(), book.data(), n, bits);
            for (int k = 0; k < n; ++k)
                ASSERT_EQ(out[static_cast<std::size_t>(k)], book[codes[static_cast<std::size_t>(k)]])
                    << "bits " << bits << " n " << n << " code " << k;
        }
    }
}

TEST(MathUtils, SmwcrandStoresItsSeeds)
{
    // The two seeds differ, so swapping them would show.
    MathUtils::smwcrand(12345u, 67890u);
    EXPECT_EQ(MathUtils::seedZ(), 12345u);
    EXPECT_EQ(MathUtils::seedW(), 67890u);
}

TEST(Predictor, IntegerScaleOfAHalfAndAQuarter)
{
    // One output, code book (-0.5, 0.25): scale trunc(127 / 0.5) = 254, the
    // weight 0.25 becomes trunc(63.5) = 63 and -0.5 becomes -127.
    Predictor predictor(1, 1, true);
    ASSERT_TRUE(loadPacked(predictor, quantisedLayerBytes({{-0.5f, 0.25f}}, {{1, 0, 1}}, 1, 3), 1));
    const Predictor::NetworkLayer& layer = predictor.getLayers()[0];
    ASSERT_TRUE(layer.int8);
    EXPECT_EQ(layer.qscales[0], 254.0f);
    EXPECT_EQ(layer.qweights[0], 63);
    EXPECT_EQ(layer.qweights[1], -127);
    EXPECT_EQ(layer.qweights[2], 63);
    // No bias in a one-layer file: the output is the scaled integer sum.
    const int active[] = {0, 2};
    // The sum is 63 + 63 = 126, and 126 / 254 is about 0.496, not the 0.5 of the decoded weights:
    // the loss from truncation is part of the expected result.
    float out = 0.0f;
    predictor.predict(active, 2, &out);
    EXPECT_FLOAT_EQ(out, 126.0f / 254.0f);
}

TEST(Predictor, FloatFirstLayerKeepsDecodedValues)
{
    // Takes the same bytes as the test above, but the false keeps the decoded floats, so 0.25
    // stays exact instead of becoming 63 / 254.
    Predictor predictor(1, 1, false);
    ASSERT_TRUE(loadPacked(predictor, quantisedLayerBytes({{-0.5f, 0.25f}}, {{1, 0, 1}}, 1, 3), 1));
    const Predictor::NetworkLayer& layer = predictor.getLayers()[0];
    EXPECT_FALSE(layer.int8);
    EXPECT_EQ(layer.weights, (std::vector<float>{0.25f, -0.5f, 0.25f}));
}

// Code books whose integer scale cannot be trunc(127 / m) stay finite.
TEST(Predictor, DegenerateCodeBooksGiveFiniteOutputs)
{
    // Two layers so the first carries a bias; the bias shares its output's
    // code book (code 2), the two inputs take code 1.
    struct Case
    {
        const char* name;
        std::vector<float> book;
        float expected; // first-layer output with inputs 0 and 1 active
        float tolerance;
    };
    // For "above 127", trunc(127 / 300) would be 0 and useless as a divisor. With 127 / 300 the
    // weight 150 becomes trunc(63.5) = 63, worth about 148.8; two of these and the bias give about
    // 298.1, within the tolerance of two steps.
    const Case cases[] = {
        // All zero: weights 0, output = bias = 0.
        {"all zero", {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f},
        // Largest value 300 > 127: the exact scale 127 / 300 keeps 127 steps.
        {"above 127", {-300.0f, 150.0f, 0.5f, 0.0f}, 0.5f + 300.0f, 300.0f / 127.0f * 2},
        // Subnormal maximum: 127 / m overflows; the weights are taken as 0.
        {"subnormal", {0.0f, 1e-40f, 0.0f, 0.0f}, 0.0f, 0.0f},
    };
    for (const Case& c : cases)
    {
        const std::vector<float>& book = c.book;
        Writer::ByteWriter out;
        Writer::QuantisedLayerRecord q;
        q.bits = 2;
        q.inputs = 2;
        q.outputs = 1;
        q.codebooks = {book};
        q.codes = {{2, 1, 1}}; // bias, input 0, input 1
        Writer::appendQuantisedLayer(out, q);
        // Weight 1 and bias 0 make the final result tanh of the first layer's output.
        Writer::appendFloatLayer(out, {1, 1, {0.0f}, {1.0f}}, true);
        Predictor predictor(1, 2, true);
        ASSERT_TRUE(loadPacked(predictor, out.bytes, 2)) << c.name;
        const Predictor::NetworkLayer& first = predictor.getLayers()[0];
        const int active[] = {0, 1};
        float hidden = 0.0f;
        predictor.multiplySparseWithLayer(first, active, 2, &hidden);
        EXPECT_TRUE(std::isfinite(first.qscales[0])) << c.name;
        // The integer sum is divided by this scale, so it must be above zero even for a book of
        // zeros.
        EXPECT_GT(first.qscales[0], 0.0f) << c.name;
        EXPECT_NEAR(hidden, c.expected, c.tolerance) << c.name;
        float result = 0.0f;
        predictor.predict(active, 2, &result);
        EXPECT_TRUE(std::isfinite(result)) << c.name;
    }
}

TEST(Predictor, NonFiniteCodeBookFailsToLoad)
{
    Predictor predictor(1, 1, true);
    // Ordered comparisons with NaN are false, so a search for the largest value can pass over it;
    // loading has to refuse the book all the same.
    EXPECT_FALSE(loadPacked(predictor, quantisedLayerBytes({{NAN, 0.25f}}, {{1, 0, 1}}, 1, 3), 1));
    EXPECT_FALSE(loadPacked(predictor, quantisedLayerBytes({{INFINITY, 0.25f}}, {{1, 0, 1}}, 1, 3), 1));
    EXPECT_TRUE(predictor.getLayers().empty());
}

TEST(Predictor, SingleAndMultiLayerFromTheFolderForm)
{
    Testing::TempFolder folder;
    // Stage 1: one layer, no bias in the file.
    {
        Writer::ByteWriter out;
        // The false leaves the bias out: a file of one layer has none, while in a file of two
        // layers both carry one.
        Writer::appendFloatLayer(out, {3, 2, {}, {1, 2, 3, 4, 5, 6}}, false);
        Writer::writeBytes(folder.file("W1"), out.bytes);
    }
    // Stage 2: two layers with biases.
    const Writer::LayerRecord first{3, 2, {0.1f, -0.2f}, {1, 2, 3, 4, 5, 6}};
    const Writer::LayerRecord second{2, 2, {0.5f, 0.25f}, {1, -1, 2, 0.5f}};
    {
        Writer::ByteWriter out;
        Writer::appendFloatLayer(out, first, true);
        Writer::appendFloatLayer(out, second, true);
        Writer::writeBytes(folder.file("W2"), out.bytes);
    }
    // The folder form holds float layers, so asking for an 8-bit first layer does not round the
    // weights here.
    Predictor single(1, 1, true);
    ASSERT_TRUE(single.load(folder.path()));
    EXPECT_EQ(single.getNetworkFilePath(folder.path()), folder.path() + "/W1");
    const int active[] = {0, 2, 2};
    float out[2];
    single.predict(active, 3, out);
    EXPECT_FLOAT_EQ(out[0], 1 + 5 + 5); // an index listed twice counts twice
    EXPECT_FLOAT_EQ(out[1], 2 + 6 + 6);

    Predictor multi(2, 2, true);
    ASSERT_TRUE(multi.load(folder.path()));
    multi.predict(active, 3, out);
    // The sums 11.1 and 13.8 are so large that tanh rounds to 1 in float, making out[0] 0.5 + 1 +
    // 2 = 3.5. The call without active indices below is the one that tests tanh away from its
    // limit.
    const float h0 = std::tanh(0.1f + 11), h1 = std::tanh(-0.2f + 14);
    EXPECT_FLOAT_EQ(out[0], 0.5f + h0 * 1 + h1 * 2);
    EXPECT_FLOAT_EQ(out[1], 0.25f + h0 * -1 + h1 * 0.5f);

    // No active index: the first layer gives its bias.
    multi.predict(active, 0, out);
    EXPECT_FLOAT_EQ(out[0], 0.5f + std::tanh(0.1f) + std::tanh(-0.2f) * 2);
    float hidden[2];
    // Calling the layer directly shows the bias before tanh is applied.
    multi.multiplySparseWithLayer(multi.getLayers()[0], active, 0, hidden);
    EXPECT_EQ(hidden[0], 0.1f);
    EXPECT_EQ(hidden[1], -0.2f);

    // A missing stage file fails.
    Predictor missing(3, 1, true);
    EXPECT_FALSE(missing.load(folder.path()));
}

TEST(Predictor, QuantisedFirstLayerMatchesItsIntegerArithmetic)
{
    // First layer weights in {-1, 0, 0.5, 1}: scale 127, integer weights
    // -127, 0, 63, 127.
    const Writer::LayerRecord first{4, 2, {0.5f, 0.0f}, {1, -1, 0.5f, 0, 0, 1, -1, 0.5f}};
    const Writer::LayerRecord second{2, 1, {0.25f}, {2, -1}};
    Writer::ByteWriter out;
    Writer::appendPackedPredictor(out, {first, second}, 2);
    Predictor predictor(1, 2, true);
    ASSERT_TRUE(loadPacked(predictor, out.bytes, 2));
    const int active[] = {0, 2, 3};
    float result = 0.0f;
    predictor.predict(active, 3, &result);
    const float h0 = std::tanh(0.5f + (127 + 0 - 127) / 127.0f);
    // The 0.5 of input 3 counts as 63 / 127, about 0.496, so plain float arithmetic would give a
    // slightly different h1.
    const float h1 = std::tanh(0.0f + (-127 + 127 + 63) / 127.0f);
    EXPECT_FLOAT_EQ(result, 0.25f + 2 * h0 - h1);
}

TEST(Predictor, IndicesOutsideTheLayerAreIgnored)
{
    Testing::TempFolder folder;
    Writer::ByteWriter out;
    Writer::appendFloatLayer(out, {2, 1, {}, {1, 2}}, false);
    Writer::writeBytes(folder.file("W1"), out.bytes);
    Predictor predictor(1, 1, false);
    ASSERT_TRUE(predictor.load(folder.path()));
    // Of these only 1 is a valid input; 2 is the first index past the end. The result is therefore
    // the weight of input 1 alone.
    const int active[] = {-1, 1, 2, 1 << 30};
    float result = 0.0f;
    predictor.predict(active, 4, &result);
    EXPECT_EQ(result, 2.0f);
}

TEST(Predictor, MalformedLayersFailToLoad)
{
    struct Case
    {
        const char* name;
        std::vector<std::uint8_t> bytes;
        int layers;
        int quantBits;
    };
    // The number of values does not depend on the shape in the header, so a case can promise more
    // than it holds.
    const auto floatLayer = [](int inputs, int outputs, std::size_t values) {
        Writer::ByteWriter out;
        out.i32(inputs);
        out.i32(outputs);
        for (std::size_t k = 0; k < values; ++k)
            out.f32(1.0f);
        return out.bytes;
    };
    // Each layer is complete in itself, with 3 biases and 6 weights, then 1 and 2, so only the
    // step from 3 outputs to 2 inputs is wrong.
    std::vector<std::uint8_t> mismatched = floatLayer(2, 3, 3 + 6);
    const std::vector<std::uint8_t> secondLayer = floatLayer(2, 1, 1 + 2); // takes 2 inputs, not 3
    mismatched.insert(mismatched.end(), secondLayer.begin(), secondLayer.end());
    // "huge shape" sets both widths to kMaxLayerWidth, and their product 2^40 does not fit a
    // 32-bit int. "truncated weights" has 15 of 16 values. "truncated codes" has 40 codes of 3
    // bits, 15 bytes, where 41 need 16.
    const Case cases[] = {
        {"zero inputs", floatLayer(0, 2, 0), 1, 0},
        {"negative outputs", floatLayer(2, -1, 0), 1, 0},
        {"huge shape", floatLayer(1 << 20, 1 << 20, 4), 1, 0},
        {"truncated weights", floatLayer(4, 4, 15), 1, 0},
        {"layers do not chain", mismatched, 2, 0},
        {"too many bits", quantisedLayerBytes({{0, 1}}, {{1}}, 1, 1), 1, 17},
        {"truncated codes", quantisedLayerBytes({std::vector<float>(8, 1.0f)}, {std::vector<std::uint32_t>(40, 1)}, 3, 41), 1, 3},
        {"no layers", floatLayer(1, 1, 1), 0, 0},
    };
    for (const Case& c : cases)
    {
        Predictor predictor(1, c.layers, true);
        EXPECT_FALSE(loadPacked(predictor, c.bytes, c.quantBits)) << c.name;
        EXPECT_TRUE(predictor.getLayers().empty()) << c.name;
    }
}
} // namespace PredictorTestsFile
