/*
 * Holds the description of the build that the data folder belongs to and answers start-up's
 * questions about it. Transfer in the header fills the stored fields; on a read it calls
 * CheckVersionAfterRead as soon as the version is in, and SetRuntimeClassHashes once the hash
 * pairs are in. AwakeFromLoad then derives the scene names that GetScenePathName serves.
 * CheckBuildSettingsForStartup works on the loaded manager, so it has to run after the load.
 */
#include "Runtime/Misc/BuildSettings.h"

#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/ObjectSerialize.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Strings/StringUtilities.h"

#include <algorithm>

ZELTO_IMPLEMENT_OBJECT_SERIALIZE(BuildSettings)
ZELTO_REGISTER_CLASS(BuildSettings, "BuildSettings", "", 141, kTypeNoFlags)

const char* const BuildSettings::kOldestCompatibleVersion = "5.0.0a1";

BuildSettings::BuildSettings(MemLabelId label, ObjectCreationMode mode)
    : GlobalGameManager(label, mode)
    , m_Scenes(kMemManager)
    , m_PreloadedPlugins(kMemManager)
    , m_EnabledVRDevices(kMemManager)
    , m_BuildTags(kMemManager)
    , m_IsEmbedded(false)
    , m_HasShadows(true)
    , m_HasSoftShadows(true)
    , m_HasLocalLightShadows(true)
    , m_EnableDynamicBatching(true)
    , m_IsDebugBuild(true)
    , m_UsesOnMouseEvents(true)
    , m_HasClusterRendering(false)
    , m_Version("1.6.0")
    , m_RuntimeClassHashes(kMemManager)
    , m_ScriptHashes(kMemManager)
    , m_GraphicsAPIs(kMemManager)
    , m_RuntimeSceneNames(kMemManager)
    , m_Compatible(true)
{
}

bool BuildSettings::CheckVersionAfterRead()
{
    // An equal version passes, since the test is "not older than". The flag is written on every
    // read, so a later read of newer data lifts an earlier refusal.
    m_Compatible = !(ZeltoVersion(m_Version.c_str()) < ZeltoVersion(kOldestCompatibleVersion));
    if (!m_Compatible)
        ErrorString("Incompatible build settings.");
    return m_Compatible;
}

void BuildSettings::SetRuntimeClassHashes(const std::vector<std::pair<int32_t, StoredHash128> >& stored)
{
    m_RuntimeClassHashes.clear();
    m_RuntimeClassHashes.reserve(stored.size());
    for (const auto& entry : stored)
    {
        const Zelto::Type* type = Zelto::Type::FindTypeByPersistentTypeID(entry.first);
        // The ID -1 stands for "no type", as Transfer writes it, and stays null. Any other ID
        // without a registered class gets a stub, so that its hash is not mixed up with the null
        // entries.
        if (type == nullptr && entry.first != -1)
            type = Zelto::Type::GetDeserializationStubForPersistentTypeID(entry.first);
        m_RuntimeClassHashes.emplace_back(type, entry.second.hash);
    }
    // FindRuntimeClassHash searches by bisection and needs this order. Stored IDs 4, -1, 1 end up
    // as -1, 1, 4, and entries with equal IDs keep their stored order.
    std::stable_sort(m_RuntimeClassHashes.begin(), m_RuntimeClassHashes.end(), [](const ClassHash& a, const ClassHash& b) {
        const int32_t ia = a.first != nullptr ? a.first->GetPersistentTypeID() : -1;
        const int32_t ib = b.first != nullptr ? b.first->GetPersistentTypeID() : -1;
        return ia < ib;
    });
}

const Hash128* BuildSettings::FindRuntimeClassHash(const Zelto::Type* type) const
{
    if (type == nullptr)
        return nullptr;
    const int32_t id = type->GetPersistentTypeID();
    // Null types must map to -1 here exactly as in the sort, or the bisection would run over a
    // differently ordered list.
    auto it = std::lower_bound(m_RuntimeClassHashes.begin(), m_RuntimeClassHashes.end(), id, [](const ClassHash& entry, int32_t key) {
        return (entry.first != nullptr ? entry.first->GetPersistentTypeID() : -1) < key;
    });
    for (; it != m_RuntimeClassHashes.end() && it->first != nullptr && it->first->GetPersistentTypeID() == id; ++it)
        if (it->first == type)
            return &it->second;
    return nullptr;
}

void BuildSettings::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    // Cleared first, so awakening twice does not append a second set. The names come from
    // positions alone: three scenes give level0, level1 and level2, whatever paths m_Scenes holds.
    m_RuntimeSceneNames.clear();
    m_RuntimeSceneNames.reserve(m_Scenes.size());
    for (size_t i = 0; i < m_Scenes.size(); ++i)
        m_RuntimeSceneNames.push_back(Format("level%d", int(i)));
}

core::string BuildSettings::GetScenePathName(int index) const
{
    if (index < 0 || size_t(index) >= m_RuntimeSceneNames.size())
        return core::string();
    return m_RuntimeSceneNames[size_t(index)];
}

BuildSettings& GetBuildSettings()
{
    return *static_cast<BuildSettings*>(GetManagerFromContext(ManagerContext::kBuildSettings));
}

BuildSettings* GetBuildSettingsPtr()
{
    return static_cast<BuildSettings*>(GetManagerPtrFromContext(ManagerContext::kBuildSettings));
}

bool CheckBuildSettingsForStartup(core::string& firstScene, core::string& error)
{
    // The pointer form is used because missing settings are an expected case here. The first
    // failed check decides the message; firstScene is written on success only.
    const BuildSettings* settings = GetBuildSettingsPtr();
    if (settings == nullptr)
    {
        error = "Failed to load BuildSettings (internal index #10): the build settings are missing.";
        return false;
    }
    if (!settings->IsCompatible())
    {
        error = "Incompatible build settings.";
        return false;
    }
    if (settings->m_Scenes.empty())
    {
        error = "The build settings list no scene: there is no first scene to load.";
        return false;
    }
    firstScene = settings->m_Scenes[0];
    return true;
}
