#pragma once
// Render tags. Several compositing cameras share render layers, so a layer
// mask alone would let one camera draw another camera's planes and meshes.
// Each renderable object is tied to its camera by a render tag instead:
// - Tag: the component on a renderable object listing its tags; it keeps
//   the object registered in the TagSystem while enabled.
// - TagSystem: the registry from a tag to the objects carrying it. It is
//   keyed by the tag's text, so two different tags never share a list.
// - TagCulling: on a camera's object; enables the mesh renderers of its
//   RenderTag's objects just before the camera culls and disables them
//   again once it has rendered (unless `debug` is on). Renderable objects
//   are created with their renderers disabled, so each is drawn only by
//   the camera carrying its tag.
// - The tag operations on any behaviour (GetTag, AddTag, RemoveTag, HasTag)
//   add a Tag to the object when it has none.
//
// The registry is one object of the compositing context (no process-wide
// state); it outlives every component that registers in it and holds
// non-owning pointers to scene objects, which unregister themselves when
// disabled or destroyed. Main thread only.
#include "MakeupScripts/Compositing/CompositingScene.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tavrin::compositing
{
class Tag;

class TagSystem
{
public:
    void AddObject(const Tag& tag);
    void RemoveObject(const Tag& tag);
    // Appends the object to the tag's list unless it is there already.
    void AddObjectForTag(std::string_view tag, SceneObject& object);
    // Removes the object's first occurrence; the tag's entry stays.
    void RemoveObjectForTag(std::string_view tag, SceneObject& object);
    // The tag's objects in registration order (empty for an unknown tag).
    // The reference is valid until the next registration change.
    const std::vector<SceneObject*>& AllGameObjectsForTag(std::string_view tag) const;
    // The first object of the tag, or null.
    SceneObject* GameObjectForTag(std::string_view tag) const;
    void Clear();
    // Tags ever registered (entries stay, possibly empty, until Clear).
    size_t TagCount() const { return m_TaggedObjects.size(); }
    // Bumped by every change of any tag's list (an object added or removed,
    // Clear), so a reader that kept a list can tell it is still current
    // without looking the tag up again.
    uint64_t Changes() const { return m_Changes; }

private:
    struct Hash
    {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    std::unordered_map<std::string, std::vector<SceneObject*>, Hash, std::equal_to<>> m_TaggedObjects;
    uint64_t m_Changes = 0;
    static const std::vector<SceneObject*> s_Empty;
};

class Tag : public Behaviour
{
public:
    explicit Tag(TagSystem& system) : m_System(system) {}

    // Adds the tag (kept as given, blanks included) and re-registers the
    // object under all its tags, whether or not the component is enabled.
    // A tag already present changes nothing.
    void AddTag(std::string_view tag);
    void RemoveTag(std::string_view tag);
    const std::vector<std::string>& GetTags() const { return m_TagList; }
    // Scene data may preset tags before Awake; Awake trims them.
    std::vector<std::string>& EditTags() { return m_TagList; }

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

private:
    void UpdateTagSystem() { m_System.AddObject(*this); }
    void RemoveFromTagSystem() { m_System.RemoveObject(*this); }

    TagSystem& m_System;
    std::vector<std::string> m_TagList;
};

class TagCulling : public Behaviour
{
public:
    explicit TagCulling(TagSystem& system) : m_System(system) {}

    void OnPreCull() override;
    void OnPostRender() override;

    std::string RenderTag;
    // Keeps the tagged renderers enabled after this camera has rendered.
    bool debug = false;

private:
    void SetRenderersEnabled(bool enabled);
    // The tag's list, looked up again only when the registry or RenderTag
    // changed since the last render (each pass camera renders every frame
    // with the same tag and objects).
    const std::vector<SceneObject*>& TaggedObjects();

    TagSystem& m_System;
    const std::vector<SceneObject*>* m_Objects = nullptr;
    uint64_t m_SeenChanges = 0;
    std::string m_SeenTag;
};

// The tag operations on any behaviour's object. Each adds a Tag to the
// object when it has none (HasTag and RemoveTag included).
Tag& GetTag(TagSystem& system, Behaviour& component);
void AddTag(TagSystem& system, Behaviour& component, std::string_view tag);
void RemoveTag(TagSystem& system, Behaviour& component, std::string_view tag);
bool HasTag(TagSystem& system, Behaviour& component, std::string_view tag);
} // namespace tavrin::compositing
