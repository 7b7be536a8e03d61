// Writes the seed corpus of the provider-address fuzzer: addresses in the
// decimal form the host interface sends, plus the edges of the range.
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    const int64_t values[] = {0, 42, 140733193388032, std::numeric_limits<int64_t>::max(),
                              std::numeric_limits<int64_t>::min()};
    int index = 0;
    for (int64_t value : values)
    {
        std::string path = std::string(argv[1]) + "/address" + std::to_string(index++) + ".txt";
        std::string text = (index == 3 ? " +" : "") + std::to_string(value) + (index == 3 ? " " : "");
        FILE* file = std::fopen(path.c_str(), "wb");
        if (!file)
            return 1;
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }
    return 0;
}
