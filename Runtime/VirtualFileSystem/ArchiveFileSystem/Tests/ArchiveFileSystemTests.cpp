/*
 * Packs files with known bytes into archives, mounts them and compares what the archive file
 * system reports and reads with the packed input. The fixture writes one archive into a temporary
 * folder and mounts it under a Data/ path beside it, so a test can name a file by mount point, by
 * the archive's folder or by its local path. Tests reach most calls through Entry, which binds a
 * path before use and closes an open handle when it goes out of scope. A separate parameterised
 * test mounts through the global file system instead and reads from two threads for each block
 * layout.
 */
#include "Runtime/VirtualFileSystem/ArchiveFileSystem/ArchiveFileSystem.h"
#include "Runtime/VirtualFileSystem/ArchiveFileSystem/ArchiveStorageReader.h"
#include "Runtime/VirtualFileSystem/ArchiveFileSystem/Tests/ArchiveTestFiles.h"
#include "Runtime/VirtualFileSystem/ArchiveFileSystem/Tests/LegacyArchiveBuilders.h"
#include "Runtime/VirtualFileSystem/Tests/ConsoleCapture.h"
#include "Runtime/VirtualFileSystem/File.h"
#include "Runtime/VirtualFileSystem/IFile.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <random>
#include <set>
#include <thread>

// Its own namespace: test files share translation units in unity builds.
namespace ArchiveFileSystemTestsFile
{

using namespace archivetest;
using namespace ArchiveStorageHeader;

namespace
{
    // One path's entry, bound to the archive file system.
    struct Entry
    {
        // The path has to be copied before InitializeFileEntry runs, since that call gets nothing
        // but data to work out which file is meant.
        Entry(ArchiveFileSystem& fs, const std::string& path) : fs(fs)
        {
            EXPECT_TRUE(CopyFileEntryPath(data.path, path.c_str()));
            fs.InitializeFileEntry(data);
        }
        // A test that takes fileHandle over sets it to null first, and then nothing is closed
        // here. Otherwise fs must still exist at this point, because Close goes through the
        // reference.
        ~Entry() { if (data.fileHandle != nullptr) fs.Close(data); }
        ArchiveFileSystem& fs;
        FileEntryData data;
    };

    // The set drops order and repeats, so a test that cares about duplicates has to look at the
    // list's own size as well.
    std::set<std::string> Listed(const FileEntryInfoArray& list)
    {
        std::set<std::string> names;
        for (size_t i = 0; i < list.size(); ++i)
            names.insert(list[i].path);
        return names;
    }
}

class ArchiveFileSystemTest : public WithFileSystem<>
{
protected:
    void SetUp() override
    {
        WithFileSystem<>::SetUp();
        // Tests pick entries by index (0 is globalgamemanagers, 1 is level0, 3 is dir/a.txt), so a
        // new entry belongs at the end. The names dir-x and dir2 sort on either side of dir/ ('-'
        // is below '/', '2' is above), which exposes a directory range that is too wide.
        m_Files = {
            { "globalgamemanagers", Compressible(120000, 1), kNodeSerializedFile },
            { "level0", Compressible(100, 2), kNodeSerializedFile },
            { "dir", {}, kNodeDirectory },
            { "dir/a.txt", Compressible(3000, 3), 0 },
            { "dir/sub", {}, kNodeDirectory },
            { "dir/sub/b.tmp", Compressible(10, 4), 0 },
            { "dir-x", Compressible(5, 5), 0 },
            { "dir2", {}, kNodeDirectory },
            { "dir2/.hidden", Compressible(5, 6), 0 },
        };
        ArchiveWriter::Options options;
        // 16 KiB blocks spread the 120000-byte file over at least eight blocks, since seven hold
        // 114688 bytes.
        options.blockSize = 16 * 1024;
        m_Archive = m_Folder.WriteArchive("data.zelto3d", m_Files, options);
        m_MountPoint = m_Folder.Path("Data/");
        m_Fs = ZELTO_NEW(ArchiveFileSystem, kMemFile)(kMemFile, m_MountPoint.c_str());
        ASSERT_TRUE(m_Fs->MountArchive(m_Archive.c_str(), nullptr));
    }
    void TearDown() override
    {
        ZELTO_DELETE(m_Fs, kMemFile);
        WithFileSystem<>::TearDown();
    }
    std::string Data(const std::string& name) const { return m_Folder.Path("Data/" + name); }

    TempFolder m_Folder;
    std::vector<ArchiveWriter::File> m_Files;
    std::string m_Archive;
    std::string m_MountPoint;
    ArchiveFileSystem* m_Fs = nullptr;
};

TEST_F(ArchiveFileSystemTest, ExistsAndIsDirResolveMountPointFolderAndLocalPaths)
{
    struct Case { std::string path; bool exists; bool isDir; };
    // A trailing slash makes even an existing directory unknown to Exists and IsDir, whereas
    // Enumerate takes both dir and dir/.
    const Case cases[] = {
        { Data("level0"), true, false },
        { "level0", true, false },
        { Data("level1"), false, false },
        { Data("dir"), true, true },
        { Data("dir/sub/b.tmp"), true, false },
        { Data("Level0"), false, false },          // case-sensitive
        { m_Folder.Path("level0"), true, false },  // the archive's own folder
        { Data("dir/"), false, false },
    };
    for (const Case& c : cases)
    {
        Entry e(*m_Fs, c.path);
        EXPECT_EQ(m_Fs->Exists(e.data), c.exists) << c.path;
        EXPECT_EQ(m_Fs->IsDir(e.data), c.isDir) << c.path;
    }
    // CanHandle judges by location alone: no file x exists, yet the path is accepted under the
    // mount point and in the archive's folder.
    EXPECT_TRUE(m_Fs->CanHandle(Data("x").c_str()));
    EXPECT_TRUE(m_Fs->CanHandle(m_Folder.Path("x").c_str()));
    EXPECT_FALSE(m_Fs->CanHandle("/elsewhere/x"));
    Entry e(*m_Fs, Data("level0"));
    EXPECT_EQ(m_Fs->Size(e.data), 100u);
    EXPECT_EQ(m_Fs->LastModified(e.data).ticks, 0);
}

TEST_F(ArchiveFileSystemTest, FilesAreReadOnly)
{
    // A refused open must leave the entry fit for use: the same entry is then opened for reading.
    Entry w(*m_Fs, Data("level0"));
    EXPECT_FALSE(m_Fs->Open(w.data, kFilePermissionWrite, kFileAutoBehaviorNone));
    EXPECT_FALSE(m_Fs->Open(w.data, kFilePermissionReadWrite, kFileAutoBehaviorNone));
    ASSERT_TRUE(m_Fs->Open(w.data, kFilePermissionRead, kFileAutoBehaviorNone));
    uint64_t written = 7;
    EXPECT_FALSE(m_Fs->Write(w.data, 3, "abc", &written));
    EXPECT_FALSE(m_Fs->Delete(w.data, false));
    EXPECT_FALSE(m_Fs->SetReadOnly(w.data, true));
    // The error is read once, after three refused calls, so the value checked is the one in place
    // after SetReadOnly.
    EXPECT_EQ(w.data.lastError, kFileSystemErrorNotSupported);
    Entry missing(*m_Fs, Data("nothing"));
    EXPECT_FALSE(m_Fs->Open(missing.data, kFilePermissionRead, kFileAutoBehaviorNone));
}

TEST_F(ArchiveFileSystemTest, SeekAndReadEdges)
{
    Entry e(*m_Fs, Data("level0"));  // 100 bytes
    ASSERT_TRUE(m_Fs->Open(e.data, kFilePermissionRead, kFileAutoBehaviorNone));
    // The loop first seeks to from, then applies offset. A refused seek must leave the position
    // where it was: from 10, an offset of -11 would give -1, so the position stays 10.
    struct SeekCase { int64_t from; int64_t offset; FileOrigin origin; bool ok; uint64_t position; };
    // For a 100-byte file the last position Seek accepts is 99. From the end, a positive offset
    // counts backwards: 4 gives 100 - 4 = 96, while 0 would give 100 and is refused.
    const SeekCase seeks[] = {
        { 0, 100, kFileOriginBegin, false, 0 },
        { 0, 99, kFileOriginBegin, true, 99 },
        { 10, 4, kFileOriginCurrent, true, 14 },
        { 10, -11, kFileOriginCurrent, false, 10 },
        { 0, 4, kFileOriginEnd, true, 96 },
        { 0, 0, kFileOriginEnd, false, 0 },
        { 0, 1, FileOrigin(9), false, 0 },
    };
    for (const SeekCase& s : seeks)
    {
        ASSERT_TRUE(m_Fs->Seek(e.data, s.from, kFileOriginBegin));
        EXPECT_EQ(m_Fs->Seek(e.data, s.offset, s.origin), s.ok) << s.offset;
        EXPECT_EQ(m_Fs->Position(e.data), s.position) << s.offset;
    }
    struct ReadCase { uint64_t at; uint64_t size; bool ok; uint64_t got; };
    // Read is more lenient than Seek at the end: offset 100 succeeds with 0 bytes, and only 101
    // fails. A read that crosses the end is shortened, so 50 bytes asked for at 90 give 10.
    const ReadCase reads[] = { { 90, 50, true, 10 }, { 101, 5, false, 0 }, { 100, 5, true, 0 }, { 0, 100, true, 100 } };
    for (const ReadCase& r : reads)
    {
        uint8_t buffer[128];
        // Starts at a value that no case expects, which shows that Read sets it, even to 0 when it
        // fails.
        uint64_t got = 99;
        EXPECT_EQ(m_Fs->Read(e.data, r.at, r.size, buffer, &got), r.ok) << r.at;
        EXPECT_EQ(got, r.got) << r.at;
        if (r.got > 0)
        {
            EXPECT_TRUE(std::equal(buffer, buffer + r.got, m_Files[1].bytes.begin() + r.at));
        }
    }
    // The implicit-position form continues where the last read ended.
    ASSERT_TRUE(m_Fs->Seek(e.data, 40, kFileOriginBegin));
    uint8_t buffer[10];
    uint64_t got = 0;
    ASSERT_TRUE(m_Fs->Read(e.data, 10, buffer, &got));
    EXPECT_EQ(m_Fs->Position(e.data), 50u);
    EXPECT_TRUE(std::equal(buffer, buffer + 10, m_Files[1].bytes.begin() + 40));
}

TEST_F(ArchiveFileSystemTest, EnumerateListsADirectoryRangeOnly)
{
    // The names also fix the form of the result: a local path gives local names, while a path
    // under the mount point gives names in the archive's own folder, without Data/.
    struct Case { std::string path; bool recursive; uint32_t flags; bool ok; std::set<std::string> names; };
    const std::string root = m_Folder.Path("");
    // Skipping visible directories hides dir/sub from the list but still descends into it, so
    // dir/sub/b.tmp appears. A path that names a file succeeds with an empty list; an unknown path
    // fails.
    const Case cases[] = {
        { "dir", false, 0, true, { "dir/a.txt", "dir/sub" } },
        { "dir/", true, 0, true, { "dir/a.txt", "dir/sub", "dir/sub/b.tmp" } },
        { "dir", true, kFileEnumerationSkipTempFiles, true, { "dir/a.txt", "dir/sub" } },
        { "dir", true, kFileEnumerationSkipVisibleDirectories, true, { "dir/a.txt", "dir/sub/b.tmp" } },
        { "dir", true, kFileEnumerationSkipVisibleFiles, true, { "dir/sub" } },
        { "dir2", false, kFileEnumerationSkipIgnoredNames, true, {} },
        { "dir2", false, 0, true, { "dir2/.hidden" } },
        { "nowhere", false, 0, false, {} },
        { "level0", false, 0, true, {} },
        { "", false, 0, true, { "globalgamemanagers", "level0", "dir", "dir-x", "dir2" } },
        { Data("dir/sub"), false, 0, true, { root + "dir/sub/b.tmp" } },
    };
    for (const Case& c : cases)
    {
        FileEntryInfoArray list;
        EXPECT_EQ(m_Fs->Enumerate(c.path.c_str(), &list, c.recursive, nullptr, FileEnumerationFlag(c.flags)), c.ok) << c.path;
        EXPECT_EQ(Listed(list), c.names) << c.path << " flags " << c.flags;
    }
    FileEntryInfoArray all;
    ASSERT_TRUE(m_Fs->Enumerate("", &all, true, nullptr, kFileEnumerationNone));
    // Nine nodes were packed, so nine entries are expected. The array's size reveals a repeated
    // entry that the set in Listed would hide.
    EXPECT_EQ(all.size(), m_Files.size());
}

TEST_F(ArchiveFileSystemTest, LaterMountOwnsASharedPathAndAPathMountsOnce)
{
    // 50 bytes against 100 in the first archive, so Size alone tells which archive answers.
    const std::vector<ArchiveWriter::File> other = { { "level0", Compressible(50, 77), 0 } };
    ArchiveWriter::Options options;
    options.blockCompression = 1;
    const std::string second = m_Folder.WriteArchive("patch.zelto3d", other, options);
    EXPECT_FALSE(m_Fs->MountArchive(m_Archive.c_str(), nullptr));
    ASSERT_TRUE(m_Fs->MountArchive(second.c_str(), nullptr));
    Entry e(*m_Fs, Data("level0"));
    EXPECT_EQ(m_Fs->Size(e.data), 50u);
    ASSERT_TRUE(m_Fs->Open(e.data, kFilePermissionRead, kFileAutoBehaviorNone));
    std::vector<uint8_t> bytes(50);
    uint64_t got = 0;
    ASSERT_TRUE(m_Fs->Read(e.data, 0, 50, bytes.data(), &got));
    EXPECT_TRUE(bytes == other[0].bytes);
    // The second archive lacks this path, so the first must still serve it: a later mount takes
    // over the shared path and leaves the others alone.
    Entry g(*m_Fs, Data("globalgamemanagers"));
    EXPECT_TRUE(m_Fs->Exists(g.data));
}

TEST_F(ArchiveFileSystemTest, MountFailuresLeaveNoTrace)
{
    // This archive is well formed, so the mount gets past the header and fails on the directory,
    // not on damaged bytes.
    legacyarchive::WebHeader web;
    web.signature = "ZeltoWeb";
    const std::vector<uint8_t> stream = legacyarchive::WebDirectoryAndData({ { "webfile", 0, 10 } }, Compressible(10));
    m_Folder.WriteBytes("web.zelto3d", legacyarchive::BuildWebOrRaw(web, stream));
    m_Folder.WriteBytes("junk.zelto3d", Noise(300, 5));
    struct Case { std::string path; const char* message; };
    const Case cases[] = {
        // An archive whose directory is not in its header would serve nothing.
        { m_Folder.Path("web.zelto3d"), "Unable to read directory from archive file: " },
        { m_Folder.Path("junk.zelto3d"), "Unable to read header from archive file: " },
        { m_Folder.Path("missing.zelto3d"), "Unable to open archive file: " },
    };
    for (const Case& c : cases)
    {
        // A new capture for each case keeps messages of the case before out of the one-line count.
        ConsoleCapture console;
        EXPECT_FALSE(m_Fs->MountArchive(c.path.c_str(), nullptr)) << c.path;
        ASSERT_EQ(console.Lines().size(), 1u) << c.path;
        EXPECT_NE(console.Lines()[0].find(c.message + c.path), std::string::npos) << console.Lines()[0];
    }
    Entry e(*m_Fs, Data("webfile"));
    EXPECT_FALSE(m_Fs->Exists(e.data));
    FileEntryInfoArray all;
    ASSERT_TRUE(m_Fs->Enumerate("", &all, true, nullptr, kFileEnumerationNone));
    EXPECT_EQ(all.size(), m_Files.size());
}

TEST_F(ArchiveFileSystemTest, PrefixIsPartOfTheKeysAndNeverStripped)
{
    const std::string second = m_Folder.WriteArchive("extra.zelto3d", { { "x.bin", Compressible(9), 0 } }, ArchiveWriter::Options());
    // The prefix is joined to the node path as it stands, slash included: extra/ and x.bin give
    // the key extra/x.bin.
    ASSERT_TRUE(m_Fs->MountArchive(second.c_str(), "extra/"));
    Entry bare(*m_Fs, Data("x.bin"));
    EXPECT_FALSE(m_Fs->Exists(bare.data));
    Entry prefixed(*m_Fs, Data("extra/x.bin"));
    EXPECT_TRUE(m_Fs->Exists(prefixed.data));
}

TEST_F(ArchiveFileSystemTest, ArchiveFileIsOpenExactlyWhileAFileInsideIsOpen)
{
    // Mounting leaves the archive file closed; the first open reopens it and
    // the last close closes it and empties the cache.
    Entry a(*m_Fs, Data("globalgamemanagers"));
    Entry b(*m_Fs, Data("dir/a.txt"));
    ASSERT_TRUE(m_Fs->Open(a.data, kFilePermissionRead, kFileAutoBehaviorNone));
    ASSERT_TRUE(m_Fs->Open(b.data, kFilePermissionRead, kFileAutoBehaviorNone));
    uint8_t buffer[100];
    uint64_t got = 0;
    ASSERT_TRUE(m_Fs->Read(a.data, 5, 100, buffer, &got));
    // b still needs the archive file, so closing a must not close it; the read of b that follows
    // proves this.
    ASSERT_TRUE(m_Fs->Close(a.data));
    ASSERT_TRUE(m_Fs->Read(b.data, 0, 100, buffer, &got));
    EXPECT_TRUE(std::equal(buffer, buffer + 100, m_Files[3].bytes.begin()));
    ASSERT_TRUE(m_Fs->Close(b.data));
    // The first close used up the handle, so a second one reports failure.
    EXPECT_FALSE(m_Fs->Close(b.data));
    // The archive can be deleted from under a closed mount; opening then
    // fails with "could not open".
    ASSERT_EQ(std::remove(m_Archive.c_str()), 0);
    {
        ConsoleCapture console;
        // The same entry opened before, so the failure shows that the archive is opened by its
        // path again and not held since the mount.
        EXPECT_FALSE(m_Fs->Open(a.data, kFilePermissionRead, kFileAutoBehaviorNone));
        EXPECT_EQ(a.data.lastError, kFileSystemErrorFailure);
        ASSERT_EQ(console.Lines().size(), 1u);
    }
}

TEST_F(ArchiveFileSystemTest, AnOpenFileKeepsItsReaderAliveAfterTheFileSystemGoes)
{
    // On the heap so that it can be destroyed before the file system that its destructor refers
    // to.
    Entry* e = new Entry(*m_Fs, Data("globalgamemanagers"));
    ASSERT_TRUE(m_Fs->Open(e->data, kFilePermissionRead, kFileAutoBehaviorNone));
    IFile* file = static_cast<IFile*>(e->data.fileHandle);
    // Taking the handle out stops the destructor from closing it. From here the test owns file and
    // deletes it at the end.
    e->data.fileHandle = nullptr;
    delete e;
    ZELTO_DELETE(m_Fs, kMemFile);
    std::vector<uint8_t> bytes(1000);
    uint64_t got = 0;
    ASSERT_TRUE(file->Read(uint64_t(50000), uint64_t(1000), bytes.data(), &got));
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), m_Files[0].bytes.begin() + 50000));
    ZELTO_DELETE(file, kMemFile);
}

class ArchiveFileSystemLayouts : public WithFileSystem<::testing::TestWithParam<BlockLayout>> {};

TEST_P(ArchiveFileSystemLayouts, FilesReadThroughTheFileSystemMatchTheirBytesFromTwoThreads)
{
    TempFolder folder;
    std::vector<ArchiveWriter::File> files;
    // Files 2 and 5 are noise (88000 and 115000 bytes) and the other four compress, so one archive
    // mixes blocks that shrink with blocks that hardly can.
    for (int i = 0; i < 6; ++i)
        files.push_back({ "file" + std::to_string(i), (i % 3 == 2) ? Noise(70000 + 9000 * i, i) : Compressible(90000 + 31000 * i, i), 0 });
    const std::string archive = folder.WriteArchive("data.zelto3d", files, OptionsFor(GetParam()));
    // Installed as the data folder's archive, the way the engine boots.
    FileSystemHandlerFactories factories;
    factories.createArchiveHandler = &CreateArchiveFileSystemHandler;
    FileSystem::SetHandlerFactories(factories);
    const core::string dataFolder(folder.Path("Data").c_str());
    const bool mounted = GetFileSystem()->MountDataFolderFileSystem(dataFolder, core::string(archive.c_str()));
    // The factories are global, so they are reset before the mount result is checked. A failed
    // ASSERT returns at once and would leave them set for later tests.
    FileSystem::SetHandlerFactories(FileSystemHandlerFactories());
    ASSERT_TRUE(mounted);

    // An ASSERT in here returns from the lambda only, so a failure ends one worker and the join
    // below is still reached.
    auto worker = [&](uint32_t seed) {
        std::mt19937 rng(seed);
        for (size_t i = 0; i < files.size(); ++i)
        {
            // Seeds 5 and 2 give the orders 5, 0, 1, 2, 3, 4 and 2, 3, 4, 5, 0, 1, so both workers
            // visit each file but start in different parts of the shared archive.
            const ArchiveWriter::File& f = files[(i + seed) % files.size()];
            File file;
            ASSERT_TRUE(file.Open(core::string(folder.Path("Data/" + f.path).c_str()), kFilePermissionRead)) << f.path;
            ASSERT_EQ(file.GetFileLength(), f.bytes.size());
            // Sequential in odd pieces.
            std::vector<uint8_t> whole(f.bytes.size());
            for (uint64_t at = 0; at < whole.size();)
            {
                // The request is not shortened near the end, so Read has to stop there itself: for
                // 90000 bytes, 14 reads reach 84098 and the 15th returns 5902.
                const uint64_t n = file.Read(whole.data() + at, 6007);
                // A read of zero bytes would leave at unchanged and loop forever, so it ends the
                // worker.
                ASSERT_GT(n, 0u) << f.path << " at " << at;
                at += n;
            }
            ASSERT_TRUE(whole == f.bytes) << f.path;
            // Random ranges.
            for (int r = 0; r < 20; ++r)
            {
                const uint64_t at = rng() % f.bytes.size();
                // 1 to 40000 bytes, so a range is never empty. It may run past the end of the
                // file, where the minimum below gives the shorter count expected.
                std::vector<uint8_t> part(1 + rng() % 40000);
                const uint64_t n = file.Read(at, part.data(), part.size());
                ASSERT_EQ(n, std::min<uint64_t>(part.size(), f.bytes.size() - at));
                ASSERT_TRUE(std::equal(part.begin(), part.begin() + n, f.bytes.begin() + at)) << f.path << " at " << at;
            }
        }
    };
    std::thread other(worker, 5u);
    worker(2u);
    // files and folder are captured by reference, so the thread has to finish before they are
    // destroyed.
    other.join();
}

// gtest needs a unique name for each case, so two layouts must not share one.
INSTANTIATE_TEST_SUITE_P(Blocks, ArchiveFileSystemLayouts, ::testing::ValuesIn(Layouts()),
                         [](const ::testing::TestParamInfo<BlockLayout>& info) { return std::string(info.param.name); });
} // namespace ArchiveFileSystemTestsFile
