#pragma once
// A small face made up for tests: a few dozen vertices, each feature point
// the face models and fitters read attached to one of them, four action
// units and four shape units. It writes the mesh and feature-point files and
// a configuration that loads them from a test folder.

#include "FaceCore/Base/FDP.h"
#include "FaceCore/Base/KalethConfiguration.h"

#include <opencv2/core/core_c.h>

#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace KalethSDK::Testing
{
    struct FaceVertex
    {
        int group; // 0 for a vertex without a feature point
        int n;
        float x, y, z;
    };

    struct UnitMove
    {
        int group;
        int n;
        float dx, dy, dz;
    };

    class ProceduralFace
    {
    public:
        // File units: the eye centres lie 0.7 apart, so loading scales the
        // mesh by 0.065 / 0.7.
        static const std::vector<FaceVertex>& vertices()
        {
            static const std::vector<FaceVertex> list = {
                {2, 1, 0.0f, -1.0f, 0.25f},   {2, 2, 0.0f, -0.5f, 0.5f},      {2, 3, 0.0f, -0.56f, 0.48f},
                {3, 1, 0.35f, 0.36f, 0.36f},  {3, 2, -0.35f, 0.36f, 0.36f},   {3, 3, 0.35f, 0.25f, 0.36f},
                {3, 4, -0.35f, 0.25f, 0.36f}, {3, 5, 0.35f, 0.3f, 0.35f},     {3, 6, -0.35f, 0.3f, 0.35f},
                {3, 7, 0.55f, 0.3f, 0.3f},    {3, 8, -0.55f, 0.3f, 0.3f},     {3, 11, 0.17f, 0.3f, 0.38f},
                {3, 12, -0.17f, 0.3f, 0.38f}, {4, 1, 0.15f, 0.55f, 0.45f},    {4, 2, -0.15f, 0.55f, 0.45f},
                {4, 3, 0.4f, 0.6f, 0.4f},     {4, 4, -0.4f, 0.6f, 0.4f},      {4, 5, 0.62f, 0.52f, 0.25f},
                {4, 6, -0.62f, 0.52f, 0.25f}, {7, 1, 0.0f, 0.1f, -0.5f},      {8, 1, 0.0f, -0.42f, 0.55f},
                {8, 2, 0.0f, -0.65f, 0.5f},   {8, 3, 0.3f, -0.52f, 0.42f},    {8, 4, -0.3f, -0.52f, 0.42f},
                {9, 3, 0.0f, -0.05f, 0.75f},  {9, 4, -0.15f, -0.18f, 0.52f},  {9, 5, 0.15f, -0.18f, 0.52f},
                {9, 15, 0.0f, 0.3f, 0.5f},    {10, 1, 0.8f, 0.45f, 0.0f},     {10, 2, -0.8f, 0.45f, 0.0f},
                {10, 7, 0.85f, 0.0f, 0.0f},   {10, 8, -0.85f, 0.0f, 0.0f},    {10, 9, 0.7f, -0.5f, 0.1f},
                {10, 10, -0.7f, -0.5f, 0.1f}, {11, 1, 0.0f, 0.95f, 0.3f},     {0, 0, 0.5f, -0.1f, 0.35f},
                {0, 0, -0.5f, -0.1f, 0.35f},  {0, 0, 0.5f, 0.9f, 0.1f},       {0, 0, -0.5f, 0.9f, 0.1f},
                {0, 0, 0.0f, -0.8f, 0.4f},    {0, 0, 0.0f, 0.6f, 0.5f},
            };
            return list;
        }

        static int vertexOf(int group, int n)
        {
            const auto& list = vertices();
            for (std::size_t i = 0; i < list.size(); ++i)
                if (list[i].group == group && list[i].n == n)
                    return static_cast<int>(i);
            return -1;
        }

        static std::vector<std::vector<UnitMove>> actionUnits()
        {
            return {
                // jaw drop
                {{2, 1, 0, -0.2f, 0}, {2, 3, 0, -0.15f, 0}, {8, 2, 0, -0.18f, 0}, {10, 9, 0, -0.08f, 0},
                 {10, 10, 0, -0.08f, 0}},
                // lip stretch
                {{8, 3, 0.12f, 0, 0}, {8, 4, -0.12f, 0, 0}},
                // brow raise
                {{4, 1, 0, 0.12f, 0}, {4, 2, 0, 0.12f, 0}, {4, 3, 0, 0.12f, 0}, {4, 4, 0, 0.12f, 0},
                 {4, 5, 0, 0.1f, 0}, {4, 6, 0, 0.1f, 0}},
                // eyes closed
                {{3, 1, 0, -0.1f, 0}, {3, 2, 0, -0.1f, 0}},
            };
        }

        static std::vector<std::vector<UnitMove>> shapeUnits()
        {
            return {
                // eye separation
                {{3, 7, 0.08f, 0, 0}, {3, 8, -0.08f, 0, 0}, {3, 11, 0.08f, 0, 0}, {3, 12, -0.08f, 0, 0},
                 {3, 1, 0.08f, 0, 0}, {3, 2, -0.08f, 0, 0}, {3, 3, 0.08f, 0, 0}, {3, 4, -0.08f, 0, 0}},
                // face width
                {{10, 1, 0.1f, 0, 0}, {10, 2, -0.1f, 0, 0}, {10, 7, 0.1f, 0, 0}, {10, 8, -0.1f, 0, 0},
                 {10, 9, 0.1f, 0, 0}, {10, 10, -0.1f, 0, 0}},
                // mouth height
                {{8, 1, 0, -0.1f, 0}, {8, 2, 0, -0.1f, 0}, {8, 3, 0, -0.1f, 0}, {8, 4, 0, -0.1f, 0},
                 {2, 2, 0, -0.1f, 0}, {2, 3, 0, -0.1f, 0}},
                // nose length
                {{9, 3, 0, -0.05f, 0.1f}, {9, 4, 0, -0.08f, 0}, {9, 5, 0, -0.08f, 0}},
            };
        }

        static std::string meshText(bool withTexCoords = true)
        {
            std::ostringstream out;
            const auto& list = vertices();
            out << "# procedural test face\n\nVERTEX LIST:\n" << list.size() << "\n";
            for (const FaceVertex& v : list)
                out << v.x << " " << v.y << " " << v.z << "\n";
            if (withTexCoords)
            {
                out << "\nTEXCOORD LIST:\n" << list.size() << "\n";
                for (const FaceVertex& v : list)
                    out << (v.x + 1.0f) * 0.5f << " " << (1.0f - v.y) * 0.5f << "\n";
            }
            const int triangleCount = static_cast<int>(list.size()) - 2;
            out << "\nFACE LIST:\n" << triangleCount << "\n";
            for (int i = 0; i < triangleCount; ++i)
                out << i << " " << i + 1 << " " << i + 2 << "\n";
            writeUnits(out, "ANIMATION UNITS LIST:", "AU", actionUnits());
            writeUnits(out, "SHAPE UNITS LIST:", "SU", shapeUnits());
            return out.str();
        }

        // The feature-point file: every named vertex, surface 1.
        static std::string fdpText()
        {
            std::ostringstream out;
            out << "# feature points of the procedural face\n1.0\n";
            const auto& list = vertices();
            for (std::size_t i = 0; i < list.size(); ++i)
            {
                const FaceVertex& v = list[i];
                if (v.group != 0)
                    out << v.group << "." << v.n << " " << v.x << " " << v.y << " " << v.z << " 1." << i << "\n";
            }
            return out.str();
        }

        // A configuration that loads the face as every model kind from
        // "face.wfm" and "face.fdp" (relative to the data bundle).
        static std::unique_ptr<KalethConfiguration> configuration()
        {
            auto cfg = std::make_unique<KalethConfiguration>(nullptr);
            for (std::string* name : {&cfg->model_filename, &cfg->pose_fitting_model, &cfg->au_fitting_model,
                                      &cfg->mesh_fitting_model})
                *name = "face.wfm";
            for (std::string* name :
                 {&cfg->fdp_filename, &cfg->pose_fitting_fdp, &cfg->au_fitting_fdp, &cfg->mesh_fitting_fdp})
                *name = "face.fdp";
            cfg->camera_focus = 3.0f;
            cfg->process_eyes = 3;
            const int a = static_cast<int>(actionUnits().size());
            const int s = static_cast<int>(shapeUnits().size());
            replace(cfg->rotation_limit, floats({-1.2f, 1.2f, 1.6f, 4.7f, -1.2f, 1.2f}));
            replace(cfg->translation_limit, floats({-1.0f, 1.0f, -1.0f, 1.0f, 0.05f, 3.0f}));
            replace(cfg->action_unit_limit, floats({-0.5f, 1.5f, -1.0f, 1.0f, -1.0f, 1.0f, -0.2f, 1.2f}));
            for (OwnedMat* use : {&cfg->pose_fitting_au_use, &cfg->au_fitting_au_use, &cfg->mesh_fitting_au_use})
                replace(*use, ints(std::vector<int>(static_cast<std::size_t>(a), 1)));
            for (OwnedMat* use : {&cfg->pose_fitting_su_use, &cfg->au_fitting_su_use, &cfg->mesh_fitting_su_use})
                replace(*use, ints(std::vector<int>(static_cast<std::size_t>(s), 1)));
            replace(cfg->pose_fitting_pose_sensitivity, floats({0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f}));
            for (OwnedMat* sens :
                 {&cfg->pose_fitting_au_sensitivity, &cfg->au_fitting_au_sensitivity, &cfg->mesh_fitting_au_sensitivity})
                replace(*sens, floats(std::vector<float>(static_cast<std::size_t>(a), 1.0f)));
            for (OwnedMat* sens :
                 {&cfg->pose_fitting_su_sensitivity, &cfg->au_fitting_su_sensitivity, &cfg->mesh_fitting_su_sensitivity})
                replace(*sens, floats(std::vector<float>(static_cast<std::size_t>(s), 1.0f)));
            cfg->auNames = {"jaw_drop", "lip_stretch", "brow_raise", "eyes_closed"};
            return cfg;
        }

        static CvMat* floats(const std::vector<float>& values)
        {
            CvMat* m = cvCreateMat(static_cast<int>(values.size()), 1, CV_32FC1);
            for (std::size_t i = 0; i < values.size(); ++i)
                m->data.fl[i] = values[i];
            return m;
        }

        static CvMat* ints(const std::vector<int>& values)
        {
            CvMat* m = cvCreateMat(static_cast<int>(values.size()), 1, CV_32SC1);
            for (std::size_t i = 0; i < values.size(); ++i)
                m->data.i[i] = values[i];
            return m;
        }

        // The configuration's lists own their matrices themselves.
        static void replace(OwnedMat& slot, CvMat* with) { slot.reset(with); }

        static void replace(CvMat*& slot, CvMat* value)
        {
            if (slot != nullptr)
                cvReleaseMat(&slot);
            slot = value;
        }

    private:
        static void writeUnits(std::ostringstream& out, const char* heading, const char* prefix,
                               const std::vector<std::vector<UnitMove>>& units)
        {
            out << "\n" << heading << "\n" << units.size() << "\n";
            for (std::size_t u = 0; u < units.size(); ++u)
            {
                out << "# " << prefix << u << "\n" << units[u].size() << "\n";
                for (const UnitMove& m : units[u])
                    out << vertexOf(m.group, m.n) << " " << m.dx << " " << m.dy << " " << m.dz << "\n";
            }
        }
    };
}
