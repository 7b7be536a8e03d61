#include "Runtime/GameCode/BehaviourManager.h"
#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/Mono/ScriptingInvocation.h"

void BehaviourListNode::RemoveFromList()
{
    if (m_Next == nullptr)
        return;
    m_Previous->m_Next = m_Next;
    m_Next->m_Previous = m_Previous;
    m_Previous = nullptr;
    m_Next = nullptr;
}

BehaviourList::BehaviourList()
{
    m_Root.m_Previous = &m_Root;
    m_Root.m_Next = &m_Root;
}

BehaviourList::~BehaviourList()
{
    Clear();
    // The sentinel is linked to itself; its own destructor must not follow it.
    m_Root.m_Previous = nullptr;
    m_Root.m_Next = nullptr;
}

void BehaviourList::PushBack(BehaviourListNode& node)
{
    node.RemoveFromList();
    node.m_Previous = m_Root.m_Previous;
    node.m_Next = &m_Root;
    m_Root.m_Previous->m_Next = &node;
    m_Root.m_Previous = &node;
}

void BehaviourList::SpliceAllToBack(BehaviourList& other)
{
    if (other.IsEmpty())
        return;
    BehaviourListNode* first = other.m_Root.m_Next;
    BehaviourListNode* last = other.m_Root.m_Previous;
    other.m_Root.m_Next = &other.m_Root;
    other.m_Root.m_Previous = &other.m_Root;

    first->m_Previous = m_Root.m_Previous;
    m_Root.m_Previous->m_Next = first;
    last->m_Next = &m_Root;
    m_Root.m_Previous = last;
}

void BehaviourList::Clear()
{
    while (!IsEmpty())
        Front().RemoveFromList();
}

void BehaviourList::AppendBehaviours(dynamic_array<Behaviour*>& out) const
{
    for (const BehaviourListNode* node = m_Root.m_Next; node != &m_Root; node = node->m_Next)
        out.push_back(node->GetBehaviour());
}

void BaseBehaviourManager::GetLiveBehaviours(dynamic_array<Behaviour*>& out) const
{
    for (const Lists* lists : m_Orders)
        lists->live.AppendBehaviours(out);
}

BaseBehaviourManager::~BaseBehaviourManager()
{
    for (Lists* lists : m_Orders)
        ZELTO_DELETE(lists, kMemManager);
}

size_t BaseBehaviourManager::LowerBound(int32_t executionOrder) const
{
    size_t low = 0;
    size_t high = m_Orders.size();
    while (low < high)
    {
        const size_t middle = low + (high - low) / 2;
        if (m_Orders[middle]->executionOrder < executionOrder)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

void BaseBehaviourManager::AddBehaviour(BehaviourListNode& node, int32_t executionOrder)
{
    const size_t index = LowerBound(executionOrder);
    Lists* lists;
    if (index < m_Orders.size() && m_Orders[index]->executionOrder == executionOrder)
        lists = m_Orders[index];
    else
    {
        lists = ZELTO_NEW(Lists, kMemManager)();
        lists->executionOrder = executionOrder;
        m_Orders.insert(m_Orders.begin() + index, lists);
    }
    lists->pending.PushBack(node);
}

void BaseBehaviourManager::IntegrateLists()
{
    for (Lists* lists : m_Orders)
        lists->live.SpliceAllToBack(lists->pending);
}

void BaseBehaviourManager::CommonUpdate(void (Behaviour::*method)())
{
    ManagedTempMemScope scope(true);
    IntegrateLists();

    // Entries may be created by the calls, so the walk goes by order value,
    // not by position.
    size_t index = 0;
    while (index < m_Orders.size())
    {
        Lists& lists = *m_Orders[index];
        const int32_t executionOrder = lists.executionOrder;
        BehaviourList iteration;
        iteration.SpliceAllToBack(lists.live);
        while (!iteration.IsEmpty())
        {
            BehaviourListNode& node = iteration.Front();
            // Back into the live list before the call, so a behaviour that
            // removes itself (or is removed) during it simply leaves that list.
            lists.live.PushBack(node);
            (node.GetBehaviour()->*method)();
        }
        index = LowerBound(executionOrder) + 1;
    }
}

void BehaviourManager::Update() { CommonUpdate(&Behaviour::Update); }
void FixedBehaviourManager::Update() { CommonUpdate(&Behaviour::FixedUpdate); }
void LateBehaviourManager::Update() { CommonUpdate(&Behaviour::LateUpdate); }
void UpdateManager::Update() { CommonUpdate(&Behaviour::Update); }
