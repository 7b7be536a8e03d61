/*
 * Checks the text that ObjExporter makes of a small mesh, and when a MakeupMesh component writes
 * that text to disk. The exporter tests build a triangle, export it to a string and pick out
 * records by their prefix; the component tests drive the same path through a fake object and a
 * counting log. The expected values fix the export's rules: z is mirrored, indices count from 1,
 * and a component tries its export once.
 */
#include "MakeupScripts/Generators/MakeupMesh.h"
#include "MakeupScripts/Generators/ObjExporter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

// Its own namespace: test files share translation units in unity builds.
namespace ObjExporterTestsFile
{

namespace ObjExporterTests
{
namespace mk = tavrin::makeup;

// Searching backwards from position 0 can match at the start of the line alone, so this is a
// prefix test. Callers put the space into the prefix, so that "v " does not also collect "vt" and
// "vn" lines.
std::vector<std::string> Lines(const std::string& text, std::string_view prefix)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        if (line.rfind(prefix, 0) == 0)
            lines.push_back(line);
    return lines;
}

// The first vertex and the first normal have distinct components, so a swapped or unmirrored axis
// shows in the output. Positions, normals and uv have three entries each, matching indices 0 to 2.
mk::ObjMesh OneTriangle()
{
    mk::ObjMesh mesh;
    mesh.vertices = {{1, 2, 3}, {0, 0, 0}, {0, 1, 0}};
    mesh.normals = {{0.6f, 0.8f, 0}, {0, 0, 1}, {0, 0, 1}};
    mesh.uv = {{0, 0}, {1, 0}, {0.5f, 1}};
    mesh.subMeshes = {{0, 1, 2}};
    mesh.materials = {"Lips"};
    return mesh;
}

TEST(ObjExporter, RecordsUnderIdentityTransform)
{
    mk::ObjExporter::Start();
    const mk::ObjMesh mesh = OneTriangle();
    std::string text;
    ASSERT_TRUE(mk::ObjExporter::MeshToString(&mesh, {}, text));
    EXPECT_EQ(Lines(text, "v ")[0], "v 1 2 -3");
    EXPECT_EQ(Lines(text, "vt ")[2], "vt 0.5 1");
    // Indices 0, 1, 2 come out as 1, 2, 3, since OBJ counts from 1, and one index serves position,
    // uv and normal alike.
    EXPECT_EQ(Lines(text, "f "), std::vector<std::string>{"f 1/1/1 2/2/2 3/3/3"});
    EXPECT_EQ(Lines(text, "usemtl "), std::vector<std::string>{"usemtl Lips"});
}

TEST(ObjExporter, NormalsAndPositionsShareTheMirror)
{
    // A normal must stay perpendicular to its face in the file: with z
    // negated for positions, it is negated for normals too.
    const mk::ObjMesh mesh = OneTriangle();
    std::string text;
    ASSERT_TRUE(mk::ObjExporter::MeshToString(&mesh, {}, text));
    // Negating a z of 0 gives negative zero, which is printed with its sign, hence "-0".
    EXPECT_EQ(Lines(text, "vn ")[0], "vn 0.6 0.8 -0");
    EXPECT_EQ(Lines(text, "vn ")[1], "vn 0 0 -1");
}

TEST(ObjExporter, TransformMovesPointsAndRotatesNormalsOnly)
{
    mk::ObjMesh mesh = OneTriangle();
    mesh.vertices = {{1, 0, 0}};
    mesh.normals = {{1, 0, 0}};
    // With one vertex left, the triangle's indices 1 and 2 would point past the end, so the
    // submesh goes too.
    mesh.subMeshes = {};
    mk::ObjTransform transform;
    // Scale 2 and a shift of (0, 0, 5) in the matrix; a quarter turn about
    // z as the local rotation.
    transform.localToWorld = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 5};
    // sin 45° and cos 45° are both sqrt(0.5), so (0, 0, h, h) in x, y, z, w order turns (1, 0, 0)
    // into (0, 1, 0).
    const float h = std::sqrt(0.5f);
    transform.localRotation = {0, 0, h, h};
    std::string text;
    ASSERT_TRUE(mk::ObjExporter::MeshToString(&mesh, transform, text));
    // The matrix is read in rows of four with the shift last: (1, 0, 0) becomes (2, 0, 5), and the
    // mirror makes z -5.
    EXPECT_EQ(Lines(text, "v ")[0], "v 2 0 -5");
    float x = 0, y = 0, z = 0;
    // Compared as numbers, because the rotation leaves rounding residue that would make a text
    // comparison fail.
    ASSERT_EQ(std::sscanf(Lines(text, "vn ")[0].c_str(), "vn %f %f %f", &x, &y, &z), 3);
    EXPECT_NEAR(x, 0, 1e-6);
    EXPECT_NEAR(y, 1, 1e-6);
    EXPECT_NEAR(z, 0, 1e-6);
}

TEST(ObjExporter, NoMeshAndMissingMaterials)
{
    std::string text;
    ASSERT_TRUE(mk::ObjExporter::MeshToString(nullptr, {}, text));
    EXPECT_EQ(text, mk::ObjExporter::kNoMeshText);
    mk::ObjMesh mesh = OneTriangle();
    mesh.materials.clear();
    // One submesh without a material is refused. The string still holds the previous call's text,
    // so finding it empty shows that a failure clears it.
    EXPECT_FALSE(mk::ObjExporter::MeshToString(&mesh, {}, text));
    EXPECT_TRUE(text.empty());
}

TEST(ObjExporter, FileNameLosesCharactersFileNamesCannotHold)
{
    EXPECT_EQ(mk::ObjExporter::FileNameFor("lips/upper"), "lipsupper.obj");
    EXPECT_EQ(mk::ObjExporter::FileNameFor("///"), ".obj");
    // The explicit length 3 carries the NUL into the view; built from the literal alone, the view
    // would end after "a".
    EXPECT_EQ(mk::ObjExporter::FileNameFor(std::string_view("a\0b", 3)), "ab.obj");
}

// A makeup object whose mesh the test can change between exports. Its name holds a slash, so the
// file expected on disk is lipsobj.obj.
struct ExportObject final : mk::MakeupObject
{
    mk::ObjMesh mesh = OneTriangle();
    void SetFilterMesh(mk::MeshSink*) override {}
    mk::MeshSink* GetFilterMesh() const override { return nullptr; }
    void CreateSphere(std::string_view, mk::Vec3, float) override {}
    void MoveSphere(size_t, mk::Vec3) override {}
    bool ReadMesh(mk::ObjMesh& out) const override
    {
        out = mesh;
        return true;
    }
    mk::ObjTransform GetTransform() const override { return {}; }
    std::string GetName() const override { return "lips/obj"; }
};

struct NullLog final : mk::GeneratorLog
{
    int lines = 0;
    void LogError(std::string_view) override { ++lines; }
};

TEST(ExportMesh, WritesOnceAndNeverAgain)
{
    // The process id keeps test processes that run at the same time out of each other's folder.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("objexport-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    ExportObject object;
    NullLog log;
    mk::MakeupMesh component(object, log);
    component.SetExport(true, folder.string());
    component.ExportMesh();
    const std::filesystem::path file = folder / "lipsobj.obj";
    ASSERT_TRUE(std::filesystem::exists(file));
    // A second write would put "v 7 7 -7" in the file, so the old first vertex below proves that
    // none took place.
    object.mesh.vertices[0] = {7, 7, 7};
    component.ExportMesh();
    std::ifstream in(file);
    std::stringstream content;
    content << in.rdbuf();
    EXPECT_EQ(Lines(content.str(), "v ")[0], "v 1 2 -3");
    EXPECT_EQ(log.lines, 0);
    std::filesystem::remove_all(folder);
}

TEST(ExportMesh, UnwritableFolderIsLoggedAndNotRetried)
{
    ExportObject object;
    NullLog log;
    mk::MakeupMesh component(object, log);
    component.SetExport(true, "/nonexistent-folder-for-export/deeper");
    component.ExportMesh();
    component.ExportMesh();
    // Two calls give one log entry: a failed attempt also counts as exported, so HasExported tells
    // that an export was tried, not that a file exists.
    EXPECT_EQ(log.lines, 1);
    EXPECT_TRUE(component.HasExported());
}
} // namespace ObjExporterTests
} // namespace ObjExporterTestsFile
