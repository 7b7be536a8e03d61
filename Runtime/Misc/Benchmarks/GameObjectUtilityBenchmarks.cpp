// Destroying a hierarchy of 10,000 objects (5,000 game objects with their
// transforms, four children per node): the main thread's time, with the
// batch-delete thread running the destructors and freeing, against the same
// destruction with both deletion steps on the main thread.
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/Misc/BatchDeleteObjects.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Transform/Transform.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
    GameObject* BuildHierarchy(int gameObjects)
    {
        std::vector<GameObject*> objects;
        objects.reserve(size_t(gameObjects));
        for (int i = 0; i < gameObjects; ++i)
        {
            GameObject* go = CreateGameObject("node", "Transform", nullptr);
            if (i > 0)
                go->QueryComponent<Transform>()->SetParent(objects[size_t(i - 1) / 4]->QueryComponent<Transform>(), kSetParentKeepLocal);
            objects.push_back(go);
        }
        return objects[0];
    }

    void BM_DestroyHierarchy10k(benchmark::State& state)
    {
        EnsureObjectSystemInitialized();
        const bool thread = state.range(0) != 0;
        if (thread)
            InitializeBatchDelete();
        for (auto _ : state)
        {
            state.PauseTiming();
            GameObject* root = BuildHierarchy(5000);
            state.ResumeTiming();
            DestroyObjectHighLevel(root);
        }
        // The deletion thread's backlog is finished after the measured loop.
        CleanupBatchDelete();
        state.SetItemsProcessed(state.iterations() * 10000);
        state.SetLabel(thread ? "BatchDeleteObjects thread" : "main thread only");
    }
    BENCHMARK(BM_DestroyHierarchy10k)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
}
