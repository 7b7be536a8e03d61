/*
 * Checks the codec that turns command payloads into effects and create requests, and effects back
 * into JSON. The first tests pin the written text and the round trip; the next ones separate
 * payloads that are refused with a reason from those that read with initial values in place of bad
 * keys. Pipe texts are held in the codec and requests carry only a reference to them, so a
 * reference is looked up in the codec that read it. The last test runs the codec inside a command
 * queue, from a create payload to the report the host gets.
 */
#include "MakeupScripts/Makeup/JsonCommandCodec.h"
#include "MakeupScripts/Makeup/Tests/EffectControllerFakes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace JsonCommandCodecTestsFile
{
using namespace tavrin::makeup;
using effectcontrollerfakes::FakeNotifier;
using effectcontrollerfakes::Rig;

// Values that are easy to lose in text: an id above the signed range, non-ASCII letters, quotes,
// and floats that need an exponent or many digits. The two elements have opposite flags, so
// swapping useColor and useTexture would show.
EffectData SampleEffect()
{
    EffectData effect;
    // This is 2^32 - 6, the form -6 takes.
    effect.id = 4294967290u; // a negative instance id's unsigned form
    // A hex escape runs on as long as hex digits follow. Here a t and a space end them; a letter
    // from a to f in their place would be taken into the escape.
    effect.name = "Rouge \xc3\xa9t\xc3\xa9 \"quoted\"";
    effect.type = "lips";
    effect.elements = {{"gloss", "upper", {0.1f, 0.2f, 1e-7f, 0.5f}, true, false, ""},
                       {"matte", "lower", {1.0f, 0.0f, 0.3333333f, 1.0f}, false, true, "tex/a.png"}};
    effect.boundingBox = Box{0.25f, 0.125f, 0.75f, 0.9f};
    return effect;
}

// Compares the whole text, so key order, spacing and number form are all fixed: a whole float is
// written as 1.0, not 1. The box was never set and is still written, as the full box.
TEST(JsonCommandCodec, WritesCompactKeysInDeclarationOrder)
{
    JsonCommandCodec codec;
    EffectData effect;
    effect.id = 7;
    effect.name = "A";
    effect.type = "lips";
    effect.elements = {{"e", "upper", {1, 0, 0, 0.5f}, true, false, ""}};
    EXPECT_EQ(codec.WriteEffect(effect),
              "{\"id\":7,\"name\":\"A\",\"type\":\"lips\",\"elements\":[{\"name\":\"e\",\"area\":\"upper\",\"color\":"
              "{\"r\":1.0,\"g\":0.0,\"b\":0.0,\"a\":0.5},\"useColor\":true,\"useTexture\":false,\"texture\":\"\"}],"
              "\"boundingBox\":{\"x_lowerLeft\":0.0,\"y_lowerLeft\":0.0,\"x_upperRight\":1.0,\"y_upperRight\":1.0}}");
}

TEST(JsonCommandCodec, AnEffectRoundTrips)
{
    JsonCommandCodec codec;
    const EffectData effect = SampleEffect();
    const std::string text = codec.WriteEffect(effect);
    std::string error;
    std::optional<EffectData> read = codec.ReadEffect(text, error);
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(read->id, effect.id);
    EXPECT_EQ(read->name, effect.name);
    EXPECT_EQ(read->type, effect.type);
    EXPECT_EQ(read->elements, effect.elements);
    EXPECT_EQ(read->boundingBox, effect.boundingBox);
    // Writing again must give the same bytes, which also catches a loss the field comparisons
    // would miss.
    EXPECT_EQ(codec.WriteEffect(*read), text);
}

TEST(JsonCommandCodec, MalformedPayloadsAreRefusedWithTheirReason)
{
    struct Case
    {
        std::string payload;
        std::string reasonStart;
    };
    // The zero byte row passes its length, 9, because a string built from the bare literal would
    // stop at the zero and lose the closing brace. The nested rows are balanced, so only their
    // depth refuses them; the one made of bare arrays shows that depth is reported ahead of the
    // missing top-level object.
    const std::vector<Case> cases = {
        {"", "the payload is empty"},
        {"not json", "JSON parse error: "},
        {"{", "JSON parse error: "},
        {"{\"id\":1} trailing", "JSON parse error: "},
        {"{\"id\":1,}", "JSON parse error: "},
        {"{\"name\":\"\xff\xfe\"}", "JSON parse error: "},      // not UTF-8
        {std::string("{\"id\":1\0}", 9), "JSON parse error: "}, // a zero byte inside
        {std::string(100, '[') + std::string(100, ']'), "JSON parse error: nested deeper"},
        {"{\"p\":" + std::string(70, '[') + std::string(70, ']') + "}", "JSON parse error: nested deeper"},
        {"[1,2]", "JSON must represent an object type."},
        {"\"text\"", "JSON must represent an object type."},
        {"null", "JSON must represent an object type."},
        {"42", "JSON must represent an object type."},
    };
    JsonCommandCodec codec;
    for (const Case& c : cases)
    {
        std::string error;
        EXPECT_FALSE(codec.ReadEffect(c.payload, error)) << c.payload;
        // rfind from position 0 can match only at the start, so this is a prefix test. It leaves
        // the parser's own detail after the prefix free to vary.
        EXPECT_EQ(error.rfind(c.reasonStart, 0), 0u) << c.payload << " gave " << error;
        // The create codes must refuse each payload for the same reason as ReadEffect.
        for (int code = 5; code <= 8; ++code)
        {
            std::string createError;
            EXPECT_FALSE(codec.ReadCreate(static_cast<CommandCode>(code), c.payload, createError)) << c.payload;
            EXPECT_EQ(createError.rfind(c.reasonStart, 0), 0u) << c.payload << " gave " << createError;
        }
    }
    // A refused payload must not leave a pipe behind, or bad input would use up the bound.
    EXPECT_EQ(codec.PipeCount(), 0u);
}

TEST(JsonCommandCodec, AbsentOrMistypedKeysKeepInitialValues)
{
    JsonCommandCodec codec;
    std::string error;
    // Each key here has the wrong type: the id is text, the name a number, the box null. None of
    // that refuses the payload. The 7 in the list still counts as an element, with initial values,
    // so two elements come back.
    std::optional<EffectData> effect =
        codec.ReadEffect("{\"id\":\"5\",\"name\":3,\"elements\":[7,{\"color\":[1]}],\"boundingBox\":null}", error);
    ASSERT_TRUE(effect) << error;
    EXPECT_EQ(effect->id, 0u);
    EXPECT_EQ(effect->name, "");
    ASSERT_EQ(effect->elements.size(), 2u);
    EXPECT_EQ(effect->elements[1].color, EffectColor{});
    EXPECT_EQ(effect->boundingBox, kFullBox);
    effect = codec.ReadEffect("{\"id\":-2}", error);
    ASSERT_TRUE(effect);
    // A negative id wraps: -2 becomes 2^32 - 2.
    EXPECT_EQ(effect->id, 4294967294u);
    // An escaped lone surrogate unescapes to bytes that are not UTF-8: such
    // a text counts as mistyped, and what was read writes and reads back.
    effect = codec.ReadEffect("{\"name\":\"a\\udc00b\",\"type\":\"lips\",\"elements\":[{\"area\":\"\\udfff\"}]}", error);
    ASSERT_TRUE(effect) << error;
    EXPECT_EQ(effect->name, "");
    EXPECT_EQ(effect->type, "lips");
    ASSERT_EQ(effect->elements.size(), 1u);
    EXPECT_EQ(effect->elements[0].area, "");
    const std::string written = codec.WriteEffect(*effect);
    std::optional<EffectData> again = codec.ReadEffect(written, error);
    ASSERT_TRUE(again) << error << " in " << written;
    EXPECT_EQ(codec.WriteEffect(*again), written);

    // "{}" for a plain create: a feature without elements.
    std::optional<CreateRequest> request = codec.ReadCreate(CommandCode::CreateWithFeature, "{}", error);
    ASSERT_TRUE(request) << error;
    EXPECT_TRUE(request->feature.elements.empty());
    EXPECT_FALSE(request->finish);
    EXPECT_FALSE(request->boundingBox);
    // A combined payload without its finish or box still yields them.
    request = codec.ReadCreate(CommandCode::CreateWithFeatureAndFinishAndBoundingBox,
                               "{\"featureTemplate\":{\"type\":\"lips\"}}", error);
    ASSERT_TRUE(request) << error;
    EXPECT_EQ(request->feature.type, "lips");
    // The command code decides what a request holds, not the keys present. This code asks for
    // finish and box, so both are there with initial values: transparency 1, a pipe with empty
    // lists, and the full box.
    ASSERT_TRUE(request->finish);
    EXPECT_EQ(request->finish->transparency, 1.0f);
    EXPECT_EQ(codec.PipeText(request->finish->pipeline), "{\"filters\":[],\"masks\":[]}");
    EXPECT_EQ(request->boundingBox, kFullBox);
    request = codec.ReadCreate(CommandCode::CreateWithFeatureAndBoundingBox,
                               "{\"featureTemplate\":{},\"boundingBox\":{\"x_lowerLeft\":0.5}}", error);
    ASSERT_TRUE(request);
    // The box is filled key by key: only the 0.5 was given, and the other three corners stay those
    // of the full box.
    EXPECT_EQ(request->boundingBox, (Box{0.5f, 0.0f, 1.0f, 1.0f}));
    EXPECT_FALSE(request->finish);
}

TEST(JsonCommandCodec, PipesAreKeptOnceAndBounded)
{
    JsonCommandCodec codec;
    const std::string pipe = "{\"filters\":[{\"blend\":\"multiply\"}],\"masks\":[]}";
    // The second pipe has a space before it. The space is not part of the pipe's text, so both
    // elements must share one kept pipe.
    const std::string payload = "{\"featureTemplate\":{\"type\":\"lips\",\"elements\":[{\"area\":\"upper\",\"pipeline\":" +
                                pipe + "},{\"area\":\"lower\",\"pipeline\": " + pipe +
                                "}]},\"finishTemplate\":{\"name\":\"matte\",\"transparency\":0.25}}";
    std::string error;
    std::optional<CreateRequest> request = codec.ReadCreate(CommandCode::CreateWithFeatureAndFinish, payload, error);
    ASSERT_TRUE(request) << error;
    ASSERT_EQ(request->feature.elements.size(), 2u);
    EXPECT_EQ(request->feature.elements[0].pipeline.id, request->feature.elements[1].pipeline.id);
    EXPECT_EQ(codec.PipeText(request->feature.elements[0].pipeline), pipe);
    EXPECT_EQ(request->finish->transparency, 0.25f);
    EXPECT_EQ(codec.PipeCount(), 2u); // the element pipe and the finish's empty one
    // With two pipes kept, 99 and -1 name none; such a reference gives an empty text.
    EXPECT_EQ(codec.PipeText(PipeTemplateRef{99}), "");
    EXPECT_EQ(codec.PipeText(PipeTemplateRef{-1}), "");
    // Fills the codec to its bound. The loop starts at the present count and each number makes a
    // new text, so every pass adds exactly one pipe. Nothing here drains a queue, so the pipes
    // stay.
    for (size_t i = codec.PipeCount(); i < JsonCommandCodec::kMaxPipes; ++i)
        ASSERT_TRUE(codec.ReadCreate(CommandCode::CreateWithFeature,
                                     "{\"elements\":[{\"pipeline\":{\"n\":" + std::to_string(i) + "}}]}", error));
    // The loop never used -1, so this text is new and has no room left.
    EXPECT_FALSE(codec.ReadCreate(CommandCode::CreateWithFeature, "{\"elements\":[{\"pipeline\":{\"n\":-1}}]}", error));
    EXPECT_EQ(error, "too many distinct pipes");
    // A pipe already known still reads.
    EXPECT_TRUE(codec.ReadCreate(CommandCode::CreateWithFeature, "{\"elements\":[{\"pipeline\":" + pipe + "}]}", error));
}

// The command road with the real codec: a create reaches OnEffectCreated
// with the new effect's JSON, which reads back as that effect; a bad
// payload in the middle is reported and the rest of the drain goes on.
TEST(JsonCommandCodec, CreateReachesOnEffectCreatedAndABadPayloadStopsNothing)
{
    Rig rig;
    JsonCommandCodec codec;
    FakeNotifier notifier(rig.trace);
    std::vector<std::string> errors;
    CommandQueue queue([&](std::string_view line) { errors.emplace_back(line); });
    queue.CreateWithFeatureAndFinish(
        "{\"featureTemplate\":{\"name\":\"Red\",\"type\":\"lips\",\"elements\":[{\"name\":\"e\",\"area\":\"upper\","
        "\"color\":{\"r\":0.8,\"g\":0.2,\"b\":0.3,\"a\":0.5},\"useColor\":true}]},"
        "\"finishTemplate\":{\"name\":\"gloss\",\"transparency\":0.75}}");
    // A payload cut short, placed between two good commands.
    queue.Display("{\"id\":");
    queue.Clear();
    // Empties the trace, so that what is taken after the drain comes from the drain alone.
    rig.trace.Take();
    queue.Drain(&rig.controller, codec, notifier);
    std::vector<std::string> lines = rig.trace.Take();
    std::vector<std::string> reports;
    for (const std::string& line : lines)
        if (line.rfind("On", 0) == 0)
            reports.push_back(line);
    // One report for the create and one for the clear; the broken display gives an error line
    // instead.
    ASSERT_EQ(reports.size(), 2u);
    ASSERT_EQ(reports[0].rfind("OnEffectCreated {", 0), 0u);
    EXPECT_EQ(reports[1], "OnClear");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("JSON parse error"), std::string::npos);

    std::string error;
    // "OnEffectCreated " is 16 characters long, so the rest starts at the opening brace.
    std::optional<EffectData> created = codec.ReadEffect(reports[0].substr(16), error);
    ASSERT_TRUE(created) << error;
    EXPECT_NE(created->id, 0u);
    EXPECT_EQ(created->name, "Red");
    // The template had one element. The finish is added as a second one, under its own name,
    // black, with its transparency 0.75 as alpha.
    ASSERT_EQ(created->elements.size(), 2u);
    EXPECT_EQ(created->elements[1].name, "gloss");
    EXPECT_EQ(created->elements[1].color, (EffectColor{0, 0, 0, 0.75f}));
    EXPECT_EQ(created->boundingBox, kFullBox);
}
} // namespace JsonCommandCodecTestsFile
