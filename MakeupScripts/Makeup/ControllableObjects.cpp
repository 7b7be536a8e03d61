/*
 * Keeps a list of scene objects and, on each LateUpdate, either poses the live ones from the
 * tracker or parks and deactivates them. Add records where an object stands before the face has
 * moved it, and LateUpdate adds the face translation to that record. The two lists are matched by
 * index alone, so they must grow and shrink together.
 */
#include "MakeupScripts/Makeup/ControllableObjects.h"

#include "MakeupScripts/Makeup/TrackerComponent.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tavrin::makeup
{
ControllableObjects::ControllableObjects(PoseScene& scene, Log log) : m_Scene(scene), m_Log(std::move(log)) {}

void ControllableObjects::Add(SceneObject object)
{
    // A repeated Add changes nothing: the recorded start stays the first one, not a position the
    // face has already moved.
    if (std::find(m_Objects.begin(), m_Objects.end(), object) != m_Objects.end())
        return;
    m_Objects.push_back(object);
    // A dead object still gets an entry, a zero vector, so the indices of both lists keep
    // matching.
    m_StartingPositions.push_back(m_Scene.IsAlive(object) ? m_Scene.Position(object) : Vec3{});
}

void ControllableObjects::Remove(SceneObject object)
{
    auto found = std::find(m_Objects.begin(), m_Objects.end(), object);
    if (found == m_Objects.end())
        return;
    const auto k = found - m_Objects.begin();
    m_Objects.erase(found);
    m_StartingPositions.erase(m_StartingPositions.begin() + k);
}

void ControllableObjects::ResetControllableObjects()
{
    for (SceneObject object : m_Objects)
        if (m_Scene.IsAlive(object))
            m_Scene.SetPosition(object, kParkingPosition);
}

bool ControllableObjects::IsOutsideBounds(Vec3 translation, Vec3 rotation)
{
    // With x = 1 and z = 1 the direction is 45 degrees: a yaw of 75 gives v = 30, inside the band,
    // and a yaw of 50 gives v = 5, outside.
    const double directionDegrees =
        std::atan2(static_cast<double>(translation.x), static_cast<double>(translation.z)) * (180.0 / std::numbers::pi);
    const float v = static_cast<float>(std::fabs(static_cast<double>(rotation.y) - directionDegrees));
    return v < kBandLow || v > kBandHigh;
}

void ControllableObjects::LateUpdate()
{
    if (!m_Tracker)
    {
        if (!m_ReportedNoTracker && m_Log)
            m_Log("ControllableObjects: no tracker component; objects are not placed");
        m_ReportedNoTracker = true;
        return;
    }
    const bool ok = m_Tracker->IsTrackOk();
    if (!ok)
        ResetControllableObjects();
    // The pose is read only when there is an object to place: each read
    // costs the tracker's bridge a script object.
    const bool place = ok && !m_Objects.empty();
    const Vec3 t = place ? m_Tracker->FaceTranslation() : Vec3{};
    const Vec3 r = place ? m_Tracker->FaceRotation() : Vec3{};
    for (size_t k = 0; k < m_Objects.size(); ++k)
    {
        const SceneObject object = m_Objects[k];
        if (!m_Scene.IsAlive(object))
            continue;
        // The flag is written only when it differs, so a steady state makes no engine call here.
        if (m_Scene.ActiveSelf(object) != ok)
            m_Scene.SetActive(object, ok);
        if (!ok)
            continue;
        m_Scene.SetRotationEuler(object, r);
        m_Scene.SetPosition(object, m_StartingPositions[k] + t);
        m_Scene.SetLocalScale(object, kMirrorScale);
    }
}
} // namespace tavrin::makeup
