#pragma once
// Writes archive files in the current format ("ZeltoFS", version 6) from a
// list of files, for the data folder and for test fixtures; the engine only
// reads archives.
//
// Layout written: the header, the blocks-info record (hash, blocks and, with
// the directory, the nodes), then the storage blocks back to back; or, with
// the blocks info at the end, header, blocks, record. The uncompressed stream
// is the files' bytes one after the other in the order given, cut into
// blocks of `blockSize` bytes. Blocks are LZ4 (kinds 2 and 3), raw LZMA1
// with its 5 property bytes (kind 1) or plain (kind 0); a block that would
// not get smaller is stored plain, since the reader takes a block whose
// stored size equals its uncompressed size as plain bytes whatever its kind.
//
// Nothing here throws; failures answer false with a message.
#include <cstdint>
#include <string>
#include <vector>

namespace ArchiveWriter
{
    // Big-endian bytes, as every archive format stores its integers; also
    // the byte builder of the tests' hand-made archives.
    class ByteWriter
    {
    public:
        void U8(uint8_t value) { m_Bytes.push_back(value); }
        void U16(uint16_t value);
        void U32(uint32_t value);
        void U64(uint64_t value);
        // The text and its NUL.
        void Text(const std::string& text);
        void Bytes(const void* data, size_t size);
        void Bytes(const std::vector<uint8_t>& bytes) { Bytes(bytes.data(), bytes.size()); }
        void Zeros(size_t count) { m_Bytes.insert(m_Bytes.end(), count, 0); }

        size_t Size() const { return m_Bytes.size(); }
        std::vector<uint8_t>& Data() { return m_Bytes; }
        const std::vector<uint8_t>& Data() const { return m_Bytes; }

    private:
        std::vector<uint8_t> m_Bytes;
    };

    struct File
    {
        std::string path;             // '/'-separated, inside the archive
        std::vector<uint8_t> bytes;
        uint32_t flags = 0;           // 1 directory (no bytes), 4 serialized file
    };

    struct Options
    {
        uint32_t blockCompression = 2;       // 0 plain, 1 LZMA, 2 LZ4, 3 LZ4 high compression
        uint32_t blocksInfoCompression = 0;  // the same kinds, for the blocks-info record
        uint32_t blockSize = 128 * 1024;     // uncompressed bytes per block (the last may be shorter)
        bool streamed = false;               // mark LZMA blocks for window-by-window decoding
        bool directory = true;               // header bit 0x40: the nodes follow the blocks
        bool blocksInfoAtEnd = false;        // header bit 0x80
        bool oldHeaderLength = false;        // header bit 0x100 (zero padding up to the record)
        // Header fields a test may change; an archive with these changed may
        // be one the engine refuses.
        std::string signature = "ZeltoFS";
        uint32_t version = 6;
        std::string versionText;             // empty: the engine's build constants
        std::string engineVersionText;
        uint32_t lzmaDictionarySize = 1u << 20;
    };

    // Compresses `in` as `kind` would be stored; false for kind 0 or an
    // unknown kind, or when the compressor failed.
    bool Compress(uint32_t kind, const std::vector<uint8_t>& in, std::vector<uint8_t>& out, uint32_t lzmaDictionarySize = 1u << 20);

    // The whole archive into `out`.
    bool Write(const std::vector<File>& files, const Options& options, std::vector<uint8_t>& out, std::string& error);

    // Every file below `folder` (and a directory node for every folder below
    // it), with paths relative to it in byte order. Files without extension
    // or with the extension "assets" are marked as serialized files.
    bool CollectFolder(const std::string& folder, std::vector<File>& files, std::string& error);
    // CollectFolder, Write and save to `archivePath`.
    bool PackFolder(const std::string& folder, const Options& options, const std::string& archivePath, std::string& error);
}
