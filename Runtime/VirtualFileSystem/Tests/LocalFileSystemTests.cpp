/*
 * Exercises the local handler against the real host: opening, reading, copying, moving, deleting,
 * listing, locking, flags, path limits and the application folders. The tests create files, links
 * and folders with system calls, act through entries, accessors or the handler itself, and then
 * read the disk again. Several cases bring about host errors by lowering process limits or by a
 * handler whose opens fail, and check that existing contents survive. Limits, signal handling and
 * HOME belong to the whole process, so a test that changes them also puts them back.
 */
#include "Runtime/VirtualFileSystem/ApplicationPaths.h"
#include "Runtime/VirtualFileSystem/FileUtilities.h"
#include "Runtime/VirtualFileSystem/LocalFileSystem/LocalFileSystemiPhone.h"
#include "Runtime/VirtualFileSystem/Tests/FakeFileSystemHandler.h"
#include "Runtime/VirtualFileSystem/Tests/FileSystemTestFixture.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

// Its own namespace: test files share translation units in unity builds.
namespace LocalFileSystemTestsFile
{

namespace
{
    std::string S(const core::string& s) { return std::string(s.c_str(), s.size()); }

    class LocalFileSystemTest : public FileSystemTest
    {
    protected:
        LocalFileSystemHandler& Local() { return GetFileSystem()->GetLocalHandler(); }
        FileSystemEntry Entry(const std::string& name) { return FileSystemEntry(Path(name).c_str()); }

        // Makes nested folders under the root so that root + result has
        // exactly `length` characters; returns the relative path of the
        // last folder, which exists.
        std::string MakeFolderPathOfLength(size_t length)
        {
            std::string relative;
            while (m_Root.size() + 1 + relative.size() < length)
            {
                // The characters still to fill, less one for the slash that precedes every part
                // but the first.
                size_t room = length - (m_Root.size() + 1 + relative.size()) - (relative.empty() ? 0 : 1);
                // Parts are capped at 200 characters, below the 255-byte limit for one name on
                // common file systems, so a long path is spread over several folders.
                std::string part(std::min<size_t>(room, 200), 'd');
                // One remaining character can't hold both a slash and a name. With room for 201, a
                // part of 200 would leave 1 and the exact length could not be reached; cutting the
                // part to 199 leaves 2, enough for "/d".
                if (room > 200 && room - 200 < 2)
                    part.resize(room - 2);  // leave room for one more "/x"
                relative += (relative.empty() ? "" : "/") + part;
                EXPECT_EQ(::mkdir(Path(relative).c_str(), 0755), 0) << relative.size();
            }
            EXPECT_EQ(Path(relative).size(), length);
            return relative;
        }

        // Returns names relative to the folder by cutting its length plus one slash, so the folder
        // must be passed without a trailing slash. The set hides the host's order, and callers
        // that care about order walk the records themselves.
        std::set<std::string> Names(const char* folder, bool recursive, uint32_t flags)
        {
            FileEntryInfoArray out(kMemFile);
            EXPECT_TRUE(Local().Enumerate(folder, &out, recursive, nullptr, FileEnumerationFlag(flags)));
            std::set<std::string> names;
            for (size_t i = 0; i < out.size(); ++i)
                names.insert(std::string(out[i].path).substr(std::strlen(folder) + 1));
            return names;
        }
    };

    // A local handler whose next opens fail with a chosen error, as when the
    // process runs out of descriptors.
    class FailingOpenFileSystem : public LocalFileSystemiPhone
    {
    public:
        // Each failed open uses up one. Set to 1, it lets a second attempt succeed, which would
        // expose code that tries again with a creating open.
        int failuresLeft = 0;
        int failWith = EMFILE;
        // Counts every attempt, failed ones included.
        int opens = 0;

    protected:
        int OpenDescriptor(const char* path, int flags) override
        {
            ++opens;
            if (failuresLeft > 0)
            {
                --failuresLeft;
                // Set right before returning -1, as the system call does, since the caller takes
                // the reason from errno.
                errno = failWith;
                return -1;
            }
            return LocalFileSystemiPhone::OpenDescriptor(path, flags);
        }
    };
}

TEST(LocalFileSystemErrors, SystemErrorsMapToFileSystemErrors)
{
    // Both permission errors become one value, and the last three rows share the general failure
    // because they have no value of their own. A caller can therefore tell "not found" from "could
    // not look", which the read-write open depends on.
    const std::pair<int, FileSystemError> table[] = {
        { 0, kFileSystemErrorNone }, { EPERM, kFileSystemErrorAccessDenied }, { EACCES, kFileSystemErrorAccessDenied },
        { ENOENT, kFileSystemErrorNotFound }, { EEXIST, kFileSystemErrorAlreadyExists }, { EXDEV, kFileSystemErrorCrossDevice },
        { EMFILE, kFileSystemErrorFailure }, { EIO, kFileSystemErrorFailure }, { ENAMETOOLONG, kFileSystemErrorFailure },
    };
    for (const auto& row : table)
        EXPECT_EQ(FileSystemErrorFromErrno(row.first), row.second) << row.first;
}

TEST_F(LocalFileSystemTest, EveryOpenModeAgainstExistingAndMissingFiles)
{
    struct Case
    {
        FilePermission permission;
        bool exists;
        bool opens;
        FileSystemError error;
        const char* afterWritingNew;  // contents after writing "new" (null: no write)
        const char* readBack;         // what reading from the start gives (null: no read)
    };
    // Each case reads first, goes back to the start and then writes. For the read-write row this
    // means "old" is read and then overwritten by "new". Append ignores the cursor and writes at
    // the end, giving "oldnew" for an existing file.
    const Case cases[] = {
        { kFilePermissionRead, true, true, kFileSystemErrorNone, nullptr, "old" },
        { kFilePermissionRead, false, false, kFileSystemErrorNotFound, nullptr, nullptr },
        { kFilePermissionWrite, true, true, kFileSystemErrorNone, "new", nullptr },
        { kFilePermissionWrite, false, true, kFileSystemErrorNone, "new", nullptr },
        { kFilePermissionReadWrite, true, true, kFileSystemErrorNone, "new", "old" },
        { kFilePermissionReadWrite, false, true, kFileSystemErrorNone, "new", "" },
        { kFilePermissionAppend, true, true, kFileSystemErrorNone, "oldnew", nullptr },
        { kFilePermissionAppend, false, true, kFileSystemErrorNone, "new", nullptr },
        { FilePermission(7), true, true, kFileSystemErrorNone, nullptr, "old" },  // unknown: read-only
    };
    int index = 0;
    for (const Case& c : cases)
    {
        // A new name for each case, so that no case finds a file made by an earlier one.
        std::string name = "open" + std::to_string(index++);
        if (c.exists)
            Write(name, "old");
        FileAccessor accessor;
        EXPECT_EQ(accessor.Open(Path(name).c_str(), c.permission, kFileAutoBehaviorNone), c.opens) << name;
        EXPECT_EQ(accessor.LastError(), c.error) << name;
        if (c.readBack != nullptr)
        {
            char buffer[8] = {};
            uint64_t got = 0;
            accessor.Read(sizeof(buffer), buffer, &got);
            EXPECT_EQ(std::string(buffer, got), c.readBack) << name;
            // Without this, the read-write case would write after the bytes it has just read and
            // end with "oldnew".
            accessor.Seek(0, kFileOriginBegin);
        }
        if (c.afterWritingNew != nullptr)
        {
            uint64_t written = 0;
            EXPECT_TRUE(accessor.Write(3, "new", &written)) << name;
            EXPECT_EQ(written, 3u);
        }
        // Also holds for the case whose open failed: closing an accessor with no file succeeds.
        EXPECT_TRUE(accessor.Close()) << name;
        // Cases without a write check that opening changed nothing: an existing file keeps "old",
        // and a failed open for reading does not create one.
        if (c.afterWritingNew != nullptr)
            EXPECT_EQ(ReadText(name), c.afterWritingNew) << name;
        else
            EXPECT_EQ(ReadText(name), c.exists ? "old" : "<missing>") << name;
    }
}

TEST_F(LocalFileSystemTest, ReadAtTheEndAndPositionedAccess)
{
    Write("f", "0123456789");
    FileAccessor accessor;
    ASSERT_TRUE(accessor.Open(Path("f").c_str(), kFilePermissionReadWrite, kFileAutoBehaviorNone));
    char buffer[4] = {};
    // Starts with a value the read can't produce, so a count that was not filled in would show.
    uint64_t got = 9;
    EXPECT_TRUE(accessor.Read(7, 3, buffer, &got));
    EXPECT_EQ(std::string(buffer, got), "789");
    EXPECT_EQ(accessor.Position(), 10u);
    EXPECT_FALSE(accessor.Read(1, buffer, &got)) << "end of file";
    // The first read left 3 here, so a 0 shows that a read at the end of the file sets the count
    // instead of leaving the old one.
    EXPECT_EQ(got, 0u);
    uint64_t written = 0;
    EXPECT_TRUE(accessor.Write(2, 2, "ab", &written));
    // The two bytes written at position 2 replaced others without growing the file, so one back
    // from the end is 10 - 1 = 9.
    EXPECT_TRUE(accessor.Seek(-1, kFileOriginEnd));
    EXPECT_EQ(accessor.Position(), 9u);
    // From 9 this would lead to -11, before the start of the file, and is refused.
    EXPECT_FALSE(accessor.Seek(-20, kFileOriginCurrent));
    EXPECT_EQ(accessor.Size(), 10u);
    accessor.Close();
    EXPECT_EQ(ReadText("f"), "01ab456789");
    EXPECT_FALSE(accessor.Open(m_Root.c_str(), kFilePermissionRead, kFileAutoBehaviorNone)) << "a folder is not a file";
}

TEST_F(LocalFileSystemTest, ReadWriteOpenNeverTruncatesAnExistingFileOnATransientError)
{
    FailingOpenFileSystem failing;
    // Mounted last, so it is asked before the built-in local handler and gets the opens for
    // ordinary paths.
    GetFileSystem()->MountHandler(&failing);
    // None of these errors says that the file is absent. If the handler took one as a reason to
    // create the file, the creating open could empty it, and since just one failure is queued that
    // second open would succeed.
    for (int error : { EMFILE, EINTR, EACCES })
    {
        Write("precious", "keep these bytes");
        failing.failuresLeft = 1;
        failing.failWith = error;
        failing.opens = 0;
        FileAccessor accessor;
        EXPECT_FALSE(accessor.Open(Path("precious").c_str(), kFilePermissionReadWrite, kFileAutoBehaviorNone)) << error;
        EXPECT_EQ(accessor.LastError(), FileSystemErrorFromErrno(error)) << error;
        EXPECT_EQ(failing.opens, 1) << "no second, creating open";
        accessor.Close();
        EXPECT_EQ(ReadText("precious"), "keep these bytes") << error;
    }
    // The same holds when the file really is absent: running out of descriptors is no proof of it,
    // so nothing may be created.
    failing.failuresLeft = 1;
    failing.failWith = EMFILE;
    FileAccessor missing;
    EXPECT_FALSE(missing.Open(Path("new").c_str(), kFilePermissionReadWrite, kFileAutoBehaviorNone));
    EXPECT_EQ(ReadText("new"), "<missing>");
    GetFileSystem()->UnmountHandler(&failing);
}

TEST_F(LocalFileSystemTest, OutOfDescriptorsIsReportedWithoutTouchingTheFile)
{
    Write("precious", "keep these bytes");
    FileSystemEntry entry = Entry("precious");
    FileAccessor accessor;
    // One full cycle first: the sanitizers' own first-time checks of these
    // types need a descriptor, which the test is about to take away.
    ASSERT_TRUE(accessor.Open(entry, kFilePermissionReadWrite, kFileAutoBehaviorNone));
    ASSERT_TRUE(accessor.Close());
    struct rlimit saved;
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    // dup returns the lowest free descriptor number, and a new descriptor must lie below the soft
    // limit. If dup gives 5, then 0 to 4 are in use, and a limit of 5 leaves none to hand out.
    int lowestFree = ::dup(0);
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);
    struct rlimit tight = saved;
    tight.rlim_cur = rlim_t(lowestFree);  // no descriptor is free any more
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    // The result and the error are stored and the limit is raised again before anything is
    // checked, because reading the file back needs a descriptor.
    bool opened = accessor.Open(entry, kFilePermissionReadWrite, kFileAutoBehaviorNone);
    FileSystemError error = accessor.LastError();
    ::setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_FALSE(opened);
    EXPECT_EQ(error, kFileSystemErrorFailure);
    EXPECT_TRUE(accessor.Close());
    EXPECT_EQ(ReadText("precious"), "keep these bytes");
}

TEST_F(LocalFileSystemTest, ShortWriteIsAFailureThatTellsHowMuchWasWritten)
{
    struct rlimit saved;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default this signal ends the process when a write would pass the size limit. Ignored, it
    // lets the write fail with an error that the handler can report.
    void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
    FileAccessor accessor;
    ASSERT_TRUE(accessor.Open(Path("capped").c_str(), kFilePermissionWrite, kFileAutoBehaviorNone));
    struct rlimit capped = saved;
    capped.rlim_cur = 10;  // the file may not grow beyond 10 bytes
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &capped), 0);
    uint64_t written = 0;
    // Of the 20 bytes, 10 fit under the limit. The call must return false and still report the 10,
    // so that a caller knows what is on disk. The limit and the signal are restored before the
    // checks, since they affect every file the process writes.
    bool ok = accessor.Write(20, "abcdefghijklmnopqrst", &written);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(ok);
    EXPECT_EQ(written, 10u);
    EXPECT_EQ(accessor.LastError(), kFileSystemErrorFailure);
    accessor.Close();
    EXPECT_EQ(ReadText("capped"), "abcdefghij");
}

TEST_F(LocalFileSystemTest, CopyOntoItselfFailsAndLeavesTheFileIntact)
{
    Write("a", "original");
    // A symbolic and a hard link give the same file two more names. Comparing paths would catch
    // just the first target, so the handler has to recognise the file itself.
    ASSERT_EQ(::symlink(Path("a").c_str(), Path("link").c_str()), 0);
    ASSERT_EQ(::link(Path("a").c_str(), Path("hard").c_str()), 0);
    for (const char* target : { "a", "link", "hard" })
    {
        FileSystemEntry from = Entry("a");
        FileSystemEntry to = Entry(target);
        // Opening the target for writing would empty the source before a byte was read, so the
        // refusal has to come first. The error is left on the source entry.
        EXPECT_FALSE(Local().Copy(from.Data(), to.Data())) << target;
        EXPECT_EQ(from.LastError(), kFileSystemErrorFailure) << target;
        EXPECT_EQ(ReadText("a"), "original") << target;
    }
}

TEST_F(LocalFileSystemTest, CopyWritesEveryByteAndThePermissions)
{
    std::string big;
    // The letter shifts by one more with each block of 65536 bytes, so a block that is repeated,
    // skipped or swapped changes the text. Byte 0 is 'a'; byte 65536 is 'a' + 16 + 1 = 'r', where
    // the plain cycle would give 'q'.
    for (int i = 0; i < 150000; ++i)
        big.push_back(char('a' + i % 26 + (i / 65536)));
    Write("big", big);
    // A mode that a newly created file is unlikely to get by default, so finding it on the copy
    // shows that it was carried over.
    ASSERT_EQ(::chmod(Path("big").c_str(), 0640), 0);
    FileSystemEntry from = Entry("big");
    FileSystemEntry to = Entry("copy");
    ASSERT_TRUE(Local().Copy(from.Data(), to.Data()));
    EXPECT_EQ(ReadText("copy"), big);
    struct stat st;
    ASSERT_EQ(::stat(Path("copy").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    // With no bytes to copy, the target must still be created: ReadText gives an empty string for
    // it, not "<missing>".
    Write("empty", "");
    FileSystemEntry emptyFrom = Entry("empty");
    FileSystemEntry emptyTo = Entry("empty-copy");
    EXPECT_TRUE(Local().Copy(emptyFrom.Data(), emptyTo.Data()));
    EXPECT_EQ(ReadText("empty-copy"), "");

    FileSystemEntry missing = Entry("missing");
    // The target still holds the big copy from above. It survives because the source is opened
    // before the target is touched.
    EXPECT_FALSE(Local().Copy(missing.Data(), to.Data()));
    EXPECT_EQ(missing.LastError(), kFileSystemErrorNotFound);
    EXPECT_EQ(ReadText("copy"), big) << "a failed source open leaves the target alone";
}

TEST_F(LocalFileSystemTest, CopyKeepsWritingWhenTheTargetTakesFewBytesAtATime)
{
    std::string text;
    for (int i = 0; i < 70000; ++i)
        text.push_back(char('A' + i % 23));
    Write("source", text);
    FakeFileSystemHandler memory("mem:/");
    // Each write takes at most 7 of the 70000 bytes, so a full copy needs 10000 of them. A copy
    // that treated a partial write as done would lose the rest of its block.
    memory.maxBytesPerWrite = 7;
    GetFileSystem()->MountHandler(&memory);
    FileSystemEntry from = Entry("source");
    FileSystemEntry to("mem:/copy");
    // The permission step needs a local target; every byte must be there first.
    Local().Copy(from.Data(), to.Data());
    EXPECT_EQ(memory.files["mem:/copy"].size(), text.size());
    // Compared as a truth value, so that a mismatch does not print both texts in full.
    EXPECT_TRUE(memory.files["mem:/copy"] == text);
    GetFileSystem()->UnmountHandler(&memory);
}

TEST_F(LocalFileSystemTest, MoveRenamesAndMovingOntoItselfKeepsTheFile)
{
    Write("a", "moved");
    FileSystemEntry a = Entry("a");
    FileSystemEntry b = Entry("b");
    EXPECT_TRUE(Local().AtomicMove(a.Data(), b.Data()));
    EXPECT_EQ(ReadText("a"), "<missing>");
    EXPECT_EQ(ReadText("b"), "moved");
    // A rename onto the same path succeeds without doing anything. A move that removed the target
    // first would lose the file here.
    EXPECT_TRUE(Local().AtomicMove(b.Data(), b.Data()));
    EXPECT_EQ(ReadText("b"), "moved");
    // The source is gone since the first move, and the failure must not cost the existing target.
    EXPECT_FALSE(Local().AtomicMove(a.Data(), b.Data()));
    EXPECT_EQ(a.LastError(), kFileSystemErrorNotFound);
    EXPECT_EQ(ReadText("b"), "moved");

    struct stat here, shm;
    // A rename can't cross file systems, so this part needs a second one that is present, writable
    // and on another device; elsewhere it is passed over. The process id in the name keeps
    // parallel runs apart, and the unlink removes the target should the move have made one.
    if (::stat("/dev/shm", &shm) == 0 && ::stat(m_Root.c_str(), &here) == 0 && shm.st_dev != here.st_dev && ::access("/dev/shm", W_OK) == 0)
    {
        std::string away = "/dev/shm/tavrin-move-" + std::to_string(::getpid());
        FileSystemEntry target(away.c_str());
        EXPECT_FALSE(Local().AtomicMove(b.Data(), target.Data()));
        EXPECT_EQ(b.LastError(), kFileSystemErrorCrossDevice);
        ::unlink(away.c_str());
    }
}

TEST_F(LocalFileSystemTest, RecursiveDeleteStaysInsideItsFolder)
{
    ASSERT_EQ(::mkdir(Path("outside").c_str(), 0755), 0);
    Write("outside/keep", "keep");
    Write("outside-file", "keep too");
    ASSERT_EQ(::mkdir(Path("doomed").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(Path("doomed/sub").c_str(), 0755), 0);
    Write("doomed/sub/file", "x");
    // A hidden file counts too: if the delete passed over it, the folder would not be empty and
    // could not be removed.
    Write("doomed/.hidden", "x");
    // The links lead out of the doomed folder, one to a folder and one to a file. The delete has
    // to remove the links themselves; following the first would empty "outside".
    ASSERT_EQ(::symlink(Path("outside").c_str(), Path("doomed/dirlink").c_str()), 0);
    ASSERT_EQ(::symlink(Path("outside-file").c_str(), Path("doomed/filelink").c_str()), 0);

    FileSystemEntry doomed = Entry("doomed");
    EXPECT_FALSE(doomed.Delete(false)) << "a non-empty folder needs the recursive form";
    EXPECT_TRUE(doomed.Delete(true));
    EXPECT_FALSE(Entry("doomed").Exists());
    EXPECT_EQ(ReadText("outside/keep"), "keep");
    EXPECT_EQ(ReadText("outside-file"), "keep too");

    // Here the path given is itself a link, a case that a check made just on the folder's contents
    // would miss.
    ASSERT_EQ(::symlink(Path("outside").c_str(), Path("toplink").c_str()), 0);
    FileSystemEntry link = Entry("toplink");
    EXPECT_TRUE(link.Delete(true)) << "a link to a folder is removed, not followed";
    EXPECT_EQ(ReadText("outside/keep"), "keep");
    FileSystemEntry missing = Entry("missing");
    EXPECT_FALSE(missing.Delete(true));
    EXPECT_EQ(missing.LastError(), kFileSystemErrorNotFound);
}

TEST_F(LocalFileSystemTest, EnumerationFilters)
{
    ASSERT_EQ(::mkdir(Path("l").c_str(), 0755), 0);
    for (const char* file : { "l/.hidden", "l/visible.txt", "l/backup~", "l/scratch.TMP", "l/cvs" })
        Write(file, "12345");
    // "CVS" stands beside the file "cvs", so this needs a file system that tells upper from lower
    // case; elsewhere the mkdir fails.
    for (const char* dir : { "l/.hiddendir", "l/dir", "l/CVS", "l/folder.tmp" })
        ASSERT_EQ(::mkdir(Path(dir).c_str(), 0755), 0);
    Write("l/dir/inner", "1");
    const std::string l = Path("l");

    typedef std::set<std::string> Set;
    struct Case { uint32_t flags; Set names; };
    // The ignored names are those with a leading dot, those ending in "~", and "cvs" in either
    // case. The temporary filter matches ".TMP" regardless of case but applies to files alone, so
    // "folder.tmp" stays. Hidden and visible entries are filtered separately, which is why
    // skipping visible files keeps ".hidden".
    const Case cases[] = {
        { 0, { ".hidden", "visible.txt", "backup~", "scratch.TMP", "cvs", ".hiddendir", "dir", "CVS", "folder.tmp" } },
        { kFileEnumerationSkipHiddenFiles | kFileEnumerationSkipHiddenDirectories,
          { "visible.txt", "backup~", "scratch.TMP", "cvs", "dir", "CVS", "folder.tmp" } },
        { kFileEnumerationSkipVisibleFiles, { ".hidden", ".hiddendir", "dir", "CVS", "folder.tmp" } },
        { kFileEnumerationSkipVisibleDirectories, { ".hidden", "visible.txt", "backup~", "scratch.TMP", "cvs", ".hiddendir" } },
        { kFileEnumerationSkipIgnoredNames, { "visible.txt", "scratch.TMP", "dir", "folder.tmp" } },
        { kFileEnumerationSkipTempFiles, { ".hidden", "visible.txt", "backup~", "cvs", ".hiddendir", "dir", "CVS", "folder.tmp" } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Names(l.c_str(), false, c.flags), c.names) << std::hex << c.flags;

    FileEntryInfoArray all(kMemFile);
    ASSERT_TRUE(Local().Enumerate(l.c_str(), &all, true, nullptr, kFileEnumerationSkipIgnoredNames));
    std::vector<std::string> order;
    for (size_t i = 0; i < all.size(); ++i)
        order.push_back(all[i].path);
    auto dirAt = std::find(order.begin(), order.end(), l + "/dir");
    auto innerAt = std::find(order.begin(), order.end(), l + "/dir/inner");
    ASSERT_NE(innerAt, order.end()) << "recursive listing descends";
    EXPECT_LT(dirAt, innerAt) << "a folder's record comes before its contents";

    uint64_t total = 0;
    FileEntryInfoArray unused(kMemFile);
    // Adds up file sizes and makes no records, so the array stays empty. Folders add nothing: 5 +
    // 5 + 1 = 11 bytes.
    ASSERT_TRUE(Local().Enumerate(l.c_str(), &unused, true, &total, FileEnumerationFlag(kFileEnumerationSizeOnly | kFileEnumerationSkipIgnoredNames)));
    EXPECT_EQ(unused.size(), 0u);
    EXPECT_EQ(total, 5u + 5u + 1u) << "visible.txt, scratch.TMP and dir/inner";
    EXPECT_FALSE(Local().Enumerate(l.c_str(), &unused, true, nullptr, kFileEnumerationSizeOnly)) << "no total to add to";
    // Made after the earlier listings, whose expected names and total do not include it.
    ASSERT_EQ(::symlink(Path("l/dir").c_str(), Path("l/link").c_str()), 0);
    FileEntryInfoArray flagged(kMemFile);
    ASSERT_TRUE(Local().Enumerate(l.c_str(), &flagged, false, nullptr, kFileEnumerationNone));
    for (size_t i = 0; i < flagged.size(); ++i)
    {
        std::string name = std::string(flagged[i].path).substr(l.size() + 1);
        EXPECT_EQ(flagged[i].isHidden, name[0] == '.') << name;
        EXPECT_EQ(flagged[i].isSymLink, name == "link") << name;
        // A link to a folder has both flags set: isDirectory describes what it leads to and
        // isSymLink the entry itself. Code that descends into folders has to look at both to avoid
        // leaving the tree.
        EXPECT_EQ(flagged[i].isDirectory, name == "link" || name == ".hiddendir" || name == "dir" || name == "CVS" || name == "folder.tmp") << name;
        EXPECT_NE(flagged[i].lastModified.ticks, 0) << name;
    }

    FileEntryInfoArray none(kMemFile);
    EXPECT_FALSE(Local().Enumerate(Path("missing").c_str(), &none, false, nullptr, kFileEnumerationNone));
}

TEST_F(LocalFileSystemTest, NoBackupFlagFollowsTheMaskAndValues)
{
    Write("save", "x");
    // Some file systems do not support user attributes, and every step below would fail there for
    // that reason alone.
    if (::setxattr(Path("save").c_str(), "user.probe", "x", 1, 0) != 0 && errno == ENOTSUP)
        GTEST_SKIP() << "this file system keeps no user attributes";
    FileSystemEntry entry = Entry("save");
    // Asks for one byte and expects one back; a missing attribute gives -1.
    auto marked = [&] { char v; return ::getxattr(Path("save").c_str(), foundation::kNoBackupAttributeName, &v, 1) == 1; };

    // The steps share one file and run in order, each starting from the mark left by the one
    // before. Step 4 begins marked and stays so, step 5 clears the mark, and step 6 fails because
    // there is nothing left to clear.
    struct Step { uint32_t mask, values; bool result; bool markedAfter; };
    const Step steps[] = {
        { 0x0, 0x1, true, false },   // nothing in the mask: no effect
        { 0x2, 0x2, true, false },   // other flags do not concern backup
        { 0x1, 0x1, true, true },    // set
        { 0x1, 0x0, true, true },    // bit 0 alone never clears
        { 0x8, 0x0, true, false },   // bit 3 in the mask clears
        { 0x8, 0x0, false, false },  // nothing left to remove: the host call fails
        { 0x9, 0x8, true, true },    // bit 3 in the values sets
    };
    for (const Step& s : steps)
    {
        EXPECT_EQ(entry.Data().handler->SetFlags(entry.Data(), s.mask, s.values), s.result) << s.mask << "/" << s.values;
        EXPECT_EQ(marked(), s.markedAfter) << s.mask << "/" << s.values;
    }
    // Bit 0 in the mask without its value does nothing, so even a missing path goes unnoticed.
    // With the value set, the host is asked and the call fails.
    EXPECT_TRUE(iphone::SetFileFlags(Path("missing").c_str(), 0x1, 0x0)) << "no call made";
    EXPECT_FALSE(iphone::SetFileFlags(Path("missing").c_str(), 0x1, 0x1));
}

TEST_F(LocalFileSystemTest, OverlongPathsAreRefusedNeverCut)
{
    // A file whose path is exactly as long as an entry holds, and a path one
    // character longer: cutting the longer one would name the file.
    std::string folder = MakeFolderPathOfLength(kMaxFileEntryPathLength - 2);
    std::string fileName = folder + "/f";
    Write(fileName, "precious");
    ASSERT_EQ(Path(fileName).size(), kMaxFileEntryPathLength);
    std::string overlong = Path(fileName) + "x";

    FileSystemEntry entry(overlong.c_str());
    // The refused entry is left without handler and path, so later calls on it have nothing to act
    // on and fail.
    EXPECT_EQ(entry.Data().handler, nullptr);
    EXPECT_STREQ(entry.Path(), "");
    EXPECT_EQ(entry.LastError(), kFileSystemErrorFailure);
    EXPECT_FALSE(entry.Exists());
    FileAccessor writer;
    // Cut by one character, this path would name the existing file, and opening it for writing
    // would replace its contents.
    EXPECT_FALSE(writer.Open(overlong.c_str(), kFilePermissionWrite, kFileAutoBehaviorNone));
    EXPECT_EQ(writer.LastError(), kFileSystemErrorFailure);
    EXPECT_EQ(ReadText(fileName), "precious");

    FileSystemEntry exact(Path(fileName).c_str());
    EXPECT_TRUE(exact.Exists()) << "the longest path that fits is served";

    // A recursive delete of a longer path must not reach the folder it cuts to.
    std::string folderPlus = Path(folder) + "/" + std::string(kFileEntryPathCapacity, 'z');
    EXPECT_FALSE(FileSystemEntry(folderPlus.c_str()).Delete(true));
    EXPECT_EQ(ReadText(fileName), "precious");

    // A listing leaves out what does not fit a record and says it is incomplete.
    Write(folder + "/longer-name", "x");
    FileEntryInfoArray out(kMemFile);
    EXPECT_FALSE(Local().Enumerate(Path(folder).c_str(), &out, false, nullptr, kFileEnumerationNone));
    // "/longer-name" adds 12 characters to a folder path 2 below the limit, so that file's path is
    // 10 too long for a record. The one that fits is still listed although the call returns false.
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(std::string(out[0].path), Path(fileName));
    // ... so a recursive delete of the folder removes what it can reach and
    // reports failure instead of cutting names.
    FileSystemEntry top(Path(folder).c_str());
    EXPECT_FALSE(top.Delete(true));
    EXPECT_EQ(ReadText(fileName), "<missing>");
    EXPECT_EQ(ReadText(folder + "/longer-name"), "x");

    core::string current = LocalFileSystemHandler::CurrentDirectory();
    // Returns the directory in force before the call. The unchanged value afterwards shows that
    // the overlong path was not applied in part.
    core::string previous = LocalFileSystemHandler::SetCurrentDirectory(core::string(overlong.c_str()));
    EXPECT_EQ(S(previous), S(current));
    EXPECT_EQ(S(LocalFileSystemHandler::CurrentDirectory()), S(current)) << "an overlong directory is refused";
}

TEST_F(LocalFileSystemTest, LockingIsAdvisoryAndExclusiveLocksConflict)
{
    Write("shared", "x");
    // Two entries open the same file separately, and their locks must conflict within one process.
    // POSIX record locks belong to the process and would not, so changing the kind of lock would
    // break this test.
    FileSystemEntry holder = Entry("shared");
    FileSystemEntry other = Entry("shared");
    ASSERT_TRUE(holder.Lock(kFileLockExclusive, nullptr));
    // The attempt returns at once. If it waited for the lock, this single thread would hang.
    EXPECT_FALSE(other.Lock(kFileLockExclusive, nullptr));
    EXPECT_EQ(other.Data().fileHandle, nullptr) << "a refused lock leaves the entry closed";
    EXPECT_FALSE(other.Lock(kFileLockShared, nullptr));
    EXPECT_TRUE(IsFileOrDirectoryInUse(core::string_ref(Path("shared").c_str())));
    EXPECT_TRUE(FileSystemEntry(m_Root.c_str()).IsLocked()) << "a folder is in use when something in it is";
    EXPECT_TRUE(holder.Lock(kFileLockRelease, nullptr));
    EXPECT_FALSE(holder.Lock(kFileLockRelease, nullptr)) << "nothing held";
    EXPECT_FALSE(FileSystemEntry(m_Root.c_str()).IsLocked());
    // After the release the same entry can lock again, now in shared mode beside a second holder.
    ASSERT_TRUE(holder.Lock(kFileLockShared, nullptr));
    EXPECT_TRUE(other.Lock(kFileLockShared, nullptr)) << "shared locks coexist";
    EXPECT_TRUE(holder.Lock(kFileLockRelease, nullptr));
    EXPECT_TRUE(other.Lock(kFileLockRelease, nullptr));
    EXPECT_FALSE(Entry("missing").IsLocked());
}

TEST_F(LocalFileSystemTest, ParentAndFilename)
{
    struct ParentCase { const char* path; bool ok; const char* parent; };
    // Trailing slashes are dropped before the last part is cut off, so "a/b/" gives "a". The
    // parent of "/a" is the empty string and counts as success. "a" and "///" have no parent, and
    // then the output keeps its old value.
    const ParentCase parents[] = {
        { "a/b/", true, "a" }, { "/a", true, "" }, { "a", false, "unchanged" }, { "///", false, "unchanged" },
        { "a\\b\\c", true, "a/b" }, { "/x/y//", true, "/x" },
    };
    FileSystemHandler& local = Local();
    for (const ParentCase& c : parents)
    {
        FileEntryData entry;
        // Fills the path directly to keep backslashes as written, since building a FileSystemEntry
        // would turn them into forward slashes.
        CopyFileEntryPath(entry.path, c.path);
        core::string parent("unchanged", kMemString);
        EXPECT_EQ(local.Parent(entry, parent), c.ok) << c.path;
        EXPECT_EQ(S(parent), c.parent) << c.path;
    }
    struct NameCase { const char* path; const char* name; };
    // A backslash separates names just where the path has no forward slash: "dir\file" gives
    // "file", but "a/b\c" is cut at the slash and gives "b\c".
    const NameCase names[] = { { "dir/file", "file" }, { "dir\\file", "file" }, { "file", "file" }, { "a/b\\c", "b\\c" } };
    for (const NameCase& c : names)
    {
        FileEntryData entry;
        CopyFileEntryPath(entry.path, c.path);
        EXPECT_STREQ(local.Filename(entry), c.name) << c.path;
    }
}

TEST_F(LocalFileSystemTest, PathQuestionsAndChanges)
{
    Write("f", "abc");
    ASSERT_EQ(::symlink(Path("f").c_str(), Path("link").c_str()), 0);
    FileSystemHandler& local = Local();
    FileSystemEntry f = Entry("f");
    FileSystemEntry link = Entry("link");
    EXPECT_TRUE(local.IsSymLink(link.Data()));
    EXPECT_FALSE(local.IsSymLink(f.Data()));
    FileSystemEntry target;
    ASSERT_TRUE(local.Target(link.Data(), target));
    char resolved[PATH_MAX];
    // The target comes back fully resolved. The expected path goes through realpath as well,
    // because the temporary folder may itself lie behind a link.
    ASSERT_NE(::realpath(Path("f").c_str(), resolved), nullptr);
    EXPECT_STREQ(target.Path(), resolved);

    EXPECT_FALSE(local.CreateAsFile(f.Data())) << "exists already";
    FileSystemEntry fresh = Entry("fresh");
    EXPECT_TRUE(local.CreateAsFile(fresh.Data()));
    EXPECT_EQ(ReadText("fresh"), "");
    FileSystemEntry dir = Entry("dir");
    EXPECT_TRUE(dir.CreateAsDir());
    // Unlike the CreateDirectory helper, which accepts an existing folder, the entry's own call
    // reports that it exists already.
    EXPECT_FALSE(dir.CreateAsDir());
    EXPECT_EQ(dir.LastError(), kFileSystemErrorAlreadyExists);
    EXPECT_TRUE(dir.FolderExists());

    EXPECT_TRUE(local.SetReadOnly(f.Data(), true));
    EXPECT_TRUE(local.IsReadOnly(f.Data()));
    EXPECT_TRUE(local.SetReadOnly(f.Data(), false));
    EXPECT_FALSE(local.IsReadOnly(f.Data()));

    DateTime stamp;
    // Whole seconds come back exactly when the stamp is read again, and the time lies far enough
    // in the past for Touch to move it forward without doubt.
    UnixTimeToZeltoTime(1000000000, stamp);
    EXPECT_TRUE(local.SetFileTimeStamp(f.Data(), stamp));
    EXPECT_EQ(local.LastModified(f.Data()).ticks, stamp.ticks);
    EXPECT_TRUE(local.Touch(f.Data()));
    EXPECT_GT(local.LastModified(f.Data()).ticks, stamp.ticks);

    // Cuts "abc" to one byte, the size that ToLocal reports further down.
    EXPECT_TRUE(local.SetLength(f.Data(), 1));
    EXPECT_EQ(f.Size(), 1u);
    core::string localPath(kMemString);
    // Starting at 7 shows that both values are filled in: a local file begins at offset 0 and has
    // its own size.
    uint64_t offset = 7, size = 7;
    EXPECT_TRUE(f.ToLocal(localPath, offset, size));
    EXPECT_EQ(S(localPath), Path("f"));
    EXPECT_EQ(offset, 0u);
    EXPECT_EQ(size, 1u);
    EXPECT_FALSE(local.MakeLocal(f.Data(), true));
    EXPECT_TRUE(local.MakeLocal(f.Data(), false));

    uint64_t bytes = 0;
    EXPECT_TRUE(GetFileSystem()->GetLocalHandler().GetAvailableDiskSpace(m_Root.c_str(), bytes));
    EXPECT_GT(bytes, 0u);
    ConsoleCapture console;
    EXPECT_FALSE(GetFileSystem()->GetLocalHandler().GetAvailableDiskSpace(Path("missing").c_str(), bytes));
    ASSERT_EQ(console.Lines().size(), 1u);
    // The 2 is ENOENT, the host's error for a path that does not exist.
    EXPECT_EQ(console.Lines()[0], "statvfs failed with errno=2; path was " + Path("missing") + "\n");
}

TEST_F(LocalFileSystemTest, HomeRelativePathsAndTheUserConfigFolder)
{
    // Copied into a string, because the pointer from getenv may no longer be valid once setenv has
    // changed the variable.
    std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    ASSERT_EQ(::setenv("HOME", Path("home").c_str(), 1), 0);
    ASSERT_EQ(::mkdir(Path("home").c_str(), 0755), 0);
    // Uses the plain POSIX handler, since the running one takes its user folders from the host's
    // sandbox instead of HOME.
    LocalFileSystemPosix posix;
    EXPECT_EQ(S(posix.ToAbsolute("~/notes")), Path("home") + "/notes");
    {
        ConsoleCapture console;
        // The first call creates both ".config" and the folder below it. The second finds them and
        // prints nothing.
        EXPECT_EQ(S(posix.GetUserConfigFolder()), Path("home/.config/zelto3d"));
        EXPECT_EQ(S(posix.GetUserConfigFolder()), Path("home/.config/zelto3d"));
        ASSERT_EQ(console.Lines().size(), 1u) << "the creation line is printed once";
        EXPECT_EQ(console.Lines()[0], "Creating user config folder: " + Path("home/.config/zelto3d") + "\n");
    }
    struct stat st;
    ASSERT_EQ(::stat(Path("home/.config/zelto3d").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(S(posix.GetUserAppCacheFolder()), Path("home/.config/zelto3d/Caches"));
    EXPECT_TRUE(IsDirectoryCreated(core::string_ref(Path("home/.config/zelto3d/Caches").c_str())));
    EXPECT_EQ(S(posix.GetApplicationPath()), "") << "nothing sets the plain POSIX application path";
    ::setenv("HOME", "", 1);
    // An empty HOME gives an empty result rather than "/.config/zelto3d" at the root of the disk.
    EXPECT_EQ(S(posix.GetUserConfigFolder()), "");
    ::setenv("HOME", savedHome.c_str(), 1);
}

TEST_F(LocalFileSystemTest, ApplicationFoldersComeFromTheHost)
{
    FileSystem& fs = *GetFileSystem();
    EXPECT_EQ(S(fs.GetApplicationPath()), Path("App.app"));
    EXPECT_EQ(S(fs.GetApplicationFolder()), Path("App.app"));
    LocalFileSystemHandler& local = fs.GetLocalHandler();
    EXPECT_EQ(S(local.GetApplicationContentsPath()), Path("App.app/Data"));
    EXPECT_EQ(S(local.GetApplicationManagedPath()), Path("App.app/Data/Managed"));
    EXPECT_EQ(S(local.GetUserAppDataFolder()), Path("sandbox/Library"));
    EXPECT_EQ(S(local.GetUserAppCacheFolder()), Path("sandbox/Library/Caches"));
    EXPECT_EQ(S(GetAppDataPath()), Path("App.app/Data"));
    EXPECT_EQ(S(GetStreamingAssetsPath()), Path("App.app/Data/Raw"));

    EXPECT_FALSE(IsDirectoryCreated(core::string_ref(Path("sandbox/Documents").c_str())));
    // Asking for this path creates the folder as a side effect, which is why its absence is
    // checked first.
    EXPECT_EQ(S(GetPersistentDataPathApplicationSpecific()), Path("sandbox/Documents"));
    EXPECT_TRUE(IsDirectoryCreated(core::string_ref(Path("sandbox/Documents").c_str()))) << "made with its parents";
    EXPECT_EQ(S(GetPersistentDataPathApplicationSpecific()), Path("sandbox/Documents")) << "an existing folder as it is";

    foundation::SetSandboxRoot("");
    EXPECT_EQ(S(GetPersistentDataPathApplicationSpecific()), "");
    // A plain file stands where the sandbox root should be, so no folder can be made below it, and
    // the getter answers with an empty string instead of a path that can't be used.
    Write("blocker", "a file where the sandbox should be");
    foundation::SetSandboxRoot(Path("blocker").c_str());
    {
        ConsoleCapture quiet;
        EXPECT_EQ(S(GetPersistentDataPathApplicationSpecific()), "") << "a folder that cannot be made";
    }
    ZeltoSetDataBundleDirWithBundleId("com.example.none");
    // The main bundle path is set again and the answer is still empty, so the bundle that was
    // named takes precedence and there is no falling back to the main one.
    foundation::SetMainBundlePath(Path("App.app").c_str());
    EXPECT_EQ(S(fs.GetApplicationPath()), "") << "the host names a bundle it does not have";
}
} // namespace LocalFileSystemTestsFile
