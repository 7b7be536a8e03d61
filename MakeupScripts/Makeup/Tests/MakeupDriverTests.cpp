/*
 * Checks the driver that turns a list of on/off entries into effects on a controller. At each
 * Update it compares an entry's switch with its own record of that position: a newly switched on
 * entry gets a create from the feature at that position and a finish chosen by position, and one
 * switched off loses its effect. The record also remembers failures, so a refused create is not
 * repeated each frame. Most tests use a rig with made-up templates and fakes; the later ones load
 * template files and replace the create call.
 */
#include "MakeupScripts/Makeup/MakeupDriver.h"
#include "MakeupScripts/Makeup/Tests/EffectControllerFakes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace MakeupDriverTestsFile
{
using namespace tavrin::makeup;
using effectcontrollerfakes::Rig;

// Thirty features, each of type "lips" with one element on its own
// template, and seven finishes whose names say their position.
struct DriverRig
{
    // Declared ahead of the driver, as are the two template lists: the driver keeps pointers to
    // them, so they must be built first and destroyed last.
    Rig parts;
    std::vector<FeatureTemplateData> features;
    std::vector<FinishTemplateData> finishes;
    std::vector<std::string> log;
    // When false, the driver is given no controller, as if it were not there yet.
    bool controllerReady = true;
    MakeupDriver driver{[this]() -> EffectController* { return controllerReady ? &parts.controller : nullptr; },
                        &features, &finishes, std::nullopt,
                        [this](std::string_view line) { log.emplace_back(line); }};

    DriverRig()
    {
        for (int i = 0; i < 30; ++i)
        {
            FeatureTemplateData f = Rig::Lips({{"f" + std::to_string(i), "upper"}});
            f.name = "feature" + std::to_string(i);
            features.push_back(f);
        }
        // Finish i has pipe id 50 + i, so a trace line with t56 tells that finish 6 was used.
        for (int i = 0; i < 7; ++i)
            finishes.push_back({"finish" + std::to_string(i), 0.5f, {50 + i}});
        // One entry for each feature; the driver pairs them by position.
        driver.Entries().resize(30);
    }
    void Switch(int i, bool on) { driver.Entries()[static_cast<size_t>(i)].effectActive = on; }
    // The finish templates the copy pipes were built from, in order.
    std::vector<std::string> CopyTemplates()
    {
        std::vector<std::string> used;
        // Takes three characters from the t on, such as t53. This relies on the ids having two
        // digits, as 50 to 56 do.
        for (const std::string& line : parts.trace.lines)
            if (line.rfind("copy ", 0) == 0)
                used.push_back(line.substr(line.find(" t") + 1, 3));
        return used;
    }
};

TEST(MakeupDriver, AnEmptyListDoesNothing)
{
    DriverRig rig;
    rig.driver.Entries().clear();
    rig.driver.Update();
    EXPECT_TRUE(rig.parts.trace.lines.empty());
    EXPECT_EQ(rig.parts.controller.EffectCount(), 0u);
}

// First asks the position rule directly, then confirms through the trace that Update uses it.
TEST(MakeupDriver, FinishTemplateByFeaturePosition)
{
    EXPECT_EQ(MakeupDriver::FinishIndexFor(0), 6);
    EXPECT_EQ(MakeupDriver::FinishIndexFor(11), 2);
    EXPECT_EQ(MakeupDriver::FinishIndexFor(29), 2);
    EXPECT_EQ(MakeupDriver::FinishIndexFor(5), 3);
    DriverRig rig;
    // Switched on out of order on purpose: the copies below come in list order 0, 5, 11, 29, which
    // gives finishes 6, 3, 2 and 2.
    for (int i : {0, 11, 29, 5})
        rig.Switch(i, true);
    rig.driver.Update();
    EXPECT_EQ(rig.CopyTemplates(), (std::vector<std::string>{"t56", "t53", "t52", "t52"}));
    EXPECT_EQ(rig.parts.controller.EffectCount(), 4u);
    for (int i : {0, 5, 11, 29})
    {
        EXPECT_TRUE(rig.driver.IsCreated(i));
        EXPECT_TRUE(rig.driver.IsDisplayed(i));
    }
}

// Switching off removes the effect and its root rather than hiding it, so switching on again has
// to create anew.
TEST(MakeupDriver, OnOffOnMakesANewEffect)
{
    DriverRig rig;
    rig.Switch(4, true);
    rig.driver.Update();
    rig.driver.Update(); // stays shown: nothing more is created
    ASSERT_EQ(rig.parts.controller.EffectCount(), 1u);
    rig.Switch(4, false);
    rig.driver.Update();
    EXPECT_EQ(rig.parts.controller.EffectCount(), 0u);
    EXPECT_EQ(rig.parts.pipelines.destroyedRoots.size(), 1u);
    EXPECT_FALSE(rig.driver.IsCreated(4));
    rig.Switch(4, true);
    rig.driver.Update();
    EXPECT_EQ(rig.parts.controller.EffectCount(), 1u);
    // Two roots were made: the second effect is a new one.
    int roots = 0;
    // The effect count is 1 both times and can't tell a new effect from a kept one. The fake scene
    // still lists the destroyed root, so counting objects without a parent gives 2 when a second
    // effect was built.
    for (const auto& [id, object] : rig.parts.scene.objects)
        roots += object.parent == 0 ? 1 : 0;
    EXPECT_EQ(roots, 2);
}

TEST(MakeupDriver, AFailedCreateIsNotRetriedEveryFrame)
{
    DriverRig rig;
    rig.features[3].type = "../lips"; // refused by the controller
    rig.Switch(3, true);
    rig.driver.Update();
    // Taken after the first failure; equal counts five frames later prove that the controller was
    // not asked again.
    const size_t linesAfterFirst = rig.parts.trace.lines.size();
    const size_t errorsAfterFirst = rig.parts.errors.size();
    for (int frame = 0; frame < 5; ++frame)
        rig.driver.Update();
    EXPECT_EQ(rig.parts.trace.lines.size(), linesAfterFirst);
    EXPECT_EQ(rig.parts.errors.size(), errorsAfterFirst);
    EXPECT_EQ(rig.log.size(), 1u);
    EXPECT_TRUE(rig.driver.IsFailed(3));
    // Switching it off and on, with the template mended, tries again.
    rig.features[3].type = "lips";
    rig.Switch(3, false);
    // This Update is needed between off and on. The switch is a plain flag that the driver reads
    // only in Update, so off and on again without one would look like no change and the failure
    // would stand.
    rig.driver.Update();
    rig.Switch(3, true);
    rig.driver.Update();
    EXPECT_TRUE(rig.driver.IsDisplayed(3));
    EXPECT_EQ(rig.parts.controller.EffectCount(), 1u);
}

TEST(MakeupDriver, MissingTemplatePositionsAreReportedOnce)
{
    DriverRig rig;
    // The driver points at the list itself, so it sees the shorter list at its next Update.
    rig.finishes.resize(3); // finish 3 and 6 are gone
    rig.driver.Entries().resize(40);
    rig.Switch(35, true); // no feature 35
    rig.Switch(0, true);  // needs finish 6
    rig.Switch(11, true); // finish 2 exists
    for (int frame = 0; frame < 3; ++frame)
        rig.driver.Update();
    // Two bad positions over three frames give two lines, not six: each is marked failed the first
    // time. Position 11 is not held up by them.
    EXPECT_EQ(rig.log.size(), 2u);
    EXPECT_TRUE(rig.driver.IsFailed(0));
    EXPECT_TRUE(rig.driver.IsFailed(35));
    EXPECT_TRUE(rig.driver.IsDisplayed(11));
}

TEST(MakeupDriver, WithoutAControllerNothingIsRecorded)
{
    DriverRig rig;
    rig.controllerReady = false;
    rig.Switch(2, true);
    rig.driver.Update();
    EXPECT_FALSE(rig.driver.IsCreated(2));
    // A missing controller is not a failure. Marking it as one would block the entry until it was
    // switched off and on; left unmarked, it is created by the first Update that finds a
    // controller.
    EXPECT_FALSE(rig.driver.IsFailed(2));
    rig.controllerReady = true;
    rig.driver.Update();
    EXPECT_TRUE(rig.driver.IsDisplayed(2));
}

// Clearing empties the controller but not the driver's records. The entry is still on and recorded
// as shown, so the next Update sees nothing to do and the count stays 0.
TEST(MakeupDriver, ClearLeavesTheRecordsShown)
{
    DriverRig rig;
    rig.Switch(1, true);
    rig.driver.Update();
    rig.driver.clearMakeup();
    EXPECT_EQ(rig.parts.controller.EffectCount(), 0u);
    rig.driver.Update();
    EXPECT_TRUE(rig.driver.IsDisplayed(1));
    EXPECT_EQ(rig.parts.controller.EffectCount(), 0u);
}

TEST(MakeupDriver, MutateFeatureTemplateColor)
{
    DriverRig rig;
    // The standard allows pushing a vector's own element, even when the vector has to grow. Three
    // elements show that the colour reaches them all, not just the first.
    rig.features[2].elements.push_back(rig.features[2].elements[0]);
    rig.features[2].elements.push_back(rig.features[2].elements[0]);
    const EffectColor blue{0, 0, 1, 0.75f};
    FeatureTemplateData* recoloured = rig.driver.MutateFeatureTemplateColor(2, blue);
    // The template is changed in place: the result points into the list the driver was given.
    ASSERT_EQ(recoloured, &rig.features[2]);
    for (const ElementTemplateData& element : recoloured->elements)
        EXPECT_EQ(element.color, blue);
    EXPECT_EQ(rig.driver.Entries()[2].color, blue);
    // Valid positions run from 0 to 29.
    EXPECT_EQ(rig.driver.MutateFeatureTemplateColor(30, blue), nullptr);
    // Feature 2 still exists but its entry is gone. A position needs both, and this is checked
    // before the template is touched.
    rig.driver.Entries().resize(1);
    EXPECT_EQ(rig.driver.MutateFeatureTemplateColor(2, EffectColor{1, 1, 1, 1}), nullptr);
    EXPECT_EQ(rig.features[2].elements[0].color, blue); // refused before anything changed
}
// The shipped template files, as the driver's loaders read them from the
// streaming-assets folder, drive the real controller checked against them.
TEST(MakeupDriver, LoadsTheShippedTemplatesAndDrivesWithThem)
{
    const std::string raw = std::string(TAVRIN_TEMPLATE_DATA_DIR) + "/Raw";
    // This one codec reads both files and holds their pipe texts; the references in the templates
    // mean nothing to another codec.
    JsonCommandCodec codec;
    std::string error;
    auto features = MakeupDriver::LoadFeatureTemplates(raw, codec, error);
    ASSERT_TRUE(features) << error;
    auto finishes = MakeupDriver::LoadFinishTemplates(raw, codec, error);
    ASSERT_TRUE(finishes) << error;
    // Position 0, switched on below, takes finish 6, so a shorter list would make the create fail.
    ASSERT_GE(finishes->size(), 7u);
    ASSERT_FALSE(features->empty());
    for (const FeatureTemplateData& feature : *features)
    {
        EXPECT_FALSE(feature.type.empty());
        // An unknown reference gives an empty text, so this shows that each element's pipe was
        // really kept.
        for (const ElementTemplateData& element : feature.elements)
            EXPECT_FALSE(codec.PipeText(element.pipeline).empty());
    }
    LoadedTemplates catalog(*features);
    EXPECT_TRUE(catalog.HasType((*features)[0].type));
    EXPECT_TRUE(catalog.HasArea((*features)[0].type, (*features)[0].elements[0].area));
    EXPECT_FALSE(catalog.HasArea((*features)[0].type, "elbow"));
    EXPECT_FALSE(catalog.HasType("../lipstick"));

    effectcontrollerfakes::Trace trace;
    effectcontrollerfakes::FakeScene scene(trace);
    effectcontrollerfakes::FakePipelines pipelines(trace, scene);
    effectcontrollerfakes::FakeControllables controllables(trace);
    EffectController controller(scene, pipelines, controllables, catalog, nullptr);
    // The lists live inside the optionals, and the driver keeps pointers to them, so both must
    // outlast it.
    MakeupDriver driver([&] { return &controller; }, &*features, &*finishes, std::nullopt, nullptr);
    driver.Entries().resize(features->size());
    driver.Entries()[0].effectActive = true;
    driver.Update();
    EXPECT_TRUE(driver.IsDisplayed(0));
    EXPECT_EQ(controller.EffectCount(), 1u);
}

TEST(MakeupDriver, LoadersRefuseMissingAndForeignFiles)
{
    // The process id keeps test runs going on at the same time out of each other's folder.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("makeup-driver-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "Features");
    JsonCommandCodec codec;
    std::string error;
    EXPECT_FALSE(MakeupDriver::LoadFinishTemplates(folder.string(), codec, error));
    EXPECT_NE(error.find("cannot open"), std::string::npos);
    // The unnamed stream is destroyed at the end of the statement, which closes the file before
    // the loader opens it.
    std::ofstream(folder / "Features" / "features.json") << "{\"templates\": []}";
    // The file is well-formed JSON, so it is refused for lacking the list and not for its syntax.
    EXPECT_FALSE(MakeupDriver::LoadFeatureTemplates(folder.string(), codec, error));
    EXPECT_NE(error.find("no \"repository\" list"), std::string::npos);
    std::ofstream(folder / "Features" / "features.json") << "{\"repository\": [{\"type\": \"lips\"}, 5]}";
    auto features = MakeupDriver::LoadFeatureTemplates(folder.string(), codec, error);
    ASSERT_TRUE(features) << error;
    // The entry that is not an object is skipped, as the host's reader
    // skips it: both list the same features.
    ASSERT_EQ(features->size(), 1u);
    EXPECT_EQ((*features)[0].type, "lips");
    std::error_code ignored;
    // The form with an error code does not throw, so a failed cleanup can't fail the test.
    std::filesystem::remove_all(folder, ignored);
}
} // namespace MakeupDriverTestsFile

namespace MakeupDriverTestsFile
{
// The create call given at construction runs every create the driver makes
// (the component uses it to point the pipe builder at its own codec), and
// what it returns is what the driver records.
TEST(MakeupDriver, EveryCreateGoesThroughTheGivenCreateCall)
{
    DriverRig rig;
    std::vector<std::string> calls;
    MakeupDriver driver(
        [&rig]() -> EffectController* { return &rig.parts.controller; }, &rig.features, &rig.finishes, std::nullopt,
        [](std::string_view) {},
        [&calls](EffectController& controller, const FeatureTemplateData& feature, const FinishTemplateData* finish,
                 const Box* box) {
            // The finish is a pointer and may be null; the name is added only when there is one.
            calls.push_back(feature.name + (finish ? " " + finish->name : std::string()));
            return controller.Create(feature, finish, box);
        });
    driver.Entries().resize(30);
    driver.Entries()[0].effectActive = true;
    driver.Entries()[4].effectActive = true;
    driver.Update();
    driver.Update(); // shown: no create again
    // The two Updates give one call for each entry, each with its finish chosen by position.
    EXPECT_EQ(calls, (std::vector<std::string>{"feature0 finish6", "feature4 finish3"}));
    EXPECT_TRUE(driver.IsDisplayed(0));
    EXPECT_TRUE(driver.IsDisplayed(4));
    EXPECT_EQ(rig.parts.controller.EffectCount(), 2u);

    // A create call that makes nothing is a failed create, tried once.
    MakeupDriver refusing(
        [&rig]() -> EffectController* { return &rig.parts.controller; }, &rig.features, &rig.finishes, std::nullopt,
        [](std::string_view) {},
        [](EffectController&, const FeatureTemplateData&, const FinishTemplateData*, const Box*) {
            return std::optional<EffectData>();
        });
    // Shares the controller and templates with the driver above but has its own entries and
    // records.
    refusing.Entries().resize(30);
    refusing.Entries()[1].effectActive = true;
    refusing.Update();
    // An empty result is enough to mark the entry failed; no exception or controller error is
    // involved.
    EXPECT_TRUE(refusing.IsFailed(1));
    EXPECT_FALSE(refusing.IsCreated(1));
}
} // namespace MakeupDriverTestsFile
