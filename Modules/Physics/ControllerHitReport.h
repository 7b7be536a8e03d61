#pragma once
// The character controllers' hit recorder: the physics kit calls it when a
// controller's sweep touches a shape, another controller or an obstacle,
// and it keeps, for controllers whose game object handles the message
// "OnControllerColliderHit", one record per hit (the collider hit, the
// point narrowed from the kit's double precision, the normal, the motion
// direction and length) for the physics update to deliver. A controller
// without a game object, or whose game object does not handle the message,
// records nothing; obstacle hits are never recorded.
//
// The kit is not part of this library, so nothing calls it here.
// Ownership: the recorder owns its records; colliders are borrowed.
// Threads: the thread the kit reports on (the physics update), one at a time.
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Utilities/dynamic_array.h"

// What the kit reports for every kind of hit.
struct ControllerHit
{
    Zelto::Component* controllerCollider;  // the moving controller's own collider
    double worldPos[3];
    float worldNormal[3];
    float dir[3];
    float length;
};
struct ControllerShapeHit : ControllerHit
{
    void* shapeUserData;  // the touched shape's collider
};
struct ControllersHit : ControllerHit
{
    Zelto::Component* otherCollider;
};
struct ControllerObstacleHit : ControllerHit
{
};

class ControllerHitReport
{
public:
    struct RecordedControllerColliderHit
    {
        Zelto::Component* collider;
        float point[3];
        float normal[3];
        float motionDirection[3];
        float motionLength;
    };

    void onShapeHit(const ControllerShapeHit& hit);
    void onControllerHit(const ControllersHit& hit);
    void onObstacleHit(const ControllerObstacleHit&) {}

    dynamic_array<RecordedControllerColliderHit> recordedHits{kMemPhysics};

private:
    void Record(const ControllerHit& hit, Zelto::Component* hitCollider);
};

// Exists from load, with an empty list.
extern ControllerHitReport gControllerHitReport;
