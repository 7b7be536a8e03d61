/*
 * Declares free functions that take a plain path and answer or act in one call, so a caller needs
 * no entry or accessor of its own.
 */
#pragma once
// Thin file helpers over the engine's file system.
#include "Runtime/Containers/CoreString.h"
#include <cstdint>
#include <set>

core::string PathToAbsolutePath(core::string_ref path);
bool IsAbsoluteFilePath(core::string_ref path);
bool IsDirectoryCreated(core::string_ref path);
bool IsFileCreated(core::string_ref path);
uint64_t GetFileLength(core::string_ref path);
bool IsFileOrDirectoryInUse(core::string_ref path);
bool CreateDirectory(core::string_ref path);
bool CreateDirectoryRecursive(core::string_ref path);
bool ReadFromFile(core::string_ref path, void* buffer, uint64_t offset, uint64_t size);

// The functions below take the mode as a plain int, so the compiler accepts values outside this
// enum.
enum FolderContentsMode
{
    kFolderContentsRelativeToCurrentDirectory = 0,
    kFolderContentsRelativeToBasePath = 1,
    kFolderContentsAbsolute = 2,
};
// The result is a std::set: its paths are kept sorted, and a path inserted twice appears once.
bool GetFolderContentsAtPath(core::string_ref path, uint32_t flags, std::set<core::string>& result, int mode, core::string_ref basePath);
bool GetFolderContentsAtPath(core::string_ref path, std::set<core::string>& result, int mode, core::string_ref basePath);

core::string GetApplicationPath();
core::string GetApplicationFolder();
