#pragma once
// GameObject: the scene node, a named engine object that owns an ordered list
// of components and carries a layer, a tag and an active flag.
// Zelto::Component: the base of everything that lives on a game object.
//
// The component list keeps each component's runtime type index beside it, so
// that type queries are one range test per entry and never touch the
// components. A game object is active in hierarchy when it is active itself,
// not persistent (assets are never active) and its parent is active; the
// result is cached until an activation step recomputes it. Activation tells
// components in a fixed order: on deactivation the deepest objects' components
// first, a parent's last; on activation every component of the subtree is
// awakened together after the walk.
//
// The transform hierarchy that links game objects arrives with the transform
// component; until its hooks are installed every game object is a root.
//
// Ownership: a game object does not own its components' lifetime (creation
// and destruction go through the object registry); it owns its list and name.
// Threads: main thread only (even IsActive writes the cache).
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/BaseClasses/ObjectSerialize.h"
#include "Runtime/Utilities/ConstantString.h"

#include <cstdint>

class GameObject;
class Transform;
struct GameObjectTestAccess;

// How a deactivation came about (passed on to the components).
enum DeactivateOperation
{
    kNormalDeactivate = 0,
    // The component itself is about to be destroyed.
    kWillDestroySingleComponentDeactivate = 1,
    // Its game object (or an ancestor's) is about to be destroyed.
    kWillDestroyGameObjectDeactivate = 2,
};

namespace Zelto
{
    class Component : public EditorExtension
    {
        ZELTO_DECLARE_OBJECT(Component, EditorExtension)
    public:
        Component(MemLabelId label, ObjectCreationMode mode);
        ~Component() override { ThreadedCleanup(); }

        GameObject* GetGameObjectPtr() const { return m_GameObject; }
        GameObject& GetGameObject() const { return *m_GameObject; }
        // The owner is active in hierarchy.
        bool IsActive() const;

        // The owner's name, or the class name while unattached.
        const char* GetName() const override;
        // Renames the owner; nothing while unattached.
        void SetName(const char* name) override;

        virtual uint32_t CalculateSupportedMessages() { return 0; }
        virtual void SupportedMessagesDidChange(uint32_t) {}
        virtual void WillDestroyComponent() {}
        virtual void Deactivate(DeactivateOperation) {}
        virtual bool HasEnabled() const { return false; }
        virtual bool GetEnabled() const { return true; }
        virtual void SetEnabled(bool enabled);
        // An attached component its owner does not list is listed again.
        void CheckConsistency() override;

        // Delivers a message to the components of the owner; nothing while
        // unattached.
        void SendMessageAny(const MessageIdentifier& identifier, MessageData& data);

        // The owner, as "m_GameObject" (left out with the component-link flag).
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer);

    private:
        friend class ::GameObject;
        friend struct ::GameObjectTestAccess;
        void ThreadedCleanup() {}

        GameObject* m_GameObject;
    };
}

// What activation needs of the transform hierarchy; installed by the
// transform component's class set-up. Null members mean "no hierarchy".
struct GameObjectHierarchyHooks
{
    // The game object of the parent transform, or null for a root.
    GameObject* (*getParent)(const GameObject& gameObject);
    int (*getChildCount)(const GameObject& gameObject);
    // The game object of child transform `index`, in child order.
    GameObject* (*getChild)(const GameObject& gameObject, int index);
};
// Null removes the hooks; returns the previous ones.
const GameObjectHierarchyHooks* SetGameObjectHierarchyHooks(const GameObjectHierarchyHooks* hooks);
const GameObjectHierarchyHooks* GetGameObjectHierarchyHooks();

class GameObject : public EditorExtension
{
    ZELTO_DECLARE_OBJECT(GameObject, EditorExtension)
public:
    enum ActivationState
    {
        kNotActivating = 0,
        kActivatingChildren = 1,
        kActivatingComponents = 2,
        kDeactivatingChildren = 4,
        kDeactivatingComponents = 8,
        kBeingDestroyed = 16,
    };

    struct ComponentPair
    {
        int32_t typeIndex;
        Zelto::Component* component;
    };

    // Links an active game object into one list of the game object manager.
    struct ActiveNode
    {
        ActiveNode* previous = nullptr;
        ActiveNode* next = nullptr;
        GameObject* owner = nullptr;
        bool IsLinked() const { return next != nullptr; }
    };

    GameObject(MemLabelId label, ObjectCreationMode mode);
    ~GameObject() override;

    static void InitializeClass();
    static void CleanupClass();

    // Component list.
    int GetComponentCount() const { return int(m_Component.size()); }
    Zelto::Component& GetComponentAtIndex(int index) const { return *m_Component[index].component; }
    int32_t GetComponentTypeIndexAtIndex(int index) const { return m_Component[index].typeIndex; }
    // The first component of `type` or a derived class; null when none.
    Zelto::Component* QueryComponentByType(const Zelto::Type* type) const;
    Zelto::Component* QueryComponentByExactType(const Zelto::Type* type) const;
    template<class T> T* QueryComponent() const { return static_cast<T*>(QueryComponentByType(TypeOf<T>())); }
    int GetComponentIndex(const Zelto::Component* component) const;
    // Appends the component and finishes the attach (owner, hide flags,
    // supported messages, awake).
    void AddComponentInternal(Zelto::Component* component);
    // Appends and sets the owner only.
    static void AddComponentInternal(GameObject& gameObject, Zelto::Component& component);
    // Inserts the transform at index 0 and finishes the attach.
    void AddFirstTransformComponentInternal(Zelto::Component* transform);
    // Removes the entry, clears the owner, sends the removal message with the
    // component and recomputes the supported messages.
    void RemoveComponentAtIndex(int index);
    // `newTransform` (fresh, unattached) takes the place of the transform at
    // index 0: its parent, its place among the parent's children, its
    // children and its slot in the tree's record with the runtime values;
    // the old transform is destroyed.
    void ReplaceTransformComponentInternal(Transform* newTransform);
    // Leaves exactly one transform, at index 0: further transforms are
    // merged into the kept one (a transform of a derived class survives a
    // plain one and takes its values) and destroyed; a missing one is added
    // with an error logged. False when more than one was found; a persistent
    // object is then left as it is.
    bool EnsureUniqueTransform();
    // The repair after loading: duplicate, missing and foreign entries leave
    // the list, a component without owner gets this one, and the transform
    // is made unique; one log line per repair.
    void CheckConsistency() override;
    // Before a loaded object that could not be registered is freed (its ID
    // was taken): this game object's entries naming it leave the list, and
    // a component's owner link naming it is cleared, so nothing keeps
    // pointing at freed memory. Loading code only; no messages.
    void ForgetComponentEntriesTo(const Object& gone);
    static void ForgetOwnerLinkTo(Zelto::Component& component, const Object& gone);

    // Activity.
    bool IsActive() const;
    bool IsSelfActive() const { return m_IsActive != 0; }
    // Forgets the cached activity, so the next query recomputes it (loaders
    // call it once a whole group of objects is in place).
    void MarkActiveStateUnknown() const;
    void Activate();
    void Deactivate(DeactivateOperation operation = kNormalDeactivate);
    void SetSelfActive(bool active);
    void ActivateAwakeRecursively(DeactivateOperation operation = kNormalDeactivate);
    void TransformParentHasChanged();
    int GetActivationState() const { return m_ActivationState; }
    bool IsDestroying() const { return (m_ActivationState & kBeingDestroyed) != 0; }

    // Attributes.
    uint32_t GetLayer() const { return m_Layer; }
    // 0..31; others are refused with an error.
    void SetLayer(int layer);
    uint16_t GetTag() const { return m_Tag; }
    void SetTag(uint16_t tag);
    const char* GetName() const override { return m_Name.c_str(); }
    void SetName(const char* name) override;
    void SetHideFlags(HideFlags flags) override;
    uint32_t GetSupportedMessages() const { return m_SupportedMessages; }
    void SetSupportedMessagesDirty();
    uint32_t GetSupportedMessagesRecalculate();

    void Reset() override;
    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    void MainThreadCleanup() override;
    // Marks the object as being destroyed and tells every component.
    void WillDestroyGameObject();

    // Messages: every component whose class handles the message receives it,
    // in list order. Components added or removed by a receiver neither break
    // the walk nor receive the message twice; the walk stops when a receiver
    // destroys the game object.
    void SendMessageAny(const MessageIdentifier& identifier, MessageData& data);
    bool WillHandleMessage(const MessageIdentifier& identifier) const;

    // Optional hooks (null unless a client sets them).
    static void (*s_SetGONameCallback)(GameObject* gameObject);
    static void (*s_GameObjectDestroyedCallback)(GameObject* gameObject);
    static void InvokeDestroyedCallback(GameObject* gameObject);

    const ActiveNode& GetActiveNode() const { return m_ActiveGONode; }

    // Serialized form (version 6): "m_Component" (references to the
    // components), "m_Layer", "m_Name", "m_Tag", "m_IsActive". Components
    // that do not resolve are dropped with one warning; the component links
    // are left out with the component-link instruction flag.
    enum { kClassVersion = 6 };
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

private:
    friend struct GameObjectTestAccess;
    template<class TransferFunction>
    void TransferComponents(TransferFunction& transfer);
    // Sets the list from resolved components, dropping the unresolved ones.
    void SetComponentsFromFile(const dynamic_array<Zelto::Component*>& components);

    void FinalizeAddComponentInternal(Zelto::Component* component);
    struct QueuedAwake
    {
        Zelto::Component* component;
        int32_t instanceID;
    };
    void ActivateAwakeRecursivelyInternal(DeactivateOperation operation, dynamic_array<QueuedAwake>& awakeQueue);
    void UpdateActiveGONode();

    dynamic_array<ComponentPair> m_Component;
    uint32_t m_Layer;
    uint16_t m_Tag;
    uint8_t m_IsActive;
    mutable uint8_t m_ActiveCached;
    int32_t m_ActivationState;
    uint32_t m_SupportedMessages;
    ConstantString m_Name;
    ActiveNode m_ActiveGONode;
    // Counts changes of the component list, so a message walk notices them.
    uint32_t m_ComponentListVersion;
};

// The lists of active game objects (tagged and untagged), each in the order
// the objects became active.
class GameObjectManager
{
public:
    GameObjectManager();
    GameObjectManager(const GameObjectManager&) = delete;
    GameObjectManager& operator=(const GameObjectManager&) = delete;

    GameObject::ActiveNode& GetTaggedList() { return m_TaggedList; }
    GameObject::ActiveNode& GetUntaggedList() { return m_UntaggedList; }
    void Append(GameObject::ActiveNode& list, GameObject::ActiveNode& node);
    static void Unlink(GameObject::ActiveNode& node);
    // The game objects of a list, in order.
    void Collect(const GameObject::ActiveNode& list, dynamic_array<GameObject*>& result) const;

    static GameObjectManager* s_Instance;

private:
    // Sentinels of two circular lists.
    GameObject::ActiveNode m_TaggedList;
    GameObject::ActiveNode m_UntaggedList;
};

GameObjectManager* GetGameObjectManagerPtr();

// Sends to every loaded game object that is active in hierarchy.
void SendMessageToEveryone(const MessageIdentifier& identifier, const MessageData& data);

// A component reference in a game object's list, as files store it.
struct SerializedComponentPair
{
    SerializedReference<Zelto::Component> component;
    static const char* GetTypeString() { return "ComponentPair"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer) { transfer.Transfer(component, "component"); }
};

// The pair of files written with version 4 or lower; "first" is ignored.
struct SerializedOldComponentPair
{
    int32_t first = 0;
    SerializedReference<Zelto::Component> second;
    static const char* GetTypeString() { return "pair"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(first, "first");
        transfer.Transfer(second, "second");
    }
};

template<class TransferFunction>
void Zelto::Component::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    if (!(GetTransferInstructionFlags(transfer) & kDontReadObjectsFromDiskBeforeReplacing))
        TransferObjectPointer(transfer, m_GameObject, "m_GameObject", 0x41);
}

template<class TransferFunction>
void GameObject::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(kClassVersion);
    if (!(GetTransferInstructionFlags(transfer) & kDontReadObjectsFromDiskBeforeReplacing))
        TransferComponents(transfer);
    transfer.Transfer(m_Layer, "m_Layer");
    core::string name(m_Name.c_str(), kMemString);
    if (TransferString(transfer, name, "m_Name") && TransferFunction::IsReading())
        m_Name.assign(name.c_str(), GetMemoryLabel());
    transfer.Transfer(m_Tag, "m_Tag");
    bool active = m_IsActive != 0;
    transfer.Transfer(active, "m_IsActive");
    m_IsActive = active ? 1 : 0;
}

template<class TransferFunction>
void GameObject::TransferComponents(TransferFunction& transfer)
{
    const uint32_t flags = GetTransferInstructionFlags(transfer);
    constexpr uint32_t kComponentListMetaFlags = 0x10000041;
    if constexpr (TransferFunction::IsReading())
    {
        // The readers check the stored count against the bytes that remain
        // before they allocate the list.
        dynamic_array<Zelto::Component*> resolved(kMemTempAlloc);
        bool present;
        if (transfer.IsVersionSmallerOrEqual(4))
        {
            dynamic_array<SerializedOldComponentPair> pairs(kMemTempAlloc);
            present = transfer.Transfer(pairs, "m_Component", kComponentListMetaFlags);
            for (const SerializedOldComponentPair& pair : pairs)
                resolved.push_back(pair.second.Resolve(flags));
        }
        else
        {
            dynamic_array<SerializedComponentPair> pairs(kMemTempAlloc);
            present = transfer.Transfer(pairs, "m_Component", kComponentListMetaFlags);
            for (const SerializedComponentPair& pair : pairs)
                resolved.push_back(pair.component.Resolve(flags));
        }
        transfer.Align();
        if (present && !TransferHasFailed(transfer))
            SetComponentsFromFile(resolved);
    }
    else
    {
        dynamic_array<SerializedComponentPair> pairs(kMemTempAlloc);
        pairs.resize_initialized(m_Component.size());
        for (size_t i = 0; i < m_Component.size(); ++i)
            pairs[i].component.Set(m_Component[i].component, flags);
        transfer.Transfer(pairs, "m_Component", kComponentListMetaFlags);
        transfer.Align();
    }
}
