#pragma once
// The per-stage regressor of the regression aligner: a small multi-layer
// network whose input is a sparse binary vector (the list of its active
// entries) and whose output is the position increment of every landmark.
// The first layer may be stored vector-quantised and is then kept as 8-bit
// integers with one float scale per output; further layers are floats, with
// tanh between layers and no activation after the last.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace KalethSDK
{
    class Predictor
    {
    public:
        struct NetworkLayer
        {
            int outputs = 0;
            int inputs = 0;
            // `outputs` values; all 0 when the file carries none.
            std::vector<float> bias;
            // inputs x outputs, input-major (row i is the weights from input
            // i); empty for an 8-bit layer.
            std::vector<float> weights;
            // Same shape as `weights`; only for an 8-bit layer.
            std::vector<std::int8_t> qweights;
            // Integer scale of every output of an 8-bit layer: weight =
            // qweight / qscale.
            std::vector<float> qscales;

            // Whether the layer is kept as qweights / qscales.
            bool int8 = false;
        };

        // Limits a model file is checked against before anything is sized
        // from it.
        static constexpr int kMaxLayers = 16;
        static constexpr int kMaxLayerWidth = 1 << 20;

        Predictor(int stageId, int layerCount, bool int8FirstLayer);
        ~Predictor();
        Predictor(const Predictor&) = delete;
        Predictor& operator=(const Predictor&) = delete;

        // Folder form: the file "<folder>/W<stageId>" holding `layerCount`
        // float layers. False (predictor cleared) when the file cannot be
        // opened, is truncated or describes an impossible network.
        bool load(const std::string& folder);
        // Packed form from an open file: with quantBits >= 1 one quantised
        // layer and layerCount - 1 float layers, with 0 only float layers.
        // False (predictor cleared) on a truncated or malformed record.
        bool load(std::FILE* file, int quantBits);
        std::string getNetworkFilePath(const std::string& folder) const;

        bool loadQuantLayer(std::FILE* file, NetworkLayer& layer, int bits, bool hasBias);
        bool loadLayer(std::FILE* file, NetworkLayer& layer, bool hasBias);
        static void clearLayer(NetworkLayer& layer);
        void clear();

        // output: getOutputCount() floats. Active indices outside the first
        // layer's inputs are ignored. Thread-safe; uses a small stack buffer
        // and allocates only for unusually wide hidden layers.
        void predict(const int* indices, int count, float* output) const;
        // The same with caller-provided scratch of getScratchSize() floats.
        void predict(const int* indices, int count, float* output, float* scratch) const;

        // First layer from active indices: out[o] = bias[o] + sum of row f of
        // every active f (an index listed twice counts twice). The 8-bit form
        // accumulates integers and converts once per output.
        void multiplySparseWithLayer(const NetworkLayer& layer, const int* indices, int count, float* output) const;
        // Dense layer: out[o] = bias[o] + sum_i in[i] * weights[i][o].
        void multiplyWithLayer(const NetworkLayer& layer, const float* input, float* output) const;
        void predictMultiLayer(const int* indices, int count, float* output, float* scratch) const;

        int getLayerCount() const { return layerCount; }
        int getStageId() const { return stageId; }
        bool isInt8FirstLayer() const { return int8FirstLayer; }
        // Inputs of the first layer and outputs of the last (0 when empty).
        int getInputCount() const;
        int getOutputCount() const;
        // Floats of scratch that predict needs.
        int getScratchSize() const;
        const std::vector<NetworkLayer>& getLayers() const { return layers; }

    private:
        bool loadFloatLayers(std::FILE* file, int first, bool hasBias);
        bool checkShape() const;

        std::vector<NetworkLayer> layers;
        int layerCount;
        int stageId;
        bool int8FirstLayer;
    };
}
