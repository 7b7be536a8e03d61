#include "FaceCore/Alignment/DeepAlignment.h"

#include "FaceCore/Alignment/AlignmentUtils.h"
#include "FaceCore/Base/OpenCVHandles.h"
#include "FaceCore/NeuralNet/NNFrontend.h"
#include "FaceCore/NeuralNet/QettieChooser.h"
#include "FaceCore/Base/Common.h"

#include <opencv2/core/base.hpp>
#include <opencv2/imgproc/imgproc_c.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace KalethSDK
{
    namespace
    {
        // The default key of the alignment networks is the exclusive-or of
        // these two tables.
        const unsigned char kKeyTableA[ModelKeySetting::kLength] = {0x71, 0x0e, 0xd9, 0x36, 0xa4, 0x5b, 0xc2, 0x98,
                                                                    0x1f, 0x67, 0xe3, 0x2c, 0x80, 0xbd, 0x45, 0xfa};
        const unsigned char kKeyTableB[ModelKeySetting::kLength] = {0x9c, 0x43, 0x27, 0xe8, 0x16, 0xf1, 0x6a, 0x0b,
                                                                    0xd4, 0x39, 0x8e, 0x75, 0xc6, 0x12, 0xab, 0x5d};

        constexpr int kWarpFlags = int(CV_INTER_LINEAR) | int(CV_WARP_FILL_OUTLIERS);

        // A landmark count beyond this is a corrupt file, not a face model.
        constexpr int32_t kMaxLandmarks = 4096;

        float Get(const CvMat* m, int row, int column)
        {
            return CV_MAT_ELEM(*m, float, row, column);
        }

        float& Ref(CvMat* m, int row, int column)
        {
            return CV_MAT_ELEM(*m, float, row, column);
        }

        bool ReadInts(std::FILE* file, int32_t* values, size_t count)
        {
            return std::fread(values, sizeof(int32_t), count, file) == count;
        }
    }

    // ---- DeepAlignmentData --------------------------------------------------

    ModelKeySetting& DeepAlignmentData::modelKey()
    {
        static ModelKeySetting setting(kKeyTableA, kKeyTableB);
        return setting;
    }

    DeepAlignmentData::DeepAlignmentData(const std::string& folder, bool twoStage_)
        : twoStage(twoStage_)
    {
        loaded = loadAuxBin(folder + "/aux_file.bin", initShape);
        if (loaded)
            adjustInitShape(initShape, inputSize, shapeScale);

        firstStage = createFrontend(folder + "/d1qy");
        loaded = loaded && firstStage != nullptr && firstStage->GetModel()->IsLoaded();
        if (twoStage)
        {
            secondStage = createFrontend(folder + "/d2");
            loaded = loaded && secondStage != nullptr && secondStage->GetModel()->IsLoaded();
        }
        // The networks must give at least what the landmark count promises:
        // offsets and qualities from the first, offsets from the second.
        if (loaded)
            loaded = checkOutputSize(DAN_FIRST_STAGE, folder + "/d1qy", 3 * landmarkCount);
        if (loaded && twoStage)
            loaded = checkOutputSize(DAN_SECOND_STAGE, folder + "/d2", 2 * landmarkCount);
        // And they must take the crops alignment feeds them: the first the
        // grey face, the second the face beside its landmark heat map.
        if (loaded)
            loaded = checkInput(DAN_FIRST_STAGE, folder + "/d1qy", inputChannels);
        if (loaded && twoStage)
            loaded = checkInput(DAN_SECOND_STAGE, folder + "/d2", 2);
    }

    DeepAlignmentData::~DeepAlignmentData() = default;

    std::unique_ptr<Qett::INNFrontend> DeepAlignmentData::createFrontend(const std::string& path)
    {
        Qett::QettieChooser chooser;
        ModelKeySetting::Key key = modelKey().get();
        std::unique_ptr<Qett::INNFrontend> frontend(chooser.Create(path.c_str(), key.data(), ModelKeySetting::kLength));
        key.fill(0);
        if (frontend == nullptr)
            Common::displayErrorMessageAndExit(chooser, path); // returns only when a host keeps the process
        return frontend;
    }

    bool DeepAlignmentData::checkOutputSize(DanModelIdentifier id, const std::string& path, int expected)
    {
        Qett::INNModel* model = getModel(id);
        const int32_t size = model != nullptr ? model->GetOutputSize() : 0;
        if (size >= expected)
            return true;
        std::printf("DeepAlignment: the model %s gives %d output values, %d needed for %d landmarks\n", path.c_str(),
                    size, expected, landmarkCount);
        return false;
    }

    bool DeepAlignmentData::checkInput(DanModelIdentifier id, const std::string& path, int channels)
    {
        Qett::INNModel* model = getModel(id);
        if (model != nullptr && Qett::AcceptsInput(*model, channels, inputSize, inputSize))
            return true;
        std::printf("DeepAlignment: the model %s does not take a %d x %d input of %d channels\n", path.c_str(),
                    inputSize, inputSize, channels);
        return false;
    }

    Qett::INNModel* DeepAlignmentData::getModel(DanModelIdentifier id)
    {
        Qett::INNFrontend* frontend = id == DAN_FIRST_STAGE    ? firstStage.get()
                                      : id == DAN_SECOND_STAGE ? secondStage.get()
                                                               : nullptr;
        return frontend != nullptr ? frontend->GetModel() : nullptr;
    }

    Qett::INNRunner* DeepAlignmentData::getRunner(DanModelIdentifier id)
    {
        Qett::INNFrontend* frontend = id == DAN_FIRST_STAGE    ? firstStage.get()
                                      : id == DAN_SECOND_STAGE ? secondStage.get()
                                                               : nullptr;
        return frontend != nullptr ? frontend->CreateRunner() : nullptr;
    }

    bool DeepAlignmentData::loadAuxBin(const std::string& path, OwnedMat& shape)
    {
        std::FILE* file = std::fopen(path.c_str(), "rb");
        if (file == nullptr)
        {
            std::printf("Error while reading bin file %s\n", path.c_str());
            return false;
        }
        landmarkCount = 0;
        landmarkGroups.clear();
        landmarkIndices.clear();

        std::fseek(file, 0, SEEK_END);
        const long fileSize = std::ftell(file);
        std::fseek(file, 0, SEEK_SET);

        auto refuse = [&](const char* why) {
            std::printf("Error while reading bin file %s: %s\n", path.c_str(), why);
            landmarkGroups.clear();
            landmarkIndices.clear();
            std::fclose(file);
            return false;
        };

        int32_t n = 0;
        if (!ReadInts(file, &n, 1))
            return refuse("no landmark count");
        // Every count is checked against the bytes the file really has before
        // anything is sized from it.
        if (n < 1 || n > kMaxLandmarks || int64_t(fileSize) < 4 + 8 * int64_t(n) + 4)
            return refuse("the landmark count does not match the file size");
        std::vector<int32_t> ids(size_t(n) * 2);
        if (!ReadInts(file, ids.data(), ids.size()))
            return refuse("truncated landmark ids");
        for (int32_t i = 0; i < n; ++i)
        {
            const int group = ids[size_t(i) * 2], index = ids[size_t(i) * 2 + 1];
            if (!FDP::FPIsValid(group, index))
                return refuse("a landmark id is not a feature point");
            landmarkGroups.push_back(group);
            landmarkIndices.push_back(index);
        }
        int32_t dims = 0;
        if (!ReadInts(file, &dims, 1))
            return refuse("no shape dimension");
        if (dims != 2)
        {
            std::printf("expected 2D init shapes, got %d!\n", dims);
            landmarkGroups.clear();
            landmarkIndices.clear();
            std::fclose(file);
            return false;
        }
        if (int64_t(fileSize) != 4 + 8 * int64_t(n) + 4 + 8 * int64_t(n) + 4)
            return refuse("the shape does not match the file size");
        std::vector<float> values(size_t(n) * 2 + 1);
        if (std::fread(values.data(), sizeof(float), values.size(), file) != values.size())
            return refuse("truncated shape");
        std::fclose(file);

        float minX = values[0], maxX = values[0], minY = values[1], maxY = values[1];
        for (int32_t i = 0; i < n; ++i)
        {
            const float x = values[size_t(i) * 2], y = values[size_t(i) * 2 + 1];
            if (!std::isfinite(x) || !std::isfinite(y))
            {
                std::printf("Error while reading bin file %s: the shape is not finite\n", path.c_str());
                landmarkGroups.clear();
                landmarkIndices.clear();
                return false;
            }
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
            minY = std::min(minY, y);
            maxY = std::max(maxY, y);
        }
        const float s = values[size_t(n) * 2];
        // A shape without width or height, or a scale of 0, would divide by
        // zero when the shape is fitted into the network input or a face box.
        if (!(maxX - minX > 0.0f) || !(maxY - minY > 0.0f) || !(s > 0.0f) || !std::isfinite(s))
        {
            std::printf("Error while reading bin file %s: degenerate shape or scale\n", path.c_str());
            landmarkGroups.clear();
            landmarkIndices.clear();
            return false;
        }
        // The mean shape is stretched by the input size over the scale: a
        // scale so small (a denormal, say) that this is no longer a finite
        // float would leave a shape at infinity that never finds a face.
        if (!std::isnormal(s) || !std::isfinite(float(inputSize) / s))
        {
            std::printf("Error while reading bin file %s: the shape scale %g is out of range\n", path.c_str(),
                        double(s));
            landmarkGroups.clear();
            landmarkIndices.clear();
            return false;
        }

        landmarkCount = n;
        OwnedMat mat(cvCreateMat(n, 2, CV_32FC1));
        for (int32_t i = 0; i < n; ++i)
        {
            Ref(mat, i, 0) = values[size_t(i) * 2];
            Ref(mat, i, 1) = values[size_t(i) * 2 + 1];
        }
        shape = std::move(mat);
        shapeScale = s;
        return true;
    }

    void DeepAlignmentData::adjustInitShape(CvMat* shape, int size, float s)
    {
        const int n = shape->rows;
        float minX = Get(shape, 0, 0), maxX = minX, minY = Get(shape, 0, 1), maxY = minY;
        double meanX = 0.0, meanY = 0.0;
        for (int i = 0; i < n; ++i)
        {
            const float x = Get(shape, i, 0), y = Get(shape, i, 1);
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
            minY = std::min(minY, y);
            maxY = std::max(maxY, y);
            meanX += x;
            meanY += y;
        }
        meanX /= n;
        meanY /= n;
        const double extent = std::max(maxX - minX, maxY - minY);
        const double factor = double(size) / (extent * double(s));
        const double shift = double(size) / 2.0;
        for (int i = 0; i < n; ++i)
        {
            const float cx = float(Get(shape, i, 0) - meanX);
            const float cy = float(Get(shape, i, 1) - meanY);
            Ref(shape, i, 0) = float(cx * factor + shift);
            Ref(shape, i, 1) = float(cy * factor + shift);
        }
    }

    // ---- ConnectionLayer ----------------------------------------------------

    void ConnectionLayer::doLandmarkTransform(const CvMat* points, CvMat* output, const CvMat* transform, bool invert)
    {
        double a11 = cvGetReal2D(transform, 0, 0), a12 = cvGetReal2D(transform, 0, 1),
               b1 = cvGetReal2D(transform, 0, 2);
        double a21 = cvGetReal2D(transform, 1, 0), a22 = cvGetReal2D(transform, 1, 1),
               b2 = cvGetReal2D(transform, 1, 2);
        if (invert)
        {
            double det = a11 * a22 - a12 * a21;
            det = det != 0.0 ? 1.0 / det : 0.0;
            const double i11 = a22 * det, i12 = -a12 * det, i21 = -a21 * det, i22 = a11 * det;
            const double c1 = -i11 * b1 - i12 * b2, c2 = -i21 * b1 - i22 * b2;
            a11 = i11;
            a12 = i12;
            a21 = i21;
            a22 = i22;
            b1 = c1;
            b2 = c2;
        }
        for (int i = 0; i < points->rows; ++i)
        {
            const double x = cvGetReal2D(points, i, 0), y = cvGetReal2D(points, i, 1);
            cvSetReal2D(output, i, 0, a11 * x + a12 * y + b1);
            cvSetReal2D(output, i, 1, a21 * x + a22 * y + b2);
        }
    }

    void ConnectionLayer::combineTransformations(const CvMat* a, const CvMat* b, CvMat* output)
    {
        double A[2][3], B[2][3];
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 3; ++c)
            {
                A[r][c] = cvGetReal2D(a, r, c);
                B[r][c] = cvGetReal2D(b, r, c);
            }
        for (int r = 0; r < 2; ++r)
        {
            cvSetReal2D(output, r, 0, A[r][0] * B[0][0] + A[r][1] * B[1][0]);
            cvSetReal2D(output, r, 1, A[r][0] * B[0][1] + A[r][1] * B[1][1]);
            cvSetReal2D(output, r, 2, A[r][0] * B[0][2] + A[r][1] * B[1][2] + A[r][2]);
        }
    }

    void ConnectionLayer::doHeatmapGeneration(const CvMat* points, CvMat* heatmap)
    {
        cvZero(heatmap);
        const int h = patch / 2;
        const float lo = float(h), hi = float(side - h - 1);
        if (hi < lo || heatmap->rows < side || heatmap->cols < side)
            return;
        for (int i = 0; i < points->rows; ++i)
        {
            // Written so that a coordinate that is not a number lands on the
            // lower bound instead of reaching the integer conversion.
            const float px = Get(points, i, 0), py = Get(points, i, 1);
            const float x = px > lo ? (px < hi ? px : hi) : lo;
            const float y = py > lo ? (py < hi ? py : hi) : lo;
            const int gx = int(x), gy = int(y);
            for (int dx = -h; dx <= h; ++dx)
            {
                for (int dy = -h; dy <= h; ++dy)
                {
                    const float ex = float(gx + dx) - x, ey = float(gy + dy) - y;
                    const float d2 = ex * ex + ey * ey;
                    const double v = std::rint(255.0 / (std::sqrt(double(d2) + 0.000001) + 1.0));
                    uchar& pixel = CV_MAT_ELEM(*heatmap, uchar, gy + dy, gx + dx);
                    if (v > double(pixel))
                        pixel = uchar(v);
                }
            }
        }
    }

    void ConnectionLayer::connect(const IplImage* image, const CvMat* initShape, CvMat* landmarks, CvMat* transform,
                                  IplImage* output)
    {
        const int n = initShape->rows;
        MatHandle target(cvCreateMat(n, 2, CV_32FC1));
        AlignmentUtils::scaleUp(initShape, target.get(), scale);
        MatHandle step(cvCreateMat(2, 3, CV_32FC1));
        AlignmentUtils::doTransformEstimation(landmarks, target.get(), step.get());
        combineTransformations(step.get(), transform, transform);

        ImageHandle warped(cvCreateImage(cvSize(side, side), image->depth, 1));
        cvWarpAffine(image, warped.get(), transform, kWarpFlags, cvScalarAll(0));
        doLandmarkTransform(landmarks, landmarks, step.get(), false);
        MatHandle heatmap(cvCreateMat(side, side, CV_8UC1));
        doHeatmapGeneration(landmarks, heatmap.get());

        for (int r = 0; r < side; ++r)
        {
            const uchar* face = reinterpret_cast<const uchar*>(warped->imageData + r * warped->widthStep);
            const uchar* heat = heatmap->data.ptr + r * heatmap->step;
            uchar* out = reinterpret_cast<uchar*>(output->imageData + r * output->widthStep);
            for (int c = 0; c < side; ++c)
            {
                out[2 * c] = face[c];
                out[2 * c + 1] = heat[c];
            }
        }
    }

    // ---- DeepAlignmentRuntime -----------------------------------------------

    DeepAlignmentRuntime::DeepAlignmentRuntime(DeepAlignmentData* data_) : data(data_)
    {
        if (data == nullptr)
            return;
        firstRunner = data->getRunner(DAN_FIRST_STAGE);
        ready = data->loaded && firstRunner != nullptr && firstRunner->IsInitialized();
        shapeScale = data->shapeScale;
        if (data->twoStage)
        {
            secondRunner = data->getRunner(DAN_SECOND_STAGE);
            ready = ready && secondRunner != nullptr && secondRunner->IsInitialized();
        }
        connection = new ConnectionLayer(data->inputSize, data->heatmapPatch, shapeScale);
    }

    DeepAlignmentRuntime::~DeepAlignmentRuntime()
    {
        delete connection;
    }

    DeepAlignmentRuntime::Box DeepAlignmentRuntime::findMinMaxBoundingBox(const CvMat* points)
    {
        float minX = Get(points, 0, 0), maxX = minX, minY = Get(points, 0, 1), maxY = minY;
        for (int i = 1; i < points->rows; ++i)
        {
            minX = std::min(minX, Get(points, i, 0));
            maxX = std::max(maxX, Get(points, i, 0));
            minY = std::min(minY, Get(points, i, 1));
            maxY = std::max(maxY, Get(points, i, 1));
        }
        return {minX, minY, maxX - minX, maxY - minY};
    }

    void DeepAlignmentRuntime::vsMatToFDP(const CvMat* landmarks, FDP* fdp, const IplImage* image, const float* quality)
    {
        const int n = std::min(landmarks->rows, int(data->landmarkGroups.size()));
        for (int i = 0; i < n; ++i)
        {
            const int group = data->landmarkGroups[size_t(i)], index = data->landmarkIndices[size_t(i)];
            FeaturePoint p = fdp->getFP(group, index);
            p.pos[0] = Get(landmarks, i, 0) / float(image->width);
            p.pos[1] = Get(landmarks, i, 1) / float(image->height);
            p.pos[2] = -1.0f;
            p.quality = quality[i];
            p.defined = 1;
            p.detected = 1;
            fdp->setFP(group, index, p);
        }
    }

    void DeepAlignmentRuntime::estimateInputTransform(CvRect box, CvMat* transform) const
    {
        const CvMat* init = data->initShape;
        const int n = init->rows;
        MatHandle shape(cvCloneMat(init));
        const Box meanBox = findMinMaxBoundingBox(init);
        const float factor = ((float(box.width) / meanBox.width) + (float(box.height) / meanBox.height)) * 0.5f;
        for (int i = 0; i < n; ++i)
        {
            Ref(shape.get(), i, 0) *= factor;
            Ref(shape.get(), i, 1) *= factor;
        }
        const Box scaled = findMinMaxBoundingBox(shape.get());
        const float shiftX = float(box.x) + float(box.width) * 0.5f - (scaled.x + scaled.width * 0.5f);
        const float shiftY = float(box.y) + float(box.height) * 0.5f - (scaled.y + scaled.height * 0.5f);
        for (int i = 0; i < n; ++i)
        {
            Ref(shape.get(), i, 0) += shiftX;
            Ref(shape.get(), i, 1) += shiftY;
        }
        AlignmentUtils::doTransformEstimation(shape.get(), init, transform);

        if (tracking && std::fabs(lastAngle) > 5.0f)
        {
            // Start from last frame's roll, so a tilted head reaches the
            // network nearly upright.
            const double theta = double(lastAngle) * 3.14159265358979323846 / 180.0;
            const double c = data->inputSize * 0.5;
            const double cs = std::cos(theta), sn = std::sin(theta);
            float values[6] = {float(cs), float(sn), float(c - c * cs - c * sn),
                               float(-sn), float(cs), float(c + c * sn - c * cs)};
            CvMat rotation = cvMat(2, 3, CV_32FC1, values);
            ConnectionLayer::combineTransformations(&rotation, transform, transform);
        }
    }

    int DeepAlignmentRuntime::findLandmarkPoints(const IplImage* image, CvRect box, FDP* fdp, float& maskProbability)
    {
        maskProbability = 0.0f;
        if (!ready || image == nullptr || fdp == nullptr || image->depth != IPL_DEPTH_8U || image->nChannels != 1 ||
            image->width < 1 || image->height < 1 || box.width < 1 || box.height < 1)
            return 0;
        try
        {
            return align(image, box, fdp);
        }
        catch (const cv::Exception& e)
        {
            // No vision-library failure may leave the face slot that asked.
            std::printf("DeepAlignment: %s\n", e.what());
            return 0;
        }
    }

    int DeepAlignmentRuntime::align(const IplImage* image, CvRect box, FDP* fdp)
    {
        const int n = data->landmarkCount;
        const int side = data->inputSize;
        MatHandle transform(cvCreateMat(2, 3, CV_32FC1));
        estimateInputTransform(box, transform.get());

        ImageHandle warped(cvCreateImage(cvSize(side, side), image->depth, data->inputChannels));
        cvWarpAffine(image, warped.get(), transform.get(), kWarpFlags, cvScalarAll(0));
        Qett::NNData input(Qett::ImageUtils::INTERLEAVED, Qett::UINT8, data->inputChannels, side, side,
                           warped->imageData);
        const float* first = Qett::ForwardExpecting(*data->getModel(DAN_FIRST_STAGE), *firstRunner, input, 3 * n);
        if (first == nullptr)
            return 0;

        MatHandle landmarks(cvCreateMat(n, 2, CV_32FC1));
        const float toPixels = float(side) / shapeScale;
        for (int i = 0; i < n; ++i)
        {
            Ref(landmarks.get(), i, 0) = first[2 * i] * toPixels + Get(data->initShape, i, 0);
            Ref(landmarks.get(), i, 1) = first[2 * i + 1] * toPixels + Get(data->initShape, i, 1);
        }
        // The first network's output stays valid: only the second runner
        // runs before it is read.
        const float* quality = first + 2 * n;

        if (data->twoStage)
        {
            ImageHandle both(cvCreateImage(cvSize(side, side), IPL_DEPTH_8U, 2));
            connection->connect(image, data->initShape, landmarks.get(), transform.get(), both.get());
            Qett::NNData second(Qett::ImageUtils::INTERLEAVED, Qett::UINT8, 2, side, side, both->imageData);
            const float* refined =
                Qett::ForwardExpecting(*data->getModel(DAN_SECOND_STAGE), *secondRunner, second, 2 * n);
            if (refined == nullptr)
                return 0;
            for (int i = 0; i < n; ++i)
            {
                Ref(landmarks.get(), i, 0) += refined[2 * i];
                Ref(landmarks.get(), i, 1) += refined[2 * i + 1];
            }
        }

        ConnectionLayer::doLandmarkTransform(landmarks.get(), landmarks.get(), transform.get(), true);
        // A network that answers NaN or infinity (or offsets so large that
        // the transform overflows) has found no face: its points would
        // become integer face boxes later.
        for (int i = 0; i < n; ++i)
            if (!std::isfinite(Get(landmarks.get(), i, 0)) || !std::isfinite(Get(landmarks.get(), i, 1)) ||
                !std::isfinite(quality[i]))
                return 0;
        vsMatToFDP(landmarks.get(), fdp, image, quality);
        lastAngle = AlignmentUtils::calculateAlignmentAngle(fdp, image->width, image->height);
        return 1;
    }
}
