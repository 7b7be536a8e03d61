// The internal calls of the script API's Mesh and MeshFilter classes: the
// receiver resolved to its native object (a null or destroyed one raises
// NullReferenceException), then the native operation.
#include "Runtime/Graphics/Mesh/MeshFilter.h"
#include "Runtime/Graphics/Mesh/MeshScripting.h"
#include "Runtime/Scripting/Bindings/InternalCallWrappers.h"
#include "Runtime/Scripting/Bindings/Marshalling.h"
#include "Runtime/Scripting/ScriptingBackend.h"
#include "Runtime/Scripting/ScriptingExceptions.h"

namespace
{
    // The reference can be used without a check: a call with no live native object leaves through
    // the exception.
    Mesh& MeshOf(ScriptingBackendNativeObjectPtrOpaque* self)
    {
        return Marshalling::NativeOrRaise<Mesh>(Marshalling::ToObject(self));
    }
    // Bytes the script array holds, by its own element size.
    int64_t ArrayBytes(ScriptingArrayPtr array)
    {
        // A null array holds no bytes, so an index range of one or more elements is refused for
        // it.
        if (array == nullptr)
            return 0;
        const int elementSize = scripting_class_array_element_size(scripting_object_get_class(reinterpret_cast<ScriptingObjectPtr>(array)));
        // Computed in 64 bits, so a long array cannot wrap. Ten 4-byte elements give 40; an
        // element size that is not positive gives 0.
        return int64_t(scripting_array_length(array)) * (elementSize > 0 ? elementSize : 0);
    }
    // Bytes one element of the channel takes in a script array.
    int64_t ChannelElementSize(int channel, int format, int dimension)
    {
        // Positions and normals count as three 4-byte components whatever format and dimension the
        // caller passes.
        if (channel == kChannelPosition || channel == kChannelNormal)
            return 12;
        if (channel == kChannelTangent)
            return 16;
        // A format other than 0 means 4 bytes for a whole colour; format 0 means four 4-byte
        // components.
        if (channel == kChannelColor)
            return format != 0 ? 4 : 16;
        // Texture coordinates are the one case where the dimension decides: 2 gives 8 bytes and 4
        // gives 16.
        if (channel >= kChannelTexCoord0 && channel <= kChannelTexCoord7 && dimension >= 1 && dimension <= 4)
            return 4 * dimension;
        return 0;
    }
    MeshFilter& FilterOf(ScriptingBackendNativeObjectPtrOpaque* self)
    {
        return Marshalling::NativeOrRaise<MeshFilter>(Marshalling::ToObject(self));
    }
}

void Mesh_CUSTOM_Internal_Create(ScriptingBackendNativeObjectPtrOpaque* mono)
{
    // Checked by hand because the script object has no native mesh yet, so MeshOf could not
    // resolve it.
    if (mono == nullptr)
        scripting_raise_exception(Scripting::CreateArgumentNullException("mono"));
    MeshScripting::CreateMesh(Marshalling::ToObject(mono));
}

ScriptingBool Mesh_Get_Custom_PropCanAccess(ScriptingBackendNativeObjectPtrOpaque* self)
{
    return MeshOf(self).CanAccessFromScript() ? 1 : 0;
}

int32_t Mesh_Get_Custom_PropSubMeshCount(ScriptingBackendNativeObjectPtrOpaque* self)
{
    return int32_t(MeshOf(self).GetSubMeshCount());
}

ScriptingBool Mesh_CUSTOM_HasVertexAttribute(ScriptingBackendNativeObjectPtrOpaque* self, int32_t channel)
{
    return MeshScripting::HasChannel(MeshOf(self), channel) ? 1 : 0;
}

void Mesh_CUSTOM_PrintErrorCantAccessChannel(ScriptingBackendNativeObjectPtrOpaque* self, int32_t channel)
{
    MeshScripting::PrintErrorCantAccessChannel(MeshOf(self), channel);
}

ScriptingBackendNativeArrayPtrOpaque* Mesh_CUSTOM_GetAllocArrayFromChannelImpl(ScriptingBackendNativeObjectPtrOpaque* self, int32_t channel,
                                                                               int32_t format, int32_t dimension)
{
    return Marshalling::ToOpaque(AllocExtractMeshComponentFromScript(MeshOf(self), channel, format, dimension));
}

void Mesh_CUSTOM_SetArrayForChannelImpl(ScriptingBackendNativeObjectPtrOpaque* self, int32_t channel, int32_t format, int32_t dimension,
                                        ScriptingBackendNativeArrayPtrOpaque* values, int32_t arraySize, int32_t start, int32_t count)
{
    // Resolved before the range test, so a destroyed mesh raises its own exception even when the
    // range is wrong too.
    Mesh& mesh = MeshOf(self);
    ScriptingArrayPtr array = Marshalling::ToArray(values);
    // The script side checked the range against its array; a call that did
    // not (or an array of smaller elements) is refused rather than read
    // past the array.
    if (start < 0 || count < 0 ||
        (array != nullptr && (int64_t(start) + count) * ChannelElementSize(channel, format, dimension) > ArrayBytes(array)))
        scripting_raise_exception(Scripting::CreateArgumentException("The range [%d, %d) lies outside the array.", start, start + count));
    // A null array skips the byte test and has nothing to offset into, so its start is passed as
    // 0. For a real array of ten 12-byte positions (120 bytes), start 7 with count 3 ends at
    // exactly 120 and passes, while start 8 ends at 132 and was refused above.
    SetMeshComponentFromArrayFromScript(mesh, channel, format, dimension, array, arraySize, array != nullptr ? start : 0, count);
}

ScriptingBackendNativeArrayPtrOpaque* Mesh_CUSTOM_GetTrianglesImpl(ScriptingBackendNativeObjectPtrOpaque* self, int32_t subMesh,
                                                                   ScriptingBool applyBaseVertex)
{
    // A temporary list that dies when the call returns, so the script gets an array with elements
    // of its own. The unsigned indices are handed over as ints of the same width.
    dynamic_array<uint32_t> triangles(kMemTempAlloc);
    MeshScripting::GetTriangles(MeshOf(self), subMesh, applyBaseVertex != 0, triangles);
    return Marshalling::ToOpaque(Marshalling::ArrayUnmarshaller<int, int>::ArrayFromContainer(triangles));
}

void Mesh_CUSTOM_SetIndicesImpl(ScriptingBackendNativeObjectPtrOpaque* self, int32_t subMesh, int32_t topology, int32_t indexFormat,
                                ScriptingBackendNativeArrayPtrOpaque* indices, int32_t start, int32_t count, ScriptingBool calculateBounds,
                                int32_t baseVertex)
{
    Mesh& mesh = MeshOf(self);
    ScriptingArrayPtr array = Marshalling::ToArray(indices);
    // Any format other than 1 is measured as 2 bytes here; an unknown one is turned down later,
    // when SetMeshIndicesFromScript returns false.
    const int64_t indexSize = indexFormat == 1 ? 4 : 2;
    // Six 2-byte indices fill 12 bytes: start 3 with count 3 needs 6 * 2 = 12 and passes, but the
    // same range read as 4-byte indices needs 24 and is refused. A count of 0 skips the byte test,
    // so a null array is accepted then.
    if (start < 0 || count < 0 || (count > 0 && (int64_t(start) + count) * indexSize > ArrayBytes(array)))
        scripting_raise_exception(Scripting::CreateArgumentException("The index range [%d, %d) lies outside the array.", start, start + count));
    if (!SetMeshIndicesFromScript(mesh, subMesh, topology, indexFormat, array, start, count, calculateBounds != 0, baseVertex))
        scripting_raise_exception(Scripting::CreateArgumentException("Unknown mesh index data format (%i).", indexFormat));
}

void Mesh_CUSTOM_RecalculateBoundsImpl(ScriptingBackendNativeObjectPtrOpaque* self)
{
    MeshOf(self).RecalculateBounds();
}

void Mesh_CUSTOM_RecalculateNormalsImpl(ScriptingBackendNativeObjectPtrOpaque* self)
{
    MeshOf(self).RecalculateNormals();
}

void MeshFilter_Set_Custom_PropMesh(ScriptingBackendNativeObjectPtrOpaque* self, ScriptingBackendNativeObjectPtrOpaque* mesh)
{
    MeshFilter& filter = FilterOf(self);
    // The mesh goes through NativeOf and not NativeOrRaise: unlike the receiver, it is not
    // required to name a live object.
    filter.SetInstantiatedMesh(Marshalling::NativeOf<Mesh>(Marshalling::ToObject(mesh)));
}

// Not a plain read: the first call can create the filter's own instance and install it in the
// filter and the renderer.
ScriptingBackendNativeObjectPtrOpaque* MeshFilter_Get_Custom_PropMesh(ScriptingBackendNativeObjectPtrOpaque* self)
{
    return ICallObjectResult(FilterOf(self).GetInstantiatedMesh());
}

ScriptingBackendNativeObjectPtrOpaque* MeshFilter_Get_Custom_PropSharedMesh(ScriptingBackendNativeObjectPtrOpaque* self)
{
    // Reads the stored reference without making an instance. The typed local turns the persistent
    // reference into a pointer before it is wrapped.
    Mesh* mesh = FilterOf(self).GetSharedMesh();
    return ICallObjectResult(mesh);
}
