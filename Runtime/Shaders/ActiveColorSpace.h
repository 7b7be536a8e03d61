#pragma once
// The project's colour space as the player settings hold it: 0 gamma,
// 1 linear, -1 while no player settings exist. Colours marked as gamma
// colours are converted only when it is 1.
//
// The player settings manager is not part of this build yet: until it is,
// the value is set here (engine start-up, tests). Main thread.
#include "Runtime/Graphics/TextureFormat.h"

// What GetActiveColorSpace returns while no player settings exist.
inline constexpr int kUninitializedColorSpace = -1;

int GetActiveColorSpace();
void SetActiveColorSpace(int colorSpace);
