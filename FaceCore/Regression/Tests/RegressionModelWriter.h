#pragma once
// Writes regression-aligner models from in-memory records: the packed ".lbf"
// file and the folder form ("misc.txt", "landmarks.txt", "lp<g><i>.bdf",
// "W<stage>"). Used by tests, fixtures and tools that need small models;
// header-only so anything can include it (link target RegressionModelWriter
// for the include path).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace KalethSDK::RegressionModelWriter
{
    struct TreeRecord
    {
        int tag = 0;
        int depth = 1;
        // 2^depth test words (testWord); missing ones are written as 0.
        std::vector<std::int32_t> features;
        // 2^depth thresholds, written only for models with thresholds.
        std::vector<std::int8_t> thresholds;
    };

    struct EnsembleRecord
    {
        int reserved = 0;
        float scale = 1.0f;
        std::vector<TreeRecord> trees;
    };

    struct LandmarkRecord
    {
        int group = 10;
        int index = 1;
        float meanRow = 0.0f;
        float meanCol = 0.0f;
        // One ensemble per stage; empty for a landmark without trees.
        std::vector<EnsembleRecord> stages;
        // The line of "landmarks.txt"; empty writes "g.i" or "g.i.0".
        std::string line;
    };

    // Float layer, weights input-major (weights[i * outputs + o]).
    struct LayerRecord
    {
        int inputs = 0;
        int outputs = 0;
        std::vector<float> bias;
        std::vector<float> weights;
    };

    // Quantised layer: per output a code book of 2^bits values and n codes
    // (bias first when present, then one per input).
    struct QuantisedLayerRecord
    {
        int bits = 1;
        int inputs = 0;
        int outputs = 0;
        std::vector<std::vector<float>> codebooks;
        std::vector<std::vector<std::uint32_t>> codes;
    };

    struct ModelRecord
    {
        // 0: float predictors; else the first layer of every predictor is
        // quantised from its float record (quantise).
        int quantBits = 0;
        bool thresholds = false;
        std::vector<LandmarkRecord> landmarks;
        // One predictor per stage, each a list of layers.
        std::vector<std::vector<LayerRecord>> predictors;

        int stageCount() const { return static_cast<int>(predictors.size()); }
    };

    // A test word from its four offsets (units of patch size / 256).
    inline std::int32_t testWord(int row1, int col1, int row2, int col2)
    {
        const auto byte = [](int v) { return static_cast<std::uint32_t>(static_cast<std::uint8_t>(static_cast<std::int8_t>(v))); };
        return static_cast<std::int32_t>(byte(row1) | byte(col1) << 8 | byte(row2) << 16 | byte(col2) << 24);
    }

    // b-bit codes packed from the least significant bit of the first byte
    // upward: ceil(b * n / 8) bytes.
    inline std::vector<std::uint8_t> packCodes(const std::vector<std::uint32_t>& codes, int bits)
    {
        std::vector<std::uint8_t> bytes((codes.size() * static_cast<std::size_t>(bits) + 7) / 8, 0);
        std::size_t bit = 0;
        for (std::uint32_t code : codes)
            for (int b = 0; b < bits; ++b, ++bit)
                if (code >> b & 1u)
                    bytes[bit / 8] = static_cast<std::uint8_t>(bytes[bit / 8] | 1u << (bit % 8));
        return bytes;
    }

    // Quantises a float layer per output. Values are exact when an output
    // has at most 2^bits distinct values (bias included); otherwise the code
    // book spans minimum to maximum evenly and each value takes the nearest.
    inline QuantisedLayerRecord quantise(const LayerRecord& layer, int bits, bool hasBias)
    {
        QuantisedLayerRecord q;
        q.bits = bits;
        q.inputs = layer.inputs;
        q.outputs = layer.outputs;
        const std::size_t levels = std::size_t(1) << bits;
        for (int o = 0; o < layer.outputs; ++o)
        {
            std::vector<float> values;
            if (hasBias)
                values.push_back(layer.bias.empty() ? 0.0f : layer.bias[static_cast<std::size_t>(o)]);
            for (int i = 0; i < layer.inputs; ++i)
                values.push_back(layer.weights[static_cast<std::size_t>(i * layer.outputs + o)]);
            std::vector<float> book(values);
            std::sort(book.begin(), book.end());
            book.erase(std::unique(book.begin(), book.end()), book.end());
            if (book.size() > levels)
            {
                const float lo = book.front(), hi = book.back();
                book.resize(levels);
                for (std::size_t l = 0; l < levels; ++l)
                    book[l] = lo + (hi - lo) * static_cast<float>(l) / static_cast<float>(levels - 1);
            }
            const float pad = book.empty() ? 0.0f : book.back();
            book.resize(levels, pad);
            std::vector<std::uint32_t> codes;
            for (float v : values)
            {
                std::size_t best = 0;
                for (std::size_t l = 1; l < levels; ++l)
                    if (std::fabs(book[l] - v) < std::fabs(book[best] - v))
                        best = l;
                codes.push_back(static_cast<std::uint32_t>(best));
            }
            q.codebooks.push_back(book);
            q.codes.push_back(codes);
        }
        return q;
    }

    class ByteWriter
    {
    public:
        void u8(std::uint8_t v) { bytes.push_back(v); }
        void i32(std::int32_t v) { raw(&v, 4); }
        void f32(float v) { raw(&v, 4); }
        void raw(const void* data, std::size_t size)
        {
            const auto* p = static_cast<const std::uint8_t*>(data);
            bytes.insert(bytes.end(), p, p + size);
        }
        std::vector<std::uint8_t> bytes;
    };

    inline void appendTree(ByteWriter& out, const TreeRecord& tree, bool thresholds)
    {
        out.i32(tree.tag);
        out.i32(tree.depth);
        const std::size_t slots = tree.depth >= 0 && tree.depth < 24 ? std::size_t(1) << tree.depth : 0;
        for (std::size_t k = 0; k < slots; ++k)
            out.i32(k < tree.features.size() ? tree.features[k] : 0);
        if (thresholds)
            for (std::size_t k = 0; k < slots; ++k)
                out.u8(static_cast<std::uint8_t>(k < tree.thresholds.size() ? tree.thresholds[k] : 0));
    }

    inline void appendEnsemble(ByteWriter& out, const EnsembleRecord& ensemble, bool thresholds)
    {
        out.i32(ensemble.reserved);
        out.i32(static_cast<std::int32_t>(ensemble.trees.size()));
        out.f32(ensemble.scale);
        for (const TreeRecord& tree : ensemble.trees)
            appendTree(out, tree, thresholds);
    }

    inline void appendCascade(ByteWriter& out, const std::vector<EnsembleRecord>& stages, bool thresholds,
                              bool singleEnsemble = false)
    {
        if (!singleEnsemble)
            out.i32(static_cast<std::int32_t>(stages.size()));
        for (const EnsembleRecord& ensemble : stages)
            appendEnsemble(out, ensemble, thresholds);
    }

    inline void appendFloatLayer(ByteWriter& out, const LayerRecord& layer, bool hasBias)
    {
        out.i32(layer.inputs);
        out.i32(layer.outputs);
        if (hasBias)
            for (int o = 0; o < layer.outputs; ++o)
                out.f32(static_cast<std::size_t>(o) < layer.bias.size() ? layer.bias[static_cast<std::size_t>(o)] : 0.0f);
        for (float w : layer.weights)
            out.f32(w);
    }

    inline void appendQuantisedLayer(ByteWriter& out, const QuantisedLayerRecord& layer)
    {
        out.i32(layer.inputs);
        out.i32(layer.outputs);
        for (int o = 0; o < layer.outputs; ++o)
        {
            for (float v : layer.codebooks[static_cast<std::size_t>(o)])
                out.f32(v);
            const std::vector<std::uint8_t> packed = packCodes(layer.codes[static_cast<std::size_t>(o)], layer.bits);
            out.raw(packed.data(), packed.size());
        }
    }

    // The predictor of one stage in the packed form.
    inline void appendPackedPredictor(ByteWriter& out, const std::vector<LayerRecord>& layers, int quantBits)
    {
        const bool hasBias = layers.size() > 1;
        for (std::size_t l = 0; l < layers.size(); ++l)
        {
            if (l == 0 && quantBits > 0)
                appendQuantisedLayer(out, quantise(layers[0], quantBits, hasBias));
            else
                appendFloatLayer(out, layers[l], hasBias);
        }
    }

    inline std::vector<std::uint8_t> packedModel(const ModelRecord& model)
    {
        ByteWriter out;
        out.u8(static_cast<std::uint8_t>(model.quantBits));
        out.i32(static_cast<std::int32_t>(model.landmarks.size()));
        out.i32(model.stageCount());
        out.i32(model.predictors.empty() ? 0 : static_cast<std::int32_t>(model.predictors.front().size()));
        for (const LandmarkRecord& landmark : model.landmarks)
        {
            out.i32(landmark.group);
            out.i32(landmark.index);
            out.i32(landmark.stages.empty() ? 0 : 1);
            out.f32(landmark.meanRow);
            out.f32(landmark.meanCol);
            if (!landmark.stages.empty())
                appendCascade(out, landmark.stages, model.thresholds);
        }
        for (const std::vector<LayerRecord>& predictor : model.predictors)
            appendPackedPredictor(out, predictor, model.quantBits);
        return out.bytes;
    }

    inline bool writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes)
    {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return static_cast<bool>(file);
    }

    inline bool writePacked(const std::string& path, const ModelRecord& model)
    {
        return writeBytes(path, packedModel(model));
    }

    // The folder form. Predictors are written as float layers (the folder
    // form has no quantised layer).
    inline bool writeFolder(const std::string& folder, const ModelRecord& model)
    {
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
        const std::size_t layerCount = model.predictors.empty() ? 0 : model.predictors.front().size();
        {
            std::ofstream misc(folder + "/misc.txt", std::ios::trunc);
            misc << model.landmarks.size() << " " << model.stageCount() << " " << layerCount << "\n";
            misc.precision(9);
            for (const LandmarkRecord& landmark : model.landmarks)
                misc << landmark.meanRow << " " << landmark.meanCol << "\n";
            if (!misc)
                return false;
        }
        {
            std::ofstream list(folder + "/landmarks.txt", std::ios::binary | std::ios::trunc);
            for (const LandmarkRecord& landmark : model.landmarks)
            {
                if (!landmark.line.empty())
                    list << landmark.line << "\n";
                else
                    list << landmark.group << "." << landmark.index << (landmark.stages.empty() ? ".0" : "") << "\n";
            }
            if (!list)
                return false;
        }
        for (const LandmarkRecord& landmark : model.landmarks)
        {
            if (landmark.stages.empty())
                continue;
            ByteWriter out;
            appendCascade(out, landmark.stages, model.thresholds);
            if (!writeBytes(folder + "/lp" + std::to_string(landmark.group) + std::to_string(landmark.index) + ".bdf",
                            out.bytes))
                return false;
        }
        for (std::size_t s = 0; s < model.predictors.size(); ++s)
        {
            ByteWriter out;
            for (const LayerRecord& layer : model.predictors[s])
                appendFloatLayer(out, layer, model.predictors[s].size() > 1);
            if (!writeBytes(folder + "/W" + std::to_string(s + 1), out.bytes))
                return false;
        }
        return true;
    }
}
