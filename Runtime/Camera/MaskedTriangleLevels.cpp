#include "Runtime/Camera/MaskedTriangleLevels.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// Counts of non-zero texels over every rectangle of one level in O(1):
// sums over [0, x) x [0, y), (width + 1) x (height + 1) entries.
class CoverageSums
{
public:
    explicit CoverageSums(const MaskLevelCoverage& level) : m_Width(level.width), m_Height(level.height)
    {
        m_Sums.assign(size_t(m_Width + 1) * size_t(m_Height + 1), 0);
        for (int32_t y = 0; y < m_Height; ++y)
        {
            uint32_t row = 0;
            for (int32_t x = 0; x < m_Width; ++x)
            {
                row += level.nonZero[size_t(y) * size_t(m_Width) + size_t(x)] != 0 ? 1u : 0u;
                At(x + 1, y + 1) = At(x + 1, y) + row;
            }
        }
    }
    int32_t Width() const { return m_Width; }
    int32_t Height() const { return m_Height; }
    bool Any() const { return m_Sums.back() != 0; }
    // Texels x0..x1, y0..y1 inclusive, all inside the level.
    bool AnyIn(int32_t x0, int32_t y0, int32_t x1, int32_t y1) const
    {
        return At(x1 + 1, y1 + 1) - At(x0, y1 + 1) - At(x1 + 1, y0) + At(x0, y0) != 0;
    }

private:
    uint32_t& At(int32_t x, int32_t y) { return m_Sums[size_t(y) * size_t(m_Width + 1) + size_t(x)]; }
    uint32_t At(int32_t x, int32_t y) const { return m_Sums[size_t(y) * size_t(m_Width + 1) + size_t(x)]; }

    int32_t m_Width;
    int32_t m_Height;
    std::vector<uint32_t> m_Sums;
};

// The texel ranges (at most two) a span of texel indices covers along one
// axis of `size` texels: wrapped for repeat, cut to the edge for clamp.
int SpanRanges(double first, double last, int32_t size, bool repeat, int32_t out[2][2])
{
    if (repeat)
    {
        if (last - first + 1.0 >= double(size))
        {
            out[0][0] = 0;
            out[0][1] = size - 1;
            return 1;
        }
        const double period = double(size);
        const double start = first - std::floor(first / period) * period;
        const int32_t a = std::clamp(int32_t(start), 0, size - 1);
        const int32_t b = a + int32_t(last - first);
        if (b < size)
        {
            out[0][0] = a;
            out[0][1] = b;
            return 1;
        }
        out[0][0] = a;
        out[0][1] = size - 1;
        out[1][0] = 0;
        out[1][1] = b - size;
        return 2;
    }
    out[0][0] = int32_t(std::clamp(first, 0.0, double(size - 1)));
    out[0][1] = int32_t(std::clamp(last, 0.0, double(size - 1)));
    return 1;
}

// Whether bilinear sampling (widened by the anisotropy) anywhere in the
// level-0 uv box [u0, u1] x [v0, v1] can read a non-zero texel of `level`.
bool CanSampleNonZero(const CoverageSums& level, const MaskSampling& sampling, float u0, float v0, float u1, float v1)
{
    // A sample at texel coordinate s reads texels floor(s - 0.5) and the one
    // after; anisotropic taps spread about half a texel per extra tap along
    // the footprint's major axis; half a texel more for the device's
    // sub-texel rounding.
    const double reach = 0.5 + 0.5 * double(std::max(sampling.anisotropy, 1) - 1) + 0.5;
    auto axis = [&](float lo, float hi, int32_t size, bool repeat, int32_t out[2][2]) {
        const double first = std::floor(double(lo) * size - reach);
        const double last = std::floor(double(hi) * size + reach - 1.0) + 1.0;
        return SpanRanges(first, std::max(first, last), size, repeat, out);
    };
    // A repeating axis is also read as clamped: a device that cannot
    // repeat this texture's size clamps it instead.
    for (int wrapU = sampling.repeatU ? 0 : 1; wrapU < 2; ++wrapU)
        for (int wrapV = sampling.repeatV ? 0 : 1; wrapV < 2; ++wrapV)
        {
            int32_t xs[2][2], ys[2][2];
            const int nx = axis(u0, u1, level.Width(), wrapU == 0, xs);
            const int ny = axis(v0, v1, level.Height(), wrapV == 0, ys);
            for (int i = 0; i < nx; ++i)
                for (int j = 0; j < ny; ++j)
                    if (level.AnyIn(xs[i][0], ys[j][0], xs[i][1], ys[j][1]))
                        return true;
        }
    return false;
}
} // namespace

void MarkReducedCoverage(const MaskLevelCoverage& fine, MaskLevelCoverage& coarse)
{
    if (coarse.width <= 0 || coarse.height <= 0 || coarse.nonZero.size() != size_t(coarse.width) * size_t(coarse.height) ||
        fine.nonZero.size() != size_t(std::max(fine.width, 0)) * size_t(std::max(fine.height, 0)))
        return;
    // The coarse texels a fine texel at `i` may feed along an axis: i / 2
    // when the fine size is even; when it is odd, every coarse texel c
    // reading fine texels 2c - 1 .. 2c + 2 (wider than any three-texel
    // reduction).
    auto feeds = [](int32_t i, int32_t fineSize, int32_t coarseSize, int32_t& first, int32_t& last) {
        if ((fineSize & 1) == 0)
            first = last = i / 2;
        else
        {
            first = i - 2 <= 0 ? 0 : (i - 2 + 1) / 2; // ceil((i - 2) / 2)
            last = (i + 1) / 2;
        }
        first = std::clamp(first, 0, coarseSize - 1);
        last = std::clamp(last, 0, coarseSize - 1);
    };
    for (int32_t y = 0; y < fine.height; ++y)
        for (int32_t x = 0; x < fine.width; ++x)
        {
            if (fine.nonZero[size_t(y) * size_t(fine.width) + size_t(x)] == 0)
                continue;
            int32_t x0, x1, y0, y1;
            feeds(x, fine.width, coarse.width, x0, x1);
            feeds(y, fine.height, coarse.height, y0, y1);
            for (int32_t cy = y0; cy <= y1; ++cy)
                for (int32_t cx = x0; cx <= x1; ++cx)
                    coarse.nonZero[size_t(cy) * size_t(coarse.width) + size_t(cx)] = 1;
        }
}

bool ComputeTriangleMaskLevels(std::span<const MaskLevelCoverage> coverage, const MaskSampling& sampling,
                               std::span<const uint32_t> indices, std::span<const float> uv,
                               std::vector<uint8_t>& levels)
{
    levels.clear();
    const size_t vertexCount = uv.size() / 2;
    if (coverage.empty() || coverage.size() >= kMaskNeverSampled || indices.size() % 3 != 0)
        return false;
    for (const MaskLevelCoverage& level : coverage)
        if (level.width <= 0 || level.height <= 0 || level.nonZero.size() != size_t(level.width) * size_t(level.height))
            return false;
    for (uint32_t index : indices)
        if (index >= vertexCount)
            return false;

    std::vector<CoverageSums> sums;
    sums.reserve(coverage.size());
    for (const MaskLevelCoverage& level : coverage)
        sums.emplace_back(level);

    levels.resize(indices.size() / 3, kMaskNeverSampled);
    for (size_t t = 0; t < levels.size(); ++t)
    {
        float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
        bool finite = true;
        for (int k = 0; k < 3; ++k)
        {
            const float u = uv[2 * indices[3 * t + k]];
            const float v = uv[2 * indices[3 * t + k] + 1];
            finite = finite && std::isfinite(u) && std::isfinite(v);
            u0 = k == 0 ? u : std::min(u0, u);
            u1 = k == 0 ? u : std::max(u1, u);
            v0 = k == 0 ? v : std::min(v0, v);
            v1 = k == 0 ? v : std::max(v1, v);
        }
        for (size_t level = 0; level < sums.size(); ++level)
        {
            // Coordinates that cannot be placed may sample anything.
            const bool hit = !finite ? sums[level].Any() : CanSampleNonZero(sums[level], sampling, u0, v0, u1, v1);
            if (hit)
            {
                levels[t] = uint8_t(level);
                break;
            }
        }
    }
    return true;
}

namespace
{
// The triangle's texel-per-pixel scale with its perspective factor: the
// affine derivative bound (the sum of the absolute derivatives) times the
// square of its depth ratio (across a triangle the perspective-correct
// derivatives differ from the affine ones of its vertices by up to that).
// Infinity when it cannot be bounded: no area on screen, a depth ratio
// above 2, anything not finite.
double ScaledFootprint(const float pixels[3][2], const float texels[3][2], const float w[3])
{
    constexpr double kUnbounded = std::numeric_limits<double>::infinity();
    const float wMin = std::min({w[0], w[1], w[2]});
    const float wMax = std::max({w[0], w[1], w[2]});
    if (!(wMin > 0.0f) || !(wMax <= 2.0f * wMin))
        return kUnbounded;
    const double e1x = double(pixels[1][0]) - pixels[0][0], e1y = double(pixels[1][1]) - pixels[0][1];
    const double e2x = double(pixels[2][0]) - pixels[0][0], e2y = double(pixels[2][1]) - pixels[0][1];
    const double det = e1x * e2y - e1y * e2x;
    if (!(std::fabs(det) > 1e-9))
        return kUnbounded;
    const double d1u = double(texels[1][0]) - texels[0][0], d1v = double(texels[1][1]) - texels[0][1];
    const double d2u = double(texels[2][0]) - texels[0][0], d2v = double(texels[2][1]) - texels[0][1];
    const double dudx = (d1u * e2y - d2u * e1y) / det, dvdx = (d1v * e2y - d2v * e1y) / det;
    const double dudy = (d2u * e1x - d1u * e2x) / det, dvdy = (d2v * e1x - d1v * e2x) / det;
    const double rho = std::max(std::fabs(dudx) + std::fabs(dvdx), std::fabs(dudy) + std::fabs(dvdy));
    const double ratio = double(wMax) / double(wMin);
    const double scaled = rho * ratio * ratio;
    return std::isfinite(scaled) ? scaled : kUnbounded;
}

// Per level k >= 1, the scaled footprint above which the level sampled
// reaches k (MaxSampledMaskLevel's rule without a logarithm per triangle).
void ReachThresholds(const MaskedDrawView& view, double thresholds[256])
{
    // Nearest-level filtering reaches k when lod > k - 0.5, trilinear when
    // lod > k - 1; lod = log2(scaled) + 1 + bias.
    const double offset = (view.trilinear ? 2.0 : 1.5) + double(view.mipBias);
    thresholds[0] = -1.0;
    for (int k = 1; k < 256; ++k)
        thresholds[k] = std::exp2(double(k) - offset);
}
} // namespace

uint8_t MaxSampledMaskLevel(const float pixels[3][2], const float texels[3][2], const float w[3], const MaskedDrawView& view)
{
    constexpr uint8_t kAnyLevel = 255;
    const double scaled = ScaledFootprint(pixels, texels, w);
    if (!std::isfinite(scaled))
        return kAnyLevel;
    if (scaled <= 0.0)
        return 0;
    const double lod = std::log2(scaled) + 1.0 + double(view.mipBias);
    // Nearest-level filtering picks level 0 up to 0.5, then the level
    // nearest the LOD; trilinear also reads the next one up.
    double level = view.trilinear ? std::ceil(lod) : (lod <= 0.5 ? 0.0 : std::ceil(lod + 0.5) - 1.0);
    level = std::clamp(level, 0.0, 254.0);
    return uint8_t(level);
}

std::optional<MaskedBox> MaskedTrianglesBox(std::span<const Vector4f> clip, std::span<const float> uv,
                                            std::span<const uint32_t> indices, std::span<const uint8_t> levels,
                                            const MaskedDrawView& view)
{
    if (levels.size() * 3 != indices.size() || uv.size() != clip.size() * 2 || view.maskWidth <= 0 || view.maskHeight <= 0 ||
        !(view.targetWidth > 0.0f) || !(view.targetHeight > 0.0f))
        return std::nullopt;
    for (const Vector4f& p : clip)
        if (!(p.w > 1e-6f) || !std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.w))
            return std::nullopt;
    for (uint32_t index : indices)
        if (index >= clip.size())
            return std::nullopt;

    double thresholds[256];
    ReachThresholds(view, thresholds);
    MaskedBox box;
    for (size_t t = 0; t < levels.size(); ++t)
    {
        if (levels[t] == kMaskNeverSampled)
            continue;
        float pixels[3][2], texels[3][2], w[3], ndc[3][2];
        for (int k = 0; k < 3; ++k)
        {
            const uint32_t i = indices[3 * t + k];
            const Vector4f& p = clip[i];
            ndc[k][0] = p.x / p.w;
            ndc[k][1] = p.y / p.w;
            pixels[k][0] = (ndc[k][0] * 0.5f + 0.5f) * view.targetWidth;
            pixels[k][1] = (ndc[k][1] * 0.5f + 0.5f) * view.targetHeight;
            texels[k][0] = uv[2 * i] * float(view.maskWidth);
            texels[k][1] = uv[2 * i + 1] * float(view.maskHeight);
            w[k] = p.w;
        }
        if (levels[t] != 0 && !(ScaledFootprint(pixels, texels, w) > thresholds[levels[t]]))
            continue;
        for (int k = 0; k < 3; ++k)
        {
            box.minX = box.empty ? ndc[k][0] : std::min(box.minX, ndc[k][0]);
            box.maxX = box.empty ? ndc[k][0] : std::max(box.maxX, ndc[k][0]);
            box.minY = box.empty ? ndc[k][1] : std::min(box.minY, ndc[k][1]);
            box.maxY = box.empty ? ndc[k][1] : std::max(box.maxY, ndc[k][1]);
            box.empty = false;
        }
    }
    return box;
}
