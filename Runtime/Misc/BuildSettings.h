#pragma once
// BuildSettings: the global game manager of manager-context slot 10 that
// describes the build the data folder belongs to: the scenes in build order
// (entry 0 is the first scene start-up loads), native plug-ins to preload,
// XR devices, build tags, the build's GUID and switches, the engine version
// that wrote the data, the layout hashes of the runtime classes and scripts,
// and the graphics APIs the build supports in order of preference.
//
// Reading: after "m_Version" is read it is compared with "5.0.0a1"; older
// data logs "Incompatible build settings." and nothing after it is read.
// The manager then answers IsCompatible() false and start-up refuses it
// (CheckBuildSettingsForStartup); a reader never ends the process.
//
// Ownership: the object registry owns the manager. Threads: loaded on the
// main thread during start-up, read-only afterwards.
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Containers/CoreString.h"
#include "Runtime/Identifiers/GUID.h"
#include "Runtime/Identifiers/ZeltoVersion.h"
#include "Runtime/Misc/SettingsSerialize.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace BuildSettingsDetail
{
    // A stored map: the pairs in stored order inside a "map" node.
    template<class Pairs>
    struct StoredMap
    {
        Pairs* pairs;
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer) { transfer.TransferSTLStyleArray(*pairs); }
        static const char* GetTypeString() { return "map"; }
    };
}

class BuildSettings : public GlobalGameManager
{
    ZELTO_DECLARE_OBJECT(BuildSettings, GlobalGameManager)
public:
    // Graphics renderer ids this platform uses.
    enum GraphicsRenderer : int32_t { kRendererOpenGLES2 = 8, kRendererOpenGLES3 = 11, kRendererMetal = 16 };
    // The oldest engine version whose data this build reads.
    static const char* const kOldestCompatibleVersion;
    static constexpr int kVersion = 2;

    typedef std::pair<const Zelto::Type*, Hash128> ClassHash;
    typedef std::pair<StoredHash128, StoredHash128> ScriptHash;

    BuildSettings(MemLabelId label, ObjectCreationMode mode);
    ~BuildSettings() override { ThreadedCleanup(); }

    // Derives the runtime scene names "level0", "level1", ... .
    void AwakeFromLoad(AwakeFromLoadMode mode) override;

    // The runtime scene name of the build index, "" outside the list.
    core::string GetScenePathName(int index) const;
    int GetSceneCount() const { return int(m_Scenes.size()); }
    // False when the data was written by an engine older than
    // kOldestCompatibleVersion (or the version could not be read).
    bool IsCompatible() const { return m_Compatible; }
    // The layout hash stored for a class, or null.
    const Hash128* FindRuntimeClassHash(const Zelto::Type* type) const;

    // Stored fields, read by the rest of the engine as plain values.
    dynamic_array<core::string> m_Scenes;
    dynamic_array<core::string> m_PreloadedPlugins;
    dynamic_array<core::string> m_EnabledVRDevices;
    dynamic_array<core::string> m_BuildTags;
    ZeltoGUID m_BuildGUID;
    bool m_IsEmbedded;
    bool m_HasShadows;
    bool m_HasSoftShadows;
    bool m_HasLocalLightShadows;
    bool m_EnableDynamicBatching;
    bool m_IsDebugBuild;
    bool m_UsesOnMouseEvents;
    bool m_HasClusterRendering;
    core::string m_Version;
    // Sorted by persistent type ID.
    dynamic_array<ClassHash> m_RuntimeClassHashes;
    dynamic_array<ScriptHash> m_ScriptHashes;
    dynamic_array<int32_t> m_GraphicsAPIs;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

private:
    void ThreadedCleanup() {}
    // After "m_Version" is read: false (and the error logged) when too old.
    bool CheckVersionAfterRead();
    void SetRuntimeClassHashes(const std::vector<std::pair<int32_t, StoredHash128> >& stored);

    dynamic_array<core::string> m_RuntimeSceneNames;
    bool m_Compatible;
};

template<class TransferFunction>
void BuildSettings::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(kVersion);
    transfer.Transfer(m_Scenes, "scenes");
    transfer.Transfer(m_PreloadedPlugins, "preloadedPlugins");
    transfer.Transfer(m_EnabledVRDevices, "enabledVRDevices");
    transfer.Transfer(m_BuildTags, "buildTags");
    StoredGUID guid{ &m_BuildGUID };
    transfer.Transfer(guid, "buildGUID");
    transfer.Transfer(m_IsEmbedded, "isEmbedded");
    transfer.Transfer(m_HasShadows, "hasShadows");
    transfer.Transfer(m_HasSoftShadows, "hasSoftShadows");
    transfer.Transfer(m_HasLocalLightShadows, "hasLocalLightShadows");
    transfer.Transfer(m_EnableDynamicBatching, "enableDynamicBatching");
    transfer.Transfer(m_IsDebugBuild, "isDebugBuild");
    transfer.Transfer(m_UsesOnMouseEvents, "usesOnMouseEvents");
    transfer.Transfer(m_HasClusterRendering, "hasClusterRendering");
    transfer.Align();
    transfer.Transfer(m_Version, "m_Version");
    if constexpr (TransferFunction::IsReading())
        if (!CheckVersionAfterRead())
            return;

    std::vector<std::pair<int32_t, StoredHash128> > classHashes;
    if (!TransferFunction::IsReading())
        for (const ClassHash& entry : m_RuntimeClassHashes)
            classHashes.emplace_back(entry.first != nullptr ? entry.first->GetPersistentTypeID() : -1, StoredHash128{ entry.second });
    BuildSettingsDetail::StoredMap<std::vector<std::pair<int32_t, StoredHash128> > > classMap{ &classHashes };
    transfer.Transfer(classMap, "runtimeClassHashes");
    if constexpr (TransferFunction::IsReading())
        SetRuntimeClassHashes(classHashes);

    BuildSettingsDetail::StoredMap<dynamic_array<ScriptHash> > scriptMap{ &m_ScriptHashes };
    transfer.Transfer(scriptMap, "scriptHashes");
    transfer.Transfer(m_GraphicsAPIs, "m_GraphicsAPIs");
    transfer.Align();
}

// The manager of slot 10; the settings must be loaded.
BuildSettings& GetBuildSettings();
// The same, or null before the settings are loaded.
BuildSettings* GetBuildSettingsPtr();

// What start-up needs of the loaded build settings: they exist, come from a
// compatible engine and name a first scene. On success `firstScene` is entry
// 0 of the scene list and the result is true; otherwise `error` says why
// (an empty scene list is refused here rather than read at entry 0).
bool CheckBuildSettingsForStartup(core::string& firstScene, core::string& error);
