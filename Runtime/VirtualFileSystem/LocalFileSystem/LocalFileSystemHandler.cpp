/*
 * Binds entries to the local handler and keeps the process-wide current directory in a fixed
 * buffer that CurrentDirectory copies out.
 */
#include "Runtime/VirtualFileSystem/LocalFileSystem/LocalFileSystemHandler.h"

// Static storage starts zeroed, so this reads as an empty string until SetCurrentDirectory
// succeeds.
char LocalFileSystemHandler::s_CurrentDirectory[kFileEntryPathCapacity] = {};
char LocalFileSystemHandler::s_ApplicationPath[kFileEntryPathCapacity] = {};

void LocalFileSystemHandler::InitializeFileEntry(FileEntryData& entry)
{
    entry.handler = this;
    entry.accessorHandler = this;
}

bool LocalFileSystemHandler::MakeLocal(FileEntryData& entry, bool flag)
{
    return !flag && Exists(entry);
}

bool LocalFileSystemHandler::ToLocal(FileEntryData& entry, core::string& localPath, uint64_t& offset, uint64_t& size)
{
    if (!Exists(entry))
        return false;
    localPath.assign(entry.path);
    offset = 0;
    size = Size(entry);
    return true;
}

core::string LocalFileSystemHandler::CurrentDirectory()
{
    return core::string(s_CurrentDirectory, kMemString);
}

// The old value is copied before the buffer is overwritten. It is returned after a refusal too, so
// the result doesn't show whether the change was made.
core::string LocalFileSystemHandler::SetCurrentDirectory(const core::string& directory)
{
    core::string previous(s_CurrentDirectory, kMemString);
    if (directory.size() <= kMaxFileEntryPathLength)
        CopyFileEntryPath(s_CurrentDirectory, directory.c_str());
    return previous;
}
