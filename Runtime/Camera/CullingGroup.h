#pragma once
// Culling groups let script code ask the culling system about its own
// objects, given as bounding spheres: which are in view of the target camera
// and in which distance band from a reference point each lies, with an
// event whenever a sphere's state changes.
//
// State byte per sphere: bit 7 visible, bits 0-6 the distance band index.
// Ownership: a group does not own its spheres (the script-facing side does
// and keeps them alive and at least `count` long); it owns its state bytes
// and band thresholds. The manager does not own its groups.
// Thread: main thread; Cull touches only the given range of state bytes.
// Nothing here throws.
#include "Runtime/Camera/CullingParameters.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstddef>
#include <cstdint>

struct CullingGroupEvent
{
    int32_t m_Index;
    uint8_t m_PrevState;
    uint8_t m_ThisState;
};
static_assert(sizeof(CullingGroupEvent) == 8, "the event record is 8 bytes");

class CullingGroup
{
public:
    enum : uint8_t { kVisibleBit = 0x80, kBandMask = 0x7F };
    // Stands in for the script side's event method: the group, the events
    // of one notify call and their count (0 is still reported).
    typedef void (*EventCallback)(CullingGroup& group, const CullingGroupEvent* events, size_t count, void* userData);

    CullingGroup();

    // 0 = no target camera: every camera that culls recomputes the group and
    // none sends it events.
    void SetTargetCamera(int cameraInstanceID) { m_TargetCamera = cameraInstanceID; }
    int GetTargetCamera() const { return m_TargetCamera; }

    // Resets every state and previous state to 0.
    void SetBoundingSpheres(const Vector4f* spheres, uint32_t count);
    void SetDistanceReferencePoint(const Vector3f& point) { m_ReferencePoint = point; }
    // Ascending distances; a sphere's band is how many of them its near
    // surface lies beyond. More than 127 are refused (false): the band must
    // fit the state's seven bits.
    bool SetBoundingDistances(const float* distances, size_t count);
    // When false (the default), a sphere beyond the last band is reported
    // invisible even when it is in view.
    void SetVisibleBeyondLastBand(bool visible) { m_VisibleBeyondLastBand = visible; }
    void SetEventCallback(EventCallback callback, void* userData);

    uint32_t GetSphereCount() const { return m_SphereCount; }
    uint8_t GetState(uint32_t index) const { return m_State[index]; }
    uint8_t GetPreviousState(uint32_t index) const { return m_PrevState[index]; }

    // Recomputes the states of spheres [begin, end): bands, then visibility
    // against the planes of `parameters`, then the beyond-last-band rule.
    void Cull(const CullingParameters& parameters, uint32_t begin, uint32_t end);
    void CalculateDistanceIndices(uint32_t begin, uint32_t end);

    // Sends, first, the changed spheres that are now visible, then every
    // other change; each call records the reported states.
    void NotifyVisible();
    void NotifyInvisible();

private:
    void SendEvents(const CullingGroupEvent* events, size_t count);

    int m_TargetCamera = 0;
    const Vector4f* m_Spheres = nullptr;
    uint32_t m_SphereCount = 0;
    dynamic_array<uint8_t> m_State;
    dynamic_array<uint8_t> m_PrevState;
    Vector3f m_ReferencePoint = Vector3f(0, 0, 0);
    dynamic_array<float> m_BandThresholds;
    bool m_VisibleBeyondLastBand = false;
    EventCallback m_Callback = nullptr;
    void* m_CallbackUserData = nullptr;
};

class CullingGroupManager
{
public:
    CullingGroupManager();
    // Adding twice is a no-op; removing an absent group is a no-op.
    void AddCullingGroup(CullingGroup* group);
    void RemoveCullingGroup(CullingGroup* group);
    size_t GetCullingGroupCount() const { return m_Groups.size(); }

    // Culls every group of this camera (and every group without a target)
    // and then, for the groups targeting this camera, in list order, sends
    // their visible and then their other events.
    void CullAndSendEvents(const CullingParameters& parameters, int cameraInstanceID);

private:
    dynamic_array<CullingGroup*> m_Groups;
};

// The process's manager, made and destroyed with the runtime's start and
// clean-up (null outside); every camera's cull runs its groups. Making it
// when it exists, or destroying it when it does not, does nothing.
CullingGroupManager* GetCullingGroupManager();
void InitializeCullingGroupManager(void* = nullptr);
void CleanupCullingGroupManager(void* = nullptr);
