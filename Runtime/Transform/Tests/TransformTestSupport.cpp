/*
 * Builds transforms for tests, checks the structure of a hierarchy record and destroys what was
 * made. TransformFactory sets serialized values on new transforms and remembers the objects in one
 * list, which its destructor walks backwards. CheckHierarchyInvariants compares the record's
 * parallel arrays with the links held by the transforms themselves. It goes in stages, first the
 * used chain, then the free chain, then each used node, and the later stages rely on the slot
 * positions noted by the earlier ones.
 */
#include "Runtime/Transform/Tests/TransformTestSupport.h"
#include "Runtime/BaseClasses/ObjectSerialize.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/Transform/TransformChangeDispatch.h"

#include <algorithm>
#include <sstream>

ZELTO_IMPLEMENT_OBJECT_SERIALIZE(DerivedTestTransform)
ZELTO_REGISTER_CLASS(DerivedTestTransform, "DerivedTestTransform", "", 1903416, kTypeNoFlags)

void TransformTestAccess::AttachSubtree(Transform& parent, Transform& subRoot)
{
    // Goes through SetParent, unlike Link, which writes nothing but the two link fields.
    subRoot.SetParent(&parent, kSetParentKeepLocal);
}

std::string CheckHierarchyInvariants(const TransformHierarchy& h)
{
    std::ostringstream why;
    const int32_t capacity = int32_t(h.capacity);
    // Holds -1 for a slot not met yet, 0 or more for its place in the used chain and -2 for a free
    // slot. Both walks use it to notice a slot met twice, which also ends a walk over a cyclic
    // chain.
    std::vector<int> position(capacity, -1);
    std::vector<int32_t> chain;
    // Used chain.
    const int32_t used = h.deepChildCount[0];
    // A subtree count includes the node itself, so the root's count is the number of used slots.
    // It must be at least 1, or chain.back() further down would read an empty vector.
    if (used < 1 || used > capacity)
        return "bad node count at slot 0";
    if (h.prevIndices[0] != -1 || h.parentIndices[0] != -1)
        return "slot 0 is not the start of the chain or has a parent";
    int32_t prev = -1;
    for (int32_t i = 0, n = 0; n < used; ++n)
    {
        if (i < 0 || i >= capacity || position[i] != -1)
        {
            why << "used chain broken at node " << n;
            return why.str();
        }
        if (h.prevIndices[i] != prev)
        {
            why << "prev link of slot " << i << " is " << h.prevIndices[i] << ", expected " << prev;
            return why.str();
        }
        position[i] = n;
        chain.push_back(i);
        prev = i;
        i = h.nextIndices[i];
    }
    if (h.nextIndices[chain.back()] != -1)
        return "used chain does not end after deepChildCount[0] nodes";
    // Free chain.
    int32_t freeCount = 0;
    prev = -1;
    // Must run after the used walk: used slots have a position of 0 or more by now, so a free link
    // that leads into the used chain is caught.
    for (int32_t i = h.firstFreeIndex; i != -1; i = h.nextIndices[i])
    {
        if (i < 0 || i >= capacity || position[i] != -1)
        {
            why << "free chain reaches slot " << i << " twice, a used slot or out of range";
            return why.str();
        }
        if (h.prevIndices[i] != prev)
        {
            why << "free chain prev link of slot " << i << " is " << h.prevIndices[i];
            return why.str();
        }
        position[i] = -2;
        prev = i;
        ++freeCount;
    }
    // A slot on neither chain shows up here. With capacity 8 and 5 used slots, the free chain must
    // hold exactly 3.
    if (freeCount + used != capacity)
    {
        why << "used " << used << " + free " << freeCount << " != capacity " << capacity;
        return why.str();
    }
    uint64_t changedUnion = 0, interestUnion = 0;
    for (int32_t slot : chain)
    {
        const Transform* t = h.transforms[slot];
        if (t == nullptr)
        {
            why << "used slot " << slot << " has no transform";
            return why.str();
        }
        const TransformAccess access = t->GetTransformAccessNoSync();
        if (access.hierarchy != &h || int32_t(access.index) != slot)
        {
            why << "transform of slot " << slot << " points elsewhere";
            return why.str();
        }
        const int32_t parent = h.parentIndices[slot];
        if (slot != 0)
        {
            // Pre-order puts a parent before its children, so its position must be lower. A parent
            // slot on the free chain holds -2 and fails too.
            if (parent < 0 || position[parent] < 0 || position[parent] >= position[slot])
            {
                why << "slot " << slot << " has a bad parent slot " << parent;
                return why.str();
            }
            if (t->GetParent() == nullptr || t->GetParent()->GetTransformAccessNoSync().index != uint32_t(parent))
            {
                why << "parent slot of " << slot << " disagrees with the parent link";
                return why.str();
            }
        }
        // Children in link order follow the node, each after the previous
        // child's subtree; the subtree size is the sum.
        int expected = position[slot] + 1;
        // Take a node at position 3 whose children have subtree sizes 2 and 1: the children must
        // be at 4 and 6, and the node's own count must be 1 + 2 + 1 = 4.
        int32_t deep = 1;
        for (const Transform* child : t->GetChildren())
        {
            const TransformAccess ca = child->GetTransformAccessNoSync();
            if (ca.hierarchy != &h || position[ca.index] != expected)
            {
                why << "child of slot " << slot << " is not at chain position " << expected;
                return why.str();
            }
            expected += h.deepChildCount[ca.index];
            deep += h.deepChildCount[ca.index];
        }
        if (h.deepChildCount[slot] != deep)
        {
            why << "deepChildCount of slot " << slot << " is " << h.deepChildCount[slot] << ", expected " << deep;
            return why.str();
        }
        // Changed bits must be a subset of the interested ones: changed 0b110 with interested
        // 0b010 leaves 0b100 and fails.
        if (h.changedMasks[slot] & ~h.interestedMasks[slot])
        {
            why << "slot " << slot << " has changes for a system not interested";
            return why.str();
        }
        // Computed again from the local scale, so a scale that was written without updating the
        // stored class is found.
        if (h.transformTypes[slot] != TransformInternal::CalculateTransformType(h.localTransforms[slot].s))
        {
            why << "stale scale class at slot " << slot;
            return why.str();
        }
        changedUnion |= h.changedMasks[slot];
        interestUnion |= h.interestedMasks[slot];
    }
    // Draining a record drops the bits of systems that never queue from its
    // combined mask while the nodes keep them.
    const uint64_t excluded = TransformChangeDispatch::Get().GetQueueExcludedSystems();
    // Only missing bits fail. A combined mask may hold more than the union of its nodes, and the
    // exclusion applies to the changed bits, not to the interest bits.
    if ((changedUnion & ~h.combinedChangedMask & ~excluded) || (interestUnion & ~h.combinedInterestMask))
        return "a combined mask misses node bits";
    return std::string();
}

TransformFactory::TransformFactory()
{
    EnsureObjectSystemInitialized();
}

TransformFactory::~TransformFactory()
{
    // Children first, so no cleanup walks a freed parent.
    for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it)
        if (Object::IDToPointer((*it)->GetInstanceID()) == *it)
            DestroySingleObject(*it);
}

Transform* TransformFactory::Make(const Vector3f& position, const Quaternionf& rotation, const Vector3f& scale)
{
    Transform* t = Object::Produce<Transform>();
    t->Reset();
    // The serialized fields are written directly, not through the setters. No parent is linked
    // here, so callers link the nodes first and then build the record.
    TransformTestAccess::SerializedRotation(*t) = rotation;
    TransformTestAccess::SerializedScale(*t) = scale;
    TransformTestAccess::SerializedPosition(*t) = position;
    m_Objects.push_back(t);
    return t;
}

Transform* TransformFactory::MakeWithGameObject(const char* name)
{
    GameObject* go = Object::Produce<GameObject>();
    go->Reset();
    go->SetName(name);
    Transform* t = Object::Produce<Transform>();
    t->Reset();
    go->AddFirstTransformComponentInternal(t);
    // The game object goes in before its transform, so the backward walk of the destructor reaches
    // the transform first.
    m_Objects.push_back(go);
    m_Objects.push_back(t);
    return t;
}

Transform* TransformFactory::MakeChild(Transform& parent, const Vector3f& position)
{
    Transform* t = Make(position);
    TransformTestAccess::Link(parent, *t);
    return t;
}

void TransformFactory::DestroySubtree(Transform* t)
{
    // Lists the subtree breadth-first. For t with children a and b, and c under a, the list is t,
    // a, b, c and the destruction order c, b, a, t. The loop uses an index because the vector
    // grows while it is walked.
    std::vector<Transform*> nodes{t};
    for (size_t i = 0; i < nodes.size(); ++i)
        for (Transform* child : nodes[i]->GetChildren())
            nodes.push_back(child);
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
    {
        Object* o = *it;
        // Taken off the list before the object is destroyed, so the factory's destructor does not
        // meet a dangling pointer.
        m_Objects.erase(std::remove(m_Objects.begin(), m_Objects.end(), o), m_Objects.end());
        DestroySingleObject(o);
    }
}
