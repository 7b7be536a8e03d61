#pragma once
// Deep alignment: fits the stored mean landmark shape into a face box, warps
// the face into a 96 x 96 input with a similarity transform, lets a first
// network predict landmark offsets and one quality per landmark, optionally
// refines them with a second network that sees the re-aligned face beside a
// heat map of the first estimate, and writes the landmarks, mapped back to
// the image, into a feature-point set.

#include "FaceCore/NeuralNet/ModelKeySetting.h"
#include "FaceCore/Base/FDP.h"
#include "FaceCore/Base/OpenCVHandles.h"
#include "FaceCore/NeuralNet/INNModel.h"

#include <opencv2/core/core_c.h>

#include <memory>
#include <string>
#include <vector>

namespace KalethSDK
{
    enum DanModelIdentifier
    {
        DAN_FIRST_STAGE = 0,
        DAN_SECOND_STAGE = 1,
    };

    // The model data: the mean shape and landmark ids of "aux_file.bin" and
    // one or two networks. One per detector; read only once built.
    class DeepAlignmentData
    {
    public:
        // folder: the model folder ("aux_file.bin", "d1qy", "d2"). A network
        // the runtime cannot create is a fatal error.
        DeepAlignmentData(const std::string& folder, bool twoStage);
        ~DeepAlignmentData();
        DeepAlignmentData(const DeepAlignmentData&) = delete;
        DeepAlignmentData& operator=(const DeepAlignmentData&) = delete;

        // A new runner of that stage, kept and owned by its frontend; null for
        // an unknown identifier or a stage without a network.
        Qett::INNRunner* getRunner(DanModelIdentifier id);
        Qett::INNModel* getModel(DanModelIdentifier id);

        // Reads the landmark ids, the mean shape and the shape scale. A file
        // whose counts do not match its size, whose ids are not feature
        // points, or whose shape is degenerate is refused (false, with a
        // message), leaves no landmarks and leaves shape as it was; an
        // accepted file replaces shape.
        bool loadAuxBin(const std::string& path, OwnedMat& shape);
        // Centres the shape in a size x size input and scales its larger side
        // to size / s.
        static void adjustInitShape(CvMat* shape, int size, float s);

        // The key the alignment networks are opened with.
        static ModelKeySetting& modelKey();

        bool loaded = false;
        bool twoStage = false;
        int inputSize = 96;
        int inputChannels = 1;
        int heatmapPatch = 16;
        int landmarkCount = 0;
        float shapeScale = 0.0f;
        std::vector<int> landmarkGroups;
        std::vector<int> landmarkIndices;
        OwnedMat initShape;

    private:
        std::unique_ptr<Qett::INNFrontend> createFrontend(const std::string& path);
        bool checkOutputSize(DanModelIdentifier id, const std::string& path, int expected);
        bool checkInput(DanModelIdentifier id, const std::string& path, int channels);

        std::unique_ptr<Qett::INNFrontend> firstStage;
        std::unique_ptr<Qett::INNFrontend> secondStage;
    };

    // Prepares the second network's input: the face re-aligned to the first
    // estimate, beside a heat map of that estimate.
    class ConnectionLayer
    {
    public:
        ConnectionLayer(int side, int patch, float scale) : side(side), patch(patch), scale(scale) {}

        // Updates transform (image -> input) and landmarks (input pixels) to
        // the re-aligned face and fills the side x side 8-bit two-channel
        // output (face, heat map).
        void connect(const IplImage* image, const CvMat* initShape, CvMat* landmarks, CvMat* transform,
                     IplImage* output);

        // output = points transformed by the 2 x 3 transform (or its inverse).
        // output may be points itself.
        static void doLandmarkTransform(const CvMat* points, CvMat* output, const CvMat* transform, bool invert);
        // output = a after b (all 2 x 3); output may be a or b.
        static void combineTransformations(const CvMat* a, const CvMat* b, CvMat* output);
        // Draws every point as a cone of 255 / (distance + 1) into the
        // side x side 8-bit heat map.
        void doHeatmapGeneration(const CvMat* points, CvMat* heatmap);

        int side;
        int patch;
        float scale;
    };

    // The predictor of one face slot.
    class DeepAlignmentRuntime
    {
    public:
        struct Box
        {
            float x, y, width, height;
        };

        explicit DeepAlignmentRuntime(DeepAlignmentData* data);
        ~DeepAlignmentRuntime();
        DeepAlignmentRuntime(const DeepAlignmentRuntime&) = delete;
        DeepAlignmentRuntime& operator=(const DeepAlignmentRuntime&) = delete;

        // Aligns the face in box of an 8-bit grey image and fills fdp; sets
        // maskProbability to 0. Returns 1, or 0 when the runtime is not ready,
        // an argument cannot be used, or a network gives no usable output
        // (fdp is then not written).
        int findLandmarkPoints(const IplImage* image, CvRect box, FDP* fdp, float& maskProbability);

        // Writes the landmarks (image pixels) as normalised, detected points
        // at z = -1 with the given qualities.
        void vsMatToFDP(const CvMat* landmarks, FDP* fdp, const IplImage* image, const float* quality);

        static Box findMinMaxBoundingBox(const CvMat* points);

        // The similarity transform that places the mean shape in the box,
        // then rotated by the previous frame's angle while tracking.
        void estimateInputTransform(CvRect box, CvMat* transform) const;

        Qett::INNRunner* firstRunner = nullptr;
        Qett::INNRunner* secondRunner = nullptr;
        DeepAlignmentData* data = nullptr;
        ConnectionLayer* connection = nullptr;
        bool ready = false;
        float lastAngle = 0.0f;
        float shapeScale = 0.0f;
        bool tracking = false;

    private:
        int align(const IplImage* image, CvRect box, FDP* fdp);
    };
}
