/*
 * Builds PNG and JPEG test images in memory and decodes them with libpng and libjpeg directly. The
 * path for PNG is MakePng, which fills a spec with Sample values, then EncodePng and
 * DecodePngDirect; the JPEG encoder draws its rows from Sample itself. The codecs reach
 * std::vector storage through callbacks or memory buffers, so no file on disk is involved. Library
 * errors leave by longjmp to a setjmp in the running function, which destroys the codec state and
 * returns an empty vector.
 */
#include "Modules/ImageConversion/Tests/ImageFixtures.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

namespace imagefixtures
{
    namespace
    {
        // libpng's write callback: the io pointer is the output vector that EncodePng registered,
        // and each chunk of bytes goes to its end.
        void WriteToVector(png_structp png, png_bytep data, size_t size)
        {
            auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
            out->insert(out->end(), data, data + size);
        }
        // An empty function rather than null, because libpng replaces a null flush by its stdio
        // one, which takes the io pointer for a FILE*.
        void Flush(png_structp) {}

        // Read cursor over a file it does not own; `at` is the next unread byte and never passes
        // the file's size.
        struct Reader
        {
            const std::vector<uint8_t>* file;
            size_t at;
        };
        void ReadFromVector(png_structp png, png_bytep data, size_t size)
        {
            Reader* reader = static_cast<Reader*>(png_get_io_ptr(png));
            // png_error does not return: it jumps to the setjmp in DecodePngDirect, so the copy
            // below runs only when all requested bytes exist.
            if (reader->at + size > reader->file->size())
                png_error(png, "short");
            std::memcpy(data, reader->file->data() + reader->at, size);
            reader->at += size;
        }

        int Channels(int colorType)
        {
            switch (colorType)
            {
                case 2: return 3;
                case 4: return 2;
                case 6: return 4;
                // Grey (0) and palette (3) both have one sample per pixel; for palette it is the
                // index.
                default: return 1;
            }
        }

        struct JpegError
        {
            // Must stay the first member: JpegErrorExit gets a pointer to the manager and casts it
            // to the whole JpegError.
            jpeg_error_mgr manager;
            jmp_buf recovery;
        };
        // Stands in for libjpeg's default handler, which would exit the process. The jump value 1
        // makes setjmp take its cleanup branch.
        void JpegErrorExit(j_common_ptr info)
        {
            longjmp(reinterpret_cast<JpegError*>(info->err)->recovery, 1);
        }
        // Drops warnings and traces that would go to stderr. Damage that libjpeg only warns about
        // therefore still yields pixels.
        void JpegSilent(j_common_ptr, int) {}
    }

    uint8_t Sample(uint32_t x, uint32_t y, int channel)
    {
        // Unsigned arithmetic, so large coordinates wrap. Sample(1, 2, 1) is 7 + 26 + 61, plus 17
        // because (1 ^ 2) & 5 is 1: 111.
        return uint8_t((x * 7 + y * 13 + uint32_t(channel) * 61 + ((x ^ y) & 5) * 17) & 0xFF);
    }

    PngSpec MakePng(uint32_t width, uint32_t height, int colorType, int bitDepth, bool interlaced)
    {
        PngSpec spec;
        spec.width = width;
        spec.height = height;
        spec.colorType = colorType;
        spec.bitDepth = bitDepth;
        spec.interlaced = interlaced;
        const int channels = Channels(colorType);
        // Rounds up to whole bytes: 5 grey pixels of 2 bits are 10 bits, (10 + 7) / 8 = 2 bytes.
        const size_t rowBytes = (size_t(width) * channels * bitDepth + 7) / 8;
        // The zero fill matters below 8 bits, where samples are ORed into their byte.
        spec.rows.assign(rowBytes * height, 0);
        for (uint32_t y = 0; y < height; ++y)
        {
            uint8_t* row = spec.rows.data() + rowBytes * y;
            for (uint32_t x = 0; x < width; ++x)
                for (int c = 0; c < channels; ++c)
                {
                    const uint8_t v = Sample(x, y, c);
                    if (bitDepth == 16)
                    {
                        // High byte first. The decode keeps this byte, so a 16-bit card gives the
                        // same pixels as an 8-bit one.
                        row[(x * channels + c) * 2] = v;
                        row[(x * channels + c) * 2 + 1] = uint8_t(v * 3 + 1);  // low byte, cut by the decode
                    }
                    else if (bitDepth == 8)
                        row[x * channels + c] = v;
                    else
                    {
                        // Sub-byte samples (grey or palette, one channel).
                        const int perByte = 8 / bitDepth;
                        // Keeps the low bits, so a palette index stays below 1 << bitDepth. The
                        // first pixel takes the highest bits: at depth 2, x = 1 shifts by 8 - 2 *
                        // 2 = 4, into bits 5 and 4.
                        const uint8_t s = uint8_t(v & ((1 << bitDepth) - 1));
                        row[x / perByte] |= uint8_t(s << (8 - bitDepth * (int(x % perByte) + 1)));
                    }
                }
        }
        if (colorType == 3)
        {
            // One entry for every index the depth can hold. Values wrap at 256: entry 7 is (3,
            // 178, 125) with alpha 125.
            const int entries = 1 << bitDepth;
            for (int i = 0; i < entries; ++i)
            {
                spec.palette.push_back(uint8_t(i * 37));
                spec.palette.push_back(uint8_t(255 - i * 11));
                spec.palette.push_back(uint8_t(i * 91));
                spec.paletteAlpha.push_back(uint8_t(i * 53 + 10));
            }
        }
        return spec;
    }

    std::vector<uint8_t> EncodePng(const PngSpec& spec)
    {
        std::vector<uint8_t> out;
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        // libpng errors from here on come back to this branch. The ancillary data must be set
        // before png_write_info, which writes the header chunks out.
        if (setjmp(png_jmpbuf(png)))
        {
            png_destroy_write_struct(&png, &info);
            return {};
        }
        png_set_write_fn(png, &out, &WriteToVector, &Flush);
        png_set_IHDR(png, info, spec.width, spec.height, spec.bitDepth, spec.colorType,
                     spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        std::vector<png_color> palette;
        if (spec.colorType == 3)
        {
            // Leftover bytes that make no full triple are ignored: 7 bytes give 2 entries.
            for (size_t i = 0; i + 2 < spec.palette.size(); i += 3)
                palette.push_back(png_color{spec.palette[i], spec.palette[i + 1], spec.palette[i + 2]});
            png_set_PLTE(png, info, palette.data(), int(palette.size()));
            if (!spec.paletteAlpha.empty())
                png_set_tRNS(png, info, spec.paletteAlpha.data(), int(spec.paletteAlpha.size()), nullptr);
        }
        if (spec.gamma > 0.0)
            png_set_gAMA(png, info, spec.gamma);
        png_write_info(png, info);
        // The height is not zero here, as png_set_IHDR raises an error for an empty image.
        const size_t rowBytes = spec.rows.size() / spec.height;
        std::vector<png_bytep> rows(spec.height);
        // png_write_image takes non-const rows but only reads them. It needs all rows at once
        // because Adam7 goes over the image in several passes.
        for (uint32_t y = 0; y < spec.height; ++y)
            rows[y] = const_cast<png_bytep>(spec.rows.data() + rowBytes * y);
        png_write_image(png, rows.data());
        png_write_end(png, nullptr);
        png_destroy_write_struct(&png, &info);
        return out;
    }

    // An error after the header was read leaves width and height set, so only the empty result
    // tells of failure.
    std::vector<uint8_t> DecodePngDirect(const std::vector<uint8_t>& file, uint32_t& width, uint32_t& height)
    {
        std::vector<uint8_t> pixels;
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        Reader reader{&file, 0};
        std::vector<png_bytep> rows;
        if (setjmp(png_jmpbuf(png)))
        {
            png_destroy_read_struct(&png, &info, nullptr);
            return {};
        }
        png_set_read_fn(png, &reader, &ReadFromVector);
        png_read_info(png, info);
        width = png_get_image_width(png, info);
        height = png_get_image_height(png, info);
        // Brings every kind of file to 8-bit RGB: expand unpacks palettes and small grey samples
        // and turns tRNS into alpha, strip_16 drops low bytes, and grey is tripled.
        png_set_expand(png);
        png_set_strip_16(png);
        png_set_gray_to_rgb(png);
        // This is the file's own colour type, before the transforms, so tRNS has to be asked for
        // separately. With alpha from either source it is moved in front of RGB; otherwise a 0xFF
        // byte is put there.
        const int colorType = png_get_color_type(png, info);
        if ((colorType & PNG_COLOR_MASK_ALPHA) == 0 && png_get_valid(png, info, PNG_INFO_tRNS) == 0)
            png_set_filler(png, 0xFF, PNG_FILLER_BEFORE);
        else
            png_set_swap_alpha(png);
        double gamma = 0.0;
        // Corrects for a 2.2 display only when the file states a gamma. A file gamma of 0.45455
        // times 2.2 is about 1 and changes nothing; 1.0 lightens the midtones.
        if (png_get_gAMA(png, info, &gamma) != 0)
            png_set_gamma(png, 2.2, gamma);
        png_set_interlace_handling(png);
        // Fixes the output row layout, so every transform has to be requested before it. Rows are
        // then width * 4 bytes, which the buffer below relies on.
        png_read_update_info(png, info);
        pixels.resize(size_t(width) * height * 4);
        rows.resize(height);
        for (uint32_t y = 0; y < height; ++y)
            rows[y] = pixels.data() + size_t(width) * 4 * y;
        png_read_image(png, rows.data());
        // Reads on to the end chunk, so a file cut off after its pixels fails too.
        png_read_end(png, nullptr);
        png_destroy_read_struct(&png, &info, nullptr);
        return pixels;
    }

    std::vector<uint8_t> EncodeJpeg(uint32_t width, uint32_t height, int components, bool progressive, int quality)
    {
        jpeg_compress_struct info;
        JpegError error;
        // jpeg_std_error fills in the whole manager, so the handler is replaced after it.
        info.err = jpeg_std_error(&error.manager);
        error.manager.error_exit = &JpegErrorExit;
        unsigned char* buffer = nullptr;
        unsigned long size = 0;
        if (setjmp(error.recovery))
        {
            jpeg_destroy_compress(&info);
            std::free(buffer);
            return {};
        }
        jpeg_create_compress(&info);
        // With a null buffer libjpeg allocates and grows the output itself; the caller has to
        // release it with free.
        jpeg_mem_dest(&info, &buffer, &size);
        info.image_width = width;
        info.image_height = height;
        info.input_components = components;
        // Must be set before jpeg_set_defaults, which derives the stored colour space from it.
        info.in_color_space = components == 4 ? JCS_CMYK : components == 1 ? JCS_GRAYSCALE : JCS_RGB;
        jpeg_set_defaults(&info);
        jpeg_set_quality(&info, quality, TRUE);
        if (progressive)
            jpeg_simple_progression(&info);
        jpeg_start_compress(&info, TRUE);
        std::vector<uint8_t> row(size_t(width) * components);
        while (info.next_scanline < height)
        {
            // Dividing by 4 gives blocks of 4 by 4 equal pixels. next_scanline is advanced by
            // jpeg_write_scanlines, which ends the loop.
            for (uint32_t x = 0; x < width; ++x)
                for (int c = 0; c < components; ++c)
                    row[x * components + c] = Sample(x / 4, info.next_scanline / 4, c);  // smooth enough to compress
            JSAMPROW line = row.data();
            jpeg_write_scanlines(&info, &line, 1);
        }
        jpeg_finish_compress(&info);
        jpeg_destroy_compress(&info);
        // Buffer and size are final only after jpeg_finish_compress.
        std::vector<uint8_t> out(buffer, buffer + size);
        std::free(buffer);
        return out;
    }

    std::vector<uint8_t> DecodeJpegDirect(const std::vector<uint8_t>& file, uint32_t& width, uint32_t& height)
    {
        jpeg_decompress_struct info;
        JpegError error;
        info.err = jpeg_std_error(&error.manager);
        error.manager.error_exit = &JpegErrorExit;
        error.manager.emit_message = &JpegSilent;
        std::vector<uint8_t> pixels;
        if (setjmp(error.recovery))
        {
            jpeg_destroy_decompress(&info);
            return {};
        }
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, file.data(), file.size());
        jpeg_read_header(&info, TRUE);
        // Set after jpeg_read_header, which picks a default of its own. libjpeg has no CMYK to RGB
        // conversion, so a CMYK file ends in the error branch with an empty result.
        info.out_color_space = JCS_RGB;
        jpeg_start_decompress(&info);
        width = info.output_width;
        height = info.output_height;
        pixels.resize(size_t(width) * height * 3);
        while (info.output_scanline < height)
        {
            JSAMPROW line = pixels.data() + size_t(width) * 3 * info.output_scanline;
            jpeg_read_scanlines(&info, &line, 1);
        }
        jpeg_finish_decompress(&info);
        jpeg_destroy_decompress(&info);
        return pixels;
    }
}
