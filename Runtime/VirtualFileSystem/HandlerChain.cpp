/*
 * Walks the member list from its end to its start and passes each call on. Questions that must
 * come from the member holding the file go through FindExisting; most others are simply tried on
 * each member until one succeeds. Enumerate is the exception and asks them all. An entry starts
 * out bound to the chain itself, and the data calls here do no work: they matter only until a
 * member's open has rebound the entry.
 */
#include "Runtime/VirtualFileSystem/HandlerChain.h"

#include <cstring>

namespace
{
    // Asks every member, most recently pushed first, until one says true.
    template<class Handlers, class Ask>
    bool FirstTrue(Handlers& handlers, Ask ask)
    {
        // The index counts from size down to 1 and is used as i - 1, because an unsigned counter
        // can't drop below zero to end the loop. Three members are asked in the order 2, 1, 0; an
        // empty chain asks nobody.
        for (size_t i = handlers.size(); i > 0; --i)
            if (ask(handlers[i - 1]))
                return true;
        return false;
    }
}

// Callers ask Exists here and then put their real question to the member returned, so the two
// steps are separate and the file may change between them. The pointer is borrowed from the list.
FileSystemHandler* HandlerChain::FindExisting(FileEntryData& entry)
{
    for (size_t i = m_Handlers.size(); i > 0; --i)
        if (m_Handlers[i - 1]->Exists(entry))
            return m_Handlers[i - 1];
    return nullptr;
}

// The handle of the last member tried (i == 1) is not released, since no later open can overwrite
// it. After a total failure the entry may therefore still carry that handle and its error, and the
// caller has to close it. The check against this skips the chain's own Close, which releases
// nothing.
bool HandlerChain::Open(FileEntryData& entry, FilePermission permission, FileAutoBehavior behavior)
{
    for (size_t i = m_Handlers.size(); i > 0; --i)
    {
        FileSystemHandler* member = m_Handlers[i - 1];
        if (member->Open(entry, permission, behavior))
            return true;
        // A member may leave a handle behind a failed open; release it before
        // the next member stores its own, so none is lost.
        if (i > 1 && entry.fileHandle != nullptr && entry.accessorHandler != nullptr && entry.accessorHandler != this)
            entry.accessorHandler->Close(entry);
    }
    return false;
}

// These refuse without writing to the byte count, so a caller must not read it after a false.
bool HandlerChain::Read(FileEntryData&, uint64_t, uint64_t, void*, uint64_t*) { return false; }
bool HandlerChain::Read(FileEntryData&, uint64_t, void*, uint64_t*) { return false; }
bool HandlerChain::Write(FileEntryData&, uint64_t, uint64_t, const void*, uint64_t*) { return false; }
bool HandlerChain::Write(FileEntryData&, uint64_t, const void*, uint64_t*) { return false; }
bool HandlerChain::Close(FileEntryData&) { return true; }
bool HandlerChain::Seek(FileEntryData&, int64_t, FileOrigin) { return false; }
uint64_t HandlerChain::Position(FileEntryData&) { return 0; }
bool HandlerChain::SetLength(FileEntryData&, uint64_t) { return false; }
bool HandlerChain::Touch(FileEntryData&) { return false; }

// Zero stands for a missing file as well as for an empty one; use Exists to tell them apart.
uint64_t HandlerChain::Size(FileEntryData& entry)
{
    FileSystemHandler* member = FindExisting(entry);
    return member != nullptr ? member->Size(entry) : 0;
}

bool HandlerChain::CanHandle(const char* path)
{
    return FirstTrue(m_Handlers, [&](FileSystemHandler* h) { return h->CanHandle(path); });
}

// A result equal to the input counts as no answer and the next member is asked, so "/a" returned
// as "/a" moves on and comes back unchanged at the end. A null path has nothing to compare with:
// the most recent member's result is taken as it is, or an empty string when the chain has no
// members.
core::string HandlerChain::ToAbsolute(const char* path)
{
    for (size_t i = m_Handlers.size(); i > 0; --i)
    {
        core::string result = m_Handlers[i - 1]->ToAbsolute(path);
        if (path == nullptr || std::strcmp(result.c_str(), path) != 0)
            return result;
    }
    return core::string(path != nullptr ? path : "", kMemString);
}

bool HandlerChain::IsAbsoluteFilePath(const char* path)
{
    return FirstTrue(m_Handlers, [&](FileSystemHandler* h) { return h->IsAbsoluteFilePath(path); });
}

void HandlerChain::InitializeFileEntry(FileEntryData& entry)
{
    entry.handler = this;
    entry.accessorHandler = this;
}

void HandlerChain::DestroyFileEntry(FileEntryData&) {}

bool HandlerChain::Parent(FileEntryData& entry, core::string& parent)
{
    return FirstTrue(m_Handlers, [&](FileSystemHandler* h) { return h->Parent(entry, parent); });
}

const char* HandlerChain::Filename(FileEntryData& entry)
{
    for (size_t i = m_Handlers.size(); i > 0; --i)
        if (const char* name = m_Handlers[i - 1]->Filename(entry))
            return name;
    return nullptr;
}

// Asks only the member that holds the entry, so another member can't answer for a path it lacks.
// False also covers a path that nobody has.
bool HandlerChain::IsDir(FileEntryData& entry)
{
    FileSystemHandler* member = FindExisting(entry);
    return member != nullptr && member->IsDir(entry);
}

bool HandlerChain::IsHidden(FileEntryData& entry)
{
    FileSystemHandler* member = FindExisting(entry);
    return member != nullptr && member->IsHidden(entry);
}

bool HandlerChain::IsSymLink(FileEntryData& entry)
{
    FileSystemHandler* member = FindExisting(entry);
    return member != nullptr && member->IsSymLink(entry);
}

DateTime HandlerChain::LastModified(FileEntryData& entry)
{
    FileSystemHandler* member = FindExisting(entry);
    return member != nullptr ? member->LastModified(entry) : DateTime();
}

// Unlike the questions above, this makes no existence check first: one member reporting a lock is
// enough.
bool HandlerChain::IsLocked(FileEntryData& entry)
{
    return FirstTrue(m_Handlers, [&](FileSystemHandler* h) { return h->IsLocked(entry); });
}

bool HandlerChain::HasFastHash(FileEntryData& entry, Hash128& hash)
{
    return FirstTrue(m_Handlers, [&](FileSystemHandler* h) { return h->HasFastHash(entry, hash); });
}

bool HandlerChain::SetFlags(FileEntryData& entry, uint32_t mask, uint32_t values)
{
    return FirstTrue(m_Handlers, [&](FileSystemHandler* h) { return h->SetFlags(entry, mask, values); });
}

// Stops at the first member that succeeds, so the file is made in one place only.
bool HandlerChain::CreateAsFile(FileEntryData& entry)
{
    return FirstTrue(m_Handlers, [&](FileSystemHandler* h) { return h->CreateAsFile(entry); });
}

bool HandlerChain::CreateAsDir(FileEntryData& entry)
{
    return FirstTrue(m_Handlers, [&](FileSystemHandler* h) { return h->CreateAsDir(entry); });
}

// Removes the path from one member per call. If an older member holds the same path, that one
// answers for it afterwards.
bool HandlerChain::Delete(FileEntryData& entry, bool recursive)
{
    return FirstTrue(m_Handlers, [&](FileSystemHandler* h) { return h->Delete(entry, recursive); });
}

// Runs the recursive delete above; the members' own MoveToTrash is not called.
bool HandlerChain::MoveToTrash(FileEntryData& entry) { return Delete(entry, true); }

bool HandlerChain::Target(FileEntryData& entry, FileSystemEntry& target)
{
    return FirstTrue(m_Handlers, [&](FileSystemHandler* h) { return h->Target(entry, target); });
}

bool HandlerChain::Lock(FileEntryData& entry, FileLockMode mode)
{
    return FirstTrue(m_Handlers, [&](FileSystemHandler* h) { return h->Lock(entry, mode); });
}

// One member receives both entries, so it has to be able to serve the source and the target
// together.
bool HandlerChain::Copy(FileEntryData& from, FileEntryData& to)
{
    return FirstTrue(m_Handlers, [&](FileSystemHandler* h) { return h->Copy(from, to); });
}

bool HandlerChain::AtomicMove(FileEntryData& from, FileEntryData& to)
{
    return FirstTrue(m_Handlers, [&](FileSystemHandler* h) { return h->AtomicMove(from, to); });
}

ZeltoGUID HandlerChain::GetAssetGUID(FileEntryData& entry)
{
    for (size_t i = m_Handlers.size(); i > 0; --i)
    {
        ZeltoGUID guid = m_Handlers[i - 1]->GetAssetGUID(entry);
        if (guid.IsValid())
            return guid;
    }
    return ZeltoGUID();
}

bool HandlerChain::MakeLocal(FileEntryData& entry, bool flag)
{
    return FirstTrue(m_Handlers, [&](FileSystemHandler* h) { return h->MakeLocal(entry, flag); });
}

bool HandlerChain::ToLocal(FileEntryData& entry, core::string& localPath, uint64_t& offset, uint64_t& size)
{
    return FirstTrue(m_Handlers, [&](FileSystemHandler* h) { return h->ToLocal(entry, localPath, offset, size); });
}

bool HandlerChain::Enumerate(const char* path, FileEntryInfoArray* out, bool recursive, uint64_t* totalSize, FileEnumerationFlag flags)
{
    // Every member lists: the listing is theirs one after the other.
    bool any = false;
    // The |= operator runs the call even when any is already true, where || would skip the
    // remaining members. A path known to two members can be listed twice, and a true result
    // doesn't mean that every member succeeded.
    for (size_t i = m_Handlers.size(); i > 0; --i)
        any |= m_Handlers[i - 1]->Enumerate(path, out, recursive, totalSize, flags);
    return any;
}

bool HandlerChain::Exists(FileEntryData& entry)
{
    return FindExisting(entry) != nullptr;
}
