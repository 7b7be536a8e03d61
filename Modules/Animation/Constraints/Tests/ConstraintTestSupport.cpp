#include "Modules/Animation/Constraints/Tests/ConstraintTestSupport.h"

#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/Misc/GameObjectUtility.h"

#include <algorithm>
#include <cmath>

namespace ConstraintTestSupport
{
    ConstraintScene::ConstraintScene()
    {
        EnsureObjectSystemInitialized();
    }

    ConstraintScene::~ConstraintScene()
    {
        // Children first, so no clean-up walks a freed parent.
        for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it)
            if (Object* object = Object::IDToPointer(*it))
                DestroyObjectHighLevel_Internal(object);
    }

    Transform& ConstraintScene::Make(const char* name, const Vector3f& position, const Quaternionf& rotation, const Vector3f& scale,
                                     Transform* parent)
    {
        GameObject* go = CreateGameObject(name, "Transform", nullptr);
        m_Objects.push_back(go->GetInstanceID());
        Transform& t = *go->QueryComponent<Transform>();
        if (parent != nullptr)
            t.SetParent(parent, kSetParentKeepLocal);
        t.SetLocalPosition(position);
        t.SetLocalRotation(rotation);
        t.SetLocalScale(scale);
        return t;
    }

    Zelto::Component* ConstraintScene::AddConstraint(Transform& transform, const Zelto::Type* type)
    {
        return AddComponent(transform.GetGameObject(), type);
    }

    void ConstraintScene::Destroy(Transform& transform)
    {
        DestroyObjectHighLevel_Internal(transform.GetGameObjectPtr());
    }

    JobOutcome Compute(const ConstraintJob::ConstraintComponentData& record)
    {
        ConstraintJob::ConstraintJobData data;
        data.components.push_back(record);
        data.results.resize_initialized(1, math::trsX());
        data.changed.resize_initialized(1, 0u);
        const int ranges = ConfigureBlockRangesWithMinIndicesPerJob(data.ranges, 1, 1);
        for (int r = 0; r < ranges; ++r)
            ConstraintJob::ComputeConstraints(&data, unsigned(r));
        return JobOutcome{data.results[0], data.changed[0]};
    }

    Quaternionf EulerDegrees(float x, float y, float z)
    {
        const float k = 3.14159265f / 180.0f;
        return EulerToQuaternion(Vector3f(x * k, y * k, z * k), math::kOrderZXY);
    }

    float AngleBetween(const Quaternionf& a, const Quaternionf& b)
    {
        // The relative rotation's half angle from its vector part, which
        // stays precise for small angles where acos of a dot product does not.
        const Quaternionf r = Conjugate(a) * b;
        const double v = std::sqrt(double(r.x) * r.x + double(r.y) * r.y + double(r.z) * r.z);
        return float(2.0 * std::atan2(v, std::fabs(double(r.w))) * 180.0 / 3.141592653589793);
    }
}
