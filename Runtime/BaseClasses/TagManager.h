#pragma once
// The tag manager: the global game manager (context slot 2) that holds the
// project's tag names, the names of the 32 layers and the sorting layers.
// Game objects store tag and layer numbers; renderers store a sorting layer's
// unique ID. Tags 0-7 and layers 0-7 are built in; user tags read from a file
// are numbered 20000 + their position, user layers are 8-31.
//
// Serialized form (version 2): "tags" (user tag names in tag order), "layers"
// (the 32 layer names), "m_SortingLayers" (name and unique ID of each).
// Version-1 data, readable by the reader that checks type trees, has 32
// fields "Builtin Layer %d" / "User Layer %d" in place of "layers". Built-in
// tags and layers are never taken from a file; data that fails to read leaves
// the built-in state (logged).
//
// Threads: main thread only; no lock.
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/ObjectSerialize.h"
#include "Runtime/Containers/CoreString.h"
#include "Runtime/Logging/LabelledStlAllocator.h"

#include <cstdio>
#include <map>

struct SortingLayerEntry
{
    core::string name;
    // 0 marks the default sorting layer.
    uint32_t uniqueID = 0;
    // Never serialized.
    bool locked = false;

    static const char* GetTypeString() { return "SortingLayerEntry"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferString(transfer, name, "name");
        transfer.Transfer(uniqueID, "uniqueID");
        transfer.Align();
    }
};

class TagManager final : public GlobalGameManager
{
    ZELTO_DECLARE_OBJECT(TagManager, GlobalGameManager)
public:
    enum
    {
        kLayerCount = 32,
        kFirstUserLayer = 8,
        kFirstUserTag = 20000,
        kLastUserTag = 30000,
        kClassVersion = 2,
    };

    TagManager(MemLabelId label, ObjectCreationMode mode);
    ~TagManager() override { ThreadedCleanup(); }

    // Resets to the built-in tags, layers and sorting layer.
    void RegisterDefaultTagsAndLayerMasks();
    void Reset() override { RegisterDefaultTagsAndLayerMasks(); }

    // The first registration of a name or number wins; later ones are logged.
    void RegisterTag(uint32_t tag, const core::string& name);
    void RegisterLayer(uint32_t layer, const core::string& name);

    // The layer of that name, or -1.
    int StringToLayer(const core::string& name) const;
    // The name of layers 0-31; an error and the empty name for others.
    const core::string& LayerToString(uint32_t layer) const;
    // The tag of that name, or -1.
    int64_t StringToTag(const core::string& name) const;
    // The name of a registered tag; the empty name for others.
    const core::string& TagToString(uint32_t tag) const;

    size_t GetSortingLayerCount() const { return m_SortingLayers.size(); }
    const SortingLayerEntry& GetSortingLayer(size_t index) const { return m_SortingLayers[index]; }
    int GetDefaultSortingLayerIndex() const { return m_DefaultSortingLayerIndex; }
    // Ensures an entry with unique ID 0 exists ("Default", at the front).
    void AddDefaultLayerIfNeeded();

    bool ShouldIgnoreInGarbageDependencyTracking() override { return true; }

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

private:
    // Byte-wise order, shorter first on a common prefix.
    struct StringLess
    {
        bool operator()(const core::string& a, const core::string& b) const;
    };
    template<class K, class V, class Less = std::less<K> >
    using LabelledMap = std::map<K, V, Less, LabelledStlAllocator<std::pair<const K, V>, kMemBaseObjectId> >;

    void ThreadedCleanup();
    void UpdateDefaultSortingLayerIndex();
    void LogRegistration(const char* prefix, const core::string& name) const;

    template<class TransferFunction>
    void TransferWrite(TransferFunction& transfer);
    template<class TransferFunction>
    void TransferRead(TransferFunction& transfer);
    // Applies data read from a file over the built-in state.
    void ApplyReadData(const dynamic_array<SerializedString>* tags, const dynamic_array<SerializedString>& layers,
                       const bool* layerPresent, dynamic_array<SortingLayerEntry>* sortingLayers);

    LabelledMap<core::string, uint32_t, StringLess> m_StringToTag;
    LabelledMap<uint32_t, core::string> m_TagToString;
    LabelledMap<core::string, uint32_t, StringLess> m_StringToLayer;
    core::string m_LayerNames[kLayerCount];
    dynamic_array<SortingLayerEntry> m_SortingLayers;
    int m_DefaultSortingLayerIndex;
};

// The tag manager of context slot 2, or null.
TagManager* GetTagManagerPtr();
TagManager& GetTagManager();

template<class TransferFunction>
void TagManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(kClassVersion);
    if constexpr (TransferFunction::IsReading())
        TransferRead(transfer);
    else
        TransferWrite(transfer);
}

template<class TransferFunction>
void TagManager::TransferWrite(TransferFunction& transfer)
{
    const bool skipEmpty = (GetTransferInstructionFlags(transfer) & kSerializeGameRelease) != 0;
    dynamic_array<SerializedString> tags(kMemBaseObject);
    for (auto it = m_TagToString.lower_bound(kFirstUserTag); it != m_TagToString.end() && it->first <= kLastUserTag; ++it)
        if (!(skipEmpty && it->second.empty()))
            tags.emplace_back(it->second);
    transfer.Transfer(tags, "tags");
    transfer.Align();

    dynamic_array<SerializedString> layers(kMemBaseObject);
    for (const core::string& name : m_LayerNames)
        layers.emplace_back(name);
    transfer.Transfer(layers, "layers");
    transfer.Align();

    transfer.Transfer(m_SortingLayers, "m_SortingLayers");
    transfer.Align();
}

template<class TransferFunction>
void TagManager::TransferRead(TransferFunction& transfer)
{
    RegisterDefaultTagsAndLayerMasks();

    dynamic_array<SerializedString> tags(kMemBaseObject);
    const bool tagsPresent = transfer.Transfer(tags, "tags");
    transfer.Align();

    dynamic_array<SerializedString> layers(kMemBaseObject);
    bool layerPresent[kLayerCount] = {};
    if (transfer.IsVersionSmallerOrEqual(1))
    {
        // Only the user layers are ever taken from a file.
        layers.resize_initialized(kLayerCount);
        for (int layer = kFirstUserLayer; layer < kLayerCount; ++layer)
        {
            char field[32];
            std::snprintf(field, sizeof(field), "User Layer %d", layer);
            layerPresent[layer] = transfer.Transfer(layers[layer], field);
        }
    }
    else
    {
        for (const core::string& name : m_LayerNames)
            layers.emplace_back(name);
        if (transfer.Transfer(layers, "layers"))
            for (size_t layer = kFirstUserLayer; layer < layers.size() && layer < size_t(kLayerCount); ++layer)
                layerPresent[layer] = true;
        transfer.Align();
    }

    dynamic_array<SortingLayerEntry> sortingLayers(kMemBaseObject);
    const bool sortingLayersPresent = transfer.Transfer(sortingLayers, "m_SortingLayers");
    transfer.Align();

    if (TransferHasFailed(transfer))
    {
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, GetInstanceID(),
                                   "The tag manager's data is corrupt; the built-in tags and layers are kept.");
        return;
    }
    ApplyReadData(tagsPresent ? &tags : nullptr, layers, layerPresent, sortingLayersPresent ? &sortingLayers : nullptr);
}
