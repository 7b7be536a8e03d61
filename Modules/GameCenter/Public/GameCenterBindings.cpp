// The Game Center internal calls: the engine's list of internal calls binds
// each of them by name at script start-up (InternalCallWrappers.h declares
// them); each forwards to the local user, achievements or scores.
#include "Modules/GameCenter/Public/GcAchievement.h"
#include "Modules/GameCenter/Public/GcLocalUser.h"
#include "Modules/GameCenter/Public/GcScore.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Mono/ScriptingInvocation.h"
#include "Runtime/Scripting/Bindings/InternalCallWrappers.h"
#include "Runtime/Scripting/ScriptingObjectWrapper.h"

using namespace GameCenter;
using Marshalling::StringMarshaller;
using Marshalling::ToArray;
using Marshalling::ToObject;

void GameCenterPlatform_CUSTOM_Authenticate()
{
    GcLocalUser::GetInstance()->Authenticate();
}

ScriptingBool GameCenterPlatform_CUSTOM_GetAuthenticated()
{
    return GcLocalUser::GetInstance()->GetAuthenticated();
}

ScriptingBackendNativeStringPtrOpaque* GameCenterPlatform_CUSTOM_Internal_UserName()
{
    return ICallStringResult(GcLocalUser::GetInstance()->GetUserName());
}

ScriptingBackendNativeStringPtrOpaque* GameCenterPlatform_CUSTOM_Internal_UserID()
{
    return ICallStringResult(GcLocalUser::GetInstance()->GetTeamPlayerID());
}

ScriptingBackendNativeStringPtrOpaque* GameCenterPlatform_CUSTOM_Internal_UserGameID()
{
    return ICallStringResult(GcLocalUser::GetInstance()->GetGamePlayerID());
}

ScriptingBool GameCenterPlatform_CUSTOM_GetIsUnderage()
{
    return GcLocalUser::GetInstance()->GetIsUnderage();
}

ScriptingBackendNativeObjectPtrOpaque* GameCenterPlatform_CUSTOM_GetUserImage()
{
    ScriptingObjectPtr image = GcLocalUser::GetInstance()->GetUserImage();
    // The texture's current wrapper, when its native object is known.
    if (Object* native = Scripting::GetCachedPtrFromScriptingWrapper(image))
        return ICallObjectResult(native);
    return Marshalling::ToOpaque(image);
}

void GameCenterPlatform_CUSTOM_LoadFriends(ScriptingBackendNativeObjectPtrOpaque* callback)
{
    GcLocalUser::GetInstance()->LoadFriends(ToObject(callback));
}

void GameCenterPlatform_CUSTOM_InternalLoadAchievementDescriptions(ScriptingBackendNativeObjectPtrOpaque* callback)
{
    GcAchievementDescription::LoadAchievementDescriptions(ToObject(callback));
}

void GameCenterPlatform_CUSTOM_InternalLoadAchievements(ScriptingBackendNativeObjectPtrOpaque* callback)
{
    GcAchievement::LoadAchievements(ToObject(callback));
}

void GameCenterPlatform_CUSTOM_InternalReportProgress(ScriptingBackendNativeStringPtrOpaque* identifier, double progress,
                                                      ScriptingBackendNativeObjectPtrOpaque* callback)
{
    StringMarshaller id;
    id = identifier;
    GcAchievement::ReportProgress(id.GetNullableCString(), progress, ToObject(callback));
}

void GameCenterPlatform_CUSTOM_InternalReportScore(int64_t score, ScriptingBackendNativeStringPtrOpaque* category,
                                                   ScriptingBackendNativeObjectPtrOpaque* callback)
{
    StringMarshaller id;
    id = category;
    GcScore::ReportScore(score, id.GetNullableCString(), ToObject(callback));
}

void GameCenterPlatform_CUSTOM_InternalLoadScores(ScriptingBackendNativeStringPtrOpaque* category, ScriptingBackendNativeObjectPtrOpaque* callback)
{
    StringMarshaller id;
    id = category;
    GcScore::LoadScores(id.GetNullableCString(), ToObject(callback));
}

void GameCenterPlatform_CUSTOM_Internal_ShowAchievementsUI()
{
    GcAchievementDescription::ShowAchievementsUI();
}

void GameCenterPlatform_CUSTOM_Internal_ShowLeaderboardUI()
{
    GcLeaderboard::ShowLeaderboardUI();
}

void GameCenterPlatform_CUSTOM_Internal_LoadUsers(ScriptingBackendNativeArrayPtrOpaque* userIds, ScriptingBackendNativeObjectPtrOpaque* callback)
{
    GcLocalUser::GetInstance()->LoadUsers(ToArray(userIds), ToObject(callback));
}

void GameCenterPlatform_CUSTOM_ResetAllAchievements()
{
    GcAchievement::ResetAllAchievements();
}

void GameCenterPlatform_CUSTOM_ShowDefaultAchievementBanner(ScriptingBool value)
{
    GcAchievement::ShowDefaultAchievementBanner(value != 0);
}

void GameCenterPlatform_CUSTOM_ShowSpecificLeaderboardUI(ScriptingBackendNativeStringPtrOpaque* leaderboardID, int32_t timeScope)
{
    StringMarshaller id;
    id = leaderboardID;
    GcLeaderboard::ShowLeaderboardUI(id.GetNullableCString(), timeScope);
}

void* GcLeaderboard_CUSTOM_GcLeaderboard_LoadScores(ScriptingBackendNativeObjectPtrOpaque* self, ScriptingBackendNativeStringPtrOpaque* category,
                                                   int32_t from, int32_t count, ScriptingBackendNativeArrayPtrOpaque* userIDs,
                                                   int32_t playerScope, int32_t timeScope, ScriptingBackendNativeObjectPtrOpaque* callback)
{
    StringMarshaller id;
    id = category;
    GcLeaderboard* leaderboard = new GcLeaderboard();
    leaderboard->RegisterManagedSelf(ToObject(self));
    const core::string& identifier = id.GetString();  // a null identifier becomes the empty one
    leaderboard->CreateAndLoadScores(ToArray(userIDs), std::string(identifier.c_str(), identifier.size()), from, count, playerScope, timeScope,
                                     ToObject(callback));
    return leaderboard;
}

ScriptingBool GcLeaderboard_CUSTOM_GcLeaderboard_Loading(void* leaderboard)
{
    return leaderboard != nullptr && static_cast<GcLeaderboard*>(leaderboard)->Loading();
}

void GcLeaderboard_CUSTOM_GcLeaderboard_Dispose(void* leaderboard)
{
    delete static_cast<GcLeaderboard*>(leaderboard);
}
