// Writes the sample provider fuzzer's seeds with its script encoder: a
// stream at rate 1, a skip in mid-stream, slow-down and speed-up runs,
// padding and output switches, and blocks shorter than the fade.
#include "Modules/Audio/Fuzz/ProviderFuzzScript.h"
#include "cmake/FuzzSeedWriter.h"

int main(int argc, char** argv)
{
    using namespace provider_fuzz;
    if (argc != 2)
        return 1;
    bool ok = true;
    {
        Writer w(0x01);  // stereo, 64 Hz
        w.Queue(40, 1.0f).Op(kConsume, 40).Op(kConsume, 40).Queue(30, 100.0f).Op(kConsume, 20);
        ok &= fuzzseeds::WriteSeed(argv[1], "rate-one", w.bytes);
    }
    {
        Writer w(0x08);  // mono, 128 Hz
        w.Queue(100, 1.0f).Op(kConsume, 50).Op(kSkip, 0).Queue(20, 500.0f).Op(kConsume, 80).Op(kConsume, 5);
        ok &= fuzzseeds::WriteSeed(argv[1], "skip", w.bytes);
    }
    {
        Writer w(0x11);  // stereo, 192 Hz
        w.Op(kRate, 1).Queue(90, 1.0f).Queue(90, 200.0f);
        for (int i = 0; i < 6; ++i)
            w.Op(kConsume, 60);
        w.Op(kRate, 5).Op(kConsume, 42).Op(kRate, 8).Op(kConsume, 200);
        ok &= fuzzseeds::WriteSeed(argv[1], "slow-down", w.bytes);
    }
    {
        Writer w(0x12);  // three channels, 192 Hz
        w.Op(kRate, 2).Queue(120, 1.0f).Queue(60, 400.0f).Op(kConsume, 90).Op(kRate, 7).Op(kConsume, 30).Op(kRate, 9)
            .Op(kConsume, 255);
        ok &= fuzzseeds::WriteSeed(argv[1], "speed-up", w.bytes);
    }
    {
        Writer w(0x00);  // mono, 64 Hz: overflow, padding, output off, short blocks
        w.Queue(80, 1.0f).Op(kPadding, 1).Op(kOutput, 0).Op(kConsume, 10).Op(kOutput, 1);
        for (int i = 0; i < 8; ++i)
            w.Op(kConsume, 4);
        w.Op(kDrop, 30).Op(kPadding, 0).Op(kConsume, 100).Op(kConsume, 100);
        ok &= fuzzseeds::WriteSeed(argv[1], "switches", w.bytes);
    }
    return ok ? 0 : 1;
}
