// Registration of the core module's mesh classes (MeshClasses.h).
#include "ScriptAPI/CoreModule/MeshClasses.h"

namespace ZeltoEngine
{
void RegisterMeshClasses(pelmar::Registration& registration)
{
    constexpr uint32_t kValue = PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SERIALIZABLE;
    constexpr uint32_t kOverride = PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_VIRTUAL;
    registration.Class<Vector2>(kValue)
        .Field(PELMAR_MEMBER(Vector2, x))
        .Field(PELMAR_MEMBER(Vector2, y))
        .Constructor<&Vector2::Construct>()
        .Method<&Vector2::ToVector3>("op_Implicit", PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_STATIC)
        .Method<&Vector2::Equals>("Equals")
        .Method<&Vector2::EqualsObject>("Equals", kOverride)
        .Method<&Vector2::GetHashCode>("GetHashCode", kOverride)
        .Method<&Vector2::ToString>("ToString", kOverride);
    registration.Class<Vector4>(kValue)
        .Field(PELMAR_MEMBER(Vector4, x))
        .Field(PELMAR_MEMBER(Vector4, y))
        .Field(PELMAR_MEMBER(Vector4, z))
        .Field(PELMAR_MEMBER(Vector4, w))
        .Constructor<&Vector4::Construct>()
        .Method<&Vector4::Equals>("Equals")
        .Method<&Vector4::EqualsObject>("Equals", PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_VIRTUAL)
        .Method<&Vector4::GetHashCode>("GetHashCode", PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_VIRTUAL)
        .Method<&Vector4::ToString>("ToString", PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_VIRTUAL);
    registration.Class<Color>(kValue)
        .Field(PELMAR_MEMBER(Color, r))
        .Field(PELMAR_MEMBER(Color, g))
        .Field(PELMAR_MEMBER(Color, b))
        .Field(PELMAR_MEMBER(Color, a))
        .Constructor<&Color::Construct>()
        .Method<&Color::RGBMultiplied>("RGBMultiplied")
        .Property<&Color::GetLinear>("linear")
        .Property<&Color::GetMaxColorComponent>("maxColorComponent")
        .Method<&Color::ToVector4>("op_Implicit", PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_STATIC)
        .Method<&Color::FromVector4>("op_Implicit", PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_STATIC)
        .Method<&Color::Equals>("Equals")
        .Method<&Color::EqualsObject>("Equals", PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_VIRTUAL)
        .Method<&Color::GetHashCode>("GetHashCode", PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_VIRTUAL)
        .Method<&Color::ToString>("ToString", PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_VIRTUAL);
    registration.Class<Color32>(kValue)
        .Field(PELMAR_MEMBER(Color32, r))
        .Field(PELMAR_MEMBER(Color32, g))
        .Field(PELMAR_MEMBER(Color32, b))
        .Field(PELMAR_MEMBER(Color32, a));
    registration.Class<Mesh>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED)
        .Constructor<&Mesh::Construct>()
        .Property<&Mesh::GetCanAccess>("canAccess")
        .Property<&Mesh::GetSubMeshCount>("subMeshCount")
        .Property<&Mesh::GetVertexCount>("vertexCount")
        .Method<static_cast<void (Mesh::*)()>(&Mesh::Clear)>("Clear")
        .Method<static_cast<void (Mesh::*)(bool)>(&Mesh::Clear)>("Clear")
        .Property<&Mesh::GetVertices, static_cast<void (Mesh::*)(pelmar::ArrayRef<Vector3>)>(&Mesh::SetVertices)>("vertices")
        .Property<&Mesh::GetNormals, &Mesh::SetNormals>("normals")
        .Property<&Mesh::GetTangents, &Mesh::SetTangents>("tangents")
        .Property<&Mesh::GetColors, &Mesh::SetColors>("colors")
        .Property<&Mesh::GetColors32, &Mesh::SetColors32>("colors32")
        .Property<&Mesh::GetUV, &Mesh::SetUV>("uv")
        .Property<static_cast<pelmar::ArrayRef<int32_t> (Mesh::*)()>(&Mesh::GetTriangles), &Mesh::SetTriangles>("triangles")
        .Method<static_cast<void (Mesh::*)(pelmar::ArrayRef<Vector3>, int32_t, int32_t)>(&Mesh::SetVertices)>("SetVertices")
        .Method<static_cast<void (Mesh::*)(int32_t, pelmar::ArrayRef<Vector2>)>(&Mesh::SetUVs)>("SetUVs")
        .Method<static_cast<void (Mesh::*)(int32_t, pelmar::ArrayRef<Vector4>)>(&Mesh::SetUVs)>("SetUVs")
        .Method<static_cast<pelmar::ArrayRef<int32_t> (Mesh::*)(int32_t)>(&Mesh::GetTriangles)>("GetTriangles")
        .Method<static_cast<pelmar::ArrayRef<int32_t> (Mesh::*)(int32_t, bool)>(&Mesh::GetTriangles)>("GetTriangles")
        .Method<&Mesh::SetIndices>("SetIndices")
        .Method<&Mesh::HasVertexAttribute>("HasVertexAttribute")
        .Method<&Mesh::RecalculateBounds>("RecalculateBounds")
        .Method<&Mesh::RecalculateNormals>("RecalculateNormals")
        // The internal calls behind the accessors, as the script API declares them.
        .Method<&Mesh::GetAllocArrayFromChannelImplAsObject>("GetAllocArrayFromChannelImpl", PELMAR_METHOD_ATTR_PRIVATE)
        .Method<&Mesh::SetArrayForChannelImplAsObject>("SetArrayForChannelImpl", PELMAR_METHOD_ATTR_PRIVATE)
        .Method<&Mesh::GetTrianglesImpl>("GetTrianglesImpl", PELMAR_METHOD_ATTR_PRIVATE)
        .Method<&Mesh::SetIndicesImplAsObject>("SetIndicesImpl", PELMAR_METHOD_ATTR_PRIVATE)
        .Method<&Mesh::DefaultDimensionForChannel>("DefaultDimensionForChannel", PELMAR_METHOD_ATTR_PRIVATE | PELMAR_METHOD_ATTR_STATIC)
        .Method<&Mesh::CheckIndicesArrayRange>("CheckIndicesArrayRange", PELMAR_METHOD_ATTR_PRIVATE | PELMAR_METHOD_ATTR_STATIC)
        .Method<&Mesh::CheckCanAccessSubmesh>("CheckCanAccessSubmesh", PELMAR_METHOD_ATTR_PRIVATE)
        .Method<&Mesh::PrintErrorCantAccessIndices>("PrintErrorCantAccessIndices", PELMAR_METHOD_ATTR_PRIVATE);
    registration.Class<MeshFilter>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED)
        .Property<&MeshFilter::GetSharedMesh>("sharedMesh")
        .Property<&MeshFilter::GetMesh, &MeshFilter::SetMesh>("mesh");
}
} // namespace ZeltoEngine
