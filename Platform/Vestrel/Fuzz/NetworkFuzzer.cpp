// Builds a network from the fuzzer's bytes with the tests' model writer, so
// that every mutation is a well-formed file and reaches the loader's shape
// checks and the kernels rather than stopping at the file verifier. A loaded
// network with a small input runs once on the reference kernels and once on
// the vector kernels, and the two must agree.
//
// Input format, read front to back (see NetworkDecoder): the input tensor's
// rank and dimensions, then up to 16 steps, each adding a constant, a tensor
// or an operator.

#include "Platform/Vestrel/Fuzz/FuzzSupport.h"
#include "Platform/Vestrel/Tests/ModelWriter.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

using namespace Vestrel;
using namespace Vestrel::Testing;

namespace
{
    const int32_t kOperators[] = {kAdd, kAveragePool2D, kConcatenation, kConv2D, kDepthwiseConv2D, kDequantize,
                                  kFullyConnected, kLogistic, kMaxPool2D, kMul, kRelu, kRelu6, kReshape,
                                  kResizeBilinear, kSoftmax, kTanh, kPad, kSub, kPrelu, kSquaredDifference, kDensify};

    class NetworkDecoder
    {
    public:
        NetworkDecoder(const uint8_t* data, size_t size) : in(data, size) {}

        std::vector<uint8_t> Decode()
        {
            const int32_t input = w.AddTensor(Shape(4));
            count = 1;
            int32_t last = input;
            for (int step = 0; step < 16 && !in.Empty(); ++step)
            {
                switch (in.Byte() % 5)
                {
                    case 0: AddFloatConstant(); break;
                    case 1: AddIntConstant(); break;
                    case 2: AddReducedConstant(); break;
                    case 3:
                        w.AddTensor(Shape(5));
                        ++count;
                        break;
                    default: last = AddOperator(); break;
                }
            }
            std::vector<int32_t> outputs{last};
            if (in.Byte() % 4 == 0)
                outputs.push_back(Index());
            return w.Finish({input}, outputs);
        }

    private:
        std::vector<int32_t> Shape(uint8_t maxRank)
        {
            std::vector<int32_t> shape(in.Byte() % (maxRank + 1));
            for (int32_t& d : shape)
                d = in.Dimension();
            return shape;
        }

        // An existing tensor mostly; sometimes absent or out of range.
        int32_t Index()
        {
            const uint8_t b = in.Byte();
            if (b == 0xFF)
                return -1;
            if (b == 0xFE)
                return count + 3;
            return int32_t(b % uint8_t(std::min(count, 250)));
        }

        void AddFloatConstant()
        {
            const std::vector<int32_t> shape = Shape(4);
            // Usually exactly as many values as the shape holds, sometimes not.
            int64_t n = 1;
            for (int32_t d : shape)
                n = std::clamp<int64_t>(n * std::max(d, 0), 0, 4096);
            if (in.Byte() % 8 == 0)
                n = in.Byte();
            std::vector<float> values(static_cast<size_t>(n));
            for (float& v : values)
                v = float(int8_t(in.Byte())) / 16.0f;
            w.AddConstant(shape, values);
            ++count;
        }

        void AddIntConstant()
        {
            const std::vector<int32_t> shape = Shape(2);
            int64_t n = 1;
            for (int32_t d : shape)
                n = std::clamp<int64_t>(n * std::max(d, 0), 0, 64);
            std::vector<int32_t> values(static_cast<size_t>(n));
            for (int32_t& v : values)
                v = in.Dimension();
            w.AddIntConstant(shape, values);
            ++count;
        }

        void AddReducedConstant()
        {
            const std::vector<int32_t> shape = Shape(4);
            const TensorKind kinds[] = {kFloat16, kInt8, kUInt8, kInt32};
            const TensorKind kind = kinds[in.Byte() % 4];
            std::vector<uint8_t> bytes(in.Byte() % 64);
            for (uint8_t& b : bytes)
                b = in.Byte();
            std::vector<float> scales(in.Byte() % 4);
            for (float& s : scales)
                s = float(in.Byte()) / 64.0f;
            std::vector<int64_t> zeros(in.Byte() % 4);
            for (int64_t& z : zeros)
                z = int8_t(in.Byte());
            const int32_t index = w.AddRawConstant(shape, kind, bytes, scales, zeros, int32_t(in.Byte() % 5) - 1);
            if (in.Byte() % 16 == 0)
                w.MarkSparse(index);
            ++count;
        }

        int32_t AddOperator()
        {
            const int32_t builtin = kOperators[in.Byte() % (sizeof(kOperators) / sizeof(kOperators[0]))];
            // Concatenations may take very many inputs.
            size_t inputCount = in.Byte() % 4;
            if (builtin == kConcatenation && in.Byte() % 8 == 0)
                inputCount = 200 + in.Byte();
            std::vector<int32_t> inputs(inputCount);
            const int32_t repeated = Index();
            for (size_t i = 0; i < inputs.size(); ++i)
                inputs[i] = i < 4 ? Index() : repeated;
            OpOptions o;
            o.valid = in.Byte() % 2 == 1;
            o.strideW = in.Dimension();
            o.strideH = in.Dimension();
            o.dilationW = in.Dimension();
            o.dilationH = in.Dimension();
            o.filterW = in.Dimension();
            o.filterH = in.Dimension();
            o.depthMultiplier = in.Dimension();
            o.activation = FusedActivation(in.Byte() % 5);
            o.axis = int32_t(in.Byte() % 9) - 4;
            o.beta = float(in.Byte()) / 64.0f;
            const uint8_t flags = in.Byte();
            o.alignCorners = flags & 1;
            o.halfPixelCenters = flags & 2;
            o.keepNumDims = flags & 4;
            if (flags & 8)
                o.newShape = Shape(6);
            // The output: a new tensor of a declared (often empty) shape, or an
            // existing one.
            int32_t output;
            if (in.Byte() % 8 == 0)
                output = Index();
            else
            {
                output = w.AddTensor(in.Byte() % 2 ? Shape(5) : std::vector<int32_t>{});
                ++count;
            }
            w.AddOperator(builtin, inputs, {output}, o);
            return output;
        }

        Fuzzing::ByteReader in;
        ModelWriter w;
        int32_t count = 0;
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> network = NetworkDecoder(data, size).Decode();
    Fuzzing::LoadAndRun(network, nullptr, 0, /*compareKernels*/ true);
    return 0;
}
