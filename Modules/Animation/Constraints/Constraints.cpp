/*
 * Registers the constraint classes with the type system and joins two pieces of shared state: a
 * constraint's source list and its node in the manager's list. Adding a source goes through the
 * virtual resize, so a kind with per-source data grows along with the list. The add and remove
 * hooks link and unlink the node the constraint owns, which makes the constraint visible to the
 * frame's evaluation or hides it.
 */
#include "Modules/Animation/Constraints/Constraints.h"

#include "Modules/Animation/Constraints/ConstraintManager.h"
#include "Runtime/BaseClasses/ObjectSerialize.h"

ZELTO_IMPLEMENT_OBJECT_SERIALIZE(IConstraint)
ZELTO_IMPLEMENT_OBJECT_SERIALIZE(PositionConstraint)
ZELTO_IMPLEMENT_OBJECT_SERIALIZE(RotationConstraint)
ZELTO_IMPLEMENT_OBJECT_SERIALIZE(ScaleConstraint)
ZELTO_IMPLEMENT_OBJECT_SERIALIZE(ParentConstraint)
ZELTO_IMPLEMENT_OBJECT_SERIALIZE(AimConstraint)
ZELTO_IMPLEMENT_OBJECT_SERIALIZE(LookAtConstraint)
// Classes made only in code: their numbers lie in the range kept for them.
ZELTO_REGISTER_CLASS(IConstraint, "IConstraint", "", 1971001, kTypeIsAbstract)
ZELTO_REGISTER_CLASS(PositionConstraint, "PositionConstraint", "", 1971002, kTypeIsSealed)
ZELTO_REGISTER_CLASS(RotationConstraint, "RotationConstraint", "", 1971003, kTypeIsSealed)
ZELTO_REGISTER_CLASS(ScaleConstraint, "ScaleConstraint", "", 1971004, kTypeIsSealed)
ZELTO_REGISTER_CLASS(ParentConstraint, "ParentConstraint", "", 1971005, kTypeIsSealed)
ZELTO_REGISTER_CLASS(AimConstraint, "AimConstraint", "", 1971006, kTypeIsSealed)
ZELTO_REGISTER_CLASS(LookAtConstraint, "LookAtConstraint", "", 1971007, kTypeIsSealed)

IConstraint::IConstraint(MemLabelId label, ObjectCreationMode mode) : Super(label, mode), m_Sources(label), m_ManagerNode(this)
{
}

IConstraint::~IConstraint() = default;

int IConstraint::AddSource(const ConstraintSource& source)
{
    const size_t index = m_Sources.size();
    // The virtual call lets a parent constraint grow its two offset arrays in the same step;
    // growing m_Sources alone would leave the new index without offsets.
    ResizeSources(index + 1);
    m_Sources[index] = source;
    return int(index);
}

// Every constraint joins under one order: the manager's dependency keys,
// not the join order, decide the evaluation order of a frame.
void IConstraint::AddToManager()
{
    // With no manager present the constraint stays unlisted and nothing fails.
    if (ConstraintManager* manager = GetConstraintManager())
        manager->AddBehaviour(m_ManagerNode, 0);
}

void IConstraint::RemoveFromManager()
{
    // Unlinking needs only the node, so it works without looking up a manager.
    BaseBehaviourManager::RemoveBehaviour(m_ManagerNode);
}

ParentConstraint::ParentConstraint(MemLabelId label, ObjectCreationMode mode)
    : IConstraint(label, mode), m_TranslationOffsets(label), m_RotationOffsets(label)
{
}

void ParentConstraint::ResizeSources(size_t count)
{
    IConstraint::ResizeSources(count);
    // Offsets for new sources start at zero, which is neutral for both translation and Euler
    // angles.
    m_TranslationOffsets.resize_initialized(count, Vector3f(0.0f, 0.0f, 0.0f));
    m_RotationOffsets.resize_initialized(count, Vector3f(0.0f, 0.0f, 0.0f));
}
