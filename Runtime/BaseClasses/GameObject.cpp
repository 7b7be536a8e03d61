/*
 * Implements the scene node, the component base and the lists of active objects. Edits of the
 * component list bump a version counter that a running message walk compares, and a full attach
 * ends in FinalizeAddComponentInternal, which sets the owner before it wakes the component.
 * IsActive derives activity from the object's own flag, persistence and parent and caches it; an
 * activation pass compares the old cache with the new value to decide whether components are told.
 * UpdateActiveGONode then mirrors the result in the manager's lists, which exist once
 * InitializeClass has run.
 */
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ObjectSerialize.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Transform/RectTransform.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Transform/TransformHierarchyChangeDispatch.h"

#include <cstring>

ZELTO_IMPLEMENT_OBJECT_SERIALIZE(GameObject)
ZELTO_REGISTER_CLASS(GameObject, "GameObject", "", 1, kTypeHasInitializeClass | kTypeHasCleanupClass)
namespace Zelto
{
    ZELTO_IMPLEMENT_OBJECT_SERIALIZE(Component)
}
ZELTO_REGISTER_CLASS(Zelto::Component, "Component", "Zelto", 2, kTypeNoFlags)

void (*GameObject::s_SetGONameCallback)(GameObject*) = nullptr;
void (*GameObject::s_GameObjectDestroyedCallback)(GameObject*) = nullptr;
GameObjectManager* GameObjectManager::s_Instance = nullptr;

namespace
{
    const GameObjectHierarchyHooks* s_Hierarchy = nullptr;

    // The cache otherwise holds 0 or 1, so 255 keeps "not computed yet" apart from "inactive".
    constexpr uint8_t kActiveUnknown = 255;
    // The mask is 1 | 2 | 4 | 8 = 15; kBeingDestroyed (16) alone therefore does not count as a
    // pass in progress.
    constexpr int kActivationInProgress =
        GameObject::kActivatingChildren | GameObject::kActivatingComponents | GameObject::kDeactivatingChildren | GameObject::kDeactivatingComponents;

    // A missing hook table and a missing getParent both read as "root", so activity then depends
    // on the object alone.
    GameObject* ParentOf(const GameObject& gameObject)
    {
        return s_Hierarchy != nullptr && s_Hierarchy->getParent != nullptr ? s_Hierarchy->getParent(gameObject) : nullptr;
    }
}

// Stores the pointer, not a copy: the table must stay alive while it is installed. The returned
// pointer lets a caller put the previous table back afterwards.
const GameObjectHierarchyHooks* SetGameObjectHierarchyHooks(const GameObjectHierarchyHooks* hooks)
{
    const GameObjectHierarchyHooks* previous = s_Hierarchy;
    s_Hierarchy = hooks;
    return previous;
}

const GameObjectHierarchyHooks* GetGameObjectHierarchyHooks() { return s_Hierarchy; }

// --- Zelto::Component -------------------------------------------------------

Zelto::Component::Component(MemLabelId label, ObjectCreationMode mode) : EditorExtension(label, mode), m_GameObject(nullptr)
{
}

// An unattached component counts as inactive. The component's own enabled state plays no part
// here.
bool Zelto::Component::IsActive() const
{
    return m_GameObject != nullptr && m_GameObject->IsActive();
}

const char* Zelto::Component::GetName() const
{
    return m_GameObject != nullptr ? m_GameObject->GetName() : GetType()->GetName();
}

void Zelto::Component::SetName(const char* name)
{
    if (m_GameObject != nullptr)
        m_GameObject->SetName(name);
}

// The base has no enabled state to change (HasEnabled is false, GetEnabled is true), so the call
// logs a warning and does nothing else. A class that can be switched off has to override all
// three.
void Zelto::Component::SetEnabled(bool)
{
    DebugStringToFileFormatted(kAssetImportWarning, __FILE__, __LINE__, GetInstanceID(),
                               "Component of class '%s' does not support SetEnabled calls. Do not call SetEnabled on this class.",
                               GetType()->GetName());
}

void Zelto::Component::CheckConsistency()
{
    Super::CheckConsistency();
    if (m_GameObject == nullptr || m_GameObject->GetComponentIndex(this) >= 0)
        return;
    DebugStringToFileFormatted(kError, __FILE__, __LINE__, GetInstanceID(), "CheckConsistency: GameObject does not reference component %s. Fixing.",
                               GetType()->GetName());
    // This is the full attach, not a bare list entry: hide flags and supported messages are
    // refreshed and the component's AwakeFromLoad runs inside this check.
    m_GameObject->AddComponentInternal(this);
}

void Zelto::Component::SendMessageAny(const MessageIdentifier& identifier, MessageData& data)
{
    if (m_GameObject != nullptr)
        m_GameObject->SendMessageAny(identifier, data);
}

// --- GameObjectManager ------------------------------------------------------

GameObjectManager::GameObjectManager()
{
    // An empty list is a sentinel linked to itself, which spares Append, Unlink and Collect any
    // null case at the ends. The links hold the sentinels' own addresses, so a manager must stay
    // where it was built.
    m_TaggedList.previous = m_TaggedList.next = &m_TaggedList;
    m_UntaggedList.previous = m_UntaggedList.next = &m_UntaggedList;
}

void GameObjectManager::Append(GameObject::ActiveNode& list, GameObject::ActiveNode& node)
{
    // Unlinking first keeps a node in one list at most, and lets a caller move it between lists
    // with a single call. On an empty list, list.previous is the sentinel itself, so both of its
    // links end up at the new node.
    Unlink(node);
    node.previous = list.previous;
    node.next = &list;
    list.previous->next = &node;
    list.previous = &node;
}

void GameObjectManager::Unlink(GameObject::ActiveNode& node)
{
    if (!node.IsLinked())
        return;
    node.previous->next = node.next;
    node.next->previous = node.previous;
    // Null links make IsLinked false, so a second Unlink of the same node does nothing.
    node.previous = node.next = nullptr;
}

void GameObjectManager::Collect(const GameObject::ActiveNode& list, dynamic_array<GameObject*>& result) const
{
    // The walk ends on coming back to the sentinel, which has no owner. Results are appended, so
    // whatever the array already held stays in it.
    for (const GameObject::ActiveNode* n = list.next; n != &list; n = n->next)
        result.push_back(n->owner);
}

GameObjectManager* GetGameObjectManagerPtr()
{
    return GameObjectManager::s_Instance;
}

// --- GameObject -------------------------------------------------------------

GameObject::GameObject(MemLabelId label, ObjectCreationMode mode)
    : EditorExtension(label, mode), m_Component(label), m_Layer(0), m_Tag(0), m_IsActive(0), m_ActiveCached(kActiveUnknown),
      m_ActivationState(kNotActivating), m_SupportedMessages(0), m_ComponentListVersion(0)
{
    m_Name.create_empty();
    // The node is embedded in the object and carries this back pointer, which is how Collect gets
    // from a list entry to its game object.
    m_ActiveGONode.owner = this;
}

GameObject::~GameObject() = default;

void GameObject::InitializeClass()
{
    // A repeated call keeps the existing manager and the nodes linked into it.
    if (GameObjectManager::s_Instance == nullptr)
        GameObjectManager::s_Instance = ZELTO_NEW(GameObjectManager, kMemBaseObject)();
}

void GameObject::CleanupClass()
{
    ZELTO_DELETE(GameObjectManager::s_Instance, kMemBaseObject);
}

Zelto::Component* GameObject::QueryComponentByType(const Zelto::Type* type) const
{
    if (type == nullptr)
        return nullptr;
    // The type test reads the index stored beside the pointer, and the first match in list order
    // wins. With a RectTransform at index 0, a query for Transform returns it, while
    // QueryComponentByExactType goes past it.
    for (const ComponentPair& pair : m_Component)
        if (Zelto::Type::IsDerivedFromRuntimeTypeIndex(uint32_t(pair.typeIndex), *type))
            return pair.component;
    return nullptr;
}

Zelto::Component* GameObject::QueryComponentByExactType(const Zelto::Type* type) const
{
    if (type == nullptr)
        return nullptr;
    for (const ComponentPair& pair : m_Component)
        if (uint32_t(pair.typeIndex) == type->GetRuntimeTypeIndex())
            return pair.component;
    return nullptr;
}

int GameObject::GetComponentIndex(const Zelto::Component* component) const
{
    for (size_t i = 0; i < m_Component.size(); ++i)
        if (m_Component[i].component == component)
            return int(i);
    return -1;
}

void GameObject::AddComponentInternal(GameObject& gameObject, Zelto::Component& component)
{
    gameObject.m_Component.push_back(ComponentPair{int32_t(component.GetCachedTypeIndex()), &component});
    // Code that changes the list during a message has to bump the version, or the walk in
    // SendMessageAny would go on with a stale index.
    ++gameObject.m_ComponentListVersion;
    component.m_GameObject = &gameObject;
}

// Replaces the list only. Owner links are not touched here; they come from the components' own
// data, and CheckConsistency later settles entries whose link is null or names another object.
void GameObject::SetComponentsFromFile(const dynamic_array<Zelto::Component*>& components)
{
    m_Component.clear();
    bool dropped = false;
    for (Zelto::Component* component : components)
    {
        // A null stands for a reference that did not resolve. The flag gathers such entries, so a
        // list with five of them still logs a single warning.
        if (component == nullptr)
        {
            dropped = true;
            continue;
        }
        m_Component.push_back(ComponentPair{int32_t(component->GetCachedTypeIndex()), component});
    }
    ++m_ComponentListVersion;
    if (dropped)
        DebugStringToFileFormatted(kAssetImportWarning, __FILE__, __LINE__, GetInstanceID(),
                                   "GameObject contains a component type that is not recognized");
}

void GameObject::AddComponentInternal(Zelto::Component* component)
{
    m_Component.push_back(ComponentPair{int32_t(component->GetCachedTypeIndex()), component});
    ++m_ComponentListVersion;
    FinalizeAddComponentInternal(component);
}

void GameObject::AddFirstTransformComponentInternal(Zelto::Component* transform)
{
    // Index 0 is the transform's place: ReplaceTransformComponentInternal looks for the old
    // transform there and nowhere else.
    m_Component.insert(m_Component.begin(), 1, ComponentPair{int32_t(transform->GetCachedTypeIndex()), transform});
    ++m_ComponentListVersion;
    FinalizeAddComponentInternal(transform);
}

void GameObject::FinalizeAddComponentInternal(Zelto::Component* component)
{
    // The owner comes first because the later steps may ask for it; a component without one
    // reports itself inactive and takes its class name.
    component->m_GameObject = this;
    component->SetHideFlags(GetHideFlags());
    SetSupportedMessagesDirty();
    // Waking comes last, when owner, hide flags and message mask are all in place. The mode tells
    // the component whether it wakes on an active object.
    component->AwakeFromLoad(IsActive() ? kActivateAwakeFromLoad : kDefaultAwakeFromLoad);
}

void GameObject::RemoveComponentAtIndex(int index)
{
    if (index < 0 || size_t(index) >= m_Component.size())
        return;
    // The pointer is saved before the erase, since the entry that held it is gone when the message
    // is built.
    Zelto::Component* component = m_Component[index].component;
    m_Component.erase(m_Component.begin() + index);
    ++m_ComponentListVersion;
    if (component != nullptr)
        component->m_GameObject = nullptr;
    // By now the component is off the list and has no owner, so the remaining components receive
    // the message and the removed one does not. The mask is recomputed afterwards; receivers still
    // see the old one.
    MessageData data = MessageData::FromObject(component, TypeOf<Zelto::Component>());
    SendMessageAny(kDidRemoveComponent, data);
    SetSupportedMessagesDirty();
}

void GameObject::MarkActiveStateUnknown() const
{
    // Besides forcing a new query, an unknown cache makes the next activation pass treat the
    // object as changed, so its components are told even if the result equals the earlier one.
    m_ActiveCached = kActiveUnknown;
}

void GameObject::ReplaceTransformComponentInternal(Transform* newTransform)
{
    // The cast gives null for an empty entry or another class, so the call has no effect unless a
    // transform sits at index 0.
    Transform* old = m_Component.empty() ? nullptr : dynamic_cast<Transform*>(m_Component[0].component);
    if (old == nullptr || newTransform == nullptr)
        return;
    // The new transform takes over the hierarchy place while the old one is still alive and
    // attached; the list entry and owner link change after that.
    newTransform->TakeOverPlaceOf(*old);
    m_Component[0] = ComponentPair{int32_t(newTransform->GetCachedTypeIndex()), newTransform};
    ++m_ComponentListVersion;
    old->m_GameObject = nullptr;
    newTransform->ApplyRuntimeToSerializedData();
    if (newTransform->GetType() == TypeOf<UI::RectTransform>())
    {
        // Reads the serialized position, which the call to ApplyRuntimeToSerializedData has just
        // brought up to date. A position of (3, 4, 5) gives the anchored position (3, 4); z is not
        // part of it.
        const Vector3f& position = newTransform->GetSerializedPosition();
        static_cast<UI::RectTransform*>(newTransform)->SetAnchoredPositionWithoutNotification(Vector2f(position.x, position.y));
    }
    FinalizeAddComponentInternal(newTransform);
    // The old transform goes once the list, the owner link and the hierarchy all name the new one.
    // Change listeners are told last, when the replacement is complete.
    DestroySingleObject(old);
    newTransform->RegisterChangeSystemInterests();
    TransformHierarchyChangeDispatch::Get().DispatchSelfOnly(newTransform->GetTransformAccess(),
                                                             TransformHierarchyChangeDispatch::kHierarchyTransformReplaced);
}

bool GameObject::EnsureUniqueTransform()
{
    const Zelto::Type* transformType = TypeOf<Transform>();
    // The transform comes first in the component list.
    auto moveToFront = [this](int index) {
        // Covers both a transform that is already first (0) and none found (-1).
        if (index <= 0)
            return;
        const ComponentPair pair = m_Component[size_t(index)];
        m_Component.erase(m_Component.begin() + index);
        m_Component.insert(m_Component.begin(), 1, pair);
        ++m_ComponentListVersion;
    };
    // `kept` is the index of the surviving transform so far, and `found` counts each transform
    // met, including those merged away later.
    int kept = -1;
    int found = 0;
    bool mergedDifferentClasses = false;
    for (size_t i = 0; i < m_Component.size();)
    {
        Zelto::Component* component = m_Component[i].component;
        if (component == nullptr || !component->Is<Transform>())
        {
            ++i;
            continue;
        }
        ++found;
        if (kept < 0)
        {
            kept = int(i);
            ++i;
            continue;
        }
        // Returns before any merge or reordering, so a persistent object keeps its list exactly as
        // it was.
        if (IsPersistent())
            return false;
        Transform* keptTransform = static_cast<Transform*>(m_Component[kept].component);
        Transform* other = static_cast<Transform*>(component);
        Transform* loser = other;
        // In each of the merge calls the first argument is the transform that goes and the second
        // the one that stays. Once a mixed pair has been merged, further transforms go into the
        // kept one whatever their class, without the final `true`.
        if (keptTransform->GetType() == other->GetType() || mergedDifferentClasses)
            Transform::MergeTransformComponents(*other, *keptTransform, false);
        else
        {
            // The derived class survives, with the plain transform's values.
            mergedDifferentClasses = true;
            if (keptTransform->GetType() != transformType)
                Transform::MergeTransformComponents(*other, *keptTransform, true);
            else
            {
                // The plain transform was found first, so the roles swap: the later, derived one
                // stays and the earlier one becomes the loser.
                Transform::MergeTransformComponents(*keptTransform, *other, true);
                loser = keptTransform;
            }
        }
        // The loser sits at `i` or before it, so after its removal `i`
        // names the entry after `other` either way.
        m_Component.erase(m_Component.begin() + GetComponentIndex(loser));
        // With transforms at 0 and 2 and `i` at 2, erasing entry 2 moves the next one into 2.
        // Erasing entry 0 instead shifts the survivor to 1, and `i` = 2 again names an entry not
        // yet seen. That is why `i` is not advanced here.
        ++m_ComponentListVersion;
        loser->m_GameObject = nullptr;
        // A damaged file can have listed the loser on other game objects
        // too, whose own repair has not run yet: they must not keep it.
        {
            dynamic_array<Object*> gameObjects(kMemTempAlloc);
            Object::FindObjectsOfType(TypeOf<GameObject>(), gameObjects);
            for (Object* object : gameObjects)
            {
                GameObject& listing = *static_cast<GameObject*>(object);
                // Walking from the end lets an entry be erased without skipping the one that
                // slides into its place.
                for (size_t j = listing.m_Component.size(); j-- > 0;)
                    if (listing.m_Component[j].component == loser)
                    {
                        listing.m_Component.erase(listing.m_Component.begin() + j);
                        ++listing.m_ComponentListVersion;
                    }
            }
        }
        DestroySingleObject(loser);
        // The loser is destroyed, so its address is compared but never followed. The index has to
        // be looked up again: in the example above a survivor from entry 2 now sits at 1.
        kept = GetComponentIndex(loser == keptTransform ? other : keptTransform);
    }
    moveToFront(kept);
    if (found == 0)
    {
        // An object without a transform gets a plain one and counts as repaired, hence true even
        // though nothing was found.
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, GetInstanceID(), "Transform component could not be found on game object. Adding one!");
        if (Transform* added = AddTransformComponentUnchecked(*this, transformType))
            moveToFront(GetComponentIndex(added));
        return true;
    }
    // Tells what was found, not what is left: two transforms merged into one still give false,
    // which makes CheckConsistency log the merge.
    return found <= 1;
}

void GameObject::CheckConsistency()
{
    Super::CheckConsistency();
    // The first of several equal entries stays: [A, B, A] becomes [A, B]. Null entries equal each
    // other too, so several shrink to one here and the next loop removes that one.
    for (size_t i = 0; i < m_Component.size(); ++i)
    {
        for (size_t j = m_Component.size(); j-- > i + 1;)
        {
            if (m_Component[j].component != m_Component[i].component)
                continue;
            DebugStringToFileFormatted(kError, __FILE__, __LINE__, GetInstanceID(),
                                       "Object %s (named '%s') has multiple entries of the same %s component. Removing it!", GetType()->GetName(),
                                       GetName(), m_Component[j].component != nullptr ? m_Component[j].component->GetType()->GetName() : "null");
            m_Component.erase(m_Component.begin() + j);
        }
    }
    for (size_t i = 0; i < m_Component.size();)
    {
        if (m_Component[i].component != nullptr)
        {
            ++i;
            continue;
        }
        DebugStringToFileFormatted(kAssetImportWarning, __FILE__, __LINE__, GetInstanceID(),
                                   "Component at index %d could not be loaded when loading game object '%s'. Removing it!", int(i), GetName());
        m_Component.erase(m_Component.begin() + i);
    }
    // Runs after the null entries are gone, so each component can be followed. The stored type
    // index is refreshed as well, since queries and message dispatch rely on it instead of the
    // component.
    for (size_t i = 0; i < m_Component.size();)
    {
        Zelto::Component* component = m_Component[i].component;
        m_Component[i].typeIndex = int32_t(component->GetCachedTypeIndex());
        if (component->m_GameObject == nullptr)
        {
            component->m_GameObject = this;
            DebugStringToFileFormatted(kError, __FILE__, __LINE__, component->GetInstanceID(), "Component (%s) has a broken GameObject reference. Fixing!",
                                       component->GetType()->GetName());
        }
        else if (component->m_GameObject != this)
        {
            DebugStringToFileFormatted(kError, __FILE__, __LINE__, component->GetInstanceID(), "Component (%s) added to multiple GameObjects! Removing it!",
                                       component->GetType()->GetName());
            // The component stays with the owner it names; just this object's entry goes, and the
            // component is not destroyed. `i` stays put because the next entry has moved into it.
            m_Component.erase(m_Component.begin() + i);
            continue;
        }
        ++i;
    }
    // One step covers all erasures above; a walk compares for inequality, so the number of steps
    // does not matter.
    ++m_ComponentListVersion;
    if (!EnsureUniqueTransform())
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, GetInstanceID(), "%s",
                                   IsPersistent() ? "Prefab has multiple Transform components! Removing them automatically would not be safe."
                                                  : "GameObject has multiple Transform components! Merged into single one.");
}

void GameObject::ForgetComponentEntriesTo(const Object& gone)
{
    // Compares addresses without reading the component, and runs backwards so that erasing does
    // not skip entries.
    for (size_t i = m_Component.size(); i-- > 0;)
        if (m_Component[i].component == &gone)
            m_Component.erase(m_Component.begin() + i);
}

void GameObject::ForgetOwnerLinkTo(Zelto::Component& component, const Object& gone)
{
    if (component.m_GameObject == &gone)
        component.m_GameObject = nullptr;
}

bool GameObject::IsActive() const
{
    if (m_ActiveCached != kActiveUnknown)
        return m_ActiveCached != 0;
    const bool result = m_IsActive != 0 && !IsPersistent();
    // The object's own result is cached first and stands for a root. With the flag set and an
    // inactive parent the cache goes from 1 to 0 further down; with the flag clear, the parent's
    // activity is not queried at all.
    m_ActiveCached = result ? 1 : 0;
    GameObject* parent = ParentOf(*this);
    if (parent == nullptr)
        return result;
    if (!result)
        return false;
    // Climbs until an ancestor has a cached value, filling the caches on the way. A later change
    // above does not reach these caches by itself; an activation pass has to refresh them.
    const bool parentActive = parent->IsActive();
    m_ActiveCached = parentActive ? 1 : 0;
    return parentActive;
}

void GameObject::Activate()
{
    if (IsActive())
        return;
    if (IsDestroying())
    {
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, GetInstanceID(), "GameObjects can not be made active when they are being destroyed.");
        return;
    }
    // Under an inactive parent the flag is set but the result stays inactive, so the pass finds no
    // change and wakes nothing. The object becomes active later, with its parent.
    m_IsActive = 1;
    ActivateAwakeRecursively(kNormalDeactivate);
}

void GameObject::Deactivate(DeactivateOperation operation)
{
    // The query also fills the cache, giving the pass an old value of 1 to compare with the new 0.
    // If the object was inactive already, its components have nothing to hear and clearing the
    // flag is enough.
    if (IsActive())
    {
        m_IsActive = 0;
        ActivateAwakeRecursively(operation);
    }
    else
        m_IsActive = 0;
}

void GameObject::SetSelfActive(bool active)
{
    if (active)
        Activate();
    else
        Deactivate(kNormalDeactivate);
}

void GameObject::ActivateAwakeRecursively(DeactivateOperation operation)
{
    // Two phases: the walk settles activity and deactivates components at once, but only queues
    // the ones to wake. An awake call thus sees the whole subtree with its new state.
    dynamic_array<QueuedAwake> awakeQueue(kMemTempAlloc);
    ActivateAwakeRecursivelyInternal(operation, awakeQueue);
    // The queue keeps instance IDs: a component destroyed by an earlier
    // one's awake is skipped.
    for (const QueuedAwake& queued : awakeQueue)
        if (Object::IDToPointer(queued.instanceID) == queued.component)
            queued.component->AwakeFromLoad(kActivateAwakeFromLoad);
}

void GameObject::ActivateAwakeRecursivelyInternal(DeactivateOperation operation, dynamic_array<QueuedAwake>& awakeQueue)
{
    // Reached when a component's Deactivate, called by the pass below, changes the activity of an
    // object that the pass is still working on.
    if (m_ActivationState & kActivationInProgress)
    {
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, GetInstanceID(), "GameObject is already being activated or deactivated.");
        return;
    }

    bool changed;
    if (m_ActiveCached != kActiveUnknown)
    {
        const uint8_t old = m_ActiveCached;
        // Has to be cleared before the query, or IsActive would return the old value and no change
        // would ever show. The parent's cache is already new, as the walk goes from parent to
        // child.
        m_ActiveCached = kActiveUnknown;
        changed = (old != 0) != IsActive();
    }
    else
    {
        IsActive();
        // Without an old value to compare, the components have not been told of any state, so this
        // counts as a change.
        changed = true;
    }
    const bool active = IsActive();
    m_ActivationState = active ? kActivatingChildren : kDeactivatingChildren;

    if (s_Hierarchy != nullptr && s_Hierarchy->getChildCount != nullptr && s_Hierarchy->getChild != nullptr)
    {
        // Children are visited even if this object did not change, and before its own components.
        // A child whose own flag is clear goes from 0 to 0 and tells its components nothing.
        const int children = s_Hierarchy->getChildCount(*this);
        for (int i = 0; i < children; ++i)
            if (GameObject* child = s_Hierarchy->getChild(*this, i))
                child->ActivateAwakeRecursivelyInternal(operation, awakeQueue);
    }

    if (changed)
    {
        m_ActivationState = active ? kActivatingComponents : kDeactivatingComponents;
        // By index, re-reading the list: a component may change it.
        for (size_t i = 0; i < m_Component.size(); ++i)
        {
            Zelto::Component* component = m_Component[i].component;
            if (component == nullptr)
                continue;
            if (active)
            {
                component->m_GameObject = this;
                // Since the children were walked first, their components stand before the parent's
                // in the queue and wake earlier.
                awakeQueue.push_back(QueuedAwake{component, component->GetInstanceID()});
            }
            else
                component->Deactivate(operation);
        }
        // Follows the component calls, so during deactivation the object is still in the active
        // list while its components are told.
        UpdateActiveGONode();
    }
    m_ActivationState = kNotActivating;
}

void GameObject::UpdateActiveGONode()
{
    // Always unlinks first, so an object that stays active moves to the end of its list. Tag 0
    // selects the untagged list; without a manager the object stays unlinked.
    GameObjectManager::Unlink(m_ActiveGONode);
    GameObjectManager* manager = GameObjectManager::s_Instance;
    if (manager == nullptr || !IsActive())
        return;
    manager->Append(m_Tag != 0 ? manager->GetTaggedList() : manager->GetUntaggedList(), m_ActiveGONode);
}

void GameObject::TransformParentHasChanged()
{
    // An activation pass running on this object right now settles its
    // activity when it returns; starting a second one would be refused.
    if (m_ActivationState & kActivationInProgress)
        return;
    // With an unknown cache nothing has been announced yet, and the next query takes the new
    // parent into account by itself.
    if (m_ActiveCached != kActiveUnknown)
        ActivateAwakeRecursively(kNormalDeactivate);
}

void GameObject::SetLayer(int layer)
{
    // The cast turns a negative layer into a huge number (-1 becomes 4294967295), so one
    // comparison refuses both ends of the range.
    if (uint32_t(layer) >= 32)
    {
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, GetInstanceID(),
                                   "A game object can only be in one layer. The layer needs to be in the range [0...31]");
        return;
    }
    m_Layer = uint32_t(layer);
    MessageData none;
    SendMessageAny(kLayerChanged, none);
}

void GameObject::SetTag(uint16_t tag)
{
    m_Tag = tag;
    // An inactive object is in neither list and picks the right one when it is activated. An
    // active one is relinked: going from tag 0 to 5 moves it to the end of the tagged list.
    if (m_ActiveGONode.IsLinked())
        UpdateActiveGONode();
}

void GameObject::SetName(const char* name)
{
    // Null is stored as an empty name, and the callback runs after the change so that it reads the
    // new one.
    m_Name.assign(name != nullptr ? name : "", GetMemoryLabel());
    if (s_SetGONameCallback != nullptr)
        s_SetGONameCallback(this);
}

void GameObject::SetHideFlags(HideFlags flags)
{
    Object::SetHideFlags(flags);
    // Components carry the same flags as their owner; FinalizeAddComponentInternal does the same
    // for one attached later.
    for (size_t i = 0; i < m_Component.size(); ++i)
        if (m_Component[i].component != nullptr)
            m_Component[i].component->SetHideFlags(flags);
}

uint32_t GameObject::GetSupportedMessagesRecalculate()
{
    uint32_t mask = 0;
    // The mask is the union over all components: 0x1 and 0x4 give 0x5. Nobody is notified here;
    // SetSupportedMessagesDirty does that.
    for (const ComponentPair& pair : m_Component)
        if (pair.component != nullptr)
            mask |= pair.component->CalculateSupportedMessages();
    m_SupportedMessages = mask;
    return mask;
}

void GameObject::SetSupportedMessagesDirty()
{
    const uint32_t old = m_SupportedMessages;
    // Cleared before the early return, so an object being destroyed ends with no supported
    // messages and asks its components nothing.
    m_SupportedMessages = 0;
    if (IsDestroying())
        return;
    const uint32_t mask = GetSupportedMessagesRecalculate();
    // Components hear of the mask only when it differs from the old one.
    if (mask == old)
        return;
    for (size_t i = 0; i < m_Component.size(); ++i)
        if (m_Component[i].component != nullptr)
            m_Component[i].component->SupportedMessagesDidChange(mask);
}

void GameObject::Reset()
{
    Super::Reset();
    m_Layer = 0;
    m_Tag = 0;
}

void GameObject::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    // The loaded flag may differ from what was cached, so the cache is dropped before
    // UpdateActiveGONode asks for the activity. The name callback is skipped in this mode.
    if (mode == kPersistentManagerAwakeFromLoadMode)
        m_ActiveCached = kActiveUnknown;
    GetSupportedMessagesRecalculate();
    UpdateActiveGONode();
    if (mode != kPersistentManagerAwakeFromLoadMode && s_SetGONameCallback != nullptr)
        s_SetGONameCallback(this);
}

void GameObject::MainThreadCleanup()
{
    // The manager's lists must never hold a freed object.
    GameObjectManager::Unlink(m_ActiveGONode);
    Super::MainThreadCleanup();
}

void GameObject::WillDestroyGameObject()
{
    // Set before the components are told, so that an attempt to activate the inactive object from
    // WillDestroyComponent is refused and mask updates stay silent.
    m_ActivationState = kBeingDestroyed;
    for (size_t i = 0; i < m_Component.size(); ++i)
        if (m_Component[i].component != nullptr)
            m_Component[i].component->WillDestroyComponent();
}

void GameObject::InvokeDestroyedCallback(GameObject* gameObject)
{
    if (s_GameObjectDestroyedCallback != nullptr)
        s_GameObjectDestroyedCallback(gameObject);
}

void GameObject::SendMessageAny(const MessageIdentifier& identifier, MessageData& data)
{
    // Warns, but still delivers the message.
    if (GetExecutionRestrictions() & kDisableSendMessage)
        WarningString("SendMessage cannot be called during Awake, CheckConsistency, or OnValidate");

    const MessageHandler& handler = MessageHandler::Get();
    const int messageID = identifier.GetMessageID();
    // Taken while the object is surely alive; the check after each delivery needs the ID without
    // reading the object.
    const int32_t selfID = GetInstanceID();

    // Receivers may add or remove components, or destroy this object. The
    // components already served are remembered, so that a list that changed
    // under the walk is walked again from the start without serving anyone
    // twice; most objects have few components and never need the spill.
    constexpr size_t kInlineServed = 16;
    Zelto::Component* servedInline[kInlineServed];
    dynamic_array<Zelto::Component*> servedSpill(kMemTempAlloc);
    size_t served = 0;
    auto wasServed = [&](Zelto::Component* c) {
        // The first 16 served components are in the inline array and the rest in the spill: k = 16
        // is servedSpill[0].
        for (size_t k = 0; k < served; ++k)
            if ((k < kInlineServed ? servedInline[k] : servedSpill[k - kInlineServed]) == c)
                return true;
        return false;
    };

    uint32_t version = m_ComponentListVersion;
    const uint32_t unregisterCount = Object::GetUnregisterCount();
    bool rescanning = false;
    for (size_t i = 0; i < m_Component.size(); ++i)
    {
        // A copy, because the receiver may grow or shrink the list and leave a reference into it
        // dangling.
        const ComponentPair pair = m_Component[i];
        if (pair.component == nullptr || !handler.HasMessageCallback(uint32_t(pair.typeIndex), messageID))
            continue;
        // The first walk meets each entry once, so the search through the served ones is needed
        // only after a restart.
        if (rescanning && wasServed(pair.component))
            continue;
        // The pointer goes through Object before it becomes void, because the handler gets an
        // untyped address; WillHandleMessage below converts the same way.
        handler.HandleMessage(static_cast<void*>(static_cast<Object*>(pair.component)), uint32_t(pair.typeIndex), messageID, data);
        if (served < kInlineServed)
            servedInline[served] = pair.component;
        else
            servedSpill.push_back(pair.component);
        ++served;

        // The receiver destroyed this game object: nothing of it may be read.
        // Only a walk during which some object died needs to look.
        if (Object::GetUnregisterCount() != unregisterCount && (selfID == 0 || Object::IDToPointer(selfID) != this))
            return;
        if (m_ComponentListVersion != version)
        {
            version = m_ComponentListVersion;
            rescanning = true;
            // The loop's increment wraps this to 0. If B removes A from [A, B, C], the walk
            // restarts on [B, C], skips B as served and goes on to C.
            i = size_t(-1);
        }
    }
}

bool GameObject::WillHandleMessage(const MessageIdentifier& identifier) const
{
    const MessageHandler& handler = MessageHandler::Get();
    // Stops at the first component that accepts. The instance is passed too, not just its type
    // index as in the callback test of SendMessageAny.
    for (const ComponentPair& pair : m_Component)
        if (pair.component != nullptr &&
            handler.WillHandleMessage(static_cast<void*>(static_cast<Object*>(pair.component)), uint32_t(pair.typeIndex), identifier))
            return true;
    return false;
}

void SendMessageToEveryone(const MessageIdentifier& identifier, const MessageData& data)
{
    // IDs are gathered before any delivery, so receivers may create or destroy objects freely.
    // Each ID is looked up again at its turn, which skips objects that have died; ones created
    // meanwhile are not reached.
    dynamic_array<int32_t> ids(kMemTempAlloc);
    Object::FindInstanceIDsOfType(TypeOf<GameObject>(), ids);
    for (int32_t id : ids)
    {
        Object* object = Object::IDToPointer(id);
        if (object == nullptr || !object->Is<GameObject>())
            continue;
        GameObject* gameObject = static_cast<GameObject*>(object);
        if (!gameObject->IsActive())
            continue;
        // Each game object gets its own copy, so fields a receiver sets are not handed on to the
        // next object, though components of the same object share them.
        MessageData copy = data;
        gameObject->SendMessageAny(identifier, copy);
    }
}
