#pragma once
// MeshGenerator: the contract of every makeup-area generator. A generator
// turns the current tracking result of one face into the mesh of one
// makeup area (vertex positions, a triangle list, one texture coordinate
// per vertex) and reads nothing but its TrackerSource: no game objects,
// renderers or cameras. The generator manager creates it, then once per
// frame calls Update and GetMeshData and copies the result into an engine
// mesh.
//
// Coordinates are those of the source (feature points relative to the face,
// or the fitted face model); no pose, scale or projection is applied.
//
// Ownership: the generator refers to the tracker source and does not own
// it; the source outlives the generator. Main thread only, no locks.
//
// The texture-coordinate text (a product constant of each concrete
// generator: u v pairs separated by single spaces, one pair per vertex in
// vertex order) is handed to the base constructor, because the base parses
// it before the concrete generator's own construction has finished.
#include "MakeupScripts/Generators/GeometryTypes.h"
#include "MakeupScripts/Generators/TrackerSource.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::makeup
{
enum class TexCoordParse
{
    Ok,
    OddTokenCount, // not an error: the result is simply empty
    NotANumber,    // a token (an empty one included) is not a decimal number
};

// What GetMeshData hands out. The spans view the generator's own arrays and
// stay valid until its next Update or GetMeshData; the mesh sink copies them.
struct MeshDataView
{
    std::span<const Vec3> vertices;
    std::span<const int32_t> triangles;
    std::span<const Vec2> texCoords;
};

class MeshGenerator
{
public:
    MeshGenerator(const TrackerSource& tracker, std::string_view texCoordsText);
    virtual ~MeshGenerator() = default;
    MeshGenerator(const MeshGenerator&) = delete;
    MeshGenerator& operator=(const MeshGenerator&) = delete;

    // Recomputes Vertices (and, where the topology needs it, Triangles) for
    // the current frame. Contract of every override: when the tracker is not
    // OK it returns at once and changes nothing, so the last mesh stays. An
    // override that cannot build its mesh from data that are there (a face
    // model too small, say) calls SetFailure and leaves its outputs alone.
    virtual void Update() = 0;

    // The concrete generator's texture-coordinate text; a constant of its type.
    virtual std::string_view GetTexCoordsString() const = 0;

    // Parses a texture-coordinate text into `result` (cleared first; its
    // capacity is reused). Locale-independent: a point is the decimal
    // separator whatever the process locale. Only U+0020 separates, so two
    // adjacent spaces or a space at an end make an empty token. An odd token
    // count gives an empty result (OddTokenCount); a token that is not a
    // number (optional sign, digits with an optional point, optional
    // exponent) gives NotANumber and an empty result.
    static TexCoordParse GetTexCoordsFromString(std::string_view text, std::vector<Vec2>& result);

    // x, y, z of the addressed feature points relative to the face, one
    // vertex per (groups[k], indices[k]); empty when the tracker has no OK
    // snapshot (never n zero vectors). The tables have equal lengths.
    void GetVerticesFromFPs(std::span<const int32_t> groups, std::span<const int32_t> indices,
                            std::vector<Vec3>& result);

    // Runs Update once when Vertices is still absent; false when it stays
    // absent (tracking has never been OK for this generator). Re-takes the
    // texture coordinates from the text, cut to the vertex count, when their
    // count differs from the vertex count.
    bool GetMeshData(MeshDataView& out);

    const FaceModel& GetFaceModel() const { return m_Tracker.GetFaceModel(); }
    const TrackerSource& GetTracker() const { return m_Tracker; }

    // The construction-time parse of the text; a generator whose text is not
    // numbers must not be used (the manager refuses it).
    TexCoordParse GetConstructionParse() const { return m_ConstructionParse; }

    bool HasVertices() const { return m_HasVertices; }
    std::span<const Vec3> GetVertices() const { return m_Vertices; }
    std::span<const int32_t> GetTriangles() const { return m_Triangles; }
    std::span<const Vec2> GetTexCoords() const { return m_TexCoords; }

    // Why the last Update could not build its mesh; empty when it could.
    // The manager clears it before every Update.
    const std::string& GetFailure() const { return m_Failure; }
    void ClearFailure() { m_Failure.clear(); }

protected:
    // For the concrete Update: write positions, then call SetVerticesPresent.
    std::vector<Vec3>& Vertices() { return m_Vertices; }
    std::vector<int32_t>& Triangles() { return m_Triangles; }
    void SetVerticesPresent() { m_HasVertices = true; }
    void SetFailure(std::string_view reason) { m_Failure.assign(reason); }

private:
    const TrackerSource& m_Tracker;
    bool m_HasVertices = false;
    std::vector<Vec3> m_Vertices;
    std::vector<int32_t> m_Triangles;
    std::vector<Vec2> m_TexCoords;
    TexCoordParse m_ConstructionParse = TexCoordParse::Ok;
    std::string m_Failure;
    // Reused by GetVerticesFromFPs so a steady frame allocates nothing.
    std::vector<FeaturePointAddress> m_Addresses;
    std::vector<float> m_Points;
};
} // namespace tavrin::makeup
