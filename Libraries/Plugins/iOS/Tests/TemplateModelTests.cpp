// The host's template model: what each reader makes of absent, null and
// mistyped keys, what the writers write, and that records and the shipped
// template files survive a round trip.
#include "Libraries/Plugins/iOS/Effect.h"
#include "Libraries/Plugins/iOS/TemplateRepository.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <cfloat>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

// Its own namespace: test files share translation units in unity builds.
namespace TemplateModelTestsFile
{

namespace templatemodeltests
{
// The two texts as JSON values are equal (key order aside).
::testing::AssertionResult SameJson(const std::string& actual, const std::string& expected)
{
    // Order matters in the arguments only for the failure text: the first is what the code under
    // test wrote, the second what the test wants.
    rapidjson::Document a;
    rapidjson::Document b;
    a.Parse(actual.c_str());
    b.Parse(expected.c_str());
    // A parse error on either side is a failure of its own. Two documents that both failed to
    // parse would hold null and compare equal, so a broken writer checked against a mistyped
    // expectation could pass.
    if (a.HasParseError() || b.HasParseError())
        return ::testing::AssertionFailure() << "unparsable: " << actual << " / " << expected;
    // RapidJSON compares arrays in order, and objects by member count and then by name, so a key
    // too many fails as surely as one too few. Numbers compare by value: 1 equals 1.0, but there
    // is no tolerance, so 0.1 and 0.10000000149011612 differ.
    if (a == b)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "written " << actual << "\nexpected " << expected;
}

// Gives the different model types one signature, so that an instantiation's address can sit in the
// case table. The result of FromJSONString is dereferenced unchecked: it has to return an object
// even for text it refuses, and the rows with unparsable text rely on that by expecting the
// default object's JSON.
template<class T>
std::string ReadAndWrite(std::string_view text)
{
    return T::FromJSONString(text)->ToJSONString();
}

// Returns the file's bytes as they are, with no newline translation. A file that cannot be opened
// gives an empty string, which SameJson then reports as unparsable instead of matching anything.
std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// One row of the reader table. The function pointer picks the model type, so rows for features,
// finishes, effects and repositories share one loop. Input is a C string, so the text ends at its
// first zero byte.
struct ReadCase
{
    const char* label;
    std::string (*readAndWrite)(std::string_view);
    const char* input;
    const char* expected;
};

// Each expectation must list every key the writer emits, defaults included; a text without a value
// is left out altogether. Ids wrap modulo 2^32: -1234 becomes 4294967296 - 1234 = 4294966062, and
// 1099511627783, which is 2^40 + 7, becomes 7. Colour channels clamp to the float range instead,
// so 1e300 is written as 3.4028235e38. Flags accept numbers, non-zero being true, but the text
// "true" reads as false. Refused text yields the defaults throughout: the id 5 in those rows comes
// back as 0.
const ReadCase kReadCases[] = {
    {"feature without keys", &ReadAndWrite<tavrin::FeatureTemplate>, "{}", R"({"elements":[]})"},
    {"feature without elements", &ReadAndWrite<tavrin::FeatureTemplate>, R"({"name":"Red","type":"lipstick"})",
     R"({"name":"Red","type":"lipstick","elements":[]})"},
    {"element without keys has no texture, zero colour, empty pipe", &ReadAndWrite<tavrin::FeatureTemplate>,
     R"({"elements":[{}]})",
     R"({"elements":[{"color":{"r":0,"g":0,"b":0,"a":0},"pipeline":{"filters":[],"masks":[]},"useColor":false,"useTexture":false}]})"},
    {"elements not an array", &ReadAndWrite<tavrin::FeatureTemplate>, R"({"elements":{"name":"x"}})", R"({"elements":[]})"},
    {"array elements that are no objects are skipped", &ReadAndWrite<tavrin::FeatureTemplate>,
     R"({"elements":[1,"x",null,{"name":"kept"}]})",
     R"({"elements":[{"name":"kept","color":{"r":0,"g":0,"b":0,"a":0},"pipeline":{"filters":[],"masks":[]},"useColor":false,"useTexture":false}]})"},
    {"finish without transparency is opaque", &ReadAndWrite<tavrin::FinishTemplate>, R"({"name":"matte"})",
     R"({"name":"matte","transparency":1.0,"pipeline":{"filters":[],"masks":[]}})"},
    {"finish with null transparency is opaque", &ReadAndWrite<tavrin::FinishTemplate>, R"({"transparency":null})",
     R"({"transparency":1.0,"pipeline":{"filters":[],"masks":[]}})"},
    {"finish with text transparency is opaque", &ReadAndWrite<tavrin::FinishTemplate>, R"({"transparency":"0.5"})",
     R"({"transparency":1.0,"pipeline":{"filters":[],"masks":[]}})"},
    {"finish transparency 0 stays 0", &ReadAndWrite<tavrin::FinishTemplate>, R"({"transparency":0})",
     R"({"transparency":0.0,"pipeline":{"filters":[],"masks":[]}})"},
    {"segment without keys has no origin", &ReadAndWrite<tavrin::FinishTemplate>, R"({"transparency":0.5,"pipeline":{"filters":[{}]}})",
     R"({"transparency":0.5,"pipeline":{"filters":[{"preprocess":[],"postprocess":[],"switchLayers":false}],"masks":[]}})"},
    {"filter parameters read as text", &ReadAndWrite<tavrin::FinishTemplate>,
     R"({"pipeline":{"filters":[{"preprocess":[{"name":"blur","parameters":[{"name":"r","value":2,"type":"float"},{}]}],"switchLayers":1}],"masks":[{"name":"area"}]}})",
     R"({"transparency":1.0,"pipeline":{"filters":[{"preprocess":[{"name":"blur","parameters":[{"name":"r","type":"float"},{}]}],"postprocess":[],"switchLayers":true}],"masks":[{"name":"area"}]}})"},
    {"effect without keys", &ReadAndWrite<tavrin::Effect>, "{}",
     R"({"id":0,"elements":[],"boundingBox":{"x_lowerLeft":0,"y_lowerLeft":0,"x_upperRight":1,"y_upperRight":1}})"},
    {"box with one corner value", &ReadAndWrite<tavrin::Effect>, R"({"boundingBox":{"x_lowerLeft":0.25}})",
     R"({"id":0,"elements":[],"boundingBox":{"x_lowerLeft":0.25,"y_lowerLeft":0,"x_upperRight":1,"y_upperRight":1}})"},
    {"box that is no object", &ReadAndWrite<tavrin::Effect>, R"({"boundingBox":[0.5,0.5,0.5,0.5]})",
     R"({"id":0,"elements":[],"boundingBox":{"x_lowerLeft":0,"y_lowerLeft":0,"x_upperRight":1,"y_upperRight":1}})"},
    {"negative id keeps its low 32 bits", &ReadAndWrite<tavrin::Effect>, R"({"id":-1234,"elements":null})",
     R"({"id":4294966062,"elements":[],"boundingBox":{"x_lowerLeft":0,"y_lowerLeft":0,"x_upperRight":1,"y_upperRight":1}})"},
    {"id beyond 32 bits keeps its low 32 bits", &ReadAndWrite<tavrin::Effect>, R"({"id":1099511627783})",
     R"({"id":7,"elements":[],"boundingBox":{"x_lowerLeft":0,"y_lowerLeft":0,"x_upperRight":1,"y_upperRight":1}})"},
    {"fractional id is truncated", &ReadAndWrite<tavrin::Effect>, R"({"id":41.9})",
     R"({"id":41,"elements":[],"boundingBox":{"x_lowerLeft":0,"y_lowerLeft":0,"x_upperRight":1,"y_upperRight":1}})"},
    {"id too large for any integer is 0", &ReadAndWrite<tavrin::Effect>, R"({"id":1e300})",
     R"({"id":0,"elements":[],"boundingBox":{"x_lowerLeft":0,"y_lowerLeft":0,"x_upperRight":1,"y_upperRight":1}})"},
    {"text id is 0", &ReadAndWrite<tavrin::Effect>, R"({"id":"12"})",
     R"({"id":0,"elements":[],"boundingBox":{"x_lowerLeft":0,"y_lowerLeft":0,"x_upperRight":1,"y_upperRight":1}})"},
    {"null and mistyped texts have no value", &ReadAndWrite<tavrin::Effect>, R"({"name":null,"type":5})",
     R"({"id":0,"elements":[],"boundingBox":{"x_lowerLeft":0,"y_lowerLeft":0,"x_upperRight":1,"y_upperRight":1}})"},
    {"element without texture, flags from numbers", &ReadAndWrite<tavrin::Effect>,
     R"({"id":3,"elements":[{"name":"a","useColor":2,"useTexture":"true","color":{"r":"0.5","g":1e300,"b":-1e300,"a":0.5}}]})",
     R"({"id":3,"elements":[{"name":"a","color":{"r":0,"g":3.4028235e38,"b":-3.4028235e38,"a":0.5},"useColor":true,"useTexture":false}],"boundingBox":{"x_lowerLeft":0,"y_lowerLeft":0,"x_upperRight":1,"y_upperRight":1}})"},
    {"escaped slash decodes", &ReadAndWrite<tavrin::FeatureTemplate>, R"({"name":"a\/b"})", R"({"name":"a/b","elements":[]})"},
    {"empty repository object", &ReadAndWrite<tavrin::FeatureTemplateRepository>, "{}", R"({"repository":[]})"},
    {"repository with empty array", &ReadAndWrite<tavrin::FinishTemplateRepository>, R"({"repository":[]})", R"({"repository":[]})"},
    {"repository text that does not parse", &ReadAndWrite<tavrin::FeatureTemplateRepository>, R"({"repository":[)", R"({"repository":[]})"},
    {"repository whose top level is an array", &ReadAndWrite<tavrin::FinishTemplateRepository>, R"([{"repository":[{}]}])", R"({"repository":[]})"},
    {"effect text that is not UTF-8", &ReadAndWrite<tavrin::Effect>, "{\"id\":5,\"name\":\"\xff\xfe\"}",
     R"({"id":0,"elements":[],"boundingBox":{"x_lowerLeft":0,"y_lowerLeft":0,"x_upperRight":1,"y_upperRight":1}})"},
    // A surrogate escape that is not half of a pair would be written out as
    // no UTF-8, which no reader takes back: the text is refused.
    {"a lone low surrogate escape refuses the text", &ReadAndWrite<tavrin::Effect>, R"({"id":5,"name":"a\uDCCCb"})",
     R"({"id":0,"elements":[],"boundingBox":{"x_lowerLeft":0,"y_lowerLeft":0,"x_upperRight":1,"y_upperRight":1}})"},
    {"two low surrogate escapes refuse the text", &ReadAndWrite<tavrin::Effect>, R"({"id":5,"name":"\uD83D\uDE00\uDE00"})",
     R"({"id":0,"elements":[],"boundingBox":{"x_lowerLeft":0,"y_lowerLeft":0,"x_upperRight":1,"y_upperRight":1}})"},
    {"a lone high surrogate escape refuses the text", &ReadAndWrite<tavrin::Effect>, R"({"id":5,"name":"\uD800x"})",
     R"({"id":0,"elements":[],"boundingBox":{"x_lowerLeft":0,"y_lowerLeft":0,"x_upperRight":1,"y_upperRight":1}})"},
    {"a surrogate pair escape decodes", &ReadAndWrite<tavrin::FeatureTemplate>, R"({"name":"\uD83D\ude00"})",
     "{\"name\":\"\xF0\x9F\x98\x80\",\"elements\":[]}"},
    {"an escaped backslash before u is no escape", &ReadAndWrite<tavrin::FeatureTemplate>, R"({"name":"\\uDCCC"})",
     R"({"name":"\\uDCCC","elements":[]})"},
};

TEST(TemplateModel, ReadersApplyTheAbsentKeyRules)
{
    // EXPECT rather than ASSERT lets the remaining rows run after a failure, and the label tells
    // which row it was.
    for (const ReadCase& row : kReadCases)
        EXPECT_TRUE(SameJson(row.readAndWrite(row.input), row.expected)) << row.label;
}

TEST(TemplateModel, ALoneSurrogateEscapeIsRefusedWithItsPlace)
{
    std::string error;
    // TryFromJSONString reports a refusal by a null result and a message, where FromJSONString
    // hands back a default effect for the same kind of text.
    EXPECT_EQ(tavrin::Effect::TryFromJSONString(R"({"id":5,"name":"ab\uDC00"})", &error), nullptr);
    EXPECT_NE(error.find("surrogate"), std::string::npos) << error;
    // The place is a byte offset counted from 0 and points at the backslash of the escape:
    // {"id":5,"name":" takes bytes 0 to 15, a and b are 16 and 17, so the escape starts at 18.
    EXPECT_NE(error.find("at byte 18"), std::string::npos) << error;
}

TEST(TemplateModel, CompleteRecordsRoundTrip)
{
    // Every key is given, down to a filter's parameters, so no default can fill a gap and the
    // output must equal the input. The parameter value is the text "2" because a numeric one would
    // be dropped on reading. The line breaks fall between JSON tokens and do not count.
    const std::string feature = R"({"name":"Rosé 💄","type":"lipstick","elements":[{"name":"color","area":"lips",
        "color":{"r":0.1,"g":0.2,"b":0.3,"a":0.85},"pipeline":{"filters":[{"blend":"multiply","origin":"previous",
        "preprocess":[{"name":"copy","parameters":[]}],"postprocess":[{"name":"blur","parameters":[{"name":"radius","value":"2","type":"float"}]}],
        "switchLayers":true}],"masks":[{"name":"area","texture":"Masks/lips"}]},"useColor":true,"useTexture":true,"texture":"Textures/glitter"}]})";
    EXPECT_TRUE(SameJson(ReadAndWrite<tavrin::FeatureTemplate>(feature), feature));

    // The id is above 2147483647, so it would not survive a signed 32-bit field. The empty texture
    // must be written back as an empty text, not left out as an absent key would be.
    const std::string effect = R"({"id":4294966062,"name":"Rosé 💄","type":"lipstick","elements":[{"name":"color","area":"lips",
        "color":{"r":1,"g":0.5,"b":0.25,"a":0.75},"useColor":true,"useTexture":false,"texture":""}],
        "boundingBox":{"x_lowerLeft":0.1,"y_lowerLeft":0.2,"x_upperRight":0.9,"y_upperRight":0.8}})";
    EXPECT_TRUE(SameJson(ReadAndWrite<tavrin::Effect>(effect), effect));
    const std::shared_ptr<tavrin::Effect> read = tavrin::Effect::FromJSONString(effect);
    EXPECT_EQ(read->GetID(), 4294966062u);
    // The name is spelled as bytes to pin what is held in memory: UTF-8, two bytes for the
    // accented letter and four for the emoji.
    EXPECT_EQ(read->GetName(), "Ros\xc3\xa9 \xf0\x9f\x92\x84");
}

TEST(TemplateModel, FloatsAreWrittenWithTheirShortestText)
{
    // 0.1f widened to double is about 0.10000000149011612. Writing that many digits would be
    // correct but would break the exact comparisons of the round-trip tests, so the writer has to
    // emit the shortest text that reads back as the same float.
    const tavrin::BoundingBox box(0.1f, 0.2f, 0.9f, 0.8f);
    // The raw text is searched because SameJson cannot see layout. The comma or newline right
    // after the digits is part of each search, so a longer number such as 0.10000000149 does not
    // match.
    const std::string text = box.ToJSONString();
    EXPECT_NE(text.find("\"x_lowerLeft\": 0.1,"), std::string::npos) << text;
    EXPECT_NE(text.find("\"y_upperRight\": 0.8\n"), std::string::npos) << text;
    // Pretty-printed: one member per line.
    EXPECT_NE(text.find("{\n  \"x_lowerLeft\""), std::string::npos) << text;
}

TEST(TemplateModel, InitialValuesAndWhatTheWriterLeavesOut)
{
    // A constructed element starts with the texture "video", whereas one read from an empty object
    // has no texture at all, as the reader table shows. The two kinds of default must stay apart.
    tavrin::ElementTemplate element;
    EXPECT_EQ(element.texture, std::optional<std::string>("video"));
    EXPECT_EQ(element.color, nullptr);
    tavrin::FeatureTemplate feature;
    feature.elements.push_back(std::make_shared<tavrin::ElementTemplate>(element));
    // Name, area, colour and pipeline are unset here and are left out, not written as null or as
    // empty values; the two flags are always plain values and do appear.
    EXPECT_TRUE(SameJson(feature.ToJSONString(), R"({"elements":[{"useColor":false,"useTexture":false,"texture":"video"}]})"));

    EXPECT_EQ(tavrin::FilterQueueTemplate().origin, std::optional<std::string>("video"));
    EXPECT_EQ(tavrin::Element().GetTexture(), "video");
    EXPECT_EQ(tavrin::FinishTemplate().transparency, 1.0);
    // A constructed effect has no box to write, while one read from JSON without a box gets the
    // full one and writes it.
    EXPECT_TRUE(SameJson(tavrin::Effect().ToJSONString(), R"({"id":0,"elements":[]})"));
    // The getter still answers with the full box when none is stored, in the order lower-left x,
    // lower-left y, upper-right x, upper-right y.
    EXPECT_EQ(tavrin::Effect().GetBoundingBox(), (std::vector<float>{0, 0, 1, 1}));
}

TEST(TemplateModel, BoundingBoxAccessorsRoundTripAndRefuseShortArrays)
{
    const std::shared_ptr<tavrin::Effect> effect =
        tavrin::Effect::FromJSONString(R"({"boundingBox":{"x_lowerLeft":0.1,"y_lowerLeft":0.2,"x_upperRight":0.9,"y_upperRight":0.8}})");
    const std::vector<float> box = effect->GetBoundingBox();
    EXPECT_EQ(box, (std::vector<float>{0.1f, 0.2f, 0.9f, 0.8f}));
    // The getter's array is fed straight back, so both accessors must agree on the order of the
    // four values.
    EXPECT_TRUE(effect->SetBoundingBox(box));
    EXPECT_EQ(effect->GetBoundingBox(), box);
    // Three values are too few: the call returns false and the next check shows that no part of
    // the old box was overwritten.
    EXPECT_FALSE(effect->SetBoundingBox({0.5f, 0.5f, 0.5f}));
    EXPECT_EQ(effect->GetBoundingBox(), box);
    // Surplus values are accepted and ignored: the first four are taken and 99 has no effect.
    EXPECT_TRUE(effect->SetBoundingBox({0.3f, 0.3f, 0.6f, 0.7f, 99.0f}));
    EXPECT_EQ(effect->GetBoundingBox(), (std::vector<float>{0.3f, 0.3f, 0.6f, 0.7f}));
}

TEST(TemplateModel, ElementSettersChangeWhatIsWritten)
{
    const std::shared_ptr<tavrin::Effect> effect =
        tavrin::Effect::FromJSONString(R"({"id":9,"elements":[{"name":"color","area":"lips","useColor":true}]})");
    // ASSERT, since the next line indexes element 0 and must not run on an empty list.
    ASSERT_EQ(effect->GetElements().size(), 1u);
    // The reference reaches the element that the effect itself holds, so the setters below show up
    // in the effect's JSON without putting anything back.
    tavrin::Element& element = *effect->GetElements()[0];
    // An absent texture key reads as empty text through this getter, unlike the "video" of a
    // freshly constructed element.
    EXPECT_EQ(element.GetTexture(), "");
    element.SetColor(std::make_shared<tavrin::Color>(0.5f, 0.25f, 0.125f, 1.0f));
    element.SetArea("upper_lip");
    element.SetTexture("Textures/matte");
    // Only the three set members change. Setting a texture does not switch useTexture on: it stays
    // false, and a caller who wants the texture used has to set the flag separately.
    EXPECT_TRUE(SameJson(effect->ToJSONString(),
                         R"({"id":9,"elements":[{"name":"color","area":"upper_lip","color":{"r":0.5,"g":0.25,"b":0.125,"a":1},
                             "useColor":true,"useTexture":false,"texture":"Textures/matte"}],
                             "boundingBox":{"x_lowerLeft":0,"y_lowerLeft":0,"x_upperRight":1,"y_upperRight":1}})"));
}

TEST(TemplateModel, RepositoriesKeepOrderAndRefuseOutOfRangePositions)
{
    tavrin::FinishTemplateRepository repository;
    for (const char* name : {"matte", "gloss", "satin"})
    {
        auto finish = std::make_shared<tavrin::FinishTemplate>();
        finish->name = name;
        // Differs from the default of 1.0, so the later check proves that the value was read back
        // and not merely defaulted.
        finish->transparency = 0.5;
        finish->pipeline = std::make_shared<tavrin::PipeTemplate>();
        repository.Add(finish);
    }
    // Going through JSON makes the order checks cover Add, the writer and the reader together.
    const std::shared_ptr<tavrin::FinishTemplateRepository> read =
        tavrin::FinishTemplateRepository::FromJSONString(repository.ToJSONString());
    // ASSERT, because Get returns null past the end and the lines below dereference its result.
    ASSERT_EQ(read->GetCount(), 3);
    EXPECT_EQ(read->Get(0)->name, "matte");
    EXPECT_EQ(read->Get(1)->name, "gloss");
    EXPECT_EQ(read->Get(2)->name, "satin");
    EXPECT_EQ(read->Get(2)->transparency, 0.5);
    // The position equal to the count is the first one out of range; it and a negative position
    // give null instead of failing.
    EXPECT_EQ(read->Get(3), nullptr);
    EXPECT_EQ(read->Get(-1), nullptr);
}

TEST(TemplateModel, ShippedTemplateFilesReadCompletelyAndRoundTrip)
{
    // The directory macro must expand to a string literal, as it is joined to the path by literal
    // concatenation.
    const std::string features = ReadFile(TAVRIN_TEMPLATE_DATA_DIR "/Raw/Features/features.json");
    const std::string finishes = ReadFile(TAVRIN_TEMPLATE_DATA_DIR "/Raw/Finishes/finishes.json");
    const std::shared_ptr<tavrin::FeatureTemplateRepository> featureRepository =
        tavrin::FeatureTemplateRepository::FromJSONString(features);
    const std::shared_ptr<tavrin::FinishTemplateRepository> finishRepository =
        tavrin::FinishTemplateRepository::FromJSONString(finishes);
    // The in-engine makeup driver addresses finishes 2, 3 and 6.
    EXPECT_GE(finishRepository->GetCount(), 7);
    bool hasLipstick = false;
    // The type is optional, so it is compared with an optional: a feature without a type simply
    // does not match.
    for (const std::shared_ptr<tavrin::FeatureTemplate>& feature : featureRepository->GetTemplates())
        hasLipstick = hasLipstick || feature->type == std::optional<std::string>("lipstick");
    EXPECT_TRUE(hasLipstick);
    // Every key of the files is one the model knows: nothing is lost.
    EXPECT_TRUE(SameJson(featureRepository->ToJSONString(), features));
    // This also binds the data files to spell out what the writer always emits. A finish without
    // transparency, for example, would come back with 1.0 added and fail here, although it reads
    // without trouble.
    EXPECT_TRUE(SameJson(finishRepository->ToJSONString(), finishes));
}
} // namespace templatemodeltests
} // namespace TemplateModelTestsFile
