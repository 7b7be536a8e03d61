/*
 * Handles the local player's sign-in, identity and picture, and loads lists of friends and users
 * for scripts. A single lazily created object holds the support flag, the sign-in dialog state and
 * the ID of the cached picture. Service answers hop to the main thread before script calls are
 * made or that object changes. Player lists go out as a clear, then records with placeholder
 * pictures, then photos one by one, and the completion runs after the last photo. Replacing the
 * service resets the module's state in a fixed order.
 */
#include "Modules/GameCenter/Public/GcLocalUser.h"

#include "Modules/GameCenter/Public/GameCenterClasses.h"
#include "Modules/GameCenter/Public/GameCenterState.h"
#include "Modules/GameCenter/Public/GcAchievement.h"
#include "Modules/GameCenter/Public/GameCenterImages.h"
#include "Modules/GameCenter/Public/GameCenterRecords.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Scripting/ScriptingBackend.h"

#include <memory>
#include <set>

namespace GameCenter
{
namespace
{
    // Taken when the single instance is created and refreshed when the service is replaced; null
    // before that.
    ScriptingDomainPtr s_ScriptingDomain = nullptr;
    GcLocalUser* s_Instance = nullptr;

    gameservices::GameServices& Services() { return gameservices::GetGameServices(); }

    std::string OrEmpty(const std::optional<std::string>& text) { return text.value_or(std::string()); }

    // One list of players being delivered: its photos are counted per list,
    // so two lists loading at once never finish each other.
    struct PlayerList
    {
        // Selects the friend or the user variant of the script methods for the whole list.
        bool friendMode = false;
        size_t size = 0;
        size_t photosDone = 0;
        std::function<void()> completion;
    };

    // Photos may be answered in any order, so the index goes along to tell the script which entry
    // the picture belongs to.
    void LoadPhotoAndCompleteWhenLast(const std::shared_ptr<PlayerList>& list, const gameservices::Player& player, int index)
    {
        Services().LoadPlayerPhoto(player, [list, index](std::optional<gameservices::Image> image, gameservices::MaybeError error) {
            RunOnMainThread([list, index, image = std::move(image), error = std::move(error)] {
                ScriptingArguments arguments;
                // CreateUserImage falls back to a placeholder, so a failed photo still sets an
                // image and still counts below.
                arguments.AddObject(TextureWrapper(CreateUserImage(image, error)));
                arguments.AddInt(index);
                TriggerCallback(list->friendMode ? "SetFriendImage" : "SetUserImage", arguments);
                // The answer that brings the count up to the list's size runs the completion; for
                // three players that is the third answer, whichever player it is for.
                if (++list->photosDone == list->size)
                    list->completion();
            });
        });
    }

    // Main thread: the clear, the records, then the photo loads.
    void ProcessUsers(const std::optional<std::vector<gameservices::Player>>& players, bool friendMode,
                      std::function<void()> completion, const std::function<bool(const gameservices::Player&)>& isFriend)
    {
        auto list = std::make_shared<PlayerList>();
        list->friendMode = friendMode;
        // A missing list is treated as an empty one. The size is fixed before the first photo is
        // requested, so an early answer cannot finish the list too soon.
        list->size = players ? players->size() : 0;
        list->completion = std::move(completion);
        {
            ScriptingArguments arguments;
            arguments.AddInt(static_cast<int32_t>(list->size));
            TriggerCallback(friendMode ? "ClearFriends" : "ClearUsers", arguments);
        }
        for (size_t i = 0; i < list->size; ++i)
        {
            const gameservices::Player& player = (*players)[i];
            GcUserProfileData record = GcUserProfileToManaged(player, isFriend(player));
            // Gives the entry something to show until its photo arrives.
            record.image = TextureWrapper(CreateEmptyUserImage());
            ScriptingArguments arguments;
            arguments.AddStruct(&record);
            arguments.AddInt(static_cast<int32_t>(i));
            TriggerCallback(friendMode ? "SetFriends" : "SetUser", arguments);
            LoadPhotoAndCompleteWhenLast(list, player, static_cast<int>(i));
        }
        // An empty list gets no photo answers, so nothing else would run the completion.
        if (list->size == 0)
            list->completion();
    }

    ScriptingGCHandle StrongHandle(ScriptingObjectPtr object)
    {
        ScriptingGCHandle handle;
        handle.AcquireStrong(object);
        return handle;
    }
}

ScriptingDomainPtr GetScriptingDomainForCallbacks()
{
    return s_ScriptingDomain;
}

// A null array gives an empty result. The texts are copied out, so the strings no longer depend on
// the script's array.
std::vector<std::string> ScriptingArrayToStrings(ScriptingArrayPtr array)
{
    std::vector<std::string> strings;
    if (array == nullptr)
        return strings;
    const uint32_t length = scripting_array_length_safe(array);
    for (uint32_t i = 0; i < length; ++i)
    {
        auto* element = static_cast<ScriptingStringPtr*>(scripting_array_element_ptr(array, static_cast<int>(i), sizeof(ScriptingStringPtr)));
        const core::string text = scripting_cpp_string_for(*element);
        strings.emplace_back(text.c_str(), text.size());
    }
    return strings;
}

GcLocalUser* GcLocalUser::GetInstance()
{
    if (s_Instance != nullptr)
        return s_Instance;
    GcLocalUser* user = new GcLocalUser();
    if (s_ScriptingDomain == nullptr)
        s_ScriptingDomain = scripting_domain_get();
    s_Instance = user;
    // Support is decided once, here; later calls return the same object without asking again until
    // the service is replaced.
    user->m_Supported = QueryGKLocalPlayerClass() != nullptr;
    return user;
}

// An unsupported service and a player already signed in are answered on the spot. Otherwise a
// handler is installed, and the script hears back only after the sign-in has reached an outcome.
void GcLocalUser::Authenticate()
{
    if (!m_Supported)
    {
        ScriptingArguments arguments;
        arguments.AddInt(0);
        GcAddArg(arguments, "GameCenter is not supported");
        TriggerCallback("AuthenticateCallbackWrapper", arguments);
        return;
    }
    if (GetAuthenticated())
    {
        ScriptingArguments arguments;
        arguments.AddInt(1);
        GcAddArg(arguments, nullptr);
        TriggerCallback("AuthenticateCallbackWrapper", arguments);
        return;
    }
    // The handler can run more than once for a sign-in: first to ask for the screen, then with the
    // result. It fetches the instance each time instead of capturing this one.
    Services().SetAuthenticateHandler([](bool needsSignInScreen, gameservices::MaybeError error) {
        RunOnMainThread([needsSignInScreen, error = std::move(error)] { GetInstance()->HandleAuthentication(needsSignInScreen, error); });
    });
}

void GcLocalUser::HandleAuthentication(bool needsSignInScreen, const gameservices::MaybeError& error)
{
    if (needsSignInScreen)
    {
        Services().PresentSignInScreen();
        // Remembers that focus was taken, so the next call that does not ask for the screen gives
        // it back once.
        m_HasEnteredDialog = true;
        SetPlayerFocus(false, false);
        return;
    }
    if (m_HasEnteredDialog)
    {
        SetPlayerFocus(true, false);
        m_HasEnteredDialog = false;
    }
    // The service's own state decides the outcome; the error is used only when the player is not
    // signed in.
    if (Services().IsAuthenticated())
    {
        // Success is reported only after the photo is answered, so the picture is already cached
        // when the script hears of it. A failed photo gives a placeholder and the result is still
        // 1.
        Services().LoadLocalPlayerPhoto([](std::optional<gameservices::Image> image, gameservices::MaybeError photoError) {
            RunOnMainThread([image = std::move(image), photoError = std::move(photoError)] {
                Texture2D* texture = CreateUserImage(image, photoError);
                // An ID is kept instead of a pointer because the texture may be destroyed in the
                // meantime; looking the ID up then finds nothing, where a pointer would dangle.
                GetInstance()->m_CachedImage = texture->GetInstanceID();
                TriggerCallbackOnMainThread("AuthenticateCallbackWrapper", {GcValue::Int(1), GcValue::String(nullptr)});
            });
        });
        return;
    }
    TriggerCallbackOnMainThread("AuthenticateCallbackWrapper",
                                {GcValue::Int(0), GcValue::String(error ? error->description.c_str() : nullptr)});
}

void GcLocalUser::ResetForNewGameServices()
{
    GcLocalUser* user = GetInstance();
    // A runtime started again since the first request has another domain:
    // results are delivered attached to the current one.
    if (ScriptingDomainPtr domain = scripting_domain_get())
        s_ScriptingDomain = domain;
    // Must run after the class lookup has been forgotten, or it would repeat the answer for the
    // previous service.
    user->m_Supported = QueryGKLocalPlayerClass() != nullptr;
    user->m_CachedImage = 0;
    user->m_HasEnteredDialog = false;
}

bool GcLocalUser::GetAuthenticated() const
{
    return m_Supported && Services().IsAuthenticated();
}

// This and the two identifier getters return an empty string when the service is unsupported,
// without asking it, and also when the service has no value.
core::string GcLocalUser::GetUserName() const
{
    return m_Supported ? core::string(OrEmpty(Services().Alias()).c_str()) : core::string();
}

core::string GcLocalUser::GetTeamPlayerID() const
{
    return m_Supported ? core::string(OrEmpty(Services().LocalPlayerValue("teamPlayerID")).c_str()) : core::string();
}

core::string GcLocalUser::GetGamePlayerID() const
{
    return m_Supported ? core::string(OrEmpty(Services().LocalPlayerValue("gamePlayerID")).c_str()) : core::string();
}

bool GcLocalUser::GetIsUnderage() const
{
    return m_Supported && Services().IsUnderage();
}

ScriptingObjectPtr GcLocalUser::GetUserImage()
{
    // The cached texture is used only while the player is signed in and the texture still exists.
    // Otherwise a placeholder is made and its ID cached, so a later signed-in call can return that
    // same texture.
    if (GetAuthenticated() && m_CachedImage != 0)
        if (Object* cached = Object::IDToPointer(m_CachedImage))
            return TextureWrapper(static_cast<Texture2D*>(cached));
    Texture2D* placeholder = CreateEmptyUserImage();
    m_CachedImage = placeholder->GetInstanceID();
    return TextureWrapper(placeholder);
}

void GcLocalUser::LoadFriends(ScriptingObjectPtr callback)
{
    const ScriptingGCHandle handle = StrongHandle(callback);
    // The completion holds its own copy of the handle, which keeps the script callback reachable
    // until the last photo is in.
    auto completion = [handle] { TriggerCallbackOnMainThread("TriggerFriendsCallbackWrapper", handle, {GcValue::Int(1)}); };
    Services().LoadFriends([completion](std::optional<std::vector<gameservices::Player>> friends, gameservices::MaybeError) {
        RunOnMainThread([completion, friends = std::move(friends)] {
            ProcessUsers(friends, true, completion, [](const gameservices::Player&) { return true; });
        });
    });
}

void GcLocalUser::LoadUsers(ScriptingArrayPtr identifiers, ScriptingObjectPtr callback)
{
    std::vector<std::string> ids = ScriptingArrayToStrings(identifiers);
    const ScriptingGCHandle handle = StrongHandle(callback);
    auto completion = [handle] { TriggerCallbackOnMainThread("TriggerUsersCallbackWrapper", handle, {}); };
    // With no identifiers the callback is triggered straight away: the service is not asked and
    // the script's user list is not cleared.
    if (ids.empty())
    {
        completion();
        return;
    }
    Services().LoadPlayers(std::move(ids), [completion](std::optional<std::vector<gameservices::Player>> players, gameservices::MaybeError error) {
        if (error || !players || players->empty())
        {
            completion();
            return;
        }
        // Whether each player is a friend: the friends' identifiers, once.
        Services().LoadFriends([completion, players](std::optional<std::vector<gameservices::Player>> friends, gameservices::MaybeError) {
            // Built locally in the service's answer, then shared with the main thread step, which
            // only reads it. If the friends cannot be loaded the set stays empty and every player
            // is delivered as not a friend.
            auto friendIDs = std::make_shared<std::set<std::string>>();
            if (friends)
                for (const gameservices::Player& player : *friends)
                    if (player.playerID)
                        friendIDs->insert(*player.playerID);
            RunOnMainThread([completion, players, friendIDs] {
                ProcessUsers(players, false, completion, [friendIDs](const gameservices::Player& player) {
                    // A player without an identifier cannot be matched and counts as not a friend.
                    return player.playerID && friendIDs->count(*player.playerID) != 0;
                });
            });
        });
    });
}
// The order matters: the class lookup is forgotten before the local user is reset, because that
// reset queries the class again to set its support flag. Waiting results are dropped first, so
// none from the old service is delivered after the change.
void ResetForNewGameServices()
{
    DropQueuedGameCenterCallbacks();
    ForgetGCClasses();
    GcAchievement::DropAchievementCache();
    GcLocalUser::ResetForNewGameServices();
}
} // namespace GameCenter
