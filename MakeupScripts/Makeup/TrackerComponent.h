#pragma once
// Tracker: how the makeup logic sees the native face tracker. It holds the
// face tracker subscribed to the host's frame provider and the current
// tracking snapshot. Once per frame (the game loop's Update) it takes the
// newest snapshot and publishes its status, the face pose in the engine's
// conventions (read from the snapshot when first asked for) and the camera
// image it was computed on; for the rest of the
// frame every reader (generators, controllable objects, the game loop) sees
// that same snapshot.
//
// Conventions of what it publishes:
// - FaceTranslation is the snapshot's translation with x negated;
//   FaceRotation its rotation in degrees with x and y negated (each
//   component times 57.29578 in single precision).
// - Feature points come in the tracker's own axes, nothing negated, in the
//   order of the request, one flat float array per request.
// - The face model's triangle list is reversed (every triangle's winding
//   is the opposite of the tracker's), for the engine's handedness.
//
// Rules a caller may rely on:
// - Re-binding (SetFrameProvider again) releases the previous native
//   tracker, which takes it off its provider and joins its worker thread,
//   before the new one is made: one tracker per component, never a leak.
// - Every (group, index) pair of a request is checked against the feature
//   point table before anything reaches native code; a request with a pair
//   outside the table is refused whole (empty result) and the pair is
//   logged once.
// - The image of a snapshot (Frame) stays valid through the next
//   UpdateData: the component keeps the previous snapshot alive for one
//   more frame and releases it only when the snapshot after it stops being
//   the current one, so a reader holding last frame's image never reads
//   freed memory. A reader that needs an image longer copies it.
//
// Ownership: the component owns the tracker instance and the snapshots; the
// factory and the log outlive it. Main thread only; the native tracker runs
// on its own worker thread behind the factory's instances.
#include "MakeupScripts/Generators/LipAnalysis.h"
#include "MakeupScripts/Generators/TrackerSource.h"
#include "MakeupScripts/Makeup/GameLoop.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::makeup
{
// The two feature point sets of a snapshot.
enum class PointSet
{
    Relative3D, // relative to the face, 3 components
    Image2D,    // in the image, 2 components
};

// One native tracking snapshot, owned by whoever holds it; destroying it
// releases the native snapshot and the image in it. Snapshots are
// independent of the tracker that made them.
class TrackingSnapshot
{
public:
    virtual ~TrackingSnapshot() = default;
    virtual int32_t Status() const = 0;
    virtual Vec3 Translation() const = 0;
    virtual Vec3 RotationRadians() const = 0;
    // The camera image (plane 0's size and a handle), valid while the
    // snapshot lives; nullopt when the snapshot has none.
    virtual std::optional<TrackedFrame> Image() const = 0;
    // The fitted model as the tracker holds it (3 floats per vertex, 3
    // indices per triangle, 2 floats per vertex), into the given vectors
    // (resized, capacity reused).
    virtual void ReadFaceModel(std::vector<float>& vertices, std::vector<int32_t>& triangles,
                               std::vector<float>& texCoords) const = 0;
    // `components` floats of each addressed point, in order, into `out`
    // (room for points.size() * components), in one request. The points
    // were checked by the caller. False when the set is absent.
    virtual bool ReadPoints(PointSet set, std::span<const FeaturePointAddress> points, int components,
                            float* out) const = 0;
};

// A native face tracker subscribed to a frame provider, with its worker
// thread. Destroying it takes it off the provider, stops and joins the
// worker and frees it.
class FaceTrackerInstance
{
public:
    virtual ~FaceTrackerInstance() = default;
    // A new snapshot of the latest finished result; null when none.
    virtual std::unique_ptr<TrackingSnapshot> Get() = 0;
};

class FaceTrackerFactory
{
public:
    virtual ~FaceTrackerFactory() = default;
    // A tracker built from the configuration file and subscribed to the
    // provider at `providerAddress`; null (with a reason) when none is made.
    virtual std::unique_ptr<FaceTrackerInstance> CreateAndSubscribe(std::string_view configFile,
                                                                    int64_t providerAddress, std::string& error) = 0;
};

// The feature point table: groups 2 to 15, indices from 1 to the group's size.
inline constexpr int32_t kFirstFeaturePointGroup = 2;
inline constexpr int32_t kLastFeaturePointGroup = 15;
int32_t FeaturePointGroupSize(int32_t group);
bool IsValidFeaturePoint(FeaturePointAddress point);

class Tracker final : public TrackerPort, public TrackerSource, public LipPointSource
{
public:
    static constexpr std::string_view kDefaultConfigFile = "Tracker/tracker.cfg";
    // 180/pi rounded to single precision.
    static constexpr float kRadiansToDegrees = 57.29578f;
    static constexpr int32_t kStatusOk = 1;

    using Log = std::function<void(std::string_view)>;

    Tracker(FaceTrackerFactory& factory, Log log);
    ~Tracker() override;
    Tracker(const Tracker&) = delete;
    Tracker& operator=(const Tracker&) = delete;

    // TrackerPort (the game loop).
    void SetConfigFile(std::string_view path) override { m_ConfigFile = path; }
    void SetFrameProvider(int64_t address) override;
    std::optional<TrackedFrame> UpdateData() override;

    const std::string& ConfigFile() const { return m_ConfigFile; }
    bool Created() const { return m_Created; }
    bool HasTracker() const { return m_Instance != nullptr; }

    int32_t Status() const { return m_Status; }
    bool IsTrackOk() const override { return m_Status == kStatusOk; }
    uint64_t GetUpdateCount() const override { return m_UpdateCount; }
    bool IsFaceTracked() const override { return IsTrackOk(); }
    // Read from the snapshot at the first ask of a frame: most frames no
    // reader wants the pose, and each read costs the bridge a proxy.
    Vec3 FaceTranslation() const
    {
        ReadPose();
        return m_Translation;
    }
    Vec3 FaceRotation() const
    {
        ReadPose();
        return m_Rotation;
    }
    std::optional<TrackedFrame> Frame() const { return m_Frame; }

    // TrackerSource (the generators): points relative to the face, x, y, z
    // per pair; empty unless the face is tracked and every pair is valid.
    void GetFeaturePoints3DRel(std::span<const FeaturePointAddress> addresses,
                               std::vector<float>& result) const override;
    // Points in the image, x, y per pair; same rules. Also what the
    // lip-gloss filter of the compositing reads (LipPointSource).
    void GetFeaturePoints2D(std::span<const FeaturePointAddress> addresses,
                            std::vector<float>& result) const override;
    // The snapshot's model (whatever its status), the zero record without a
    // snapshot; read once per snapshot, valid until the next UpdateData.
    const FaceModel& GetFaceModel() const override;

private:
    void SetFieldsToDefault();
    void ReadPose() const;
    void ReadPoints(PointSet set, int components, std::span<const FeaturePointAddress> addresses,
                    std::vector<float>& result) const;
    bool CheckPoints(std::span<const FeaturePointAddress> addresses) const;

    FaceTrackerFactory& m_Factory;
    Log m_Log;
    std::string m_ConfigFile{kDefaultConfigFile};
    std::unique_ptr<FaceTrackerInstance> m_Instance;
    bool m_Created = false;
    // The current snapshot, and the one before it, kept until the next
    // UpdateData so last frame's image stays readable.
    std::unique_ptr<TrackingSnapshot> m_Current;
    std::unique_ptr<TrackingSnapshot> m_Previous;

    int32_t m_Status = 0;
    mutable Vec3 m_Translation;
    mutable Vec3 m_Rotation;
    mutable bool m_PoseRead = true; // the defaults stand until a snapshot comes
    std::optional<TrackedFrame> m_Frame;
    uint64_t m_UpdateCount = 0;  // UpdateData calls

    mutable FaceModel m_Model;
    mutable bool m_ModelRead = false;
    // Pairs already reported, so a bad table logs once, not every frame.
    mutable std::vector<FeaturePointAddress> m_Reported;
};
} // namespace tavrin::makeup
