// Writes the XR input device fuzzer's seeds: a hand controller with a
// trigger, a button and a stick over a matching state, a device whose
// offsets point past its state, and one with refused texts and types.
#include "cmake/FuzzSeedWriter.h"
#include "Modules/XR/Fuzz/XRInputDeviceFuzzFormat.h"

#include <cstring>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 1;
    bool ok = true;

    XRFuzzDevice controller;
    const char name[] = "Controller";
    controller.name.assign(name, name + std::strlen(name));
    controller.characteristics = 0x244;
    controller.features = {{3, 0, 0}, {1, 2, 0}, {4, 3, 0}, {0, 0xFF, 16}};
    controller.offsets = {0, 4, 5, 13};
    controller.state.assign(29, 0);
    const float trigger = 0.5f, stick[2] = {0.25f, -1.0f};
    std::memcpy(controller.state.data(), &trigger, 4);
    controller.state[4] = 1;
    std::memcpy(controller.state.data() + 5, stick, 8);
    ok = fuzzseeds::WriteSeed(argv[1], "controller", EncodeXRFuzzDevice(controller)) && ok;

    XRFuzzDevice outside = controller;
    outside.offsets = {26, 0xFFFFFFFCu, 24, 0};
    ok = fuzzseeds::WriteSeed(argv[1], "offsets-outside", EncodeXRFuzzDevice(outside)) && ok;

    XRFuzzDevice refused;
    refused.name.assign(200, 'n');
    refused.features = {{0xFF, 0, 0}, {0, 1, 200}, {7, 5, 0}};
    refused.offsets = {0, 0, 0};
    ok = fuzzseeds::WriteSeed(argv[1], "refused", EncodeXRFuzzDevice(refused)) && ok;
    return ok ? 0 : 1;
}
