// Writes the type-tree fuzzer's seeds: trees generated from a few engine
// value types and a class with every construct, stored in each form and
// byte order, behind the fuzzer's two selector bytes.
#include "cmake/FuzzSeedWriter.h"
#include "Runtime/Math/AnimationCurve.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Serialize/GenerateTypeTreeTransfer.h"
#include "Runtime/Serialize/TypeTreeIO.h"
#include "Runtime/ValueTypes/Rect.h"

#include <string>

namespace
{
    // Combines a version, an array, padding after a one-byte field, a streaming record and a
    // typeless block, so that one tree holds them all.
    struct Everything
    {
        core::string name;
        dynamic_array<ColorRGBAf> colors{kMemSerialization};
        uint8_t flag = 0;
        StreamingInfo stream;
        template<class T>
        void Transfer(T& t)
        {
            t.SetVersion(3);
            t.Transfer(name, "m_Name");
            t.Transfer(colors, "m_Colors");
            t.Transfer(flag, "m_Flag");
            t.Align();
            t.TransferResourceImage(0, "m_Stream", stream);
            // The generator needs a variable to describe the size field. No data call follows,
            // because this class is only ever described, never written.
            int32_t size = 0;
            t.TransferTypeless(&size, "m_Data");
        }
        static const char* GetTypeString() { return "Everything"; }
    };

    // Builds the tree once from a default value and stores it ten times, five versions in two byte
    // orders. Stops at the first seed that cannot be written.
    template<class T>
    bool WriteAll(const char* folder, const char* name)
    {
        T value;
        TypeTree tree;
        GenerateTypeTreeTransfer gen(tree);
        gen.TransferRoot(value);
        for (uint32_t version : {3u, 9u, 11u, 17u, 21u})
        {
            for (bool swap : {false, true})
            {
                dynamic_array<uint8_t> bytes(kMemSerialization);
                TypeTreeIO::WriteTypeTree(tree, bytes, version, swap);
                // The fuzzer computes its version as 2 + byte % 21, so the byte is the version
                // less 2: 21 is stored as 19 and comes back as 2 + 19. Versions past 22 would wrap
                // round to a low one.
                std::vector<uint8_t> seed = {uint8_t(version - 2), uint8_t(swap ? 1 : 0)};
                seed.insert(seed.end(), bytes.begin(), bytes.end());
                if (!fuzzseeds::WriteSeed(folder, std::string(name) + "-v" + std::to_string(version) + (swap ? "-swapped" : ""), seed))
                    return false;
            }
        }
        return true;
    }
}

int main(int argc, char** argv)
{
    // Wrong usage returns 2, a failed write 1.
    if (argc != 2)
        return 2;
    const bool ok = WriteAll<Everything>(argv[1], "everything") && WriteAll<ColorRGBAf>(argv[1], "color") &&
        WriteAll<Rectf>(argv[1], "rect") && WriteAll<AnimationCurve>(argv[1], "curve");
    return ok ? 0 : 1;
}
