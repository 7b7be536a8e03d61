#pragma once
// ConstraintManager: keeps the enabled constraint components and evaluates
// them once a frame in the player-loop entry
// "PreLateUpdate/ConstraintManagerUpdate", just before the scripts'
// LateUpdate. Each frame it orders the active constraints by their
// dependencies (a constraint runs before those whose sources it moves,
// directly or through an ancestor of a source, and before the constraints
// below its object), splits them into groups of equal order, runs the
// constraint job over each group in parallel and writes the group's results
// into the transforms before the next group's records are built, so later
// groups read the moved sources.
//
// The engine's manager is a runtime static built at runtime start-up;
// building it fills the player-loop entry, its clean-up empties it. A
// manager built on its own (tests, benchmarks) fills nothing and is driven
// by calling Update.
//
// Ownership: the manager holds list nodes of the constraints, never the
// constraints; its per-frame working data lives only inside Update.
// Threads: main thread only. While a group's job runs the main thread waits
// on the fence, so no transform is written while the job reads.
// Errors: constraints that are inactive, have no sources, or sit on no
// transform are skipped; sources whose transform was destroyed are left
// out of the record.
#include "Modules/Animation/Constraints/ConstraintJob.h"
#include "Runtime/Containers/CorePair.h"
#include "Runtime/Containers/hash_set.h"
#include "Runtime/GameCode/BehaviourManager.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Transform/TransformAccess.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>

class GameObject;
class IConstraint;
namespace Zelto { class Component; }

class ConstraintManager : public BaseBehaviourManager
{
public:
    ConstraintManager();
    ~ConstraintManager() override;

    // The frame's evaluation.
    void Update() override;

    // One group: the dependency key and its constraints, in sorted order.
    typedef core::pair<int, dynamic_array<IConstraint*> > Group;
    // Orders `constraints` (active constraints, in collection order) into
    // evaluation groups, first group first. Exposed for the benchmarks and
    // tests of the ordering alone.
    static void BuildEvaluationGroups(const dynamic_array<IConstraint*>& constraints, dynamic_array<Group>& groups);

    // Builds, computes and applies the records of one group (main thread).
    void EvaluateGroup(const dynamic_array<IConstraint*>& group);

private:
    JobFence m_Fence;
};

// The engine's manager, or null outside runtime start-up and clean-up.
ConstraintManager* GetConstraintManager();

typedef core::hash_set<Zelto::Component*> ConstraintComponentSet;
typedef bool (*ConstraintComponentFilter)(const Zelto::Component& component);

// A component whose type derives from IConstraint, active, with sources.
bool IsActiveConstraint(const Zelto::Component& component);
// The components passing `filter` of the game object (when active in its
// hierarchy) and, recursively, of every child, active or not.
void GetComponentsInChildren(const GameObject& gameObject, ConstraintComponentFilter filter, ConstraintComponentSet& set);
// The same for the game object and each of its ancestors up to the root.
void GetComponentsInParents(const GameObject& gameObject, ConstraintComponentFilter filter, ConstraintComponentSet& set);
// The transitive closure over sources: the constraints on each resolving
// source's game object and its ancestors, then on theirs, until nothing new
// is found (so a cycle ends).
void GetComponentsInConstraintSources(const IConstraint& constraint, ConstraintComponentFilter filter, ConstraintComponentSet& set);

// Writes a transform's local values and marks the change systems like the
// transform setters do; the rotation is normalised (a squared length not
// above 1e-30 becomes the identity). Returns false, changing nothing, when
// all three equal the stored values.
bool SetLocalTRS(TransformAccess access, const Vector3f& t, const Quaternionf& q, const Vector3f& s, uint64_t extraChangeMask);
