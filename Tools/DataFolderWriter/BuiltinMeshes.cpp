/*
 * Generates simple shapes as meshes, chosen by file name. MakeBuiltinMeshSource finds the shape's
 * function in a table, runs it on an emptied mesh and finishes with Orient. The shapes are put
 * together from Face, Revolve, Cap and Facets, which append to the mesh through Add and can
 * therefore be called several times for one shape. Orient sets each triangle's winding from its
 * vertex normals, so it is the normals that a shape has to get right.
 */
#include "Tools/DataFolderWriter/BuiltinMeshes.h"

#include <cmath>
#include <map>
#include <utility>

namespace
{
    using V3 = std::array<float, 3>;
    constexpr float kPi = 3.14159265358979323846f;

    V3 Normalized(V3 v)
    {
        const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        // A zero vector has no direction and would divide by zero, so it becomes straight up.
        return length > 0.0f ? V3{v[0] / length, v[1] / length, v[2] / length} : V3{0.0f, 1.0f, 0.0f};
    }
    V3 Cross(V3 a, V3 b)
    {
        return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    }
    V3 Sub(V3 a, V3 b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

    // Adds one entry to each of three parallel arrays, so a single index addresses position,
    // normal and uv. The normal may have any length, as it is normalised here.
    uint32_t Add(DataFolderMesh& m, V3 position, V3 normal, float u, float v)
    {
        m.vertices.push_back(position);
        m.normals.push_back(Normalized(normal));
        m.uv.push_back({u, v});
        return uint32_t(m.vertices.size() - 1);
    }
    // Two triangles over a quad whose corners run a, b, c, d clockwise seen
    // from the side the faces show.
    void Quad(DataFolderMesh& m, uint32_t a, uint32_t b, uint32_t c, uint32_t d)
    {
        m.triangles.insert(m.triangles.end(), {a, b, c, a, c, d});
    }

    // A flat face: `origin` its lower-left corner, `right` and `up` its edges
    // seen from outside, divided into cells x cells.
    void Face(DataFolderMesh& m, V3 origin, V3 right, V3 up, int cells)
    {
        // The order of the factors makes the normal point outward: for the cube's first face, up
        // (0, 1, 0) and right (1, 0, 0) give (0, 0, -1).
        const V3 normal = Cross(up, right);
        const uint32_t first = uint32_t(m.vertices.size());
        for (int j = 0; j <= cells; ++j)
            for (int i = 0; i <= cells; ++i)
            {
                const float s = float(i) / float(cells);
                const float t = float(j) / float(cells);
                Add(m, {origin[0] + right[0] * s + up[0] * t, origin[1] + right[1] * s + up[1] * t, origin[2] + right[2] * s + up[2] * t},
                    normal, s, t);
            }
        const uint32_t row = uint32_t(cells + 1);
        for (int j = 0; j < cells; ++j)
            for (int i = 0; i < cells; ++i)
            {
                // Vertices lie row by row, so the one above is a full row further. In the plane,
                // where a row is 11, cell i = 2, j = 1 uses vertices 13, 24, 25 and 14 counted
                // from `first`.
                const uint32_t a = first + uint32_t(j) * row + uint32_t(i);
                Quad(m, a, a + row, a + row + 1, a + 1);
            }
    }

    // The engine's front faces: (b - a) x (c - a) points along the surface
    // (the side the vertex normals name), which is clockwise seen from that
    // side in the engine's left-handed view. Degenerate triangles at poles
    // are kept as made.
    void Orient(DataFolderMesh& m)
    {
        // Adding 2 on the left avoids subtracting from an unsigned size, which would wrap for an
        // empty mesh.
        for (size_t t = 0; t + 2 < m.triangles.size(); t += 3)
        {
            const uint32_t ia = m.triangles[t], ib = m.triangles[t + 1], ic = m.triangles[t + 2];
            const V3 n = Cross(Sub(m.vertices[ib], m.vertices[ia]), Sub(m.vertices[ic], m.vertices[ia]));
            const V3 want{m.normals[ia][0] + m.normals[ib][0] + m.normals[ic][0], m.normals[ia][1] + m.normals[ib][1] + m.normals[ic][1],
                          m.normals[ia][2] + m.normals[ib][2] + m.normals[ic][2]};
            // Only the sign matters, so neither vector is normalised. Swapping two corners
            // reverses the winding, while a triangle without area gives 0 and stays as it is.
            if (n[0] * want[0] + n[1] * want[1] + n[2] * want[2] < 0.0f)
                std::swap(m.triangles[t + 1], m.triangles[t + 2]);
        }
    }

    void Cube(DataFolderMesh& m)
    {
        // Edge length 1, centred on the origin. Each face gets its own four vertices, 24 in all,
        // because corners shared between faces could not hold three different normals.
        const float h = 0.5f;
        Face(m, {-h, -h, -h}, {1, 0, 0}, {0, 1, 0}, 1);   // -z
        Face(m, {h, -h, h}, {-1, 0, 0}, {0, 1, 0}, 1);    // +z
        Face(m, {-h, -h, h}, {0, 0, -1}, {0, 1, 0}, 1);   // -x
        Face(m, {h, -h, -h}, {0, 0, 1}, {0, 1, 0}, 1);    // +x
        Face(m, {-h, h, -h}, {1, 0, 0}, {0, 0, 1}, 1);    // +y
        Face(m, {-h, -h, h}, {1, 0, 0}, {0, 0, -1}, 1);   // -y
    }

    // A surface of revolution about y: radius(t) and height(t) for t from
    // 0 (bottom) to 1 (top), `rings` steps up and `segments` around.
    template<class Radius, class Height, class NormalY>
    void Revolve(DataFolderMesh& m, int segments, int rings, Radius radius, Height height, NormalY normalY)
    {
        // Indices count from here, so a further call, as in Capsule, can add to a mesh that
        // already has vertices.
        const uint32_t first = uint32_t(m.vertices.size());
        for (int j = 0; j <= rings; ++j)
        {
            const float t = float(j) / float(rings);
            const float r = radius(t);
            const float y = height(t);
            const float ny = normalY(t);
            // The last column repeats the first position with u = 1 instead of 0, so 24 segments
            // need 25 vertices per ring. Without it the last strip would run its texture backwards
            // from 23/24 to 0.
            for (int i = 0; i <= segments; ++i)
            {
                const float a = 2.0f * kPi * float(i) / float(segments);
                const float cx = std::cos(a);
                const float cz = std::sin(a);
                // `ny` is the vertical part of a unit normal and this is the rest of it: 0.6
                // leaves 0.8. The clamp keeps rounding from putting a negative number under the
                // root.
                const float horizontal = std::sqrt(std::fmax(0.0f, 1.0f - ny * ny));
                Add(m, {r * cx, y, r * cz}, {horizontal * cx, ny, horizontal * cz}, float(i) / float(segments), t);
            }
        }
        const uint32_t row = uint32_t(segments + 1);
        for (int j = 0; j < rings; ++j)
            for (int i = 0; i < segments; ++i)
            {
                const uint32_t a = first + uint32_t(j) * row + uint32_t(i);
                // This order faces inward: near angle 0 on the cylinder the first edge runs along
                // +z and the third corner lies above, so the cross product points to -x. Orient
                // turns these triangles round.
                Quad(m, a, a + 1, a + row + 1, a + row);
            }
    }

    void Sphere(DataFolderMesh& m)
    {
        // At t = 0 the radius is 0 and the height -0.5, at t = 0.5 they are 0.5 and 0. Each pole
        // is a whole ring of vertices in one point, which is where the triangles without area come
        // from.
        Revolve(
            m, 24, 16, [](float t) { return 0.5f * std::sin(kPi * t); }, [](float t) { return -0.5f * std::cos(kPi * t); },
            [](float t) { return -std::cos(kPi * t); });
    }

    // A flat disc at height y facing up (or down).
    void Cap(DataFolderMesh& m, float y, float radius, bool up, int segments)
    {
        // The disc has its own rim vertices, since a cylinder's side needs other normals at the
        // same positions. The uv values map the circle into the unit square around (0.5, 0.5).
        const uint32_t centre = Add(m, {0.0f, y, 0.0f}, {0.0f, up ? 1.0f : -1.0f, 0.0f}, 0.5f, 0.5f);
        const uint32_t first = uint32_t(m.vertices.size());
        for (int i = 0; i <= segments; ++i)
        {
            const float a = 2.0f * kPi * float(i) / float(segments);
            Add(m, {radius * std::cos(a), y, radius * std::sin(a)}, {0.0f, up ? 1.0f : -1.0f, 0.0f}, 0.5f + 0.5f * std::cos(a),
                0.5f + 0.5f * std::sin(a));
        }
        for (int i = 0; i < segments; ++i)
        {
            const uint32_t a = first + uint32_t(i);
            // Angles grow from +x towards +z, so (centre, a + 1, a) has a cross product along +y
            // and the opposite order one along -y.
            if (up)
                m.triangles.insert(m.triangles.end(), {centre, a + 1, a});
            else
                m.triangles.insert(m.triangles.end(), {centre, a, a + 1});
        }
    }

    void Cylinder(DataFolderMesh& m)
    {
        // The side is straight, so a single step from y = -1 to 1 is enough, and its normals have
        // no vertical part.
        Revolve(
            m, 24, 1, [](float) { return 0.5f; }, [](float t) { return -1.0f + 2.0f * t; }, [](float) { return 0.0f; });
        Cap(m, 1.0f, 0.5f, true, 24);
        Cap(m, -1.0f, 0.5f, false, 24);
    }

    void Capsule(DataFolderMesh& m)
    {
        // Bottom half-sphere, the side, top half-sphere: radius 0.5, total
        // height 2, so the side runs from y = -0.5 to 0.5.
        Revolve(
            m, 24, 8, [](float t) { return 0.5f * std::sin(0.5f * kPi * t); }, [](float t) { return -0.5f - 0.5f * std::cos(0.5f * kPi * t); },
            [](float t) { return -std::cos(0.5f * kPi * t); });
        // The three parts repeat the rings at y = -0.5 and 0.5. Their normals are horizontal there
        // on both sides, so the shading runs on smoothly, while v starts again from 0 in each
        // part.
        Revolve(
            m, 24, 1, [](float) { return 0.5f; }, [](float t) { return -0.5f + t; }, [](float) { return 0.0f; });
        Revolve(
            m, 24, 8, [](float t) { return 0.5f * std::cos(0.5f * kPi * t); }, [](float t) { return 0.5f + 0.5f * std::sin(0.5f * kPi * t); },
            [](float t) { return std::sin(0.5f * kPi * t); });
    }

    // Cross(up, right) is (0, 100, 0) here, so the plane faces +y. Ten cells a side make 121
    // vertices and 200 triangles.
    void Plane(DataFolderMesh& m) { Face(m, {-5.0f, 0.0f, -5.0f}, {10, 0, 0}, {0, 0, 10}, 10); }
    void QuadMesh(DataFolderMesh& m) { Face(m, {-0.5f, -0.5f, 0.0f}, {1, 0, 0}, {0, 1, 0}, 1); }

    // Flat-shaded triangles of a closed solid centred on the origin: each
    // gets its own three vertices with the face's outward normal (Orient
    // fixes the winding).
    void Facets(DataFolderMesh& m, const std::vector<V3>& points, const std::vector<std::array<uint32_t, 3> >& faces)
    {
        for (const auto& f : faces)
        {
            const V3 a = points[f[0]], b = points[f[1]], c = points[f[2]];
            V3 normal = Normalized(Cross(Sub(b, a), Sub(c, a)));
            const V3 centre{(a[0] + b[0] + c[0]) / 3, (a[1] + b[1] + c[1]) / 3, (a[2] + b[2] + c[2]) / 3};
            // With the origin inside the solid, the direction to a face's centre points outward,
            // so a negative product means the normal must be flipped. The pyramid's face {0, 1, 4}
            // first yields a normal along (0, -0.5, 1) while its centre is (0, -1/6, -1/3), and so
            // ends up along (0, 0.5, -1).
            if (normal[0] * centre[0] + normal[1] * centre[1] + normal[2] * centre[2] < 0.0f)
                normal = V3{-normal[0], -normal[1], -normal[2]};
            const uint32_t i = Add(m, a, normal, 0.0f, 0.0f);
            Add(m, b, normal, 1.0f, 0.0f);
            Add(m, c, normal, 0.5f, 1.0f);
            m.triangles.insert(m.triangles.end(), {i, i + 1, i + 2});
        }
    }

    void Icosahedron(std::vector<V3>& points, std::vector<std::array<uint32_t, 3> >& faces)
    {
        // The golden ratio; with it the twelve points form a regular icosahedron. They are all
        // equally far from the origin, and the loop below scales them to radius 0.5.
        const float t = (1.0f + std::sqrt(5.0f)) / 2.0f;
        const V3 raw[12] = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0}, {0, -1, t}, {0, 1, t},
                            {0, -1, -t}, {0, 1, -t}, {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
        for (const V3& p : raw)
        {
            const V3 n = Normalized(p);
            points.push_back({0.5f * n[0], 0.5f * n[1], 0.5f * n[2]});
        }
        faces = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11}, {1, 5, 9}, {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8},
                 {3, 9, 4},  {3, 4, 2},  {3, 2, 6},   {3, 6, 8},  {3, 8, 9},   {4, 9, 5}, {2, 4, 11}, {6, 2, 10},  {8, 6, 7},  {9, 8, 1}};
    }

    void IcosahedronMesh(DataFolderMesh& m)
    {
        std::vector<V3> points;
        std::vector<std::array<uint32_t, 3> > faces;
        Icosahedron(points, faces);
        Facets(m, points, faces);
    }

    // The icosahedron with each face split in four twice, pushed onto the
    // sphere of radius 0.5, smooth-shaded.
    void Icosphere(DataFolderMesh& m)
    {
        std::vector<V3> points;
        std::vector<std::array<uint32_t, 3> > faces;
        Icosahedron(points, faces);
        for (int level = 0; level < 2; ++level)
        {
            // Two faces share each edge, and the sorted key lets both find the same middle
            // whichever way round they name it, so the vertex is shared and shading stays smooth.
            // Two levels take 12 points to 42 and then 162, and 20 faces to 80 and then 320.
            std::map<std::pair<uint32_t, uint32_t>, uint32_t> middles;
            auto middle = [&](uint32_t a, uint32_t b) {
                const auto key = std::make_pair(std::min(a, b), std::max(a, b));
                auto found = middles.find(key);
                if (found != middles.end())
                    return found->second;
                // The sum need not be halved, since normalising discards its length anyway.
                const V3 n = Normalized({points[a][0] + points[b][0], points[a][1] + points[b][1], points[a][2] + points[b][2]});
                points.push_back({0.5f * n[0], 0.5f * n[1], 0.5f * n[2]});
                return middles[key] = uint32_t(points.size() - 1);
            };
            std::vector<std::array<uint32_t, 3> > finer;
            for (const auto& f : faces)
            {
                const uint32_t ab = middle(f[0], f[1]), bc = middle(f[1], f[2]), ca = middle(f[2], f[0]);
                finer.push_back({f[0], ab, ca});
                finer.push_back({f[1], bc, ab});
                finer.push_back({f[2], ca, bc});
                finer.push_back({ab, bc, ca});
            }
            faces.swap(finer);
        }
        // On a sphere around the origin the position also serves as the normal. Doubling y gives
        // the sine of the latitude, so y = 0.5 maps to v = 1; the clamp matters because asin gives
        // NaN for anything rounded past 1.
        for (const V3& p : points)
            Add(m, p, p, 0.5f + std::atan2(p[2], p[0]) / (2.0f * kPi), 0.5f + std::asin(std::fmax(-1.0f, std::fmin(1.0f, 2.0f * p[1]))) / kPi);
        for (const auto& f : faces)
            m.triangles.insert(m.triangles.end(), {f[0], f[1], f[2]});
    }

    void Pyramid(DataFolderMesh& m)
    {
        const std::vector<V3> points = {{-0.5f, -0.5f, -0.5f}, {0.5f, -0.5f, -0.5f}, {0.5f, -0.5f, 0.5f}, {-0.5f, -0.5f, 0.5f}, {0.0f, 0.5f, 0.0f}};
        Facets(m, points, {{0, 1, 4}, {1, 2, 4}, {2, 3, 4}, {3, 0, 4}, {0, 1, 2}, {0, 2, 3}});
    }
}

bool DataFolder::MakeBuiltinMeshSource(const std::string& name, DataFolderMesh& mesh)
{
    // Names are matched exactly, including case, and several may lead to the same function, so
    // "New-Sphere.fbx" and "Sphere.fbx" differ only in the mesh name.
    static const std::pair<const char*, void (*)(DataFolderMesh&)> kShapes[] = {
        {"Cube.fbx", &Cube},           {"New-Sphere.fbx", &Sphere},     {"Sphere.fbx", &Sphere},         {"New-Cylinder.fbx", &Cylinder},
        {"Cylinder.fbx", &Cylinder},   {"New-Capsule.fbx", &Capsule},   {"Capsule.fbx", &Capsule},       {"New-Plane.fbx", &Plane},
        {"Plane.fbx", &Plane},       {"Quad.fbx", &QuadMesh},         {"icosphere.fbx", &Icosphere},   {"icosahedron.fbx", &IcosahedronMesh},
        {"pyramid.fbx", &Pyramid},
    };
    for (const auto& shape : kShapes)
        if (name == shape.first)
        {
            // The shape functions only append, so old contents have to go first; the name is set
            // after that because the reset clears it. For an unknown name the caller's mesh is
            // left unchanged.
            mesh = DataFolderMesh();
            mesh.name = name;
            shape.second(mesh);
            Orient(mesh);
            return true;
        }
    return false;
}
