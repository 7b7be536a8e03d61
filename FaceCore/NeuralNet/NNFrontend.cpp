#include "FaceCore/NeuralNet/NNFrontend.h"

#include <cstdint>
#include <cstdio>

namespace Qett
{
    DataPreparedRunner::DataPreparedRunner(INNRunner* pluginRunner, INNModel& pluginModel)
        : runner(pluginRunner), inputDataType(pluginModel.GetDataType()), inputLayout(pluginModel.GetLayoutType())
    {
    }

    DataPreparedRunner::~DataPreparedRunner()
    {
        runner.reset();
        preparedInput.reset();
    }

    const float* DataPreparedRunner::Forward(const NNData& input)
    {
        if (!runner)
            return nullptr;
        void* pluginBuffer = runner->GetInputBuffer();
        const bool validExtents = input.channels >= 1 && input.width >= 1 && input.height >= 1;
        if (preparedInput && validExtents &&
            (preparedInput->channels != input.channels || preparedInput->width != input.width ||
             preparedInput->height != input.height))
        {
            // The caller changed the input's extents: the prepared input is rebuilt
            // for them. It gets a buffer of its own then, since only the first
            // size is known to fit the plug-in's.
            preparedInput.reset();
            pluginBuffer = nullptr;
        }
        if (!preparedInput)
        {
            if (!validExtents)
            {
                std::fprintf(stderr, "Qettie: Input of %d x %d x %d values cannot be prepared.\n", input.width,
                             input.height, input.channels);
                return nullptr;
            }
            preparedInput = std::make_unique<NNData>(inputLayout, inputDataType, input.channels, input.width,
                                                     input.height, pluginBuffer);
        }
        DataTransformer::processData(&input, preparedInput.get());
        return runner->Forward(*preparedInput);
    }

    bool DataPreparedRunner::IsInitialized() const { return runner && runner->IsInitialized(); }

    void* DataPreparedRunner::GetInputBuffer() { return runner ? runner->GetInputBuffer() : nullptr; }

    DataPreparedModel::DataPreparedModel(std::unique_ptr<INNModel> pluginModel) : model(std::move(pluginModel)) {}

    INNRunner* DataPreparedModel::CreateRunner()
    {
        if (!model)
            return nullptr;
        INNRunner* pluginRunner = model->CreateRunner();
        if (pluginRunner == nullptr)
            return nullptr;
        return new DataPreparedRunner(pluginRunner, *model);
    }

    bool DataPreparedModel::IsLoaded() const { return model && model->IsLoaded(); }
    int32_t DataPreparedModel::GetOutputSize() { return model ? model->GetOutputSize() : 0; }
    EDataType DataPreparedModel::GetDataType() { return model ? model->GetDataType() : UINT8; }
    ImageUtils::ELayoutType DataPreparedModel::GetLayoutType()
    {
        return model ? model->GetLayoutType() : ImageUtils::INTERLEAVED;
    }

    NNFrontend::NNFrontend(std::unique_ptr<INNModel>& pluginModel, std::shared_ptr<void> pluginCode_)
        : pluginCode(std::move(pluginCode_)), model(std::move(pluginModel))
    {
    }

    NNFrontend::~NNFrontend()
    {
        // Runners go first, most recent first, while their model still exists.
        while (!runners.empty())
            runners.pop_back();
    }

    INNModel* NNFrontend::GetModel() { return &model; }

    INNRunner* NNFrontend::CreateRunner()
    {
        INNRunner* created = model.CreateRunner();
        if (created != nullptr)
            runners.emplace_back(created);
        return created;
    }

    const float* ForwardExpecting(INNModel& model, INNRunner& runner, const NNData& input, int32_t expectedCount)
    {
        const int32_t available = model.GetOutputSize();
        if (available < expectedCount)
        {
            std::fprintf(stderr, "Qettie: Network output holds %d values, %d expected.\n", available, expectedCount);
            return nullptr;
        }
        return runner.Forward(input);
    }

    bool AcceptsInput(INNModel& model, int32_t channels, int32_t width, int32_t height)
    {
        if (channels < 1 || width < 1 || height < 1)
            return false;
        const std::unique_ptr<INNRunner> runner(model.CreateRunner());
        if (!runner)
            return false;
        std::vector<uint8_t> zeros(size_t(channels) * size_t(width) * size_t(height), 0);
        const NNData input(ImageUtils::INTERLEAVED, UINT8, channels, width, height, zeros.data());
        return runner->Forward(input) != nullptr;
    }
}
