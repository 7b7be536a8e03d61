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

#include <string>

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

namespace meshdetail
{
// Straight to the engine's log as an error, with the context object: these
// classes are compiled into importing assemblies too, which reach the
// engine only through internal calls.
inline void LogError(const std::string& text, Object* context)
{
    static pelmar::InternalCall<void(int32_t, int32_t, PelmarString*, PelmarObject*)> s_Call(
        "ZeltoEngine.DebugLogHandler::Internal_Log(ZeltoEngine.LogType,ZeltoEngine.LogOption,System.String,ZeltoEngine.Object)");
    s_Call(0, 0, pelmar::StringRef::New(text.c_str()).Get(), context != nullptr ? context->Self() : nullptr);
}
// Raises System.ArgumentOutOfRangeException naming the parameter, its
// message followed by the actual value.
[[noreturn]] inline void ThrowOutOfRange(const char* parameter, int64_t actual, const char* message)
{
    std::string text = message;
    text += "\nParameter name: ";
    text += parameter;
    text += "\nActual value was ";
    text += std::to_string(actual);
    text += '.';
    PelmarObject* exception = pelmar_exception_from_name_msg(pelmar_get_corlib(), "System", "ArgumentOutOfRangeException", text.c_str());
    if (PelmarField* field = pelmar_class_get_field_from_name(pelmar_object_get_class(exception), "_paramName"))
        pelmar_gc_wbarrier_set_field(exception, reinterpret_cast<char*>(exception) + pelmar_field_get_offset(field),
                                     reinterpret_cast<PelmarObject*>(pelmar::StringRef::New(parameter).Get()));
    pelmar_raise_exception(exception);
    __builtin_unreachable();
}
// The same for System.ArgumentException.
[[noreturn]] inline void ThrowArgument(const char* parameter, const char* message)
{
    PelmarObject* exception = pelmar_exception_from_name_msg(pelmar_get_corlib(), "System", "ArgumentException", message);
    if (PelmarField* field = pelmar_class_get_field_from_name(pelmar_object_get_class(exception), "_paramName"))
        pelmar_gc_wbarrier_set_field(exception, reinterpret_cast<char*>(exception) + pelmar_field_get_offset(field),
                                     reinterpret_cast<PelmarObject*>(pelmar::StringRef::New(parameter).Get()));
    pelmar_raise_exception(exception);
    __builtin_unreachable();
}
} // namespace meshdetail

// A mesh edited from script code. Writes follow the frame order vertices,
// then the other channels, then triangles: a channel other than the
// positions must supply exactly the vertex count (the engine logs and keeps
// the old values otherwise). A vertices write that shrinks the mesh below
// what its triangles reference clears the triangles first (all sub-meshes
// become one empty sub-mesh), so a per-frame mesh whose vertex count drops
// is accepted and never draws stale triangles; the triangles written next
// restore the geometry. Clear() empties the mesh outright.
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
    int32_t GetVertexCount()
    {
        static pelmar::InternalCall<int32_t(PelmarObject*)> s_Call("ZeltoEngine.Mesh::get_vertexCount()");
        return s_Call(Self());
    }
    // Every vertex, index and sub-mesh removed (one empty sub-mesh stays);
    // with keepVertexLayout the channels stay declared, sized 0.
    void Clear() { Clear(true); }
    void Clear(bool keepVertexLayout)
    {
        static pelmar::InternalCall<void(PelmarObject*, uint8_t)> s_Call("ZeltoEngine.Mesh::ClearImpl(System.Boolean)");
        s_Call(Self(), keepVertexLayout ? 1 : 0);
    }
    // Whether the mesh has the channel; -1 (and any other value that is no
    // channel) answers false.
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
    // A mesh script code may not read logs an error naming it and changes
    // nothing.
    void RecalculateBounds()
    {
        if (!GetCanAccess())
        {
            std::string text = "Not allowed to call RecalculateBounds() on mesh '";
            text += pelmar::ToUtf8(base.GetName());
            text += '\'';
            meshdetail::LogError(text, &base);
            return;
        }
        static pelmar::InternalCall<void(PelmarObject*)> s_Call("ZeltoEngine.Mesh::RecalculateBoundsImpl()");
        s_Call(Self());
    }
    void RecalculateNormals()
    {
        if (!GetCanAccess())
        {
            std::string text = "Not allowed to call RecalculateNormals() on mesh '";
            text += pelmar::ToUtf8(base.GetName());
            text += '\'';
            meshdetail::LogError(text, &base);
            return;
        }
        static pelmar::InternalCall<void(PelmarObject*)> s_Call("ZeltoEngine.Mesh::RecalculateNormalsImpl()");
        s_Call(Self());
    }

    // ---- channels ----------------------------------------------------------------------
    pelmar::ArrayRef<Vector3> GetVertices() { return GetAllocArrayFromChannel<Vector3>(kPosition); }
    void SetVertices(pelmar::ArrayRef<Vector3> values) { SetArrayForChannel<Vector3>(kPosition, values); }
    void SetVertices(pelmar::ArrayRef<Vector3> values, int32_t start, int32_t length)
    {
        SetSizedArrayForChannel(kPosition, kFloat32, 3, values.Get(), LengthOf(values.Get()), start, length);
    }
    pelmar::ArrayRef<Vector3> GetNormals() { return GetAllocArrayFromChannel<Vector3>(kNormal); }
    void SetNormals(pelmar::ArrayRef<Vector3> values) { SetArrayForChannel<Vector3>(kNormal, values); }
    pelmar::ArrayRef<Vector4> GetTangents() { return GetAllocArrayFromChannel<Vector4>(kTangent); }
    void SetTangents(pelmar::ArrayRef<Vector4> values) { SetArrayForChannel<Vector4>(kTangent, values); }
    pelmar::ArrayRef<Color> GetColors() { return GetAllocArrayFromChannel<Color>(kColor); }
    void SetColors(pelmar::ArrayRef<Color> values) { SetArrayForChannel<Color>(kColor, values); }
    pelmar::ArrayRef<Color32> GetColors32() { return GetAllocArrayFromChannel<Color32>(kColor, kUNorm8, 4); }
    void SetColors32(pelmar::ArrayRef<Color32> values)
    {
        const int32_t count = LengthOf(values.Get());
        SetSizedArrayForChannel(kColor, kUNorm8, 4, values.Get(), count, 0, count);
    }
    pelmar::ArrayRef<Vector2> GetUV() { return GetAllocArrayFromChannel<Vector2>(kTexCoord0); }
    void SetUV(pelmar::ArrayRef<Vector2> values) { SetArrayForChannel<Vector2>(kTexCoord0, values); }
    // Texture-coordinate set `channel` (0-7) from two- or four-component values.
    void SetUVs(int32_t channel, pelmar::ArrayRef<Vector2> values)
    {
        CheckUVChannel(channel);
        const int32_t count = LengthOf(values.Get());
        SetSizedArrayForChannel(kTexCoord0 + channel, kFloat32, 2, values.Get(), count, 0, count);
    }
    void SetUVs(int32_t channel, pelmar::ArrayRef<Vector4> values)
    {
        CheckUVChannel(channel);
        const int32_t count = LengthOf(values.Get());
        SetSizedArrayForChannel(kTexCoord0 + channel, kFloat32, 4, values.Get(), count, 0, count);
    }

    // The component count of a channel's script element: 3 for positions
    // and normals, 2 for texture coordinates, 4 for tangents and colours.
    // Blend weights and indices (and anything else) raise ArgumentException
    // naming "channel".
    static int32_t DefaultDimensionForChannel(int32_t channel)
    {
        if (channel == kPosition || channel == kNormal)
            return 3;
        if (channel >= kTexCoord0 && channel <= kTexCoord7)
            return 2;
        if (channel == kTangent || channel == kColor)
            return 4;
        meshdetail::ThrowArgument("channel", "The VertexAttribute must be one of position, normal, tangent, color or a texture coordinate.");
    }
    // The channel read of the property getters: an empty array, after the
    // engine's access error, for a mesh script code may not read; an empty
    // array, silently, for a channel the mesh lacks.
    template<class T>
    pelmar::ArrayRef<T> GetAllocArrayFromChannel(int32_t channel)
    {
        return GetAllocArrayFromChannel<T>(channel, kFloat32, DefaultDimensionForChannel(channel));
    }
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
    // The channel write of the property setters: the whole array (none
    // for null, which removes the channel).
    template<class T>
    void SetArrayForChannel(int32_t channel, pelmar::ArrayRef<T> values)
    {
        const int32_t count = LengthOf(values.Get());
        const int32_t dimension = DefaultDimensionForChannel(channel);
        SetSizedArrayForChannel(channel, kFloat32, dimension, values.Get(), count, 0, count);
    }
    // Elements [start, start + count) of the array into the channel. A mesh
    // script code may not write logs the engine's access error and is left
    // alone; then, in order, start < 0, count < 0, start outside a non-empty
    // range and an end past the array raise ArgumentOutOfRangeException
    // ("start" or "count", with the offending value) before anything
    // changes.
    void SetSizedArrayForChannel(int32_t channel, int32_t format, int32_t dimension, PelmarArray* values, int32_t arraySize, int32_t start,
                                 int32_t count)
    {
        if (!GetCanAccess())
        {
            PrintErrorCantAccessChannel(channel);
            return;
        }
        if (start < 0)
            meshdetail::ThrowOutOfRange("start", start, "The start of the channel data must be zero or positive.");
        if (count < 0)
            meshdetail::ThrowOutOfRange("count", count, "The element count of the channel data must be zero or positive.");
        if (start >= arraySize && count != 0)
            meshdetail::ThrowOutOfRange("start", start, "The start of the channel data lies outside the array.");
        if (int64_t(start) + count > arraySize)
            meshdetail::ThrowOutOfRange("count", int64_t(start) + count, "The channel data runs past the end of the array.");
        if (values == nullptr)
            start = 0;
        if (channel == kPosition)
            ClearTrianglesReferencingFrom(count);
        SetArrayForChannelImpl(channel, format, dimension, values, arraySize, start, count);
    }

    // ---- triangles and indices ---------------------------------------------------------
    // Every triangle index of every sub-mesh (base vertices applied).
    pelmar::ArrayRef<int32_t> GetTriangles()
    {
        if (!GetCanAccess())
        {
            PrintErrorCantAccessIndices();
            return pelmar::ArrayRef<int32_t>::New(0);
        }
        return GetTrianglesImpl(-1, true);
    }
    pelmar::ArrayRef<int32_t> GetTriangles(int32_t subMesh) { return GetTriangles(subMesh, true); }
    // One sub-mesh's indices; an empty array, after an error in the log,
    // for a mesh script code may not read or a sub-mesh that does not exist.
    pelmar::ArrayRef<int32_t> GetTriangles(int32_t subMesh, bool applyBaseVertex)
    {
        if (!CheckCanAccessSubmeshTriangles(subMesh))
            return pelmar::ArrayRef<int32_t>::New(0);
        return GetTrianglesImpl(subMesh, applyBaseVertex);
    }
    // All triangles as one sub-mesh with 32-bit indices; null writes an
    // empty list. Indices past the vertex count are refused by the engine
    // (logged; the triangles stay).
    void SetTriangles(pelmar::ArrayRef<int32_t> triangles)
    {
        if (!GetCanAccess())
        {
            PrintErrorCantAccessIndices();
            return;
        }
        const int32_t length = LengthOf(triangles.Get());
        SetTrianglesImpl(-1, kUInt32, triangles.Get(), length, 0, length, true, 0);
    }
    void SetIndices(pelmar::ArrayRef<int32_t> indices, int32_t topology, int32_t subMesh, bool calculateBounds = true, int32_t baseVertex = 0)
    {
        if (subMesh < 0 || subMesh >= GetSubMeshCount())
            pelmar::Throw("IndexOutOfRangeException", "The sub-mesh index is out of range.");
        if (!GetCanAccess())
        {
            PrintErrorCantAccessIndices();
            return;
        }
        const int32_t length = LengthOf(indices.Get());
        CheckIndicesArrayRange(length, 0, length);
        SetIndicesImpl(subMesh, topology, kUInt32, indices.Get(), 0, length, calculateBounds, baseVertex);
    }
    void SetTrianglesImpl(int32_t subMesh, int32_t indexFormat, PelmarArray* triangles, int32_t arraySize, int32_t start, int32_t count,
                          bool calculateBounds, int32_t baseVertex)
    {
        CheckIndicesArrayRange(arraySize, start, count);
        SetIndicesImpl(subMesh, kTriangles, indexFormat, triangles, start, count, calculateBounds, baseVertex);
    }
    // The four range checks of an index write, in the channel write's order,
    // with their own parameter names ("indicesStart", "indicesLength").
    static void CheckIndicesArrayRange(int32_t arraySize, int32_t start, int32_t count)
    {
        if (start < 0)
            meshdetail::ThrowOutOfRange("indicesStart", start, "The start of the indices must be zero or positive.");
        if (count < 0)
            meshdetail::ThrowOutOfRange("indicesLength", count, "The index count must be zero or positive.");
        if (start >= arraySize && count != 0)
            meshdetail::ThrowOutOfRange("indicesStart", start, "The start of the indices lies outside the array.");
        if (int64_t(start) + count > arraySize)
            meshdetail::ThrowOutOfRange("indicesLength", int64_t(start) + count, "The indices run past the end of the array.");
    }
    // Whether the sub-mesh may be read: false, after the access error or a
    // sub-mesh error naming the mesh, when it may not.
    bool CheckCanAccessSubmesh(int32_t subMesh, bool errorAboutTriangles)
    {
        if (!GetCanAccess())
        {
            PrintErrorCantAccessIndices();
            return false;
        }
        if (subMesh < 0 || subMesh >= GetSubMeshCount())
        {
            meshdetail::LogError(std::string("Failed getting ") + (errorAboutTriangles ? "triangles" : "indices") +
                                     ". Submesh index is out of bounds.",
                                 &base);
            return false;
        }
        return true;
    }
    bool CheckCanAccessSubmeshTriangles(int32_t subMesh) { return CheckCanAccessSubmesh(subMesh, true); }
    void PrintErrorCantAccessIndices()
    {
        // The engine's access error, with the indices' word.
        PrintErrorCantAccessChannel(-1);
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
    static void CheckUVChannel(int32_t channel)
    {
        if (channel < 0 || channel > 7)
            meshdetail::ThrowOutOfRange("channel", channel, "The texture-coordinate channel must be between 0 and 7.");
    }
    // Before a positions write of `count` vertices: when that shrinks the
    // mesh and a triangle index reaches `count` or beyond, the triangles go
    // first, so the write is accepted and nothing stale stays drawn. Only a
    // shrinking write reads the indices (one array); a write of the same
    // size every frame costs one count query.
    void ClearTrianglesReferencingFrom(int32_t count)
    {
        if (count >= GetVertexCount())
            return;
        pelmar::ArrayRef<int32_t> indices = GetTrianglesImpl(-1, true);
        bool beyond = false;
        for (int32_t index : indices.Elements())
            beyond = beyond || index < 0 || index >= count;
        if (beyond)
            SetIndicesImpl(-1, kTriangles, kUInt32, nullptr, 0, 0, false, 0);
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
