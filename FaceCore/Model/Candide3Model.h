#pragma once
// The deformable face mesh the tracker fits to the detected feature points:
// a neutral shape with linear shape units (the person) and action units
// (the expression), a rigid pose and a pinhole projection with a fixed focal
// length. Mesh-space units are those of the mesh file after it is scaled to
// the eye distance `ipd`, so camera-space positions come out in metres.

#include "FaceCore/Base/FDP.h"
#include "FaceCore/Base/OpenCVHandles.h"

#include <opencv2/core/core_c.h>

#include <memory>
#include <string>
#include <vector>

namespace KalethSDK
{
    class KalethConfiguration;

    class Candide3Model
    {
    public:
        enum MODEL_TYPE
        {
            BASIC_MODEL = 0,
            POSE_FITTING_MODEL = 1,
            AU_FITTING_MODEL = 2,
            MESH_FITTING_MODEL = 3,
        };

        // Limits a mesh file may declare; larger counts are refused as
        // corrupt rather than allocated.
        static constexpr int kMaxVertexCount = 1 << 18;
        static constexpr int kMaxTriangleCount = 1 << 20;
        static constexpr int kMaxUnitCount = 1024;
        // Eyeball radius used for the eye-centre offset when the eyes turn.
        static constexpr float kEyeballOffset = 0.0125f;

        Candide3Model();
        Candide3Model(const Candide3Model& other);
        Candide3Model& operator=(const Candide3Model&) = delete;
        ~Candide3Model();

        bool init(const KalethConfiguration* cfg, const char* directory, MODEL_TYPE type);
        bool read_gSuAu_wfm(const std::string& fileName, const char* directory);
        bool initReduced(const Candide3Model* source);
        void setIPD(float ipd);
        void loadAuNames(const KalethConfiguration* cfg);
        void scaleToEyeDistance();
        void reset_pose(const FDP* points, float aspect, float ry);
        void set_pose(const float* pose);
        void update();
        void estimate_eye_rotations(CvMat* pupils, int* pupilIndices);
        const float* getTexCoord(float aspect);
        const float* getTexCoordStatic() const;
        void setFDPIndices(FDP* points) const;
        void calculateFDP(FDP* points, int width, int height, CvMat* source, bool threeD) const;
        float calculateFittingError(const FDP* points, int width, int height, float size) const;
        void calculatePose(float* rotationOut, float* translationOut, float* headCentreOut) const;

        // R = R_y(ry) R_x(rx) R_z(rz), row-major.
        static void rotationMatrix(const float* rotation, float* R);

        // Counts of the loaded mesh (0 before loading).
        int actionUnitCount() const;
        int shapeUnitCount() const;
        int triangleCount() const;
        // Vertex of a feature point of the model's own set, -1 when it has
        // none inside the mesh.
        int featurePointVertex(int group, int n) const;

        // Owned matrices (copied deeply with the model); null until loaded.
        OwnedMat baseVertices;
        OwnedMat vertices;
        OwnedMat shapeUnits;
        OwnedMat actionUnits;
        OwnedMat triangles;
        OwnedMat texCoords;
        OwnedMat auUse;
        OwnedMat suUse;
        // Names of the action units, in unit order; empty when the
        // configuration gives none. Copied with the model.
        std::vector<std::string> auNames;
        float cameraFocus = 0.0f;
        float scale = 1.0f;
        float rotation[3] = {0.0f, 0.0f, 0.0f};
        float translation[3] = {0.0f, 0.0f, 0.0f};
        OwnedMat suParams;
        OwnedMat auParams;
        OwnedMat deformed;
        OwnedMat transformed;
        OwnedMat projected;
        OwnedMat texCoordsDynamic;
        int vertexCount = 0;
        std::unique_ptr<FDP> fdp;
        unsigned int processEyes = 0;
        float eyeClosure[2] = {1.0f, 1.0f};
        std::string fileName;
        bool initialized = false;
        float ipd = 0.065f;
        OwnedMat poseSensitivity;
        OwnedMat auSensitivity;
        OwnedMat suSensitivity;
        OwnedMat rotationLimit;
        OwnedMat translationLimit;
        OwnedMat auLimits;
        float eyeRotation[2] = {0.0f, 0.0f};

    private:
        void releaseAll();
        void resetState();
        void createWorkArrays();
        void zeroUnusedColumns();
        // Model-space eye centre with the eyeball turned by `eyeRotation`.
        void eyeOffset(float* offset) const;
    };
}
