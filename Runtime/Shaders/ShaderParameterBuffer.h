#pragma once
// Binds the chosen sub-programs of one pass application on a device with
// their parameter values. A back-end device (one the render worker may
// drive) gets GPU programs, parameter sets and one prepared value stream
// per stage (SetShadersThreadable); any other device prepares the values
// itself from the sub-programs and sheets (SetShadersMainThread).
//
// The value streams are written into a scratch buffer of the calling
// thread, kept between calls, so a warm draw allocates nothing. The device
// reads the streams before the call returns.
//
// Threads: any rendering thread, with that thread's device.
class GfxDevice;
class ShaderPropertySheet;
struct SubPrograms;

void BindShaderPrograms(GfxDevice& device, const SubPrograms& programs, const ShaderPropertySheet* local, const ShaderPropertySheet* global);
