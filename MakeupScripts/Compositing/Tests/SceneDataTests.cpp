/*
 * Checks the scene and template JSON files against the names and layer configurations the
 * compositing code uses. For each test the fixture parses the scene source again and reduces it to
 * two lookups, layer name to index and camera object name to its camera settings. The template
 * tests then load their own feature or finish file and compare it with the scene's area mask list
 * or with the reserved mask names. Paths come from build macros, and a file that cannot be opened
 * or parsed stops the test at once.
 */
#include "MakeupScripts/Compositing/CompositingNames.h"
#include "MakeupScripts/Compositing/LayerConfiguration.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

// Its own namespace: test files share translation units in unity builds.
namespace SceneDataTestsFile
{
using namespace tavrin::compositing;

// The scene the build writes into the data folder must carry what the
// compositing finds by name: the six layers and a camera object for every
// reference camera of the two layer configurations.
class SceneData : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::ifstream file(TAVRIN_DATA_FOLDER_SOURCE_FILE);
        ASSERT_TRUE(file) << TAVRIN_DATA_FOLDER_SOURCE_FILE;
        std::stringstream text;
        text << file.rdbuf();
        source.Parse(text.str().c_str());
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use the
        // maps without checking the parse again.
        ASSERT_FALSE(source.HasParseError());
        for (const auto& layer : source["layers"].GetArray())
            layers[layer["name"].GetString()] = layer["index"].GetInt();
        for (const auto& root : source["level0"].GetArray())
            Collect(root);
    }
    // Walks depth first, so a camera at any nesting level is found. Names are assumed unique: a
    // second camera object of the same name would replace the first in the map.
    void Collect(const rapidjson::Value& object)
    {
        if (object.HasMember("camera"))
            cameraObjects[object["name"].GetString()] = &object["camera"];
        if (object.HasMember("children"))
            for (const auto& child : object["children"].GetArray())
                Collect(child);
    }

    // Owns the values cameraObjects points into, so it must neither be parsed again nor changed
    // while that map is in use.
    rapidjson::Document source;
    std::map<std::string, int> layers;
    std::map<std::string, const rapidjson::Value*> cameraObjects;
};

TEST_F(SceneData, DefinesTheSixCompositingLayers)
{
    // A set folds equal indexes together, so a size of 6 proves that no two layers share one.
    std::set<int> indexes;
    for (std::string_view name : {names::kVideoLayer, names::kFilterLayer, names::kColorLayer, names::kMaskLayer,
                                  names::kBlendLayer, names::kDisplayLayer})
    {
        auto found = layers.find(std::string(name));
        ASSERT_NE(found, layers.end()) << name;
        indexes.insert(found->second);
    }
    EXPECT_EQ(indexes.size(), 6u);
}

TEST_F(SceneData, HoldsTheFifteenReferenceCamerasDisabled)
{
    // Cameras shared by several configuration keys count once here, so the 15 below is a number of
    // distinct objects, not of configurations.
    std::set<std::string> needed;
    for (const auto& [key, object] : LayerConfigurations::OrthographicOwnCameras())
        needed.emplace(object);
    needed.emplace(names::kRefSharedCamera);
    for (const auto& [key, object] : LayerConfigurations::PerspectiveCameras())
    {
        needed.emplace(object);
        auto found = cameraObjects.find(std::string(object));
        ASSERT_NE(found, cameraObjects.end()) << object;
        EXPECT_FALSE((*found->second)["orthographic"].GetBool()) << object;
    }
    EXPECT_EQ(needed.size(), 15u);
    for (const std::string& name : needed)
    {
        auto found = cameraObjects.find(name);
        ASSERT_NE(found, cameraObjects.end()) << name;
        EXPECT_FALSE((*found->second)["enabled"].GetBool()) << name;
    }
}
TEST_F(SceneData, AreaMasksCoverEveryElementOfTheFeatureTemplates)
{
    // Holds every folder combined with every mask pair, as "folder/type/area". Two folders and
    // three pairs give six entries. The check runs one way: a written mask that no template uses
    // goes unreported.
    std::set<std::string> written;
    const rapidjson::Value& masks = source["areaMasks"];
    for (const auto& folder : masks["folders"].GetArray())
        for (const auto& pair : masks["masks"].GetArray())
            written.insert(std::string(folder.GetString()) + "/" + pair[0].GetString() + "/" + pair[1].GetString());

    std::ifstream file(TAVRIN_FEATURES_FILE);
    ASSERT_TRUE(file) << TAVRIN_FEATURES_FILE;
    std::stringstream text;
    text << file.rdbuf();
    rapidjson::Document features;
    features.Parse(text.str().c_str());
    ASSERT_FALSE(features.HasParseError());
    const std::string textures(names::kTexturesFolder);
    size_t checked = 0;
    for (const auto& feature : features["repository"].GetArray())
    {
        const std::string type = feature["type"].GetString();
        for (const auto& element : feature["elements"].GetArray())
        {
            const std::string area = element["area"].GetString();
            // The area mask every pipe loads, and each template mask.
            EXPECT_TRUE(written.count(textures + "/" + std::string(names::kAreaFolder) + "/" + type + "/" + area))
                << type << " " << area;
            for (const auto& mask : element["pipeline"]["masks"].GetArray())
            {
                const std::string name = mask["name"].GetString();
                EXPECT_TRUE(written.count(textures + "/" + mask["texture"].GetString() + "/" + type + "/" + area))
                    << type << " " << area << " " << name;
                // Every pipe makes these itself: a template mask of the same
                // name is refused with an error each time the effect is built.
                for (std::string_view own : {names::kAreaMask, names::kShapeMask, names::kBlankMask})
                    EXPECT_NE(name, own) << type << " " << area;
            }
            // Counting the elements keeps an empty repository from passing without a single check.
            ++checked;
        }
    }
    EXPECT_GT(checked, 0u);
}

// A finish's pipe is built like an element's: its template masks must not
// take the names of the masks every pipe makes itself.
TEST_F(SceneData, FinishTemplatesNameNoBuiltInMask)
{
    std::ifstream file(TAVRIN_FINISHES_FILE);
    ASSERT_TRUE(file) << TAVRIN_FINISHES_FILE;
    std::stringstream text;
    text << file.rdbuf();
    rapidjson::Document finishes;
    finishes.Parse(text.str().c_str());
    ASSERT_FALSE(finishes.HasParseError());
    size_t checked = 0;
    for (const auto& finish : finishes["repository"].GetArray())
    {
        // Compared as std::string against string_view, so the text decides and not the pointer.
        for (const auto& mask : finish["pipeline"]["masks"].GetArray())
            for (std::string_view own : {names::kAreaMask, names::kShapeMask, names::kBlankMask})
                EXPECT_NE(std::string(mask["name"].GetString()), own) << finish["name"].GetString();
        ++checked;
    }
    EXPECT_GT(checked, 0u);
}
} // namespace SceneDataTestsFile
