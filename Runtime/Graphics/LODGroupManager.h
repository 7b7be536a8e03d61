#pragma once
// LODGroupManager: one compact record per LOD group (LODGroupDesc) so that,
// once per camera and frame, every group gets an 8-bit mask of the levels to
// draw and a fade, without touching the groups themselves. Culling drops the
// renderers whose level bits are not in their group's mask; render-node
// preparation turns mask and fade into a per-renderer fade (CalculateLODFade,
// LODData.h) for cross-fading shaders.
//
// Records: record 0 is reserved (all zero) and stands for "in no group".
// Groups take a record with AddLODGroup and give it back with
// RemoveLODGroup; a freed record is zeroed (its mask becomes 0) and reused.
// Every camera's mask and fade arrays keep one entry per record, growing
// with the record array.
//
// Per camera: CalculateLODDataArray keeps a CameraLODData per camera
// instance ID, recomputes its masks at most once per millisecond (a camera
// drawn twice in a row does not advance its animations twice) and returns
// pointers into it, valid until the next call that adds records or deletes
// camera data. GarbageCollectCameraLODData drops cameras that were not
// asked for longer than the cross-fade animation duration.
//
// The global manager (GetLODGroupManager) lives from runtime start-up to
// shutdown; start-up also registers the two transform change systems
// through which moved, turned and scaled groups refresh their records
// (UpdateLODGroupComponents).
//
// Threads: main thread, except the position-and-rotation pass of
// UpdateLODGroupComponents, whose jobs each write only the reference points
// of the groups whose transforms they hold; the main thread waits for them.
// Culling jobs only read the returned arrays.
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Containers/hash_map.h"
#include "Runtime/Graphics/LODData.h"
#include "Runtime/Transform/TransformAccess.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>

class LODGroup;
class Transform;

class LODGroupManager
{
public:
    enum { kMaxLODLevels = 8 };

    // One word per level, read first as a float, otherwise by its bits.
    enum LODFadeBits : uint32_t
    {
        kFadeNone = 0,
        kFadeProgress = 0x80000000u,          // report the position within the level
        kFadeAnimated = 0x80000001u,          // animated cross-fade into the next level
        kFadeAnimatedBothWays = 0x80000003u,  // ... and in from the previous one
    };

    struct LODGroupDesc
    {
        Vector3f worldReferencePoint = Vector3f(0, 0, 0);
        float worldSize = 0.0f;
        float maxDistance = 0.0f;
        uint32_t lodCount = 0;
        float lodDistances[kMaxLODLevels] = {};
        uint32_t fadeData[kMaxLODLevels] = {};   // LODFadeBits or a float's bits
        LODGroup* lodGroup = nullptr;
        uint8_t forceLODMask = 0;
    };

    struct CameraLODData
    {
        explicit CameraLODData(MemLabelId label) : m_LODMasks(label), m_LODFades(label) {}
        int32_t m_CameraID = 0;
        double m_LastUsedTime = 0.0;
        // A camera whose masks were never computed computes them whatever
        // the clock says.
        bool m_Computed = false;
        dynamic_array<uint8_t> m_LODMasks;
        dynamic_array<float> m_LODFades;

        // Fills `out`; true when the masks must be recomputed (more than a
        // millisecond since the last computation).
        bool Extract(LODDataArray& out, double now);
    };

    typedef double (*ClockFunction)();

    explicit LODGroupManager(MemLabelId label);
    ~LODGroupManager();
    LODGroupManager(const LODGroupManager&) = delete;
    LODGroupManager& operator=(const LODGroupManager&) = delete;

    // Applies the transform changes of the groups on the global manager.
    static void UpdateLODGroupComponents();

    // ---- records (used by LODGroup) ----
    // A free record for the group (zeroed, pointing at it); its transform
    // is looked up by the change passes. -1 when the transform already
    // has a group.
    int AddLODGroup(LODGroup& group, const Transform& transform);
    void RemoveLODGroup(int index);
    // Refreshes one record from the group's levels and the given world
    // reference point and size.
    void UpdateLODGroupParameters(int index, const LODGroup& group, const Vector3f& worldReferencePoint, float worldSize);
    // Non-zero: this mask is used as is, without fade.
    void SetForceLODMask(int index, uint8_t mask);

    // ---- per camera ----
    LODDataArray CalculateLODDataArray(int32_t cameraID, const LODParameters& parameters, float deltaTime);
    void CalculateLODMasks(const LODParameters& parameters, float deltaTime, uint8_t* masks, float* fades) const;
    // mask and fade hold the previous frame's values on entry.
    static void CalculateLODMask(const LODGroupDesc& desc, float metric, int startLevel, uint8_t startBit, float fadeStep, uint8_t& mask, float& fade);
    // True when it decided the mask.
    static bool CalculateAnimatedCrossFade(uint32_t fadeData, uint8_t bit, float fadeStep, uint8_t& mask, float& fade);
    void DestroyCameraLODData(int32_t cameraID);
    void GarbageCollectCameraLODData();

    // ---- settings (the quality level sets bias and maximum level) ----
    float GetLODBias() const { return m_LODBias; }
    void SetLODBias(float bias) { m_LODBias = bias; }
    int GetMaximumLODLevel() const { return m_MaximumLODLevel; }
    void SetMaximumLODLevel(int level) { m_MaximumLODLevel = level < 0 ? 0 : (level > kMaxLODLevels - 1 ? kMaxLODLevels - 1 : level); }
    float GetCrossFadeAnimationDuration() const { return m_CrossFadeAnimationDuration; }
    void SetCrossFadeAnimationDuration(float seconds) { m_CrossFadeAnimationDuration = seconds; }

    uint32_t GetManagerIndex() const { return m_ManagerIndex; }
    size_t GetLODGroupCount() const { return m_LODGroups.size(); }
    const LODGroupDesc& GetLODGroupDesc(int index) const { return m_LODGroups[index]; }
    size_t GetCameraLODDataCount() const { return m_CameraLODData.size(); }
    const CameraLODData* FindCameraLODData(int32_t cameraID) const;

    // The seconds-since-start-up clock the per-camera data reads (tests
    // install their own; null restores the engine clock).
    void SetClock(ClockFunction clock);

private:
    struct ChangeJobData;
    static void PositionRotationChangeJob(void* userData, unsigned jobIndex, const TransformAccessReadOnly* nodes, const uint64_t* changed, unsigned count);
    int FindRecordOfTransform(const Transform* transform) const;
    void DeleteCameraLODDataAt(size_t index);
    void UpdateFromTransforms();

    MemLabelId m_Label;
    uint32_t m_ManagerIndex = 0;
    dynamic_array<LODGroupDesc> m_LODGroups;
    float m_LODBias = 1.0f;
    int32_t m_MaximumLODLevel = 0;
    float m_CrossFadeAnimationDuration = 0.5f;
    dynamic_array<CameraLODData*> m_CameraLODData;
    dynamic_array<int32_t> m_FreeRecords;
    // Transform of each group (by address) to its record.
    core::hash_map<uintptr_t, int32_t> m_RecordOfTransform;
    dynamic_array<TransformAccessReadOnly> m_ChangedTransforms;
    ClockFunction m_Clock = nullptr;
};

// The global manager, or null outside the runtime's life.
LODGroupManager& GetLODGroupManager();
LODGroupManager* GetLODGroupManagerPtr();
// How many manager indices have been handed out (the size a camera gives
// its list of LOD data, one entry per manager).
uint32_t GetLODGroupManagerIDPoolSize();
// Runtime start-up and shutdown (registered to run with the others).
void InitializeLODGroupManager();
void CleanupLODGroupManager();
// The two transform change systems groups listen on (-1 while not
// registered): moves and turns refresh the reference point on jobs, scale
// changes refresh the whole record.
int32_t GetLODGroupPositionRotationSystem();
int32_t GetLODGroupScaleSystem();
