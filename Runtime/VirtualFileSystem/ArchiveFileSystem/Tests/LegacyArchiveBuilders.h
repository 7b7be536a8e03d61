#pragma once
// Byte builders of the older, read-only archive formats ("ZeltoRaw",
// "ZeltoWeb", "ZeltoArchive"), which nothing in the system writes: for the
// tests and the fuzz target's seeds.
#include "Tools/ArchiveWriter/ArchiveWriter.h"

#include <functional>
#include <string>
#include <vector>

namespace legacyarchive
{
    using ArchiveWriter::ByteWriter;

    inline void PutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = uint8_t(value >> (24 - 8 * i));
    }

    inline void PutU64(std::vector<uint8_t>& bytes, size_t at, uint64_t value)
    {
        PutU32(bytes, at, uint32_t(value >> 32));
        PutU32(bytes, at + 4, uint32_t(value));
    }

    // --- Byte builders of the older formats --------------------------------

    struct WebNode { std::string path; uint32_t offset; uint32_t size; };

    inline std::vector<uint8_t> WebDirectoryAndData(const std::vector<WebNode>& nodes, const std::vector<uint8_t>& data)
    {
        ByteWriter w;
        w.U32(uint32_t(nodes.size()));
        for (const WebNode& node : nodes)
        {
            w.Text(node.path);
            w.U32(node.offset);
            w.U32(node.size);
        }
        w.Bytes(data);
        return w.Data();
    }

    struct WebHeader
    {
        std::string signature = "ZeltoRaw";
        uint32_t version = 3;
        uint32_t levelsBeforeStreaming = 1;
        uint32_t levelCount = 1;
        uint32_t completeFileSize = 0;  // 0: the real size
    };

    // A web or raw archive: header, then the one block at the header size.
    // A "ZeltoWeb" stream is LZMA with the 8-byte size field after its
    // properties, as the old web player wrote it.
    inline std::vector<uint8_t> BuildWebOrRaw(const WebHeader& h, const std::vector<uint8_t>& stream)
    {
        std::vector<uint8_t> stored = stream;
        if (h.signature == "ZeltoWeb")
        {
            std::vector<uint8_t> packed;
            if (!ArchiveWriter::Compress(1, stream, packed))
                return {};
            ByteWriter sizeField;
            for (int i = 0; i < 8; ++i)
                sizeField.U8(uint8_t(uint64_t(stream.size()) >> (8 * i)));
            packed.insert(packed.begin() + 5, sizeField.Data().begin(), sizeField.Data().end());
            stored = packed;
        }
        ByteWriter w;
        w.Text(h.signature);
        w.U32(h.version);
        w.Text("3.x.x");
        w.Text("2.6.1f3");
        if (h.version >= 4)
        {
            w.Zeros(16);
            w.U32(0xC0FFEE);
        }
        w.U32(0);
        const size_t headerSizeAt = w.Size();
        w.U32(0);
        w.U32(h.levelsBeforeStreaming);
        w.U32(h.levelCount);
        for (uint32_t i = 0; i < h.levelCount; ++i)
        {
            w.U32(uint32_t(stored.size()));
            w.U32(uint32_t(stream.size()));
        }
        const size_t completeAt = w.Size();
        if (h.version >= 2)
            w.U32(0);
        if (h.version >= 3)
            w.U32(0);
        const uint32_t headerSize = uint32_t(w.Size());
        w.Bytes(stored);
        std::vector<uint8_t> bytes = w.Data();
        PutU32(bytes, headerSizeAt, headerSize);
        if (h.version >= 2)
            PutU32(bytes, completeAt, h.completeFileSize != 0 ? h.completeFileSize : uint32_t(bytes.size()));
        return bytes;
    }

    struct ArchiveBlock { std::vector<uint8_t> stored; uint32_t uncompressedSize; uint32_t kind; bool streamed; };
    struct ArchiveNodeSpec { uint64_t offset; uint64_t size; uint32_t flags; std::string path; };

    struct OldArchive
    {
        uint32_t version = 5;
        uint64_t headerPosition = 32;  // the rest of the header lies after some padding
        std::vector<ArchiveNodeSpec> nodes;
        std::vector<ArchiveBlock> blocks;
        // Damage hooks: the positions as written may be changed.
        std::function<void(std::vector<uint64_t>&, std::vector<uint64_t>&)> editPositions;
        uint32_t blockCountOverride = 0;
        uint32_t nodeCountOverride = 0;
    };

    // "ZeltoArchive": signature, header position; at it the version, texts,
    // hash, two skipped words and the directory offset; at the directory
    // the data offset, the nodes, the block count and the block edges.
    inline std::vector<uint8_t> BuildOldArchive(const OldArchive& a)
    {
        ByteWriter w;
        w.Text("ZeltoArchive");
        w.U64(a.headerPosition);
        w.Zeros(size_t(a.headerPosition) - w.Size());
        w.U32(a.version);
        w.Text("4.x");
        w.Text("4.2.0");
        w.Zeros(16);
        w.U32(1);
        w.U32(2);
        const uint32_t directoryOffset = uint32_t(w.Size() + 4 - a.headerPosition);
        w.U32(directoryOffset);
        const size_t dataOffsetAt = w.Size();
        w.U32(0);
        w.U32(a.nodeCountOverride != 0 ? a.nodeCountOverride : uint32_t(a.nodes.size()));
        for (const ArchiveNodeSpec& node : a.nodes)
        {
            w.U64(node.offset);
            w.U64(node.size);
            w.U32(node.flags);
            w.Text(node.path);
        }
        w.U32(a.blockCountOverride != 0 ? a.blockCountOverride : uint32_t(a.blocks.size()));
        if (!a.blocks.empty())
        {
            std::vector<uint64_t> plain{ 1000 }, stored{ 0 };  // absolute positions need not start at 0
            for (const ArchiveBlock& b : a.blocks)
            {
                plain.push_back(plain.back() + b.uncompressedSize);
                stored.push_back(stored.back() + b.stored.size());
            }
            if (a.editPositions)
                a.editPositions(plain, stored);
            for (uint64_t p : plain)
                w.U64(p);
            for (size_t i = 0; i < stored.size(); ++i)
            {
                w.U64(stored[i]);
                w.U32(i < a.blocks.size() ? a.blocks[i].kind : 0);
                w.U32(i < a.blocks.size() && a.blocks[i].streamed ? 1 : 0);
            }
        }
        const uint32_t dataOffset = uint32_t(w.Size());
        for (const ArchiveBlock& b : a.blocks)
            w.Bytes(b.stored);
        std::vector<uint8_t> bytes = w.Data();
        PutU32(bytes, dataOffsetAt, dataOffset);
        return bytes;
    }
}
