#pragma once

#include "FaceCore/NeuralNet/INNModel.h"

#include <memory>
#include <vector>

namespace Qett
{
    // Stands between a caller and the plug-in's runner: converts the caller's
    // image into the layout and element type the network expects.
    class DataPreparedRunner final : public INNRunner
    {
    public:
        DataPreparedRunner(INNRunner* pluginRunner, INNModel& pluginModel);
        ~DataPreparedRunner() override;

        const float* Forward(const NNData& input) override;
        bool IsInitialized() const override;
        void* GetInputBuffer() override;

        const NNData* GetPreparedInput() const { return preparedInput.get(); }

    private:
        std::unique_ptr<INNRunner> runner;
        std::unique_ptr<NNData> preparedInput;
        EDataType inputDataType;
        ImageUtils::ELayoutType inputLayout;
    };

    class DataPreparedModel final : public INNModel
    {
    public:
        explicit DataPreparedModel(std::unique_ptr<INNModel> pluginModel);

        INNRunner* CreateRunner() override; // a DataPreparedRunner, owned by the caller
        bool IsLoaded() const override;
        int32_t GetOutputSize() override;
        EDataType GetDataType() override;
        ImageUtils::ELayoutType GetLayoutType() override;

    private:
        std::unique_ptr<INNModel> model;
    };

    class NNFrontend final : public INNFrontend
    {
    public:
        // pluginCode keeps the plug-in that made the model loaded for as long
        // as the frontend lives.
        explicit NNFrontend(std::unique_ptr<INNModel>& pluginModel, std::shared_ptr<void> pluginCode = nullptr);
        ~NNFrontend() override;

        INNModel* GetModel() override;
        INNRunner* CreateRunner() override; // kept and owned by the frontend

    private:
        // Declared first so that it goes last, after the runners and the model.
        std::shared_ptr<void> pluginCode;
        DataPreparedModel model;
        std::vector<std::unique_ptr<INNRunner>> runners;
    };

    // Runs the network and hands back its outputs only when the model promises at
    // least expectedCount values; a shorter output is reported on standard error
    // and gives null, so a caller never reads past what the network wrote.
    const float* ForwardExpecting(INNModel& model, INNRunner& runner, const NNData& input, int32_t expectedCount);

    // Whether the network takes an 8-bit interleaved input of these extents:
    // one run on a zero image through a runner of its own (made and freed
    // here). The plug-in states no input shape of its own, so set-up asks
    // this way, once, instead of learning on every frame that the input
    // does not fit.
    bool AcceptsInput(INNModel& model, int32_t channels, int32_t width, int32_t height);
}
