/*
 * Decodes JPEG data through libjpeg in two steps: InitDecoder reads the header and publishes the
 * size, then DecodePixelsImpl writes each row straight into the caller's buffer. Compressed bytes
 * come from the user context's read function by way of FillInputBuffer. Both steps share m_Info
 * and m_Error, and each sets its own recovery point before it calls the library, because a fatal
 * libjpeg error jumps there instead of returning. Failure and completion both end in Cleanup, so
 * one decoder delivers its pixels once.
 */
#include "Modules/ImageConversion/JpegDecoder.h"

#include "Modules/ImageConversion/ImageDecodeLimits.h"
#include "Runtime/Allocator/MemoryMacros.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jerror.h>
#include <jpeglib.h>

// libjpeg's error manager followed by the recovery point ErrorExit returns
// to, and whether the data was found damaged or cut short.
struct JpegErrorRecord
{
    // Must stay the first member: libjpeg hands back only a pointer to this manager, and the
    // callbacks cast it to the whole record.
    jpeg_error_mgr manager;
    jmp_buf recovery;
    // Set by EmitMessage and FillInputBuffer while libjpeg keeps going, and read through
    // SourceFailed once a step is done.
    bool corrupt;
};

namespace
{
    constexpr size_t kSourceBufferSize = 65536;

    // The memory source: libjpeg's record, the decoder's user context and a
    // buffer with room for an appended end-of-image marker.
    struct JpegMemorySource
    {
        // Must stay first, since info->src is cast to the whole record in the same way as the
        // error manager.
        jpeg_source_mgr manager;
        const ImageDecoder::UserContext* context;
        JpegErrorRecord* error;
        JOCTET buffer[kSourceBufferSize + 2];
    };

    // libjpeg requires that this handler does not return. The jump makes the setjmp of the running
    // step yield 1, which enters its failure branch.
    [[noreturn]] void ErrorExit(j_common_ptr info)
    {
        JpegErrorRecord* error = reinterpret_cast<JpegErrorRecord*>(info->err);
        info->err->output_message(info);
        longjmp(error->recovery, 1);
    }

    // Warnings that mean the pixels are not those of the file: damaged
    // entropy data, a missing end, a broken scan sequence.
    void EmitMessage(j_common_ptr info, int level)
    {
        JpegErrorRecord* error = reinterpret_cast<JpegErrorRecord*>(info->err);
        // Negative levels are warnings; the others are trace messages and are ignored.
        if (level < 0)
        {
            switch (info->err->msg_code)
            {
                case JWRN_HIT_MARKER:
                case JWRN_EXTRANEOUS_DATA:
                case JWRN_JPEG_EOF:
                case JWRN_MUST_RESYNC:
                case JWRN_HUFF_BAD_CODE:
                case JWRN_NOT_SEQUENTIAL:
                case JWRN_BOGUS_PROGRESSION:
                    error->corrupt = true;
                    break;
                default:
                    break;
            }
        }
        // Every warning is counted but only the first is printed, so a badly damaged file does not
        // flood the log.
        if (level < 0 && info->err->num_warnings++ == 0)
            info->err->output_message(info);
    }

    // Nothing to do at the start, because UserSource has already loaded the first block.
    void InitSource(j_decompress_ptr) {}
    void TermSource(j_decompress_ptr) {}

    boolean FillInputBuffer(j_decompress_ptr info)
    {
        JpegMemorySource* source = reinterpret_cast<JpegMemorySource*>(info->src);
        // A short read is fine, as libjpeg asks again when the block is used up; only zero bytes
        // count as the end.
        size_t n = source->context->read(source->context->userData, source->buffer, kSourceBufferSize);
        if (n == 0)
        {
            // The file ended before libjpeg finished: an end-of-image marker
            // lets the library stop, and the decode is marked as failed.
            source->error->corrupt = true;
            source->buffer[n++] = 0xFF;
            source->buffer[n++] = JPEG_EOI;
        }
        source->manager.next_input_byte = source->buffer;
        source->manager.bytes_in_buffer = n;
        return TRUE;
    }

    void SkipInputData(j_decompress_ptr info, long count)
    {
        if (count <= 0)
            return;
        jpeg_source_mgr* manager = info->src;
        size_t left = size_t(count);
        // Skipping 70000 bytes with 500 buffered leaves 69500, a full refill takes that to 3964,
        // and the next block is entered at offset 3964. Past the end each refill still brings the
        // two marker bytes, so the loop finishes.
        while (left > manager->bytes_in_buffer)
        {
            left -= manager->bytes_in_buffer;
            FillInputBuffer(info);
        }
        manager->next_input_byte += left;
        manager->bytes_in_buffer -= left;
    }

    void UserSource(j_decompress_ptr info, const ImageDecoder::UserContext* context, JpegErrorRecord* error)
    {
        // Memory from the permanent pool is released by jpeg_destroy_decompress, so Cleanup does
        // not free the source itself.
        if (info->src == nullptr)
            info->src = static_cast<jpeg_source_mgr*>(
                (*info->mem->alloc_small)(reinterpret_cast<j_common_ptr>(info), JPOOL_PERMANENT, sizeof(JpegMemorySource)));
        JpegMemorySource* source = reinterpret_cast<JpegMemorySource*>(info->src);
        source->manager.init_source = &InitSource;
        source->manager.fill_input_buffer = &FillInputBuffer;
        source->manager.skip_input_data = &SkipInputData;
        source->manager.resync_to_restart = &jpeg_resync_to_restart;
        source->manager.term_source = &TermSource;
        source->context = context;
        source->error = error;
        // Comes last because it already uses the context and the error record stored above.
        FillInputBuffer(info);
    }

    // Maps a texture format to the libjpeg-turbo colour space with the same byte order; the alpha
    // variants are filled with opaque alpha. On false, space is left as it was.
    bool OutputColorSpace(TextureFormat format, J_COLOR_SPACE& space)
    {
        switch (format)
        {
            case kTexFormatRGB24: space = JCS_RGB; return true;
            case kTexFormatRGBA32: space = JCS_EXT_RGBA; return true;
            case kTexFormatARGB32: space = JCS_EXT_ARGB; return true;
            case kTexFormatBGR24: space = JCS_EXT_BGR; return true;
            case kTexFormatBGRA32: space = JCS_EXT_BGRA; return true;
            default: return false;
        }
    }
}

JpegDecoder::~JpegDecoder()
{
    Cleanup();
}

// Releases the decompressor before the error record its err pointer refers to. Both pointers are
// nulled, so the destructor can call this again after a failure or a finished decode.
void JpegDecoder::Cleanup()
{
    if (m_Info != nullptr)
    {
        if (m_Info->err != nullptr)
            jpeg_destroy_decompress(m_Info);
        ZELTO_FREE(kMemTexture, m_Info);
        m_Info = nullptr;
    }
    if (m_Error != nullptr)
    {
        ZELTO_FREE(kMemTexture, m_Error);
        m_Error = nullptr;
    }
}

// Needs m_Error, so it has to be asked before Cleanup.
bool JpegDecoder::SourceFailed() const
{
    return m_Error->corrupt;
}

void JpegDecoder::InitDecoder()
{
    m_Info = static_cast<jpeg_decompress_struct*>(ZELTO_MALLOC_NULL(kMemTexture, sizeof(jpeg_decompress_struct)));
    m_Error = static_cast<JpegErrorRecord*>(ZELTO_MALLOC_NULL(kMemTexture, sizeof(JpegErrorRecord)));
    if (m_Info == nullptr || m_Error == nullptr)
    {
        SetError();
        Cleanup();
        return;
    }
    std::memset(m_Info, 0, sizeof(jpeg_decompress_struct));
    std::memset(m_Error, 0, sizeof(JpegErrorRecord));
    jpeg_std_error(&m_Error->manager);
    // The overrides follow jpeg_std_error because that call installs the default handlers, whose
    // error exit ends the process.
    m_Error->manager.error_exit = &ErrorExit;
    m_Error->manager.emit_message = &EmitMessage;
    if (setjmp(m_Error->recovery))
    {
        SetError();
        Cleanup();
        return;
    }
    // jpeg_std_error only fills the manager; the decompressor points at it
    // once created, which marks the structure as needing destruction.
    m_Info->err = &m_Error->manager;
    jpeg_CreateDecompress(m_Info, JPEG_LIB_VERSION, sizeof(jpeg_decompress_struct));
    // The memory manager exists only after jpeg_CreateDecompress, and the cap has to be in place
    // before the header is read.
    m_Info->mem->max_memory_to_use = long(kMaxJpegLibraryMemory);
    UserSource(m_Info, &GetUserContext(), m_Error);
    const int result = jpeg_read_header(m_Info, TRUE);
    // The product is taken in 64 bits so that large sides cannot wrap. A source size of 0 skips
    // the pixels-per-byte test.
    if (result != JPEG_HEADER_OK || m_Info->image_height == 0 || SourceFailed() ||
        !IsDecodedImageSizeAllowed(m_Info->image_width, m_Info->image_height) || m_Info->image_width > kMaxDecodedImageSide ||
        m_Info->image_height > kMaxDecodedImageSide ||
        (GetSourceSize() != 0 && uint64_t(m_Info->image_width) * m_Info->image_height > kJpegMaxPixelsPerByte * GetSourceSize()))
    {
        SetError();
        Cleanup();
        return;
    }
    SetSize(m_Info->image_width, m_Info->image_height);
}

void JpegDecoder::DecodePixelsImpl(uint8_t* destination, uint32_t stride, bool flip, TextureFormat format)
{
    if (HasError() || m_Info == nullptr)
        return;
    // The recovery point set in InitDecoder died when that function returned, so a new one is
    // needed here.
    if (setjmp(m_Error->recovery))
    {
        SetError();
        Cleanup();
        return;
    }
    J_COLOR_SPACE space = JCS_RGB;
    if (!OutputColorSpace(format, space))
    {
        SetError();
        Cleanup();
        return;
    }
    // jpeg_read_header picks a default output space, so the choice must come after it and before
    // jpeg_start_decompress.
    m_Info->out_color_space = space;
    if (!jpeg_start_decompress(m_Info) || m_Info->output_width != GetWidth() || m_Info->output_height != GetHeight())
    {
        SetError();
        Cleanup();
        return;
    }
    const uint32_t height = m_Info->output_height;
    while (m_Info->output_scanline < height)
    {
        const uint32_t row = m_Info->output_scanline;
        // With flip and a height of 21, file row 0 goes to row 20 and file row 20 to row 0.
        JSAMPROW line = destination + size_t(stride) * (flip ? height - 1 - row : row);
        jpeg_read_scanlines(m_Info, &line, 1);
    }
    // Reads on to the end-of-image marker and can still find the data cut short, which is why the
    // corrupt flag is tested after it.
    jpeg_finish_decompress(m_Info);
    if (SourceFailed())
        SetError();
    Cleanup();
}
