// Writes the reference-transfer fuzzer's seeds: a few filled subjects in
// both transfer modes, behind the fuzzer's selector byte.
#include "cmake/FuzzSeedWriter.h"
#include "Runtime/Serialize/Fuzz/ReferenceFuzzSubject.h"
#include "Runtime/Serialize/StreamedBinaryWrite.h"

#include <string>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 1;
    ReferenceFuzzSubject subject;
    subject.m_Reference = PPtr<Object>::FromInstanceID(42);
    subject.m_TexEnvs["_MainTex"].m_Texture = PPtr<Object>::FromInstanceID(-7);
    subject.m_TexEnvs["_BumpMap"].m_Scale = Vector2f(2, 3);
    subject.m_Floats["_Glossiness"] = 0.25f;
    subject.m_Floats["_Cutoff"] = 0.5f;
    subject.m_Colors["_Color"] = ColorRGBAf(1, 0.5f, 0.25f, 1);
    // The fuzzer takes its block size as 4 plus the low six bits, and the top bit as the
    // serialized-file mode: 0x00 gives 4-byte blocks, 0x8C 16-byte blocks in that mode, 0x13
    // 23-byte blocks.
    const uint8_t selectors[] = {0x00, 0x8C, 0x13};
    bool ok = true;
    for (uint8_t selector : selectors)
    {
        // The mode must match the one the fuzzer derives from the same byte, or the seed would be
        // read in another layout.
        StreamedBinaryWrite writer((selector & 0x80) ? kTransferSerializedFile : kNoTransferInstructionFlags);
        writer.TransferRoot(subject);
        std::vector<uint8_t> bytes(1, selector);
        bytes.insert(bytes.end(), writer.GetBuffer().begin(), writer.GetBuffer().end());
        // The write stands left of `&&`, so the remaining seeds are still written after one fails.
        ok = fuzzseeds::WriteSeed(argv[1], "subject-" + std::to_string(selector), bytes) && ok;
    }
    return ok ? 0 : 1;
}
