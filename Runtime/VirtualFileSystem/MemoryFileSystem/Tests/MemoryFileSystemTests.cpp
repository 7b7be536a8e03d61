/*
 * Drives a memory file system through file entries, then the byte stores and memory files on their
 * own. Helpers write, read and list whole files, so that a test compares plain strings; refusals
 * come back as marker texts such as "<failed>". The first test runs a table of steps over one file
 * system, each step building on the state the earlier ones left. The later ones build their own
 * small tree and check one rule each: keys, listing, deleting, moving, copying, sharing. The store
 * tests work on raw data objects and must release the references they make.
 */
#include "Runtime/VirtualFileSystem/MemoryFileSystem/MemoryFileSystem.h"
#include "Runtime/VirtualFileSystem/MemoryFileSystem/MemoryFile.h"
#include "Runtime/VirtualFileSystem/FileSystem.h"
#include "Runtime/VirtualFileSystem/LocalFileSystem/LocalFileSystemHandler.h"
#include "Runtime/VirtualFileSystem/Tests/FileSystemTestFixture.h"

#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace MemoryFileSystemTestsFile
{

namespace
{
    // Gives a closed entry bound to `fs`; nothing is looked up or created yet. `EXPECT_TRUE` is
    // used because the fatal `ASSERT_` macros need a function that returns void.
    FileEntryData Entry(MemoryFileSystem& fs, const char* path)
    {
        FileEntryData entry;
        EXPECT_TRUE(CopyFileEntryPath(entry.path, path));
        fs.InitializeFileEntry(entry);
        return entry;
    }

    // Writes at the file's current position and counts a short write as a failure.
    bool WriteText(MemoryFileSystem& fs, FileEntryData& entry, const std::string& text)
    {
        uint64_t written = 0;
        return fs.Write(entry, text.size(), text.data(), &written) && written == text.size();
    }

    // Reads at a given position and cuts the text to the bytes received, so a read at the end
    // gives an empty text while a refused one gives "<failed>".
    std::string ReadFrom(MemoryFileSystem& fs, FileEntryData& entry, uint64_t position, uint64_t size)
    {
        std::string text(size_t(size), '\0');
        uint64_t got = 0;
        if (!fs.Read(entry, position, size, text.data(), &got))
            return "<failed>";
        text.resize(size_t(got));
        return text;
    }

    // Opens, writes and closes a whole file.
    void Put(MemoryFileSystem& fs, const char* path, const std::string& text)
    {
        // A failed `ASSERT_` leaves this helper alone, not the test that called it; the test goes
        // on and fails at its next comparison.
        FileEntryData entry = Entry(fs, path);
        ASSERT_TRUE(fs.Open(entry, kFilePermissionWrite, kFileAutoBehaviorNone)) << path;
        ASSERT_TRUE(WriteText(fs, entry, text));
        ASSERT_TRUE(fs.Close(entry));
    }

    // "<closed>" tells a file that could not be opened from an empty one. The size is asked of the
    // open file, so the whole content is read.
    std::string Get(MemoryFileSystem& fs, const char* path)
    {
        FileEntryData entry = Entry(fs, path);
        if (!fs.Open(entry, kFilePermissionRead, kFileAutoBehaviorNone))
            return "<closed>";
        std::string text = ReadFrom(fs, entry, 0, fs.Size(entry));
        fs.Close(entry);
        return text;
    }

    // Directories get a '/' at the end, so one string comparison checks order, names and kinds
    // together.
    std::vector<std::string> List(MemoryFileSystem& fs, const char* path, bool recursive, uint32_t flags = 0)
    {
        FileEntryInfoArray out;
        std::vector<std::string> paths;
        if (!fs.Enumerate(path, &out, recursive, nullptr, FileEnumerationFlag(flags)))
            return { "<failed>" };
        for (size_t i = 0; i < out.size(); ++i)
            paths.push_back(std::string(out[i].path) + (out[i].isDirectory ? "/" : ""));
        return paths;
    }
}

// One scenario as a table of operations on two open-file slots; each row
// gives the expected answer, and for reads the expected text.
TEST(MemoryFileSystem, OperationsTable)
{
    enum Op { OpenRead, OpenWrite, OpenReadWrite, OpenAppend, OpenOther, Write, Read, Close, Exists, IsDir, IsLocked,
              CreateDir, CreateFile, Delete, DeleteRecursive, Copy, Move, Size, Hide, IsHidden, Parent };
    // `text` depends on the operation: bytes to write, text expected from a read, destination of a
    // copy or move, expected size in digits, or expected parent. An `error` of -1 leaves the error
    // unchecked after a close; directory creation compares it in any case, so those rows must give
    // one.
    struct Step { Op op; int slot; const char* path; const char* text; bool ok; int error = -1; };
    // Rows depend on the ones before them, so inserting or moving one changes what later rows see.
    // The first file goes from "hello world" to "Jello world" by a write at 0, then to "Jello
    // world!" by an append, and is then emptied.
    const Step steps[] = {
        { OpenWrite, 0, "mem:/Textures/A.png", nullptr, true },
        { Write, 0, nullptr, "hello world", true },
        { IsLocked, 0, "mem:/textures/a.png", nullptr, true },
        { OpenWrite, 1, "mem:/textures/A.PNG", nullptr, false },   // one writer at a time
        { OpenRead, 1, "mem:/textures/a.PNG", nullptr, false },    // no reader while writing
        { Close, 0, nullptr, nullptr, true, 0 },
        { IsLocked, 0, "mem:/Textures/A.png", nullptr, false },
        { OpenRead, 1, "mem:/textures/a.PNG", nullptr, true },
        { Read, 1, nullptr, "hello world", true },
        { OpenRead, 0, "mem:/Textures/A.png", nullptr, true },     // readers share
        { Close, 0, nullptr, nullptr, true },
        { Close, 1, nullptr, nullptr, true },
        { OpenReadWrite, 0, "mem:/Textures/A.png", nullptr, true }, // keeps the bytes, starts at 0
        { Write, 0, nullptr, "J", true },
        { Close, 0, nullptr, nullptr, true },
        { OpenAppend, 0, "mem:/Textures/A.png", nullptr, true },    // starts at the end
        { Write, 0, nullptr, "!", true },
        { Close, 0, nullptr, nullptr, true },
        { OpenRead, 0, "mem:/Textures/A.png", nullptr, true },
        { Read, 0, nullptr, "Jello world!", true },
        { Close, 0, nullptr, nullptr, true },
        { OpenWrite, 0, "mem:/Textures/A.png", nullptr, true },     // write empties
        { Size, 0, "mem:/Textures/A.png", "0", true },
        { Close, 0, nullptr, nullptr, true },
        { OpenOther, 0, "mem:/Textures/A.png", nullptr, false },
        { IsDir, 0, "mem:/Textures", nullptr, false },             // parents are never made
        { Exists, 0, "mem:/Textures", nullptr, false },
        { CreateDir, 0, "mem:/Textures", nullptr, true, 0 },
        { CreateDir, 0, "mem:/TEXTURES/", nullptr, false, 7 },
        { IsDir, 0, "mem:/textures", nullptr, true },
        { Parent, 0, "mem:/Textures/A.png", "mem:/Textures", true },
        { OpenWrite, 0, "mem:/Textures", nullptr, false },         // a directory is not a file
        { CreateFile, 0, "mem:/Textures/B.png", nullptr, true },
        { CreateFile, 0, "mem:/Textures/B.png", nullptr, false },
        { Hide, 0, "mem:/Textures/B.png", nullptr, true },
        { IsHidden, 0, "mem:/Textures/B.png", nullptr, true },
        { Hide, 0, "mem:/Missing", nullptr, false },
        { Delete, 0, "mem:/Textures", nullptr, false },            // has children
        { Exists, 0, "mem:/Textures/B.png", nullptr, true },
        { Copy, 0, "mem:/Textures/B.png", "mem:/B-copy.png", true },
        { Copy, 0, "mem:/Textures", "mem:/Dir-copy", false },      // only files are copied
        { Move, 0, "mem:/Textures", "mem:/Images", true },
        { Exists, 0, "mem:/Textures/A.png", nullptr, false },
        { Exists, 0, "mem:/images/a.png", nullptr, true },
        { IsHidden, 0, "mem:/Images/B.png", nullptr, true },       // flags move with the node
        { DeleteRecursive, 0, "mem:/Images", nullptr, true },
        { Exists, 0, "mem:/Images/B.png", nullptr, false },
        { Exists, 0, "mem:/B-copy.png", nullptr, true },
        { Delete, 0, "mem:/", nullptr, false },                    // the root stays
        { Delete, 0, "mem:/Nothing", nullptr, false },
    };
    MemoryFileSystem fs("mem:/");
    // Two slots allow two open files at once, which the rows on competing readers and writers
    // need.
    FileEntryData slots[2];
    for (size_t i = 0; i < sizeof(steps) / sizeof(steps[0]); ++i)
    {
        const Step& s = steps[i];
        SCOPED_TRACE("step " + std::to_string(i));
        FileEntryData& slot = slots[s.slot];
        if (s.path != nullptr)
        {
            // An open slot keeps its entry, or its file would be lost. The size row relies on
            // this: it names a path but asks the file that is still open.
            if (slot.fileHandle == nullptr)
                slot = Entry(fs, s.path);
        }
        // Operations by path get a fresh entry, so they see the table and leave the slots' open
        // files alone.
        FileEntryData other = s.path != nullptr ? Entry(fs, s.path) : FileEntryData();
        bool ok = false;
        switch (s.op)
        {
        case OpenRead: ok = fs.Open(slot, kFilePermissionRead, kFileAutoBehaviorNone); break;
        case OpenWrite: ok = fs.Open(slot, kFilePermissionWrite, kFileAutoBehaviorNone); break;
        case OpenReadWrite: ok = fs.Open(slot, kFilePermissionReadWrite, kFileAutoBehaviorNone); break;
        case OpenAppend: ok = fs.Open(slot, kFilePermissionAppend, kFileAutoBehaviorNone); break;
        // A value that matches none of the permissions `Open` takes, so it is refused although the
        // file exists and is free.
        case OpenOther: ok = fs.Open(slot, FilePermission(7), kFileAutoBehaviorNone); break;
        case Write: ok = WriteText(fs, slot, s.text); break;
        case Read:
        {
            // 100 is more than any text in the table, so surplus bytes would show up. The
            // comparison is the real check; `ok` is just set to the expected answer.
            const std::string text = ReadFrom(fs, slot, 0, 100);
            EXPECT_EQ(text, s.text);
            ok = s.ok;
            break;
        }
        case Close: ok = fs.Close(slot); break;
        case Exists: ok = fs.Exists(other); break;
        case IsDir: ok = fs.IsDir(other); break;
        case IsLocked: ok = fs.IsLocked(other); break;
        case CreateDir: ok = fs.CreateAsDir(other); EXPECT_EQ(int(other.lastError), s.error); break;
        case CreateFile: ok = fs.CreateAsFile(other); break;
        case Delete: ok = fs.Delete(other, false); break;
        case DeleteRecursive: ok = fs.Delete(other, true); break;
        case Copy: { FileEntryData to = Entry(fs, s.text); ok = fs.Copy(other, to); break; }
        case Move: { FileEntryData to = Entry(fs, s.text); ok = fs.AtomicMove(other, to); break; }
        // The slot is asked, not `other`, so the row sees the size through the open writer.
        case Size: ok = std::to_string(fs.Size(slot)) == s.text; break;
        case Hide: ok = fs.SetFlags(other, 0, MemoryFileSystem::kHiddenFlag); break;
        case IsHidden: ok = fs.IsHidden(other); break;
        case Parent: { core::string parent; ok = fs.Parent(other, parent); EXPECT_STREQ(parent.c_str(), s.text); break; }
        }
        EXPECT_EQ(ok, s.ok);
        // The slot is compared here because the close worked on it; `other` is a different entry.
        if (s.op == Close && s.error >= 0)
        {
            EXPECT_EQ(int(slot.lastError), s.error);
        }
    }
    // After a failed row a slot may still be open. Closing one that is already closed succeeds, so
    // both can be closed without asking.
    for (FileEntryData& slot : slots)
        fs.Close(slot);
}

// A file written once as "Textures/A.png" must be found under other letter cases, yet be listed as
// it was written.
TEST(MemoryFileSystem, KeysIgnoreCaseAndListingKeepsTheNamesAsWritten)
{
    MemoryFileSystem fs("mem:/");
    Put(fs, "mem:/Textures/A.png", "a");
    EXPECT_EQ(fs.GetRelativeCaseInsensitivePath("mem:/Textures/A.png"), "textures/a.png");
    // Everything up to and including "mem:" is dropped, then both slashes in front and the one at
    // the end.
    EXPECT_EQ(fs.GetRelativeCaseInsensitivePath("prefix/mem://Dir/"), "dir");
    EXPECT_EQ(Get(fs, "mem:/textures/a.PNG"), "a");
    // The path begins with the mount point, so the results are absolute; the empty path in the
    // next check names the same root and gives relative ones.
    EXPECT_EQ(List(fs, "mem:/", true), (std::vector<std::string>{ "mem:/Textures/A.png" }));
    EXPECT_EQ(List(fs, "", true), (std::vector<std::string>{ "Textures/A.png" }));
    EXPECT_EQ(std::string(fs.ToAbsolute("a/b").c_str()), "mem:/a/b");
    // Handling a path needs the mount point anywhere in it, while an absolute path must begin with
    // it.
    EXPECT_TRUE(fs.CanHandle("x/mem:/y"));
    EXPECT_FALSE(fs.IsAbsoluteFilePath("x/mem:/y"));
    EXPECT_TRUE(fs.IsAbsoluteFilePath("mem:/y"));
    FileEntryData entry = Entry(fs, "mem:/Textures/A.png");
    EXPECT_STREQ(fs.Filename(entry), "A.png");
}

// "dir-x" and "dir2" sort on either side of the keys below "dir", so a listing that starts too
// early or stops too late would show their files.
TEST(MemoryFileSystem, EnumerationWalksOnlyTheDirectoryAndFilters)
{
    MemoryFileSystem fs("mem:/");
    for (const char* dir : { "mem:/dir", "mem:/dir/sub", "mem:/dir2", "mem:/dir-x" })
    {
        FileEntryData entry = Entry(fs, dir);
        ASSERT_TRUE(fs.CreateAsDir(entry));
    }
    for (const char* file : { "mem:/dir/a.txt", "mem:/dir/.hidden", "mem:/dir/CVS", "mem:/dir/backup~", "mem:/dir/x.TMP",
                              "mem:/dir/sub/deep.txt", "mem:/dir2/other.txt", "mem:/dir-x/other.txt" })
        Put(fs, file, "x");

    // Sorted by key, "cvs" comes after "backup~"; sorted by the written names, the capital "CVS"
    // would come before "a.txt".
    EXPECT_EQ(List(fs, "dir", false),
              (std::vector<std::string>{ "dir/.hidden", "dir/a.txt", "dir/backup~", "dir/CVS", "dir/sub/", "dir/x.TMP" }))
        << "in key order: lower case";
    // The same directory named with the mount point gives absolute paths, and the nested file
    // follows its directory directly.
    EXPECT_EQ(List(fs, "mem:/dir", true),
              (std::vector<std::string>{ "mem:/dir/.hidden", "mem:/dir/a.txt", "mem:/dir/backup~", "mem:/dir/CVS",
                                         "mem:/dir/sub/", "mem:/dir/sub/deep.txt", "mem:/dir/x.TMP" }));
    struct Filter { uint32_t flags; std::vector<std::string> expected; };
    // Skipping visible files drops ".hidden" as well, ignored names are ".hidden", "backup~" and
    // "CVS", and the temp filter matches "x.TMP" whatever its letter case.
    const Filter filters[] = {
        { kFileEnumerationSkipVisibleFiles, { "dir/sub/" } },
        { kFileEnumerationSkipVisibleDirectories, { "dir/.hidden", "dir/a.txt", "dir/backup~", "dir/CVS", "dir/x.TMP" } },
        { kFileEnumerationSkipIgnoredNames, { "dir/a.txt", "dir/sub/", "dir/x.TMP" } },
        { kFileEnumerationSkipTempFiles, { "dir/.hidden", "dir/a.txt", "dir/backup~", "dir/CVS", "dir/sub/" } },
    };
    for (const Filter& filter : filters)
        EXPECT_EQ(List(fs, "dir", false, filter.flags), filter.expected) << filter.flags;
    // The nested keys lie between "dir-x" and "dir2" in the map and are passed over as no direct
    // children of the root.
    EXPECT_EQ(List(fs, "mem:/", false), (std::vector<std::string>{ "mem:/dir/", "mem:/dir-x/", "mem:/dir2/" }));
    EXPECT_EQ(List(fs, "mem:/missing", false), (std::vector<std::string>{ "<failed>" }));
    FileEntryInfoArray out;
    // Starts at 0 because `Enumerate` adds to it. Six files of one byte lie below "dir", the
    // nested one included, and the directory "sub" adds nothing, hence 6 and no entries in `out`.
    uint64_t total = 0;
    EXPECT_TRUE(fs.Enumerate("dir", &out, true, &total, kFileEnumerationSizeOnly));
    EXPECT_EQ(total, 6u);
    EXPECT_EQ(out.size(), 0u);
}

TEST(MemoryFileSystem, DeleteOfADirectoryLeavesSiblingsThatOnlyShareItsNamePrefix)
{
    MemoryFileSystem fs("mem:/");
    for (const char* dir : { "mem:/dir", "mem:/dir2", "mem:/dir-x" })
    {
        FileEntryData entry = Entry(fs, dir);
        ASSERT_TRUE(fs.CreateAsDir(entry));
    }
    Put(fs, "mem:/dir/child", "1");
    Put(fs, "mem:/dir2/child", "2");
    Put(fs, "mem:/dir-x/child", "3");
    FileEntryData dir = Entry(fs, "mem:/dir");
    // Without `recursive` the child must stop the delete before any node is freed.
    EXPECT_FALSE(fs.Delete(dir, false));
    EXPECT_EQ(Get(fs, "mem:/dir/child"), "1") << "a refused delete removes nothing";
    EXPECT_TRUE(fs.Delete(dir, true));
    // The directory and its child are gone, while both siblings keep theirs.
    EXPECT_EQ(List(fs, "", true), (std::vector<std::string>{ "dir-x/", "dir-x/child", "dir2/", "dir2/child" }));
}

// Covers a directory moved to a new name, a file moved over another, and the refusals.
TEST(MemoryFileSystem, MoveOfADirectoryMovesEverythingUnderItAndReplacesFiles)
{
    MemoryFileSystem fs("mem:/");
    FileEntryData dir = Entry(fs, "mem:/Src");
    ASSERT_TRUE(fs.CreateAsDir(dir));
    Put(fs, "mem:/Src/one", "1");
    Put(fs, "mem:/Src/two", "2");
    FileEntryData to = Entry(fs, "mem:/Dst");
    ASSERT_TRUE(fs.AtomicMove(dir, to));
    // Three nodes moved, the directory itself among them, and nothing is left under the old name.
    EXPECT_EQ(List(fs, "", true), (std::vector<std::string>{ "Dst/", "Dst/one", "Dst/two" }));
    EXPECT_EQ(Get(fs, "mem:/Dst/two"), "2");

    Put(fs, "mem:/old", "old bytes");
    FileEntryData one = Entry(fs, "mem:/Dst/one");
    FileEntryData old = Entry(fs, "mem:/old");
    // The destination's "old bytes" are given up for the moved file's "1", and the source path
    // stops existing.
    ASSERT_TRUE(fs.AtomicMove(one, old));
    EXPECT_EQ(Get(fs, "mem:/old"), "1");
    EXPECT_FALSE(fs.Exists(one));
    // Onto a directory, onto itself, and a directory holding a writer: refused.
    FileEntryData dst = Entry(fs, "mem:/Dst");
    EXPECT_FALSE(fs.AtomicMove(old, dst));
    EXPECT_FALSE(fs.AtomicMove(old, old));
    FileEntryData writer = Entry(fs, "mem:/Dst/two");
    // Append makes the node busy without changing its bytes.
    ASSERT_TRUE(fs.Open(writer, kFilePermissionAppend, kFileAutoBehaviorNone));
    FileEntryData elsewhere = Entry(fs, "mem:/Elsewhere");
    EXPECT_FALSE(fs.AtomicMove(dst, elsewhere));
    // The refusal comes before the first node is moved, so the writer's path is still in place.
    EXPECT_TRUE(fs.Exists(writer));
    fs.Close(writer);
}

TEST(MemoryFileSystem, CopyKeepsItsOwnBytesWhicheverSideIsWritten)
{
    MemoryFileSystem fs("mem:/");
    Put(fs, "mem:/source", "original");
    FileEntryData source = Entry(fs, "mem:/source");
    FileEntryData copy = Entry(fs, "mem:/copy");
    // From here both nodes refer to the same bytes and both are marked as shared.
    ASSERT_TRUE(fs.Copy(source, copy));
    EXPECT_EQ(Get(fs, "mem:/copy"), "original");

    // Writing through the source must not reach the copy.
    ASSERT_TRUE(fs.Open(source, kFilePermissionReadWrite, kFileAutoBehaviorNone));
    // Eight characters over eight: read-write keeps the old bytes and starts at 0, so the new text
    // must cover all of them. Had the bytes still been shared, the copy would read "CHANGED!" too.
    ASSERT_TRUE(WriteText(fs, source, "CHANGED!"));
    ASSERT_TRUE(fs.Close(source));
    EXPECT_EQ(Get(fs, "mem:/copy"), "original");
    EXPECT_EQ(Get(fs, "mem:/source"), "CHANGED!");
    // ... and the source is not left locked for writing.
    EXPECT_FALSE(fs.IsLocked(source));
    // Opening again shows that the first writer gave the node back. Nothing is written, but the
    // file has now been opened for writing and holds bytes of its own.
    ASSERT_TRUE(fs.Open(source, kFilePermissionAppend, kFileAutoBehaviorNone));
    ASSERT_TRUE(fs.Close(source));

    // A second copy, written through the copy this time.
    FileEntryData second = Entry(fs, "mem:/second");
    // Marks the source as shared again, so the next writer on either side takes a private copy.
    ASSERT_TRUE(fs.Copy(source, second));
    // Write permission empties the file at once; on shared bytes this alone would lose the
    // source's content.
    ASSERT_TRUE(fs.Open(second, kFilePermissionWrite, kFileAutoBehaviorNone));
    ASSERT_TRUE(WriteText(fs, second, "mine"));
    ASSERT_TRUE(fs.Close(second));
    EXPECT_EQ(Get(fs, "mem:/source"), "CHANGED!");
    EXPECT_EQ(Get(fs, "mem:/second"), "mine");
    EXPECT_FALSE(fs.IsLocked(second));

    // A writer on the source refuses the copy.
    ASSERT_TRUE(fs.Open(source, kFilePermissionAppend, kFileAutoBehaviorNone));
    FileEntryData third = Entry(fs, "mem:/third");
    // The source is checked before the destination is looked up, so the refusal leaves no node for
    // "third".
    EXPECT_FALSE(fs.Copy(source, third));
    fs.Close(source);
}

// The node and the reader hold one reference each. The delete drops the node's, and the bytes live
// on until the reader closes.
TEST(MemoryFileSystem, FilesOpenOnADeletedNodeKeepTheirBytes)
{
    MemoryFileSystem fs("mem:/");
    Put(fs, "mem:/gone", "still here");
    FileEntryData reader = Entry(fs, "mem:/gone");
    ASSERT_TRUE(fs.Open(reader, kFilePermissionRead, kFileAutoBehaviorNone));
    FileEntryData gone = Entry(fs, "mem:/gone");
    ASSERT_TRUE(fs.Delete(gone, false));
    EXPECT_FALSE(fs.Exists(gone));
    // Read through the open file, which needs no node in the table any more.
    EXPECT_EQ(ReadFrom(fs, reader, 0, 100), "still here");
    // No node is found for the path at this point, and closing must still succeed.
    EXPECT_TRUE(fs.Close(reader));
}

TEST(MemoryFileSystem, TheVirtualFileSystemKeepsOneWhenItsFactoryIsInstalled)
{
    FileSystemHandlerFactories factories;
    factories.createMemoryHandler = &CreateMemoryFileSystemHandler;
    // Installed before `Start`, so that the file system has the factory when it sets up its
    // handlers.
    FileSystem::SetHandlerFactories(factories);
    FileSystem::Start();
    FileSystemHandler* handler = GetFileSystem()->GetMemoryHandler();
    ASSERT_NE(handler, nullptr);
    EXPECT_STREQ(handler->Name(), "Memory");
    EXPECT_TRUE(handler->CanHandle("mem:/anything"));
    // Having the handler does not route paths to it: a "mem:/" path still goes to the local
    // handler.
    EXPECT_EQ(GetFileSystem()->GetHandlerForPath("mem:/anything"), static_cast<FileSystemHandler*>(&GetFileSystem()->GetLocalHandler()))
        << "kept, not mounted";
    FileSystem::Shutdown();
    // The factories are shared by the whole process, so they are put back for the tests that run
    // later.
    FileSystem::SetHandlerFactories(FileSystemHandlerFactories());
}

// --- Memory files and their data ------------------------------------------

TEST(MemoryFileData, MultiBlockWritesAllocateOnlyTheBlocksTheyTouch)
{
    MultiBlocksMemoryFileData* data = ZELTO_NEW(MultiBlocksMemoryFileData, kMemFile)(kMemFile, MultiBlocksMemoryFileData::kDefaultBlockSize);
    const char ten[] = "0123456789";
    // 20000 lies in block 2, which covers 16384 to 24575. The table therefore needs three
    // pointers, 0 to 2, of which one is allocated, and the size becomes 20000 + 10.
    EXPECT_EQ(data->Write(20000, 10, ten), 10u);
    EXPECT_EQ(data->Size(), 20010u);
    EXPECT_EQ(data->GetBlockTableSize(), 3u);
    EXPECT_EQ(data->GetAllocatedBlockCount(), 1u);
    // Filled with 0xEE so that a zero found later was put there by the read. The read asks for
    // 30000 bytes but stops at the size, so a buffer of 20010 is enough.
    std::vector<uint8_t> all(20010, 0xEE);
    EXPECT_EQ(data->Read(0, 30000, all.data()), 20010u);
    for (size_t i = 0; i < 20000; ++i)
        ASSERT_EQ(all[i], 0) << i;
    EXPECT_EQ(std::memcmp(all.data() + 20000, ten, 10), 0);
    // A position equal to the size is the end and gives no bytes.
    EXPECT_EQ(data->Read(20010, 1, all.data()), 0u);

    // Lock gives the whole content contiguous, across blocks.
    void* whole = nullptr;
    ASSERT_TRUE(data->Lock(&whole));
    EXPECT_EQ(std::memcmp(static_cast<uint8_t*>(whole) + 20000, ten, 10), 0);
    // The data's mutex stays held until this call, so it has to follow once the pointer is no
    // longer needed.
    data->Unlock(whole);

    MemoryFileData* clone = data->Clone();
    // Cloning keeps the layout sparse: the two blocks never written stay unallocated.
    EXPECT_EQ(static_cast<MultiBlocksMemoryFileData*>(clone)->GetAllocatedBlockCount(), 1u);
    data->Write(20000, 1, "X");
    char c = 0;
    clone->Read(20000, 1, &c);
    // The clone still has the '0' from before the write, so it holds bytes of its own.
    EXPECT_EQ(c, '0');
    // A clone starts with its own reference, so both objects are released separately.
    clone->Release();
    data->Release();
}

TEST(MemoryFileData, ShrinkingThenGrowingReadsZerosNotTheOldBytes)
{
    // Both stores must give the same answers. With blocks of 64 the 100 bytes fill block 0 and
    // part of block 1, so shrinking to 10 has to drop one block and clear the tail of the other.
    std::vector<MemoryFileData*> kinds = {
        ZELTO_NEW(MultiBlocksMemoryFileData, kMemFile)(kMemFile, 64),
        ZELTO_NEW(SingleBlockMemoryFileData, kMemFile)(kMemFile, nullptr, 0, false),
    };
    const std::vector<uint8_t> ones(100, 1);
    for (MemoryFileData* data : kinds)
    {
        ASSERT_EQ(data->Write(0, ones.size(), ones.data()), 100u);
        data->SetLength(10);
        EXPECT_EQ(data->Size(), 10u);
        // Bytes 10 to 99 come back into range here and must read as zeros, not as the ones written
        // before.
        data->SetLength(100);  // grow by length
        std::vector<uint8_t> back(100, 0xEE);
        ASSERT_EQ(data->Read(0, 100, back.data()), 100u);
        for (size_t i = 10; i < 100; ++i)
            ASSERT_EQ(back[i], 0) << i;
        data->SetLength(10);
        data->Write(90, 1, "\x02");  // grow by a write past the end
        // One byte at 90 makes the size 91, so a read of 100 gives 91, and the gap from 10 to 89
        // must be zeros.
        ASSERT_EQ(data->Read(0, 100, back.data()), 91u);
        for (size_t i = 10; i < 90; ++i)
            ASSERT_EQ(back[i], 0) << i;
        EXPECT_EQ(back[0], 1);
        EXPECT_EQ(back[90], 2);
        data->Release();
    }
}

TEST(MemoryFileData, SingleBlockWrappingCallerBytesNeverWritesPastThem)
{
    std::vector<uint8_t> buffer(100, 7);
    SingleBlockMemoryFileData* data = ZELTO_NEW(SingleBlockMemoryFileData, kMemFile)(kMemFile, buffer.data(), buffer.size(), false);
    const uint8_t ten[10] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 };
    // Five bytes are left between 95 and 100, so the write takes 1 to 5 and stops. The last one
    // lands in `buffer[99]`, which proves further down that the store works on the caller's own
    // bytes.
    EXPECT_EQ(data->Write(95, 10, ten), 5u);
    EXPECT_EQ(data->Write(100, 10, ten), 0u);
    EXPECT_EQ(data->Size(), 100u);
    EXPECT_EQ(buffer[99], 5) << "wrapped, not copied";
    // Growing past the caller's bytes moves the content to a buffer of its own.
    data->SetLength(150);
    // Fits exactly into 140 to 149, which the new length of 150 has made room for.
    EXPECT_EQ(data->Write(140, 10, ten), 10u);
    EXPECT_EQ(buffer.size(), 100u);
    uint8_t back = 0;
    // Byte 120 lies between the old content and the new write, in the part added by the growth.
    data->Read(120, 1, &back);
    EXPECT_EQ(back, 0);
    // Ownership was not taken, so this frees the store and its own buffer; the vector frees its
    // bytes itself.
    data->Release();

    // An owned buffer grows by doubling at least.
    SingleBlockMemoryFileData* owned = ZELTO_NEW(SingleBlockMemoryFileData, kMemFile)(kMemFile, nullptr, 16, false);
    EXPECT_EQ(owned->Write(0, 10, ten), 10u);
    // 20 bytes no longer fit into 16, and doubling gives 32, hence the lower bound checked next.
    EXPECT_EQ(owned->Write(10, 10, ten), 10u);
    EXPECT_GE(owned->Capacity(), 32u);
    owned->Release();
}

TEST(MemoryFile, SeekAndReadAtTheEnd)
{
    const char text[] = "0123456789";
    // The array is wrapped, not copied, so it must outlive the accessor. Read permission keeps
    // writes away from it, which is what makes the const cast acceptable. The length of 10 leaves
    // out the terminating zero.
    FileSystemEntry entry = MemoryFile::CreateFileSystemEntry(kMemFile, kFilePermissionRead, const_cast<char*>(text), 10, false);
    FileAccessor accessor;
    ASSERT_TRUE(accessor.Open(entry, kFilePermissionRead, kFileAutoBehaviorNone));
    EXPECT_EQ(accessor.Size(), 10u);
    EXPECT_TRUE(accessor.Seek(10, kFileOriginBegin)) << "exactly the end is a valid position";
    char buffer[4];
    // Starts at 99 so that the 0 expected below has to come from the read. Reading at the end
    // succeeds with no bytes, while a position past the end is an error.
    uint64_t got = 99;
    EXPECT_TRUE(accessor.Read(4, buffer, &got));
    EXPECT_EQ(got, 0u);
    EXPECT_FALSE(accessor.Read(11, 4, buffer, &got)) << "past the end";
    EXPECT_FALSE(accessor.Seek(11, kFileOriginBegin));
    // From the end the offset counts backwards: 10 - 3 = 7.
    EXPECT_TRUE(accessor.Seek(3, kFileOriginEnd));
    EXPECT_EQ(accessor.Position(), 7u);
    // 7 - 2 = 5, so the next two bytes read are '5' and '6'.
    EXPECT_TRUE(accessor.Seek(-2, kFileOriginCurrent));
    EXPECT_TRUE(accessor.Read(2, buffer, &got));
    EXPECT_EQ(std::string(buffer, 2), "56");
    // The read left the position at 7, and going back 100 would end before the start.
    EXPECT_FALSE(accessor.Seek(-100, kFileOriginCurrent));
    uint64_t written = 0;
    EXPECT_FALSE(accessor.Write(1, "x", &written)) << "read permission";
    EXPECT_TRUE(accessor.Close());
}

TEST(MemoryFile, AnEntryThatTakesTheBytesFreesThemWhenClosed)
{
    // The leak check of the sanitized build fails this test if the bytes
    // outlive the entry's accessor.
    char* bytes = static_cast<char*>(ZELTO_MALLOC(kMemFile, 5));
    std::memcpy(bytes, "abcde", 5);
    // The last argument hands the bytes over, so they must come from the label given here, and the
    // test must not free them itself.
    FileSystemEntry entry = MemoryFile::CreateFileSystemEntry(kMemFile, kFilePermissionReadWrite, bytes, 5, true);
    FileAccessor accessor;
    ASSERT_TRUE(accessor.Open(entry, kFilePermissionReadWrite, kFileAutoBehaviorNone));
    uint64_t written = 0;
    // Five bytes at 3 end at 8, past the 5 allocated, so the store has to move to a larger buffer
    // and keep "abc" in front.
    EXPECT_TRUE(accessor.Write(3, 5, "XYZWV", &written)) << "bytes taken over grow like its own";
    EXPECT_EQ(written, 5u);
    char back[8];
    uint64_t got = 0;
    EXPECT_TRUE(accessor.Read(0, 8, back, &got));
    EXPECT_EQ(std::string(back, 8), "abcXYZWV");
    // Closing gives up the last use of the bytes, which are freed with their store.
    EXPECT_TRUE(accessor.Close());
}
} // namespace MemoryFileSystemTestsFile
