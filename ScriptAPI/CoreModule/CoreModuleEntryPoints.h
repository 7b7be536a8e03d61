// Registers the entry points the engine looks up by name for services
// that are not part of this build (see CoreModuleEntryPoints.cpp).
#pragma once

#include "Platform/Pelmar/Pelmar.h"

namespace ZeltoEngine
{
// False when the runtime refused a class or method.
bool RegisterEngineEntryPoints(PelmarImage* image);
}
