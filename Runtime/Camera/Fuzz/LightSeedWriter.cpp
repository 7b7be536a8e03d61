// Writes the light fuzzer's seeds with our own writer: a current light for
// the streamed and the checking reader, an old light (version 5, old bake
// mask), current render settings and version-1 render settings.
#include "cmake/FuzzSeedWriter.h"
#include "Runtime/BaseClasses/Tests/SerializedFormSupport.h"
#include "Runtime/Camera/Tests/LightFileForms.h"

#include <string>
#include <vector>

namespace lightseeds
{
    // The streamed reader reads the behaviour's game-object link first.
    template<class Form>
    bool Write(const char* folder, const std::string& name, uint8_t selector, Form form, bool withLink)
    {
        const dynamic_array<uint8_t> bytes = WriteForm(form);
        std::vector<uint8_t> seed;
        seed.reserve(1 + 12 + bytes.size());
        seed.push_back(selector);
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
    lightfileforms::LightForm current;
    lightfileforms::LightForm old;
    old.version = 5;
    old.oldBaking = true;
    old.bakingV1.mask = 1;
    lightfileforms::RenderSettingsForm settings;
    lightfileforms::RenderSettingsForm oldSettings;
    oldSettings.version = 1;
    bool ok = lightseeds::Write(argv[1], "light-streamed", 0, current, true);
    ok = lightseeds::Write(argv[1], "light-checked", 1, current, false) && ok;
    ok = lightseeds::Write(argv[1], "light-v5-checked", 2, old, false) && ok;
    ok = lightseeds::Write(argv[1], "render-settings-streamed", 3, settings, false) && ok;
    ok = lightseeds::Write(argv[1], "render-settings-checked", 4, settings, false) && ok;
    ok = lightseeds::Write(argv[1], "render-settings-v1-checked", 5, oldSettings, false) && ok;
    return ok ? 0 : 1;
}
