/* The flat bridge: every operation script code may call on a camera image,
 * the frame provider or the tracker facade, as a C function with an
 * unmangled name. Native objects cross as untyped handles (their
 * addresses); plain values cross as themselves.
 *
 * Naming: Tethra_<ns>_<class>_<method> calls the method on the handle given
 * first; Tethra_new_<ns>_<class> returns a new heap object the caller owns
 * and frees with Tethra_delete_<ns>_<class> (a null handle deletes nothing);
 * <field>_get and <field>_set read and write a public field.
 *
 * Errors never leave a function of this interface as C++ exceptions. A bad
 * argument (a null reference argument, a format code without a format, an
 * offset or index outside its object) is reported through the registered
 * argument callbacks and the function returns 0, null or false; any native
 * exception is caught at the function and reported through the registered
 * exception callbacks the same way. Until the callbacks are registered,
 * errors are dropped and the neutral value is still returned.
 *
 * Text results are made by the registered string callback; without one they
 * are malloc'ed copies. Either way the caller frees the result with free().
 *
 * Threads: the functions run on the calling thread; the registration
 * functions are meant to run once at start-up, before the first other call.
 */
#ifndef TAVRIN_FACEBRIDGE_BRIDGE_BRIDGEEXPORTS_H
#define TAVRIN_FACEBRIDGE_BRIDGE_BRIDGEEXPORTS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TETHRA_API __attribute__((visibility("default")))

typedef void (*Tethra_ExceptionCallback)(const char* message);
typedef void (*Tethra_ExceptionArgumentCallback)(const char* message, const char* paramName);
/* Turns native text into the caller's text; the result is freed with free(). */
typedef char* (*Tethra_StringCallback)(const char* text);
/* A frame observer's notification: frame id, image handle, resolver handle. */
typedef void (*Tethra_NotifyCallback)(int64_t frameId, void* image, void* resolver);

/* ---- Registration ---- */
TETHRA_API void SWIGRegisterExceptionCallbacks_LumoraCore(
    Tethra_ExceptionCallback applicationCallback, Tethra_ExceptionCallback arithmeticCallback,
    Tethra_ExceptionCallback divideByZeroCallback, Tethra_ExceptionCallback indexOutOfRangeCallback,
    Tethra_ExceptionCallback invalidCastCallback, Tethra_ExceptionCallback invalidOperationCallback,
    Tethra_ExceptionCallback ioCallback, Tethra_ExceptionCallback nullReferenceCallback,
    Tethra_ExceptionCallback outOfMemoryCallback, Tethra_ExceptionCallback overflowCallback,
    Tethra_ExceptionCallback systemCallback);
TETHRA_API void SWIGRegisterExceptionArgumentCallbacks_LumoraCore(Tethra_ExceptionArgumentCallback argumentCallback,
                                                                  Tethra_ExceptionArgumentCallback argumentNullCallback,
                                                                  Tethra_ExceptionArgumentCallback argumentOutOfRangeCallback);
TETHRA_API void SWIGRegisterStringCallback_LumoraCore(Tethra_StringCallback callback);

/* ---- Module ---- */
TETHRA_API void* Tethra_GetFormat(int code);
TETHRA_API unsigned int Tethra_isSingleThreaded_get(void);
TETHRA_API int Tethra_TrackImageFormat2EFormat(int trackFormat);

/* ---- fpr::IPromiseResolver, fpr::IFrameObserver ---- */
TETHRA_API void Tethra_fpr_IPromiseResolver_Resolve(void* self);
TETHRA_API void Tethra_delete_fpr_IPromiseResolver(void* self);
TETHRA_API void* Tethra_new_fpr_IFrameObserver(void);
TETHRA_API void Tethra_fpr_IFrameObserver_Notify(void* self, int64_t frameId, void* image, void* resolver);
TETHRA_API void Tethra_fpr_IFrameObserver_director_connect(void* self, Tethra_NotifyCallback callback);
TETHRA_API void Tethra_delete_fpr_IFrameObserver(void* self);

/* ---- VadUV::Dimensions ---- */
TETHRA_API void* Tethra_new_VadUV_Dimensions__SWIG_0(int width, int height);
TETHRA_API void* Tethra_new_VadUV_Dimensions__SWIG_1(void);
TETHRA_API int Tethra_VadUV_Dimensions_GetWidth(void* self);
TETHRA_API int Tethra_VadUV_Dimensions_GetHeight(void* self);
TETHRA_API void Tethra_delete_VadUV_Dimensions(void* self);

/* ---- VadUV::PlaneDetails ---- */
TETHRA_API void* Tethra_new_VadUV_PlaneDetails__SWIG_0(void* sampling, int bytesPerPixel, const char* name);
TETHRA_API void* Tethra_new_VadUV_PlaneDetails__SWIG_1(void);
TETHRA_API unsigned int Tethra_VadUV_PlaneDetails_Equals(void* self, void* other);
TETHRA_API unsigned int Tethra_VadUV_PlaneDetails_NotEquals(void* self, void* other);
TETHRA_API int Tethra_VadUV_PlaneDetails_GetWidthSampling(void* self);
TETHRA_API int Tethra_VadUV_PlaneDetails_GetHeightSampling(void* self);
TETHRA_API int Tethra_VadUV_PlaneDetails_GetBytesPerPixel(void* self);
TETHRA_API char* Tethra_VadUV_PlaneDetails_GetName(void* self);
TETHRA_API void Tethra_delete_VadUV_PlaneDetails(void* self);

/* ---- VadUV::Plane ---- */
TETHRA_API int Tethra_VadUV_Plane_GetSize(void* self);
TETHRA_API int Tethra_VadUV_Plane_GetWidth(void* self);
TETHRA_API int Tethra_VadUV_Plane_GetHeight(void* self);
TETHRA_API float Tethra_VadUV_Plane_GetBytesPerPixel(void* self);
/* Offsets outside [0, size) are reported as out of range; GetByte gives 0. */
TETHRA_API char Tethra_VadUV_Plane_GetByte(void* self, int offset);
TETHRA_API void Tethra_VadUV_Plane_SetByte(void* self, int offset, char value);
TETHRA_API void* Tethra_VadUV_Plane_GetDetails(void* self);
TETHRA_API void* Tethra_VadUV_Plane_GetBuffer(void* self);
/* Copies the plane's size in bytes from source; a null source is reported. */
TETHRA_API void Tethra_VadUV_Plane_SetBufferInternal(void* self, void* source);
TETHRA_API void Tethra_delete_VadUV_Plane(void* self);

/* ---- VadUV::IFormat ---- */
TETHRA_API void* Tethra_new_VadUV_IFormat__SWIG_0(void* details, int count);
TETHRA_API void* Tethra_new_VadUV_IFormat__SWIG_1(void);
TETHRA_API unsigned int Tethra_VadUV_IFormat_Equals(void* self, void* other);
TETHRA_API unsigned int Tethra_VadUV_IFormat_NotEquals(void* self, void* other);
TETHRA_API int Tethra_VadUV_IFormat_GetNumberOfPlanes(void* self);
TETHRA_API void* Tethra_VadUV_IFormat_GetPlaneDetails(void* self, int plane);
TETHRA_API void* Tethra_VadUV_IFormat_CalculateSizeForPlane(void* self, int plane, int width, int height);
TETHRA_API void Tethra_delete_VadUV_IFormat(void* self);

/* ---- VadUV::Image ---- */
TETHRA_API void* Tethra_new_VadUV_Image__SWIG_0(void);
TETHRA_API void* Tethra_new_VadUV_Image__SWIG_1(int width, int height, void* format);
TETHRA_API void* Tethra_new_VadUV_Image__SWIG_2(int width, int height, int code);
TETHRA_API void* Tethra_new_VadUV_Image__SWIG_3(void* other);
TETHRA_API void* Tethra_VadUV_Image_Clone(void* self);
TETHRA_API int Tethra_VadUV_Image_GetSize(void* self);
TETHRA_API int Tethra_VadUV_Image_GetPlaneCount(void* self);
TETHRA_API void* Tethra_VadUV_Image_GetPlane__SWIG_0(void* self, int index);
TETHRA_API void* Tethra_VadUV_Image_GetPlane__SWIG_1(void* self, const char* name);
TETHRA_API void* Tethra_VadUV_Image_GetFormat(void* self);
TETHRA_API void Tethra_delete_VadUV_Image(void* self);

/* ---- fpr::FrameProvider ---- */
TETHRA_API void* Tethra_new_fpr_FrameProvider(void);
TETHRA_API int64_t Tethra_fpr_FrameProvider_AddFrame__SWIG_0(void* self, void* image);
TETHRA_API void* Tethra_fpr_FrameProvider_ReuseInputFrame(void* self);
TETHRA_API void* Tethra_fpr_FrameProvider_GetFrame(void* self);
/* An observer subscribed here is taken off every provider it is still on
 * when Tethra_delete_fpr_IFrameObserver or Tethra_delete_lmc_FaceTracker
 * frees it, so no provider is left calling freed memory. */
TETHRA_API void Tethra_fpr_FrameProvider_Subscribe(void* self, void* observer);
TETHRA_API void Tethra_fpr_FrameProvider_Unsubscribe(void* self, void* observer);
TETHRA_API void Tethra_fpr_FrameProvider_Clear(void* self);
TETHRA_API void* Tethra_fpr_FrameProvider_SWIGUpcast(void* self);
TETHRA_API void Tethra_delete_fpr_FrameProvider(void* self);

/* ---- lmc::Vector2, lmc::Vector3 ---- */
TETHRA_API void* Tethra_new_lmc_Vector2(float x, float y);
TETHRA_API float Tethra_lmc_Vector2_x_get(void* self);
TETHRA_API void Tethra_lmc_Vector2_x_set(void* self, float value);
TETHRA_API float Tethra_lmc_Vector2_y_get(void* self);
TETHRA_API void Tethra_lmc_Vector2_y_set(void* self, float value);
TETHRA_API void Tethra_delete_lmc_Vector2(void* self);
TETHRA_API void* Tethra_new_lmc_Vector3(float x, float y, float z);
TETHRA_API float Tethra_lmc_Vector3_x_get(void* self);
TETHRA_API void Tethra_lmc_Vector3_x_set(void* self, float value);
TETHRA_API float Tethra_lmc_Vector3_y_get(void* self);
TETHRA_API void Tethra_lmc_Vector3_y_set(void* self, float value);
TETHRA_API float Tethra_lmc_Vector3_z_get(void* self);
TETHRA_API void Tethra_lmc_Vector3_z_set(void* self, float value);
TETHRA_API void Tethra_delete_lmc_Vector3(void* self);

/* ---- lmc::FDP ---- */
TETHRA_API void* Tethra_new_lmc_FDP(void* points);
TETHRA_API void Tethra_lmc_FDP_Reset(void* self);
TETHRA_API void* Tethra_lmc_FDP_GetPos__SWIG_0(void* self, int group, int index);
TETHRA_API void* Tethra_lmc_FDP_GetPos__SWIG_1(void* self, const char* name);
TETHRA_API float Tethra_lmc_FDP_GetQuality__SWIG_0(void* self, int group, int index);
TETHRA_API float Tethra_lmc_FDP_GetQuality__SWIG_1(void* self, const char* name);
TETHRA_API unsigned int Tethra_lmc_FDP_IsDefined__SWIG_0(void* self, int group, int index);
TETHRA_API unsigned int Tethra_lmc_FDP_IsDefined__SWIG_1(void* self, const char* name);
TETHRA_API unsigned int Tethra_lmc_FDP_IsDetected__SWIG_0(void* self, int group, int index);
TETHRA_API unsigned int Tethra_lmc_FDP_IsDetected__SWIG_1(void* self, const char* name);
TETHRA_API unsigned int Tethra_lmc_FDP_IsNormalized(void* self);
TETHRA_API unsigned int Tethra_lmc_FDP_IsInitialized(void* self);
TETHRA_API int Tethra_lmc_FDP_FP_START_GROUP_INDEX_get(void);
TETHRA_API int Tethra_lmc_FDP_FP_END_GROUP_INDEX_get(void);
TETHRA_API int Tethra_lmc_FDP_FP_NUMBER_OF_GROUPS_get(void);
TETHRA_API char* Tethra_lmc_FDP_GetFPName(int group, int index);
TETHRA_API unsigned int Tethra_lmc_FDP_FPIsValid__SWIG_0(int group, int index);
TETHRA_API unsigned int Tethra_lmc_FDP_FPIsValid__SWIG_1(const char* name);
TETHRA_API int Tethra_lmc_FDP_GroupSize(int group);
TETHRA_API int Tethra_lmc_FDP_GetMirrorPointIndex(int group, int index);
TETHRA_API void Tethra_delete_lmc_FDP(void* self);

/* ---- lmc::BeautyFaceData ---- */
TETHRA_API void* Tethra_new_lmc_BeautyFaceData(void);
TETHRA_API int Tethra_lmc_BeautyFaceData_status_get(void* self);
TETHRA_API void Tethra_lmc_BeautyFaceData_status_set(void* self, int status);
TETHRA_API void* Tethra_lmc_BeautyFaceData_GetImage(void* self);
TETHRA_API float Tethra_lmc_BeautyFaceData_GetHasMaskProbability(void* self);
TETHRA_API float Tethra_lmc_BeautyFaceData_GetTrackingQuality(void* self);
TETHRA_API float Tethra_lmc_BeautyFaceData_GetTrackingQualityBdts(void* self);
TETHRA_API float Tethra_lmc_BeautyFaceData_GetFrameRate(void* self);
TETHRA_API void* Tethra_lmc_BeautyFaceData_GetFaceTranslation(void* self);
TETHRA_API void* Tethra_lmc_BeautyFaceData_GetFaceTranslationCompensated(void* self);
TETHRA_API void* Tethra_lmc_BeautyFaceData_GetFaceRotation(void* self);
TETHRA_API void* Tethra_lmc_BeautyFaceData_GetFaceRotationApparent(void* self);
TETHRA_API void* Tethra_lmc_BeautyFaceData_GetGazeDirection(void* self);
TETHRA_API void* Tethra_lmc_BeautyFaceData_GetGazeDirectionGlobal(void* self);
TETHRA_API void* Tethra_lmc_BeautyFaceData_GetEyeClosure(void* self);
TETHRA_API void* Tethra_lmc_BeautyFaceData_GetIrisRadius(void* self);
/* Null when the record has no such feature-point set. */
TETHRA_API void* Tethra_lmc_BeautyFaceData_GetFeaturePoints3D(void* self);
TETHRA_API void* Tethra_lmc_BeautyFaceData_GetFeaturePoints3DRelative(void* self);
TETHRA_API void* Tethra_lmc_BeautyFaceData_GetFeaturePoints2D(void* self);
TETHRA_API int Tethra_lmc_BeautyFaceData_GetFaceModelVertexCount(void* self);
TETHRA_API void* Tethra_lmc_BeautyFaceData_GetFaceModelVertices(void* self);
TETHRA_API void* Tethra_lmc_BeautyFaceData_GetFaceModelVerticesProjected(void* self);
TETHRA_API int Tethra_lmc_BeautyFaceData_GetFaceModelTriangleCount(void* self);
TETHRA_API void* Tethra_lmc_BeautyFaceData_GetFaceModelTriangles(void* self);
TETHRA_API void* Tethra_lmc_BeautyFaceData_GetFaceModelTextureCoords(void* self);
TETHRA_API void* Tethra_lmc_BeautyFaceData_GetFaceModelTextureCoordsStatic(void* self);
TETHRA_API int Tethra_lmc_BeautyFaceData_GetFaceScale(void* self);
TETHRA_API float Tethra_lmc_BeautyFaceData_GetCameraFocus(void* self);
TETHRA_API unsigned int Tethra_lmc_BeautyFaceData_IsDataInitialized(void* self);
TETHRA_API void Tethra_delete_lmc_BeautyFaceData(void* self);

/* ---- lmc::FaceTracker ---- */
TETHRA_API void* Tethra_new_lmc_FaceTracker(const char* configurationPath);
TETHRA_API void* Tethra_lmc_FaceTracker_CreateAndSubscribe(const char* configurationPath, void* provider);
TETHRA_API void Tethra_lmc_FaceTracker_Notify(void* self, int64_t frameId, void* image, void* resolver);
TETHRA_API void* Tethra_lmc_FaceTracker_Get(void* self);
TETHRA_API void Tethra_lmc_FaceTracker_stop(void* self);
TETHRA_API void Tethra_lmc_FaceTracker_reset(void* self);
TETHRA_API void* Tethra_lmc_FaceTracker_SWIGUpcast(void* self);
TETHRA_API void Tethra_delete_lmc_FaceTracker(void* self);

/* ---- lmc::ImageFactory ---- */
TETHRA_API void* Tethra_new_lmc_ImageFactory(void);
TETHRA_API void* Tethra_lmc_ImageFactory_Create(void* self, int64_t width, int64_t height, int trackFormat);
TETHRA_API void Tethra_delete_lmc_ImageFactory(void* self);

/* ---- lmc::Output, lmc::OutputHandler, lmc::SyncComputed ---- */
TETHRA_API void* Tethra_new_lmc_Output__SWIG_0(void);
TETHRA_API void* Tethra_new_lmc_Output__SWIG_1(void* other);
TETHRA_API int Tethra_lmc_Output_status_get(void* self);
TETHRA_API void Tethra_lmc_Output_status_set(void* self, int status);
TETHRA_API void* Tethra_lmc_Output_faceData_get(void* self);
/* Stores a deep copy of the record (none for null); the output keeps owning
 * its record, so the caller keeps owning the argument. */
TETHRA_API void Tethra_lmc_Output_faceData_set(void* self, void* faceData);
TETHRA_API void* Tethra_lmc_Output_frame_get(void* self);
TETHRA_API void Tethra_lmc_Output_frame_set(void* self, void* image);
TETHRA_API void Tethra_delete_lmc_Output(void* self);
TETHRA_API void Tethra_lmc_OutputHandler_Run(void* self, void* job);
TETHRA_API void* Tethra_lmc_OutputHandler_Get(void* self);
TETHRA_API void Tethra_delete_lmc_OutputHandler(void* self);
TETHRA_API void* Tethra_new_lmc_SyncComputed(void);
TETHRA_API void Tethra_lmc_SyncComputed_Run(void* self, void* job);
TETHRA_API void* Tethra_lmc_SyncComputed_Get(void* self);
TETHRA_API void* Tethra_lmc_SyncComputed_SWIGUpcast(void* self);
TETHRA_API void Tethra_delete_lmc_SyncComputed(void* self);

/* ---- lmc::GlueArrayInt, lmc::GlueArrayFloat ---- */
TETHRA_API void* Tethra_new_lmc_GlueArrayInt(int length);
TETHRA_API int Tethra_lmc_GlueArrayInt_GetSize(void* self);
/* Indexes outside [0, size) are reported as out of range; GetAt gives 0. */
TETHRA_API int Tethra_lmc_GlueArrayInt_GetAt(void* self, int index);
TETHRA_API void Tethra_lmc_GlueArrayInt_SetAt(void* self, int index, int value);
TETHRA_API void Tethra_delete_lmc_GlueArrayInt(void* self);
TETHRA_API void* Tethra_new_lmc_GlueArrayFloat(int length);
TETHRA_API int Tethra_lmc_GlueArrayFloat_GetSize(void* self);
TETHRA_API float Tethra_lmc_GlueArrayFloat_GetAt(void* self, int index);
TETHRA_API void Tethra_lmc_GlueArrayFloat_SetAt(void* self, int index, float value);
TETHRA_API void Tethra_delete_lmc_GlueArrayFloat(void* self);

/* ---- Bulk reads ----
 * One call for what the element and point accessors give one at a time.
 * CopyTo copies the first min(size, capacity) elements into destination and
 * returns how many. CopyPositions writes, for each of `count` points named by
 * (group, index) pairs in groupIndexPairs, `components` (1 to 3) position
 * floats into destination, and returns count; invalid points read as
 * undefined ones. A null buffer where elements are due and a negative count
 * or capacity are reported as argument errors and give 0. */
TETHRA_API int Tethra_lmc_GlueArrayFloat_CopyTo(void* self, float* destination, int capacity);
TETHRA_API int Tethra_lmc_GlueArrayInt_CopyTo(void* self, int* destination, int capacity);
TETHRA_API int Tethra_lmc_FDP_CopyPositions(void* self, const int* groupIndexPairs, int count, float* destination,
                                            int components);

#ifdef __cplusplus
}
#endif

#endif
