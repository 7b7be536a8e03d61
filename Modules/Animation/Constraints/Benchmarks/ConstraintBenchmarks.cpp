// The constraint manager's two costs, each against its peer in the same run:
// - one group of 1,000 records (aim constraints with two sources each, on
//   separate hierarchies) built, computed on the job queue and applied,
//   with 1, 2 and 4 workers against the same group computed on the calling
//   thread with no job queue; "records/ms" is the throughput;
// - the job alone over those 1,000 prebuilt records, with the same worker
//   counts against the calling thread;
// - the dependency keys and groups of 100 and 1,000 constraints (nested
//   eight deep, every fourth reading a plain target, the others the
//   constraint before it) against the plain reading of the rules: a subtree
//   walk per constraint and a linear search per dependency and per group.
#include "Modules/Animation/Constraints/ConstraintManager.h"
#include "Modules/Animation/Constraints/Constraints.h"
#include "Modules/Animation/Constraints/Tests/ConstraintTestSupport.h"
#include "Runtime/Allocator/Benchmarks/EngineBenchmarkMain.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Jobs/JobQueue.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

namespace
{
    using ConstraintTestSupport::ConstraintScene;

    struct GroupScene
    {
        ConstraintScene scene;
        dynamic_array<IConstraint*> constraints;

        explicit GroupScene(int count)
        {
            for (int i = 0; i < count; ++i)
            {
                const float f = float(i);
                Transform& a = scene.Make("A", Vector3f(f, 1, 2));
                Transform& b = scene.Make("B", Vector3f(0, f, 5));
                Transform& driven = scene.Make("Driven", Vector3f(1, 1, f));
                AimConstraint& c = scene.Add<AimConstraint>(driven);
                c.AddSource(ConstraintSource{&a, 1.0f});
                c.AddSource(ConstraintSource{&b, 2.0f});
                constraints.push_back(&c);
            }
        }
    };

    void JobEntry(void* userData, unsigned blockIndex)
    {
        ConstraintJob::ComputeConstraints(static_cast<ConstraintJob::ConstraintJobData*>(userData), blockIndex);
    }

    void RunGroup(benchmark::State& state, int workers)
    {
        const int count = 1000;
        GroupScene scene(count);
        if (workers > 0)
            CreateJobQueue("Bench", "Constraint", workers, false);
        ConstraintManager manager;
        for (auto _ : state)
            manager.EvaluateGroup(scene.constraints);
        if (workers > 0)
            DestroyJobQueue();
        state.SetItemsProcessed(int64_t(state.iterations()) * count);
        state.counters["records/ms"] = benchmark::Counter(double(state.iterations()) * count / 1000.0, benchmark::Counter::kIsRate);
    }

    void BM_ConstraintGroup_OnTheCallingThread(benchmark::State& state) { RunGroup(state, 0); }
    void BM_ConstraintGroup_Workers(benchmark::State& state) { RunGroup(state, int(state.range(0))); }
    // The job alone over the same 1,000 prebuilt records: what the workers
    // share, without the main thread's record building and applying.
    void RunJob(benchmark::State& state, int workers)
    {
        const int count = 1000;
        GroupScene scene(count);
        ConstraintJob::ConstraintJobData data;
        for (IConstraint* c : scene.constraints)
            data.components.emplace_back(static_cast<const AimConstraint&>(*c));
        data.results.resize_initialized(count, math::trsX());
        data.changed.resize_initialized(count, 0u);
        // The ranges follow the queue's worker count: configured once it runs.
        if (workers > 0)
            CreateJobQueue("Bench", "Constraint", workers, false);
        const int ranges = ConfigureBlockRangesWithMinIndicesPerJob(data.ranges, count, 1);
        state.counters["ranges"] = ranges;
        JobFence fence;
        for (auto _ : state)
        {
            ScheduleJobForEachInternal(fence, &JobEntry, &data, ranges, nullptr, kJobPriorityHigh);
            CompleteFenceInternal(fence);
        }
        if (workers > 0)
            DestroyJobQueue();
        state.SetItemsProcessed(int64_t(state.iterations()) * count);
        state.counters["records/ms"] = benchmark::Counter(double(state.iterations()) * count / 1000.0, benchmark::Counter::kIsRate);
    }
    void BM_ConstraintJob_OnTheCallingThread(benchmark::State& state) { RunJob(state, 0); }
    void BM_ConstraintJob_Workers(benchmark::State& state) { RunJob(state, int(state.range(0))); }
    BENCHMARK(BM_ConstraintJob_OnTheCallingThread)->Unit(benchmark::kMicrosecond);
    BENCHMARK(BM_ConstraintJob_Workers)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMicrosecond)->UseRealTime();

    BENCHMARK(BM_ConstraintGroup_OnTheCallingThread)->Unit(benchmark::kMicrosecond);
    BENCHMARK(BM_ConstraintGroup_Workers)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMicrosecond)->UseRealTime();

    struct DependencyScene
    {
        ConstraintScene scene;
        dynamic_array<IConstraint*> constraints;

        explicit DependencyScene(int count)
        {
            Transform& target = scene.Make("Target", Vector3f(1, 2, 3));
            Transform* previous = nullptr;
            Transform* parent = nullptr;
            for (int i = 0; i < count; ++i)
            {
                if (i % 8 == 0)
                    parent = nullptr;
                Transform& t = scene.Make("Node", Vector3f(0, 0, 0), Quaternionf::identity(), Vector3f(1, 1, 1), parent);
                PositionConstraint& c = scene.Add<PositionConstraint>(t);
                c.AddSource(ConstraintSource{i % 4 == 0 || previous == nullptr ? &target : previous, 1.0f});
                constraints.push_back(&c);
                previous = &t;
                parent = &t;
            }
        }
    };

    // The rules read plainly: a subtree walk per item, a linear search for
    // the item of each dependency, a linear search for each item's group.
    __attribute__((noinline)) size_t PlainDependencyGroups(const dynamic_array<IConstraint*>& constraints)
    {
        struct Item
        {
            int key;
            IConstraint* constraint;
        };
        std::vector<Item> items;
        for (IConstraint* c : constraints)
            items.push_back(Item{0, c});
        for (size_t i = items.size(); i-- > 0;)
        {
            int same = 0;
            for (size_t j = i; j < items.size(); ++j)
                same += items[j].constraint->GetGameObjectPtr() == items[i].constraint->GetGameObjectPtr() ? 1 : 0;
            items[i].key = same;
        }
        std::vector<int> subtree(items.size());
        for (size_t i = 0; i < items.size(); ++i)
        {
            ConstraintComponentSet set;
            const GameObject& go = items[i].constraint->GetGameObject();
            GetComponentsInChildren(go, &IsActiveConstraint, set);
            for (Zelto::Component* c : set)
                if (c->GetGameObjectPtr() != &go)
                    ++items[i].key;
            subtree[i] = items[i].key;
        }
        for (size_t i = 0; i < items.size(); ++i)
        {
            ConstraintComponentSet set;
            GetComponentsInConstraintSources(*items[i].constraint, &IsActiveConstraint, set);
            for (Zelto::Component* c : set)
                for (Item& item : items)
                    if (item.constraint == c)
                    {
                        item.key += subtree[i];
                        break;
                    }
        }
        std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.key > b.key; });
        std::vector<std::pair<int, std::vector<IConstraint*>>> groups;
        for (const Item& item : items)
        {
            auto found = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == item.key; });
            if (found == groups.end())
            {
                groups.push_back({item.key, {}});
                found = groups.end() - 1;
            }
            found->second.push_back(item.constraint);
        }
        return groups.size();
    }

    __attribute__((noinline)) size_t ManagerDependencyGroups(const dynamic_array<IConstraint*>& constraints)
    {
        dynamic_array<ConstraintManager::Group> groups;
        ConstraintManager::BuildEvaluationGroups(constraints, groups);
        return groups.size();
    }

    void BM_DependencyKeys_Manager(benchmark::State& state)
    {
        DependencyScene scene(int(state.range(0)));
        for (auto _ : state)
            benchmark::DoNotOptimize(ManagerDependencyGroups(scene.constraints));
        state.SetComplexityN(state.range(0));
    }
    void BM_DependencyKeys_PlainRules(benchmark::State& state)
    {
        DependencyScene scene(int(state.range(0)));
        for (auto _ : state)
            benchmark::DoNotOptimize(PlainDependencyGroups(scene.constraints));
        state.SetComplexityN(state.range(0));
    }
    BENCHMARK(BM_DependencyKeys_Manager)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
    BENCHMARK(BM_DependencyKeys_PlainRules)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
}
