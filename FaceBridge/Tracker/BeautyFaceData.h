#pragma once
// The script-facing copy of one tracking result. It owns a private copy of the
// tracker's face record, so the worker can go on tracking while scripts read;
// its accessors hand out new small objects the caller owns.

#include "FaceBridge/Image/Image.h"
#include "FaceCore/Base/FaceData.h"

#include <vector>

namespace lmc
{
    enum TrackStatus : int
    {
        OFF = 0,
        OK = 1,
        RECOVERING = 2,
        INIT = 3,
    };

    struct Vector2
    {
        Vector2(float x_, float y_) : x(x_), y(y_) {}
        float x;
        float y;
    };

    struct Vector3
    {
        Vector3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
        float x;
        float y;
        float z;
    };

    // Index checks throw std::out_of_range: indexes come from script code.
    class GlueArrayFloat
    {
    public:
        explicit GlueArrayFloat(int length);
        int GetSize() const { return static_cast<int>(values.size()); }
        float GetAt(int index) const;
        void SetAt(int index, float value);
        float* Data() { return values.data(); }

    private:
        std::vector<float> values;
    };

    class GlueArrayInt
    {
    public:
        explicit GlueArrayInt(int length);
        int GetSize() const { return static_cast<int>(values.size()); }
        int GetAt(int index) const;
        void SetAt(int index, int value);
        int* Data() { return values.data(); }

    private:
        std::vector<int> values;
    };

    // A view of one feature-point set of a snapshot's record; valid while the
    // snapshot lives.
    class FDP
    {
    public:
        static constexpr int FP_START_GROUP_INDEX = 2;
        static constexpr int FP_END_GROUP_INDEX = 15;
        static constexpr int FP_NUMBER_OF_GROUPS = FP_END_GROUP_INDEX - FP_START_GROUP_INDEX + 1;

        explicit FDP(KalethSDK::FDP& points_) : points(&points_) {}

        void Reset() { points->reset(); }
        Vector3* GetPos(int group, int index) const;
        // Names are "group.index"; a null name throws std::invalid_argument.
        Vector3* GetPos(const char* name) const;
        float GetQuality(int group, int index) const { return points->getFPQuality(group, index); }
        float GetQuality(const char* name) const;
        bool IsDefined(int group, int index) const { return points->FPIsDefined(group, index); }
        bool IsDefined(const char* name) const;
        bool IsDetected(int group, int index) const { return points->FPIsDetected(group, index); }
        bool IsDetected(const char* name) const;
        // Positions of `count` points named by (group, index) pairs, written
        // as `components` (1 to 3) floats each into `out`: one read of the
        // set for what GetPos would hand out point by point. Invalid points
        // read as undefined ones, as in GetPos.
        void CopyPositions(const int* groupIndexPairs, int count, float* out, int components) const;
        bool IsNormalized() const { return points->isNormalized(); }
        bool IsInitialized() const { return points->isInitialized(); }

        // A malloc'ed NUL-terminated copy of "group.index"; the caller frees it.
        static char* GetFPName(int group, int index);
        static bool FPIsValid(int group, int index) { return KalethSDK::FDP::FPIsValid(group, index); }
        static bool FPIsValid(const char* name);
        static int GroupSize(int group) { return KalethSDK::FDP::groupSize(group); }
        static int GetMirrorPointIndex(int group, int index)
        {
            return KalethSDK::FDP::getMirrorPointIndex(group, index);
        }

    private:
        KalethSDK::FDP* points;
    };

    class BeautyFaceData
    {
    public:
        BeautyFaceData();
        // A deep copy of `faceData` (an empty record when null); the image is
        // a sharing copy.
        BeautyFaceData(const KalethSDK::FaceData* faceData, TrackStatus status, VadUV::Image image);
        ~BeautyFaceData();
        BeautyFaceData(const BeautyFaceData&) = delete;
        BeautyFaceData& operator=(const BeautyFaceData&) = delete;

        float GetHasMaskProbability() const { return faceData->hasMaskProbability; }
        float GetTrackingQuality() const { return faceData->trackingQuality; }
        float GetTrackingQualityBdts() const { return faceData->trackingQualityBdts; }
        float GetFrameRate() const { return faceData->frameRate; }
        Vector3* GetFaceTranslation() const;
        Vector3* GetFaceTranslationCompensated() const;
        Vector3* GetFaceRotation() const;
        Vector3* GetFaceRotationApparent() const;
        Vector2* GetGazeDirection() const;
        Vector3* GetGazeDirectionGlobal() const;
        Vector2* GetEyeClosure() const;
        Vector2* GetIrisRadius() const;
        // Null when the record has no such set (no frame was tracked).
        FDP* GetFeaturePoints3D() const;
        FDP* GetFeaturePoints3DRelative() const;
        FDP* GetFeaturePoints2D() const;
        int GetFaceModelVertexCount() const { return faceData->faceModelVertexCount; }
        GlueArrayFloat* GetFaceModelVertices() const;
        GlueArrayFloat* GetFaceModelVerticesProjected() const;
        int GetFaceModelTriangleCount() const { return faceData->faceModelTriangleCount; }
        GlueArrayInt* GetFaceModelTriangles() const;
        GlueArrayFloat* GetFaceModelTextureCoords() const;
        GlueArrayFloat* GetFaceModelTextureCoordsStatic() const;
        int GetFaceScale() const { return faceData->faceScale; }
        float GetCameraFocus() const { return faceData->cameraFocus; }
        bool IsDataInitialized() const { return faceData->dataInitialized; }
        VadUV::Image* GetImage() { return &image; }
        const KalethSDK::FaceData& GetFaceData() const { return *faceData; }

    private:
        KalethSDK::FaceData* faceData;
        VadUV::Image image;

    public:
        TrackStatus status;
    };
}
