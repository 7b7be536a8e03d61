#include "FaceCore/Base/FaceData.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>

// Its own namespace: test files share translation units in unity builds.
namespace FaceDataTestsFile
{

using KalethSDK::FaceData;
using KalethSDK::FDP;

namespace
{
    char* NewText(const std::string& text)
    {
        char* copy = new char[text.size() + 1];
        std::memcpy(copy, text.c_str(), text.size() + 1);
        return copy;
    }

    // Fills a record the way a face slot does for a model with the given
    // sizes; `value` makes two records tell apart.
    void Fill(FaceData& d, int su, int au, bool names, int vertices, int triangles, float value)
    {
        d.hasMaskProbability = 0.25f;
        d.trackingQuality = value;
        d.frameRate = 30.0f;
        d.timeStamp = 123456789012LL;
        d.faceTranslation[2] = value;
        d.faceRotation[1] = -value;
        d.gazeDirection[0] = 0.1f;
        d.eyeClosure[1] = 0.0f;
        d.irisRadius[0] = 4.5f;
        d.faceScale = 80;
        d.faceBoundingBox = CvRect{10, 20, 80, 90};
        d.cameraFocus = 3.0f;
        d.gazeData.x = 0.75f;
        d.gazeData.inState = 2;

        d.suCount = su;
        d.suValues = su ? new float[su] : nullptr;
        for (int i = 0; i < su; ++i)
            d.suValues[i] = value + i;
        d.auCount = au;
        d.auUsed = au ? new int[au] : nullptr;
        d.auValues = au ? new float[au] : nullptr;
        for (int i = 0; i < au; ++i)
        {
            d.auUsed[i] = i % 2;
            d.auValues[i] = value * i;
        }
        if (names && au)
        {
            d.auNames = new char*[au];
            for (int i = 0; i < au; ++i)
                d.auNames[i] = NewText("au_" + std::to_string(i));
        }
        d.featurePoints2D = new FDP();
        d.featurePoints2D->setFPPos(2, 1, value, 0.5f, 0.0f);
        d.featurePoints2D->setFPQuality(2, 1, 0.9f);
        d.featurePoints3D = new FDP();
        d.featurePoints3DRelative = new FDP();
        d.featurePoints3DRelative->setFPPos(3, 5, 0.01f, 0.02f, value);

        d.faceModelVertexCount = vertices;
        if (vertices)
        {
            d.faceModelVertices = new float[vertices * 3];
            d.faceModelVerticesProjected = new float[vertices * 2];
            d.faceModelTextureCoords = new float[vertices * 2];
            d.faceModelTextureCoordsStatic = new float[vertices * 2];
            for (int i = 0; i < vertices * 3; ++i)
                d.faceModelVertices[i] = value + i;
            for (int i = 0; i < vertices * 2; ++i)
                d.faceModelVerticesProjected[i] = d.faceModelTextureCoords[i] = d.faceModelTextureCoordsStatic[i] =
                    -value - i;
        }
        d.faceModelTriangleCount = triangles;
        if (triangles)
        {
            d.faceModelTriangles = new int[triangles * 3];
            for (int i = 0; i < triangles * 3; ++i)
                d.faceModelTriangles[i] = i % vertices;
        }
        d.scrambledPoints = new std::uint32_t[FaceData::kScrambledWordCount];
        d.writeScrambledPoints(*d.featurePoints2D, d.featurePoints3DRelative);
        d.dataInitialized = true;
    }

    void ExpectEmpty(const FaceData& d)
    {
        EXPECT_FALSE(d.dataInitialized);
        EXPECT_EQ(d.suCount, 0);
        EXPECT_EQ(d.auCount, 0);
        EXPECT_EQ(d.faceModelVertexCount, 0);
        EXPECT_EQ(d.faceModelTriangleCount, 0);
        EXPECT_EQ(d.suValues, nullptr);
        EXPECT_EQ(d.auUsed, nullptr);
        EXPECT_EQ(d.auValues, nullptr);
        EXPECT_EQ(d.auNames, nullptr);
        EXPECT_EQ(d.featurePoints2D, nullptr);
        EXPECT_EQ(d.featurePoints3D, nullptr);
        EXPECT_EQ(d.featurePoints3DRelative, nullptr);
        EXPECT_EQ(d.faceModelVertices, nullptr);
        EXPECT_EQ(d.faceModelVerticesProjected, nullptr);
        EXPECT_EQ(d.faceModelTriangles, nullptr);
        EXPECT_EQ(d.faceModelTextureCoords, nullptr);
        EXPECT_EQ(d.faceModelTextureCoordsStatic, nullptr);
        EXPECT_EQ(d.scrambledPoints, nullptr);
        EXPECT_EQ(d.hasMaskProbability, 0.0f);
        EXPECT_EQ(d.trackingQuality, 0.0f);
        EXPECT_EQ(d.timeStamp, 0);
        EXPECT_EQ(d.faceScale, -1);
        EXPECT_EQ(d.faceBoundingBox.x, -1);
        EXPECT_EQ(d.faceBoundingBox.y, -1);
        EXPECT_EQ(d.faceBoundingBox.width, -1);
        EXPECT_EQ(d.faceBoundingBox.height, -1);
        EXPECT_EQ(d.cameraFocus, 0.0f);
        EXPECT_EQ(d.eyeClosure[0], 1.0f);
        EXPECT_EQ(d.eyeClosure[1], 1.0f);
        EXPECT_EQ(d.irisRadius[0], -1.0f);
        EXPECT_EQ(d.irisRadius[1], -1.0f);
        EXPECT_EQ(d.faceRotation[1], 0.0f);
        EXPECT_EQ(d.gazeData.x, 0.5f);
        EXPECT_EQ(d.gazeData.y, 0.5f);
        EXPECT_EQ(d.gazeData.inState, 0);
    }

    // Same content, and no array shared with the source.
    void ExpectDeepCopy(const FaceData& copy, const FaceData& source)
    {
        EXPECT_EQ(copy.trackingQuality, source.trackingQuality);
        EXPECT_EQ(copy.timeStamp, source.timeStamp);
        EXPECT_EQ(copy.faceRotation[1], source.faceRotation[1]);
        EXPECT_EQ(copy.faceBoundingBox.height, source.faceBoundingBox.height);
        EXPECT_EQ(copy.dataInitialized, source.dataInitialized);
        EXPECT_EQ(copy.gazeData.x, source.gazeData.x);
        EXPECT_EQ(copy.gazeData.inState, source.gazeData.inState);
        ASSERT_EQ(copy.suCount, source.suCount);
        ASSERT_EQ(copy.auCount, source.auCount);
        ASSERT_EQ(copy.faceModelVertexCount, source.faceModelVertexCount);
        ASSERT_EQ(copy.faceModelTriangleCount, source.faceModelTriangleCount);
        for (int i = 0; i < copy.suCount; ++i)
            EXPECT_EQ(copy.suValues[i], source.suValues[i]);
        for (int i = 0; i < copy.auCount; ++i)
        {
            EXPECT_EQ(copy.auUsed[i], source.auUsed[i]);
            EXPECT_EQ(copy.auValues[i], source.auValues[i]);
            if (source.auNames)
            {
                EXPECT_STREQ(copy.auNames[i], source.auNames[i]);
                EXPECT_NE(copy.auNames[i], source.auNames[i]);
            }
        }
        EXPECT_EQ(copy.auNames == nullptr, source.auNames == nullptr);
        for (int i = 0; i < copy.faceModelVertexCount * 3; ++i)
            EXPECT_EQ(copy.faceModelVertices[i], source.faceModelVertices[i]);
        for (int i = 0; i < copy.faceModelVertexCount * 2; ++i)
            EXPECT_EQ(copy.faceModelTextureCoordsStatic[i], source.faceModelTextureCoordsStatic[i]);
        for (int i = 0; i < copy.faceModelTriangleCount * 3; ++i)
            EXPECT_EQ(copy.faceModelTriangles[i], source.faceModelTriangles[i]);
        ASSERT_NE(copy.featurePoints2D, nullptr);
        EXPECT_NE(copy.featurePoints2D, source.featurePoints2D);
        EXPECT_EQ(copy.featurePoints2D->getFPPos(2, 1)[0], source.featurePoints2D->getFPPos(2, 1)[0]);
        EXPECT_NE(copy.featurePoints3DRelative, source.featurePoints3DRelative);
        ASSERT_NE(copy.scrambledPoints, nullptr);
        EXPECT_NE(copy.scrambledPoints, source.scrambledPoints);
        EXPECT_EQ(std::memcmp(copy.scrambledPoints, source.scrambledPoints, FaceData::kScrambledWordCount * 4), 0);
        if (copy.suCount)
        {
            EXPECT_NE(copy.suValues, source.suValues);
        }
        if (copy.faceModelVertexCount)
        {
            EXPECT_NE(copy.faceModelVertices, source.faceModelVertices);
        }
    }

    void AttachGazeImages(FaceData& d)
    {
        d.gazeData.firstImage = cvCreateImage(cvSize(4, 4), IPL_DEPTH_8U, 1);
        d.gazeData.secondImage = cvCreateImage(cvSize(2, 2), IPL_DEPTH_8U, 3);
    }
}

TEST(FaceData, ConstructedAndCopiedEmptyRecordsAreEmpty)
{
    const FaceData empty;
    ExpectEmpty(empty);
    const FaceData copy(empty);
    ExpectEmpty(copy);
    FaceData assigned;
    assigned = empty;
    ExpectEmpty(assigned);
}

TEST(FaceData, CopyIsDeepAndOutlivesItsSource)
{
    auto source = std::make_unique<FaceData>();
    Fill(*source, 14, 20, true, 113, 184, 2.0f);
    AttachGazeImages(*source);

    auto copy = std::make_unique<FaceData>(*source);
    ExpectDeepCopy(*copy, *source);
    // The images stay with their owner.
    EXPECT_EQ(copy->gazeData.firstImage, nullptr);
    EXPECT_EQ(copy->gazeData.secondImage, nullptr);

    // Destroying either side leaves the other whole (the sanitizers watch).
    copy.reset();
    EXPECT_EQ(source->featurePoints2D->getFPPos(2, 1)[0], 2.0f);
    EXPECT_EQ(source->gazeData.firstImage->width, 4);
    const FaceData second(*source);
    source.reset();
    EXPECT_STREQ(second.auNames[19], "au_19");
    EXPECT_EQ(second.faceModelVertices[338], 2.0f + 338);
}

TEST(FaceData, CopyWithoutNamesOrTrianglesKeepsThemAbsent)
{
    FaceData source;
    Fill(source, 0, 5, false, 10, 0, 1.0f);
    const FaceData copy(source);
    EXPECT_EQ(copy.auNames, nullptr);
    ASSERT_NE(copy.auUsed, nullptr);
    ASSERT_NE(copy.auValues, nullptr);
    EXPECT_EQ(copy.auValues[4], 4.0f);
    EXPECT_EQ(copy.suValues, nullptr);
    EXPECT_EQ(copy.faceModelTriangles, nullptr);
    ASSERT_NE(copy.faceModelVertices, nullptr);
}

namespace
{
    struct AssignCase
    {
        const char* label;
        bool targetFilled;
        bool sourceFilled;
    };

    void PrintTo(const AssignCase& c, std::ostream* os)
    {
        *os << c.label;
    }

    class FaceDataAssignment : public ::testing::TestWithParam<AssignCase> {};
}

TEST_P(FaceDataAssignment, AssignmentIsDeepAndFreesTheOldArrays)
{
    const AssignCase& c = GetParam();
    FaceData target;
    if (c.targetFilled)
        Fill(target, 3, 7, true, 40, 12, 5.0f);
    AttachGazeImages(target);
    IplImage* ownImage = target.gazeData.firstImage;
    {
        FaceData source;
        if (c.sourceFilled)
            Fill(source, 14, 20, true, 113, 184, 9.0f);
        target = source;
        if (c.sourceFilled)
        {
            ExpectDeepCopy(target, source);
        }
        else
        {
            ExpectEmpty(target);
        }
    }
    // The source is gone; the target still owns everything it points at.
    if (c.sourceFilled)
    {
        EXPECT_STREQ(target.auNames[0], "au_0");
        EXPECT_EQ(target.faceModelTriangles[551], 551 % 113);
        EXPECT_EQ(target.featurePoints3DRelative->getFPPos(3, 5)[2], 9.0f);
    }
    // Assignment carries plain gaze values, never images.
    EXPECT_EQ(target.gazeData.firstImage, ownImage);

    const FaceData& self = target;
    target = self;
    if (c.sourceFilled)
    {
        EXPECT_EQ(target.faceModelVertices[0], 9.0f);
    }
}

INSTANTIATE_TEST_SUITE_P(FaceData, FaceDataAssignment,
                         ::testing::Values(AssignCase{"FilledIntoEmpty", false, true},
                                           AssignCase{"FilledIntoFilled", true, true},
                                           AssignCase{"EmptyIntoFilled", true, false},
                                           AssignCase{"EmptyIntoEmpty", false, false}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(FaceData, ReinitEmptiesTheRecordButKeepsGazeImages)
{
    FaceData d;
    Fill(d, 14, 20, true, 113, 184, 3.0f);
    AttachGazeImages(d);
    IplImage* image = d.gazeData.secondImage;

    d.reinit();
    ExpectEmpty(d);
    EXPECT_EQ(d.gazeData.secondImage, image);

    // A refill after reinit, for other model sizes, and a second reinit.
    Fill(d, 2, 3, false, 5, 1, 4.0f);
    const FaceData copy(d);
    EXPECT_EQ(copy.faceModelVertexCount, 5);
    d.reinit();
    d.reinit();
    ExpectEmpty(d);
}

TEST(FaceData, ScrambledPointsRestoreWithTheSameSequence)
{
    FaceData d;
    Fill(d, 0, 0, false, 0, 0, 7.0f);

    // Applying the same keys again restores the bit patterns; each set's
    // sequence starts at the seed.
    const FDP* sets[] = {d.featurePoints2D, d.featurePoints3DRelative};
    int word = 0;
    for (const FDP* set : sets)
    {
        std::uint32_t s = FaceData::kScrambleSeed;
        for (int g = FDP::kFirstGroup; g <= FDP::kLastGroup; ++g)
        {
            for (int n = 1; n <= FDP::groupSize(g); ++n)
            {
                const std::uint32_t k1 = s * s, k2 = k1 * k1, k3 = k2 * k2;
                const std::uint32_t keys[4] = {s, k1, k2, k3};
                const float expected[4] = {set->getFPPos(g, n)[0], set->getFPPos(g, n)[1], set->getFPPos(g, n)[2],
                                           set->getFPQuality(g, n)};
                for (int k = 0; k < 4; ++k)
                    ASSERT_EQ(std::bit_cast<float>(d.scrambledPoints[word + k] ^ keys[k]), expected[k]) << word;
                word += 4;
                s = k3 * k3;
            }
        }
    }
    EXPECT_EQ(word, 2 * 4 * FDP::kPointCount);
    // The position really is hidden in the block.
    EXPECT_NE(std::bit_cast<float>(d.scrambledPoints[0]), 7.0f);
}
} // namespace FaceDataTestsFile
