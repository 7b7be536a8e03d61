// tavrin-pack-archive: packs a folder into one archive file, such as the
// data folder into "data.zelto3d".
#include "Tools/ArchiveWriter/ArchiveWriter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
    // Returns the exit code for bad arguments, so main can simply return this call. A failed pack
    // exits with 1 instead.
    int Usage()
    {
        std::fprintf(stderr,
                     "usage: tavrin-pack-archive [options] <folder> <archive>\n"
                     "  --blocks none|lzma|lz4|lz4hc   block compression (default lz4)\n"
                     "  --blocks-info none|lzma|lz4|lz4hc  compression of the blocks-info record (default none)\n"
                     "  --block-size <bytes>           uncompressed bytes per block (default 131072)\n"
                     "  --streamed                     LZMA blocks are decoded window by window\n"
                     "  --blocks-info-at-end           put the blocks-info record after the data\n"
                     "  --old-header-length            count the header by the old web rule\n"
                     "  --no-directory                 leave the directory out\n");
        return 2;
    }

    bool ParseKind(const char* text, uint32_t& kind)
    {
        // The position of a name is its kind number in ArchiveWriter::Options, so "lz4" gives 2;
        // the order must not change.
        const char* names[] = { "none", "lzma", "lz4", "lz4hc" };
        for (uint32_t i = 0; i < 4; ++i)
        {
            if (std::strcmp(text, names[i]) == 0)
            {
                kind = i;
                return true;
            }
        }
        return false;
    }
}

int main(int argc, char** argv)
{
    ArchiveWriter::Options options;
    int i = 1;
    // Stops at the first argument that does not start with "--", so options have to come before
    // the folder and the archive.
    for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i)
    {
        const std::string option = argv[i];
        const bool hasValue = i + 1 < argc;
        // The value is consumed by an extra ++i on top of the loop's own. A missing or unknown
        // value makes the condition false, no later branch matches, and the chain ends in Usage.
        // "--block-size abc" ends there too, because strtoul turns it into 0.
        if (option == "--blocks" && hasValue && ParseKind(argv[i + 1], options.blockCompression))
            ++i;
        else if (option == "--blocks-info" && hasValue && ParseKind(argv[i + 1], options.blocksInfoCompression))
            ++i;
        else if (option == "--block-size" && hasValue && std::strtoul(argv[i + 1], nullptr, 10) > 0)
            options.blockSize = uint32_t(std::strtoul(argv[++i], nullptr, 10));
        else if (option == "--streamed")
            options.streamed = true;
        else if (option == "--blocks-info-at-end")
            options.blocksInfoAtEnd = true;
        else if (option == "--old-header-length")
            options.oldHeaderLength = true;
        else if (option == "--no-directory")
            options.directory = false;
        else
            return Usage();
    }
    // Exactly the folder and the archive path must be left over.
    if (argc - i != 2)
        return Usage();
    std::string error;
    if (!ArchiveWriter::PackFolder(argv[i], options, argv[i + 1], error))
    {
        std::fprintf(stderr, "tavrin-pack-archive: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
