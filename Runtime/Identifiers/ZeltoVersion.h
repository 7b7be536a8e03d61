#pragma once
#include <cstdint>

// The engine's version value: major.minor.patch, a release letter and a
// revision ("3.1.2b5").
struct ZeltoVersion
{
    enum ReleaseType : int32_t { kAlpha = 0, kBeta = 1, kFinal = 2, kPatch = 3, kExperimental = 4 };

    int32_t major = 0;
    int32_t minor = 0;
    int32_t patch = 0;
    int32_t releaseType = 0;
    int32_t revision = 0;

    ZeltoVersion() = default;
    // Parses; stops (and logs) at the first error, keeping what was read.
    explicit ZeltoVersion(const char* text);

    bool operator<(const ZeltoVersion& o) const;
    bool operator==(const ZeltoVersion& o) const
    {
        return major == o.major && minor == o.minor && patch == o.patch && releaseType == o.releaseType && revision == o.revision;
    }

    static const char* const kCurrentVersionText;
    static const ZeltoVersion kCurrentVersion;
};
