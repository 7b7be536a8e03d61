#pragma once
// Device creation with the threaded client: in threading modes 1 to 4 the
// main device is a GfxDeviceClient in front of the real device (mode 1
// passes calls through, modes 2 to 4 start the render worker); in modes 0
// and 5 the real device is the main device. The real device is published as
// the real device either way (SetRealGfxDevice).
//
// Not installed by default: device creation makes the real device the main
// device until a start-up installs this factory. On a machine with two or
// more processors the default threading mode is 2, so installing it for
// every graphics start-up would put a worker between every fixture and the
// device it inspects; the threaded device is exercised through explicit
// clients and through this factory's own tests.
//
// Destruction: DestroyGfxDevice destroys the client first (it stops the
// worker and hands the real device back), then DestroyRealGfxDevice the real
// device.
#include "Runtime/GfxDevice/GfxDeviceSetup.h"

GfxDevice* CreateClientGfxDevice(GfxDeviceRenderer renderer, GfxCreateDeviceFlags flags);
// Makes CreateGfxDevice use CreateClientGfxDevice (until uninstalled).
void InstallClientGfxDeviceFactory();
void UninstallClientGfxDeviceFactory();
