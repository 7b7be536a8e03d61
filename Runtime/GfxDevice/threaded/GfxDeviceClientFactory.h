#pragma once
// Device creation with the threaded client: in threading modes 1 to 4 the
// main device is a GfxDeviceClient in front of the real device (mode 1
// passes calls through, modes 2 to 4 start the render worker); in modes 0
// and 5 the real device is the main device. The real device is published as
// the real device either way (SetRealGfxDevice).
//
// This is what device creation uses unless a hook replaces it
// (SetClientGfxDeviceFactory): the threading mode that graphics start-up
// computed from the boot options, the command line and the processor count
// decides. Install/Uninstall put it back as the hook explicitly.
//
// Destruction: DestroyGfxDevice destroys the client first (it stops the
// worker and hands the real device back), then the real device.
#include "Runtime/GfxDevice/GfxDeviceSetup.h"

GfxDevice* CreateClientGfxDevice(GfxDeviceRenderer renderer, GfxCreateDeviceFlags flags);
// Makes CreateGfxDevice use CreateClientGfxDevice (until uninstalled).
void InstallClientGfxDeviceFactory();
void UninstallClientGfxDeviceFactory();
