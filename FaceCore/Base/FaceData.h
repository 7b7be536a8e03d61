#pragma once
// The complete result of tracking one face in one frame. The record owns its
// arrays and feature-point sets; copies (construction and assignment) are
// deep, so a snapshot handed to another thread never shares memory with the
// record it came from.

#include "FaceCore/Base/FDP.h"

#include <opencv2/core/core_c.h>

#include <cstdint>

namespace KalethSDK
{
    class ScreenSpaceGazeData
    {
    public:
        ScreenSpaceGazeData() = default;
        // Copies carry the plain values only: the images stay with their
        // owner, so no image is ever released twice.
        ScreenSpaceGazeData(const ScreenSpaceGazeData& other);
        ScreenSpaceGazeData& operator=(const ScreenSpaceGazeData& other);
        virtual ~ScreenSpaceGazeData();

        // The plain values back to their initial state; images are kept.
        void resetValues();

        int index = 0;
        float x = 0.5f;
        float y = 0.5f;
        int inState = 0;
        float quality = 0.0f;
        IplImage* firstImage = nullptr;
        IplImage* secondImage = nullptr;
    };

    class FaceData
    {
    public:
        // Words in the scrambled copy of the feature points.
        static constexpr int kScrambledWordCount = 2000;
        // Start of the key sequence of the scrambled copy.
        static constexpr std::uint32_t kScrambleSeed = 0x2545F491u;

        FaceData();
        FaceData(const FaceData& other);
        FaceData& operator=(const FaceData& other);
        ~FaceData();

        // Back to the empty state so that the next fill allocates for the
        // current face models. Gaze images are left as they are.
        void reinit();

        // Writes the scrambled copy of the 2D points, then of the relative 3D
        // points when given, into `scrambledPoints` (which must be allocated).
        // Each point gives four words: x, y, z and quality XOR-ed with s, s^2,
        // s^4 and s^8 of a sequence starting at kScrambleSeed; the next point
        // continues at s^16; each set starts again at the seed. Applying it
        // again restores the points.
        void writeScrambledPoints(const FDP& points2D, const FDP* points3DRelative);

        // The scrambler of one set, for whoever writes or reads such a block:
        // every point in group and index order gives four words keyed from s,
        // which is left at the key of the next point. At most `capacity`
        // (`count`) words, whole points only; returns the words written
        // (read). Restoring sets only positions and qualities.
        static int scramblePoints(const FDP& points, std::uint32_t* words, int capacity, std::uint32_t& s);
        static int restorePoints(FDP& points, const std::uint32_t* words, int count, std::uint32_t& s);

        float hasMaskProbability = 0.0f;
        float trackingQuality = 0.0f;
        float trackingQualityBdts = 0.0f;
        float frameRate = 0.0f;
        std::int64_t timeStamp = 0;

        float faceTranslation[3] = {0.0f, 0.0f, 0.0f};
        float faceTranslationCompensated[3] = {0.0f, 0.0f, 0.0f};
        float faceRotation[3] = {0.0f, 0.0f, 0.0f};
        float faceRotationApparent[3] = {0.0f, 0.0f, 0.0f};
        float gazeDirection[2] = {0.0f, 0.0f};
        float gazeDirectionGlobal[3] = {0.0f, 0.0f, 0.0f};
        float eyeClosure[2] = {1.0f, 1.0f};
        float irisRadius[2] = {-1.0f, -1.0f};

        int suCount = 0;
        float* suValues = nullptr;
        int auCount = 0;
        int* auUsed = nullptr;
        float* auValues = nullptr;
        char** auNames = nullptr;

        FDP* featurePoints3D = nullptr;
        FDP* featurePoints3DRelative = nullptr;
        FDP* featurePoints2D = nullptr;

        int faceModelVertexCount = 0;
        float* faceModelVertices = nullptr;
        float* faceModelVerticesProjected = nullptr;
        int faceModelTriangleCount = 0;
        int* faceModelTriangles = nullptr;
        float* faceModelTextureCoords = nullptr;
        float* faceModelTextureCoordsStatic = nullptr;

        int faceScale = -1;
        CvRect faceBoundingBox = {-1, -1, -1, -1};
        float cameraFocus = 0.0f;
        bool dataInitialized = false;
        std::uint32_t* scrambledPoints = nullptr;
        ScreenSpaceGazeData gazeData;

    private:
        void releaseOwned();
        void copyFrom(const FaceData& other);
    };
}
