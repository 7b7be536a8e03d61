/*
 * Tests the device description a provider fills in and the reading of feature values from a
 * device's state. The definition tests call the provider's operations and check the result code,
 * the stored fields and the exact warning caught by a log capture. The reading tests share
 * StateDevice, which points a device at offsets and bytes held in the same object. Usage ids tie
 * the halves together: a feature is tagged with a usage when described and found again by the id
 * hashed from that usage's text.
 */
#include "Modules/XR/XRInputDevice.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>
#include <xxhash.h>
#include <cstring>
#include <string>

namespace XRInputDeviceTestsFile
{
// The captured line without the sink's closing newline.
std::string Line(const ScopedLogCapture& log, size_t index)
{
    // at() throws when fewer lines were captured, so a missing warning fails the test instead of
    // reading past the list.
    std::string line = log.GetLines().at(index);
    while (!line.empty() && line.back() == '\n')
        line.pop_back();
    return line;
}

// Compared character for character with the logged text, so the double spaces in some of these
// messages are part of the expectation.
const char kSetNameWarning[] = "XRInput Plugin SDK: XRInputDeviceDefinition::SetName Failed. deviceName was invalid.";
const char kCustomTypeWarning[] = "XRInput Plugin SDK: XRInputDeviceDefinition::AddFeature function does not take custom feature types, please use AddCustomFeature to add a custom feature.";
const char kTypeRangeWarning[] = "XRInput Plugin SDK: XRInputDeviceDefinition::AddFeature Failed.  featureType was out of range. See ZeltoXRInputFeatureType.";
const char kFeatureNameWarning[] = "XRInput Plugin SDK: XRInputDeviceDefinition::AddFeature Failed. The name was invalid.";
const char kCustomSizeWarning[] = "XRInput Plugin SDK: XRInputDeviceDefinition::AddCustomFeature Failed.  Size was too big, max size is 128 bytes.";
const char kCustomNameWarning[] = "XRInput Plugin SDK: XRInputDeviceDefinition::AddCustomFeature Failed. The name was invalid.";

// Usage ids against XXH32 of the text with the usage seed, computed here
// by the library's streaming form so a wrong seed or an included terminator
// fails.
TEST(XRInputFeatureUsageId, TheIdIsXXH32OfTheTextWithoutTerminatorUnderTheUsageSeed)
{
    const char* const texts[] = {"", "Trigger", "Primary2DAxis", "ButtonId19"};
    for (const char* text : texts)
    {
        XXH32_state_t* state = XXH32_createState();
        XXH32_reset(state, 0x8F37154Bu);
        XXH32_update(state, text, std::strlen(text));
        const uint32_t expected = XXH32_digest(state);
        XXH32_freeState(state);
        EXPECT_EQ(expected, XRInputFeatureUsageId(text).id) << text;
        EXPECT_EQ(std::string(text), XRInputFeatureUsageId(text).content.c_str());
        // Hashing one byte more takes in the terminating zero. The result must differ, even for
        // the empty text, where it is one zero byte against no input at all.
        EXPECT_NE(XXH32(text, std::strlen(text) + 1, 0x8F37154Bu), XRInputFeatureUsageId(text).id) << text;
    }
    // Golden values: ids cross the plug-in boundary and must never drift.
    const struct
    {
        const char* text;
        uint32_t id;
    } golden[] = {{"", 0x2A9A86B7u}, {"Trigger", 0x91F5786Bu}, {"Primary2DAxis", 0x9E4372B5u}, {"ButtonId19", 0xCDD50967u}};
    // The loop above uses the same hash library on both sides, so a change in the library's own
    // result would pass there; the fixed numbers catch it.
    for (const auto& g : golden)
        EXPECT_EQ(g.id, XRInputFeatureUsageId(g.text).id) << g.text;
}

// The provider's text operations: 127 characters pass, 128 and null are
// refused with result 2, the warning and no change.
TEST(XRInputDeviceDefinition, TextsUpTo127CharactersAreAcceptedAndLongerOrNullAreRefused)
{
    // Pointers to members let one loop run the same checks on all three setters, each paired with
    // the field it writes and its own warning.
    typedef int (ZeltoXRInputDeviceDefinition::*Setter)(const char*);
    const struct
    {
        Setter set;
        core::string ZeltoXRInputDeviceDefinition::*field;
        const char* warning;
    } setters[] = {
        {&ZeltoXRInputDeviceDefinition::SetName, &ZeltoXRInputDeviceDefinition::deviceName, kSetNameWarning},
        {&ZeltoXRInputDeviceDefinition::SetManufacturer, &ZeltoXRInputDeviceDefinition::manufacturer,
         "XRInput Plugin SDK: XRInputDeviceDefinition::SetManufacturer Failed. manufacturer was invalid."},
        {&ZeltoXRInputDeviceDefinition::SetSerialNumber, &ZeltoXRInputDeviceDefinition::serialNumber,
         "XRInput Plugin SDK: XRInputDeviceDefinition::SetSerialNumber Failed. serialNumber was invalid."},
    };
    // The two lengths sit on either side of the limit: 127 is the longest text accepted and 128
    // the shortest refused.
    const std::string ok(127, 'a');
    const std::string tooLong(128, 'b');
    for (const auto& s : setters)
    {
        // A fresh definition and log capture for each setter keep the later count of two lines
        // exact: one for the long text and one for null.
        ZeltoXRInputDeviceDefinition definition;
        ScopedLogCapture log;
        EXPECT_EQ(0, (definition.*s.set)(ok.c_str()));
        EXPECT_EQ(ok, (definition.*s.field).c_str());
        EXPECT_TRUE(log.GetLines().empty());
        EXPECT_EQ(2, (definition.*s.set)(tooLong.c_str()));
        EXPECT_EQ(2, (definition.*s.set)(nullptr));
        EXPECT_EQ(ok, (definition.*s.field).c_str()) << "a refusal changes nothing";
        ASSERT_EQ(2u, log.GetLines().size());
        EXPECT_EQ(s.warning, Line(log, 0));
        EXPECT_EQ(s.warning, Line(log, 1));
    }
}

// AddFeature checks the type before the name; every refusal returns the
// invalid index, logs its own warning and adds nothing.
TEST(XRInputDeviceDefinition, AddFeatureRefusalsCheckTheTypeBeforeTheName)
{
    const std::string longName(128, 'n');
    // The second and fourth rows are wrong in both type and name, and expect the type's warning;
    // that is what proves the order of the checks. The last two rows have an acceptable type, so
    // the name's warning appears.
    const struct
    {
        const char* name;
        ZeltoXRInputFeatureType type;
        const char* warning;
    } cases[] = {
        {"Custom", 0, kCustomTypeWarning},
        {nullptr, 0, kCustomTypeWarning},
        {"Unset", 0xFFFFFFFFu, kTypeRangeWarning},
        {longName.c_str(), 0xFFFFFFFFu, kTypeRangeWarning},
        {nullptr, 1, kFeatureNameWarning},
        {longName.c_str(), 3, kFeatureNameWarning},
    };
    for (const auto& c : cases)
    {
        ZeltoXRInputDeviceDefinition definition;
        ScopedLogCapture log;
        EXPECT_EQ(kXRInputInvalidIndex, definition.AddFeature(c.name, c.type));
        EXPECT_TRUE(definition.inputFeatures.empty());
        ASSERT_EQ(1u, log.GetLines().size());
        EXPECT_EQ(c.warning, Line(log, 0));
    }
    // Values the engine does not interpret are stored unchanged.
    ZeltoXRInputDeviceDefinition definition;
    // Returned indices count up from 0 in the order of adding, and are the positions in
    // inputFeatures.
    EXPECT_EQ(0u, definition.AddFeature("Pose", 7));
    EXPECT_EQ(1u, definition.AddFeature("Trigger", 3));
    EXPECT_EQ(7u, definition.inputFeatures[0].featureType);
    EXPECT_EQ(0xFFFFFFFFu, definition.inputFeatures[1].customSize) << "a non-custom feature has no custom size";
    EXPECT_TRUE(definition.inputFeatures[1].usageHints.empty());
}

TEST(XRInputDeviceDefinition, CustomFeaturesTakeUpTo128BytesAndCheckTheSizeFirst)
{
    ZeltoXRInputDeviceDefinition definition;
    ScopedLogCapture log;
    // The limit is inclusive: 128 bytes are accepted and 129 refused. A custom feature is stored
    // with type 0, the same type AddFeature turns away.
    EXPECT_EQ(0u, definition.AddCustomFeature("Blob", 128));
    EXPECT_EQ(0u, definition.inputFeatures[0].featureType);
    EXPECT_EQ(128u, definition.inputFeatures[0].customSize);
    EXPECT_EQ(kXRInputInvalidIndex, definition.AddCustomFeature("Big", 129));
    // Both arguments are bad here and the size warning is expected; with the acceptable size 4 on
    // the next line the null name is reported instead. The log therefore reads size, size, name.
    EXPECT_EQ(kXRInputInvalidIndex, definition.AddCustomFeature(nullptr, 129));
    EXPECT_EQ(kXRInputInvalidIndex, definition.AddCustomFeature(nullptr, 4));
    EXPECT_EQ(1u, definition.inputFeatures.size());
    ASSERT_EQ(3u, log.GetLines().size());
    EXPECT_EQ(kCustomSizeWarning, Line(log, 0));
    EXPECT_EQ(kCustomSizeWarning, Line(log, 1));
    EXPECT_EQ(kCustomNameWarning, Line(log, 2));
}

TEST(XRInputDeviceDefinition, UsagesAttachOnlyToExistingFeatures)
{
    ZeltoXRInputDeviceDefinition definition;
    ScopedLogCapture log;
    EXPECT_EQ(0u, definition.AddFeatureWithUsage("Trigger", 3, "Trigger"));
    // The null name makes the feature itself fail, so "Grip" has nothing to attach to and the
    // first feature must still hold its single usage.
    EXPECT_EQ(kXRInputInvalidIndex, definition.AddFeatureWithUsage(nullptr, 1, "Grip"));
    ASSERT_EQ(1u, definition.inputFeatures.size());
    ASSERT_EQ(1u, definition.inputFeatures[0].usageHints.size()) << "a refused feature adds no usage to any feature";
    EXPECT_EQ(0, definition.AddUsageAtIndex(0, "IndexFinger"));
    // Index 1 is the first past the end, as only one feature was stored. This refusal and the null
    // usage after it return 2 without logging, which leaves the one line from the refused feature.
    EXPECT_EQ(2, definition.AddUsageAtIndex(1, "Grip"));
    EXPECT_EQ(2, definition.AddUsageAtIndex(0, nullptr));
    ASSERT_EQ(2u, definition.inputFeatures[0].usageHints.size());
    EXPECT_STREQ("IndexFinger", definition.inputFeatures[0].usageHints[1].content.c_str());
    EXPECT_EQ(1u, log.GetLines().size()) << "only the invalid name logs";
}

TEST(XRInputDeviceDefinition, CloneAndCopyCarryEveryFieldButCloneDropsTheQueryFlag)
{
    ZeltoXRInputDeviceDefinition definition;
    definition.SetName("Controller");
    definition.SetManufacturer("Maker");
    definition.SetSerialNumber("SN-1");
    definition.SetCharacteristics(0x140);
    definition.SetCanQueryForDeviceStateAtTime(true);
    // Needs more than 32 bits, so a copy that narrowed the id would give 7 and fail.
    definition.deviceId = 0x100000007ull;
    definition.AddFeatureWithUsage("Trigger", 3, "Trigger");
    ZeltoXRInputDeviceDefinition* clone = definition.Clone();
    const ZeltoXRInputDeviceDefinition copy(definition);
    // Both duplicates go through the same checks. The cast gives the two list elements one common
    // pointer type, which the braced list needs.
    for (const ZeltoXRInputDeviceDefinition* d : {static_cast<const ZeltoXRInputDeviceDefinition*>(clone), &copy})
    {
        EXPECT_STREQ("Controller", d->deviceName.c_str());
        EXPECT_STREQ("Maker", d->manufacturer.c_str());
        EXPECT_STREQ("SN-1", d->serialNumber.c_str());
        EXPECT_EQ(0x140u, d->characteristics);
        EXPECT_EQ(0x100000007ull, d->deviceId);
        ASSERT_EQ(1u, d->inputFeatures.size());
        ASSERT_EQ(1u, d->inputFeatures[0].usageHints.size());
        EXPECT_EQ(XRInputFeatureUsageId("Trigger").id, d->inputFeatures[0].usageHints[0].id);
    }
    EXPECT_FALSE(clone->canQueryForDeviceStateAtTime);
    EXPECT_TRUE(copy.canQueryForDeviceStateAtTime);
    // The caller owns what Clone returns and frees it under the kMemVR label.
    ZELTO_DELETE(clone, kMemVR);
}

// A device with a binary, a one-axis and a two-axis feature over a state
// buffer the test lays out.
struct StateDevice
{
    StateDevice()
    {
        device.AddFeatureWithUsage("Button", 1, "PrimaryButton");
        device.AddFeatureWithUsage("Trigger", 3, "Trigger");
        device.AddFeatureWithUsage("Stick", 4, "Primary2DAxis");
        device.AddUsageAtIndex(2, "Trigger");  // a second holder of Trigger
        // These fractions are exact in binary floating point, so the tests can compare the values
        // read back with plain equality.
        const float trigger = 0.75f, stick[2] = {0.25f, -0.5f};
        bytes[0] = 1;
        std::memcpy(bytes + 4, &trigger, 4);
        std::memcpy(bytes + 8, stick, 8);
        device.state.featureCount = 3;
        device.state.offsets = offsets;
        device.state.buffer = bytes;
        device.state.bufferSize = sizeof(bytes);
    }
    XRInputDevice device;
    uint32_t offsets[3] = {0, 4, 8};
    uint8_t bytes[16] = {};
};

TEST(XRInputDevice, FeaturesAreFoundByUsageAndReadOnlyWithTheirOwnType)
{
    StateDevice s;
    EXPECT_EQ(1u, s.device.FindFeatureIndexByUsage(XRInputFeatureUsageId("Trigger"))) << "the first holder wins";
    EXPECT_EQ(2u, s.device.FindFeatureIndexByUsage(XRInputFeatureUsageId("Primary2DAxis")));
    EXPECT_EQ(kXRInputInvalidIndex, s.device.FindFeatureIndexByUsage(XRInputFeatureUsageId("Grip")));
    // Equal ids are the same usage, whatever the text says.
    XRInputFeatureUsageId alias("SomethingElse");
    // The text stays "SomethingElse" while the id becomes that of "PrimaryButton", so a lookup
    // comparing texts would find nothing.
    alias.id = XRInputFeatureUsageId("PrimaryButton").id;
    EXPECT_EQ(0u, s.device.FindFeatureIndexByUsage(alias));

    EXPECT_EQ(3u, s.device.GetFeatureType(1));
    // Index 3 is one past the last feature and gives all bits set instead of a type.
    EXPECT_EQ(0xFFFFFFFFu, s.device.GetFeatureType(3));

    bool b = false;
    // The starting values differ from what the buffer holds, so a read that returned true without
    // writing would show.
    float f = -9.0f;
    Vector2f v(-9.0f, -9.0f);
    EXPECT_TRUE(s.device.TryGetFeatureValue(0, b));
    EXPECT_TRUE(b);
    EXPECT_TRUE(s.device.TryGetFeatureValue(1, f));
    EXPECT_EQ(0.75f, f);
    EXPECT_TRUE(s.device.TryGetFeatureValue(2, v));
    EXPECT_EQ(Vector2f(0.25f, -0.5f), v);

    // One variable goes through three refusals: a binary feature, a two-axis feature and an index
    // with no feature. It must keep -9 through all of them.
    float untouched = -9.0f;
    EXPECT_FALSE(s.device.TryGetFeatureValue(0, untouched)) << "a float from a binary feature";
    EXPECT_FALSE(s.device.TryGetFeatureValue(2, untouched));
    EXPECT_FALSE(s.device.TryGetFeatureValue(7, untouched));
    EXPECT_EQ(-9.0f, untouched);
}

TEST(XRInputDevice, AStateThatDoesNotCoverAFeatureReadsNothing)
{
    float f = -9.0f;
    {
        StateDevice s;
        // Offsets and bytes for the trigger are still in place, but a count of 1 covers index 0
        // alone, so feature 1 is refused.
        s.device.state.featureCount = 1;
        EXPECT_FALSE(s.device.TryGetFeatureValue(1, f));
    }
    {
        StateDevice s;
        s.device.state.buffer = nullptr;
        EXPECT_FALSE(s.device.TryGetFeatureValue(1, f));
    }
    {
        // An offset table pointing past the buffer is refused, not read.
        StateDevice s;
        // The stick needs 8 bytes, and 12 + 8 = 20 runs past the 16-byte buffer although the
        // offset itself lies inside it.
        s.offsets[2] = 12;
        Vector2f v(-9.0f, -9.0f);
        EXPECT_FALSE(s.device.TryGetFeatureValue(2, v));
        // Adding the float's 4 bytes to this offset wraps to 2 in 32-bit arithmetic, which would
        // look as if it fitted. The bounds check must not depend on such a sum.
        s.offsets[1] = 0xFFFFFFFEu;
        EXPECT_FALSE(s.device.TryGetFeatureValue(1, f));
    }
    // The same f was passed to the refused float reads in the blocks above, so this one check
    // shows that none of them wrote to it.
    EXPECT_EQ(-9.0f, f);
}
} // namespace XRInputDeviceTestsFile
