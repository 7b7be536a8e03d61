// The shipped template files speak the vocabulary the makeup components
// compare with: every feature type, area, blend type, origin, filter name,
// parameter type and mask name the files use is one of the listed texts.
#include "MakeupScripts/Makeup/TemplateVocabulary.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace TemplateVocabularyTestsFile
{

namespace templatevocabularytests
{
namespace vocabulary = tavrin::vocabulary;

// A missing file reads as empty text, which RapidJSON reports as a parse error, so it fails the
// same expectation as malformed JSON. The checks are EXPECT and not ASSERT because gtest's fatal
// assertions return without a value and cannot be used in a function that returns a document.
rapidjson::Document ReadTemplateFile(const char* path)
{
    std::ifstream file(std::string(TAVRIN_TEMPLATE_DATA_DIR) + "/" + path, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    rapidjson::Document document;
    document.Parse(text.c_str());
    EXPECT_FALSE(document.HasParseError()) << path;
    EXPECT_TRUE(document.IsObject()) << path;
    return document;
}

// Collects "<where>: <text>" for every text not in the vocabulary.
class VocabularyCheck
{
public:
    // Records a finding instead of failing at once, so one run can list every unknown text. N is
    // deduced from the list, which lets lists of different lengths share this method. With
    // required set to false an absent key passes, but a present one is still checked.
    template<size_t N>
    void Text(const rapidjson::Value& object, const char* key, const std::array<std::string_view, N>& allowed,
              const std::string& where, bool required = true)
    {
        // FindMember is used because RapidJSON's operator[] asserts on an absent key, while here
        // absence is a finding to report.
        const auto member = object.FindMember(key);
        if (member == object.MemberEnd())
        {
            if (required)
                unknown.push_back(where + "." + key + ": missing");
            return;
        }
        // The type test must come first: GetString asserts on a value that is not a string, and
        // the short circuit keeps numbers and nulls away from it.
        if (!member->value.IsString() || !vocabulary::Contains(allowed, member->value.GetString()))
            unknown.push_back(where + "." + key + ": " + (member->value.IsString() ? member->value.GetString() : "not text"));
    }

    // Expects "parameters" to be present and an array; an empty array is fine and leaves only the
    // name to check.
    void Filter(const rapidjson::Value& filter, const std::string& where)
    {
        Text(filter, "name", vocabulary::kFilterNames, where);
        for (const rapidjson::Value& parameter : filter["parameters"].GetArray())
            Text(parameter, "type", vocabulary::kParameterTypes, where + ".parameter");
    }

    // Extends the label on the way down, so a finding tells its place. For a feature Rose with an
    // unknown filter Foo, the entry reads "Rose.element.preprocess.name: Foo"; an unknown
    // parameter type there starts with "Rose.element.preprocess.parameter.type".
    void Pipe(const rapidjson::Value& pipe, const std::string& where)
    {
        for (const rapidjson::Value& segment : pipe["filters"].GetArray())
        {
            Text(segment, "blend", vocabulary::kBlendTypes, where + ".segment");
            Text(segment, "origin", vocabulary::kOrigins, where + ".segment");
            for (const char* list : {"preprocess", "postprocess"})
                for (const rapidjson::Value& filter : segment[list].GetArray())
                    Filter(filter, where + "." + list);
        }
        for (const rapidjson::Value& mask : pipe["masks"].GetArray())
            Text(mask, "name", vocabulary::kMaskNames, where + ".mask");
    }

    // Findings in the order of the walk, repeats included. Empty means that nothing looked at so
    // far was unknown.
    std::vector<std::string> unknown;
};

TEST(TemplateVocabulary, FeatureTemplatesUseOnlyKnownTexts)
{
    const rapidjson::Document features = ReadTemplateFile("Raw/Features/features.json");
    VocabularyCheck check;
    int lipsticks = 0;
    for (const rapidjson::Value& feature : features["repository"].GetArray())
    {
        const std::string where = feature["name"].GetString();
        check.Text(feature, "type", vocabulary::kFeatureTypes, where);
        // Adds the bool as 0 or 1. RapidJSON reads the right side as a C string, so the constant's
        // text must end with a null character.
        lipsticks += feature["type"] == vocabulary::kLipstick.data();
        for (const rapidjson::Value& element : feature["elements"].GetArray())
        {
            check.Text(element, "area", vocabulary::kAreas, where + ".element");
            check.Pipe(element["pipeline"], where + ".element");
        }
    }
    // Comparing with an empty list, rather than testing empty(), makes a failure print the
    // entries.
    EXPECT_EQ(check.unknown, std::vector<std::string>{});
    // Keeps the test from passing on an empty repository, where there would be nothing unknown
    // either.
    EXPECT_GE(lipsticks, 1);
}

TEST(TemplateVocabulary, FinishTemplatesUseOnlyKnownTexts)
{
    const rapidjson::Document finishes = ReadTemplateFile("Raw/Finishes/finishes.json");
    VocabularyCheck check;
    for (const rapidjson::Value& finish : finishes["repository"].GetArray())
    {
        // Only the key's presence is required; its type and value are not looked at.
        EXPECT_TRUE(finish.HasMember("transparency")) << finish["name"].GetString();
        // A finish carries its pipeline directly, without the elements a feature has, so the label
        // is just its name.
        check.Pipe(finish["pipeline"], finish["name"].GetString());
    }
    EXPECT_EQ(check.unknown, std::vector<std::string>{});
}

// A filter's template parameters are set on its material by name, so a
// parameter the filter's shader does not declare silently does nothing
// (the finishes' strength, amount and density once never reached their
// shaders). Every parameter of every filter the templates use must name a
// property of the shader its material is made with in the makeup scene:
// a float property for float and integer values, a texture for masks.
TEST(TemplateVocabulary, EveryFilterParameterNamesAPropertyOfItsShader)
{
    const rapidjson::Document scene = ReadTemplateFile("MakeupScene.json");
    const rapidjson::Document shaders = ReadTemplateFile("Shaders/Shaders.json");
    // Joins the two files: the filter name gives a material path, the material with that path
    // gives a shader name, and that name finds the shader. The result points into the shaders
    // document, so it is valid only while that document lives. Null means that no material with
    // the path leads to a listed shader.
    const auto shaderOf = [&](const std::string& filter) -> const rapidjson::Value* {
        const std::string path = "Materials/Filters/" + filter;
        for (const rapidjson::Value& material : scene["materials"].GetArray())
            if (material["path"] == path.c_str())
                for (const rapidjson::Value& shader : shaders["shaders"].GetArray())
                    if (shader["name"] == material["shader"])
                        return &shader;
        return nullptr;
    };
    std::vector<std::string> faults;
    int checked = 0;
    const auto checkPipe = [&](const rapidjson::Value& pipe, const std::string& where) {
        for (const rapidjson::Value& segment : pipe["filters"].GetArray())
            for (const char* list : {"preprocess", "postprocess"})
                for (const rapidjson::Value& filter : segment[list].GetArray())
                {
                    const std::string name = filter["name"].GetString();
                    const rapidjson::Value* shader = shaderOf(name);
                    if (shader == nullptr)
                    {
                        // One fault stands for the whole filter: without a shader there are no
                        // properties to compare, so its parameters are skipped and not counted.
                        faults.push_back(where + ": no material shader for filter " + name);
                        continue;
                    }
                    for (const rapidjson::Value& parameter : filter["parameters"].GetArray())
                    {
                        const std::string type = parameter["type"].GetString();
                        // Each type other than "mask" is looked up as a float, which is how
                        // integer values are covered.
                        const char* wanted = type == "mask" ? "texture" : "float";
                        bool found = false;
                        // Name and type must match on the same property; a texture with the right
                        // name does not satisfy a float parameter.
                        for (const rapidjson::Value& property : (*shader)["properties"].GetArray())
                            found = found || (property["name"] == parameter["name"] && property["type"] == wanted);
                        // Counts found and unfound parameters alike, so the total tells how much
                        // was compared, not how much passed.
                        ++checked;
                        if (!found)
                            faults.push_back(where + "." + name + ": " + parameter["name"].GetString() + " (" + type + ")");
                    }
                }
    };
    const rapidjson::Document features = ReadTemplateFile("Raw/Features/features.json");
    for (const rapidjson::Value& feature : features["repository"].GetArray())
        for (const rapidjson::Value& element : feature["elements"].GetArray())
            checkPipe(element["pipeline"], feature["name"].GetString());
    const rapidjson::Document finishes = ReadTemplateFile("Raw/Finishes/finishes.json");
    for (const rapidjson::Value& finish : finishes["repository"].GetArray())
        checkPipe(finish["pipeline"], finish["name"].GetString());
    EXPECT_EQ(faults, std::vector<std::string>{});
    // A floor on the comparisons made: a walk that met hardly any parameters would leave the fault
    // list empty and prove little.
    EXPECT_GE(checked, 6);
}

TEST(TemplateVocabulary, ListsHoldNoTextTwiceAndTheDefaultsAreListed)
{
    // Compares each text with the later ones only, so each pair is met once. For {a, b, a} the
    // pair 0 and 2 matches and the result is false.
    const auto unique = [](const auto& texts) {
        for (size_t i = 0; i < texts.size(); ++i)
            for (size_t j = i + 1; j < texts.size(); ++j)
                if (texts[i] == texts[j])
                    return false;
        return true;
    };
    // Pins the number of feature types, so adding or removing one means changing this number too.
    EXPECT_EQ(vocabulary::kFeatureTypes.size(), 11u);
    EXPECT_TRUE(unique(vocabulary::kFeatureTypes));
    EXPECT_TRUE(unique(vocabulary::kAreas));
    EXPECT_TRUE(unique(vocabulary::kBlendTypes));
    EXPECT_TRUE(unique(vocabulary::kFilterNames));
    // The defaults must themselves be listed, or a template that spells one out would be reported
    // as unknown.
    EXPECT_TRUE(vocabulary::Contains(vocabulary::kBlendTypes, vocabulary::kDefaultBlend));
    EXPECT_TRUE(vocabulary::Contains(vocabulary::kFilterNames, vocabulary::kCopyFilter));
    EXPECT_TRUE(vocabulary::Contains(vocabulary::kOrigins, vocabulary::kDefaultOrigin));
}
} // namespace templatevocabularytests
} // namespace TemplateVocabularyTestsFile
