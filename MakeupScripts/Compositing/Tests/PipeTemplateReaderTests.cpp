// The pipe template reader: the records the template files write, defaults
// for keys left out, and refusal of a text whose keys have the wrong kind.
#include "MakeupScripts/Compositing/PipeTemplateReader.h"

#include <gtest/gtest.h>

#include <string>

// Its own namespace: test files share translation units in unity builds.
namespace PipeTemplateReaderTestsFile
{
using tavrin::compositing::PipeTemplate;
using tavrin::compositing::ReadPipeTemplate;

TEST(PipeTemplateReaderTest, ReadsEverySegmentFilterParameterAndMaskInOrder)
{
    std::string error;
    const std::optional<PipeTemplate> read = ReadPipeTemplate(
        R"({"filters":[{"blend":"multiply","origin":"video","preprocess":[{"name":"sharpen"}],)"
        R"("postprocess":[{"name":"blur","parameters":[{"name":"radius","value":"2","type":"float"}]}],)"
        R"("switchLayers":true},{"blend":"softlight","origin":"previous"}],)"
        R"("masks":[{"name":"area","texture":"Masks"},{"name":"shine","texture":"Gloss"}]})",
        error);
    ASSERT_TRUE(read.has_value()) << error;
    ASSERT_EQ(read->filters.size(), 2u);
    EXPECT_EQ(read->filters[0].blend, "multiply");
    EXPECT_EQ(read->filters[0].origin, "video");
    EXPECT_TRUE(read->filters[0].switchLayers);
    ASSERT_EQ(read->filters[0].preprocess.size(), 1u);
    EXPECT_EQ(read->filters[0].preprocess[0].name, "sharpen");
    ASSERT_EQ(read->filters[0].postprocess.size(), 1u);
    ASSERT_EQ(read->filters[0].postprocess[0].parameters.size(), 1u);
    EXPECT_EQ(read->filters[0].postprocess[0].parameters[0].name, "radius");
    EXPECT_EQ(read->filters[0].postprocess[0].parameters[0].value, "2");
    EXPECT_EQ(read->filters[0].postprocess[0].parameters[0].type, "float");
    // Keys left out keep the record's defaults.
    EXPECT_EQ(read->filters[1].blend, "softlight");
    EXPECT_FALSE(read->filters[1].switchLayers);
    EXPECT_TRUE(read->filters[1].preprocess.empty());
    ASSERT_EQ(read->masks.size(), 2u);
    EXPECT_EQ(read->masks[0].name, "area");
    EXPECT_EQ(read->masks[1].texture, "Gloss");
}

TEST(PipeTemplateReaderTest, AnEmptyObjectIsTheEmptyPipe)
{
    std::string error;
    const std::optional<PipeTemplate> read = ReadPipeTemplate("{}", error);
    ASSERT_TRUE(read.has_value()) << error;
    EXPECT_TRUE(read->filters.empty());
    EXPECT_TRUE(read->masks.empty());
}

TEST(PipeTemplateReaderTest, ATextWithAKeyOfTheWrongKindIsRefusedWithAReason)
{
    const char* refused[] = {
        "",
        "[]",
        "{\"filters\":[]",                                  // cut short
        R"({"filters":{}})",                                // not a list
        R"({"masks":"area"})",                              // not a list
        R"({"filters":[1]})",                               // a segment that is no object
        R"({"filters":[{"blend":3}]})",                     // a text that is a number
        R"({"filters":[{"switchLayers":"yes"}]})",          // not a boolean
        R"({"filters":[{"postprocess":[{"name":1}]}]})",    // a filter's name
        R"({"filters":[{"preprocess":[{"parameters":{}}]}]})", // parameters not a list
        R"({"filters":[{"preprocess":[{"parameters":[{"value":2}]}]}]})",
        R"({"masks":[{"name":"area","texture":false}]})",
    };
    for (const char* text : refused)
    {
        std::string error;
        EXPECT_FALSE(ReadPipeTemplate(text, error).has_value()) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

TEST(PipeTemplateReaderTest, ReadsOnlyTheGivenBytes)
{
    // The view ends before the closing brace: the text is cut short.
    const std::string text = R"({"filters":[]}garbage)";
    std::string error;
    EXPECT_TRUE(ReadPipeTemplate(std::string_view(text).substr(0, 14), error).has_value()) << error;
    EXPECT_FALSE(ReadPipeTemplate(std::string_view(text).substr(0, 13), error).has_value());
}
} // namespace PipeTemplateReaderTestsFile
