#pragma once
// Binds the chosen sub-programs of one pass application on a device with
// their parameter values. A back-end device (one the render worker may
// drive) gets GPU programs, parameter sets and one prepared value stream
// per stage (SetShadersThreadable); any other device prepares the values
// itself from the sub-programs and sheets (SetShadersMainThread).
//
// The value streams live in plans of the calling thread (one table per
// stage, GpuProgramValuesPlan.h), keyed by the parameter set's stamp and the
// sheets' layout stamps: a draw that repeats a set and sheets of unchanged
// layout renews the stream in place (values copied from where they were
// found, bindings chosen again) instead of searching the sheets; any other
// draw builds its plan afresh. Plans keep their storage, so a warm draw
// allocates nothing. The device reads the streams before the call returns.
//
// Returns true when the streams came from the calling thread's plans (a
// back-end device); `usedPlans`, when given, then receives each stage's plan
// (null for stages without a program), for a caller that remembers what it
// handed the device (ProgramChoiceCache.h).
//
// Threads: any rendering thread, with that thread's device.
class GfxDevice;
class GpuProgramValuesPlan;
class ShaderPropertySheet;
struct SubPrograms;

bool BindShaderPrograms(GfxDevice& device, const SubPrograms& programs, const ShaderPropertySheet* local, const ShaderPropertySheet* global,
    const GpuProgramValuesPlan** usedPlans = nullptr);
