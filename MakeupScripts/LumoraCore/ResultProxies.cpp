#include "MakeupScripts/LumoraCore/ResultProxies.h"

namespace lumora
{
using Nexo = LumoraCoreNexo;

// ---- FDP ----

void FDP::Construct(SWIGTYPE_p_KalethSDK__FDP* points)
{
    ProxyInit(this, Nexo::new_lmc_FDP(SWIGTYPE_p_KalethSDK__FDP::getCPtr(points)), true);
    Checked();
}
void FDP::Reset()
{
    Nexo::lmc_FDP_Reset(swigCPtr);
    Checked();
}
Vector3* FDP::GetPos(int32_t group, int32_t index)
{
    return ProxyWrap<Vector3>(Checked(Nexo::lmc_FDP_GetPos__SWIG_0(swigCPtr, group, index)), true);
}
Vector3* FDP::GetPosByName(StringRef name)
{
    return ProxyWrap<Vector3>(Checked(Nexo::lmc_FDP_GetPos__SWIG_1(swigCPtr, name)), true);
}
float FDP::GetQuality(int32_t group, int32_t index)
{
    return Checked(Nexo::lmc_FDP_GetQuality__SWIG_0(swigCPtr, group, index));
}
float FDP::GetQualityByName(StringRef name)
{
    return Checked(Nexo::lmc_FDP_GetQuality__SWIG_1(swigCPtr, name));
}
bool FDP::IsDefined(int32_t group, int32_t index)
{
    return Checked(Nexo::lmc_FDP_IsDefined__SWIG_0(swigCPtr, group, index));
}
bool FDP::IsDefinedByName(StringRef name)
{
    return Checked(Nexo::lmc_FDP_IsDefined__SWIG_1(swigCPtr, name));
}
bool FDP::IsDetected(int32_t group, int32_t index)
{
    return Checked(Nexo::lmc_FDP_IsDetected__SWIG_0(swigCPtr, group, index));
}
bool FDP::IsDetectedByName(StringRef name)
{
    return Checked(Nexo::lmc_FDP_IsDetected__SWIG_1(swigCPtr, name));
}
bool FDP::IsNormalized()
{
    return Checked(Nexo::lmc_FDP_IsNormalized(swigCPtr));
}
bool FDP::IsInitialized()
{
    return Checked(Nexo::lmc_FDP_IsInitialized(swigCPtr));
}
pelmar::ArrayRef<float> FDP::GetPositions(pelmar::ArrayRef<int32_t> groupIndexPairs, int32_t components)
{
    if (groupIndexPairs.IsNull())
        pelmar_raise_exception(pelmar_get_exception_argument_null("groupIndexPairs"));
    if (groupIndexPairs.Length() % 2 != 0 || components < 1 || components > 3)
        pelmar::Throw("ArgumentException",
                      "Points are (group, index) pairs, and a position has 1 to 3 components");
    const size_t count = groupIndexPairs.Length() / 2;
    auto positions = pelmar::ArrayRef<float>::New(count * static_cast<size_t>(components));
    Checked(Nexo::lmc_FDP_CopyPositions(swigCPtr, groupIndexPairs, static_cast<int32_t>(count), positions, components));
    return positions;
}
pelmar::ArrayRef<float> FDP::GetPositionsInto(pelmar::ArrayRef<int32_t> groupIndexPairs, int32_t components,
                                              pelmar::ArrayRef<float> into)
{
    CheckKeptArray(into);
    if (groupIndexPairs.IsNull() || into.IsNull() || groupIndexPairs.Length() % 2 != 0 || components < 1 ||
        components > 3 || into.Length() != groupIndexPairs.Length() / 2 * static_cast<size_t>(components))
        return GetPositions(groupIndexPairs, components);
    const size_t count = groupIndexPairs.Length() / 2;
    Checked(Nexo::lmc_FDP_CopyPositions(swigCPtr, groupIndexPairs, static_cast<int32_t>(count), into, components));
    return into;
}
int32_t FDP::get_FP_START_GROUP_INDEX()
{
    return Nexo::lmc_FDP_FP_START_GROUP_INDEX_get();
}
int32_t FDP::get_FP_END_GROUP_INDEX()
{
    return Nexo::lmc_FDP_FP_END_GROUP_INDEX_get();
}
int32_t FDP::get_FP_NUMBER_OF_GROUPS()
{
    return Nexo::lmc_FDP_FP_NUMBER_OF_GROUPS_get();
}
StringRef FDP::GetFPName(int32_t group, int32_t index)
{
    return Checked(Nexo::lmc_FDP_GetFPName(group, index));
}
bool FDP::FPIsValid(int32_t group, int32_t index)
{
    return Checked(Nexo::lmc_FDP_FPIsValid__SWIG_0(group, index));
}
bool FDP::FPIsValidByName(StringRef name)
{
    return Checked(Nexo::lmc_FDP_FPIsValid__SWIG_1(name));
}
int32_t FDP::GroupSize(int32_t group)
{
    return Checked(Nexo::lmc_FDP_GroupSize(group));
}
int32_t FDP::GetMirrorPointIndex(int32_t group, int32_t index)
{
    return Checked(Nexo::lmc_FDP_GetMirrorPointIndex(group, index));
}

// ---- BeautyFaceData ----

void BeautyFaceData::Construct()
{
    ProxyInit(this, Nexo::new_lmc_BeautyFaceData(), true);
    Checked();
}
TrackStatus BeautyFaceData::get_status()
{
    return static_cast<TrackStatus>(Nexo::lmc_BeautyFaceData_status_get(swigCPtr));
}
void BeautyFaceData::set_status(TrackStatus status)
{
    Nexo::lmc_BeautyFaceData_status_set(swigCPtr, static_cast<int32_t>(status));
}
Image* BeautyFaceData::GetImage()
{
    return ProxyWrap<Image>(Nexo::lmc_BeautyFaceData_GetImage(swigCPtr), false);
}

#define TAVRIN_SNAPSHOT_VALUE(Type, name)                                                                              \
    Type BeautyFaceData::name()                                                                                        \
    {                                                                                                                  \
        return Checked(Nexo::lmc_BeautyFaceData_##name(swigCPtr));                                                     \
    }
#define TAVRIN_SNAPSHOT_OWNED(Proxy, name)                                                                             \
    Proxy* BeautyFaceData::name()                                                                                      \
    {                                                                                                                  \
        return ProxyWrap<Proxy>(Checked(Nexo::lmc_BeautyFaceData_##name(swigCPtr)), true);                             \
    }

TAVRIN_SNAPSHOT_VALUE(float, GetHasMaskProbability)
TAVRIN_SNAPSHOT_VALUE(float, GetTrackingQuality)
TAVRIN_SNAPSHOT_VALUE(float, GetTrackingQualityBdts)
TAVRIN_SNAPSHOT_VALUE(float, GetFrameRate)
TAVRIN_SNAPSHOT_VALUE(float, GetCameraFocus)
TAVRIN_SNAPSHOT_VALUE(int32_t, GetFaceModelVertexCount)
TAVRIN_SNAPSHOT_VALUE(int32_t, GetFaceModelTriangleCount)
TAVRIN_SNAPSHOT_VALUE(int32_t, GetFaceScale)
TAVRIN_SNAPSHOT_VALUE(bool, IsDataInitialized)
TAVRIN_SNAPSHOT_OWNED(Vector3, GetFaceTranslation)
TAVRIN_SNAPSHOT_OWNED(Vector3, GetFaceTranslationCompensated)
TAVRIN_SNAPSHOT_OWNED(Vector3, GetFaceRotation)
TAVRIN_SNAPSHOT_OWNED(Vector3, GetFaceRotationApparent)
TAVRIN_SNAPSHOT_OWNED(Vector2, GetGazeDirection)
TAVRIN_SNAPSHOT_OWNED(Vector3, GetGazeDirectionGlobal)
TAVRIN_SNAPSHOT_OWNED(Vector2, GetEyeClosure)
TAVRIN_SNAPSHOT_OWNED(Vector2, GetIrisRadius)
// The wrapper is owned; the points it refers to are the snapshot's.
TAVRIN_SNAPSHOT_OWNED(FDP, GetFeaturePoints3D)
TAVRIN_SNAPSHOT_OWNED(FDP, GetFeaturePoints3DRelative)
TAVRIN_SNAPSHOT_OWNED(FDP, GetFeaturePoints2D)
TAVRIN_SNAPSHOT_OWNED(GlueArrayFloat, GetFaceModelVertices)
TAVRIN_SNAPSHOT_OWNED(GlueArrayFloat, GetFaceModelVerticesProjected)
TAVRIN_SNAPSHOT_OWNED(GlueArrayFloat, GetFaceModelTextureCoords)
TAVRIN_SNAPSHOT_OWNED(GlueArrayFloat, GetFaceModelTextureCoordsStatic)
TAVRIN_SNAPSHOT_OWNED(GlueArrayInt, GetFaceModelTriangles)

Image* BeautyFaceData::GetImageInto(Image* into)
{
    CheckKept(into);
    return ProxyRefresh(into, Nexo::lmc_BeautyFaceData_GetImage(swigCPtr), false);
}
#define TAVRIN_SNAPSHOT_KEPT(Proxy, name)                                                                              \
    Proxy* BeautyFaceData::name##Into(Proxy* into)                                                                     \
    {                                                                                                                  \
        CheckKept(into);                                                                                               \
        return ProxyRefresh(into, Checked(Nexo::lmc_BeautyFaceData_##name(swigCPtr)), true);                           \
    }
TAVRIN_SNAPSHOT_KEPT(Vector3, GetFaceTranslation)
TAVRIN_SNAPSHOT_KEPT(Vector3, GetFaceRotation)
TAVRIN_SNAPSHOT_KEPT(FDP, GetFeaturePoints3DRelative)
TAVRIN_SNAPSHOT_KEPT(FDP, GetFeaturePoints2D)
TAVRIN_SNAPSHOT_KEPT(GlueArrayFloat, GetFaceModelVertices)
TAVRIN_SNAPSHOT_KEPT(GlueArrayFloat, GetFaceModelTextureCoords)
TAVRIN_SNAPSHOT_KEPT(GlueArrayInt, GetFaceModelTriangles)
#undef TAVRIN_SNAPSHOT_VALUE
#undef TAVRIN_SNAPSHOT_OWNED
#undef TAVRIN_SNAPSHOT_KEPT

// ---- Output ----

void Output::Construct()
{
    ProxyInit(this, Nexo::new_lmc_Output__SWIG_0(), true);
    Checked();
}
void Output::ConstructCopy(Output* other)
{
    ProxyInit(this, Nexo::new_lmc_Output__SWIG_1(getCPtr(other)), true);
    Checked();
}
TrackStatus Output::get_status()
{
    return static_cast<TrackStatus>(Nexo::lmc_Output_status_get(swigCPtr));
}
void Output::set_status(TrackStatus status)
{
    Nexo::lmc_Output_status_set(swigCPtr, static_cast<int32_t>(status));
}
SWIGTYPE_p_KalethSDK__FaceData* Output::get_faceData()
{
    return HandleWrap<SWIGTYPE_p_KalethSDK__FaceData>(Nexo::lmc_Output_faceData_get(swigCPtr));
}
void Output::set_faceData(SWIGTYPE_p_KalethSDK__FaceData* faceData)
{
    Nexo::lmc_Output_faceData_set(swigCPtr, SWIGTYPE_p_KalethSDK__FaceData::getCPtr(faceData));
    Checked();
}
Image* Output::get_frame()
{
    return ProxyWrap<Image>(Nexo::lmc_Output_frame_get(swigCPtr), false);
}
void Output::set_frame(Image* value)
{
    Nexo::lmc_Output_frame_set(swigCPtr, Image::getCPtr(value));
    Checked();
}

// ---- OutputHandler, SyncComputed ----

void OutputHandler::Run(SWIGTYPE_p_std__functionT_lmc__Output_fF_t* function)
{
    Nexo::lmc_OutputHandler_Run(swigCPtr, SWIGTYPE_p_std__functionT_lmc__Output_fF_t::getCPtr(function));
    Checked();
}
Output* OutputHandler::Get()
{
    return ProxyNew<Output>(Checked(Nexo::lmc_OutputHandler_Get(swigCPtr)), true);
}
HandleRef OutputHandler::swigRelease(OutputHandler* proxy)
{
    return proxy ? VirtualRelease<OutputHandler>(&proxy->header, proxy->swigCPtr, &proxy->swigCMemOwn)
                 : HandleRef{nullptr, IntPtr{}};
}

void SyncComputed::Construct()
{
    ConstructFromHandle(Nexo::new_lmc_SyncComputed(), true);
    Checked();
}
void SyncComputed::ConstructFromHandle(IntPtr address, bool owns)
{
    ProxyInitDerived(base, swigCPtr, address, owns, &Nexo::lmc_SyncComputed_SWIGUpcast);
}
void SyncComputed::Run(SWIGTYPE_p_std__functionT_lmc__Output_fF_t* function)
{
    Nexo::lmc_SyncComputed_Run(swigCPtr, SWIGTYPE_p_std__functionT_lmc__Output_fF_t::getCPtr(function));
    Checked();
}
Output* SyncComputed::Get()
{
    return ProxyNew<Output>(Checked(Nexo::lmc_SyncComputed_Get(swigCPtr)), true);
}
void SyncComputed::DisposeCore(bool)
{
    ProxyDisposeDerived(base, swigCPtr, &Nexo::delete_lmc_SyncComputed);
}
HandleRef SyncComputed::getCPtr(SyncComputed* proxy)
{
    return proxy ? proxy->swigCPtr : HandleRef{nullptr, IntPtr{}};
}
HandleRef SyncComputed::swigRelease(SyncComputed* proxy)
{
    return proxy ? VirtualRelease<OutputHandler>(&proxy->base.header, proxy->swigCPtr, &proxy->base.swigCMemOwn)
                 : HandleRef{nullptr, IntPtr{}};
}

void RegisterResultProxies(pelmar::Registration& registration)
{
    constexpr uint32_t kPublic = PELMAR_METHOD_ATTR_PUBLIC;
    constexpr uint32_t kStatic = PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_STATIC;
    constexpr uint32_t kVirtual = PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_VIRTUAL | PELMAR_METHOD_ATTR_NEW_SLOT;
    constexpr uint32_t kOverride = PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_VIRTUAL;
    registration.Enum<TrackStatus>();
    RegisterProxy<FDP>(registration)
        .Method<&FDP::Construct>(".ctor", kPublic)
        .Method<&FDP::Reset>("Reset")
        .Method<&FDP::GetPos>("GetPos")
        .Method<&FDP::GetPosByName>("GetPos")
        .Method<&FDP::GetQuality>("GetQuality")
        .Method<&FDP::GetQualityByName>("GetQuality")
        .Method<&FDP::IsDefined>("IsDefined")
        .Method<&FDP::IsDefinedByName>("IsDefined")
        .Method<&FDP::IsDetected>("IsDetected")
        .Method<&FDP::IsDetectedByName>("IsDetected")
        .Method<&FDP::IsNormalized>("IsNormalized")
        .Method<&FDP::IsInitialized>("IsInitialized")
        .Method<&FDP::GetPositions>("GetPositions")
        .Method<&FDP::GetPositionsInto>("GetPositions")
        .Property<&FDP::get_FP_START_GROUP_INDEX>("FP_START_GROUP_INDEX", kStatic)
        .Property<&FDP::get_FP_END_GROUP_INDEX>("FP_END_GROUP_INDEX", kStatic)
        .Property<&FDP::get_FP_NUMBER_OF_GROUPS>("FP_NUMBER_OF_GROUPS", kStatic)
        .Method<&FDP::GetFPName>("GetFPName", kStatic)
        .Method<&FDP::FPIsValid>("FPIsValid", kStatic)
        .Method<&FDP::FPIsValidByName>("FPIsValid", kStatic)
        .Method<&FDP::GroupSize>("GroupSize", kStatic)
        .Method<&FDP::GetMirrorPointIndex>("GetMirrorPointIndex", kStatic);
    RegisterProxy<BeautyFaceData>(registration)
        .Method<&BeautyFaceData::Construct>(".ctor", kPublic)
        .Property<&BeautyFaceData::get_status, &BeautyFaceData::set_status>("status")
        .Method<&BeautyFaceData::GetImage>("GetImage")
        .Method<&BeautyFaceData::GetHasMaskProbability>("GetHasMaskProbability")
        .Method<&BeautyFaceData::GetTrackingQuality>("GetTrackingQuality")
        .Method<&BeautyFaceData::GetTrackingQualityBdts>("GetTrackingQualityBdts")
        .Method<&BeautyFaceData::GetFrameRate>("GetFrameRate")
        .Method<&BeautyFaceData::GetCameraFocus>("GetCameraFocus")
        .Method<&BeautyFaceData::GetFaceTranslation>("GetFaceTranslation")
        .Method<&BeautyFaceData::GetFaceTranslationCompensated>("GetFaceTranslationCompensated")
        .Method<&BeautyFaceData::GetFaceRotation>("GetFaceRotation")
        .Method<&BeautyFaceData::GetFaceRotationApparent>("GetFaceRotationApparent")
        .Method<&BeautyFaceData::GetGazeDirection>("GetGazeDirection")
        .Method<&BeautyFaceData::GetGazeDirectionGlobal>("GetGazeDirectionGlobal")
        .Method<&BeautyFaceData::GetEyeClosure>("GetEyeClosure")
        .Method<&BeautyFaceData::GetIrisRadius>("GetIrisRadius")
        .Method<&BeautyFaceData::GetFeaturePoints3D>("GetFeaturePoints3D")
        .Method<&BeautyFaceData::GetFeaturePoints3DRelative>("GetFeaturePoints3DRelative")
        .Method<&BeautyFaceData::GetFeaturePoints2D>("GetFeaturePoints2D")
        .Method<&BeautyFaceData::GetFaceModelVertexCount>("GetFaceModelVertexCount")
        .Method<&BeautyFaceData::GetFaceModelTriangleCount>("GetFaceModelTriangleCount")
        .Method<&BeautyFaceData::GetFaceScale>("GetFaceScale")
        .Method<&BeautyFaceData::GetFaceModelVertices>("GetFaceModelVertices")
        .Method<&BeautyFaceData::GetFaceModelVerticesProjected>("GetFaceModelVerticesProjected")
        .Method<&BeautyFaceData::GetFaceModelTextureCoords>("GetFaceModelTextureCoords")
        .Method<&BeautyFaceData::GetFaceModelTextureCoordsStatic>("GetFaceModelTextureCoordsStatic")
        .Method<&BeautyFaceData::GetFaceModelTriangles>("GetFaceModelTriangles")
        .Method<&BeautyFaceData::IsDataInitialized>("IsDataInitialized")
        .Method<&BeautyFaceData::GetImageInto>("GetImage")
        .Method<&BeautyFaceData::GetFaceTranslationInto>("GetFaceTranslation")
        .Method<&BeautyFaceData::GetFaceRotationInto>("GetFaceRotation")
        .Method<&BeautyFaceData::GetFeaturePoints3DRelativeInto>("GetFeaturePoints3DRelative")
        .Method<&BeautyFaceData::GetFeaturePoints2DInto>("GetFeaturePoints2D")
        .Method<&BeautyFaceData::GetFaceModelVerticesInto>("GetFaceModelVertices")
        .Method<&BeautyFaceData::GetFaceModelTextureCoordsInto>("GetFaceModelTextureCoords")
        .Method<&BeautyFaceData::GetFaceModelTrianglesInto>("GetFaceModelTriangles");
    RegisterProxy<Output>(registration)
        .Method<&Output::Construct>(".ctor", kPublic)
        .Method<&Output::ConstructCopy>(".ctor", kPublic)
        .Property<&Output::get_status, &Output::set_status>("status")
        .Property<&Output::get_faceData, &Output::set_faceData>("faceData")
        .Property<&Output::get_frame, &Output::set_frame>("frame");
    registration.Class<OutputHandler>()
        .Field(PELMAR_MEMBER(OutputHandler, swigCPtr), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(OutputHandler, swigCMemOwn), PELMAR_FIELD_ATTR_PRIVATE)
        .Method<&OutputHandler::ConstructFromHandle>(".ctor", kPublic)
        .Method<&OutputHandler::Dispose>("Dispose", kVirtual)
        .Method<&OutputHandler::DisposeCore>("Dispose", kVirtual)
        .Method<&OutputHandler::Run>("Run")
        .Method<&OutputHandler::Get>("Get")
        .Method<&OutputHandler::getCPtr>("getCPtr", kStatic)
        .Method<&OutputHandler::swigRelease>("swigRelease", kStatic);
    registration.Class<SyncComputed>()
        .Field(PELMAR_MEMBER(SyncComputed, swigCPtr), PELMAR_FIELD_ATTR_PRIVATE)
        .Method<&SyncComputed::Construct>(".ctor", kPublic)
        .Method<&SyncComputed::ConstructFromHandle>(".ctor", kPublic)
        .Method<&SyncComputed::Run>("Run")
        .Method<&SyncComputed::Get>("Get")
        .Method<&SyncComputed::DisposeCore>("Dispose", kOverride)
        .Method<&SyncComputed::getCPtr>("getCPtr", kStatic)
        .Method<&SyncComputed::swigRelease>("swigRelease", kStatic);
}
} // namespace lumora
