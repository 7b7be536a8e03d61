#pragma once
// Path routines of the engine: "/" is the only separator, no drive letters.
#include "Runtime/Containers/CoreString.h"
#include <cstddef>

inline bool IsPathSeparator(char c) { return c == '/'; }

core::string AppendPathName(core::string_ref a, core::string_ref b);
core::string AppendPathNameExtension(core::string_ref path, core::string_ref extension);
core::string GetPathNameExtension(core::string_ref path);
core::string DeletePathNameExtension(core::string_ref path);
core::string GetLastPathNameComponent(core::string_ref path);
core::string DeleteLastPathNameComponent(core::string_ref path);
core::string StandardizePathName(core::string_ref path);
void ConvertSeparatorsToZelto(char* path);
void ConvertSeparatorsToPlatform(core::string& path);
// A pointer into `path` past the prefix (and any "/" after it); see the
// implementation for the two matching modes.
const char* SkipPathPrefix(const char* path, const char* prefix, size_t prefixLength, bool mustStart);
// Moves a path from one directory to another. The path must lie in the old
// directory (whole components); otherwise it is returned unchanged.
core::string ReplaceDirectoryInPath(core::string_ref path, core::string_ref oldDirectory, core::string_ref newDirectory);
