// Proxies of the camera-image model: Dimensions, PlaneDetails, IFormat,
// Plane and Image, and the bridge module's free functions (LumoraCore).
//
// Ownership of results: constructors, results by value and clones give
// owning proxies; planes of an image and predefined formats are borrowed.
// Image.GetPlane and Image.GetFormat also refresh a proxy the reader keeps
// (their forms with a last argument `into`, Proxy.h).
// A plane proxy is valid while some native image holding its plane lives:
// the caller keeps the image (and its proxy) alive while it uses the plane.
// Bad arguments raise the script error the native side reported, after the
// call (ArgumentNullException, ArgumentOutOfRangeException, ...).
#pragma once

#include "MakeupScripts/LumoraCore/Proxy.h"

namespace lumora
{
struct Dimensions
{
    static constexpr const char* kScriptName = "Tavrin.Bridge.Dimensions";
    TAVRIN_BRIDGE_PROXY(Dimensions, LumoraCoreNexo::delete_VadUV_Dimensions)

    void Construct(int32_t width, int32_t height);
    void ConstructEmpty();
    int32_t GetWidth();
    int32_t GetHeight();
};

struct PlaneDetails
{
    static constexpr const char* kScriptName = "Tavrin.Bridge.PlaneDetails";
    TAVRIN_BRIDGE_PROXY(PlaneDetails, LumoraCoreNexo::delete_VadUV_PlaneDetails)

    // The sampling is copied; a null sampling raises ArgumentNullException.
    void Construct(Dimensions* sampling, int32_t bytesPerPixel, StringRef name);
    void ConstructEmpty();
    bool Equals(PlaneDetails* other);
    bool NotEquals(PlaneDetails* other);
    int32_t GetWidthSampling();
    int32_t GetHeightSampling();
    int32_t GetBytesPerPixel();
    StringRef GetName();
};

struct IFormat
{
    static constexpr const char* kScriptName = "Tavrin.Bridge.IFormat";
    TAVRIN_BRIDGE_PROXY(IFormat, LumoraCoreNexo::delete_VadUV_IFormat)

    void Construct(PlaneDetails* planes, int32_t count);
    void ConstructEmpty();
    // By value, position by position; identity equality and hashing of the
    // proxy object stay as they are.
    bool Equals(IFormat* other);
    bool NotEquals(IFormat* other);
    int32_t GetNumberOfPlanes();
    PlaneDetails* GetPlaneDetails(int32_t plane);
    Dimensions* CalculateSizeForPlane(int32_t plane, int32_t width, int32_t height);
};

struct Plane
{
    static constexpr const char* kScriptName = "Tavrin.Bridge.Plane";
    TAVRIN_BRIDGE_PROXY(Plane, LumoraCoreNexo::delete_VadUV_Plane)

    int32_t GetSize();
    int32_t GetWidth();
    int32_t GetHeight();
    float GetBytesPerPixel();
    // Offsets outside the plane raise ArgumentOutOfRangeException.
    uint8_t GetByte(int32_t offset);
    void SetByte(int32_t offset, char16_t value);
    PlaneDetails* GetDetails();
    IntPtr GetBuffer();
    // Copies GetSize() bytes from source into the plane.
    void SetBufferInternal(IntPtr source);
    // Copies the smaller of data's length and the plane's size into the
    // plane's existing storage, in one block; the rest of the plane keeps
    // its bytes. A plane without pixels copies nothing (and does not look
    // at data); otherwise a null data raises NullReferenceException.
    void SetBuffer(pelmar::ArrayRef<uint8_t> data);
};

struct Image
{
    static constexpr const char* kScriptName = "Tavrin.Bridge.Image";
    TAVRIN_BRIDGE_PROXY(Image, LumoraCoreNexo::delete_VadUV_Image)

    void ConstructEmpty();
    void ConstructWithFormat(int32_t width, int32_t height, IFormat* format);
    // A code without a predefined format raises ArgumentOutOfRangeException.
    void ConstructWithCode(int32_t width, int32_t height, EFormat format);
    // Shares other's planes and pixels; has its own copy of the format.
    void ConstructSharing(Image* other);
    // A deep copy with its own pixels; null when the native side made none.
    Image* Clone();
    int32_t GetSize();
    int32_t GetPlaneCount();
    Plane* GetPlane(int32_t index);
    Plane* GetPlaneByName(StringRef name);
    IFormat* GetFormat();
    // Refreshed into the reader's kept proxy (null: a new one; Proxy.h).
    Plane* GetPlaneInto(int32_t index, Plane* into);
    IFormat* GetFormatInto(IFormat* into);
};

// The bridge module's free functions.
struct LumoraCore
{
    static constexpr const char* kScriptName = "Tavrin.Bridge.LumoraCore";
    PelmarObject header;

    // A borrowing proxy of the predefined format (a null handle for a code
    // without one); disposing it leaves the format intact.
    static IFormat* GetFormat(EFormat code);
    static bool get_isSingleThreaded();
    static EFormat TrackImageFormat2EFormat(TrackImageFormat format);
};

void RegisterImageProxies(pelmar::Registration& registration);
} // namespace lumora
