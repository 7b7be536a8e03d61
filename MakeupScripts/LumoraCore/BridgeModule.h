// The script side of the flat bridge: the stubs through which proxies call
// the exported bridge functions, the store of errors the native side leaves
// pending for the calling thread, and the module's free functions.
//
// Every stub first makes sure the module has started: on the first use of
// any stub, on whichever thread touches it first, the error and string
// handlers are registered with the native side, so that even the very
// first call can report a bad argument. Stubs run on the calling thread
// and add no checks of their own; a proxy raises the pending error after
// the call (SWIGPendingException::RaiseIfPending).
#pragma once

#include "Platform/Pelmar/Authoring/ScriptClass.h"
#include "Platform/Pelmar/ScriptNativeImport.h"

#include <cstdint>

namespace lumora
{
using pelmar::IntPtr;
using pelmar::StringRef;

// A native address together with the proxy it belongs to: the proxy stays
// reachable (and so unfinalised) while a call that received the address
// runs. Only the address crosses the bridge.
struct HandleRef
{
    static constexpr const char* kScriptName = "System.Runtime.InteropServices.HandleRef";
    static constexpr bool kValueType = true;
    PelmarObject* m_Wrapper;
    IntPtr m_Handle;

    void* Ptr() const { return reinterpret_cast<void*>(m_Handle); }
};

enum class EFormat : int32_t
{
    RGB = 1,
    RGBA = 2,
    BGR = 3,
    BGRA = 4,
    ARGB = 5,
    ABGR = 6,
    LUMINANCE = 7,
    Y_U_V = 8,
    Y_UV = 9,
};

enum class TrackImageFormat : int32_t
{
    RGB = 0,
    BGR = 1,
    LUMINANCE = 2,
    RGBA = 3,
    BGRA = 4,
};
} // namespace lumora

PELMAR_SCRIPT_ENUM(lumora::EFormat, "Tavrin.Bridge.EFormat");
PELMAR_SCRIPT_ENUM(lumora::TrackImageFormat, "Tavrin.Bridge.TrackImageFormat");

namespace lumora
{
// One pending error per thread; the process-wide count, changed under
// exceptionsLock, lets the check after each call cost one load when no
// thread has an error waiting.
struct SWIGPendingException
{
    static constexpr const char* kScriptName = "Tavrin.Bridge.SWIGPendingException";
    PelmarObject header;
    struct Statics
    {
        int32_t numExceptionsPending;
        PelmarObject* exceptionsLock;
    };

    // Stores error for this thread. If one is pending already, raises a
    // System.ApplicationException naming it and carrying error inside.
    static void Set(PelmarObject* error);
    static bool Pending();
    // Takes this thread's pending error out (null when none).
    static PelmarObject* Retrieve();
    // After a bridge call: raises this thread's pending error, if any.
    static void RaiseIfPending();
};

// The handlers native code reports errors through, as native-callable
// static methods: the message (and parameter name) arrive as native text.
// Each builds the script error and leaves it pending for this thread; an
// error already pending is kept with it (inside, or in the message).
struct SWIGExceptionHelper
{
    static constexpr const char* kScriptName = "Tavrin.Bridge.SWIGExceptionHelper";
    PelmarObject header;
    struct Statics
    {
        // The registered delegates, kept reachable for the process's life.
        pelmar::ArrayRef<PelmarObject*> delegates;
    };

    static void SetPendingApplicationException(IntPtr message);
    static void SetPendingArithmeticException(IntPtr message);
    static void SetPendingDivideByZeroException(IntPtr message);
    static void SetPendingIndexOutOfRangeException(IntPtr message);
    static void SetPendingInvalidCastException(IntPtr message);
    static void SetPendingInvalidOperationException(IntPtr message);
    static void SetPendingIOException(IntPtr message);
    static void SetPendingNullReferenceException(IntPtr message);
    static void SetPendingOutOfMemoryException(IntPtr message);
    static void SetPendingOverflowException(IntPtr message);
    static void SetPendingSystemException(IntPtr message);
    static void SetPendingArgumentException(IntPtr message, IntPtr paramName);
    static void SetPendingArgumentNullException(IntPtr message, IntPtr paramName);
    static void SetPendingArgumentOutOfRangeException(IntPtr message, IntPtr paramName);

    // Creates the fourteen delegates and registers them with native code.
    static SWIGExceptionHelper* New();
};

// Native text to script text: the native side passes its text through this
// handler and the stub that receives the result makes the script string
// and frees the copy.
struct SWIGStringHelper
{
    static constexpr const char* kScriptName = "Tavrin.Bridge.SWIGStringHelper";
    PelmarObject header;
    struct Statics
    {
        pelmar::PelmarDelegate* stringDelegate;
    };

    // A malloc'ed copy of text, which the receiving stub frees.
    static IntPtr CreateString(IntPtr text);
    static SWIGStringHelper* New();
};

// One static stub per exported bridge function, named after the
// export without its prefix.
struct LumoraCoreNexo
{
    static constexpr const char* kScriptName = "Tavrin.Bridge.LumoraCoreNexo";
    PelmarObject header;
    struct Statics
    {
        SWIGExceptionHelper* swigExceptionHelper;
        SWIGStringHelper* swigStringHelper;
    };

    // The class's static initialiser: runs once per process, before the
    // first stub's export; idempotent and thread-safe.
    static void EnsureStarted();

    static IntPtr GetFormat(int32_t code);
    static bool isSingleThreaded_get();
    static int32_t TrackImageFormat2EFormat(int32_t trackFormat);
    static void fpr_IPromiseResolver_Resolve(HandleRef self);
    static void delete_fpr_IPromiseResolver(HandleRef self);
    static IntPtr new_fpr_IFrameObserver();
    static void fpr_IFrameObserver_Notify(HandleRef self, int32_t frameId, HandleRef image, HandleRef resolver);
    static void fpr_IFrameObserver_director_connect(HandleRef self, pelmar::PelmarDelegate* callback);
    static void delete_fpr_IFrameObserver(HandleRef self);
    static IntPtr new_VadUV_Dimensions__SWIG_0(int32_t width, int32_t height);
    static IntPtr new_VadUV_Dimensions__SWIG_1();
    static int32_t VadUV_Dimensions_GetWidth(HandleRef self);
    static int32_t VadUV_Dimensions_GetHeight(HandleRef self);
    static void delete_VadUV_Dimensions(HandleRef self);
    static IntPtr new_VadUV_PlaneDetails__SWIG_0(HandleRef sampling, int32_t bytesPerPixel, StringRef name);
    static IntPtr new_VadUV_PlaneDetails__SWIG_1();
    static bool VadUV_PlaneDetails_Equals(HandleRef self, HandleRef other);
    static bool VadUV_PlaneDetails_NotEquals(HandleRef self, HandleRef other);
    static int32_t VadUV_PlaneDetails_GetWidthSampling(HandleRef self);
    static int32_t VadUV_PlaneDetails_GetHeightSampling(HandleRef self);
    static int32_t VadUV_PlaneDetails_GetBytesPerPixel(HandleRef self);
    static StringRef VadUV_PlaneDetails_GetName(HandleRef self);
    static void delete_VadUV_PlaneDetails(HandleRef self);
    static int32_t VadUV_Plane_GetSize(HandleRef self);
    static int32_t VadUV_Plane_GetWidth(HandleRef self);
    static int32_t VadUV_Plane_GetHeight(HandleRef self);
    static float VadUV_Plane_GetBytesPerPixel(HandleRef self);
    static uint8_t VadUV_Plane_GetByte(HandleRef self, int32_t offset);
    static void VadUV_Plane_SetByte(HandleRef self, int32_t offset, uint8_t value);
    static IntPtr VadUV_Plane_GetDetails(HandleRef self);
    static IntPtr VadUV_Plane_GetBuffer(HandleRef self);
    static void VadUV_Plane_SetBufferInternal(HandleRef self, IntPtr source);
    static void delete_VadUV_Plane(HandleRef self);
    static IntPtr new_VadUV_IFormat__SWIG_0(HandleRef details, int32_t count);
    static IntPtr new_VadUV_IFormat__SWIG_1();
    static bool VadUV_IFormat_Equals(HandleRef self, HandleRef other);
    static bool VadUV_IFormat_NotEquals(HandleRef self, HandleRef other);
    static int32_t VadUV_IFormat_GetNumberOfPlanes(HandleRef self);
    static IntPtr VadUV_IFormat_GetPlaneDetails(HandleRef self, int32_t plane);
    static IntPtr VadUV_IFormat_CalculateSizeForPlane(HandleRef self, int32_t plane, int32_t width, int32_t height);
    static void delete_VadUV_IFormat(HandleRef self);
    static IntPtr new_VadUV_Image__SWIG_0();
    static IntPtr new_VadUV_Image__SWIG_1(int32_t width, int32_t height, HandleRef format);
    static IntPtr new_VadUV_Image__SWIG_2(int32_t width, int32_t height, int32_t code);
    static IntPtr new_VadUV_Image__SWIG_3(HandleRef other);
    static IntPtr VadUV_Image_Clone(HandleRef self);
    static int32_t VadUV_Image_GetSize(HandleRef self);
    static int32_t VadUV_Image_GetPlaneCount(HandleRef self);
    static IntPtr VadUV_Image_GetPlane__SWIG_0(HandleRef self, int32_t index);
    static IntPtr VadUV_Image_GetPlane__SWIG_1(HandleRef self, StringRef name);
    static IntPtr VadUV_Image_GetFormat(HandleRef self);
    static void delete_VadUV_Image(HandleRef self);
    static IntPtr new_fpr_FrameProvider();
    static int32_t fpr_FrameProvider_AddFrame__SWIG_0(HandleRef self, HandleRef image);
    static IntPtr fpr_FrameProvider_ReuseInputFrame(HandleRef self);
    static IntPtr fpr_FrameProvider_GetFrame(HandleRef self);
    static void fpr_FrameProvider_Subscribe(HandleRef self, HandleRef observer);
    static void fpr_FrameProvider_Unsubscribe(HandleRef self, HandleRef observer);
    static void fpr_FrameProvider_Clear(HandleRef self);
    static IntPtr fpr_FrameProvider_SWIGUpcast(HandleRef self);
    static void delete_fpr_FrameProvider(HandleRef self);
    static IntPtr new_lmc_Vector2(float x, float y);
    static float lmc_Vector2_x_get(HandleRef self);
    static void lmc_Vector2_x_set(HandleRef self, float value);
    static float lmc_Vector2_y_get(HandleRef self);
    static void lmc_Vector2_y_set(HandleRef self, float value);
    static void delete_lmc_Vector2(HandleRef self);
    static IntPtr new_lmc_Vector3(float x, float y, float z);
    static float lmc_Vector3_x_get(HandleRef self);
    static void lmc_Vector3_x_set(HandleRef self, float value);
    static float lmc_Vector3_y_get(HandleRef self);
    static void lmc_Vector3_y_set(HandleRef self, float value);
    static float lmc_Vector3_z_get(HandleRef self);
    static void lmc_Vector3_z_set(HandleRef self, float value);
    static void delete_lmc_Vector3(HandleRef self);
    static IntPtr new_lmc_FDP(HandleRef points);
    static void lmc_FDP_Reset(HandleRef self);
    static IntPtr lmc_FDP_GetPos__SWIG_0(HandleRef self, int32_t group, int32_t index);
    static IntPtr lmc_FDP_GetPos__SWIG_1(HandleRef self, StringRef name);
    static float lmc_FDP_GetQuality__SWIG_0(HandleRef self, int32_t group, int32_t index);
    static float lmc_FDP_GetQuality__SWIG_1(HandleRef self, StringRef name);
    static bool lmc_FDP_IsDefined__SWIG_0(HandleRef self, int32_t group, int32_t index);
    static bool lmc_FDP_IsDefined__SWIG_1(HandleRef self, StringRef name);
    static bool lmc_FDP_IsDetected__SWIG_0(HandleRef self, int32_t group, int32_t index);
    static bool lmc_FDP_IsDetected__SWIG_1(HandleRef self, StringRef name);
    static bool lmc_FDP_IsNormalized(HandleRef self);
    static bool lmc_FDP_IsInitialized(HandleRef self);
    static int32_t lmc_FDP_FP_START_GROUP_INDEX_get();
    static int32_t lmc_FDP_FP_END_GROUP_INDEX_get();
    static int32_t lmc_FDP_FP_NUMBER_OF_GROUPS_get();
    static StringRef lmc_FDP_GetFPName(int32_t group, int32_t index);
    static bool lmc_FDP_FPIsValid__SWIG_0(int32_t group, int32_t index);
    static bool lmc_FDP_FPIsValid__SWIG_1(StringRef name);
    static int32_t lmc_FDP_GroupSize(int32_t group);
    static int32_t lmc_FDP_GetMirrorPointIndex(int32_t group, int32_t index);
    static void delete_lmc_FDP(HandleRef self);
    static IntPtr new_lmc_BeautyFaceData();
    static int32_t lmc_BeautyFaceData_status_get(HandleRef self);
    static void lmc_BeautyFaceData_status_set(HandleRef self, int32_t status);
    static IntPtr lmc_BeautyFaceData_GetImage(HandleRef self);
    static float lmc_BeautyFaceData_GetHasMaskProbability(HandleRef self);
    static float lmc_BeautyFaceData_GetTrackingQuality(HandleRef self);
    static float lmc_BeautyFaceData_GetTrackingQualityBdts(HandleRef self);
    static float lmc_BeautyFaceData_GetFrameRate(HandleRef self);
    static IntPtr lmc_BeautyFaceData_GetFaceTranslation(HandleRef self);
    static IntPtr lmc_BeautyFaceData_GetFaceTranslationCompensated(HandleRef self);
    static IntPtr lmc_BeautyFaceData_GetFaceRotation(HandleRef self);
    static IntPtr lmc_BeautyFaceData_GetFaceRotationApparent(HandleRef self);
    static IntPtr lmc_BeautyFaceData_GetGazeDirection(HandleRef self);
    static IntPtr lmc_BeautyFaceData_GetGazeDirectionGlobal(HandleRef self);
    static IntPtr lmc_BeautyFaceData_GetEyeClosure(HandleRef self);
    static IntPtr lmc_BeautyFaceData_GetIrisRadius(HandleRef self);
    static IntPtr lmc_BeautyFaceData_GetFeaturePoints3D(HandleRef self);
    static IntPtr lmc_BeautyFaceData_GetFeaturePoints3DRelative(HandleRef self);
    static IntPtr lmc_BeautyFaceData_GetFeaturePoints2D(HandleRef self);
    static int32_t lmc_BeautyFaceData_GetFaceModelVertexCount(HandleRef self);
    static IntPtr lmc_BeautyFaceData_GetFaceModelVertices(HandleRef self);
    static IntPtr lmc_BeautyFaceData_GetFaceModelVerticesProjected(HandleRef self);
    static int32_t lmc_BeautyFaceData_GetFaceModelTriangleCount(HandleRef self);
    static IntPtr lmc_BeautyFaceData_GetFaceModelTriangles(HandleRef self);
    static IntPtr lmc_BeautyFaceData_GetFaceModelTextureCoords(HandleRef self);
    static IntPtr lmc_BeautyFaceData_GetFaceModelTextureCoordsStatic(HandleRef self);
    static int32_t lmc_BeautyFaceData_GetFaceScale(HandleRef self);
    static float lmc_BeautyFaceData_GetCameraFocus(HandleRef self);
    static bool lmc_BeautyFaceData_IsDataInitialized(HandleRef self);
    static void delete_lmc_BeautyFaceData(HandleRef self);
    static IntPtr new_lmc_FaceTracker(StringRef configurationPath);
    static IntPtr lmc_FaceTracker_CreateAndSubscribe(StringRef configurationPath, HandleRef provider);
    static void lmc_FaceTracker_Notify(HandleRef self, int32_t frameId, HandleRef image, HandleRef resolver);
    static IntPtr lmc_FaceTracker_Get(HandleRef self);
    static void lmc_FaceTracker_stop(HandleRef self);
    static void lmc_FaceTracker_reset(HandleRef self);
    static IntPtr lmc_FaceTracker_SWIGUpcast(HandleRef self);
    static void delete_lmc_FaceTracker(HandleRef self);
    static IntPtr new_lmc_ImageFactory();
    static IntPtr lmc_ImageFactory_Create(HandleRef self, int64_t width, int64_t height, int32_t trackFormat);
    static void delete_lmc_ImageFactory(HandleRef self);
    static IntPtr new_lmc_Output__SWIG_0();
    static IntPtr new_lmc_Output__SWIG_1(HandleRef other);
    static int32_t lmc_Output_status_get(HandleRef self);
    static void lmc_Output_status_set(HandleRef self, int32_t status);
    static IntPtr lmc_Output_faceData_get(HandleRef self);
    static void lmc_Output_faceData_set(HandleRef self, HandleRef faceData);
    static IntPtr lmc_Output_frame_get(HandleRef self);
    static void lmc_Output_frame_set(HandleRef self, HandleRef image);
    static void delete_lmc_Output(HandleRef self);
    static void lmc_OutputHandler_Run(HandleRef self, HandleRef job);
    static IntPtr lmc_OutputHandler_Get(HandleRef self);
    static void delete_lmc_OutputHandler(HandleRef self);
    static IntPtr new_lmc_SyncComputed();
    static void lmc_SyncComputed_Run(HandleRef self, HandleRef job);
    static IntPtr lmc_SyncComputed_Get(HandleRef self);
    static IntPtr lmc_SyncComputed_SWIGUpcast(HandleRef self);
    static void delete_lmc_SyncComputed(HandleRef self);
    static IntPtr new_lmc_GlueArrayInt(int32_t length);
    static int32_t lmc_GlueArrayInt_GetSize(HandleRef self);
    static int32_t lmc_GlueArrayInt_GetAt(HandleRef self, int32_t index);
    static void lmc_GlueArrayInt_SetAt(HandleRef self, int32_t index, int32_t value);
    static void delete_lmc_GlueArrayInt(HandleRef self);
    static IntPtr new_lmc_GlueArrayFloat(int32_t length);
    static int32_t lmc_GlueArrayFloat_GetSize(HandleRef self);
    static float lmc_GlueArrayFloat_GetAt(HandleRef self, int32_t index);
    static void lmc_GlueArrayFloat_SetAt(HandleRef self, int32_t index, float value);
    static void delete_lmc_GlueArrayFloat(HandleRef self);
    // Bulk reads into a script array's own storage (the collector does not
    // move objects, so the address holds for the call).
    static int32_t lmc_GlueArrayFloat_CopyTo(HandleRef self, pelmar::ArrayRef<float> destination, int32_t capacity);
    static int32_t lmc_GlueArrayInt_CopyTo(HandleRef self, pelmar::ArrayRef<int32_t> destination, int32_t capacity);
    static int32_t lmc_FDP_CopyPositions(HandleRef self, pelmar::ArrayRef<int32_t> groupIndexPairs, int32_t count,
                                         pelmar::ArrayRef<float> destination, int32_t components);
};

// Describes the module's classes to the runtime.
void RegisterBridgeModule(pelmar::Registration& registration);
} // namespace lumora
