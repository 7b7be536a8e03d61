/*
 * Turns the source's "meshes" array into plain DataFolderMesh records and, as a separate step, one
 * such record into an engine Mesh. ParseMeshes hands the elements to ParseMesh, which checks keys,
 * name, attributes, triangles and options in that order and stops at the first failure, with a
 * message that starts with the entry's path. The range checks all sit in the parse: MakeMesh does
 * none and passes the vectors on as raw pointers with the vertex count, so a record built by hand
 * has to keep the same limits.
 */
#include "Tools/DataFolderWriter/DataFolderMeshes.h"

#include "rapidjson/document.h"

#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Math/Color.h"

namespace
{
    bool Fail(std::string& error, const std::string& where, const char* what)
    {
        error = where + ": " + what;
        return false;
    }

    // T picks the check as well as the storage: int demands integers 0-255 (colours), float takes
    // any JSON number. An absent optional key succeeds with `out` untouched. Tuples read before a
    // bad one stay in `out`, so after false the mesh is to be thrown away.
    template<size_t N, class T>
    bool ParseTuples(const rapidjson::Value& mesh, const std::string& where, const char* key, bool required, std::vector<std::array<T, N> >& out,
                     std::string& error)
    {
        auto found = mesh.FindMember(key);
        if (found == mesh.MemberEnd())
            return !required || Fail(error, where + "." + key, "is required");
        const std::string here = where + "." + key;
        if (!found->value.IsArray())
            return Fail(error, here, "must be an array of arrays of numbers");
        for (unsigned i = 0; i < found->value.Size(); ++i)
        {
            const rapidjson::Value& tuple = found->value[i];
            if (!tuple.IsArray() || tuple.Size() != N)
                return Fail(error, here + "[" + std::to_string(i) + "]", "has the wrong number of components");
            std::array<T, N> value{};
            for (unsigned c = 0; c < N; ++c)
            {
                if constexpr (std::is_same_v<T, int>)
                {
                    if (!tuple[c].IsInt() || tuple[c].GetInt() < 0 || tuple[c].GetInt() > 255)
                        return Fail(error, here + "[" + std::to_string(i) + "]", "components must be integers 0-255");
                    value[c] = tuple[c].GetInt();
                }
                else
                {
                    if (!tuple[c].IsNumber())
                        return Fail(error, here + "[" + std::to_string(i) + "]", "components must be numbers");
                    value[c] = float(tuple[c].GetDouble());
                }
            }
            out.push_back(value);
        }
        return true;
    }

    // Fills `mesh` as it goes, so on false it is partly filled and must not be used.
    bool ParseMesh(const rapidjson::Value& value, const std::string& where, DataFolderMesh& mesh, std::string& error)
    {
        if (!value.IsObject())
            return Fail(error, where, "must be an object");
        // Keys are checked before any value, so a misspelt optional key such as "normal" is an
        // error instead of a mesh that quietly lacks normals.
        for (auto member = value.MemberBegin(); member != value.MemberEnd(); ++member)
        {
            const std::string key = member->name.GetString();
            if (key != "name" && key != "vertices" && key != "normals" && key != "uv" && key != "colors" && key != "triangles" &&
                key != "compression" && key != "readable")
                return Fail(error, where + "." + key, "unknown key");
        }
        auto name = value.FindMember("name");
        if (name == value.MemberEnd() || !name->value.IsString() || name->value.GetStringLength() == 0)
            return Fail(error, where + ".name", "a non-empty string is required");
        mesh.name = name->value.GetString();
        if (!ParseTuples<3>(value, where, "vertices", true, mesh.vertices, error) || !ParseTuples<3>(value, where, "normals", false, mesh.normals, error) ||
            !ParseTuples<2>(value, where, "uv", false, mesh.uv, error) || !ParseTuples<4>(value, where, "colors", false, mesh.colors, error))
            return false;
        // The other attributes and the triangle indices are measured against this count, so the
        // vertices have to be parsed first. Presence is tested by key, not by an empty vector:
        // "normals": [] beside 3 vertices is refused, while leaving the key out is fine.
        const size_t n = mesh.vertices.size();
        // The limit is 16777216, which also keeps the cast of the count to uint32_t in MakeMesh
        // lossless.
        if (n > size_t(1) << 24)
            return Fail(error, where + ".vertices", "too many vertices");
        // An attribute that is given has one value a vertex.
        if ((value.HasMember("normals") && mesh.normals.size() != n) || (value.HasMember("uv") && mesh.uv.size() != n) ||
            (value.HasMember("colors") && mesh.colors.size() != n))
            return Fail(error, where, "every attribute needs one value a vertex");
        auto triangles = value.FindMember("triangles");
        if (triangles == value.MemberEnd() || !triangles->value.IsArray() || triangles->value.Size() % 3 != 0)
            return Fail(error, where + ".triangles", "must be an array of indices, a multiple of 3");
        for (unsigned i = 0; i < triangles->value.Size(); ++i)
        {
            // IsUint turns away negative and fractional numbers. With 3 vertices the highest index
            // accepted is 2; with none, no index passes, so the triangle list must be empty too.
            const rapidjson::Value& index = triangles->value[i];
            if (!index.IsUint() || index.GetUint() >= n)
                return Fail(error, where + ".triangles[" + std::to_string(i) + "]", "must be a vertex index");
            mesh.triangles.push_back(index.GetUint());
        }
        auto compression = value.FindMember("compression");
        if (compression != value.MemberEnd())
        {
            if (!compression->value.IsInt() || compression->value.GetInt() < 0 || compression->value.GetInt() > 3)
                return Fail(error, where + ".compression", "must be 0-3");
            mesh.compression = compression->value.GetInt();
        }
        auto readable = value.FindMember("readable");
        if (readable != value.MemberEnd())
        {
            if (!readable->value.IsBool())
                return Fail(error, where + ".readable", "must be true or false");
            mesh.readable = readable->value.GetBool();
        }
        return true;
    }
}

bool DataFolder::ParseMeshes(const rapidjson::Value& top, std::vector<DataFolderMesh>& meshes, std::string& error)
{
    auto found = top.FindMember("meshes");
    if (found == top.MemberEnd())
        return true;
    if (!found->value.IsArray())
        return Fail(error, "meshes", "must be an array of meshes");
    for (unsigned i = 0; i < found->value.Size(); ++i)
    {
        // Parsed into a local, so a failing entry never reaches `meshes`; the entries before it
        // stay there.
        DataFolderMesh mesh;
        if (!ParseMesh(found->value[i], "meshes[" + std::to_string(i) + "]", mesh, error))
            return false;
        meshes.push_back(std::move(mesh));
    }
    return true;
}

Mesh* DataFolder::MakeMesh(const DataFolderMesh& source)
{
    Mesh* mesh = Object::Produce<Mesh>();
    mesh->Reset();
    mesh->SetName(source.name.c_str());
    const uint32_t n = uint32_t(source.vertices.size());
    // The casts to Vector3f below read the arrays of three floats in place, without a copy, which
    // needs both types to have the same size.
    static_assert(sizeof(std::array<float, 3>) == sizeof(Vector3f), "vertices are three floats");
    mesh->SetVertices(reinterpret_cast<const Vector3f*>(source.vertices.data()), n);
    if (!source.normals.empty())
        mesh->SetNormals(reinterpret_cast<const Vector3f*>(source.normals.data()), n);
    // front() needs at least one element, so the emptiness test is more than a shortcut here. The
    // pointer leads to 2 * n consecutive floats.
    if (!source.uv.empty())
        mesh->SetUv(0, source.uv.front().data(), 2, n);
    if (!source.colors.empty())
    {
        // The source keeps components as ints, so they are packed into bytes first; the parse held
        // them to 0-255, so the narrowing loses nothing.
        std::vector<ColorRGBA32> colors;
        for (const std::array<int, 4>& c : source.colors)
            colors.emplace_back(uint8_t(c[0]), uint8_t(c[1]), uint8_t(c[2]), uint8_t(c[3]));
        mesh->SetColors(colors.data(), n);
    }
    mesh->SetIndices(source.triangles.data(), uint32_t(source.triangles.size()), 0, kPrimitiveTriangles);
    mesh->SetMeshCompression(source.compression);
    mesh->SetIsReadable(source.readable);
    return mesh;
}
