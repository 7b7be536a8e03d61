#pragma once
// The face model loader with one of its two files fuzzed (the mesh ".wfm" or
// the feature points ".fdp") and the other the fixture's; a model that loads
// is then used as the tracker uses it: posed, projected, reduced to the
// fitting points and copied.

#include "FaceCore/Model/Candide3Model.h"
#include "FaceCore/Base/FDP.h"
#include "FaceCore/TestSupport/FuzzFixtures.h"
#include "FaceCore/Base/KalethConfiguration.h"

#include <cstdint>
#include <string>

namespace FaceCoreFuzzing
{
    inline void LoadFaceModel(const char* fuzzedFile, const std::uint8_t* data, std::size_t size)
    {
        // Read once, while both model files are the fixture's; names are
        // inside the data bundle, as the tracker gives them.
        FixtureFolder();
        static const KalethSDK::KalethConfiguration config("tracker.cfg");
        WriteFixtureFile(fuzzedFile, data, size);

        KalethSDK::Candide3Model model;
        if (!model.init(&config, "", KalethSDK::Candide3Model::POSE_FITTING_MODEL))
            return;
        model.setIPD(0.065f);
        model.reset_pose(nullptr, 4.0f / 3.0f, 3.14159265f);
        model.update();
        KalethSDK::FDP points;
        model.setFDPIndices(&points);
        model.calculateFDP(&points, 640, 480, model.projected, false);
        model.calculateFDP(&points, 640, 480, model.transformed, true);
        model.calculateFittingError(&points, 640, 480, 100.0f);
        model.getTexCoord(4.0f / 3.0f);
        KalethSDK::Candide3Model reduced;
        if (reduced.initReduced(&model))
            reduced.update();
        KalethSDK::Candide3Model copy(model);
        copy.update();
    }
}
