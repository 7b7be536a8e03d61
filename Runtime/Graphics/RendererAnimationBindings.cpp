/*
 * Reads and writes live renderers through bound curves, each a target plus an attribute whose
 * meaning depends on the binding that made it. A material reference uses the attribute as a plain
 * slot number. A shader property packs kind and component into the top four bits, and BindValue
 * must replace the name hash below them with a name index before any value is read or written.
 * Reads may fall back to the materials, while writes go to the renderer's property sheet.
 */
#include "Runtime/Graphics/RendererAnimationBindings.h"

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Graphics/Renderer.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

namespace
{
    using namespace RendererAnimationBindingAttribute;

    // Bits 31-30: 0 vector component, 1 colour component, 2 float.
    uint32_t KindOf(uint32_t attribute) { return attribute >> 30; }
    int ComponentOf(uint32_t attribute) { return int((attribute >> kComponentShift) & 3u); }
    // Valid only for a bound attribute: the low 28 bits are taken as a name index, so an attribute
    // fresh from path parsing would select by its hash instead.
    ZezadoDad::FastPropertyName NameOf(uint32_t attribute) { return ZezadoDad::FastPropertyName(int32_t(attribute & kPropertyMask)); }

    float GetReceiveShadows(void* object) { return static_cast<Renderer*>(object)->GetReceiveShadows() ? 1.0f : 0.0f; }
    void SetReceiveShadows(void* object, float value)
    {
        Renderer* renderer = static_cast<Renderer*>(object);
        // Starting from zero flags leaves just the threshold result in the one bit tested below.
        const uint32_t flags = SetReceiveShadowsValue(0, value);
        renderer->SetReceiveShadows((flags & RendererFlags::kReceiveShadows) != 0);
    }
    float GetSortingOrder(void* object) { return float(static_cast<Renderer*>(object)->GetSortingOrder()); }
    void SetSortingOrder(void* object, float value) { static_cast<Renderer*>(object)->SetSortingOrder(SortingOrderFromValue(value)); }
}

int RendererAnimationBinding::GetPPtrValue(const RendererBoundCurve& curve) const
{
    // Both sides are widened to 64 bits so that a huge unsigned attribute stays huge; 0xFFFFFFFF
    // cast to int would be -1 and pass as below the count.
    if (curve.target == nullptr || int64_t(curve.attribute) >= int64_t(curve.target->GetMaterialCount()))
        return 0;
    return curve.target->GetMaterial(int(curve.attribute)).GetInstanceID();
}

void RendererAnimationBinding::SetPPtrValue(const RendererBoundCurve& curve, int instanceID) const
{
    if (curve.target == nullptr || int64_t(curve.attribute) >= int64_t(curve.target->GetMaterialCount()))
        return;
    curve.target->SetMaterial(PPtr<Material>::FromInstanceID(instanceID), int(curve.attribute));
}

bool RendererMaterialAnimationBinding::BindValue(uint32_t attribute, Renderer& target, RendererBoundCurve& out) const
{
    ZezadoDad::FastPropertyName name;
    name.InitBy28BitHash(attribute & kPropertyMask);
    if (!name.IsValid())
        return false;
    // Only the low 28 bits change: a green colour component whose name has index 12 becomes
    // 0x5000000C.
    out.attribute = (attribute & ~uint32_t(kPropertyMask)) | (uint32_t(name.index) & kPropertyMask);
    out.target = &target;
    return true;
}

float RendererMaterialAnimationBinding::GetFloatValue(const RendererBoundCurve& curve) const
{
    if (curve.target == nullptr)
        return 0.0f;
    const ZezadoDad::FastPropertyName name = NameOf(curve.attribute);
    const bool isFloat = KindOf(curve.attribute) == 2;
    // The sheet overrides the materials, but only if it holds the property with the matching type;
    // otherwise the search falls through to the slots.
    if (const ShaderPropertySheet* sheet = curve.target->GetCustomProperties())
    {
        if (isFloat)
        {
            const int index = sheet->FindPropertyIndex(name, kShaderPropertyFloat);
            if (index >= 0)
                return sheet->GetFloatValueInsRGBSpace(index);
        }
        else if ((curve.attribute & kFloatProperty) == 0)
        {
            const int index = sheet->FindPropertyIndex(name, kShaderPropertyVector);
            if (index >= 0)
                return sheet->GetVectorValueInsRGBSpace(index)[ComponentOf(curve.attribute)];
        }
    }
    for (int slot = 0; slot < curve.target->GetMaterialCount(); ++slot)
    {
        // An empty slot or a material lacking the property is skipped. The first material that has
        // it decides the result, even if later slots hold other values.
        Material* material = curve.target->GetMaterial(slot).ForceLoadPtr();
        if (material == nullptr || !material->HasProperty(name))
            continue;
        if ((curve.attribute & kFloatProperty) == 0)
        {
            const ColorRGBAf color = material->GetColor(name);
            const float components[4] = {color.r, color.g, color.b, color.a};
            return components[ComponentOf(curve.attribute)];
        }
        return material->GetFloat(name);
    }
    return 0.0f;
}

void RendererMaterialAnimationBinding::SetFloatValue(const RendererBoundCurve& curve, float value) const
{
    if (curve.target == nullptr)
        return;
    const uint32_t kind = KindOf(curve.attribute);
    // Float and colour bits set together match no kind that path parsing produces, so this leaves
    // before the sheet is requested.
    if (kind == 3)
        return;
    ShaderPropertySheet* sheet = curve.target->GetCustomPropertiesRememberToUpdateHash();
    if (sheet == nullptr)
        return;
    const ZezadoDad::FastPropertyName name = NameOf(curve.attribute);
    // Float curves replace the whole value, while component curves write one element, so four
    // curves can animate one vector independently. The gamma flag goes only with components named
    // by a colour letter.
    if (kind == 2)
        sheet->SetFloat(name, value, 0);
    else
        sheet->SetVectorIndexed(name, ComponentOf(curve.attribute), value, Vector4f(0, 0, 0, 0),
                                kind == 1 ? uint32_t(ShaderPropertySheet::kSetGammaColor) : 0u);
    // Must follow the write, or the hash would still describe the old contents.
    sheet->ComputeHash();
    // The realtime emissive update needs the realtime global illumination
    // interface, which nothing registers in this build.
}

void RegisterRendererGenericProperties(GenericPropertyBindingT<16>& table)
{
    // Meant to run once per table: a second call would append duplicates, which use up capacity
    // and are never reached, since lookup stops at the first matching CRC.
    table.Register("m_ReceiveShadows", GenericPropertyBindingT<16>::kBool, &GetReceiveShadows, &SetReceiveShadows, false);
    table.Register("m_SortingOrder", GenericPropertyBindingT<16>::kInt, &GetSortingOrder, &SetSortingOrder, true);
}
