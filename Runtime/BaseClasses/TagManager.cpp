/*
 * Keeps name-to-number and number-to-name tables for tags and layers, and a list of sorting layers
 * with the cached index of the one whose unique ID is 0. The constructor and every reset fill in
 * the built-in entries. A file read resets first and then hands its data to ApplyReadData, which
 * registers the user entries on top. Registration keeps the first entry, so names from a file
 * cannot displace built-in ones.
 */
#include "Runtime/BaseClasses/TagManager.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Logging/LogAssert.h"

#include <cstring>

ZELTO_IMPLEMENT_OBJECT_SERIALIZE(TagManager)
ZELTO_REGISTER_CLASS(TagManager, "TagManager", "", 78, kTypeIsSealed, HasNoReferencesAttribute)

namespace
{
    // Lookups return names by reference, so a miss needs an empty string that outlives the call.
    const core::string& EmptyName()
    {
        static const core::string s_Empty;
        return s_Empty;
    }
}

bool TagManager::StringLess::operator()(const core::string& a, const core::string& b) const
{
    // "Tag" against "Tags" compares 3 bytes, finds them equal and lets the sizes decide, so "Tag"
    // sorts first. With an empty string on either side memcmp is not called, and its data pointer
    // does not matter.
    const size_t common = a.size() < b.size() ? a.size() : b.size();
    const int c = common == 0 ? 0 : std::memcmp(a.data(), b.data(), common);
    return c != 0 ? c < 0 : a.size() < b.size();
}

TagManager::TagManager(MemLabelId label, ObjectCreationMode mode)
    : GlobalGameManager(label, mode), m_SortingLayers(label), m_DefaultSortingLayerIndex(0)
{
    RegisterDefaultTagsAndLayerMasks();
}

void TagManager::ThreadedCleanup()
{
    m_StringToTag.clear();
    m_TagToString.clear();
    m_StringToLayer.clear();
    for (core::string& name : m_LayerNames)
        name.clear();
}

// The tables must be emptied first: with entries left in place, each built-in registration would
// be refused and logged as a duplicate.
void TagManager::RegisterDefaultTagsAndLayerMasks()
{
    m_StringToTag.clear();
    m_TagToString.clear();
    m_StringToLayer.clear();
    for (core::string& name : m_LayerNames)
        name.clear();

    m_SortingLayers.clear();
    SortingLayerEntry defaultLayer;
    defaultLayer.name = "Default";
    m_SortingLayers.push_back(defaultLayer);
    m_DefaultSortingLayerIndex = 0;

    RegisterTag(0, core::string("Untagged"));
    RegisterTag(1, core::string("Respawn"));
    RegisterTag(2, core::string("Finish"));
    RegisterTag(3, core::string("EditorOnly"));
    RegisterTag(5, core::string("MainCamera"));
    RegisterTag(7, core::string("GameController"));
    RegisterTag(6, core::string("Player"));

    // Layers 3, 6 and 7 get no name here, so LayerToString returns an empty string for them
    // without an error.
    RegisterLayer(0, core::string("Default"));
    RegisterLayer(1, core::string("TransparentFX"));
    RegisterLayer(2, core::string("Ignore Raycast"));
    RegisterLayer(4, core::string("Water"));
    RegisterLayer(5, core::string("UI"));
}

void TagManager::LogRegistration(const char* prefix, const core::string& name) const
{
    DebugStringToFileFormatted(kLog, __FILE__, __LINE__, GetInstanceID(), "%s%s already registered", prefix, name.c_str());
}

// The two maps are filled independently. If a user tag 20003 is called "Player", the name still
// maps to 6 while 20003 maps to "Player"; only the name clash is logged. Repeated empty names are
// not logged.
void TagManager::RegisterTag(uint32_t tag, const core::string& name)
{
    if (!m_StringToTag.emplace(name, tag).second && !name.empty())
        LogRegistration("Default GameObject Tag: ", name);
    if (!m_TagToString.emplace(tag, name).second)
        LogRegistration("Default GameObject Tag for name: ", name);
}

void TagManager::RegisterLayer(uint32_t layer, const core::string& name)
{
    if (layer >= uint32_t(kLayerCount))
        return;
    if (!m_StringToLayer.emplace(name, layer).second && !name.empty())
        LogRegistration("Default GameObject BitMask: ", name);
    // An empty slot counts as free, so a layer first registered without a name can still receive
    // one.
    if (!m_LayerNames[layer].empty())
        LogRegistration("Default GameObject BitMask for name: ", name);
    else
        m_LayerNames[layer] = name;
}

int TagManager::StringToLayer(const core::string& name) const
{
    auto it = m_StringToLayer.find(name);
    return it != m_StringToLayer.end() ? int(it->second) : -1;
}

const core::string& TagManager::LayerToString(uint32_t layer) const
{
    if (layer < uint32_t(kLayerCount))
        return m_LayerNames[layer];
    ErrorString("Layer index out of bounds");
    return EmptyName();
}

// The wide return type keeps -1 distinct from every 32-bit tag number.
int64_t TagManager::StringToTag(const core::string& name) const
{
    auto it = m_StringToTag.find(name);
    return it != m_StringToTag.end() ? int64_t(it->second) : -1;
}

const core::string& TagManager::TagToString(uint32_t tag) const
{
    auto it = m_TagToString.find(tag);
    return it != m_TagToString.end() ? it->second : EmptyName();
}

void TagManager::AddDefaultLayerIfNeeded()
{
    for (const SortingLayerEntry& entry : m_SortingLayers)
        if (entry.uniqueID == 0)
            return;
    SortingLayerEntry defaultLayer;
    defaultLayer.name = "Default";
    // Inserting at the front moves the other entries up by one, so an index cached earlier no
    // longer fits.
    m_SortingLayers.insert(m_SortingLayers.begin(), 1, defaultLayer);
}

// The first entry with ID 0 wins: IDs 7, 0, 9 give index 1.
void TagManager::UpdateDefaultSortingLayerIndex()
{
    m_DefaultSortingLayerIndex = 0;
    for (size_t i = 0; i < m_SortingLayers.size(); ++i)
    {
        if (m_SortingLayers[i].uniqueID == 0)
        {
            m_DefaultSortingLayerIndex = int(i);
            return;
        }
    }
}

void TagManager::ApplyReadData(const dynamic_array<SerializedString>* tags, const dynamic_array<SerializedString>& layers,
                               const bool* layerPresent, dynamic_array<SortingLayerEntry>* sortingLayers)
{
    // The position decides the number: the fourth tag read, at index 3, becomes 20003.
    if (tags != nullptr)
        for (size_t i = 0; i < tags->size(); ++i)
            RegisterTag(uint32_t(kFirstUserTag + i), (*tags)[i].text);

    // Starting at 8 leaves the built-in layers alone, and a layer whose field was absent stays
    // unnamed.
    for (int layer = kFirstUserLayer; layer < kLayerCount; ++layer)
        if (layerPresent[layer] && size_t(layer) < layers.size())
            RegisterLayer(uint32_t(layer), layers[layer].text);

    // Takes over the caller's list; a null pointer keeps the built-in one.
    if (sortingLayers != nullptr)
        m_SortingLayers = std::move(*sortingLayers);
    // The default entry has to exist before its index is looked up, since adding it shifts the
    // list.
    AddDefaultLayerIfNeeded();
    UpdateDefaultSortingLayerIndex();
}

TagManager* GetTagManagerPtr()
{
    return static_cast<TagManager*>(GetManagerPtrFromContext(ManagerContext::kTagManager));
}

TagManager& GetTagManager()
{
    // Requires a filled context slot; callers that may run without a tag manager test
    // GetTagManagerPtr instead.
    return *GetTagManagerPtr();
}
