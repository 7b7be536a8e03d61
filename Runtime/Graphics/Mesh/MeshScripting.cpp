/*
 * Bridges script arrays and plain integer arguments to the typed setters and readers of the native
 * mesh. The two script-array entry points reduce the array to a raw pointer and pass it to their
 * native-array counterparts, where the channel or index format picks the element type and the
 * start becomes an offset. Extraction runs the other way: it allocates the script array first and
 * then has the vertex data written straight into it. Nothing here keeps state between calls.
 */
#include "Runtime/Graphics/Mesh/MeshScripting.h"

#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Scripting/ScriptingBackend.h"
#include "Runtime/Scripting/ScriptingClassTables.h"
#include "Runtime/Scripting/ScriptingObjectWrapper.h"

Mesh* MeshScripting::CreateMesh(ScriptingObjectPtr scriptMesh)
{
    Mesh* mesh = Object::Produce<Mesh>(0, kMemBaseObject);
    mesh->Reset();
    // The script object is linked before the mesh is awoken, so code run by waking already finds
    // the two connected.
    Scripting::ConnectScriptingWrapperToObject(scriptMesh, mesh);
    mesh->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    return mesh;
}

void MeshScripting::GetTriangles(const Mesh& mesh, int subMesh, bool applyBaseVertex, dynamic_array<uint32_t>& out)
{
    if (subMesh == -1)
        mesh.GetTriangles(out);
    else
        mesh.GetTriangles(out, uint32_t(subMesh), applyBaseVertex);
}

bool MeshScripting::HasChannel(const Mesh& mesh, int channel)
{
    if (channel < 0 || channel >= kShaderChannelCount)
        return false;
    return mesh.GetVertexData().GetChannel(channel).IsValid();
}

void MeshScripting::PrintErrorCantAccessChannel(const Mesh& mesh, int channel)
{
    // -1 stands for the indices (the triangle accessors).
    const char* word = channel >= 0 && channel < kShaderChannelCount ? kMeshComponentNamePluralForError[channel] : channel == -1 ? "indices" : "vertex data";
    PrintErrorCantAccessProperty(mesh, word);
}

void MeshScripting::PrintErrorCantAccessProperty(const Mesh& mesh, const char* property)
{
    ErrorStringMsg("Not allowed to access %s on mesh '%s' (isReadable is false; Read/Write must be enabled in import settings)", property, mesh.GetName());
}

void SetMeshComponentFromArrayFromScript(Mesh& mesh, int channel, int format, int dimension, ScriptingArrayPtr values, int arraySize, int start, int count)
{
    // Index 0 with an element size of 1 gives the address of the first element whatever type the
    // array holds. An empty array is treated like a null one, so no element address is asked of an
    // array without elements.
    const void* data = values != nullptr && scripting_array_length_safe(values) > 0 ? scripting_array_element_ptr(values, 0, 1) : nullptr;
    SetMeshComponentFromNativeArrayFromScript(mesh, channel, format, dimension, data, arraySize, start, count);
}

void SetMeshComponentFromNativeArrayFromScript(Mesh& mesh, int channel, int format, int dimension, const void* data, int, int start, int count)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    // A negative count would wrap to a huge unsigned value, so it becomes 0; a negative start
    // likewise falls back to the first element.
    const uint32_t n = count > 0 ? uint32_t(count) : 0;
    const size_t first = start > 0 ? size_t(start) : 0;
    // The offset is counted in elements of the channel's type: start 2 on a Vector3f channel skips
    // 2 * 12 = 24 bytes. Null stays null, so missing data is not turned into a bogus address.
    auto at = [&](size_t elementSize) { return bytes != nullptr ? bytes + first * elementSize : nullptr; };
    switch (channel)
    {
        case kChannelPosition:
            mesh.SetVertices(reinterpret_cast<const Vector3f*>(at(sizeof(Vector3f))), n);
            return;
        case kChannelNormal:
            mesh.SetNormals(reinterpret_cast<const Vector3f*>(at(sizeof(Vector3f))), n);
            return;
        case kChannelTangent:
            mesh.SetTangents(reinterpret_cast<const Vector4f*>(at(sizeof(Vector4f))), n);
            return;
        case kChannelColor:
            if (format != 0)
                mesh.SetColors(reinterpret_cast<const ColorRGBA32*>(at(sizeof(ColorRGBA32))), n);
            else
                mesh.SetColors(reinterpret_cast<const ColorRGBAf*>(at(sizeof(ColorRGBAf))), n);
            return;
        default:
            break;
    }
    if (channel >= kChannelTexCoord0 && channel <= kChannelTexCoord7)
    {
        const int set = channel - kChannelTexCoord0;
        // Missing data is handled before the dimension test, so it reaches SetUv with a count of 0
        // even when count was positive.
        if (bytes == nullptr)
            mesh.SetUv(set, nullptr, dimension, 0);
        else if (dimension >= 1 && dimension <= 4)
            mesh.SetUv(set, reinterpret_cast<const float*>(bytes) + size_t(dimension) * first, dimension, n);
        return;
    }
    ErrorString("Mesh component setting not implemented");
}

ScriptingArrayPtr AllocExtractMeshComponentFromScript(const Mesh& mesh, int channel, int format, int dimension)
{
    const uint32_t n = mesh.GetVertexCount();
    CoreScriptingClasses* classes = GetCoreScriptingClasses();
    if (classes == nullptr)
        return nullptr;
    if (channel == kChannelColor)
    {
        if (format != 0)
        {
            if (classes->color32 == nullptr)
                return nullptr;
            // The array has one element a vertex, so a mesh without vertices gives an empty array
            // rather than null, and no element address is taken from it.
            ScriptingArrayPtr array = scripting_array_new(classes->color32, sizeof(ColorRGBA32), n);
            if (n > 0)
                mesh.ExtractColorArray(static_cast<ColorRGBA32*>(scripting_array_element_ptr(array, 0, sizeof(ColorRGBA32))));
            return array;
        }
        if (classes->color == nullptr)
            return nullptr;
        ScriptingArrayPtr array = scripting_array_new(classes->color, sizeof(ColorRGBAf), n);
        if (n > 0)
            mesh.ExtractColorArray(static_cast<ColorRGBAf*>(scripting_array_element_ptr(array, 0, sizeof(ColorRGBAf))));
        return array;
    }
    if (channel < 0 || channel >= kShaderChannelCount)
        return nullptr;
    ScriptingClassPtr elementClass = dimension == 2 ? classes->vector2 : dimension == 3 ? classes->vector3 : dimension == 4 ? classes->vector4 : nullptr;
    if (elementClass == nullptr)
        return nullptr;
    const int elementSize = int(sizeof(float)) * dimension;
    ScriptingArrayPtr array = scripting_array_new(elementClass, elementSize, n);
    const VertexData& vd = mesh.GetVertexData();
    // When there is nothing to copy the new array is returned at its full length, so the caller
    // gets one element a vertex even for an absent channel.
    if (n == 0 || !vd.HasChannel(channel) || vd.GetDataPtr() == nullptr)
        return array;
    // The target describes the script array's memory as a vertex layout holding this one channel
    // as floats, so CopyChannels can write into it without a temporary. With dimension 3 each
    // element is 3 * 4 = 12 bytes.
    VertexDataInfo target;
    VertexFormatAndDimension floats;
    floats.format = kFormatFloat;
    floats.dimension = uint8_t(dimension);
    if (!target.SetAsSingleChannel(n, ShaderChannel(channel), floats))
        return array;
    CopyChannels(n, 1u << channel, vd.GetStreams(), vd.GetChannels().channels, vd.GetDataPtr(), target.GetStreams(), target.GetChannels().channels,
                 static_cast<uint8_t*>(scripting_array_element_ptr(array, 0, elementSize)));
    return array;
}

bool SetMeshIndicesFromScript(Mesh& mesh, int subMesh, int topology, int indexFormat, ScriptingArrayPtr indices, int start, int count, bool calculateBounds,
                              int baseVertex)
{
    const void* data = indices != nullptr && scripting_array_length_safe(indices) > 0 ? scripting_array_element_ptr(indices, 0, 1) : nullptr;
    return SetMeshIndicesFromNativeArray(mesh, subMesh, topology, indexFormat, data, start, count, calculateBounds, baseVertex);
}

bool SetMeshIndicesFromNativeArray(Mesh& mesh, int subMesh, int topology, int indexFormat, const void* data, int start, int count, bool calculateBounds,
                                   int baseVertex)
{
    // The format is checked before anything changes: a refused call leaves
    // the sub-meshes as they were.
    if (indexFormat != 0 && indexFormat != 1)
        return false;
    if (subMesh == -1)
    {
        // -1 replaces the whole sub-mesh list: the count becomes one and the indices go to
        // sub-mesh 0.
        mesh.SetSubMeshCount(1, true);
        subMesh = 0;
    }
    const uint32_t n = count > 0 ? uint32_t(count) : 0;
    const size_t first = start > 0 ? size_t(start) : 0;
    const GfxPrimitiveType type = GfxPrimitiveType(topology);
    // The cast comes before the offset, so start counts indices, not bytes: start 6 skips 12 bytes
    // of 16-bit indices or 24 bytes of 32-bit ones.
    if (indexFormat == 0)
        mesh.SetIndices(data != nullptr ? static_cast<const uint16_t*>(data) + first : nullptr, n, uint32_t(subMesh), type, calculateBounds, baseVertex);
    else
        mesh.SetIndices(data != nullptr ? static_cast<const uint32_t*>(data) + first : nullptr, n, uint32_t(subMesh), type, calculateBounds, baseVertex);
    return true;
}
