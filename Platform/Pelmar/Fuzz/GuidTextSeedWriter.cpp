// Writes the GUID parser's seeds with the runtime's own writer: each
// accepted form of a few GUIDs, and near misses.
#include "cmake/FuzzSeedWriter.h"

#include "Platform/Pelmar/ScriptStream.h"

#include <string>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 1;
    const char* folder = argv[1];
    pelmar::PelmarGuid guids[3]{};
    guids[1].a = 0x0f1e2d3c;
    guids[1].b = 0x4b5a;
    guids[1].c = 0x6978;
    guids[1].k = 0xf0;
    guids[2].a = -1;
    guids[2].d = 0x80;
    int index = 0;
    bool ok = true;
    const auto write = [&](const std::string& text) {
        ok = fuzzseeds::WriteSeed(folder, "seed" + std::to_string(index++), std::vector<uint8_t>(text.begin(), text.end())) && ok;
    };
    for (const pelmar::PelmarGuid& guid : guids)
    {
        const std::string d = pelmar::GuidToString(guid);
        std::string n;
        for (char c : d)
            if (c != '-')
                n += c;
        write(d);
        write(n);
        write("{" + d + "}");
        write(" (" + d + ")\t");
        write(d.substr(0, 35));
        write(d + "0");
    }
    return ok ? 0 : 1;
}
