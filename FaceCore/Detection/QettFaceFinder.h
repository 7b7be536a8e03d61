#pragma once
// The neural face finder: letterboxes a grey frame into the 256 x 256 input
// of a single-shot detector, decodes one candidate per anchor whose face score
// passes the threshold, removes overlapping candidates and returns square face
// boxes in frame pixels.

#include "FaceCore/NeuralNet/ModelKeySetting.h"
#include "FaceCore/NeuralNet/INNModel.h"

#include <opencv2/core/core_c.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace KalethSDK
{
    // The detector's model, loaded once per tracker.
    class QettFaceFinderData
    {
    public:
        // path: the model path without its suffix (the detector's data folder
        // followed by "/ff"). A model the runtime cannot create is a fatal
        // error (the process ends with the runtime's message).
        explicit QettFaceFinderData(const std::string& path);
        ~QettFaceFinderData();
        QettFaceFinderData(const QettFaceFinderData&) = delete;
        QettFaceFinderData& operator=(const QettFaceFinderData&) = delete;

        Qett::INNModel* getModel();
        // A new runner, kept and owned by the frontend.
        Qett::INNRunner* createRunner();

        // The key the finder's model is opened with.
        static ModelKeySetting& modelKey();

        bool loaded = false;

    private:
        std::unique_ptr<Qett::INNFrontend> frontend;
    };

    class QettFaceFinder
    {
    public:
        static constexpr int kInputSize = 256;
        static constexpr int kAnchorCount = 3760;
        // Box regressions (4), class scores (2) and landmarks (10) per anchor.
        static constexpr int kOutputCount = 16 * kAnchorCount;

        struct Detection
        {
            float x1, y1, x2, y2;
            float confidence;
            // Five (x, y) points in pixels of the 256 x 256 network input.
            int32_t landmarks[10];

            static bool greaterConfidence(const Detection& a, const Detection& b) { return a.confidence > b.confidence; }
            static bool greaterSize(const Detection& a, const Detection& b) { return (a.x2 - a.x1) > (b.x2 - b.x1); }
            float intersection(const Detection& other) const;
            float iou(const Detection& other) const;
        };

        // One anchor: centre and size as fractions of the input's sides.
        struct CenteredBox
        {
            float cx, cy, width, height;
        };

        // Where the frame lands inside the network input.
        struct Letterbox
        {
            int contentWidth = kInputSize;
            int contentHeight = kInputSize;
            int xOffset = 0;
            int yOffset = 0;
            int longSide = 0; // of the frame
        };

        explicit QettFaceFinder(QettFaceFinderData* data);
        ~QettFaceFinder() = default;
        QettFaceFinder(const QettFaceFinder&) = delete;
        QettFaceFinder& operator=(const QettFaceFinder&) = delete;

        // Faces in an 8-bit grey frame, widest first. sensitivity: higher
        // finds more; minScale, maxScale: face side as a fraction of the
        // shorter frame side; roi (may be null) restricts the face centres.
        // Returns the number of faces; 0 for a frame it cannot use.
        int findFaces(const IplImage* frame, std::vector<Detection>& faces, float sensitivity, float minScale,
                      float maxScale, const CvRect* roi = nullptr);

        // Greedy removal of overlaps (IoU >= threshold) in list order; indices,
        // when given, receives the original positions of the kept detections.
        static void nonMaximumSupression(std::vector<Detection>& detections, float threshold,
                                         std::vector<int>* indices = nullptr);

        // The steps of findFaces, usable one by one.
        static Letterbox letterboxGeometry(int frameWidth, int frameHeight);
        // Resizes the frame into the content region of the 256 x 256 input and
        // zeroes every pixel outside it.
        static void letterbox(const IplImage* frame, IplImage* input, const Letterbox& geometry);
        static void buildAnchors(std::vector<CenteredBox>& anchors);
        static float scoreThreshold(float sensitivity);
        // Appends a candidate for every anchor whose score is above threshold.
        static void decodeCandidates(const float* output, const std::vector<CenteredBox>& anchors, float threshold,
                                     std::vector<Detection>& candidates);
        // Suppression, ordering, mapping back to the frame and the size and
        // region filters.
        static void selectFaces(std::vector<Detection>& candidates, const Letterbox& geometry, int frameWidth,
                                int frameHeight, float minScale, float maxScale, const CvRect* roi,
                                std::vector<Detection>& faces);
        // Runs the network on a prepared input; null when it cannot run or its
        // output is shorter than the layout needs.
        const float* runNetwork(const IplImage* input);

        const std::vector<CenteredBox>& anchors() const { return anchorList; }

        bool ready = false;

    private:
        Qett::INNModel* model = nullptr;
        Qett::INNRunner* runner = nullptr;
        std::vector<CenteredBox> anchorList;
    };

    static_assert(sizeof(QettFaceFinder::Detection) == 60, "a detection is fifteen 32-bit fields");
}
