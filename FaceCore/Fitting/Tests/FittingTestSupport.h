#pragma once
// Loads the procedural test face as a model and renders its feature points
// as an alignment stage would report them: normalised image coordinates,
// y downwards, with optional pixel noise.

#include "FaceCore/Model/Candide3Model.h"
#include "FaceCore/Model/Tests/ProceduralFace.h"
#include "FaceCore/Model/Tests/TempFolder.h"
#include "FaceCore/Base/Utilities.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

namespace KalethSDK::Testing
{
    constexpr float kPi = 3.14159265358979f;

    struct FacePose
    {
        float rotation[3];
        float translation[3];
        float au[4];
        float su[4];
    };

    class FittingTest : public ::testing::Test
    {
    protected:
        static constexpr int kWidth = 640;
        static constexpr int kHeight = 480;

        void SetUp() override
        {
            m_PreviousBundle = Utilities::dataBundle();
            Utilities::setDataBundle(m_Folder.path());
            m_Folder.write("face.wfm", ProceduralFace::meshText());
            m_Folder.write("face.fdp", ProceduralFace::fdpText());
            m_Config = ProceduralFace::configuration();
        }
        void TearDown() override { Utilities::setDataBundle(m_PreviousBundle); }

        std::unique_ptr<Candide3Model> load(Candide3Model::MODEL_TYPE type = Candide3Model::POSE_FITTING_MODEL)
        {
            auto model = std::make_unique<Candide3Model>();
            EXPECT_TRUE(model->init(m_Config.get(), "", type));
            return model;
        }

        // The model's feature points under the given pose and units, as an
        // aligner reports them; noise is a standard deviation in pixels.
        FDP render(const FacePose& truth, float noisePixels = 0.0f, unsigned seed = 7)
        {
            auto model = load();
            model->set_pose(truth.rotation);
            std::copy(truth.translation, truth.translation + 3, model->translation);
            for (int i = 0; i < 4; ++i)
            {
                model->auParams->data.fl[i] = truth.au[i];
                model->suParams->data.fl[i] = truth.su[i];
            }
            model->update();
            FDP projected;
            model->calculateFDP(&projected, kWidth, kHeight, model->projected, false);
            std::mt19937 random(seed);
            std::normal_distribution<float> noise(0.0f, noisePixels > 0.0f ? noisePixels : 1.0f);
            FDP points;
            for (int g = FDP::kFirstGroup; g <= FDP::kLastGroup; ++g)
                for (int n = 1; n <= FDP::groupSize(g); ++n)
                {
                    // The head centre is inside the head: no aligner sees it.
                    if (!projected.FPIsDefined(g, n) || g == 7)
                        continue;
                    const float* p = projected.getFPPos(g, n);
                    const float dx = noisePixels > 0.0f ? noise(random) / kWidth : 0.0f;
                    const float dy = noisePixels > 0.0f ? noise(random) / kHeight : 0.0f;
                    points.setFPPos(g, n, p[0] + dx, 1.0f - p[1] + dy, 0.0f);
                }
            return points;
        }

        TempFolder m_Folder;
        std::string m_PreviousBundle;
        std::unique_ptr<KalethConfiguration> m_Config;
    };
}
