/*
 * Keeps the table of flare sources with their visibility per camera, and turns flare elements into
 * quads. An owner takes a handle from AddFlare, fills the entry through UpdateFlare and gives it
 * back with ReleaseFlare. Each camera's visibility array runs parallel to the table, so one index
 * means the same source in both. The geometry functions touch neither: WriteFlareGeometry works
 * from the header and elements it is handed.
 */
#include "Runtime/Camera/FlareGeometry.h"

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Math/ColorSpaceConversion.h"

#include <algorithm>
#include <cmath>

FlareManager::FlareManager()
    : m_Entries(kMemRenderer), m_Visibility(kMemRenderer),
      m_TransformWatch("s_HierarchySystemFlareTransformReplacement%d", &FlareManager::HandleFlareTransformReplacement)
{
}

void FlareManager::SetFlareTransform(FlareEntry& entry, Transform* transform)
{
    // Follow needs the old transform, so it runs before the entry's pointer is overwritten.
    // Passing null ends the watch.
    m_TransformWatch.Follow(entry.transform, transform, entry.ownerType == kLight);
    entry.transform = transform;
}

void FlareManager::HandleFlareTransformReplacement(const TransformAccess* accesses, uint32_t count)
{
    FlareManager* manager = GetFlareManager();
    if (manager == nullptr)
        return;
    for (uint32_t i = 0; i < count; ++i)
    {
        // No lens-flare component exists: only lights own flares.
        Transform* transform = nullptr;
        const Light* light = TransformReplacementWatch::LightOfReplacedTransform(accesses[i], transform);
        const int handle = light != nullptr ? light->GetFlareHandle() : -1;
        if (handle >= 0 && size_t(handle) < manager->m_Entries.size())
            manager->m_Entries[size_t(handle)].transform = transform;
    }
}

FlareManager::~FlareManager()
{
    // Watched transforms drop their interest first, so a system registered
    // later under the same handle inherits no stale watch.
    for (FlareEntry& entry : m_Entries)
        SetFlareTransform(entry, nullptr);
    while (!m_Visibility.empty())
        RemoveCamera(m_Visibility.begin()->first);
    // The material may already be gone when the object system shut down first.
    if (m_Material != nullptr)
        if (Object* material = Object::IDToPointer(m_MaterialID))
            DestroySingleObject(material);
}

int FlareManager::AddFlare(OwnerType owner)
{
    for (size_t i = 0; i < m_Entries.size(); ++i)
    {
        if (m_Entries[i].used)
            continue;
        m_Entries[i].used = true;
        // The slot still holds the last owner's fade; without this reset the new source could
        // start out visible.
        for (auto& camera : m_Visibility)
            (*camera.second)[i] = 0.0f;
        return int(i);
    }
    FlareEntry entry;
    entry.ownerType = owner;
    m_Entries.push_back(entry);
    // Growing each array with the table keeps their indices in step; Update and RenderFlares skip
    // a camera whose array is shorter than the table.
    for (auto& camera : m_Visibility)
        camera.second->push_back(0.0f);
    return int(m_Entries.size() - 1);
}

void FlareManager::UpdateFlare(int handle, int flareInstanceID, Transform* transform, bool directional,
                               float brightness, const ColorRGBAf& color, float fadeSpeed, uint32_t layerMask,
                               uint32_t ignoredLayerMask)
{
    if (handle < 0 || size_t(handle) >= m_Entries.size())
        return;
    FlareEntry& entry = m_Entries[handle];
    entry.used = true;
    SetFlareTransform(entry, transform);
    entry.flare = flareInstanceID;
    entry.directional = directional;
    entry.brightness = brightness;
    entry.color = color;
    entry.fadeSpeed = fadeSpeed;
    entry.layerMask = layerMask;
    entry.ignoredLayerMask = ignoredLayerMask;
}

void FlareManager::ReleaseFlare(int handle)
{
    if (handle < 0 || size_t(handle) >= m_Entries.size())
        return;
    SetFlareTransform(m_Entries[handle], nullptr);
    // The slot stays in the table, as erasing it would shift the handles of later sources.
    m_Entries[handle].used = false;
}

dynamic_array<float>& FlareManager::GetOrCreateCameraVisibility(int cameraID)
{
    auto it = m_Visibility.find(cameraID);
    if (it != m_Visibility.end())
        return *it->second;
    // Starts at 0 for each entry, so sources fade in for a new camera. The map holds only a
    // pointer, so the returned reference survives later inserts, until RemoveCamera.
    dynamic_array<float>* values = ZELTO_NEW(dynamic_array<float>, kMemRenderer)(m_Entries.size(), 0.0f, kMemRenderer);
    m_Visibility.insert(cameraID, values);
    return *values;
}

dynamic_array<float>* FlareManager::FindCameraVisibility(int cameraID)
{
    auto it = m_Visibility.find(cameraID);
    return it != m_Visibility.end() ? it->second : nullptr;
}

void FlareManager::RemoveCamera(int cameraID)
{
    auto it = m_Visibility.find(cameraID);
    if (it == m_Visibility.end())
        return;
    dynamic_array<float>* values = it->second;
    m_Visibility.erase(it);
    ZELTO_DELETE(values, kMemRenderer);
}

float StepFlareVisibility(float current, float target, float fadeSpeed, float dt)
{
    // With fadeSpeed 3 and dt 0.1 the step is 0.3: fading in goes 0, 0.3, 0.6, 0.9, 1, and fading
    // out drops 0.15 at a time. The clamps sit at 1 and 0, not at the target, so callers should
    // pass one of those two.
    const float step = fadeSpeed * dt;
    if (target > current)
        return std::min(current + step, 1.0f);
    if (target < current)
        return std::max(current - 0.5f * step, 0.0f);
    return current;
}

void GetFlareElementUVs(int layout, int imageIndex, const Vector2f& h, Vector2f& uv0, Vector2f& uv1)
{
    // Rectangle (ulo, vlo)..(uhi, vhi) with v from the top of the texture.
    float ulo, vlo, uhi, vhi;
    if (layout == 0)
    {
        if (imageIndex == 0)
            ulo = h.x, vlo = h.y, uhi = 1.0f - h.x, vhi = 0.5f - h.y;
        else
        {
            const int j = imageIndex - 1, col = j & 1, row = j >> 1;
            ulo = col / 2.0f + h.x, vlo = 0.5f + row / 4.0f + h.y;
            uhi = (col + 1) / 2.0f - h.x, vhi = 0.5f + (row + 1) / 4.0f - h.y;
        }
    }
    else if (layout == 1)
    {
        if (imageIndex == 0)
            ulo = 0.0f, vlo = 0.0f, uhi = 1.0f - h.x, vhi = 0.5f - h.y;
        else if (imageIndex == 1)
            ulo = 0.0f, vlo = 0.5f, uhi = 0.5f - h.x, vhi = 0.75f - h.y;
        else if (imageIndex == 2)
            ulo = 0.0f, vlo = 0.75f, uhi = 0.5f - h.x, vhi = 1.0f - h.y;
        else
        {
            // Images from 3 up fill the lower right quarter, two per row, each 0.25 wide and 0.125
            // high. Image 6 is column 1, row 1: u 0.75 to 1, v 0.625 to 0.75 before the inset.
            const int j = imageIndex - 3, col = j & 1, row = j >> 1;
            ulo = 0.5f + col / 4.0f + h.x, vlo = 0.5f + row / 8.0f + h.y;
            uhi = 0.5f + (col + 1) / 4.0f - h.x, vhi = 0.5f + (row + 1) / 8.0f - h.y;
        }
    }
    else
    {
        // A grid of (L - 1) x (L - 1) cells; a layout below 2 has no cells,
        // so it falls back to one cell over the whole texture.
        const int cells = std::max(layout - 1, 1);
        const float w = 1.0f / float(cells);
        // Images run left to right, then down. Layout 4 has 3 x 3 cells, so image 5 is column 2,
        // row 1: u 2/3 to 1, v 1/3 to 2/3.
        const int col = imageIndex % cells, row = imageIndex / cells;
        ulo = col * w + h.x, vlo = row * w + h.y;
        uhi = (col + 1) * w - h.x, vhi = (row + 1) * w - h.y;
    }
    uv0 = Vector2f(ulo, 1.0f - vlo);
    uv1 = Vector2f(uhi, 1.0f - vhi);
}

void SetupMonoFlareElement(FlareVertex* out, const Vector2f& e, const Vector2f& uv0, const Vector2f& uv1,
                           const ColorRGBA32& color, const Vector3f& c)
{
    // The extent is half of one diagonal of a square and the other diagonal is the same vector
    // turned by 90 degrees, so `e` carries both size and rotation. With e = (-5, -5), out[0] is
    // the corner at +5, +5 and takes the high u and the image's top v.
    out[0] = FlareVertex{Vector3f(c.x - e.x, c.y - e.y, c.z), color, Vector2f(uv1.x, uv0.y)};
    out[1] = FlareVertex{Vector3f(c.x + e.y, c.y - e.x, c.z), color, Vector2f(uv0.x, uv0.y)};
    out[2] = FlareVertex{Vector3f(c.x + e.x, c.y + e.y, c.z), color, Vector2f(uv0.x, uv1.y)};
    out[3] = FlareVertex{Vector3f(c.x - e.y, c.y + e.x, c.z), color, Vector2f(uv1.x, uv1.y)};
}

void WriteFlareIndices(uint16_t* out, int elementCount)
{
    for (int q = 0; q < elementCount; ++q)
    {
        // The last index, 4 * q + 3, fits in 16 bits up to q = 16383; RenderFlares skips flares
        // with more than 16384 elements.
        const uint16_t base = uint16_t(4 * q);
        const uint16_t quad[6] = {base, uint16_t(base + 1), uint16_t(base + 2), base, uint16_t(base + 2),
                                  uint16_t(base + 3)};
        std::copy(quad, quad + 6, out + 6 * q);
    }
}

namespace
{
    ColorRGBA32 ToBytes(const ColorRGBAf& c)
    {
        auto byte = [](float v) { return uint8_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
        return ColorRGBA32(byte(c.r), byte(c.g), byte(c.b), byte(c.a));
    }

    ColorRGBAf Scaled(const ColorRGBAf& c, float k)
    {
        return ColorRGBAf(c.r * k, c.g * k, c.b * k, c.a * k);
    }
}

void WriteFlareGeometry(const FlareRenderHeader& header, const FlareElement* elements, FlareVertex* vertices,
                        uint16_t* indices, bool linearColorSpace)
{
    const int n = header.elementCount;
    if (indices != nullptr && n > 0)
        WriteFlareIndices(indices, n);
    if (vertices == nullptr)
        return;

    // The source in view space: a directional one sits twice the near
    // distance from the camera towards the light.
    const Vector3f p = header.directional
        ? header.view.MultiplyVector3(-header.position * header.twiceNear)
        : header.view.MultiplyPoint3(header.position);
    const float planar = std::sqrt(p.x * p.x + p.y * p.y);
    // Unit direction on screen from the view axis to the source. On the axis there is none, so x
    // stands in and the division by zero is avoided.
    const Vector2f r = planar > 0.00001f ? Vector2f(p.x / planar, p.y / planar) : Vector2f(1, 0);

    float brightness = header.brightness;
    if (header.useFog)
        brightness *= 1.0f - RenderSettings::CalcFogFactor(header.fogDensity, p.z);
    // The brightness already contains the camera's visibility, so this one value drives the fade:
    // its gamma form scales colours, its linear form shrinks zoomed elements.
    const float gammaBrightness = LinearToGammaSpace(brightness);

    for (int q = 0; q < n; ++q)
    {
        const FlareElement& e = elements[q];
        Vector2f uv0, uv1;
        GetFlareElementUVs(header.textureLayout, e.imageIndex, header.halfTexel, uv0, uv1);

        // The size grows with depth, so perspective cancels out and the sprite looks equally large
        // at any distance: size 10 without zoom gives -5 at p.z = -50 and -10 at -100. The
        // negative sign suits the corner order in SetupMonoFlareElement.
        const float a = (e.size * p.z) * (e.zoom ? brightness * 0.01f : 0.01f);
        // An (a, a) extent has length 1.414a, so the factor 1.4 keeps a rotated quad about as
        // large while its diagonal points along `r`.
        const Vector2f extent = e.rotate ? Vector2f(r.x * a * 1.4f, r.y * a * 1.4f) : Vector2f(a, a);

        ColorRGBAf c = e.color;
        if (e.useLightColor)
        {
            c = ColorRGBAf(c.r * header.color.r, c.g * header.color.g, c.b * header.color.b, c.a * header.color.a);
            if (e.fade)
                c = Scaled(c, gammaBrightness);
        }
        else
            c = Scaled(c, gammaBrightness);
        ColorRGBA32 bytes = ToBytes(c);
        if (linearColorSpace)
        {
            // Only the three colour channels are converted; alpha keeps its earlier byte, so the 0
            // here is never used.
            const ColorRGBAf linear(GammaToLinearSpace(bytes.r / 255.0f), GammaToLinearSpace(bytes.g / 255.0f),
                                    GammaToLinearSpace(bytes.b / 255.0f), 0.0f);
            const ColorRGBA32 converted = ToBytes(linear);
            bytes = ColorRGBA32(converted.r, converted.g, converted.b, bytes.a);
        }

        // t = 0 on the source, 1 on the view axis at the source's depth.
        const float t = e.position;
        // Depth stays p.z for each t, so a flare's elements share one plane. With p = (4, 2, -10),
        // t = 0.5 gives (2, 1, -10) and t = 2 gives the mirrored (-4, -2, -10).
        const Vector3f centre(p.x * (1.0f - t), p.y * (1.0f - t), p.z * (1.0f - t) + p.z * t);
        SetupMonoFlareElement(vertices + 4 * q, extent, uv0, uv1, bytes, centre);
    }
}
