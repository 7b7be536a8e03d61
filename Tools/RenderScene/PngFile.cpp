#include "Tools/RenderScene/PngFile.h"

#include <png.h>

#include <cstdio>
#include <vector>

namespace
{
    // libpng reports its errors by jumping to the set-up's recovery point;
    // the message is kept for the caller.
    void OnPngError(png_structp png, png_const_charp message)
    {
        if (auto* error = static_cast<std::string*>(png_get_error_ptr(png)))
            *error = message != nullptr ? message : "libpng error";
        png_longjmp(png, 1);
    }

    void OnPngWarning(png_structp, png_const_charp) {}

    // No local changes after the recovery point is set, so nothing is lost
    // to the jump back.
    bool WriteImage(png_structp png, png_infop info, FILE* file, int width, int height, png_bytep* rows, bool blueFirst)
    {
        if (setjmp(png_jmpbuf(png)) != 0)
            return false;
        png_init_io(png, file);
        png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        // libpng puts blue-first rows into the file's red-first order as it
        // writes them.
        if (blueFirst)
            png_set_bgr(png);
        png_write_image(png, rows);
        png_write_end(png, nullptr);
        return true;
    }
}

bool WritePngRGBA8BottomUp(const std::string& path, int width, int height, const uint8_t* pixels, std::string& error, bool blueFirst)
{
    if (width <= 0 || height <= 0 || pixels == nullptr)
    {
        error = "nothing to write";
        return false;
    }
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
    {
        error = "cannot open " + path + " for writing";
        return false;
    }
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    for (int y = 0; y < height; ++y)
        rows[size_t(y)] = const_cast<png_bytep>(pixels + size_t(height - 1 - y) * size_t(width) * 4);

    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, &OnPngError, &OnPngWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    bool written = false;
    if (png != nullptr && info != nullptr)
        written = WriteImage(png, info, file, width, height, rows.data(), blueFirst);
    else
        error = "libpng could not start";
    png_destroy_write_struct(&png, &info);
    written = std::fclose(file) == 0 && written;
    if (!written)
    {
        if (error.empty())
            error = "cannot write " + path;
        std::remove(path.c_str());
    }
    return written;
}
