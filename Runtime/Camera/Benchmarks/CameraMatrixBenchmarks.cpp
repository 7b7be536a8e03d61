// The camera's implicit view and its inverse as a render asks for them
// again and again with nothing moved: the kept matrices (a comparison of
// the transform chain's values) against the obvious computation, the walk
// to the root and the products (or the full inverse) every ask. The depth
// is the camera's: 1 a root, more under parents.
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Tests/CameraTestSupport.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Transform/Transform.h"

#include <benchmark/benchmark.h>

namespace CameraMatrixBenchmarks
{
    // A camera `depth` levels from its root, each level moved and turned.
    struct Rig
    {
        explicit Rig(int depth)
        {
            EnsureObjectSystemInitialized();
            camera = cameras.Make("camera");
            Transform* below = camera->GetGameObject().QueryComponent<Transform>();
            for (int i = 1; i < depth; ++i)
            {
                Transform* parent = cameras.Make("parent")->GetGameObject().QueryComponent<Transform>();
                parent->SetLocalPosition(Vector3f(0.5f, float(i), -0.25f));
                parent->SetLocalRotation(AxisAngleToQuaternion(Normalize(Vector3f(0.2f, 1.0f, 0.1f)), 0.1f * float(i)));
                below->SetParent(parent, kSetParentKeepLocal);
                below = parent;
            }
            transform = camera->GetGameObject().QueryComponent<Transform>();
        }
        cameratestsupport::ScopedCameraEnvironment environment;
        cameratestsupport::CameraMaker cameras;
        Camera* camera = nullptr;
        Transform* transform = nullptr;
    };

    void ViewKept(benchmark::State& state)
    {
        Rig rig(int(state.range(0)));
        for (auto _ : state)
            benchmark::DoNotOptimize(rig.camera->GetWorldToCameraMatrix().GetPtr()[12]);
    }
    BENCHMARK(ViewKept)->Arg(1)->Arg(3)->Arg(6);

    void ViewWalked(benchmark::State& state)
    {
        Rig rig(int(state.range(0)));
        Matrix4x4f flipZ;
        flipZ.SetScale(Vector3f(1.0f, 1.0f, -1.0f));
        for (auto _ : state)
        {
            Matrix4x4f view = flipZ;
            view *= rig.transform->GetWorldToLocalMatrixNoScale();
            benchmark::DoNotOptimize(view.GetPtr()[12]);
        }
    }
    BENCHMARK(ViewWalked)->Arg(1)->Arg(3)->Arg(6);

    void CameraToWorldKept(benchmark::State& state)
    {
        Rig rig(int(state.range(0)));
        for (auto _ : state)
            benchmark::DoNotOptimize(rig.camera->GetCameraToWorldMatrix().GetPtr()[12]);
    }
    BENCHMARK(CameraToWorldKept)->Arg(3);

    void CameraToWorldInverted(benchmark::State& state)
    {
        Rig rig(int(state.range(0)));
        for (auto _ : state)
        {
            Matrix4x4f inverse;
            InvertMatrix4x4_Full(rig.camera->GetWorldToCameraMatrix().GetPtr(), inverse.GetPtr());
            benchmark::DoNotOptimize(inverse.GetPtr()[12]);
        }
    }
    BENCHMARK(CameraToWorldInverted)->Arg(3);
}
