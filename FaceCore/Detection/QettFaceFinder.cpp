#include "FaceCore/Detection/QettFaceFinder.h"

#include "FaceCore/Base/OpenCVHandles.h"
#include "FaceCore/NeuralNet/NNFrontend.h"
#include "FaceCore/NeuralNet/QettieChooser.h"
#include "FaceCore/Base/Common.h"

#include <opencv2/core/base.hpp>
#include <opencv2/imgproc/imgproc_c.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace KalethSDK
{
    namespace
    {
        // The default key is the exclusive-or of these two tables.
        const unsigned char kKeyTableA[ModelKeySetting::kLength] = {0x3a, 0x91, 0x5c, 0xe7, 0x08, 0x6d, 0xb2, 0x4f,
                                                                    0xc3, 0x17, 0x9e, 0x60, 0xd5, 0x2b, 0x84, 0x79};
        const unsigned char kKeyTableB[ModelKeySetting::kLength] = {0x5e, 0x22, 0xa7, 0x13, 0xfc, 0x48, 0x91, 0x0d,
                                                                    0x6b, 0xe4, 0x35, 0xda, 0x07, 0x9f, 0x52, 0xc8};

        struct AnchorLevel
        {
            int stride;
            int sizes[3];
            int sizeCount;
        };
        const AnchorLevel kAnchorLevels[4] = {
            {8, {10, 16, 24}, 3}, {16, {32, 48, 0}, 2}, {32, {64, 96, 0}, 2}, {64, {128, 192, 256}, 3}};

        // A landmark of a runaway regression must not turn into an integer
        // conversion the language leaves undefined.
        int32_t TruncateToInt(double value)
        {
            if (!(value > -2147483648.0))
                return std::isnan(value) ? 0 : std::numeric_limits<int32_t>::min();
            if (!(value < 2147483648.0))
                return std::numeric_limits<int32_t>::max();
            return int32_t(value);
        }
    }

    // ---- QettFaceFinderData -------------------------------------------------

    ModelKeySetting& QettFaceFinderData::modelKey()
    {
        static ModelKeySetting setting(kKeyTableA, kKeyTableB);
        return setting;
    }

    QettFaceFinderData::QettFaceFinderData(const std::string& path)
    {
        Qett::QettieChooser chooser;
        ModelKeySetting::Key key = modelKey().get();
        frontend.reset(chooser.Create(path.c_str(), key.data(), ModelKeySetting::kLength));
        key.fill(0);
        if (frontend == nullptr)
        {
            Common::displayErrorMessageAndExit(chooser, path);
            return; // only when a host keeps the process alive
        }
        loaded = frontend->GetModel()->IsLoaded();
        if (loaded && frontend->GetModel()->GetOutputSize() < QettFaceFinder::kOutputCount)
        {
            // Decoding reads sixteen values for each of the 3,760 anchors.
            std::printf("QettFaceFinder: the model %s gives %d output values, %d needed\n", path.c_str(),
                        frontend->GetModel()->GetOutputSize(), QettFaceFinder::kOutputCount);
            loaded = false;
        }
        if (loaded && !Qett::AcceptsInput(*frontend->GetModel(), 1, QettFaceFinder::kInputSize, QettFaceFinder::kInputSize))
        {
            // Refused here rather than on every frame the finder would run.
            std::printf("QettFaceFinder: the model %s does not take a %d x %d grey input\n", path.c_str(),
                        QettFaceFinder::kInputSize, QettFaceFinder::kInputSize);
            loaded = false;
        }
    }

    QettFaceFinderData::~QettFaceFinderData() = default;

    Qett::INNModel* QettFaceFinderData::getModel()
    {
        return frontend != nullptr ? frontend->GetModel() : nullptr;
    }

    Qett::INNRunner* QettFaceFinderData::createRunner()
    {
        return frontend != nullptr ? frontend->CreateRunner() : nullptr;
    }

    // ---- Detection ----------------------------------------------------------

    float QettFaceFinder::Detection::intersection(const Detection& other) const
    {
        const float w = std::max(std::min(x2, other.x2) - std::max(x1, other.x1) + 1.0f, 0.0f);
        const float h = std::max(std::min(y2, other.y2) - std::max(y1, other.y1) + 1.0f, 0.0f);
        return w * h;
    }

    float QettFaceFinder::Detection::iou(const Detection& other) const
    {
        const float inter = intersection(other);
        const float area = (x2 - x1 + 1.0f) * (y2 - y1 + 1.0f);
        const float otherArea = (other.x2 - other.x1 + 1.0f) * (other.y2 - other.y1 + 1.0f);
        return inter / (area + otherArea - inter);
    }

    // ---- QettFaceFinder -----------------------------------------------------

    QettFaceFinder::QettFaceFinder(QettFaceFinderData* data)
    {
        if (data == nullptr)
            return;
        model = data->getModel();
        runner = data->createRunner();
        ready = model != nullptr && data->loaded && runner != nullptr && runner->IsInitialized();
    }

    void QettFaceFinder::nonMaximumSupression(std::vector<Detection>& detections, float threshold,
                                              std::vector<int>* indices)
    {
        if (indices != nullptr)
            indices->clear();
        std::vector<float> areas;
        areas.reserve(detections.size());
        for (size_t i = 0; i < detections.size(); ++i)
        {
            const Detection& d = detections[i];
            areas.push_back((d.x2 - d.x1 + 1.0f) * (d.y2 - d.y1 + 1.0f));
            if (indices != nullptr)
                indices->push_back(int(i));
        }
        for (size_t j = 0; j < detections.size(); ++j)
        {
            size_t k = j + 1;
            while (k < detections.size())
            {
                const float inter = detections[j].intersection(detections[k]);
                const float overlap = inter / (areas[j] + areas[k] - inter);
                if (overlap >= threshold)
                {
                    detections.erase(detections.begin() + std::ptrdiff_t(k));
                    areas.erase(areas.begin() + std::ptrdiff_t(k));
                    if (indices != nullptr)
                        indices->erase(indices->begin() + std::ptrdiff_t(k));
                }
                else
                {
                    ++k;
                }
            }
        }
    }

    QettFaceFinder::Letterbox QettFaceFinder::letterboxGeometry(int frameWidth, int frameHeight)
    {
        Letterbox g;
        const double aspect = double(frameWidth) / double(frameHeight);
        // A content side of 0 (a frame thousands of times wider than high)
        // would be an empty region for the resize: it keeps one pixel.
        if (aspect > 1.0)
        {
            g.contentHeight = std::clamp(int(std::rint(kInputSize / aspect)), 1, kInputSize);
            g.yOffset = (kInputSize - g.contentHeight) / 2;
            g.longSide = frameWidth;
        }
        else
        {
            g.contentWidth = std::clamp(int(std::rint(kInputSize / (double(frameHeight) / double(frameWidth)))), 1,
                                        kInputSize);
            g.xOffset = (kInputSize - g.contentWidth) / 2;
            g.longSide = frameHeight;
        }
        return g;
    }

    void QettFaceFinder::letterbox(const IplImage* frame, IplImage* input, const Letterbox& g)
    {
        // Every pixel the content does not cover is zeroed, also when the
        // offset rounds to 0 and the uncovered row or column is the last one.
        if (g.contentWidth < input->width || g.contentHeight < input->height)
            cvSet(input, cvScalarAll(0));
        cvSetImageROI(input, cvRect(g.xOffset, g.yOffset, g.contentWidth, g.contentHeight));
        try
        {
            cvResize(frame, input, CV_INTER_LINEAR);
        }
        catch (...)
        {
            cvResetImageROI(input);
            throw;
        }
        cvResetImageROI(input);
    }

    void QettFaceFinder::buildAnchors(std::vector<CenteredBox>& anchors)
    {
        anchors.clear();
        anchors.reserve(kAnchorCount);
        for (const AnchorLevel& level : kAnchorLevels)
        {
            const int rows = (kInputSize + level.stride - 1) / level.stride;
            const int columns = (kInputSize + level.stride - 1) / level.stride;
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < columns; ++c)
                    for (int s = 0; s < level.sizeCount; ++s)
                        anchors.push_back({(float(c) + 0.5f) * float(level.stride) / float(kInputSize),
                                           (float(r) + 0.5f) * float(level.stride) / float(kInputSize),
                                           float(level.sizes[s]) / float(kInputSize),
                                           float(level.sizes[s]) / float(kInputSize)});
        }
    }

    float QettFaceFinder::scoreThreshold(float sensitivity)
    {
        return std::max(std::min(1.0f - sensitivity, 1.0f), 0.02f);
    }

    void QettFaceFinder::decodeCandidates(const float* output, const std::vector<CenteredBox>& anchors,
                                          float threshold, std::vector<Detection>& candidates)
    {
        const size_t n = anchors.size();
        const float* boxes = output;
        const float* scores = output + 4 * n;
        const float* points = output + 6 * n;
        const float side = float(kInputSize);
        for (size_t i = 0; i < n; ++i)
        {
            const float score = scores[2 * i + 1];
            if (!(score > threshold))
                continue;
            const CenteredBox& a = anchors[i];
            const float* d = boxes + 4 * i;
            const float cx = a.cx + d[0] * 0.1f * a.width;
            const float cy = a.cy + d[1] * 0.1f * a.height;
            const float w = a.width * std::exp(d[2] * 0.2f);
            const float h = a.height * std::exp(d[3] * 0.2f);
            Detection det;
            det.x1 = std::max((cx - w / 2.0f) * side, 0.0f);
            det.y1 = std::max((cy - h / 2.0f) * side, 0.0f);
            det.x2 = std::min((cx + w / 2.0f) * side, side);
            det.y2 = std::min((cy + h / 2.0f) * side, side);
            // A regression that is not a number gives no box at all.
            if (std::isnan(det.x1) || std::isnan(det.y1) || std::isnan(det.x2) || std::isnan(det.y2))
                continue;
            det.confidence = score;
            const float* l = points + 10 * i;
            for (int k = 0; k < 5; ++k)
            {
                det.landmarks[2 * k] = TruncateToInt((double(l[2 * k]) * 0.1 * double(a.width) + double(a.cx)) * 256.0);
                det.landmarks[2 * k + 1] =
                    TruncateToInt((double(l[2 * k + 1]) * 0.1 * double(a.height) + double(a.cy)) * 256.0);
            }
            candidates.push_back(det);
        }
    }

    void QettFaceFinder::selectFaces(std::vector<Detection>& candidates, const Letterbox& g, int frameWidth,
                                     int frameHeight, float minScale, float maxScale, const CvRect* roi,
                                     std::vector<Detection>& faces)
    {
        std::stable_sort(candidates.begin(), candidates.end(), Detection::greaterConfidence);
        nonMaximumSupression(candidates, 0.25f, nullptr);
        std::stable_sort(candidates.begin(), candidates.end(), Detection::greaterSize);

        const float shortSide = float(std::min(frameWidth, frameHeight));
        const float upper = std::max(minScale, std::min(maxScale, 1.0f));
        const float lowerSide = std::clamp(minScale, 0.0f, 1.0f) * shortSide;
        const float upperSide = upper * shortSide;
        const float scale = float(g.longSide) / float(kInputSize);
        for (const Detection& c : candidates)
        {
            const float X1 = scale * (c.x1 - float(g.xOffset));
            const float X2 = scale * (c.x2 - float(g.xOffset));
            const float Y1 = scale * (c.y1 - float(g.yOffset));
            const float Y2 = scale * (c.y2 - float(g.yOffset));
            const int cx = int(std::rint((X1 + X2) * 0.5f));
            const int cy = int(std::rint((Y1 + Y2) * 0.5f));
            const int half = int(std::rint(((X2 - X1) + (Y2 - Y1)) * 0.25f));
            Detection face = c;
            face.x1 = float(cx - half);
            face.y1 = float(cy - half);
            face.x2 = face.x1 + float(2 * half);
            face.y2 = face.y1 + float(2 * half);
            const float faceSide = face.x2 - face.x1;
            if (!(faceSide > lowerSide && faceSide < upperSide))
                continue;
            if (roi != nullptr)
            {
                const float mx = std::rint((face.x1 + face.x2) * 0.5f);
                const float my = std::rint((face.y1 + face.y2) * 0.5f);
                if (!(mx > float(roi->x) && mx < float(roi->x + roi->width) && my > float(roi->y) &&
                      my < float(roi->y + roi->height)))
                    continue;
            }
            faces.push_back(face);
        }
    }

    const float* QettFaceFinder::runNetwork(const IplImage* input)
    {
        if (model == nullptr || runner == nullptr || input == nullptr)
            return nullptr;
        Qett::NNData data(Qett::ImageUtils::INTERLEAVED, Qett::UINT8, 1, kInputSize, kInputSize, input->imageData);
        return Qett::ForwardExpecting(*model, *runner, data, kOutputCount);
    }

    int QettFaceFinder::findFaces(const IplImage* frame, std::vector<Detection>& faces, float sensitivity,
                                  float minScale, float maxScale, const CvRect* roi)
    {
        faces.clear();
        if (frame == nullptr || frame->depth != IPL_DEPTH_8U || frame->nChannels != 1 || frame->width < 1 ||
            frame->height < 1)
        {
            std::printf("QettFaceFinder: the frame must be a non-empty 8-bit grey image\n");
            return 0;
        }
        try
        {
            const Letterbox g = letterboxGeometry(frame->width, frame->height);
            ImageHandle input(cvCreateImage(cvSize(kInputSize, kInputSize), IPL_DEPTH_8U, 1));
            letterbox(frame, input.get(), g);
            if (anchorList.empty())
                buildAnchors(anchorList);
            const float* output = runNetwork(input.get());
            if (output == nullptr)
                return 0;
            std::vector<Detection> candidates;
            decodeCandidates(output, anchorList, scoreThreshold(sensitivity), candidates);
            selectFaces(candidates, g, frame->width, frame->height, minScale, maxScale, roi, faces);
        }
        catch (const cv::Exception& e)
        {
            // No vision-library failure may leave the face slot that asked.
            std::printf("QettFaceFinder: %s\n", e.what());
            faces.clear();
            return 0;
        }
        return int(faces.size());
    }
}
