// The host's command payloads on arbitrary bytes: the first byte picks the
// command (its value modulo 11; 9 and 10 are the feature and finish
// template files), the rest is the payload. The codec must
// refuse with a reason or read a record, never read past the text or
// recurse without bound; an effect it reads must write and read back to
// the same record, and a create's effect (as the controller would make it)
// must too.
#include "MakeupScripts/Makeup/JsonCommandCodec.h"

#include <cstdlib>
#include <string>
#include <string_view>

namespace
{
using namespace tavrin::makeup;

void CheckRoundTrip(const JsonCommandCodec& codec, const EffectData& effect)
{
    const std::string text = codec.WriteEffect(effect);
    std::string error;
    std::optional<EffectData> again = codec.ReadEffect(text, error);
    if (!again || again->id != effect.id || again->name != effect.name || again->type != effect.type ||
        again->elements.size() != effect.elements.size() || codec.WriteEffect(*again) != text)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // A codec per input, so the pipe table of one input never decides another.
    JsonCommandCodec codec;
    const int selector = data[0] % 11;
    const auto code = static_cast<CommandCode>(selector);
    const std::string_view payload(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string error;
    if (selector == 9)
    {
        auto features = codec.ReadFeatureRepository(payload, error);
        if (!features && error.empty())
            std::abort();
        if (features)
            for (const FeatureTemplateData& feature : *features)
                for (const ElementTemplateData& element : feature.elements)
                    if (codec.PipeText(element.pipeline).empty())
                        std::abort();
        return 0;
    }
    if (selector == 10)
    {
        auto finishes = codec.ReadFinishRepository(payload, error);
        if (!finishes && error.empty())
            std::abort();
        return 0;
    }
    if (code < CommandCode::CreateWithFeature)
    {
        std::optional<EffectData> effect = codec.ReadEffect(payload, error);
        if (!effect && error.empty())
            std::abort();
        if (effect)
            CheckRoundTrip(codec, *effect);
        return 0;
    }
    std::optional<CreateRequest> request = codec.ReadCreate(code, payload, error);
    if (!request)
    {
        if (error.empty())
            std::abort();
        return 0;
    }
    EffectData effect;
    effect.id = static_cast<uint32_t>(size);
    effect.name = request->feature.name;
    effect.type = request->feature.type;
    for (const ElementTemplateData& element : request->feature.elements)
    {
        if (codec.PipeText(element.pipeline).empty())
            std::abort(); // every pipe a record names is in the table
        effect.elements.push_back({element.name, element.area, element.color, element.useColor, element.useTexture,
                                   element.texture});
    }
    if (request->finish && codec.PipeText(request->finish->pipeline).empty())
        std::abort();
    effect.boundingBox = request->boundingBox;
    CheckRoundTrip(codec, effect);
    return 0;
}
