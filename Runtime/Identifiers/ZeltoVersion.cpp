#include "Runtime/Identifiers/ZeltoVersion.h"
#include "Runtime/Logging/LogAssert.h"
#include <climits>

namespace
{
    void ReportUnexpected(const char* expected, char got)
    {
        ErrorStringMsg("Invalid version provided - %s or end of string expected, got %c", expected, got);
    }

    bool IsDigit(char c) { return c >= '0' && c <= '9'; }

    // Reads a decimal number; no digits gives 0. Saturates instead of
    // overflowing on absurdly long digit runs.
    bool ReadNumber(const char*& p, int32_t& out)
    {
        if (*p != '\0' && !IsDigit(*p))
        {
            ReportUnexpected("number digit(0 - 9)", *p);
            return false;
        }
        int64_t value = 0;
        while (IsDigit(*p))
        {
            value = value * 10 + (*p - '0');
            if (value > INT_MAX)
                value = INT_MAX;
            ++p;
        }
        out = int32_t(value);
        return true;
    }

    bool ReadSeparatorAndNumber(const char*& p, int32_t& out)
    {
        if (*p == '\0')
            return true;
        if (*p != '.')
        {
            ReportUnexpected("separator (.)", *p);
            return false;
        }
        ++p;
        return ReadNumber(p, out);
    }
}

const char* const ZeltoVersion::kCurrentVersionText = "0.1.0a1";
const ZeltoVersion ZeltoVersion::kCurrentVersion(ZeltoVersion::kCurrentVersionText);

ZeltoVersion::ZeltoVersion(const char* text)
{
    if (text == nullptr)
        return;
    const char* p = text;
    if (!ReadNumber(p, major) || !ReadSeparatorAndNumber(p, minor) || !ReadSeparatorAndNumber(p, patch))
        return;

    switch (*p)
    {
        case '\0': releaseType = kFinal; break;
        case 'a': case 'A': releaseType = kAlpha; ++p; break;
        case 'b': case 'B': releaseType = kBeta; ++p; break;
        case 'f': case 'F': releaseType = kFinal; ++p; break;
        case 'p': case 'P': releaseType = kPatch; ++p; break;
        case 'x': case 'X': releaseType = kExperimental; return;
        default:
            ReportUnexpected("release type(a|b|f|p|x)", *p);
            return;
    }
    ReadNumber(p, revision);
}

bool ZeltoVersion::operator<(const ZeltoVersion& o) const
{
    if (major != o.major) return major < o.major;
    if (minor != o.minor) return minor < o.minor;
    if (patch != o.patch) return patch < o.patch;
    if (releaseType != o.releaseType) return releaseType < o.releaseType;
    return revision < o.revision;
}
