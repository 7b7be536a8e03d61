// One tracking result as script code reads it: BeautyFaceData (the snapshot
// FaceTracker.Get hands out), FDP (one feature-point set of a snapshot) and
// the facade's output plumbing, Output, OutputHandler and SyncComputed.
//
// Nothing is converted: every number arrives as the native side holds it.
//
// Ownership of what the accessors return (null for a null native result):
//   vectors, glue arrays, Output copies  owned; independent of the source
//   FDP                                  the small wrapper is owned; it
//                                        refers into the snapshot
//   Image of a snapshot, frame of an     borrowed
//   Output, faceData of an Output
// An FDP or Image from a snapshot is valid only while the snapshot proxy is
// neither disposed nor finalised: the caller keeps the snapshot alive.
// Feature points come only from a snapshot that has them (status 1); a
// default snapshot has no feature-point sets, and the accessors give null.
//
// FDP.GetPositions reads many points in one bridge call, into one script
// array, for readers that would otherwise make a vector per point.
//
// What the tracker component reads every frame also comes refreshed into a
// proxy the reader keeps (Proxy.h): the image, the pose vectors, the two
// feature-point sets the makeup uses, the face model's arrays, and the
// positions into a kept script array. These forms allocate nothing once
// the reader holds its proxies.
//
// Main thread; Dispose holds the proxy's monitor.
#pragma once

#include "MakeupScripts/LumoraCore/GlueArrays.h"
#include "MakeupScripts/LumoraCore/ValueProxies.h"

namespace lumora
{
enum class TrackStatus : int32_t
{
    OFF = 0,
    OK = 1,
    RECOVERING = 2,
    INIT = 3,
};
} // namespace lumora

PELMAR_SCRIPT_ENUM(lumora::TrackStatus, "Tavrin.Bridge.TrackStatus");

namespace lumora
{
struct FDP
{
    static constexpr const char* kScriptName = "Tavrin.Bridge.FDP";
    TAVRIN_BRIDGE_PROXY(FDP, LumoraCoreNexo::delete_lmc_FDP)

    // A null handle raises ArgumentNullException "KalethSDK::FDP & is null".
    void Construct(SWIGTYPE_p_KalethSDK__FDP* points);
    void Reset();
    Vector3* GetPos(int32_t group, int32_t index);
    Vector3* GetPosByName(StringRef name);
    float GetQuality(int32_t group, int32_t index);
    float GetQualityByName(StringRef name);
    bool IsDefined(int32_t group, int32_t index);
    bool IsDefinedByName(StringRef name);
    bool IsDetected(int32_t group, int32_t index);
    bool IsDetectedByName(StringRef name);
    bool IsNormalized();
    bool IsInitialized();
    // components (1 to 3) position floats of every point named by the
    // (group, index) pairs of groupIndexPairs, in that order, in one call.
    // A null array raises ArgumentNullException, an odd length or bad
    // components ArgumentException.
    pelmar::ArrayRef<float> GetPositions(pelmar::ArrayRef<int32_t> groupIndexPairs, int32_t components);
    // The same into `into` when its length is the number of points times
    // components (and then returns it); otherwise into a new array, as
    // above.
    pelmar::ArrayRef<float> GetPositionsInto(pelmar::ArrayRef<int32_t> groupIndexPairs, int32_t components,
                                             pelmar::ArrayRef<float> into);

    static int32_t get_FP_START_GROUP_INDEX();
    static int32_t get_FP_END_GROUP_INDEX();
    static int32_t get_FP_NUMBER_OF_GROUPS();
    static StringRef GetFPName(int32_t group, int32_t index);
    static bool FPIsValid(int32_t group, int32_t index);
    static bool FPIsValidByName(StringRef name);
    static int32_t GroupSize(int32_t group);
    static int32_t GetMirrorPointIndex(int32_t group, int32_t index);
};

struct BeautyFaceData
{
    static constexpr const char* kScriptName = "Tavrin.Bridge.BeautyFaceData";
    TAVRIN_BRIDGE_PROXY(BeautyFaceData, LumoraCoreNexo::delete_lmc_BeautyFaceData)

    // A default snapshot: status OFF, empty record, empty image.
    void Construct();
    TrackStatus get_status();
    void set_status(TrackStatus status);
    Image* GetImage();
    float GetHasMaskProbability();
    float GetTrackingQuality();
    float GetTrackingQualityBdts();
    float GetFrameRate();
    float GetCameraFocus();
    Vector3* GetFaceTranslation();
    Vector3* GetFaceTranslationCompensated();
    Vector3* GetFaceRotation();
    Vector3* GetFaceRotationApparent();
    Vector2* GetGazeDirection();
    Vector3* GetGazeDirectionGlobal();
    Vector2* GetEyeClosure();
    Vector2* GetIrisRadius();
    FDP* GetFeaturePoints3D();
    FDP* GetFeaturePoints3DRelative();
    FDP* GetFeaturePoints2D();
    int32_t GetFaceModelVertexCount();
    int32_t GetFaceModelTriangleCount();
    int32_t GetFaceScale();
    GlueArrayFloat* GetFaceModelVertices();
    GlueArrayFloat* GetFaceModelVerticesProjected();
    GlueArrayFloat* GetFaceModelTextureCoords();
    GlueArrayFloat* GetFaceModelTextureCoordsStatic();
    GlueArrayInt* GetFaceModelTriangles();
    bool IsDataInitialized();

    // Refreshed into the reader's kept proxy (null: a new one).
    Image* GetImageInto(Image* into);
    Vector3* GetFaceTranslationInto(Vector3* into);
    Vector3* GetFaceRotationInto(Vector3* into);
    FDP* GetFeaturePoints3DRelativeInto(FDP* into);
    FDP* GetFeaturePoints2DInto(FDP* into);
    GlueArrayFloat* GetFaceModelVerticesInto(GlueArrayFloat* into);
    GlueArrayFloat* GetFaceModelTextureCoordsInto(GlueArrayFloat* into);
    GlueArrayInt* GetFaceModelTrianglesInto(GlueArrayInt* into);
};

struct Output
{
    static constexpr const char* kScriptName = "Tavrin.Bridge.Output";
    TAVRIN_BRIDGE_PROXY(Output, LumoraCoreNexo::delete_lmc_Output)

    void Construct();
    // A null other raises ArgumentNullException "lmc::Output const & is null".
    void ConstructCopy(Output* other);
    TrackStatus get_status();
    void set_status(TrackStatus status);
    SWIGTYPE_p_KalethSDK__FaceData* get_faceData();
    // The output keeps its own copy of the record (null clears it).
    void set_faceData(SWIGTYPE_p_KalethSDK__FaceData* faceData);
    Image* get_frame();
    // A sharing copy of value; null raises ArgumentNullException.
    void set_frame(Image* value);
};

struct OutputHandler
{
    static constexpr const char* kScriptName = "Tavrin.Bridge.OutputHandler";
    PelmarObject header;
    HandleRef swigCPtr;
    bool swigCMemOwn;

    static void DeleteNative(HandleRef handle) { LumoraCoreNexo::delete_lmc_OutputHandler(handle); }
    void ConstructFromHandle(IntPtr address, bool owns) { ProxyInit(this, address, owns); }
    // A null function raises ArgumentNullException.
    void Run(SWIGTYPE_p_std__functionT_lmc__Output_fF_t* function);
    Output* Get();
    void Dispose() { VirtualDispose<OutputHandler>(&header); }
    void DisposeCore(bool) { ProxyDisposeCore(this); }
    void Finalize() { VirtualFinalize<OutputHandler>(&header); }
    static HandleRef getCPtr(OutputHandler* proxy) { return ProxyGetCPtr(proxy); }
    static HandleRef swigRelease(OutputHandler* proxy);
};

struct SyncComputed
{
    static constexpr const char* kScriptName = "Tavrin.Bridge.SyncComputed";
    using Parent = OutputHandler;
    OutputHandler base;
    HandleRef swigCPtr;

    void Construct();
    void ConstructFromHandle(IntPtr address, bool owns);
    void Run(SWIGTYPE_p_std__functionT_lmc__Output_fF_t* function);
    Output* Get();
    void DisposeCore(bool);
    static HandleRef getCPtr(SyncComputed* proxy);
    static HandleRef swigRelease(SyncComputed* proxy);
};

void RegisterResultProxies(pelmar::Registration& registration);
} // namespace lumora
