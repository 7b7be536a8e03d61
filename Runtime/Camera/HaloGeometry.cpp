/*
 * Keeps the halo records and turns each one into the positions, colours and UVs of its triangle
 * strip. Records live in one array in ascending handle order, and the edits look them up by handle
 * with a linear search. WriteHaloVertices fades the colour, picks view-space or camera-facing
 * world-space positions, and fills in the UVs. Both position writers share WriteStrip, so their
 * vertex order agrees with the UV pass, which relies on the same ring table.
 */
#include "Runtime/Camera/HaloGeometry.h"

#include "Runtime/Math/ColorSpaceConversion.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Quaternion.h"

#include <algorithm>
#include <cmath>

int HaloManager::AddHalo(OwnerType owner)
{
    HaloData record;
    // Since records are appended and removal keeps their order, the last handle is the highest.
    // Deleting the last record frees its number: with 1, 2, 3 live, deleting 3 makes the next halo
    // 3 again.
    record.handle = m_Halos.empty() ? 1 : m_Halos.back().handle + 1;
    record.ownerType = owner;
    m_Halos.push_back(record);
    return record.handle;
}

HaloManager::HaloData* HaloManager::Find(int handle)
{
    for (HaloData& halo : m_Halos)
        if (halo.handle == handle)
            return &halo;
    return nullptr;
}

void HaloManager::UpdateHalo(int handle, Transform* transform, ColorRGBA32 color, float size, uint32_t layerMask)
{
    HaloData* halo = Find(handle);
    if (halo == nullptr)
        return;
    // Goes through the setter because a plain assignment would leave the watch on the old
    // transform.
    SetHaloTransform(*halo, transform);
    halo->color = color;
    halo->size = size;
    halo->layerMask = layerMask;
}

void HaloManager::DeleteHalo(int handle)
{
    for (size_t i = 0; i < m_Halos.size(); ++i)
    {
        if (m_Halos[i].handle != handle)
            continue;
        // The watch is dropped while the record still holds its transform and owner kind; after
        // the erase neither could be looked up.
        SetHaloTransform(m_Halos[i], nullptr);
        m_Halos.erase(m_Halos.begin() + i);
        return;
    }
}

void HaloManager::CullHalos(const Vector3f* worldPositions, const Matrix4x4f& view, uint32_t cullingMask,
                            dynamic_array<uint32_t>& visible)
{
    visible.clear();
    for (size_t i = 0; i < m_Halos.size(); ++i)
    {
        HaloData& halo = m_Halos[i];
        halo.worldPosition = worldPositions[i];
        halo.viewPosition = view.MultiplyPoint3(halo.worldPosition);
        // The camera looks down -z, so a halo of size 2 passes at z = -2 and is rejected at z =
        // -1.9.
        if (halo.viewPosition.z <= -halo.size && (halo.layerMask & cullingMask) != 0)
            visible.push_back(uint32_t(i));
    }
}

int GetHaloChunkCount(int visibleCount)
{
    // Rounds up: 64 halos give 1 chunk, 65 give (65 + 63) / 64 = 2.
    return visibleCount <= 0 ? 0 : (visibleCount + kHalosPerChunk - 1) / kHalosPerChunk;
}

int GetHaloChunkVertexCount(int visibleCount, int chunk)
{
    // For 65 halos, chunk 1 holds 65 - 64 = 1 and chunk 2 clamps -63 to 0.
    const int inChunk = std::clamp(visibleCount - chunk * kHalosPerChunk, 0, kHalosPerChunk);
    return inChunk * kHaloVertexCount;
}

ColorRGBA32 ApplyHaloNearFade(ColorRGBA32 color, float viewZ, float size)
{
    // With size 0, any viewZ up to 0 returns here, before the division below.
    if (!(viewZ > -2.0f * size))
        return color;
    const float t = viewZ * -255.0f / size - 255.0f + 0.5f;
    // At viewZ = -1.5 x size, t is 128 and the factor 129, so a byte of 200 becomes 200 * 129 /
    // 256 = 100.
    const int factor = std::clamp(int(std::floor(t)) + 1, 0, 256);
    auto scale = [factor](uint8_t byte) { return uint8_t((int(byte) * factor) >> 8); };
    return ColorRGBA32(scale(color.r), scale(color.g), scale(color.b), scale(color.a));
}

namespace
{
    // Ring points P(a, b) in strip order, between the centre repeats.
    constexpr int kRing[9][2] = {{-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}};

    void WriteStrip(Vector3f* out, const Vector3f& centre, const Vector3f& position, const Vector3f& x,
                    const Vector3f& y, float size)
    {
        // Writes 1 + 9 x 2 + 2 = 21 vertices, with the ring points at indices 2, 4 up to 18.
        int n = 0;
        out[n++] = centre;
        for (const auto& p : kRing)
        {
            out[n++] = centre;
            out[n++] = position + x * (float(p[0]) * size) + y * (float(p[1]) * size);
        }
        out[n++] = centre;
        out[n++] = centre;
    }

    uint8_t ToLinearByte(uint8_t gamma)
    {
        const float linear = std::clamp(GammaToLinearSpace(gamma / 255.0f), 0.0f, 1.0f);
        return uint8_t(linear * 255.0f + 0.5f);
    }
}

void GetHaloVertexPositionsMono(Vector3f* out, const Vector3f& viewPosition, float size, float viewZ)
{
    const Vector3f centre(viewPosition.x, viewPosition.y, viewZ + 0.333f * size);
    WriteStrip(out, centre, viewPosition, Vector3f(1, 0, 0), Vector3f(0, 1, 0), size);
}

void GetHaloVertexPositionsStereo(Vector3f* out, const Vector3f& worldPosition, const Vector3f& cameraPosition,
                                  float size)
{
    Matrix3x3f basis;
    const Vector3f toCamera = cameraPosition - worldPosition;
    if (!LookRotationToMatrix(toCamera, Vector3f(0, 1, 0), &basis)
        && !LookRotationToMatrix(toCamera, Vector3f(1, 0, 0), &basis))
        basis.SetIdentity();
    // The centre is raised towards the camera, as in view space, so a stereo
    // halo has the same shape as a mono one.
    const Vector3f centre = worldPosition + basis.GetColumn(2) * (0.333f * size);
    WriteStrip(out, centre, worldPosition, basis.GetColumn(0), basis.GetColumn(1), size);
}

void WriteHaloVertices(HaloVertex* out, const HaloManager::HaloData& halo, bool stereo,
                       const Vector3f& cameraPosition, bool linearColorSpace)
{
    const float z = halo.viewPosition.z;
    // The fade scales the gamma-space bytes, so it must precede the linear conversion; the curve
    // is not linear and swapping them changes the colours.
    ColorRGBA32 color = ApplyHaloNearFade(halo.color, z, halo.size);
    if (linearColorSpace)
        color = ColorRGBA32(ToLinearByte(color.r), ToLinearByte(color.g), ToLinearByte(color.b), color.a);

    Vector3f positions[kHaloVertexCount];
    if (stereo)
        GetHaloVertexPositionsStereo(positions, halo.worldPosition, cameraPosition, halo.size);
    else
        GetHaloVertexPositionsMono(positions, halo.viewPosition, halo.size, z);

    for (int i = 0; i < kHaloVertexCount; ++i)
    {
        out[i].position = positions[i];
        out[i].color = color;
        out[i].uv = Vector2f(0.5f, 0.5f);
    }
    // Odd vertices 2..18 are the ring points.
    for (int k = 0; k < 9; ++k)
        out[2 + 2 * k].uv = Vector2f((kRing[k][0] + 1) * 0.5f, (kRing[k][1] + 1) * 0.5f);
}
