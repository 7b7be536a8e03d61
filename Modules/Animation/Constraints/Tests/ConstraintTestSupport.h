#pragma once
// Test helpers for constraints: a scene of game objects with transforms
// (placed by local values under an optional parent) that destroys what it
// made, and a one-record run of the constraint job.
#include "Modules/Animation/Constraints/ConstraintJob.h"
#include "Modules/Animation/Constraints/Constraints.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"

#include <cstdint>
#include <vector>

namespace ConstraintTestSupport
{
    class ConstraintScene
    {
    public:
        ConstraintScene();
        ~ConstraintScene();
        ConstraintScene(const ConstraintScene&) = delete;
        ConstraintScene& operator=(const ConstraintScene&) = delete;

        // An active game object with a transform of these local values.
        Transform& Make(const char* name, const Vector3f& position = Vector3f(0, 0, 0),
                        const Quaternionf& rotation = Quaternionf::identity(), const Vector3f& scale = Vector3f(1, 1, 1),
                        Transform* parent = nullptr);
        template<class T>
        T& Add(Transform& transform)
        {
            return *static_cast<T*>(AddConstraint(transform, TypeOf<T>()));
        }
        // Destroys the game object of `transform` (and its subtree) now.
        void Destroy(Transform& transform);

    private:
        Zelto::Component* AddConstraint(Transform& transform, const Zelto::Type* type);
        std::vector<int32_t> m_Objects;
    };

    struct JobOutcome
    {
        math::trsX result;
        uint32_t flags;
    };
    // Runs the job over the one record, on this thread.
    JobOutcome Compute(const ConstraintJob::ConstraintComponentData& record);

    Quaternionf EulerDegrees(float x, float y, float z);
    // Angle between two rotations, degrees (sign of q ignored).
    float AngleBetween(const Quaternionf& a, const Quaternionf& b);
}
