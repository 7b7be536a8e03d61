// A stand-in plug-in that counts its initialisations and creates a trivial
// loaded model whose one output is the sum of the input values.

#include "FaceCore/NeuralNet/Config.h"
#include "FaceCore/NeuralNet/INNModel.h"

#include <atomic>
#include <vector>

namespace
{
    std::atomic<int> gInitializeCount{0};
    std::atomic<int> gCreateCount{0};

    class SumRunner final : public Qett::INNRunner
    {
    public:
        const float* Forward(const Qett::NNData& input) override
        {
            sum = 0.0f;
            const auto* values = static_cast<const float*>(input.data);
            for (int64_t i = 0; values != nullptr && i < input.ElementCount(); ++i)
                sum += values[i];
            return &sum;
        }
        bool IsInitialized() const override { return true; }
        void* GetInputBuffer() override { return buffer.data(); }

    private:
        float sum = 0.0f;
        std::vector<float> buffer = std::vector<float>(64);
    };

    class SumModel final : public Qett::INNModel
    {
    public:
        Qett::INNRunner* CreateRunner() override { return new SumRunner(); }
        bool IsLoaded() const override { return true; }
        int32_t GetOutputSize() override { return 1; }
        Qett::EDataType GetDataType() override { return Qett::FLOAT32; }
        Qett::ImageUtils::ELayoutType GetLayoutType() override { return Qett::ImageUtils::INTERLEAVED; }
    };
}

extern "C" __attribute__((visibility("default"))) void Initialize() { ++gInitializeCount; }

extern "C" __attribute__((visibility("default"))) Qett::INNModel* Create(Qett::ModelParams*)
{
    ++gCreateCount;
    return new SumModel();
}

extern "C" __attribute__((visibility("default"))) int VestrelTestInitializeCount() { return gInitializeCount; }
extern "C" __attribute__((visibility("default"))) int VestrelTestCreateCount() { return gCreateCount; }
