/*
 * Decides, for each camera, which detail levels of every group are drawn and how far a fade has
 * progressed. UpdateLODGroupParameters turns a group's screen heights into switching distances and
 * one fade word per level; CalculateLODDataArray later compares those distances with a metric made
 * from the camera's view and settings. Masks and fades are kept between frames because an animated
 * fade continues from its previous values. The index of a record is also its index in the arrays
 * of every camera, so the two must grow together. Transform changes have to be applied through
 * UpdateLODGroupComponents before the masks are calculated, or the metric uses old positions.
 */
#include "Runtime/Graphics/LODGroupManager.h"

#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/Graphics/LODGroup.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Profiler/ProfilerMarker.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Transform/TransformChangeDispatch.h"
#include "Runtime/Transform/TransformHierarchy.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace
{
    LODGroupManager* gLODGroupManager = nullptr;

    // The manager index pool: bit i set while index i is taken; the size is
    // the highest index handed out plus one.
    uint64_t s_ManagerIndicesTaken = 0;
    uint32_t s_ManagerIndexPoolSize = 0;

    TransformChangeSystemHandle s_PositionRotationSystem = -1;
    TransformChangeSystemHandle s_ScaleSystem = -1;

    RegisterRuntimeInitializeAndCleanup s_Registrar([](void*) { InitializeLODGroupManager(); }, [](void*) { CleanupLODGroupManager(); }, 0);

    // Hands out the lowest clear bit. With indices 0 and 2 taken it returns 1, and the pool size
    // stays 3 because index 2 had already raised it.
    uint32_t TakeManagerIndex()
    {
        for (uint32_t i = 0; i < 64; ++i)
            if ((s_ManagerIndicesTaken & (uint64_t(1) << i)) == 0)
            {
                s_ManagerIndicesTaken |= uint64_t(1) << i;
                s_ManagerIndexPoolSize = std::max(s_ManagerIndexPoolSize, i + 1);
                return i;
            }
        return 63;
    }

    // Clears the bit but leaves the pool size alone, so arrays sized by the pool still cover the
    // higher indices in use.
    void ReturnManagerIndex(uint32_t index)
    {
        if (index < 64)
            s_ManagerIndicesTaken &= ~(uint64_t(1) << index);
    }

    // Copies the bits instead of casting the pointer, which would break the aliasing rules. The
    // fade flags all have the sign bit set, so read as floats they are minus zero or tiny negative
    // values and can't be mistaken for a band width, which is above zero.
    float FadeAsFloat(uint32_t bits)
    {
        float value;
        std::memcpy(&value, &bits, sizeof(value));
        return value;
    }

    uint32_t FloatBits(float value)
    {
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof(bits));
        return bits;
    }

    bool IsAnimatedFade(uint32_t bits)
    {
        return bits == LODGroupManager::kFadeAnimated || bits == LODGroupManager::kFadeAnimatedBothWays;
    }

    double EngineClock() { return GetTimeSinceStartup(); }
}

// ---- the fade of one renderer ----------------------------------------------------------------

uint32_t CalculateLODFade(uint8_t rendererMask, uint8_t currentMask, float fade)
{
    // One bit means a single level is drawn, two bits mean two neighbouring levels share the
    // frame. A renderer that belongs to both levels has nothing to fade against and gets a zero
    // word.
    const int bits = std::popcount(unsigned(currentMask));
    uint32_t value = 0;
    uint32_t kind = kLODFadeNone;
    if (bits == 1)
    {
        // Clamped so that an out-of-range fade never wraps the 16 bits.
        value = uint32_t(std::clamp(fade, 0.0f, 1.0f) * 65535.0f);
        // A single level with zero fade packs to 0, the same word as no fade at all.
        kind = fade != 0.0f ? kLODFadeSingle : kLODFadeNone;
    }
    else if (bits == 2 && (currentMask & ~rendererMask) != 0)
    {
        // Never exactly 0 or 1: the shader must tell the two sides apart.
        const float clamped = fade <= 0.5f ? std::clamp(fade, 0.001f, 0.499f) : std::clamp(fade, 0.501f, 0.999f);
        // A fade of 1 is stored as 0.999 * 65535 = 65469, and a fade of exactly 0.5 is pulled down
        // to 0.499.
        value = uint32_t(clamped * 65535.0f);
        // Shifting the renderer's mask down asks whether the other visible level is the finer one.
        // With currentMask 0x03, a renderer of level 1 (0x02) shifts to 0x01, which is set, so it
        // is the coarser side; a renderer of level 0 shifts to 0 and is the finer side.
        kind = (currentMask & (rendererMask >> 1)) != 0 ? kLODFadeCrossFadeCoarser : kLODFadeCrossFadeFiner;
    }
    return (kind << 16) | value;
}

// ---- camera data --------------------------------------------------------------------------------

bool LODGroupManager::CameraLODData::Extract(LODDataArray& out, double now)
{
    // The pointers are filled in before the time check, so a caller also gets usable arrays when
    // nothing is recomputed.
    out.masks = m_LODMasks.data();
    out.fades = m_LODFades.data();
    out.count = m_LODMasks.size();
    // Measured from the last computation, since reuse does not move m_LastUsedTime. Calls at 0,
    // 0.8 and 1.6 ms compute, reuse and compute again. A negative difference, as after a change of
    // clock, also recomputes.
    const double since = now - m_LastUsedTime;
    if (m_Computed && since >= 0.0 && since <= 0.001)
        return false;
    m_LastUsedTime = now;
    m_Computed = true;
    return true;
}

// ---- life -----------------------------------------------------------------------------------------

LODGroupManager::LODGroupManager(MemLabelId label)
    : m_Label(label), m_LODGroups(label), m_CameraLODData(label), m_FreeRecords(label), m_RecordOfTransform(label), m_ChangedTransforms(label)
{
    m_ManagerIndex = TakeManagerIndex();
    // Occupies record 0 before a group can ask for one, so real records start at 1 and the `index
    // <= 0` tests reject both "no group" and -1.
    m_LODGroups.push_back(LODGroupDesc());
}

LODGroupManager::~LODGroupManager()
{
    while (!m_CameraLODData.empty())
        DeleteCameraLODDataAt(m_CameraLODData.size() - 1);
    // Groups still enabled forget their record; they must not reach a
    // manager that is gone.
    for (LODGroupDesc& desc : m_LODGroups)
        desc.lodGroup = nullptr;
    ReturnManagerIndex(m_ManagerIndex);
}

void LODGroupManager::SetClock(ClockFunction clock)
{
    m_Clock = clock;
}

// ---- records ----------------------------------------------------------------------------------------

int LODGroupManager::FindRecordOfTransform(const Transform* transform) const
{
    // The address serves purely as a key and the transform is not read. The result is -1 for a
    // transform without a group, never 0.
    auto it = m_RecordOfTransform.find(reinterpret_cast<uintptr_t>(transform));
    return it != m_RecordOfTransform.end() ? it->second : -1;
}

int LODGroupManager::AddLODGroup(LODGroup& group, const Transform& transform)
{
    // Tested before a record is taken, so a refused group leaves the free list and the camera
    // arrays unchanged.
    if (FindRecordOfTransform(&transform) != -1)
        return -1;
    int index;
    // A reused index already has an entry in every camera's arrays, cleared by RemoveLODGroup;
    // appending is the one case that has to lengthen them.
    if (!m_FreeRecords.empty())
    {
        index = m_FreeRecords.back();
        m_FreeRecords.pop_back();
    }
    else
    {
        index = int(m_LODGroups.size());
        m_LODGroups.push_back(LODGroupDesc());
        // Every camera keeps one mask and one fade per record.
        for (CameraLODData* camera : m_CameraLODData)
        {
            camera->m_LODMasks.push_back(0);
            camera->m_LODFades.push_back(0.0f);
        }
    }
    // lodCount is 0 until UpdateLODGroupParameters runs, so a newly added group is culled rather
    // than drawn with the distances of an earlier one.
    m_LODGroups[index] = LODGroupDesc();
    m_LODGroups[index].lodGroup = &group;
    m_RecordOfTransform.insert(reinterpret_cast<uintptr_t>(&transform), index);
    return index;
}

void LODGroupManager::RemoveLODGroup(int index)
{
    // The null test also stops a second removal of the same index, which would put it on the free
    // list twice and let two groups share a record.
    if (index <= 0 || size_t(index) >= m_LODGroups.size() || m_LODGroups[index].lodGroup == nullptr)
        return;
    // Must come before the record is cleared, since the key is reached through lodGroup. The group
    // has to return the same transform it was added with, or the old entry stays in the map.
    m_RecordOfTransform.erase(reinterpret_cast<uintptr_t>(&m_LODGroups[index].lodGroup->GetTransform()));
    m_LODGroups[index] = LODGroupDesc();
    // A reused record must not inherit a transition.
    for (CameraLODData* camera : m_CameraLODData)
    {
        camera->m_LODMasks[index] = 0;
        camera->m_LODFades[index] = 0.0f;
    }
    m_FreeRecords.push_back(index);
}

void LODGroupManager::SetForceLODMask(int index, uint8_t mask)
{
    // The forced mask survives UpdateLODGroupParameters, which does not write it; it ends when the
    // record is removed or when a mask of 0 is set.
    if (index > 0 && size_t(index) < m_LODGroups.size())
        m_LODGroups[index].forceLODMask = mask;
}

void LODGroupManager::UpdateLODGroupParameters(int index, const LODGroup& group, const Vector3f& point, float size)
{
    if (index <= 0 || size_t(index) >= m_LODGroups.size())
        return;
    LODGroupDesc& desc = m_LODGroups[index];
    desc.worldReferencePoint = point;
    desc.worldSize = size;
    desc.lodGroup = const_cast<LODGroup*>(&group);
    // Rebuilt from zero on each call, otherwise a larger value from earlier levels would keep the
    // group visible too far out.
    desc.maxDistance = 0.0f;
    const int n = std::min(group.GetLODCount(), int(kMaxLODLevels));
    desc.lodCount = uint32_t(n);
    if (n == 0)
        return;

    const bool billboard = group.IsLastLODBillboard();
    const LODGroup::FadeMode mode = group.GetFadeMode();
    // Levels from crossFadeStart on cross-fade and the ones before it report progress. In progress
    // mode with four levels the start is 3, or 2 when the last is a billboard, so that the level
    // before the billboard can blend into it. In the other modes it is 0.
    int crossFadeStart = 0;
    if (mode == LODGroup::kFadeModeProgress)
        crossFadeStart = billboard ? std::max(n - 2, 0) : n - 1;

    for (int i = 0; i < n; ++i)
    {
        const LODGroup::LOD& level = group.GetLOD(i);
        // The distance at which the group covers exactly this share of the view height, before the
        // camera's scale is applied. A size of 2 with heights 0.5 and 0.25 gives 4 and 8.
        desc.lodDistances[i] = size / level.screenRelativeHeight;
        desc.maxDistance = std::max(desc.maxDistance, desc.lodDistances[i]);
        desc.fadeData[i] = kFadeNone;
        if (std::fabs(size) <= 1e-6f)
            continue;
        if (i >= crossFadeStart && mode != LODGroup::kFadeModeNone)
        {
            // Fading out of the last level needs the bit after it: the
            // eighth level can fade into nothing neither way.
            const bool stop = group.GetAnimateCrossFading() ? i >= 7 : i > 6;
            // Index 7 is the last one possible, so the return below skips no later level. The
            // distance and maxDistance are stored by now, and the fade word stays kFadeNone.
            if (stop)
            {
                if (!level.renderers.empty())
                    DebugStringToFileFormatted(kScriptingWarning, __FILE__, __LINE__, group.GetContextInstanceID(),
                                               "Cross-fading from LOD%d to Culled is disabled.", i);
                return;
            }
            if (group.GetAnimateCrossFading())
            {
                // The first cross-fading level has no cross-fading level before it, so it blends
                // with the next one alone; later levels also blend in from the finer side.
                desc.fadeData[i] = i > crossFadeStart ? kFadeAnimatedBothWays : kFadeAnimated;
            }
            else if (level.fadeTransitionWidth > 1e-5f)
            {
                // The transition width is a fraction of the step between this height and the
                // previous one, with the full view height standing before level 0. For size 2,
                // heights 0.5 and 0.25 and width 0.5, the band begins at height 0.375, which is
                // distance 5.33, and ends at 8, so 2.67 is stored.
                const float previousHeight = i == 0 ? 1.0f : group.GetLOD(i - 1).screenRelativeHeight;
                const float bandHeight = level.screenRelativeHeight + level.fadeTransitionWidth * (previousHeight - level.screenRelativeHeight);
                // Held at zero or above because a negative float has the sign bit that marks the
                // fade flags. Zero has the same bits as kFadeNone.
                desc.fadeData[i] = FloatBits(std::max(desc.lodDistances[i] - size / bandHeight, 0.0f));
            }
        }
        else if (i < crossFadeStart && mode == LODGroup::kFadeModeProgress)
        {
            desc.fadeData[i] = kFadeProgress;
        }
    }
}

// ---- transform changes --------------------------------------------------------------------------------

void LODGroupManager::PositionRotationChangeJob(void* userData, unsigned, const TransformAccessReadOnly* nodes, const uint64_t*, unsigned count)
{
    LODGroupManager& manager = *static_cast<LODGroupManager*>(userData);
    for (unsigned n = 0; n < count; ++n)
    {
        const TransformHierarchy& hierarchy = *nodes[n].hierarchy;
        // The change system reports transforms of any kind that moved; those without a group come
        // back as -1 and are skipped.
        const int record = manager.FindRecordOfTransform(hierarchy.transforms[nodes[n].index]);
        if (record <= 0)
            continue;
        LODGroupDesc& desc = manager.m_LODGroups[record];
        if (desc.lodGroup == nullptr)
            continue;
        // The local reference point carried up the hierarchy by each
        // level's scale, rotation and position.
        Vector3f point = desc.lodGroup->GetLocalReferencePoint();
        // Climbs from the node to the root, whose parent index is negative. Scale, then rotation,
        // then position is the order within a level: a local point (1,0,0) under scale 2 and
        // position (5,0,0) becomes (7,0,0).
        for (int32_t i = int32_t(nodes[n].index); i >= 0; i = hierarchy.parentIndices[i])
        {
            const TransformTRS& trs = hierarchy.localTransforms[i];
            point = Vector3f(point.x * trs.s.x, point.y * trs.s.y, point.z * trs.s.z);
            point = RotateVectorByQuat(trs.q, point);
            point = point + Vector3f(trs.t.x, trs.t.y, trs.t.z);
        }
        // Only the point is written. World size and distances don't depend on position or
        // rotation, and scale changes take the other path in UpdateFromTransforms.
        desc.worldReferencePoint = point;
    }
}

void LODGroupManager::UpdateFromTransforms()
{
    TransformChangeDispatch* dispatch = TransformChangeDispatch::gTransformChangeDispatch;
    if (dispatch == nullptr)
        return;
    if (s_PositionRotationSystem != -1)
        dispatch->GetAndClearChangedAsBatchedJobs_Internal(TransformChangeDispatch::SystemBit(s_PositionRotationSystem), &PositionRotationChangeJob, this);
    if (s_ScaleSystem == -1)
        return;
    m_ChangedTransforms.clear();
    dispatch->GetAndClearChangedTransforms(s_ScaleSystem, m_ChangedTransforms);
    // A new scale alters the world size and with it every switching distance, so the group
    // refreshes its whole record here instead of just its reference point.
    for (const TransformAccessReadOnly& access : m_ChangedTransforms)
    {
        const int record = FindRecordOfTransform(access.hierarchy->transforms[access.index]);
        if (record > 0 && m_LODGroups[record].lodGroup != nullptr)
            m_LODGroups[record].lodGroup->UpdateRecord();
    }
    m_ChangedTransforms.clear();
}

void LODGroupManager::UpdateLODGroupComponents()
{
    if (gLODGroupManager != nullptr)
        gLODGroupManager->UpdateFromTransforms();
}

// ---- per camera -------------------------------------------------------------------------------------------

const LODGroupManager::CameraLODData* LODGroupManager::FindCameraLODData(int32_t cameraID) const
{
    for (const CameraLODData* camera : m_CameraLODData)
        if (camera->m_CameraID == cameraID)
            return camera;
    return nullptr;
}

LODDataArray LODGroupManager::CalculateLODDataArray(int32_t cameraID, const LODParameters& parameters, float deltaTime)
{
    CameraLODData* camera = const_cast<CameraLODData*>(FindCameraLODData(cameraID));
    if (camera == nullptr)
    {
        // A new camera starts with mask 0 for each record, which matches no running transition, so
        // groups appear at once on its first frame instead of fading in.
        camera = ZELTO_NEW(CameraLODData, m_Label)(m_Label);
        camera->m_CameraID = cameraID;
        camera->m_LODMasks.resize_initialized(m_LODGroups.size(), 0);
        camera->m_LODFades.resize_initialized(m_LODGroups.size(), 0.0f);
        m_CameraLODData.push_back(camera);
    }
    LODDataArray result;
    const double now = m_Clock != nullptr ? m_Clock() : EngineClock();
    // When Extract declines, the parameters and deltaTime of this call have no effect and the
    // earlier masks are returned.
    if (camera->Extract(result, now))
        CalculateLODMasks(parameters, deltaTime, camera->m_LODMasks.data(), camera->m_LODFades.data());
    return result;
}

void LODGroupManager::CalculateLODMasks(const LODParameters& parameters, float deltaTime, uint8_t* masks, float* fades) const
{
    // The height of the view: at distance 1 for a perspective camera, everywhere for an
    // orthographic one. The angle works out to half the field of view in radians, so 60 degrees
    // gives 2 * tan(30°) = 1.155.
    const float height = parameters.isOrthographic ? 2.0f * parameters.orthoSize
                                                   : 2.0f * std::tan(parameters.fieldOfView / 360.0f * 2.0f * float(M_PI) * 0.5f);
    // A bias above 1 shrinks the metric, so finer levels last longer: with bias 2 each switch
    // happens at twice the distance.
    const float scale = height / m_LODBias;
    fades[0] = 0.0f;
    const int startLevel = m_MaximumLODLevel;
    const uint8_t startBit = uint8_t(1u << std::min(startLevel, 7));
    // The share of a fade covered by this call. 0.1 seconds with a duration of 0.5 gives 0.2; a
    // deltaTime of 0 gives 0, which makes animated fades switch at once.
    const float fadeStep = deltaTime / m_CrossFadeAnimationDuration;
    for (size_t i = 1; i < m_LODGroups.size(); ++i)
    {
        const LODGroupDesc& desc = m_LODGroups[i];
        // Distance does not change the size on screen in an orthographic view, so all groups share
        // one metric there.
        const float metric = parameters.isOrthographic ? scale : scale * Magnitude(parameters.cameraPosition - desc.worldReferencePoint);
        CalculateLODMask(desc, metric, startLevel, startBit, fadeStep, masks[i], fades[i]);
    }
}

void LODGroupManager::CalculateLODMask(const LODGroupDesc& desc, float metric, int startLevel, uint8_t startBit, float fadeStep, uint8_t& mask, float& fade)
{
    // Wins over culling as well, so a forced group is drawn at any distance.
    if (desc.forceLODMask != 0)
    {
        mask = desc.forceLODMask;
        fade = 0.0f;
        return;
    }
    // A group is also culled when all its levels are finer than the finest one allowed, as with
    // two levels and a startLevel of 2.
    if (desc.lodCount <= uint32_t(startLevel) || metric >= desc.maxDistance)
    {
        // Culled; an animated last level first fades out into the bit
        // after it, which no renderer carries.
        if (desc.lodCount != 0 && desc.lodCount <= 7 && IsAnimatedFade(desc.fadeData[desc.lodCount - 1]))
        {
            // The limit of seven levels keeps this bit inside the 8-bit mask. With three levels,
            // last is 0x04 and beyond is 0x08; a step of 0.2 gives mask 0x0C with fade 1, then
            // 0.8, 0.6 and so on until just 0x08 is left.
            const uint8_t beyond = uint8_t(1u << desc.lodCount);
            const uint8_t last = uint8_t(beyond >> 1);
            if (fadeStep <= 0.0f)
            {
                mask = beyond;
                fade = 0.0f;
            }
            else if (mask == last)
            {
                mask = uint8_t(last | beyond);
                fade = 1.0f;
            }
            else if (mask == uint8_t(last | beyond))
            {
                fade -= fadeStep;
                if (fade <= 0.0f)
                {
                    mask = beyond;
                    fade = 0.0f;
                }
            }
            else
            {
                // Reached while the group stays culled and when it arrives from some other state.
                // Keeping the beyond bit instead of 0 lets CalculateAnimatedCrossFade see a
                // coarser neighbour and fade the last level back in when the camera returns.
                mask = beyond;
                fade = 0.0f;
            }
            return;
        }
        mask = 0;
        fade = 0.0f;
        return;
    }

    uint8_t bit = startBit;
    // The first level whose distance exceeds the metric is taken, so distances are expected to
    // rise with the level. With distances 4 and 8, a metric of 5 skips level 0 and selects level
    // 1, mask 0x02.
    for (uint32_t i = uint32_t(startLevel); i < desc.lodCount; ++i, bit = uint8_t(bit << 1))
    {
        // The negated form also skips a distance that is NaN, which a plain `<=` would let
        // through.
        if (!(desc.lodDistances[i] > metric))
            continue;
        const uint32_t bits = desc.fadeData[i];
        const float band = FadeAsFloat(bits);
        if (band > 0.0f)
        {
            // The fade is the remaining share of this level, falling from 1 to 0 across the band.
            // With distance 8, band 2.67 and metric 7, it is 1 / 2.67 = 0.375 and the mask holds
            // levels 1 and 2.
            const float d = desc.lodDistances[i] - metric;
            if (d < band)
            {
                mask = uint8_t(bit | (bit << 1));
                fade = d / band;
            }
            else
            {
                mask = bit;
                fade = 0.0f;
            }
        }
        else if (bits == kFadeProgress)
        {
            mask = bit;
            // Level 0 begins where the group fills the view, which is the distance equal to its
            // world size. For size 2 and a first distance of 4, a metric of 3 gives 0.5; anything
            // closer than 2 is held at 0.
            const float previous = i == 0 ? desc.worldSize : desc.lodDistances[i - 1];
            const float span = desc.lodDistances[i] - previous;
            // A level as wide as nothing has no position within it.
            fade = span > 0.0f ? std::max(metric - previous, 0.0f) / span : 0.0f;
        }
        else if (IsAnimatedFade(bits))
        {
            // False means that no transition between neighbouring levels applies, and the level is
            // switched to directly.
            if (!CalculateAnimatedCrossFade(bits, bit, fadeStep, mask, fade))
            {
                mask = bit;
                fade = 0.0f;
            }
        }
        else
        {
            mask = bit;
            fade = 0.0f;
        }
        return;
    }
    // Reached when the farthest distance belongs to a level finer than startLevel, because
    // maxDistance covers all levels.
    mask = 0;
    fade = 0.0f;
}

// Advances a transition from the previous mask. The fade is the finer level's share in both
// directions: it falls from 1 towards a coarser level and rises from 0 towards a finer one. A
// camera that turns back midway therefore continues smoothly: mask 0x06 at 0.4 on the way to level
// 2 goes up to 0.6 with a step of 0.2 once level 1 is wanted again.
bool LODGroupManager::CalculateAnimatedCrossFade(uint32_t fadeData, uint8_t bit, float fadeStep, uint8_t& mask, float& fade)
{
    if (fadeStep <= 0.0f)
        return false;
    // Bit 1 is set in kFadeAnimatedBothWays alone, which is not stored for level 0. So `finer` is
    // not 0 here, and a culled group with mask 0 isn't taken for one coming from a finer level.
    if ((fadeData & 2u) != 0)
    {
        // Fading in from the finer level.
        const uint8_t finer = uint8_t(bit >> 1);
        if (mask == finer)
        {
            mask = uint8_t(bit | finer);
            fade = 1.0f;
            return true;
        }
        if (mask == uint8_t(bit | finer))
        {
            fade -= fadeStep;
            if (fade <= 0.0f)
            {
                mask = bit;
                fade = 0.0f;
            }
            return true;
        }
    }
    // Shifting 0x80 up would leave 0 in eight bits, and an empty mask would then look like the
    // coarser neighbour.
    if (bit == 0x80)
        return false;
    // Fading in from the coarser level.
    const uint8_t coarser = uint8_t(bit << 1);
    if (mask == coarser)
    {
        mask = uint8_t(bit | coarser);
        fade = 0.0f;
        return true;
    }
    if (mask == uint8_t(bit | coarser))
    {
        fade += fadeStep;
        if (fade >= 1.0f)
        {
            mask = bit;
            fade = 0.0f;
        }
        return true;
    }
    // The mask already shows this level alone, or it came from a level that is not a neighbour,
    // such as a jump from 0 to 3.
    return false;
}

// Fills the gap with the last entry, so the order of cameras is not kept and a loop that deletes
// must look at the same index again. Arrays returned earlier for this camera become invalid.
void LODGroupManager::DeleteCameraLODDataAt(size_t index)
{
    CameraLODData* camera = m_CameraLODData[index];
    m_CameraLODData[index] = m_CameraLODData.back();
    m_CameraLODData.pop_back();
    ZELTO_DELETE(camera, m_Label);
}

void LODGroupManager::DestroyCameraLODData(int32_t cameraID)
{
    for (size_t i = 0; i < m_CameraLODData.size(); ++i)
        if (m_CameraLODData[i]->m_CameraID == cameraID)
        {
            DeleteCameraLODDataAt(i);
            return;
        }
}

void LODGroupManager::GarbageCollectCameraLODData()
{
    const double now = m_Clock != nullptr ? m_Clock() : EngineClock();
    for (size_t i = 0; i < m_CameraLODData.size();)
    {
        // After this much idle time a running fade would have finished anyway, so dropping its
        // state loses no visible transition.
        if (float(now - m_CameraLODData[i]->m_LastUsedTime) > m_CrossFadeAnimationDuration)
            DeleteCameraLODDataAt(i);  // the last entry moved here: look again
        else
            ++i;
    }
}

// ---- the global manager --------------------------------------------------------------------------------

LODGroupManager& GetLODGroupManager()
{
    // Needs a live manager; code that may run before start-up or after cleanup should test
    // GetLODGroupManagerPtr instead.
    return *gLODGroupManager;
}

LODGroupManager* GetLODGroupManagerPtr()
{
    return gLODGroupManager;
}

uint32_t GetLODGroupManagerIDPoolSize()
{
    return s_ManagerIndexPoolSize;
}

void InitializeLODGroupManager()
{
    if (gLODGroupManager != nullptr)
        return;
    gLODGroupManager = ZELTO_NEW(LODGroupManager, kMemRenderer)(kMemRenderer);
    // Registration happens only if the dispatcher already exists. A later call returns at the top
    // while the manager lives, so it does not make up for it.
    if (TransformChangeDispatch* dispatch = TransformChangeDispatch::gTransformChangeDispatch)
    {
        s_PositionRotationSystem = dispatch->RegisterSystem("kSystemLODGroupPositionRotation",
                                                            TransformChangeDispatch::kChangePosition | TransformChangeDispatch::kChangeRotation);
        s_ScaleSystem = dispatch->RegisterSystem("kSystemLODGroupScale", TransformChangeDispatch::kChangeScale);
    }
}

void CleanupLODGroupManager()
{
    // The manager goes first, because its destructor still returns its index to the pool that is
    // reset below.
    if (gLODGroupManager != nullptr)
        ZELTO_DELETE(gLODGroupManager, kMemRenderer);
    gLODGroupManager = nullptr;
    s_ManagerIndicesTaken = 0;
    s_ManagerIndexPoolSize = 0;
    if (TransformChangeDispatch* dispatch = TransformChangeDispatch::gTransformChangeDispatch)
    {
        dispatch->UnregisterSystem(s_ScaleSystem);
        dispatch->UnregisterSystem(s_PositionRotationSystem);
    }
    s_ScaleSystem = -1;
    s_PositionRotationSystem = -1;
}

TransformChangeSystemHandle GetLODGroupPositionRotationSystem() { return s_PositionRotationSystem; }
TransformChangeSystemHandle GetLODGroupScaleSystem() { return s_ScaleSystem; }
