#pragma once
// The names, markers and pools of the stripped modules (user interface,
// immediate-mode GUI, visual effects, tilemaps, particle system, UI elements
// renderer, terrain),
// one ModuleStatics per module, built by the stripped modules' set-up list
// at runtime start and destroyed at its clean-up; plus the constant tables
// these modules carry (tile orientations, grid cell shapes).
//
// Threads: main thread.
#include "Modules/SharedInternals/ModuleStatics.h"
#include "Modules/SharedInternals/ModuleSetupList.h"

// The module's statics by its name ("UI", "Tilemap", ...); null for a name
// no row has.
ModuleStatics* FindStrippedModuleStatics(const char* module);
// The rows that build and destroy them, in start order.
const ModuleSetupRow* GetStrippedModuleStaticsRows(size_t& count);

// The six tile-orientation matrices, 16 floats each in storage order; the
// first is the identity.
extern const float kTileOrientationMatrices[6][16];

// A grid layout's default cell: its corner points and centre, four floats
// each (points end in 0).
struct GridCellShape
{
    const char* layout;
    int pointCount;
    float points[6][4];
    float centre[4];
};
extern const GridCellShape kGridCellShapes[4];
