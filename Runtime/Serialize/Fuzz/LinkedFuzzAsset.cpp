/*
 * Registers `LinkedFuzzAsset` and sets up its serialization through the object system's macros.
 */
#include "Runtime/Serialize/Fuzz/LinkedFuzzAsset.h"

#include "Runtime/BaseClasses/ObjectSerialize.h"

ZELTO_IMPLEMENT_OBJECT_SERIALIZE(LinkedFuzzAsset)
ZELTO_REGISTER_CLASS(LinkedFuzzAsset, "LinkedFuzzAsset", "", 1907021, kTypeNoFlags)
