#include "Runtime/Misc/Tests/UnusedAssetsTestTypes.h"

#include "Runtime/BaseClasses/ObjectSerialize.h"

ZELTO_IMPLEMENT_OBJECT_SERIALIZE(GCTestHolder)
ZELTO_IMPLEMENT_OBJECT_SERIALIZE(GCTestComponent)
ZELTO_REGISTER_CLASS(GCTestHolder, "GCTestHolder", "", 1905131, kTypeNoFlags)
ZELTO_REGISTER_CLASS(GCTestComponent, "GCTestComponent", "", 1905132, kTypeNoFlags)
