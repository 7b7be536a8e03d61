#include "MakeupScripts/Makeup/TrackerComponent.h"

#include <algorithm>

namespace tavrin::makeup
{
namespace
{
// Points per group of the feature point table; groups 0 and 1 are unused.
constexpr std::array<int32_t, 16> kGroupSizes = {0, 0, 14, 14, 6, 4, 4, 1, 10, 15, 24, 6, 47, 17, 26, 17};
static_assert(kLastFeaturePointGroup + 1 == int32_t(kGroupSizes.size()));
} // namespace

int32_t FeaturePointGroupSize(int32_t group)
{
    if (group < kFirstFeaturePointGroup || group > kLastFeaturePointGroup)
        return 0;
    return kGroupSizes[static_cast<size_t>(group)];
}

bool IsValidFeaturePoint(FeaturePointAddress point)
{
    return point.index >= 1 && point.index <= FeaturePointGroupSize(point.group);
}

Tracker::Tracker(FaceTrackerFactory& factory, Log log) : m_Factory(factory), m_Log(std::move(log)) {}

Tracker::~Tracker()
{
    // Snapshots first: they are independent of the tracker, but nothing of
    // the tracker's should outlive the component in any order.
    m_Current.reset();
    m_Previous.reset();
    m_Instance.reset();
}

void Tracker::SetFrameProvider(int64_t address)
{
    // The old tracker goes before the new one is made: it leaves its
    // provider and its worker is joined, so two trackers never compete for
    // frames and none is left running.
    m_Instance.reset();
    std::string error;
    m_Instance = m_Factory.CreateAndSubscribe(m_ConfigFile, address, error);
    m_Created = true;
    if (!m_Instance && m_Log)
        m_Log("Tracker: no face tracker for the frame provider: " + (error.empty() ? std::string("none made") : error));
}

void Tracker::SetFieldsToDefault()
{
    m_Status = 0;
    m_Translation = {};
    m_Rotation = {};
    m_PoseRead = true;
    m_Frame.reset();
}

std::optional<TrackedFrame> Tracker::UpdateData()
{
    ++m_UpdateCount;
    std::unique_ptr<TrackingSnapshot> next;
    if (m_Instance && m_Created)
        next = m_Instance->Get();
    // The snapshot before the current one is released only now, so the
    // image published last frame stays valid through this call.
    m_Previous = std::move(m_Current);
    m_Current = std::move(next);
    m_ModelRead = false;
    if (!m_Current)
    {
        SetFieldsToDefault();
        return std::nullopt;
    }
    m_Status = m_Current->Status();
    m_PoseRead = false;
    m_Frame = m_Current->Image();
    return m_Frame;
}

void Tracker::ReadPose() const
{
    if (m_PoseRead)
        return;
    m_PoseRead = true;
    if (!m_Current)
        return;
    const Vec3 t = m_Current->Translation();
    m_Translation = {-t.x, t.y, t.z};
    const Vec3 r = m_Current->RotationRadians();
    m_Rotation = {-r.x * kRadiansToDegrees, -r.y * kRadiansToDegrees, r.z * kRadiansToDegrees};
}

bool Tracker::CheckPoints(std::span<const FeaturePointAddress> addresses) const
{
    for (FeaturePointAddress point : addresses)
    {
        if (IsValidFeaturePoint(point))
            continue;
        const bool reported = std::any_of(m_Reported.begin(), m_Reported.end(), [&](FeaturePointAddress seen) {
            return seen.group == point.group && seen.index == point.index;
        });
        if (!reported)
        {
            m_Reported.push_back(point);
            if (m_Log)
                m_Log("Tracker: feature point request refused: no point " + std::to_string(point.group) + "." +
                      std::to_string(point.index));
        }
        return false;
    }
    return true;
}

void Tracker::ReadPoints(PointSet set, int components, std::span<const FeaturePointAddress> addresses,
                         std::vector<float>& result) const
{
    result.clear();
    if (!m_Created || !m_Instance || !m_Current || m_Status != kStatusOk || addresses.empty())
        return;
    if (!CheckPoints(addresses))
        return;
    result.resize(addresses.size() * static_cast<size_t>(components));
    if (!m_Current->ReadPoints(set, addresses, components, result.data()))
        result.clear();
}

void Tracker::GetFeaturePoints3DRel(std::span<const FeaturePointAddress> addresses, std::vector<float>& result) const
{
    ReadPoints(PointSet::Relative3D, 3, addresses, result);
}

void Tracker::GetFeaturePoints2D(std::span<const FeaturePointAddress> addresses, std::vector<float>& result) const
{
    ReadPoints(PointSet::Image2D, 2, addresses, result);
}

const FaceModel& Tracker::GetFaceModel() const
{
    if (m_ModelRead)
        return m_Model;
    m_ModelRead = true;
    if (!m_Instance || !m_Current || !m_Created)
    {
        m_Model.vertexNumber = 0;
        m_Model.triangleNumber = 0;
        m_Model.vertices.clear();
        m_Model.triangles.clear();
        m_Model.texCoords.clear();
        return m_Model;
    }
    m_Current->ReadFaceModel(m_Model.vertices, m_Model.triangles, m_Model.texCoords);
    // Counts from what arrived, so a short array never claims more than it holds.
    m_Model.vertexNumber = static_cast<int32_t>(m_Model.vertices.size() / 3);
    m_Model.triangleNumber = static_cast<int32_t>(m_Model.triangles.size() / 3);
    // The engine's handedness: the whole index list reversed, which also
    // turns every triangle's winding.
    std::reverse(m_Model.triangles.begin(), m_Model.triangles.end());
    return m_Model;
}
} // namespace tavrin::makeup
