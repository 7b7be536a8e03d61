#pragma once
// The local player as the script side sees it: whether the service exists
// here, sign-in, names, the underage flag and photo; and the loading of the
// player's friends and of other players by identifier, each delivered as a
// list of user-profile records with one photo per player.
//
// Requests come from the internal calls on the script (main) thread. The
// service answers on its own threads; those answers are handed to the main
// thread (RunOnMainThread) and only there become script objects and
// deliveries. A list delivers, in this order: the clear with the count,
// one record per player, the photos in the order they arrive, then the
// request's result through the queue.
//
// Ownership: one process-wide instance, made on first use, never freed;
// it keeps the photo texture it handed out last while signed in.
#include "Modules/GameCenter/Public/GameCenterCallbacks.h"
#include "Platform/GameServices/GameServices.h"
#include "Runtime/Scripting/ScriptingTypes.h"
#include "Runtime/Containers/CoreString.h"

namespace GameCenter
{
// The script domain captured when the local user was first made; every
// delivery attaches its thread to it.
ScriptingDomainPtr GetScriptingDomainForCallbacks();

class GcLocalUser
{
public:
    static GcLocalUser* GetInstance();

    // Result through "AuthenticateCallbackWrapper"(1 or 0, error text):
    // at once when the service is missing or the player is signed in,
    // queued otherwise.
    void Authenticate();
    bool GetAuthenticated() const;
    core::string GetUserName() const;
    core::string GetTeamPlayerID() const;
    core::string GetGamePlayerID() const;
    bool GetIsUnderage() const;
    // The signed-in player's photo, or a new placeholder.
    ScriptingObjectPtr GetUserImage();

    void LoadFriends(ScriptingObjectPtr callback);
    void LoadUsers(ScriptingArrayPtr identifiers, ScriptingObjectPtr callback);

    bool IsSupported() const { return m_Supported; }
    // Looks the service up again and takes the current script domain
    // for deliveries (ResetForNewGameServices).
    static void ResetForNewGameServices();

private:
    GcLocalUser() = default;
    void HandleAuthentication(bool needsSignInScreen, const gameservices::MaybeError& error);

    bool m_Supported = false;
    int32_t m_CachedImage = 0;  // instance ID of the texture, 0 for none
    bool m_HasEnteredDialog = false;
};

// The identifiers of a script array of strings, in order (none for a null array).
std::vector<std::string> ScriptingArrayToStrings(ScriptingArrayPtr array);
} // namespace GameCenter
