// The object registry against the obvious alternatives, in the same run:
// - instance-ID lookup (the resolution of every persistent reference) with
//   10k and 100k live objects, hits and misses, against std::unordered_map
//   holding the same IDs;
// - "is this object of class X" by the registry's range test against a
//   dynamic_cast, over objects of a mixed hierarchy;
// - one engine message sent to 1k game objects of 4 components each, against
//   a loop of direct virtual calls on the same components.
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/ObjectSerialize.h"
#include "Runtime/BaseClasses/TypeManager.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <unordered_map>
#include <vector>

namespace
{
    // Root of a three-level chain that gives the type tests a base, an exact match and a derived
    // class when they ask for BenchMesh. The lookup benchmarks use this class alone.
    class BenchAsset : public NamedObject
    {
        ZELTO_DECLARE_OBJECT(BenchAsset, NamedObject)
    public:
        BenchAsset(MemLabelId label, ObjectCreationMode mode) : NamedObject(label, mode) {}
    };
    class BenchMesh : public BenchAsset
    {
        ZELTO_DECLARE_OBJECT(BenchMesh, BenchAsset)
    public:
        BenchMesh(MemLabelId label, ObjectCreationMode mode) : BenchAsset(label, mode) {}
    };
    class BenchSkinnedMesh : public BenchMesh
    {
        ZELTO_DECLARE_OBJECT(BenchSkinnedMesh, BenchMesh)
    public:
        BenchSkinnedMesh(MemLabelId label, ObjectCreationMode mode) : BenchMesh(label, mode) {}
    };
    // Counts the layer message, through the handler table or a direct call.
    class BenchComponent : public Zelto::Component
    {
        ZELTO_DECLARE_OBJECT(BenchComponent, Zelto::Component)
    public:
        BenchComponent(MemLabelId label, ObjectCreationMode mode) : Zelto::Component(label, mode) {}
        // Has to run after the messages are numbered and before ResolveCallbacks builds the
        // handler table, which is where RegisterAndInitializeAllClasses puts CallInitializeTypes.
        // The kTypeHasInitializeClass flag at registration goes with this method.
        static void InitializeClass() { RegisterMessageMethod<BenchComponent, &BenchComponent::OnLayerChanged>(kLayerChanged); }
        void OnLayerChanged(MessageData&) { ++m_Count; }
        // Does the same increment as the message handler, so both dispatch benchmarks pay for
        // equal work and differ only in how they reach it.
        virtual void OnLayerChangedDirect() { ++m_Count; }
        uint64_t m_Count = 0;
    };
    // A component that handles nothing, as most on a real object.
    class BenchQuietComponent : public Zelto::Component
    {
        ZELTO_DECLARE_OBJECT(BenchQuietComponent, Zelto::Component)
    public:
        BenchQuietComponent(MemLabelId label, ObjectCreationMode mode) : Zelto::Component(label, mode) {}
    };
    // Derives from GlobalGameManager rather than BenchAsset, so it gives the mesh test a miss from
    // another branch of the hierarchy.
    class BenchManager : public GlobalGameManager
    {
        ZELTO_DECLARE_OBJECT(BenchManager, GlobalGameManager)
    public:
        BenchManager(MemLabelId label, ObjectCreationMode mode) : GlobalGameManager(label, mode) {}
    };
}

// The order of the registrations is free: RegisterAllClasses sorts the registrars by class name
// before it runs them. Each class carries its own number.
ZELTO_IMPLEMENT_OBJECT_SERIALIZE(BenchAsset)
ZELTO_IMPLEMENT_OBJECT_SERIALIZE(BenchMesh)
ZELTO_IMPLEMENT_OBJECT_SERIALIZE(BenchSkinnedMesh)
ZELTO_IMPLEMENT_OBJECT_SERIALIZE(BenchManager)
ZELTO_IMPLEMENT_OBJECT_SERIALIZE(BenchComponent)
ZELTO_IMPLEMENT_OBJECT_SERIALIZE(BenchQuietComponent)
ZELTO_REGISTER_CLASS(BenchComponent, "BenchComponent", "", 1900105, kTypeHasInitializeClass)
ZELTO_REGISTER_CLASS(BenchQuietComponent, "BenchQuietComponent", "", 1900106, kTypeNoFlags)
ZELTO_REGISTER_CLASS(BenchAsset, "BenchAsset", "", 1900101, kTypeNoFlags)
ZELTO_REGISTER_CLASS(BenchMesh, "BenchMesh", "", 1900102, kTypeNoFlags)
ZELTO_REGISTER_CLASS(BenchSkinnedMesh, "BenchSkinnedMesh", "", 1900103, kTypeNoFlags)
ZELTO_REGISTER_CLASS(BenchManager, "BenchManager", "", 1900104, kTypeNoFlags)

namespace
{
    // `count` live objects and the same IDs in a std::unordered_map; lookups
    // in a shuffled order so that neither side walks memory sequentially.
    struct LiveObjects
    {
        explicit LiveObjects(size_t count)
        {
            // Each fixture makes this call itself, because a benchmark filter can make any of them
            // the first to produce objects.
            EnsureObjectSystemInitialized();
            // A fixed seed repeats the same miss IDs and the same shuffle on each run, so timings
            // from two runs compare like with like.
            std::mt19937 rng(7);
            for (size_t i = 0; i < count; ++i)
            {
                Object* object = Object::Produce<BenchAsset>();
                objects.push_back(object);
                baseline.emplace(object->GetInstanceID(), object);
                hits.push_back(object->GetInstanceID());
                // Even IDs no object has: positive file IDs never loaded.
                misses.push_back(int32_t(2 * (rng() % 0x3fffffff) + 2));
            }
            std::shuffle(hits.begin(), hits.end(), rng);
        }
        ~LiveObjects()
        {
            for (Object* object : objects)
                DestroySingleObject(object);
        }

        std::vector<Object*> objects;
        std::unordered_map<int32_t, Object*> baseline;
        std::vector<int32_t> hits;
        // A draw lies between 0 and 0x3ffffffe, so the IDs run from 2 to 0x7ffffffe: positive,
        // even and still within int32_t. Draws can repeat, which does not matter to a lookup that
        // fails.
        std::vector<int32_t> misses;
    };

    // Builds each set on first request and keeps it for the rest of the process, so the hit and
    // miss runs of both lookups share the same objects. The slot depends only on the 10000
    // threshold, and count sets the size just on the first call for a slot: after Objects(100000),
    // a call with 50000 would get the 100000 set back. A further size needs a slot of its own.
    LiveObjects& Objects(size_t count)
    {
        static LiveObjects* s_Small = nullptr;
        static LiveObjects* s_Large = nullptr;
        LiveObjects*& slot = count <= 10000 ? s_Small : s_Large;
        if (slot == nullptr)
            slot = new LiveObjects(count);
        return *slot;
    }

    template<bool Hit>
    void BM_InstanceIDLookup_Registry(benchmark::State& state)
    {
        LiveObjects& live = Objects(size_t(state.range(0)));
        const std::vector<int32_t>& ids = Hit ? live.hits : live.misses;
        size_t i = 0;
        for (auto _ : state)
        {
            benchmark::DoNotOptimize(Object::IDToPointer(ids[i]));
            // Wrapping by comparison avoids a division per lookup, which would weigh on a time
            // this short.
            if (++i == ids.size())
                i = 0;
        }
        state.SetItemsProcessed(state.iterations());
    }

    template<bool Hit>
    void BM_InstanceIDLookup_StdUnorderedMap(benchmark::State& state)
    {
        LiveObjects& live = Objects(size_t(state.range(0)));
        const std::vector<int32_t>& ids = Hit ? live.hits : live.misses;
        size_t i = 0;
        for (auto _ : state)
        {
            auto it = live.baseline.find(ids[i]);
            // Reads the stored pointer on a hit, so the map has to deliver an Object* just as the
            // registry does, not merely find the key.
            benchmark::DoNotOptimize(it != live.baseline.end() ? it->second : nullptr);
            if (++i == ids.size())
                i = 0;
        }
        state.SetItemsProcessed(state.iterations());
    }

    // Arg reaches the benchmark as state.range(0) and picks the set in Objects(): 10000 the small
    // one, 100000 the large one. The part of the name before the slash pairs each registry run
    // with its map run.
    BENCHMARK_TEMPLATE(BM_InstanceIDLookup_Registry, true)->Name("InstanceIDLookupHit/Registry")->Arg(10000)->Arg(100000);
    BENCHMARK_TEMPLATE(BM_InstanceIDLookup_StdUnorderedMap, true)->Name("InstanceIDLookupHit/StdUnorderedMap")->Arg(10000)->Arg(100000);
    BENCHMARK_TEMPLATE(BM_InstanceIDLookup_Registry, false)->Name("InstanceIDLookupMiss/Registry")->Arg(10000)->Arg(100000);
    BENCHMARK_TEMPLATE(BM_InstanceIDLookup_StdUnorderedMap, false)->Name("InstanceIDLookupMiss/StdUnorderedMap")->Arg(10000)->Arg(100000);

    // A mix of classes at several depths; half of them are meshes.
    struct MixedObjects
    {
        MixedObjects()
        {
            EnsureObjectSystemInitialized();
            std::mt19937 rng(11);
            for (int i = 0; i < 1024; ++i)
            {
                // The four cases are equally likely, so about 512 of the 1024 objects are a
                // BenchMesh or derive from it. The random order keeps a repeating class pattern
                // out of the timed loops.
                switch (rng() % 4)
                {
                    case 0: objects.push_back(Object::Produce<BenchAsset>()); break;
                    case 1: objects.push_back(Object::Produce<BenchMesh>()); break;
                    case 2: objects.push_back(Object::Produce<BenchSkinnedMesh>()); break;
                    default: objects.push_back(Object::Produce<BenchManager>()); break;
                }
            }
        }
        std::vector<Object*> objects;
    };

    MixedObjects& Mixed()
    {
        // Created on first call rather than as a global, since objects can be produced only once
        // the class registrars have linked themselves during static initialisation and the object
        // system is up.
        static MixedObjects* s_Mixed = new MixedObjects();
        return *s_Mixed;
    }

    void BM_IsDerivedFrom_RangeTest(benchmark::State& state)
    {
        const std::vector<Object*>& objects = Mixed().objects;
        const Zelto::Type* mesh = TypeOf<BenchMesh>();
        for (auto _ : state)
        {
            int count = 0;
            for (Object* object : objects)
                count += object->Is(mesh);
            benchmark::DoNotOptimize(count);
        }
        state.SetItemsProcessed(state.iterations() * objects.size());
    }

    void BM_IsDerivedFrom_TypeRecord(benchmark::State& state)
    {
        const std::vector<Object*>& objects = Mixed().objects;
        // Types are gathered before timing starts, so the loop measures IsDerivedFrom on the type
        // records alone and never touches the objects.
        std::vector<const Zelto::Type*> types;
        for (Object* object : objects)
            types.push_back(object->GetType());
        const Zelto::Type* mesh = TypeOf<BenchMesh>();
        for (auto _ : state)
        {
            int count = 0;
            for (const Zelto::Type* type : types)
                count += type->IsDerivedFrom(mesh);
            benchmark::DoNotOptimize(count);
        }
        state.SetItemsProcessed(state.iterations() * objects.size());
    }

    void BM_IsDerivedFrom_DynamicCast(benchmark::State& state)
    {
        const std::vector<Object*>& objects = Mixed().objects;
        for (auto _ : state)
        {
            int count = 0;
            for (Object* object : objects)
                count += dynamic_cast<BenchMesh*>(object) != nullptr;
            benchmark::DoNotOptimize(count);
        }
        state.SetItemsProcessed(state.iterations() * objects.size());
    }

    BENCHMARK(BM_IsDerivedFrom_RangeTest)->Name("IsDerivedFrom/ObjectRangeTest");
    BENCHMARK(BM_IsDerivedFrom_TypeRecord)->Name("IsDerivedFrom/TypeRecordRangeTest");
    BENCHMARK(BM_IsDerivedFrom_DynamicCast)->Name("IsDerivedFrom/DynamicCast");
}

namespace
{
    // 1k game objects, each with three counting components and a quiet one.
    struct Scene
    {
        Scene()
        {
            EnsureObjectSystemInitialized();
            for (int i = 0; i < 1000; ++i)
            {
                GameObject* g = Object::Produce<GameObject>();
                g->Reset();
                for (int c = 0; c < 4; ++c)
                {
                    // The cast gives both branches of the conditional a common type; pointers to
                    // the two sibling classes would not convert to each other. Index 2 is the
                    // quiet one, so components 0, 1 and 3 count: 3000 of the 4000 in the scene.
                    Zelto::Component* component = c == 2 ? static_cast<Zelto::Component*>(Object::Produce<BenchQuietComponent>())
                                                         : Object::Produce<BenchComponent>();
                    g->AddComponentInternal(component);
                    components.push_back(component);
                }
                gameObjects.push_back(g);
            }
        }
        std::vector<GameObject*> gameObjects;
        std::vector<Zelto::Component*> components;
    };

    Scene& TheScene()
    {
        static Scene* s_Scene = new Scene();
        return *s_Scene;
    }

    void BM_Dispatch_SendMessage(benchmark::State& state)
    {
        Scene& scene = TheScene();
        for (auto _ : state)
        {
            MessageData none;
            // One pass sends 1000 messages, one per game object. The message data stays empty,
            // since OnLayerChanged ignores it.
            for (GameObject* g : scene.gameObjects)
                g->SendMessageAny(kLayerChanged, none);
        }
        state.SetItemsProcessed(state.iterations() * scene.gameObjects.size());
    }

    // The obvious alternative: a virtual call on every component that
    // handles the message, found by a type test.
    void BM_Dispatch_DirectVirtualCall(benchmark::State& state)
    {
        Scene& scene = TheScene();
        for (auto _ : state)
        {
            // One pass makes 4000 casts: 3000 succeed and lead to a call, while the 1000 quiet
            // components give null and are skipped.
            for (Zelto::Component* c : scene.components)
                if (BenchComponent* b = dynamic_cast<BenchComponent*>(c))
                    b->OnLayerChangedDirect();
        }
        // Items are game objects here too, not calls, so the rate reads directly against
        // SendMessageAny.
        state.SetItemsProcessed(state.iterations() * scene.gameObjects.size());
    }

    BENCHMARK(BM_Dispatch_SendMessage)->Name("MessageTo1kGameObjectsOf4Components/SendMessageAny");
    BENCHMARK(BM_Dispatch_DirectVirtualCall)->Name("MessageTo1kGameObjectsOf4Components/DirectVirtualCall");
}
