// Writes the template readers' seeds with our own writers: an effect with
// every key and a two's-complement id, a feature with a full pipe, a finish
// and the create payloads the engine builds.
#include "Libraries/Plugins/iOS/Effect.h"
#include "Libraries/Plugins/iOS/TemplateRepository.h"
#include "cmake/FuzzSeedWriter.h"

#include <string>

namespace
{
// Copies exactly the characters of the text, without a terminating zero, so the seed holds the
// same bytes a reader would be given.
bool Write(const char* folder, const char* name, const std::string& text)
{
    return fuzzseeds::WriteSeed(folder, name, std::vector<uint8_t>(text.begin(), text.end()));
}
} // namespace

int main(int argc, char** argv)
{
    // Takes one argument, the output folder; any other count ends with exit code 1 before anything
    // is written.
    if (argc != 2)
        return 1;
    const char* folder = argv[1];

    auto filter = std::make_shared<tavrin::FilterTemplate>();
    filter->name = "blur";
    filter->parameters.push_back(std::make_shared<tavrin::FilterParameterTemplate>(
        tavrin::FilterParameterTemplate{std::string("radius"), std::string("2"), std::string("float")}));
    auto segment = std::make_shared<tavrin::FilterQueueTemplate>();
    segment->blend = "multiply";
    // The same filter object goes into both lists. Writing follows the pointers, so it appears
    // twice in the text.
    segment->preprocess.push_back(filter);
    segment->postprocess.push_back(filter);
    segment->switchLayers = true;
    auto mask = std::make_shared<tavrin::MaskTemplate>();
    mask->name = "area";
    mask->texture = "Masks";
    auto pipe = std::make_shared<tavrin::PipeTemplate>();
    pipe->filters.push_back(segment);
    pipe->masks.push_back(mask);

    auto element = std::make_shared<tavrin::ElementTemplate>();
    element->name = "color";
    element->area = "lips";
    element->color = std::make_shared<tavrin::Color>(0.7f, 0.1f, 0.2f, 0.8f);
    element->pipeline = pipe;
    element->useColor = true;
    tavrin::FeatureTemplate feature;
    feature.name = "Rosé";
    feature.type = "lipstick";
    feature.elements.push_back(element);

    tavrin::FinishTemplate finish;
    finish.name = "gloss";
    finish.transparency = 0.8;
    finish.pipeline = pipe;

    tavrin::FeatureTemplateRepository features;
    // The repository gets its own copy of the feature, but the copy is shallow: both share the
    // element and its pipe. That is harmless here because nothing changes them afterwards.
    features.Add(std::make_shared<tavrin::FeatureTemplate>(feature));
    tavrin::FinishTemplateRepository finishes;
    finishes.Add(std::make_shared<tavrin::FinishTemplate>(finish));

    // Starts from text because Effect offers no setter for its id, name or type. The id shows the
    // conversion: -1234 is kept as 4294967296 - 1234 = 4294966062, and that unsigned number is
    // what the seed contains.
    const std::shared_ptr<tavrin::Effect> effect = tavrin::Effect::FromJSONString(
        R"({"id":-1234,"name":"Rosé","type":"lipstick","elements":[{"name":"color","area":"lips","color":{"r":0.5,"g":0.5,"b":0.5,"a":1},"useColor":true,"useTexture":false,"texture":"video"}]})");
    // The text above has no boundingBox key, so the box is set here to get corners other than the
    // default ones.
    effect->SetBoundingBox({0.1f, 0.2f, 0.9f, 0.8f});

    const std::string box = tavrin::BoundingBox(0.1f, 0.2f, 0.9f, 0.8f).ToJSONString();
    // The chain stops at the first seed that fails, so later ones are not attempted and the exit
    // code becomes 1. The last seed joins three written objects by hand into one payload.
    const bool written =
        Write(folder, "features", features.ToJSONString()) && Write(folder, "finishes", finishes.ToJSONString()) &&
        Write(folder, "feature", feature.ToJSONString()) && Write(folder, "finish", finish.ToJSONString()) &&
        Write(folder, "effect", effect->ToJSONString()) &&
        Write(folder, "feature-finish-box",
              "{ \"featureTemplate\" : " + feature.ToJSONString() + ", \"finishTemplate\" : " + finish.ToJSONString() +
                  ", \"boundingBox\" : " + box + " }");
    return written ? 0 : 1;
}
