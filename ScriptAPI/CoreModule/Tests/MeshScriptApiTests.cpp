// The script mesh interface called the way script code calls it: a
// generator behaviour's per-frame loop, the channel setters and extractors,
// the access error, the index calls and their refusals, and the mesh
// filter's script properties.
#include "ScriptAPI/CoreModule/Tests/CoreModuleTestFixture.h"

#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Mesh/MeshFilter.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <cmath>

// Its own namespace: test files share translation units in unity builds.
namespace MeshScriptApiTestsFile
{

using namespace coremoduletest;

namespace
{
struct V3
{
    float x, y, z;
};
struct V4
{
    float x, y, z, w;
};
struct V2
{
    float x, y;
};

class MeshScriptApiTest : public CoreModuleTest
{
protected:
    void SetUp() override
    {
        CoreModuleTest::SetUp();
        MapWrapperClasses();
        Scripting::SetScriptingWrapperClassForNativeType(TypeOf<Mesh>(), CoreClass("ZeltoEngine", "Mesh"));
        Scripting::SetScriptingWrapperClassForNativeType(TypeOf<MeshFilter>(), CoreClass("ZeltoEngine", "MeshFilter"));
    }
    void TearDown() override
    {
        for (int32_t id : m_Meshes)
            if (Object* object = Object::IDToPointer(id))
                DestroySingleObject(object);
        CoreModuleTest::TearDown();
    }
    // A mesh made by script code ("new Mesh()"), and its native object.
    ScriptingObjectPtr NewScriptMesh(Mesh** native)
    {
        ScriptingClassPtr klass = CoreClass("ZeltoEngine", "Mesh");
        ScriptingObjectPtr mesh = scripting_object_new(klass);
        EXPECT_FALSE(Call(klass, ".ctor", 0, mesh).Raised());
        *native = static_cast<Mesh*>(Scripting::GetCachedPtrFromScriptingWrapper(mesh));
        if (*native != nullptr)
            m_Meshes.push_back((*native)->GetInstanceID());
        return mesh;
    }
    template<class T>
    ScriptingArrayPtr NewArray(const char* className, const std::vector<T>& values)
    {
        ScriptingArrayPtr array = scripting_array_new(CoreClass("ZeltoEngine", className), sizeof(T), values.size());
        for (size_t i = 0; i < values.size(); ++i)
            *static_cast<T*>(scripting_array_element_ptr(array, int(i), sizeof(T))) = values[i];
        return array;
    }
    ScriptingArrayPtr NewIntArray(const std::vector<int32_t>& values)
    {
        ScriptingArrayPtr array = scripting_array_new(scripting_class_from_name(scripting_get_corlib(), "System", "Int32"), 4, values.size());
        for (size_t i = 0; i < values.size(); ++i)
            *static_cast<int32_t*>(scripting_array_element_ptr(array, int(i), 4)) = values[i];
        return array;
    }
    template<class T>
    static std::vector<T> Elements(ScriptingObjectPtr array)
    {
        std::vector<T> out;
        ScriptingArrayPtr a = reinterpret_cast<ScriptingArrayPtr>(array);
        for (uint32_t i = 0; a != nullptr && i < scripting_array_length(a); ++i)
            out.push_back(*static_cast<T*>(scripting_array_element_ptr(a, int(i), sizeof(T))));
        return out;
    }
    Outcome CallMesh(const char* method, int count, ScriptingObjectPtr mesh, const Arguments& arguments = nullptr)
    {
        return CallCore("Mesh", method, count, mesh, arguments);
    }
    Outcome SetVertices(ScriptingObjectPtr mesh, const std::vector<V3>& values)
    {
        ScriptingArrayPtr array = NewArray("Vector3", values);
        return CallMesh("set_vertices", 1, mesh, [&](ScriptingArguments& a) { a.AddArray(array); });
    }

    std::vector<int32_t> m_Meshes;
};
} // namespace

TEST_F(MeshScriptApiTest, GeneratorBehaviourRewritesItsMeshEveryFrame)
{
    GameObject* go = Make("Generator");
    RediZizudezor* behaviour = AddScript(go, "MeshWave");
    ScriptingObjectPtr instance = behaviour->GetInstance();
    ASSERT_NE(nullptr, instance);
    ScriptingClassPtr klass = TestClass("MeshWave");
    ScriptingFieldPtr meshField = scripting_class_get_field_from_name(klass, "m_Mesh");
    ASSERT_NE(nullptr, meshField);
    ScopedLogCapture log;
    const int32_t kFrames = 5;
    Mesh* mesh = nullptr;
    for (int32_t frame = 0; frame < kFrames; ++frame)
    {
        ASSERT_FALSE(Call(klass, "Update", 0, instance).Raised()) << frame;
        ScriptingObjectPtr scriptMesh =
            *reinterpret_cast<ScriptingObjectPtr*>(reinterpret_cast<char*>(instance) + scripting_field_get_offset(meshField));
        Mesh* current = static_cast<Mesh*>(Scripting::GetCachedPtrFromScriptingWrapper(scriptMesh));
        ASSERT_NE(nullptr, current);
        if (mesh == nullptr)
        {
            mesh = current;
            m_Meshes.push_back(mesh->GetInstanceID());
        }
        EXPECT_EQ(mesh, current) << "one mesh, rewritten";
        ASSERT_EQ(18u, mesh->GetVertexCount());
        std::vector<Vector3f> p(18);
        mesh->ExtractVertexArray(p.data());
        for (int c = 0; c <= 8; ++c)
        {
            const float h = std::sin(0.5f * float(c) + 0.25f * float(frame));
            EXPECT_FLOAT_EQ(h, p[size_t(2 * c)].y);
            EXPECT_FLOAT_EQ(h + 1.0f, p[size_t(2 * c + 1)].y);
        }
        EXPECT_EQ(48u, mesh->GetIndexCount());
        EXPECT_TRUE(mesh->GetVertexData().HasChannel(kChannelNormal));
        EXPECT_TRUE(mesh->GetVertexData().HasChannel(kChannelTexCoord0));
        const AABB& bounds = mesh->GetLocalAABB();
        EXPECT_FLOAT_EQ(4.0f, bounds.GetCenter().x);
    }
    EXPECT_TRUE(log.GetLines().empty()) << log.GetLines()[0];
}

TEST_F(MeshScriptApiTest, ChannelsRoundTripThroughTheExtractors)
{
    Mesh* native = nullptr;
    ScriptingObjectPtr mesh = NewScriptMesh(&native);
    ASSERT_NE(nullptr, native);
    ASSERT_FALSE(SetVertices(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}).Raised());
    ScriptingArrayPtr normals = NewArray("Vector3", std::vector<V3>{{0, 0, 1}, {0, 1, 0}, {1, 0, 0}});
    ASSERT_FALSE(CallMesh("set_normals", 1, mesh, [&](ScriptingArguments& a) { a.AddArray(normals); }).Raised());
    // Normals stored as Float x 3, extracted with dimension 4: a zero fourth.
    Outcome wide = CallMesh("GetAllocArrayFromChannelImpl", 3, mesh, [](ScriptingArguments& a) {
        a.AddEnum(kChannelNormal);
        a.AddEnum(0);
        a.AddInt(4);
    });
    ASSERT_FALSE(wide.Raised());
    const std::vector<V4> n4 = Elements<V4>(wide.result);
    ASSERT_EQ(3u, n4.size());
    EXPECT_EQ(1.0f, n4[1].y);
    EXPECT_EQ(0.0f, n4[1].w);
    // Dimension 1 answers null, not an empty array.
    Outcome one = CallMesh("GetAllocArrayFromChannelImpl", 3, mesh, [](ScriptingArguments& a) {
        a.AddEnum(kChannelTexCoord0);
        a.AddEnum(0);
        a.AddInt(1);
    });
    EXPECT_EQ(nullptr, one.result);
    // Colours: 4-byte colours with start 10 read from the 11th element.
    std::vector<ColorRGBA32> colors(14);
    for (size_t i = 0; i < colors.size(); ++i)
        colors[i] = ColorRGBA32(uint8_t(i), 2, 3, 4);
    ScriptingArrayPtr colorArray = NewArray("Color32", colors);
    ASSERT_FALSE(CallMesh("SetArrayForChannelImpl", 7, mesh, [&](ScriptingArguments& a) {
                     a.AddEnum(kChannelColor);
                     a.AddEnum(2);
                     a.AddInt(4);
                     a.AddArray(colorArray);
                     a.AddInt(14);
                     a.AddInt(10);
                     a.AddInt(3);
                 }).Raised());
    const std::vector<ColorRGBA32> read = Elements<ColorRGBA32>(CallMesh("get_colors32", 0, mesh).result);
    ASSERT_EQ(3u, read.size());
    EXPECT_EQ(10, read[0].r);
    EXPECT_EQ(12, read[2].r);
    // A null texture-coordinate array removes the set, keeps the vertices.
    ScriptingArrayPtr uv = NewArray("Vector2", std::vector<V2>{{0, 0}, {1, 0}, {0, 1}});
    ASSERT_FALSE(CallMesh("SetArrayForChannelImpl", 7, mesh, [&](ScriptingArguments& a) {
                     a.AddEnum(kChannelTexCoord0);
                     a.AddEnum(0);
                     a.AddInt(2);
                     a.AddArray(uv);
                     a.AddInt(3);
                     a.AddInt(0);
                     a.AddInt(3);
                 }).Raised());
    EXPECT_TRUE(native->GetVertexData().HasChannel(kChannelTexCoord0));
    ASSERT_FALSE(CallMesh("set_uv", 1, mesh, [](ScriptingArguments& a) { a.AddArray(nullptr); }).Raised());
    EXPECT_FALSE(native->GetVertexData().HasChannel(kChannelTexCoord0));
    EXPECT_EQ(3u, native->GetVertexCount());
    // A getter of a missing channel answers an empty array.
    EXPECT_TRUE(Elements<V4>(CallMesh("get_tangents", 0, mesh).result).empty());
}

TEST_F(MeshScriptApiTest, RefusalsLeaveTheMeshAsItWas)
{
    Mesh* native = nullptr;
    ScriptingObjectPtr mesh = NewScriptMesh(&native);
    ASSERT_NE(nullptr, native);
    native->SetName("generated");
    ASSERT_FALSE(SetVertices(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}).Raised());
    ScriptingArrayPtr quad = NewIntArray({0, 1, 2, 2, 1, 3});
    ASSERT_FALSE(CallMesh("set_triangles", 1, mesh, [&](ScriptingArguments& a) { a.AddArray(quad); }).Raised());
    ASSERT_EQ(6u, native->GetIndexCount());
    native->SetSubMeshCount(2, false);

    {
        // Blend weights cannot be set from script code.
        ScopedLogCapture log;
        ScriptingArrayPtr w = NewArray("Vector4", std::vector<V4>(4));
        ASSERT_FALSE(CallMesh("SetArrayForChannelImpl", 7, mesh, [&](ScriptingArguments& a) {
                         a.AddEnum(kChannelBlendWeights);
                         a.AddEnum(0);
                         a.AddInt(4);
                         a.AddArray(w);
                         a.AddInt(4);
                         a.AddInt(0);
                         a.AddInt(4);
                     }).Raised());
        EXPECT_TRUE(log.Contains("Mesh component setting not implemented"));
        EXPECT_EQ(4u, native->GetVertexCount());
    }
    {
        // An unknown index format raises before the sub-meshes change.
        Outcome refused = CallMesh("SetIndicesImpl", 8, mesh, [&](ScriptingArguments& a) {
            a.AddInt(-1);
            a.AddEnum(0);
            a.AddEnum(2);
            a.AddArray(quad);
            a.AddInt(0);
            a.AddInt(6);
            a.AddBoolean(true);
            a.AddInt(0);
        });
        EXPECT_EQ("System.ArgumentException", ClassOf(refused));
        EXPECT_EQ("Unknown mesh index data format (2).", MessageOf(refused));
        EXPECT_EQ(2u, native->GetSubMeshCount());
        EXPECT_EQ(6u, native->GetIndexCount());
    }
    {
        // A range past the array is refused, by the script side and by the
        // engine side for a caller that skipped it.
        ScriptingArrayPtr four = NewArray("Vector3", std::vector<V3>(4));
        Outcome sized = CallMesh("SetVertices", 3, mesh, [&](ScriptingArguments& a) {
            a.AddArray(four);
            a.AddInt(2);
            a.AddInt(5);
        });
        EXPECT_EQ("System.ArgumentOutOfRangeException", ClassOf(sized));
        Outcome direct = CallMesh("SetArrayForChannelImpl", 7, mesh, [&](ScriptingArguments& a) {
            a.AddEnum(kChannelPosition);
            a.AddEnum(0);
            a.AddInt(3);
            a.AddArray(four);
            a.AddInt(4);
            a.AddInt(2);
            a.AddInt(5);
        });
        EXPECT_EQ("System.ArgumentException", ClassOf(direct));
        EXPECT_EQ(4u, native->GetVertexCount());
    }
    {
        // An unreadable mesh: the access error by name, nothing changed,
        // getters empty.
        native->SetIsReadable(false);
        ScopedLogCapture log;
        ASSERT_FALSE(SetVertices(mesh, {{5, 5, 5}}).Raised());
        EXPECT_TRUE(log.Contains("Not allowed to access vertices on mesh 'generated'"));
        EXPECT_EQ(4u, native->GetVertexCount());
        EXPECT_TRUE(Elements<V3>(CallMesh("get_vertices", 0, mesh).result).empty());
        EXPECT_TRUE(Elements<int32_t>(CallMesh("get_triangles", 0, mesh).result).empty());
        EXPECT_TRUE(log.Contains("Not allowed to access indices on mesh 'generated'"));
    }
    {
        // A destroyed mesh raises the null reference.
        native->SetIsReadable(true);
        DestroySingleObject(native);
        Outcome gone = SetVertices(mesh, {{0, 0, 0}});
        EXPECT_EQ("System.NullReferenceException", ClassOf(gone));
    }
}

TEST_F(MeshScriptApiTest, MeshFilterHandsOutItsSharedMeshAndAnInstance)
{
    GameObject* go = Make("Filtered");
    MeshFilter* filter = Object::Produce<MeshFilter>();
    filter->Reset();
    go->AddComponentInternal(filter);
    Mesh* shared = Object::Produce<Mesh>();
    m_Meshes.push_back(shared->GetInstanceID());
    shared->SetName("Shared");
    const Vector3f p[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    shared->SetVertices(p, 3);
    filter->SetSharedMesh(PPtr<Mesh>(shared));
    ScriptingObjectPtr scriptFilter = Scripting::ScriptingWrapperFor(filter);
    ASSERT_NE(nullptr, scriptFilter);
    Outcome sharedMesh = CallCore("MeshFilter", "get_sharedMesh", 0, scriptFilter);
    EXPECT_EQ(shared, Scripting::GetCachedPtrFromScriptingWrapper(sharedMesh.result));
    ScopedLogCapture log;  // instancing outside play mode logs its warning
    Outcome instance = CallCore("MeshFilter", "get_mesh", 0, scriptFilter);
    Mesh* copy = static_cast<Mesh*>(Scripting::GetCachedPtrFromScriptingWrapper(instance.result));
    ASSERT_NE(nullptr, copy);
    m_Meshes.push_back(copy->GetInstanceID());
    EXPECT_NE(shared, copy);
    EXPECT_STREQ("Shared Instance", copy->GetName());
    EXPECT_EQ(3u, copy->GetVertexCount());
    EXPECT_EQ(copy, static_cast<Mesh*>(filter->GetSharedMesh()));
    // The second call hands out the same instance.
    Outcome again = CallCore("MeshFilter", "get_mesh", 0, scriptFilter);
    EXPECT_EQ(copy, Scripting::GetCachedPtrFromScriptingWrapper(again.result));
    ASSERT_FALSE(CallCore("MeshFilter", "set_mesh", 1, scriptFilter, [](ScriptingArguments& a) { a.AddObject(nullptr); }).Raised());
    EXPECT_EQ(nullptr, static_cast<Mesh*>(filter->GetSharedMesh()));
}
} // namespace MeshScriptApiTestsFile
