// Writes the seed corpus of the command codec fuzzer with the codec's own
// writer: effects as the script side reports them (for the effect
// commands) and create payloads in the host's combined form.
#include "MakeupScripts/Makeup/JsonCommandCodec.h"
#include "cmake/FuzzSeedWriter.h"

#include <string>
#include <vector>

// Builds one sample effect and a few hand-written templates, joins them into payloads, and writes
// each as a numbered file under the first argument, with the command code as its first byte. The
// fuzzer takes that byte modulo 11, so codes 0 to 10 reach their reader unchanged. A missing
// argument or the first failed write ends the run with 1.
int main(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    using namespace tavrin::makeup;
    JsonCommandCodec codec;
    EffectData effect;
    // Above the signed 32-bit range, so the id must be written and read back as unsigned.
    effect.id = 4294967290u;
    // Two-byte UTF-8 letters; the "t" is no hex digit, so it ends the escape before it.
    effect.name = "Rouge \xc3\xa9t\xc3\xa9";
    effect.type = "lipstick";
    effect.elements = {{"satin", "lips", {0.8f, 0.2f, 0.3f, 0.5f}, true, false, ""},
                       {"gloss", "lips", {0, 0, 0, 0.75f}, false, false, ""}};
    effect.boundingBox = Box{0.1f, 0.2f, 0.9f, 0.8f};
    const std::string written = codec.WriteEffect(effect);
    const std::string feature =
        "{\"name\":\"Red\",\"type\":\"lipstick\",\"elements\":[{\"name\":\"satin\",\"area\":\"lips\","
        "\"color\":{\"r\":0.8,\"g\":0.2,\"b\":0.3,\"a\":0.5},\"pipeline\":{\"filters\":[{\"blend\":\"multiply\","
        "\"origin\":\"video\",\"preprocess\":[{\"name\":\"blur\",\"parameters\":[{\"name\":\"radius\",\"value\":\"2\","
        "\"type\":\"float\"}]}],\"postprocess\":[],\"switchLayers\":false}],\"masks\":[{\"name\":\"area\","
        "\"texture\":\"\"}]},\"useColor\":true,\"useTexture\":false,\"texture\":\"\"}]}";
    const std::string finish = "{\"name\":\"gloss\",\"transparency\":0.75,\"pipeline\":{\"filters\":[],\"masks\":[]}}";
    const std::string box = "{\"x_lowerLeft\":0.1,\"y_lowerLeft\":0.2,\"x_upperRight\":0.9,\"y_upperRight\":0.8}";
    // Code 9 lists the same feature twice, so its second pipe is found already interned.
    const std::vector<std::pair<uint8_t, std::string>> seeds = {
        {0, written},
        {2, written},
        {5, feature},
        {6, "{\"featureTemplate\":" + feature + ",\"finishTemplate\":" + finish + "}"},
        {7, "{\"featureTemplate\":" + feature + ",\"boundingBox\":" + box + "}"},
        {8, "{\"featureTemplate\":" + feature + ",\"finishTemplate\":" + finish + ",\"boundingBox\":" + box + "}"},
        {9, "{\"repository\":[" + feature + "," + feature + "]}"},
        {10, "{\"repository\":[" + finish + "]}"},
    };
    int index = 0;
    for (const auto& [code, text] : seeds)
    {
        // The braces make a one-element vector holding the code; parentheses would make that many
        // zero bytes.
        std::vector<uint8_t> bytes{code};
        bytes.insert(bytes.end(), text.begin(), text.end());
        if (!fuzzseeds::WriteSeed(argv[1], "command" + std::to_string(index++) + ".bin", bytes))
            return 1;
    }
    return 0;
}
