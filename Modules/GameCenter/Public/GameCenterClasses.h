#pragma once
// The service's classes, looked up by name the first time a request needs
// one. The framework is loaded once per process: when it is missing every
// accessor answers null for good, and callers treat a null class as the
// service being absent.
//
// Threads: the script (main) thread.

namespace GameCenter
{
// The framework's location on the device.
constexpr const char* kGameKitFrameworkPath = "/System/Library/Frameworks/GameKit.framework";

// Attempts the lookup once.
void InitGCClasses();

const void* QueryGKScoreClass();
const void* QueryGKAchievementClass();
const void* QueryGKAchievementDescriptionClass();
const void* QueryGKLeaderboardClass();
const void* QueryGKPlayerClass();
const void* QueryGKGameCenterViewControllerClass();
const void* QueryGKLocalPlayerClass();

// Forgets the lookup, so that the next accessor call looks up again
// (for a newly installed service).
void ForgetGCClasses();
} // namespace GameCenter
