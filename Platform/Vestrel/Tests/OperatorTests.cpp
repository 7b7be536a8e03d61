// Each supported operator against a small hand-computed case, on the reference
// kernels and (where one exists) the vector kernels.

#include "Platform/Vestrel/Tests/ModelWriter.h"
#include "Platform/Vestrel/Tests/VestrelTestSupport.h"

#include <cmath>
#include <cstring>
#include <functional>

// Its own namespace: test files share translation units in unity builds.
namespace OperatorTestsFile
{

using namespace Vestrel;
using namespace Vestrel::Testing;

namespace
{
    // One test row: an input, a callback that writes the network under test, and the output worked
    // out for it. RunCase adds the input tensor, lets the callback append constants, an output
    // tensor and operators, then loads and runs the result. The test body compares it with the
    // expected values for each kernel setting.
    struct OperatorCase
    {
        // Becomes the last part of the test's name, so it must be unique among the cases and hold
        // only letters, digits and underscores.
        const char* name;
        std::vector<int32_t> inputShape; // (1, h, w, c) or any shape fed as one row
        std::vector<float> input;
        // Adds the operation(s) reading tensor `in`; returns the output tensor.
        std::function<int32_t(ModelWriter&, int32_t in)> build;
        // Flattened with the last axis varying fastest, as the input is. Its length is checked
        // against the model's output size as well as its values.
        std::vector<float> expected;
    };

    // Packs 16-bit patterns low byte first, the order in which the file stores them: 0x3E00
    // becomes the bytes 00, 3E. The caller passes bit patterns, not numbers to convert.
    std::vector<uint8_t> Half(std::initializer_list<uint16_t> values)
    {
        std::vector<uint8_t> bytes;
        for (uint16_t v : values)
        {
            bytes.push_back(uint8_t(v & 0xFF));
            bytes.push_back(uint8_t(v >> 8));
        }
        return bytes;
    }

    // Lets a case state just the options it changes inside the AddOperator call. All others keep
    // the OpOptions defaults: SAME padding, stride, dilation and filter of 1, no activation.
    OpOptions With(std::function<void(OpOptions&)> set)
    {
        OpOptions o;
        set(o);
        return o;
    }

    // 1, 2, 3, ... over a side x side image of channels channels, each pixel's
    // channels alike.
    std::vector<float> Ramp(int side, int channels)
    {
        // Equal values in all channels of a pixel mean that differences between output channels
        // come from the filter alone. Ramp(5, 2) starts 1, 1, 2, 2 and ends 25, 25.
        std::vector<float> v;
        for (int i = 0; i < side * side; ++i)
            for (int c = 0; c < channels; ++c)
                v.push_back(float(i + 1));
        return v;
    }

    // Stride 2 with SAME padding over an odd extent: the one padding row and
    // column go after the input (bottom, right), none before. The values are
    // worked out by hand from the ramp input, so a kernel that puts padding
    // on the wrong side fails whatever the other kernel path does.
    OpOptions SameStride2(int filter = 1)
    {
        // valid stays false, which is what selects SAME.
        OpOptions o;
        o.strideW = o.strideH = 2;
        // Convolutions take their window from the weight tensor's shape and leave this at 1. The
        // pooling cases have no weights and must pass the real window size.
        o.filterW = o.filterH = filter;
        return o;
    }

    // The table is a function-local static, built on first use, so it does not depend on the order
    // in which globals are initialised. References into it stay valid while the tests run.
    const std::vector<OperatorCase>& Cases()
    {
        static const std::vector<OperatorCase> cases = {
            // Output (y, x) reads input rows 2y, 2y+1 and columns 2x, 2x+1; the
            // last row and column read padding.
            {"Conv2DSameStride2OddInputPadsBottomRight", {1, 5, 5, 1}, Ramp(5, 1),
             [](ModelWriter& w, int32_t in) {
                 // Powers of ten show which pixel met which weight. Output (0, 0) is 1*1 + 2*10 +
                 // 6*100 + 7*1000 = 7621. Output (0, 2) has no column to its right and keeps 5*1 +
                 // 10*100 = 1005.
                 const int32_t f = w.AddConstant({1, 2, 2, 1}, {1, 10, 100, 1000});
                 const int32_t out = w.AddTensor({1, 3, 3, 1});
                 w.AddOperator(kConv2D, {in, f}, {out}, SameStride2());
                 return out;
             },
             {7621, 9843, 1005, 18731, 20953, 2015, 241, 263, 25}},
            {"DepthwiseConv2DSameStride2OddInputPadsBottomRight", {1, 5, 5, 2}, Ramp(5, 2),
             [](ModelWriter& w, int32_t in) {
                 // The last axis is the channel, so channel 0 has weights 1, 10, 100, 1000 and
                 // channel 1 has them reversed. At (0, 0) that gives 7621 and 1*1000 + 2*100 +
                 // 6*10 + 7*1 = 1267; mixing up the channels would change both.
                 const int32_t f = w.AddConstant({1, 2, 2, 2}, {1, 1000, 10, 100, 100, 10, 1000, 1});
                 const int32_t out = w.AddTensor({1, 3, 3, 2});
                 w.AddOperator(kDepthwiseConv2D, {in, f}, {out}, SameStride2());
                 return out;
             },
             {7621, 1267, 9843, 3489, 1005, 5100, 18731, 12377, 20953, 14599, 2015, 15200, 241, 23200, 263, 25400, 25,
              25000}},
            // A 3x3 filter over 6 columns at stride 2: one padding column, after.
            {"DepthwiseConv2DSame3x3Stride2PadsBottomRight", {1, 6, 6, 1},
             [] {
                 std::vector<float> v(36);
                 for (int i = 0; i < 36; ++i)
                     v[size_t(i)] = float(i + 1);
                 return v;
             }(),
             [](ModelWriter& w, int32_t in) {
                 // Three outputs at stride 2 span 2*2 + 3 = 7 columns, one more than the input
                 // has. The first output is therefore unpadded, 474, and the last sees just the
                 // pixels 29, 30, 35 and 36: 29*1 + 30*2 + 35*4 + 36*5 = 409.
                 const int32_t f = w.AddConstant({1, 3, 3, 1}, {1, 2, 3, 4, 5, 6, 7, 8, 9});
                 const int32_t out = w.AddTensor({1, 3, 3, 1});
                 w.AddOperator(kDepthwiseConv2D, {in, f}, {out}, SameStride2());
                 return out;
             },
             {474, 564, 384, 1014, 1104, 708, 640, 682, 409}},
            {"MaxPoolSameStride2OddInputPadsBottomRight", {1, 5, 5, 1}, Ramp(5, 1),
             [](ModelWriter& w, int32_t in) {
                 const int32_t out = w.AddTensor({1, 3, 3, 1});
                 // Windows on the last row and column hold fewer real pixels: the top right one
                 // holds 5 and 10 and gives 10, the corner one holds 25 alone.
                 w.AddOperator(kMaxPool2D, {in}, {out}, SameStride2(2));
                 return out;
             },
             {7, 9, 10, 17, 19, 20, 22, 24, 25}},
            {"AveragePoolSameStride2OddInputPadsBottomRight", {1, 5, 5, 1}, Ramp(5, 1),
             [](ModelWriter& w, int32_t in) {
                 const int32_t out = w.AddTensor({1, 3, 3, 1});
                 // The divisor counts real pixels, not the window's area: the top right window
                 // gives (5 + 10) / 2 = 7.5, where dividing by 4 would give 3.75.
                 w.AddOperator(kAveragePool2D, {in}, {out}, SameStride2(2));
                 return out;
             },
             {4, 6, 7.5f, 14, 16, 17.5f, 21.5f, 23.5f, 25}},
            {"Conv2DValidWithBias", {1, 3, 3, 1}, {1, 2, 3, 4, 5, 6, 7, 8, 9},
             [](ModelWriter& w, int32_t in) {
                 // Ones on the diagonal add each pixel to its lower right neighbour. With the
                 // bias, the first output is 1 + 5 + 0.5 = 6.5.
                 const int32_t f = w.AddConstant({1, 2, 2, 1}, {1, 0, 0, 1});
                 const int32_t b = w.AddConstant({1}, {0.5f});
                 const int32_t out = w.AddTensor({1, 2, 2, 1});
                 w.AddOperator(kConv2D, {in, f, b}, {out}, With([](OpOptions& o) { o.valid = true; }));
                 return out;
             },
             {6.5f, 8.5f, 12.5f, 14.5f}},
            {"Conv2DSamePaddingFusedRelu6", {1, 2, 2, 1}, {1, 2, 3, 4},
             [](ModelWriter& w, int32_t in) {
                 // Padded by one on each side, the 3x3 window covers all four pixels from every
                 // position, so each sum is 10 before the clamp.
                 const int32_t f = w.AddConstant({1, 3, 3, 1}, std::vector<float>(9, 1.0f));
                 const int32_t out = w.AddTensor({1, 2, 2, 1});
                 // Input index -1 marks an optional input, here the bias, as absent. The fused
                 // activation then cuts 10 down to 6.
                 w.AddOperator(kConv2D, {in, f, -1}, {out}, With([](OpOptions& o) { o.activation = kActRelu6; }));
                 return out;
             },
             {6, 6, 6, 6}},
            {"Conv2DStride2TwoOutputChannels", {1, 4, 4, 1}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
             [](ModelWriter& w, int32_t in) {
                 // The first axis of convolution weights is the output channel: two 1x1 filters,
                 // one doubling and one negating.
                 const int32_t f = w.AddConstant({2, 1, 1, 1}, {2, -1});
                 const int32_t out = w.AddTensor({1, 2, 2, 2});
                 w.AddOperator(kConv2D, {in, f}, {out}, With([](OpOptions& o) {
                                   o.valid = true;
                                   // Stride 2 picks the pixels 1, 3, 9 and 11. The two channels of
                                   // a pixel lie side by side in the output, so it starts 2, -1,
                                   // 6, -3.
                                   o.strideW = o.strideH = 2;
                               }));
                 return out;
             },
             {2, -1, 6, -3, 18, -9, 22, -11}},
            {"Conv2DDilated", {1, 3, 3, 1}, {1, 2, 3, 4, 5, 6, 7, 8, 9},
             [](ModelWriter& w, int32_t in) {
                 const int32_t f = w.AddConstant({1, 2, 2, 1}, {1, 1, 1, 1});
                 const int32_t out = w.AddTensor({1, 1, 1, 1});
                 w.AddOperator(kConv2D, {in, f}, {out}, With([](OpOptions& o) {
                                   o.valid = true;
                                   // Dilation 2 spreads the 2x2 filter over a 3x3 area, so it fits
                                   // once without padding and reads just the four corners.
                                   o.dilationW = o.dilationH = 2;
                               }));
                 return out;
             },
             {1 + 3 + 7 + 9}},
            {"DepthwiseConv2D", {1, 2, 2, 2}, {1, 10, 2, 20, 3, 30, 4, 40},
             [](ModelWriter& w, int32_t in) {
                 // Each channel is summed on its own: 1 + 2 + 3 + 4 plus bias 1 is 11, and (10 +
                 // 20 + 30 + 40) * 0.1 minus 1 is 9.
                 const int32_t f = w.AddConstant({1, 2, 2, 2}, {1, 0.1f, 1, 0.1f, 1, 0.1f, 1, 0.1f});
                 const int32_t b = w.AddConstant({2}, {1, -1});
                 const int32_t out = w.AddTensor({1, 1, 1, 2});
                 w.AddOperator(kDepthwiseConv2D, {in, f, b}, {out}, With([](OpOptions& o) { o.valid = true; }));
                 return out;
             },
             {11, 9}},
            {"DepthwiseConv2DMultiplier", {1, 1, 1, 1}, {3},
             [](ModelWriter& w, int32_t in) {
                 const int32_t f = w.AddConstant({1, 1, 1, 2}, {2, -1});
                 const int32_t out = w.AddTensor({1, 1, 1, 2});
                 // One input channel yields two outputs, 3*2 and 3*-1. The weights' last axis must
                 // equal input channels times the multiplier, here 1*2.
                 w.AddOperator(kDepthwiseConv2D, {in, f}, {out}, With([](OpOptions& o) { o.depthMultiplier = 2; }));
                 return out;
             },
             {6, -3}},
            {"FullyConnected", {1, 3}, {1, 2, 3},
             [](ModelWriter& w, int32_t in) {
                 // Weights are laid out as (outputs, inputs), one row per output. Row 0 gives 1 -
                 // 3 = -2, row 1 gives 0.5 * 6 = 3 and its bias makes that 4.
                 const int32_t wt = w.AddConstant({2, 3}, {1, 0, -1, 0.5f, 0.5f, 0.5f});
                 const int32_t b = w.AddConstant({2}, {0, 1});
                 const int32_t out = w.AddTensor({1, 2});
                 w.AddOperator(kFullyConnected, {in, wt, b}, {out});
                 return out;
             },
             {-2, 4}},
            {"FullyConnectedFusedRelu", {1, 3}, {1, 2, 3},
             [](ModelWriter& w, int32_t in) {
                 const int32_t wt = w.AddConstant({2, 3}, {1, 0, -1, 0.5f, 0.5f, 0.5f});
                 const int32_t out = w.AddTensor({1, 2});
                 // Without a bias the sums are -2 and 3, and the fused activation raises the first
                 // to 0.
                 w.AddOperator(kFullyConnected, {in, wt, -1}, {out}, With([](OpOptions& o) { o.activation = kActRelu; }));
                 return out;
             },
             {0, 3}},
            {"AddBroadcastScalar", {1, 2, 2, 1}, {1, 2, 3, 4},
             [](ModelWriter& w, int32_t in) {
                 const int32_t c = w.AddConstant({1}, {10});
                 const int32_t out = w.AddTensor({1, 2, 2, 1});
                 w.AddOperator(kAdd, {in, c}, {out});
                 return out;
             },
             {11, 12, 13, 14}},
            {"AddBroadcastChannels", {1, 1, 2, 2}, {1, 2, 3, 4},
             [](ModelWriter& w, int32_t in) {
                 // Shapes are matched from the last axis, so the two values go to the channels,
                 // not the two columns: pixel (3, 4) becomes (13, 24).
                 const int32_t c = w.AddConstant({2}, {10, 20});
                 const int32_t out = w.AddTensor({1, 1, 2, 2});
                 w.AddOperator(kAdd, {in, c}, {out});
                 return out;
             },
             {11, 22, 13, 24}},
            {"MulFusedRelu", {1, 4}, {1, 2, 3, -4},
             [](ModelWriter& w, int32_t in) {
                 const int32_t c = w.AddConstant({1}, {2});
                 const int32_t out = w.AddTensor({1, 4});
                 // The activation applies to the product: -4 * 2 = -8 becomes 0.
                 w.AddOperator(kMul, {in, c}, {out}, With([](OpOptions& o) { o.activation = kActRelu; }));
                 return out;
             },
             {2, 4, 6, 0}},
            {"Sub", {1, 2}, {5, 6},
             [](ModelWriter& w, int32_t in) {
                 const int32_t c = w.AddConstant({2}, {1, 2});
                 const int32_t out = w.AddTensor({1, 2});
                 // The operands' order matters here: input minus constant is 4, 4, while the
                 // reverse would be -4, -4.
                 w.AddOperator(kSub, {in, c}, {out});
                 return out;
             },
             {4, 4}},
            {"ConcatenationLastAxis", {1, 1, 2, 1}, {1, 2},
             [](ModelWriter& w, int32_t in) {
                 const int32_t c = w.AddConstant({1, 1, 2, 2}, {3, 4, 5, 6});
                 const int32_t out = w.AddTensor({1, 1, 2, 3});
                 // A negative axis counts from the end, so -1 joins the channels. Each pixel keeps
                 // its own value and then takes two from the constant: 1, 3, 4 and 2, 5, 6.
                 w.AddOperator(kConcatenation, {in, c}, {out}, With([](OpOptions& o) { o.axis = -1; }));
                 return out;
             },
             {1, 3, 4, 2, 5, 6}},
            {"ReshapeWithFreeDimension", {1, 6}, {1, 2, 3, 4, 5, 6},
             [](ModelWriter& w, int32_t in) {
                 const int32_t out = w.AddTensor({3, 2});
                 // The -1 is worked out from the element count, 6 / 3 = 2, and has to agree with
                 // the output tensor's shape of (3, 2).
                 w.AddOperator(kReshape, {in}, {out}, With([](OpOptions& o) { o.newShape = {3, -1}; }));
                 return out;
             },
             {1, 2, 3, 4, 5, 6}},
            {"ReshapeFromShapeTensor", {1, 4}, {1, 2, 3, 4},
             [](ModelWriter& w, int32_t in) {
                 const int32_t s = w.AddIntConstant({2}, {2, 2});
                 const int32_t out = w.AddTensor({2, 2});
                 // No options are given, so newShape is empty and the target shape comes from the
                 // second input.
                 w.AddOperator(kReshape, {in, s}, {out});
                 return out;
             },
             {1, 2, 3, 4}},
            {"Pad", {1, 1, 2, 1}, {1, 2},
             [](ModelWriter& w, int32_t in) {
                 // One (before, after) pair per axis: one row above and one column to the right.
                 // Unequal pairs expose a swap of before and after or of rows and columns.
                 const int32_t p = w.AddIntConstant({4, 2}, {0, 0, 1, 0, 0, 1, 0, 0});
                 const int32_t out = w.AddTensor({1, 2, 3, 1});
                 w.AddOperator(kPad, {in, p}, {out});
                 return out;
             },
             {0, 0, 0, 1, 2, 0}},
            {"MaxPoolValid", {1, 2, 2, 1}, {1, 5, 3, 2},
             [](ModelWriter& w, int32_t in) {
                 const int32_t out = w.AddTensor({1, 1, 1, 1});
                 w.AddOperator(kMaxPool2D, {in}, {out}, With([](OpOptions& o) {
                                   o.valid = true;
                                   o.filterW = o.filterH = o.strideW = o.strideH = 2;
                               }));
                 return out;
             },
             {5}},
            {"MaxPoolSame", {1, 3, 3, 1}, {1, 2, 3, 4, 5, 6, 7, 8, 9},
             [](ModelWriter& w, int32_t in) {
                 const int32_t out = w.AddTensor({1, 2, 2, 1});
                 // Two windows at stride 2 span 4 pixels over 3, so one padding row and column
                 // follow the input. The windows' largest values are 5, 6, 8 and 9.
                 w.AddOperator(kMaxPool2D, {in}, {out},
                               With([](OpOptions& o) { o.filterW = o.filterH = o.strideW = o.strideH = 2; }));
                 return out;
             },
             {5, 6, 8, 9}},
            {"AveragePoolSameIgnoresPadding", {1, 3, 3, 1}, {1, 2, 3, 4, 5, 6, 7, 8, 9},
             [](ModelWriter& w, int32_t in) {
                 const int32_t out = w.AddTensor({1, 2, 2, 1});
                 // Averages are taken over the real pixels: (1+2+4+5)/4 = 3, (3+6)/2 = 4.5,
                 // (7+8)/2 = 7.5 and 9 alone.
                 w.AddOperator(kAveragePool2D, {in}, {out},
                               With([](OpOptions& o) { o.filterW = o.filterH = o.strideW = o.strideH = 2; }));
                 return out;
             },
             {3, 4.5f, 7.5f, 9}},
            {"ResizeBilinearAlignCorners", {1, 2, 2, 1}, {0, 1, 2, 3},
             [](ModelWriter& w, int32_t in) {
                 // The size tensor is (height, width).
                 const int32_t s = w.AddIntConstant({2}, {3, 3});
                 const int32_t out = w.AddTensor({1, 3, 3, 1});
                 // Aligned corners map first to first and last to last pixel, a step of
                 // (2-1)/(3-1) = 0.5, so the middle output is the mean of all four inputs, 1.5.
                 w.AddOperator(kResizeBilinear, {in, s}, {out}, With([](OpOptions& o) { o.alignCorners = true; }));
                 return out;
             },
             {0, 0.5f, 1, 1, 1.5f, 2, 2, 2.5f, 3}},
            {"ResizeBilinearPlain", {1, 1, 2, 1}, {0, 4},
             [](ModelWriter& w, int32_t in) {
                 const int32_t s = w.AddIntConstant({2}, {1, 4});
                 const int32_t out = w.AddTensor({1, 1, 4, 1});
                 // With neither flag the source is x * 2/4, that is 0, 0.5, 1 and 1.5. The last
                 // lies past the final pixel and repeats it, giving 4 rather than 6.
                 w.AddOperator(kResizeBilinear, {in, s}, {out});
                 return out;
             },
             {0, 2, 4, 4}},
            {"ResizeBilinearHalfPixel", {1, 1, 2, 1}, {0, 4},
             [](ModelWriter& w, int32_t in) {
                 const int32_t s = w.AddIntConstant({2}, {1, 4});
                 const int32_t out = w.AddTensor({1, 1, 4, 1});
                 // The source is (x + 0.5) * 0.5 - 0.5, that is -0.25, 0.25, 0.75 and 1.25. The
                 // two outer ones are held to the edge pixels, giving 0 and 4.
                 w.AddOperator(kResizeBilinear, {in, s}, {out}, With([](OpOptions& o) { o.halfPixelCenters = true; }));
                 return out;
             },
             {0, 1, 3, 4}},
            // Both conventions at once, shrinking: the last row's source lies
            // past the input's end and is read from its last row.
            {"ResizeBilinearAlignCornersHalfPixelShrinking", {1, 8, 1, 1}, {0, 1, 2, 3, 4, 5, 6, 7},
             [](ModelWriter& w, int32_t in) {
                 const int32_t s = w.AddIntConstant({2}, {2, 1});
                 const int32_t out = w.AddTensor({1, 2, 1, 1});
                 // The step is (8-1)/(2-1) = 7 and the source (y + 0.5) * 7 - 0.5, that is 3 and
                 // 10. Row 10 does not exist, so row 7 is read.
                 w.AddOperator(kResizeBilinear, {in, s}, {out}, With([](OpOptions& o) { o.alignCorners = o.halfPixelCenters = true; }));
                 return out;
             },
             {3, 7}},
            {"Relu", {1, 3}, {-1, 0, 2},
             [](ModelWriter& w, int32_t in) {
                 const int32_t out = w.AddTensor({1, 3});
                 w.AddOperator(kRelu, {in}, {out});
                 return out;
             },
             {0, 0, 2}},
            {"Relu6", {1, 3}, {-1, 3, 7},
             [](ModelWriter& w, int32_t in) {
                 const int32_t out = w.AddTensor({1, 3});
                 w.AddOperator(kRelu6, {in}, {out});
                 return out;
             },
             {0, 3, 6}},
            {"PreluPerChannel", {1, 1, 2, 2}, {-2, 3, -4, 5},
             [](ModelWriter& w, int32_t in) {
                 // One slope per channel. The negative values -2 and -4 are both in channel 0 and
                 // take 0.5; slopes applied per column would turn -4 into -1 instead of -2.
                 const int32_t a = w.AddConstant({2}, {0.5f, 0.25f});
                 const int32_t out = w.AddTensor({1, 1, 2, 2});
                 w.AddOperator(kPrelu, {in, a}, {out});
                 return out;
             },
             {-1, 3, -2, 5}},
            {"Logistic", {1, 2}, {0, std::log(3.0f)},
             [](ModelWriter& w, int32_t in) {
                 const int32_t out = w.AddTensor({1, 2});
                 // The input log 3 gives 1 / (1 + 1/3) = 0.75.
                 w.AddOperator(kLogistic, {in}, {out});
                 return out;
             },
             {0.5f, 0.75f}},
            {"Tanh", {1, 2}, {0, std::atanh(0.5f)},
             [](ModelWriter& w, int32_t in) {
                 const int32_t out = w.AddTensor({1, 2});
                 w.AddOperator(kTanh, {in}, {out});
                 return out;
             },
             {0, 0.5f}},
            {"SoftmaxWithBeta", {1, 2}, {0, std::log(3.0f) / 2},
             [](ModelWriter& w, int32_t in) {
                 const int32_t out = w.AddTensor({1, 2});
                 // Beta multiplies the inputs before the exponential: 2 * log(3)/2 = log 3, so the
                 // weights are 1 and 3 and the shares 1/4 and 3/4. Ignoring beta would give about
                 // 0.37 and 0.63.
                 w.AddOperator(kSoftmax, {in}, {out}, With([](OpOptions& o) { o.beta = 2; }));
                 return out;
             },
             {0.25f, 0.75f}},
            {"DequantizeHalfWeights", {1, 2}, {1, 1},
             [](ModelWriter& w, int32_t in) {
                 const int32_t q = w.AddRawConstant({2}, kFloat16, Half({0x3E00, 0xC000})); // 1.5, -2
                 const int32_t d = w.AddTensor({2});
                 // The operator that fills d is added before the one that reads it, which keeps
                 // the list in execution order.
                 w.AddOperator(kDequantize, {q}, {d});
                 const int32_t out = w.AddTensor({1, 2});
                 w.AddOperator(kAdd, {in, d}, {out});
                 return out;
             },
             {2.5f, -1}},
            {"DequantizeInt8PerTensor", {1, 2}, {1, 1},
             [](ModelWriter& w, int32_t in) {
                 // Real value is (stored - zero point) * scale. The byte 0xFF is -1 when signed,
                 // so the constants are (3-1)*0.5 = 1 and (-1-1)*0.5 = -1; added to the input of
                 // ones they give 2 and 0.
                 const int32_t q = w.AddRawConstant({2}, kInt8, {3, 0xFF}, {0.5f}, {1});
                 const int32_t d = w.AddTensor({2});
                 w.AddOperator(kDequantize, {q}, {d});
                 const int32_t out = w.AddTensor({1, 2});
                 w.AddOperator(kAdd, {in, d}, {out});
                 return out;
             },
             {2, 0}},
            {"DequantizeUInt8PerAxisIntoConv", {1, 1, 1, 1}, {2},
             [](ModelWriter& w, int32_t in) {
                 // One scale per index of axis 0, the convolution's output channel. Equal bytes
                 // thus become different weights, 4*0.5 = 2 and 4*0.25 = 1, and the input 2 gives
                 // 4 and 2.
                 const int32_t q = w.AddRawConstant({2, 1, 1, 1}, kUInt8, {4, 4}, {0.5f, 0.25f}, {0, 0}, 0);
                 const int32_t d = w.AddTensor({2, 1, 1, 1});
                 w.AddOperator(kDequantize, {q}, {d});
                 const int32_t out = w.AddTensor({1, 1, 1, 2});
                 w.AddOperator(kConv2D, {in, d}, {out});
                 return out;
             },
             {4, 2}},
        };
        return cases;
    }

    // The parameter is an index into Cases(), so no case is copied into the test framework.
    class OperatorTest : public ::testing::TestWithParam<size_t>
    {
    };

    // Builds and loads a fresh model for each call, so no state passes from one kernel setting to
    // the next. A failed load returns an empty vector, which the caller's size check then reports.
    std::vector<float> RunCase(const OperatorCase& c, Options options)
    {
        ModelWriter w;
        const int32_t in = w.AddTensor(c.inputShape);
        const int32_t out = c.build(w, in);
        Model model(w.Finish({in}, {out}), nullptr, 0, options);
        // EXPECT rather than ASSERT, since the fatal form returns without a value and cannot be
        // used in a function that returns one. The early return below does its job.
        EXPECT_TRUE(model.IsLoaded()) << model.GetError();
        if (!model.IsLoaded())
            return {};
        EXPECT_EQ(model.GetOutputSize(), int32_t(c.expected.size()));
        // Four axes are taken as (1, h, w, c). Any other shape is fed as a single pixel whose
        // channels are all the input values, so (1, 3) goes in as 1 by 1 by 3.
        const bool image = c.inputShape.size() == 4;
        return RunOnce(model, c.input, image ? c.inputShape[1] : 1, image ? c.inputShape[2] : 1,
                       image ? c.inputShape[3] : int32_t(c.input.size()));
    }
}

TEST_P(OperatorTest, MatchesHandComputedValues)
{
    const OperatorCase& c = Cases()[GetParam()];
    // Both paths are held to the worked-out values, not to each other, so an error they share
    // still fails.
    for (const Options& options : {Reference(), Vector(), Vector(2)})
    {
        SCOPED_TRACE(c.name + std::string(options.useXnnpack ? " vector" : " reference") + " threads " +
                     std::to_string(options.threadCount));
        const std::vector<float> got = RunCase(c, options);
        // Must stop the test on a mismatch, because the loop below indexes expected by the size of
        // got.
        ASSERT_EQ(got.size(), c.expected.size());
        // The tolerance is absolute. Near 25400 neighbouring floats are about 0.002 apart, so the
        // large padding cases must match exactly; the slack serves small results such as those of
        // Logistic, Tanh and Softmax.
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], c.expected[i], 1e-5f) << "value " << i;
    }
}

// The range follows the table's size, so a new row in Cases() becomes a test without any change
// here.
INSTANTIATE_TEST_SUITE_P(Operators, OperatorTest, ::testing::Range<size_t>(0, Cases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) { return std::string(Cases()[info.param].name); });
} // namespace OperatorTestsFile
