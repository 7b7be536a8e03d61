#pragma once
// ControllableObjects: makes the displayed parts of effects follow the
// tracked face. The effect controller registers an effect's element objects
// when it displays the effect and unregisters them when it hides or removes
// it; every frame (LateUpdate, after the tracker took the frame's snapshot)
// each registered object is shown at its starting position moved by the
// face translation, turned by the face rotation (degrees, the engine's
// Euler order) and mirrored along its local z axis (scale (1, 1, -1)).
// While the face is not tracked every object is parked at
// (-10000, -10000, 0) and deactivated; its rotation and scale stay.
//
// Objects destroyed while registered stay in the list and are skipped.
// Without a tracker (its object was not found) LateUpdate does nothing and
// says so once.
//
// IsOutsideBounds is a query only: LateUpdate places the objects whatever
// it answers (a pose outside the band never kept objects parked).
//
// Ownership: the scene and the tracker outlive the component; it owns its
// two parallel lists. Main thread only.
#include "MakeupScripts/Generators/GeometryTypes.h"
#include "MakeupScripts/Makeup/EffectController.h"

#include <functional>
#include <string_view>
#include <vector>

namespace tavrin::makeup
{
class Tracker;

// The scene operations placing an object needs.
class PoseScene
{
public:
    virtual ~PoseScene() = default;
    // False for an object that is gone (the engine's null test).
    virtual bool IsAlive(SceneObject object) const = 0;
    virtual Vec3 Position(SceneObject object) const = 0;
    virtual void SetPosition(SceneObject object, Vec3 position) = 0;
    virtual void SetRotationEuler(SceneObject object, Vec3 degrees) = 0;
    virtual void SetLocalScale(SceneObject object, Vec3 scale) = 0;
    virtual bool ActiveSelf(SceneObject object) const = 0;
    virtual void SetActive(SceneObject object, bool active) = 0;
};

class ControllableObjects final : public Controllables
{
public:
    static constexpr Vec3 kParkingPosition = {-10000.0f, -10000.0f, 0.0f};
    static constexpr Vec3 kMirrorScale = {1.0f, 1.0f, -1.0f};
    static constexpr double kBandLow = 20.0;
    static constexpr double kBandHigh = 50.0;

    using Log = std::function<void(std::string_view)>;

    ControllableObjects(PoseScene& scene, Log log);

    // Start: the tracker component found by its object's name (null when
    // it was not found).
    void Start(const Tracker* tracker) { m_Tracker = tracker; }
    void LateUpdate();

    void Add(SceneObject object) override;
    void Remove(SceneObject object) override;
    void ResetControllableObjects();

    // Whether the face's yaw (rotation.y, degrees) lies outside the band
    // [20, 50] degrees around the direction of the face seen from the
    // camera (atan2(x, z), brought to degrees so both terms are alike).
    static bool IsOutsideBounds(Vec3 translation, Vec3 rotation);

    const std::vector<SceneObject>& Objects() const { return m_Objects; }
    const std::vector<Vec3>& StartingPositions() const { return m_StartingPositions; }

private:
    PoseScene& m_Scene;
    Log m_Log;
    const Tracker* m_Tracker = nullptr;
    bool m_ReportedNoTracker = false;
    std::vector<SceneObject> m_Objects;
    std::vector<Vec3> m_StartingPositions; // parallel to m_Objects
};
} // namespace tavrin::makeup
