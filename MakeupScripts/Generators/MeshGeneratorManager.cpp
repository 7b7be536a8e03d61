/*
 * Makes mesh generators on demand and keeps each one paired with the engine mesh it fills. GetMesh
 * turns a feature type into a mesh type and finds or creates the entry for it; the LateUpdate
 * calls then run the generators and copy their output into the sinks. Feature types that map to
 * the same mesh type share one generator and one mesh. A creator has to be set before GetMesh can
 * deliver its type, but a request that came too early can simply be repeated.
 */
#include "MakeupScripts/Generators/MeshGeneratorManager.h"

#include "MakeupScripts/Makeup/TemplateVocabulary.h"

#include <algorithm>

namespace tavrin::makeup
{
// Entries are held by pointer, so a growing list does not move them and generators or sinks
// already handed out keep their address.
struct MeshGeneratorManager::Entry
{
    std::string meshType;
    std::unique_ptr<MeshGenerator> generator;
    std::unique_ptr<MeshSink> mesh;
    // The failure logged last, kept while the generator has not delivered
    // since: one line per failure spell (or change of reason), not one per
    // frame.
    std::string reportedFailure;
    // The tracker update the generator last ran for (none before its first run).
    bool hasRun = false;
    // Means nothing while hasRun is false, so an update numbered 0 still counts as new the first
    // time.
    uint64_t lastUpdate = 0;
};

namespace
{
struct FeatureToMesh
{
    std::string_view feature;
    std::string_view mesh;
};
constexpr FeatureToMesh kFeatureTable[] = {
    {vocabulary::kLipstick, meshtype::kLips},          {vocabulary::kLipGloss, meshtype::kLips},
    {vocabulary::kFoundation, meshtype::kFace},        {vocabulary::kBlush, meshtype::kFace},
    {vocabulary::kContour, meshtype::kFace},           {vocabulary::kEyeShadow, meshtype::kEyeShadow},
    {vocabulary::kEyeliner, meshtype::kEyeliner},      {vocabulary::kMascara, meshtype::kMascara},
    {vocabulary::kEyebrows, meshtype::kEyebrows1},     {vocabulary::kEyebrowsBold, meshtype::kEyebrows2},
    {vocabulary::kEyebrowsFine, meshtype::kEyebrows3},
};
// Stops the build when the vocabulary gains a feature type without a row here; it compares counts
// only, not names.
static_assert(std::size(kFeatureTable) == vocabulary::kFeatureTypes.size());

// Reported when a generator names no failure of its own but still has no vertices.
constexpr std::string_view kNeverTracked = "no tracked face yet";

bool Contains(const std::vector<std::string>& texts, std::string_view text)
{
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}
} // namespace

MeshGeneratorManager::MeshGeneratorManager(const TrackerSource& tracker, MeshFactory& meshes, GeneratorLog& log)
    : m_Tracker(tracker), m_Meshes(meshes), m_Log(log)
{
}

// Defined here because destroying the owned entries needs the complete Entry type.
MeshGeneratorManager::~MeshGeneratorManager() = default;

// Replacing a creator affects later creations only; a generator already made for the type stays in
// use.
void MeshGeneratorManager::SetCreator(std::string_view meshType, GeneratorCreator creator)
{
    for (auto& [type, existing] : m_Creators)
        if (type == meshType)
        {
            existing = std::move(creator);
            return;
        }
    m_Creators.emplace_back(std::string(meshType), std::move(creator));
}

// The result views the table's constant, not the argument. An unknown type gives an empty view and
// is logged once per distinct text, although objects may ask every frame.
std::string_view MeshGeneratorManager::GetGeneratorType(std::string_view featureType)
{
    for (const FeatureToMesh& row : kFeatureTable)
        if (row.feature == featureType)
            return row.mesh;
    if (!Contains(m_ReportedFeatureTypes, featureType))
    {
        m_ReportedFeatureTypes.emplace_back(featureType);
        m_Log.LogError("Makeup mesh: unknown feature type, no mesh generator for it");
    }
    return {};
}

MeshGeneratorManager::Entry* MeshGeneratorManager::Find(std::string_view meshType)
{
    for (auto& entry : m_Entries)
        if (entry->meshType == meshType)
            return entry.get();
    return nullptr;
}

// Returns the existing generator if there is one. A type without a usable creator gives null with
// no log line, while a refused creation is logged.
MeshGenerator* MeshGeneratorManager::CreateGenerator(std::string_view meshType)
{
    if (Entry* entry = Find(meshType))
        return entry->generator.get();
    const GeneratorCreator* creator = nullptr;
    for (const auto& [type, candidate] : m_Creators)
        if (type == meshType && candidate)
            creator = &candidate;
    if (creator == nullptr || meshType.empty())
        return nullptr;

    // One line per mesh type, whatever the reason. No entry is stored, so the next request tries
    // the creation again.
    auto refuse = [&](std::string_view why) {
        if (!Contains(m_ReportedMeshTypes, meshType))
        {
            m_ReportedMeshTypes.emplace_back(meshType);
            m_Log.LogError(std::string("Makeup mesh: no generator for mesh type \"").append(meshType).append("\": ").append(why));
        }
        return nullptr;
    };
    std::unique_ptr<MeshGenerator> generator = (*creator)(m_Tracker);
    if (!generator)
        return refuse("its creation failed");
    if (generator->GetConstructionParse() == TexCoordParse::NotANumber)
        return refuse("its texture-coordinate text is not numbers");
    // Made only after the generator has passed its checks, so a refused one leaves no engine mesh
    // behind.
    std::unique_ptr<MeshSink> mesh = m_Meshes.CreateMesh();
    if (!mesh)
        return refuse("no engine mesh could be made");

    auto entry = std::make_unique<Entry>();
    entry->meshType = std::string(meshType);
    entry->generator = std::move(generator);
    entry->mesh = std::move(mesh);
    m_Entries.push_back(std::move(entry));
    return m_Entries.back()->generator.get();
}

MeshSink* MeshGeneratorManager::GetMesh(std::string_view featureType)
{
    const std::string_view meshType = GetGeneratorType(featureType);
    if (meshType.empty())
        return nullptr;
    Entry* entry = Find(meshType);
    // Find came back empty, so a successful creation has just appended its entry at the back. The
    // sink gets its first data at a later run.
    if (entry == nullptr && CreateGenerator(meshType) != nullptr)
        entry = m_Entries.back().get();
    return entry != nullptr ? entry->mesh.get() : nullptr;
}

void MeshGeneratorManager::LateUpdate()
{
    for (auto& entry : m_Entries)
        Run(*entry);
}

// Calls with the same number run an entry once, yet an entry created between two such calls still
// gets its run in the second. LateUpdate does not record a number, so it does not count here.
void MeshGeneratorManager::LateUpdateOnce(uint64_t trackerUpdate)
{
    for (auto& entry : m_Entries)
    {
        if (entry->hasRun && entry->lastUpdate == trackerUpdate)
            continue;
        entry->hasRun = true;
        entry->lastUpdate = trackerUpdate;
        Run(*entry);
    }
}

void MeshGeneratorManager::Run(Entry& entryRef)
{
    ++m_Runs;
    Entry* entry = &entryRef;
    {
        MeshGenerator& generator = *entry->generator;
        generator.ClearFailure();
        generator.Update();
        MeshDataView data;
        // Tested before GetMeshData, which would otherwise hand out the older vertices of a
        // generator that has just failed. When tracking is merely lost there is no failure, and
        // the last mesh is delivered again.
        const bool failed = !generator.GetFailure().empty();
        if (failed || !generator.GetMeshData(data))
        {
            const std::string_view reason = failed ? std::string_view(generator.GetFailure()) : kNeverTracked;
            // Failing with A, A, B, A logs three lines; a delivery in between clears the text, so
            // the same reason is logged afresh.
            if (entry->reportedFailure != reason)
            {
                entry->reportedFailure.assign(reason);
                m_Log.LogError("Makeup mesh \"" + entry->meshType + "\" skipped: " + entry->reportedFailure);
            }
            return;
        }
        entry->reportedFailure.clear();
        MeshSink& mesh = *entry->mesh;
        // Vertices go first because the triangles index into them, and normals and bounds are
        // recalculated last from the new data.
        mesh.SetVertices(data.vertices);
        mesh.SetTriangles(data.triangles);
        mesh.SetUv(data.texCoords);
        mesh.RecalculateNormals();
        mesh.RecalculateBounds();
    }
}
} // namespace tavrin::makeup
