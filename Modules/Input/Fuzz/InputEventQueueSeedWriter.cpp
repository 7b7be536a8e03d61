// Writes the input event queue fuzzer's seeds from the engine's own event
// records: a touch state, a text event, a device removal, a state large
// enough to be split, and a record whose size field overstates it.
#include "cmake/FuzzSeedWriter.h"
#include "Modules/Input/InputEventData.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{
    // One fuzzer chunk: the length, low byte first, then the bytes. 2,100 is 0x0834 and is written
    // as 34 08. The length must fit in 16 bits.
    void Append(std::vector<uint8_t>& seed, const void* record, size_t length)
    {
        seed.push_back(uint8_t(length & 0xFF));
        seed.push_back(uint8_t(length >> 8));
        const uint8_t* bytes = static_cast<const uint8_t*>(record);
        seed.insert(seed.end(), bytes, bytes + length);
    }
    // A length of zero is the fuzzer's command to drain the queue.
    void AppendDrain(std::vector<uint8_t>& seed)
    {
        seed.push_back(0);
        seed.push_back(0);
    }

    // The members add up to 36 bytes without padding, so with 24 bytes of header and format the
    // event is 60 bytes.
    struct TouchState
    {
        int32_t touchId;
        float position[2];
        float delta[2];
        float pressure;
        float radius[2];
        uint8_t phase;
        uint8_t reserved[2];
        uint8_t flags;
    };
}

int main(int argc, char** argv)
{
    if (argc != 2)
        return 1;
    bool ok = true;

    StateInputEventData<TouchState> touch;
    // Init zeroes the whole record first, so it has to come before the fields are set; the delta
    // and radius stay zero.
    touch.Init(InputFourCC('T', 'O', 'U', 'C'), 1, 0.5);
    touch.state.touchId = 1;
    touch.state.position[0] = 10.0f;
    touch.state.position[1] = 20.0f;
    touch.state.pressure = 1.0f;
    touch.state.phase = 1;
    TextInputEventData text;
    text.header.Init(kInputEventText, sizeof(text), 2, 0.75);
    text.character = 'a';
    InputEventData removed;
    removed.Init(kInputEventDeviceRemoved, sizeof(removed), 1, 1.0);

    std::vector<uint8_t> small;
    Append(small, &touch, sizeof(touch));
    Append(small, &text, sizeof(text));
    AppendDrain(small);
    // No drain chunk follows, so this record is left to the fuzzer's final drain.
    Append(small, &removed, sizeof(removed));
    // The call stands before `&& ok` so that later seeds are still written after one has failed.
    ok = fuzzseeds::WriteSeed(argv[1], "touch-text-removed", small) && ok;

    // Above the 1,024-byte event limit, yet within the 16-bit size field.
    std::vector<uint8_t> large(2100, 0);
    InputEventData header;
    header.Init(kInputEventState, uint16_t(large.size()), 4, 2.0);
    std::memcpy(large.data(), &header, sizeof(header));
    const uint32_t format = InputFourCC('I', 'G', 'C', ' ');
    // The format belongs at 20, right behind the header, and the state bytes start at 24.
    std::memcpy(large.data() + 20, &format, 4);
    for (size_t i = 24; i < large.size(); ++i)
        large[i] = uint8_t(i);
    std::vector<uint8_t> split;
    Append(split, large.data(), large.size());
    ok = fuzzseeds::WriteSeed(argv[1], "split-state", split) && ok;

    // A size field of 60 in a 30-byte record.
    std::vector<uint8_t> overstated;
    Append(overstated, &touch, 30);
    ok = fuzzseeds::WriteSeed(argv[1], "overstated-size", overstated) && ok;
    return ok ? 0 : 1;
}
