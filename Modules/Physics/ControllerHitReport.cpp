/*
 * Turns each shape or controller hit into an entry in recordedHits through the shared Record,
 * which first drops hits whose message would have no receiver. Nothing here empties the list.
 */
#include "Modules/Physics/ControllerHitReport.h"

#include "Runtime/BaseClasses/MessageIdentifier.h"

// A constant-initialised list: no allocation until the first hit.
ControllerHitReport gControllerHitReport;

void ControllerHitReport::onShapeHit(const ControllerShapeHit& hit)
{
    // The user data must have been stored as a Zelto::Component*, because a cast from void* checks
    // nothing.
    Record(hit, static_cast<Zelto::Component*>(hit.shapeUserData));
}

void ControllerHitReport::onControllerHit(const ControllersHit& hit)
{
    Record(hit, hit.otherCollider);
}

void ControllerHitReport::Record(const ControllerHit& hit, Zelto::Component* hitCollider)
{
    if (hit.controllerCollider == nullptr)
        return;
    GameObject* gameObject = hit.controllerCollider->GetGameObjectPtr();
    // Looked up once, on the first hit with a controller collider, and the result is reused
    // afterwards.
    static const MessageIdentifier* s_Message = MessageIdentifier::Find("OnControllerColliderHit");
    if (gameObject == nullptr || s_Message == nullptr || !gameObject->WillHandleMessage(*s_Message))
        return;
    RecordedControllerColliderHit record;
    record.collider = hitCollider;
    for (int i = 0; i < 3; ++i)
    {
        record.point[i] = float(hit.worldPos[i]);
        record.normal[i] = hit.worldNormal[i];
        record.motionDirection[i] = hit.dir[i];
    }
    record.motionLength = hit.length;
    recordedHits.push_back(record);
}
