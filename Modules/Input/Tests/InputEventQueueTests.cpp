#include "Modules/Input/InputSystemState.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace InputEventQueueTestsFile
{

namespace InputEventQueueTests
{
    // An event record of `size` bytes (header included) in a buffer of
    // `capacity` bytes, the payload bytes numbered from 1.
    std::vector<uint8_t> MakeEvent(uint32_t type, uint32_t size, size_t capacity, uint16_t device = 3, double time = 1.5)
    {
        std::vector<uint8_t> bytes(capacity, 0);
        InputEventData header;
        header.Init(type, uint16_t(size), device, time);
        std::memcpy(bytes.data(), &header, std::min(sizeof(header), capacity));
        for (size_t i = sizeof(header); i < capacity; ++i)
            bytes[i] = uint8_t(i * 7 + 1);
        return bytes;
    }

    struct Drained
    {
        std::vector<std::vector<uint8_t> > events;
    };
    void Collect(const InputEventData& event, void* userData)
    {
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&event);
        static_cast<Drained*>(userData)->events.emplace_back(bytes, bytes + event.sizeInBytes);
    }

    InputEventData HeaderOf(const std::vector<uint8_t>& bytes)
    {
        InputEventData header;
        std::memcpy(&header, bytes.data(), sizeof(header));
        return header;
    }
    template<class T>
    T ReadAt(const std::vector<uint8_t>& bytes, size_t offset)
    {
        T value;
        std::memcpy(&value, bytes.data() + offset, sizeof(T));
        return value;
    }

    struct SizeCase
    {
        const char* name;
        uint32_t type;
        uint32_t sizeField;
        size_t capacity;
        bool accepted;
        uint32_t eventsQueued;
    };
}

TEST(InputEventQueue, SizeChecksTable)
{
    using namespace InputEventQueueTests;
    const SizeCase cases[] = {
        {"record smaller than the header", kInputEventText, 24, 19, false, 0},
        {"size field below the header", kInputEventText, 19, 64, false, 0},
        {"size field of 7", kInputEventText, 7, 64, false, 0},
        {"header alone", kInputEventDeviceRemoved, 20, 20, true, 1},
        {"size field beyond the record", kInputEventState, 200, 100, false, 0},
        {"exactly 1024 bytes", kInputEventText, 1024, 1024, true, 1},
        {"1025 bytes of another type", kInputEventText, 1025, 1025, false, 0},
        {"1025 bytes of state", kInputEventState, 1025, 1025, true, 2},
        {"large state beyond the record", kInputEventState, 3000, 2000, false, 0},
    };
    for (const SizeCase& c : cases)
    {
        InputSystemState state;
        std::vector<uint8_t> record = MakeEvent(c.type, c.sizeField, c.capacity);
        const uint64_t idBefore = state.events.PeekNextEventId();
        EXPECT_EQ(c.accepted, state.events.QueueEvent(record.data(), record.size())) << c.name;
        EXPECT_EQ(c.eventsQueued, state.events.GetMainThreadEventCount()) << c.name;
        EXPECT_EQ(idBefore + c.eventsQueued, state.events.PeekNextEventId()) << c.name << ": refused events take no id";
    }
}

TEST(InputEventQueue, EventIdWrittenIntoTheCallersRecordAndCopyIsByteExact)
{
    using namespace InputEventQueueTests;
    InputSystemState state;
    std::vector<uint8_t> first = MakeEvent(kInputEventState, 60, 60);
    std::vector<uint8_t> second = MakeEvent(kInputEventText, 24, 24);
    ASSERT_TRUE(state.events.QueueEvent(first.data(), first.size()));
    ASSERT_TRUE(state.events.QueueEvent(second.data(), second.size()));
    EXPECT_EQ(1u, HeaderOf(first).eventId);
    EXPECT_EQ(2u, HeaderOf(second).eventId);

    Drained drained;
    EXPECT_EQ(2u, state.events.DrainEvents(&Collect, &drained));
    ASSERT_EQ(2u, drained.events.size());
    EXPECT_EQ(first, drained.events[0]);
    EXPECT_EQ(second, drained.events[1]);
    EXPECT_EQ(0u, state.events.GetMainThreadEventCount());
    EXPECT_EQ(0u, state.events.GetMainThreadWritePosition());
}

TEST(InputEventQueue, LargeStateEventBecomesDeltaPieces)
{
    using namespace InputEventQueueTests;
    InputSystemState state;
    std::vector<uint8_t> record = MakeEvent(kInputEventState, 1025, 1025, 9, 4.25);
    const uint32_t format = InputFourCC('T', 'E', 'S', 'T');
    std::memcpy(record.data() + 20, &format, 4);
    ASSERT_TRUE(state.events.QueueEvent(record.data(), record.size()));
    EXPECT_EQ(0u, HeaderOf(record).eventId) << "the large event itself gets no id";

    Drained drained;
    ASSERT_EQ(2u, state.events.DrainEvents(&Collect, &drained));
    const uint32_t expectedSizes[] = {1024, 33};
    const uint32_t expectedOffsets[] = {0, 996};
    for (size_t i = 0; i < 2; ++i)
    {
        const std::vector<uint8_t>& piece = drained.events[i];
        const InputEventData header = HeaderOf(piece);
        EXPECT_EQ(uint32_t(kInputEventDeltaState), header.type);
        EXPECT_EQ(expectedSizes[i], header.sizeInBytes);
        EXPECT_EQ(9u, header.deviceId);
        EXPECT_EQ(4.25, header.time);
        EXPECT_EQ(uint32_t(i + 1), header.eventId);
        EXPECT_EQ(format, ReadAt<uint32_t>(piece, 20));
        EXPECT_EQ(expectedOffsets[i], ReadAt<uint32_t>(piece, 24));
        EXPECT_EQ(0, std::memcmp(piece.data() + 28, record.data() + 24 + expectedOffsets[i], header.sizeInBytes - 28));
    }
}

TEST(InputEventQueue, MainThreadEventsStartAtFourByteAlignedPositions)
{
    using namespace InputEventQueueTests;
    InputSystemState state;
    std::vector<uint8_t> odd = MakeEvent(kInputEventText, 22, 22);
    std::vector<uint8_t> next = MakeEvent(kInputEventText, 24, 24);
    ASSERT_TRUE(state.events.QueueEvent(odd.data(), odd.size()));
    EXPECT_EQ(22u, state.events.GetMainThreadWritePosition());
    ASSERT_TRUE(state.events.QueueEvent(next.data(), next.size()));
    EXPECT_EQ(48u, state.events.GetMainThreadWritePosition());
    EXPECT_EQ(0, std::memcmp(state.events.GetMainThreadBuffer() + 24, next.data(), 24));
}

TEST(InputEventQueue, MainThreadBufferGrowsInSteps_AndIsBounded)
{
    using namespace InputEventQueueTests;
    InputSystemState state;
    EXPECT_EQ(8192u, state.events.GetMainThreadUsableSize());
    std::vector<uint8_t> event = MakeEvent(kInputEventText, 1000, 1000);
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(state.events.QueueEvent(event.data(), event.size()));
    EXPECT_EQ(8192u, state.events.GetMainThreadUsableSize());
    ASSERT_TRUE(state.events.QueueEvent(event.data(), event.size()));
    EXPECT_EQ(8192u + 1024u, state.events.GetMainThreadUsableSize());

    size_t accepted = 9;
    while (state.events.QueueEvent(event.data(), event.size()))
        ASSERT_LT(++accepted, 2000u);
    EXPECT_EQ(size_t(InputEventState::kMaxMainThreadBufferSize / 1000), accepted);
    EXPECT_LE(state.events.GetMainThreadUsableSize(), size_t(InputEventState::kMaxMainThreadBufferSize));
    Drained drained;
    EXPECT_EQ(accepted, state.events.DrainEvents(&Collect, &drained));
    EXPECT_TRUE(state.events.QueueEvent(event.data(), event.size())) << "a drained buffer takes events again";
}

TEST(InputEventQueue, CrossThreadProducerGetsFalseOnceTheRingIsFull)
{
    using namespace InputEventQueueTests;
    InputSystemState state;
    size_t accepted = 0;
    std::thread producer([&] {
        std::vector<uint8_t> event = MakeEvent(kInputEventState, 1024, 1024);
        while (accepted < 100 && state.events.QueueEvent(event.data(), event.size()))
            ++accepted;
    });
    producer.join();
    // Each entry takes 1,024 bytes plus its 4-byte length.
    EXPECT_EQ(size_t(8192 / 1028), accepted);
    EXPECT_EQ(accepted, state.events.GetCrossThreadEventCount());
    EXPECT_EQ(0u, state.events.GetMainThreadEventCount());
    Drained drained;
    EXPECT_EQ(accepted, state.events.DrainEvents(&Collect, &drained));
    EXPECT_EQ(0u, state.events.GetCrossThreadEventCount());
    for (size_t i = 0; i < drained.events.size(); ++i)
        EXPECT_EQ(uint32_t(i + 1), HeaderOf(drained.events[i]).eventId);
}

// Several producers race the main-thread reader; every accepted event arrives
// once, whole, in each producer's order, with ids unique across producers.
TEST(InputEventQueue, CrossThreadStress_EveryAcceptedEventArrivesOnceInOrder)
{
    using namespace InputEventQueueTests;
    InputSystemState state;
    constexpr int kProducers = 4;
    constexpr uint32_t kEventsEach = 3000;
    std::atomic<int> finished{0};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
    {
        producers.emplace_back([&state, &finished, p] {
            for (uint32_t seq = 0; seq < kEventsEach; ++seq)
            {
                const uint32_t size = 24 + (seq % 5) * 36;
                std::vector<uint8_t> event = MakeEvent(kInputEventState, size, size, uint16_t(p + 1));
                std::memcpy(event.data() + 20, &seq, 4);
                for (uint32_t i = 24; i < size; ++i)
                    event[i] = uint8_t(seq + i);
                // The reader frees room; give up (and fail) rather than spin forever.
                const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                while (!state.events.QueueEvent(event.data(), event.size()))
                {
                    if (std::chrono::steady_clock::now() > giveUp)
                        return;
                    std::this_thread::yield();
                }
            }
            finished.fetch_add(1);
        });
    }

    std::vector<uint32_t> nextSeq(kProducers, 0);
    // A retry after a full ring takes a new id, so ids go past the count.
    std::set<uint32_t> seenIds;
    bool corrupt = false;
    struct Checker
    {
        std::vector<uint32_t>* nextSeq;
        std::set<uint32_t>* seenIds;
        bool* corrupt;
    } checker{&nextSeq, &seenIds, &corrupt};
    auto check = [](const InputEventData& event, void* userData) {
        Checker& c = *static_cast<Checker*>(userData);
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&event);
        uint32_t seq;
        std::memcpy(&seq, bytes + 20, 4);
        const int producer = event.deviceId - 1;
        bool ok = producer >= 0 && producer < kProducers && seq == (*c.nextSeq)[producer] && event.sizeInBytes == 24 + (seq % 5) * 36 &&
                  c.seenIds->insert(event.eventId).second;
        for (uint32_t i = 24; ok && i < event.sizeInBytes; ++i)
            ok = bytes[i] == uint8_t(seq + i);
        if (!ok)
        {
            *c.corrupt = true;
            return;
        }
        ++(*c.nextSeq)[producer];
    };
    size_t total = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (finished.load() < kProducers && std::chrono::steady_clock::now() < deadline)
        total += state.events.DrainEvents(check, &checker);
    for (std::thread& t : producers)
        t.join();
    total += state.events.DrainEvents(check, &checker);

    EXPECT_FALSE(corrupt);
    EXPECT_EQ(size_t(kProducers) * kEventsEach, total);
    for (int p = 0; p < kProducers; ++p)
        EXPECT_EQ(kEventsEach, nextSeq[p]) << "producer " << p;
}

TEST(InputEventQueue, TextEventIsByteExact)
{
    using namespace InputEventQueueTests;
    InputSystemState& state = GetInputSystemState();
    state.events.DrainEvents(nullptr, nullptr);
    ASSERT_TRUE(QueueTextInputEvent(kInputEventText, 7, 2.5, 0x263A));
    Drained drained;
    ASSERT_EQ(1u, state.events.DrainEvents(&Collect, &drained));
    const std::vector<uint8_t>& e = drained.events[0];
    ASSERT_EQ(24u, e.size());
    EXPECT_EQ(0, std::memcmp(e.data(), "TXET", 4)) << "TEXT with its most significant byte first";
    EXPECT_EQ(24u, ReadAt<uint16_t>(e, 4));
    EXPECT_EQ(7u, ReadAt<uint16_t>(e, 6));
    EXPECT_EQ(2.5, ReadAt<double>(e, 8));
    EXPECT_NE(0u, ReadAt<uint32_t>(e, 16));
    EXPECT_EQ(0x263Au, ReadAt<uint32_t>(e, 20));
}

namespace InputEventQueueTests
{
    class CountingDevice : public InputDeviceCallbacks
    {
    public:
        explicit CountingDevice(bool poll) : m_Poll(poll) {}
        void Poll() override { polls.fetch_add(1); }
        bool ShouldPoll() override { return m_Poll; }
        std::atomic<int> polls{0};

    private:
        bool m_Poll;
    };
}

TEST(InputDeviceRegistration, IdsCountUpAndAreNeverReused)
{
    using namespace InputEventQueueTests;
    InputSystemState state;
    CountingDevice device(false);
    InputDeviceDescriptor descriptor;
    descriptor.interfaceName = "iOS";
    descriptor.type = "Touchscreen";
    EXPECT_EQ(1, state.ReportNewDevice(descriptor, &device));
    ASSERT_EQ(1u, state.registration.GetCallbacksCount());
    state.ReportDeviceRemoved(1, 3.0);
    EXPECT_EQ(0u, state.registration.GetCallbacksCount());
    EXPECT_EQ(2, state.ReportNewDevice(descriptor, nullptr));
    EXPECT_EQ(0u, state.registration.GetCallbacksCount()) << "no callbacks, no record";
    ASSERT_EQ(2u, state.registration.GetNewDeviceCount());
    EXPECT_EQ(std::string("{\"interface\":\"iOS\",\"type\":\"Touchscreen\",\"product\":\"\",\"manufacturer\":\"\",\"serial\":\"\",\"version\":\"\"}"),
              state.registration.GetNewDevice(1).descriptorJson.c_str());

    Drained drained;
    ASSERT_EQ(1u, state.events.DrainEvents(&Collect, &drained));
    const std::vector<uint8_t>& removed = drained.events[0];
    ASSERT_EQ(20u, removed.size());
    EXPECT_EQ(uint32_t(kInputEventDeviceRemoved), HeaderOf(removed).type);
    EXPECT_EQ(1u, HeaderOf(removed).deviceId);
    EXPECT_EQ(3.0, HeaderOf(removed).time);
}

TEST(InputDeviceRegistration, DeviceEventsForUnknownIdsQueueNothing)
{
    using namespace InputEventQueueTests;
    InputSystemState state;
    state.ReportNewDevice(InputDeviceDescriptor(), nullptr);
    state.ReportDeviceRemoved(0, -1.0);
    state.ReportDeviceRemoved(2, -1.0);
    state.ReportDeviceConfigurationChanged(-4, -1.0);
    EXPECT_EQ(0u, state.events.GetMainThreadEventCount());
    const double before = GetInputEventTimeNow();
    state.ReportDeviceConfigurationChanged(1, -1.0);
    Drained drained;
    ASSERT_EQ(1u, state.events.DrainEvents(&Collect, &drained));
    EXPECT_EQ(uint32_t(kInputEventDeviceConfigChanged), HeaderOf(drained.events[0]).type);
    EXPECT_GE(HeaderOf(drained.events[0]).time, before) << "a negative time means now";
}

TEST(InputDeviceRegistration, CapabilitiesAreAStringMember)
{
    InputDeviceDescriptor descriptor;
    descriptor.interfaceName = "iOS";
    descriptor.type = "iOSGameController";
    descriptor.product = "Unknown";
    descriptor.capabilities = "{\"controllerType\":1}";
    EXPECT_EQ(std::string("{\"interface\":\"iOS\",\"type\":\"iOSGameController\",\"product\":\"Unknown\",\"manufacturer\":\"\","
                          "\"serial\":\"\",\"version\":\"\",\"capabilities\":\"{\\\"controllerType\\\":1}\"}"),
              descriptor.ToJson().c_str());
}

TEST(InputDeviceRegistration, RegistrationsStopAt65535)
{
    InputSystemState state;
    InputDeviceInfo info;
    info.descriptorJson = "{}";
    for (int i = 1; i <= 65535; ++i)
        ASSERT_EQ(i, state.ReportNewDevice(info));
    ScopedLogCapture log;
    EXPECT_EQ(0, state.ReportNewDevice(info));
    EXPECT_EQ(0, state.ReportNewDevice(info));
    EXPECT_TRUE(log.Contains("Couldn't register input device ({}); exceeded maximum number of device registrations (65535)"));
    state.ReportDeviceRemoved(65536, -1.0);
    EXPECT_EQ(0u, state.events.GetMainThreadEventCount()) << "an id never handed out";
}

TEST(InputDeviceRegistration, PollingThreadPollsOnlyDevicesThatAsk_AndStopsAtShutdown)
{
    using namespace InputEventQueueTests;
    InputSystemState state;
    CountingDevice quiet(false);
    CountingDevice polled(true);
    state.ReportNewDevice(InputDeviceDescriptor(), &quiet);
    EXPECT_FALSE(state.IsPollingThreadRunning());
    state.ReportNewDevice(InputDeviceDescriptor(), &polled);
    EXPECT_TRUE(state.IsPollingThreadRunning());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (polled.polls.load() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(polled.polls.load(), 2);
    state.Shutdown();
    EXPECT_FALSE(state.IsPollingThreadRunning());
    EXPECT_TRUE(state.events.IsShutdown());
    const int after = polled.polls.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    EXPECT_EQ(after, polled.polls.load());
    EXPECT_EQ(0, quiet.polls.load());
    state.Initialize();
    EXPECT_FALSE(state.events.IsShutdown());
}
} // namespace InputEventQueueTestsFile
