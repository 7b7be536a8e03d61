#pragma once

// Builds small network files in the standard format, so tests can make the
// networks they run.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Vestrel::Testing
{
    // Operator codes and enum values of the file format.
    enum Builtin : int32_t
    {
        kAdd = 0, kAveragePool2D = 1, kConcatenation = 2, kConv2D = 3, kDepthwiseConv2D = 4, kDequantize = 6,
        kFullyConnected = 9, kLogistic = 14, kMaxPool2D = 17, kMul = 18, kRelu = 19, kRelu6 = 21, kReshape = 22,
        kResizeBilinear = 23, kSoftmax = 25, kTanh = 28, kPad = 34, kSub = 41, kPrelu = 54,
        kSquaredDifference = 99, kDensify = 124, // not supported by the plug-in
    };
    enum TensorKind : int8_t { kFloat32 = 0, kFloat16 = 1, kInt32 = 2, kUInt8 = 3, kInt8 = 9 };
    enum FusedActivation : int8_t { kNone = 0, kActRelu = 1, kActReluN1To1 = 2, kActRelu6 = 3, kActTanh = 4 };

    struct OpOptions
    {
        bool valid = false; // padding VALID instead of SAME
        int32_t strideW = 1, strideH = 1;
        int32_t dilationW = 1, dilationH = 1;
        int32_t filterW = 1, filterH = 1;
        int32_t depthMultiplier = 1;
        FusedActivation activation = kNone;
        int32_t axis = 0;
        float beta = 1.0f;
        bool alignCorners = false, halfPixelCenters = false, keepNumDims = false;
        std::vector<int32_t> newShape;
    };

    class ModelWriter
    {
    public:
        int32_t AddTensor(std::vector<int32_t> shape, TensorKind kind = kFloat32);
        int32_t AddConstant(std::vector<int32_t> shape, const std::vector<float>& values);
        int32_t AddIntConstant(std::vector<int32_t> shape, const std::vector<int32_t>& values);
        // Reduced-precision constant: raw bytes with optional scales/zero points.
        int32_t AddRawConstant(std::vector<int32_t> shape, TensorKind kind, std::vector<uint8_t> bytes,
                               std::vector<float> scales = {}, std::vector<int64_t> zeroPoints = {},
                               int32_t quantizedDimension = 0);
        // Marks a constant as stored sparse (its values are written as given).
        void MarkSparse(int32_t tensor) { tensors.at(size_t(tensor)).sparse = true; }
        void AddOperator(int32_t builtin, std::vector<int32_t> inputs, std::vector<int32_t> outputs,
                         const OpOptions& options = {});

        std::vector<uint8_t> Finish(std::vector<int32_t> inputs, std::vector<int32_t> outputs) const;
        // Finish and write to path; optionally XOR-ed with a repeating key.
        bool Write(const std::string& path, std::vector<int32_t> inputs, std::vector<int32_t> outputs,
                   const std::vector<uint8_t>& key = {}) const;

    private:
        struct TensorSpec
        {
            std::vector<int32_t> shape;
            TensorKind kind = kFloat32;
            std::vector<uint8_t> bytes;
            std::vector<float> scales;
            std::vector<int64_t> zeroPoints;
            int32_t quantizedDimension = 0;
            bool sparse = false;
        };
        struct OpSpec
        {
            int32_t builtin;
            std::vector<int32_t> inputs, outputs;
            OpOptions options;
        };
        std::vector<TensorSpec> tensors;
        std::vector<OpSpec> ops;
    };

    // n values uniform in [-scale, scale], the same for the same seed.
    std::vector<float> RandomValues(size_t n, uint32_t seed, float scale = 1.0f);

    // A two-layer convolutional network used by several tests: 3x3 conv (same,
    // relu) then 1x1 conv, with deterministic weights from seed.
    std::vector<uint8_t> MakeTwoLayerConvNet(int32_t height, int32_t width, int32_t channels, int32_t hidden,
                                             int32_t outChannels, uint32_t seed);
}
