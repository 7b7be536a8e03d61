/*
 * Checks that a face snapshot owns copies of its tracking data yet shares pixels with the caller's
 * image, and that tracking results survive copying, moving and both job runners. RecordWithModel
 * builds an engine record whose array values follow from their index, so the snapshot and Output
 * tests can predict what they read back. Getters that hand over a new object are wrapped in
 * unique_ptr, while GetImage is used in place and stays with the snapshot. The last two tests give
 * small jobs to the synchronous and background runners and read the status that comes out.
 */
#include "FaceBridge/Tracker/BeautyFaceData.h"
#include "FaceBridge/Tracker/Output.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <chrono>
#include <stdexcept>
#include <thread>

// Its own namespace: test files share translation units in unity builds.
namespace BeautyFaceDataTestsFile
{

using namespace lmc;

namespace
{
    // Needs at least one vertex when triangles is above zero, because the triangle indices are
    // taken modulo vertices. With 5 vertices and 3 triangles there are 15 coordinates and 9
    // indices, and the last triangle is 1, 2, 3.
    KalethSDK::FaceData RecordWithModel(int vertices, int triangles)
    {
        KalethSDK::FaceData record;
        record.faceModelVertexCount = vertices;
        record.faceModelVertices = new float[3 * vertices];
        record.faceModelVerticesProjected = new float[2 * vertices];
        record.faceModelTextureCoords = new float[2 * vertices];
        record.faceModelTextureCoordsStatic = new float[2 * vertices];
        for (int i = 0; i < 3 * vertices; ++i)
            record.faceModelVertices[i] = static_cast<float>(i);
        // The two-component arrays hold negated indices, so mixing one up with the 3D positions
        // shows: element 3 is -3 here but 3 there.
        for (int i = 0; i < 2 * vertices; ++i)
            record.faceModelVerticesProjected[i] = record.faceModelTextureCoords[i] =
                record.faceModelTextureCoordsStatic[i] = static_cast<float>(-i);
        record.faceModelTriangleCount = triangles;
        record.faceModelTriangles = new int[3 * triangles];
        for (int i = 0; i < 3 * triangles; ++i)
            record.faceModelTriangles[i] = i % vertices;
        record.faceTranslation[0] = 1.5f;
        record.faceTranslation[1] = -2.0f;
        record.faceTranslation[2] = 30.0f;
        record.featurePoints2D = new KalethSDK::FDP();
        float pos[3] = {0.25f, 0.5f, 0.0f};
        record.featurePoints2D->setFPPos(2, 1, pos);
        return record;
    }
}

TEST(BeautyFaceData, DefaultSnapshotIsEmpty)
{
    BeautyFaceData snapshot;
    EXPECT_EQ(snapshot.status, OFF);
    EXPECT_EQ(snapshot.GetFaceModelVertexCount(), 0);
    std::unique_ptr<GlueArrayFloat> vertices(snapshot.GetFaceModelVertices());
    EXPECT_EQ(vertices->GetSize(), 0);
    std::unique_ptr<GlueArrayInt> triangles(snapshot.GetFaceModelTriangles());
    EXPECT_EQ(triangles->GetSize(), 0);
    EXPECT_EQ(snapshot.GetImage()->GetSize(), 0);
    EXPECT_EQ(snapshot.GetImage()->GetFormat(), *VadUV::PredefinedFormat::GetFormat(VadUV::RGBA));
    // Without a record the feature points are null, unlike the arrays above, which come back as
    // empty objects; callers must test for it.
    EXPECT_EQ(snapshot.GetFeaturePoints2D(), nullptr);
}

TEST(BeautyFaceData, ArraysAndVectorsAreOwnedCopies)
{
    KalethSDK::FaceData record = RecordWithModel(5, 3);
    VadUV::Image image(8, 8, VadUV::LUMINANCE);
    auto snapshot = std::make_unique<BeautyFaceData>(&record, OK, image);
    EXPECT_EQ(snapshot->status, OK);

    std::unique_ptr<GlueArrayFloat> vertices(snapshot->GetFaceModelVertices());
    std::unique_ptr<GlueArrayFloat> projected(snapshot->GetFaceModelVerticesProjected());
    std::unique_ptr<GlueArrayFloat> uv(snapshot->GetFaceModelTextureCoords());
    std::unique_ptr<GlueArrayFloat> uvStatic(snapshot->GetFaceModelTextureCoordsStatic());
    std::unique_ptr<GlueArrayInt> triangles(snapshot->GetFaceModelTriangles());
    EXPECT_EQ(vertices->GetSize(), 15);
    EXPECT_EQ(projected->GetSize(), 10);
    EXPECT_EQ(uv->GetSize(), 10);
    EXPECT_EQ(uvStatic->GetSize(), 10);
    EXPECT_EQ(triangles->GetSize(), 9);
    EXPECT_FLOAT_EQ(vertices->GetAt(14), 14.0f);
    // 5 vertices give 15 floats, so 14 is the last valid index and 15 the first refused one.
    EXPECT_THROW(vertices->GetAt(15), std::out_of_range);
    EXPECT_THROW(triangles->SetAt(-1, 0), std::out_of_range);

    std::unique_ptr<Vector3> t1(snapshot->GetFaceTranslation());
    std::unique_ptr<Vector3> t2(snapshot->GetFaceTranslation());
    // Two calls give two distinct objects with equal values, so each caller deletes its own.
    EXPECT_NE(t1.get(), t2.get());
    EXPECT_EQ(t1->x, t2->x);
    EXPECT_FLOAT_EQ(t1->z, 30.0f);

    // The snapshot holds its own record: changing the source changes nothing.
    record.faceModelVertices[0] = 99.0f;
    std::unique_ptr<GlueArrayFloat> again(snapshot->GetFaceModelVertices());
    EXPECT_FLOAT_EQ(again->GetAt(0), 0.0f);

    // The image shares the caller's pixels.
    image.GetPlane(0).SetByte(0, 5);
    EXPECT_EQ(snapshot->GetImage()->GetPlane(0).GetByte(0), 5);

    std::unique_ptr<FDP> points(snapshot->GetFeaturePoints2D());
    ASSERT_NE(points, nullptr);
    std::unique_ptr<Vector3> p(points->GetPos("2.1"));
    EXPECT_FLOAT_EQ(p->y, 0.5f);
    EXPECT_TRUE(points->IsDefined(2, 1));
    EXPECT_THROW(points->IsDefined(static_cast<const char*>(nullptr)), std::invalid_argument);
    points.reset();

    // The snapshot goes first on purpose: arrays and vectors already handed out must stay readable
    // without it.
    snapshot.reset();
    EXPECT_FLOAT_EQ(vertices->GetAt(3), 3.0f);
    EXPECT_FLOAT_EQ(t1->x, 1.5f);
}

TEST(BeautyFaceData, FeaturePointStatics)
{
    char* name = FDP::GetFPName(2, 1);
    EXPECT_STREQ(name, "2.1");
    // The name comes from the C allocator, so it is released with free and not with delete.
    std::free(name);
    // Both the start and the end group index are inclusive, hence the extra 1.
    EXPECT_EQ(FDP::FP_NUMBER_OF_GROUPS, FDP::FP_END_GROUP_INDEX - FDP::FP_START_GROUP_INDEX + 1);
    EXPECT_TRUE(FDP::FPIsValid(2, 1));
    EXPECT_FALSE(FDP::FPIsValid(16, 1));
    EXPECT_TRUE(FDP::FPIsValid("2.1"));
    EXPECT_EQ(FDP::GroupSize(2), KalethSDK::FDP::groupSize(2));
}

TEST(Output, CopiesAreDeepForTheRecordAndShareTheFrame)
{
    Output a;
    a.status = OK;
    a.faceData = new KalethSDK::FaceData(RecordWithModel(2, 1));
    a.frame = VadUV::Image(4, 4, VadUV::LUMINANCE);
    Output b = a;
    EXPECT_NE(b.faceData, a.faceData);
    EXPECT_EQ(b.faceData->faceModelVertexCount, 2);
    a.frame.GetPlane(0).SetByte(0, 3);
    EXPECT_EQ(b.frame.GetPlane(0).GetByte(0), 3);

    Output c = std::move(a);
    // A moved-from Output is reset to a null record and OFF, which leaves c as the record's only
    // owner.
    EXPECT_EQ(a.faceData, nullptr);
    EXPECT_EQ(a.status, OFF);
    EXPECT_EQ(c.status, OK);
    // Assigning through a const reference selects copy assignment from the object itself;
    // releasing the old record before copying it would lose the data.
    const Output& same = c;
    c = same;
    EXPECT_EQ(c.faceData->faceModelVertexCount, 2);
}

TEST(OutputHandlers, SyncRunsInlineAndRefusesAnEmptyJob)
{
    SyncComputed sync;
    sync.Run([] {
        Output o;
        o.status = INIT;
        return o;
    });
    EXPECT_EQ(sync.Get().status, INIT);
    EXPECT_THROW(sync.Run(OutputHandler::Job()), std::bad_function_call);
}

TEST(OutputHandlers, BackgroundWorkerSurvivesAFailingJob)
{
    BackgroundComputed background;
    std::uint64_t seen = 0;
    // The explicit return type is needed: a body that only throws would otherwise be deduced as
    // void and not match the job type.
    background.Run([]() -> Output { throw std::runtime_error("job failed"); });
    // The job runs on another thread, so the test polls its sequence number, which is 0 until a
    // first result exists. The bound of 2000 one-millisecond sleeps turns a hang into a failed
    // assertion.
    for (int i = 0; i < 2000 && seen == 0; ++i)
    {
        background.Inspect([&](const Output&, std::uint64_t sequence) { seen = sequence; });
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // A job that throws still counts as a result: the sequence moves to 1 and the status is OFF.
    ASSERT_EQ(seen, 1u);
    EXPECT_EQ(background.Get().status, OFF);
    background.Run([] {
        Output o;
        o.status = OK;
        return o;
    });
    // Waits for the sequence to leave 1, since Get could otherwise still return the failed job's
    // result.
    for (int i = 0; i < 2000 && seen == 1; ++i)
    {
        background.Inspect([&](const Output&, std::uint64_t sequence) { seen = sequence; });
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(background.Get().status, OK);
}
} // namespace BeautyFaceDataTestsFile
