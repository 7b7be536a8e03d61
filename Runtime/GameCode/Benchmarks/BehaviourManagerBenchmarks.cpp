// The Update pass over 1000 behaviours of which a tenth disable one behaviour
// and enable another every frame, against the obvious alternative: a vector
// of callbacks that each frame walks a snapshot (so callbacks may change the
// vector) and removes by search. A third run walks the vector without any
// change, the floor of the call cost.
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/GameCode/BehaviourManager.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace
{
    constexpr int kCount = 1000;
    constexpr int kMutatorStride = 10;
    // Gives each Update call a side effect, and passing the total to DoNotOptimize after the loop
    // makes it count as used.
    int64_t g_Work = 0;
}

class BenchBehaviour : public Behaviour
{
    ZELTO_DECLARE_OBJECT(BenchBehaviour, Behaviour)
public:
    BenchBehaviour(MemLabelId label, ObjectCreationMode mode) : Behaviour(label, mode), m_Node(this) {}
    void Update() override
    {
        ++g_Work;
        if (m_Toggle != nullptr)
        {
            // Alternates between disabling and enabling its partner.
            m_Toggle->SetEnabled(!m_Toggle->GetEnabled());
        }
    }
    BenchBehaviour* m_Toggle = nullptr;

protected:
    void AddToManager() override { GetBehaviourManager().AddBehaviour(m_Node, 0); }
    void RemoveFromManager() override { m_Node.RemoveFromList(); }

private:
    // One node serves the behaviour for its whole life: the two hooks above link and unlink it, so
    // a toggle reuses it.
    BehaviourListNode m_Node;
};

ZELTO_IMPLEMENT_OBJECT_SERIALIZE(BenchBehaviour)
ZELTO_REGISTER_CLASS(BenchBehaviour, "BenchBehaviour", "", 1900501, kTypeNoFlags)

static void BM_BehaviourManagerMutatingUpdate(benchmark::State& state)
{
    EnsureObjectSystemInitialized();
    Behaviour::InitializeClass();
    // An enabled behaviour takes part in the pass only on an active object, so the host is
    // activated before anything is attached.
    GameObject* host = Object::Produce<GameObject>();
    host->Reset();
    host->SetSelfActive(true);
    std::vector<BenchBehaviour*> behaviours;
    for (int i = 0; i < kCount; ++i)
    {
        BenchBehaviour* b = Object::Produce<BenchBehaviour>();
        host->AddComponentInternal(b);
        behaviours.push_back(b);
    }
    // Mutator i toggles the entry at (i + 501) % 1000: 0 gets 501, 500 gets 1, 990 gets 491.
    // Partner indices end in 1, so no mutator is ever switched off itself and no two share a
    // partner; a full pass makes 100 toggles.
    for (int i = 0; i < kCount; i += kMutatorStride)
        behaviours[i]->m_Toggle = behaviours[(i + kCount / 2 + 1) % kCount];
    for (auto _ : state)
        GetBehaviourManager().Update();
    benchmark::DoNotOptimize(g_Work);
    // The rate counts the whole population per pass, including behaviours that are disabled at the
    // time.
    state.SetItemsProcessed(state.iterations() * kCount);
    while (host->GetComponentCount() > 0)
    {
        // The pointer is taken before the removal, after which index 0 no longer refers to this
        // component.
        Zelto::Component* c = &host->GetComponentAtIndex(0);
        host->RemoveComponentAtIndex(0);
        DestroySingleObject(c);
    }
    DestroySingleObject(host);
}
BENCHMARK(BM_BehaviourManagerMutatingUpdate);

namespace
{
    struct VectorEntry;
    struct CallbackVector
    {
        std::vector<VectorEntry*> entries;
    };
    struct VectorEntry
    {
        CallbackVector* owner = nullptr;
        VectorEntry* toggle = nullptr;
        bool enabled = true;

        void Update()
        {
            ++g_Work;
            if (toggle != nullptr)
                toggle->SetEnabled(!toggle->enabled);
        }
        void SetEnabled(bool value)
        {
            // Keeps an entry in the vector at most once and ensures the search below finds it,
            // provided that enabled entries start out in the vector.
            if (value == enabled)
                return;
            enabled = value;
            std::vector<VectorEntry*>& v = owner->entries;
            if (value)
                v.push_back(this);
            else
                v.erase(std::find(v.begin(), v.end(), this));
        }
    };
}

static void BM_CallbackVectorMutatingUpdate(benchmark::State& state)
{
    CallbackVector callbacks;
    // Sized once and never grown, because the vector and the toggles hold addresses into it.
    std::vector<VectorEntry> storage(kCount);
    for (int i = 0; i < kCount; ++i)
    {
        storage[i].owner = &callbacks;
        callbacks.entries.push_back(&storage[i]);
    }
    for (int i = 0; i < kCount; i += kMutatorStride)
        storage[i].toggle = &storage[(i + kCount / 2 + 1) % kCount];
    std::vector<VectorEntry*> snapshot;
    // Reserved outside the timed loop; the vector never holds more than kCount entries, so the
    // assigns need no further allocation.
    snapshot.reserve(kCount);
    for (auto _ : state)
    {
        // A snapshot keeps the walk valid while callbacks change the vector;
        // a removed entry is skipped by its flag.
        snapshot.assign(callbacks.entries.begin(), callbacks.entries.end());
        // The first pass calls 950 entries: mutators 0 to 490 disable 501 to 991 before their
        // turn, while 500 to 990 disable entries that have already run. The second calls 900,
        // since re-enabled entries join the vector but not the running snapshot.
        for (VectorEntry* entry : snapshot)
            if (entry->enabled)
                entry->Update();
    }
    benchmark::DoNotOptimize(g_Work);
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_CallbackVectorMutatingUpdate);

static void BM_CallbackVectorStaticUpdate(benchmark::State& state)
{
    // Neither owner nor toggle is set, so Update only counts and tests a null pointer.
    std::vector<VectorEntry> storage(kCount);
    std::vector<VectorEntry*> entries;
    for (VectorEntry& entry : storage)
        entries.push_back(&entry);
    for (auto _ : state)
        for (VectorEntry* entry : entries)
            entry->Update();
    benchmark::DoNotOptimize(g_Work);
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_CallbackVectorStaticUpdate);
