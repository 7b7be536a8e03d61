/*
 * Runs the GLSL helpers over tables of inputs and expected outputs: cutting the blocks of one
 * define out of a source, and recognizing uniform names as arrays or as members of struct arrays.
 * Output arguments are preset to marker values before most calls, so a test can tell a written
 * result from an untouched one. The label or name of a row is streamed into its expectations, so a
 * failure points to the row. One further test feeds the rest of one cut into the next.
 */
#include "Runtime/GfxDevice/GLSLUtilities.h"

#include <gtest/gtest.h>
#include <string>

// Its own namespace: test files share translation units in unity builds.
namespace GLSLUtilitiesTestsFile
{

namespace
{
    // Copies by length, so the comparison covers the whole string and does not depend on a
    // terminator.
    std::string S(const core::string& s) { return std::string(s.data(), s.size()); }

    struct ExtractCase
    {
        const char* label;
        const char* define;
        const char* source;
        // Text from right after the define word up to the matching #endif, so it normally starts
        // with the newline that ended the #ifdef line. Empty when no block is cut.
        const char* result;
        // The source without its blocks, each removed together with the newline after its #endif.
        // When no block is complete it is the source unchanged.
        const char* rest;
    };

    TEST(GLSLUtilities, ExtractDefineBlockCases)
    {
        // The cut counts depth: in the first row #if X raises it to 2, the first #endif lowers it
        // to 1 and only the second one closes the block. A tab ends the define word as a newline
        // does, but the further letters in VERTEXES do not.
        const ExtractCase cases[] = {
            {"nested block kept whole", "VERTEX",
             "A\n#ifdef VERTEX\nv\n#if X\nx\n#endif\nw\n#endif\nB\n",
             "\nv\n#if X\nx\n#endif\nw\n", "A\nB\n"},
            {"longer word opens nothing", "VERTEX", "#ifdef VERTEXES\nv\n#endif\n", "", "#ifdef VERTEXES\nv\n#endif\n"},
            {"marker at the very end", "VERTEX", "A\n#ifdef VERTEX", "", "A\n#ifdef VERTEX"},
            {"unmatched endif", "VERTEX", "A\n#ifdef VERTEX\nv\n", "", "A\n#ifdef VERTEX\nv\n"},
            {"two blocks concatenate", "FRAGMENT",
             "#ifdef FRAGMENT\nf1\n#endif\nmid\n#ifdef FRAGMENT\tf2\n#endif\nend",
             "\nf1\n\tf2\n", "mid\nend"},
            {"other stage untouched", "VERTEX",
             "#ifdef VERTEX\nv\n#endif\n#ifdef FRAGMENT\nf\n#endif\n",
             "\nv\n", "#ifdef FRAGMENT\nf\n#endif\n"},
            {"endif at the very end", "VERTEX", "#ifdef VERTEX\nv\n#endif", "\nv\n", ""},
            {"ifdef inside counts as if", "VERTEX",
             "#ifdef VERTEX\n#ifdef Y\ny\n#endif\n#endif\nT",
             "\n#ifdef Y\ny\n#endif\n", "T"},
            {"empty source", "VERTEX", "", "", ""},
        };
        for (const ExtractCase& c : cases)
        {
            // Preset so that a call that forgets to write the rest fails, even for the empty
            // source.
            core::string rest("stale");
            const core::string result = glsl::ExtractDefineBlock(core::string(c.define), core::string(c.source), &rest);
            EXPECT_EQ(S(result), c.result) << c.label;
            EXPECT_EQ(S(rest), c.rest) << c.label;
            // The rest pointer is optional, and leaving it out must not change the result.
            EXPECT_EQ(S(glsl::ExtractDefineBlock(core::string(c.define), core::string(c.source))), c.result) << c.label;
        }
    }

    // The device cuts stages one after another, each from what the previous
    // cut left.
    TEST(GLSLUtilities, ExtractDefineBlockChainsOverTheRest)
    {
        const core::string source("common\n#ifdef VERTEX\nv\n#endif\n#ifdef FRAGMENT\nf\n#endif\ntail\n");
        core::string afterVertex, afterFragment;
        EXPECT_EQ(S(glsl::ExtractDefineBlock(core::string("VERTEX"), source, &afterVertex)), "\nv\n");
        // Works on "common\n#ifdef FRAGMENT\nf\n#endif\ntail\n", what the first cut left, so the
        // text shared by the stages survives both cuts.
        EXPECT_EQ(S(glsl::ExtractDefineBlock(core::string("FRAGMENT"), afterVertex, &afterFragment)), "\nf\n");
        EXPECT_EQ(S(afterFragment), "common\ntail\n");
    }

    TEST(GLSLUtilities, IsShaderParameterArray)
    {
        struct Case
        {
            const char* name;
            int arraySize;
            bool result;
            bool firstElement;
        };
        // A name counts as an array if it ends in "[0]" with something before the bracket, or if
        // its size is above 1. Only the first form reports a first element, so "lights" with size
        // 3 gives true and false.
        const Case cases[] = {
            {"lights[0]", 1, true, true},
            {"lights", 3, true, false},
            {"[0]", 1, false, false},
            {"a[0]", 1, true, true},
            {"lights[1]", 1, false, false},
            {"plain", 1, false, false},
            {"plain", 0, false, false},
        };
        for (const Case& c : cases)
        {
            // Starts as the opposite of the expected value, so the flag must be written on each
            // call, also when the result is false.
            bool first = !c.firstElement;
            EXPECT_EQ(glsl::IsShaderParameterArray(c.name, std::char_traits<char>::length(c.name), c.arraySize, &first), c.result) << c.name;
            EXPECT_EQ(first, c.firstElement) << c.name;
            EXPECT_EQ(glsl::IsShaderParameterArray(c.name, std::char_traits<char>::length(c.name), c.arraySize), c.result) << c.name;
        }
    }

    TEST(GLSLUtilities, IsStructArrayUniform)
    {
        struct Case
        {
            const char* name;
            // True means only that the name has the form of a struct array; a true row with an
            // error text could not be parsed.
            bool result;
            const char* structName;
            const char* memberName;
            int index;
            const char* error;
        };
        // A name without brackets still passes when the part before the dot ends in "Array":
        // "LightArray.color" is read as index 0, while "light.color" is rejected.
        const Case cases[] = {
            {"lights[2].color", true, "lights", "color", 2, ""},
            {"lights[0].color", true, "lights", "color", 0, ""},
            {"lights[x].color", true, "-", "-", -7, "array index of struct parameter 'lights[x].color' cannot be recognized"},
            {"a[1].b[2].c", true, "-", "-", -7, "struct parameter 'a[1].b[2].c' has nested arrays"},
            {"LightArray.color", true, "LightArray", "color", 0, ""},
            {"plain", false, "-", "-", -7, ""},
            {"light.color", false, "-", "-", -7, ""},
            {"a].b", true, "-", "-", -7, "array index of struct parameter 'a].b' cannot be recognized"},
        };
        for (const Case& c : cases)
        {
            // No row parses to "-" or -7, so finding them afterwards proves that a rejected or
            // unparsable name left the outputs alone.
            core::string structName("-"), memberName("-"), error;
            int index = -7;
            EXPECT_EQ(glsl::IsStructArrayUniform(c.name, structName, memberName, index, error), c.result) << c.name;
            EXPECT_EQ(S(structName), c.structName) << c.name;
            EXPECT_EQ(S(memberName), c.memberName) << c.name;
            EXPECT_EQ(index, c.index) << c.name;
            EXPECT_EQ(S(error), c.error) << c.name;
        }
    }
}
} // namespace GLSLUtilitiesTestsFile
