/*
 * Turns device callbacks into queued script events and kept device definitions. On connect, a node
 * table built once decides which nodes a device makes, and the feature indices found then are
 * reused at each state update without another search. Connects and disconnects only add to a
 * queue; OnDeviceStatesUpdated later delivers it, after swapping it into a local array so that
 * scripts can cause new events meanwhile. The listener for disconnected devices has no queue and
 * owns cloned definitions instead. The listeners share no state with one another.
 */
#include "Modules/XR/XRInputTracking.h"

#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/Core/RuntimeStatic.h"
#include "Runtime/Scripting/ScriptingInvokers.h"
#include "Runtime/Strings/StringUtilities.h"

#include <new>

namespace
{
    // Indexed by node type 0 to 3, so the order must follow the enum.
    const char* const kNodeLabels[4] = {"Left Eye", "Right Eye", "Center Eye", "Head"};
    // Same order as the first six values of XRInputTracking::Feature: one index serves both a
    // row's usages and a mapping's features.
    const char* const kPoseSuffixes[6] = {"Position", "Rotation", "Velocity", "AngularVelocity", "Acceleration", "AngularAcceleration"};
    struct Row
    {
        uint32_t required;
        const char* prefix;
        ZeltoVRTrackedNodeType node;
    };
    // A device must have all the bits of a row, so 0x100 alone does not satisfy 0x104. Order
    // matters too: among rows with the same prefix the first match wins, and the 0x20 row stands
    // last to take only devices that no earlier "Device" row has claimed.
    constexpr Row kRows[kNodeToNameMappingCount] = {
        {0x1, "LeftEye", kZeltoVRTrackedNodeLeftEye},
        {0x1, "RightEye", kZeltoVRTrackedNodeRightEye},
        {0x1, "CenterEye", kZeltoVRTrackedNodeCenterEye},
        {0x1, "Device", kZeltoVRTrackedNodeHead},
        {0x2, "Camera", kZeltoVRTrackedNodeCenterEye},
        {0x104, "Device", kZeltoVRTrackedNodeLeftHand},
        {0x204, "Device", kZeltoVRTrackedNodeRightHand},
        {0x40, "Device", kZeltoVRTrackedNodeGameController},
        {0x80, "Device", kZeltoVRTrackedNodeTrackingReference},
        {0x21, "Camera", kZeltoVRTrackedNodeCenterEye},
        {0x20, "Device", kZeltoVRTrackedNodeHardwareTracker},
    };

    struct NodeTable
    {
        XRNodeToNameMapping rows[kNodeToNameMappingCount];
        XRInputFeatureUsageId trackingState{"TrackingState"};
        XRInputFeatureUsageId isTracked{"IsTracked"};
    };
    NodeTable* g_NodeTable = nullptr;

    void InitNodeToNameMapping(void*)
    {
        if (g_NodeTable != nullptr)
            return;
        g_NodeTable = ZELTO_NEW(NodeTable, kMemVR)();
        for (int i = 0; i < kNodeToNameMappingCount; ++i)
        {
            XRNodeToNameMapping& m = g_NodeTable->rows[i];
            m.requiredCharacteristics = kRows[i].required;
            m.node = kRows[i].node;
            // Prefix and suffix are joined into the usage name: "LeftEye" and "Rotation" give
            // "LeftEyeRotation".
            for (int u = 0; u < 6; ++u)
                m.usages[u] = XRInputFeatureUsageId(Format("%s%s", kRows[i].prefix, kPoseSuffixes[u]).c_str());
        }
    }
    void CleanupNodeToNameMapping(void*)
    {
        ZELTO_DELETE(g_NodeTable, kMemVR);
        // Back to null, so that GetNodeToNameMapping answers null again and a later initialisation
        // builds a new table.
        g_NodeTable = nullptr;
    }
    // Registered before the listeners below, so the table exists when they
    // replay the devices already connected.
    RegisterRuntimeInitializeAndCleanup s_NodeToNameMappingRegistrar(&InitNodeToNameMapping, &CleanupNodeToNameMapping, 0);

    // Nothing in this library fills or reads the tracked-object list.
    struct ZeltoVRTrackedObjectInfo;
    class XRInputTrackingFacade
    {
    public:
        dynamic_array<ZeltoVRTrackedObjectInfo*> trackedObjects{kMemVR};
    };

    RuntimeStatic<XRInputTracking> s_XRInputTracking(kMemVR, 16, "XR", "XRInputTracking", 0);
    RuntimeStatic<XRInputDevices> s_XRInputDevices(kMemVR, 16, "XR", "XRInputDevices", 0);
    RuntimeStatic<XRDisconnectedDeviceInfo> s_XRDisconnectedDeviceInfo(kMemVR, 16, "XR", "XRDisconnectedDeviceInfo", 0);
    RuntimeStatic<XRInputTrackingFacade> s_XRInputTrackingFacade(kMemVR, 16, "XR", "XRInputTrackingFacade", 0);

    const NodeTable& Table()
    {
        // A listener built on first use, before runtime initialisation.
        if (g_NodeTable == nullptr)
            InitNodeToNameMapping(nullptr);
        return *g_NodeTable;
    }
}

// Unlike Table, this does not build the table when it is missing.
const XRNodeToNameMapping* GetNodeToNameMapping()
{
    return g_NodeTable != nullptr ? g_NodeTable->rows : nullptr;
}

// ---- tracking ------------------------------------------------------------------------------

XRInputTracking::XRInputTracking()
{
    ConnectExistingDevices();
}

XRInputTracking* XRInputTracking::GetIfInitialized()
{
    return s_XRInputTracking.GetIfInitialized();
}

void XRInputTracking::Queue(TrackingStateEventType type, ZeltoVRTrackedNodeType node, uint64_t id, bool tracked)
{
    m_PendingEvents.push_back(TrackedNodeStateChange{type, node, id, tracked});
}

// Does not look for existing mappings: a second connect without a disconnect between them would
// add the nodes twice. It relies on the manager ignoring an id that is already listed.
void XRInputTracking::OnDeviceConnected(const XRInputDevice* device)
{
    if (device == nullptr || (device->characteristics & kZeltoXRInputDeviceCharacteristicsTrackedDevice) == 0)
        return;
    const NodeTable& table = Table();
    // Rows that share a rotation usage (every "Device" row) make one node:
    // the first the device satisfies.
    dynamic_array<uint32_t> takenRotations(kMemTempAlloc);
    // Example: a tracked device with bits 0x21 whose only rotation usages are DeviceRotation and
    // CameraRotation. The first "Device" row makes the head node, the 0x2 row fails, the 0x21 row
    // makes a center eye node from CameraRotation, and the 0x20 row is skipped because
    // DeviceRotation is taken.
    for (const XRNodeToNameMapping& row : table.rows)
    {
        if ((device->characteristics & row.requiredCharacteristics) != row.requiredCharacteristics)
            continue;
        const XRInputFeatureUsageId& rotation = row.usages[kRotation];
        bool taken = false;
        for (uint32_t id : takenRotations)
            taken = taken || id == rotation.id;
        if (taken)
            continue;
        const uint32_t rotationIndex = device->FindFeatureIndexByUsage(rotation);
        // Rotation is the one feature a node cannot do without; a row that lacks it does not claim
        // the usage. Other features may be missing and then hold kXRInputInvalidIndex.
        if (rotationIndex == kXRInputInvalidIndex)
            continue;
        takenRotations.push_back(rotation.id);

        XRNodeToFeatureMapping mapping;
        // The test also keeps the index inside the four labels. A device named "Visor" gives
        // "Visor - Left Eye" for the left eye but plain "Visor" for a hand.
        mapping.name = row.node <= kZeltoVRTrackedNodeHead ? Format("%s - %s", device->deviceName.c_str(), kNodeLabels[row.node])
                                                           : device->deviceName;
        mapping.node = row.node;
        mapping.deviceId = device->deviceId;
        mapping.device = device;
        for (int u = 0; u < 6; ++u)
            mapping.features[u] = u == kRotation ? rotationIndex : device->FindFeatureIndexByUsage(row.usages[u]);
        mapping.features[kTrackingState] = device->FindFeatureIndexByUsage(table.trackingState);
        mapping.features[kIsTracked] = device->FindFeatureIndexByUsage(table.isTracked);
        // Starts untracked, so a node that is tracked from the outset still gets its acquired
        // event, after the added one.
        mapping.tracked = false;
        m_NodeMappings.push_back(mapping);
        Queue(kNodeAdded, row.node, device->deviceId, false);
    }
}

void XRInputTracking::OnDeviceDisconnected(const XRInputDevice* device)
{
    if (device == nullptr)
        return;
    // Erasing moves the next mapping to position i, so i advances only past mappings that stay.
    for (size_t i = 0; i < m_NodeMappings.size();)
    {
        XRNodeToFeatureMapping& m = m_NodeMappings[i];
        if (m.deviceId != device->deviceId)
        {
            ++i;
            continue;
        }
        if (m.tracked)
            Queue(kTrackingLost, m.node, m.deviceId, true);
        // Queued before the erase, which ends the life of what `m` refers to.
        Queue(kNodeRemoved, m.node, m.deviceId, m.tracked);
        m_NodeMappings.erase(m_NodeMappings.begin() + i);
    }
}

// Feature indices may no longer fit the changed device, so its nodes are rebuilt. Scripts see them
// removed and added again, and tracking starts over as not tracked.
void XRInputTracking::OnDeviceConfigurationChanged(const XRInputDevice* device)
{
    OnDeviceDisconnected(device);
    OnDeviceConnected(device);
}

void XRInputTracking::OnDeviceStatesUpdated(ZeltoXRInputUpdateType)
{
    for (XRNodeToFeatureMapping& m : m_NodeMappings)
    {
        bool now = true;  // a node without the feature counts as tracked
        if (m.features[kIsTracked] != kXRInputInvalidIndex)
        {
            bool value = false;
            // A failed read counts as not tracked.
            now = m.device->TryGetFeatureValue(m.features[kIsTracked], value) && value;
        }
        // Only a change makes an event. A node without the feature is acquired at its first update
        // and stays tracked until its device disconnects.
        if (now != m.tracked)
        {
            Queue(now ? kTrackingAcquired : kTrackingLost, m.node, m.deviceId, now);
            m.tracked = now;
        }
    }
    // After the loop, because a script that causes a connect or disconnect would change
    // m_NodeMappings while it is being walked.
    FlushTrackingEvents();
}

void XRInputTracking::FlushTrackingEvents()
{
    // Taken whole first: a script may cause new events while it runs.
    dynamic_array<TrackedNodeStateChange> events(kMemVR);
    // Events queued from here on land in the emptied member and wait for the next flush.
    events.swap(m_PendingEvents);
    // No exception slot: the invoker logs a script exception itself.
    for (const TrackedNodeStateChange& e : events)
        Scripting::ZeltoEngine::XR::InputTrackingProxy::InvokeTrackingEvent(int32_t(e.eventType), int32_t(e.node), int64_t(e.uniqueId),
                                                                            e.tracked, nullptr);
}

// ---- connection changes --------------------------------------------------------------------------

XRInputDevices::XRInputDevices()
{
    ConnectExistingDevices();
}

XRInputDevices* XRInputDevices::GetIfInitialized()
{
    return s_XRInputDevices.GetIfInitialized();
}

// Keeps the id and not the pointer, since the device may be gone before the queue is delivered.
void XRInputDevices::Queue(uint32_t change, const XRInputDevice* device)
{
    if (device != nullptr)
        m_PendingChanges.push_back(DeviceConnectionChange{change, device->deviceId});
}

void XRInputDevices::OnDeviceStatesUpdated(ZeltoXRInputUpdateType type)
{
    // A change queued before the before-render update waits for the next dynamic one.
    if (type == kZeltoXRInputUpdateTypeDynamic)
        FlushConnectionEvents();
}

void XRInputDevices::FlushConnectionEvents()
{
    dynamic_array<DeviceConnectionChange> changes(kMemVR);
    // Swapped out first for the same reason as the tracking events: a script may queue changes
    // during the loop.
    changes.swap(m_PendingChanges);
    for (const DeviceConnectionChange& c : changes)
        Scripting::ZeltoEngine::XR::InputDevicesProxy::InvokeConnectionEvent(c.deviceId, int32_t(c.changeType), nullptr);
}

// ---- definitions of devices that went away -------------------------------------------------------

XRDisconnectedDeviceInfo::XRDisconnectedDeviceInfo()
{
    ConnectExistingDevices();
}

XRDisconnectedDeviceInfo::~XRDisconnectedDeviceInfo()
{
    for (ZeltoXRInputDeviceDefinition* definition : m_DisconnectedDevices)
        ZELTO_DELETE(definition, kMemVR);
}

XRDisconnectedDeviceInfo* XRDisconnectedDeviceInfo::GetIfInitialized()
{
    return s_XRDisconnectedDeviceInfo.GetIfInitialized();
}

// Stops at the first match, as OnDeviceDisconnected keeps at most one entry per id.
void XRDisconnectedDeviceInfo::Forget(uint64_t deviceId)
{
    for (size_t i = 0; i < m_DisconnectedDevices.size(); ++i)
        if (m_DisconnectedDevices[i]->deviceId == deviceId)
        {
            ZELTO_DELETE(m_DisconnectedDevices[i], kMemVR);
            m_DisconnectedDevices.erase(m_DisconnectedDevices.begin() + i);
            return;
        }
}

void XRDisconnectedDeviceInfo::OnDeviceConnected(const XRInputDevice* device)
{
    if (device != nullptr)
        Forget(device->deviceId);
}

void XRDisconnectedDeviceInfo::OnDeviceDisconnected(const XRInputDevice* device)
{
    if (device == nullptr)
        return;
    // A copy left from an earlier disconnect is dropped first, so the id appears once, at the end
    // of the list.
    Forget(device->deviceId);
    // The clone belongs to this list, which frees it in Forget or in the destructor.
    m_DisconnectedDevices.push_back(device->Clone());
}
