#include "Runtime/VirtualFileSystem/PathNameUtility.h"
#include <cstring>

namespace
{
    core::string Make(core::string_ref r) { return core::string(r.data(), r.size(), kMemString); }

    size_t FindLast(core::string_ref s, char c)
    {
        for (size_t i = s.size(); i > 0; --i)
            if (s[i - 1] == c)
                return i - 1;
        return core::string_ref::npos;
    }

    core::string WithForwardSlashes(core::string_ref s)
    {
        core::string copy = Make(s);
        char* data = copy.data();
        for (size_t i = 0; i < copy.size(); ++i)
            if (data[i] == '\\')
                data[i] = '/';
        return copy;
    }
}

core::string AppendPathName(core::string_ref a, core::string_ref b)
{
    if (a.empty())
        return Make(b);
    if (b.empty())
        return Make(a);
    bool aSlash = a[a.size() - 1] == '/';
    bool bSlash = b[0] == '/';
    core::string result(kMemString);
    result.reserve(a.size() + b.size() + 1);
    result.append(a);
    if (aSlash && bSlash)
        result.append(b.substr(1));
    else if (aSlash || bSlash)
        result.append(b);
    else
    {
        result.push_back('/');
        result.append(b);
    }
    return result;
}

core::string AppendPathNameExtension(core::string_ref path, core::string_ref extension)
{
    core::string result = Make(path);
    if (!extension.empty())
    {
        result.push_back('.');
        result.append(extension);
    }
    return result;
}

core::string GetPathNameExtension(core::string_ref path)
{
    size_t slash = FindLast(path, '/');
    core::string_ref last = slash == core::string_ref::npos ? path : path.substr(slash + 1);
    size_t dot = FindLast(last, '.');
    if (dot == core::string_ref::npos)
        return core::string(kMemString);
    return Make(last.substr(dot + 1));
}

core::string DeletePathNameExtension(core::string_ref path)
{
    size_t dot = FindLast(path, '.');
    size_t slash = FindLast(path, '/');
    if (dot == core::string_ref::npos || (slash != core::string_ref::npos && slash > dot))
        return Make(path);
    return Make(path.substr(0, dot));
}

core::string GetLastPathNameComponent(core::string_ref path)
{
    size_t slash = FindLast(path, '/');
    return Make(slash == core::string_ref::npos ? path : path.substr(slash + 1));
}

core::string DeleteLastPathNameComponent(core::string_ref path)
{
    size_t i = path.size();
    while (i > 0 && path[i - 1] == '/')
        --i;
    if (i == 0)
        return core::string(kMemString);
    // i - 1 is the last character that is not a slash; find the slash before it.
    size_t j = i - 1;
    while (j > 0 && path[j - 1] != '/')
        --j;
    if (j == 0)
        return core::string(kMemString);
    size_t slash = j - 1;
    size_t k = slash;
    while (k > 0 && path[k - 1] == '/')
        --k;
    if (k == 0)
        return core::string("/", kMemString);
    return Make(path.substr(0, k));
}

core::string StandardizePathName(core::string_ref path)
{
    if (path.size() >= 2 && path[0] == '/' && path[1] != '/')
        return Make(path.substr(1));
    return Make(path);
}

void ConvertSeparatorsToZelto(char* path)
{
    if (path == nullptr)
        return;
    for (; *path != '\0'; ++path)
        if (*path == '\\')
            *path = '/';
}

void ConvertSeparatorsToPlatform(core::string&)
{
}

const char* SkipPathPrefix(const char* path, const char* prefix, size_t prefixLength, bool mustStart)
{
    if (path == nullptr)
        return path;
    const char* p = path;
    if (mustStart)
    {
        if (prefix == nullptr || std::strncmp(path, prefix, prefixLength) != 0 || std::strlen(path) < prefixLength)
            return path;
        p = path + prefixLength;
    }
    else if (prefix != nullptr && prefixLength > 0)
    {
        size_t n = std::strlen(path);
        for (size_t i = 0; i + prefixLength <= n; ++i)
        {
            if (std::memcmp(path + i, prefix, prefixLength) == 0)
            {
                p = path + i + prefixLength;
                break;
            }
        }
    }
    while (*p == '/')
        ++p;
    return p;
}

core::string ReplaceDirectoryInPath(core::string_ref path, core::string_ref oldDirectory, core::string_ref newDirectory)
{
    core::string p = WithForwardSlashes(path);
    core::string oldDir = WithForwardSlashes(oldDirectory);
    core::string newDir = WithForwardSlashes(newDirectory);
    // Only a path that really lies in the old directory moves: the prefix
    // must match and end at a component boundary.
    size_t n = oldDir.size();
    while (n > 0 && oldDir[n - 1] == '/')
        --n;
    if (p.size() < n || std::memcmp(p.c_str(), oldDir.c_str(), n) != 0 || (p.size() > n && p[n] != '/' && n > 0))
        return p;
    core::string_ref rest = core::string_ref(p).substr(n);
    return AppendPathName(newDir, rest);
}
