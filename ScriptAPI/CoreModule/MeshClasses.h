// The script API's mesh classes as script code sees them: the vertex value
// types, Mesh (its channels, triangles and indices through the engine's
// internal calls) and MeshFilter. Included by CoreModuleClasses.h users that
// make geometry; registered by the core module (CoreModuleAssembly.cpp).
//
// Every channel accessor first asks whether script code may read the mesh
// (canAccess): when it may not, a setter logs the engine's access error and
// changes nothing, a getter does the same and answers an empty array. A
// getter of a channel the mesh lacks answers an empty array. Sized setters
// check their range in the order start >= 0, count >= 0, start inside the
// array, end inside the array, and raise ArgumentOutOfRangeException on the
// first failure. Threads and errors as in CoreModuleClasses.h.
#pragma once

#include "ScriptAPI/CoreModule/CoreModuleClasses.h"
#include "ScriptAPI/CoreModule/MathValues.h"
#include "Platform/Pelmar/ScriptArray.h"

namespace ZeltoEngine
{
struct Vector2
{
    static constexpr const char* kScriptName = "ZeltoEngine.Vector2";
    static constexpr bool kValueType = true;
    float x;
    float y;

    void Construct(float vx, float vy)
    {
        x = vx;
        y = vy;
    }
    static Vector3 ToVector3(Vector2 v) { return {v.x, v.y, 0.0f}; }
    bool Equals(Vector2 other) { return x == other.x && y == other.y; }
    bool EqualsObject(PelmarObject* other)
    {
        const Vector2* value = UnboxedExactly<Vector2>(other);
        return value != nullptr && Equals(*value);
    }
    int32_t GetHashCode() { return FloatHash(x) ^ static_cast<int32_t>(static_cast<uint32_t>(FloatHash(y)) << 2); }
    PelmarString* ToString() { return ZeltoString::FormatFloats("({0:F1}, {1:F1})", {x, y}); }
};

struct Vector4
{
    static constexpr const char* kScriptName = "ZeltoEngine.Vector4";
    static constexpr bool kValueType = true;
    float x;
    float y;
    float z;
    float w;

    void Construct(float vx, float vy, float vz, float vw)
    {
        x = vx;
        y = vy;
        z = vz;
        w = vw;
    }

    // Plain IEEE comparison per component: a NaN makes the vectors unequal,
    // even to themselves; +0 equals -0.
    bool Equals(Vector4 other) { return x == other.x && y == other.y && z == other.z && w == other.w; }
    bool EqualsObject(PelmarObject* other)
    {
        const Vector4* value = UnboxedExactly<Vector4>(other);
        return value != nullptr && Equals(*value);
    }
    int32_t GetHashCode() { return CombineHashes4(FloatHash(x), FloatHash(y), FloatHash(z), FloatHash(w)); }
    PelmarString* ToString() { return ZeltoString::FormatFloats("({0:F1}, {1:F1}, {2:F1}, {3:F1})", {x, y, z, w}); }
};

struct Color
{
    static constexpr const char* kScriptName = "ZeltoEngine.Color";
    static constexpr bool kValueType = true;
    float r;
    float g;
    float b;
    float a;

    // Stores the four values as given, not clamped.
    void Construct(float red, float green, float blue, float alpha)
    {
        r = red;
        g = green;
        b = blue;
        a = alpha;
    }
    // The colour channels scaled, alpha unchanged.
    Color RGBMultiplied(float multiplier) { return {r * multiplier, g * multiplier, b * multiplier, a}; }
    Color GetLinear()
    {
        return {Mathf::GammaToLinearSpace(r), Mathf::GammaToLinearSpace(g), Mathf::GammaToLinearSpace(b), a};
    }
    float GetMaxColorComponent() { return Mathf::Max(Mathf::Max(r, g), b); }
    static Vector4 ToVector4(Color c) { return {c.r, c.g, c.b, c.a}; }
    static Color FromVector4(Vector4 v) { return {v.x, v.y, v.z, v.w}; }
    int32_t GetHashCode() { return ToVector4(*this).GetHashCode(); }
    // Channel by channel; two NaNs are equal.
    bool Equals(Color other)
    {
        const auto same = [](float left, float right) { return left == right || (std::isnan(left) && std::isnan(right)); };
        return same(r, other.r) && same(g, other.g) && same(b, other.b) && same(a, other.a);
    }
    bool EqualsObject(PelmarObject* other)
    {
        const Color* value = UnboxedExactly<Color>(other);
        return value != nullptr && Equals(*value);
    }
    PelmarString* ToString() { return ZeltoString::FormatFloats("RGBA({0:F3}, {1:F3}, {2:F3}, {3:F3})", {r, g, b, a}); }
};

struct Color32
{
    static constexpr const char* kScriptName = "ZeltoEngine.Color32";
    static constexpr bool kValueType = true;
    uint8_t r;
    uint8_t g;
    uint8_t b;
    uint8_t a;
};

struct Mesh
{
    static constexpr const char* kScriptName = "ZeltoEngine.Mesh";
    using Parent = Object;
    Object base;

    // The engine's vertex attributes and their formats.
    enum VertexAttribute : int32_t
    {
        kPosition = 0,
        kNormal = 1,
        kTangent = 2,
        kColor = 3,
        kTexCoord0 = 4,
        kTexCoord7 = 11,
        kBlendWeight = 12,
        kBlendIndices = 13,
    };
    enum VertexAttributeFormat : int32_t
    {
        kFloat32 = 0,
        kUNorm8 = 2,
    };
    enum IndexFormat : int32_t
    {
        kUInt16 = 0,
        kUInt32 = 1,
    };
    enum MeshTopology : int32_t
    {
        kTriangles = 0,
        kQuads = 2,
        kLines = 3,
        kLineStrip = 4,
        kPoints = 5,
    };

    PelmarObject* Self() { return base.Self(); }

    // The constructor: a new, empty engine mesh linked to this object.
    void Construct()
    {
        static pelmar::InternalCall<void(PelmarObject*)> s_Call("ZeltoEngine.Mesh::Internal_Create(ZeltoEngine.Mesh)");
        s_Call(Self());
    }

    bool GetCanAccess()
    {
        static pelmar::InternalCall<uint8_t(PelmarObject*)> s_Call("ZeltoEngine.Mesh::get_canAccess()");
        return s_Call(Self()) != 0;
    }
    int32_t GetSubMeshCount()
    {
        static pelmar::InternalCall<int32_t(PelmarObject*)> s_Call("ZeltoEngine.Mesh::get_subMeshCount()");
        return s_Call(Self());
    }
    bool HasVertexAttribute(int32_t attribute)
    {
        static pelmar::InternalCall<uint8_t(PelmarObject*, int32_t)> s_Call(
            "ZeltoEngine.Mesh::HasVertexAttribute(ZeltoEngine.Rendering.VertexAttribute)");
        return s_Call(Self(), attribute) != 0;
    }
    void PrintErrorCantAccessChannel(int32_t attribute)
    {
        static pelmar::InternalCall<void(PelmarObject*, int32_t)> s_Call(
            "ZeltoEngine.Mesh::PrintErrorCantAccessChannel(ZeltoEngine.Rendering.VertexAttribute)");
        s_Call(Self(), attribute);
    }
    void RecalculateBounds()
    {
        static pelmar::InternalCall<void(PelmarObject*)> s_Call("ZeltoEngine.Mesh::RecalculateBoundsImpl()");
        s_Call(Self());
    }
    void RecalculateNormals()
    {
        static pelmar::InternalCall<void(PelmarObject*)> s_Call("ZeltoEngine.Mesh::RecalculateNormalsImpl()");
        s_Call(Self());
    }

    // ---- channels ----------------------------------------------------------------------
    pelmar::ArrayRef<Vector3> GetVertices() { return GetAllocArrayFromChannel<Vector3>(kPosition, kFloat32, 3); }
    void SetVertices(pelmar::ArrayRef<Vector3> values) { SetArrayForChannel(kPosition, kFloat32, 3, values.Get(), LengthOf(values.Get())); }
    void SetVertices(pelmar::ArrayRef<Vector3> values, int32_t start, int32_t length) { SetSizedArrayForChannel(kPosition, kFloat32, 3, values.Get(), start, length); }
    pelmar::ArrayRef<Vector3> GetNormals() { return GetAllocArrayFromChannel<Vector3>(kNormal, kFloat32, 3); }
    void SetNormals(pelmar::ArrayRef<Vector3> values) { SetArrayForChannel(kNormal, kFloat32, 3, values.Get(), LengthOf(values.Get())); }
    pelmar::ArrayRef<Vector4> GetTangents() { return GetAllocArrayFromChannel<Vector4>(kTangent, kFloat32, 4); }
    void SetTangents(pelmar::ArrayRef<Vector4> values) { SetArrayForChannel(kTangent, kFloat32, 4, values.Get(), LengthOf(values.Get())); }
    pelmar::ArrayRef<Color> GetColors() { return GetAllocArrayFromChannel<Color>(kColor, kFloat32, 4); }
    void SetColors(pelmar::ArrayRef<Color> values) { SetArrayForChannel(kColor, kFloat32, 4, values.Get(), LengthOf(values.Get())); }
    pelmar::ArrayRef<Color32> GetColors32() { return GetAllocArrayFromChannel<Color32>(kColor, kUNorm8, 4); }
    void SetColors32(pelmar::ArrayRef<Color32> values) { SetArrayForChannel(kColor, kUNorm8, 4, values.Get(), LengthOf(values.Get())); }
    pelmar::ArrayRef<Vector2> GetUV() { return GetAllocArrayFromChannel<Vector2>(kTexCoord0, kFloat32, 2); }
    void SetUV(pelmar::ArrayRef<Vector2> values) { SetArrayForChannel(kTexCoord0, kFloat32, 2, values.Get(), LengthOf(values.Get())); }
    // Texture-coordinate set `channel` (0-7) from two-component values.
    void SetUVs(int32_t channel, pelmar::ArrayRef<Vector2> values)
    {
        CheckUVChannel(channel);
        SetSizedArrayForChannel(kTexCoord0 + channel, kFloat32, 2, values.Get(), 0, LengthOf(values.Get()));
    }
    void SetUVs(int32_t channel, pelmar::ArrayRef<Vector4> values)
    {
        CheckUVChannel(channel);
        SetSizedArrayForChannel(kTexCoord0 + channel, kFloat32, 4, values.Get(), 0, LengthOf(values.Get()));
    }

    // ---- triangles and indices ---------------------------------------------------------
    pelmar::ArrayRef<int32_t> GetTriangles()
    {
        if (!GetCanAccess())
        {
            PrintErrorCantAccessIndices();
            return pelmar::ArrayRef<int32_t>::New(0);
        }
        return GetTrianglesImpl(-1, true);
    }
    pelmar::ArrayRef<int32_t> GetTriangles(int32_t subMesh)
    {
        CheckSubMesh(subMesh);
        if (!GetCanAccess())
        {
            PrintErrorCantAccessIndices();
            return pelmar::ArrayRef<int32_t>::New(0);
        }
        return GetTrianglesImpl(subMesh, true);
    }
    // All triangles as one sub-mesh with 32-bit indices.
    void SetTriangles(pelmar::ArrayRef<int32_t> triangles)
    {
        if (!GetCanAccess())
        {
            PrintErrorCantAccessIndices();
            return;
        }
        SetIndicesImpl(-1, kTriangles, kUInt32, triangles.Get(), 0, LengthOf(triangles.Get()), true, 0);
    }
    void SetIndices(pelmar::ArrayRef<int32_t> indices, int32_t topology, int32_t subMesh, bool calculateBounds = true, int32_t baseVertex = 0)
    {
        CheckSubMesh(subMesh);
        if (!GetCanAccess())
        {
            PrintErrorCantAccessIndices();
            return;
        }
        SetIndicesImpl(subMesh, topology, kUInt32, indices.Get(), 0, LengthOf(indices.Get()), calculateBounds, baseVertex);
    }

    // ---- the internal calls behind them --------------------------------------------------
    PelmarArray* GetAllocArrayFromChannelImpl(int32_t channel, int32_t format, int32_t dimension)
    {
        static pelmar::InternalCall<PelmarArray*(PelmarObject*, int32_t, int32_t, int32_t)> s_Call(
            "ZeltoEngine.Mesh::GetAllocArrayFromChannelImpl(ZeltoEngine.Rendering.VertexAttribute,ZeltoEngine.Rendering.VertexAttributeFormat,"
            "System.Int32)");
        return s_Call(Self(), channel, format, dimension);
    }
    void SetArrayForChannelImpl(int32_t channel, int32_t format, int32_t dimension, PelmarArray* values, int32_t arraySize, int32_t start,
                                int32_t count)
    {
        static pelmar::InternalCall<void(PelmarObject*, int32_t, int32_t, int32_t, PelmarArray*, int32_t, int32_t, int32_t)> s_Call(
            "ZeltoEngine.Mesh::SetArrayForChannelImpl(ZeltoEngine.Rendering.VertexAttribute,ZeltoEngine.Rendering.VertexAttributeFormat,"
            "System.Int32,System.Array,System.Int32,System.Int32,System.Int32)");
        s_Call(Self(), channel, format, dimension, values, arraySize, start, count);
    }
    pelmar::ArrayRef<int32_t> GetTrianglesImpl(int32_t subMesh, bool applyBaseVertex)
    {
        static pelmar::InternalCall<PelmarArray*(PelmarObject*, int32_t, uint8_t)> s_Call(
            "ZeltoEngine.Mesh::GetTrianglesImpl(System.Int32,System.Boolean)");
        return pelmar::ArrayRef<int32_t>(s_Call(Self(), subMesh, applyBaseVertex ? 1 : 0));
    }
    void SetIndicesImpl(int32_t subMesh, int32_t topology, int32_t indexFormat, PelmarArray* indices, int32_t start, int32_t count,
                        bool calculateBounds, int32_t baseVertex)
    {
        static pelmar::InternalCall<void(PelmarObject*, int32_t, int32_t, int32_t, PelmarArray*, int32_t, int32_t, uint8_t, int32_t)> s_Call(
            "ZeltoEngine.Mesh::SetIndicesImpl(System.Int32,ZeltoEngine.MeshTopology,ZeltoEngine.Rendering.IndexFormat,System.Array,"
            "System.Int32,System.Int32,System.Boolean,System.Int32)");
        s_Call(Self(), subMesh, topology, indexFormat, indices, start, count, calculateBounds ? 1 : 0, baseVertex);
    }

    // The same calls as script code declares them (arrays as System.Array).
    PelmarObject* GetAllocArrayFromChannelImplAsObject(int32_t channel, int32_t format, int32_t dimension)
    {
        return reinterpret_cast<PelmarObject*>(GetAllocArrayFromChannelImpl(channel, format, dimension));
    }
    void SetArrayForChannelImplAsObject(int32_t channel, int32_t format, int32_t dimension, PelmarObject* values, int32_t arraySize, int32_t start,
                                        int32_t count)
    {
        SetArrayForChannelImpl(channel, format, dimension, reinterpret_cast<PelmarArray*>(values), arraySize, start, count);
    }
    void SetIndicesImplAsObject(int32_t subMesh, int32_t topology, int32_t indexFormat, PelmarObject* indices, int32_t start, int32_t count,
                                bool calculateBounds, int32_t baseVertex)
    {
        SetIndicesImpl(subMesh, topology, indexFormat, reinterpret_cast<PelmarArray*>(indices), start, count, calculateBounds, baseVertex);
    }

private:
    static int32_t LengthOf(PelmarArray* array) { return array != nullptr ? int32_t(pelmar::ArrayRef<uint8_t>(array).Length()) : 0; }

    template<class T>
    pelmar::ArrayRef<T> GetAllocArrayFromChannel(int32_t channel, int32_t format, int32_t dimension)
    {
        if (GetCanAccess())
        {
            if (HasVertexAttribute(channel))
                return pelmar::ArrayRef<T>(GetAllocArrayFromChannelImpl(channel, format, dimension));
        }
        else
            PrintErrorCantAccessChannel(channel);
        return pelmar::ArrayRef<T>::New(0);
    }
    void SetArrayForChannel(int32_t channel, int32_t format, int32_t dimension, PelmarArray* values, int32_t length)
    {
        if (!GetCanAccess())
        {
            PrintErrorCantAccessChannel(channel);
            return;
        }
        SetArrayForChannelImpl(channel, format, dimension, values, length, 0, length);
    }
    void SetSizedArrayForChannel(int32_t channel, int32_t format, int32_t dimension, PelmarArray* values, int32_t start, int32_t length)
    {
        const int32_t size = LengthOf(values);
        if (start < 0)
            pelmar::Throw("ArgumentOutOfRangeException", "start must be zero or positive.");
        if (length < 0)
            pelmar::Throw("ArgumentOutOfRangeException", "length must be zero or positive.");
        if (start >= size && length > 0)
            pelmar::Throw("ArgumentOutOfRangeException", "start is outside of the array.");
        if (int64_t(start) + length > size)
            pelmar::Throw("ArgumentOutOfRangeException", "start + length is past the end of the array.");
        if (!GetCanAccess())
        {
            PrintErrorCantAccessChannel(channel);
            return;
        }
        SetArrayForChannelImpl(channel, format, dimension, values, size, values != nullptr ? start : 0, length);
    }
    static void CheckUVChannel(int32_t channel)
    {
        if (channel < 0 || channel > 7)
            pelmar::Throw("ArgumentOutOfRangeException", "The texture-coordinate channel must be between 0 and 7.");
    }
    void CheckSubMesh(int32_t subMesh)
    {
        if (subMesh < 0 || subMesh >= GetSubMeshCount())
            pelmar::Throw("IndexOutOfRangeException", "The sub-mesh index is out of range.");
    }
    void PrintErrorCantAccessIndices()
    {
        // The engine's access error, with the indices' word.
        static pelmar::InternalCall<void(PelmarObject*, int32_t)> s_Call(
            "ZeltoEngine.Mesh::PrintErrorCantAccessChannel(ZeltoEngine.Rendering.VertexAttribute)");
        s_Call(Self(), -1);
    }
};

struct MeshFilter
{
    static constexpr const char* kScriptName = "ZeltoEngine.MeshFilter";
    using Parent = Component;
    Component base;

    PelmarObject* Self() { return base.Self(); }
    Mesh* GetSharedMesh()
    {
        static pelmar::InternalCall<Mesh*(PelmarObject*)> s_Call("ZeltoEngine.MeshFilter::get_sharedMesh()");
        return s_Call(Self());
    }
    // The filter's own instance of its mesh (made on first use).
    Mesh* GetMesh()
    {
        static pelmar::InternalCall<Mesh*(PelmarObject*)> s_Call("ZeltoEngine.MeshFilter::get_mesh()");
        return s_Call(Self());
    }
    void SetMesh(Mesh* mesh)
    {
        static pelmar::InternalCall<void(PelmarObject*, PelmarObject*)> s_Call("ZeltoEngine.MeshFilter::set_mesh(ZeltoEngine.Mesh)");
        s_Call(Self(), mesh != nullptr ? mesh->Self() : nullptr);
    }
};

// Registers the classes above in the core module.
void RegisterMeshClasses(pelmar::Registration& registration);

// Makes them known to another script assembly (after ImportCoreModuleClasses).
inline bool ImportMeshClasses(pelmar::Registration& registration)
{
    PelmarAssembly* core = pelmar_domain_assembly_open(pelmar_domain_get(), "ZeltoEngine.CoreModule.dll");
    if (!registration.Check(core != nullptr, "ZeltoEngine.CoreModule.dll", "cannot be opened"))
        return false;
    PelmarImage* image = pelmar_assembly_get_image(core);
    return registration.Import<Vector2>(image) && registration.Import<Vector4>(image) && registration.Import<Color>(image) &&
           registration.Import<Color32>(image) && registration.Import<Mesh>(image) && registration.Import<MeshFilter>(image);
}
} // namespace ZeltoEngine
