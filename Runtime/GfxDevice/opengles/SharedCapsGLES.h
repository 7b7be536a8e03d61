#pragma once
// The shared capability record's fields that the OpenGL ES set-up decides in
// its own record (GraphicsCapsGLES::engine): copy support, texture kinds,
// sampling and storage features, render-texture kinds, default formats and
// the per-format usage table. The capability set-up fills the OpenGL ES
// record; this completes the device's shared record from it, so that what
// graphics start-up publishes (GfxDevice::GetDeviceCaps) describes the
// device fully.
//
// Threads: the thread that creates the device, once, after the capability
// set-up (incl. the multisample bits). Nothing here fails.
struct GraphicsCaps;
struct GraphicsCapsGLES;

namespace gles
{
    void FillSharedCaps(const GraphicsCapsGLES& glesCaps, GraphicsCaps& caps);
}
