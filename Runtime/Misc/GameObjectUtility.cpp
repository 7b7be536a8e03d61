/*
 * Creates game objects, adds components under per-class rules and destroys objects after checking
 * that they may go. The rules sit in one map, filled on the first query from the module specs and
 * built-in tables, and extended by the Register functions. CollectComponentsWithoutAdding plans an
 * add in full before AddComponentUnchecked makes the first component, so a request refused by the
 * rules adds nothing. Destruction passes CanDestroyObject and then
 * DestroyObjectHighLevel_Internal, which takes a hierarchy in one batch. Callbacks may destroy
 * objects midway, so instance IDs are saved first and checked again.
 */
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Containers/hash_map.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/BatchDeleteObjects.h"
#include "Runtime/Modules/ModuleManager.h"
#include "Runtime/Scripting/ManagedObjectHost.h"
#include "Runtime/Scripting/ScriptingBackend.h"
#include "Runtime/Strings/StringUtilities.h"
#include "Runtime/Transform/Transform.h"

#include <cstdarg>
#include <cstring>

namespace
{
    // Any one of these bits means that an activation or deactivation walk is still running over
    // the object, so its components and children must not be removed.
    constexpr int kActivationInProgress =
        GameObject::kActivatingChildren | GameObject::kActivatingComponents | GameObject::kDeactivatingChildren | GameObject::kDeactivatingComponents;
    // Hide-flag value 64: the object may not be destroyed now.
    constexpr uint32_t kHideFlagDontAllowDestruction = 64;

    // --- requirement tables ---

    struct ComponentRules
    {
        ComponentTypeList required{kMemBaseObject};
        ComponentTypeList conflicting{kMemBaseObject};
        bool allowsMultiple = false;
    };

    // A function-local static is built on first use, so rules registered from a static initialiser
    // elsewhere find a constructed map.
    core::hash_map<const Zelto::Type*, ComponentRules>& RulesByType()
    {
        static core::hash_map<const Zelto::Type*, ComponentRules> s_Rules(kMemBaseObject);
        return s_Rules;
    }

    // Looks up with find and not with [], so asking about a class without rules adds no entry. The
    // result refers into the map or to the shared empty rules; copy a list before doing anything
    // that may register or clear rules.
    const ComponentRules& RulesOf(const Zelto::Type* type)
    {
        static const ComponentRules s_None;
        auto it = RulesByType().find(type);
        return it != RulesByType().end() ? it->second : s_None;
    }

    // Keeps the list free of duplicates and in the order of registration, so registering a rule
    // twice, or reaching a class through several bases, does no harm.
    void AddUnique(ComponentTypeList& list, const Zelto::Type* type)
    {
        for (const Zelto::Type* t : list)
            if (t == type)
                return;
        list.push_back(type);
    }

    // Replaces the text and does not append. Callers that do not want a message pass null.
    void SetError(core::string* error, const core::string& text)
    {
        if (error != nullptr)
            *error = text;
    }

    // Asks whether the one class falls under an entry of the list. `which` receives the first
    // matching entry, which may be a base of `type`, and is left as it was when nothing matches.
    bool DerivesFromAny(const Zelto::Type* type, const ComponentTypeList& list, const Zelto::Type** which = nullptr)
    {
        for (const Zelto::Type* t : list)
        {
            if (type->IsDerivedFrom(t))
            {
                if (which != nullptr)
                    *which = t;
                return true;
            }
        }
        return false;
    }

    // The reverse direction of DerivesFromAny: a BoxCollider in the list satisfies the base
    // Collider, but a plain Collider in the list would not satisfy BoxCollider.
    bool AnyDerivesFrom(const ComponentTypeList& list, const Zelto::Type* base)
    {
        for (const Zelto::Type* t : list)
            if (t->IsDerivedFrom(base))
                return true;
        return false;
    }

    // --- adding ---

    bool CheckForAbstractClass(const GameObject& gameObject, const Zelto::Type* type, core::string* error)
    {
        if (!type->IsAbstract())
            return true;
        // An abstract requirement cannot be filled automatically, because nothing says which
        // subclass is wanted. The message lists the concrete choices instead, in the form 'A' or
        // 'B'.
        dynamic_array<const Zelto::Type*> derived(kMemTempAlloc);
        type->FindAllDerivedClasses(derived, Zelto::Type::kOnlyNonAbstract);
        core::string names(kMemString);
        for (const Zelto::Type* t : derived)
        {
            if (!names.empty())
                names += " or ";
            names += "'";
            names += t->GetName();
            names += "'";
        }
        SetError(error, FormatString("Adding component failed. Add required component of type %s to the game object '%s' first.", names.c_str(),
                                     gameObject.GetName()));
        return false;
    }

    // Decides everything one request adds: `pending` gathers the classes
    // decided so far, `addOrder` the same with every class after the
    // classes it requires.
    bool CollectComponentsWithoutAdding(const GameObject& gameObject, const Zelto::Type* type, ComponentTypeList& addOrder,
                                        ComponentTypeList& pending, core::string* error)
    {
        // The order of the checks decides which message the user gets. On failure `addOrder` and
        // `pending` may be partly filled; the caller drops them.
        const char* objectName = gameObject.GetName();
        if (gameObject.IsDestroying())
        {
            SetError(error, "Can't add component to object that is being destroyed.");
            return false;
        }
        if (!type->IsDerivedFrom(TypeOf<Zelto::Component>()))
        {
            SetError(error, FormatString("Can't add component because '%s' is not derived from Component.", type->GetName()));
            return false;
        }
        // Tested ahead of CanAddComponent, which refuses conflicts too. With conflicts ruled out
        // here, a refusal there means a duplicate, and its message can say so.
        if (const Zelto::Component* existing = FindConflictingComponent(gameObject, type))
        {
            SetError(error, FormatString("Can't add component '%s' to %s because it conflicts with the existing '%s' derived component!",
                                         type->GetName(), objectName, existing->GetType()->GetName()));
            return false;
        }
        // Classes decided earlier in this request are not on the game object yet, so the check
        // above cannot see them. Without this loop, two requirements of one request could conflict
        // with each other.
        const ComponentTypeList& conflicts = FindConflictingComponents(type);
        for (const Zelto::Type* p : pending)
        {
            const Zelto::Type* conflict = nullptr;
            if (DerivesFromAny(p, conflicts, &conflict))
            {
                SetError(error, FormatString("Can't add component '%s' to %s because it conflicts with the '%s' derived component!", type->GetName(),
                                             objectName, conflict->GetName()));
                return false;
            }
        }
        if (!CanAddComponent(gameObject, type))
        {
            SetError(error, FormatString("Can't add component '%s' to %s because such a component is already added to the game object!",
                                         type->GetName(), objectName));
            return false;
        }
        if (type->IsAbstract())
        {
            SetError(error, FormatString("Cannot add component of type '%s' because it is abstract. Add component of type that is derived from '%s' instead.",
                                         type->GetName(), type->GetName()));
            return false;
        }
        // Entered before its requirements are visited, which is what ends a cycle: if A requires B
        // and B requires A, the visit to B finds A in `pending` and skips it.
        pending.push_back(type);
        // A copy: registering rules while collecting cannot pull the list
        // from under the loop.
        const ComponentTypeList required(FindRequiredComponentsForComponent(type), kMemTempAlloc);
        for (const Zelto::Type* r : required)
        {
            // A requirement is met by a component already present or by a planned class derived
            // from it.
            if (gameObject.QueryComponentByType(r) != nullptr || AnyDerivesFrom(pending, r))
                continue;
            if (!CheckForAbstractClass(gameObject, r, error))
                return false;
            if (!CollectComponentsWithoutAdding(gameObject, r, addOrder, pending, error))
                return false;
        }
        // Appended after the recursion, so requirements come first: if A requires B and B requires
        // C, the order is C, B, A.
        addOrder.push_back(type);
        return true;
    }

    // --- destroying ---

    void LogDestroyError(const Object* object, const char* text)
    {
        // The text goes through "%s" because it can contain object names, and a percent sign in a
        // name must not be read as a format.
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, object != nullptr ? object->GetInstanceID() : 0, "%s", text);
    }

    // Compares the address without following it, so `object` may already be freed. The caller must
    // have read the ID while the object was known to be alive; ID 0 counts as dead.
    bool IsAlive(const Object* object, int32_t instanceID)
    {
        return instanceID != 0 && Object::IDToPointer(instanceID) == object;
    }

    // Null for a top-level object, for one without a Transform, and when the parent Transform has
    // no game object.
    GameObject* ParentGameObject(const GameObject& gameObject)
    {
        const Transform* t = gameObject.QueryComponent<Transform>();
        return t != nullptr && t->GetParent() != nullptr ? t->GetParent()->GetGameObjectPtr() : nullptr;
    }

    // Parents before children, in child order. Nodes being (de)activated are
    // left out with their subtrees and returned in `skipped`.
    void PrepareSubtreeForDestruction(GameObject& gameObject, dynamic_array<Transform*>& skipped)
    {
        // Checked before anything is called on the node, so a skipped one gets neither the
        // destroyed callback nor WillDestroyGameObject and can live on.
        if (gameObject.GetActivationState() & kActivationInProgress)
        {
            LogDestroyError(&gameObject, "Cannot destroy GameObject while it is being activated or deactivated.");
            if (Transform* t = gameObject.QueryComponent<Transform>())
                skipped.push_back(t);
            return;
        }
        GameObject::InvokeDestroyedCallback(&gameObject);
        gameObject.WillDestroyGameObject();
        Transform* t = gameObject.QueryComponent<Transform>();
        if (t == nullptr)
            return;
        // Skipped children are just noted during this walk. Detaching them here would shift the
        // child indexes under the loop.
        for (int i = 0; i < t->GetChildrenCount(); ++i)
            if (GameObject* child = t->GetChild(i).GetGameObjectPtr())
                PrepareSubtreeForDestruction(*child, skipped);
    }

    // Children first; each game object after its components.
    void CollectSubtreeChildrenFirst(GameObject& gameObject, dynamic_array<Object*>& objects)
    {
        // For a root R with Transform T1 and a child C with Transform T2 the list becomes T2, C,
        // T1, R.
        if (const Transform* t = gameObject.QueryComponent<Transform>())
            for (int i = 0; i < t->GetChildrenCount(); ++i)
                if (GameObject* child = t->GetChild(i).GetGameObjectPtr())
                    CollectSubtreeChildrenFirst(*child, objects);
        for (int i = 0; i < gameObject.GetComponentCount(); ++i)
            objects.push_back(&gameObject.GetComponentAtIndex(i));
        objects.push_back(&gameObject);
    }

    void DestroyGameObjectHierarchy(GameObject& gameObject)
    {
        // The hierarchy is deactivated first, while all its objects still exist, so what runs on
        // deactivation can still reach them.
        gameObject.Deactivate(kWillDestroyGameObjectDeactivate);
        dynamic_array<Transform*> skipped(kMemTempAlloc);
        PrepareSubtreeForDestruction(gameObject, skipped);
        // A node that cannot go now must not stay under a parent that does:
        // it moves to the top level with its subtree and survives.
        for (Transform* t : skipped)
            if (t->GetGameObjectPtr() != &gameObject)
                t->SetParent(nullptr, kSetParentKeepWorld);
        // The root itself was skipped because it is being activated or deactivated. Nothing is
        // batched then, and it stays where it is.
        if (!gameObject.IsDestroying())
            return;
        // Takes the root out of a parent that survives, which would otherwise keep a child pointer
        // to a deleted Transform.
        if (Transform* t = gameObject.QueryComponent<Transform>())
            t->RemoveFromParent(0);

        // Gathered only after the skipped nodes have moved away, so that they and their subtrees
        // do not end up in the batch.
        dynamic_array<Object*> objects(kMemTempAlloc);
        CollectSubtreeChildrenFirst(gameObject, objects);
        BatchDelete batch;
        // The batch is created for the exact number of objects, hence the list is complete before
        // it starts.
        CreateBatchDelete(batch, uint32_t(objects.size()));
        for (Object* object : objects)
            AddToBatchDeleteAndMakeUnpersistent(object, batch);
        CommitBatchDelete(batch);
    }

    GameObject* CreateGameObjectV(const char* name, bool activate, Object::HideFlags hideFlags, bool setHideFlags, const char* componentName,
                                  va_list names)
    {
        GameObject* gameObject = Object::Produce<GameObject>(0, kMemBaseObject);
        if (gameObject == nullptr)
            return nullptr;
        // The flags are set before the object is named and awakened. CreateGameObject passes
        // setHideFlags as false and leaves them untouched.
        if (setHideFlags)
            gameObject->SetHideFlags(hideFlags);
        // Both branches reset, name and awaken the still empty object. With `activate` it is also
        // active by the time the loop below adds components, so each one wakes as it is attached.
        if (activate)
            ActivateGameObject(*gameObject, name);
        else
        {
            gameObject->Reset();
            gameObject->SetName(name);
            gameObject->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        }
        // The names must end with a null pointer, since nothing else stops the loop. A component
        // that cannot be added is logged and the rest are still tried, so a returned object may
        // lack some of them.
        for (const char* component = componentName; component != nullptr; component = va_arg(names, const char*))
        {
            core::string error(kMemString);
            if (AddComponent(*gameObject, component, &error) == nullptr)
                DebugStringToFileFormatted(kError, __FILE__, __LINE__, gameObject->GetInstanceID(), "%s", error.c_str());
        }
        return gameObject;
    }
}

// --- requirement tables ------------------------------------------------------

void RegisterRequiredComponent(const Zelto::Type* component, const Zelto::Type* required)
{
    // The rule holds for this exact class; classes derived from it get no entry, unlike the module
    // requirements, which are spread over derived classes. Null is ignored.
    if (component != nullptr && required != nullptr)
        AddUnique(RulesByType()[component].required, required);
}

void RegisterConflictingComponent(const Zelto::Type* component, const Zelto::Type* conflicting)
{
    if (component == nullptr || conflicting == nullptr)
        return;
    // Entered in both directions, so the pair is refused whichever of the two is added first.
    AddUnique(RulesByType()[component].conflicting, conflicting);
    AddUnique(RulesByType()[conflicting].conflicting, component);
}

void RegisterAllowsMultipleInclusion(const Zelto::Type* component)
{
    if (component != nullptr)
        RulesByType()[component].allowsMultiple = true;
}

namespace
{
    // Set by InitComponentRequirements and reset by ClearComponentRequirements; while it is false,
    // the next query fills the tables.
    bool s_BuiltinRequirementsInitialized = false;

    // Each row works in one direction: the first class refuses to join an object that has the
    // second. A mutual conflict takes two rows, as MeshFilter and TextMesh show. The first name
    // also covers its derived classes, and the second matches them when compared. The Effector2D
    // row against itself keeps two different effectors off one object.
    const ComponentConflictPair kBuiltinConflicts[] = {
        { "MeshFilter", "TextMesh" }, { "TextMesh", "MeshFilter" }, { "MeshFilter", "SpriteRenderer" },
        { "MeshRenderer", "SpriteRenderer" }, { "SpriteRenderer", "MeshFilter" }, { "SpriteRenderer", "MeshRenderer" },
        { "Rigidbody", "Rigidbody2D" }, { "Rigidbody", "Collider2D" }, { "Rigidbody", "Joint2D" },
        { "Collider", "Rigidbody2D" }, { "Collider", "Collider2D" }, { "Collider", "Joint2D" },
        { "Joint", "Rigidbody2D" }, { "Joint", "Collider2D" }, { "Joint", "Joint2D" },
        { "ConstantForce", "Rigidbody2D" }, { "ConstantForce", "Collider2D" }, { "ConstantForce", "Joint2D" },
        { "Rigidbody2D", "Rigidbody" }, { "Rigidbody2D", "Collider" }, { "Rigidbody2D", "Joint" }, { "Rigidbody2D", "ConstantForce" },
        { "Collider2D", "Rigidbody" }, { "Collider2D", "Collider" }, { "Collider2D", "Joint" }, { "Collider2D", "ConstantForce" },
        { "Joint2D", "Rigidbody" }, { "Joint2D", "Collider" }, { "Joint2D", "Joint" }, { "Joint2D", "ConstantForce" },
        { "PhysicsUpdateBehaviour2D", "Rigidbody" }, { "PhysicsUpdateBehaviour2D", "Collider" }, { "PhysicsUpdateBehaviour2D", "Joint" },
        { "Effector2D", "Rigidbody" }, { "Effector2D", "Collider" }, { "Effector2D", "Effector2D" },
        { "MeshFilter", "TilemapRenderer" }, { "MeshRenderer", "TilemapRenderer" }, { "SpriteRenderer", "TilemapRenderer" },
        { "TilemapRenderer", "MeshFilter" }, { "TilemapRenderer", "MeshRenderer" }, { "TilemapRenderer", "SpriteRenderer" },
        { "WorldAnchor", "Rigidbody" }, { "Rigidbody", "WorldAnchor" },
    };
    // These names count for the exact class, with no spreading to derived classes. That is why
    // BoxCollider, SphereCollider and the other colliders are each listed instead of one entry for
    // Collider.
    const char* const kBuiltinMultipleInclusion[] = {
        "SpringJoint2D", "DistanceJoint2D", "FixedJoint2D", "FrictionJoint2D", "HingeJoint2D", "RelativeJoint2D", "TargetJoint2D",
        "SliderJoint2D", "WheelJoint2D", "ConstantForce2D", "HingeJoint", "FixedJoint", "CharacterJoint", "ConfigurableJoint",
        "SpringJoint", "AudioSource", "VideoPlayer", "OffMeshLink", "Skybox", "RediZizudezor", "NetworkView", "BoxCollider",
        "SphereCollider", "CapsuleCollider", "MeshCollider", "CircleCollider2D", "BoxCollider2D", "EdgeCollider2D",
        "PolygonCollider2D", "CapsuleCollider2D",
    };

    // The class and every class derived from it (registered ones only).
    void ForClassAndDerived(const Zelto::Type* type, void (*add)(const Zelto::Type*, const Zelto::Type*), const Zelto::Type* other)
    {
        dynamic_array<const Zelto::Type*> derived(kMemTempAlloc);
        type->FindAllDerivedClasses(derived, Zelto::Type::kAllTypes);
        // Makes sure that the class itself gets the rule once, whether or not the search result
        // includes it.
        bool sawSelf = false;
        for (const Zelto::Type* t : derived)
        {
            sawSelf = sawSelf || t == type;
            add(t, other);
        }
        if (!sawSelf)
            add(type, other);
    }

    void AddRequired(const Zelto::Type* component, const Zelto::Type* required)
    {
        AddUnique(RulesByType()[component].required, required);
    }

    // Adds no reverse entry, unlike RegisterConflictingComponent, because the table has its own
    // rows for that.
    void AddConflictOneWay(const Zelto::Type* component, const Zelto::Type* conflicting)
    {
        AddUnique(RulesByType()[component].conflicting, conflicting);
    }

    // Called at the start of each query. The tables name classes by string, and a class not
    // registered when they are filled gets no rules from them.
    void EnsureBuiltinRequirements()
    {
        if (!s_BuiltinRequirementsInitialized)
            InitComponentRequirements();
    }
}

const ComponentRequirementTables& GetBuiltinComponentRequirementTables()
{
    // The counts are taken from the arrays, so a new row needs no other change.
    static const ComponentRequirementTables kTables = { kBuiltinConflicts, sizeof(kBuiltinConflicts) / sizeof(kBuiltinConflicts[0]),
                                                        kBuiltinMultipleInclusion,
                                                        sizeof(kBuiltinMultipleInclusion) / sizeof(kBuiltinMultipleInclusion[0]) };
    return kTables;
}

void InitComponentRequirements(const ComponentRequirementTables& tables)
{
    // While the tables are filled, further calls do nothing, even with different tables. To load
    // others, call ClearComponentRequirements first.
    if (s_BuiltinRequirementsInitialized)
        return;
    s_BuiltinRequirementsInitialized = true;
    for (const ModuleSpec* module : ModuleManager::Get().GetModuleSpecs())
    {
        if (module == nullptr || module->requirements == nullptr)
            continue;
        // A requirement of a base class is given to each class derived from it, because RulesOf
        // looks up the exact class and does not climb to the bases.
        for (int i = 0; i < module->requirementCount; ++i)
        {
            const Zelto::Type* component = Zelto::Type::FindTypeByName(module->requirements[i].component);
            const Zelto::Type* required = Zelto::Type::FindTypeByName(module->requirements[i].required);
            // A name without a registered class is skipped silently, so builds that leave out some
            // classes can share the same tables.
            if (component != nullptr && required != nullptr)
                ForClassAndDerived(component, &AddRequired, required);
        }
    }
    for (size_t i = 0; i < tables.conflictCount; ++i)
    {
        const Zelto::Type* component = Zelto::Type::FindTypeByName(tables.conflicts[i].component);
        const Zelto::Type* conflicting = Zelto::Type::FindTypeByName(tables.conflicts[i].conflicting);
        if (component != nullptr && conflicting != nullptr)
            ForClassAndDerived(component, &AddConflictOneWay, conflicting);
    }
    for (size_t i = 0; i < tables.multipleInclusionCount; ++i)
        if (const Zelto::Type* type = Zelto::Type::FindTypeByName(tables.multipleInclusion[i]))
            RulesByType()[type].allowsMultiple = true;
}

void ClearComponentRequirements()
{
    // Rules added through the Register functions go too, and the next query brings back the module
    // and built-in ones alone. List references handed out earlier become invalid.
    RulesByType().clear();
    s_BuiltinRequirementsInitialized = false;
}

const ComponentTypeList& FindRequiredComponentsForComponent(const Zelto::Type* component)
{
    EnsureBuiltinRequirements();
    return RulesOf(component).required;
}

const ComponentTypeList& FindConflictingComponents(const Zelto::Type* component)
{
    EnsureBuiltinRequirements();
    return RulesOf(component).conflicting;
}

bool DoesComponentAllowMultipleInclusion(const Zelto::Type* component)
{
    EnsureBuiltinRequirements();
    return RulesOf(component).allowsMultiple;
}

// --- creation ---------------------------------------------------------------

void ActivateGameObject(GameObject& gameObject, const char* name)
{
    gameObject.Reset();
    gameObject.SetName(name);
    gameObject.AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    // Activation comes last, so whatever it triggers sees an object that is already reset, named
    // and awakened.
    gameObject.Activate();
}

GameObject* CreateGameObject(const char* name, const char* componentName, ...)
{
    // A variadic function cannot pass its arguments on as they are, so both creators hand a
    // va_list to the shared worker.
    va_list names;
    va_start(names, componentName);
    GameObject* result = CreateGameObjectV(name, true, Object::kHideNone, false, componentName, names);
    va_end(names);
    return result;
}

GameObject* CreateGameObjectWithHideFlags(const char* name, bool activate, Object::HideFlags hideFlags, const char* componentName, ...)
{
    va_list names;
    va_start(names, componentName);
    GameObject* result = CreateGameObjectV(name, activate, hideFlags, true, componentName, names);
    va_end(names);
    return result;
}

namespace
{
    // While this is null, CreatePrimitive still returns the object with its renderer and collider,
    // but no mesh is handed to it.
    PrimitiveGraphicsSetUp s_PrimitiveGraphicsSetUp = nullptr;
}

void SetPrimitiveGraphicsSetUp(PrimitiveGraphicsSetUp setUp)
{
    s_PrimitiveGraphicsSetUp = setUp;
}

PrimitiveGraphicsSetUp GetPrimitiveGraphicsSetUp()
{
    return s_PrimitiveGraphicsSetUp;
}

GameObject* CreatePrimitive(int kind)
{
    struct Primitive
    {
        const char* name;
        const char* collider;
        const char* mesh;
    };
    // `kind` indexes this table, so the order of the rows is part of the interface: 3 gives a Cube
    // with a BoxCollider. Negative values and values from 6 up return null.
    static const Primitive kPrimitives[] = {
        { "Sphere", "SphereCollider", "New-Sphere.fbx" },  { "Capsule", "CapsuleCollider", "New-Capsule.fbx" },
        { "Cylinder", "CapsuleCollider", "New-Cylinder.fbx" }, { "Cube", "BoxCollider", "Cube.fbx" },
        { "Plane", "MeshCollider", "New-Plane.fbx" },       { "Quad", "MeshCollider", "Quad.fbx" },
    };
    if (kind < 0 || kind >= int(sizeof(kPrimitives) / sizeof(kPrimitives[0])))
        return nullptr;
    const Primitive& p = kPrimitives[kind];
    // The trailing null ends the list of component names.
    GameObject* primitive = CreateGameObject(p.name, "Transform", "MeshFilter", p.collider, "MeshRenderer", nullptr);
    if (primitive != nullptr && s_PrimitiveGraphicsSetUp != nullptr)
        s_PrimitiveGraphicsSetUp(*primitive, p.mesh);
    return primitive;
}

// --- adding components --------------------------------------------------------

Zelto::Component* AddComponent(GameObject& gameObject, const char* typeName, core::string* error)
{
    // An empty name stands in for null, so the comparison and the message below have a valid
    // string, and the call ends in the "doesn't exist" error.
    if (typeName == nullptr)
        typeName = "";
    constexpr const char kPrefix[] = "ZeltoEngine.";
    // The size includes the terminating zero, so 1 is taken off to compare 12 characters.
    // "ZeltoEngine.Light" becomes "Light"; a name without the prefix is used as it is.
    if (std::strncmp(typeName, kPrefix, sizeof(kPrefix) - 1) == 0)
        typeName += sizeof(kPrefix) - 1;
    const Zelto::Type* type = Zelto::Type::FindTypeByName(typeName);
    if (type != nullptr && type->IsDerivedFrom(TypeOf<Zelto::Component>()))
        return AddComponent(gameObject, type, error);
    if (type != nullptr)
        SetError(error, FormatString("Can't add component because '%s' is not derived from Component.", typeName));
    else
        SetError(error, FormatString("Can't add component because class '%s' doesn't exist!", typeName));
    return nullptr;
}

Zelto::Component* AddComponent(GameObject& gameObject, const Zelto::Type* type, core::string* error)
{
    return AddComponent(gameObject, type, nullptr, error);
}

Zelto::Component* AddComponent(GameObject& gameObject, const Zelto::Type* type, ScriptingClassPtr scriptClass, core::string* error)
{
    // A null type returns null without any text in `error`.
    if (type == nullptr)
        return nullptr;
    ComponentTypeList addOrder(kMemTempAlloc);
    ComponentTypeList pending(kMemTempAlloc);
    // A refusal here has replaced the text in `error`, and nothing has been created yet.
    if (!CollectComponentsWithoutAdding(gameObject, type, addOrder, pending, error) || addOrder.empty())
        return nullptr;
    core::string errors(kMemString);
    Zelto::Component* last = nullptr;
    // A required component that fails does not stop the loop. Each message is collected, and the
    // result is that of the final entry, the requested component.
    for (size_t i = 0; i < addOrder.size(); ++i)
    {
        core::string one(kMemString);
        // The requested component comes last, after what it requires.
        last = AddComponentUnchecked(gameObject, addOrder[i], i + 1 == addOrder.size() ? scriptClass : nullptr, &one);
        errors += one;
    }
    // Messages from creation are appended to what `error` held, so a caller reusing one string
    // sees them add up.
    if (error != nullptr)
        *error += errors;
    return last;
}

Zelto::Component* AddComponentUnchecked(GameObject& gameObject, const Zelto::Type* type, core::string* error)
{
    return AddComponentUnchecked(gameObject, type, nullptr, error);
}

// Checks neither conflicts nor requirements nor multiple inclusion; AddComponent has settled those
// before it calls this.
Zelto::Component* AddComponentUnchecked(GameObject& gameObject, const Zelto::Type* type, ScriptingClassPtr scriptClass, core::string* error)
{
    if (type == nullptr)
        return nullptr;
    const Zelto::Type* transformType = TypeOf<Transform>();
    // Refuses a second plain Transform. A class derived from Transform passes on and replaces the
    // present one further down.
    if (type == transformType && gameObject.QueryComponentByExactType(transformType) != nullptr)
    {
        SetError(error, FormatString("Can't add a %s component because one is already added.", transformType->GetName()));
        return nullptr;
    }
    Object* object = Object::Produce(TypeOf<Zelto::Component>(), type, 0, kMemBaseObject, kObjectCreationDefault);
    if (object == nullptr)
    {
        SetError(error, FormatString("Failure to create component of type '%s' (0x%08X)", type->GetName(), uint32_t(type->GetPersistentTypeID())));
        return nullptr;
    }
    Zelto::Component* component = static_cast<Zelto::Component*>(object);
    // Saved now, while the component surely exists, for the IsAlive checks after each call that
    // can run foreign code.
    const int32_t id = component->GetInstanceID();
    component->Reset();
    // The script instance exists before the component joins its game
    // object, so that its awakening reaches the script.
    if (scriptClass != nullptr && !ManagedObjectHost::SetScriptClass(*component, scriptClass, error))
    {
        // The component has not joined the game object yet, so it can be destroyed without being
        // removed from a component list.
        DestroySingleObject(component);
        return nullptr;
    }
    if (type->IsDerivedFrom(transformType))
    {
        Transform* transform = static_cast<Transform*>(component);
        // A game object has one Transform, so a derived class takes the place of the old one. A
        // replacement gets ResetReplacement, while a first Transform gets the ordinary Reset and
        // SmartReset.
        if (gameObject.QueryComponentByType(transformType) != nullptr)
        {
            gameObject.ReplaceTransformComponentInternal(transform);
            transform->ResetReplacement();
        }
        else
        {
            gameObject.AddFirstTransformComponentInternal(transform);
            transform->Reset();
            transform->SmartReset();
        }
    }
    else
    {
        gameObject.AddComponentInternal(component);
        // Attaching to an active game object wakes the component, which runs
        // a script's Awake and OnEnable: they may have destroyed it, or its
        // game object.
        if (!IsAlive(component, id))
            return nullptr;
        // Reset runs a second time because the component now has its game object, which it lacked
        // at the first call.
        component->Reset();
        component->SmartReset();
    }
    // Sent once the defaults are in place, so receivers see an initialised component, but before
    // its AwakeFromLoad.
    MessageData data = MessageData::FromObject(component, TypeOf<Zelto::Component>());
    gameObject.SendMessageAny(kDidAddComponent, data);
    // A receiver may have destroyed the new component.
    if (!IsAlive(component, id))
        return nullptr;
    component->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    // AwakeFromLoad can run code that destroys the component again, so the caller gets null and
    // not a dangling pointer.
    return IsAlive(component, id) ? component : nullptr;
}

// A short form for an object that has no Transform yet: it does not look for an existing one,
// hosts no script class and sends no kDidAddComponent message. A class not derived from Transform
// is refused, which the casts rely on.
Transform* AddTransformComponentUnchecked(GameObject& gameObject, const Zelto::Type* type)
{
    if (type == nullptr || !type->IsDerivedFrom(TypeOf<Transform>()))
        return nullptr;
    Transform* transform = static_cast<Transform*>(Object::Produce(TypeOf<Transform>(), type, 0, kMemBaseObject, kObjectCreationDefault));
    if (transform == nullptr)
        return nullptr;
    gameObject.AddComponentInternal(transform);
    transform->Reset();
    transform->SmartReset();
    transform->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    return transform;
}

Zelto::Component* FindConflictingComponent(const GameObject& gameObject, const Zelto::Type* type)
{
    // Only the list of the class to be added is consulted, not those of the components present, so
    // a mutual conflict has to be entered for both classes.
    const ComponentTypeList& conflicts = FindConflictingComponents(type);
    if (conflicts.empty())
        return nullptr;
    for (int i = 0; i < gameObject.GetComponentCount(); ++i)
    {
        // The type comes from the index stored with the entry, so the component itself is fetched
        // only for the result. The first match in component order is returned.
        const Zelto::Type* existing = Zelto::Type::FindTypeByRuntimeTypeIndex(uint32_t(gameObject.GetComponentTypeIndexAtIndex(i)));
        if (existing != nullptr && DerivesFromAny(existing, conflicts))
            return &gameObject.GetComponentAtIndex(i);
    }
    return nullptr;
}

bool CanAddComponent(const GameObject& gameObject, const Zelto::Type* type)
{
    if (type == nullptr)
        return false;
    if (FindConflictingComponent(gameObject, type) != nullptr)
        return false;
    // Without multiple inclusion the lookup is by type and not by exact type, so a present
    // component of a derived class blocks the add as well.
    return DoesComponentAllowMultipleInclusion(type) || gameObject.QueryComponentByType(type) == nullptr;
}

bool CanReplaceComponent(Zelto::Component& component, const Zelto::Type* replacementType, core::string* error)
{
    GameObject* owner = component.GetGameObjectPtr();
    // A component without an owner, or one its owner does not list, is refused without a message.
    if (owner == nullptr || owner->GetComponentIndex(&component) < 0)
        return false;
    const Zelto::Type* removed = component.GetType();
    // This holds for the exact Transform class whatever the replacement is; derived classes go
    // through the dependency check below.
    if (removed == TypeOf<Transform>())
    {
        SetError(error, FormatString("Can't destroy Transform component of '%s'. If you want to destroy the game object, please call 'Destroy' on the "
                                     "game object instead. Destroying the transform component is not allowed.",
                                     owner->GetName()));
        return false;
    }
    core::string dependents(kMemString);
    // Counts the component itself too, so 2 means that another one of the same class stays behind
    // and can serve the dependents. With two BoxColliders, one may go although another component
    // requires a Collider.
    int sameKind = 0;
    for (int i = 0; i < owner->GetComponentCount(); ++i)
    {
        Zelto::Component& other = owner->GetComponentAtIndex(i);
        if (other.GetType() == removed)
            ++sameKind;
        if (&other == &component)
            continue;
        for (const Zelto::Type* r : FindRequiredComponentsForComponent(other.GetType()))
        {
            // A requirement matters if the removed class fulfils it and the replacement does not.
            // A null replacement means plain removal.
            if (!removed->IsDerivedFrom(r) || (replacementType != nullptr && replacementType->IsDerivedFrom(r)))
                continue;
            if (!dependents.empty())
                dependents += ", ";
            dependents += other.GetType()->GetName();
            // One broken requirement is enough, so each dependent component is named once.
            break;
        }
    }
    if (sameKind < 2 && !dependents.empty())
    {
        SetError(error, FormatString("Can't remove %s because %s depends on it", GetComponentOrScriptName(component), dependents.c_str()));
        return false;
    }
    // Success empties the caller's error text.
    SetError(error, core::string(kMemString));
    return true;
}

// --- destruction --------------------------------------------------------------

bool CheckAllowDestruction(Object* object)
{
    // Tests the single bit, so other hide flags may be set beside it. Null passes, as it does in
    // CanDestroyObject.
    if (object != nullptr && (uint32_t(object->GetHideFlags()) & kHideFlagDontAllowDestruction))
    {
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, object->GetInstanceID(), "Destroying object \"%s\" is not allowed at this time.",
                                   object->GetName());
        return false;
    }
    return true;
}

bool CanDestroyObject(Object* object, bool skipDependencyCheck)
{
    // Null counts as allowed because DestroyObjectHighLevel_Internal ignores it.
    if (object == nullptr)
        return true;
    const bool immediateForbidden = (GetExecutionRestrictions() & kDisableImmediateDestruction) != 0;
    static const char kMultipleTimes[] = "Destroying object multiple times. Don't use DestroyImmediate on the same object in OnDisable or OnDestroy.";
    if (object->Is<Zelto::Component>())
    {
        Zelto::Component& component = static_cast<Zelto::Component&>(*object);
        GameObject* owner = component.GetGameObjectPtr();
        // Without an owner there is no activation state and no dependent component to consider, so
        // the remaining checks are skipped.
        if (owner == nullptr)
            return true;
        if (immediateForbidden)
        {
            LogDestroyError(object, "Destroying components immediately is not permitted during physics trigger/contact, animation event callbacks or "
                                    "OnValidate. You must use Destroy instead.");
            return false;
        }
        if (owner->IsDestroying())
        {
            LogDestroyError(object, kMultipleTimes);
            return false;
        }
        if (owner->GetActivationState() & kActivationInProgress)
        {
            LogDestroyError(owner, "Cannot destroy Component while GameObject is being activated or deactivated.");
            return false;
        }
        const bool isTransform = object->Is<Transform>();
        if (!skipDependencyCheck)
        {
            core::string error(kMemString);
            // For a Transform class the plain Transform is given as replacement, so components
            // that merely require a Transform do not count as dependents.
            if (!CanReplaceComponent(component, isTransform ? TypeOf<Transform>() : nullptr, &error))
            {
                LogDestroyError(object, error.c_str());
                return false;
            }
        }
        // Reached by classes derived from Transform, and by the plain one when the dependency
        // check is skipped. Either way a Transform that has an owner goes only together with its
        // game object.
        if (isTransform)
        {
            const char* className = object->GetType()->GetName();
            DebugStringToFileFormatted(kError, __FILE__, __LINE__, object->GetInstanceID(),
                                       "Can't destroy %s component of '%s'. If you want to destroy the game object, please call 'Destroy' on the game "
                                       "object instead. Destroying the %s component is not allowed.",
                                       className, owner->GetName(), className);
            return false;
        }
        return true;
    }
    if (object->Is<GameObject>())
    {
        GameObject& gameObject = static_cast<GameObject&>(*object);
        if (immediateForbidden)
        {
            LogDestroyError(object, "Destroying GameObjects immediately is not permitted during physics trigger/contact, animation event callbacks or "
                                    "OnValidate. You must use Destroy instead.");
            return false;
        }
        if (gameObject.IsDestroying())
        {
            LogDestroyError(object, kMultipleTimes);
            return false;
        }
        if (gameObject.GetActivationState() & kActivationInProgress)
        {
            LogDestroyError(object, "Cannot destroy GameObject while it is being activated or deactivated.");
            return false;
        }
        const GameObject* parent = ParentGameObject(gameObject);
        // The parent is walking its list of children at this moment, and removing this object
        // would change that list. The parent's component bits do not matter here.
        if (parent != nullptr && (parent->GetActivationState() & (GameObject::kActivatingChildren | GameObject::kDeactivatingChildren)))
        {
            LogDestroyError(object, "Cannot destroy GameObject while it's parent is being activated or deactivated.");
            return false;
        }
    }
    // Objects that are neither components nor game objects have no conditions of their own.
    return true;
}

void DestroyObjectHighLevel(Object* object, bool skipDependencyCheck)
{
    // After a refusal nothing is destroyed, and CanDestroyObject has dealt with the message.
    if (CanDestroyObject(object, skipDependencyCheck))
        DestroyObjectHighLevel_Internal(object, false);
}

void DestroyObjectHighLevel_Internal(Object* object, bool)
{
    if (object == nullptr)
        return;
    if (object->Is<GameObject>())
    {
        // Components and children go with the game object, so none of the single-component steps
        // below apply.
        DestroyGameObjectHierarchy(static_cast<GameObject&>(*object));
        return;
    }
    if (!object->Is<Zelto::Component>())
    {
        DestroySingleObject(object);
        return;
    }
    Zelto::Component* component = static_cast<Zelto::Component*>(object);
    // Read before the first call out, since the component may be gone when that call returns.
    const int32_t id = component->GetInstanceID();
    GameObject* owner = component->GetGameObjectPtr();
    if (owner != nullptr)
    {
        // Each call out may destroy the component (or its owner with it).
        if (owner->IsActive())
        {
            // Only an active owner has a live component to shut down. This runs before
            // WillDestroyComponent, while the component is still attached.
            component->Deactivate(kWillDestroySingleComponentDeactivate);
            if (!IsAlive(component, id))
                return;
        }
        component->WillDestroyComponent();
        if (!IsAlive(component, id))
            return;
        // Owner and index are read afresh because the calls above may have moved, added or removed
        // components.
        owner = component->GetGameObjectPtr();
        const int index = owner != nullptr ? owner->GetComponentIndex(component) : -1;
        // A component missing from its owner's list is logged, and is still destroyed below.
        if (index < 0)
            ErrorString("Component Removing internal failure");
        else
            owner->RemoveComponentAtIndex(index);
    }
    else
        component->WillDestroyComponent();
    // By now the owner no longer lists the component, so it keeps no pointer to a deleted one. The
    // check also covers the branch without an owner, where WillDestroyComponent may have destroyed
    // it.
    if (IsAlive(component, id))
        DestroySingleObject(component);
}

// --- names and lookups ------------------------------------------------------------

const char* GetComponentOrScriptName(const Zelto::Component& component)
{
    // Gives the native class name even when a script class hosts the component;
    // ZeltoObjectToString is the function that looks the script class up.
    return component.GetType()->GetName();
}

core::string ZeltoObjectToString(const Object* object)
{
    if (object == nullptr)
        return core::string("null", kMemString);
    // An object hosted by a script class is named by that class.
    if (ScriptingClassPtr klass = ManagedObjectHost::GetScriptClass(*const_cast<Object*>(object)))
    {
        const char* nameSpace = scripting_class_get_namespace(klass);
        // The dot appears only with a namespace: an object Player with class Health in Game gives
        // "Player (Game.Health)", and without a namespace "Player (Health)".
        return FormatString("%s (%s%s%s)", object->GetName(), nameSpace, nameSpace[0] != '\0' ? "." : "", scripting_class_get_name(klass));
    }
    return FormatString("%s (ZeltoEngine.%s)", object->GetName(), object->GetType()->GetName());
}

Zelto::Component* FindAncestorComponentImpl(GameObject& gameObject, const Zelto::Type* type)
{
    // Starts at the object itself, so its own component wins over one further up. The walk ends at
    // the top level.
    for (GameObject* go = &gameObject; go != nullptr; go = ParentGameObject(*go))
        if (Zelto::Component* found = go->QueryComponentByType(type))
            return found;
    return nullptr;
}
