// Writes the GI kit read fuzzer's seeds: each file of the sample system and
// probe set, as the kit's writers make them, and a system core carrying an
// optional block.
#include "Platform/GIKit/KitData.h"
#include "Platform/GIKit/Tests/GIKitSampleData.h"

#include <cstdio>
#include <string>
#include <vector>

namespace
{
    bool WriteFile(const std::string& folder, const char* name, const std::vector<uint8_t>& bytes)
    {
        const std::string path = folder + "/" + name;
        FILE* f = std::fopen(path.c_str(), "wb");
        if (f == nullptr)
            return false;
        const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        return std::fclose(f) == 0 && ok;
    }
}

int main(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    const std::string folder = argv[1];
    const gikit_sample::SystemFiles files = gikit_sample::WriteSystem();
    bool ok = WriteFile(folder, "system.iws", files.inputWorkspace);
    ok = WriteFile(folder, "system.vis", files.visibility) && ok;
    ok = WriteFile(folder, "system.rsc", files.core) && ok;
    ok = WriteFile(folder, "system.caw", files.albedo) && ok;
    ok = WriteFile(folder, "system.rgb", gikit_sample::WriteTexture()) && ok;
    ok = WriteFile(folder, "probes.rpc", gikit_sample::WriteProbeSetCore()) && ok;

    gikit_sample::SystemData data;
    char payload[12] = "user block";
    data.core.m_UserData.type = 3;
    data.core.m_UserData.length = int32_t(sizeof(payload));
    data.core.m_UserData.data = payload;
    Geo::MemoryStream s;
    ok = Enlighten::WriteRadSystemCore(data.core, s) && ok;
    data.core.m_UserData.data = nullptr;   // not the kit's to free
    ok = WriteFile(folder, "system-with-block.rsc", gikit_sample::BytesOf(s)) && ok;
    return ok ? 0 : 1;
}
