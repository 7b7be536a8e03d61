// The command road on arbitrary sequences of host commands: the input is a
// list of records (one code byte, a 16-bit little-endian length, that many
// payload bytes). The code's low four bits pick the command (modulo 9); with
// the high bit set the payload is replaced by the JSON of an effect the
// road created earlier (the payload's first byte picks which), so Display,
// Hide, Refresh and Remove reach live and removed effects. The queue is
// drained after every fourth record and at the end, through the real codec
// and effect controller over the test fakes of the scene and pipelines.
// After every drain: no more effects than the bound, no pipe text kept,
// every created effect's report reads back. At the end a Clear and a canary
// create must still be reported: no sequence may lock the road.
#include "MakeupScripts/Makeup/CommandQueue.h"
#include "MakeupScripts/Makeup/JsonCommandCodec.h"
#include "MakeupScripts/Makeup/Tests/EffectControllerFakes.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace
{
using namespace tavrin::makeup;

// Reports to the host, kept for the next records.
class KeepingNotifier final : public EffectNotifier
{
public:
    void NotifyOnStart() override {}
    void NotifyOnCreate(std::string_view json) override { created.emplace_back(json); }
    void NotifyOnDisplay(std::string_view) override {}
    void NotifyOnHide(std::string_view) override {}
    void NotifyOnRemove(std::string_view) override {}
    void NotifyOnClear() override { ++clears; }
    void NotifyOnUpdate(std::string_view) override {}
    std::vector<std::string> created;
    int clears = 0;
};

constexpr const char kCanary[] =
    R"({"name":"Canary","type":"lips","elements":[{"name":"c","area":"upper","useColor":true}]})";

struct Road
{
    effectcontrollerfakes::Rig rig;
    JsonCommandCodec codec;
    KeepingNotifier notifier;
    CommandQueue queue{[](std::string_view) {}};

    Road() { rig.controller.SetMaxEffects(8); } // small, so sequences reach the bound

    void Drain()
    {
        queue.Drain(&rig.controller, codec, notifier);
        rig.trace.Take();
        if (rig.controller.EffectCount() > rig.controller.MaxEffects() || codec.PipeCount() != 0)
            std::abort();
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Road road;
    size_t at = 0;
    int records = 0;
    while (at + 3 <= size)
    {
        const uint8_t code = data[at];
        const size_t length = std::min<size_t>(data[at + 1] | (size_t(data[at + 2]) << 8), size - at - 3);
        std::string payload(reinterpret_cast<const char*>(data + at + 3), length);
        at += 3 + length;
        if ((code & 0x80) != 0 && !road.notifier.created.empty())
            payload = road.notifier.created[(payload.empty() ? 0 : uint8_t(payload[0])) % road.notifier.created.size()];
        road.queue.Post(static_cast<CommandCode>((code & 0x0f) % 9), payload);
        if (++records % 4 == 0)
            road.Drain();
    }
    road.Drain();
    std::string error;
    for (const std::string& report : road.notifier.created)
        if (!road.codec.ReadEffect(report, error))
            std::abort();
    const size_t before = road.notifier.created.size();
    road.queue.Clear();
    road.queue.CreateWithFeature(kCanary);
    road.Drain();
    if (road.notifier.created.size() != before + 1 || road.rig.controller.EffectCount() != 1)
        std::abort();
    return 0;
}
