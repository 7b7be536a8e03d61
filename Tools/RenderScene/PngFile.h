#pragma once
// Writes 8-bit RGBA pixels as a PNG file through libpng. The pixels are
// given as a graphics read-back holds them: rows from the bottom of the
// picture up; the file stores them from the top down, so the PNG shows the
// picture the right way up. `blueFirst`: each pixel's bytes are B, G, R, A
// instead (the file still stores RGBA).
//
// Failure: false with `error` saying why (the file could not be opened,
// libpng refused); a partly written file is removed.
#include <cstdint>
#include <string>

bool WritePngRGBA8BottomUp(const std::string& path, int width, int height, const uint8_t* pixels, std::string& error,
                           bool blueFirst = false);
