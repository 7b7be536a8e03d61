// The script side of the template model, read and written by the engine's
// JSON utility as the command queue and the makeup driver use it: what each
// script record keeps for absent keys, that every key is written, and that
// records cross between the host's writer and the script side's reader (and
// back) without losing or changing a value.
#include "Libraries/Plugins/iOS/Effect.h"
#include "Libraries/Plugins/iOS/TemplateRepository.h"
#include "Modules/JSONSerialize/Public/JSONUtility.h"
#include "Modules/JSONSerialize/Scripting/JSONScriptingCommands.h"
#include "Platform/Pelmar/Pelmar.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/SerializationCache.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/SerializationScriptingClasses.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/StreamedBinaryScriptingCommands.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/TransferFunctionScriptingTraits.h"
#include "Runtime/Scripting/ScriptingBackend.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

// Its own namespace: test files share translation units in unity builds.
namespace ScriptTemplateJsonTestsFile
{

namespace scripttemplatejsontests
{
class ScriptTemplateJsonTest : public ::testing::Test
{
public:
    static void SetUpTestSuite()
    {
        char pattern[] = "/tmp/tavrin-script-templates-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        Folder() = pattern;
        // The serialization tests' assembly stands in for the core module.
        std::filesystem::copy_file(SERIALIZATION_TEST_ASSEMBLY, Folder() / "ZeltoEngine.CoreModule.dll");
        std::filesystem::copy_file(TAVRIN_MAKEUP_ASSEMBLY, Folder() / "TavrinMakeup.dll");
    }
    static void TearDownTestSuite()
    {
        std::error_code ignored;
        std::filesystem::remove_all(Folder(), ignored);
    }
    static std::filesystem::path& Folder()
    {
        static std::filesystem::path folder;
        return folder;
    }

protected:
    void SetUp() override
    {
        m_Log = std::make_unique<ScopedLogCapture>();
        pelmar_set_data_dir(Folder().c_str());
        ASSERT_NE(pelmar_init("Script Template Tests"), nullptr);
        ASSERT_NE(pelmar_domain_assembly_open(pelmar_domain_get(), "ZeltoEngine.CoreModule.dll"), nullptr);
        PelmarAssembly* assembly = pelmar_domain_assembly_open(pelmar_domain_get(), "TavrinMakeup.dll");
        ASSERT_NE(assembly, nullptr);
        m_Image = pelmar_assembly_get_image(assembly);
        ScriptingBackend::Install();
        LookUpSerializationScriptingClasses();
        AddCommonTransferFunctionsToScriptingTraitsCache();
        SerializationCache::OnRuntimeInitialized();
        CreateJSONTransferFunctionScriptingTraits();
        InternalInitializeModule_JSONSerialize();
        m_Started = true;
    }
    void TearDown() override
    {
        if (m_Started)
        {
            SerializationCache::OnRuntimeUninitialized();
            ClearTransferFunctionScriptingTraitsCache();
            ClearSerializationScriptingClasses();
            ScriptingBackend::Uninstall();
        }
        pelmar_shutdown();
        m_Log.reset();
    }

    // The script class's reading of the text, written again (compact), or
    // "refused: <error>".
    std::string ReadAndWrite(const char* className, const std::string& text)
    {
        PelmarClass* klass = pelmar_class_from_name(m_Image, "", className);
        if (klass == nullptr)
            klass = pelmar_class_from_name(m_Image, "Tavrin", className);
        EXPECT_NE(klass, nullptr) << className;
        core::string json(text.c_str());
        core::string error;
        ScriptingObjectPtr object =
            JSONUtility::DeserializeObject(json, reinterpret_cast<ScriptingClassPtr>(klass), error, 0);
        if (object == nullptr)
            return "refused: " + std::string(error.c_str());
        core::string written;
        JSONUtility::SerializeObject(object, written, false, 0);
        return written.c_str();
    }

    std::unique_ptr<ScopedLogCapture> m_Log;
    PelmarImage* m_Image = nullptr;
    bool m_Started = false;
};

// Equal JSON values, numbers compared as 32-bit floats: the script side
// holds its numbers as floats and writes their exact double value
// (0.7200000286102295 for 0.72).
bool SameAsFloats(const rapidjson::Value& a, const rapidjson::Value& b)
{
    if (a.IsNumber() && b.IsNumber())
        return float(a.GetDouble()) == float(b.GetDouble());
    if (a.GetType() != b.GetType())
        return false;
    if (a.IsObject())
    {
        if (a.MemberCount() != b.MemberCount())
            return false;
        for (const auto& member : a.GetObject())
        {
            const auto other = b.FindMember(member.name);
            if (other == b.MemberEnd() || !SameAsFloats(member.value, other->value))
                return false;
        }
        return true;
    }
    if (a.IsArray())
    {
        if (a.Size() != b.Size())
            return false;
        for (rapidjson::SizeType i = 0; i < a.Size(); ++i)
            if (!SameAsFloats(a[i], b[i]))
                return false;
        return true;
    }
    return a == b;
}

::testing::AssertionResult SameJson(const std::string& actual, const std::string& expected)
{
    rapidjson::Document a;
    rapidjson::Document b;
    a.Parse(actual.c_str());
    b.Parse(expected.c_str());
    if (a.HasParseError() || b.HasParseError())
        return ::testing::AssertionFailure() << "unparsable: " << actual << " / " << expected;
    if (SameAsFloats(a, b))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "written " << actual << "\nexpected " << expected;
}

struct ReadCase
{
    const char* label;
    const char* className;
    const char* input;
    const char* expected;
};

const ReadCase kReadCases[] = {
    {"feature without keys", "FeatureTemplate", "{}", R"({"name":"","type":"","elements":[]})"},
    {"element without texture keeps it empty", "FeatureTemplate", R"({"elements":[{"name":"color"}]})",
     R"({"name":"","type":"","elements":[{"name":"color","area":"","color":{"r":0,"g":0,"b":0,"a":0},
         "pipeline":{"filters":[],"masks":[]},"useColor":false,"useTexture":false,"texture":""}]})"},
    {"finish without transparency is opaque", "FinishTemplate", R"({"name":"matte"})",
     R"({"name":"matte","transparency":1,"pipeline":{"filters":[],"masks":[]}})"},
    {"segment without keys", "FinishTemplate", R"({"transparency":0.5,"pipeline":{"filters":[{}]}})",
     R"({"name":"","transparency":0.5,"pipeline":{"filters":[{"blend":"","origin":"","preprocess":[],"postprocess":[],
         "switchLayers":false}],"masks":[]}})"},
    {"box with one corner value", "FeatureBB", R"({"boundingBox":{"x_lowerLeft":0.25}})",
     R"({"featureTemplate":{"name":"","type":"","elements":[]},
         "boundingBox":{"x_lowerLeft":0.25,"y_lowerLeft":0,"x_upperRight":1,"y_upperRight":1}})"},
    {"effect without keys", "Effect", "{}",
     R"({"id":0,"name":"","type":"","elements":[],
         "boundingBox":{"x_lowerLeft":0,"y_lowerLeft":0,"x_upperRight":1,"y_upperRight":1}})"},
    {"effect id as unsigned 32 bits", "Effect", R"({"id":4294966062})",
     R"({"id":4294966062,"name":"","type":"","elements":[],
         "boundingBox":{"x_lowerLeft":0,"y_lowerLeft":0,"x_upperRight":1,"y_upperRight":1}})"},
    {"repository without keys", "FinishTemplateRepository", "{}", R"({"repository":[]})"},
};

TEST_F(ScriptTemplateJsonTest, ScriptRecordsApplyTheAbsentKeyRules)
{
    for (const ReadCase& row : kReadCases)
        EXPECT_TRUE(SameJson(ReadAndWrite(row.className, row.input), row.expected)) << row.label;
}

TEST_F(ScriptTemplateJsonTest, EffectsAreWrittenWithEveryKeyInDeclarationOrder)
{
    const std::string written = ReadAndWrite("Effect", R"({"boundingBox":{},"elements":[{}],"type":"t","name":"n","id":3})");
    EXPECT_EQ(written.find("{\"id\":3,\"name\":\"n\",\"type\":\"t\",\"elements\":[{\"name\":\"\",\"area\":\"\",\"color\":"), 0u)
        << written;
    EXPECT_NE(written.find("\"useColor\":false,\"useTexture\":false,\"texture\":\"\"}],\"boundingBox\":"), std::string::npos)
        << written;
}

TEST_F(ScriptTemplateJsonTest, HostPayloadsCrossToTheScriptSideAndBackUnchanged)
{
    const std::shared_ptr<tavrin::FeatureTemplateRepository> features = tavrin::FeatureTemplateRepository::FromJSONString(
        R"({"repository":[{"name":"Rosé","type":"lipstick","elements":[{"name":"color","area":"lips",
            "color":{"r":0.72,"g":0.06,"b":0.12,"a":0.85},"pipeline":{"filters":[{"blend":"multiply","origin":"video",
            "preprocess":[],"postprocess":[{"name":"blur","parameters":[{"name":"radius","value":"2","type":"float"}]}],
            "switchLayers":true}],"masks":[{"name":"area","texture":"Masks"}]},"useColor":true,"useTexture":false,"texture":"video"}]}]})");
    auto finish = tavrin::FinishTemplate::FromJSONString(R"({"name":"gloss","transparency":0.8})");
    const std::string featureText = features->Get(0)->ToJSONString();
    const std::string payload = "{ \"featureTemplate\" : " + featureText + ", \"finishTemplate\" : " +
                                finish->ToJSONString() + ", \"boundingBox\" : " +
                                tavrin::BoundingBox(0.1f, 0.2f, 0.9f, 0.8f).ToJSONString() + " }";
    const std::string scriptWritten = ReadAndWrite("FeatureFinishBB", payload);
    EXPECT_TRUE(SameJson(scriptWritten, payload));

    rapidjson::Document document;
    document.Parse(scriptWritten.c_str());
    ASSERT_TRUE(document.IsObject());
    EXPECT_TRUE(SameJson(tavrin::FeatureTemplate::FromJSON(document["featureTemplate"])->ToJSONString(), featureText));
    EXPECT_EQ(float(tavrin::FinishTemplate::FromJSON(document["finishTemplate"])->transparency), 0.8f);

    // An effect the script side writes reaches the host whole.
    const std::string effect = ReadAndWrite(
        "Effect", R"({"id":4294966062,"name":"Rosé","type":"lipstick","elements":[{"name":"color","area":"lips",
                     "color":{"r":1,"g":0.5,"b":0.25,"a":1},"useColor":true}],"boundingBox":{"x_upperRight":0.5}})");
    const std::shared_ptr<tavrin::Effect> read = tavrin::Effect::FromJSONString(effect);
    EXPECT_EQ(read->GetID(), 4294966062u);
    EXPECT_EQ(read->GetName(), "Ros\xc3\xa9");
    EXPECT_EQ(read->GetBoundingBox(), (std::vector<float>{0, 0, 0.5f, 1}));
    ASSERT_EQ(read->GetElements().size(), 1u);
    EXPECT_EQ(read->GetElements()[0]->GetColor()->g, 0.5f);
    EXPECT_TRUE(SameJson(read->ToJSONString(), effect));
}

TEST_F(ScriptTemplateJsonTest, ShippedTemplateFilesReadOnTheScriptSide)
{
    for (const auto& [className, path] : {std::pair{"FeatureTemplateRepository", "/Raw/Features/features.json"},
                                          std::pair{"FinishTemplateRepository", "/Raw/Finishes/finishes.json"}})
    {
        std::ifstream file(std::string(TAVRIN_TEMPLATE_DATA_DIR) + path, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        EXPECT_TRUE(SameJson(ReadAndWrite(className, text), text)) << path;
    }
}
} // namespace scripttemplatejsontests
} // namespace ScriptTemplateJsonTestsFile
