// The flat bridge's exports. Every body runs inside Guard, so a native
// exception becomes a reported error and a neutral result; reference
// arguments are tested for null before anything dereferences them.

#include "FaceBridge/Bridge/BridgeExports.h"
#include "FaceBridge/Bridge/BridgeErrors.h"
#include "FaceBridge/Bridge/BridgeSubscriptions.h"
#include "FaceBridge/Bridge/FrameObserverDirector.h"
#include "FaceBridge/FrameProvider/FrameProvider.h"
#include "FaceBridge/Image/Image.h"
#include "FaceBridge/Tracker/BeautyFaceData.h"
#include "FaceBridge/Tracker/FaceTracker.h"
#include "FaceBridge/Tracker/Output.h"

#include <algorithm>
#include <cstdlib>

using tethra::Guard;
using tethra::GuardVoid;

namespace
{
    template<class T>
    T* As(void* handle)
    {
        return static_cast<T*>(handle);
    }

    // A result by value, moved to the native heap for the caller to own.
    template<class T>
    void* Heap(T&& value)
    {
        return new std::decay_t<T>(std::forward<T>(value));
    }

    // Reports a null reference argument; true when the caller may go on.
    bool Present(const void* argument, const char* message)
    {
        if (argument)
            return true;
        tethra::ReportArgumentNull(message);
        return false;
    }

    bool InRange(int value, int size, const char* message, const char* paramName)
    {
        if (value >= 0 && value < size)
            return true;
        tethra::ReportArgumentOutOfRange(message, paramName);
        return false;
    }

    constexpr const char* kNullImage = "VadUV::Image const & is null";
    constexpr const char* kNullResolver = "fpr::IPromiseResolver & is null";
    constexpr const char* kNullFunction = "Attempt to dereference null std::function< lmc::Output () >";
    constexpr const char* kNullPath = "configurationPath is null";

    void NotifyChecked(fpr::IFrameObserver* observer, int64_t frameId, void* image, void* resolver)
    {
        if (!Present(image, kNullImage) || !Present(resolver, kNullResolver))
            return;
        observer->Notify(static_cast<long>(frameId), *As<VadUV::Image>(image), *As<fpr::IPromiseResolver>(resolver));
    }

    void RunChecked(lmc::OutputHandler* handler, void* job)
    {
        if (Present(job, kNullFunction))
            handler->Run(*As<lmc::OutputHandler::Job>(job));
    }

    char GetPlaneByte(const VadUV::Plane* plane, int offset)
    {
        if (!InRange(offset, plane->GetSize(), "Offset is outside the plane", "offset"))
            return 0;
        return plane->GetByte(offset);
    }
}

// ---- Module ----

extern "C" void* Tethra_GetFormat(int code)
{
    return Guard<void*>(nullptr, [&] {
        return const_cast<VadUV::IFormat*>(VadUV::PredefinedFormat::GetFormat(static_cast<VadUV::EFormat>(code)));
    });
}

extern "C" unsigned int Tethra_isSingleThreaded_get(void)
{
    return 0;
}

extern "C" int Tethra_TrackImageFormat2EFormat(int trackFormat)
{
    return Guard(0, [&] {
        return static_cast<int>(lmc::TrackImageFormat2EFormat(static_cast<lmc::TrackImageFormat>(trackFormat)));
    });
}

// ---- fpr::IPromiseResolver, fpr::IFrameObserver ----

extern "C" void Tethra_fpr_IPromiseResolver_Resolve(void* self)
{
    GuardVoid([&] { As<fpr::IPromiseResolver>(self)->Resolve(); });
}

extern "C" void Tethra_delete_fpr_IPromiseResolver(void* self)
{
    // Every resolver belongs to its frame provider (no export hands one
    // out to be owned), so freeing one here would free the provider's
    // memory under it: refuse instead.
    if (self)
        tethra::ReportInvalidOperation("fpr::IPromiseResolver is owned by its frame provider and cannot be deleted");
}

extern "C" void* Tethra_new_fpr_IFrameObserver(void)
{
    return Guard<void*>(nullptr, [] { return static_cast<fpr::IFrameObserver*>(new SwigDirector_fpr_IFrameObserver()); });
}

extern "C" void Tethra_fpr_IFrameObserver_Notify(void* self, int64_t frameId, void* image, void* resolver)
{
    GuardVoid([&] { NotifyChecked(As<fpr::IFrameObserver>(self), frameId, image, resolver); });
}

extern "C" void Tethra_fpr_IFrameObserver_director_connect(void* self, Tethra_NotifyCallback callback)
{
    GuardVoid([&] {
        if (auto* director = dynamic_cast<SwigDirector_fpr_IFrameObserver*>(As<fpr::IFrameObserver>(self)))
            director->swig_connect_director(callback);
        else
            tethra::ReportInvalidOperation("fpr::IFrameObserver is not a director");
    });
}

extern "C" void Tethra_delete_fpr_IFrameObserver(void* self)
{
    GuardVoid([&] {
        if (!self)
            return;
        // Only a director is made by this bridge; another observer (a
        // tracker facade) has its own delete.
        if (auto* director = dynamic_cast<SwigDirector_fpr_IFrameObserver*>(As<fpr::IFrameObserver>(self)))
        {
            // Never freed while a provider could still notify it.
            tethra::UnsubscribeEverywhere(director);
            delete director;
        }
        else
            tethra::ReportInvalidOperation("fpr::IFrameObserver is not a director");
    });
}

// ---- VadUV::Dimensions ----

extern "C" void* Tethra_new_VadUV_Dimensions__SWIG_0(int width, int height)
{
    return Guard<void*>(nullptr, [&] { return Heap(VadUV::Dimensions(width, height)); });
}

extern "C" void* Tethra_new_VadUV_Dimensions__SWIG_1(void)
{
    return Guard<void*>(nullptr, [] { return Heap(VadUV::Dimensions()); });
}

extern "C" int Tethra_VadUV_Dimensions_GetWidth(void* self)
{
    return As<VadUV::Dimensions>(self)->GetWidth();
}

extern "C" int Tethra_VadUV_Dimensions_GetHeight(void* self)
{
    return As<VadUV::Dimensions>(self)->GetHeight();
}

extern "C" void Tethra_delete_VadUV_Dimensions(void* self)
{
    delete As<VadUV::Dimensions>(self);
}

// ---- VadUV::PlaneDetails ----

extern "C" void* Tethra_new_VadUV_PlaneDetails__SWIG_0(void* sampling, int bytesPerPixel, const char* name)
{
    return Guard<void*>(nullptr, [&]() -> void* {
        if (!Present(sampling, "Attempt to dereference null VadUV::Dimensions"))
            return nullptr;
        return Heap(VadUV::PlaneDetails(*As<VadUV::Dimensions>(sampling), bytesPerPixel, name));
    });
}

extern "C" void* Tethra_new_VadUV_PlaneDetails__SWIG_1(void)
{
    return Guard<void*>(nullptr, [] { return Heap(VadUV::PlaneDetails()); });
}

extern "C" unsigned int Tethra_VadUV_PlaneDetails_Equals(void* self, void* other)
{
    return Guard(0u, [&]() -> unsigned int {
        if (!Present(other, "VadUV::PlaneDetails const & is null"))
            return 0;
        return *As<VadUV::PlaneDetails>(self) == *As<VadUV::PlaneDetails>(other);
    });
}

extern "C" unsigned int Tethra_VadUV_PlaneDetails_NotEquals(void* self, void* other)
{
    return Guard(0u, [&]() -> unsigned int {
        if (!Present(other, "VadUV::PlaneDetails const & is null"))
            return 0;
        return *As<VadUV::PlaneDetails>(self) != *As<VadUV::PlaneDetails>(other);
    });
}

extern "C" int Tethra_VadUV_PlaneDetails_GetWidthSampling(void* self)
{
    return As<VadUV::PlaneDetails>(self)->GetWidthSampling();
}

extern "C" int Tethra_VadUV_PlaneDetails_GetHeightSampling(void* self)
{
    return As<VadUV::PlaneDetails>(self)->GetHeightSampling();
}

extern "C" int Tethra_VadUV_PlaneDetails_GetBytesPerPixel(void* self)
{
    return As<VadUV::PlaneDetails>(self)->GetBytesPerPixel();
}

extern "C" char* Tethra_VadUV_PlaneDetails_GetName(void* self)
{
    return tethra::MakeString(As<VadUV::PlaneDetails>(self)->GetName().c_str());
}

extern "C" void Tethra_delete_VadUV_PlaneDetails(void* self)
{
    delete As<VadUV::PlaneDetails>(self);
}

// ---- VadUV::Plane ----

extern "C" int Tethra_VadUV_Plane_GetSize(void* self)
{
    return Guard(0, [&] { return As<VadUV::Plane>(self)->GetSize(); });
}

extern "C" int Tethra_VadUV_Plane_GetWidth(void* self)
{
    return Guard(0, [&] { return As<VadUV::Plane>(self)->GetWidth(); });
}

extern "C" int Tethra_VadUV_Plane_GetHeight(void* self)
{
    return Guard(0, [&] { return As<VadUV::Plane>(self)->GetHeight(); });
}

extern "C" float Tethra_VadUV_Plane_GetBytesPerPixel(void* self)
{
    return Guard(0.0f, [&] { return As<VadUV::Plane>(self)->GetBytesPerPixel(); });
}

extern "C" char Tethra_VadUV_Plane_GetByte(void* self, int offset)
{
    return Guard('\0', [&] { return GetPlaneByte(As<VadUV::Plane>(self), offset); });
}

extern "C" void Tethra_VadUV_Plane_SetByte(void* self, int offset, char value)
{
    GuardVoid([&] {
        auto* plane = As<VadUV::Plane>(self);
        if (InRange(offset, plane->GetSize(), "Offset is outside the plane", "offset"))
            plane->SetByte(offset, value);
    });
}

extern "C" void* Tethra_VadUV_Plane_GetDetails(void* self)
{
    return Guard<void*>(nullptr, [&] { return Heap(As<VadUV::Plane>(self)->GetDetails()); });
}

extern "C" void* Tethra_VadUV_Plane_GetBuffer(void* self)
{
    return Guard<void*>(nullptr, [&] { return static_cast<void*>(As<VadUV::Plane>(self)->GetBuffer()); });
}

extern "C" void Tethra_VadUV_Plane_SetBufferInternal(void* self, void* source)
{
    GuardVoid([&] {
        if (Present(source, "Attempt to dereference null source buffer"))
            As<VadUV::Plane>(self)->SetBuffer(source);
    });
}

extern "C" void Tethra_delete_VadUV_Plane(void* self)
{
    // A plane belongs to the images that share it (no export hands one out
    // to be owned); deleting it here would free it under them.
    if (self)
        tethra::ReportInvalidOperation("VadUV::Plane is owned by its image and cannot be deleted");
}

// ---- VadUV::IFormat ----

extern "C" void* Tethra_new_VadUV_IFormat__SWIG_0(void* details, int count)
{
    return Guard<void*>(nullptr, [&]() -> void* {
        // The caller passes one plane-details handle, never an array: a
        // count other than 0 or 1 would read records that are not there.
        if (count < 0 || count > 1)
        {
            tethra::ReportArgument("The plane count must be 0 or 1: one plane details record was passed", "count");
            return nullptr;
        }
        if (count == 1 && !Present(details, "Attempt to dereference null VadUV::PlaneDetails"))
            return nullptr;
        return Heap(VadUV::IFormat(As<VadUV::PlaneDetails>(details), count));
    });
}

extern "C" void* Tethra_new_VadUV_IFormat__SWIG_1(void)
{
    return Guard<void*>(nullptr, [] { return Heap(VadUV::IFormat()); });
}

extern "C" unsigned int Tethra_VadUV_IFormat_Equals(void* self, void* other)
{
    return Guard(0u, [&]() -> unsigned int {
        if (!Present(other, "VadUV::IFormat const & is null"))
            return 0;
        return *As<VadUV::IFormat>(self) == *As<VadUV::IFormat>(other);
    });
}

extern "C" unsigned int Tethra_VadUV_IFormat_NotEquals(void* self, void* other)
{
    return Guard(0u, [&]() -> unsigned int {
        if (!Present(other, "VadUV::IFormat const & is null"))
            return 0;
        return *As<VadUV::IFormat>(self) != *As<VadUV::IFormat>(other);
    });
}

extern "C" int Tethra_VadUV_IFormat_GetNumberOfPlanes(void* self)
{
    return As<VadUV::IFormat>(self)->GetNumberOfPlanes();
}

extern "C" void* Tethra_VadUV_IFormat_GetPlaneDetails(void* self, int plane)
{
    return Guard<void*>(nullptr, [&] { return Heap(As<VadUV::IFormat>(self)->GetPlaneDetails(plane)); });
}

extern "C" void* Tethra_VadUV_IFormat_CalculateSizeForPlane(void* self, int plane, int width, int height)
{
    return Guard<void*>(nullptr,
                        [&] { return Heap(As<VadUV::IFormat>(self)->CalculateSizeForPlane(plane, width, height)); });
}

extern "C" void Tethra_delete_VadUV_IFormat(void* self)
{
    delete As<VadUV::IFormat>(self);
}

// ---- VadUV::Image ----

extern "C" void* Tethra_new_VadUV_Image__SWIG_0(void)
{
    return Guard<void*>(nullptr, [] { return new VadUV::Image(); });
}

extern "C" void* Tethra_new_VadUV_Image__SWIG_1(int width, int height, void* format)
{
    return Guard<void*>(nullptr, [&]() -> void* {
        if (!Present(format, "Attempt to dereference null VadUV::IFormat"))
            return nullptr;
        return new VadUV::Image(width, height, *As<VadUV::IFormat>(format));
    });
}

extern "C" void* Tethra_new_VadUV_Image__SWIG_2(int width, int height, int code)
{
    return Guard<void*>(nullptr, [&]() -> void* {
        if (!VadUV::PredefinedFormat::GetFormat(static_cast<VadUV::EFormat>(code)))
        {
            tethra::ReportArgumentOutOfRange("The image format code has no format", "format");
            return nullptr;
        }
        return new VadUV::Image(width, height, static_cast<VadUV::EFormat>(code));
    });
}

extern "C" void* Tethra_new_VadUV_Image__SWIG_3(void* other)
{
    return Guard<void*>(nullptr, [&]() -> void* {
        if (!Present(other, kNullImage))
            return nullptr;
        return new VadUV::Image(*As<VadUV::Image>(other));
    });
}

extern "C" void* Tethra_VadUV_Image_Clone(void* self)
{
    return Guard<void*>(nullptr, [&] { return As<VadUV::Image>(self)->Clone(); });
}

extern "C" int Tethra_VadUV_Image_GetSize(void* self)
{
    return Guard(0, [&] { return As<VadUV::Image>(self)->GetSize(); });
}

extern "C" int Tethra_VadUV_Image_GetPlaneCount(void* self)
{
    return As<VadUV::Image>(self)->GetPlaneCount();
}

extern "C" void* Tethra_VadUV_Image_GetPlane__SWIG_0(void* self, int index)
{
    return Guard<void*>(nullptr, [&] { return &As<VadUV::Image>(self)->GetPlane(index); });
}

extern "C" void* Tethra_VadUV_Image_GetPlane__SWIG_1(void* self, const char* name)
{
    return Guard<void*>(nullptr, [&] { return &As<VadUV::Image>(self)->GetPlane(name); });
}

extern "C" void* Tethra_VadUV_Image_GetFormat(void* self)
{
    return Guard<void*>(nullptr, [&] { return Heap(As<VadUV::Image>(self)->GetFormat()); });
}

extern "C" void Tethra_delete_VadUV_Image(void* self)
{
    delete As<VadUV::Image>(self);
}

// ---- fpr::FrameProvider ----

extern "C" void* Tethra_new_fpr_FrameProvider(void)
{
    return Guard<void*>(nullptr, [] { return new fpr::FrameProvider(); });
}

extern "C" int64_t Tethra_fpr_FrameProvider_AddFrame__SWIG_0(void* self, void* image)
{
    return Guard<int64_t>(0, [&]() -> int64_t {
        if (!Present(image, kNullImage))
            return 0;
        return As<fpr::FrameProvider>(self)->AddFrame(*static_cast<const VadUV::Image*>(image));
    });
}

extern "C" void* Tethra_fpr_FrameProvider_ReuseInputFrame(void* self)
{
    return Guard<void*>(nullptr, [&] { return &As<fpr::FrameProvider>(self)->ReuseInputFrame(); });
}

extern "C" void* Tethra_fpr_FrameProvider_GetFrame(void* self)
{
    return Guard<void*>(nullptr, [&] { return &As<fpr::FrameProvider>(self)->GetFrame(); });
}

extern "C" void Tethra_fpr_FrameProvider_Subscribe(void* self, void* observer)
{
    GuardVoid([&] {
        if (!Present(observer, "fpr::IFrameObserver & is null"))
            return;
        As<fpr::FrameProvider>(self)->Subscribe(*As<fpr::IFrameObserver>(observer));
        tethra::RememberSubscription(As<fpr::FrameProvider>(self), As<fpr::IFrameObserver>(observer));
    });
}

extern "C" void Tethra_fpr_FrameProvider_Unsubscribe(void* self, void* observer)
{
    GuardVoid([&] {
        if (!Present(observer, "fpr::IFrameObserver const & is null"))
            return;
        tethra::ForgetSubscription(As<fpr::FrameProvider>(self), As<fpr::IFrameObserver>(observer));
        As<fpr::FrameProvider>(self)->Unsubscribe(*As<fpr::IFrameObserver>(observer));
    });
}

extern "C" void Tethra_fpr_FrameProvider_Clear(void* self)
{
    GuardVoid([&] { As<fpr::FrameProvider>(self)->Clear(); });
}

extern "C" void* Tethra_fpr_FrameProvider_SWIGUpcast(void* self)
{
    return static_cast<fpr::IPromiseResolver*>(As<fpr::FrameProvider>(self));
}

extern "C" void Tethra_delete_fpr_FrameProvider(void* self)
{
    // Every provider handle comes from Tethra_new_fpr_FrameProvider, so the
    // static type is the dynamic one and no virtual destructor is needed.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdelete-non-virtual-dtor"
    GuardVoid([&] {
        tethra::ForgetProvider(As<fpr::FrameProvider>(self));
        delete As<fpr::FrameProvider>(self);
    });
#pragma GCC diagnostic pop
}

// ---- lmc::Vector2, lmc::Vector3 ----

extern "C" void* Tethra_new_lmc_Vector2(float x, float y)
{
    return Guard<void*>(nullptr, [&] { return new lmc::Vector2(x, y); });
}

extern "C" float Tethra_lmc_Vector2_x_get(void* self)
{
    return As<lmc::Vector2>(self)->x;
}

extern "C" void Tethra_lmc_Vector2_x_set(void* self, float value)
{
    if (self)
        As<lmc::Vector2>(self)->x = value;
}

extern "C" float Tethra_lmc_Vector2_y_get(void* self)
{
    return As<lmc::Vector2>(self)->y;
}

extern "C" void Tethra_lmc_Vector2_y_set(void* self, float value)
{
    if (self)
        As<lmc::Vector2>(self)->y = value;
}

extern "C" void Tethra_delete_lmc_Vector2(void* self)
{
    delete As<lmc::Vector2>(self);
}

extern "C" void* Tethra_new_lmc_Vector3(float x, float y, float z)
{
    return Guard<void*>(nullptr, [&] { return new lmc::Vector3(x, y, z); });
}

extern "C" float Tethra_lmc_Vector3_x_get(void* self)
{
    return As<lmc::Vector3>(self)->x;
}

extern "C" void Tethra_lmc_Vector3_x_set(void* self, float value)
{
    if (self)
        As<lmc::Vector3>(self)->x = value;
}

extern "C" float Tethra_lmc_Vector3_y_get(void* self)
{
    return As<lmc::Vector3>(self)->y;
}

extern "C" void Tethra_lmc_Vector3_y_set(void* self, float value)
{
    if (self)
        As<lmc::Vector3>(self)->y = value;
}

extern "C" float Tethra_lmc_Vector3_z_get(void* self)
{
    return As<lmc::Vector3>(self)->z;
}

extern "C" void Tethra_lmc_Vector3_z_set(void* self, float value)
{
    if (self)
        As<lmc::Vector3>(self)->z = value;
}

extern "C" void Tethra_delete_lmc_Vector3(void* self)
{
    delete As<lmc::Vector3>(self);
}

// ---- lmc::FDP ----

extern "C" void* Tethra_new_lmc_FDP(void* points)
{
    return Guard<void*>(nullptr, [&]() -> void* {
        if (!Present(points, "KalethSDK::FDP & is null"))
            return nullptr;
        return new lmc::FDP(*As<KalethSDK::FDP>(points));
    });
}

extern "C" void Tethra_lmc_FDP_Reset(void* self)
{
    GuardVoid([&] { As<lmc::FDP>(self)->Reset(); });
}

extern "C" void* Tethra_lmc_FDP_GetPos__SWIG_0(void* self, int group, int index)
{
    return Guard<void*>(nullptr, [&] { return As<lmc::FDP>(self)->GetPos(group, index); });
}

extern "C" void* Tethra_lmc_FDP_GetPos__SWIG_1(void* self, const char* name)
{
    return Guard<void*>(nullptr, [&] { return As<lmc::FDP>(self)->GetPos(name); });
}

extern "C" float Tethra_lmc_FDP_GetQuality__SWIG_0(void* self, int group, int index)
{
    return Guard(0.0f, [&] { return As<lmc::FDP>(self)->GetQuality(group, index); });
}

extern "C" float Tethra_lmc_FDP_GetQuality__SWIG_1(void* self, const char* name)
{
    return Guard(0.0f, [&] { return As<lmc::FDP>(self)->GetQuality(name); });
}

extern "C" unsigned int Tethra_lmc_FDP_IsDefined__SWIG_0(void* self, int group, int index)
{
    return Guard(0u, [&]() -> unsigned int { return As<lmc::FDP>(self)->IsDefined(group, index); });
}

extern "C" unsigned int Tethra_lmc_FDP_IsDefined__SWIG_1(void* self, const char* name)
{
    return Guard(0u, [&]() -> unsigned int { return As<lmc::FDP>(self)->IsDefined(name); });
}

extern "C" unsigned int Tethra_lmc_FDP_IsDetected__SWIG_0(void* self, int group, int index)
{
    return Guard(0u, [&]() -> unsigned int { return As<lmc::FDP>(self)->IsDetected(group, index); });
}

extern "C" unsigned int Tethra_lmc_FDP_IsDetected__SWIG_1(void* self, const char* name)
{
    return Guard(0u, [&]() -> unsigned int { return As<lmc::FDP>(self)->IsDetected(name); });
}

extern "C" unsigned int Tethra_lmc_FDP_IsNormalized(void* self)
{
    return Guard(0u, [&]() -> unsigned int { return As<lmc::FDP>(self)->IsNormalized(); });
}

extern "C" unsigned int Tethra_lmc_FDP_IsInitialized(void* self)
{
    return Guard(0u, [&]() -> unsigned int { return As<lmc::FDP>(self)->IsInitialized(); });
}

extern "C" int Tethra_lmc_FDP_FP_START_GROUP_INDEX_get(void)
{
    return lmc::FDP::FP_START_GROUP_INDEX;
}

extern "C" int Tethra_lmc_FDP_FP_END_GROUP_INDEX_get(void)
{
    return lmc::FDP::FP_END_GROUP_INDEX;
}

extern "C" int Tethra_lmc_FDP_FP_NUMBER_OF_GROUPS_get(void)
{
    return lmc::FDP::FP_NUMBER_OF_GROUPS;
}

extern "C" char* Tethra_lmc_FDP_GetFPName(int group, int index)
{
    return Guard<char*>(nullptr, [&] {
        char* name = lmc::FDP::GetFPName(group, index);
        char* result = tethra::MakeString(name);
        std::free(name);
        return result;
    });
}

extern "C" unsigned int Tethra_lmc_FDP_FPIsValid__SWIG_0(int group, int index)
{
    return Guard(0u, [&]() -> unsigned int { return lmc::FDP::FPIsValid(group, index); });
}

extern "C" unsigned int Tethra_lmc_FDP_FPIsValid__SWIG_1(const char* name)
{
    return Guard(0u, [&]() -> unsigned int { return lmc::FDP::FPIsValid(name); });
}

extern "C" int Tethra_lmc_FDP_GroupSize(int group)
{
    return Guard(0, [&] { return lmc::FDP::GroupSize(group); });
}

extern "C" int Tethra_lmc_FDP_GetMirrorPointIndex(int group, int index)
{
    return Guard(0, [&] { return lmc::FDP::GetMirrorPointIndex(group, index); });
}

extern "C" void Tethra_delete_lmc_FDP(void* self)
{
    delete As<lmc::FDP>(self);
}

// ---- lmc::BeautyFaceData ----

namespace
{
    lmc::BeautyFaceData* Face(void* self)
    {
        return As<lmc::BeautyFaceData>(self);
    }

    // A getter that hands out a new object the caller owns.
    template<class Getter>
    void* NewResult(void* self, Getter getter)
    {
        return Guard<void*>(nullptr, [&] { return static_cast<void*>((Face(self)->*getter)()); });
    }
}

extern "C" void* Tethra_new_lmc_BeautyFaceData(void)
{
    return Guard<void*>(nullptr, [] { return new lmc::BeautyFaceData(); });
}

extern "C" int Tethra_lmc_BeautyFaceData_status_get(void* self)
{
    return Face(self)->status;
}

extern "C" void Tethra_lmc_BeautyFaceData_status_set(void* self, int status)
{
    if (self)
        Face(self)->status = static_cast<lmc::TrackStatus>(status);
}

extern "C" void* Tethra_lmc_BeautyFaceData_GetImage(void* self)
{
    return Face(self)->GetImage();
}

extern "C" float Tethra_lmc_BeautyFaceData_GetHasMaskProbability(void* self)
{
    return Face(self)->GetHasMaskProbability();
}

extern "C" float Tethra_lmc_BeautyFaceData_GetTrackingQuality(void* self)
{
    return Face(self)->GetTrackingQuality();
}

extern "C" float Tethra_lmc_BeautyFaceData_GetTrackingQualityBdts(void* self)
{
    return Face(self)->GetTrackingQualityBdts();
}

extern "C" float Tethra_lmc_BeautyFaceData_GetFrameRate(void* self)
{
    return Face(self)->GetFrameRate();
}

extern "C" void* Tethra_lmc_BeautyFaceData_GetFaceTranslation(void* self)
{
    return NewResult(self, &lmc::BeautyFaceData::GetFaceTranslation);
}

extern "C" void* Tethra_lmc_BeautyFaceData_GetFaceTranslationCompensated(void* self)
{
    return NewResult(self, &lmc::BeautyFaceData::GetFaceTranslationCompensated);
}

extern "C" void* Tethra_lmc_BeautyFaceData_GetFaceRotation(void* self)
{
    return NewResult(self, &lmc::BeautyFaceData::GetFaceRotation);
}

extern "C" void* Tethra_lmc_BeautyFaceData_GetFaceRotationApparent(void* self)
{
    return NewResult(self, &lmc::BeautyFaceData::GetFaceRotationApparent);
}

extern "C" void* Tethra_lmc_BeautyFaceData_GetGazeDirection(void* self)
{
    return NewResult(self, &lmc::BeautyFaceData::GetGazeDirection);
}

extern "C" void* Tethra_lmc_BeautyFaceData_GetGazeDirectionGlobal(void* self)
{
    return NewResult(self, &lmc::BeautyFaceData::GetGazeDirectionGlobal);
}

extern "C" void* Tethra_lmc_BeautyFaceData_GetEyeClosure(void* self)
{
    return NewResult(self, &lmc::BeautyFaceData::GetEyeClosure);
}

extern "C" void* Tethra_lmc_BeautyFaceData_GetIrisRadius(void* self)
{
    return NewResult(self, &lmc::BeautyFaceData::GetIrisRadius);
}

extern "C" void* Tethra_lmc_BeautyFaceData_GetFeaturePoints3D(void* self)
{
    return NewResult(self, &lmc::BeautyFaceData::GetFeaturePoints3D);
}

extern "C" void* Tethra_lmc_BeautyFaceData_GetFeaturePoints3DRelative(void* self)
{
    return NewResult(self, &lmc::BeautyFaceData::GetFeaturePoints3DRelative);
}

extern "C" void* Tethra_lmc_BeautyFaceData_GetFeaturePoints2D(void* self)
{
    return NewResult(self, &lmc::BeautyFaceData::GetFeaturePoints2D);
}

extern "C" int Tethra_lmc_BeautyFaceData_GetFaceModelVertexCount(void* self)
{
    return Face(self)->GetFaceModelVertexCount();
}

extern "C" void* Tethra_lmc_BeautyFaceData_GetFaceModelVertices(void* self)
{
    return NewResult(self, &lmc::BeautyFaceData::GetFaceModelVertices);
}

extern "C" void* Tethra_lmc_BeautyFaceData_GetFaceModelVerticesProjected(void* self)
{
    return NewResult(self, &lmc::BeautyFaceData::GetFaceModelVerticesProjected);
}

extern "C" int Tethra_lmc_BeautyFaceData_GetFaceModelTriangleCount(void* self)
{
    return Face(self)->GetFaceModelTriangleCount();
}

extern "C" void* Tethra_lmc_BeautyFaceData_GetFaceModelTriangles(void* self)
{
    return NewResult(self, &lmc::BeautyFaceData::GetFaceModelTriangles);
}

extern "C" void* Tethra_lmc_BeautyFaceData_GetFaceModelTextureCoords(void* self)
{
    return NewResult(self, &lmc::BeautyFaceData::GetFaceModelTextureCoords);
}

extern "C" void* Tethra_lmc_BeautyFaceData_GetFaceModelTextureCoordsStatic(void* self)
{
    return NewResult(self, &lmc::BeautyFaceData::GetFaceModelTextureCoordsStatic);
}

extern "C" int Tethra_lmc_BeautyFaceData_GetFaceScale(void* self)
{
    return Face(self)->GetFaceScale();
}

extern "C" float Tethra_lmc_BeautyFaceData_GetCameraFocus(void* self)
{
    return Face(self)->GetCameraFocus();
}

extern "C" unsigned int Tethra_lmc_BeautyFaceData_IsDataInitialized(void* self)
{
    return Face(self)->IsDataInitialized();
}

extern "C" void Tethra_delete_lmc_BeautyFaceData(void* self)
{
    delete Face(self);
}

// ---- lmc::FaceTracker ----

extern "C" void* Tethra_new_lmc_FaceTracker(const char* configurationPath)
{
    return Guard<void*>(nullptr, [&]() -> void* {
        if (!Present(configurationPath, kNullPath))
            return nullptr;
        return new lmc::FaceTracker(configurationPath);
    });
}

extern "C" void* Tethra_lmc_FaceTracker_CreateAndSubscribe(const char* configurationPath, void* provider)
{
    return Guard<void*>(nullptr, [&]() -> void* {
        if (!Present(configurationPath, kNullPath))
            return nullptr;
        return lmc::FaceTracker::CreateAndSubscribe(configurationPath, As<fpr::FrameProvider>(provider));
    });
}

extern "C" void Tethra_lmc_FaceTracker_Notify(void* self, int64_t frameId, void* image, void* resolver)
{
    GuardVoid([&] { NotifyChecked(As<lmc::FaceTracker>(self), frameId, image, resolver); });
}

extern "C" void* Tethra_lmc_FaceTracker_Get(void* self)
{
    return Guard<void*>(nullptr, [&] { return As<lmc::FaceTracker>(self)->Get(); });
}

extern "C" void Tethra_lmc_FaceTracker_stop(void* self)
{
    GuardVoid([&] { As<lmc::FaceTracker>(self)->stop(); });
}

extern "C" void Tethra_lmc_FaceTracker_reset(void* self)
{
    GuardVoid([&] { As<lmc::FaceTracker>(self)->reset(); });
}

extern "C" void* Tethra_lmc_FaceTracker_SWIGUpcast(void* self)
{
    return static_cast<fpr::IFrameObserver*>(As<lmc::FaceTracker>(self));
}

extern "C" void Tethra_delete_lmc_FaceTracker(void* self)
{
    GuardVoid([&] {
        if (!self)
            return;
        // Off every provider first (a facade made by CreateAndSubscribe also
        // leaves its own); its destructor then stops the worker, and a frame
        // still waiting for it is released.
        tethra::UnsubscribeEverywhere(static_cast<fpr::IFrameObserver*>(As<lmc::FaceTracker>(self)));
        delete As<lmc::FaceTracker>(self);
    });
}

// ---- lmc::ImageFactory ----

extern "C" void* Tethra_new_lmc_ImageFactory(void)
{
    return Guard<void*>(nullptr, [] { return new lmc::ImageFactory(); });
}

extern "C" void* Tethra_lmc_ImageFactory_Create(void*, int64_t width, int64_t height, int trackFormat)
{
    return Guard<void*>(nullptr, [&] {
        return lmc::ImageFactory::Create(static_cast<long>(width), static_cast<long>(height),
                                         static_cast<lmc::TrackImageFormat>(trackFormat));
    });
}

extern "C" void Tethra_delete_lmc_ImageFactory(void* self)
{
    delete As<lmc::ImageFactory>(self);
}

// ---- lmc::Output, lmc::OutputHandler, lmc::SyncComputed ----

extern "C" void* Tethra_new_lmc_Output__SWIG_0(void)
{
    return Guard<void*>(nullptr, [] { return new lmc::Output(); });
}

extern "C" void* Tethra_new_lmc_Output__SWIG_1(void* other)
{
    return Guard<void*>(nullptr, [&]() -> void* {
        if (!Present(other, "lmc::Output const & is null"))
            return nullptr;
        return new lmc::Output(*As<lmc::Output>(other));
    });
}

extern "C" int Tethra_lmc_Output_status_get(void* self)
{
    return As<lmc::Output>(self)->status;
}

extern "C" void Tethra_lmc_Output_status_set(void* self, int status)
{
    if (self)
        As<lmc::Output>(self)->status = static_cast<lmc::TrackStatus>(status);
}

extern "C" void* Tethra_lmc_Output_faceData_get(void* self)
{
    return As<lmc::Output>(self)->faceData;
}

extern "C" void Tethra_lmc_Output_faceData_set(void* self, void* faceData)
{
    // The output owns and deletes its record, so it keeps a copy: storing
    // the caller's pointer would leave two owners of one record.
    GuardVoid([&] {
        if (!self)
            return;
        auto* output = As<lmc::Output>(self);
        KalethSDK::FaceData* copy = faceData ? new KalethSDK::FaceData(*As<KalethSDK::FaceData>(faceData)) : nullptr;
        delete output->faceData;
        output->faceData = copy;
    });
}

extern "C" void* Tethra_lmc_Output_frame_get(void* self)
{
    return &As<lmc::Output>(self)->frame;
}

extern "C" void Tethra_lmc_Output_frame_set(void* self, void* image)
{
    GuardVoid([&] {
        if (self && Present(image, kNullImage))
            As<lmc::Output>(self)->frame = *As<VadUV::Image>(image);
    });
}

extern "C" void Tethra_delete_lmc_Output(void* self)
{
    delete As<lmc::Output>(self);
}

extern "C" void Tethra_lmc_OutputHandler_Run(void* self, void* job)
{
    GuardVoid([&] { RunChecked(As<lmc::OutputHandler>(self), job); });
}

extern "C" void* Tethra_lmc_OutputHandler_Get(void* self)
{
    return Guard<void*>(nullptr, [&] { return Heap(As<lmc::OutputHandler>(self)->Get()); });
}

extern "C" void Tethra_delete_lmc_OutputHandler(void* self)
{
    GuardVoid([&] { delete As<lmc::OutputHandler>(self); });
}

extern "C" void* Tethra_new_lmc_SyncComputed(void)
{
    return Guard<void*>(nullptr, [] { return new lmc::SyncComputed(); });
}

extern "C" void Tethra_lmc_SyncComputed_Run(void* self, void* job)
{
    GuardVoid([&] { RunChecked(As<lmc::SyncComputed>(self), job); });
}

extern "C" void* Tethra_lmc_SyncComputed_Get(void* self)
{
    return Guard<void*>(nullptr, [&] { return Heap(As<lmc::SyncComputed>(self)->Get()); });
}

extern "C" void* Tethra_lmc_SyncComputed_SWIGUpcast(void* self)
{
    return static_cast<lmc::OutputHandler*>(As<lmc::SyncComputed>(self));
}

extern "C" void Tethra_delete_lmc_SyncComputed(void* self)
{
    GuardVoid([&] { delete As<lmc::SyncComputed>(self); });
}

// ---- lmc::GlueArrayInt, lmc::GlueArrayFloat ----

namespace
{
    template<class Array, class Value>
    Value GlueGet(void* self, int index)
    {
        return Guard(Value{}, [&] {
            auto* array = As<Array>(self);
            return InRange(index, array->GetSize(), "Index is outside the array", "index") ? array->GetAt(index)
                                                                                              : Value{};
        });
    }

    template<class Array, class Value>
    void GlueSet(void* self, int index, Value value)
    {
        GuardVoid([&] {
            auto* array = As<Array>(self);
            if (InRange(index, array->GetSize(), "Index is outside the array", "index"))
                array->SetAt(index, value);
        });
    }
}

extern "C" void* Tethra_new_lmc_GlueArrayInt(int length)
{
    return Guard<void*>(nullptr, [&] { return new lmc::GlueArrayInt(length); });
}

extern "C" int Tethra_lmc_GlueArrayInt_GetSize(void* self)
{
    return As<lmc::GlueArrayInt>(self)->GetSize();
}

extern "C" int Tethra_lmc_GlueArrayInt_GetAt(void* self, int index)
{
    return GlueGet<lmc::GlueArrayInt, int>(self, index);
}

extern "C" void Tethra_lmc_GlueArrayInt_SetAt(void* self, int index, int value)
{
    GlueSet<lmc::GlueArrayInt, int>(self, index, value);
}

extern "C" void Tethra_delete_lmc_GlueArrayInt(void* self)
{
    delete As<lmc::GlueArrayInt>(self);
}

extern "C" void* Tethra_new_lmc_GlueArrayFloat(int length)
{
    return Guard<void*>(nullptr, [&] { return new lmc::GlueArrayFloat(length); });
}

extern "C" int Tethra_lmc_GlueArrayFloat_GetSize(void* self)
{
    return As<lmc::GlueArrayFloat>(self)->GetSize();
}

extern "C" float Tethra_lmc_GlueArrayFloat_GetAt(void* self, int index)
{
    return GlueGet<lmc::GlueArrayFloat, float>(self, index);
}

extern "C" void Tethra_lmc_GlueArrayFloat_SetAt(void* self, int index, float value)
{
    GlueSet<lmc::GlueArrayFloat, float>(self, index, value);
}

extern "C" void Tethra_delete_lmc_GlueArrayFloat(void* self)
{
    delete As<lmc::GlueArrayFloat>(self);
}

// ---- Bulk reads ----

namespace
{
    template<class Array, class Value>
    int GlueCopyTo(void* self, Value* destination, int capacity)
    {
        return Guard(0, [&]() -> int {
            if (capacity < 0)
            {
                tethra::ReportArgumentOutOfRange("The capacity is negative", "capacity");
                return 0;
            }
            auto* array = As<Array>(self);
            const int count = std::min(array->GetSize(), capacity);
            if (count > 0 && !Present(destination, "destination is null"))
                return 0;
            std::copy_n(array->Data(), count, destination);
            return count;
        });
    }
}

extern "C" int Tethra_lmc_GlueArrayFloat_CopyTo(void* self, float* destination, int capacity)
{
    return GlueCopyTo<lmc::GlueArrayFloat>(self, destination, capacity);
}

extern "C" int Tethra_lmc_GlueArrayInt_CopyTo(void* self, int* destination, int capacity)
{
    return GlueCopyTo<lmc::GlueArrayInt>(self, destination, capacity);
}

extern "C" int Tethra_lmc_FDP_CopyPositions(void* self, const int* groupIndexPairs, int count, float* destination,
                                            int components)
{
    return Guard(0, [&]() -> int {
        if (count < 0 || components < 1 || components > 3)
        {
            tethra::ReportArgumentOutOfRange("The point count is negative or the components are not 1 to 3",
                                             count < 0 ? "count" : "components");
            return 0;
        }
        if (count > 0 && (!Present(groupIndexPairs, "groupIndexPairs is null") ||
                          !Present(destination, "destination is null")))
            return 0;
        As<lmc::FDP>(self)->CopyPositions(groupIndexPairs, count, destination, components);
        return count;
    });
}
