/*
 * Keeps lists of scene objects by tag text and uses them to switch renderers on around one
 * camera's render. A Tag enters its object under its texts and takes it out again, while the
 * registry counts each real change to a list. TagCulling keeps a pointer to its list and compares
 * that count before using it, so an unchanged scene costs no lookup. Code that alters a list must
 * therefore also raise the count.
 */
#include "MakeupScripts/Compositing/TagSystem.h"

#include <algorithm>

namespace tavrin::compositing
{
// Returned by reference for unknown tags, so it has to outlive the call.
const std::vector<SceneObject*> TagSystem::s_Empty;

void TagSystem::AddObject(const Tag& tag)
{
    for (const std::string& text : tag.GetTags())
        AddObjectForTag(text, tag.GetGameObject());
}

void TagSystem::RemoveObject(const Tag& tag)
{
    for (const std::string& text : tag.GetTags())
        RemoveObjectForTag(text, tag.GetGameObject());
}

void TagSystem::AddObjectForTag(std::string_view tag, SceneObject& object)
{
    auto it = m_TaggedObjects.find(tag);
    if (it == m_TaggedObjects.end())
        it = m_TaggedObjects.emplace(std::string(tag), std::vector<SceneObject*>{}).first;
    std::vector<SceneObject*>& list = it->second;
    // An object already listed keeps its place and leaves the count alone, so enabling a Tag right
    // after Awake does not make readers look up again.
    if (std::find(list.begin(), list.end(), &object) == list.end())
    {
        list.push_back(&object);
        ++m_Changes;
    }
}

void TagSystem::RemoveObjectForTag(std::string_view tag, SceneObject& object)
{
    auto it = m_TaggedObjects.find(tag);
    if (it == m_TaggedObjects.end())
        return;
    std::vector<SceneObject*>& list = it->second;
    auto found = std::find(list.begin(), list.end(), &object);
    if (found != list.end())
    {
        // Erasing keeps the others in registration order, which decides the object
        // GameObjectForTag returns.
        list.erase(found);
        ++m_Changes;
    }
}

const std::vector<SceneObject*>& TagSystem::AllGameObjectsForTag(std::string_view tag) const
{
    auto it = m_TaggedObjects.find(tag);
    return it == m_TaggedObjects.end() ? s_Empty : it->second;
}

SceneObject* TagSystem::GameObjectForTag(std::string_view tag) const
{
    const std::vector<SceneObject*>& list = AllGameObjectsForTag(tag);
    return list.empty() ? nullptr : list.front();
}

void TagSystem::Clear()
{
    m_TaggedObjects.clear();
    ++m_Changes;
}

void Tag::AddTag(std::string_view tag)
{
    if (std::find(m_TagList.begin(), m_TagList.end(), tag) != m_TagList.end())
        return;
    // Taking the object out and entering it again puts it last under all its tags: with A and B
    // listed, a new tag on A leaves B, A.
    RemoveFromTagSystem();
    m_TagList.emplace_back(tag);
    UpdateTagSystem();
}

void Tag::RemoveTag(std::string_view tag)
{
    auto found = std::find(m_TagList.begin(), m_TagList.end(), tag);
    if (found == m_TagList.end())
        return;
    // Must come before the erase: the registry is told what to remove from m_TagList, so a text
    // erased first would leave the object registered under it. The call only reads the list, so
    // found stays valid.
    RemoveFromTagSystem();
    m_TagList.erase(found);
    UpdateTagSystem();
}

// Trims before registering, because later removals look entries up by the stored text.
void Tag::Awake()
{
    constexpr std::string_view kBlanks = " \t\n\v\f\r";
    for (std::string& text : m_TagList)
    {
        const size_t first = text.find_first_not_of(kBlanks);
        if (first == std::string::npos)
        {
            text.clear();
            continue;
        }
        const size_t last = text.find_last_not_of(kBlanks);
        // For " lips ", first is 1 and last is 4, so four characters from index 1 remain.
        text = text.substr(first, last - first + 1);
    }
    UpdateTagSystem();
}

void Tag::OnEnable() { UpdateTagSystem(); }
void Tag::OnDisable() { RemoveFromTagSystem(); }
void Tag::OnDestroy() { RemoveFromTagSystem(); }

const std::vector<SceneObject*>& TagCulling::TaggedObjects()
{
    // The map's lists stay where they are until Clear, which counts as a
    // change, so the kept pointer is good while nothing changed.
    if (m_Objects == nullptr || m_SeenChanges != m_System.Changes() || m_SeenTag != RenderTag)
    {
        // May point at the shared empty list; the first object registered under the tag raises the
        // count and brings a fresh lookup.
        m_Objects = &m_System.AllGameObjectsForTag(RenderTag);
        m_SeenChanges = m_System.Changes();
        m_SeenTag = RenderTag;
    }
    return *m_Objects;
}

// Walks the registry's own list, so nothing called in the loop may register or unregister an
// object under this tag.
void TagCulling::SetRenderersEnabled(bool enabled)
{
    // Each object's renderer is asked for afresh: a renderer added to or
    // destroyed on a tagged object changes no registration.
    for (SceneObject* object : TaggedObjects())
    {
        if (!compositing::IsAlive(object))
            continue;
        if (SceneRenderer* renderer = object->GetOwnRenderer())
            renderer->SetEnabled(enabled);
    }
}

void TagCulling::OnPreCull() { SetRenderersEnabled(true); }
// With debug on this enables the renderers again instead of disabling them.
void TagCulling::OnPostRender() { SetRenderersEnabled(debug); }

Tag& GetTag(TagSystem& system, Behaviour& component)
{
    SceneObject& object = component.GetGameObject();
    if (Tag* tag = GetComponent<Tag>(object))
        return *tag;
    return AddComponent<Tag>(object, system);
}

void AddTag(TagSystem& system, Behaviour& component, std::string_view tag) { GetTag(system, component).AddTag(tag); }

void RemoveTag(TagSystem& system, Behaviour& component, std::string_view tag)
{
    GetTag(system, component).RemoveTag(tag);
}

// Compares with the component's own list, not the registry, so a disabled Tag still answers true.
bool HasTag(TagSystem& system, Behaviour& component, std::string_view tag)
{
    const std::vector<std::string>& tags = GetTag(system, component).GetTags();
    return std::find(tags.begin(), tags.end(), tag) != tags.end();
}
} // namespace tavrin::compositing
