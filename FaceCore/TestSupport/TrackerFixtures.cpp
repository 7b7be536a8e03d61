#include "FaceCore/TestSupport/TrackerFixtures.h"

#include "FaceCore/TestSupport/FrameFormats.h"

#include "FaceCore/Detection/QettFaceFinder.h"
#include "FaceCore/Detection/Tests/NetworkFixtures.h"
#include "FaceCore/Base/Utilities.h"
#include "Platform/Vestrel/Tests/ModelWriter.h"

#ifndef TRACKER_FIXTURES_EAR_CASCADES
#define TRACKER_FIXTURES_EAR_CASCADES 0
#endif
#if TRACKER_FIXTURES_EAR_CASCADES
#include "FaceCore/Regression/Tests/RegressionModelWriter.h"
#endif

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace TrackerFixtures
{
    namespace
    {
        namespace fs = std::filesystem;
        using Vestrel::Testing::ModelWriter;
        using Vestrel::Testing::OpOptions;

        constexpr int kFinderInput = KalethSDK::QettFaceFinder::kInputSize; // 256
        constexpr int kAlignInput = 96;
        constexpr int kPupilInput = 32;
        constexpr int kPoolCell = 8;
        // Logistic step: score = 1 / (1 + exp(-kSteepness * (brightness - 0.5))).
        constexpr float kSteepness = 16.0f;
        constexpr float kShapeScale = 1.0f;

        // ---- The fixture face ------------------------------------------------

        struct Vertex
        {
            int group; // 0: no feature point
            int n;
            float x, y, z;
        };

        struct Move
        {
            int group, n;
            float dx, dy, dz;
        };

        // ---- The face surface ---------------------------------------------
        //
        // The fixture model has the standard whole-face topology: 341
        // vertices, the feature-point vertices first (face.fdp names them by
        // index, so they keep their places), then the face's surface, all
        // triangulated over the front view, so the whole-face mesh covers the
        // face from the hairline to the chin:
        //   91-97    the forehead's top edge (outline points about the top,
        //            from -x to +x) and
        //   98-103   the row below it: the vertices the whole-face mesh lifts
        //            towards the hairline;
        //   104-141  the rest of the outline;
        //   142-337  points spread over the face between the features;
        //   338, 340 the outline's widest points, the face's left (+x) and
        //            right (-x): the face's width, the whole-face mesh's size
        //            measure; 339 the chin's lowest outline point.
        // The outline is an ellipse inside the skin the fixture frames draw.
        constexpr float kOutlineCentreY = -0.08f;
        constexpr float kOutlineHalfWidth = 0.88f;
        constexpr float kOutlineHalfHeight = 0.94f;
        constexpr int kOutlinePoints = 48;
        constexpr float kForeheadRowY = 0.66f;
        constexpr size_t kModelVertexCount = 341;

        // Elliptic radius of a front-view point: 1 on the outline.
        float OutlineRadius(float x, float y)
        {
            return std::hypot(x / kOutlineHalfWidth, (y - kOutlineCentreY) / kOutlineHalfHeight);
        }

        // A dome a little wider than the outline: the face's depth away
        // from the features.
        float SurfaceDepth(float x, float y)
        {
            const float r = std::hypot(x / 0.95f, (y - kOutlineCentreY) / 1.02f);
            return 0.48f * std::sqrt(std::max(0.05f, 1.0f - r * r));
        }

        // Feature-point vertices inside the outline (away from its rim) are
        // part of the surface; the head centre, the ears and the top of the
        // head are not on the face.
        bool OnFaceSurface(int group, float x, float y)
        {
            return group != 7 && group != 10 && group != 11 && OutlineRadius(x, y) < 0.93f;
        }

        void AppendFaceSurface(std::vector<Vertex>& v)
        {
            const auto outline = [](int k) {
                const float angle = 3.14159265f * (0.5f + 2.0f * float(k) / float(kOutlinePoints));
                const float x = kOutlineHalfWidth * std::cos(angle);
                const float y = kOutlineCentreY + kOutlineHalfHeight * std::sin(angle);
                return Vertex{0, 0, x, y, SurfaceDepth(x, y)};
            };
            const auto point = [](float x, float y) { return Vertex{0, 0, x, y, SurfaceDepth(x, y)}; };
            std::vector<Vertex> fixed;
            for (const Vertex& feature : v)
                if (OnFaceSurface(feature.group, feature.x, feature.y))
                    fixed.push_back(feature);

            std::vector<Vertex> surface;
            for (int k : {3, 2, 1, 0, 47, 46, 45})
                surface.push_back(outline(k));
            for (float x : {-0.4f, -0.24f, -0.08f, 0.08f, 0.24f, 0.4f})
                surface.push_back(point(x, kForeheadRowY));
            for (int k = 4; k < 45; ++k)
                if (k != 12 && k != 24 && k != 36)
                    surface.push_back(outline(k));
            fixed.insert(fixed.end(), surface.begin(), surface.end());

            // The grid points clear of everything placed so far; where there
            // are more than the topology has room for, the most crowded go.
            const size_t wanted = kModelVertexCount - 3 - v.size() - surface.size();
            struct Candidate
            {
                Vertex vertex;
                float clearance;
                size_t order;
            };
            std::vector<Candidate> candidates;
            constexpr float kSpacing = 0.085f;
            for (int j = -12; j <= 12; ++j)
                for (int i = -11; i <= 11; ++i)
                {
                    const float x = float(i) * kSpacing, y = kOutlineCentreY + float(j) * kSpacing;
                    if (OutlineRadius(x, y) > 0.9f || y > kForeheadRowY - 0.07f)
                        continue;
                    float clearance = 1e9f;
                    for (const Vertex& f : fixed)
                        clearance = std::min(clearance, std::hypot(f.x - x, f.y - y));
                    if (clearance >= 0.045f)
                        candidates.push_back({point(x, y), clearance, candidates.size()});
                }
            std::stable_sort(candidates.begin(), candidates.end(),
                             [](const Candidate& a, const Candidate& b) { return a.clearance > b.clearance; });
            candidates.resize(std::min(candidates.size(), wanted));
            std::sort(candidates.begin(), candidates.end(),
                      [](const Candidate& a, const Candidate& b) { return a.order < b.order; });
            for (const Candidate& c : candidates)
                surface.push_back(c.vertex);
            surface.push_back(outline(36));
            surface.push_back(outline(24));
            surface.push_back(outline(12));
            v.insert(v.end(), surface.begin(), surface.end());
        }

        // File units: the eye centres lie 0.7 apart (loading scales the mesh
        // to the inter-pupillary distance). Odd indices are the face's left
        // (+x), even ones its right, except where the point table names
        // corners by the side they face: the left eye's outer and inner
        // corners are 3.7 and 3.11, the right eye's inner and outer 3.8 and
        // 3.12 (and the lid points between them, group 12, follow); the outer
        // lip's side points are named by the side they lie on: 8.5 (upper)
        // and 8.7 (lower) on the left with the cupid's-bow peak 8.10, 8.6,
        // 8.8 and 8.9 on the right.
        //
        // The drawn styles move the mouth and the brows' lower edge to real
        // proportions: lips about a sixth of the mouth's width thick, a
        // cupid's bow above the upper lip's middle, inner contours that meet
        // (closed) or stand 0.12 apart (open), and brows a tenth of the eye
        // distance wide, thinning outwards.
        void MoveToStyle(std::vector<Vertex>& v, FaceStyle style)
        {
            if (style == FaceStyle::Plain)
                return;
            const float open = style == FaceStyle::Open ? 0.12f : 0.0f;
            struct Place
            {
                int group, n;
                float x, y;
            };
            const Place places[] = {
                {8, 1, 0.0f, -0.42f},          {8, 2, 0.0f, -0.63f - open},    {8, 3, 0.3f, -0.52f},
                {8, 4, -0.3f, -0.52f},         {8, 5, 0.17f, -0.44f},          {8, 6, -0.17f, -0.44f},
                {8, 7, 0.16f, -0.6f - open},   {8, 8, -0.16f, -0.6f - open},   {8, 9, -0.07f, -0.405f},
                {8, 10, 0.07f, -0.405f},       {2, 2, 0.0f, -0.505f},          {2, 3, 0.0f, -0.515f - open},
                {2, 4, 0.27f, -0.52f},         {2, 5, -0.27f, -0.52f},         {2, 6, 0.13f, -0.505f},
                {2, 7, -0.13f, -0.505f},       {2, 8, 0.13f, -0.515f - open},  {2, 9, -0.13f, -0.515f - open},
                {14, 1, 0.15f, 0.49f},         {14, 2, -0.15f, 0.49f},         {14, 3, 0.4f, 0.53f},
                {14, 4, -0.4f, 0.53f},         {14, 5, 0.62f, 0.48f},          {14, 6, -0.62f, 0.48f},
            };
            for (const Place& p : places)
                for (Vertex& vertex : v)
                    if (vertex.group == p.group && vertex.n == p.n)
                    {
                        vertex.x = p.x;
                        vertex.y = p.y;
                    }
        }

        std::vector<Vertex> BuildFaceVertices(FaceStyle style)
        {
            std::vector<Vertex> v = {
                {2, 1, 0.0f, -1.0f, 0.25f},    {2, 2, 0.0f, -0.5f, 0.5f},      {2, 3, 0.0f, -0.56f, 0.48f},
                {2, 13, 0.8f, -0.55f, 0.05f},  {2, 14, -0.8f, -0.55f, 0.05f},  {3, 1, 0.35f, 0.36f, 0.36f},
                {3, 2, -0.35f, 0.36f, 0.36f},  {3, 3, 0.35f, 0.25f, 0.36f},    {3, 4, -0.35f, 0.25f, 0.36f},
                {3, 5, 0.35f, 0.3f, 0.35f},    {3, 6, -0.35f, 0.3f, 0.35f},    {3, 7, 0.55f, 0.3f, 0.3f},
                {3, 8, -0.17f, 0.3f, 0.38f},    {3, 9, 0.45f, 0.26f, 0.34f},    {3, 10, -0.45f, 0.26f, 0.34f},
                {3, 11, 0.17f, 0.3f, 0.38f},   {3, 12, -0.55f, 0.3f, 0.3f},    {3, 13, 0.45f, 0.35f, 0.34f},
                {3, 14, -0.45f, 0.35f, 0.34f}, {4, 1, 0.15f, 0.55f, 0.45f},    {4, 2, -0.15f, 0.55f, 0.45f},
                {4, 3, 0.4f, 0.6f, 0.4f},      {4, 4, -0.4f, 0.6f, 0.4f},      {4, 5, 0.62f, 0.52f, 0.25f},
                {4, 6, -0.62f, 0.52f, 0.25f},  {7, 1, 0.0f, 0.1f, -0.5f},      {8, 1, 0.0f, -0.42f, 0.55f},
                {8, 2, 0.0f, -0.65f, 0.5f},    {8, 3, 0.3f, -0.52f, 0.42f},    {8, 4, -0.3f, -0.52f, 0.42f},
                {9, 3, 0.0f, -0.05f, 0.75f},   {9, 4, -0.15f, -0.18f, 0.52f},  {9, 5, 0.15f, -0.18f, 0.52f},
                {9, 15, 0.0f, 0.3f, 0.5f},     {11, 1, 0.0f, 0.95f, 0.3f},
            };
            // Both ears as 12 points each, from the top down, bulging outwards.
            for (int k = 0; k < 12; ++k)
            {
                const float y = 0.45f - float(k) * 0.95f / 11.0f;
                const float x = 0.82f + 0.08f * std::sin(3.14159265f * float(k) / 11.0f);
                v.push_back({10, 2 * k + 1, x, y, 0.0f});
                v.push_back({10, 2 * k + 2, -x, y, 0.0f});
            }
            for (const Vertex& extra : std::initializer_list<Vertex>{{0, 0, 0.5f, -0.1f, 0.35f},
                                                                     {0, 0, -0.5f, -0.1f, 0.35f},
                                                                     {0, 0, 0.5f, 0.9f, 0.1f},
                                                                     {0, 0, -0.5f, 0.9f, 0.1f},
                                                                     {0, 0, 0.0f, -0.8f, 0.4f},
                                                                     {0, 0, 0.0f, 0.6f, 0.5f}})
                v.push_back(extra);
            // The rest of the lip contours, appended so the indices above
            // stay put: the outer lip's cupid's bow and side points, the
            // inner lip's corners and sides.
            for (const Vertex& lip : std::initializer_list<Vertex>{{8, 5, 0.2f, -0.45f, 0.46f},
                                                                   {8, 6, -0.2f, -0.45f, 0.46f},
                                                                   {8, 7, 0.18f, -0.61f, 0.46f},
                                                                   {8, 8, -0.18f, -0.61f, 0.46f},
                                                                   {8, 9, -0.08f, -0.41f, 0.52f},
                                                                   {8, 10, 0.08f, -0.41f, 0.52f},
                                                                   {2, 4, 0.26f, -0.525f, 0.43f},
                                                                   {2, 5, -0.26f, -0.525f, 0.43f},
                                                                   {2, 6, 0.13f, -0.505f, 0.47f},
                                                                   {2, 7, -0.13f, -0.505f, 0.47f},
                                                                   {2, 8, 0.13f, -0.55f, 0.46f},
                                                                   {2, 9, -0.13f, -0.55f, 0.46f}})
                v.push_back(lip);
            // The eye contours between the corners and the lids (group 12)
            // and the brows' lower edge (group 14), for the eye and brow
            // makeup.
            for (const Vertex& eye : std::initializer_list<Vertex>{{12, 5, 0.46f, 0.345f, 0.34f},
                                                                   {12, 6, -0.25f, 0.345f, 0.37f},
                                                                   {12, 7, 0.46f, 0.26f, 0.34f},
                                                                   {12, 8, -0.25f, 0.26f, 0.37f},
                                                                   {12, 9, 0.25f, 0.345f, 0.37f},
                                                                   {12, 10, -0.46f, 0.345f, 0.34f},
                                                                   {12, 11, 0.25f, 0.26f, 0.37f},
                                                                   {12, 12, -0.46f, 0.26f, 0.34f},
                                                                   {14, 1, 0.15f, 0.51f, 0.45f},
                                                                   {14, 2, -0.15f, 0.51f, 0.45f},
                                                                   {14, 3, 0.4f, 0.555f, 0.4f},
                                                                   {14, 4, -0.4f, 0.555f, 0.4f},
                                                                   {14, 5, 0.62f, 0.48f, 0.25f},
                                                                   {14, 6, -0.62f, 0.48f, 0.25f}})
                v.push_back(eye);
            // The surface is laid around the plain face's points, and a
            // style moves only feature points: every style keeps the
            // surface vertices, and so the whole-face texture layout
            // that names them by index, as a tracked face's model keeps
            // its layout whatever its expression.
            AppendFaceSurface(v);
            MoveToStyle(v, style);
            return v;
        }

        const std::vector<Vertex>& FaceVertices(FaceStyle style)
        {
            static const std::array<std::vector<Vertex>, 3> lists = {
                BuildFaceVertices(FaceStyle::Plain), BuildFaceVertices(FaceStyle::Closed),
                BuildFaceVertices(FaceStyle::Open)};
            return lists[size_t(style)];
        }

        int VertexOf(int group, int n)
        {
            // The units name vertices by index, and every style keeps the
            // same indices.
            const auto& list = FaceVertices(FaceStyle::Plain);
            for (size_t i = 0; i < list.size(); ++i)
                if (list[i].group == group && list[i].n == n)
                    return int(i);
            return -1;
        }

        const std::vector<std::vector<Move>>& ActionUnits()
        {
            static const std::vector<std::vector<Move>> units = {
                // jaw drop
                {{2, 1, 0, -0.2f, 0}, {2, 3, 0, -0.15f, 0}, {8, 2, 0, -0.18f, 0}, {2, 13, 0, -0.05f, 0},
                 {2, 14, 0, -0.05f, 0}},
                // lip stretch
                {{8, 3, 0.12f, 0, 0}, {8, 4, -0.12f, 0, 0}},
                // brow raise
                {{4, 1, 0, 0.12f, 0}, {4, 2, 0, 0.12f, 0}, {4, 3, 0, 0.12f, 0}, {4, 4, 0, 0.12f, 0},
                 {4, 5, 0, 0.1f, 0}, {4, 6, 0, 0.1f, 0}},
                // eyes closed
                {{3, 1, 0, -0.1f, 0}, {3, 2, 0, -0.1f, 0}, {3, 13, 0, -0.08f, 0}, {3, 14, 0, -0.08f, 0}},
            };
            return units;
        }

        const char* const kActionUnitNames[] = {"jaw_drop", "lip_stretch", "brow_raise", "eyes_closed"};

        const std::vector<std::vector<Move>>& ShapeUnits()
        {
            static const std::vector<std::vector<Move>> units = {
                // eye separation
                {{3, 7, 0.08f, 0, 0}, {3, 8, -0.08f, 0, 0}, {3, 11, 0.08f, 0, 0}, {3, 12, -0.08f, 0, 0},
                 {3, 1, 0.08f, 0, 0}, {3, 2, -0.08f, 0, 0}, {3, 3, 0.08f, 0, 0}, {3, 4, -0.08f, 0, 0}},
                // face width
                {{2, 13, 0.1f, 0, 0}, {2, 14, -0.1f, 0, 0}, {10, 1, 0.1f, 0, 0}, {10, 2, -0.1f, 0, 0}},
                // mouth height
                {{8, 1, 0, -0.1f, 0}, {8, 2, 0, -0.1f, 0}, {8, 3, 0, -0.1f, 0}, {8, 4, 0, -0.1f, 0},
                 {2, 2, 0, -0.1f, 0}, {2, 3, 0, -0.1f, 0}},
                // nose length
                {{9, 3, 0, -0.05f, 0.1f}, {9, 4, 0, -0.08f, 0}, {9, 5, 0, -0.08f, 0}},
            };
            return units;
        }

        void WriteUnits(std::ostringstream& out, const char* heading, const char* prefix,
                        const std::vector<std::vector<Move>>& units)
        {
            out << "\n" << heading << "\n" << units.size() << "\n";
            for (size_t u = 0; u < units.size(); ++u)
            {
                out << "# " << prefix << u << "\n" << units[u].size() << "\n";
                for (const Move& m : units[u])
                    out << VertexOf(m.group, m.n) << " " << m.dx << " " << m.dy << " " << m.dz << "\n";
            }
        }

        // The face surface's triangles: a Delaunay triangulation of the
        // surface vertices seen from the front (its hull is the outline),
        // each triangle counter-clockwise seen from the front.
        std::vector<int> BuildFaceTriangles(FaceStyle style)
        {
            const auto& list = FaceVertices(style);
            // Millimetre-like integer bounds for the subdivision's box.
            constexpr float kScale = 1000.0f;
            cv::Subdiv2D subdivision(cv::Rect(-2000, -2000, 4000, 4000));
            std::map<std::pair<float, float>, int> indexOf;
            for (size_t i = 0; i < list.size(); ++i)
            {
                const Vertex& p = list[i];
                if ((p.group != 0 && !OnFaceSurface(p.group, p.x, p.y)) || (p.group == 0 && OutlineRadius(p.x, p.y) > 1.01f))
                    continue;
                const cv::Point2f at(p.x * kScale, p.y * kScale);
                if (indexOf.emplace(std::make_pair(at.x, at.y), int(i)).second)
                    subdivision.insert(at);
            }
            std::vector<cv::Vec6f> found;
            subdivision.getTriangleList(found);
            std::vector<int> result;
            for (const cv::Vec6f& t : found)
            {
                int corner[3];
                bool inside = true;
                for (int c = 0; c < 3 && inside; ++c)
                {
                    const auto it = indexOf.find(std::make_pair(t[2 * c], t[2 * c + 1]));
                    inside = it != indexOf.end();
                    corner[c] = inside ? it->second : -1;
                }
                if (!inside)
                    continue;
                const float cross = (t[2] - t[0]) * (t[5] - t[1]) - (t[3] - t[1]) * (t[4] - t[0]);
                if (cross < 0.0f)
                    std::swap(corner[1], corner[2]);
                result.insert(result.end(), {corner[0], corner[1], corner[2]});
            }
            return result;
        }

        const std::vector<int>& FaceTriangles(FaceStyle style)
        {
            static const std::array<std::vector<int>, 3> lists = {BuildFaceTriangles(FaceStyle::Plain),
                                                                  BuildFaceTriangles(FaceStyle::Closed),
                                                                  BuildFaceTriangles(FaceStyle::Open)};
            return lists[size_t(style)];
        }

        std::string MeshText(FaceStyle style)
        {
            std::ostringstream out;
            const auto& list = FaceVertices(style);
            out << "# fixture face\n\nVERTEX LIST:\n" << list.size() << "\n";
            for (const Vertex& v : list)
                out << v.x << " " << v.y << " " << v.z << "\n";
            out << "\nTEXCOORD LIST:\n" << list.size() << "\n";
            for (const Vertex& v : list)
                out << (v.x + 1.0f) * 0.5f << " " << (1.0f - v.y) * 0.5f << "\n";
            const std::vector<int>& triangles = FaceTriangles(style);
            out << "\nFACE LIST:\n" << triangles.size() / 3 << "\n";
            for (size_t i = 0; i < triangles.size(); i += 3)
                out << triangles[i] << " " << triangles[i + 1] << " " << triangles[i + 2] << "\n";
            WriteUnits(out, "ANIMATION UNITS LIST:", "AU", ActionUnits());
            WriteUnits(out, "SHAPE UNITS LIST:", "SU", ShapeUnits());
            return out.str();
        }

        std::string FdpText(FaceStyle style)
        {
            std::ostringstream out;
            out << "# feature points of the fixture face\n1.0\n";
            const auto& list = FaceVertices(style);
            for (size_t i = 0; i < list.size(); ++i)
                if (list[i].group != 0)
                    out << list[i].group << "." << list[i].n << " " << list[i].x << " " << list[i].y << " "
                        << list[i].z << " 1." << i << "\n";
            return out.str();
        }

        // ---- The mean shape the aligner places in a face box ------------------

        struct Landmark
        {
            int group, n;
            float x, y; // image orientation (y down), the shape's min-max box is the unit square
        };

        // Every feature point an aligner sees: all but the head centre (7),
        // the ears (10, refined separately) and the top of the head (11).
        // The landmarks and the front-view box they were normalised by, so
        // that the drawing can place any model point (the outline too) the
        // way the aligner places the landmarks.
        // A drawn style's face is seen in perspective, as the tracker's
        // camera (focus 3) sees a single face in a 4:3 landscape frame: its
        // front (z = 0) 6.4 file units away, where the landmarks' width fills
        // the face box. The face model fitted to such points then projects
        // onto them, its outline and features alike, so every region drawn
        // is where the makeup built from the fitted face lands. (The plain
        // face is its front view, as it always was.)
        constexpr float kDrawnDistance = 6.4f;

        // The point of the face's front plane on the camera's axis: the
        // middle of the landmarks' front-view extents, which the face box,
        // and so the frame's centre, is centred on.
        cv::Point2f AxisPoint(FaceStyle style)
        {
            float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
            for (const Vertex& v : FaceVertices(style))
                if (v.group != 0 && v.group != 7 && v.group != 10 && v.group != 11)
                {
                    minX = std::min(minX, v.x), maxX = std::max(maxX, v.x);
                    minY = std::min(minY, v.y), maxY = std::max(maxY, v.y);
                }
            return {(minX + maxX) * 0.5f, (minY + maxY) * 0.5f};
        }

        cv::Point2f Seen(FaceStyle style, float x, float y, float z)
        {
            if (style == FaceStyle::Plain)
                return {x, -y};
            static const cv::Point2f axis[2] = {AxisPoint(FaceStyle::Closed), AxisPoint(FaceStyle::Open)};
            const cv::Point2f a = axis[style == FaceStyle::Closed ? 0 : 1];
            const float k = kDrawnDistance / (kDrawnDistance - z);
            return {a.x + (x - a.x) * k, -(a.y + (y - a.y) * k)};
        }

        struct Shape
        {
            std::vector<Landmark> points;
            // Unit coordinates of a seen point (image orientation): per axis
            // for the plain face, uniform for the drawn ones.
            float minX = 0, minY = 0, scaleX = 1, scaleY = 1;
            cv::Point2f Unit(cv::Point2f seen) const { return {(seen.x - minX) * scaleX, (seen.y - minY) * scaleY}; }
        };

        Shape BuildMeanShape(FaceStyle style)
        {
            Shape shape;
            std::vector<Landmark>& s = shape.points;
            for (const Vertex& v : FaceVertices(style))
                if (v.group != 0 && v.group != 7 && v.group != 10 && v.group != 11)
                {
                    const cv::Point2f seen = Seen(style, v.x, v.y, v.z);
                    s.push_back({v.group, v.n, seen.x, seen.y});
                }
            float minX = s[0].x, maxX = minX, minY = s[0].y, maxY = minY;
            for (const Landmark& l : s)
            {
                minX = std::min(minX, l.x), maxX = std::max(maxX, l.x);
                minY = std::min(minY, l.y), maxY = std::max(maxY, l.y);
            }
            if (style == FaceStyle::Plain)
            {
                // Squared up: the tracker's next face box is the square
                // around the points, which then keeps its size from frame
                // to frame.
                shape.minX = minX, shape.minY = minY;
                shape.scaleX = 1.0f / (maxX - minX), shape.scaleY = 1.0f / (maxY - minY);
            }
            else
            {
                // Not stretched (that would undo the perspective): one
                // scale that makes the extents' mean 1, the box of the
                // points centred on the unit square. The tracker's next
                // box is that mean extent around that centre, so it stays.
                const float scale = 2.0f / ((maxX - minX) + (maxY - minY));
                shape.scaleX = shape.scaleY = scale;
                shape.minX = (minX + maxX) * 0.5f - 0.5f / scale;
                shape.minY = (minY + maxY) * 0.5f - 0.5f / scale;
            }
            for (Landmark& l : s)
            {
                const cv::Point2f unit = shape.Unit({l.x, l.y});
                l.x = unit.x;
                l.y = unit.y;
            }
            return shape;
        }

        const Shape& MeanShapeOf(FaceStyle style)
        {
            static const std::array<Shape, 3> shapes = {BuildMeanShape(FaceStyle::Plain),
                                                        BuildMeanShape(FaceStyle::Closed),
                                                        BuildMeanShape(FaceStyle::Open)};
            return shapes[size_t(style)];
        }

        const std::vector<Landmark>& MeanShape(FaceStyle style = FaceStyle::Plain)
        {
            return MeanShapeOf(style).points;
        }

        const Landmark* FindLandmark(int group, int n, FaceStyle style)
        {
            for (const Landmark& l : MeanShape(style))
                if (l.group == group && l.n == n)
                    return &l;
            return nullptr;
        }

        std::string AuxFileBytes(FaceStyle style)
        {
            std::vector<FaceCoreTesting::AuxLandmark> aux;
            // Any unit will do: the reader centres and scales the shape.
            for (const Landmark& l : MeanShape(style))
                aux.push_back({l.group, l.n, l.x * 100.0f, l.y * 100.0f});
            return FaceCoreTesting::AuxFileBytes(aux, 2, kShapeScale);
        }

        // ---- Networks --------------------------------------------------------

        // Pools a side x side x 1 input over 8 x 8 cells; returns the pooled tensor.
        int32_t AddCellPool(ModelWriter& w, int32_t input, int side)
        {
            const int cells = side / kPoolCell;
            const int32_t pooled = w.AddTensor({1, cells, cells, 1});
            OpOptions o;
            o.valid = true;
            o.filterW = o.filterH = o.strideW = o.strideH = kPoolCell;
            w.AddOperator(Vestrel::Testing::kAveragePool2D, {input}, {pooled}, o);
            return pooled;
        }

        // Weights of one logistic unit: the mean of the cells whose centres
        // lie within `radius` of (cx, cy), stepped around mid-grey.
        void AddBrightnessUnit(std::vector<float>& weights, std::vector<float>& biases, int side, float cx, float cy,
                               float radius)
        {
            const int cells = side / kPoolCell;
            std::vector<float> row(size_t(cells * cells), 0.0f);
            int count = 0;
            for (int r = 0; r < cells; ++r)
                for (int c = 0; c < cells; ++c)
                {
                    const float x = (float(c) + 0.5f) * kPoolCell, y = (float(r) + 0.5f) * kPoolCell;
                    if (std::fabs(x - cx) <= radius && std::fabs(y - cy) <= radius)
                    {
                        row[size_t(r * cells + c)] = 1.0f;
                        ++count;
                    }
                }
            for (float& v : row)
                v *= kSteepness / float(std::max(count, 1));
            weights.insert(weights.end(), row.begin(), row.end());
            biases.push_back(-0.5f * kSteepness);
        }

        struct Anchor
        {
            int index;
            float dx, dy, dw, dh;
        };

        // The anchor that needs the smallest regressions for the box, and
        // those regressions.
        Anchor ScriptAnchor(const FaceBox& box, const std::vector<int>& taken)
        {
            std::vector<KalethSDK::QettFaceFinder::CenteredBox> anchors;
            KalethSDK::QettFaceFinder::buildAnchors(anchors);
            const float cx = box.centreX() / kFinderInput, cy = box.centreY() / kFinderInput;
            const float side = box.side / kFinderInput;
            Anchor best{-1, 0, 0, 0, 0};
            float bestCost = 0.0f;
            for (size_t i = 0; i < anchors.size(); ++i)
            {
                if (std::find(taken.begin(), taken.end(), int(i)) != taken.end())
                    continue;
                const auto& a = anchors[i];
                Anchor c{int(i), (cx - a.cx) / (0.1f * a.width), (cy - a.cy) / (0.1f * a.height),
                         std::log(side / a.width) / 0.2f, std::log(side / a.height) / 0.2f};
                const float cost = std::fabs(c.dw) * 4.0f + std::fabs(c.dx) + std::fabs(c.dy);
                if (best.index < 0 || cost < bestCost)
                {
                    best = c;
                    bestCost = cost;
                }
            }
            return best;
        }

        bool WriteFaceFinder(const std::string& path, int faceCount)
        {
            ModelWriter w;
            const int32_t input = w.AddTensor({1, kFinderInput, kFinderInput, 1});
            const int32_t pooled = AddCellPool(w, input, kFinderInput);

            std::vector<float> unitWeights, unitBiases;
            for (int i = 0; i < faceCount; ++i)
            {
                const FaceBox box = FaceBoxInInput(i, faceCount);
                AddBrightnessUnit(unitWeights, unitBiases, kFinderInput, box.centreX(), box.centreY(),
                                  std::max(0.2f * box.side, 6.0f));
            }
            const int cells = (kFinderInput / kPoolCell) * (kFinderInput / kPoolCell);
            const int32_t wUnits = w.AddConstant({faceCount, cells}, unitWeights);
            const int32_t bUnits = w.AddConstant({faceCount}, unitBiases);
            const int32_t brightness = w.AddTensor({1, faceCount});
            w.AddOperator(Vestrel::Testing::kFullyConnected, {pooled, wUnits, bUnits}, {brightness});
            const int32_t scores = w.AddTensor({1, faceCount});
            w.AddOperator(Vestrel::Testing::kLogistic, {brightness}, {scores});

            // Every output is its bias, except the face score of each face's
            // anchor, which is that face's logistic unit.
            const int n = KalethSDK::QettFaceFinder::kAnchorCount;
            const int outputs = KalethSDK::QettFaceFinder::kOutputCount;
            std::vector<float> weights(size_t(outputs) * size_t(faceCount), 0.0f);
            std::vector<float> biases(size_t(outputs), 0.0f);
            std::vector<int> taken;
            for (int i = 0; i < faceCount; ++i)
            {
                const Anchor a = ScriptAnchor(FaceBoxInInput(i, faceCount), taken);
                taken.push_back(a.index);
                biases[size_t(4 * a.index + 0)] = a.dx;
                biases[size_t(4 * a.index + 1)] = a.dy;
                biases[size_t(4 * a.index + 2)] = a.dw;
                biases[size_t(4 * a.index + 3)] = a.dh;
                const size_t score = size_t(4 * n + 2 * a.index + 1);
                weights[score * size_t(faceCount) + size_t(i)] = 1.0f;
            }
            const int32_t wOut = w.AddConstant({outputs, faceCount}, weights);
            const int32_t bOut = w.AddConstant({outputs}, biases);
            const int32_t output = w.AddTensor({1, outputs});
            w.AddOperator(Vestrel::Testing::kFullyConnected, {scores, wOut, bOut}, {output});
            return w.Write(path, {input}, {output});
        }

        bool WriteFirstAlignmentStage(const std::string& path)
        {
            const int n = int(MeanShape().size());
            ModelWriter w;
            const int32_t input = w.AddTensor({1, kAlignInput, kAlignInput, 1});
            const int32_t pooled = AddCellPool(w, input, kAlignInput);
            std::vector<float> unitWeights, unitBiases;
            const float centre = kAlignInput * 0.5f;
            AddBrightnessUnit(unitWeights, unitBiases, kAlignInput, centre, centre, 6.0f);
            const int cells = (kAlignInput / kPoolCell) * (kAlignInput / kPoolCell);
            const int32_t wUnit = w.AddConstant({1, cells}, unitWeights);
            const int32_t bUnit = w.AddConstant({1}, unitBiases);
            const int32_t brightness = w.AddTensor({1, 1});
            w.AddOperator(Vestrel::Testing::kFullyConnected, {pooled, wUnit, bUnit}, {brightness});
            const int32_t quality = w.AddTensor({1, 1});
            w.AddOperator(Vestrel::Testing::kLogistic, {brightness}, {quality});
            // 2n zero offsets, then n copies of the quality.
            std::vector<float> weights(size_t(3 * n), 0.0f);
            for (int i = 0; i < n; ++i)
                weights[size_t(2 * n + i)] = 1.0f;
            const int32_t wOut = w.AddConstant({3 * n, 1}, weights);
            const int32_t bOut = w.AddConstant({3 * n}, std::vector<float>(size_t(3 * n), 0.0f));
            const int32_t output = w.AddTensor({1, 3 * n});
            w.AddOperator(Vestrel::Testing::kFullyConnected, {quality, wOut, bOut}, {output});
            return w.Write(path, {input}, {output});
        }

        bool WriteConstantNetwork(const std::string& path, int side, int channels, const std::vector<float>& values)
        {
            ModelWriter w;
            const int32_t input = w.AddTensor({1, side, side, channels});
            const int32_t output = w.AddConstant({int32_t(values.size())}, values);
            return w.Write(path, {input}, {output});
        }

#if TRACKER_FIXTURES_EAR_CASCADES
        // Both ear aligners keep the ear points where the fitted face model
        // put them: one stage whose predictor adds 0 to every point, whatever
        // the one tree (on 10.1; the other points have none) answers.
        bool WriteEarCascades(const std::string& folder)
        {
            namespace Writer = KalethSDK::RegressionModelWriter;
            Writer::ModelRecord model;
            Writer::TreeRecord tree;
            tree.depth = 1;
            tree.features = {Writer::testWord(0, 64, 0, -64), 0};
            for (int k = 1; k <= 24; ++k)
            {
                Writer::LandmarkRecord landmark;
                landmark.group = 10;
                landmark.index = k;
                if (k == 1)
                    landmark.stages = {{0, 1.0f, {tree}}};
                model.landmarks.push_back(landmark);
            }
            const int outputs = 2 * 24;
            model.predictors = {{{2, outputs, std::vector<float>(size_t(outputs), 0.0f),
                                  std::vector<float>(size_t(2 * outputs), 0.0f)}}};
            return Writer::writePacked(folder + "/efa.lbf", model) && Writer::writePacked(folder + "/efc.lbf", model);
        }
#endif

        // ---- Text files ------------------------------------------------------

        void WriteList(std::ostringstream& out, const char* key, int count, const std::string& value)
        {
            out << key;
            for (int i = 0; i < count; ++i)
                out << " " << value;
            out << "\n";
        }

        std::string ConfigurationText(const Options& o, bool ears)
        {
            std::ostringstream out;
            out << "# Tracker settings for the fixture networks; data paths are relative to this file.\n\n";
            out << "vfd_data_path detector\n";
            out << "vft_data_path alignment\n";
            if (o.pupils)
                out << "pr_data_path pupils\n";
            if (ears)
                out << "er_data_path ears\n";
            out << "process_eyes " << (o.pupils ? 3 : 1) << "\n";
            out << "refine_ears " << (ears ? 1 : 0) << "\n";
            out << "refine_landmarks " << (o.twoStage ? 1 : 0) << "\n";
            out << "min_face_scale 0.15\nmax_face_scale 1.0\nface_detector_sensitivity 0.5\n";
            out << "recovery_timeout " << o.recoveryTimeout << "\n";
            out << "camera_focus " << o.cameraFocus << "\n";
            out << "smoothing_factors 2 2 2 2 2 2 2 2\n";
            if (o.faceModel)
            {
                const int a = int(ActionUnits().size()), s = int(ShapeUnits().size());
                out << "\npose_fitting_model face.wfm\npose_fitting_fdp face.fdp\n";
                out << "au_fitting_model face.wfm\nau_fitting_fdp face.fdp\n";
                out << "mesh_fitting_model face.wfm\nmesh_fitting_fdp face.fdp\n";
                out << "rotation_limit -1.2 1.2 1.6 4.7 -1.2 1.2\n";
                out << "translation_limit -1.0 1.0 -1.0 1.0 0.05 3.0\n";
                WriteList(out, "pose_fitting_pose_sensitivity", 6, "0.1");
                for (const char* prefix : {"pose", "au", "mesh"})
                {
                    WriteList(out, (std::string(prefix) + "_fitting_au_use").c_str(), a, "1");
                    WriteList(out, (std::string(prefix) + "_fitting_au_sensitivity").c_str(), a, "1.0");
                    WriteList(out, (std::string(prefix) + "_fitting_su_use").c_str(), s, "1");
                    WriteList(out, (std::string(prefix) + "_fitting_su_sensitivity").c_str(), s, "1.0");
                }
                out << "action_unit_limit -0.5 1.5 -1.0 1.0 -1.0 1.0 -0.2 1.2\n";
                out << "au_names";
                for (const char* name : kActionUnitNames)
                    out << " " << name;
                out << "\n";
            }
            return out.str();
        }

        bool WriteText(const std::string& path, const std::string& text)
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out << text;
            return bool(out);
        }

        bool Fail(std::string* error, const std::string& message)
        {
            if (error != nullptr)
                *error = message;
            return false;
        }

        // ---- Drawing ---------------------------------------------------------

        cv::Point2f ShapePoint(const FaceBox& box, int group, int n)
        {
            const Landmark* l = FindLandmark(group, n, FaceStyle::Plain);
            if (l == nullptr)
                return {box.centreX(), box.centreY()};
            return {box.x + l->x * box.side, box.y + l->y * box.side};
        }

        cv::Point Fixed(cv::Point2f p)
        {
            // Four fractional bits for the anti-aliased drawing calls.
            return {int(std::lround(p.x * 16.0f)), int(std::lround(p.y * 16.0f))};
        }

        void DrawFace(cv::Mat& bgr, const FaceBox& box)
        {
            const float s = box.side;
            // The head reaches above the brows (the top of the box) and just
            // below the chin (its bottom).
            const cv::Point2f centre(box.centreX(), box.y + 0.42f * s);
            const cv::Scalar skin(150, 190, 232), feature(50, 45, 60), lips(70, 60, 160);
            const int shift = 4;
            cv::ellipse(bgr, Fixed(centre), cv::Size(int(0.6f * s * 16), int(0.64f * s * 16)), 0, 0, 360, skin,
                        cv::FILLED, cv::LINE_AA, shift);
            const int thick = std::max(1, int(std::lround(s * 0.025f)));
            for (int eye : {5, 6})
            {
                const cv::Point2f p = ShapePoint(box, 3, eye);
                cv::ellipse(bgr, Fixed(p), cv::Size(int(0.09f * s * 16), int(0.045f * s * 16)), 0, 0, 360,
                            cv::Scalar(245, 245, 245), cv::FILLED, cv::LINE_AA, shift);
                cv::circle(bgr, Fixed(p), int(0.035f * s * 16), feature, cv::FILLED, cv::LINE_AA, shift);
            }
            for (auto brow : {std::array<int, 3>{5, 3, 1}, std::array<int, 3>{6, 4, 2}})
                for (int k = 0; k < 2; ++k)
                    cv::line(bgr, Fixed(ShapePoint(box, 4, brow[size_t(k)])),
                             Fixed(ShapePoint(box, 4, brow[size_t(k + 1)])), feature, thick, cv::LINE_AA, shift);
            cv::line(bgr, Fixed(ShapePoint(box, 8, 4)), Fixed(ShapePoint(box, 8, 1)), lips, thick, cv::LINE_AA, shift);
            cv::line(bgr, Fixed(ShapePoint(box, 8, 1)), Fixed(ShapePoint(box, 8, 3)), lips, thick, cv::LINE_AA, shift);
            cv::line(bgr, Fixed(ShapePoint(box, 8, 4)), Fixed(ShapePoint(box, 8, 2)), lips, thick, cv::LINE_AA, shift);
            cv::line(bgr, Fixed(ShapePoint(box, 8, 2)), Fixed(ShapePoint(box, 8, 3)), lips, thick, cv::LINE_AA, shift);
        }
    }


    namespace
    {
        // ---- The drawn styles --------------------------------------------------

        // Where a front-view model point (file units, y up) lands in a face
        // box: the same normalisation that placed the landmarks, so every
        // region drawn from the model's points is where the aligner reports
        // those points.
        struct BoxMapping
        {
            const Shape& shape;
            FaceBox box;
            FaceStyle style;
            cv::Point2f operator()(float x, float y, float z) const
            {
                // As the aligner places the mean shape in a box: scaled by
                // the mean of the box's and the shape's width and height
                // ratios, the centres on each other.
                float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
                for (const Landmark& l : shape.points)
                {
                    minX = std::min(minX, l.x), maxX = std::max(maxX, l.x);
                    minY = std::min(minY, l.y), maxY = std::max(maxY, l.y);
                }
                const float factor = box.side * (1.0f / (maxX - minX) + 1.0f / (maxY - minY)) * 0.5f;
                const cv::Point2f unit = shape.Unit(Seen(style, x, y, z));
                return {box.centreX() + (unit.x - (minX + maxX) * 0.5f) * factor,
                        box.centreY() + (unit.y - (minY + maxY) * 0.5f) * factor};
            }
            // Frame pixels per model unit at a depth.
            float Unit(float z) const { return float(cv::norm((*this)(0.1f, 0.0f, z) - (*this)(0.0f, 0.0f, z))) / 0.1f; }
        };

        cv::Point2f ModelPoint(const BoxMapping& map, FaceStyle style, int group, int n)
        {
            for (const Vertex& v : FaceVertices(style))
                if (v.group == group && v.n == n)
                    return map(v.x, v.y, v.z);
            return map(0.0f, 0.0f, 0.0f);
        }

        // A centripetal Catmull-Rom curve through the points (the ends
        // repeated), 12 samples per segment: the smooth contour a person's
        // feature follows between its points.
        std::vector<cv::Point2f> Curve(const std::vector<cv::Point2f>& p)
        {
            std::vector<cv::Point2f> out;
            if (p.size() < 2)
                return p;
            const auto at = [&](int i) { return p[size_t(std::clamp(i, 0, int(p.size()) - 1))]; };
            for (int i = 0; i + 1 < int(p.size()); ++i)
            {
                const cv::Point2f p0 = i == 0 ? 2 * at(0) - at(1) : at(i - 1), p1 = at(i), p2 = at(i + 1),
                                  p3 = i + 2 >= int(p.size()) ? 2 * at(i + 1) - at(i) : at(i + 2);
                const auto step = [](cv::Point2f a, cv::Point2f b) {
                    return std::max(1e-4f, std::sqrt(float(cv::norm(b - a))));
                };
                const float t0 = 0.0f, t1 = t0 + step(p0, p1), t2 = t1 + step(p1, p2), t3 = t2 + step(p2, p3);
                constexpr int kSamples = 12;
                for (int k = 0; k < kSamples; ++k)
                {
                    const float t = t1 + (t2 - t1) * float(k) / float(kSamples);
                    const cv::Point2f a1 = (t1 - t) / (t1 - t0) * p0 + (t - t0) / (t1 - t0) * p1;
                    const cv::Point2f a2 = (t2 - t) / (t2 - t1) * p1 + (t - t1) / (t2 - t1) * p2;
                    const cv::Point2f a3 = (t3 - t) / (t3 - t2) * p2 + (t - t2) / (t3 - t2) * p3;
                    const cv::Point2f b1 = (t2 - t) / (t2 - t0) * a1 + (t - t0) / (t2 - t0) * a2;
                    const cv::Point2f b2 = (t3 - t) / (t3 - t1) * a2 + (t - t1) / (t3 - t1) * a3;
                    out.push_back((t2 - t) / (t2 - t1) * b1 + (t - t1) / (t2 - t1) * b2);
                }
            }
            out.push_back(p.back());
            return out;
        }

        std::vector<cv::Point2f> CurveOf(const BoxMapping& map, FaceStyle style,
                                         std::initializer_list<std::pair<int, int>> points)
        {
            std::vector<cv::Point2f> p;
            for (const auto& [group, n] : points)
                p.push_back(ModelPoint(map, style, group, n));
            return Curve(p);
        }

        // Two curves between the same ends as one closed outline.
        std::vector<cv::Point2f> Joined(std::vector<cv::Point2f> first, const std::vector<cv::Point2f>& back)
        {
            first.insert(first.end(), back.rbegin(), back.rend());
            return first;
        }

        // The tracker reports points in the frame's continuous coordinates
        // (the frame spans 0 .. width, a pixel's centre is at its index plus
        // a half), as the rendering that places the makeup reads them; the
        // drawing calls take a pixel's index for its centre. A drawn region
        // is filled half a pixel up and left of its points, so that a pixel
        // is in it when its centre is inside the outline the points give.
        cv::Point Pixel(cv::Point2f p) { return Fixed(p - cv::Point2f(0.5f, 0.5f)); }

        void Fill(cv::Mat& mask, const std::vector<cv::Point2f>& outline)
        {
            std::vector<cv::Point> fixed;
            for (const cv::Point2f& p : outline)
                fixed.push_back(Pixel(p));
            const cv::Point* points = fixed.data();
            const int count = int(fixed.size());
            cv::fillPoly(mask, &points, &count, 1, cv::Scalar(255), cv::LINE_8, 4);
        }

        // The regions of one drawn face, one 8-bit mask each, in the frame.
        struct FaceRegions
        {
            cv::Mat face, cheeks, lids, brows, lips, mouth, eyes, irises, pupils;
        };

        FaceRegions Regions(cv::Size size, const FaceBox& box, FaceStyle style)
        {
            const BoxMapping map{MeanShapeOf(style), box, style};
            FaceRegions r;
            for (cv::Mat* m : {&r.face, &r.cheeks, &r.lids, &r.brows, &r.lips, &r.mouth, &r.eyes, &r.irises, &r.pupils})
                *m = cv::Mat::zeros(size, CV_8U);
            // The face to the model's outline, and at the top to the
            // hairline: a face model's forehead edge stops short of it, and
            // the whole-face mesh lifts that edge (most in the middle, by up
            // to 0.04 face widths, tapering over four outline steps to
            // either side) to reach it.
            std::vector<cv::Point2f> outline;
            for (int k = 0; k < 192; ++k)
            {
                const float a = 2.0f * 3.14159265f * float(k) / 192.0f;
                const float fromTop = std::fabs(std::remainder(a - 0.5f * 3.14159265f, 2.0f * 3.14159265f));
                const float steps = fromTop / (2.0f * 3.14159265f / float(kOutlinePoints));
                const float lift = 2.0f * kOutlineHalfWidth * 0.01f * std::max(0.0f, 4.0f - steps);
                const float x = kOutlineHalfWidth * std::cos(a), y = kOutlineCentreY + kOutlineHalfHeight * std::sin(a);
                outline.push_back(map(x, y + lift, SurfaceDepth(x, y)));
            }
            Fill(r.face, outline);
            // The cheeks: the face below the eyes and above the mouth's
            // corners, beside the nose's wings.
            for (float side : {1.0f, -1.0f})
            {
                const cv::Point2f a = map(side * 0.22f, 0.2f, SurfaceDepth(0.22f, 0.2f)),
                                  b = map(side * 0.9f, -0.45f, SurfaceDepth(0.9f, -0.45f));
                cv::Mat band = cv::Mat::zeros(size, CV_8U);
                Fill(band, {a, {b.x, a.y}, b, {a.x, b.y}});
                r.cheeks |= band & r.face;
            }
            using P = std::pair<int, int>;
            // Brows: the upper line (group 4) over the lower edge (group 14).
            Fill(r.brows, Joined(CurveOf(map, style, {P{4, 1}, P{4, 3}, P{4, 5}}), CurveOf(map, style, {P{14, 1}, P{14, 3}, P{14, 5}})));
            Fill(r.brows, Joined(CurveOf(map, style, {P{4, 2}, P{4, 4}, P{4, 6}}), CurveOf(map, style, {P{14, 2}, P{14, 4}, P{14, 6}})));
            // Eyes: almond openings, pointed at the corners; the lid above
            // each, up to a crease that follows the upper contour.
            struct Eye
            {
                P outer, upperOuter, top, upperInner, inner, lowerInner, bottom, lowerOuter, pupil;
            };
            for (const Eye& e : {Eye{{3, 7}, {12, 5}, {3, 1}, {12, 9}, {3, 11}, {12, 11}, {3, 3}, {12, 7}, {3, 5}},
                                 Eye{{3, 12}, {12, 10}, {3, 2}, {12, 6}, {3, 8}, {12, 8}, {3, 4}, {12, 12}, {3, 6}}})
            {
                const std::vector<cv::Point2f> upper = CurveOf(map, style, {e.outer, e.upperOuter, e.top, e.upperInner, e.inner});
                const std::vector<cv::Point2f> lower = CurveOf(map, style, {e.outer, e.lowerOuter, e.bottom, e.lowerInner, e.inner});
                std::vector<cv::Point2f> crease;
                const float lift = 0.06f * map.Unit(0.35f);
                for (size_t i = 0; i < upper.size(); ++i)
                {
                    const float f = std::sin(3.14159265f * float(i) / float(upper.size() - 1));
                    crease.push_back({upper[i].x, upper[i].y - lift * (0.3f + 0.7f * f)});
                }
                Fill(r.lids, Joined(crease, upper));
                cv::Mat eye = cv::Mat::zeros(size, CV_8U);
                Fill(eye, Joined(upper, lower));
                r.eyes |= eye;
                const cv::Point2f centre = ModelPoint(map, style, e.pupil.first, e.pupil.second);
                const float unit = map.Unit(0.35f);
                cv::Mat disc = cv::Mat::zeros(size, CV_8U);
                cv::circle(disc, Pixel(centre), int(std::lround(0.05f * unit * 16.0f)), cv::Scalar(255), cv::FILLED, cv::LINE_8, 4);
                r.irises |= disc & eye;
                disc.setTo(0);
                cv::circle(disc, Pixel(centre), int(std::lround(0.02f * unit * 16.0f)), cv::Scalar(255), cv::FILLED, cv::LINE_8, 4);
                r.pupils |= disc & eye;
            }
            r.lids &= ~r.eyes;
            r.lids &= ~r.brows;
            // Lips: the outer contour (cupid's bow above the upper lip's
            // middle) around the inner one, the mouth's opening.
            Fill(r.lips, Joined(CurveOf(map, style, {P{8, 4}, P{8, 6}, P{8, 9}, P{8, 1}, P{8, 10}, P{8, 5}, P{8, 3}}),
                                CurveOf(map, style, {P{8, 4}, P{8, 8}, P{8, 2}, P{8, 7}, P{8, 3}})));
            Fill(r.mouth, Joined(CurveOf(map, style, {P{2, 5}, P{2, 7}, P{2, 2}, P{2, 6}, P{2, 4}}),
                                 CurveOf(map, style, {P{2, 5}, P{2, 9}, P{2, 3}, P{2, 8}, P{2, 4}})));
            r.mouth &= r.lips;
            r.lips &= ~r.mouth;
            return r;
        }

        void DrawStyledFace(cv::Mat& bgr, const FaceBox& box, FaceStyle style)
        {
            const FaceRegions r = Regions(bgr.size(), box, style);
            bgr.setTo(cv::Scalar(150, 190, 232), r.face);
            bgr.setTo(cv::Scalar(132, 168, 212), r.lids);
            bgr.setTo(cv::Scalar(40, 55, 80), r.brows);
            bgr.setTo(cv::Scalar(95, 85, 185), r.lips);
            bgr.setTo(cv::Scalar(45, 35, 75), r.mouth);
            bgr.setTo(cv::Scalar(240, 240, 240), r.eyes);
            bgr.setTo(cv::Scalar(70, 95, 120), r.irises);
            bgr.setTo(cv::Scalar(25, 20, 20), r.pupils);
        }

        void LabelStyledFace(cv::Mat& labels, const FaceBox& box, FaceStyle style)
        {
            const FaceRegions r = Regions(labels.size(), box, style);
            const std::pair<const cv::Mat*, uint8_t> bits[] = {
                {&r.face, kLabelFace},   {&r.cheeks, kLabelCheek}, {&r.lids, kLabelLid},   {&r.brows, kLabelBrow},
                {&r.lips, kLabelLips},   {&r.mouth, kLabelMouth},  {&r.eyes, kLabelEye},
            };
            for (const auto& [mask, bit] : bits)
            {
                cv::Mat add(labels.size(), CV_8U, cv::Scalar(bit));
                cv::bitwise_or(labels, add, labels, *mask);
            }
        }
    }

    std::vector<ModelVertex> FaceModelVertices(FaceStyle style)
    {
        std::vector<ModelVertex> result;
        for (const Vertex& v : FaceVertices(style))
            result.push_back({v.x, v.y, v.z});
        return result;
    }

    const std::vector<int>& FaceModelTriangles(FaceStyle style)
    {
        return FaceTriangles(style);
    }

    bool CanWriteEarCascades()
    {
        return TRACKER_FIXTURES_EAR_CASCADES != 0;
    }

    FaceBox FaceBoxInInput(int index, int faceCount)
    {
        faceCount = std::clamp(faceCount, 1, kMaxFaceCount);
        // Side by side across the input, centred vertically; every face stays
        // inside the content of a 4:3 frame (rows 32 to 224).
        const float side = std::min(72.0f, 0.7f * float(kFinderInput) / float(faceCount));
        const float cx = float(kFinderInput) * (float(index) + 0.5f) / float(faceCount);
        const float cy = float(kFinderInput) * 0.5f;
        return {cx - side * 0.5f, cy - side * 0.5f, side};
    }

    FaceBox FaceBoxInFrame(int index, int faceCount, int width, int height)
    {
        const FaceBox in = FaceBoxInInput(index, faceCount);
        if (width < 1 || height < 1)
            return {};
        const auto g = KalethSDK::QettFaceFinder::letterboxGeometry(width, height);
        const float scale = float(g.longSide) / float(kFinderInput);
        return {(in.x - float(g.xOffset)) * scale, (in.y - float(g.yOffset)) * scale, in.side * scale};
    }

    std::string BundleRelativePath(const std::string& path)
    {
        std::error_code ec;
        const std::string bundle =
            Utilities::dataBundle().empty() ? Utilities::mainBundlePath() : Utilities::dataBundle();
        const fs::path absolute = fs::absolute(path, ec);
        if (ec)
            return path;
        const fs::path relative = fs::relative(absolute, fs::absolute(bundle, ec), ec);
        if (ec || relative.empty())
            return absolute.string();
        return relative.string();
    }

    bool WriteDataFolder(const std::string& folder, const Options& options, DataFolder* written, std::string* error)
    {
        if (options.faceCount < 1 || options.faceCount > kMaxFaceCount)
            return Fail(error, "the face count must be 1 to " + std::to_string(kMaxFaceCount));
        std::error_code ec;
        const fs::path root = fs::absolute(folder, ec);
        if (ec)
            return Fail(error, "cannot resolve " + folder);
        const bool ears = options.ears && CanWriteEarCascades();
        std::vector<std::string> folders = {"detector", "alignment"};
        if (options.pupils)
            folders.push_back("pupils");
        if (ears)
            folders.push_back("ears");
        for (const std::string& sub : folders)
        {
            fs::create_directories(root / sub, ec);
            if (ec)
                return Fail(error, "cannot create " + (root / sub).string() + ": " + ec.message());
        }
        const std::string r = root.string();

        if (!WriteText(r + "/tracker.cfg", ConfigurationText(options, ears)))
            return Fail(error, "cannot write " + r + "/tracker.cfg");
        if (!WriteText(r + "/NeuralNet.cfg", "EBackend TF_CPU\nThreadCount 1\nDataPath .\n"))
            return Fail(error, "cannot write " + r + "/NeuralNet.cfg");
        if (!WriteFaceFinder(r + "/detector/ff.tflite", options.faceCount))
            return Fail(error, "cannot write the face finder network");
        if (!WriteText(r + "/alignment/aux_file.bin", AuxFileBytes(options.face)))
            return Fail(error, "cannot write " + r + "/alignment/aux_file.bin");
        if (!WriteFirstAlignmentStage(r + "/alignment/d1qy.tflite"))
            return Fail(error, "cannot write the first alignment network");
        if (options.twoStage &&
            !WriteConstantNetwork(r + "/alignment/d2.tflite", kAlignInput, 2,
                                  std::vector<float>(2 * MeanShape().size(), 0.0f)))
            return Fail(error, "cannot write the second alignment network");
        if (options.pupils && !WriteConstantNetwork(r + "/pupils/pr.tflite", kPupilInput, 1, {0.5f, 0.5f, 0.2f}))
            return Fail(error, "cannot write the pupil network");
#if TRACKER_FIXTURES_EAR_CASCADES
        if (ears)
        {
            if (!WriteEarCascades(r + "/ears"))
                return Fail(error, "cannot write the ear cascades");
        }
#endif
        if (options.faceModel)
        {
            if (!WriteText(r + "/face.wfm", MeshText(options.face)) || !WriteText(r + "/face.fdp", FdpText(options.face)))
                return Fail(error, "cannot write the face model");
        }
        if (written != nullptr)
        {
            written->folder = r;
            written->configPath = r + "/tracker.cfg";
            written->earsWritten = ears;
        }
        return true;
    }

    std::vector<uint8_t> MakeLabels(int width, int height, int faceCount, const std::vector<bool>& present,
                                    FaceStyle style)
    {
        if (width < 16 || height < 16 || style == FaceStyle::Plain)
            return {};
        cv::Mat labels = cv::Mat::zeros(height, width, CV_8U);
        for (int i = 0; i < std::min<int>(faceCount, int(present.size())); ++i)
            if (present[size_t(i)])
                LabelStyledFace(labels, FaceBoxInFrame(i, faceCount, width, height), style);
        return std::vector<uint8_t>(labels.datastart, labels.dataend);
    }

    Frame MakeFrame(int width, int height, int format, int faceCount, const std::vector<bool>& present,
                    FaceStyle style)
    {
        Frame frame;
        const int channels = KalethSDK::KalethTracker::channelsOf(format);
        if (width < 16 || height < 16 || channels == 0)
            return frame;
        cv::Mat bgr(height, width, CV_8UC3);
        // A dark, slightly graded background.
        for (int y = 0; y < height; ++y)
        {
            const int shade = 25 + 20 * y / height;
            bgr.row(y).setTo(cv::Scalar(shade + 15, shade + 5, shade));
        }
        for (int i = 0; i < std::min<int>(faceCount, int(present.size())); ++i)
            if (present[size_t(i)])
            {
                const FaceBox box = FaceBoxInFrame(i, faceCount, width, height);
                if (style == FaceStyle::Plain)
                    DrawFace(bgr, box);
                else
                    DrawStyledFace(bgr, box, style);
            }

        cv::Mat converted;
        TrackerTools::ConvertFromBgr(bgr, format, converted);
        frame.width = width;
        frame.height = height;
        frame.format = format;
        frame.widthStep = (width * channels + 3) / 4 * 4;
        frame.pixels.assign(size_t(frame.widthStep) * size_t(height), 0);
        for (int y = 0; y < height; ++y)
            std::memcpy(frame.pixels.data() + size_t(y) * size_t(frame.widthStep), converted.ptr(y),
                        size_t(width * channels));
        return frame;
    }

    Clip AppearDisappearClip(int frames, int appear, int disappear, int gap)
    {
        Clip clip(size_t(std::max(frames, 0)));
        for (int f = 0; f < frames; ++f)
            clip[size_t(f)] = {(f >= appear && f < disappear) || f >= disappear + gap};
        return clip;
    }

    Clip ConstantClip(int frames, int faceCount)
    {
        return Clip(size_t(std::max(frames, 0)), std::vector<bool>(size_t(std::max(faceCount, 0)), true));
    }
}
