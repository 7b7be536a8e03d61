/*
 * Builds OBJ text in memory and, as a separate step, puts a text into a file; the caller carries
 * the string from one to the other. MeshToString checks the mesh first, then appends positions,
 * normals, texture coordinates and faces to one string through the small append helpers. Each face
 * corner uses one number for all three lists, so those lists are expected to run parallel.
 */
#include "MakeupScripts/Generators/ObjExporter.h"

#include <charconv>
#include <cstdio>
#include <memory>

namespace tavrin::makeup
{
namespace
{
void AppendFloat(std::string& out, float value)
{
    char buffer[32];
    // to_chars writes no terminating NUL, so the text is appended up to its end pointer; the
    // shortest form of a float fits well within 32 characters.
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    out.append(buffer, result.ptr);
}

void AppendInt(std::string& out, int64_t value)
{
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    out.append(buffer, result.ptr);
}

void AppendRecord(std::string& out, std::string_view tag, float a, float b, float c)
{
    out.append(tag);
    AppendFloat(out, a);
    out.push_back(' ');
    AppendFloat(out, b);
    out.push_back(' ');
    AppendFloat(out, c);
    out.push_back('\n');
}

Vec3 Rotate(const std::array<float, 4>& q, Vec3 v)
{
    // v + 2 w (u x v) + 2 u x (u x v), u the quaternion's vector part.
    const Vec3 u{q[0], q[1], q[2]};
    // This short form holds only for a unit quaternion. With q = (0, 0, 1, 0) and v = (1, 0, 0), t
    // is (0, 2, 0) and the result (-1, 0, 0), a half turn about z.
    const Vec3 t = Cross(u, v) * 2.0f;
    return v + t * q[3] + Cross(u, t);
}

Vec3 TransformPoint(const std::array<float, 12>& m, Vec3 p)
{
    return {m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3], m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7],
            m[8] * p.x + m[9] * p.y + m[10] * p.z + m[11]};
}
} // namespace

bool ObjExporter::MeshToString(const ObjMesh* mesh, const ObjTransform& transform, std::string& out)
{
    out.clear();
    if (mesh == nullptr)
    {
        out.assign(kNoMeshText);
        return true;
    }
    // Both checks come before the first append, so a refused mesh leaves the text empty instead of
    // half written. Spare materials are accepted.
    if (mesh->materials.size() < mesh->subMeshes.size())
        return false;
    for (const auto& triangles : mesh->subMeshes)
        if (triangles.size() % 3 != 0)
            return false;

    for (Vec3 p : mesh->vertices)
    {
        const Vec3 w = TransformPoint(transform.localToWorld, p);
        AppendRecord(out, "v ", w.x, w.y, -w.z);
    }
    out.push_back('\n');
    for (Vec3 n : mesh->normals)
    {
        // The same mirror as the positions: only z changes sign.
        const Vec3 q = Rotate(transform.localRotation, n);
        AppendRecord(out, "vn ", q.x, q.y, -q.z);
    }
    out.push_back('\n');
    for (Vec2 t : mesh->uv)
    {
        out.append("vt ");
        AppendFloat(out, t.x);
        out.push_back(' ');
        AppendFloat(out, t.y);
        out.push_back('\n');
    }
    for (size_t i = 0; i < mesh->subMeshes.size(); ++i)
    {
        out.push_back('\n');
        out.append("usemtl ").append(mesh->materials[i]).push_back('\n');
        out.append("usemap ").append(mesh->materials[i]).push_back('\n');
        const auto& t = mesh->subMeshes[i];
        for (size_t j = 0; j + 2 < t.size(); j += 3)
        {
            out.append("f");
            for (size_t c = 0; c < 3; ++c)
            {
                // Widened before the addition so that a large index plus StartIndex cannot
                // overflow 32 bits; index 0 with StartIndex 0 gives the corner 1/1/1.
                const int64_t number = int64_t(t[j + c]) + 1 + StartIndex;
                out.push_back(' ');
                AppendInt(out, number);
                out.push_back('/');
                AppendInt(out, number);
                out.push_back('/');
                AppendInt(out, number);
            }
            out.push_back('\n');
        }
    }
    return true;
}

std::string ObjExporter::FileNameFor(std::string_view objectName)
{
    std::string name;
    // Characters are dropped, not replaced: "a/b" becomes "ab.obj".
    for (char c : objectName)
        if (c != '/' && c != '\0')
            name.push_back(c);
    name.append(kFileSuffix);
    return name;
}

bool ObjExporter::WriteFile(std::string_view folder, std::string_view objectName, std::string_view text)
{
    std::string path(folder);
    if (!path.empty() && path.back() != '/')
        path.push_back('/');
    path += FileNameFor(objectName);
    struct Closer
    {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    std::unique_ptr<std::FILE, Closer> file(std::fopen(path.c_str(), "wb"));
    if (!file)
        return false;
    if (std::fwrite(text.data(), 1, text.size(), file.get()) != text.size())
        return false;
    // Buffered data may be written out only at the close, so its result counts too. release()
    // gives up ownership first, or the deleter would close the file a second time.
    return std::fclose(file.release()) == 0;
}
} // namespace tavrin::makeup
