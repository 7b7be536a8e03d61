#include "Platform/Vestrel/Tests/ModelWriter.h"

#include "TfliteSchema_generated.h"

#include <cstring>
#include <fstream>
#include <map>
#include <random>

namespace
{
// "t<i>": built by appending, which GCC 12 does not misread as an
// overlapping copy the way it does a literal joined to a temporary.
std::string TensorName(size_t i)
{
    std::string name = "t";
    name += std::to_string(i);
    return name;
}
}

namespace Vestrel::Testing
{
    namespace tfl = vestrel::tflite;

    int32_t ModelWriter::AddTensor(std::vector<int32_t> shape, TensorKind kind)
    {
        tensors.push_back({std::move(shape), kind, {}, {}, {}, 0, false});
        return int32_t(tensors.size() - 1);
    }

    int32_t ModelWriter::AddConstant(std::vector<int32_t> shape, const std::vector<float>& values)
    {
        std::vector<uint8_t> bytes(values.size() * 4);
        if (!values.empty())
            std::memcpy(bytes.data(), values.data(), bytes.size());
        return AddRawConstant(std::move(shape), kFloat32, std::move(bytes));
    }

    int32_t ModelWriter::AddIntConstant(std::vector<int32_t> shape, const std::vector<int32_t>& values)
    {
        std::vector<uint8_t> bytes(values.size() * 4);
        if (!values.empty())
            std::memcpy(bytes.data(), values.data(), bytes.size());
        return AddRawConstant(std::move(shape), kInt32, std::move(bytes));
    }

    int32_t ModelWriter::AddRawConstant(std::vector<int32_t> shape, TensorKind kind, std::vector<uint8_t> bytes,
                                        std::vector<float> scales, std::vector<int64_t> zeroPoints,
                                        int32_t quantizedDimension)
    {
        tensors.push_back({std::move(shape), kind, std::move(bytes), std::move(scales), std::move(zeroPoints),
                           quantizedDimension, false});
        return int32_t(tensors.size() - 1);
    }

    void ModelWriter::AddOperator(int32_t builtin, std::vector<int32_t> inputs, std::vector<int32_t> outputs,
                                  const OpOptions& options)
    {
        ops.push_back({builtin, std::move(inputs), std::move(outputs), options});
    }

    std::vector<uint8_t> ModelWriter::Finish(std::vector<int32_t> inputs, std::vector<int32_t> outputs) const
    {
        flatbuffers::FlatBufferBuilder fbb;
        // Buffer 0 is the empty buffer, as in files written by the usual tools.
        std::vector<flatbuffers::Offset<tfl::Buffer>> buffers{tfl::CreateBuffer(fbb)};
        std::vector<flatbuffers::Offset<tfl::Tensor>> tensorOffsets;
        for (size_t i = 0; i < tensors.size(); ++i)
        {
            const TensorSpec& t = tensors[i];
            uint32_t bufferIndex = 0;
            if (!t.bytes.empty())
            {
                fbb.ForceVectorAlignment(t.bytes.size(), 1, 16);
                buffers.push_back(tfl::CreateBuffer(fbb, fbb.CreateVector(t.bytes)));
                bufferIndex = uint32_t(buffers.size() - 1);
            }
            flatbuffers::Offset<tfl::QuantizationParameters> quantization;
            if (!t.scales.empty())
                quantization = tfl::CreateQuantizationParameters(fbb, 0, 0, fbb.CreateVector(t.scales),
                                                                 fbb.CreateVector(t.zeroPoints), tfl::QuantizationDetails_NONE,
                                                                 0, t.quantizedDimension);
            const auto sparsity = t.sparse ? tfl::CreateSparsityParameters(fbb) : 0;
            tensorOffsets.push_back(tfl::CreateTensor(fbb, fbb.CreateVector(t.shape), tfl::TensorType(t.kind), bufferIndex,
                                                      fbb.CreateString(TensorName(i)), quantization, false,
                                                      sparsity));
        }

        std::map<int32_t, uint32_t> codeIndex;
        std::vector<flatbuffers::Offset<tfl::OperatorCode>> codes;
        std::vector<flatbuffers::Offset<tfl::Operator>> operators;
        for (const OpSpec& op : ops)
        {
            if (!codeIndex.count(op.builtin))
            {
                codeIndex[op.builtin] = uint32_t(codes.size());
                codes.push_back(tfl::CreateOperatorCode(fbb, int8_t(op.builtin < 127 ? op.builtin : 127), 0, 1,
                                                        tfl::BuiltinOperator(op.builtin)));
            }
            const OpOptions& o = op.options;
            const auto padding = o.valid ? tfl::Padding_VALID : tfl::Padding_SAME;
            const auto act = tfl::ActivationFunctionType(o.activation);
            tfl::BuiltinOptions type = tfl::BuiltinOptions_NONE;
            flatbuffers::Offset<void> options;
            switch (op.builtin)
            {
                case kConv2D:
                    type = tfl::BuiltinOptions_Conv2DOptions;
                    options = tfl::CreateConv2DOptions(fbb, padding, o.strideW, o.strideH, act, o.dilationW, o.dilationH).Union();
                    break;
                case kDepthwiseConv2D:
                    type = tfl::BuiltinOptions_DepthwiseConv2DOptions;
                    options = tfl::CreateDepthwiseConv2DOptions(fbb, padding, o.strideW, o.strideH, o.depthMultiplier, act,
                                                                o.dilationW, o.dilationH).Union();
                    break;
                case kAveragePool2D:
                case kMaxPool2D:
                    type = tfl::BuiltinOptions_Pool2DOptions;
                    options = tfl::CreatePool2DOptions(fbb, padding, o.strideW, o.strideH, o.filterW, o.filterH, act).Union();
                    break;
                case kFullyConnected:
                    type = tfl::BuiltinOptions_FullyConnectedOptions;
                    options = tfl::CreateFullyConnectedOptions(fbb, act, 0, o.keepNumDims).Union();
                    break;
                case kSoftmax:
                    type = tfl::BuiltinOptions_SoftmaxOptions;
                    options = tfl::CreateSoftmaxOptions(fbb, o.beta).Union();
                    break;
                case kConcatenation:
                    type = tfl::BuiltinOptions_ConcatenationOptions;
                    options = tfl::CreateConcatenationOptions(fbb, o.axis, act).Union();
                    break;
                case kAdd:
                    type = tfl::BuiltinOptions_AddOptions;
                    options = tfl::CreateAddOptions(fbb, act).Union();
                    break;
                case kMul:
                    type = tfl::BuiltinOptions_MulOptions;
                    options = tfl::CreateMulOptions(fbb, act).Union();
                    break;
                case kSub:
                    type = tfl::BuiltinOptions_SubOptions;
                    options = tfl::CreateSubOptions(fbb, act).Union();
                    break;
                case kResizeBilinear:
                    type = tfl::BuiltinOptions_ResizeBilinearOptions;
                    options = tfl::CreateResizeBilinearOptions(fbb, o.alignCorners, o.halfPixelCenters).Union();
                    break;
                case kReshape:
                    if (!o.newShape.empty())
                    {
                        type = tfl::BuiltinOptions_ReshapeOptions;
                        options = tfl::CreateReshapeOptions(fbb, fbb.CreateVector(o.newShape)).Union();
                    }
                    break;
                default: break;
            }
            operators.push_back(tfl::CreateOperator(fbb, codeIndex[op.builtin], fbb.CreateVector(op.inputs),
                                                    fbb.CreateVector(op.outputs), type, options));
        }
        auto subgraph = tfl::CreateSubGraph(fbb, fbb.CreateVector(tensorOffsets), fbb.CreateVector(inputs),
                                            fbb.CreateVector(outputs), fbb.CreateVector(operators), fbb.CreateString("main"));
        auto model = tfl::CreateModel(fbb, 3, fbb.CreateVector(codes),
                                      fbb.CreateVector(std::vector<flatbuffers::Offset<tfl::SubGraph>>{subgraph}),
                                      fbb.CreateString("test network"), fbb.CreateVector(buffers));
        tfl::FinishModelBuffer(fbb, model);
        return std::vector<uint8_t>(fbb.GetBufferPointer(), fbb.GetBufferPointer() + fbb.GetSize());
    }

    bool ModelWriter::Write(const std::string& path, std::vector<int32_t> inputs, std::vector<int32_t> outputs,
                            const std::vector<uint8_t>& key) const
    {
        std::vector<uint8_t> bytes = Finish(std::move(inputs), std::move(outputs));
        for (size_t i = 0; !key.empty() && i < bytes.size(); ++i)
            bytes[i] ^= key[i % key.size()];
        std::ofstream file(path, std::ios::binary);
        file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return bool(file);
    }

    std::vector<uint8_t> MakeTwoLayerConvNet(int32_t height, int32_t width, int32_t channels, int32_t hidden,
                                             int32_t outChannels, uint32_t seed)
    {
        uint32_t state = seed * 2654435761u + 1;
        auto next = [&] {
            state = state * 1664525u + 1013904223u;
            return float(int32_t(state >> 9) % 2001 - 1000) / 2000.0f; // [-0.5, 0.5]
        };
        auto values = [&](size_t n) {
            std::vector<float> v(n);
            for (float& x : v)
                x = next();
            return v;
        };
        ModelWriter w;
        const int32_t in = w.AddTensor({1, height, width, channels});
        const int32_t f1 = w.AddConstant({hidden, 3, 3, channels}, values(size_t(hidden) * 9 * size_t(channels)));
        const int32_t b1 = w.AddConstant({hidden}, values(size_t(hidden)));
        const int32_t mid = w.AddTensor({1, height, width, hidden});
        const int32_t f2 = w.AddConstant({outChannels, 1, 1, hidden}, values(size_t(outChannels) * size_t(hidden)));
        const int32_t b2 = w.AddConstant({outChannels}, values(size_t(outChannels)));
        const int32_t out = w.AddTensor({1, height, width, outChannels});
        OpOptions first;
        first.activation = kActRelu;
        w.AddOperator(kConv2D, {in, f1, b1}, {mid}, first);
        w.AddOperator(kConv2D, {mid, f2, b2}, {out});
        return w.Finish({in}, {out});
    }

    std::vector<float> RandomValues(size_t n, uint32_t seed, float scale)
    {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> dist(-scale, scale);
        std::vector<float> v(n);
        for (float& x : v)
            x = dist(rng);
        return v;
    }
}
