// Transforms against the obvious alternatives, in the same run:
// - setting the local position of 10k nodes (100 trees of 100) and collecting
//   the changes for one system, through the worker jobs against the same
//   collection run on the calling thread alone;
// - the world matrix of a depth-8 node from the record's arrays against a
//   naive recursive composition through the components;
// - 1,000 re-parents of four-node subtrees between two trees of 200 nodes
//   (each tree its own record) with SetParent, against relinking the
//   children and clearing and rebuilding both records for every move.
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Transform/Tests/TransformTestSupport.h"
#include "Runtime/Transform/TransformChangeDispatch.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace
{
    // Each tree is rebuilt from its root once its nodes are linked, and only then is one
    // position-change system registered and interested in every node. The registration lasts as
    // long as the object, so one benchmark run leaves no system behind for the next.
    struct Forest
    {
        TransformFactory factory;
        std::vector<Transform*> nodes;
        TransformChangeSystemHandle system = -1;

        Forest(int trees, int perTree)
        {
            for (int t = 0; t < trees; ++t)
            {
                Transform* root = factory.Make();
                nodes.push_back(root);
                Transform* parent = root;
                // With perTree at 100, i = 1, 11, ... 91 each start a chain under the root and
                // every other node hangs from the one before it, giving nine chains of ten and a
                // last one of nine.
                for (int i = 1; i < perTree; ++i)
                {
                    // Chains of ten under the root.
                    Transform* child = factory.MakeChild(i % 10 == 1 ? *root : *parent);
                    nodes.push_back(child);
                    parent = child;
                }
                root->RebuildTransformHierarchy();
            }
            system = TransformChangeDispatch::Get().RegisterSystem("benchmark", TransformChangeDispatch::kChangePosition);
            for (Transform* n : nodes)
                TransformChangeDispatch::Get().SetSystemInterested(n->GetTransformAccess(), system, true);
        }
        // A destructor body runs before the members are destroyed, so the system is unregistered
        // while the factory still exists.
        ~Forest() { TransformChangeDispatch::Get().UnregisterSystem(system); }
    };

    void SetAndCollect(benchmark::State& state, bool threaded)
    {
        // A job queue that already exists is used and left running; the flag records that this
        // call created the job system and so must shut it down at the end.
        const bool ownJobs = threaded && GetJobQueue() == nullptr;
        if (ownJobs)
            JobSystem::CreateJobSystem();
        {
            // The inner scope destroys the forest and the result array before the job system they
            // may have used is torn down below.
            Forest forest(100, 100);
            dynamic_array<TransformAccessReadOnly> changed(kMemTempAlloc);
            float value = 0.0f;
            for (auto _ : state)
            {
                // A new value per pass makes each write differ from the position set in the pass
                // before.
                value += 1.0f;
                for (Transform* n : forest.nodes)
                    n->SetLocalPosition(Vector3f(value, 0, 0));
                const size_t count = TransformChangeDispatch::Get().GetAndClearChangedTransforms(forest.system, changed);
                benchmark::DoNotOptimize(count);
            }
            state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(forest.nodes.size()));
        }
        if (ownJobs)
        {
            JobSystem::ShutdownJobThreads();
            JobSystem::DestroyJobSystem();
        }
    }

    void BM_SetPositionsAndCollect_CallingThread(benchmark::State& state) { SetAndCollect(state, false); }
    void BM_SetPositionsAndCollect_Jobs(benchmark::State& state) { SetAndCollect(state, true); }
    // Wall-clock time is used because the default timer counts the calling thread's CPU time,
    // which would miss work done on the job threads.
    BENCHMARK(BM_SetPositionsAndCollect_CallingThread)->Unit(benchmark::kMicrosecond)->UseRealTime();
    BENCHMARK(BM_SetPositionsAndCollect_Jobs)->Unit(benchmark::kMicrosecond)->UseRealTime();

    // The naive form: recurse to the root through the components, building
    // each level's matrix from its values.
    Matrix4x4f NaiveWorldMatrix(const Transform& t)
    {
        Matrix3x3f r;
        QuaternionToMatrix(t.GetLocalRotation(), r);
        const Vector3f s = t.GetLocalScale();
        const Vector3f p = t.GetLocalPosition();
        Matrix4x4f local;
        for (int c = 0; c < 3; ++c)
        {
            // Scaling column c by s[c] gives rotation times scale, so a point is scaled first,
            // then rotated, then moved by the translation in column 3.
            for (int row = 0; row < 3; ++row)
                local.Get(row, c) = r.Get(row, c) * s[c];
            local.Get(3, c) = 0.0f;
        }
        local.Get(0, 3) = p.x;
        local.Get(1, 3) = p.y;
        local.Get(2, 3) = p.z;
        local.Get(3, 3) = 1.0f;
        // Parents multiply from the left and a node without a parent ends the recursion. For the
        // depth-8 leaf that is nine local matrices and eight products.
        return t.GetParent() != nullptr ? NaiveWorldMatrix(*t.GetParent()) * local : local;
    }

    struct Chain
    {
        TransformFactory factory;
        Transform* leaf = nullptr;
        Chain()
        {
            Transform* root = factory.Make(Vector3f(1, 2, 3), Normalize(Quaternionf(0.1f, 0.2f, 0.3f, 1.0f)), Vector3f(1, 2, 1));
            Transform* parent = root;
            for (int i = 1; i < 9; ++i)  // depth 8 below the root
            {
                Transform* child = factory.Make(Vector3f(0.5f, 0, float(i)), Normalize(Quaternionf(0.0f, 0.1f * i, 0.0f, 1.0f)), Vector3f(1.1f, 1.1f, 1.1f));
                TransformTestAccess::Link(*parent, *child);
                parent = child;
            }
            // One rebuild from the root, after the last link, covers all nine nodes.
            root->RebuildTransformHierarchy();
            leaf = parent;
        }
    };

    void BM_WorldMatrixDepth8_Record(benchmark::State& state)
    {
        Chain chain;
        for (auto _ : state)
            benchmark::DoNotOptimize(chain.leaf->GetLocalToWorldMatrix());
    }
    void BM_WorldMatrixDepth8_NaiveRecursive(benchmark::State& state)
    {
        Chain chain;
        for (auto _ : state)
            benchmark::DoNotOptimize(NaiveWorldMatrix(*chain.leaf));
    }
    BENCHMARK(BM_WorldMatrixDepth8_Record);
    BENCHMARK(BM_WorldMatrixDepth8_NaiveRecursive);
}

namespace
{
    // Two trees of 200 nodes and ten movers (a node with three children)
    // that start under the first root.
    struct TwoRecords
    {
        TransformFactory factory;
        Transform* roots[2];
        std::vector<Transform*> movers;

        TwoRecords()
        {
            for (Transform*& root : roots)
            {
                root = factory.Make();
                for (int i = 1; i < 200; ++i)
                    factory.MakeChild(*root);
            }
            // Each mover brings four nodes, so the first tree starts with 240 nodes and the second
            // with 200.
            for (int m = 0; m < 10; ++m)
            {
                Transform* mover = factory.MakeChild(*roots[0]);
                for (int c = 0; c < 3; ++c)
                    factory.MakeChild(*mover);
                movers.push_back(mover);
            }
            for (Transform* root : roots)
                root->RebuildTransformHierarchy();
        }
    };

    void BM_Reparent1kAcrossRecords_SetParent(benchmark::State& state)
    {
        TwoRecords trees;
        const SetParentOption option = state.range(0) != 0 ? kSetParentKeepWorld : kSetParentKeepLocal;
        // The counter runs on across iterations. Moves 0-9 send the ten movers to roots[1], moves
        // 10-19 send them back to roots[0], and so on, so every move crosses trees. An iteration
        // is 100 such rounds, an even number, and therefore ends with all movers under roots[0]
        // again.
        int move = 0;
        for (auto _ : state)
        {
            for (int i = 0; i < 1000; ++i, ++move)
            {
                Transform* mover = trees.movers[move % 10];
                mover->SetParent(trees.roots[(move / 10 + 1) % 2], option);
            }
        }
        state.SetItemsProcessed(state.iterations() * 1000);
    }
    BENCHMARK(BM_Reparent1kAcrossRecords_SetParent)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

    void BM_Reparent1kAcrossRecords_ClearAndRebuild(benchmark::State& state)
    {
        TwoRecords trees;
        int move = 0;
        for (auto _ : state)
        {
            for (int i = 0; i < 1000; ++i, ++move)
            {
                // Same order of movers and targets as the SetParent benchmark, so both time the
                // same moves.
                Transform* mover = trees.movers[move % 10];
                Transform* to = trees.roots[(move / 10 + 1) % 2];
                Transform* from = mover->GetParent();
                if (from == to)
                    continue;
                // Movers hang directly under a root, so from and to are the two roots. Both are
                // cleared before the child lists are edited by hand, and rebuilt only once the
                // links are final.
                from->ClearTransformHierarchyAndApplyToSerializedData();
                to->ClearTransformHierarchyAndApplyToSerializedData();
                // This must be a reference, since the erase has to change the parent's own list.
                // The find succeeds because from is the mover's current parent; erasing end()
                // would be undefined.
                auto& siblings = TransformTestAccess::Children(*from);
                siblings.erase(std::find(siblings.begin(), siblings.end(), mover));
                TransformTestAccess::Link(*to, *mover);
                // Every single move rebuilds both trees, 440 nodes together, whichever side the
                // movers are on.
                from->RebuildTransformHierarchy();
                to->RebuildTransformHierarchy();
            }
        }
        // Counted per move, as in the SetParent benchmark, so the two item rates compare directly.
        state.SetItemsProcessed(state.iterations() * 1000);
    }
    BENCHMARK(BM_Reparent1kAcrossRecords_ClearAndRebuild)->Unit(benchmark::kMicrosecond);
}
