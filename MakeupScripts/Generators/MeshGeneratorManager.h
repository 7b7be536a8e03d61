#pragma once
// MeshGeneratorManager: the cache of generators, one per mesh type, each
// with the engine mesh it fills; the map from an effect's feature type to a
// mesh type; and the late-update loop that runs every cached generator and
// writes its output into its mesh.
//
// Generators come into being lazily: the first GetMesh of a feature type
// creates its mesh type's generator and mesh, and both stay for the
// manager's life; every later request of any feature type of that mesh type
// gets the same mesh. The generators themselves come from a catalogue of
// creators by mesh type, so the manager knows no concrete generator.
//
// Failures are contained: a generator that cannot deliver a mesh this frame
// (never tracked yet, an unusable face model, a refused texture-coordinate
// text) is skipped with one log line per failure spell, and the other
// generators still run; an unknown feature type is logged once per text.
//
// Ownership: the manager owns its generators and meshes; the tracker source,
// the mesh factory and the log outlive it. Main thread only; GetMesh is
// never called from inside LateUpdate.
#include "MakeupScripts/Generators/MeshGenerator.h"

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::makeup
{
// The texts of the eight mesh types.
namespace meshtype
{
inline constexpr std::string_view kLips = "lips";
inline constexpr std::string_view kFace = "face";
inline constexpr std::string_view kEyeShadow = "eyeshadow";
inline constexpr std::string_view kEyeliner = "eyeliner";
inline constexpr std::string_view kMascara = "mascara";
inline constexpr std::string_view kEyebrows1 = "eyebrows1";
inline constexpr std::string_view kEyebrows2 = "eyebrows2";
inline constexpr std::string_view kEyebrows3 = "eyebrows3";
} // namespace meshtype

// The parameters the manager gives the generators it creates.
namespace generatorparameters
{
inline constexpr float kLowerLipInnerVerticesShift = 0.0018f;
inline constexpr float kUpperLipInnerVerticesShift = 0.0009f;
inline constexpr float kEdgeLipInnerVerticesShift = 0.0005f;
inline constexpr float kLowerLipOuterVerticesYShift = 0.0006f;
inline constexpr float kUpperLipOuterVerticesYShift = 0.0f;
inline constexpr float kLowerLipThickness = 0.004f;
inline constexpr float kUpperLipThickness = 0.005f;
inline constexpr float kEdgeWidth = 0.002f;
inline constexpr float kEyebrows1Factor = 0.145f;
inline constexpr float kEyebrows2Factor = 0.165f;
inline constexpr float kEyebrows3Factor = 0.125f;
} // namespace generatorparameters

// An engine mesh as the manager writes it. The engine adapter forwards to
// the script API's Mesh; tests record the calls.
class MeshSink
{
public:
    virtual ~MeshSink() = default;
    virtual void SetVertices(std::span<const Vec3> vertices) = 0;
    virtual void SetTriangles(std::span<const int32_t> triangles) = 0;
    virtual void SetUv(std::span<const Vec2> uv) = 0;
    virtual void RecalculateNormals() = 0;
    virtual void RecalculateBounds() = 0;
    // The positions the mesh holds now (the debug spheres follow them).
    virtual void GetVertices(std::vector<Vec3>& result) const = 0;
};

class MeshFactory
{
public:
    virtual ~MeshFactory() = default;
    // A new, empty engine mesh; null when none can be made.
    virtual std::unique_ptr<MeshSink> CreateMesh() = 0;
};

// The error channel (the engine adapter forwards to the script log).
class GeneratorLog
{
public:
    virtual ~GeneratorLog() = default;
    virtual void LogError(std::string_view message) = 0;
};

// Creates the generator of one mesh type, parameters set.
using GeneratorCreator = std::function<std::unique_ptr<MeshGenerator>(const TrackerSource&)>;

class MeshGeneratorManager
{
public:
    MeshGeneratorManager(const TrackerSource& tracker, MeshFactory& meshes, GeneratorLog& log);
    ~MeshGeneratorManager();
    MeshGeneratorManager(const MeshGeneratorManager&) = delete;
    MeshGeneratorManager& operator=(const MeshGeneratorManager&) = delete;

    // Registers the creator of a mesh type (the concrete generators do this
    // at start-up); a second registration replaces the first. Types without
    // a creator are treated as types the table does not name.
    void SetCreator(std::string_view meshType, GeneratorCreator creator);

    // The mesh type of a feature type; the empty text for a text that is
    // none of the eleven feature types (logged once per distinct text).
    std::string_view GetGeneratorType(std::string_view featureType);

    // The cached generator of a mesh type, created (with its mesh) at the
    // first request. Null, cache unchanged, for a mesh type without a
    // creator (the empty text included) or a generator whose creation failed
    // (its texture-coordinate text is not numbers, or no mesh could be
    // made), the latter logged.
    MeshGenerator* CreateGenerator(std::string_view meshType);

    // The engine mesh of a feature type's mesh type, created on first use;
    // null for an unknown feature type.
    MeshSink* GetMesh(std::string_view featureType);

    // Once per frame: every cached generator in creation order runs Update
    // and GetMeshData, and its arrays go unchanged into its mesh (positions,
    // triangles, texture coordinates), then normals and bounds are
    // recalculated. A generator that delivers nothing is skipped.
    void LateUpdate();
    // The same for a scene where many mesh components share the manager:
    // each generator runs at most once per tracker update (the engine's
    // tracker takes one per frame), however many components ask, and a
    // generator created after this update's run still runs for it.
    void LateUpdateOnce(uint64_t trackerUpdate);

    size_t GetGeneratorCount() const { return m_Entries.size(); }
    // How many generator runs (Update, then the mesh written) there were.
    uint64_t GetRunCount() const { return m_Runs; }

private:
    struct Entry;
    Entry* Find(std::string_view meshType);
    void Run(Entry& entry);

    const TrackerSource& m_Tracker;
    MeshFactory& m_Meshes;
    GeneratorLog& m_Log;
    std::vector<std::pair<std::string, GeneratorCreator>> m_Creators;
    std::vector<std::unique_ptr<Entry>> m_Entries; // creation order
    std::vector<std::string> m_ReportedFeatureTypes;
    std::vector<std::string> m_ReportedMeshTypes;
    uint64_t m_Runs = 0;
};
} // namespace tavrin::makeup
