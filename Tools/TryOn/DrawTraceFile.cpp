/*
 * Connects a GfxDrawTrace to the graphics device for this object's lifetime, and copies the lines
 * it has gathered to a file on request.
 */
#include "Tools/TryOn/DrawTraceFile.h"

#include "Runtime/Shaders/FastPropertyName.h"

#include <fstream>

namespace tryon
{
DrawTraceFile::DrawTraceFile()
{
    m_Trace.SetNameResolver([](int32_t name) {
        ZezadoDad::FastPropertyName property;
        property.index = name;
        const char* text = property.GetName();
        return std::string(text != nullptr ? text : "?");
    });
    GfxDrawTrace::Install(&m_Trace);
}

DrawTraceFile::~DrawTraceFile()
{
    GfxDrawTrace::Install(nullptr);
}

bool DrawTraceFile::Write(const std::string& path, std::string& error) const
{
    std::ofstream out(path, std::ios::trunc);
    for (const std::string& line : m_Trace.Lines())
        out << line << '\n';
    // Flushing pushes out buffered text first, so the single stream test below catches a failed
    // open, write or flush.
    out.flush();
    if (!out)
    {
        error = "cannot write the draw trace to " + path;
        return false;
    }
    return true;
}
} // namespace tryon
