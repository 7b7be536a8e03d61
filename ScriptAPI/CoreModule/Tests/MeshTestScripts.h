// Script code of the mesh tests: a generator behaviour that builds a strip
// of quads on its first update and rewrites its vertices and texture
// coordinates every frame through the script mesh interface, as the makeup
// generators do.
#pragma once

#include "ScriptAPI/CoreModule/MeshClasses.h"

#include <cmath>

namespace coremoduletest
{
// Builds script-side meshes and rewrites them frame by frame through the script Mesh interface, in
// two styles: one type allocates new vertex and texture-coordinate arrays on every update, the
// other allocates them once and refills them in place. Both send triangles only while their frame
// counter is 0, because later frames move vertices without changing how they connect. The static
// Run methods pack many frames into one script call. Registration has to come first, since both
// types allocate their objects through registered classes.
struct MeshWave
{
    static constexpr const char* kScriptName = "Tavrin.Tests.MeshWave";
    using Parent = ZeltoEngine::RediZizudezor;
    ZeltoEngine::RediZizudezor base;
    ZeltoEngine::Mesh* m_Mesh;
    int32_t m_Columns;
    int32_t m_Frames;

    // The height of column c in frame f.
    static float Height(int32_t column, int32_t frame) { return std::sin(0.5f * float(column) + 0.25f * float(frame)); }

    void Update()
    {
        using namespace ZeltoEngine;
        // Zero or less counts as not set. The fallback also keeps the divisions by m_Columns below
        // from dividing by zero.
        if (m_Columns <= 0)
            m_Columns = 8;
        if (m_Mesh == nullptr)
        {
            auto* mesh = reinterpret_cast<Mesh*>(pelmar_object_new(pelmar::RegisteredClass<Mesh>()));
            mesh->Construct();
            pelmar::StoreReference(base.Self(), &m_Mesh, mesh);
        }
        // Each column edge has two vertices, and there is one more edge than columns: 8 columns
        // give 2 * 9 = 18.
        const int32_t n = 2 * (m_Columns + 1);
        auto vertices = pelmar::ArrayRef<Vector3>::New(size_t(n));
        auto uv = pelmar::ArrayRef<Vector2>::New(size_t(n));
        for (int32_t c = 0; c <= m_Columns; ++c)
        {
            const float x = float(c);
            const float h = Height(c, m_Frames);
            // Even indices hold the lower edge and odd ones the upper edge, one unit higher. The
            // quad indices below rely on this interleaving.
            vertices.MutableElements()[size_t(2 * c)] = Vector3{x, h, 0.0f};
            vertices.MutableElements()[size_t(2 * c + 1)] = Vector3{x, h + 1.0f, 0.0f};
            uv.MutableElements()[size_t(2 * c)] = Vector2{x / float(m_Columns), 0.0f};
            uv.MutableElements()[size_t(2 * c + 1)] = Vector2{x / float(m_Columns), 1.0f};
        }
        m_Mesh->SetVertices(vertices);
        m_Mesh->SetUV(uv);
        if (m_Frames == 0)
        {
            auto triangles = pelmar::ArrayRef<int32_t>::New(size_t(6 * m_Columns));
            for (int32_t c = 0; c < m_Columns; ++c)
            {
                const int32_t v = 2 * c;
                // The two triangles share the edge from v + 1 to v + 2 and are wound the same way.
                // Column 0 gives 0, 1, 2 and 2, 1, 3.
                const int32_t quad[6] = {v, v + 1, v + 2, v + 2, v + 1, v + 3};
                for (int i = 0; i < 6; ++i)
                    triangles.MutableElements()[size_t(6 * c + i)] = quad[i];
            }
            m_Mesh->SetTriangles(triangles);
        }
        m_Mesh->RecalculateNormals();
        m_Mesh->RecalculateBounds();
        // Counted last, so that the wave's phase and the first-frame test above both see 0 on the
        // first update.
        ++m_Frames;
    }
    // The frame loop as one script call (the benchmark's unit): `frames`
    // updates.
    static void Run(MeshWave* wave, int32_t frames)
    {
        // Run is static, so a null wave arrives as an ordinary argument. It raises here even when
        // frames is 0.
        if (wave == nullptr)
            pelmar::ThrowNullReference();
        for (int32_t i = 0; i < frames; ++i)
            wave->Update();
    }
};

// A mesh of m_Count vertices rewritten every frame as a per-frame generator
// should write it: its arrays made once and kept in fields, refilled in
// place each frame; positions, texture coordinates, bounds (and normals
// when asked), the triangles on the first frame only.
struct MeshRewriter
{
    static constexpr const char* kScriptName = "Tavrin.Tests.MeshRewriter";
    PelmarObject header;
    ZeltoEngine::Mesh* m_Mesh;
    pelmar::ArrayRef<ZeltoEngine::Vector3> m_Vertices;
    pelmar::ArrayRef<ZeltoEngine::Vector2> m_UV;
    int32_t m_Count;
    int32_t m_Frames;

    // The count is fixed here for both arrays. Frame writes m_Count entries into each, so the
    // field must not grow beyond their length.
    static MeshRewriter* New(int32_t count)
    {
        using namespace ZeltoEngine;
        auto* rewriter = reinterpret_cast<MeshRewriter*>(pelmar_object_new(pelmar::RegisteredClass<MeshRewriter>()));
        rewriter->m_Count = count;
        auto* mesh = reinterpret_cast<Mesh*>(pelmar_object_new(pelmar::RegisteredClass<Mesh>()));
        mesh->Construct();
        pelmar::StoreReference(&rewriter->header, &rewriter->m_Mesh, mesh);
        pelmar::StoreReference(&rewriter->header, &rewriter->m_Vertices, pelmar::ArrayRef<Vector3>::New(size_t(count)).Get());
        pelmar::StoreReference(&rewriter->header, &rewriter->m_UV, pelmar::ArrayRef<Vector2>::New(size_t(count)).Get());
        return rewriter;
    }
    void Frame(bool normals)
    {
        using namespace ZeltoEngine;
        auto vertices = m_Vertices.MutableElements();
        auto uv = m_UV.MutableElements();
        const float phase = 0.05f * float(m_Frames);
        for (int32_t i = 0; i < m_Count; ++i)
        {
            // A grid 40 vertices wide, filled row by row: vertex 85 lies in column 5 of row 2.
            const float x = float(i % 40), y = float(i / 40);
            vertices[size_t(i)] = Vector3{x, y, std::sin(0.3f * x + phase)};
            uv[size_t(i)] = Vector2{x / 40.0f, y / 40.0f};
        }
        m_Mesh->SetVertices(m_Vertices);
        m_Mesh->SetUV(m_UV);
        if (m_Frames == 0)
        {
            // Quads of the 40-wide grid, as long as the vertices last.
            const int32_t rows = (m_Count - 1) / 40;
            // rows counts rows of quads, one fewer than the rows of vertices. 100 vertices give 99
            // / 40 = 2, hence 2 * 39 * 6 = 468 indices; 40 vertices or fewer give an empty array.
            auto triangles = pelmar::ArrayRef<int32_t>::New(size_t(6 * 39 * (rows > 0 ? rows : 0)));
            size_t t = 0;
            for (int32_t r = 0; r < rows; ++r)
                for (int32_t c = 0; c < 39; ++c)
                {
                    const int32_t v = r * 40 + c;
                    // The last vertex row may be partly filled, so an index past the end becomes
                    // vertex 0 and stays in range. With 100 vertices, v = 60 would ask for 100 and
                    // 101, and both turn into 0.
                    for (int32_t index : {v, v + 40, v + 1, v + 1, v + 40, v + 41})
                        triangles.MutableElements()[t++] = index < m_Count ? index : 0;
                }
            m_Mesh->SetTriangles(triangles);
        }
        m_Mesh->RecalculateBounds();
        if (normals)
            m_Mesh->RecalculateNormals();
        ++m_Frames;
    }
    static void Run(MeshRewriter* rewriter, int32_t frames, bool normals)
    {
        if (rewriter == nullptr)
            pelmar::ThrowNullReference();
        for (int32_t i = 0; i < frames; ++i)
            rewriter->Frame(normals);
    }
};

// If the mesh classes cannot be imported, neither test type is registered, since both need Mesh as
// a field type and for allocation.
inline void RegisterMeshTestScripts(pelmar::Registration& registration)
{
    if (!ZeltoEngine::ImportMeshClasses(registration))
        return;
    registration.Class<MeshWave>()
        .Field(PELMAR_MEMBER(MeshWave, m_Mesh))
        .Field(PELMAR_MEMBER(MeshWave, m_Columns))
        .Field(PELMAR_MEMBER(MeshWave, m_Frames))
        .Method<&MeshWave::Update>("Update")
        .Method<&MeshWave::Run>("Run", PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_STATIC);
    registration.Class<MeshRewriter>()
        .Field(PELMAR_MEMBER(MeshRewriter, m_Mesh))
        .Field(PELMAR_MEMBER(MeshRewriter, m_Vertices))
        .Field(PELMAR_MEMBER(MeshRewriter, m_UV))
        .Field(PELMAR_MEMBER(MeshRewriter, m_Count))
        .Field(PELMAR_MEMBER(MeshRewriter, m_Frames))
        .Method<&MeshRewriter::New>("New", PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_STATIC)
        .Method<&MeshRewriter::Run>("Run", PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_STATIC);
}
} // namespace coremoduletest
