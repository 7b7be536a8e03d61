#pragma once
// The internal-call wrappers written so far, named as the list names them:
// `<Class>_CUSTOM_<Method>` for methods, `<Class>_Get_Custom_Prop<Name>` and
// `<Class>_Set_Custom_Prop<Name>` for property accessors that do not travel
// by address. Each follows the wrapper shape of Marshalling.h: receiver
// check first (a null or destroyed receiver raises NullReferenceException
// with an empty message and changes nothing), strings converted only when
// used, results converted back; failures are raised, never logged.
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Scripting/Bindings/Marshalling.h"

// ZeltoEngine.Behaviour::set_enabled(System.Boolean)
void Behaviour_Set_Custom_PropEnabled(ScriptingBackendNativeObjectPtrOpaque* self, ScriptingBool value);
// ZeltoEngine.Object::GetName(ZeltoEngine.Object)
ScriptingBackendNativeStringPtrOpaque* Object_CUSTOM_GetName(ScriptingBackendNativeObjectPtrOpaque* object);
// ZeltoEngine.Object::SetName(ZeltoEngine.Object,System.String): a null
// name sets the empty name.
void Object_CUSTOM_SetName(ScriptingBackendNativeObjectPtrOpaque* object, ScriptingBackendNativeStringPtrOpaque* name);

// --- Object, Component, GameObject (ObjectBindings.cpp)
int32_t Object_CUSTOM_GetOffsetOfInstanceIDInCPlusPlusObject();
ScriptingBackendNativeStringPtrOpaque* Object_CUSTOM_ToString(ScriptingBackendNativeObjectPtrOpaque* object);
void Object_CUSTOM_Destroy(ScriptingBackendNativeObjectPtrOpaque* object, float delay);
void Object_Set_Custom_PropHideFlags(ScriptingBackendNativeObjectPtrOpaque* self, int32_t flags);
ScriptingBackendNativeArrayPtrOpaque* Object_CUSTOM_FindObjectsOfType(ScriptingBackendNativeObjectPtrOpaque* type);
ScriptingBackendNativeObjectPtrOpaque* Component_Get_Custom_PropGameObject(ScriptingBackendNativeObjectPtrOpaque* self);
ScriptingBackendNativeObjectPtrOpaque* Component_Get_Custom_PropTransform(ScriptingBackendNativeObjectPtrOpaque* self);
void Component_CUSTOM_GetComponentFastPath(ScriptingBackendNativeObjectPtrOpaque* self, ScriptingBackendNativeObjectPtrOpaque* type, void* slot);
ScriptingBackendNativeObjectPtrOpaque* GameObject_CUSTOM_GetComponentsInternal(ScriptingBackendNativeObjectPtrOpaque* self, ScriptingBackendNativeObjectPtrOpaque* type, ScriptingBool useSearchTypeAsArrayReturnType, ScriptingBool recursive, ScriptingBool includeInactive, ScriptingBool reverse, ScriptingBackendNativeObjectPtrOpaque* resultList);
ScriptingBool GameObject_Get_Custom_PropActiveSelf(ScriptingBackendNativeObjectPtrOpaque* self);
void GameObject_CUSTOM_GetComponentFastPath(ScriptingBackendNativeObjectPtrOpaque* self, ScriptingBackendNativeObjectPtrOpaque* type, void* slot);
void GameObject_CUSTOM_SetActive(ScriptingBackendNativeObjectPtrOpaque* self, ScriptingBool value);
void GameObject_Set_Custom_PropLayer(ScriptingBackendNativeObjectPtrOpaque* self, int32_t layer);
ScriptingBackendNativeObjectPtrOpaque* GameObject_CUSTOM_GetComponentInChildren(ScriptingBackendNativeObjectPtrOpaque* self, ScriptingBackendNativeObjectPtrOpaque* type, ScriptingBool includeInactive);
ScriptingBackendNativeObjectPtrOpaque* GameObject_CUSTOM_GetComponentInParent(ScriptingBackendNativeObjectPtrOpaque* self, ScriptingBackendNativeObjectPtrOpaque* type);
ScriptingBackendNativeObjectPtrOpaque* GameObject_CUSTOM_CreatePrimitive(int32_t kind);
ScriptingBackendNativeObjectPtrOpaque* GameObject_CUSTOM_Find(ScriptingBackendNativeStringPtrOpaque* name);
ScriptingBackendNativeObjectPtrOpaque* GameObject_Get_Custom_PropTransform(ScriptingBackendNativeObjectPtrOpaque* self);

// --- ImageConversion: defined by the image-conversion module
// (Modules/ImageConversion, ImageConversionBindings.cpp). Main thread.
// ZeltoEngine.ImageConversion::LoadImage(ZeltoEngine.Texture2D,System.Byte[],System.Boolean):
// a null or destroyed texture raises ArgumentNullException "tex"; the bytes
// are read in place; a null array reads as empty.
ScriptingBool ImageConversion_CUSTOM_LoadImage(ScriptingBackendNativeObjectPtrOpaque* tex, ScriptingBackendNativeArrayPtrOpaque* data,
                                               ScriptingBool markNonReadable);

// --- JsonUtility: defined by the JSON module (Modules/JSONSerialize,
// JSONUtility.cpp); declared here so that the list names them without the
// engine including the module. Thread-safe: no main-thread check.
// ZeltoEngine.JsonUtility::ToJsonInternal(System.Object,System.Boolean): a
// null obj raises ArgumentNullException "obj".
ScriptingBackendNativeStringPtrOpaque* JsonUtility_CUSTOM_ToJsonInternal(ScriptingBackendNativeObjectPtrOpaque* obj, ScriptingBool prettyPrint);
// ZeltoEngine.JsonUtility::FromJsonInternal(System.String,System.Object,System.Type):
// text that is refused raises ArgumentException with the reader's message.
ScriptingBackendNativeObjectPtrOpaque* JsonUtility_CUSTOM_FromJsonInternal(ScriptingBackendNativeStringPtrOpaque* json, ScriptingBackendNativeObjectPtrOpaque* objectToOverwrite, ScriptingBackendNativeObjectPtrOpaque* type);

// --- Transform (TransformBindings.cpp): structures travel by address, the
// in-addresses read-only, the out-addresses written.
int32_t Transform_Get_Custom_PropChildCount(ScriptingBackendNativeObjectPtrOpaque* self);
void Transform_CUSTOM_SetParent(ScriptingBackendNativeObjectPtrOpaque* self, ScriptingBackendNativeObjectPtrOpaque* parent, ScriptingBool worldPositionStays);
void Transform_CUSTOM_TransformDirection_Injected(ScriptingBackendNativeObjectPtrOpaque* self, const Vector3f& direction, Vector3f& result);
void Transform_CUSTOM_TransformPoint_Injected(ScriptingBackendNativeObjectPtrOpaque* self, const Vector3f& point, Vector3f& result);
void Transform_CUSTOM_get_localPosition_Injected(ScriptingBackendNativeObjectPtrOpaque* self, Vector3f& result);
void Transform_CUSTOM_get_localRotation_Injected(ScriptingBackendNativeObjectPtrOpaque* self, Quaternionf& result);
void Transform_CUSTOM_get_localScale_Injected(ScriptingBackendNativeObjectPtrOpaque* self, Vector3f& result);
void Transform_CUSTOM_get_position_Injected(ScriptingBackendNativeObjectPtrOpaque* self, Vector3f& result);
void Transform_CUSTOM_get_rotation_Injected(ScriptingBackendNativeObjectPtrOpaque* self, Quaternionf& result);
void Transform_CUSTOM_set_localPosition_Injected(ScriptingBackendNativeObjectPtrOpaque* self, const Vector3f& value);
void Transform_CUSTOM_set_localRotation_Injected(ScriptingBackendNativeObjectPtrOpaque* self, const Quaternionf& value);
void Transform_CUSTOM_set_localScale_Injected(ScriptingBackendNativeObjectPtrOpaque* self, const Vector3f& value);
void Transform_CUSTOM_set_position_Injected(ScriptingBackendNativeObjectPtrOpaque* self, const Vector3f& value);
void Transform_CUSTOM_set_rotation_Injected(ScriptingBackendNativeObjectPtrOpaque* self, const Quaternionf& value);
ScriptingBackendNativeObjectPtrOpaque* Transform_CUSTOM_FindRelativeTransformWithPath(ScriptingBackendNativeObjectPtrOpaque* transform, ScriptingBackendNativeStringPtrOpaque* path, ScriptingBool activeOnly);
ScriptingBackendNativeObjectPtrOpaque* Transform_CUSTOM_GetChild(ScriptingBackendNativeObjectPtrOpaque* self, int32_t index);

// --- RediZizudezor without its coroutines (BehaviourBindings.cpp); a null
// method name is kept as null.
ScriptingBool RediZizudezor_CUSTOM_Internal_IsInvokingAll(ScriptingBackendNativeObjectPtrOpaque* self);
ScriptingBool RediZizudezor_CUSTOM_IsInvoking(ScriptingBackendNativeObjectPtrOpaque* self, ScriptingBackendNativeStringPtrOpaque* methodName);
ScriptingBool RediZizudezor_CUSTOM_IsObjectRediZizudezor(ScriptingBackendNativeObjectPtrOpaque* object);
ScriptingBool RediZizudezor_Get_Custom_PropUseGUILayout(ScriptingBackendNativeObjectPtrOpaque* self);
void RediZizudezor_Set_Custom_PropUseGUILayout(ScriptingBackendNativeObjectPtrOpaque* self, ScriptingBool value);
void RediZizudezor_CUSTOM_CancelInvoke(ScriptingBackendNativeObjectPtrOpaque* self, ScriptingBackendNativeStringPtrOpaque* methodName);
void RediZizudezor_CUSTOM_Internal_CancelInvokeAll(ScriptingBackendNativeObjectPtrOpaque* self);
void RediZizudezor_CUSTOM_InvokeDelayed(ScriptingBackendNativeObjectPtrOpaque* self, ScriptingBackendNativeStringPtrOpaque* methodName, float delay, float repeatRate);

// --- Application, DebugLogHandler, LayerMask, Mathf, PlayerConnectionInternal
// (inert: no player connection here), Quaternion, TextAsset, ZeltoLogWriter
// (RuntimeServiceBindings.cpp).
ScriptingBackendNativeStringPtrOpaque* Application_Get_Custom_PropDataPath();
ScriptingBackendNativeStringPtrOpaque* Application_Get_Custom_PropPersistentDataPath();
ScriptingBackendNativeStringPtrOpaque* Application_Get_Custom_PropStreamingAssetsPath();
int32_t Application_Get_Custom_PropPlatform();
void DebugLogHandler_CUSTOM_Internal_Log(int32_t logType, int32_t logOption, ScriptingBackendNativeStringPtrOpaque* message, ScriptingBackendNativeObjectPtrOpaque* context);
int32_t LayerMask_CUSTOM_NameToLayer(ScriptingBackendNativeStringPtrOpaque* layerName);
float Mathf_CUSTOM_GammaToLinearSpace(float value);
ScriptingBool PlayerConnectionInternal_CUSTOM_IsConnected();
ScriptingBool PlayerConnectionInternal_CUSTOM_TrySendMessage(ScriptingBackendNativeStringPtrOpaque* messageId, ScriptingBackendNativeArrayPtrOpaque* data, int32_t);
void PlayerConnectionInternal_CUSTOM_DisconnectAll();
void PlayerConnectionInternal_CUSTOM_Initialize();
void PlayerConnectionInternal_CUSTOM_PollInternal();
void PlayerConnectionInternal_CUSTOM_RegisterInternal(ScriptingBackendNativeStringPtrOpaque*);
void PlayerConnectionInternal_CUSTOM_SendMessage(ScriptingBackendNativeStringPtrOpaque*, ScriptingBackendNativeArrayPtrOpaque*, int32_t);
void PlayerConnectionInternal_CUSTOM_UnregisterInternal(ScriptingBackendNativeStringPtrOpaque*);
void Quaternion_CUSTOM_Internal_FromEulerRad_Injected(const Vector3f& euler, Quaternionf& result);
void Quaternion_CUSTOM_LookRotation_Injected(const Vector3f& forward, const Vector3f& up, Quaternionf& result);
ScriptingBackendNativeStringPtrOpaque* TextAsset_Get_Custom_PropText(ScriptingBackendNativeObjectPtrOpaque* self);
void ZeltoLogWriter_CUSTOM_WriteStringToZeltoLogImpl(ScriptingBackendNativeStringPtrOpaque* text);

// --- AnimationCurve, Gradient (handles in m_Ptr; a null receiver or handle
// raises ArgumentNullException "_zelto_self"), JobHandle
// (HandleObjectBindings.cpp)
ScriptingBool AnimationCurve_CUSTOM_Internal_Equals(ScriptingBackendNativeObjectPtrOpaque* self, void* other);
void* AnimationCurve_CUSTOM_Internal_Create(ScriptingBackendNativeArrayPtrOpaque* keys);
void AnimationCurve_CUSTOM_Internal_Destroy(void* curve);
ScriptingBool Gradient_CUSTOM_Internal_Equals(ScriptingBackendNativeObjectPtrOpaque* self, void* other);
void* Gradient_CUSTOM_Init();
// Frees the gradient and clears the receiver's m_Ptr, so that a second
// cleanup raises instead of freeing twice.
void Gradient_CUSTOM_Cleanup(ScriptingBackendNativeObjectPtrOpaque* self);
void JobHandle_CUSTOM_ScheduleBatchedJobs();

// --- further calls of ObjectBindings.cpp and RuntimeServiceBindings.cpp
// A null new script object raises ArgumentNullException "self" before a game
// object is made.
void GameObject_CUSTOM_Internal_CreateGameObject(ScriptingBackendNativeObjectPtrOpaque* self, ScriptingBackendNativeStringPtrOpaque* name);
// A null exception raises ArgumentNullException "exception".
void DebugLogHandler_CUSTOM_Internal_LogException(ScriptingBackendNativeObjectPtrOpaque* exception, ScriptingBackendNativeObjectPtrOpaque* context);
// Allocators 3 and 4 free engine heap blocks; 5 (audio kernel) logs that the
// DSP graph is not loaded and frees nothing; others do nothing.
void UnsafeUtility_CUSTOM_Free(void* memory, int32_t allocator);

// --- Resources (ResourcesBindings.cpp): a null type raises
// ArgumentNullException "systemTypeInstance" before anything is loaded.
ScriptingBackendNativeObjectPtrOpaque* Resources_CUSTOM_Load(ScriptingBackendNativeStringPtrOpaque* path, ScriptingBackendNativeObjectPtrOpaque* type);

// --- coroutines of ZeltoEngine.RediZizudezor and ZeltoEngine.Coroutine
// (CoroutineBindings.cpp): a null method name starts nothing (logged) and
// stops nothing; a stop argument that is no coroutine object stops nothing.
ScriptingBackendNativeObjectPtrOpaque* RediZizudezor_CUSTOM_StartCoroutineManaged(ScriptingBackendNativeObjectPtrOpaque* self,
                                                                                 ScriptingBackendNativeStringPtrOpaque* methodName,
                                                                                 ScriptingBackendNativeObjectPtrOpaque* argument);
ScriptingBackendNativeObjectPtrOpaque* RediZizudezor_CUSTOM_StartCoroutineManaged2(ScriptingBackendNativeObjectPtrOpaque* self,
                                                                                  ScriptingBackendNativeObjectPtrOpaque* iterator);
void RediZizudezor_CUSTOM_StopCoroutine(ScriptingBackendNativeObjectPtrOpaque* self, ScriptingBackendNativeStringPtrOpaque* methodName);
void RediZizudezor_CUSTOM_StopCoroutineFromEnumeratorManaged(ScriptingBackendNativeObjectPtrOpaque* self,
                                                            ScriptingBackendNativeObjectPtrOpaque* iterator);
void RediZizudezor_CUSTOM_StopCoroutineManaged(ScriptingBackendNativeObjectPtrOpaque* self, ScriptingBackendNativeObjectPtrOpaque* coroutine);
void RediZizudezor_CUSTOM_StopAllCoroutines(ScriptingBackendNativeObjectPtrOpaque* self);
// The script object's finaliser with its m_Ptr; null does nothing.
void Coroutine_CUSTOM_ReleaseCoroutine(void* coroutine);

// The script's class name, empty when unknown (BehaviourBindings.cpp).
ScriptingBackendNativeStringPtrOpaque* RediZizudezor_CUSTOM_GetScriptClassName(ScriptingBackendNativeObjectPtrOpaque* self);

// --- script types made into engine objects (ObjectBindings.cpp): failures
// are logged and answered with null, never raised.
ScriptingBackendNativeObjectPtrOpaque* GameObject_CUSTOM_Internal_AddComponentWithType(ScriptingBackendNativeObjectPtrOpaque* self,
                                                                                     ScriptingBackendNativeObjectPtrOpaque* type);
void ScriptableObject_CUSTOM_CreateScriptableObject(ScriptingBackendNativeObjectPtrOpaque* self);
ScriptingBackendNativeObjectPtrOpaque* ScriptableObject_CUSTOM_CreateScriptableObjectInstanceFromType(ScriptingBackendNativeObjectPtrOpaque* type,
                                                                                                      ScriptingBool applyDefaults);

// --- unused-asset collection and its operation object (ResourcesBindings.cpp)
ScriptingBackendNativeObjectPtrOpaque* Resources_CUSTOM_UnloadUnusedAssets();
// The operation object's finaliser with its m_Ptr; null does nothing.
void AsyncOperation_CUSTOM_InternalDestroy(void* operation);

// --- unhandled script exceptions (RuntimeServiceBindings.cpp): on the main
// thread the texts go to the crash report and the process ends; elsewhere
// nothing happens. Null texts are reported as empty.
void iOSNativeUnhandledExceptionHandler(const char* type, const char* message, const char* stackTrace);
void UnhandledExceptionHandler_CUSTOM_iOSNativeUnhandledExceptionHandler(ScriptingBackendNativeStringPtrOpaque* type,
                                                                         ScriptingBackendNativeStringPtrOpaque* message,
                                                                         ScriptingBackendNativeStringPtrOpaque* stackTrace);

// --- Mesh, MeshFilter: defined beside the mesh (Runtime/Graphics/Mesh,
// MeshBindings.cpp). Main thread. Arrays are read in place; a range outside
// its array raises ArgumentException; an unknown index format raises
// ArgumentException "Unknown mesh index data format (n)." before the mesh
// changes.
void Mesh_CUSTOM_Internal_Create(ScriptingBackendNativeObjectPtrOpaque* mono);
ScriptingBool Mesh_Get_Custom_PropCanAccess(ScriptingBackendNativeObjectPtrOpaque* self);
int32_t Mesh_Get_Custom_PropSubMeshCount(ScriptingBackendNativeObjectPtrOpaque* self);
ScriptingBool Mesh_CUSTOM_HasVertexAttribute(ScriptingBackendNativeObjectPtrOpaque* self, int32_t channel);
void Mesh_CUSTOM_PrintErrorCantAccessChannel(ScriptingBackendNativeObjectPtrOpaque* self, int32_t channel);
ScriptingBackendNativeArrayPtrOpaque* Mesh_CUSTOM_GetAllocArrayFromChannelImpl(ScriptingBackendNativeObjectPtrOpaque* self, int32_t channel,
                                                                               int32_t format, int32_t dimension);
void Mesh_CUSTOM_SetArrayForChannelImpl(ScriptingBackendNativeObjectPtrOpaque* self, int32_t channel, int32_t format, int32_t dimension,
                                        ScriptingBackendNativeArrayPtrOpaque* values, int32_t arraySize, int32_t start, int32_t count);
ScriptingBackendNativeArrayPtrOpaque* Mesh_CUSTOM_GetTrianglesImpl(ScriptingBackendNativeObjectPtrOpaque* self, int32_t subMesh,
                                                                   ScriptingBool applyBaseVertex);
void Mesh_CUSTOM_SetIndicesImpl(ScriptingBackendNativeObjectPtrOpaque* self, int32_t subMesh, int32_t topology, int32_t indexFormat,
                                ScriptingBackendNativeArrayPtrOpaque* indices, int32_t start, int32_t count, ScriptingBool calculateBounds,
                                int32_t baseVertex);
void Mesh_CUSTOM_RecalculateBoundsImpl(ScriptingBackendNativeObjectPtrOpaque* self);
void Mesh_CUSTOM_RecalculateNormalsImpl(ScriptingBackendNativeObjectPtrOpaque* self);
void MeshFilter_Set_Custom_PropMesh(ScriptingBackendNativeObjectPtrOpaque* self, ScriptingBackendNativeObjectPtrOpaque* mesh);
ScriptingBackendNativeObjectPtrOpaque* MeshFilter_Get_Custom_PropMesh(ScriptingBackendNativeObjectPtrOpaque* self);
ScriptingBackendNativeObjectPtrOpaque* MeshFilter_Get_Custom_PropSharedMesh(ScriptingBackendNativeObjectPtrOpaque* self);

// --- ZeltoEngine.SocialPlatforms.GameCenter (Modules/GameCenter/Public/GameCenterBindings.cpp)
void GameCenterPlatform_CUSTOM_Authenticate();
ScriptingBool GameCenterPlatform_CUSTOM_GetAuthenticated();
ScriptingBackendNativeStringPtrOpaque* GameCenterPlatform_CUSTOM_Internal_UserName();
ScriptingBackendNativeStringPtrOpaque* GameCenterPlatform_CUSTOM_Internal_UserID();
ScriptingBackendNativeStringPtrOpaque* GameCenterPlatform_CUSTOM_Internal_UserGameID();
ScriptingBool GameCenterPlatform_CUSTOM_GetIsUnderage();
ScriptingBackendNativeObjectPtrOpaque* GameCenterPlatform_CUSTOM_GetUserImage();
void GameCenterPlatform_CUSTOM_LoadFriends(ScriptingBackendNativeObjectPtrOpaque* callback);
void GameCenterPlatform_CUSTOM_InternalLoadAchievementDescriptions(ScriptingBackendNativeObjectPtrOpaque* callback);
void GameCenterPlatform_CUSTOM_InternalLoadAchievements(ScriptingBackendNativeObjectPtrOpaque* callback);
void GameCenterPlatform_CUSTOM_InternalReportProgress(ScriptingBackendNativeStringPtrOpaque* identifier, double progress,
                                                      ScriptingBackendNativeObjectPtrOpaque* callback);
void GameCenterPlatform_CUSTOM_InternalReportScore(int64_t score, ScriptingBackendNativeStringPtrOpaque* category,
                                                   ScriptingBackendNativeObjectPtrOpaque* callback);
void GameCenterPlatform_CUSTOM_InternalLoadScores(ScriptingBackendNativeStringPtrOpaque* category, ScriptingBackendNativeObjectPtrOpaque* callback);
void GameCenterPlatform_CUSTOM_Internal_ShowAchievementsUI();
void GameCenterPlatform_CUSTOM_Internal_ShowLeaderboardUI();
void GameCenterPlatform_CUSTOM_Internal_LoadUsers(ScriptingBackendNativeArrayPtrOpaque* userIds, ScriptingBackendNativeObjectPtrOpaque* callback);
void GameCenterPlatform_CUSTOM_ResetAllAchievements();
void GameCenterPlatform_CUSTOM_ShowDefaultAchievementBanner(ScriptingBool value);
void GameCenterPlatform_CUSTOM_ShowSpecificLeaderboardUI(ScriptingBackendNativeStringPtrOpaque* leaderboardID, int32_t timeScope);
void* GcLeaderboard_CUSTOM_GcLeaderboard_LoadScores(ScriptingBackendNativeObjectPtrOpaque* self, ScriptingBackendNativeStringPtrOpaque* category,
                                                   int32_t from, int32_t count, ScriptingBackendNativeArrayPtrOpaque* userIDs,
                                                   int32_t playerScope, int32_t timeScope, ScriptingBackendNativeObjectPtrOpaque* callback);
ScriptingBool GcLeaderboard_CUSTOM_GcLeaderboard_Loading(void* leaderboard);
void GcLeaderboard_CUSTOM_GcLeaderboard_Dispose(void* leaderboard);
