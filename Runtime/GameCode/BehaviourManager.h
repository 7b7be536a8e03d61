#pragma once
// The behaviour managers: per execution order, the behaviours that take part
// in one per-frame pass (Update, FixedUpdate or LateUpdate), called in
// ascending execution order and, within one order, in the order they joined.
//
// A pass tolerates any change of the set while it runs: a behaviour that is
// removed before its turn is not called; one that is added (or removed and
// added again) during the pass waits in the pending list and is first called
// in the next pass; an execution order created during the pass calls nothing
// until the next one. Each behaviour owns its list nodes, one per pass, and a
// node is in at most one list at a time, so removal is an O(1) unlink from
// wherever the node is; a pass never copies a list and allocates only when a
// new execution order appears.
//
// Ownership: a manager does not own the behaviours or their nodes; a node
// unlinks itself when destroyed, and a destroyed manager unlinks every node
// it still holds.
// Threads: main thread only; nothing is locked.
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>

class Behaviour;

class BehaviourListNode
{
public:
    explicit BehaviourListNode(Behaviour* behaviour = nullptr) : m_Behaviour(behaviour) {}
    ~BehaviourListNode() { RemoveFromList(); }
    BehaviourListNode(const BehaviourListNode&) = delete;
    BehaviourListNode& operator=(const BehaviourListNode&) = delete;

    Behaviour* GetBehaviour() const { return m_Behaviour; }
    bool IsInList() const { return m_Next != nullptr; }
    // Leaves whatever list holds the node; nothing when it is in none.
    void RemoveFromList();

private:
    friend class BehaviourList;
    BehaviourListNode* m_Previous = nullptr;
    BehaviourListNode* m_Next = nullptr;
    Behaviour* m_Behaviour;
};

// An intrusive circular list of nodes around a sentinel; the list object must
// not move while it holds nodes.
class BehaviourList
{
public:
    BehaviourList();
    ~BehaviourList();
    BehaviourList(const BehaviourList&) = delete;
    BehaviourList& operator=(const BehaviourList&) = delete;

    bool IsEmpty() const { return m_Root.m_Next == &m_Root; }
    BehaviourListNode& Front() { return *m_Root.m_Next; }
    // Appends the node, taking it out of the list that held it.
    void PushBack(BehaviourListNode& node);
    // Moves every node of `other`, in order, to the tail of this list.
    void SpliceAllToBack(BehaviourList& other);
    // Unlinks every node.
    void Clear();
    // Appends the behaviour of every node, in list order.
    void AppendBehaviours(dynamic_array<Behaviour*>& out) const;

private:
    BehaviourListNode m_Root;
};

class BaseBehaviourManager
{
public:
    BaseBehaviourManager() : m_Orders(kMemManager) {}
    virtual ~BaseBehaviourManager();
    BaseBehaviourManager(const BaseBehaviourManager&) = delete;
    BaseBehaviourManager& operator=(const BaseBehaviourManager&) = delete;

    virtual void Update() = 0;

    // Queues the node for `executionOrder`: it joins the live list at the
    // start of the next pass.
    void AddBehaviour(BehaviourListNode& node, int32_t executionOrder);
    // Unlinks the node from whichever list of any manager holds it.
    static void RemoveBehaviour(BehaviourListNode& node) { node.RemoveFromList(); }
    // For every order, ascending, the pending list joins the tail of the live list.
    void IntegrateLists();

protected:
    // Every behaviour of the live lists, order by order ascending, without
    // calling anything (a manager that decides its own evaluation order).
    void GetLiveBehaviours(dynamic_array<Behaviour*>& out) const;

    // The common pass: integrates the pending behaviours, then calls `method`
    // on every live behaviour, order by order.
    void CommonUpdate(void (Behaviour::*method)());

private:
    struct Lists
    {
        int32_t executionOrder;
        BehaviourList live;
        BehaviourList pending;
    };
    // The first entry whose order is not below `executionOrder`.
    size_t LowerBound(int32_t executionOrder) const;

    // Sorted by execution order; entries are on the heap so the lists never move.
    dynamic_array<Lists*> m_Orders;
};

// Calls Update.
class BehaviourManager : public BaseBehaviourManager
{
public:
    void Update() override;
};

// Calls FixedUpdate.
class FixedBehaviourManager : public BaseBehaviourManager
{
public:
    void Update() override;
};

// Calls LateUpdate.
class LateBehaviourManager : public BaseBehaviourManager
{
public:
    void Update() override;
};

// Calls Update; created and destroyed with the others, used by nothing yet.
class UpdateManager : public BaseBehaviourManager
{
public:
    void Update() override;
};

// The managers live from the behaviour class's initialisation to its clean-up;
// the getters must not be called outside that span.
BehaviourManager& GetBehaviourManager();
FixedBehaviourManager& GetFixedBehaviourManager();
LateBehaviourManager& GetLateBehaviourManager();
UpdateManager& GetUpdateManager();
