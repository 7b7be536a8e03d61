// JSON forms of curves, gradients (the current and the version-1 form),
// rectangle offsets and GUI styles.
#include "Modules/IMGUI/GUIStyle.h"
#include "Modules/JSONSerialize/Tests/JSONTestSupport.h"
#include "Runtime/Math/AnimationCurve.h"
#include "Runtime/Math/Gradient.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace JSONNativeClassTestsFile
{

using namespace jsontest;

namespace
{
    // Keys go in through Assign as one range, and the calls here list them in ascending time.
    AnimationCurve MakeCurve(std::initializer_list<AnimationCurve::Keyframe> keys)
    {
        AnimationCurve curve;
        curve.Assign(keys.begin(), keys.end());
        return curve;
    }

    // The compact text of Keyframe(0, 1). The two weights are a third held as a float: widened to
    // double for printing, it shows the digits 0.3333333432674408 rather than 0.3333333333333333.
    const char* const kDefaultKey =
        "{\"serializedVersion\":\"3\",\"time\":0.0,\"value\":1.0,\"inSlope\":0.0,\"outSlope\":0.0,\"weightedMode\":0,"
        "\"inWeight\":0.3333333432674408,\"outWeight\":0.3333333432674408}";
}

// Compares whole texts, so member order, number format and the version written as a string are all
// fixed by this test. The second case differs from the first only by the one key inside m_Curve.
TEST(JSONAnimationCurve, WrittenForm)
{
    EXPECT_EQ("{\"v\":{\"serializedVersion\":\"2\",\"m_Curve\":[],\"m_PreInfinity\":2,\"m_PostInfinity\":2,\"m_RotationOrder\":4}}",
              WriteMember(AnimationCurve()));
    EXPECT_EQ(std::string("{\"v\":{\"serializedVersion\":\"2\",\"m_Curve\":[") + kDefaultKey +
                  "],\"m_PreInfinity\":2,\"m_PostInfinity\":2,\"m_RotationOrder\":4}}",
              WriteMember(MakeCurve({AnimationCurve::Keyframe(0, 1)})));
}

// Every field of key b and both wrap modes are set by hand, and the read starts from a default
// curve, so a value lost on the way makes the comparison fail. The two wrap modes differ from each
// other, which also exposes a swap of the two ends.
TEST(JSONAnimationCurve, RoundTrip)
{
    AnimationCurve::Keyframe a(0, 1), b(0.5f, -2), c(2, 3);
    b.inSlope = 0.25f;
    b.outSlope = -4;
    b.weightedMode = kBothWeighted;
    b.inWeight = 0.1f;
    b.outWeight = 0.9f;
    AnimationCurve source = MakeCurve({a, b, c});
    source.SetPreInfinity(kInternalWrapModePingPong);
    source.SetPostInfinity(kInternalWrapModeRepeat);
    source.SetRotationOrder(math::kOrderXYZ);
    // The last argument asks for the indented form, so this also shows that the reader accepts
    // line breaks and spaces between tokens.
    const AnimationCurve back = ReadMember<AnimationCurve>(WriteMember(source, kNoTransferFlags, true), AnimationCurve());
    EXPECT_TRUE(source == back);
}

TEST(JSONAnimationCurve, KeyframesFollowTheContainerRules)
{
    // The starting value for each read below: ReadMember begins from it, so whatever the JSON
    // leaves alone shows up as one of these two keys.
    const AnimationCurve two = MakeCurve({AnimationCurve::Keyframe(0, 1), AnimationCurve::Keyframe(1, 2)});
    // A null array is an order to empty the container, not a missing member; the two keys must go.
    EXPECT_EQ(0, ReadMember<AnimationCurve>("{\"v\":{\"m_Curve\":null}}", two).GetKeyCount());
    // Keys added by the read start as new keyframes: weights 1/3.
    const AnimationCurve grown = ReadMember<AnimationCurve>("{\"v\":{\"m_Curve\":[{},{},{\"time\":5}]}}", two);
    ASSERT_EQ(3, grown.GetKeyCount());
    EXPECT_EQ(1.0f, grown.GetKey(1).time) << "existing keys keep what the JSON lacks";
    EXPECT_EQ(5.0f, grown.GetKey(2).time);
    // The last existing key has value 2, so a 0 here shows that the added key was not cloned from
    // its neighbour.
    EXPECT_EQ(0.0f, grown.GetKey(2).value);
    EXPECT_EQ(kDefaultWeight, grown.GetKey(2).inWeight);
    EXPECT_EQ(kDefaultWeight, grown.GetKey(2).outWeight);

    ScopedLogCapture log;
    // The number 7 cannot become a key array, so the keys stay and a message is logged. The
    // refusal is local to that member: m_PostInfinity after it is still read.
    const AnimationCurve kept = ReadMember<AnimationCurve>("{\"v\":{\"m_Curve\":7,\"m_PostInfinity\":0}}", two);
    EXPECT_TRUE(log.Contains("Unexpected node type."));
    EXPECT_EQ(2, kept.GetKeyCount());
    EXPECT_EQ(0, kept.GetPostInfinity());
    EXPECT_EQ(kInternalWrapModeClamp, kept.GetPreInfinity()) << "a missing member keeps the curve's value";
}

TEST(JSONAnimationCurve, ReadingInvalidatesTheEvaluationCache)
{
    AnimationCurve curve = MakeCurve({AnimationCurve::Keyframe(0, 0), AnimationCurve::Keyframe(1, 1)});
    // This call comes before the read on purpose: it gives the curve a chance to cache the segment
    // between the two keys. Halfway with flat slopes the value is 0.5.
    EXPECT_FLOAT_EQ(0.5f, curve.Evaluate(0.5f));
    JSONRead reader("{\"c\":{\"m_Curve\":[{\"time\":0,\"value\":10},{\"time\":1,\"value\":10}]}}", kTransferInMemory);
    // Reads into the very object that was evaluated, which a helper returning a new value would
    // not show.
    reader.Transfer(curve, "c");
    // Both keys now hold 10 and keep their zero slopes, so the curve is flat. A segment left over
    // from the first evaluation would still give 0.5.
    EXPECT_FLOAT_EQ(10.0f, curve.Evaluate(0.5f));
}

namespace
{
    // A gradient that differs from the default in colours, inner times, mode and colour key count.
    // Times run from 0 to 65535; the first colour and alpha times are left at their default of 0.
    Gradient ThreeKeyGradient()
    {
        Gradient g;
        g.SetNumColorKeys(3);
        g.SetNumAlphaKeys(2);
        g.GetKey(0) = ColorRGBAf(1, 0, 0, 1);
        g.GetKey(1) = ColorRGBAf(0, 1, 0, 0.5f);
        g.GetKey(2) = ColorRGBAf(0, 0, 1, 0.25f);
        g.GetColorTime(1) = 30000;
        g.GetColorTime(2) = 65535;
        g.GetAlphaTime(1) = 40000;
        g.SetMode(1);
        return g;
    }
}

TEST(JSONGradient, WrittenFormOrder)
{
    const std::string text = WriteMember(Gradient());
    // Position 0 means the text starts with this fragment. All eight key slots are written
    // whatever the counts say: a default gradient uses two, and key2 onwards are zeros.
    EXPECT_EQ(0u, text.find("{\"v\":{\"serializedVersion\":\"2\",\"key0\":{\"r\":1.0,\"g\":1.0,\"b\":1.0,\"a\":1.0},"
                            "\"key1\":{\"r\":1.0,\"g\":1.0,\"b\":1.0,\"a\":1.0},\"key2\":{\"r\":0.0,\"g\":0.0,\"b\":0.0,\"a\":0.0},"));
    EXPECT_NE(std::string::npos, text.find("\"key7\":{\"r\":0.0,\"g\":0.0,\"b\":0.0,\"a\":0.0},\"ctime0\":0,\"ctime1\":65535,\"ctime2\":0,"));
    EXPECT_NE(std::string::npos, text.find("\"ctime7\":0,\"atime0\":0,\"atime1\":65535,"));
    EXPECT_NE(std::string::npos, text.find("\"atime7\":0,\"m_Mode\":0,\"m_NumColorKeys\":2,\"m_NumAlphaKeys\":2}}"));
}

TEST(JSONGradient, RoundTripKeepsKeysTimesModeAndCounts)
{
    const Gradient source = ThreeKeyGradient();
    EXPECT_TRUE(source == ReadMember<Gradient>(WriteMember(source), Gradient()));
    // The default gradient follows the three-key one, so anything carried over from the first
    // element to the second would show.
    const std::vector<Gradient> list = {source, Gradient()};
    const std::vector<Gradient> back = ReadMember<std::vector<Gradient> >(WriteMember(list), {});
    ASSERT_EQ(2u, back.size());
    EXPECT_TRUE(source == back[0]);
    EXPECT_TRUE(Gradient() == back[1]);
}

TEST(JSONGradient, VersionOneKeysAreFourBytes)
{
    Gradient start = ThreeKeyGradient();
    // Without a serializedVersion the value counts as version 1, whose channels run from 0 to 255:
    // 51 becomes 51/255 = 0.2, and 300 is cut to 255 and becomes 1.
    const Gradient g = ReadMember<Gradient>("{\"v\":{\"key0\":{\"r\":255,\"g\":0,\"b\":0,\"a\":255},\"key2\":{\"r\":0,\"g\":51,\"b\":300,\"a\":0}}}", start);
    EXPECT_EQ(ColorRGBAf(1, 0, 0, 1), g.GetKey(0));
    EXPECT_EQ(start.GetKey(1), g.GetKey(1)) << "a key without its member keeps its value";
    EXPECT_FLOAT_EQ(0.2f, g.GetKey(2).g);
    EXPECT_EQ(1.0f, g.GetKey(2).b) << "channels saturate at 255";
    // A float key under version 1 is read as bytes: 0.5 truncates to 0.
    const Gradient f = ReadMember<Gradient>("{\"v\":{\"key0\":{\"r\":0.5,\"g\":1,\"b\":1,\"a\":1}}}", Gradient());
    EXPECT_EQ(0.0f, f.GetKey(0).r);
    EXPECT_FLOAT_EQ(1.0f / 255.0f, f.GetKey(0).g);
}

TEST(JSONGradient, TooFewKeysAreCompletedAfterReading)
{
    const Gradient g = ReadMember<Gradient>(
        "{\"v\":{\"serializedVersion\":\"2\",\"key0\":{\"r\":0.5,\"g\":0.25,\"b\":0.125,\"a\":0.75},\"m_NumColorKeys\":1,"
        "\"m_NumAlphaKeys\":0,\"ctime0\":100,\"atime0\":200}}", ThreeKeyGradient());
    // The JSON asks for one colour key and no alpha key, but a gradient holds at least two of each
    // after reading.
    EXPECT_EQ(2, g.GetNumColorKeys());
    EXPECT_EQ(2, g.GetNumAlphaKeys());
    Gradient copy = g;
    // The second key takes over the colour and alpha of key0; the green (0, 1, 0, 0.5) it had in
    // the starting gradient is gone.
    EXPECT_EQ(0.5f, copy.GetKey(1).r);
    EXPECT_EQ(0.125f, copy.GetKey(1).b);
    EXPECT_EQ(0.75f, copy.GetKey(1).a);
    EXPECT_EQ(0, copy.GetColorTime(0));
    // Completion sets the pair to the full range: neither the 100 from the JSON nor the 30000 of
    // the starting gradient survives. The alpha times go the same way, from 200 and 40000 to 0 and
    // 65535.
    EXPECT_EQ(65535, copy.GetColorTime(1));
    EXPECT_EQ(0, copy.GetAlphaTime(0));
    EXPECT_EQ(65535, copy.GetAlphaTime(1));
}

TEST(JSONRectOffset, FormAndReading)
{
    EXPECT_EQ("{\"v\":{\"m_Left\":1,\"m_Right\":-2,\"m_Top\":3,\"m_Bottom\":4}}", WriteMember(RectOffset(1, -2, 3, 4)));
    // The text "7" is converted and 9.5 truncates to 9, while the right and bottom sides, absent
    // from the JSON, keep 2 and 4.
    EXPECT_EQ(RectOffset(7, 2, 9, 4), ReadMember<RectOffset>("{\"v\":{\"m_Left\":\"7\",\"m_Top\":9.5}}", RectOffset(1, 2, 3, 4)));
}

namespace
{
    // One untouched style state: the null reference, written as instanceID 0, and opaque black
    // text.
    std::string DefaultState()
    {
        return "{\"m_Background\":{\"instanceID\":0},\"m_TextColor\":{\"r\":0.0,\"g\":0.0,\"b\":0.0,\"a\":1.0}}";
    }
}

TEST(JSONGUIStyle, DefaultStyleWrittenForm)
{
    // The array order is the order the members must be written in, since the whole text is
    // compared.
    const char* const states[] = {"m_Normal", "m_Hover", "m_Active", "m_Focused", "m_OnNormal", "m_OnHover", "m_OnActive", "m_OnFocused"};
    std::string expected = "{\"m_Name\":\"\",";
    for (const char* state : states)
        expected += std::string("\"") + state + "\":" + DefaultState() + ",";
    const std::string offset = "{\"m_Left\":0,\"m_Right\":0,\"m_Top\":0,\"m_Bottom\":0}";
    expected += "\"m_Border\":" + offset + ",\"m_Margin\":" + offset + ",\"m_Padding\":" + offset + ",\"m_Overflow\":" + offset + ",";
    expected += "\"m_Font\":{\"instanceID\":0},\"m_FontSize\":0,\"m_FontStyle\":0,\"m_Alignment\":0,\"m_WordWrap\":false,"
                "\"m_RichText\":true,\"m_TextClipping\":0,\"m_ImagePosition\":0,\"m_ContentOffset\":{\"x\":0.0,\"y\":0.0},"
                "\"m_FixedWidth\":0.0,\"m_FixedHeight\":0.0,\"m_StretchWidth\":true,\"m_StretchHeight\":false}";
    // WriteRoot puts the members directly in the outermost object, without the "v" wrapper of
    // WriteMember.
    EXPECT_EQ(expected, WriteRoot(GUIStyle()));
}

TEST(JSONGUIStyle, RoundTripAndReferenceForm)
{
    GUIStyle source;
    source.name = "button";
    source.states[GUIStyle::kHover].background.instanceID = 42;
    source.states[GUIStyle::kOnFocused].textColor = ColorRGBAf(0.5f, 0.25f, 1, 0.75f);
    source.padding = RectOffset(1, 2, 3, 4);
    source.font.instanceID = -7;
    source.fontSize = 14;
    source.wordWrap = true;
    source.richText = false;
    source.contentOffset = Vector2f(1.5f, -2);
    source.fixedHeight = 20;
    source.stretchWidth = false;
    source.stretchHeight = true;
    const std::string text = WriteMember(source, kNoTransferFlags, true);
    // Four spaces per level: instanceID is three levels deep and gets twelve, its closing brace
    // eight.
    EXPECT_NE(std::string::npos, text.find("\"m_Font\": {\n            \"instanceID\": -7\n        }"));
    EXPECT_TRUE(source == ReadMember<GUIStyle>(text, GUIStyle()));

    // A reference object without "instanceID" is the null reference; an
    // absent reference member keeps the one held.
    GUIStyle start;
    start.font.instanceID = 5;
    start.states[0].background.instanceID = 6;
    // The empty m_Font object clears 5 to 0, while m_Normal has no m_Background and so keeps 6.
    // The colour names only r, so the other channels stay at the default 0, 0 and 1.
    const GUIStyle read = ReadMember<GUIStyle>("{\"v\":{\"m_Font\":{},\"m_Normal\":{\"m_TextColor\":{\"r\":1}}}}", start);
    EXPECT_EQ(0, read.font.instanceID);
    EXPECT_EQ(6, read.states[0].background.instanceID);
    EXPECT_EQ(ColorRGBAf(1, 0, 0, 1), read.states[0].textColor);
}
} // namespace JSONNativeClassTestsFile
