/*
 * Checks that the recorder starts empty and that hits without a receiver for the message leave no
 * record. The hits go to a local recorder, so the global one that the first test reads stays
 * untouched. Transforms serve as the colliders, which is enough because recording needs only a
 * component that leads to a game object.
 */
#include "Modules/Physics/ControllerHitReport.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Transform/Transform.h"

#include <gtest/gtest.h>

namespace ControllerHitReportTestsFile
{
    ControllerShapeHit ShapeHit(Zelto::Component* controller, Zelto::Component* touched)
    {
        // Value-initialising zeroes the fields not set below.
        ControllerShapeHit hit{};
        hit.controllerCollider = controller;
        // Too fine for a float, whose neighbours near 1e10 are 1024 apart; such a position can
        // only be recorded narrowed.
        hit.worldPos[0] = 1.0e10 + 0.25;
        hit.length = 2.0f;
        hit.shapeUserData = touched;
        return hit;
    }

    TEST(ControllerHitReport, TheGlobalRecorderStartsEmpty)
    {
        EXPECT_TRUE(gControllerHitReport.recordedHits.empty());
    }

    TEST(ControllerHitReport, ControllersThatCannotReceiveTheMessageRecordNothing)
    {
        EnsureObjectSystemInitialized();
        GameObject* mover = CreateGameObject("Mover", "Transform", nullptr);
        GameObject* wall = CreateGameObject("Wall", "Transform", nullptr);
        Zelto::Component* moverCollider = mover->QueryComponent<Transform>();
        Zelto::Component* wallCollider = wall->QueryComponent<Transform>();
        ControllerHitReport report;

        // No controller collider; a game object no component of which
        // handles "OnControllerColliderHit"; an obstacle.
        report.onShapeHit(ShapeHit(nullptr, wallCollider));
        report.onShapeHit(ShapeHit(moverCollider, wallCollider));
        ControllersHit other{};
        other.controllerCollider = moverCollider;
        other.otherCollider = wallCollider;
        report.onControllerHit(other);
        ControllerObstacleHit obstacle{};
        obstacle.controllerCollider = moverCollider;
        // Dropped whatever its collider, since onObstacleHit has an empty body.
        report.onObstacleHit(obstacle);
        EXPECT_TRUE(report.recordedHits.empty());

        DestroyObjectHighLevel_Internal(mover);
        DestroyObjectHighLevel_Internal(wall);
    }
}
