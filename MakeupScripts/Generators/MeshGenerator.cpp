#include "MakeupScripts/Generators/MeshGenerator.h"

#include <charconv>
#include <cmath>

namespace tavrin::makeup
{
namespace
{
// One token as a decimal number: optional sign, digits with an optional
// point, optional exponent; nothing else (no hex, no "inf", no spaces).
// std::from_chars never consults the locale.
bool ParseDecimal(std::string_view token, float& value)
{
    const char* first = token.data();
    const char* last = first + token.size();
    if (first != last && *first == '+')
    {
        ++first;
        if (first != last && *first == '-')
            return false;
    }
    const char* body = first != last && *first == '-' ? first + 1 : first;
    if (body == last || !((*body >= '0' && *body <= '9') || *body == '.'))
        return false;
    const auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
    return error == std::errc() && end == last;
}
} // namespace

MeshGenerator::MeshGenerator(const TrackerSource& tracker, std::string_view texCoordsText)
    : m_Tracker(tracker)
{
    m_ConstructionParse = GetTexCoordsFromString(texCoordsText, m_TexCoords);
}

TexCoordParse MeshGenerator::GetTexCoordsFromString(std::string_view text, std::vector<Vec2>& result)
{
    result.clear();
    size_t tokens = 1;
    for (char c : text)
        tokens += c == ' ' ? 1 : 0;
    if (tokens % 2 != 0)
        return TexCoordParse::OddTokenCount;

    result.reserve(tokens / 2);
    size_t start = 0;
    float pair[2];
    int filled = 0;
    while (true)
    {
        const size_t space = text.find(' ', start);
        const std::string_view token = text.substr(start, space == std::string_view::npos ? text.npos : space - start);
        if (!ParseDecimal(token, pair[filled]))
        {
            result.clear();
            return TexCoordParse::NotANumber;
        }
        if (++filled == 2)
        {
            result.push_back({pair[0], pair[1]});
            filled = 0;
        }
        if (space == std::string_view::npos)
            break;
        start = space + 1;
    }
    return TexCoordParse::Ok;
}

void MeshGenerator::GetVerticesFromFPs(std::span<const int32_t> groups, std::span<const int32_t> indices,
                                       std::vector<Vec3>& result)
{
    const size_t n = groups.size() < indices.size() ? groups.size() : indices.size();
    m_Addresses.resize(n);
    for (size_t k = 0; k < n; ++k)
        m_Addresses[k] = {groups[k], indices[k]};
    m_Tracker.GetFeaturePoints3DRel(m_Addresses, m_Points);
    if (m_Points.size() < 3 * n || m_Points.empty())
    {
        // No OK snapshot (or a source that answered short): no vertices
        // rather than zero vectors or a read past the answer.
        result.clear();
        return;
    }
    result.resize(n);
    for (size_t k = 0; k < n; ++k)
        result[k] = {m_Points[3 * k], m_Points[3 * k + 1], m_Points[3 * k + 2]};
}

bool MeshGenerator::GetMeshData(MeshDataView& out)
{
    if (!m_HasVertices)
        Update();
    if (!m_HasVertices)
        return false;
    if (m_TexCoords.size() != m_Vertices.size())
    {
        // A text with a pair per vertex is parsed once, at construction; a
        // shorter one is parsed again on each call, as the vertex count may
        // have changed meanwhile.
        GetTexCoordsFromString(GetTexCoordsString(), m_TexCoords);
        if (m_TexCoords.size() > m_Vertices.size())
            m_TexCoords.resize(m_Vertices.size());
    }
    out.vertices = m_Vertices;
    out.triangles = m_Triangles;
    out.texCoords = m_TexCoords;
    return true;
}
} // namespace tavrin::makeup
