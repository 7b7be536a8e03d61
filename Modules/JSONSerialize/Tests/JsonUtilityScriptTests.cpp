// ZeltoEngine.JsonUtility called from script code after the engine's own
// start-up: the script runtime started the engine's way (every internal call
// of the list registered first), the module manager loaded and initialised,
// and the script manager woken over a data folder holding the core module,
// the JSON module's script assembly and an assembly of template-like test
// classes whose script code calls the utility.
#include "Modules/JSONSerialize/Public/JSONSerializeModule.h"
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/Modules/ModuleManager.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/TransferFunctionScriptingTraits.h"
#include "Runtime/Scripting/Bindings/InternalCallWrappers.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Scripting/ScriptingObjectWrapper.h"
#include "Runtime/Scripting/Tests/MonoStartupTestFixture.h"

#include "Platform/Pelmar/Pelmar.h"
#include "Platform/Pelmar/ScriptException.h"

#include <cstring>
#include <initializer_list>
#include <string>

// Its own namespace: test files share translation units in unity builds.
namespace JsonUtilityScriptTestsFile
{

namespace
{
constexpr const char kTestScripts[] = "JsonUtilityTestScripts.dll";

class JsonUtilityScriptTest : public monotest::MonoStartupTest
{
public:
    static void SetUpTestSuite()
    {
        // The serialization tests' assembly stands in for the core module:
        // it holds the engine-object bases and value types.
        MakeBundle(SERIALIZATION_TEST_ASSEMBLY);
        std::filesystem::copy_file(JSON_SERIALIZE_MODULE_ASSEMBLY, Managed() / "ZeltoEngine.JSONSerializeModule.dll");
        std::filesystem::copy_file(JSON_UTILITY_TEST_SCRIPTS, Managed() / kTestScripts);
    }

protected:
    void SetUp() override
    {
        MonoStartupTest::SetUp();
        // The module manager loads once per process; the runtime's
        // registrars start for each test and are cleaned up after it.
        InitializeEngineModules();
        RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
        Boot({"ZeltoEngine.dll", "ZeltoEngine.CoreModule.dll", "ZeltoEngine.JSONSerializeModule.dll", kTestScripts}, {1, 2, 2, 0});
        m_Probe = TestClass("JsonProbe");
        ASSERT_NE(m_Probe, nullptr);
        // The native test asset's wrappers are of the test texture class.
        Scripting::SetScriptingWrapperClassForNativeType(TypeOf<TestAsset>(),
                                                         reinterpret_cast<ScriptingClassPtr>(TestClass("TestTexture")));
    }
    void TearDown() override
    {
        Scripting::SetScriptingWrapperClassForNativeType(TypeOf<TestAsset>(), nullptr);
        DestroyManager();
        CleanupEngineModules();
        MonoStartupTest::TearDown();
    }

    PelmarClass* TestClass(const char* name) const
    {
        return reinterpret_cast<PelmarClass*>(m_Manager->GetScriptingClass(kTestScripts, "Tavrin.Tests.Json", name));
    }
    static PelmarObject* SystemTypeOf(PelmarClass* klass) { return pelmar_type_get_object(pelmar_class_get_type(klass)); }
    static PelmarString* Text(const char* text) { return text != nullptr ? pelmar_string_new_wrapper(text) : nullptr; }
    static std::string Utf8(PelmarObject* string)
    {
        if (string == nullptr)
            return "(null)";
        char* text = pelmar_string_to_utf8(reinterpret_cast<PelmarString*>(string));
        std::string result(text);
        pelmar_free(text);
        return result;
    }

    // Calls a static method of the probe; a raised exception lands in m_Thrown.
    PelmarObject* Call(const char* method, std::initializer_list<void*> arguments)
    {
        PelmarMethod* found = pelmar_class_get_method_from_name(m_Probe, method, int(arguments.size()));
        EXPECT_NE(found, nullptr) << method;
        if (found == nullptr)
            return nullptr;
        return pelmar_runtime_invoke(found, nullptr, const_cast<void**>(arguments.begin()), &m_Thrown);
    }
    std::string ToJson(PelmarObject* obj, bool prettyPrint = false)
    {
        return Utf8(Call("ToJson", {obj, &prettyPrint}));
    }
    PelmarObject* Read(const char* json, PelmarClass* klass)
    {
        return Call("Read", {Text(json), klass != nullptr ? SystemTypeOf(klass) : nullptr});
    }

    // The thrown exception as "<class>: <message>", "" for none; cleared.
    std::string Thrown()
    {
        if (m_Thrown == nullptr)
            return "";
        ScriptingExceptionPtr exception(reinterpret_cast<ScriptingObjectPtr>(m_Thrown));
        Scripting::StackTraceInfo info;
        scripting_stack_trace_info_for(exception, info);
        const std::string result = std::string(pelmar_class_get_name(pelmar_object_get_class(m_Thrown))) + ": " + info.message.c_str();
        m_Thrown = nullptr;
        return result;
    }
    // A string field of the exception whose name ends with the given text.
    static std::string StringField(PelmarObject* object, const char* nameEnd)
    {
        for (PelmarClass* klass = pelmar_object_get_class(object); klass != nullptr; klass = pelmar_class_get_parent(klass))
        {
            void* iter = nullptr;
            while (PelmarField* field = pelmar_class_get_fields(klass, &iter))
            {
                const std::string name = pelmar_field_get_name(field);
                if (name.size() >= std::strlen(nameEnd) && name.compare(name.size() - std::strlen(nameEnd), std::string::npos, nameEnd) == 0)
                {
                    PelmarObject* value = nullptr;
                    std::memcpy(&value, reinterpret_cast<char*>(object) + pelmar_field_get_offset(field), sizeof(value));
                    return Utf8(value);
                }
            }
        }
        return "(no field)";
    }
    template<class T>
    static T Field(PelmarObject* object, const char* name)
    {
        PelmarField* field = pelmar_class_get_field_from_name(pelmar_object_get_class(object), name);
        EXPECT_NE(field, nullptr) << name;
        T value{};
        if (field != nullptr)
            std::memcpy(&value, reinterpret_cast<char*>(object) + pelmar_field_get_offset(field), sizeof(T));
        return value;
    }

    PelmarClass* m_Probe = nullptr;
    PelmarObject* m_Thrown = nullptr;

private:
    RegisterRuntimeInitializeAndCleanup::ScopedStartedRegistrarsKept m_StartedRegistrarsKept;
};

// A lip template: two layers, each with a list of colour stops (structs
// with an enum), a name, a blend mode and an engine-object reference.
std::string TemplateText(int32_t textureID)
{
    const std::string texture = "{\"m_FileID\":" + std::to_string(textureID) + ",\"m_PathID\":0}";
    return "{\"id\":\"lips-gloss\",\"version\":7,\"layers\":["
           "{\"name\":\"base \\\"matte\\\"\",\"blend\":1,\"opacity\":0.75,\"stops\":[{\"position\":0.0,\"weight\":1,\"blend\":0},"
           "{\"position\":0.5,\"weight\":2,\"blend\":2}],\"texture\":" + texture + "},"
           "{\"name\":\"shine\",\"blend\":2,\"opacity\":1.0,\"stops\":[],\"texture\":{\"m_FileID\":0,\"m_PathID\":0}}],"
           "\"tags\":[\"lips\",\"gloss\"]}";
}

TEST_F(JsonUtilityScriptTest, StartUpBindsTheCallsAndInitialisesTheModule)
{
    EXPECT_TRUE(IsModuleInitialized_JSONSerialize());
    EXPECT_TRUE(IsJSONSerializeFrameInitialized());
    EXPECT_EQ(pelmar_codegen_resolve_icall("ZeltoEngine.JsonUtility::ToJsonInternal(System.Object,System.Boolean)"),
              reinterpret_cast<void*>(&JsonUtility_CUSTOM_ToJsonInternal));
    EXPECT_EQ(pelmar_codegen_resolve_icall("ZeltoEngine.JsonUtility::FromJsonInternal(System.String,System.Object,System.Type)"),
              reinterpret_cast<void*>(&JsonUtility_CUSTOM_FromJsonInternal));
    // The waking script manager made both JSON command tables.
    EXPECT_NE(GetScriptingTraitsForTransferType(kTransferTypeJSONRead), nullptr);
    EXPECT_NE(GetScriptingTraitsForTransferType(kTransferTypeJSONWrite), nullptr);

    PelmarObject* effect = Read("{\"id\":\"x\"}", TestClass("EffectTemplate"));
    EXPECT_EQ(Thrown(), "");
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(ToJson(effect), "{\"id\":\"x\",\"version\":3,\"layers\":[],\"tags\":[]}");
    EXPECT_EQ(Thrown(), "");
}

TEST_F(JsonUtilityScriptTest, TemplateRoundTripsThroughScriptCode)
{
    TestAsset* asset = Object::Produce<TestAsset>();
    ASSERT_NE(Scripting::ScriptingWrapperFor(asset), nullptr);
    const std::string text = TemplateText(asset->GetInstanceID());

    PelmarObject* effect = Call("ReadTemplate", {Text(text.c_str())});  // the generic form
    ASSERT_EQ(Thrown(), "");
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(Utf8(Field<PelmarObject*>(effect, "id")), "lips-gloss");
    EXPECT_EQ(Field<int32_t>(effect, "version"), 7);
    // Every value, nested ones included, comes back in the written text.
    EXPECT_EQ(ToJson(effect), text);
    EXPECT_EQ(Thrown(), "");
    const std::string pretty = ToJson(effect, true);
    EXPECT_EQ(pretty.rfind("{\n    \"id\": \"lips-gloss\",\n    \"version\": 7,\n    \"layers\": [\n        {\n", 0), 0u) << pretty;

    PelmarObject* renamed = Call("RenameAndWrite", {Text(text.c_str()), Text("lips-satin")});
    ASSERT_EQ(Thrown(), "");
    EXPECT_EQ(Utf8(renamed), "{\"id\":\"lips-satin\"" + text.substr(text.find(",\"version\"")));

    // A reference to an object that is gone reads as none.
    const std::string gone = TemplateText(asset->GetInstanceID());
    DestroySingleObject(asset);
    PelmarObject* orphan = Call("ReadTemplate", {Text(gone.c_str())});
    ASSERT_EQ(Thrown(), "");
    EXPECT_NE(ToJson(orphan).find("\"texture\":{\"m_FileID\":0,\"m_PathID\":0}},{"), std::string::npos) << ToJson(orphan);
}

TEST_F(JsonUtilityScriptTest, GenericFormCreatesStructs)
{
    PelmarObject* boxed = Call("ReadStop", {Text("{\"position\":0.25,\"weight\":4,\"blend\":2}")});
    ASSERT_EQ(Thrown(), "");
    ASSERT_NE(boxed, nullptr);
    struct Stop
    {
        float position;
        int32_t weight;
        int32_t blend;
    } stop;
    std::memcpy(&stop, pelmar_object_unbox(boxed), sizeof(stop));
    EXPECT_EQ(stop.position, 0.25f);
    EXPECT_EQ(stop.weight, 4);
    EXPECT_EQ(stop.blend, 2);
    EXPECT_EQ(ToJson(boxed), "{\"position\":0.25,\"weight\":4,\"blend\":2}");
}

TEST_F(JsonUtilityScriptTest, ArgumentsAreCheckedBeforeTheEngineIsCalled)
{
    PelmarClass* effect = TestClass("EffectTemplate");
    struct Case
    {
        const char* json;
        PelmarClass* type;
        std::string thrown;  // "" when the call returns null
    };
    const Case cases[] = {
        {nullptr, effect, ""},
        {"", effect, ""},
        {"", nullptr, ""},  // empty text: the type is not looked at
        {"", TestClass("AbstractTemplate"), ""},
        {"{}", nullptr, "ArgumentNullException: Value cannot be null."},
        {"{}", TestClass("AbstractTemplate"), "ArgumentException: Cannot create an instance of type 'AbstractTemplate' from JSON"},
        {"{}", TestClass("ITemplate"), "ArgumentException: Cannot create an instance of type 'ITemplate' from JSON"},
        {"{}", TestClass("TemplateBehaviour"), "ArgumentException: Cannot create an instance of type 'TemplateBehaviour' from JSON"},
        {"   ", effect, "ArgumentException: JSON parse error: The document is empty."},
        {"{}{}", effect, "ArgumentException: JSON parse error: The document root must not follow by other values."},
        {"{\"id\":\"\\u12G4\"}", effect, "ArgumentException: JSON parse error: Incorrect hex digit after \\u escape in string."},
        {"[]", effect, "ArgumentException: JSON must represent an object type."},
        {"\"text\"", effect, "ArgumentException: JSON must represent an object type."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.json != nullptr ? c.json : "(null)");
        SCOPED_TRACE(c.type != nullptr ? pelmar_class_get_name(c.type) : "(no type)");
        EXPECT_EQ(Read(c.json, c.type), nullptr);
        PelmarObject* thrown = m_Thrown;
        const std::string text = Thrown();
        EXPECT_EQ(text.substr(0, c.thrown.size()), c.thrown);
        EXPECT_EQ(text.empty(), c.thrown.empty()) << text;
        if (c.type == nullptr && !c.thrown.empty())
        {
            EXPECT_EQ(StringField(thrown, "aramName"), "type");
        }
    }

    // An empty object gives a new instance with its constructor's values.
    PelmarObject* fresh = Read("{}", effect);
    ASSERT_EQ(Thrown(), "");
    EXPECT_EQ(Field<int32_t>(fresh, "version"), 3);
}

TEST_F(JsonUtilityScriptTest, ToJsonRefusesEngineObjectsOtherThanBehavioursAndScriptableObjects)
{
    EXPECT_EQ(ToJson(nullptr), "");
    EXPECT_EQ(ToJson(nullptr, true), "");
    EXPECT_EQ(Thrown(), "");

    TestAsset* asset = Object::Produce<TestAsset>();
    PelmarObject* wrapper = reinterpret_cast<PelmarObject*>(Scripting::ScriptingWrapperFor(asset));
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(ToJson(wrapper), "(null)");
    const std::string refused = Thrown();
    EXPECT_EQ(refused.rfind("ArgumentException: JsonUtility.ToJson cannot write the engine object of type '", 0), 0u) << refused;
    DestroySingleObject(asset);

    PelmarObject* behaviour = pelmar_object_new(TestClass("TemplateBehaviour"));
    EXPECT_EQ(ToJson(behaviour), "{\"strength\":0}");
    EXPECT_EQ(Thrown(), "");

    // The binding itself refuses null, naming its parameter.
    PelmarObject* exception = nullptr;
    using ToJsonCall = PelmarString* (*)(PelmarObject*, uint8_t);
    auto direct = reinterpret_cast<ToJsonCall>(pelmar_codegen_resolve_icall("ZeltoEngine.JsonUtility::ToJsonInternal(System.Object,System.Boolean)"));
    exception = pelmar::CallScript([&] { direct(nullptr, 0); });
    ASSERT_NE(exception, nullptr);
    EXPECT_STREQ(pelmar_class_get_name(pelmar_object_get_class(exception)), "ArgumentNullException");
    EXPECT_EQ(StringField(exception, "aramName"), "obj");
}

TEST_F(JsonUtilityScriptTest, OverwriteFillsInPlaceAndRefusedTextChangesNothing)
{
    PelmarObject* effect = Read(TemplateText(0).c_str(), TestClass("EffectTemplate"));
    ASSERT_EQ(Thrown(), "");
    const std::string before = ToJson(effect);

    EXPECT_EQ(Call("Overwrite", {Text("{\"id\":\"lips-gloss\",\"layers\":[{\"name\":\"base\"}]"), effect}), nullptr);
    EXPECT_EQ(Thrown(), "ArgumentException: JSON parse error: Missing a comma or '}' after an object member.");
    EXPECT_EQ(ToJson(effect), before);
    EXPECT_EQ(Call("Overwrite", {Text("[1]"), effect}), nullptr);
    EXPECT_EQ(Thrown(), "ArgumentException: JSON must represent an object type.");
    EXPECT_EQ(ToJson(effect), before);

    // Present members replace, absent ones keep: the version stays 7, the
    // list gets one fresh layer whose absent members are defaults.
    EXPECT_EQ(Call("Overwrite", {Text("{\"id\":\"brow\",\"layers\":[{\"name\":\"fill\",\"blend\":2}],\"unknown\":1}"), effect}), effect);
    ASSERT_EQ(Thrown(), "");
    EXPECT_EQ(ToJson(effect), "{\"id\":\"brow\",\"version\":7,\"layers\":[{\"name\":\"fill\",\"blend\":2,\"opacity\":0.0,\"stops\":[],"
                              "\"texture\":{\"m_FileID\":0,\"m_PathID\":0}}],\"tags\":[\"lips\",\"gloss\"]}");
}
} // namespace
} // namespace JsonUtilityScriptTestsFile
