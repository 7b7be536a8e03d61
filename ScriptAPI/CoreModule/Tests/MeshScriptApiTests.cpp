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
// V3, V4 and V2 are copied as raw array elements, so their size and field order must equal those
// of the script struct whose class name is passed to NewArray. V3 stands in for a 12-byte Vector3,
// for example; an added field would shift every later element.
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

// Adds the class mappings and array helpers the mesh tests share, and owns the meshes they create.
// Any mesh a test makes must have its instance ID in m_Meshes, or TearDown will not destroy it.
class MeshScriptApiTest : public CoreModuleTest
{
protected:
    void SetUp() override
    {
        CoreModuleTest::SetUp();
        MapWrapperClasses();
        // The mapping tells the engine which script class wraps a native type. The mesh filter
        // test needs it, because its filter and shared mesh are produced natively and only then
        // handed to script calls.
        Scripting::SetScriptingWrapperClassForNativeType(TypeOf<Mesh>(), CoreClass("ZeltoEngine", "Mesh"));
        Scripting::SetScriptingWrapperClassForNativeType(TypeOf<MeshFilter>(), CoreClass("ZeltoEngine", "MeshFilter"));
    }
    void TearDown() override
    {
        // Meshes are looked up by ID and not held as pointers, because a test may destroy one
        // itself. RefusalsLeaveTheMeshAsItWas does so; its ID then resolves to null and is skipped
        // here, where a stored pointer would be destroyed twice. The loop runs before the base
        // tear-down.
        for (int32_t id : m_Meshes)
            if (Object* object = Object::IDToPointer(id))
                DestroySingleObject(object);
        CoreModuleTest::TearDown();
    }
    // A mesh made by script code ("new Mesh()"), and its native object.
    ScriptingObjectPtr NewScriptMesh(Mesh** native)
    {
        ScriptingClassPtr klass = CoreClass("ZeltoEngine", "Mesh");
        // Allocation and construction are two steps: the object comes first, then its
        // parameterless constructor is invoked on it. The native pointer is read from the wrapper
        // only after the constructor has run.
        ScriptingObjectPtr mesh = scripting_object_new(klass);
        EXPECT_FALSE(Call(klass, ".ctor", 0, mesh).Raised());
        *native = static_cast<Mesh*>(Scripting::GetCachedPtrFromScriptingWrapper(mesh));
        // A null native mesh is passed on to the caller, not asserted here, because ASSERT macros
        // need a function returning void. Each test therefore starts with its own ASSERT_NE on the
        // pointer.
        if (*native != nullptr)
            m_Meshes.push_back((*native)->GetInstanceID());
        return mesh;
    }
    // Builds a script array and fills it element by element. The same sizeof(T) sets the
    // allocation and the stride, so with the 12-byte V3 element 2 is written at byte 24 of the
    // data.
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
    // Copies a returned script array into a vector. A null array gives an empty vector as well, so
    // a check for empty() cannot tell the two apart; where null itself is the expected answer, the
    // raw result has to be compared.
    template<class T>
    static std::vector<T> Elements(ScriptingObjectPtr array)
    {
        std::vector<T> out;
        ScriptingArrayPtr a = reinterpret_cast<ScriptingArrayPtr>(array);
        for (uint32_t i = 0; a != nullptr && i < scripting_array_length(a); ++i)
            out.push_back(*static_cast<T*>(scripting_array_element_ptr(a, int(i), sizeof(T))));
        return out;
    }
    // The count is the number of script parameters and picks the overload: GetTriangles is called
    // with 1 and with 2. It must agree with the number of values the arguments callback adds, and
    // they are added in parameter order.
    Outcome CallMesh(const char* method, int count, ScriptingObjectPtr mesh, const Arguments& arguments = nullptr)
    {
        return CallCore("Mesh", method, count, mesh, arguments);
    }
    Outcome SetVertices(ScriptingObjectPtr mesh, const std::vector<V3>& values)
    {
        ScriptingArrayPtr array = NewArray("Vector3", values);
        return CallMesh("set_vertices", 1, mesh, [&](ScriptingArguments& a) { a.AddArray(array); });
    }

    // The parameter an argument exception names ("(none)" without one).
    static std::string ParameterOf(const Outcome& outcome)
    {
        if (!outcome.Raised())
            return "(none)";
        ScriptingObjectPtr exception = outcome.exception.GetBackendPtr();
        // The search starts at the exception's own class and climbs through its parents, since the
        // field may be declared in a base class. An ArgumentOutOfRangeException, for instance,
        // gets its parameter name from ArgumentException. The field offset counts from the start
        // of the object, so it is added to the object pointer directly.
        for (ScriptingClassPtr klass = scripting_object_get_class(exception); klass != nullptr; klass = scripting_class_get_parent(klass))
            if (ScriptingFieldPtr field = scripting_class_get_field_from_name(klass, "_paramName"))
                return Text(*reinterpret_cast<ScriptingObjectPtr*>(reinterpret_cast<char*>(exception) + scripting_field_get_offset(field)));
        return "(none)";
    }

    // Instance IDs of the meshes to destroy in TearDown. An ID whose object is already gone does
    // no harm.
    std::vector<int32_t> m_Meshes;
};
} // namespace

// Calls the behaviour's Update directly, once per frame, and checks the native mesh after each
// call. The grid has nine columns of two vertices, which gives the 18 vertices expected below.
TEST_F(MeshScriptApiTest, GeneratorBehaviourRewritesItsMeshEveryFrame)
{
    GameObject* go = Make("Generator");
    RediZizudezor* behaviour = AddScript(go, "MeshWave");
    ScriptingObjectPtr instance = behaviour->GetInstance();
    ASSERT_NE(nullptr, instance);
    ScriptingClassPtr klass = TestClass("MeshWave");
    // The mesh sits in a field of the script object, so the test finds the field by name and reads
    // its value through the offset on each frame. Renaming m_Mesh in the script breaks this
    // lookup, and the assert below reports it.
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
        // The first frame records the mesh and registers it once for tear-down. Later frames only
        // compare against it, so a behaviour that made a new mesh per Update would fail on the
        // second frame.
        if (mesh == nullptr)
        {
            mesh = current;
            m_Meshes.push_back(mesh->GetInstanceID());
        }
        EXPECT_EQ(mesh, current) << "one mesh, rewritten";
        // This has to be an assert: ExtractVertexArray receives only a pointer and no size, so the
        // buffer of 18 must be known to fit before it is filled.
        ASSERT_EQ(18u, mesh->GetVertexCount());
        std::vector<Vector3f> p(18);
        mesh->ExtractVertexArray(p.data());
        for (int c = 0; c <= 8; ++c)
        {
            // Each column c owns vertices 2c and 2c + 1, the second one unit above the first. The
            // phase moves by 0.25 per Update, counted from zero. For c = 2 in frame 4 the height
            // is sin(1 + 1), about 0.909, so vertex 4 has y = 0.909 and vertex 5 has y = 1.909.
            const float h = std::sin(0.5f * float(c) + 0.25f * float(frame));
            EXPECT_FLOAT_EQ(h, p[size_t(2 * c)].y);
            EXPECT_FLOAT_EQ(h + 1.0f, p[size_t(2 * c + 1)].y);
        }
        // Nine columns enclose eight quads, and each takes two triangles of three indices: 8 * 2 *
        // 3 = 48.
        EXPECT_EQ(48u, mesh->GetIndexCount());
        EXPECT_TRUE(mesh->GetVertexData().HasChannel(kChannelNormal));
        EXPECT_TRUE(mesh->GetVertexData().HasChannel(kChannelTexCoord0));
        const AABB& bounds = mesh->GetLocalAABB();
        EXPECT_FLOAT_EQ(4.0f, bounds.GetCenter().x);
    }
    // The streamed text is evaluated only when the expectation fails, and it fails only when a
    // line was logged, so element 0 exists whenever it is read.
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
        // The three arguments are channel, format and dimension. The dimension decides the element
        // type of the returned array, so the result of 4 has to be read as V4.
        a.AddEnum(kChannelNormal);
        a.AddEnum(0);
        a.AddInt(4);
    });
    ASSERT_FALSE(wide.Raised());
    const std::vector<V4> n4 = Elements<V4>(wide.result);
    ASSERT_EQ(3u, n4.size());
    // Element 1 went in as (0, 1, 0) and must come back as (0, 1, 0, 0). Checking y as well as w
    // shows that the elements were widened one by one and not merely read across their borders.
    EXPECT_EQ(1.0f, n4[1].y);
    EXPECT_EQ(0.0f, n4[1].w);
    // Dimension 1 answers null, not an empty array.
    Outcome one = CallMesh("GetAllocArrayFromChannelImpl", 3, mesh, [](ScriptingArguments& a) {
        a.AddEnum(kChannelTexCoord0);
        a.AddEnum(0);
        a.AddInt(1);
    });
    // The raw pointer is compared because Elements would turn null into an empty vector and hide
    // the difference.
    EXPECT_EQ(nullptr, one.result);
    // Colours: 4-byte colours with start 10 read from the 11th element.
    std::vector<ColorRGBA32> colors(14);
    // The red byte carries the element's own index, so the colours read back show which source
    // elements were taken.
    for (size_t i = 0; i < colors.size(); ++i)
        colors[i] = ColorRGBA32(uint8_t(i), 2, 3, 4);
    ScriptingArrayPtr colorArray = NewArray("Color32", colors);
    // The seven arguments are channel, format, dimension, array, array length, start and count.
    // Length 14, start 10 and count 3 select elements 10, 11 and 12; the count equals the mesh's
    // three vertices.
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
    // The null array passes through the ordinary setter and raises nothing. The vertex count is
    // checked afterwards because a null position array, unlike this one, does empty the mesh.
    ASSERT_FALSE(CallMesh("set_uv", 1, mesh, [](ScriptingArguments& a) { a.AddArray(nullptr); }).Raised());
    EXPECT_FALSE(native->GetVertexData().HasChannel(kChannelTexCoord0));
    EXPECT_EQ(3u, native->GetVertexCount());
    // A getter of a missing channel answers an empty array.
    EXPECT_TRUE(Elements<V4>(CallMesh("get_tangents", 0, mesh).result).empty());
}

// The blocks run in order on one mesh of four vertices and six indices, and each relies on the
// previous refusal having changed nothing. The unreadable and the destroyed state come last
// because they affect every later call.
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
    // The second sub-mesh gives the refused index call below something to disturb: the count must
    // still be 2 afterwards.
    native->SetSubMeshCount(2, false);

    {
        // Blend weights cannot be set from script code.
        ScopedLogCapture log;
        ScriptingArrayPtr w = NewArray("Vector4", std::vector<V4>(4));
        // This refusal is a logged error and not an exception, so the call itself must succeed and
        // the captured log carries the evidence.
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
            // This is the format value that the exception message repeats in parentheses.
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
        // Start 2 plus count 5 ends at 7, past the four elements. The exception type tells which
        // side refused: the public SetVertices raises ArgumentOutOfRangeException, while the
        // direct call below reaches the engine's check and raises ArgumentException.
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
        // The write would have reduced the mesh to one vertex. It raises nothing, so the unchanged
        // count of 4 and the log line are what show that it was refused.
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
        // From here on the native pointer must not be used. The script object outlives the native
        // one, and calling through it is what the exception below is about.
        DestroySingleObject(native);
        Outcome gone = SetVertices(mesh, {{0, 0, 0}});
        EXPECT_EQ("System.NullReferenceException", ClassOf(gone));
    }
}

// The range checks of a sized channel write and of an index write: which
// argument each failure names and which value it reports, in their order;
// a refused write leaves the mesh as it was.
TEST_F(MeshScriptApiTest, RangeErrorsNameTheirArgumentAndValueAndChangeNothing)
{
    Mesh* native = nullptr;
    ScriptingObjectPtr mesh = NewScriptMesh(&native);
    ASSERT_NE(nullptr, native);
    ASSERT_FALSE(SetVertices(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}).Raised());
    struct Case
    {
        int32_t start;
        int32_t count;
        const char* parameter; // null: accepted
        // The value the exception must report. For a range that runs past the end this is start +
        // count, not the count itself.
        int64_t actual;
    };
    // Four-element arrays.
    const Case cases[] = {
        {-1, 2, "start", -1},   {0, -1, "count", -1},  {-1, -1, "start", -1}, {4, 1, "start", 4},  {7, 1, "start", 7},
        {2, 3, "count", 5},     {3, 2, "count", 5},    {4, 0, nullptr, 0},    {0, 0, nullptr, 0},  {1, 3, nullptr, 0},
        {0, 4, nullptr, 0},
    };
    ScriptingArrayPtr positions = NewArray("Vector3", std::vector<V3>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}});
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "start " << c.start << ", count " << c.count);
        // A write that would change the vertex count is undone below, so
        // each row starts from three vertices.
        const Outcome channel = CallMesh("SetVertices", 3, mesh, [&](ScriptingArguments& a) {
            a.AddArray(positions);
            a.AddInt(c.start);
            a.AddInt(c.count);
        });
        // This check is static, hence the null instance, and takes the array length as a plain
        // number. It runs on the same rows as the channel write, so both must agree on what is
        // refused and which value is reported.
        const Outcome indices = CallMesh("CheckIndicesArrayRange", 3, nullptr, [&](ScriptingArguments& a) {
            a.AddInt(4);
            a.AddInt(c.start);
            a.AddInt(c.count);
        });
        if (c.parameter == nullptr)
        {
            EXPECT_FALSE(channel.Raised()) << MessageOf(channel);
            EXPECT_FALSE(indices.Raised()) << MessageOf(indices);
            // An accepted write sets the vertex count to the count written: the row {1, 3} leaves
            // three vertices, {4, 0} leaves none.
            EXPECT_EQ(uint32_t(c.count), native->GetVertexCount());
            // Restores three vertices, because the refused rows compare against that number.
            ASSERT_FALSE(SetVertices(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}).Raised());
            continue;
        }
        const std::string actual = "Actual value was " + std::to_string(c.actual) + ".";
        EXPECT_EQ("System.ArgumentOutOfRangeException", ClassOf(channel));
        EXPECT_EQ(c.parameter, ParameterOf(channel));
        EXPECT_NE(std::string::npos, MessageOf(channel).find(actual)) << MessageOf(channel);
        EXPECT_EQ(3u, native->GetVertexCount());
        EXPECT_EQ("System.ArgumentOutOfRangeException", ClassOf(indices));
        // The index check uses its own parameter names, so "start" in the table becomes
        // "indicesStart" and "count" becomes "indicesLength".
        EXPECT_EQ(std::string(std::strcmp(c.parameter, "start") == 0 ? "indicesStart" : "indicesLength"), ParameterOf(indices));
        EXPECT_NE(std::string::npos, MessageOf(indices).find(actual)) << MessageOf(indices);
    }
    // The channel of a generic write: blend weights and indices have no
    // script element and are refused before anything else.
    for (int32_t channel = 0; channel <= 13; ++channel)
    {
        const Outcome dimension = CallMesh("DefaultDimensionForChannel", 1, nullptr, [&](ScriptingArguments& a) { a.AddEnum(channel); });
        if (channel >= 12)
        {
            EXPECT_EQ("System.ArgumentException", ClassOf(dimension)) << channel;
            EXPECT_EQ("channel", ParameterOf(dimension));
        }
        else
            EXPECT_EQ(channel <= 1 ? 3 : channel <= 3 ? 4 : 2, Unboxed<int32_t>(dimension.result)) << channel;
    }
    // A mesh script code may not write: the access error first, whatever
    // the range.
    native->SetIsReadable(false);
    ScopedLogCapture log;
    // On a readable mesh a start of -1 raises an exception naming "start", as the table shows.
    // Here nothing is raised and only the access error is logged, which fixes the order of the two
    // checks.
    const Outcome unreadable = CallMesh("SetVertices", 3, mesh, [&](ScriptingArguments& a) {
        a.AddArray(positions);
        a.AddInt(-1);
        a.AddInt(9);
    });
    EXPECT_FALSE(unreadable.Raised()) << MessageOf(unreadable);
    EXPECT_TRUE(log.Contains("Not allowed to access vertices on mesh"));
    native->SetIsReadable(true);
}

// A per-frame mesh whose vertex count drops: the write is accepted, and the
// triangles that reached past the new count are gone rather than kept
// stale; triangles that stay inside survive the shrink.
TEST_F(MeshScriptApiTest, ShrinkingVerticesDropTrianglesThatReachPastThem)
{
    Mesh* native = nullptr;
    ScriptingObjectPtr mesh = NewScriptMesh(&native);
    ASSERT_NE(nullptr, native);
    // Five vertices, one more than the first shrink keeps, so that step drops a vertex that no
    // triangle uses.
    ASSERT_FALSE(SetVertices(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 2, 0}}).Raised());
    ScriptingArrayPtr low = NewIntArray({0, 1, 2});
    ASSERT_FALSE(CallMesh("set_triangles", 1, mesh, [&](ScriptingArguments& a) { a.AddArray(low); }).Raised());
    ScopedLogCapture log;
    // Down to four: the triangle uses 0..2 only and stays.
    ASSERT_FALSE(SetVertices(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}).Raised());
    EXPECT_EQ(4u, native->GetVertexCount());
    EXPECT_EQ(3u, native->GetIndexCount());
    // A quad over all four, then a frame of three vertices.
    ScriptingArrayPtr quad = NewIntArray({0, 1, 2, 2, 1, 3});
    ASSERT_FALSE(CallMesh("set_triangles", 1, mesh, [&](ScriptingArguments& a) { a.AddArray(quad); }).Raised());
    // Index 3 of the quad lies past the new count. The first triangle, 0, 1, 2, would still fit,
    // yet the expected index count is 0: one index out of range drops the whole list. The
    // positions differ from the old ones, so p[1] tells a real write from leftover data.
    ASSERT_FALSE(SetVertices(mesh, {{5, 5, 0}, {6, 5, 0}, {5, 6, 0}}).Raised());
    ASSERT_EQ(3u, native->GetVertexCount());
    EXPECT_EQ(0u, native->GetIndexCount());
    std::vector<Vector3f> p(3);
    native->ExtractVertexArray(p.data());
    EXPECT_EQ(Vector3f(6, 5, 0), p[1]) << "the new positions were written";
    EXPECT_FALSE(log.Contains("too small")) << log.GetLines()[0];
    // The frame's triangles follow.
    ASSERT_FALSE(CallMesh("set_triangles", 1, mesh, [&](ScriptingArguments& a) { a.AddArray(low); }).Raised());
    EXPECT_EQ(3u, native->GetIndexCount());
    // Null vertices on a mesh with triangles: everything goes.
    ASSERT_FALSE(CallMesh("set_vertices", 1, mesh, [](ScriptingArguments& a) { a.AddArray(nullptr); }).Raised());
    EXPECT_EQ(0u, native->GetVertexCount());
    EXPECT_EQ(0u, native->GetIndexCount());
    // The capture has been open since before the first shrink, so neither of the shrinks nor the
    // null write may have logged a line.
    EXPECT_TRUE(log.GetLines().empty()) << log.GetLines()[0];
    // Clear empties a mesh at once; vertexCount follows.
    ASSERT_FALSE(SetVertices(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}).Raised());
    ASSERT_FALSE(CallMesh("set_triangles", 1, mesh, [&](ScriptingArguments& a) { a.AddArray(low); }).Raised());
    EXPECT_EQ(3, Unboxed<int32_t>(CallMesh("get_vertexCount", 0, mesh).result));
    ASSERT_FALSE(CallMesh("Clear", 0, mesh).Raised());
    EXPECT_EQ(0u, native->GetVertexCount());
    EXPECT_EQ(0u, native->GetIndexCount());
    EXPECT_EQ(0, Unboxed<int32_t>(CallMesh("get_vertexCount", 0, mesh).result));
}

// Reads that fail log and answer empty arrays; recalculations of a mesh
// script code may not touch log and change nothing.
TEST_F(MeshScriptApiTest, FailedReadsLogAndAnswerEmptyArrays)
{
    Mesh* native = nullptr;
    ScriptingObjectPtr mesh = NewScriptMesh(&native);
    ASSERT_NE(nullptr, native);
    native->SetName("face");
    ASSERT_FALSE(SetVertices(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}).Raised());
    ScriptingArrayPtr triangle = NewIntArray({0, 1, 2});
    ASSERT_FALSE(CallMesh("set_triangles", 1, mesh, [&](ScriptingArguments& a) { a.AddArray(triangle); }).Raised());
    {
        ScopedLogCapture log;
        // No normals: empty and silent; -1 is no channel.
        EXPECT_TRUE(Elements<V3>(CallMesh("get_normals", 0, mesh).result).empty());
        EXPECT_TRUE(log.GetLines().empty());
        EXPECT_FALSE(Unboxed<bool>(CallMesh("HasVertexAttribute", 1, mesh, [](ScriptingArguments& a) { a.AddEnum(-1); }).result));
        EXPECT_TRUE(Unboxed<bool>(CallMesh("HasVertexAttribute", 1, mesh, [](ScriptingArguments& a) { a.AddEnum(0); }).result));
    }
    // The mesh has the one sub-mesh 0, so these are the nearest indices on either side of the
    // valid range.
    for (int32_t subMesh : {-1, 1})
    {
        ScopedLogCapture log;
        const Outcome read = CallMesh("GetTriangles", 1, mesh, [&](ScriptingArguments& a) { a.AddInt(subMesh); });
        EXPECT_FALSE(read.Raised()) << MessageOf(read);
        EXPECT_TRUE(Elements<int32_t>(read.result).empty()) << subMesh;
        EXPECT_TRUE(log.Contains("Failed getting triangles. Submesh index is out of bounds.")) << subMesh;
    }
    EXPECT_EQ(3u, Elements<int32_t>(CallMesh("GetTriangles", 2, mesh, [](ScriptingArguments& a) {
                                         a.AddInt(0);
                                         a.AddBoolean(true);
                                     }).result)
                      .size());
    // Too few texture coordinates: the engine names the channel and keeps
    // the old ones.
    {
        ScriptingArrayPtr three = NewArray("Vector2", std::vector<V2>{{0, 0}, {1, 0}, {0, 1}});
        ASSERT_FALSE(CallMesh("set_uv", 1, mesh, [&](ScriptingArguments& a) { a.AddArray(three); }).Raised());
        ScopedLogCapture log;
        // Two coordinates for three vertices. The value 9 occurs nowhere in the old set, so a
        // partial write would show up in the values read back.
        ScriptingArrayPtr two = NewArray("Vector2", std::vector<V2>{{9, 9}, {9, 9}});
        ASSERT_FALSE(CallMesh("set_uv", 1, mesh, [&](ScriptingArguments& a) { a.AddArray(two); }).Raised());
        // Unlike the other log checks, this one can fail with nothing logged, so the message tests
        // for an empty log before it reads the first line.
        EXPECT_TRUE(log.Contains("Mesh.uv is out of bounds")) << (log.GetLines().empty() ? "" : log.GetLines()[0]);
        const std::vector<V2> uv = Elements<V2>(CallMesh("get_uv", 0, mesh).result);
        ASSERT_EQ(3u, uv.size());
        EXPECT_EQ(1.0f, uv[1].x);
    }
    native->SetIsReadable(false);
    {
        ScopedLogCapture log;
        const Outcome read = CallMesh("GetTriangles", 1, mesh, [](ScriptingArguments& a) { a.AddInt(0); });
        EXPECT_TRUE(Elements<int32_t>(read.result).empty());
        EXPECT_TRUE(log.Contains("Not allowed to access indices on mesh 'face'"));
        ASSERT_FALSE(CallMesh("RecalculateBounds", 0, mesh).Raised());
        ASSERT_FALSE(CallMesh("RecalculateNormals", 0, mesh).Raised());
        EXPECT_TRUE(log.Contains("RecalculateBounds() on mesh 'face'"));
        EXPECT_TRUE(log.Contains("RecalculateNormals() on mesh 'face'"));
        // The mesh has had no normals so far, so a normal channel here would mean that the
        // recalculation ran in spite of the error.
        EXPECT_FALSE(native->GetVertexData().HasChannel(kChannelNormal));
    }
    native->SetIsReadable(true);
}

// Follows the filter from its assigned mesh to a private copy. Reading sharedMesh hands out the
// assigned object itself, while the first read of mesh makes a copy and puts it in the filter.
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
    // The copy is an object of its own and needs its own entry for tear-down, next to the shared
    // mesh.
    m_Meshes.push_back(copy->GetInstanceID());
    EXPECT_NE(shared, copy);
    EXPECT_STREQ("Shared Instance", copy->GetName());
    EXPECT_EQ(3u, copy->GetVertexCount());
    // The filter now refers to the copy and no longer to the shared mesh. The next get_mesh
    // depends on this: it finds an instance already in place and returns it without copying again.
    EXPECT_EQ(copy, static_cast<Mesh*>(filter->GetSharedMesh()));
    // The second call hands out the same instance.
    Outcome again = CallCore("MeshFilter", "get_mesh", 0, scriptFilter);
    EXPECT_EQ(copy, Scripting::GetCachedPtrFromScriptingWrapper(again.result));
    ASSERT_FALSE(CallCore("MeshFilter", "set_mesh", 1, scriptFilter, [](ScriptingArguments& a) { a.AddObject(nullptr); }).Raised());
    EXPECT_EQ(nullptr, static_cast<Mesh*>(filter->GetSharedMesh()));
}
} // namespace MeshScriptApiTestsFile
