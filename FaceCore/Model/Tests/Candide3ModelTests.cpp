/*
 * Exercises the face model from loading through posing, projection, fitting error, eye rotation,
 * reduction and copying, against a small generated mesh whose coordinates are known in closed
 * form. The fixture points the shared data bundle at a temporary folder, writes the mesh and
 * feature-point files there and builds a configuration that names them. A test may edit the files
 * or the configuration first, because init reads both when load() runs. After that the usual order
 * is a pose or unit parameters, then update(), then a look at the deformed, transformed or
 * projected matrices. The later tests feed in damaged or absent files and check that loading is
 * refused.
 */
#include "FaceCore/Model/Candide3Model.h"
#include "FaceCore/Model/Tests/ProceduralFace.h"
#include "FaceCore/Model/Tests/TempFolder.h"
#include "FaceCore/Base/Utilities.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <ostream>
#include <string>

// Its own namespace: test files share translation units in unity builds.
namespace Candide3ModelTestsFile
{

using KalethSDK::Candide3Model;
using KalethSDK::FDP;
using KalethSDK::KalethConfiguration;
using KalethSDK::Testing::ProceduralFace;
using KalethSDK::Testing::TempFolder;

namespace
{
    constexpr float kPi = 3.14159265358979f;
    // Loading scales the procedural face (eyes 0.7 apart) to 0.065.
    constexpr float kLoadScale = 0.065f / 0.7f;

    // Each test gets its own folder and configuration, so it can overwrite either without
    // affecting the next one.
    class Candide3ModelTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // The data bundle is state shared by the whole process, so the old value is kept here
            // for TearDown to restore. Otherwise later tests would look up their files in this
            // test's folder.
            m_PreviousBundle = Utilities::dataBundle();
            Utilities::setDataBundle(m_Folder.path());
            m_Folder.write("face.wfm", ProceduralFace::meshText());
            m_Folder.write("face.fdp", ProceduralFace::fdpText());
            m_Config = ProceduralFace::configuration();
        }
        void TearDown() override { Utilities::setDataBundle(m_PreviousBundle); }

        std::unique_ptr<Candide3Model> load(Candide3Model::MODEL_TYPE type = Candide3Model::POSE_FITTING_MODEL)
        {
            // EXPECT rather than ASSERT, because ASSERT returns without a value and can't be used
            // in a function that returns one. A failed init therefore still hands back a non-null
            // model, and a test that needs it loaded must check `initialized`.
            auto model = std::make_unique<Candide3Model>();
            EXPECT_TRUE(model->init(m_Config.get(), "", type));
            return model;
        }

        // Vertices are stored as packed x, y, z floats, so vertex 4 starts at float 12. The
        // pointer refers to the matrix's own data and is valid only while that matrix lives.
        static const float* vertex(const CvMat* m, int v) { return m->data.fl + 3 * v; }

        TempFolder m_Folder;
        std::string m_PreviousBundle;
        std::unique_ptr<KalethConfiguration> m_Config;
    };

    // Use this only for points the mesh has: vertexOf can give a negative value for others, which
    // would index before the start of the matrix.
    int V(int group, int n)
    {
        return ProceduralFace::vertexOf(group, n);
    }
}

TEST_F(Candide3ModelTest, LoadingScalesTheEyesToTheEyeDistanceAndCentresThem)
{
    auto model = load();
    ASSERT_TRUE(model->initialized);
    EXPECT_EQ(model->vertexCount, static_cast<int>(ProceduralFace::vertices().size()));
    EXPECT_EQ(model->actionUnitCount(), 4);
    EXPECT_EQ(model->shapeUnitCount(), 4);
    // The generated mesh has two triangles fewer than vertices: 41 vertices go with 39 triangles,
    // the count the damaged-mesh cases below rely on.
    EXPECT_EQ(model->triangleCount(), model->vertexCount - 2);

    // The distance is taken in x and y only. Zero sums show that the midpoint between the eyes has
    // become the origin in those two axes.
    const float* left = vertex(model->vertices, V(3, 5));
    const float* right = vertex(model->vertices, V(3, 6));
    EXPECT_NEAR(std::hypot(left[0] - right[0], left[1] - right[1]), 0.065f, 1e-6f);
    EXPECT_NEAR(left[0] + right[0], 0.0f, 1e-6f);
    EXPECT_NEAR(left[1] + right[1], 0.0f, 1e-6f);
    // Centring and scaling alone would put both eyes at z 0.
    EXPECT_NEAR(left[2], 0.006f, 1e-6f);
    EXPECT_NEAR(right[2], 0.006f, 1e-6f);
    // Every other vertex: k (p - m), the same in both neutral copies.
    const auto& source = ProceduralFace::vertices()[static_cast<std::size_t>(V(9, 3))];
    // The eye midpoint in the source mesh is (0, 0.3, 0.35). It is subtracted before scaling by
    // 0.065 / 0.7, about 0.0929.
    const float* nose = vertex(model->baseVertices, V(9, 3));
    EXPECT_NEAR(nose[0], kLoadScale * source.x, 1e-6f);
    EXPECT_NEAR(nose[1], kLoadScale * (source.y - 0.3f), 1e-6f);
    EXPECT_NEAR(nose[2], kLoadScale * (source.z - 0.35f), 1e-6f);
    EXPECT_FLOAT_EQ(vertex(model->vertices, V(9, 3))[2], nose[2]);
    // Units scale by the same factor: jaw drop moves the chin by -0.2.
    EXPECT_NEAR(CV_MAT_ELEM(*model->actionUnits, float, 3 * V(2, 1) + 1, 0), -0.2f * kLoadScale, 1e-6f);

    // A freshly loaded model has unit scale, a yaw of kPi and no depth. A test that needs a
    // meaningful projection must therefore set a pose first.
    EXPECT_FLOAT_EQ(model->scale, 1.0f);
    EXPECT_FLOAT_EQ(model->rotation[1], kPi);
    EXPECT_FLOAT_EQ(model->translation[2], 0.0f);
    EXPECT_FLOAT_EQ(model->cameraFocus, 3.0f);
    EXPECT_EQ(model->processEyes, 1u);
    ASSERT_NE(model->getTexCoordStatic(), nullptr);
    ASSERT_NE(model->poseSensitivity, nullptr);
    EXPECT_FLOAT_EQ(model->poseSensitivity->data.fl[0], 0.1f);
}

TEST_F(Candide3ModelTest, SetIpdRescalesVerticesAndUnits)
{
    auto model = load();
    // Unit matrices have one row per coordinate and one column per unit, so row 3 * v is the x of
    // vertex v. The value is read before setIPD because the rescale happens in place.
    const float before = CV_MAT_ELEM(*model->shapeUnits, float, 3 * V(10, 1), 1);
    model->setIPD(0.07f);
    const float* left = vertex(model->baseVertices, V(3, 5));
    const float* right = vertex(model->baseVertices, V(3, 6));
    EXPECT_NEAR(std::hypot(left[0] - right[0], left[1] - right[1]), 0.07f, 1e-6f);
    // The units must grow by the same 0.07 / 0.065, about 1.077, as the vertices. Otherwise a
    // given parameter would deform the resized face by a different proportion.
    EXPECT_NEAR(CV_MAT_ELEM(*model->shapeUnits, float, 3 * V(10, 1), 1), before * 0.07f / 0.065f, 1e-7f);
    EXPECT_FLOAT_EQ(model->ipd, 0.07f);
}

TEST_F(Candide3ModelTest, RestPoseMirrorsXAndZAndProjectsWithTheFocalLength)
{
    auto model = load();
    // The first three values are rotations about x, y and z, the last three the translation. A yaw
    // of kPi makes R the diagonal (-1, 1, -1), so x and z change sign and y does not.
    const float pose[6] = {0.0f, kPi, 0.0f, 0.01f, -0.02f, 0.5f};
    model->set_pose(pose);
    model->update();
    for (int v : {V(9, 3), V(2, 1), V(10, 7)})
    {
        const float* p = vertex(model->baseVertices, v);
        const float* t = vertex(model->transformed, v);
        EXPECT_NEAR(t[0], -p[0] + 0.01f, 1e-6f);
        EXPECT_NEAR(t[1], p[1] - 0.02f, 1e-6f);
        EXPECT_NEAR(t[2], -p[2] + 0.5f, 1e-6f);
        // Projection is focal length times x or y over depth, with the focal length of 3. At depth
        // 0.5, an x of 0.01 lands at 0.06.
        EXPECT_NEAR(model->projected->data.fl[2 * v], t[0] * 3.0f / t[2], 1e-6f);
        EXPECT_NEAR(model->projected->data.fl[2 * v + 1], t[1] * 3.0f / t[2], 1e-6f);
    }
}

TEST_F(Candide3ModelTest, UnitsDeformTheMeshLinearly)
{
    auto model = load();
    // Half of the jaw drop's -0.2 gives -0.1 on the chin's y, and -1 times the shape unit's 0.1
    // gives -0.1 on the temple's x, both times the load scale. `deformed` is still in mesh space,
    // so the pose plays no part.
    model->auParams->data.fl[0] = 0.5f;
    model->suParams->data.fl[1] = -1.0f;
    model->update();
    const int chin = V(2, 1);
    EXPECT_NEAR(vertex(model->deformed, chin)[1], vertex(model->baseVertices, chin)[1] - 0.1f * kLoadScale, 1e-6f);
    const int temple = V(10, 1);
    EXPECT_NEAR(vertex(model->deformed, temple)[0], vertex(model->baseVertices, temple)[0] - 0.1f * kLoadScale,
                1e-6f);
}

// Eyes placed in the image at a given distance put the face at the depth
// where the mesh's eyes project onto them.
TEST_F(Candide3ModelTest, PoseFromTheEyesProjectsThemBackOntoTheImage)
{
    struct Case
    {
        int width, height;
        float x5, x6, y;
    };
    // Wide, tall and square images, with the eyes both centred and off centre. In the first, the
    // eyes are 0.12 of the width apart, which is 0.12 * 2 * 4/3 = 0.32 in projected units, so the
    // depth is about 3 * 0.065 / 0.32 = 0.61 m. The 6 mm offset is then about 1%, inside the 2%
    // tolerance.
    for (const Case& c : {Case{640, 480, 0.56f, 0.44f, 0.4f}, Case{480, 640, 0.6f, 0.48f, 0.35f},
                          Case{500, 500, 0.52f, 0.45f, 0.5f}})
    {
        auto model = load();
        FDP points;
        points.setFPPos(3, 5, c.x5, c.y, 0.0f);
        points.setFPPos(3, 6, c.x6, c.y, 0.0f);
        const float aspect = static_cast<float>(c.width) / static_cast<float>(c.height);
        model->reset_pose(&points, aspect, kPi);
        model->update();
        EXPECT_GT(model->translation[2], 0.0f);

        FDP projected;
        model->calculateFDP(&projected, c.width, c.height, model->projected, false);
        // The eyes sit 6 mm in front of the plane the distance is measured
        // in, so they land a little wider apart.
        const float* p5 = projected.getFPPos(3, 5);
        const float* p6 = projected.getFPPos(3, 6);
        const float tolerance = 0.02f * std::fabs(c.x5 - c.x6);
        EXPECT_NEAR(p5[0], c.x5, tolerance);
        EXPECT_NEAR(p6[0], c.x6, tolerance);
        // calculateFDP returns y upward.
        const float yTolerance = 0.02f * std::fabs(0.5f - c.y) + 1e-4f;
        // The third case has y = 0.5, where the relative part of the tolerance is zero; the added
        // 1e-4 leaves room for rounding.
        EXPECT_NEAR(p5[1], 1.0f - c.y, yTolerance);
        EXPECT_NEAR(p6[1], 1.0f - c.y, yTolerance);
        EXPECT_TRUE(projected.FPIsDefined(9, 3));
        EXPECT_FALSE(projected.FPIsDefined(3, 9));
    }
}

TEST_F(Candide3ModelTest, ResetPoseWithoutUsablePointsCentresTheHeadAtTheCamera)
{
    auto model = load();
    // A non-zero depth is set first, so the zero below proves that reset_pose cleared it.
    model->translation[2] = 0.4f;
    model->reset_pose(nullptr, 1.0f, 3.0f);
    EXPECT_FLOAT_EQ(model->rotation[1], 3.0f);
    EXPECT_FLOAT_EQ(model->translation[2], 0.0f);
    // Both eyes on one spot give no distance to measure: no infinite depth.
    FDP points;
    points.setFPPos(3, 5, 0.5f, 0.5f, 0.0f);
    points.setFPPos(3, 6, 0.5f, 0.5f, 0.0f);
    model->reset_pose(&points, 1.0f, kPi);
    EXPECT_TRUE(std::isfinite(model->translation[2]));
}

TEST_F(Candide3ModelTest, TextureCoordinatesMapTheImageCentreToTheTextureCentre)
{
    auto model = load();
    model->update();
    // getTexCoord reads `projected`, so overwriting its first two points gives known inputs. They
    // must be written after update(), which would replace them.
    model->projected->data.fl[0] = 0.0f;
    model->projected->data.fl[1] = 0.0f;
    model->projected->data.fl[2] = 1.5f;
    model->projected->data.fl[3] = 1.0f;
    // The shorter image side spans -1 to 1. At aspect 1.5, u = 0.5 + 1.5 / (2 * 1.5) = 1 and v =
    // 0.5 - 1 / 2 = 0.
    const float* uv = model->getTexCoord(1.5f);
    EXPECT_FLOAT_EQ(uv[0], 0.5f);
    EXPECT_FLOAT_EQ(uv[1], 0.5f);
    EXPECT_FLOAT_EQ(uv[2], 1.0f); // right edge of a wide image
    EXPECT_FLOAT_EQ(uv[3], 0.0f); // top
    // At aspect 0.5 the width is the shorter side, so u = 0.5 + 1.5 / 2 = 1.25 and v = 0.5 - 0.5 /
    // 2 = 0.25. A point outside the image keeps its coordinate beyond 1 instead of being clamped.
    uv = model->getTexCoord(0.5f);
    EXPECT_FLOAT_EQ(uv[0], 0.5f);
    EXPECT_FLOAT_EQ(uv[1], 0.5f);
    EXPECT_FLOAT_EQ(uv[2], 1.25f);
    EXPECT_FLOAT_EQ(uv[3], 0.25f);
}

TEST_F(Candide3ModelTest, PoseReportsTheHeadCentre)
{
    auto model = load();
    const float pose[6] = {0.1f, kPi + 0.2f, 0.0f, 0.0f, 0.0f, 0.6f};
    model->set_pose(pose);
    model->update();
    float r[3], t[3], centre[3];
    model->calculatePose(r, t, centre);
    EXPECT_FLOAT_EQ(r[0], 0.1f);
    // The reported yaw is measured from the rest pose, so the stored kPi + 0.2 comes out as 0.2.
    EXPECT_NEAR(r[1], 0.2f, 1e-6f);
    EXPECT_FLOAT_EQ(t[2], 0.6f);
    const float* head = vertex(model->transformed, V(7, 1));
    for (int c = 0; c < 3; ++c)
        EXPECT_FLOAT_EQ(centre[c], head[c]);
}

TEST_F(Candide3ModelTest, FittingErrorIsTheMeanPixelDistanceOverTheBoxSize)
{
    auto model = load();
    FDP eyes;
    eyes.setFPPos(3, 5, 0.56f, 0.4f, 0.0f);
    eyes.setFPPos(3, 6, 0.44f, 0.4f, 0.0f);
    model->reset_pose(&eyes, 640.0f / 480.0f, kPi);
    model->update();
    FDP points;
    model->setFDPIndices(&points);
    model->calculateFDP(&points, 640, 480, model->projected, false);
    // The points come from the model's own projection, so the error must vanish before a known
    // shift is introduced.
    EXPECT_NEAR(model->calculateFittingError(&points, 640, 480, 100.0f), 0.0f, 1e-6f);
    // Every point 4 pixels to the right; groups 13 and 15 do not count.
    FDP shifted;
    for (int g = 2; g <= 15; ++g)
        for (int n = 1; n <= FDP::groupSize(g); ++n)
            if (points.FPIsDefined(g, n) && points.getFP(g, n).vert >= 0)
            {
                const float* p = points.getFPPos(g, n);
                // Positions are fractions of the image, so 4 / 640 of the width is 4 pixels.
                // Divided by the box size of 100, that is the expected 0.04.
                shifted.setFPPos(g, n, p[0] + 4.0f / 640.0f, p[1], 0.0f);
            }
    shifted.setFPPos(13, 1, 0.0f, 0.0f, 0.0f);
    EXPECT_NEAR(model->calculateFittingError(&shifted, 640, 480, 100.0f), 0.04f, 1e-4f);
}

TEST_F(Candide3ModelTest, EyeRotationIsRecoveredFromProjectedPupils)
{
    auto model = load();
    const float pose[6] = {0.0f, kPi, 0.0f, 0.0f, 0.0f, 0.5f};
    model->set_pose(pose);
    model->update();
    const float v = 10.0f * kPi / 180.0f;
    const float h = -20.0f * kPi / 180.0f;
    float R[9];
    Candide3Model::rotationMatrix(model->rotation, R);
    CvMat* pupils = cvCreateMat(2, 2, CV_32FC1);
    // With null indices, the first pupil row belongs to point 3.5 and the second to 3.6, so the
    // rows are filled in that order.
    const int order[2] = {V(3, 5), V(3, 6)};
    for (int e = 0; e < 2; ++e)
    {
        const float* base = vertex(model->deformed, order[e]);
        // The pupil sits on a sphere of radius 0.012 around a centre 3.5 mm above and 7 mm behind
        // the eye vertex. For 10 degrees vertically and -20 horizontally, the offset is about
        // (-0.0040, 0.0014, 0.0041).
        const float p[3] = {base[0] + 0.012f * std::cos(v) * std::sin(h), base[1] - 0.012f * std::sin(v) + 0.0035f,
                            base[2] + 0.012f * std::cos(v) * std::cos(h) - 0.007f};
        float t[3];
        for (int c = 0; c < 3; ++c)
            t[c] = R[3 * c] * p[0] + R[3 * c + 1] * p[1] + R[3 * c + 2] * p[2] + model->translation[c];
        // Pupils are passed in the same focal-length units as `projected`, not in pixels or image
        // fractions.
        pupils->data.fl[2 * e] = t[0] * 3.0f / t[2];
        pupils->data.fl[2 * e + 1] = t[1] * 3.0f / t[2];
    }
    model->estimate_eye_rotations(pupils, nullptr);
    EXPECT_NEAR(model->eyeRotation[0], v, 1e-4f);
    EXPECT_NEAR(model->eyeRotation[1], h, 1e-4f);
    // Indices beyond the array are refused.
    int bad[2] = {0, 5};
    // Cleared so that a refused call leaves exactly zero, whereas an accepted one could write a
    // new angle.
    model->eyeRotation[0] = 0.0f;
    model->estimate_eye_rotations(pupils, bad);
    EXPECT_EQ(model->eyeRotation[0], 0.0f);
    // The test owns this matrix; the model only reads it during the call.
    cvReleaseMat(&pupils);
}

TEST_F(Candide3ModelTest, ReducedModelKeepsOneVertexPerFeaturePointInGroupOrder)
{
    auto model = load();
    Candide3Model reduced;
    ASSERT_TRUE(reduced.initReduced(model.get()));
    // Reduced vertices are numbered by walking the groups in order and skipping points without a
    // vertex, so the counter also ends as the vertex count.
    int expected = 0;
    for (int g = 2; g <= 15; ++g)
        for (int n = 1; n <= FDP::groupSize(g); ++n)
            if (ProceduralFace::vertexOf(g, n) >= 0)
            {
                EXPECT_EQ(reduced.featurePointVertex(g, n), expected) << g << "." << n;
                ++expected;
            }
    EXPECT_EQ(reduced.vertexCount, expected);
    EXPECT_EQ(reduced.triangleCount(), 1);
    EXPECT_EQ(reduced.getTexCoordStatic(), nullptr);

    const float pose[6] = {0.1f, kPi - 0.2f, 0.05f, 0.01f, 0.0f, 0.5f};
    for (Candide3Model* m : {model.get(), &reduced})
    {
        // Both models get the same pose and units. The same feature point has different vertex
        // numbers in the two, so each must be asked for its own before the projections are
        // compared.
        m->set_pose(pose);
        m->auParams->data.fl[0] = 0.7f;
        m->suParams->data.fl[2] = 0.3f;
        m->update();
    }
    for (int g : {2, 8, 10})
    {
        const int full = model->featurePointVertex(g, 1);
        const int part = reduced.featurePointVertex(g, 1);
        EXPECT_FLOAT_EQ(reduced.projected->data.fl[2 * part], model->projected->data.fl[2 * full]);
        EXPECT_FLOAT_EQ(reduced.projected->data.fl[2 * part + 1], model->projected->data.fl[2 * full + 1]);
    }
}

TEST_F(Candide3ModelTest, CopyIsIndependentOfTheOriginal)
{
    auto model = load(Candide3Model::AU_FITTING_MODEL);
    Candide3Model copy(*model);
    ASSERT_EQ(copy.auNames.size(), 4u);
    EXPECT_EQ(copy.auNames[2], "brow_raise");
    // Writing through the copy would show up in the original if the matrix or the feature points
    // were shared.
    copy.baseVertices->data.fl[0] = 42.0f;
    copy.fdp->setFPSurfVert(2, 1, "1", 0);
    EXPECT_NE(model->baseVertices->data.fl[0], 42.0f);
    EXPECT_EQ(model->fdp->getFP(2, 1).vert, V(2, 1));
    EXPECT_EQ(copy.vertexCount, model->vertexCount);
}

TEST_F(Candide3ModelTest, UseFlagsAndLimitsFollowTheModelKind)
{
    // The flags must be in place before load(). A 0 clears that unit's whole column: action unit 1
    // and shape unit 0 here.
    ProceduralFace::replace(m_Config->au_fitting_au_use, ProceduralFace::ints({1, 0, 1, 1}));
    ProceduralFace::replace(m_Config->au_fitting_su_use, ProceduralFace::ints({0, 1, 1, 1}));
    auto au = load(Candide3Model::AU_FITTING_MODEL);
    for (int r = 0; r < au->actionUnits->rows; ++r)
    {
        EXPECT_EQ(CV_MAT_ELEM(*au->actionUnits, float, r, 1), 0.0f);
        EXPECT_EQ(CV_MAT_ELEM(*au->shapeUnits, float, r, 0), 0.0f);
    }
    // Limits are stored as low, high pairs per unit, so index 0 is the low limit of unit 0 and
    // index 7 the high limit of unit 3.
    EXPECT_FLOAT_EQ(au->auLimits->data.fl[0], -0.5f);
    EXPECT_FLOAT_EQ(au->auLimits->data.fl[7], 1.2f);
    EXPECT_EQ(au->auNames.size(), 4u);

    // A model whose mesh is not the action-unit model's gets +-10.
    m_Folder.write("other.wfm", ProceduralFace::meshText());
    // The mesh text is identical and only the file name differs, so the name decides whether the
    // action-unit settings apply. The zero flags set above must not reach this model, hence all
    // flags are 1.
    m_Config->model_filename = "other.wfm";
    auto basic = load(Candide3Model::BASIC_MODEL);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_FLOAT_EQ(basic->auLimits->data.fl[2 * i], -10.0f);
        EXPECT_FLOAT_EQ(basic->auLimits->data.fl[2 * i + 1], 10.0f);
        EXPECT_EQ(basic->auUse->data.i[i], 1);
    }
    EXPECT_TRUE(basic->auNames.empty());
    EXPECT_EQ(basic->poseSensitivity, nullptr);
}

TEST_F(Candide3ModelTest, MeshWithoutTextureListHasNoStaticTextureCoordinates)
{
    m_Folder.write("face.wfm", ProceduralFace::meshText(false));
    auto model = load();
    EXPECT_EQ(model->getTexCoordStatic(), nullptr);
    EXPECT_EQ(model->triangleCount(), model->vertexCount - 2);
}

namespace
{
    struct BadMesh
    {
        const char* name;
        std::string text;
    };

    std::string Replace(std::string text, const std::string& from, const std::string& to)
    {
        // Only the first match is changed. If the mesh text no longer contains `from`, the intact
        // mesh is returned and its case fails because the mesh loads, so a stale pattern cannot
        // pass unnoticed.
        const std::size_t at = text.find(from);
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    }

    std::vector<BadMesh> BadMeshes()
    {
        const std::string good = ProceduralFace::meshText(false);
        const std::string count = std::to_string(ProceduralFace::vertices().size());
        // Several patterns depend on the generated text, such as 39 faces or vertex 22 in AU1, and
        // must follow any change to it. With 41 vertices the last valid index is 40, so 41 tests
        // the exact bound. The huge counts exceed kMaxVertexCount (262144) and kMaxUnitCount
        // (1024).
        return {
            {"NoVertexList", Replace(good, "VERTEX LIST", "VERTICES")},
            {"NoFaceList", Replace(good, "FACE LIST", "FACES")},
            {"NegativeVertexCount", Replace(good, "VERTEX LIST:\n" + count, "VERTEX LIST:\n-3")},
            {"HugeVertexCount", Replace(good, "VERTEX LIST:\n" + count, "VERTEX LIST:\n999999999")},
            {"TriangleVertexOutOfRange", Replace(good, "FACE LIST:\n39\n0 1 2", "FACE LIST:\n39\n0 1 41")},
            {"NegativeTriangleVertex", Replace(good, "FACE LIST:\n39\n0 1 2", "FACE LIST:\n39\n0 -1 2")},
            {"UnitVertexOutOfRange", Replace(good, "# AU1\n2\n22", "# AU1\n2\n4000")},
            {"HugeUnitCount", Replace(good, "ANIMATION UNITS LIST:\n4", "ANIMATION UNITS LIST:\n100000")},
            {"TruncatedVertices", good.substr(0, good.find("0.35 0.36"))},
            {"TextForANumber", Replace(good, "0.35 0.36", "0.35 abc")},
            {"MissingUnitHeader", good.substr(0, good.find("# SU3"))},
        };
    }

    // GoogleTest finds this by argument-dependent lookup, so it must stay in BadMesh's namespace;
    // failures then show the case name.
    void PrintTo(const BadMesh& c, std::ostream* os)
    {
        *os << c.name;
    }

    // WithParamInterface adds only the parameter. TestWithParam would bring in a second Test base
    // beside the fixture's.
    class BadMeshTest : public Candide3ModelTest, public ::testing::WithParamInterface<BadMesh> {};
}

TEST_P(BadMeshTest, IsRefusedAndLeavesTheModelAsItWas)
{
    auto model = load();
    const int count = model->vertexCount;
    m_Folder.write("bad.wfm", GetParam().text);
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(model->read_gSuAu_wfm("bad.wfm", ""));
    const std::string output = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find("bad.wfm"), std::string::npos);
    EXPECT_EQ(model->vertexCount, count);
    // Must still run on the old mesh: a refused read may not leave matrices of mismatched sizes
    // behind.
    model->update();

    m_Config->pose_fitting_model = "bad.wfm";
    Candide3Model fresh;
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(fresh.init(m_Config.get(), "", Candide3Model::POSE_FITTING_MODEL));
    ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(fresh.initialized);
}

// The name becomes part of the test name, so each must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Candide3Model, BadMeshTest, ::testing::ValuesIn(BadMeshes()),
                         [](const ::testing::TestParamInfo<BadMesh>& info) { return std::string(info.param.name); });

TEST_F(Candide3ModelTest, MissingFilesAreReportedWithTheWorkingDirectory)
{
    Candide3Model model;
    m_Config->pose_fitting_model = "absent.wfm";
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(model.init(m_Config.get(), "", Candide3Model::POSE_FITTING_MODEL));
    std::string output = ::testing::internal::GetCapturedStdout();
    // rfind with position 0 is a starts-with check: nothing may be printed before this message.
    EXPECT_EQ(output.rfind("Error opening file absent.wfm.\nWorking directory: ", 0), 0u) << output;

    // With the mesh readable again, init gets as far as the feature-point file. The model must
    // stay uninitialized although its mesh could be read.
    m_Config->pose_fitting_model = "face.wfm";
    m_Config->pose_fitting_fdp = "absent.fdp";
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(model.init(m_Config.get(), "", Candide3Model::POSE_FITTING_MODEL));
    output = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find("Error opening file absent.fdp.\nWorking directory: "), std::string::npos) << output;
    EXPECT_FALSE(model.initialized);
}
} // namespace Candide3ModelTestsFile
