#pragma once

// The plug-in's in-memory form of a network: tensors with their (checked)
// shapes and constant values, and the operations in execution order.

#include <cstdint>
#include <string>
#include <vector>

namespace Vestrel
{
    enum class OpType
    {
        Add,
        AveragePool2D,
        Concatenation,
        Conv2D,
        DepthwiseConv2D,
        FullyConnected,
        Logistic,
        MaxPool2D,
        Mul,
        Relu,
        Relu6,
        Reshape,
        ResizeBilinear,
        Softmax,
        Tanh,
        Pad,
        Sub,
        Prelu,
    };

    enum class Activation
    {
        None,
        Relu,
        ReluN1To1,
        Relu6,
        Tanh,
    };

    float ActivateTanh(float v);

    inline float Activate(Activation activation, float v)
    {
        switch (activation)
        {
            case Activation::None: return v;
            case Activation::Relu: return v < 0.0f ? 0.0f : v;
            case Activation::ReluN1To1: return v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v);
            case Activation::Relu6: return v < 0.0f ? 0.0f : (v > 6.0f ? 6.0f : v);
            case Activation::Tanh: break;
        }
        return ActivateTanh(v);
    }

    struct Tensor
    {
        std::string name;
        std::vector<int32_t> shape;
        bool constant = false;
        std::vector<float> values; // float constants
        std::vector<int32_t> ints; // 32-bit integer constants (shapes, paddings, sizes)

        int64_t Count() const
        {
            int64_t n = 1;
            for (int32_t d : shape)
                n *= d;
            return n;
        }
    };

    struct Operation
    {
        OpType type = OpType::Add;
        std::vector<int32_t> inputs;  // -1 marks an absent optional input
        std::vector<int32_t> outputs;
        Activation activation = Activation::None;
        // Convolution and pooling geometry, worked out when the graph is checked.
        int32_t strideW = 1, strideH = 1, dilationW = 1, dilationH = 1;
        int32_t filterW = 1, filterH = 1;
        bool samePadding = true;
        int32_t padTop = 0, padLeft = 0, padBottom = 0, padRight = 0;
        int32_t axis = 0;
        float beta = 1.0f;
        bool alignCorners = false, halfPixelCenters = false, keepNumDims = false;
        std::vector<int32_t> newShape;
    };

    struct Graph
    {
        std::vector<Tensor> tensors;
        std::vector<Operation> operations;
        int32_t input = -1;
        std::vector<int32_t> outputs;
        int64_t outputCount = 0; // floats over all outputs
    };

    // How much tensor memory a network may ask for unless the caller says
    // otherwise: far more than any face network needs, far less than a
    // malicious file could make the process try to allocate.
    constexpr int64_t kDefaultTensorMemoryLimit = int64_t(1) << 30;

    // Reads a network file (XOR-ed with key when one is given and the file is not
    // already a plain network). Returns false with a reason in error. A network
    // whose constants, computed tensors and outputs would take more than
    // memoryLimit bytes (for one runner) is refused before anything that size is
    // allocated.
    bool LoadGraphFile(const std::string& path, const unsigned char* key, int32_t keyLength, int64_t memoryLimit,
                       Graph& graph, std::string& error);
    bool LoadGraphBuffer(std::vector<uint8_t> bytes, const unsigned char* key, int32_t keyLength, int64_t memoryLimit,
                         Graph& graph, std::string& error);
}
