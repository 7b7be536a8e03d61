/*
 * Loads a small fully connected network and evaluates it on a sparse input given as a list of
 * active indices. Weights are stored with one row per input, so the first layer only adds up the
 * rows of the active indices; later layers are dense, with tanh between layers and none after the
 * last. The folder loader reads float layers only, while the packed loader can take a code-book
 * quantised first layer, kept as floats or as 8-bit integers. A failed load leaves no layers, and
 * predict then returns without writing its output.
 */
#include "FaceCore/Regression/Predictor.h"

#include "FaceCore/Regression/MathUtils.h"
#include "FaceCore/Regression/ModelFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace KalethSDK
{
    namespace
    {
        // Floats of scratch predict keeps on the stack; wider networks fall
        // back to the heap.
        constexpr int kStackScratch = 1024;
        // Outputs accumulated at once by the 8-bit sparse sum.
        constexpr int kAccumulatorBlock = 256;

        bool validWidth(int value)
        {
            return value >= 1 && value <= Predictor::kMaxLayerWidth;
        }

        // Row sums in fixed blocks of 16 with restrict-qualified pointers: a
        // signed char row may alias anything, and an open trip count keeps
        // the compiler's cheap vectoriser away; blocks make both go.
        template <typename Acc, typename Weight>
        inline void addRow(Acc* __restrict acc, const Weight* __restrict row, int width)
        {
            // A width of 40 takes two blocks of 16 here and the last 8 values in the loop below.
            int o = 0;
            for (; o + 16 <= width; o += 16)
                for (int u = 0; u < 16; ++u)
                    acc[o + u] += row[o + u];
            for (; o < width; ++o)
                acc[o] += row[o];
        }

        inline void addScaledRow(float* __restrict acc, const float* __restrict row, float x, int width)
        {
            int o = 0;
            for (; o + 16 <= width; o += 16)
                for (int u = 0; u < 16; ++u)
                    acc[o + u] += x * row[o + u];
            for (; o < width; ++o)
                acc[o] += x * row[o];
        }

        // The integer scale of one quantised output from the largest absolute
        // code-book value m: trunc(127 / m), so the largest weight maps to at
        // most 127. Where that is not a usable positive finite number the
        // scale is chosen so the arithmetic stays defined:
        //  - m == 0 (all-zero code book) or m so small that 127 / m is not
        //    finite: the weights are 0 (or indistinguishable from it), the
        //    scale is 1 and the output equals its bias;
        //  - m > 127, where the truncated scale would be 0 and every weight
        //    would vanish into a division by zero: the exact scale 127 / m,
        //    which keeps the largest weight at 127 steps.
        float integerScale(float m, bool& zeroWeights)
        {
            zeroWeights = false;
            // A zero m gives infinity here, which the next test catches together with overflow
            // from a tiny m.
            const float exact = 127.0f / m;
            if (m == 0.0f || !std::isfinite(exact))
            {
                zeroWeights = true;
                return 1.0f;
            }
            // m = 0.5 gives 254 and m = 50 gives 2.54, truncated to 2. m = 200 gives 0.635, which
            // would truncate to 0, so the exact value is returned.
            const float truncated = std::trunc(exact);
            return truncated >= 1.0f ? truncated : exact;
        }
    }

    Predictor::Predictor(int stageId, int layerCount, bool int8FirstLayer)
        : layerCount(layerCount), stageId(stageId), int8FirstLayer(int8FirstLayer)
    {
    }

    Predictor::~Predictor()
    {
        clear();
    }

    std::string Predictor::getNetworkFilePath(const std::string& folder) const
    {
        std::string path = folder + "/W";
        // Stage 0 reads "W" and stage 3 reads "W3".
        if (stageId > 0)
            path += std::to_string(stageId);
        return path;
    }

    void Predictor::clearLayer(NetworkLayer& layer)
    {
        layer = NetworkLayer();
    }

    void Predictor::clear()
    {
        for (NetworkLayer& layer : layers)
            clearLayer(layer);
        layers.clear();
    }

    bool Predictor::load(const std::string& folder)
    {
        clear();
        const std::string path = getNetworkFilePath(folder);
        std::FILE* file = std::fopen(path.c_str(), "rb");
        if (!file)
        {
            std::printf("Error opening file %s.\n", path.c_str());
            return false;
        }
        // Only a network of several layers stores biases in its file; a single layer has none and
        // keeps zeros.
        const bool ok = loadFloatLayers(file, 0, layerCount > 1);
        std::fclose(file);
        if (!ok)
            std::printf("Error reading predictor file %s.\n", path.c_str());
        return ok;
    }

    // The file stays open and belongs to the caller; after a successful load its position is just
    // behind the last layer. A quantBits of 0 means that all layers are plain floats.
    bool Predictor::load(std::FILE* file, int quantBits)
    {
        clear();
        if (!file || quantBits < 0 || quantBits > MathUtils::kMaxQuantBits || layerCount < 1 ||
            layerCount > kMaxLayers)
            return false;
        const bool hasBias = layerCount > 1;
        if (quantBits == 0)
            return loadFloatLayers(file, 0, hasBias);
        layers.resize(static_cast<std::size_t>(layerCount));
        // Only layer 0 is quantised; the float loader continues at layer 1. Its resize to the same
        // count keeps layer 0, and for a single layer it reads nothing and only checks the shape.
        if (!loadQuantLayer(file, layers[0], quantBits, hasBias) || !loadFloatLayers(file, 1, hasBias))
        {
            clear();
            return false;
        }
        return true;
    }

    bool Predictor::loadFloatLayers(std::FILE* file, int first, bool hasBias)
    {
        if (layerCount < 1 || layerCount > kMaxLayers)
        {
            clear();
            return false;
        }
        layers.resize(static_cast<std::size_t>(layerCount));
        for (int l = first; l < layerCount; ++l)
        {
            if (!loadLayer(file, layers[static_cast<std::size_t>(l)], hasBias))
            {
                clear();
                return false;
            }
        }
        // This runs after all layers are read, so it also compares a quantised layer 0 with the
        // layer behind it.
        if (!checkShape())
        {
            clear();
            return false;
        }
        return true;
    }

    bool Predictor::checkShape() const
    {
        // Each layer consumes exactly what the one before produces.
        for (std::size_t l = 1; l < layers.size(); ++l)
            if (layers[l].inputs != layers[l - 1].outputs)
                return false;
        return true;
    }

    bool Predictor::loadLayer(std::FILE* file, NetworkLayer& layer, bool hasBias)
    {
        clearLayer(layer);
        std::int32_t inputs = 0, outputs = 0;
        if (!ModelFile::readInt32(file, inputs) || !ModelFile::readInt32(file, outputs))
            return false;
        if (!validWidth(inputs) || !validWidth(outputs))
            return false;
        // The product is formed in 64 bits and compared with the bytes left before anything is
        // allocated. 100 inputs and 10 outputs with biases need 4 * (1000 + 10) = 4040 bytes.
        const std::uint64_t weightCount = static_cast<std::uint64_t>(inputs) * static_cast<std::uint64_t>(outputs);
        if (!ModelFile::fits(file, 4 * (weightCount + (hasBias ? static_cast<std::uint64_t>(outputs) : 0))))
            return false;
        layer.inputs = inputs;
        layer.outputs = outputs;
        // The zeros remain when the file has no biases, so evaluation can copy the bias in every
        // case. In the file the biases come before the weights.
        layer.bias.assign(static_cast<std::size_t>(outputs), 0.0f);
        layer.weights.resize(static_cast<std::size_t>(weightCount));
        if ((hasBias && !ModelFile::readBytes(file, layer.bias.data(), layer.bias.size() * sizeof(float))) ||
            !ModelFile::readBytes(file, layer.weights.data(), layer.weights.size() * sizeof(float)))
        {
            clearLayer(layer);
            return false;
        }
        return true;
    }

    // The file holds one record per output: a code book of 2^bits floats, then the packed codes of
    // that output's bias, if any, and its weights. In memory the order is turned around to one row
    // per input, which is what the sparse sum needs.
    bool Predictor::loadQuantLayer(std::FILE* file, NetworkLayer& layer, int bits, bool hasBias)
    {
        clearLayer(layer);
        if (bits < 1 || bits > MathUtils::kMaxQuantBits)
            return false;
        std::int32_t inputs = 0, outputs = 0;
        if (!ModelFile::readInt32(file, inputs) || !ModelFile::readInt32(file, outputs))
            return false;
        if (!validWidth(inputs) || !validWidth(outputs))
            return false;
        const int n = inputs + (hasBias ? 1 : 0);
        const std::size_t bookSize = std::size_t(1) << bits;
        const std::uint64_t codeBytes = MathUtils::codeByteCount(n, bits);
        // With 4 bits, 100 inputs and a bias, each output takes 64 bytes of code book and 51 bytes
        // of codes (101 * 4 bits rounded up), 115 in total.
        if (!ModelFile::fits(file, static_cast<std::uint64_t>(outputs) * (bookSize * 4 + codeBytes)))
            return false;

        std::vector<float> codebook(bookSize);
        // Larger than the codes in the file because dequantize reads whole words; the reads below
        // fill only codeBytes, so the padding stays zero for every output.
        std::vector<std::uint8_t> codes(static_cast<std::size_t>(MathUtils::codeBufferSize(n, bits)), 0);
        std::vector<float> values(static_cast<std::size_t>(n));
        const std::size_t weightCount = static_cast<std::size_t>(inputs) * static_cast<std::size_t>(outputs);
        layer.inputs = inputs;
        layer.outputs = outputs;
        layer.int8 = int8FirstLayer;
        layer.bias.assign(static_cast<std::size_t>(outputs), 0.0f);
        if (int8FirstLayer)
        {
            layer.qweights.assign(weightCount, 0);
            layer.qscales.assign(static_cast<std::size_t>(outputs), 1.0f);
        }
        else
            layer.weights.assign(weightCount, 0.0f);

        for (int o = 0; o < outputs; ++o)
        {
            if (!ModelFile::readBytes(file, codebook.data(), bookSize * sizeof(float)) ||
                !ModelFile::readBytes(file, codes.data(), static_cast<std::size_t>(codeBytes)))
            {
                clearLayer(layer);
                return false;
            }
            // The maximum covers the whole code book, so an entry used only by the bias, or by
            // nothing, still lowers the scale of this output.
            float m = 0.0f;
            for (float v : codebook)
            {
                if (!std::isfinite(v))
                {
                    // Neither a scale nor a weight can be derived from it.
                    clearLayer(layer);
                    return false;
                }
                m = std::max(m, std::fabs(v));
            }
            MathUtils::dequantize(values.data(), codes.data(), codebook.data(), n, bits);
            const float* weights = values.data();
            // The bias is the first decoded value. It stays a float even in the 8-bit layer, and
            // the pointer then stands at the weight of input 0.
            if (hasBias)
                layer.bias[static_cast<std::size_t>(o)] = *weights++;
            if (int8FirstLayer)
            {
                bool zeroWeights = false;
                const float scale = integerScale(m, zeroWeights);
                layer.qscales[static_cast<std::size_t>(o)] = scale;
                // The weights of this output were assigned 0 and stay so; with scale 1 the result
                // is just the bias.
                if (zeroWeights)
                    continue;
                for (int i = 0; i < inputs; ++i)
                {
                    // |w| <= m, so |w * scale| <= 127 up to rounding.
                    const float q = std::clamp(std::trunc(weights[i] * scale), -127.0f, 127.0f);
                    layer.qweights[static_cast<std::size_t>(i) * static_cast<std::size_t>(outputs) +
                                   static_cast<std::size_t>(o)] = static_cast<std::int8_t>(q);
                }
            }
            else
            {
                for (int i = 0; i < inputs; ++i)
                    layer.weights[static_cast<std::size_t>(i) * static_cast<std::size_t>(outputs) +
                                  static_cast<std::size_t>(o)] = weights[i];
            }
        }
        return true;
    }

    int Predictor::getInputCount() const
    {
        return layers.empty() ? 0 : layers.front().inputs;
    }

    int Predictor::getOutputCount() const
    {
        return layers.empty() ? 0 : layers.back().outputs;
    }

    // Two buffers, each as wide as the widest layer except the last, which writes straight to the
    // output. Hidden widths of 512 and 256 need 1024 floats, which still fits the stack buffer in
    // predict; a single layer needs none.
    int Predictor::getScratchSize() const
    {
        int widest = 0;
        for (std::size_t l = 0; l + 1 < layers.size(); ++l)
            widest = std::max(widest, layers[l].outputs);
        return 2 * widest;
    }

    void Predictor::predict(const int* indices, int count, float* output) const
    {
        const int needed = getScratchSize();
        if (needed <= kStackScratch)
        {
            float scratch[kStackScratch];
            predict(indices, count, output, scratch);
        }
        else
        {
            std::vector<float> scratch(static_cast<std::size_t>(needed));
            predict(indices, count, output, scratch.data());
        }
    }

    // The scratch must hold getScratchSize() floats; with a single layer it is not touched. The
    // output must hold getOutputCount() floats and is overwritten, not added to.
    void Predictor::predict(const int* indices, int count, float* output, float* scratch) const
    {
        if (layers.empty())
            return;
        if (layers.size() == 1)
            multiplySparseWithLayer(layers[0], indices, count, output);
        else
            predictMultiLayer(indices, count, output, scratch);
    }

    void Predictor::multiplySparseWithLayer(const NetworkLayer& layer, const int* indices, int count,
                                            float* output) const
    {
        const int outputs = layer.outputs;
        const auto inputs = static_cast<unsigned>(layer.inputs);
        if (!layer.int8)
        {
            std::memcpy(output, layer.bias.data(), static_cast<std::size_t>(outputs) * sizeof(float));
            for (int j = 0; j < count; ++j)
            {
                // The cast turns a negative index into a very large number, so one comparison
                // skips indices on both sides of the range. An index that occurs twice adds its
                // row twice.
                if (static_cast<unsigned>(indices[j]) >= inputs)
                    continue;
                addRow(output, layer.weights.data() + static_cast<std::size_t>(indices[j]) * outputs, outputs);
            }
            return;
        }
        // One int8 row per active index, summed in 32-bit integers a block
        // of outputs at a time, converted to float once per output.
        std::int32_t acc[kAccumulatorBlock];
        // 600 outputs are summed in blocks of 256, 256 and 88, which keeps the accumulator a small
        // fixed array at the price of walking the index list once per block.
        for (int start = 0; start < outputs; start += kAccumulatorBlock)
        {
            const int width = std::min(kAccumulatorBlock, outputs - start);
            std::fill(acc, acc + width, 0);
            for (int j = 0; j < count; ++j)
            {
                if (static_cast<unsigned>(indices[j]) >= inputs)
                    continue;
                // A row adds at most 127 in absolute value to each sum, so 32 bits have room for
                // more than 16 million active indices.
                addRow(acc, layer.qweights.data() + static_cast<std::size_t>(indices[j]) * outputs + start, width);
            }
            for (int o = 0; o < width; ++o)
                output[start + o] = layer.bias[static_cast<std::size_t>(start + o)] +
                                    static_cast<float>(acc[o]) / layer.qscales[static_cast<std::size_t>(start + o)];
        }
    }

    // Reads the float weights only, which holds because just layer 0 can be 8-bit and this is
    // called from layer 1 on. Input and output must not overlap, as the output is filled with the
    // bias before the input is read.
    void Predictor::multiplyWithLayer(const NetworkLayer& layer, const float* input, float* output) const
    {
        const int outputs = layer.outputs;
        std::memcpy(output, layer.bias.data(), static_cast<std::size_t>(outputs) * sizeof(float));
        for (int i = 0; i < layer.inputs; ++i)
        {
            addScaledRow(output, layer.weights.data() + static_cast<std::size_t>(i) * outputs, input[i], outputs);
        }
    }

    void Predictor::predictMultiLayer(const int* indices, int count, float* output, float* scratch) const
    {
        if (layers.empty())
            return;
        // The scratch is split into two halves that swap roles after each layer, so a layer never
        // reads the buffer it writes.
        const int widest = getScratchSize() / 2;
        float* current = scratch;
        float* next = scratch + widest;
        multiplySparseWithLayer(layers[0], indices, count, layers.size() == 1 ? output : current);
        for (std::size_t l = 1; l < layers.size(); ++l)
        {
            const NetworkLayer& previous = layers[l - 1];
            // The tanh is applied in place to the previous layer's result just before it is used,
            // so the last layer's output stays linear.
            for (int o = 0; o < previous.outputs; ++o)
                current[o] = std::tanh(current[o]);
            float* target = l + 1 == layers.size() ? output : next;
            multiplyWithLayer(layers[l], current, target);
            std::swap(current, next);
        }
    }
}
