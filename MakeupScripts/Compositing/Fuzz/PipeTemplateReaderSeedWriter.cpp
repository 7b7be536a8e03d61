// Writes the pipe template reader's seeds: the templates the feature and
// finish files carry, an empty one, and texts it refuses.
#include "cmake/FuzzSeedWriter.h"

#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    const struct
    {
        const char* file;
        const char* text;
    } seeds[] = {
        {"lipstick",
         R"({"filters":[{"blend":"multiply","origin":"video","preprocess":[],"postprocess":[{"name":"blur",)"
         R"("parameters":[{"name":"radius","value":"2","type":"float"}]}],"switchLayers":false}],)"
         R"("masks":[{"name":"area","texture":"Masks"}]})"},
        {"empty", R"({"filters":[],"masks":[]})"},
        {"bare", "{}"},
        {"wrong-kind", R"({"filters":{"blend":1}})"},
        {"not-json", "filters"},
    };
    for (const auto& seed : seeds)
    {
        const std::string text(seed.text);
        if (!fuzzseeds::WriteSeed(argv[1], seed.file, std::vector<uint8_t>(text.begin(), text.end())))
            return 1;
    }
    return 0;
}
