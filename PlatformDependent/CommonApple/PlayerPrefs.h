#pragma once
// The player's preference store, over the application's standard user
// defaults (Platform/Foundation/UserDefaults.h): a typed file store that
// survives restarts and is written by replacing its file whole.
//
// Keys are UTF-8; the stored key is the same text with every "@" replaced by
// "_". An integer read accepts only integer values (their type code one of
// "cCiIsSlLqQ"); floating-point numbers, strings and absent keys give the
// caller's default.
//
// Init registers the default values of the host application's Settings
// bundle (SettingsBundle.h, in the application's bundle folder) as the
// store's defaults: they answer for every key the stored values lack.
//
// Threads: main thread (start-up, load, pause and resume, clean-up).
#include <string>

std::string GetPreferencesKey(const std::string& key);

namespace PlayerPrefs
{
    // Loads the store and becomes the player's preference write-back
    // (SyncPlayerPrefs, run at pause, resume and clean-up); Cleanup removes
    // that hook again.
    void Init();
    void Cleanup();
    // The stored (or registered default) integer, converted to 32 bits as
    // the platform converts numbers; `defaultValue` otherwise.
    int GetInt(const std::string& key, int defaultValue);
    // Writes pending changes to storage now (nothing when nothing changed);
    // false when the write failed (the previous file is then left whole).
    bool Sync();
}
