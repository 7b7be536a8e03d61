#pragma once
// The fixture data folder for the face core's fuzz targets, written once per
// process into the scratch folder: a target replaces one file of it with
// its input, so every other file the reader opens beside it is a sound one.

#include "FaceCore/TestSupport/FuzzScratch.h"
#include "FaceCore/TestSupport/TrackerFixtures.h"
#include "FaceCore/Base/TrackerInternalInterface.h"
#include "FaceCore/Base/Utilities.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace FaceCoreFuzzing
{
    // <scratch>/data: the complete fixture folder (two alignment stages,
    // pupils, ears and the face model), made the data bundle, so the readers
    // take paths relative to it as the tracker gives them. Fatal reports do
    // not pause.
    inline const std::string& FixtureFolder()
    {
        static const std::string folder = [] {
            KalethSDK::TrackerInternalInterface::setPauseMilliseconds(0);
            const std::string path = ScratchFolder() + "/data";
            TrackerFixtures::Options options;
            options.twoStage = true;
            std::string error;
            if (!TrackerFixtures::WriteDataFolder(path, options, nullptr, &error))
            {
                std::fprintf(stderr, "fuzz: cannot write the fixture folder: %s\n", error.c_str());
                std::abort();
            }
            Utilities::setDataBundle(path);
            return path;
        }();
        return folder;
    }

    // Replaces <fixture folder>/<name> by the input.
    inline void WriteFixtureFile(const std::string& name, const std::uint8_t* data, std::size_t size)
    {
        FixtureFolder();
        WriteScratchFile("data/" + name, data, size);
    }
}
