#pragma once
// Room in the object registry for a batch about to be registered: a loader
// that registers thousands of objects at once (a scene's completion) makes
// room first, so the registry does not grow and rehash several times over
// while the main thread is held. Call under the object-creation lock
// (ObjectCreationLock); does nothing before the registry exists.
#include <cstddef>

void ReserveObjectRegistryNoLock(size_t additionalObjects);
