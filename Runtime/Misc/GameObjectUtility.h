#pragma once
// The checked helpers every creation and destruction of game objects and
// components from script or scene code goes through: creating a named game
// object with components, adding a component with the components it requires
// (refusing what the requirement tables forbid, with the reason), checking
// whether an object may be destroyed now, and destroying a component or a
// whole game object hierarchy in the right order.
//
// Requirement tables: per component class, the classes it requires, the
// classes it conflicts with, and whether one game object may hold it more
// than once. Modules register their classes' rules at class set-up; a class
// nobody registered requires nothing, conflicts with nothing and may occur
// once per game object (counting derived classes).
//
// Errors: every add and replace check writes its reason into the optional
// `error` string (dropped when null); destruction checks log their reason as
// an error carrying the object's instance ID. Refusals change nothing.
//
// Destroying a game object frees the whole subtree in batches of at most 256
// objects (see BatchDeleteObjects.h): children before parents, each game
// object after its components. A node of the subtree that is being activated
// or deactivated right now cannot be destroyed: it is logged, moved out of
// the destroyed tree to the top level with its own subtree, and survives.
//
// Threads: main thread only.
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Containers/CoreString.h"
#include "Runtime/Scripting/ScriptingTypes.h"
#include "Runtime/Utilities/dynamic_array.h"

class Transform;

// --- requirement tables ------------------------------------------------------

typedef dynamic_array<const Zelto::Type*> ComponentTypeList;

// `component` cannot be added without a component of `required` (or a class
// derived from it); the required classes are added first, in registration
// order.
void RegisterRequiredComponent(const Zelto::Type* component, const Zelto::Type* required);
// A game object may not hold `component` together with a `conflicting` one
// (or derived); the rule holds both ways.
void RegisterConflictingComponent(const Zelto::Type* component, const Zelto::Type* conflicting);
// One game object may hold several components of the class.
void RegisterAllowsMultipleInclusion(const Zelto::Type* component);
// Forgets every registered rule and the built-in tables (class clean-up,
// tests); the next query builds the built-in tables again.
void ClearComponentRequirements();

// The engine's built-in rules, by registered class name: what each module
// lists as (component, required) pairs, the conflict pairs of the classes
// that cannot share a game object, and the classes allowed several times.
// A name the build has no class for contributes nothing.
struct ComponentConflictPair
{
    const char* component;
    const char* conflicting;
};
struct ComponentRequirementTables
{
    const ComponentConflictPair* conflicts;
    size_t conflictCount;
    const char* const* multipleInclusion;
    size_t multipleInclusionCount;
};
const ComponentRequirementTables& GetBuiltinComponentRequirementTables();
// Adds the rules of the modules and of `tables` once (later calls return at
// once): a requirement or conflict holds for the named class and every class
// derived from it, a conflict only in the direction given; multiple
// inclusion holds for the exact class only. Every query below runs it with
// the built-in tables first; tests may run it with their own.
void InitComponentRequirements(const ComponentRequirementTables& tables = GetBuiltinComponentRequirementTables());

const ComponentTypeList& FindRequiredComponentsForComponent(const Zelto::Type* component);
const ComponentTypeList& FindConflictingComponents(const Zelto::Type* component);
bool DoesComponentAllowMultipleInclusion(const Zelto::Type* component);

// --- creation ---------------------------------------------------------------

// A new active game object named `name` with the components named by the
// null-terminated list (usually starting with "Transform"), each added with
// AddComponent; a failure is logged and the next name is still tried.
GameObject* CreateGameObject(const char* name, const char* componentName, ...);
// The same with hide flags; with `activate` false the object is reset, named
// and awakened but left inactive.
GameObject* CreateGameObjectWithHideFlags(const char* name, bool activate, Object::HideFlags hideFlags, const char* componentName, ...);
// Reset, name, awake from code, activate.
void ActivateGameObject(GameObject& gameObject, const char* name);

// The primitive kinds 0-5 (sphere, capsule, cylinder, cube, plane, quad):
// the named game object with the kind's components; any other kind creates
// nothing and returns null. Classes that are not registered are missing and
// their failures logged. The graphics set-up installed below then gives it
// its built-in mesh and material.
GameObject* CreatePrimitive(int kind);
// The graphics half of a primitive: its mesh filter's shared mesh from the
// built-in resource of that name, its renderer's material. The graphics
// bindings install it at load time (the object model sees no graphics
// header); with none installed a primitive keeps an empty filter.
typedef void (*PrimitiveGraphicsSetUp)(GameObject& primitive, const char* builtinMeshName);
void SetPrimitiveGraphicsSetUp(PrimitiveGraphicsSetUp setUp);
PrimitiveGraphicsSetUp GetPrimitiveGraphicsSetUp();

// --- adding components --------------------------------------------------------

// By class name; a leading "ZeltoEngine." is skipped. Null (with the reason)
// when the name is no component class or the add is refused.
Zelto::Component* AddComponent(GameObject& gameObject, const char* typeName, core::string* error = nullptr);
// Adds `type` after the components it requires that the object lacks;
// returns the requested component, or null (with the reason) when any of
// them is refused. When one of an accepted set fails to be created, the
// later ones are still added.
Zelto::Component* AddComponent(GameObject& gameObject, const Zelto::Type* type, core::string* error = nullptr);
// The same for a component that hosts a script (`scriptClass` not null):
// the requested component gets the script class, and so its script
// instance, before it is attached and awoken; a class it cannot host fails
// the add with the reason. A null class is the plain add above.
Zelto::Component* AddComponent(GameObject& gameObject, const Zelto::Type* type, ScriptingClassPtr scriptClass, core::string* error);
// Without requirement checks. A transform class replaces the object's
// transform (keeping its place and children) or becomes its first one.
Zelto::Component* AddComponentUnchecked(GameObject& gameObject, const Zelto::Type* type, core::string* error = nullptr);
Zelto::Component* AddComponentUnchecked(GameObject& gameObject, const Zelto::Type* type, ScriptingClassPtr scriptClass, core::string* error);
// Creates, attaches, resets and awakens a transform without messages (for
// repairing an object that lost its transform).
Transform* AddTransformComponentUnchecked(GameObject& gameObject, const Zelto::Type* type);

// No existing component conflicts with `type`, and the object holds none of
// it (or derived) unless the class allows several.
bool CanAddComponent(const GameObject& gameObject, const Zelto::Type* type);
// The first component conflicting with `type`, or null.
Zelto::Component* FindConflictingComponent(const GameObject& gameObject, const Zelto::Type* type);
// Whether `component` may go away (replaced by `replacementType`, or null)
// without leaving another component of its owner without a requirement.
bool CanReplaceComponent(Zelto::Component& component, const Zelto::Type* replacementType, core::string* error = nullptr);

// --- destruction --------------------------------------------------------------

// False (logged) for an object whose hide flags forbid destruction now.
bool CheckAllowDestruction(Object* object);
// Whether the object may be destroyed now (null may); refusals are logged.
bool CanDestroyObject(Object* object, bool skipDependencyCheck);
// CanDestroyObject, then destruction.
void DestroyObjectHighLevel(Object* object, bool skipDependencyCheck = false);
// Destruction without the checks: a component leaves its owner first; a game
// object is deactivated, told, detached and freed with its subtree.
void DestroyObjectHighLevel_Internal(Object* object, bool skipDependencyCheck = false);

// --- names and lookups ------------------------------------------------------------

// The component's class name.
const char* GetComponentOrScriptName(const Zelto::Component& component);
// "<name> (<full script class name>)" for an object hosted by a script
// class, else "<name> (ZeltoEngine.<native class>)"; "null" for null.
core::string ZeltoObjectToString(const Object* object);
// The first component of `type` on the object or, up the transform parents,
// on an ancestor; null if none.
Zelto::Component* FindAncestorComponentImpl(GameObject& gameObject, const Zelto::Type* type);
