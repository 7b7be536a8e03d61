/*
 * Converts the service's values into the flat records that scripts read, copying each field and
 * turning optional text into script strings. Every record starts zeroed, and image references stay
 * null for the caller to fill. A 64-bit score travels as two 32-bit halves, and GcScoreValue is
 * the exact inverse of that split.
 */
#include "Modules/GameCenter/Public/GameCenterRecords.h"

#include "Runtime/Scripting/ScriptingBackend.h"

namespace GameCenter
{
ScriptingStringPtr GcScriptString(const std::optional<std::string>& text)
{
    // Absent text gives a null reference, while present but empty text still makes a string, so
    // scripts can tell the two apart. The length is passed along, so the text need not end at its
    // first zero byte.
    return text ? scripting_string_new(text->data(), static_cast<uint32_t>(text->size())) : nullptr;
}

GcUserProfileData GcUserProfileToManaged(const gameservices::Player& player, bool isFriend)
{
    GcUserProfileData record{};
    record.userName = GcScriptString(player.alias);
    record.teamID = GcScriptString(player.playerID);
    record.gameID = nullptr;
    record.isFriend = isFriend ? 1 : 0;
    record.image = nullptr;
    return record;
}

GcAchievementDescriptionData GcAchievementDescriptionToManaged(const gameservices::AchievementDescription& description)
{
    GcAchievementDescriptionData record{};
    record.m_Identifier = GcScriptString(description.identifier);
    record.m_Title = GcScriptString(description.title);
    record.m_Image = nullptr;
    record.m_AchievedDescription = GcScriptString(description.achievedDescription);
    record.m_UnachievedDescription = GcScriptString(description.unachievedDescription);
    record.m_Hidden = description.hidden ? 1 : 0;
    record.m_Points = description.maximumPoints;
    return record;
}

GcAchievementData GcAchievementToManaged(const gameservices::Achievement& achievement)
{
    GcAchievementData record{};
    record.m_Identifier = GcScriptString(achievement.identifier);
    record.m_PercentCompleted = achievement.percentComplete;
    record.m_Completed = achievement.completed ? 1 : 0;
    record.m_Hidden = achievement.hidden ? 1 : 0;
    record.m_LastReportedDate = achievement.lastReportedDate;
    return record;
}

GcScoreData GKScoreToManaged(const gameservices::Score& score)
{
    GcScoreData record{};
    const uint64_t bits = static_cast<uint64_t>(score.value);
    record.m_Category = GcScriptString(score.leaderboardIdentifier);
    // A value of 3000000000 gives low -1294967296 and high 0; 5000000000 gives low 705032704 and
    // high 1.
    record.m_ValueLow = static_cast<int32_t>(static_cast<uint32_t>(bits & 0xFFFFFFFFu));
    record.m_ValueHigh = static_cast<int32_t>(static_cast<uint32_t>(bits >> 32));
    record.m_Date = score.date;
    record.m_FormattedValue = GcScriptString(score.formattedValue);
    record.m_PlayerID = GcScriptString(score.playerID);
    record.m_Rank = score.rank;
    return record;
}

int64_t GcScoreValue(const GcScoreData& record)
{
    // Each half goes through uint32_t before it is widened. Widening a low half of -1294967296
    // directly would extend its sign and fill the upper 32 bits with ones, losing the high half.
    const uint64_t bits = (static_cast<uint64_t>(static_cast<uint32_t>(record.m_ValueHigh)) << 32) |
                          static_cast<uint64_t>(static_cast<uint32_t>(record.m_ValueLow));
    return static_cast<int64_t>(bits);
}
} // namespace GameCenter
