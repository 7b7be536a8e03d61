// Writes the camera fuzzer's seeds with our own writer: the current stored
// form for the streamed and the checking reader, an orthographic physical
// camera, and the older form with the former name of the orthographic flag.
#include "cmake/FuzzSeedWriter.h"
#include "Runtime/Camera/Tests/CameraFileForms.h"

#include <string>
#include <vector>

namespace cameraseeds
{
    // The streamed reader reads the behaviour's game-object link first.
    template<class Form>
    bool Write(const char* folder, const std::string& name, uint8_t mode, Form form, bool withLink)
    {
        const dynamic_array<uint8_t> bytes = WriteForm(form);
        std::vector<uint8_t> seed;
        seed.reserve(1 + 12 + bytes.size());
        seed.push_back(mode);
        if (withLink)
            seed.insert(seed.end(), 12, uint8_t(0));
        seed.insert(seed.end(), bytes.begin(), bytes.end());
        return fuzzseeds::WriteSeed(folder, name, seed);
    }
}

int main(int argc, char** argv)
{
    if (argc != 2)
        return 1;
    camerafileforms::CameraFormV2 current;
    current.viewport = Rectf(0.25f, 0.0f, 0.5f, 1.0f);
    current.depth = 2.0f;
    current.renderingPath = 1;
    camerafileforms::CameraFormV2 physical;
    physical.projectionMatrixMode = 2;
    physical.orthographic = true;
    physical.nearClip = -1.0f;
    physical.lensShift = Vector2f(0.1f, 0.2f);
    camerafileforms::CameraFormFormerName former;
    former.orthographic = true;
    bool ok = cameraseeds::Write(argv[1], "current-streamed", 0, current, true);
    ok = cameraseeds::Write(argv[1], "current-checked", 1, current, false) && ok;
    ok = cameraseeds::Write(argv[1], "physical-checked", 1, physical, false) && ok;
    ok = cameraseeds::Write(argv[1], "former-name-checked", 2, former, false) && ok;
    return ok ? 0 : 1;
}
