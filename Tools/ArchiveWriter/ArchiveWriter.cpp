/*
 * Builds an archive in memory and can save it to disk. PackFolder calls CollectFolder to turn a
 * folder into a sorted list of files, then Write, which joins their bytes into one stream, cuts it
 * into blocks and puts a header and a blocks-info record with them. Blocks and record both go
 * through Pack, which keeps the output of Compress only when it is smaller. Nothing reaches the
 * disk until the whole archive has been built.
 */
#include "Tools/ArchiveWriter/ArchiveWriter.h"
#include "Runtime/VirtualFileSystem/ArchiveFileSystem/ArchiveStorageHeader.h"

#include <lz4.h>
#include <lz4hc.h>
#include <lzma.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace ArchiveWriter
{
    void ByteWriter::U16(uint16_t value)
    {
        // The high half goes first, and U32 and U64 split their values the same way, so
        // U32(131072) appends 00 02 00 00.
        U8(uint8_t(value >> 8));
        U8(uint8_t(value));
    }

    void ByteWriter::U32(uint32_t value)
    {
        U16(uint16_t(value >> 16));
        U16(uint16_t(value));
    }

    void ByteWriter::U64(uint64_t value)
    {
        U32(uint32_t(value >> 32));
        U32(uint32_t(value));
    }

    void ByteWriter::Text(const std::string& text)
    {
        Bytes(text.data(), text.size());
        U8(0);
    }

    void ByteWriter::Bytes(const void* data, size_t size)
    {
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        m_Bytes.insert(m_Bytes.end(), bytes, bytes + size);
    }

    bool Compress(uint32_t kind, const std::vector<uint8_t>& in, std::vector<uint8_t>& out, uint32_t lzmaDictionarySize)
    {
        if (kind == 2 || kind == 3)
        {
            // LZ4 takes its sizes as int, so the limit has to be tested before the casts below.
            if (in.size() > size_t(LZ4_MAX_INPUT_SIZE))
                return false;
            // With room for the worst case, LZ4 cannot fail for lack of space; the buffer is cut
            // to the written size afterwards.
            out.resize(size_t(LZ4_compressBound(int(in.size()))));
            const char* src = reinterpret_cast<const char*>(in.data());
            char* dst = reinterpret_cast<char*>(out.data());
            const int written = kind == 2 ? LZ4_compress_default(src, dst, int(in.size()), int(out.size()))
                                          : LZ4_compress_HC(src, dst, int(in.size()), int(out.size()), LZ4HC_CLEVEL_DEFAULT);
            if (written <= 0)
                return false;
            out.resize(size_t(written));
            return true;
        }
        if (kind == 1)
        {
            // Raw LZMA1 without a size: 5 property bytes, then the data with
            // its end mark.
            lzma_options_lzma lzmaOptions;
            // lzma_lzma_preset returns true on failure, hence the test without a negation. The
            // preset fills in every option, so the dictionary size must be replaced after it.
            if (lzma_lzma_preset(&lzmaOptions, 6))
                return false;
            lzmaOptions.dict_size = std::max<uint32_t>(lzmaDictionarySize, LZMA_DICT_SIZE_MIN);
            // liblzma finds the end of a filter chain by the LZMA_VLI_UNKNOWN entry.
            lzma_filter filters[2] = { { LZMA_FILTER_LZMA1, &lzmaOptions }, { LZMA_VLI_UNKNOWN, nullptr } };
            // The encoder cannot grow its output, so room is set aside for data that gets larger:
            // 1000 bytes of input give a buffer of 5 + 1000 + 500 + 1024 = 2529. Running out of
            // room makes the encode call fail.
            out.assign(5 + in.size() + in.size() / 2 + 1024, 0);
            if (lzma_properties_encode(&filters[0], out.data()) != LZMA_OK)
                return false;
            // Encoding starts behind the property bytes, and liblzma moves outPosition past the
            // last byte it wrote, so the resize keeps properties and data together.
            size_t outPosition = 5;
            if (lzma_raw_buffer_encode(filters, nullptr, in.data(), in.size(), out.data(), &outPosition, out.size()) != LZMA_OK)
                return false;
            out.resize(outPosition);
            return true;
        }
        return false;
    }

    namespace
    {
        // Stored bytes and kind of one block or record: plain whenever
        // compressing would not make it smaller.
        bool Pack(uint32_t kind, const std::vector<uint8_t>& in, uint32_t dictionarySize, std::vector<uint8_t>& stored, uint32_t& storedKind, std::string& error)
        {
            // Tested before the early return below, so an unknown kind fails even for empty input.
            if (kind > 3)
            {
                error = "unknown compression kind " + std::to_string(kind);
                return false;
            }
            storedKind = 0;
            stored = in;
            if (kind == 0 || in.empty())
                return true;
            std::vector<uint8_t> packed;
            if (!Compress(kind, in, packed, dictionarySize))
            {
                error = "compression failed";
                return false;
            }
            // The test is strict: a 100-byte block that packs to 100 bytes stays plain with kind
            // 0, because equal sizes tell the reader that the bytes are plain.
            if (packed.size() < in.size())
            {
                stored.swap(packed);
                storedKind = kind;
            }
            return true;
        }
    }

    bool Write(const std::vector<File>& files, const Options& options, std::vector<uint8_t>& out, std::string& error)
    {
        namespace A = ArchiveStorageHeader;
        // With a block size of 0 the loop over the stream would never advance.
        if (options.blockSize == 0)
        {
            error = "the block size must not be 0";
            return false;
        }

        // The uncompressed stream and the directory over it.
        std::vector<uint8_t> stream;
        ByteWriter nodes;
        nodes.U32(uint32_t(files.size()));
        for (const File& file : files)
        {
            // The offset is taken before the file's bytes are appended, so it marks where they
            // start: files of 10 and 20 bytes get offsets 0 and 10. A directory has size 0 and
            // shares its offset with the entry after it.
            nodes.U64(stream.size());
            nodes.U64(file.bytes.size());
            nodes.U32(file.flags);
            nodes.Text(file.path);
            stream.insert(stream.end(), file.bytes.begin(), file.bytes.end());
        }

        // Storage blocks.
        ByteWriter blockRecords;
        ByteWriter data;
        uint32_t blockCount = 0;
        // A stream of 300000 bytes with blocks of 131072 gives two full blocks and one of 37856.
        // An empty stream gives no blocks.
        for (size_t start = 0; start < stream.size(); start += options.blockSize)
        {
            const size_t length = std::min<size_t>(options.blockSize, stream.size() - start);
            const std::vector<uint8_t> raw(stream.begin() + start, stream.begin() + start + length);
            std::vector<uint8_t> stored;
            uint32_t kind;
            if (!Pack(options.blockCompression, raw, options.lzmaDictionarySize, stored, kind, error))
                return false;
            // This is the kind Pack really used, not the one asked for, so a block that fell back
            // to plain is not marked as streamed.
            uint16_t flags = uint16_t(kind);
            if (options.streamed && kind == 1)
                flags |= A::kBlockStreamed;
            blockRecords.U32(uint32_t(length));
            blockRecords.U32(uint32_t(stored.size()));
            blockRecords.U16(flags);
            data.Bytes(stored);
            ++blockCount;
        }

        // The blocks-info record.
        ByteWriter record;
        record.Zeros(16);  // hash: stored, never checked
        record.U32(blockCount);
        record.Bytes(blockRecords.Data());
        if (options.directory)
            record.Bytes(nodes.Data());
        std::vector<uint8_t> storedRecord;
        uint32_t recordKind;
        // The record is packed as a whole, after all blocks are known, since it holds their count
        // and sizes.
        if (!Pack(options.blocksInfoCompression, record.Data(), options.lzmaDictionarySize, storedRecord, recordKind, error))
            return false;

        A::Header header;
        header.signature = options.signature.c_str();
        header.version = options.version;
        if (!options.versionText.empty())
            header.versionText = options.versionText.c_str();
        if (!options.engineVersionText.empty())
            header.engineVersionText = options.engineVersionText.c_str();
        header.blocksInfoStoredSize = uint32_t(storedRecord.size());
        header.blocksInfoPlainSize = uint32_t(record.Size());
        header.flags = recordKind;
        if (options.directory)
            header.flags |= A::kBlocksAndDirectoryInfoCombined;
        if (options.blocksInfoAtEnd)
            header.flags |= A::kBlocksInfoAtTheEnd;
        if (options.oldHeaderLength)
            header.flags |= A::kOldWebPluginCompatibility;

        ByteWriter headerBytes;
        headerBytes.Text(options.signature);
        headerBytes.U32(header.version);
        headerBytes.Text(header.versionText.c_str());
        headerBytes.Text(header.engineVersionText.c_str());
        const size_t archiveSizeAt = headerBytes.Size();
        headerBytes.U64(0);  // archive size, filled in below
        headerBytes.U32(header.blocksInfoStoredSize);
        headerBytes.U32(header.blocksInfoPlainSize);
        headerBytes.U32(header.flags);

        // Where the reader will look for what follows the header: the
        // engine's own rule, which may count more bytes than were written.
        A::Header inPlace = header;
        // The rule's answer serves as the header length in both layouts, so the flag is dropped
        // from this copy; the header bytes already written keep it.
        inPlace.flags &= ~A::kBlocksInfoAtTheEnd;
        if (std::string(inPlace.signature.c_str()) == A::kSignatureWeb)
            inPlace.signature = A::kSignatureFS;  // a web-signed current archive is read as one
        const uint64_t headerLength = A::GetBlocksInfoOffset(inPlace);
        // Tested before the unsigned subtraction below, which would otherwise wrap to a huge
        // count. A header of 50 bytes with a rule length of 64 gets 14 zeros of padding.
        if (headerLength < headerBytes.Size())
        {
            error = "the header rule would place the blocks info inside the header";
            return false;
        }
        headerBytes.Zeros(size_t(headerLength - headerBytes.Size()));

        out = headerBytes.Data();
        if (!options.blocksInfoAtEnd)
            out.insert(out.end(), storedRecord.begin(), storedRecord.end());
        out.insert(out.end(), data.Data().begin(), data.Data().end());
        if (options.blocksInfoAtEnd)
            out.insert(out.end(), storedRecord.begin(), storedRecord.end());
        // The size covers everything in `out`, padding included, and overwrites the eight zeros
        // reserved earlier, high byte first. For 300 the last two bytes become 01 2C.
        const uint64_t archiveSize = out.size();
        for (int i = 0; i < 8; ++i)
            out[archiveSizeAt + i] = uint8_t(archiveSize >> (56 - 8 * i));
        return true;
    }

    bool CollectFolder(const std::string& folder, std::vector<File>& files, std::string& error)
    {
        namespace fs = std::filesystem;
        std::error_code ec;
        // The error_code overloads report failures through `ec` where the plain ones would throw.
        if (!fs::is_directory(folder, ec))
        {
            error = "not a folder: " + folder;
            return false;
        }
        std::vector<std::pair<std::string, fs::path>> found;
        for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            found.emplace_back(fs::relative(it->path(), folder, ec).generic_string(), it->path());
        if (ec)
        {
            error = "cannot list " + folder + ": " + ec.message();
            return false;
        }
        // Directory iteration has no specified order, so sorting makes the archive's order
        // repeatable. It also puts a folder before its contents, as "a" sorts before "a/b".
        std::sort(found.begin(), found.end());
        files.clear();
        for (const auto& [relative, path] : found)
        {
            File file;
            file.path = relative;
            if (fs::is_directory(path, ec))
            {
                file.flags = ArchiveStorageHeader::kNodeDirectory;
                files.push_back(std::move(file));
                continue;
            }
            std::ifstream in(path, std::ios::binary);
            file.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            // A file that could not be opened has its fail bit set without the end-of-file bit,
            // which is the case caught here.
            if (!in.good() && !in.eof())
            {
                error = "cannot read " + path.string();
                return false;
            }
            // The standard library sees no extension in a name such as ".config", so such a file
            // is marked as serialized too. The comparison is case-sensitive.
            const std::string extension = path.extension().string();
            if (extension.empty() || extension == ".assets")
                file.flags = ArchiveStorageHeader::kNodeSerializedFile;
            files.push_back(std::move(file));
        }
        return true;
    }

    bool PackFolder(const std::string& folder, const Options& options, const std::string& archivePath, std::string& error)
    {
        std::vector<File> files;
        std::vector<uint8_t> bytes;
        if (!CollectFolder(folder, files, error) || !Write(files, options, bytes, error))
            return false;
        // Opening truncates the target, so it waits until the bytes are complete; a failure in the
        // steps above leaves an existing archive untouched.
        std::ofstream out(archivePath, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        // Closing flushes what is still buffered, so the test below also sees late write errors,
        // as well as a failed open.
        out.close();
        if (!out)
        {
            error = "cannot write " + archivePath;
            return false;
        }
        return true;
    }
}
