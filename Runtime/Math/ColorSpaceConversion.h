#pragma once
// Gamma <-> linear conversion of one colour component, as colours are
// stored: the sRGB curve on [0, 1], exactly 1 at 1, a plain 2.2 power above
// it (HDR values), 0 for negative linear values. Pure functions, any thread.

float GammaToLinearSpace(float value);
float LinearToGammaSpace(float value);
