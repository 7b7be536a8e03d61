// The small bridge types of a tracking result and of the tracker's input:
// ImageFactory (camera images in the tracker's five input formats), the
// float vectors Vector2 and Vector3 (plain values, converted nowhere: the
// reader applies its own axis changes), and three opaque handles for native
// objects script code only passes along.
//
// A vector proxy caches nothing: every property access is one bridge call.
// An opaque handle owns nothing and has no Dispose and no finaliser; it is
// valid while whoever made the native object keeps it. Its swigRelease
// gives the address back and leaves the handle as it was.
#pragma once

#include "MakeupScripts/LumoraCore/ImageProxies.h"

namespace lumora
{
struct ImageFactory
{
    static constexpr const char* kScriptName = "Tavrin.Bridge.ImageFactory";
    TAVRIN_BRIDGE_PROXY(ImageFactory, LumoraCoreNexo::delete_lmc_ImageFactory)

    void Construct();
    // An owning image of width x height, zero-filled, in the camera format
    // of the tracker format; a format outside 0 ... 4 or a negative size
    // raises ArgumentException.
    static Image* Create(int32_t width, int32_t height, TrackImageFormat format);
};

struct Vector2
{
    static constexpr const char* kScriptName = "Tavrin.Bridge.Vector2";
    TAVRIN_BRIDGE_PROXY(Vector2, LumoraCoreNexo::delete_lmc_Vector2)

    void Construct(float x, float y);
    float get_x();
    void set_x(float value);
    float get_y();
    void set_y(float value);
};

struct Vector3
{
    static constexpr const char* kScriptName = "Tavrin.Bridge.Vector3";
    TAVRIN_BRIDGE_PROXY(Vector3, LumoraCoreNexo::delete_lmc_Vector3)

    void Construct(float x, float y, float z);
    float get_x();
    void set_x(float value);
    float get_y();
    void set_y(float value);
    float get_z();
    void set_z(float value);
};

// The members of an opaque handle type.
template<class H>
H* HandleWrap(IntPtr address)
{
    if (address == IntPtr{})
        return nullptr;
    auto* self = reinterpret_cast<H*>(pelmar_object_new(pelmar::RegisteredClass<H>()));
    if (!self)
        pelmar::Throw("OutOfMemoryException", "Out of memory.");
    self->ConstructFromHandle(address, false);
    return self;
}

#define TAVRIN_BRIDGE_HANDLE(Type)                                                                                     \
    PelmarObject header;                                                                                               \
    HandleRef swigCPtr;                                                                                                \
                                                                                                                       \
    void ConstructFromHandle(IntPtr address, bool)                                                                     \
    {                                                                                                                  \
        swigCPtr.m_Handle = address;                                                                                   \
        pelmar::StoreReference(&header, &swigCPtr.m_Wrapper, address == IntPtr{} ? nullptr : &header);                \
    }                                                                                                                  \
    void ConstructEmpty() { ConstructFromHandle(IntPtr{}, false); }                                                    \
    static HandleRef getCPtr(Type* handle) { return handle ? handle->swigCPtr : HandleRef{nullptr, IntPtr{}}; }      \
    static HandleRef swigRelease(Type* handle) { return getCPtr(handle); }

// A native KalethSDK::FDP feature-point set.
struct SWIGTYPE_p_KalethSDK__FDP
{
    static constexpr const char* kScriptName = "Tavrin.Bridge.SWIGTYPE_p_KalethSDK__FDP";
    TAVRIN_BRIDGE_HANDLE(SWIGTYPE_p_KalethSDK__FDP)
};
// A native KalethSDK::FaceData per-face tracking record.
struct SWIGTYPE_p_KalethSDK__FaceData
{
    static constexpr const char* kScriptName = "Tavrin.Bridge.SWIGTYPE_p_KalethSDK__FaceData";
    TAVRIN_BRIDGE_HANDLE(SWIGTYPE_p_KalethSDK__FaceData)
};
// A native callable that takes nothing and returns an lmc::Output.
struct SWIGTYPE_p_std__functionT_lmc__Output_fF_t
{
    static constexpr const char* kScriptName = "Tavrin.Bridge.SWIGTYPE_p_std__functionT_lmc__Output_fF_t";
    TAVRIN_BRIDGE_HANDLE(SWIGTYPE_p_std__functionT_lmc__Output_fF_t)
};

void RegisterValueProxies(pelmar::Registration& registration);
} // namespace lumora
