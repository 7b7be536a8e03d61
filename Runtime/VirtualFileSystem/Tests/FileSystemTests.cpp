/*
 * Exercises the layer above the local file handler: the routing table that picks a handler for a
 * path, the entries and accessors that use the chosen handler, the adapter for foreign files, and
 * the archive laid over the data folder. Fake handlers stand for mounted sources, so that a test
 * can tell by pointer or by contents who answered. Handlers are mounted by raw pointer and many
 * live on the test's stack, so a test unmounts them before it returns and TearDown runs. The
 * archive tests share the global g_Archive and g_ArchivesMade, which their fixture resets before
 * each test.
 */
#include "Runtime/VirtualFileSystem/FileSystem.h"
#include "Runtime/VirtualFileSystem/FileUtilities.h"
#include "Runtime/VirtualFileSystem/IFileAdapter.h"
#include "Runtime/VirtualFileSystem/LocalFileSystem/LocalFileSystemHandler.h"
#include "Runtime/VirtualFileSystem/Tests/FakeFileSystemHandler.h"
#include "Runtime/VirtualFileSystem/Tests/FileSystemTestFixture.h"

#include <atomic>
#include <set>
#include <thread>

// Its own namespace: test files share translation units in unity builds.
namespace FileSystemTestsFile
{

namespace
{
    std::string S(const core::string& s) { return std::string(s.c_str(), s.size()); }

    std::vector<std::string> Listing(const FileEntryInfoArray& entries)
    {
        std::vector<std::string> paths;
        for (size_t i = 0; i < entries.size(); ++i)
            paths.push_back(entries[i].path);
        return paths;
    }

    // Collects 256-byte pieces from the accessor's current position until Read returns false. The
    // end of the file and a read error both end the loop, so a caller has to compare the whole
    // text to notice a read cut short.
    std::string ReadAll(FileAccessor& accessor)
    {
        std::string text;
        char buffer[256];
        uint64_t got = 0;
        while (accessor.Read(sizeof(buffer), buffer, &got))
            text.append(buffer, size_t(got));
        return text;
    }

    // The fake archive handler the data folder gets; one per test.
    FakeFileSystemHandler* g_Archive = nullptr;
    // Counts the factory's calls, which lets a test see whether a second mount reuses the first
    // handler.
    int g_ArchivesMade = 0;
    // Matches the factory's function pointer type, so it can carry no state of its own. It leaves
    // the new handler in g_Archive, where the test fills in its files after mounting.
    DataArchiveHandler* MakeArchive(MemLabelId label, const char* mountPoint)
    {
        ++g_ArchivesMade;
        g_Archive = ZELTO_NEW(FakeFileSystemHandler, label)(mountPoint);
        return g_Archive;
    }

    class DataFolderTest : public FileSystemTest
    {
    protected:
        void SetUp() override
        {
            // Cleared for each test, so that a test whose mount makes no handler does not see the
            // pointer left by the one before.
            g_Archive = nullptr;
            g_ArchivesMade = 0;
            FileSystemHandlerFactories factories;
            factories.createArchiveHandler = &MakeArchive;
            // The factories are static and outlive a single file system. They are set before the
            // base class starts one and put back to the defaults after it has shut down, so that
            // later tests do not get the fake.
            FileSystem::SetHandlerFactories(factories);
            FileSystemTest::SetUp();
        }
        void TearDown() override
        {
            FileSystemTest::TearDown();
            FileSystem::SetHandlerFactories(FileSystemHandlerFactories());
        }
    };
}

TEST_F(FileSystemTest, RoutingTableSendsEachPathToTheLatestHandlerThatClaimsIt)
{
    FileSystem& fs = *GetFileSystem();
    FakeFileSystemHandler resources("res:");
    FakeFileSystemHandler textures("res:textures/");
    EXPECT_FALSE(fs.MountHandler(nullptr));
    EXPECT_TRUE(fs.MountHandler(&resources));
    EXPECT_FALSE(fs.MountHandler(&resources)) << "a handler is mounted once";
    EXPECT_TRUE(fs.MountHandler(&textures));

    struct Route { const char* path; FileSystemHandler* handler; };
    // The first two rows tell the handlers apart: "res:mesh" matches one prefix and
    // "res:textures/skin" matches both. The last three match neither, and even the empty path goes
    // to the local handler rather than to null.
    const Route routes[] = {
        { "res:mesh", &resources },
        { "res:textures/skin", &textures },  // both claim it: the later one wins
        { "/data/level0", &fs.GetLocalHandler() },
        { "relative/file", &fs.GetLocalHandler() },
        { "", &fs.GetLocalHandler() },
    };
    for (const Route& r : routes)
    {
        EXPECT_EQ(fs.GetHandlerForPath(r.path), r.handler) << r.path;
        // An entry picks its handler when it is built and keeps it in its data, so the choice must
        // agree with a direct lookup made at the same moment.
        EXPECT_EQ(FileSystemEntry(r.path).Data().handler, r.handler) << r.path;
    }

    EXPECT_TRUE(fs.UnmountHandler(&textures));
    EXPECT_FALSE(fs.UnmountHandler(&textures)) << "no longer mounted";
    // Removing the later handler uncovers the earlier one, which still claims the same path
    // through its shorter prefix.
    EXPECT_EQ(fs.GetHandlerForPath("res:textures/skin"), &resources);
    EXPECT_TRUE(fs.UnmountHandler(&resources));
    EXPECT_EQ(fs.GetHandlerForPath("res:mesh"), &fs.GetLocalHandler());
    EXPECT_STREQ(fs.GetLocalHandler().Name(), "Local");
}

TEST_F(FileSystemTest, UnmountingKeepsTheOrderOfTheOthers)
{
    FileSystem& fs = *GetFileSystem();
    // All three claim the same prefix, so the answer for "x:1" shows who is last in the table: b
    // once c is gone, then a once b is gone. A removal that moved another handler into the gap
    // could change these answers.
    FakeFileSystemHandler a("x:"), b("x:"), c("x:");
    fs.MountHandler(&a);
    fs.MountHandler(&b);
    fs.MountHandler(&c);
    fs.UnmountHandler(&c);
    EXPECT_EQ(fs.GetHandlerForPath("x:1"), &b);
    fs.UnmountHandler(&b);
    EXPECT_EQ(fs.GetHandlerForPath("x:1"), &a);
    fs.UnmountHandler(&a);
}

TEST_F(FileSystemTest, StartAndShutdownMakeAndDropTheOneFileSystem)
{
    FileSystem* first = GetFileSystem();
    FileSystem::Start();
    EXPECT_EQ(GetFileSystem(), first) << "a second start keeps the running one";
    FileSystem::Shutdown();
    EXPECT_EQ(GetFileSystem(), nullptr);
    // An entry built while no file system runs gets a null handler. Its questions must then answer
    // false or zero instead of calling through the pointer.
    FileSystemEntry unrouted(Path("anything").c_str());
    EXPECT_EQ(unrouted.Data().handler, nullptr);
    EXPECT_FALSE(unrouted.Exists());
    EXPECT_EQ(unrouted.Size(), 0u);
    EXPECT_FALSE(IsFileCreated(core::string_ref(m_Root.c_str())));
    // TearDown calls through GetFileSystem() without a null check, so the test has to leave one
    // running.
    FileSystem::Start();
}

TEST_F(FileSystemTest, EntryStoresForwardSlashesButRoutesThePathAsWritten)
{
    FileSystem& fs = *GetFileSystem();
    FakeFileSystemHandler backslashed("win:\\");
    fs.MountHandler(&backslashed);
    // The handler claims the prefix "win:\", which the stored "win:/dir/file" no longer begins
    // with. Finding the handler therefore proves that the lookup happens before the slashes are
    // turned.
    FileSystemEntry entry("win:\\dir\\file");
    EXPECT_STREQ(entry.Path(), "win:/dir/file");
    EXPECT_EQ(entry.Data().handler, &backslashed);
    fs.UnmountHandler(&backslashed);
}

TEST_F(FileSystemTest, CopiedEntryNeverCarriesTheOpenFileOrTheError)
{
    Write("f", "x");
    FileSystemEntry entry(Path("f").c_str());
    // Locking opens the file and keeps its handle in the entry. With an error planted as well, the
    // entry has both things that a copy must leave behind.
    ASSERT_TRUE(entry.Lock(kFileLockExclusive, nullptr));
    entry.Data().lastError = kFileSystemErrorAccessDenied;
    FileSystemEntry copy(entry);
    EXPECT_EQ(copy.Data().fileHandle, nullptr);
    EXPECT_EQ(copy.LastError(), kFileSystemErrorNone);
    EXPECT_EQ(copy.Data().handler, entry.Data().handler);
    FileSystemEntry assigned;
    assigned = entry;
    EXPECT_EQ(assigned.Data().fileHandle, nullptr);
    EXPECT_STREQ(assigned.Path(), entry.Path());
    // The release succeeds because neither the copy nor the assignment took the handle or the lock
    // away from the original.
    EXPECT_TRUE(entry.Lock(kFileLockRelease, nullptr));
}

TEST_F(FileSystemTest, ToAbsoluteAsksTheMountedHandlersThenTheLocalOne)
{
    FileSystem& fs = *GetFileSystem();
    FakeFileSystemHandler resources("res:");
    fs.MountHandler(&resources);
    EXPECT_EQ(S(fs.ToAbsolute("res:shader")), "res:shader") << "absolute for its handler";
    EXPECT_TRUE(fs.IsAbsoluteFilePath("res:shader"));
    fs.UnmountHandler(&resources);
    // With no handler left that claims "res:", the local rules apply, and for them a path without
    // a leading slash is relative.
    EXPECT_FALSE(fs.IsAbsoluteFilePath("res:shader"));
    // The fixture made m_Root the current directory, which is why "level0" resolves below it.
    EXPECT_EQ(S(fs.ToAbsolute("level0")), m_Root + "/level0") << "relative to the current directory";
    EXPECT_EQ(S(fs.ToAbsolute("/etc/x")), "/etc/x");
    EXPECT_EQ(S(fs.CurrentDirectory()), m_Root);
}

TEST_F(FileSystemTest, SizeOnlyEnumerationHasNoTotalThroughTheFileSystem)
{
    Write("a", "123");
    FileEntryInfoArray out(kMemFile);
    // This form of Enumerate has no parameter for a total, unlike the handler's own, so a request
    // for sizes alone has nowhere to put its result and fails.
    EXPECT_FALSE(GetFileSystem()->Enumerate(m_Root.c_str(), &out, false, kFileEnumerationSizeOnly));
    EXPECT_TRUE(GetFileSystem()->Enumerate(m_Root.c_str(), &out, false, kFileEnumerationNone));
    EXPECT_EQ(out.size(), 1u);
}

TEST_F(FileSystemTest, RoutingIsSafeWhileHandlersAreMounted)
{
    FileSystem& fs = *GetFileSystem();
    FakeFileSystemHandler resources("res:");
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::thread router([&] {
        while (!stop.load())
        {
            // The main thread may have the handler mounted or not at this moment, so both answers
            // are right. A null or any other pointer is counted as wrong. The "/tmp" lookup has
            // one right answer throughout, since the fake does not claim it.
            FileSystemHandler* h = fs.GetHandlerForPath("res:x");
            if (h != &resources && h != &fs.GetLocalHandler())
                wrong.fetch_add(1);
            if (fs.GetHandlerForPath("/tmp") != &fs.GetLocalHandler())
                wrong.fetch_add(1);
        }
    });
    for (int i = 0; i < 2000; ++i)
    {
        fs.MountHandler(&resources);
        fs.UnmountHandler(&resources);
    }
    stop.store(true);
    // Joining comes before the count is read and before the handler leaves the stack, so the
    // thread cannot compare against a dead object.
    router.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(FileSystemTest, AccessorWhoseOpenFailedStillClosesCleanly)
{
    FileAccessor accessor;
    EXPECT_TRUE(accessor.Close()) << "never opened";
    EXPECT_FALSE(accessor.Open(Path("missing").c_str(), kFilePermissionRead, kFileAutoBehaviorNone));
    EXPECT_EQ(accessor.LastError(), kFileSystemErrorNotFound);
    EXPECT_TRUE(accessor.Close());
    // Starts at 1 with a real buffer, so the read below has valid arguments and fails because no
    // file is open.
    uint64_t got = 1;
    char c;
    EXPECT_FALSE(accessor.Read(1, &c, &got));
}

TEST_F(FileSystemTest, LockedEntryLendsItsFileToAnAccessor)
{
    Write("locked", "abc");
    FileSystemEntry entry(Path("locked").c_str());
    {
        FileAccessor accessor;
        // Lock opens the file, takes the lock and lends the handle to the accessor. The entry
        // stays the owner, so closing the accessor must leave both the handle and the lock in
        // place until the entry releases them.
        ASSERT_TRUE(entry.Lock(kFileLockExclusive, &accessor));
        uint64_t written = 0;
        // Position 3 is just past "abc", so the three bytes extend the file to "abcdef".
        EXPECT_TRUE(accessor.Write(3, 3, "def", &written));
        EXPECT_TRUE(accessor.Close()) << "not opened by the accessor: nothing to close";
    }
    EXPECT_NE(entry.Data().fileHandle, nullptr) << "the entry still holds the file";
    EXPECT_TRUE(entry.IsLocked());
    EXPECT_TRUE(entry.Lock(kFileLockRelease, nullptr));
    EXPECT_EQ(entry.Data().fileHandle, nullptr);
    EXPECT_FALSE(entry.IsLocked());
    EXPECT_EQ(ReadText("locked"), "abcdef");
}

namespace
{
    // A read-only file in memory, used to see how the adapter treats files it did not open. The
    // destructor reports through an outside counter because the object can't be asked once it is
    // gone, and the closed flag shows whether Close was passed on.
    class CountingFile : public IFile
    {
    public:
        explicit CountingFile(int* destroyed) : m_Destroyed(destroyed) {}
        ~CountingFile() override { ++*m_Destroyed; }
        bool IsOpen() override { return true; }
        bool Close() override { closed = true; return true; }
        // Moves the position and then reads on from there, so the two forms share one cursor: a
        // read of 5 bytes at 9 leaves it at 14.
        bool Read(uint64_t position, uint64_t size, void* buffer, uint64_t* bytesRead) override
        {
            m_Position = position;
            return Read(size, buffer, bytesRead);
        }
        bool Read(uint64_t size, void* buffer, uint64_t* bytesRead) override
        {
            // The inner min keeps the unsigned subtraction from wrapping when the position lies
            // past the end. A request for 8 bytes at position 9 gives min(8, 14 - 9) = 5, and at
            // position 14 it gives 0.
            uint64_t n = std::min<uint64_t>(size, m_Text.size() - std::min<uint64_t>(m_Position, m_Text.size()));
            std::memcpy(buffer, m_Text.data() + m_Position, n);
            m_Position += n;
            *bytesRead = n;
            // Zero bytes count as failure, which is what ends the loop in ReadAll at the end of
            // the text.
            return n > 0;
        }
        bool Write(uint64_t, uint64_t, const void*, uint64_t*) override { return false; }
        bool Write(uint64_t, const void*, uint64_t*) override { return false; }
        bool Seek(int64_t offset, FileOrigin) override { m_Position = uint64_t(offset); return true; }
        uint64_t Position() override { return m_Position; }
        bool SetLength(uint64_t) override { return false; }
        uint64_t Size() override { return m_Text.size(); }
        void Flush() override {}
        bool closed = false;

    private:
        int* m_Destroyed;
        std::string m_Text = "archived bytes";
        uint64_t m_Position = 0;
    };
}

TEST_F(FileSystemTest, AdapterReadsAForeignFileAndOwningOneDestroysItOnClose)
{
    int destroyed = 0;
    // The last argument, true, hands the file over: closing the accessor destroys it, so it is
    // made on the heap.
    FileSystemEntry entry = IFileAdapter::CreateFileSystemEntry(kMemFile, ZELTO_NEW(CountingFile, kMemFile)(&destroyed), true);
    // An adapter entry belongs to no handler and has no path, yet the accessor can open it.
    EXPECT_EQ(entry.Data().handler, nullptr);
    EXPECT_STREQ(entry.Path(), "");
    FileAccessor accessor;
    ASSERT_TRUE(accessor.Open(entry, kFilePermissionRead, kFileAutoBehaviorNone));
    EXPECT_EQ(accessor.Size(), 14u);
    EXPECT_EQ(ReadAll(accessor), "archived bytes");
    EXPECT_TRUE(accessor.Close());
    EXPECT_EQ(destroyed, 1);
    EXPECT_FALSE(accessor.Close()) << "the adapter is gone";

    // Lives on the stack, so the adapter must not delete it. It is declared after the counter,
    // which its destructor still writes to at the end of the test.
    CountingFile kept(&destroyed);
    FileSystemEntry borrowed = IFileAdapter::CreateFileSystemEntry(kMemFile, &kept, false);
    FileAccessor reader;
    ASSERT_TRUE(reader.Open(borrowed, kFilePermissionRead, kFileAutoBehaviorNone));
    char buffer[8] = {};
    uint64_t got = 0;
    // In "archived bytes" the second word starts at index 9 and has 5 characters. The zeroed
    // buffer of 8 supplies the terminator that the string comparison needs.
    EXPECT_TRUE(reader.Read(9, 5, buffer, &got));
    EXPECT_STREQ(buffer, "bytes");
    EXPECT_TRUE(reader.Close());
    EXPECT_FALSE(kept.closed) << "a borrowed file is left to its owner";
    // Still 1 from the first file; the borrowed one is not destroyed until the scope ends.
    EXPECT_EQ(destroyed, 1);
}

TEST_F(DataFolderTest, MissingArchiveFailsSilentlyAndKeepsTheLocalHandler)
{
    ConsoleCapture console;
    FileSystem& fs = *GetFileSystem();
    EXPECT_FALSE(fs.MountDataFolderFileSystem(core::string(m_Root.c_str()), core::string(Path("data.zelto3d").c_str())));
    EXPECT_TRUE(console.Lines().empty());
    // The absence of the archive is noticed before the factory is called, so no handler or chain
    // is left half installed.
    EXPECT_EQ(g_ArchivesMade, 0);
    EXPECT_EQ(fs.GetHandlerForPath(Path("x").c_str()), &fs.GetLocalHandler());
}

TEST_F(DataFolderTest, ArchiveEntriesHideLocalFilesOfTheSamePath)
{
    Write("data.zelto3d", "archive");
    Write("level0", "local level");
    Write("only-local", "still here");
    FileSystem& fs = *GetFileSystem();
    {
        ConsoleCapture console;
        ASSERT_TRUE(fs.MountDataFolderFileSystem(core::string(m_Root.c_str()), core::string(Path("data.zelto3d").c_str())));
        ASSERT_EQ(console.Lines().size(), 1u);
        EXPECT_EQ(console.Lines()[0], "Loading player data from " + Path("data.zelto3d") + "\n");
    }
    ASSERT_NE(g_Archive, nullptr);
    EXPECT_EQ(fs.GetArchiveHandler(), g_Archive);
    EXPECT_EQ(g_Archive->mountedArchive, Path("data.zelto3d"));
    // The fake's files are keyed by full path. They are added after the mount and still found, so
    // the chain has to ask the archive at the time of each request.
    g_Archive->files[Path("level0")] = "archived level";
    g_Archive->files[Path("sharedassets0.assets")] = "assets";

    FileSystemEntry level(Path("level0").c_str());
    // Paths below the mounted folder now route to a chain that asks the archive first. "archived
    // level" has 14 characters and the local "local level" has 11, so the size tells which one
    // answered.
    EXPECT_STREQ(level.Data().handler->Name(), "Chain");
    EXPECT_TRUE(level.Exists());
    EXPECT_EQ(level.Size(), 14u) << "the archive's size, not the local file's";
    FileAccessor accessor;
    ASSERT_TRUE(accessor.Open(level, kFilePermissionRead, kFileAutoBehaviorNone));
    EXPECT_EQ(ReadAll(accessor), "archived level");
    accessor.Close();

    FileAccessor local;
    // The archive has no such file, so the chain falls through to the local handler.
    ASSERT_TRUE(local.Open(Path("only-local").c_str(), kFilePermissionRead, kFileAutoBehaviorNone));
    EXPECT_EQ(ReadAll(local), "still here");
    local.Close();

    FileEntryInfoArray listing(kMemFile);
    ASSERT_TRUE(fs.Enumerate(m_Root.c_str(), &listing, false, kFileEnumerationNone));
    std::vector<std::string> paths = Listing(listing);
    // The chain joins the two listings without merging them, so "level0" appears twice: first from
    // the archive, then from the folder.
    ASSERT_EQ(paths.size(), 2u + 3u) << "two archived entries, then the three local files";
    EXPECT_EQ(paths[0], Path("level0"));
    EXPECT_EQ(paths[1], Path("sharedassets0.assets"));
    // The host gives directory entries in no fixed order, so the local part is compared as a set.
    std::set<std::string> localNames(paths.begin() + 2, paths.end());
    EXPECT_EQ(localNames, (std::set<std::string>{ Path("data.zelto3d"), Path("level0"), Path("only-local") }));

    Write("other.zelto3d", "another archive");
    // A second archive goes into the handler that already exists, so the mount count rises to 2
    // while the factory count stays at 1.
    ASSERT_TRUE(fs.MountDataFolderFileSystem(core::string(m_Root.c_str()), core::string(Path("other.zelto3d").c_str())));
    EXPECT_EQ(g_ArchivesMade, 1) << "the archive handler and chain are made once";
    EXPECT_EQ(g_Archive->mountCalls, 2);
}

TEST_F(DataFolderTest, UnreadableArchiveIsReportedAndTheLocalFilesStayReachable)
{
    Write("data.zelto3d", "garbage");
    Write("level0", "local");
    ConsoleCapture console;
    FileSystem& fs = *GetFileSystem();
    FileSystemHandlerFactories failing;
    // A lambda without captures converts to the factory's function pointer. It takes effect
    // although the file system is already running, because the factory is consulted when the
    // folder is mounted.
    failing.createArchiveHandler = [](MemLabelId label, const char* mountPoint) -> DataArchiveHandler* {
        FakeFileSystemHandler* archive = ZELTO_NEW(FakeFileSystemHandler, label)(mountPoint);
        archive->mountSucceeds = false;
        return archive;
    };
    FileSystem::SetHandlerFactories(failing);
    EXPECT_FALSE(fs.MountDataFolderFileSystem(core::string(m_Root.c_str()), core::string(Path("data.zelto3d").c_str())));
    // The loading line is printed before the mount is tried, so a failure adds a second line after
    // it.
    ASSERT_EQ(console.Lines().size(), 2u);
    EXPECT_EQ(console.Lines()[1], "Failed to install Player data archive: " + Path("data.zelto3d") + "!\n");
    FileSystemEntry level(Path("level0").c_str());
    // The chain stays in place after the failed mount. The archive has nothing to offer, so the
    // local "local" answers with its 5 bytes.
    EXPECT_STREQ(level.Data().handler->Name(), "Chain");
    EXPECT_TRUE(level.Exists());
    EXPECT_EQ(level.Size(), 5u);
}
} // namespace FileSystemTestsFile
