#pragma once
// The records that cross between this module and the script classes, in
// the script runtime's sequential layout: each reference field one object
// reference, integers 32-bit signed, dates 64-bit signed seconds since 1970
// (so that dates past 2038 survive). They are written field by field by
// native code and read by the script side during the delivery that passes
// them (records by address, arrays of records by reference).
#include "Platform/GameServices/GameServices.h"
#include "Runtime/Scripting/ScriptingTypes.h"

#include <cstdint>

namespace GameCenter
{
struct GcUserProfileData
{
    ScriptingStringPtr userName;
    ScriptingStringPtr teamID;
    ScriptingStringPtr gameID;  // null for the players of friend and user lists
    int32_t isFriend;
    ScriptingObjectPtr image;
};

struct GcAchievementDescriptionData
{
    ScriptingStringPtr m_Identifier;
    ScriptingStringPtr m_Title;
    ScriptingObjectPtr m_Image;  // always null when written; the image follows
    ScriptingStringPtr m_AchievedDescription;
    ScriptingStringPtr m_UnachievedDescription;
    int32_t m_Hidden;
    int32_t m_Points;
};

struct GcAchievementData
{
    ScriptingStringPtr m_Identifier;
    double m_PercentCompleted;
    int32_t m_Completed;
    int32_t m_Hidden;
    int64_t m_LastReportedDate;
};
static_assert(sizeof(GcAchievementData) == 32 || sizeof(void*) != 8, "an achievement array element is 32 bytes");

struct GcScoreData
{
    ScriptingStringPtr m_Category;
    int32_t m_ValueLow;   // unsigned when the value is rebuilt
    int32_t m_ValueHigh;  // signed
    int64_t m_Date;
    ScriptingStringPtr m_FormattedValue;
    ScriptingStringPtr m_PlayerID;
    int32_t m_Rank;
};
static_assert(sizeof(GcScoreData) == 48 || sizeof(void*) != 8, "a score array element is 48 bytes");

// A script string of the text, or null for none.
ScriptingStringPtr GcScriptString(const std::optional<std::string>& text);

// The records of the service's values. The image fields are left null.
GcUserProfileData GcUserProfileToManaged(const gameservices::Player& player, bool isFriend);
GcAchievementDescriptionData GcAchievementDescriptionToManaged(const gameservices::AchievementDescription& description);
GcAchievementData GcAchievementToManaged(const gameservices::Achievement& achievement);
GcScoreData GKScoreToManaged(const gameservices::Score& score);

// The 64-bit score value of a record's two halves.
int64_t GcScoreValue(const GcScoreData& record);
} // namespace GameCenter
