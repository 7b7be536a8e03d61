// The script API's graphics classes called the way script code calls them:
// a behaviour that paints, applies and reads back a texture and builds a
// mesh and a material; the argument errors of the calls (a table); the raw
// data load's refusal of negative sizes; the capability rows; the
// render-texture calls.
#include "ScriptAPI/CoreModule/Tests/CoreModuleTestFixture.h"

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/Format.h"
#include "Runtime/Graphics/FormatSupport.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/SharedTextureData.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/CubemapArrayTexture.h"
#include "Runtime/Graphics/CubemapTexture.h"
#include "Runtime/Graphics/Texture2DArray.h"
#include "Runtime/Graphics/Texture3D.h"
#include "Runtime/Math/FloatToHalfConverter.h"
#include "Runtime/Shaders/ActiveColorSpace.h"
#include "Runtime/Shaders/ComputeShader.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderNameRegistry.h"
#include "Runtime/Graphics/Tests/RendererTestSupport.h"
#include "Runtime/TestSupport/LogCapture.h"
#include "Runtime/TestSupport/ScopedScratchScriptMapper.h"

#include <optional>

// Its own namespace: test files share translation units in unity builds.
namespace GraphicsScriptApiTestsFile
{

using namespace coremoduletest;

namespace
{
ZezadoDad::IntShader* BuildKeepingEmpty(Shader& shader)
{
    return ZezadoDad::IntShader::CreateFromSerializedShader(*shader.GetParsedForm());
}
void DestroyForm(ZezadoDad::IntShader* form)
{
    ZELTO_DELETE(form, kMemShader);
}
void AddProp(ZezadoDad::SerializedShader& tree, const char* name, int type, float x, float y, float z, float w)
{
    ZezadoDad::SerializedProperty& p = tree.m_PropInfo.m_Props.emplace_back();
    p.m_Name = name;
    p.m_Type = type;
    p.m_DefValue[0] = x;
    p.m_DefValue[1] = y;
    p.m_DefValue[2] = z;
    p.m_DefValue[3] = w;
    if (type == ZezadoDad::SerializedProperty::kTexture)
    {
        p.m_DefTexture.m_DefaultName = "white";
        p.m_DefTexture.m_TexDim = 2;
    }
}

struct Color32Bytes
{
    uint8_t r, g, b, a;
    bool operator==(const Color32Bytes& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

class GraphicsScriptApiTest : public CoreModuleTest
{
protected:
    void SetUp() override
    {
        CoreModuleTest::SetUp();
        MapWrapperClasses();
        FloatToHalfConverter::InitializePrecomputeTables();
        const std::pair<const Zelto::Type*, const char*> links[] = {
            {TypeOf<Mesh>(), "Mesh"},         {TypeOf<Texture2D>(), "Texture2D"}, {TypeOf<Material>(), "Material"},
            {TypeOf<Shader>(), "Shader"},     {TypeOf<RenderTexture>(), "RenderTexture"}};
        for (const auto& [type, name] : links)
            Scripting::SetScriptingWrapperClassForNativeType(type, CoreClass("ZeltoEngine", name));
        m_PreviousHooks = Shader::GetRuntimeFormHooks();
        m_PreviousDefault = Shader::GetDefaultOrNull();
        m_PreviousColorSpace = GetActiveColorSpace();
        SetActiveColorSpace(0);
        Shader::RuntimeFormHooks hooks;
        hooks.build = &BuildKeepingEmpty;
        hooks.destroy = &DestroyForm;
        Shader::SetRuntimeFormHooks(hooks);
        Shader::SetDefaultShader(MakeShader("Hidden/TestError"));
        m_Mapper.emplace();
        m_Mapper->Get().Reset();
        m_Painted = MakeShader("Test/Painted");
        m_Mapper->Add(m_Painted, "Test/Painted");
    }
    void TearDown() override
    {
        for (int32_t id : m_Objects)
            if (Object* object = Object::IDToPointer(id))
            {
                object->MainThreadCleanup();
                DestroySingleObject(object);
            }
        m_Mapper.reset();
        for (Shader* shader : m_Shaders)
        {
            shader->MainThreadCleanup();
            DestroySingleObject(shader);
        }
        Shader::DeleteDefaultIntShader();
        Shader::SetDefaultShader(m_PreviousDefault);
        Shader::SetRuntimeFormHooks(m_PreviousHooks);
        SetActiveColorSpace(m_PreviousColorSpace);
        ResetGraphicsCapsForTests();
        CoreModuleTest::TearDown();
    }

    // _Color (colour), _Gloss (float), _MainTex (texture).
    Shader* MakeShader(const char* name)
    {
        Shader* shader = Object::Produce<Shader>();
        shader->GetParsedForm()->m_Name = name;
        AddProp(*shader->GetParsedForm(), "_Color", ZezadoDad::SerializedProperty::kColor, 1, 1, 1, 1);
        AddProp(*shader->GetParsedForm(), "_Gloss", ZezadoDad::SerializedProperty::kFloat, 0.5f, 0, 0, 0);
        AddProp(*shader->GetParsedForm(), "_MainTex", ZezadoDad::SerializedProperty::kTexture, 0, 0, 0, 0);
        shader->CreateFromParsedForm();
        m_Shaders.push_back(shader);
        return shader;
    }
    // Remembers what a call made so the test destroys it.
    template<class T>
    T* Track(ScriptingObjectPtr wrapper)
    {
        Object* object = Scripting::GetCachedPtrFromScriptingWrapper(wrapper);
        if (object != nullptr)
            m_Objects.push_back(object->GetInstanceID());
        return dynamic_cast<T*>(object);
    }
    template<class T>
    static T FieldOf(ScriptingObjectPtr instance, ScriptingClassPtr klass, const char* name)
    {
        ScriptingFieldPtr field = scripting_class_get_field_from_name(klass, name);
        EXPECT_NE(nullptr, field) << name;
        T value{};
        if (field != nullptr)
            std::memcpy(&value, reinterpret_cast<char*>(instance) + scripting_field_get_offset(field), sizeof(T));
        return value;
    }
    // The message, or for an argument exception its parameter's name.
    static std::string MessageOrParameter(const Outcome& outcome)
    {
        if (!outcome.Raised())
            return "(none)";
        ScriptingObjectPtr exception = outcome.exception.GetBackendPtr();
        for (ScriptingClassPtr klass = scripting_object_get_class(exception); klass != nullptr; klass = scripting_class_get_parent(klass))
            if (ScriptingFieldPtr field = scripting_class_get_field_from_name(klass, "_paramName"))
                return Text(*reinterpret_cast<ScriptingObjectPtr*>(reinterpret_cast<char*>(exception) + scripting_field_get_offset(field)));
        return MessageOf(outcome);
    }
    Outcome CallTests(const char* name, int count, const Arguments& arguments)
    {
        return Call(TestClass("GraphicsCalls"), name, count, nullptr, arguments);
    }
    ScriptingObjectPtr NewTexture(int width, int height)
    {
        const Outcome made = CallTests("NewTexture", 4, [&](ScriptingArguments& a) {
            a.AddInt(width);
            a.AddInt(height);
            a.AddInt(kFormatRGBA8_UNorm);
            a.AddInt(0);
        });
        EXPECT_FALSE(made.Raised()) << MessageOf(made);
        Track<Texture2D>(made.result);
        return made.result;
    }

    std::optional<testsupport::ScopedScratchScriptMapper> m_Mapper;
    Shader* m_Painted = nullptr;
    std::vector<Shader*> m_Shaders;
    std::vector<int32_t> m_Objects;
    Shader::RuntimeFormHooks m_PreviousHooks;
    Shader* m_PreviousDefault = nullptr;
    int m_PreviousColorSpace = -1;
};
} // namespace

TEST_F(GraphicsScriptApiTest, ScriptComponentPaintsATextureAndBuildsAMeshAndAMaterial)
{
    GameObject* go = Make("Painter");
    RediZizudezor* behaviour = AddScript(go, "TexturePainter");
    ScriptingObjectPtr instance = behaviour->GetInstance();
    ASSERT_NE(nullptr, instance);
    ScriptingClassPtr klass = TestClass("TexturePainter");
    ScriptingFieldPtr nameField = scripting_class_get_field_from_name(klass, "m_ShaderName");
    ASSERT_NE(nullptr, nameField);
    scripting_gc_wbarrier_set_field(instance, reinterpret_cast<char*>(instance) + scripting_field_get_offset(nameField),
                                    reinterpret_cast<ScriptingObjectPtr>(scripting_string_new("Test/Painted", 12)));
    const Outcome updated = Call(klass, "Update", 0, instance);
    ASSERT_FALSE(updated.Raised()) << ClassOf(updated) << ": " << MessageOf(updated);

    // What the script read back through the calls.
    EXPECT_EQ(4, FieldOf<int32_t>(instance, klass, "m_Width"));
    EXPECT_EQ(4, FieldOf<int32_t>(instance, klass, "m_Height"));
    EXPECT_EQ(int32_t(kTexFormatRGBA32), FieldOf<int32_t>(instance, klass, "m_Format"));
    EXPECT_EQ(1, FieldOf<int32_t>(instance, klass, "m_Readable"));
    EXPECT_EQ((Color32Bytes{255, 255, 255, 255}), FieldOf<Color32Bytes>(instance, klass, "m_TopRight"));
    EXPECT_EQ((Color32Bytes{255, 0, 0, 255}), FieldOf<Color32Bytes>(instance, klass, "m_BottomLeft"));
    EXPECT_EQ(1, FieldOf<int32_t>(instance, klass, "m_SubMeshes"));

    // The native objects behind the script ones.
    Texture2D* texture = Track<Texture2D>(FieldOf<ScriptingObjectPtr>(instance, klass, "m_Texture"));
    Mesh* mesh = Track<Mesh>(FieldOf<ScriptingObjectPtr>(instance, klass, "m_Mesh"));
    Material* material = Track<Material>(FieldOf<ScriptingObjectPtr>(instance, klass, "m_Material"));
    ASSERT_NE(nullptr, texture);
    ASSERT_NE(nullptr, mesh);
    ASSERT_NE(nullptr, material);
    // Each quadrant holds its own colour, texel by texel.
    std::vector<ColorRGBA32> texels(16);
    ASSERT_TRUE(texture->GetPixels(0, 0, 4, 4, 0, texels.data()));
    const ColorRGBA32 expected[4] = {ColorRGBA32(255, 0, 0, 255), ColorRGBA32(0, 255, 0, 255), ColorRGBA32(0, 0, 255, 255),
                                     ColorRGBA32(255, 255, 255, 255)};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
        {
            const ColorRGBA32& want = expected[(y < 2 ? 0 : 2) + (x < 2 ? 0 : 1)];
            const ColorRGBA32& got = texels[size_t(y * 4 + x)];
            EXPECT_TRUE(got.r == want.r && got.g == want.g && got.b == want.b && got.a == want.a) << x << "," << y;
        }
    ASSERT_EQ(4u, mesh->GetVertexCount());
    dynamic_array<uint32_t> triangles(kMemTempAlloc);
    mesh->GetTriangles(triangles);
    EXPECT_EQ((std::vector<uint32_t>{0, 2, 1, 0, 3, 2}), std::vector<uint32_t>(triangles.begin(), triangles.end()));
    EXPECT_EQ(m_Painted, material->GetShader());
    const ColorRGBAf color = material->GetColor(ZezadoDad::FastPropertyName("_Color"));
    EXPECT_FLOAT_EQ(0.25f, color.r);
    EXPECT_FLOAT_EQ(0.75f, color.b);
    EXPECT_FLOAT_EQ(0.125f, material->GetFloat(ZezadoDad::FastPropertyName("_Gloss")));
    // The texture is bound in the material's saved slot (the sheet's
    // binding resolves through the device's texture IDs, which this
    // process has no device for).
    auto& slots = material->GetSavedProperties().m_TexEnvs;
    auto slot = slots.find(ZezadoDad::FastPropertyName("_MainTex"));
    ASSERT_TRUE(slot != slots.end());
    EXPECT_EQ(texture->GetInstanceID(), slot->second.m_Texture.instanceID);
}

// The texture in the material's saved "_MainTex" slot (the sheet's binding
// resolves through device texture IDs; this process has no device).
int32_t SavedTextureID(Material& material)
{
    auto& slots = material.GetSavedProperties().m_TexEnvs;
    auto slot = slots.find(ZezadoDad::FastPropertyName("_MainTex"));
    return slot != slots.end() ? slot->second.m_Texture.instanceID : -1;
}

// Property names become the engine's interned IDs: one name one ID, for the
// process and across materials, different names different IDs; integers
// arrive as floats and vectors as colours, unconverted; a null texture
// clears the property.
TEST_F(GraphicsScriptApiTest, PropertiesSetByNameUseStableIDsAndTheirValueKinds)
{
    const auto id = [&](const char* name) {
        const Outcome outcome = Call(TestClass("MaterialCalls"), "Id", 1, nullptr, [&](ScriptingArguments& a) { a.AddString(name); });
        EXPECT_FALSE(outcome.Raised()) << MessageOf(outcome);
        return Unboxed<int32_t>(outcome.result);
    };
    const char* names[] = {"_Color", "_Gloss", "_MainTex", "_Count", "_Offset", "_color", "_Tint", "_Count2"};
    std::vector<int32_t> ids;
    for (const char* name : names)
        ids.push_back(id(name));
    for (size_t i = 0; i < ids.size(); ++i)
    {
        EXPECT_EQ(ids[i], id(names[i])) << names[i] << " asked again";
        EXPECT_EQ(ids[i], ZezadoDad::FastPropertyName(names[i]).index) << names[i] << " is the engine's own ID";
        for (size_t j = 0; j < i; ++j)
            EXPECT_NE(ids[i], ids[j]) << names[i] << " and " << names[j];
    }

    ScriptingObjectPtr texture = NewTexture(4, 4);
    const Outcome first = Call(TestClass("GraphicsCalls"), "NewMaterialWithShader", 1, nullptr,
                               [&](ScriptingArguments& a) { a.AddObject(Scripting::ScriptingWrapperFor(m_Painted)); });
    const Outcome second = Call(TestClass("GraphicsCalls"), "NewMaterialWithShader", 1, nullptr,
                                [&](ScriptingArguments& a) { a.AddObject(Scripting::ScriptingWrapperFor(m_Painted)); });
    Material* a = Track<Material>(first.result);
    Material* b = Track<Material>(second.result);
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    for (ScriptingObjectPtr material : {first.result, second.result})
    {
        const Outcome applied = Call(TestClass("MaterialCalls"), "Apply", 2, nullptr, [&](ScriptingArguments& args) {
            args.AddObject(material);
            args.AddObject(texture);
        });
        ASSERT_FALSE(applied.Raised()) << ClassOf(applied) << ": " << MessageOf(applied);
    }
    for (Material* material : {a, b})
    {
        EXPECT_EQ(3.0f, material->GetFloat(ZezadoDad::FastPropertyName("_Count")));
        EXPECT_EQ(ColorRGBAf(1, 2, 3, 4), material->GetColor(ZezadoDad::FastPropertyName("_Offset")));
        EXPECT_EQ(0.75f, material->GetFloat(ZezadoDad::FastPropertyName("_Gloss")));
        EXPECT_EQ(ColorRGBAf(-1, 0.5f, 9, 0), material->GetColor(ZezadoDad::FastPropertyName("_Tint")));
        EXPECT_EQ(Scripting::GetCachedPtrFromScriptingWrapper(texture)->GetInstanceID(), SavedTextureID(*material));
    }
    // A value past 2^24 is the float nearest to it.
    ASSERT_FALSE(Call(TestClass("MaterialCalls"), "SetLargeInt", 2, nullptr, [&](ScriptingArguments& args) {
                     args.AddObject(first.result);
                     args.AddInt(16777217);
                 }).Raised());
    EXPECT_EQ(16777216.0f, a->GetFloat(ZezadoDad::FastPropertyName("_Count")));
    // Clearing one material's texture leaves the other's.
    ASSERT_FALSE(Call(TestClass("MaterialCalls"), "ClearTexture", 1, nullptr, [&](ScriptingArguments& args) { args.AddObject(first.result); })
                     .Raised());
    EXPECT_EQ(0, SavedTextureID(*a));
    EXPECT_NE(0, SavedTextureID(*b));
}

// A renderer's slot-0 material from script code: reading it makes the
// renderer its own copy once (slot 0 then holds the copy, the shared one
// is untouched), writing it fills slot 0 (made when there is none) or
// empties it; sharedMaterials hands out the slots as they are; enabled
// switches the engine renderer.
TEST_F(GraphicsScriptApiTest, RendererMaterialSlotAndEnabledFromScriptCode)
{
    RendererTestEnvironment renderers(0);
    TestRenderer* renderer = renderers.Make("Painted");
    Scripting::SetScriptingWrapperClassForNativeType(TypeOf<TestRenderer>(), CoreClass("ZeltoEngine", "MeshRenderer"));
    ScriptingObjectPtr scriptRenderer = Scripting::ScriptingWrapperFor(renderer);
    ASSERT_NE(nullptr, scriptRenderer);
    const auto material = [&](const char* name) {
        Material* made = Material::CreateMaterial(m_Painted, Object::kHideNone);
        made->SetName(name);
        m_Objects.push_back(made->GetInstanceID());
        return made;
    };
    const auto call = [&](const char* name, int count, const Arguments& arguments = nullptr) {
        const Outcome outcome = CallCore("MeshRenderer", name, count, scriptRenderer, arguments);
        EXPECT_FALSE(outcome.Raised()) << name << ": " << ClassOf(outcome) << ": " << MessageOf(outcome);
        return outcome;
    };

    // No slot: a write makes one.
    renderer->SetMaterialCount(0);
    ASSERT_EQ(0, renderer->GetMaterialCount());
    Material* shared = material("Lips");
    call("set_material", 1, [&](ScriptingArguments& a) { a.AddObject(Scripting::ScriptingWrapperFor(shared)); });
    ASSERT_EQ(1, renderer->GetMaterialCount());
    EXPECT_EQ(shared, static_cast<Material*>(renderer->GetMaterial(0)));

    // The read copies the shared material for this renderer, once.
    ScopedLogCapture log; // reading outside play mode logs the engine's warning
    Material* own = Track<Material>(call("get_material", 0).result);
    ASSERT_NE(nullptr, own);
    EXPECT_NE(shared, own);
    EXPECT_STREQ("Lips (Instance)", own->GetName());
    EXPECT_EQ(own, static_cast<Material*>(renderer->GetMaterial(0)));
    EXPECT_EQ(own, Scripting::GetCachedPtrFromScriptingWrapper(call("get_material", 0).result)) << "the same copy again";

    // Two slots: sharedMaterials hands both out as they are, no copies.
    renderer->SetMaterialCount(2);
    Material* second = material("Gloss");
    renderer->SetMaterial(PPtr<Material>(second), 1);
    const Outcome slots = call("get_sharedMaterials", 0);
    ScriptingArrayPtr array = reinterpret_cast<ScriptingArrayPtr>(slots.result);
    ASSERT_EQ(2u, scripting_array_length(array));
    EXPECT_EQ(own, Scripting::GetCachedPtrFromScriptingWrapper(*static_cast<ScriptingObjectPtr*>(scripting_array_element_ptr(array, 0, sizeof(void*)))));
    EXPECT_EQ(second, Scripting::GetCachedPtrFromScriptingWrapper(*static_cast<ScriptingObjectPtr*>(scripting_array_element_ptr(array, 1, sizeof(void*)))));

    // A null write empties slot 0 and leaves slot 1.
    call("set_material", 1, [](ScriptingArguments& a) { a.AddObject(nullptr); });
    EXPECT_EQ(nullptr, static_cast<Material*>(renderer->GetMaterial(0)));
    EXPECT_EQ(second, static_cast<Material*>(renderer->GetMaterial(1)));

    ASSERT_TRUE(renderer->GetEnabled());
    call("set_enabled", 1, [](ScriptingArguments& a) { a.AddBoolean(false); });
    EXPECT_FALSE(renderer->GetEnabled());
    call("set_enabled", 1, [](ScriptingArguments& a) { a.AddBoolean(true); });
    EXPECT_TRUE(renderer->GetEnabled());

    // A destroyed renderer raises the null reference.
    renderers.Destroy(renderer);
    EXPECT_EQ("System.NullReferenceException", ClassOf(CallCore("MeshRenderer", "get_material", 0, scriptRenderer)));
}

TEST_F(GraphicsScriptApiTest, ArgumentErrorsRaiseTheirExceptions)
{
    ScriptingObjectPtr texture = NewTexture(4, 4);
    ScriptingObjectPtr gone = NewTexture(2, 2);
    DestroySingleObject(Scripting::GetCachedPtrFromScriptingWrapper(gone));
    const Outcome source = CallTests("NewMaterialWithShader", 1, [&](ScriptingArguments& a) { a.AddObject(Scripting::ScriptingWrapperFor(m_Painted)); });
    ASSERT_FALSE(source.Raised());
    Track<Material>(source.result);
    ScriptingObjectPtr goneMaterial = CallTests("NewMaterialWithShader", 1, [&](ScriptingArguments& a) {
                                          a.AddObject(Scripting::ScriptingWrapperFor(m_Painted));
                                      }).result;
    DestroySingleObject(Scripting::GetCachedPtrFromScriptingWrapper(goneMaterial));
    ScriptingObjectPtr shortBytes = reinterpret_cast<ScriptingObjectPtr>(
        scripting_array_new(scripting_class_from_name(scripting_get_corlib(), "System", "Byte"), 1, 3));

    struct Case
    {
        const char* what;
        std::function<Outcome()> call;
        const char* exception;
        const char* message;  // null: any; else the message or the argument's name
    };
    const Case cases[] = {
        {"material from a null shader", [&] { return CallTests("NewMaterialWithShader", 1, [](ScriptingArguments& a) { a.AddObject(nullptr); }); },
         "System.ArgumentNullException", "shader"},
        {"material from a destroyed source",
         [&] { return CallTests("NewMaterialFromMaterial", 1, [&](ScriptingArguments& a) { a.AddObject(goneMaterial); }); },
         "System.ArgumentNullException", "source"},
        {"texture of negative width",
         [&] {
             return CallTests("NewTexture", 4, [](ScriptingArguments& a) {
                 a.AddInt(-1);
                 a.AddInt(4);
                 a.AddInt(kFormatRGBA8_UNorm);
                 a.AddInt(0);
             });
         },
         "ZeltoEngine.ZeltoException", "Failed to create texture because of invalid parameters."},
        {"texture of a format value that names none: logged, no engine texture, nothing raised",
         [&] {
             return CallTests("NewTexture", 4, [](ScriptingArguments& a) {
                 a.AddInt(4);
                 a.AddInt(4);
                 a.AddInt(100000);
                 a.AddInt(0);
             });
         },
         "(none)", nullptr},
        {"raw data from a null array",
         [&] { return CallCore("Texture2D", "LoadRawTextureData", 1, texture, [](ScriptingArguments& a) { a.AddObject(nullptr); }); },
         "System.ArgumentNullException", nullptr},
        {"raw data shorter than the texture",
         [&] { return CallCore("Texture2D", "LoadRawTextureData", 1, texture, [&](ScriptingArguments& a) { a.AddObject(shortBytes); }); },
         "ZeltoEngine.ZeltoException", "LoadRawTextureData: not enough data provided (will result in overread)."},
        {"width of a destroyed texture", [&] { return CallCore("Texture", "get_width", 0, gone); }, "System.NullReferenceException", ""},
        {"apply on a destroyed texture", [&] { return CallCore("Texture2D", "Apply", 0, gone); }, "System.NullReferenceException", ""},
        {"shader of a destroyed material",
         [&] {
             return CallCore("Material", "set_shader", 1, goneMaterial,
                             [&](ScriptingArguments& a) { a.AddObject(Scripting::ScriptingWrapperFor(m_Painted)); });
         },
         "System.NullReferenceException", ""},
        {"render-texture width of no object", [&] { return CallCore("RenderTexture", "get_width", 0, nullptr); }, "System.NullReferenceException",
         nullptr},
    };
    ScopedLogCapture log;
    for (const Case& c : cases)
    {
        const Outcome outcome = c.call();
        EXPECT_EQ(c.exception, ClassOf(outcome)) << c.what;
        if (c.message != nullptr)
        {
            EXPECT_EQ(c.message, MessageOrParameter(outcome)) << c.what;
        }
    }
}

TEST_F(GraphicsScriptApiTest, NegativeRawDataSizeIsRefusedBeforeAnyByteIsRead)
{
    ScriptingObjectPtr texture = NewTexture(8, 8);
    Texture2D* native = static_cast<Texture2D*>(Scripting::GetCachedPtrFromScriptingWrapper(texture));
    ASSERT_NE(nullptr, native);
    const dynamic_array<uint8_t> before = native->GetRawTextureData();
    ASSERT_EQ(256u, before.size());
    // Four bytes where the texture holds 256: a size the widening turns
    // into a huge one must not let the engine copy 256 from here.
    uint8_t* four = new uint8_t[4]{1, 2, 3, 4};
    ScopedLogCapture log;
    for (int32_t size : {-1, -256, INT32_MIN})
    {
        const Outcome outcome = CallCore("Texture2D", "LoadRawTextureDataImpl", 2, texture, [&](ScriptingArguments& a) {
            a.AddIntPtr(four);
            a.AddInt(size);
        });
        ASSERT_FALSE(outcome.Raised()) << size;
        EXPECT_FALSE(Unboxed<uint8_t>(outcome.result)) << size;
    }
    delete[] four;
    const dynamic_array<uint8_t> after = native->GetRawTextureData();
    EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin()));
    EXPECT_TRUE(log.Contains("LoadRawTextureData"));
}

TEST_F(GraphicsScriptApiTest, CapabilityRowsAnswerFromTheDeviceCaps)
{
    GraphicsCaps& caps = GetGraphicsCaps();
    caps.formatUsageDenied[kFormatRGBA8_SRGB] = 1u << kFormatUsageSample;
    auto supported = [&](int format, int usage) {
        return Unboxed<uint8_t>(CallCore("SystemInfo", "IsFormatSupported", 2, nullptr, [&](ScriptingArguments& a) {
                                    a.AddInt(format);
                                    a.AddInt(usage);
                                }).result) != 0;
    };
    EXPECT_TRUE(supported(kFormatRGBA8_UNorm, kFormatUsageSample));
    EXPECT_FALSE(supported(kFormatRGBA8_SRGB, kFormatUsageSample));
    EXPECT_TRUE(supported(kFormatRGBA8_SRGB, kFormatUsageRender));
    EXPECT_FALSE(supported(0, kFormatUsageSample));
    EXPECT_FALSE(supported(-5, kFormatUsageSample));
    EXPECT_FALSE(supported(100000, kFormatUsageSample));
    // The compatible format follows the fallback chain past the denied one.
    const int32_t compatible = Unboxed<int32_t>(CallCore("SystemInfo", "GetCompatibleFormat", 2, nullptr, [](ScriptingArguments& a) {
                                                    a.AddInt(kFormatRGBA8_SRGB);
                                                    a.AddInt(kFormatUsageSample);
                                                }).result);
    EXPECT_NE(int32_t(kFormatRGBA8_SRGB), compatible);
    EXPECT_EQ(int32_t(FindUploadFormat(kFormatRGBA8_SRGB, kFormatUsageSample)), compatible);
    // The default LDR format by colour space, the HDR one, an unknown kind.
    caps.defaultFormatLDR[0] = kFormatRGBA8_UNorm;
    caps.defaultFormatLDR[1] = kFormatRGBA8_SRGB;
    auto defaultFormat = [&](int kind) {
        return Unboxed<int32_t>(CallCore("SystemInfo", "GetGraphicsFormat", 1, nullptr, [&](ScriptingArguments& a) { a.AddInt(kind); }).result);
    };
    EXPECT_EQ(int32_t(kFormatRGBA8_UNorm), defaultFormat(0));
    SetActiveColorSpace(1);
    EXPECT_EQ(int32_t(kFormatRGBA8_SRGB), defaultFormat(0));
    EXPECT_EQ(caps.GetGraphicsFormat(GraphicsCaps::kDefaultFormatHDR, 0), defaultFormat(1));
    EXPECT_EQ(0, defaultFormat(7));
    // Texture-format support goes through the same table.
    caps.formatUsageDenied[kFormatRGBA8_UNorm] = 1u << kFormatUsageSample;
    auto native = [&](int format) {
        return Unboxed<uint8_t>(CallCore("SystemInfo", "SupportsTextureFormatNative", 1, nullptr, [&](ScriptingArguments& a) {
                                    a.AddInt(format);
                                }).result) != 0;
    };
    EXPECT_FALSE(native(kTexFormatRGBA32));
    EXPECT_TRUE(native(kTexFormatRGB24));
    EXPECT_FALSE(native(-1));
    EXPECT_FALSE(native(1000));
    // No device in this process: the null renderer.
    EXPECT_EQ(int32_t(kGfxRendererNull), Unboxed<int32_t>(CallCore("SystemInfo", "GetGraphicsDeviceType", 0).result));
}

TEST_F(GraphicsScriptApiTest, FormatUtilityAndColourSpace)
{
    ScriptingClassPtr utility = CoreClass("ZeltoEngine.Experimental.Rendering", "GraphicsFormatUtility");
    auto compressed = [&](int format) {
        return Unboxed<uint8_t>(Call(utility, "IsCompressedTextureFormat", 1, nullptr, [&](ScriptingArguments& a) { a.AddInt(format); }).result) != 0;
    };
    for (int format : {13, 23, 35, 40, 54, 63, 72, -1, 0})
        EXPECT_FALSE(compressed(format)) << format;
    for (int format : {10, 24, 34, 41, 53, 64, 71})
        EXPECT_TRUE(compressed(format)) << format;
    auto fromTexture = [&](int format, bool sRGB) {
        return Unboxed<int32_t>(Call(utility, "GetGraphicsFormat", 2, nullptr, [&](ScriptingArguments& a) {
                                    a.AddInt(format);
                                    a.AddBoolean(sRGB);
                                }).result);
    };
    SetActiveColorSpace(0);
    EXPECT_EQ(int32_t(kFormatRGBA8_UNorm), fromTexture(kTexFormatRGBA32, true));
    SetActiveColorSpace(1);
    EXPECT_EQ(int32_t(kFormatRGBA8_SRGB), fromTexture(kTexFormatRGBA32, true));
    EXPECT_EQ(int32_t(kFormatRGBA8_UNorm), fromTexture(kTexFormatRGBA32, false));
    EXPECT_EQ(0, fromTexture(5000, true));
    EXPECT_EQ(1, Unboxed<int32_t>(CallCore("QualitySettings", "get_activeColorSpace", 0).result));
    auto isSRGB = [&](int format) {
        return Unboxed<uint8_t>(Call(utility, "IsSRGBFormat", 1, nullptr, [&](ScriptingArguments& a) { a.AddInt(format); }).result) != 0;
    };
    EXPECT_TRUE(isSRGB(kFormatRGBA8_SRGB));
    EXPECT_FALSE(isSRGB(kFormatRGBA8_UNorm));
    EXPECT_FALSE(isSRGB(100000));
}

TEST_F(GraphicsScriptApiTest, RenderTextureCallsReadAndWriteTheDescription)
{
    const Outcome made = CallTests("NewRenderTexture", 3, [](ScriptingArguments& a) {
        a.AddInt(64);
        a.AddInt(32);
        a.AddInt(16);
    });
    ASSERT_FALSE(made.Raised()) << MessageOf(made);
    RenderTexture* texture = Track<RenderTexture>(made.result);
    ASSERT_NE(nullptr, texture);
    EXPECT_EQ(64, texture->GetRenderTextureDesc().width);
    EXPECT_EQ(32, texture->GetRenderTextureDesc().height);
    EXPECT_EQ(kDepthFormatMin16bits_NoStencil, texture->GetRenderTextureDesc().depthFormat);
    EXPECT_NE(0u, texture->GetRenderTextureDesc().flags & kRTFlagCreatedFromScript);
    EXPECT_EQ(64, Unboxed<int32_t>(CallCore("RenderTexture", "get_width", 0, made.result).result));
    EXPECT_EQ(32, Unboxed<int32_t>(CallCore("RenderTexture", "get_height", 0, made.result).result));
    // The descriptor travels whole, both ways.
    const Outcome descriptor = CallCore("RenderTexture", "get_descriptor", 0, made.result);
    ASSERT_FALSE(descriptor.Raised());
    RenderTextureDesc copy = Unboxed<RenderTextureDesc>(descriptor.result);
    EXPECT_TRUE(copy == texture->GetRenderTextureDesc());
    copy.width = 128;
    copy.colorFormat = kFormatR8_UNorm;
    ASSERT_FALSE(CallCore("RenderTexture", "set_descriptor", 1, made.result, [&](ScriptingArguments& a) {
                     a.AddStruct(&copy);
                 }).Raised());
    EXPECT_EQ(128, texture->GetRenderTextureDesc().width);
    EXPECT_EQ(kFormatR8_UNorm, texture->GetRenderTextureDesc().colorFormat);
    ASSERT_FALSE(CallCore("RenderTexture", "set_depth", 1, made.result, [](ScriptingArguments& a) { a.AddInt(0); }).Raised());
    EXPECT_EQ(kDepthFormatNone, texture->GetRenderTextureDesc().depthFormat);
    ASSERT_FALSE(CallCore("RenderTexture", "set_depth", 1, made.result, [](ScriptingArguments& a) { a.AddInt(24); }).Raised());
    EXPECT_EQ(kDepthFormatMin24bits_Stencil, texture->GetRenderTextureDesc().depthFormat);
}

TEST_F(GraphicsScriptApiTest, MaterialFromTextLogsOnceAndUsesTheDefaultShader)
{
    ScopedLogCapture log;
    const Outcome made = CallTests("NewMaterialFromText", 1, [](ScriptingArguments& a) { a.AddString("Shader \"X\" {}"); });
    ASSERT_FALSE(made.Raised()) << MessageOf(made);
    Material* material = Track<Material>(made.result);
    ASSERT_NE(nullptr, material);
    EXPECT_EQ(Shader::GetDefaultOrNull(), material->GetShader());
    int lines = 0;
    for (const std::string& line : log.GetLines())
        lines += line.find("Trying to create a material from string - this is no longer supported.") != std::string::npos ? 1 : 0;
    EXPECT_EQ(1, lines);
    // A name no shader is registered under finds nothing, without raising.
    const Outcome found = CallCore("Shader", "Find", 1, nullptr, [](ScriptingArguments& a) { a.AddString("No/Such Shader"); });
    EXPECT_FALSE(found.Raised());
    EXPECT_EQ(nullptr, found.result);
    const Outcome painted = CallCore("Shader", "Find", 1, nullptr, [](ScriptingArguments& a) { a.AddString("Test/Painted"); });
    EXPECT_EQ(m_Painted, Scripting::GetCachedPtrFromScriptingWrapper(painted.result));
    // The same name always gives the same ID, and different names differ.
    auto id = [&](const char* name) {
        return Unboxed<int32_t>(CallCore("Shader", "PropertyToID", 1, nullptr, [&](ScriptingArguments& a) { a.AddString(name); }).result);
    };
    EXPECT_EQ(id("_Color"), id("_Color"));
    EXPECT_NE(id("_Color"), id("_Gloss"));
    EXPECT_EQ(ZezadoDad::FastPropertyName("_Gloss").index, id("_Gloss"));
}

TEST_F(GraphicsScriptApiTest, EveryLayeredKindIsMadeLinkedAndAnswersItsOwnCalls)
{
    GetGraphicsCaps().hasCubeArrayTextures = true;
    struct Case
    {
        int kind;
        const Zelto::Type* type;
        int size;
        const char* className;
    };
    const Case cases[] = {{0, TypeOf<Cubemap>(), 16, "Cubemap"},
                          {1, TypeOf<Texture3D>(), 4, "Texture3D"},
                          {2, TypeOf<Texture2DArray>(), 8, "Texture2DArray"},
                          {3, TypeOf<CubemapArray>(), 8, "CubemapArray"}};
    for (const Case& c : cases)
    {
        const Outcome outcome = CallTests("NewLayered", 3, [&](ScriptingArguments& a) {
            a.AddInt(c.kind);
            a.AddInt(c.size);
            a.AddInt(kFormatRGBA8_UNorm);
        });
        ASSERT_FALSE(outcome.Raised()) << c.kind << ": " << MessageOf(outcome);
        ScriptingObjectPtr made = outcome.result;
        const Outcome readable = CallCore(c.className, "get_isReadable", 0, made);
        ASSERT_FALSE(readable.Raised()) << c.className;
        EXPECT_TRUE(Unboxed<uint8_t>(readable.result)) << c.className;
        Texture* texture = Track<Texture>(made);
        ASSERT_NE(nullptr, texture) << c.kind;
        EXPECT_EQ(c.type, texture->GetType()) << c.kind;
        EXPECT_EQ(c.size, texture->GetDataWidth()) << c.kind;
        // The base class's width call reaches every kind.
        EXPECT_EQ(c.size, Unboxed<int32_t>(CallCore("Texture", "get_width", 0, made).result)) << c.kind;
    }
}

// Every constructor form of the layered kinds: a good format makes the
// engine texture; a graphics or legacy format the device refuses logs an
// error and leaves the script object without one (its calls then find no
// object); a size the engine refuses raises the kind's own text.
TEST_F(GraphicsScriptApiTest, EveryLayeredConstructorFormValidatesItsFormat)
{
    GetGraphicsCaps().hasCubeArrayTextures = true;
    struct Kind
    {
        const Zelto::Type* type;
        const char* className;
        const char* failure;
    };
    const Kind kinds[] = {{TypeOf<Cubemap>(), "Cubemap", "Failed to create texture because of invalid parameters."},
                          {TypeOf<Texture3D>(), "Texture3D", "Failed to create texture because of invalid parameters."},
                          {TypeOf<Texture2DArray>(), "Texture2DArray", "Failed to create 2D array texture because of invalid parameters."},
                          {TypeOf<CubemapArray>(), "CubemapArray", "Failed to create cubemap array texture because of invalid parameters."}};
    // Per form: a format the device takes (default LDR; RGBA8 UNorm; the
    // legacy RGBA32) and one it refuses (no graphics format has that
    // value; legacy 0 names no format and is not compressed).
    struct Form
    {
        int form;
        int good;
        int refused;
    };
    const Form forms[] = {{0, 0, -1}, {1, kFormatRGBA8_UNorm, 100000}, {2, kFormatRGBA8_UNorm, 100000},
                          {3, 4, 0},  {4, 4, 0},                        {5, 4, 0}};
    auto make = [&](int kind, const Form& form, int size, int format) {
        return CallTests("NewLayeredForm", 4, [&](ScriptingArguments& a) {
            a.AddInt(kind);
            a.AddInt(form.form);
            a.AddInt(size);
            a.AddInt(format);
        });
    };
    for (int kind = 0; kind < 4; ++kind)
        for (const Form& form : forms)
        {
            SCOPED_TRACE(std::string(kinds[kind].className) + " form " + std::to_string(form.form));
            const Outcome made = make(kind, form, 8, form.good);
            ASSERT_FALSE(made.Raised()) << MessageOf(made);
            Texture* texture = Track<Texture>(made.result);
            ASSERT_NE(nullptr, texture);
            EXPECT_EQ(kinds[kind].type, texture->GetType());
            EXPECT_EQ(8, texture->GetDataWidth());

            if (form.refused >= 0)
            {
                ScopedLogCapture log;
                const Outcome refused = make(kind, form, 8, form.refused);
                ASSERT_FALSE(refused.Raised()) << "a refused format logs, it does not raise: " << MessageOf(refused);
                EXPECT_TRUE(log.Contains("Texture creation failed.")) << "the refusal is logged";
                const Outcome readable = CallCore(kinds[kind].className, "get_isReadable", 0, refused.result);
                EXPECT_TRUE(readable.Raised()) << "no engine texture stands behind the script object";
            }

            ScopedLogCapture log;
            const Outcome bad = make(kind, form, -4, form.good);
            EXPECT_EQ("ZeltoEngine.ZeltoException", ClassOf(bad));
            EXPECT_EQ(kinds[kind].failure, MessageOf(bad));
        }
}

TEST_F(GraphicsScriptApiTest, RefusedMaterialMakesNothingAndAnUnsetFormatReadsRGBA32)
{
    // A destroyed shader is refused before a material exists.
    Shader* gone = MakeShader("Test/Gone");
    ScriptingObjectPtr goneWrapper = Scripting::ScriptingWrapperFor(gone);
    gone->MainThreadCleanup();
    m_Shaders.pop_back();
    DestroySingleObject(gone);
    dynamic_array<Object*> before(kMemTempAlloc);
    Object::FindObjectsOfType(TypeOf<Material>(), before);
    const Outcome refused = CallTests("NewMaterialWithShader", 1, [&](ScriptingArguments& a) { a.AddObject(goneWrapper); });
    EXPECT_EQ("System.ArgumentNullException", ClassOf(refused));
    EXPECT_EQ("shader", MessageOrParameter(refused));
    dynamic_array<Object*> after(kMemTempAlloc);
    Object::FindObjectsOfType(TypeOf<Material>(), after);
    EXPECT_EQ(before.size(), after.size());

    // A texture with neither CPU data nor a stored format reads as RGBA32 (5).
    Texture2D* bare = Object::Produce<Texture2D>();
    bare->Reset();
    m_Objects.push_back(bare->GetInstanceID());
    ScriptingObjectPtr wrapper = scripting_object_new(CoreClass("ZeltoEngine", "Texture2D"));
    Scripting::ConnectScriptingWrapperToObject(wrapper, bare);
    const Outcome format = CallCore("Texture2D", "get_format", 0, wrapper);
    ASSERT_FALSE(format.Raised()) << MessageOf(format);
    EXPECT_EQ(5, Unboxed<int32_t>(format.result));
}

TEST_F(GraphicsScriptApiTest, UnknownKernelRaisesTheArgumentExceptionWithItsName)
{
    ComputeShader* shader = Object::Produce<ComputeShader>();
    shader->Reset();
    m_Objects.push_back(shader->GetInstanceID());
    ScriptingObjectPtr wrapper = scripting_object_new(CoreClass("ZeltoEngine", "ComputeShader"));
    Scripting::ConnectScriptingWrapperToObject(wrapper, shader);
    ScopedLogCapture log;
    const Outcome missing = CallCore("ComputeShader", "FindKernel", 1, wrapper, [](ScriptingArguments& a) { a.AddString("CSMain"); });
    EXPECT_EQ("System.ArgumentException", ClassOf(missing));
    EXPECT_EQ("Kernel 'CSMain' not found.", MessageOf(missing));
    EXPECT_TRUE(log.GetLines().empty());
    DestroySingleObject(shader);
    const Outcome gone = CallCore("ComputeShader", "FindKernel", 1, wrapper, [](ScriptingArguments& a) { a.AddString("CSMain"); });
    EXPECT_EQ("System.NullReferenceException", ClassOf(gone));
    EXPECT_EQ("", MessageOf(gone));
}

namespace graphicsscriptapitests
{
struct DescriptorRow
{
    int format;
    int depthBits;
    int setBits;  // -1: not set after construction
    int32_t flags;
    int32_t depthIndex;
    int32_t readBits;
};
struct RectValue
{
    float x, y, width, height;
};
} // namespace graphicsscriptapitests

TEST_F(GraphicsScriptApiTest, NewDescriptorCarriesFlags130AndMapsDepthBitsToAnIndex)
{
    const graphicsscriptapitests::DescriptorRow rows[] = {
        {kFormatRGBA8_UNorm, 0, -1, 130, 0, 0},  {kFormatRGBA8_SRGB, 0, -1, 134, 0, 0},  {kFormatRGBA8_UNorm, 16, -1, 130, 1, 16},
        {kFormatRGBA8_UNorm, 1, -1, 130, 1, 16}, {kFormatRGBA8_UNorm, 17, -1, 130, 2, 24}, {kFormatRGBA8_UNorm, 32, -1, 130, 2, 24},
        {kFormatRGBA8_UNorm, -3, -1, 130, 0, 0}, {kFormatRGBA8_UNorm, 24, 8, 130, 1, 16},  {kFormatRGBA8_SRGB, 0, 0, 134, 0, 0},
    };
    for (const auto& row : rows)
    {
        const Outcome made = CallTests("NewDescriptor", 5, [&](ScriptingArguments& a) {
            a.AddInt(64);
            a.AddInt(32);
            a.AddInt(row.format);
            a.AddInt(row.depthBits);
            a.AddInt(row.setBits);
        });
        ASSERT_FALSE(made.Raised()) << MessageOf(made);
        const RenderTextureDesc d = Unboxed<RenderTextureDesc>(made.result);
        const std::string what = "format " + std::to_string(row.format) + " depth " + std::to_string(row.depthBits);
        EXPECT_EQ(row.flags, int32_t(d.flags)) << what;
        EXPECT_EQ(row.depthIndex, int32_t(d.depthFormat)) << what;
        EXPECT_EQ(64, d.width);
        EXPECT_EQ(32, d.height);
        EXPECT_EQ(1, d.antiAliasing);
        EXPECT_EQ(1, d.volumeDepth);
        EXPECT_EQ(1, d.mipCount);
        EXPECT_EQ(row.format, int32_t(d.colorFormat)) << what;
        EXPECT_EQ(2, int32_t(d.dimension)) << what;
        const Outcome bits = CallTests("DepthBitsOf", 1, [&](ScriptingArguments& a) { a.AddStruct(const_cast<RenderTextureDesc*>(&d)); });
        EXPECT_EQ(row.readBits, Unboxed<int32_t>(bits.result)) << what;
    }
    // A depth index outside the table (a descriptor filled by hand) reads
    // as no depth buffer instead of reading past the table.
    const Outcome made = CallTests("NewDescriptor", 5, [](ScriptingArguments& a) {
        a.AddInt(8);
        a.AddInt(8);
        a.AddInt(kFormatRGBA8_UNorm);
        a.AddInt(0);
        a.AddInt(-1);
    });
    RenderTextureDesc wild = Unboxed<RenderTextureDesc>(made.result);
    for (int index : {3, -1, 1000000})
    {
        wild.depthFormat = decltype(wild.depthFormat)(index);
        const Outcome bits = CallTests("DepthBitsOf", 1, [&](ScriptingArguments& a) { a.AddStruct(&wild); });
        EXPECT_EQ(0, Unboxed<int32_t>(bits.result)) << index;
    }
}

TEST_F(GraphicsScriptApiTest, InvalidDescriptorIsRefusedBeforeAnyRenderTextureIsMade)
{
    GraphicsCaps& caps = GetGraphicsCaps();
    caps.formatUsageDenied[kFormatR8_UNorm] = 1u << kFormatUsageRender;
    const Outcome made = CallTests("NewDescriptor", 5, [](ScriptingArguments& a) {
        a.AddInt(16);
        a.AddInt(16);
        a.AddInt(kFormatRGBA8_UNorm);
        a.AddInt(24);
        a.AddInt(-1);
    });
    const RenderTextureDesc good = Unboxed<RenderTextureDesc>(made.result);
    struct Row
    {
        const char* what;
        std::function<void(RenderTextureDesc&)> spoil;
        bool refused;
    };
    const Row rows[] = {
        {"valid", [](RenderTextureDesc&) {}, false},
        {"format not renderable", [](RenderTextureDesc& d) { d.colorFormat = kFormatR8_UNorm; }, true},
        {"width 0", [](RenderTextureDesc& d) { d.width = 0; }, true},
        {"height -1", [](RenderTextureDesc& d) { d.height = -1; }, true},
        {"volume depth 0", [](RenderTextureDesc& d) { d.volumeDepth = 0; }, true},
        {"3 samples", [](RenderTextureDesc& d) { d.antiAliasing = 3; }, true},
        {"8 samples", [](RenderTextureDesc& d) { d.antiAliasing = 8; }, false},
        {"16 samples", [](RenderTextureDesc& d) { d.antiAliasing = 16; }, true},
        {"depth index 3", [](RenderTextureDesc& d) { d.depthFormat = decltype(d.depthFormat)(3); }, true},
        {"depth index -1", [](RenderTextureDesc& d) { d.depthFormat = decltype(d.depthFormat)(-1); }, true},
    };
    for (const Row& row : rows)
    {
        RenderTextureDesc d = good;
        row.spoil(d);
        dynamic_array<Object*> before(kMemTempAlloc);
        Object::FindObjectsOfType(TypeOf<RenderTexture>(), before);
        const Outcome outcome = CallTests("NewRenderTextureFromDescriptor", 1, [&](ScriptingArguments& a) { a.AddStruct(&d); });
        dynamic_array<Object*> after(kMemTempAlloc);
        Object::FindObjectsOfType(TypeOf<RenderTexture>(), after);
        if (row.refused)
        {
            EXPECT_EQ("System.ArgumentException", ClassOf(outcome)) << row.what;
            EXPECT_EQ(before.size(), after.size()) << row.what;
        }
        else
        {
            ASSERT_FALSE(outcome.Raised()) << row.what << ": " << MessageOf(outcome);
            RenderTexture* texture = Track<RenderTexture>(outcome.result);
            ASSERT_NE(nullptr, texture) << row.what;
            EXPECT_EQ(d.antiAliasing, texture->GetRenderTextureDesc().antiAliasing) << row.what;
        }
    }
    // descriptor set validates too: the engine's description is unchanged.
    const Outcome target = CallTests("NewRenderTextureFromDescriptor", 1, [&](ScriptingArguments& a) {
        a.AddStruct(const_cast<RenderTextureDesc*>(&good));
    });
    ASSERT_FALSE(target.Raised()) << MessageOf(target);
    RenderTexture* texture = Track<RenderTexture>(target.result);
    RenderTextureDesc bad = good;
    bad.antiAliasing = 3;
    bad.width = 99;
    EXPECT_EQ("System.ArgumentException",
              ClassOf(CallCore("RenderTexture", "set_descriptor", 1, target.result, [&](ScriptingArguments& a) { a.AddStruct(&bad); })));
    EXPECT_EQ(16, texture->GetRenderTextureDesc().width);
}

TEST_F(GraphicsScriptApiTest, RenderTextureConstructorsChooseFormatDepthAndCopy)
{
    // (w, h, depth): the device default, sRGB exactly in a linear project.
    for (int space : {0, 1})
    {
        SetActiveColorSpace(space);
        const Outcome made = CallTests("NewRenderTexture", 3, [](ScriptingArguments& a) {
            a.AddInt(32);
            a.AddInt(16);
            a.AddInt(32);
        });
        ASSERT_FALSE(made.Raised()) << MessageOf(made);
        RenderTexture* texture = Track<RenderTexture>(made.result);
        ASSERT_NE(nullptr, texture);
        EXPECT_EQ(kDepthFormatMin24bits_Stencil, texture->GetRenderTextureDesc().depthFormat) << space;
        EXPECT_EQ(space == 1, IsSRGBFormat(texture->GetRenderTextureDesc().colorFormat)) << space;
        EXPECT_EQ(space == 1, (texture->GetRenderTextureDesc().flags & kRTFlagSRGB) != 0) << space;
    }
    SetActiveColorSpace(0);
    // (w, h, depth, format[, mips]): a format the device cannot render to
    // logs and leaves the script object without an engine texture.
    GraphicsCaps& caps = GetGraphicsCaps();
    caps.formatUsageDenied[kFormatR8_UNorm] = 1u << kFormatUsageRender;
    {
        ScopedLogCapture log;
        const Outcome refused = CallTests("NewRenderTextureWithFormat", 5, [](ScriptingArguments& a) {
            a.AddInt(8);
            a.AddInt(8);
            a.AddInt(16);
            a.AddInt(kFormatR8_UNorm);
            a.AddInt(0);
        });
        ASSERT_FALSE(refused.Raised()) << MessageOf(refused);
        EXPECT_EQ(nullptr, Scripting::GetCachedPtrFromScriptingWrapper(refused.result));
        EXPECT_EQ("System.NullReferenceException", ClassOf(CallCore("RenderTexture", "get_width", 0, refused.result)));
    }
    const Outcome mips = CallTests("NewRenderTextureWithFormat", 5, [](ScriptingArguments& a) {
        a.AddInt(8);
        a.AddInt(4);
        a.AddInt(8);
        a.AddInt(kFormatRGBA8_SRGB);
        a.AddInt(3);
    });
    ASSERT_FALSE(mips.Raised()) << MessageOf(mips);
    RenderTexture* withMips = Track<RenderTexture>(mips.result);
    ASSERT_NE(nullptr, withMips);
    EXPECT_EQ(3, withMips->GetRenderTextureDesc().mipCount);
    EXPECT_EQ(kDepthFormatMin16bits_NoStencil, withMips->GetRenderTextureDesc().depthFormat);
    EXPECT_NE(0u, withMips->GetRenderTextureDesc().flags & kRTFlagSRGB);
    // The copy takes the source's description; a destroyed source raises.
    const Outcome copy = CallTests("CopyRenderTexture", 1, [&](ScriptingArguments& a) { a.AddObject(mips.result); });
    ASSERT_FALSE(copy.Raised()) << MessageOf(copy);
    RenderTexture* copied = Track<RenderTexture>(copy.result);
    ASSERT_NE(nullptr, copied);
    EXPECT_EQ(8, copied->GetRenderTextureDesc().width);
    EXPECT_EQ(4, copied->GetRenderTextureDesc().height);
    EXPECT_EQ(3, copied->GetRenderTextureDesc().mipCount);
    DestroySingleObject(withMips);
    const Outcome fromGone = CallTests("CopyRenderTexture", 1, [&](ScriptingArguments& a) { a.AddObject(mips.result); });
    EXPECT_EQ("System.ArgumentNullException", ClassOf(fromGone));
    EXPECT_NE(std::string::npos, MessageOf(fromGone).find("textureToCopy")) << MessageOf(fromGone);
}

TEST_F(GraphicsScriptApiTest, TextureFormatValidationReadableGuardAndRawDataRules)
{
    // A legacy format the device neither samples nor decompresses: logged,
    // no engine texture.
    GraphicsCaps& caps = GetGraphicsCaps();
    {
        caps.formatUsageDenied[kFormatRGBA8_UNorm] = 1u << kFormatUsageSample;
        caps.formatUsageDenied[kFormatRGBA8_SRGB] = 1u << kFormatUsageSample;
        ScopedLogCapture log;
        const Outcome refused = CallTests("NewLegacyTexture", 4, [](ScriptingArguments& a) {
            a.AddInt(4);
            a.AddInt(4);
            a.AddInt(kTexFormatRGBA32);
            a.AddBoolean(false);
        });
        ASSERT_FALSE(refused.Raised()) << MessageOf(refused);
        EXPECT_EQ(nullptr, Scripting::GetCachedPtrFromScriptingWrapper(refused.result));
        caps.formatUsageDenied[kFormatRGBA8_UNorm] = 0;
        caps.formatUsageDenied[kFormatRGBA8_SRGB] = 0;
    }
    // Texture2D(w, h, format, false): one level, no mip flag.
    const Outcome made = CallTests("NewLegacyTexture", 4, [](ScriptingArguments& a) {
        a.AddInt(4);
        a.AddInt(2);
        a.AddInt(kTexFormatRGBA32);
        a.AddBoolean(false);
    });
    ASSERT_FALSE(made.Raised()) << MessageOf(made);
    Texture2D* texture = Track<Texture2D>(made.result);
    ASSERT_NE(nullptr, texture);
    EXPECT_EQ(1, texture->GetMipmapCount());
    // Raw load: size 0 logs only; one byte short raises; more is fine.
    std::vector<uint8_t> bytes(33);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i + 1);
    auto load = [&](intptr_t pointer, int size) {
        return CallTests("LoadRaw", 3, [&](ScriptingArguments& a) {
            a.AddObject(made.result);
            a.AddIntPtr(reinterpret_cast<const void*>(pointer));
            a.AddInt(size);
        });
    };
    {
        ScopedLogCapture log;
        EXPECT_FALSE(load(reinterpret_cast<intptr_t>(bytes.data()), 0).Raised());
        EXPECT_FALSE(load(0, 32).Raised());
        EXPECT_EQ(2u, log.GetLines().size());
    }
    EXPECT_EQ("ZeltoEngine.ZeltoException", ClassOf(load(reinterpret_cast<intptr_t>(bytes.data()), 31)));
    EXPECT_FALSE(load(reinterpret_cast<intptr_t>(bytes.data()), 33).Raised());
    // The copy into a caller's array: exact bytes, a short array refused.
    ScriptingClassPtr byteClass = scripting_class_from_name(scripting_get_corlib(), "System", "Byte");
    ScriptingObjectPtr into = reinterpret_cast<ScriptingObjectPtr>(scripting_array_new(byteClass, 1, 40));
    const Outcome copied = CallCore("Texture2D", "GetRawTextureData", 1, made.result, [&](ScriptingArguments& a) { a.AddObject(into); });
    ASSERT_FALSE(copied.Raised()) << MessageOf(copied);
    EXPECT_EQ(32, Unboxed<int32_t>(copied.result));
    EXPECT_EQ(0, std::memcmp(bytes.data(), scripting_array_element_ptr(reinterpret_cast<ScriptingArrayPtr>(into), 0, 1), 32));
    ScriptingObjectPtr shortInto = reinterpret_cast<ScriptingObjectPtr>(scripting_array_new(byteClass, 1, 31));
    EXPECT_EQ("System.ArgumentException",
              ClassOf(CallCore("Texture2D", "GetRawTextureData", 1, made.result, [&](ScriptingArguments& a) { a.AddObject(shortInto); })));
    EXPECT_EQ("System.ArgumentNullException",
              ClassOf(CallCore("Texture2D", "GetRawTextureData", 1, made.result, [](ScriptingArguments& a) { a.AddObject(nullptr); })));
    // Apply(true, true) once; then every CPU-side call is refused by name.
    texture->SetName("Camera Frame");
    ASSERT_FALSE(CallCore("Texture2D", "Apply", 2, made.result, [](ScriptingArguments& a) {
                     a.AddBoolean(true);
                     a.AddBoolean(true);
                 }).Raised());
    const Outcome again = CallCore("Texture2D", "Apply", 2, made.result, [](ScriptingArguments& a) {
        a.AddBoolean(true);
        a.AddBoolean(true);
    });
    EXPECT_EQ("ZeltoEngine.ZeltoException", ClassOf(again));
    EXPECT_NE(std::string::npos, MessageOf(again).find("'Camera Frame'")) << MessageOf(again);
    EXPECT_EQ("ZeltoEngine.ZeltoException", ClassOf(load(reinterpret_cast<intptr_t>(bytes.data()), 33)));
    graphicsscriptapitests::RectValue whole{0, 0, 4, 2};
    EXPECT_EQ("ZeltoEngine.ZeltoException", ClassOf(CallCore("Texture2D", "ReadPixels", 3, made.result, [&](ScriptingArguments& a) {
                  a.AddStruct(&whole);
                  a.AddInt(0);
                  a.AddInt(0);
              })));
}
} // namespace GraphicsScriptApiTestsFile
