// Writes the seed corpus of the command sequence fuzzer: the hostile
// sequences of the command tests as records (code, 16-bit length,
// payload), a created effect named by the high bit of the code.
#include "cmake/FuzzSeedWriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace
{
const std::string kLips =
    R"({"name":"Red","type":"lips","elements":[{"name":"e","area":"full","color":{"r":0.5,"a":1},"useColor":true}]})";
constexpr uint8_t kRefresh = 0, kRemove = 1, kDisplay = 2, kHide = 3, kClear = 4, kCreate = 5;
constexpr uint8_t kCreated = 0x80; // the payload: an effect created earlier

void Add(std::vector<uint8_t>& bytes, uint8_t code, const std::string& payload)
{
    bytes.push_back(code);
    bytes.push_back(uint8_t(payload.size() & 0xff));
    bytes.push_back(uint8_t(payload.size() >> 8));
    bytes.insert(bytes.end(), payload.begin(), payload.end());
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    std::vector<std::vector<uint8_t>> seeds(6);
    // Display before create, then a create shown, hidden, refreshed.
    Add(seeds[0], kDisplay, R"({"id":12345})");
    Add(seeds[0], kCreate, kLips);
    Add(seeds[0], kClear, "");
    Add(seeds[0], kCreate, kLips);
    Add(seeds[0], kDisplay | kCreated, std::string(1, '\0'));
    Add(seeds[0], kHide | kCreated, std::string(1, '\0'));
    Add(seeds[0], kRefresh | kCreated, std::string(1, '\0'));
    // Remove twice, refresh after remove.
    Add(seeds[1], kCreate, kLips);
    Add(seeds[1], kClear, "");
    Add(seeds[1], kDisplay, "{");
    Add(seeds[1], kHide, "{}");
    Add(seeds[1], kRemove | kCreated, std::string(1, '\0'));
    Add(seeds[1], kRemove | kCreated, std::string(1, '\0'));
    Add(seeds[1], kRefresh | kCreated, std::string(1, '\0'));
    // Past the bound.
    for (int i = 0; i < 12; ++i)
        Add(seeds[2], kCreate, kLips);
    Add(seeds[2], kClear, "");
    // Refused creates, each with a pipe of its own.
    for (int i = 0; i < 16; ++i)
        Add(seeds[3], kCreate,
            R"({"type":"bogus","elements":[{"area":"full","pipeline":{"blurRadius":)" + std::to_string(i) + "}}]}");
    // A refresh to another type, and to fewer elements.
    Add(seeds[4], kCreate, kLips);
    Add(seeds[4], kClear, "");
    Add(seeds[4], kCreate, kLips);
    Add(seeds[4], kRefresh, R"({"id":0,"type":"eyes","elements":[{"area":"lid"}]})");
    Add(seeds[4], kRefresh | kCreated, std::string(1, '\0'));
    // The combined creates.
    Add(seeds[5], 6, R"({"featureTemplate":)" + kLips + R"(,"finishTemplate":{"name":"gloss","transparency":0.5}})");
    Add(seeds[5], 8, R"({"featureTemplate":)" + kLips + R"(,"boundingBox":{"x_lowerLeft":0.5}})");
    for (size_t i = 0; i < seeds.size(); ++i)
        if (!fuzzseeds::WriteSeed(argv[1], "sequence" + std::to_string(i) + ".bin", seeds[i]))
            return 1;
    return 0;
}
