#include "FaceBridge/Tracker/BeautyFaceData.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace lmc
{
    namespace
    {
        void CheckIndex(int index, size_t size)
        {
            if (index < 0 || static_cast<size_t>(index) >= size)
                throw std::out_of_range("Glue array index out of range");
        }

        const char* CheckName(const char* name)
        {
            if (name == nullptr)
                throw std::invalid_argument("Feature point name is null");
            return name;
        }

        GlueArrayFloat* CopyFloats(const float* source, int count, int perElement)
        {
            if (count <= 0 || source == nullptr)
                return new GlueArrayFloat(0);
            auto* array = new GlueArrayFloat(count * perElement);
            std::memcpy(array->Data(), source, sizeof(float) * static_cast<size_t>(count) * perElement);
            return array;
        }
    }

    GlueArrayFloat::GlueArrayFloat(int length) : values(static_cast<size_t>(length > 0 ? length : 0), 0.0f) {}

    float GlueArrayFloat::GetAt(int index) const
    {
        CheckIndex(index, values.size());
        return values[static_cast<size_t>(index)];
    }

    void GlueArrayFloat::SetAt(int index, float value)
    {
        CheckIndex(index, values.size());
        values[static_cast<size_t>(index)] = value;
    }

    GlueArrayInt::GlueArrayInt(int length) : values(static_cast<size_t>(length > 0 ? length : 0), 0) {}

    int GlueArrayInt::GetAt(int index) const
    {
        CheckIndex(index, values.size());
        return values[static_cast<size_t>(index)];
    }

    void GlueArrayInt::SetAt(int index, int value)
    {
        CheckIndex(index, values.size());
        values[static_cast<size_t>(index)] = value;
    }

    Vector3* FDP::GetPos(int group, int index) const
    {
        const float* p = points->getFPPos(group, index);
        return new Vector3(p[0], p[1], p[2]);
    }

    Vector3* FDP::GetPos(const char* name) const
    {
        const float* p = points->getFPPos(CheckName(name));
        return new Vector3(p[0], p[1], p[2]);
    }

    void FDP::CopyPositions(const int* groupIndexPairs, int count, float* out, int components) const
    {
        for (int i = 0; i < count; ++i)
        {
            const float* p = points->getFPPos(groupIndexPairs[2 * i], groupIndexPairs[2 * i + 1]);
            for (int c = 0; c < components; ++c)
                out[i * components + c] = p[c];
        }
    }

    float FDP::GetQuality(const char* name) const { return points->getFPQuality(CheckName(name)); }
    bool FDP::IsDefined(const char* name) const { return points->FPIsDefined(std::string(CheckName(name))); }
    bool FDP::IsDetected(const char* name) const { return points->FPIsDetected(std::string(CheckName(name))); }
    bool FDP::FPIsValid(const char* name) { return KalethSDK::FDP::FPIsValid(std::string(CheckName(name))); }

    char* FDP::GetFPName(int group, int index)
    {
        const std::string name = KalethSDK::FDP::getFPName(group, index);
        char* copy = static_cast<char*>(std::malloc(name.size() + 1));
        if (copy == nullptr)
            throw std::bad_alloc();
        std::memcpy(copy, name.c_str(), name.size() + 1);
        return copy;
    }

    BeautyFaceData::BeautyFaceData() : faceData(new KalethSDK::FaceData()), image(), status(OFF) {}

    BeautyFaceData::BeautyFaceData(const KalethSDK::FaceData* source, TrackStatus status_, VadUV::Image image_)
        : faceData(source != nullptr ? new KalethSDK::FaceData(*source) : new KalethSDK::FaceData()),
          image(std::move(image_)), status(status_)
    {
    }

    BeautyFaceData::~BeautyFaceData() { delete faceData; }

    Vector3* BeautyFaceData::GetFaceTranslation() const
    {
        const float* v = faceData->faceTranslation;
        return new Vector3(v[0], v[1], v[2]);
    }

    Vector3* BeautyFaceData::GetFaceTranslationCompensated() const
    {
        const float* v = faceData->faceTranslationCompensated;
        return new Vector3(v[0], v[1], v[2]);
    }

    Vector3* BeautyFaceData::GetFaceRotation() const
    {
        const float* v = faceData->faceRotation;
        return new Vector3(v[0], v[1], v[2]);
    }

    Vector3* BeautyFaceData::GetFaceRotationApparent() const
    {
        const float* v = faceData->faceRotationApparent;
        return new Vector3(v[0], v[1], v[2]);
    }

    Vector2* BeautyFaceData::GetGazeDirection() const
    {
        return new Vector2(faceData->gazeDirection[0], faceData->gazeDirection[1]);
    }

    Vector3* BeautyFaceData::GetGazeDirectionGlobal() const
    {
        const float* v = faceData->gazeDirectionGlobal;
        return new Vector3(v[0], v[1], v[2]);
    }

    Vector2* BeautyFaceData::GetEyeClosure() const
    {
        return new Vector2(faceData->eyeClosure[0], faceData->eyeClosure[1]);
    }

    Vector2* BeautyFaceData::GetIrisRadius() const
    {
        return new Vector2(faceData->irisRadius[0], faceData->irisRadius[1]);
    }

    FDP* BeautyFaceData::GetFeaturePoints3D() const
    {
        return faceData->featurePoints3D != nullptr ? new FDP(*faceData->featurePoints3D) : nullptr;
    }

    FDP* BeautyFaceData::GetFeaturePoints3DRelative() const
    {
        return faceData->featurePoints3DRelative != nullptr ? new FDP(*faceData->featurePoints3DRelative) : nullptr;
    }

    FDP* BeautyFaceData::GetFeaturePoints2D() const
    {
        return faceData->featurePoints2D != nullptr ? new FDP(*faceData->featurePoints2D) : nullptr;
    }

    GlueArrayFloat* BeautyFaceData::GetFaceModelVertices() const
    {
        return CopyFloats(faceData->faceModelVertices, faceData->faceModelVertexCount, 3);
    }

    GlueArrayFloat* BeautyFaceData::GetFaceModelVerticesProjected() const
    {
        return CopyFloats(faceData->faceModelVerticesProjected, faceData->faceModelVertexCount, 2);
    }

    GlueArrayInt* BeautyFaceData::GetFaceModelTriangles() const
    {
        const int count = faceData->faceModelTriangleCount;
        if (count <= 0 || faceData->faceModelTriangles == nullptr)
            return new GlueArrayInt(0);
        auto* array = new GlueArrayInt(count * 3);
        std::memcpy(array->Data(), faceData->faceModelTriangles, sizeof(int) * static_cast<size_t>(count) * 3);
        return array;
    }

    GlueArrayFloat* BeautyFaceData::GetFaceModelTextureCoords() const
    {
        return CopyFloats(faceData->faceModelTextureCoords, faceData->faceModelVertexCount, 2);
    }

    GlueArrayFloat* BeautyFaceData::GetFaceModelTextureCoordsStatic() const
    {
        return CopyFloats(faceData->faceModelTextureCoordsStatic, faceData->faceModelVertexCount, 2);
    }
}
