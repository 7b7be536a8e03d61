#pragma once
// The application's preference store, in place of the platform's standard
// user defaults: typed values under string keys, kept in one file.
//
// A value is an integer (with the type code of the number it was stored as:
// one of "cCiIsSlLqQ", 'c' also standing for booleans), a floating-point
// number (type code 'd') or a UTF-8 string. Registered defaults live in
// memory only and answer for every key the stored values lack.
//
// Storage: Synchronize writes the whole store to "<path>.tmp", flushes it to
// disk and renames it over the file, so a write torn by a crash leaves the
// previous file whole (a torn temporary file is ignored and replaced by the
// next write). The file carries a checksum; Load refuses (returns false and
// keeps nothing of it) a file that is short, oversized, of another format or
// whose checksum does not match. Limits: keys up to 1 KiB, strings up to
// 1 MiB, 65536 entries, files up to 64 MiB.
//
// Threads: an instance is not locked; the standard instance is used on the
// main thread by the engine. Plain C++, nothing of the engine.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace foundation
{
    struct PreferenceValue
    {
        enum Kind : uint8_t
        {
            kInteger = 1,
            kFloat = 2,
            kString = 3,
        };
        Kind kind = kInteger;
        char typeCode = 'q';
        int64_t integer = 0;
        double number = 0.0;
        std::string text;

        static PreferenceValue Integer(int64_t value, char typeCode = 'q');
        static PreferenceValue Boolean(bool value) { return Integer(value ? 1 : 0, 'c'); }
        static PreferenceValue Float(double value);
        static PreferenceValue String(std::string value);
        bool operator==(const PreferenceValue& other) const;
    };

    class UserDefaults
    {
    public:
        // The store's file (nothing is read until Load).
        explicit UserDefaults(std::string path);

        // Replaces the stored values with the file's; false (store emptied)
        // when the file is missing or refused.
        bool Load();
        // Writes the stored values (temporary file, flush, rename) when they
        // changed since the last load or write; false when any step failed,
        // the previous file then left as it was (and the changes still
        // pending).
        bool Synchronize();

        // The stored value, else the registered default, else null.
        const PreferenceValue* ObjectForKey(const std::string& key) const;
        void SetObject(const std::string& key, const PreferenceValue& value);
        void RemoveObject(const std::string& key);
        void RegisterDefaults(const std::map<std::string, PreferenceValue>& defaults);
        const std::string& GetPath() const { return m_Path; }

        // The file form of a set of values, and its reader (the reader takes
        // outside bytes: every length is checked before it is used).
        static std::vector<uint8_t> Serialize(const std::map<std::string, PreferenceValue>& values);
        static bool Deserialize(const uint8_t* data, size_t size, std::map<std::string, PreferenceValue>& out);

    private:
        std::string m_Path;
        std::map<std::string, PreferenceValue> m_Values;
        std::map<std::string, PreferenceValue> m_Registered;
        bool m_Dirty = false;
    };

    // The application's store: "<Library>/Preferences/<name>.prefs" under the
    // host folders (HostFolders.h), loaded on first use. SetStandardUserDefaultsPath
    // points it elsewhere (tests); null goes back to the default, and the
    // next use loads again.
    UserDefaults& StandardUserDefaults();
    void SetStandardUserDefaultsPath(const char* path);
}
