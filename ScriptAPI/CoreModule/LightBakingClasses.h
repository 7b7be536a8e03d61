// The script side of the realtime global-illumination light request: the
// engine collects the lights that changed and asks Lightmapping.RequestLights
// (a core-table entry) to describe them as flat LightDataGI records in a
// buffer it owns. The callback installed by default reads each light
// through the light component's getters (ZeltoEngine.Light), fills the
// per-type record with LightmapperUtils.Extract and flattens it with
// LightDataGI.Init; a replaceable callback can take over.
//
// Records the engine reads: one per output slot. A slot no callback wrote
// reads as "nothing to bake" (instance ID 0, mode 3), which the engine drops,
// never as a light with instance ID 0 to keep; the default callback writes
// slot k from lights[k] for every k below both the output count and the
// lights array's length.
//
// Threads: main thread (the engine's player-loop update); the static
// callback fields are plain stores. Errors: a null or destroyed light
// raises NullReferenceException out of RequestLights, which the engine logs
// before reading no record.
#pragma once

#include "ScriptAPI/CoreModule/CoreModuleClasses.h"
#include "ScriptAPI/CoreModule/CullingClasses.h"
#include "ScriptAPI/CoreModule/MeshClasses.h"
#include "ScriptAPI/CoreModule/NativeContainers.h"

#include <cstdint>

namespace ZeltoEngine
{
// The light component's kind (its own numbering).
enum class LightComponentType : int32_t
{
    Spot = 0,
    Directional = 1,
    Point = 2,
    Rectangle = 3,
    Disc = 4,
};

// The light component as script code reads it.
struct Light
{
    static constexpr const char* kScriptName = "ZeltoEngine.Light";
    using Parent = Behaviour;
    Behaviour base;
    int32_t m_BakedIndex;

    PelmarObject* Self() { return base.Self(); }
    LightComponentType GetType()
    {
        static pelmar::InternalCall<int32_t(PelmarObject*)> s_Call("ZeltoEngine.Light::get_type()");
        return static_cast<LightComponentType>(s_Call(Self()));
    }
    Color GetColor()
    {
        Color color{};
        static pelmar::InternalCall<void(PelmarObject*, Color*)> s_Call("ZeltoEngine.Light::get_color_Injected(ZeltoEngine.Color&)");
        s_Call(Self(), &color);
        return color;
    }
    float GetIntensity()
    {
        static pelmar::InternalCall<float(PelmarObject*)> s_Call("ZeltoEngine.Light::get_intensity()");
        return s_Call(Self());
    }
    float GetBounceIntensity()
    {
        static pelmar::InternalCall<float(PelmarObject*)> s_Call("ZeltoEngine.Light::get_bounceIntensity()");
        return s_Call(Self());
    }
    float GetRange()
    {
        static pelmar::InternalCall<float(PelmarObject*)> s_Call("ZeltoEngine.Light::get_range()");
        return s_Call(Self());
    }
    // Whole cone, degrees.
    float GetSpotAngle()
    {
        static pelmar::InternalCall<float(PelmarObject*)> s_Call("ZeltoEngine.Light::get_spotAngle()");
        return s_Call(Self());
    }
    // 0: no shadows.
    int32_t GetShadows()
    {
        static pelmar::InternalCall<int32_t(PelmarObject*)> s_Call("ZeltoEngine.Light::get_shadows()");
        return s_Call(Self());
    }
};

// A light colour as a colour normalised to its largest component and that
// component as the intensity.
struct LinearColor
{
    static constexpr const char* kScriptName = "ZeltoEngine.Experimental.GlobalIllumination.LinearColor";
    static constexpr bool kValueType = true;
    float m_red;
    float m_green;
    float m_blue;
    float m_intensity;

    // With linear intensity the intensity scales the linear colour;
    // otherwise the scaled colour goes through the gamma curve. A largest
    // component of 0 or less gives black (no division).
    static LinearColor Convert(Color color, float intensity);
    static LinearColor Black() { return LinearColor{0.0f, 0.0f, 0.0f, 0.0f}; }
};

// The records' own light kind.
enum class LightType : uint8_t
{
    Directional = 0,
    Point = 1,
    Spot = 2,
    Rectangle = 3,
    Disc = 4,
};
// 0 is written for every converted light; 3 for a light with nothing to
// bake (the engine drops it).
enum class LightMode : uint8_t
{
    Realtime = 0,
    Mixed = 1,
    Baked = 2,
    Unknown = 3,
};
enum class FalloffType : uint8_t
{
    InverseSquared = 0,
    InverseSquaredNoRangeAttenuation = 1,
    Linear = 2,
    Legacy = 3,
    Undefined = 4,
};
enum class AngularFalloffType : uint8_t
{
    LUT = 0,
    AnalyticAndInnerAngle = 1,
};

struct DirectionalLight
{
    static constexpr const char* kScriptName = "ZeltoEngine.Experimental.GlobalIllumination.DirectionalLight";
    static constexpr bool kValueType = true;
    int32_t instanceID;
    bool shadow;
    LightMode mode;
    Vector3 direction;
    LinearColor color;
    LinearColor indirectColor;
    float penumbraWidthRadian;
};

struct PointLight
{
    static constexpr const char* kScriptName = "ZeltoEngine.Experimental.GlobalIllumination.PointLight";
    static constexpr bool kValueType = true;
    int32_t instanceID;
    bool shadow;
    LightMode mode;
    Vector3 position;
    LinearColor color;
    LinearColor indirectColor;
    float range;
    float sphereRadius;
    FalloffType falloff;
};

struct SpotLight
{
    static constexpr const char* kScriptName = "ZeltoEngine.Experimental.GlobalIllumination.SpotLight";
    static constexpr bool kValueType = true;
    int32_t instanceID;
    bool shadow;
    LightMode mode;
    Vector3 position;
    Quaternion orientation;
    LinearColor color;
    LinearColor indirectColor;
    float range;
    float sphereRadius;
    float coneAngle;
    float innerConeAngle;
    FalloffType falloff;
    AngularFalloffType angularFalloff;
};

struct RectangleLight
{
    static constexpr const char* kScriptName = "ZeltoEngine.Experimental.GlobalIllumination.RectangleLight";
    static constexpr bool kValueType = true;
    int32_t instanceID;
    bool shadow;
    LightMode mode;
    Vector3 position;
    Quaternion orientation;
    LinearColor color;
    LinearColor indirectColor;
    float range;
    float width;
    float height;
    FalloffType falloff;
};

struct DiscLight
{
    static constexpr const char* kScriptName = "ZeltoEngine.Experimental.GlobalIllumination.DiscLight";
    static constexpr bool kValueType = true;
    int32_t instanceID;
    bool shadow;
    LightMode mode;
    Vector3 position;
    Quaternion orientation;
    LinearColor color;
    LinearColor indirectColor;
    float range;
    float radius;
    FalloffType falloff;
};

// The flat record the engine reads in place (one declaration for both sides).
struct LightDataGI
{
    static constexpr const char* kScriptName = "ZeltoEngine.Experimental.GlobalIllumination.LightDataGI";
    static constexpr bool kValueType = true;
    int32_t instanceID;
    LinearColor color;
    LinearColor indirectColor;
    Quaternion orientation;
    Vector3 position;
    float range;
    float coneAngle;
    float innerConeAngle;
    float shape0;
    float shape1;
    LightType type;
    LightMode mode;
    uint8_t shadow;
    FalloffType falloff;

    void Init(DirectionalLight& light);
    void Init(PointLight& light);
    void Init(SpotLight& light);
    void Init(RectangleLight& light);
    void Init(DiscLight& light);
    // Every field reset, then the instance ID and mode 3: a record that
    // carries nothing from an earlier light.
    void InitNoBake(int32_t lightInstanceID);
};
static_assert(sizeof(LightDataGI) == 88, "the engine reads the records in place");

struct LightmapperUtils
{
    static constexpr const char* kScriptName = "ZeltoEngine.Experimental.GlobalIllumination.LightmapperUtils";
    PelmarObject header;

    static void Extract(Light* light, DirectionalLight& out);
    static void Extract(Light* light, PointLight& out);
    static void Extract(Light* light, SpotLight& out);
    static void Extract(Light* light, RectangleLight& out);
    static void Extract(Light* light, DiscLight& out);
    static LinearColor ExtractIndirect(Light* light);
    // 2 atan(tan(spotAngle / 2 in radians) * 46 / 64), in single precision.
    static float ExtractInnerCone(Light* light);
};

// Lightmapping.RequestLightsDelegate: the lights and the output records.
class RequestLightsDelegate : public pelmar::detail::TypedDelegate<void, pelmar::ArrayRef<Light*>, NativeArray<LightDataGI>>
{
    using Base = pelmar::detail::TypedDelegate<void, pelmar::ArrayRef<Light*>, NativeArray<LightDataGI>>;

public:
    using Base::Base;
    static PelmarClass* Class();
    static RequestLightsDelegate Create(PelmarObject* target, PelmarMethod* method)
    {
        return RequestLightsDelegate(Base::CreateOf(Class(), target, method).Get());
    }
};
} // namespace ZeltoEngine

template<>
struct pelmar::ScriptClassTraits<ZeltoEngine::RequestLightsDelegate>
{
    static constexpr uint8_t kTypeCode = PELMAR_TYPE_CLASS;
    static PelmarClass* Class() { return ZeltoEngine::RequestLightsDelegate::Class(); }
};

namespace ZeltoEngine
{
struct Lightmapping
{
    static constexpr const char* kScriptName = "ZeltoEngine.Experimental.GlobalIllumination.Lightmapping";
    PelmarObject header;
    struct Statics
    {
        RequestLightsDelegate s_DefaultDelegate;
        RequestLightsDelegate s_RequestLightsDelegate; // never null once initialised
    };
    static Statics& Fields() { return pelmar::Statics<Lightmapping>(); }

    // Null installs the default callback.
    static void SetDelegate(RequestLightsDelegate callback)
    {
        pelmar::StoreReference(nullptr, &Fields().s_RequestLightsDelegate,
                               callback.IsNull() ? Fields().s_DefaultDelegate.Get() : callback.Get());
    }
    static RequestLightsDelegate GetDelegate() { return Fields().s_RequestLightsDelegate; }
    static void ResetDelegate();
    // The engine's entry: marks every output record unwritten, then hands
    // the lights and a view of the records to the installed callback.
    static void RequestLights(pelmar::ArrayRef<Light*> lights, IntPtr outputPtr, int32_t lightCount);
    static void DefaultRequestLights(pelmar::ArrayRef<Light*> requests, NativeArray<LightDataGI> lightsOutput);
    // The class initialiser: the default callback, installed.
    static void InitializeStatics();
};

inline PelmarClass* RequestLightsDelegate::Class()
{
    return NestedDelegateClass(pelmar::RegisteredClass<Lightmapping>(), "RequestLightsDelegate");
}

void RegisterLightBakingClasses(pelmar::Registration& registration);
} // namespace ZeltoEngine

PELMAR_SCRIPT_ENUM(ZeltoEngine::LightComponentType, "ZeltoEngine.LightType");
PELMAR_SCRIPT_ENUM(ZeltoEngine::LightType, "ZeltoEngine.Experimental.GlobalIllumination.LightType");
PELMAR_SCRIPT_ENUM(ZeltoEngine::LightMode, "ZeltoEngine.Experimental.GlobalIllumination.LightMode");
PELMAR_SCRIPT_ENUM(ZeltoEngine::FalloffType, "ZeltoEngine.Experimental.GlobalIllumination.FalloffType");
PELMAR_SCRIPT_ENUM(ZeltoEngine::AngularFalloffType, "ZeltoEngine.Experimental.GlobalIllumination.AngularFalloffType");
