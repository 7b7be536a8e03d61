/*
 * Gives tests a one-call forward pass and two option presets, one for the reference kernels and
 * one for the vector kernels, so that both can run the same input.
 */
#pragma once

#include "FaceCore/NeuralNet/NNData.h"
#include "Platform/Vestrel/VestrelModel.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace Vestrel::Testing
{
    // Runs a network once on float values shaped as the network's input.
    inline std::vector<float> RunOnce(Model& model, const std::vector<float>& input, int32_t height, int32_t width,
                                      int32_t channels)
    {
        std::unique_ptr<Qett::INNRunner> runner(model.CreateRunner());
        if (!runner || !runner->IsInitialized())
            return {};
        std::vector<float> copy = input;
        Qett::NNData data(Qett::ImageUtils::INTERLEAVED, Qett::FLOAT32, channels, width, height, copy.data());
        const float* out = runner->Forward(data);
        if (out == nullptr)
            return {};
        // Copied out because Forward's pointer leads into storage the runner owns, which is freed
        // when this function returns.
        return std::vector<float>(out, out + model.GetOutputSize());
    }

    inline Options Reference(int32_t threads = 1) { return Options{false, threads}; }
    inline Options Vector(int32_t threads = 1) { return Options{true, threads}; }
}
