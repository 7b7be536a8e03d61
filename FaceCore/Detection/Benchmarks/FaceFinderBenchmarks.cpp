// One frame of the face search and of the deep alignment at 640 x 480, with
// tiny networks (a small convolution beside a scripted output), split into
// pre-processing, network and post-processing. Decoding is also measured
// against decoding every anchor, which is what the score gate saves.

#include "FaceCore/Alignment/AlignmentUtils.h"
#include "FaceCore/Alignment/DeepAlignment.h"
#include "FaceCore/Detection/QettFaceFinder.h"
#include "FaceCore/Detection/Tests/NetworkFixtures.h"
#include "FaceCore/NeuralNet/NNFrontend.h"
#include "Platform/Vestrel/Tests/ModelWriter.h"

#include <opencv2/imgproc/imgproc_c.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using namespace KalethSDK;

namespace
{
    constexpr int kLandmarks = 68;

    // A scripted constant output beside a strided 3 x 3 convolution of the input.
    bool WriteNetwork(const std::string& path, int side, int channels, const std::vector<float>& scripted)
    {
        Vestrel::Testing::ModelWriter w;
        const int32_t input = w.AddTensor({1, side, side, channels});
        std::vector<float> filter(size_t(4 * 9 * channels), 0.05f);
        const int32_t f = w.AddConstant({4, 3, 3, channels}, filter);
        const int32_t b = w.AddConstant({4}, {0, 0, 0, 0});
        const int32_t conv = w.AddTensor({1, side / 2, side / 2, 4});
        Vestrel::Testing::OpOptions o;
        o.strideW = o.strideH = 2;
        o.activation = Vestrel::Testing::kActRelu;
        w.AddOperator(Vestrel::Testing::kConv2D, {input, f, b}, {conv}, o);
        const int32_t constant = w.AddConstant({int32_t(scripted.size())}, scripted);
        return w.Write(path, {input}, {constant, conv});
    }

    struct Fixture
    {
        Fixture()
        {
            char pattern[] = "/tmp/tavrin-finder-bench-XXXXXX";
            folder = mkdtemp(pattern);

            // Finder: a cluster of overlapping candidates around two faces.
            const int n = QettFaceFinder::kAnchorCount;
            std::vector<float> out(size_t(QettFaceFinder::kOutputCount), 0.0f);
            for (int k = 0; k < 12; ++k)
            {
                const int anchor = 3072 + ((6 + k % 3) * 16 + 5 + k / 3) * 2 + (k & 1);
                out[size_t(4 * n + 2 * anchor + 1)] = 0.6f + 0.02f * float(k);
                const int far = 3072 + 512 + ((2 + k % 2) * 8 + 5) * 2 + (k & 1);
                out[size_t(4 * n + 2 * far + 1)] = 0.55f + 0.01f * float(k);
            }
            WriteNetwork(folder + "/ff.tflite", 256, 1, out);

            // Alignment: 68 landmarks on the first valid feature points.
            std::vector<FaceCoreTesting::AuxLandmark> shape;
            for (int g = FDP::kFirstGroup; g <= FDP::kLastGroup && int(shape.size()) < kLandmarks; ++g)
                for (int i = 1; i <= FDP::groupSize(g) && int(shape.size()) < kLandmarks; ++i)
                {
                    const int k = int(shape.size());
                    shape.push_back({g, i, float((k * 37) % 100) / 100.0f, float((k * 61) % 100) / 100.0f});
                }
            const std::string aux = FaceCoreTesting::AuxFileBytes(shape, 2, 1.2f);
            std::ofstream(folder + "/aux_file.bin", std::ios::binary) << aux;
            std::vector<float> first(size_t(3 * kLandmarks), 0.01f);
            WriteNetwork(folder + "/d1qy.tflite", 96, 1, first);
            WriteNetwork(folder + "/d2.tflite", 96, 2, std::vector<float>(size_t(2 * kLandmarks), 0.1f));

            finderData = std::make_unique<QettFaceFinderData>(folder + "/ff");
            finder = std::make_unique<QettFaceFinder>(finderData.get());
            oneStage = std::make_unique<DeepAlignmentData>(folder, false);
            twoStage = std::make_unique<DeepAlignmentData>(folder, true);

            frame = cvCreateImage(cvSize(640, 480), IPL_DEPTH_8U, 1);
            for (int y = 0; y < 480; ++y)
                for (int x = 0; x < 640; ++x)
                    CV_IMAGE_ELEM(frame, uchar, y, x) = uchar((x * 3 + y * 5) & 0xff);
        }
        ~Fixture()
        {
            cvReleaseImage(&frame);
            std::system(("rm -rf '" + folder + "'").c_str());
        }

        std::string folder;
        std::unique_ptr<QettFaceFinderData> finderData;
        std::unique_ptr<QettFaceFinder> finder;
        std::unique_ptr<DeepAlignmentData> oneStage, twoStage;
        IplImage* frame = nullptr;
    };

    Fixture& Get()
    {
        static Fixture fixture;
        return fixture;
    }

    const CvRect kFaceBox = cvRect(250, 150, 160, 160);

    void BM_FinderPreprocess(benchmark::State& state)
    {
        Fixture& f = Get();
        for (auto _ : state)
        {
            IplImage* input = cvCreateImage(cvSize(256, 256), IPL_DEPTH_8U, 1);
            QettFaceFinder::letterbox(f.frame, input, QettFaceFinder::letterboxGeometry(640, 480));
            benchmark::DoNotOptimize(input->imageData);
            cvReleaseImage(&input);
        }
    }
    BENCHMARK(BM_FinderPreprocess);

    void BM_FinderNetwork(benchmark::State& state)
    {
        Fixture& f = Get();
        IplImage* input = cvCreateImage(cvSize(256, 256), IPL_DEPTH_8U, 1);
        QettFaceFinder::letterbox(f.frame, input, QettFaceFinder::letterboxGeometry(640, 480));
        for (auto _ : state)
            benchmark::DoNotOptimize(f.finder->runNetwork(input));
        cvReleaseImage(&input);
    }
    BENCHMARK(BM_FinderNetwork);

    void Postprocess(benchmark::State& state, float threshold, bool select)
    {
        Fixture& f = Get();
        IplImage* input = cvCreateImage(cvSize(256, 256), IPL_DEPTH_8U, 1);
        QettFaceFinder::letterbox(f.frame, input, QettFaceFinder::letterboxGeometry(640, 480));
        const float* out = f.finder->runNetwork(input);
        const std::vector<float> output(out, out + QettFaceFinder::kOutputCount);
        std::vector<QettFaceFinder::CenteredBox> anchors;
        QettFaceFinder::buildAnchors(anchors);
        std::vector<QettFaceFinder::Detection> candidates, faces;
        const QettFaceFinder::Letterbox g = QettFaceFinder::letterboxGeometry(640, 480);
        for (auto _ : state)
        {
            candidates.clear();
            faces.clear();
            QettFaceFinder::decodeCandidates(output.data(), anchors, threshold, candidates);
            if (select)
                QettFaceFinder::selectFaces(candidates, g, 640, 480, 0.05f, 1.0f, nullptr, faces);
            benchmark::DoNotOptimize(candidates.data());
        }
        state.counters["faces"] = double(faces.size());
        cvReleaseImage(&input);
    }
    void BM_FinderPostprocess(benchmark::State& state) { Postprocess(state, QettFaceFinder::scoreThreshold(0.5f), true); }
    BENCHMARK(BM_FinderPostprocess);
    void BM_FinderDecodeGated(benchmark::State& state) { Postprocess(state, QettFaceFinder::scoreThreshold(0.5f), false); }
    BENCHMARK(BM_FinderDecodeGated);
    void BM_FinderDecodeEveryAnchor(benchmark::State& state)
    {
        Postprocess(state, -std::numeric_limits<float>::infinity(), false);
    }
    BENCHMARK(BM_FinderDecodeEveryAnchor);

    void BM_FinderWholeFrame(benchmark::State& state)
    {
        Fixture& f = Get();
        std::vector<QettFaceFinder::Detection> faces;
        for (auto _ : state)
            benchmark::DoNotOptimize(f.finder->findFaces(f.frame, faces, 0.5f, 0.05f, 1.0f));
    }
    BENCHMARK(BM_FinderWholeFrame);

    void BM_AlignmentPreprocess(benchmark::State& state)
    {
        Fixture& f = Get();
        DeepAlignmentRuntime runtime(f.oneStage.get());
        for (auto _ : state)
        {
            CvMat* t = cvCreateMat(2, 3, CV_32FC1);
            runtime.estimateInputTransform(kFaceBox, t);
            IplImage* warped = cvCreateImage(cvSize(96, 96), IPL_DEPTH_8U, 1);
            cvWarpAffine(f.frame, warped, t, int(CV_INTER_LINEAR) | int(CV_WARP_FILL_OUTLIERS), cvScalarAll(0));
            benchmark::DoNotOptimize(warped->imageData);
            cvReleaseImage(&warped);
            cvReleaseMat(&t);
        }
    }
    BENCHMARK(BM_AlignmentPreprocess);

    void AlignmentNetwork(benchmark::State& state, DanModelIdentifier stage, int channels, int expected)
    {
        Fixture& f = Get();
        Qett::INNRunner* runner = f.twoStage->getRunner(stage);
        std::vector<unsigned char> pixels(size_t(96 * 96 * channels), 90);
        Qett::NNData input(Qett::ImageUtils::INTERLEAVED, Qett::UINT8, channels, 96, 96, pixels.data());
        for (auto _ : state)
            benchmark::DoNotOptimize(Qett::ForwardExpecting(*f.twoStage->getModel(stage), *runner, input, expected));
    }
    void BM_AlignmentNetworkFirstStage(benchmark::State& state)
    {
        AlignmentNetwork(state, DAN_FIRST_STAGE, 1, 3 * kLandmarks);
    }
    BENCHMARK(BM_AlignmentNetworkFirstStage);
    void BM_AlignmentNetworkSecondStage(benchmark::State& state)
    {
        AlignmentNetwork(state, DAN_SECOND_STAGE, 2, 2 * kLandmarks);
    }
    BENCHMARK(BM_AlignmentNetworkSecondStage);

    // The second stage's input: re-alignment, heat map and interleaving.
    void BM_AlignmentConnection(benchmark::State& state)
    {
        Fixture& f = Get();
        DeepAlignmentRuntime runtime(f.twoStage.get());
        CvMat* t = cvCreateMat(2, 3, CV_32FC1);
        CvMat* landmarks = cvCloneMat(f.twoStage->initShape);
        IplImage* both = cvCreateImage(cvSize(96, 96), IPL_DEPTH_8U, 2);
        for (auto _ : state)
        {
            runtime.estimateInputTransform(kFaceBox, t);
            cvCopy(f.twoStage->initShape, landmarks);
            runtime.connection->connect(f.frame, f.twoStage->initShape, landmarks, t, both);
            benchmark::DoNotOptimize(both->imageData);
        }
        cvReleaseImage(&both);
        cvReleaseMat(&landmarks);
        cvReleaseMat(&t);
    }
    BENCHMARK(BM_AlignmentConnection);

    void BM_AlignmentPostprocess(benchmark::State& state)
    {
        Fixture& f = Get();
        DeepAlignmentRuntime runtime(f.oneStage.get());
        CvMat* t = cvCreateMat(2, 3, CV_32FC1);
        runtime.estimateInputTransform(kFaceBox, t);
        CvMat* landmarks = cvCloneMat(f.oneStage->initShape);
        std::vector<float> quality(kLandmarks, 0.5f);
        FDP fdp;
        for (auto _ : state)
        {
            cvCopy(f.oneStage->initShape, landmarks);
            ConnectionLayer::doLandmarkTransform(landmarks, landmarks, t, true);
            runtime.vsMatToFDP(landmarks, &fdp, f.frame, quality.data());
            benchmark::DoNotOptimize(AlignmentUtils::calculateAlignmentAngle(&fdp, 640, 480));
        }
        cvReleaseMat(&landmarks);
        cvReleaseMat(&t);
    }
    BENCHMARK(BM_AlignmentPostprocess);

    void AlignmentWhole(benchmark::State& state, DeepAlignmentData& data)
    {
        DeepAlignmentRuntime runtime(&data);
        FDP fdp;
        float mask = 0;
        for (auto _ : state)
            benchmark::DoNotOptimize(runtime.findLandmarkPoints(Get().frame, kFaceBox, &fdp, mask));
    }
    void BM_AlignmentWholeOneStage(benchmark::State& state) { AlignmentWhole(state, *Get().oneStage); }
    BENCHMARK(BM_AlignmentWholeOneStage);
    void BM_AlignmentWholeTwoStages(benchmark::State& state) { AlignmentWhole(state, *Get().twoStage); }
    BENCHMARK(BM_AlignmentWholeTwoStages);
}
