#pragma once
// The threaded client's dynamic vertex buffer, seen from files that must not
// see the mesh layer's DynamicVBO (the client and the worker).
#include <cstdint>

class DynamicVBO;
class GfxDevice;
class GfxDeviceClient;
class GfxStreamReader;

// A dynamic vertex buffer for `client`, allocated under DynamicGeometry
// (the device frees it with its own).
DynamicVBO* CreateThreadedDynamicVBO(GfxDeviceClient& client);
// Worker side: plays one of the chunk commands (release, draw, clean-up)
// on `real`'s dynamic vertex buffer. False for another id.
bool PlayThreadedDynamicVBOCommand(uint32_t id, GfxStreamReader& reader, GfxDevice& real);
