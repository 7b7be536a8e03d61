#include "Runtime/File/AsyncReadManager.h"
#include "Runtime/File/OpenFileCache.h"
#include "Runtime/Threads/Semaphore.h"
#include "Runtime/VirtualFileSystem/Tests/FileSystemTestFixture.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>
#include <unistd.h>

// Its own namespace: test files share translation units in unity builds.
namespace AsyncReadManagerTestsFile
{

namespace
{
    class AsyncReadTest : public FileSystemTest
    {
    protected:
        void SetUp() override
        {
            FileSystemTest::SetUp();
            InitializeAsyncReadManager();
        }
        void TearDown() override
        {
            CleanupAsyncReadManager();
            FileSystemTest::TearDown();
        }

        core::string P(const std::string& name) const { return core::string(Path(name).c_str()); }

        // Points a command at a range of a file under the root.
        void Aim(AsyncReadCommand& command, const std::string& name, void* buffer, uint64_t offset, uint64_t size) const
        {
            command.fileName = P(name);
            command.buffer = buffer;
            command.offset = offset;
            command.size = size;
        }

        // Waits until a queued command leaves "in progress".
        static int32_t WaitFor(const AsyncReadCommand& command)
        {
            for (int i = 0; i < 5000 && command.status.load() == AsyncReadCommand::kInProgress; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return command.status.load();
        }
    };

    // A callback that holds the reading thread until released, and records
    // the order in which commands complete.
    struct Gate
    {
        Semaphore entered;
        Semaphore release;
        std::mutex mutex;
        std::vector<std::string> order;
    };

    void HoldThread(AsyncReadCommand* command, AsyncReadCommand::Status status)
    {
        Gate* gate = static_cast<Gate*>(command->userData);
        gate->entered.Signal();
        gate->release.WaitForSignal();
        command->status.store(status);
    }

    void Record(AsyncReadCommand* command, AsyncReadCommand::Status status)
    {
        Gate* gate = static_cast<Gate*>(command->userData);
        {
            std::lock_guard<std::mutex> lock(gate->mutex);
            gate->order.push_back(std::string(static_cast<const char*>(command->buffer), size_t(command->size)));
        }
        command->status.store(status);
    }
}

TEST_F(AsyncReadTest, ElevenFilesThroughOneCacheCloseTheOneUsedLongestAgo)
{
    OpenFileCache cache;
    for (int i = 0; i <= 10; ++i)
        Write("f" + std::to_string(i), "old" + std::to_string(i));
    for (int i = 0; i < 10; ++i)
        ASSERT_NE(cache.OpenCached(P("f" + std::to_string(i))), nullptr);
    ASSERT_NE(cache.OpenCached(P("f0")), nullptr);  // f1 is now the one used longest ago
    ASSERT_NE(cache.OpenCached(P("f10")), nullptr);
    EXPECT_EQ(cache.OpenCount(), 10);

    // Replace f0 and f1 on disk: a file still open keeps reading the old
    // bytes, a file opened again reads the new ones.
    for (const char* name : { "f0", "f1" })
    {
        ::unlink(Path(name).c_str());
        Write(name, "new!");
    }
    char buffer[4];
    EXPECT_EQ(cache.OpenCached(P("f0"))->Read(0, buffer, 4), 4u);
    EXPECT_EQ(std::string(buffer, 3), "old") << "f0 stayed open";
    EXPECT_EQ(cache.OpenCached(P("f1"))->Read(0, buffer, 4), 4u);
    EXPECT_EQ(std::string(buffer, 4), "new!") << "f1 was closed and opened again";
}

TEST_F(AsyncReadTest, MissingFileIsLoggedAndItsSlotFreed)
{
    OpenFileCache cache;
    Write("present", "x");
    ASSERT_NE(cache.OpenCached(P("present")), nullptr);
    ConsoleCapture log;
    EXPECT_EQ(cache.OpenCached(P("missing")), nullptr);
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_NE(log.Lines()[0].find("Could not open file " + Path("missing") + " for read"), std::string::npos);
    EXPECT_EQ(cache.OpenCount(), 1);
    EXPECT_EQ(cache.OpenCached(core::string()), nullptr);
}

TEST_F(AsyncReadTest, QueuedReadsCompleteWithTheirStatus)
{
    Write("data", "0123456789");
    char single[4] = {};
    AsyncReadCommand read;
    Aim(read, "data", single, 3, 4);
    AsyncReadRequest(&read);
    EXPECT_EQ(WaitFor(read), AsyncReadCommand::kCompleted);
    EXPECT_EQ(std::string(single, 4), "3456");

    char a[2] = { 'x', 'x' }, b[4] = { 'x', 'x', 'x', 'x' }, c[2] = { 'x', 'x' };
    ReadCommand ranges[3] = { { a, 0, 2 }, { b, 8, 4 }, { c, 4, 2 } };
    AsyncReadCommand list;
    list.fileName = P("data");
    list.readList = ranges;
    list.readCount = 3;
    AsyncReadRequest(&list);
    EXPECT_EQ(WaitFor(list), AsyncReadCommand::kFailed) << "the second range runs past the end";
    EXPECT_EQ(std::string(a, 2), "01");
    EXPECT_EQ(std::string(c, 2), "xx") << "ranges after a short one are not read";

    AsyncReadCommand skipped;
    Aim(skipped, "data", single, 0, 1);
    skipped.skip = 1;
    AsyncReadRequest(&skipped);
    EXPECT_EQ(WaitFor(skipped), AsyncReadCommand::kFailed);

    ConsoleCapture log;
    AsyncReadCommand missing;
    Aim(missing, "missing", single, 0, 1);
    AsyncReadRequest(&missing);
    EXPECT_EQ(WaitFor(missing), AsyncReadCommand::kFailed);
    EXPECT_EQ(log.Lines().size(), 1u);
}

TEST_F(AsyncReadTest, HighPriorityIsServedBeforeWaitingNormalCommands)
{
    Write("data", "ABCDEFGH");
    Gate gate;
    char held[1];
    AsyncReadCommand blocker;
    Aim(blocker, "data", held, 0, 1);
    blocker.userData = &gate;
    blocker.callback = &HoldThread;
    AsyncReadRequest(&blocker);
    gate.entered.WaitForSignal();  // the reading thread is now held

    char buffers[4][2];
    AsyncReadCommand commands[4];
    for (int i = 0; i < 4; ++i)
    {
        Aim(commands[i], "data", buffers[i], uint64_t(i) * 2, 2);
        commands[i].userData = &gate;
        commands[i].callback = &Record;
        commands[i].priority = i == 3 ? 1 : 0;
        AsyncReadRequest(&commands[i]);
    }
    gate.release.Signal();
    for (AsyncReadCommand& command : commands)
        WaitFor(command);
    EXPECT_EQ(gate.order, (std::vector<std::string>{ "GH", "AB", "CD", "EF" }));
}

TEST_F(AsyncReadTest, ShutdownCompletesEveryQueuedRequestAsFailed)
{
    Write("data", "ABCDEFGH");
    Gate gate;
    char held[2];
    AsyncReadCommand blockers[2];
    for (AsyncReadCommand& blocker : blockers)
    {
        Aim(blocker, "data", held, 0, 1);
        blocker.userData = &gate;
        blocker.callback = &HoldThread;
        blocker.priority = 1;
    }
    AsyncReadRequest(&blockers[0]);
    gate.entered.WaitForSignal();

    // Six commands the reading thread takes over into its own lists (behind
    // the second blocker), then two more that stay in the incoming queue.
    char buffers[8][1];
    AsyncReadCommand commands[8];
    auto queue = [&](int i) {
        Aim(commands[i], "data", buffers[i], 0, 1);
        commands[i].priority = i % 2;
        AsyncReadRequest(&commands[i]);
        EXPECT_EQ(commands[i].status.load(), AsyncReadCommand::kInProgress);
    };
    AsyncReadRequest(&blockers[1]);
    for (int i = 0; i < 6; ++i)
        queue(i);
    gate.release.Signal();
    gate.entered.WaitForSignal();  // the thread now holds the second blocker
    queue(6);
    queue(7);

    std::thread cleanup([] { CleanupAsyncReadManager(); });
    // The gate opens only once the clean-up has taken the manager out of
    // the process (a loaded machine may start the thread late); the pause
    // after it covers the few instructions up to the quit signal.
    for (int i = 0; i < 5000 && IsAsyncReadManagerInitialized(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(IsAsyncReadManagerInitialized());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    gate.release.Signal();
    cleanup.join();
    for (AsyncReadCommand& blocker : blockers)
        EXPECT_EQ(blocker.status.load(), AsyncReadCommand::kCompleted);
    for (AsyncReadCommand& command : commands)
        EXPECT_EQ(command.status.load(), AsyncReadCommand::kFailed) << "completed, as failed, not left waiting";

    AsyncReadCommand late;
    Aim(late, "data", held, 0, 1);
    AsyncReadRequest(&late);
    EXPECT_EQ(late.status.load(), AsyncReadCommand::kFailed) << "without a manager nothing waits";
}

// Requests from other threads while the manager is cleaned up and made
// again: each completes (read, or failed once no manager takes it), none is
// left waiting in a manager that is gone, and none touches a freed manager.
TEST_F(AsyncReadTest, RequestsRacingCleanupAllCompleteAndNeverUseAFreedManager)
{
    Write("data", "ABCDEFGH");
    std::atomic<bool> stop{false};
    std::atomic<int> stuck{0};
    std::atomic<int> requests{0};
    auto worker = [&](bool synchronous) {
        char buffer[4];
        while (!stop.load())
        {
            auto command = std::make_unique<AsyncReadCommand>();
            Aim(*command, "data", buffer, 2, 4);
            if (synchronous)
                SyncReadRequest(command.get());
            else
                AsyncReadRequest(command.get());
            ++requests;
            // A command the manager took is completed by its thread or by
            // the clean-up; one it refused is failed at once.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (command->status.load() == AsyncReadCommand::kInProgress && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            if (command->status.load() == AsyncReadCommand::kInProgress)
            {
                ++stuck;
                command.release();  // still queued somewhere: never freed
                return;
            }
        }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back(worker, i % 2 == 1);
    for (int cycle = 0; cycle < 200 && stuck.load() == 0; ++cycle)
    {
        CleanupAsyncReadManager();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        InitializeAsyncReadManager();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    stop = true;
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(0, stuck.load());
    EXPECT_GT(requests.load(), 0);
}

TEST_F(AsyncReadTest, ForceCloseMakesTheNextRequestOpenTheFileAgain)
{
    Write("data", "old!");
    char buffer[4];
    AsyncReadCommand command;
    Aim(command, "data", buffer, 0, 4);
    SyncReadRequest(&command);
    ASSERT_EQ(command.status.load(), AsyncReadCommand::kCompleted);
    ::unlink(Path("data").c_str());
    Write("data", "new!");
    SyncReadRequest(&command);
    EXPECT_EQ(std::string(buffer, 4), "old!") << "still the cached file";
    AsyncReadForceCloseFile(P("data"));
    SyncReadRequest(&command);
    EXPECT_EQ(std::string(buffer, 4), "new!");

    command.size = 5;
    SyncReadRequest(&command);
    EXPECT_EQ(command.status.load(), AsyncReadCommand::kFailed) << "a short read fails";
}

TEST_F(AsyncReadTest, SynchronousReadsFromTwoThreadsShareTheSecondCache)
{
    std::string a(4096, 'a'), b(4096, 'b');
    Write("a", a);
    Write("b", b);
    std::atomic<int> wrong{0};
    auto reader = [&](const std::string& name, char expected) {
        std::vector<char> buffer(512);
        for (int i = 0; i < 300; ++i)
        {
            AsyncReadCommand command;
            command.fileName = P(name);
            command.buffer = buffer.data();
            command.offset = uint64_t(i % 7) * 512;
            command.size = 512;
            SyncReadRequest(&command);
            if (command.status.load() != AsyncReadCommand::kCompleted || buffer[0] != expected || buffer[511] != expected)
                wrong.fetch_add(1);
        }
    };
    std::thread first(reader, "a", 'a');
    std::thread second(reader, "b", 'b');
    first.join();
    second.join();
    EXPECT_EQ(wrong.load(), 0);
}
} // namespace AsyncReadManagerTestsFile
