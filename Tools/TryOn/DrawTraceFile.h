#pragma once
// The try-on's account of what the graphics device draws (GfxDrawTrace.h),
// written to a text file: one line per render pass, draw and frame end, so
// a run on one device can be compared line for line with a run on another.
// Property names are written as text.
//
// Install before the engine starts (the devices learn program names as they
// make programs); EndFrame after each frame's rendering is done; Write at
// the end. The destructor uninstalls the trace. Main thread only (the trace
// itself takes reports from the render worker too).
#include "Runtime/GfxDevice/GfxDrawTrace.h"

#include <string>

namespace tryon
{
class DrawTraceFile
{
public:
    DrawTraceFile();
    ~DrawTraceFile();
    DrawTraceFile(const DrawTraceFile&) = delete;
    DrawTraceFile& operator=(const DrawTraceFile&) = delete;

    void EndFrame() { m_Trace.EndFrame(); }
    size_t DrawCount() const { return m_Trace.DrawCount(); }
    // False with `error` when the file cannot be written.
    bool Write(const std::string& path, std::string& error) const;

private:
    GfxDrawTrace m_Trace;
};
} // namespace tryon
