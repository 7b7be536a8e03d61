#include "Tools/DataFolderWriter/DataFolderAreaMasks.h"

#include <png.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>

namespace
{
    bool Fail(std::string& error, const std::string& where, const char* what)
    {
        error = where + ": " + what;
        return false;
    }

    bool IsPlainPart(const std::string& part)
    {
        return !part.empty() && part != "." && part != ".." && part.find('/') == std::string::npos &&
            part.find('\\') == std::string::npos && part.find(':') == std::string::npos;
    }

    bool IsPlainPath(const std::string& path)
    {
        if (path.empty() || path.front() == '/')
            return false;
        size_t start = 0;
        while (true)
        {
            const size_t slash = path.find('/', start);
            if (!IsPlainPart(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start)))
                return false;
            if (slash == std::string::npos)
                return true;
            start = slash + 1;
        }
    }

    struct FileCloser
    {
        void operator()(FILE* file) const { std::fclose(file); }
    };

    bool WritePng(const std::string& path, int width, int height, AreaMaskShape shape, std::string& error)
    {
        std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
        if (!file)
            return Fail(error, path, "cannot be created");
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png ? png_create_info_struct(png) : nullptr;
        if (!png || !info)
        {
            png_destroy_write_struct(&png, &info);
            return Fail(error, path, "libpng could not start");
        }
        std::vector<unsigned char> row(static_cast<size_t>(width) * 4);
        if (setjmp(png_jmpbuf(png)))
        {
            png_destroy_write_struct(&png, &info);
            file.reset();
            std::remove(path.c_str());
            return Fail(error, path, "libpng refused the picture");
        }
        png_init_io(png, file.get());
        png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
            PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < height; ++y)
        {
            for (int x = 0; x < width; ++x)
            {
                const unsigned char level = DataFolder::AreaMaskLevel(x, y, width, height, shape);
                for (int c = 0; c < 4; ++c)
                    row[static_cast<size_t>(x) * 4 + static_cast<size_t>(c)] = level;
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
        png_destroy_write_struct(&png, &info);
        if (std::fflush(file.get()) != 0)
            return Fail(error, path, "could not be written");
        return true;
    }
}

namespace
{
    double SmoothStep(double edge0, double edge1, double x)
    {
        const double t = std::clamp((x - edge0) / (edge1 - edge0), 0.0, 1.0);
        return t * t * (3.0 - 2.0 * t);
    }

    unsigned char Level(double alpha) { return static_cast<unsigned char>(std::lround(255.0 * std::clamp(alpha, 0.0, 1.0))); }

    // The eyeliner's bands: the upper lash line at v 0.75, the lower one at
    // v 0.25; the eye openings between them stay clear. Along the lid (u
    // from 5/18, the outer corner, on) each line starts a little outside
    // its lash line and is full just beyond it: the compositing's
    // half-size passes and blur carry the paint back onto the lash line,
    // and paint that began on it would reach into the eye. Over the wing
    // (u below 5/18, beyond the outer corner) the two bands' lid rows are
    // one line where the upper band meets the lower one: both are full up
    // to it, the lower one as dark as the upper there, so the wing is one
    // flick with no light seam along its middle.
    double LinerAlpha(double u, double v)
    {
        const double wing = 1.0 - SmoothStep(4.0 / 18.0, 5.0 / 18.0, u);
        if (v >= 0.75)
        {
            const double start = wing + (1.0 - wing) * SmoothStep(0.775, 0.825, v);
            return start * (1.0 - SmoothStep(0.15, 0.7, (v - 0.75) / 0.25));
        }
        if (v <= 0.25)
        {
            const double start = wing + (1.0 - wing) * SmoothStep(0.215, 0.17, v);
            const double level = 0.55 + 0.45 * wing * SmoothStep(0.1, 0.25, v);
            return level * start * (1.0 - SmoothStep(0.2, 1.0, (0.25 - v) / 0.25));
        }
        // Under the wing the texels just inside both lid rows are full too:
        // a sample on a lid row mixes its neighbours in, and a clear texel
        // beside the row would draw the seam back. (The fans' discs, the
        // eye openings, keep to v 0.3 .. 0.7.)
        if (v >= 0.7 || v <= 0.3)
            return wing;
        return 0.0;
    }

    // The mascara: lashes side by side across u, each narrowing from its
    // root (v 0) to its tip (v 1) and fading out over its last part. A
    // lash leaves the lid towards the camera and curls up from there, so
    // the first third of its length lies on the screen within a few pixels
    // of its root on the lash line: paint there, softened by the
    // compositing's half-size passes and by the mask's own filtering
    // (which averages that foreshortened part into one texel), would
    // reach into the eye. Each lash darkens from there on.
    double LashesAlpha(double u, double v)
    {
        constexpr double kLashes = 22.0;
        const double phase = u * kLashes - std::floor(u * kLashes);
        const double fromCentre = std::fabs(phase - 0.5) * 2.0; // 0 at a lash's middle, 1 between lashes
        const double halfWidth = 0.7 - 0.4 * v;
        const double across = 1.0 - SmoothStep(halfWidth * 0.6, halfWidth, fromCentre);
        return across * SmoothStep(0.3, 0.5, v) * (1.0 - SmoothStep(0.7, 1.0, v));
    }

    // The whole-face masks follow the face mesh's texture layout, the face
    // seen from the front: u = 0.5 + x / 2, v = 0.5 + (y + 0.05) / 2 in the
    // face model's units (the eye centres 0.7 apart, y up). Its outline is
    // an ellipse about (0.5, 0.485) of half-axes 0.44 and 0.47; the eyes lie
    // at (0.5 -+ 0.175, 0.675), the mouth at (0.5, 0.26).
    double Ellipse(double u, double v, double cu, double cv, double au, double av)
    {
        return std::hypot((u - cu) / au, (v - cv) / av);
    }

    // 1 over the face to just inside its outline, where it falls off over
    // the last few hundredths of the radius: enough for the compositing's
    // blur to end at the outline, not so much that the chin and the jaw
    // stay bare.
    double FaceRim(double u, double v) { return 1.0 - SmoothStep(0.965, 1.0, Ellipse(u, v, 0.5, 0.485, 0.44, 0.47)); }

    // The lips mesh's layout: u along the mouth, v 0.85 on the upper outer
    // contour and 0.15 on the lower one, 0.55 and 0.45 on the inner
    // contours, the edge bands beyond the outer contours (to v 1 and 0).
    // Full over the lips, falling to nothing at both contours over the
    // lip's outermost and innermost parts: the compositing's half-size
    // passes and blur soften the paint by a few pixels to either side of
    // where it ends, so paint that ended at a contour would grow the lips
    // past their outline and spill into the mouth's opening. The edge bands
    // stay clear: the blur already gives the outline its softness.
    double LipAlpha(double v, bool upper, bool lower)
    {
        if (v >= 0.5)
            return upper ? SmoothStep(0.59, 0.635, v) * (1.0 - SmoothStep(0.79, 0.85, v)) : 0.0;
        return lower ? SmoothStep(0.395, 0.34, v) * (1.0 - SmoothStep(0.21, 0.15, v)) : 0.0;
    }

    // The brows' layout: per brow u 0 -> 1 along the brow (the mesh reaches
    // a tenth of the brow's length beyond each end), v 1 on its upper line
    // and 0 on its lower edge. Full along the brow, tapering at both ends,
    // with soft upper and lower edges; one brow per picture, never pinched
    // in its middle.
    double BrowAlpha(double u, double v)
    {
        const double along = SmoothStep(0.05, 0.15, u) * (1.0 - SmoothStep(0.85, 0.95, u));
        const double across = SmoothStep(0.08, 0.34, v) * (1.0 - SmoothStep(0.66, 0.92, v));
        return along * across;
    }

    // The foundation: the whole face but the eyes and the lips; over the
    // brows it thins out, so they keep their colour.
    double FaceAlpha(double u, double v)
    {
        const double eyes = std::min(Ellipse(u, v, 0.325, 0.675, 0.1, 0.05), Ellipse(u, v, 0.675, 0.675, 0.1, 0.05));
        const double brows = std::min(Ellipse(u, v, 0.31, 0.8, 0.14, 0.035), Ellipse(u, v, 0.69, 0.8, 0.14, 0.035));
        const double mouth = Ellipse(u, v, 0.5, 0.26, 0.16, 0.065);
        return FaceRim(u, v) * SmoothStep(1.0, 1.35, eyes) * SmoothStep(1.0, 1.25, mouth) *
            (1.0 - 0.8 * (1.0 - SmoothStep(1.0, 1.6, brows)));
    }

    // The blush: a soft round patch on each cheek, below the eye and
    // beside the nose.
    double CheeksAlpha(double u, double v)
    {
        const double r = std::min(Ellipse(u, v, 0.25, 0.465, 0.12, 0.08), Ellipse(u, v, 0.75, 0.465, 0.12, 0.08));
        return 1.0 - SmoothStep(0.1, 1.0, r);
    }

    // The contour: a long soft shadow down each side of the face, under
    // the cheekbone, kept inside the face.
    double ContourAlpha(double u, double v)
    {
        const double r = std::min(Ellipse(u, v, 0.16, 0.38, 0.09, 0.16), Ellipse(u, v, 0.84, 0.38, 0.09, 0.16));
        return (1.0 - SmoothStep(0.2, 1.0, r)) * FaceRim(u, v);
    }
}

unsigned char DataFolder::AreaMaskLevel(int x, int y, int width, int height, AreaMaskShape shape)
{
    if (shape == AreaMaskShape::Pair && width >= 2)
    {
        const int half = width / 2;
        return x < half ? AreaMaskLevel(x, y, half, height) : AreaMaskLevel(x - half, y, width - half, height);
    }
    // Texture coordinates of the pixel's centre: the picture's top row is
    // the texture's top (v 1).
    const double u = (x + 0.5) / width;
    const double v = 1.0 - (y + 0.5) / height;
    if (shape == AreaMaskShape::Liner)
        return Level(LinerAlpha(u, v));
    if (shape == AreaMaskShape::Lashes)
        return Level(LashesAlpha(u, v));
    if (shape == AreaMaskShape::Face)
        return Level(FaceAlpha(u, v));
    if (shape == AreaMaskShape::Cheeks)
        return Level(CheeksAlpha(u, v));
    if (shape == AreaMaskShape::Contour)
        return Level(ContourAlpha(u, v));
    if (shape == AreaMaskShape::Lips || shape == AreaMaskShape::UpperLip || shape == AreaMaskShape::LowerLip)
        return Level(LipAlpha(v, shape != AreaMaskShape::LowerLip, shape != AreaMaskShape::UpperLip));
    if (shape == AreaMaskShape::Brow)
        return Level(BrowAlpha(u, v));
    // Distance from the centre in units of the ellipse's semi-axes.
    const double dx = (u - 0.5) * 2.0;
    const double dy = (v - 0.5) * 2.0;
    const double r = std::sqrt(dx * dx + dy * dy);
    if (r >= 1.0)
        return 0;
    if (r <= 0.8)
        return 255;
    const double t = (1.0 - r) / 0.2; // 1 at the inner edge, 0 at the rim
    const double smooth = t * t * (3.0 - 2.0 * t);
    return static_cast<unsigned char>(std::lround(255.0 * smooth));
}

bool DataFolder::ParseAreaMasks(const rapidjson::Value& top, DataFolderAreaMasks& masks, std::string& error)
{
    masks = DataFolderAreaMasks();
    auto member = top.FindMember("areaMasks");
    if (member == top.MemberEnd())
        return true;
    const rapidjson::Value& value = member->value;
    if (!value.IsObject())
        return Fail(error, "areaMasks", "must be an object");
    for (auto key = value.MemberBegin(); key != value.MemberEnd(); ++key)
    {
        const std::string name = key->name.GetString();
        if (name != "width" && name != "height" && name != "folders" && name != "masks")
            return Fail(error, "areaMasks." + name, "unknown key");
    }
    for (const char* side : { "width", "height" })
    {
        auto size = value.FindMember(side);
        if (size == value.MemberEnd() || !size->value.IsInt() || size->value.GetInt() < 8 || size->value.GetInt() > 512)
            return Fail(error, std::string("areaMasks.") + side, "must be an integer from 8 to 512");
        (std::string(side) == "width" ? masks.width : masks.height) = size->value.GetInt();
    }
    auto folders = value.FindMember("folders");
    if (folders == value.MemberEnd() || !folders->value.IsArray())
        return Fail(error, "areaMasks.folders", "must be an array of relative folder paths");
    for (unsigned i = 0; i < folders->value.Size(); ++i)
    {
        const rapidjson::Value& folder = folders->value[i];
        if (!folder.IsString() || !IsPlainPath(folder.GetString()))
        {
            std::string where = "areaMasks.folders[";
            where += std::to_string(i);
            where += ']';
            return Fail(error, where, "must be a relative path of plain names");
        }
        masks.folders.emplace_back(folder.GetString());
    }
    auto list = value.FindMember("masks");
    if (list == value.MemberEnd() || !list->value.IsArray())
        return Fail(error, "areaMasks.masks", "must be an array of [feature type, area] pairs");
    for (unsigned i = 0; i < list->value.Size(); ++i)
    {
        const rapidjson::Value& pair = list->value[i];
        std::string where = "areaMasks.masks[";
        where += std::to_string(i);
        where += ']';
        if (!pair.IsArray() || pair.Size() < 2 || pair.Size() > 5 || pair.Size() == 4 || !pair[0].IsString() ||
            !pair[1].IsString() || !IsPlainPart(pair[0].GetString()) || !IsPlainPart(pair[1].GetString()))
            return Fail(error, where, "must be a pair of plain names (then a shape, then a width and a height)");
        int width = 0, height = 0;
        if (pair.Size() == 5)
        {
            for (unsigned k : { 3u, 4u })
                if (!pair[k].IsInt() || pair[k].GetInt() < 8 || pair[k].GetInt() > 512)
                    return Fail(error, where, "a mask's own width and height must be integers from 8 to 512");
            width = pair[3].GetInt();
            height = pair[4].GetInt();
        }
        AreaMaskShape shape = AreaMaskShape::Ellipse;
        if (pair.Size() >= 3)
        {
            const std::string named = pair[2].IsString() ? pair[2].GetString() : "";
            if (named == "pair")
                shape = AreaMaskShape::Pair;
            else if (named == "liner")
                shape = AreaMaskShape::Liner;
            else if (named == "lashes")
                shape = AreaMaskShape::Lashes;
            else if (named == "face")
                shape = AreaMaskShape::Face;
            else if (named == "cheeks")
                shape = AreaMaskShape::Cheeks;
            else if (named == "contour")
                shape = AreaMaskShape::Contour;
            else if (named == "lips")
                shape = AreaMaskShape::Lips;
            else if (named == "upper_lip")
                shape = AreaMaskShape::UpperLip;
            else if (named == "lower_lip")
                shape = AreaMaskShape::LowerLip;
            else if (named == "brow")
                shape = AreaMaskShape::Brow;
            else
                return Fail(error, where,
                            "may only add the shape \"pair\", \"liner\", \"lashes\", \"face\", \"cheeks\", "
                            "\"contour\", \"lips\", \"upper_lip\", \"lower_lip\" or \"brow\"");
        }
        masks.masks.push_back({pair[0].GetString(), pair[1].GetString(), shape, width, height});
    }
    return true;
}

bool DataFolder::WriteAreaMasks(const DataFolderAreaMasks& masks, const std::string& folder, std::string& error)
{
    namespace fs = std::filesystem;
    for (const std::string& maskFolder : masks.folders)
    {
        for (const DataFolderAreaMasks::Mask& mask : masks.masks)
        {
            const fs::path directory = fs::path(folder) / kStreamingAssets / maskFolder / mask.type;
            std::error_code failure;
            fs::create_directories(directory, failure);
            if (failure)
                return Fail(error, directory.string(), "cannot be created");
            if (!WritePng((directory / mask.area).string(), mask.width > 0 ? mask.width : masks.width,
                          mask.height > 0 ? mask.height : masks.height, mask.shape, error))
                return false;
        }
    }
    return true;
}
