#pragma once
// Tiny networks for the face core's tests and benchmarks: a network whose
// output is a constant tensor lets a test script exactly what the finder or
// the aligner decodes.

#include "FaceCore/TestSupport/ExitRecorder.h"
#include "Platform/Vestrel/Tests/ModelWriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace FaceCoreTesting
{
    // A network of a height x width x channels float input whose output is
    // the given values; written XOR-ed with key when one is given.
    inline bool WriteConstantNetwork(const std::string& path, int height, int width, int channels,
                                     const std::vector<float>& values, const std::vector<uint8_t>& key = {})
    {
        Vestrel::Testing::ModelWriter writer;
        const int32_t input = writer.AddTensor({1, height, width, channels});
        const int32_t output = writer.AddConstant({int32_t(values.size())}, values);
        return writer.Write(path, {input}, {output}, key);
    }

    // One landmark of a deep-alignment mean shape: its feature point and its
    // position in any unit (the reader centres and scales the shape).
    struct AuxLandmark
    {
        int32_t group, index;
        float x, y;
    };

    // The bytes of an "aux_file.bin": landmark count, the feature point of
    // every landmark, the dimension count, the positions and the shape scale.
    // `dims` and `scale` let a test write files the reader must refuse.
    inline std::string AuxFileBytes(const std::vector<AuxLandmark>& shape, int32_t dims = 2, float scale = 1.0f)
    {
        std::string bytes;
        auto put = [&](const void* p, size_t n) { bytes.append(static_cast<const char*>(p), n); };
        const int32_t n = int32_t(shape.size());
        put(&n, 4);
        for (const AuxLandmark& l : shape)
        {
            put(&l.group, 4);
            put(&l.index, 4);
        }
        put(&dims, 4);
        for (const AuxLandmark& l : shape)
        {
            put(&l.x, 4);
            put(&l.y, 4);
        }
        put(&scale, 4);
        return bytes;
    }
}
