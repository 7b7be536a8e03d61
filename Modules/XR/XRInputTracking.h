#pragma once
// How scripts hear about XR devices. Three listeners of the input
// subsystem manager:
// - XRInputTracking maps each tracked device onto tracked nodes (eyes,
//   head, hands, controller, tracking reference, hardware tracker) through
//   a fixed node-to-usage table, watches each node's "IsTracked" feature and
//   hands node added / removed and tracking acquired / lost events to the
//   script class InputTracking after every state update;
// - XRInputDevices queues connection changes and hands them to the script
//   class InputDevices after each dynamic update;
// - XRDisconnectedDeviceInfo keeps a copy of the definition of each device
//   that went away, until it connects again.
// A script exception raised by one event is logged and the next event is
// still delivered.
//
// Ownership: each listener is a runtime static (order 0) built at runtime
// initialisation; it subscribes when built and replays the devices already
// registered, so its queue may hold events before the first update. A
// mapping points at the manager's device, which lives until it is
// unregistered (and the listener then drops the mapping).
// Threads: main thread only.
#include "Modules/XR/XRInputSubsystemManager.h"
#include "Runtime/Containers/CoreString.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>

typedef uint32_t ZeltoVRTrackedNodeType;
enum : ZeltoVRTrackedNodeType
{
    kZeltoVRTrackedNodeLeftEye = 0,
    kZeltoVRTrackedNodeRightEye = 1,
    kZeltoVRTrackedNodeCenterEye = 2,
    kZeltoVRTrackedNodeHead = 3,
    kZeltoVRTrackedNodeLeftHand = 4,
    kZeltoVRTrackedNodeRightHand = 5,
    kZeltoVRTrackedNodeGameController = 6,
    kZeltoVRTrackedNodeTrackingReference = 7,
    kZeltoVRTrackedNodeHardwareTracker = 8,
};

// One row of the node table: what a device must be, and the six pose usages
// (position, rotation, velocity, angular velocity, acceleration, angular
// acceleration) that make the node.
struct XRNodeToNameMapping
{
    uint32_t requiredCharacteristics;
    XRInputFeatureUsageId usages[6];
    ZeltoVRTrackedNodeType node;
};

// The 11 rows, built at runtime initialisation; null before and after.
const XRNodeToNameMapping* GetNodeToNameMapping();
constexpr int kNodeToNameMappingCount = 11;

class XRInputTracking : public IXRInputSubsystemListener
{
public:
    enum TrackingStateEventType : int32_t
    {
        kNodeAdded = 0,
        kNodeRemoved = 1,
        kTrackingAcquired = 2,
        kTrackingLost = 3,
    };
    enum Feature
    {
        kPosition = 0,
        kRotation,
        kVelocity,
        kAngularVelocity,
        kAcceleration,
        kAngularAcceleration,
        kTrackingState,
        kIsTracked,
        kFeatureCount
    };
    struct XRNodeToFeatureMapping
    {
        XRNodeToFeatureMapping() : name(kMemVR) {}
        core::string name;
        ZeltoVRTrackedNodeType node = 0;
        uint64_t deviceId = 0;
        const XRInputDevice* device = nullptr;
        uint32_t features[kFeatureCount];
        bool tracked = false;
    };
    struct TrackedNodeStateChange
    {
        TrackingStateEventType eventType;
        ZeltoVRTrackedNodeType node;
        uint64_t uniqueId;
        bool tracked;
    };

    XRInputTracking();

    void OnReset() override {}
    void OnDeviceConnected(const XRInputDevice* device) override;
    void OnDeviceDisconnected(const XRInputDevice* device) override;
    void OnDeviceConfigurationChanged(const XRInputDevice* device) override;
    void OnDeviceStatesUpdated(ZeltoXRInputUpdateType type) override;
    // Hands the queued events to the script side, in order, and empties the queue.
    void FlushTrackingEvents();

    const dynamic_array<XRNodeToFeatureMapping>& GetNodeMappings() const { return m_NodeMappings; }
    const dynamic_array<TrackedNodeStateChange>& GetPendingEvents() const { return m_PendingEvents; }

    static XRInputTracking* GetIfInitialized();

private:
    void Queue(TrackingStateEventType type, ZeltoVRTrackedNodeType node, uint64_t id, bool tracked);

    dynamic_array<XRNodeToFeatureMapping> m_NodeMappings{kMemVR};
    dynamic_array<TrackedNodeStateChange> m_PendingEvents{kMemVR};
};

class XRInputDevices : public IXRInputSubsystemListener
{
public:
    enum ConnectionChange : uint32_t
    {
        kConnected = 0,
        kDisconnected = 1,
        kConfigurationChanged = 2,
    };
    struct DeviceConnectionChange
    {
        uint32_t changeType;
        uint64_t deviceId;
    };

    XRInputDevices();

    void OnReset() override {}
    void OnDeviceConnected(const XRInputDevice* device) override { Queue(kConnected, device); }
    void OnDeviceDisconnected(const XRInputDevice* device) override { Queue(kDisconnected, device); }
    void OnDeviceConfigurationChanged(const XRInputDevice* device) override { Queue(kConfigurationChanged, device); }
    // The dynamic update only.
    void OnDeviceStatesUpdated(ZeltoXRInputUpdateType type) override;
    void FlushConnectionEvents();

    const dynamic_array<DeviceConnectionChange>& GetPendingChanges() const { return m_PendingChanges; }
    static XRInputDevices* GetIfInitialized();

private:
    void Queue(uint32_t change, const XRInputDevice* device);

    dynamic_array<DeviceConnectionChange> m_PendingChanges{kMemVR};
};

class XRDisconnectedDeviceInfo : public IXRInputSubsystemListener
{
public:
    XRDisconnectedDeviceInfo();
    ~XRDisconnectedDeviceInfo() override;

    void OnReset() override {}
    void OnDeviceConnected(const XRInputDevice* device) override;
    void OnDeviceDisconnected(const XRInputDevice* device) override;
    void OnDeviceConfigurationChanged(const XRInputDevice*) override {}
    void OnDeviceStatesUpdated(ZeltoXRInputUpdateType) override {}

    // Owned copies (VR label), in the order the devices went away.
    const dynamic_array<ZeltoXRInputDeviceDefinition*>& GetDisconnectedDevices() const { return m_DisconnectedDevices; }
    static XRDisconnectedDeviceInfo* GetIfInitialized();

private:
    void Forget(uint64_t deviceId);

    dynamic_array<ZeltoXRInputDeviceDefinition*> m_DisconnectedDevices{kMemVR};
};
