#include "FaceCore/Base/FaceData.h"

#include <bit>
#include <cstring>
#include <utility>

namespace KalethSDK
{
    ScreenSpaceGazeData::ScreenSpaceGazeData(const ScreenSpaceGazeData& other)
        : index(other.index)
        , x(other.x)
        , y(other.y)
        , inState(other.inState)
        , quality(other.quality)
    {
    }

    ScreenSpaceGazeData& ScreenSpaceGazeData::operator=(const ScreenSpaceGazeData& other)
    {
        index = other.index;
        x = other.x;
        y = other.y;
        inState = other.inState;
        quality = other.quality;
        return *this;
    }

    ScreenSpaceGazeData::~ScreenSpaceGazeData()
    {
        if (firstImage != nullptr)
            cvReleaseImage(&firstImage);
        if (secondImage != nullptr)
            cvReleaseImage(&secondImage);
    }

    void ScreenSpaceGazeData::resetValues()
    {
        index = 0;
        x = 0.5f;
        y = 0.5f;
        inState = 0;
        quality = 0.0f;
    }

    namespace
    {
        template <typename T>
        T* CloneArray(const T* source, int count)
        {
            if (source == nullptr || count <= 0)
                return nullptr;
            T* copy = new T[static_cast<std::size_t>(count)];
            std::memcpy(copy, source, sizeof(T) * static_cast<std::size_t>(count));
            return copy;
        }

        char* CloneText(const char* text)
        {
            if (text == nullptr)
                return nullptr;
            const std::size_t length = std::strlen(text);
            char* copy = new char[length + 1];
            std::memcpy(copy, text, length + 1);
            return copy;
        }

        template <typename T>
        void ReleaseArray(T*& array)
        {
            delete[] array;
            array = nullptr;
        }

        void ReleaseSet(FDP*& set)
        {
            delete set;
            set = nullptr;
        }
    }

    FaceData::FaceData() = default;

    FaceData::FaceData(const FaceData& other)
        : gazeData(other.gazeData)
    {
        try
        {
            copyFrom(other);
        }
        catch (...)
        {
            releaseOwned();
            throw;
        }
    }

    FaceData::~FaceData()
    {
        releaseOwned();
    }

    void FaceData::copyFrom(const FaceData& other)
    {
        hasMaskProbability = other.hasMaskProbability;
        trackingQuality = other.trackingQuality;
        trackingQualityBdts = other.trackingQualityBdts;
        frameRate = other.frameRate;
        timeStamp = other.timeStamp;

        suCount = other.suCount;
        suValues = CloneArray(other.suValues, suCount);

        auCount = other.auCount;
        auUsed = CloneArray(other.auUsed, auCount);
        auValues = CloneArray(other.auValues, auCount);
        if (other.auNames != nullptr && auCount > 0)
        {
            auNames = new char*[static_cast<std::size_t>(auCount)]();
            for (int i = 0; i < auCount; ++i)
                auNames[i] = CloneText(other.auNames[i]);
        }

        if (other.featurePoints3D != nullptr)
            featurePoints3D = new FDP(*other.featurePoints3D);
        if (other.featurePoints3DRelative != nullptr)
            featurePoints3DRelative = new FDP(*other.featurePoints3DRelative);
        if (other.featurePoints2D != nullptr)
            featurePoints2D = new FDP(*other.featurePoints2D);

        faceModelVertexCount = other.faceModelVertexCount;
        const int vertexCount = faceModelVertexCount > 0 ? faceModelVertexCount : 0;
        faceModelVertices = CloneArray(other.faceModelVertices, vertexCount * 3);
        faceModelVerticesProjected = CloneArray(other.faceModelVerticesProjected, vertexCount * 2);
        faceModelTextureCoords = CloneArray(other.faceModelTextureCoords, vertexCount * 2);
        faceModelTextureCoordsStatic = CloneArray(other.faceModelTextureCoordsStatic, vertexCount * 2);
        faceModelTriangleCount = other.faceModelTriangleCount;
        const int triangleCount = faceModelTriangleCount > 0 ? faceModelTriangleCount : 0;
        faceModelTriangles = CloneArray(other.faceModelTriangles, triangleCount * 3);

        faceScale = other.faceScale;
        faceBoundingBox = other.faceBoundingBox;
        cameraFocus = other.cameraFocus;
        dataInitialized = other.dataInitialized;
        std::memcpy(faceTranslation, other.faceTranslation, sizeof(faceTranslation));
        std::memcpy(faceTranslationCompensated, other.faceTranslationCompensated, sizeof(faceTranslationCompensated));
        std::memcpy(faceRotation, other.faceRotation, sizeof(faceRotation));
        std::memcpy(faceRotationApparent, other.faceRotationApparent, sizeof(faceRotationApparent));
        std::memcpy(gazeDirection, other.gazeDirection, sizeof(gazeDirection));
        std::memcpy(gazeDirectionGlobal, other.gazeDirectionGlobal, sizeof(gazeDirectionGlobal));
        std::memcpy(eyeClosure, other.eyeClosure, sizeof(eyeClosure));
        std::memcpy(irisRadius, other.irisRadius, sizeof(irisRadius));

        scrambledPoints = CloneArray(other.scrambledPoints, kScrambledWordCount);
    }

    FaceData& FaceData::operator=(const FaceData& other)
    {
        if (this == &other)
            return *this;
        // Build the copy first: if an allocation fails, this record is left
        // untouched. The copy then takes over the old arrays and frees them.
        FaceData copy(other);
        std::swap(hasMaskProbability, copy.hasMaskProbability);
        std::swap(trackingQuality, copy.trackingQuality);
        std::swap(trackingQualityBdts, copy.trackingQualityBdts);
        std::swap(frameRate, copy.frameRate);
        std::swap(timeStamp, copy.timeStamp);
        std::swap(faceTranslation, copy.faceTranslation);
        std::swap(faceTranslationCompensated, copy.faceTranslationCompensated);
        std::swap(faceRotation, copy.faceRotation);
        std::swap(faceRotationApparent, copy.faceRotationApparent);
        std::swap(gazeDirection, copy.gazeDirection);
        std::swap(gazeDirectionGlobal, copy.gazeDirectionGlobal);
        std::swap(eyeClosure, copy.eyeClosure);
        std::swap(irisRadius, copy.irisRadius);
        std::swap(suCount, copy.suCount);
        std::swap(suValues, copy.suValues);
        std::swap(auCount, copy.auCount);
        std::swap(auUsed, copy.auUsed);
        std::swap(auValues, copy.auValues);
        std::swap(auNames, copy.auNames);
        std::swap(featurePoints3D, copy.featurePoints3D);
        std::swap(featurePoints3DRelative, copy.featurePoints3DRelative);
        std::swap(featurePoints2D, copy.featurePoints2D);
        std::swap(faceModelVertexCount, copy.faceModelVertexCount);
        std::swap(faceModelVertices, copy.faceModelVertices);
        std::swap(faceModelVerticesProjected, copy.faceModelVerticesProjected);
        std::swap(faceModelTriangleCount, copy.faceModelTriangleCount);
        std::swap(faceModelTriangles, copy.faceModelTriangles);
        std::swap(faceModelTextureCoords, copy.faceModelTextureCoords);
        std::swap(faceModelTextureCoordsStatic, copy.faceModelTextureCoordsStatic);
        std::swap(faceScale, copy.faceScale);
        std::swap(faceBoundingBox, copy.faceBoundingBox);
        std::swap(cameraFocus, copy.cameraFocus);
        std::swap(dataInitialized, copy.dataInitialized);
        std::swap(scrambledPoints, copy.scrambledPoints);
        // Plain gaze values only; this record keeps its own gaze images.
        gazeData = other.gazeData;
        return *this;
    }

    void FaceData::releaseOwned()
    {
        if (auNames != nullptr)
        {
            for (int i = 0; i < auCount; ++i)
                delete[] auNames[i];
            ReleaseArray(auNames);
        }
        ReleaseArray(suValues);
        ReleaseArray(auUsed);
        ReleaseArray(auValues);
        ReleaseSet(featurePoints3D);
        ReleaseSet(featurePoints3DRelative);
        ReleaseSet(featurePoints2D);
        ReleaseArray(faceModelVertices);
        ReleaseArray(faceModelVerticesProjected);
        ReleaseArray(faceModelTriangles);
        ReleaseArray(faceModelTextureCoords);
        ReleaseArray(faceModelTextureCoordsStatic);
        ReleaseArray(scrambledPoints);
    }

    void FaceData::reinit()
    {
        releaseOwned();
        suCount = 0;
        auCount = 0;
        faceModelVertexCount = 0;
        faceModelTriangleCount = 0;
        hasMaskProbability = 0.0f;
        trackingQuality = 0.0f;
        trackingQualityBdts = 0.0f;
        frameRate = 0.0f;
        timeStamp = 0;
        faceScale = -1;
        faceBoundingBox = CvRect{-1, -1, -1, -1};
        cameraFocus = 0.0f;
        for (int i = 0; i < 3; ++i)
        {
            faceTranslation[i] = 0.0f;
            faceTranslationCompensated[i] = 0.0f;
            faceRotation[i] = 0.0f;
            faceRotationApparent[i] = 0.0f;
            gazeDirectionGlobal[i] = 0.0f;
        }
        gazeDirection[0] = gazeDirection[1] = 0.0f;
        eyeClosure[0] = eyeClosure[1] = 1.0f;
        irisRadius[0] = irisRadius[1] = -1.0f;
        gazeData.resetValues();
        dataInitialized = false;
    }

    namespace
    {
        struct PointKeys
        {
            std::uint32_t k[4];
        };

        // The keys of one point: s, s^2, s^4 and s^8; s moves on to s^16.
        PointKeys NextKeys(std::uint32_t& s)
        {
            PointKeys keys;
            keys.k[0] = s;
            keys.k[1] = keys.k[0] * keys.k[0];
            keys.k[2] = keys.k[1] * keys.k[1];
            keys.k[3] = keys.k[2] * keys.k[2];
            s = keys.k[3] * keys.k[3];
            return keys;
        }
    }

    int FaceData::scramblePoints(const FDP& set, std::uint32_t* words, int capacity, std::uint32_t& s)
    {
        if (words == nullptr)
            return 0;
        int written = 0;
        for (int g = FDP::kFirstGroup; g <= FDP::kLastGroup; ++g)
        {
            for (int n = 1; n <= FDP::groupSize(g); ++n)
            {
                if (capacity - written < 4)
                    return written;
                const FeaturePoint& p = set.getFP(g, n);
                const PointKeys keys = NextKeys(s);
                std::uint32_t* out = words + written;
                out[0] = std::bit_cast<std::uint32_t>(p.pos[0]) ^ keys.k[0];
                out[1] = std::bit_cast<std::uint32_t>(p.pos[1]) ^ keys.k[1];
                out[2] = std::bit_cast<std::uint32_t>(p.pos[2]) ^ keys.k[2];
                out[3] = std::bit_cast<std::uint32_t>(p.quality) ^ keys.k[3];
                written += 4;
            }
        }
        return written;
    }

    int FaceData::restorePoints(FDP& set, const std::uint32_t* words, int count, std::uint32_t& s)
    {
        if (words == nullptr)
            return 0;
        int read = 0;
        for (int g = FDP::kFirstGroup; g <= FDP::kLastGroup; ++g)
        {
            for (int n = 1; n <= FDP::groupSize(g); ++n)
            {
                if (count - read < 4)
                    return read;
                const PointKeys keys = NextKeys(s);
                const std::uint32_t* in = words + read;
                FeaturePoint p = set.getFP(g, n);
                p.pos[0] = std::bit_cast<float>(in[0] ^ keys.k[0]);
                p.pos[1] = std::bit_cast<float>(in[1] ^ keys.k[1]);
                p.pos[2] = std::bit_cast<float>(in[2] ^ keys.k[2]);
                p.quality = std::bit_cast<float>(in[3] ^ keys.k[3]);
                set.setFP(g, n, p);
                read += 4;
            }
        }
        return read;
    }

    void FaceData::writeScrambledPoints(const FDP& points2D, const FDP* points3DRelative)
    {
        if (scrambledPoints == nullptr)
            return;
        // Each set has its own key sequence from the seed, as the detector's
        // transformData writes and restores it.
        std::uint32_t s = kScrambleSeed;
        const int written = scramblePoints(points2D, scrambledPoints, kScrambledWordCount, s);
        if (points3DRelative != nullptr)
        {
            s = kScrambleSeed;
            scramblePoints(*points3DRelative, scrambledPoints + written, kScrambledWordCount - written, s);
        }
    }
}
