/*
 * Carries the camera-image model between script and native code. Methods hand swigCPtr and
 * unwrapped arguments to a bridge function, and nearly all pass the outcome through Checked before
 * using it. A handle that comes back is put into a proxy, and the bool given with it says whether
 * that proxy owns the native object; it must match what the bridge function returns, or the object
 * is leaked or deleted while still in use. Pixel bytes take a separate path: Plane::SetBuffer
 * writes straight to the address from GetBuffer.
 */
#include "MakeupScripts/LumoraCore/ImageProxies.h"

#include <algorithm>
#include <cstring>

namespace lumora
{
using Nexo = LumoraCoreNexo;

// ---- Dimensions ----

void Dimensions::Construct(int32_t width, int32_t height)
{
    // The __SWIG_n suffix is the number SWIG gives each C++ overload, so it has to stay paired
    // with the argument list used here.
    ProxyInit(this, Nexo::new_VadUV_Dimensions__SWIG_0(width, height), true);
    Checked();
}
void Dimensions::ConstructEmpty()
{
    ProxyInit(this, Nexo::new_VadUV_Dimensions__SWIG_1(), true);
    Checked();
}
int32_t Dimensions::GetWidth()
{
    return Checked(Nexo::VadUV_Dimensions_GetWidth(swigCPtr));
}
int32_t Dimensions::GetHeight()
{
    return Checked(Nexo::VadUV_Dimensions_GetHeight(swigCPtr));
}

// ---- PlaneDetails ----

void PlaneDetails::Construct(Dimensions* sampling, int32_t bytesPerPixel, StringRef name)
{
    // getCPtr receives the proxy as an argument and is not called on it, so a null sampling is not
    // dereferenced here; the native side reports it and Checked raises the error.
    ProxyInit(this, Nexo::new_VadUV_PlaneDetails__SWIG_0(Dimensions::getCPtr(sampling), bytesPerPixel, name), true);
    Checked();
}
void PlaneDetails::ConstructEmpty()
{
    ProxyInit(this, Nexo::new_VadUV_PlaneDetails__SWIG_1(), true);
    Checked();
}
bool PlaneDetails::Equals(PlaneDetails* other)
{
    return Checked(Nexo::VadUV_PlaneDetails_Equals(swigCPtr, getCPtr(other)));
}
// Asks the native side separately instead of negating Equals, so the two results come from two
// independent native functions.
bool PlaneDetails::NotEquals(PlaneDetails* other)
{
    return Checked(Nexo::VadUV_PlaneDetails_NotEquals(swigCPtr, getCPtr(other)));
}
int32_t PlaneDetails::GetWidthSampling()
{
    return Checked(Nexo::VadUV_PlaneDetails_GetWidthSampling(swigCPtr));
}
int32_t PlaneDetails::GetHeightSampling()
{
    return Checked(Nexo::VadUV_PlaneDetails_GetHeightSampling(swigCPtr));
}
int32_t PlaneDetails::GetBytesPerPixel()
{
    return Checked(Nexo::VadUV_PlaneDetails_GetBytesPerPixel(swigCPtr));
}
StringRef PlaneDetails::GetName()
{
    return Checked(Nexo::VadUV_PlaneDetails_GetName(swigCPtr));
}

// ---- IFormat ----

void IFormat::Construct(PlaneDetails* planes, int32_t count)
{
    // `planes` is a single proxy, so one handle crosses together with count; the count has to
    // match the details found at that handle.
    ProxyInit(this, Nexo::new_VadUV_IFormat__SWIG_0(PlaneDetails::getCPtr(planes), count), true);
    Checked();
}
void IFormat::ConstructEmpty()
{
    ProxyInit(this, Nexo::new_VadUV_IFormat__SWIG_1(), true);
    Checked();
}
bool IFormat::Equals(IFormat* other)
{
    return Checked(Nexo::VadUV_IFormat_Equals(swigCPtr, getCPtr(other)));
}
bool IFormat::NotEquals(IFormat* other)
{
    return Checked(Nexo::VadUV_IFormat_NotEquals(swigCPtr, getCPtr(other)));
}
int32_t IFormat::GetNumberOfPlanes()
{
    return Checked(Nexo::VadUV_IFormat_GetNumberOfPlanes(swigCPtr));
}
PlaneDetails* IFormat::GetPlaneDetails(int32_t plane)
{
    // Checked runs before ProxyNew, so no proxy is made when the call reported an error, for
    // example for a bad plane index. The details are a result by value, hence true.
    const IntPtr details = Checked(Nexo::VadUV_IFormat_GetPlaneDetails(swigCPtr, plane));
    return ProxyNew<PlaneDetails>(details, true);
}
Dimensions* IFormat::CalculateSizeForPlane(int32_t plane, int32_t width, int32_t height)
{
    // The size is a new native object as well, and the returned proxy is what deletes it.
    const IntPtr size = Checked(Nexo::VadUV_IFormat_CalculateSizeForPlane(swigCPtr, plane, width, height));
    return ProxyNew<Dimensions>(size, true);
}

// ---- Plane ----

int32_t Plane::GetSize()
{
    return Checked(Nexo::VadUV_Plane_GetSize(swigCPtr));
}
int32_t Plane::GetWidth()
{
    return Checked(Nexo::VadUV_Plane_GetWidth(swigCPtr));
}
int32_t Plane::GetHeight()
{
    return Checked(Nexo::VadUV_Plane_GetHeight(swigCPtr));
}
// A float, unlike the int32_t of PlaneDetails::GetBytesPerPixel, so callers cannot swap the two in
// size arithmetic without a conversion.
float Plane::GetBytesPerPixel()
{
    return Checked(Nexo::VadUV_Plane_GetBytesPerPixel(swigCPtr));
}
uint8_t Plane::GetByte(int32_t offset)
{
    return Checked(Nexo::VadUV_Plane_GetByte(swigCPtr, offset));
}
// For example, the character 0x0141 is passed on as 0x41, without an error for the lost high bits.
void Plane::SetByte(int32_t offset, char16_t value)
{
    // A script character; the plane stores its low 8 bits.
    Nexo::VadUV_Plane_SetByte(swigCPtr, offset, static_cast<uint8_t>(value & 0xFF));
    Checked();
}
PlaneDetails* Plane::GetDetails()
{
    // Each call makes a new owning proxy; a caller that polls gets a new object every time.
    return ProxyNew<PlaneDetails>(Checked(Nexo::VadUV_Plane_GetDetails(swigCPtr)), true);
}
IntPtr Plane::GetBuffer()
{
    // The bare address carries no length; GetSize gives the number of bytes that may be used from
    // it.
    return Checked(Nexo::VadUV_Plane_GetBuffer(swigCPtr));
}
void Plane::SetBufferInternal(IntPtr source)
{
    // No length goes with the address, so source must have at least GetSize() readable bytes.
    Nexo::VadUV_Plane_SetBufferInternal(swigCPtr, source);
    Checked();
}
void Plane::SetBuffer(pelmar::ArrayRef<uint8_t> data)
{
    // Tested before data is touched. Reading data.Length() first would make a plane without pixels
    // raise an error for a null data.
    auto* destination = reinterpret_cast<uint8_t*>(GetBuffer());
    if (!destination)
        return;
    // Bounded by the plane's existing storage: never more than GetSize().
    const int64_t length = static_cast<int64_t>(data.Length());
    // With 10 bytes of data and a plane of 6, 6 are copied; with 4 bytes, 4 are copied and the
    // last 2 of the plane stay. Both sides are 64-bit, so a data length above the int32_t range
    // does not wrap to a negative number.
    const int64_t count = std::min<int64_t>(length, GetSize());
    // Also stops a negative size, which would become a huge count once cast to size_t.
    if (count > 0)
        std::memcpy(destination, data.Elements().data(), static_cast<size_t>(count));
}

// ---- Image ----

void Image::ConstructEmpty()
{
    ProxyInit(this, Nexo::new_VadUV_Image__SWIG_0(), true);
    Checked();
}
void Image::ConstructWithFormat(int32_t width, int32_t height, IFormat* format)
{
    ProxyInit(this, Nexo::new_VadUV_Image__SWIG_1(width, height, IFormat::getCPtr(format)), true);
    Checked();
}
void Image::ConstructWithCode(int32_t width, int32_t height, EFormat format)
{
    // The enum crosses the bridge as a plain int32_t; whether the code is known is decided on the
    // native side.
    ProxyInit(this, Nexo::new_VadUV_Image__SWIG_2(width, height, static_cast<int32_t>(format)), true);
    Checked();
}
void Image::ConstructSharing(Image* other)
{
    // The proxy owns a new native image, but a write to a plane of either image shows in the
    // other.
    ProxyInit(this, Nexo::new_VadUV_Image__SWIG_3(getCPtr(other)), true);
    Checked();
}
Image* Image::Clone()
{
    // ProxyWrap, not ProxyNew, because this result may be null and callers have to test it.
    // ProxyNew can return a proxy around a null handle instead, as LumoraCore::GetFormat does.
    return ProxyWrap<Image>(Checked(Nexo::VadUV_Image_Clone(swigCPtr)), true);
}
int32_t Image::GetSize()
{
    return Checked(Nexo::VadUV_Image_GetSize(swigCPtr));
}
int32_t Image::GetPlaneCount()
{
    return Checked(Nexo::VadUV_Image_GetPlaneCount(swigCPtr));
}
Plane* Image::GetPlane(int32_t index)
{
    // false, since the plane belongs to the image: disposing this proxy must not delete it.
    return ProxyNew<Plane>(Checked(Nexo::VadUV_Image_GetPlane__SWIG_0(swigCPtr, index)), false);
}
Plane* Image::GetPlaneByName(StringRef name)
{
    return ProxyNew<Plane>(Checked(Nexo::VadUV_Image_GetPlane__SWIG_1(swigCPtr, name)), false);
}
IFormat* Image::GetFormat()
{
    // true here, whereas LumoraCore::GetFormat passes false: the image hands out a format of the
    // caller's own, the free function a shared predefined one.
    return ProxyNew<IFormat>(Checked(Nexo::VadUV_Image_GetFormat(swigCPtr)), true);
}
Plane* Image::GetPlaneInto(int32_t index, Plane* into)
{
    CheckKept(into);
    // The kept object itself is changed, so everyone else holding it sees the new plane too.
    return ProxyRefresh(into, Checked(Nexo::VadUV_Image_GetPlane__SWIG_0(swigCPtr, index)), false);
}
IFormat* Image::GetFormatInto(IFormat* into)
{
    // Has to precede the native call. GetFormat returns an object the caller must delete, and an
    // error raised after it would leave that object without a proxy.
    CheckKept(into);
    return ProxyRefresh(into, Checked(Nexo::VadUV_Image_GetFormat(swigCPtr)), true);
}

// ---- LumoraCore ----

IFormat* LumoraCore::GetFormat(EFormat code)
{
    return ProxyNew<IFormat>(Checked(Nexo::GetFormat(static_cast<int32_t>(code))), false);
}
bool LumoraCore::get_isSingleThreaded()
{
    // Read without Checked, so this property only returns the native value and does not look for a
    // reported error.
    return Nexo::isSingleThreaded_get();
}
EFormat LumoraCore::TrackImageFormat2EFormat(TrackImageFormat format)
{
    // Checked sees the plain number; it becomes an EFormat only once no error was raised.
    return static_cast<EFormat>(Checked(Nexo::TrackImageFormat2EFormat(static_cast<int32_t>(format))));
}

void RegisterImageProxies(pelmar::Registration& registration)
{
    constexpr uint32_t kPublic = PELMAR_METHOD_ATTR_PUBLIC;
    constexpr uint32_t kVirtual = PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_VIRTUAL | PELMAR_METHOD_ATTR_NEW_SLOT;
    constexpr uint32_t kStatic = PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_STATIC;
    RegisterProxy<Dimensions>(registration)
        .Method<&Dimensions::Construct>(".ctor", kPublic)
        .Method<&Dimensions::ConstructEmpty>(".ctor", kPublic)
        .Method<&Dimensions::GetWidth>("GetWidth")
        .Method<&Dimensions::GetHeight>("GetHeight");
    // Equals is registered without the virtual flag, so it is an overload for PlaneDetails
    // arguments and does not replace the general object equality.
    RegisterProxy<PlaneDetails>(registration)
        .Method<&PlaneDetails::Construct>(".ctor", kPublic)
        .Method<&PlaneDetails::ConstructEmpty>(".ctor", kPublic)
        .Method<&PlaneDetails::Equals>("Equals")
        .Method<&PlaneDetails::NotEquals>("NotEquals")
        .Method<&PlaneDetails::GetWidthSampling>("GetWidthSampling")
        .Method<&PlaneDetails::GetHeightSampling>("GetHeightSampling")
        .Method<&PlaneDetails::GetBytesPerPixel>("GetBytesPerPixel")
        .Method<&PlaneDetails::GetName>("GetName");
    RegisterProxy<IFormat>(registration)
        .Method<&IFormat::Construct>(".ctor", kPublic)
        .Method<&IFormat::ConstructEmpty>(".ctor", kPublic)
        .Method<&IFormat::Equals>("Equals")
        .Method<&IFormat::NotEquals>("NotEquals")
        .Method<&IFormat::GetNumberOfPlanes>("GetNumberOfPlanes")
        .Method<&IFormat::GetPlaneDetails>("GetPlaneDetails")
        .Method<&IFormat::CalculateSizeForPlane>("CalculateSizeForPlane");
    // The plane's operations are virtual, in the native interface's order.
    RegisterProxy<Plane>(registration)
        .Method<&Plane::GetSize>("GetSize", kVirtual)
        .Method<&Plane::GetWidth>("GetWidth", kVirtual)
        .Method<&Plane::GetHeight>("GetHeight", kVirtual)
        .Method<&Plane::GetBytesPerPixel>("GetBytesPerPixel", kVirtual)
        .Method<&Plane::GetByte>("GetByte", kVirtual)
        .Method<&Plane::SetByte>("SetByte", kVirtual)
        .Method<&Plane::GetDetails>("GetDetails", kVirtual)
        .Method<&Plane::GetBuffer>("GetBuffer", kVirtual)
        .Method<&Plane::SetBufferInternal>("SetBufferInternal", kVirtual)
        .Method<&Plane::SetBuffer>("SetBuffer");
    // GetPlane stands for three methods, taking an index, a name, or an index and a kept proxy,
    // and GetFormat for two. The parameter types alone tell them apart, so two forms must not
    // share a signature.
    RegisterProxy<Image>(registration)
        .Method<&Image::ConstructEmpty>(".ctor", kPublic)
        .Method<&Image::ConstructWithFormat>(".ctor", kPublic)
        .Method<&Image::ConstructWithCode>(".ctor", kPublic)
        .Method<&Image::ConstructSharing>(".ctor", kPublic)
        .Method<&Image::Clone>("Clone")
        .Method<&Image::GetSize>("GetSize")
        .Method<&Image::GetPlaneCount>("GetPlaneCount")
        .Method<&Image::GetPlane>("GetPlane")
        .Method<&Image::GetPlaneByName>("GetPlane")
        .Method<&Image::GetFormat>("GetFormat")
        .Method<&Image::GetPlaneInto>("GetPlane")
        .Method<&Image::GetFormatInto>("GetFormat");
    // LumoraCore has no native handle and only static members, so it is registered as a plain
    // class and not through RegisterProxy.
    registration.Class<LumoraCore>()
        .Method<&LumoraCore::GetFormat>("GetFormat", kStatic)
        .Property<&LumoraCore::get_isSingleThreaded>("isSingleThreaded", kStatic)
        .Method<&LumoraCore::TrackImageFormat2EFormat>("TrackImageFormat2EFormat", kStatic);
}
} // namespace lumora
