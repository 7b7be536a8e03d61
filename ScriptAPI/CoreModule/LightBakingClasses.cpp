// The light-baking request (LightBakingClasses.h).
#include "ScriptAPI/CoreModule/LightBakingClasses.h"

#include "ScriptAPI/CoreModule/CullingClasses.h"
#include "ScriptAPI/CoreModule/RenderPipelineClasses.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ZeltoEngine
{
namespace
{
// Radians per degree. GetSpotAngle returns degrees while the records hold radians, so a 90 degree
// cone becomes about 1.5708.
constexpr float kDegToRad = 0.017453292f;

// A null transform raises a null reference exception here, so GetForward is not called on it.
Vector3 Forward(Transform* transform)
{
    if (transform == nullptr)
        pelmar::ThrowNullReference();
    return transform->GetForward();
}

// The fields every extraction writes first.
template<class Record>
void ExtractCommon(Light* light, Record& out)
{
    // This is the first check on the light in each extraction, and the getters below and
    // TransformOf rely on it.
    if (light == nullptr)
        pelmar::ThrowNullReference();
    out.instanceID = light->base.base.base.GetInstanceID();
    // The mode is fixed and not read from the light, so each record filled here is marked as
    // realtime.
    out.mode = LightMode::Realtime;
    // GetShadows returns a number in which 0 means none; any other value becomes true.
    out.shadow = light->GetShadows() != 0;
    // Direct and indirect colour go through the same LinearColor::Convert. They differ only in the
    // intensity passed in, since ExtractIndirect also multiplies by the bounce intensity.
    out.color = LinearColor::Convert(light->GetColor(), light->GetIntensity());
    out.indirectColor = LightmapperUtils::ExtractIndirect(light);
}

// Does not check the light itself, so call it only after ExtractCommon has rejected a null one. A
// missing transform raises the null reference exception, so the result can be used unchecked.
Transform* TransformOf(Light* light)
{
    Transform* transform = light->base.base.GetTransform();
    if (transform == nullptr)
        pelmar::ThrowNullReference();
    return transform;
}

// Copies what every flattening copies.
template<class Record>
void InitCommon(LightDataGI& data, const Record& light)
{
    // These five fields have the same names in all the per-type records, which is what lets one
    // template serve them all. A new record type must keep the names.
    data.instanceID = light.instanceID;
    data.color = light.color;
    data.indirectColor = light.indirectColor;
    data.mode = light.mode;
    // The flat record stores the flag as a byte of 1 or 0, because the engine reads the record in
    // place.
    data.shadow = light.shadow ? 1 : 0;
}

// What every local light (all kinds but directional) reads the same way:
// where it sits, its rotation for the kinds that keep one, how far it
// reaches, and the legacy falloff.
template<class Record>
void ExtractLocal(Light* light, Record& out)
{
    ExtractCommon(light, out);
    Transform* transform = TransformOf(light);
    out.position = transform->GetPosition();
    // Decided at compile time from the record's own fields. PointLight has no orientation and
    // skips the read; the spot, rectangle and disc records take the transform's rotation.
    if constexpr (requires { out.orientation; })
        out.orientation = transform->GetRotation();
    out.range = light->GetRange();
    out.falloff = FalloffType::Legacy;
}

// What every local light flattens the same way: its place and reach, its
// orientation (identity for a kind without one), its falloff, and zero for
// the cone and second shape value the kind may then set.
template<class Record>
void InitLocal(LightDataGI& data, const Record& light)
{
    // Together with InitCommon this writes every field of the flat record except shape0 and type,
    // which each caller must set. DefaultRequestLights reuses one LightDataGI for all lights, so a
    // field left out would carry the previous light's value.
    InitCommon(data, light);
    if constexpr (requires { light.orientation; })
        data.orientation = light.orientation;
    else
        data.orientation = Quaternion{0.0f, 0.0f, 0.0f, 1.0f};
    data.position = light.position;
    data.range = light.range;
    data.coneAngle = 0.0f;
    data.innerConeAngle = 0.0f;
    data.shape1 = 0.0f;
    data.falloff = light.falloff;
}
} // namespace

// ---- LinearColor --------------------------------------------------------------------

LinearColor LinearColor::Convert(Color color, float intensity)
{
    // The order of the two steps matters because the gamma curve is not linear. Scaling after the
    // conversion multiplies the linear colour directly, while scaling before it sends the
    // intensity through the curve as well, so the same light gives different results under the two
    // settings.
    const Color linear = GraphicsSettings::GetLightsUseLinearIntensity() ? color.GetLinear().RGBMultiplied(intensity)
                                                                         : color.RGBMultiplied(intensity).GetLinear();
    const float largest = std::max(linear.r, std::max(linear.g, linear.b));
    // Written as a negated comparison so that a largest value of NaN also ends in Black instead of
    // reaching the division.
    if (!(largest > 0.0f))
        return Black();
    // The largest component becomes 1 and its old value is kept as the intensity. A linear colour
    // of (0.5, 0.25, 0) has largest 0.5 and reciprocal 2, giving (1, 0.5, 0) with intensity 0.5;
    // multiplying back restores the input.
    const float reciprocal = 1.0f / largest;
    return LinearColor{linear.r * reciprocal, linear.g * reciprocal, linear.b * reciprocal, largest};
}

// ---- LightmapperUtils ---------------------------------------------------------------

LinearColor LightmapperUtils::ExtractIndirect(Light* light)
{
    if (light == nullptr)
        pelmar::ThrowNullReference();
    const Color color = light->GetColor();
    const float intensity = light->GetIntensity();
    // The bounce factor is multiplied into the intensity before the conversion, not into the
    // result. When linear intensity is off it therefore passes through the gamma curve together
    // with the light's own intensity.
    return LinearColor::Convert(color, intensity * light->GetBounceIntensity());
}

// Narrows the cone by scaling the tangent of its half angle, not the angle itself. For a spot
// angle of 90 degrees the half angle's tangent is 1, scaled to 0.71875; its arctangent is about
// 0.623, so the result is about 1.247 radians, or 71.4 degrees.
float LightmapperUtils::ExtractInnerCone(Light* light)
{
    if (light == nullptr)
        pelmar::ThrowNullReference();
    const float halfAngle = light->GetSpotAngle() * 0.5f * kDegToRad;
    const float scaled = std::tan(halfAngle) * 46.0f / 64.0f;
    return 2.0f * std::atan(scaled);
}

// Keeps only the direction the transform faces, with no position or range. LightDataGI::Init later
// turns that direction back into a rotation.
void LightmapperUtils::Extract(Light* light, DirectionalLight& out)
{
    // Must come first, since it holds the null check that TransformOf depends on.
    ExtractCommon(light, out);
    out.direction = Forward(TransformOf(light));
    out.penumbraWidthRadian = 0.0f;
}

// The sphere radius is written as 0, so shape0 of the flattened record is 0 too.
void LightmapperUtils::Extract(Light* light, PointLight& out)
{
    ExtractLocal(light, out);
    out.sphereRadius = 0.0f;
}

void LightmapperUtils::Extract(Light* light, SpotLight& out)
{
    ExtractLocal(light, out);
    out.sphereRadius = 0.0f;
    // Both cone angles are whole angles in radians, not half angles. ExtractInnerCone reads the
    // spot angle again in degrees, so it must not be given the converted value.
    out.coneAngle = light->GetSpotAngle() * kDegToRad;
    out.innerConeAngle = ExtractInnerCone(light);
    out.angularFalloff = AngularFalloffType::LUT;
}

// Light has no getter for a width or height, so both are written as 0 and reach shape0 and shape1
// as 0.
void LightmapperUtils::Extract(Light* light, RectangleLight& out)
{
    ExtractLocal(light, out);
    out.width = 0.0f;
    out.height = 0.0f;
}

// As with the rectangle, Light offers no size to read, so the radius is 0.
void LightmapperUtils::Extract(Light* light, DiscLight& out)
{
    ExtractLocal(light, out);
    out.radius = 0.0f;
}

// ---- LightDataGI --------------------------------------------------------------------

void LightDataGI::Init(DirectionalLight& light)
{
    // Each field not covered by InitCommon is assigned below, even where a directional light has
    // no use for it, because the target record may still hold a spot or point light's values.
    InitCommon(*this, light);
    Quaternion rotation{0.0f, 0.0f, 0.0f, 1.0f};
    // The flat record has no direction field, so the direction is stored as the rotation that
    // looks along it, with positive Y as the up vector. Any roll of the original transform about
    // its forward axis is not carried over.
    rotation.SetLookRotation(light.direction, Vector3{0.0f, 1.0f, 0.0f});
    orientation = rotation;
    position = Vector3{0.0f, 0.0f, 0.0f};
    range = 0.0f;
    coneAngle = 0.0f;
    innerConeAngle = 0.0f;
    shape0 = light.penumbraWidthRadian;
    shape1 = 0.0f;
    type = LightType::Directional;
    // Range is 0 and the falloff Undefined, since a directional light does not fade with distance;
    // the local kinds pass on the falloff of their record.
    falloff = FalloffType::Undefined;
}

void LightDataGI::Init(PointLight& light)
{
    InitLocal(*this, light);
    // What shape0 and shape1 hold depends on type: for a point light shape0 is the sphere radius
    // and shape1 stays at the 0 set by InitLocal.
    shape0 = light.sphereRadius;
    type = LightType::Point;
}

void LightDataGI::Init(SpotLight& light)
{
    // InitLocal zeroes the cone angles and shape1, so it has to run before the spot values are
    // written; called afterwards, it would erase them.
    InitLocal(*this, light);
    coneAngle = light.coneAngle;
    innerConeAngle = light.innerConeAngle;
    shape0 = light.sphereRadius;
    // The angular falloff has no field of its own in the flat record and travels in shape1 as the
    // enum's number. LUT is 0 and becomes 0.0.
    shape1 = static_cast<float>(light.angularFalloff);
    type = LightType::Spot;
}

// The one kind that uses both shape values for lengths: width in shape0, height in shape1.
void LightDataGI::Init(RectangleLight& light)
{
    InitLocal(*this, light);
    shape0 = light.width;
    shape1 = light.height;
    type = LightType::Rectangle;
}

// Only shape0 is used, for the radius; shape1 keeps the 0 from InitLocal.
void LightDataGI::Init(DiscLight& light)
{
    InitLocal(*this, light);
    shape0 = light.radius;
    type = LightType::Disc;
}

void LightDataGI::InitNoBake(int32_t lightInstanceID)
{
    *this = LightDataGI{};
    instanceID = lightInstanceID;
    // Must follow the reset, because a zeroed mode means Realtime. The reset also leaves type at
    // 0, which is Directional, so it is the mode that tells this record from a real directional
    // light.
    mode = LightMode::Unknown;
}

// ---- Lightmapping -------------------------------------------------------------------

void Lightmapping::InitializeStatics()
{
    // Found by name and parameter count, so the string and the 2 must match the registration of
    // DefaultRequestLights at the end of RegisterLightBakingClasses. The method is static, hence
    // the null target in the delegate below.
    PelmarMethod* method = pelmar_class_get_method_from_name(pelmar::RegisteredClass<Lightmapping>(), "DefaultRequestLights", 2);
    const RequestLightsDelegate callback = RequestLightsDelegate::Create(nullptr, method);
    pelmar::StoreReference(nullptr, &Fields().s_DefaultDelegate, callback.Get());
    // Both fields start with the same delegate. s_DefaultDelegate keeps it so that SetDelegate
    // with null and ResetDelegate can restore it after a replacement.
    pelmar::StoreReference(nullptr, &Fields().s_RequestLightsDelegate, callback.Get());
}

// Drops whatever callback SetDelegate installed and has the same effect as passing it null.
void Lightmapping::ResetDelegate()
{
    pelmar::StoreReference(nullptr, &Fields().s_RequestLightsDelegate, Fields().s_DefaultDelegate.Get());
}

void Lightmapping::RequestLights(pelmar::ArrayRef<Light*> lights, IntPtr outputPtr, int32_t lightCount)
{
    // The array is a view over the engine's buffer, not a copy, so each SetItem below lands
    // directly in the memory the engine reads. Allocator::None marks it as owning nothing.
    NativeArray<LightDataGI> output =
        NativeArrayUnsafeUtility::ConvertExistingDataToNativeArray<LightDataGI>(outputPtr, lightCount, Allocator::None);
    // A slot nobody writes must not read as a light to keep (the engine's
    // zero fill would be instance 0, mode 0).
    LightDataGI unwritten{};
    unwritten.InitNoBake(0);
    for (int32_t k = 0; k < lightCount; ++k)
        output.SetItem(k, unwritten);
    // Runs after the marking, so a callback may fill only some slots, and if it throws midway the
    // slots it did not reach still say nothing to bake.
    Fields().s_RequestLightsDelegate.Invoke(lights, output);
}

void Lightmapping::DefaultRequestLights(pelmar::ArrayRef<Light*> requests, NativeArray<LightDataGI> lightsOutput)
{
    // Reused across the loop, zero-filled once.
    LightDataGI data{};
    // One scratch record per kind, likewise reused. This works because each Extract overload
    // assigns every field of its record.
    DirectionalLight directional{};
    PointLight point{};
    SpotLight spot{};
    RectangleLight rectangle{};
    DiscLight disc{};
    // Bounded by both: a longer lights array must not write past the
    // engine's buffer, a shorter one leaves the rest marked unwritten.
    const size_t available = requests.IsNull() ? 0 : requests.Length();
    // With 5 lights and 3 slots the count is 3; with 2 lights and 3 slots it is 2, and slot 2
    // keeps its mark. The inner max matters because a negative length cast to size_t would become
    // huge and no longer limit the count.
    const int32_t count = static_cast<int32_t>(std::min<size_t>(available, static_cast<size_t>(std::max(lightsOutput.m_Length, 0))));
    for (int32_t k = 0; k < count; ++k)
    {
        Light* light = requests[static_cast<size_t>(k)];
        // One null entry ends the whole request with an exception. Slots before it are already
        // written.
        if (light == nullptr)
            pelmar::ThrowNullReference();
        // Switches on the component's numbering, which differs from the record's LightType: Spot
        // is 0 here but 2 there. Init sets the record's value, so the two must not be cast into
        // each other.
        switch (light->GetType())
        {
        case LightComponentType::Spot:
            LightmapperUtils::Extract(light, spot);
            data.Init(spot);
            break;
        case LightComponentType::Directional:
            LightmapperUtils::Extract(light, directional);
            data.Init(directional);
            break;
        case LightComponentType::Point:
            LightmapperUtils::Extract(light, point);
            data.Init(point);
            break;
        case LightComponentType::Rectangle:
            LightmapperUtils::Extract(light, rectangle);
            data.Init(rectangle);
            break;
        case LightComponentType::Disc:
            LightmapperUtils::Extract(light, disc);
            data.Init(disc);
            break;
        // A kind without a record type still fills its slot, under its own instance ID, so slot k
        // continues to correspond to requests[k].
        default:
            data.InitNoBake(light->base.base.base.GetInstanceID());
            break;
        }
        lightsOutput.SetItem(k, data);
    }
}

// ---- Registration -------------------------------------------------------------------

void RegisterLightBakingClasses(pelmar::Registration& registration)
{
    constexpr uint32_t kStatic = PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_STATIC;
    const auto required = RequiredByNativeCodeUse(false, false);
    registration.Enum<LightComponentType>();
    registration.Enum<LightType>();
    registration.Enum<LightMode>();
    registration.Enum<FalloffType>();
    registration.Enum<AngularFalloffType>();
    registration.Class<Light>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED)
        .Field(PELMAR_MEMBER(Light, m_BakedIndex), PELMAR_FIELD_ATTR_PRIVATE)
        .Property<&Light::GetType>("type")
        .Property<&Light::GetColor>("color")
        .Property<&Light::GetIntensity>("intensity")
        .Property<&Light::GetBounceIntensity>("bounceIntensity")
        .Property<&Light::GetRange>("range")
        .Property<&Light::GetSpotAngle>("spotAngle")
        .Property<&Light::GetShadows>("shadows");
    registration.Class<LinearColor>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED)
        .Field(PELMAR_MEMBER(LinearColor, m_red), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(LinearColor, m_green), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(LinearColor, m_blue), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(LinearColor, m_intensity), PELMAR_FIELD_ATTR_PRIVATE)
        .Method<&LinearColor::Convert>("Convert", kStatic)
        .Method<&LinearColor::Black>("Black", kStatic);
    // Every record opens with the same fields, in declaration order: the
    // light's identity, where it sits (a direction, or a position and, for
    // the kinds that keep one, an orientation), its two colours and, for
    // every local kind, its range. The kind's own fields follow.
    const auto record = [&]<class R>(std::type_identity<R>) {
        // The tag argument lets the compiler deduce R, so one lambda registers all five records.
        // It returns the builder so that each call below can append the fields particular to its
        // kind.
        auto builder = registration.Class<R>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED);
        builder.Field(PELMAR_MEMBER(R, instanceID)).Field(PELMAR_MEMBER(R, shadow)).Field(PELMAR_MEMBER(R, mode));
        // Only DirectionalLight has a direction; it also lacks a range, so it skips the range step
        // further down.
        if constexpr (requires { &R::direction; })
            builder.Field(PELMAR_MEMBER(R, direction));
        else
            builder.Field(PELMAR_MEMBER(R, position));
        if constexpr (requires { &R::orientation; })
            builder.Field(PELMAR_MEMBER(R, orientation));
        builder.Field(PELMAR_MEMBER(R, color)).Field(PELMAR_MEMBER(R, indirectColor));
        if constexpr (requires { &R::range; })
            builder.Field(PELMAR_MEMBER(R, range));
        return builder;
    };
    record(std::type_identity<DirectionalLight>{}).Field(PELMAR_MEMBER(DirectionalLight, penumbraWidthRadian));
    record(std::type_identity<PointLight>{})
        .Field(PELMAR_MEMBER(PointLight, sphereRadius))
        .Field(PELMAR_MEMBER(PointLight, falloff));
    record(std::type_identity<SpotLight>{})
        .Field(PELMAR_MEMBER(SpotLight, sphereRadius))
        .Field(PELMAR_MEMBER(SpotLight, coneAngle))
        .Field(PELMAR_MEMBER(SpotLight, innerConeAngle))
        .Field(PELMAR_MEMBER(SpotLight, falloff))
        .Field(PELMAR_MEMBER(SpotLight, angularFalloff));
    record(std::type_identity<RectangleLight>{})
        .Field(PELMAR_MEMBER(RectangleLight, width))
        .Field(PELMAR_MEMBER(RectangleLight, height))
        .Field(PELMAR_MEMBER(RectangleLight, falloff));
    record(std::type_identity<DiscLight>{})
        .Field(PELMAR_MEMBER(DiscLight, radius))
        .Field(PELMAR_MEMBER(DiscLight, falloff));
    // The fields follow the declaration order of the struct, whose size is asserted as 88 bytes: 4
    // for the ID, 16 for each colour and the orientation, 12 for the position, 20 for five floats
    // and 4 for the last four bytes. A field added to the struct changes that layout and needs an
    // entry here.
    registration.Class<LightDataGI>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED)
        .Attribute(RequiredByNativeCodeUse(false, false))
        .Field(PELMAR_MEMBER(LightDataGI, instanceID))
        .Field(PELMAR_MEMBER(LightDataGI, color))
        .Field(PELMAR_MEMBER(LightDataGI, indirectColor))
        .Field(PELMAR_MEMBER(LightDataGI, orientation))
        .Field(PELMAR_MEMBER(LightDataGI, position))
        .Field(PELMAR_MEMBER(LightDataGI, range))
        .Field(PELMAR_MEMBER(LightDataGI, coneAngle))
        .Field(PELMAR_MEMBER(LightDataGI, innerConeAngle))
        .Field(PELMAR_MEMBER(LightDataGI, shape0))
        .Field(PELMAR_MEMBER(LightDataGI, shape1))
        .Field(PELMAR_MEMBER(LightDataGI, type))
        .Field(PELMAR_MEMBER(LightDataGI, mode))
        .Field(PELMAR_MEMBER(LightDataGI, shadow))
        .Field(PELMAR_MEMBER(LightDataGI, falloff))
        .Method<static_cast<void (LightDataGI::*)(DirectionalLight&)>(&LightDataGI::Init)>("Init")
        .Method<static_cast<void (LightDataGI::*)(PointLight&)>(&LightDataGI::Init)>("Init")
        .Method<static_cast<void (LightDataGI::*)(SpotLight&)>(&LightDataGI::Init)>("Init")
        .Method<static_cast<void (LightDataGI::*)(RectangleLight&)>(&LightDataGI::Init)>("Init")
        .Method<static_cast<void (LightDataGI::*)(DiscLight&)>(&LightDataGI::Init)>("Init")
        .Method<&LightDataGI::InitNoBake>("InitNoBake");
    // The delegate and DefaultRequestLights take this array type as a parameter.
    RegisterNativeArrayOf<LightDataGI>(registration);
    registration.Class<LightmapperUtils>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED)
        .Method<static_cast<void (*)(Light*, DirectionalLight&)>(&LightmapperUtils::Extract)>("Extract", kStatic)
        .Method<static_cast<void (*)(Light*, PointLight&)>(&LightmapperUtils::Extract)>("Extract", kStatic)
        .Method<static_cast<void (*)(Light*, SpotLight&)>(&LightmapperUtils::Extract)>("Extract", kStatic)
        .Method<static_cast<void (*)(Light*, RectangleLight&)>(&LightmapperUtils::Extract)>("Extract", kStatic)
        .Method<static_cast<void (*)(Light*, DiscLight&)>(&LightmapperUtils::Extract)>("Extract", kStatic)
        .Method<&LightmapperUtils::ExtractIndirect>("ExtractIndirect", kStatic)
        .Method<&LightmapperUtils::ExtractInnerCone>("ExtractInnerCone", kStatic);
    auto lightmapping = registration.Class<Lightmapping>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED);
    // The delegate is nested in Lightmapping, and RequestLightsDelegate::Class looks it up there.
    // It is therefore registered once that class exists and before the static fields and methods
    // that use the type.
    registration.Check(RegisterNestedDelegate(registration.Image(), lightmapping.Get(), "RequestLightsDelegate") != nullptr,
                       "ZeltoEngine.Experimental.GlobalIllumination.Lightmapping/RequestLightsDelegate",
                       "the delegate type cannot be registered");
    // DefaultRequestLights is registered without the native-code attribute the others carry, but
    // it must stay registered because InitializeStatics looks it up by name.
    lightmapping.StaticField(PELMAR_STATIC_MEMBER(Lightmapping, s_DefaultDelegate), PELMAR_FIELD_ATTR_PRIVATE)
        .StaticField(PELMAR_STATIC_MEMBER(Lightmapping, s_RequestLightsDelegate), PELMAR_FIELD_ATTR_PRIVATE)
        .Method<&Lightmapping::SetDelegate>("SetDelegate", kStatic, {required})
        .Method<&Lightmapping::GetDelegate>("GetDelegate", kStatic, {required})
        .Method<&Lightmapping::ResetDelegate>("ResetDelegate", kStatic, {required})
        .Method<&Lightmapping::RequestLights>("RequestLights", PELMAR_METHOD_ATTR_PRIVATE | PELMAR_METHOD_ATTR_STATIC, {required})
        .Method<&Lightmapping::DefaultRequestLights>("DefaultRequestLights", PELMAR_METHOD_ATTR_PRIVATE | PELMAR_METHOD_ATTR_STATIC);
}
} // namespace ZeltoEngine
