#include "FaceCore/Detection/KalethDetector.h"

#include "FaceCore/Alignment/AlignmentUtils.h"
#include "FaceCore/Alignment/DeepAlignment.h"
#include "FaceCore/Detection/QettFaceFinder.h"
#include "FaceCore/Base/FDP.h"
#include "FaceCore/NeuralNet/INNModel.h"
#include "FaceCore/NeuralNet/NNFrontend.h"
#include "FaceCore/NeuralNet/QettieChooser.h"
#include "FaceCore/Refiners/PupilRefiner.h"
#include "FaceCore/Regression/AlignmentRuntime.h"
#include "FaceCore/Base/Common.h"
#include "FaceCore/Base/FaceData.h"

#include <cstdio>
#include <string>

namespace KalethSDK
{
    namespace
    {
        // The pupil network's default key is the exclusive-or of these two
        // tables.
        const unsigned char kPupilKeyTableA[ModelKeySetting::kLength] = {0xb4, 0x2d, 0x8e, 0x51, 0xf7, 0x03, 0x6a, 0xc9,
                                                                         0x1e, 0x95, 0x40, 0xbb, 0x72, 0xe6, 0x08, 0x3f};
        const unsigned char kPupilKeyTableB[ModelKeySetting::kLength] = {0x47, 0xd8, 0x13, 0xa2, 0x6c, 0x9e, 0xf5, 0x20,
                                                                         0x8b, 0x34, 0xc1, 0x5d, 0xe9, 0x07, 0x96, 0x7a};

        std::string Text(const char* text) { return text != nullptr ? std::string(text) : std::string(); }

        int FullSetWords() { return 4 * FDP::kPointCount; }
    }

    ModelKeySetting& KalethDetector::pupilModelKey()
    {
        static ModelKeySetting setting(kPupilKeyTableA, kPupilKeyTableB);
        return setting;
    }

    KalethDetector::KalethDetector(const char* dataDir)
    {
        QettInit(Text(dataDir) + "/../../");
    }

    KalethDetector::~KalethDetector()
    {
        deleteAlignData();
        deleteFaceDetectorData();
        deletePupilNNModel();
        deleteEarsCascades();
    }

    void KalethDetector::loadFaceDetectorData(const char* dir)
    {
        if (m_FaceDetectorData == nullptr)
            m_FaceDetectorData = std::make_unique<QettFaceFinderData>(Text(dir) + "/ff");
    }

    void KalethDetector::loadAlignData(const char* dir)
    {
        if (m_AlignData == nullptr)
            m_AlignData = std::make_unique<DeepAlignmentData>(Text(dir), m_UseQett > 1);
    }

    void KalethDetector::loadPupilNNModel(const char* dir)
    {
        if (m_PupilModel != nullptr)
            return;
        const std::string path = Text(dir) + "/pr";
        Qett::QettieChooser chooser;
        ModelKeySetting::Key key = pupilModelKey().get();
        m_PupilModel.reset(chooser.Create(path.c_str(), key.data(), ModelKeySetting::kLength));
        key.fill(0);
        if (m_PupilModel == nullptr)
        {
            Common::displayErrorMessageAndExit(chooser, path);
            return; // only when a host keeps the process alive
        }
        Qett::INNModel* model = m_PupilModel->GetModel();
        if (model != nullptr && model->IsLoaded() && model->GetOutputSize() < kPupilOutputCount)
            std::printf("KalethDetector: the pupil network %s gives %d output values, %d needed\n", path.c_str(),
                        int(model->GetOutputSize()), kPupilOutputCount);
        constexpr int side = PupilRefiner::kInputSide;
        if (model != nullptr && model->IsLoaded() && !Qett::AcceptsInput(*model, 1, side, side))
        {
            // Without it the pupils count as missing data, as for a file
            // that is not there.
            std::printf("KalethDetector: the pupil network %s does not take a %d x %d grey input\n", path.c_str(),
                        side, side);
            m_PupilModel.reset();
        }
    }

    void KalethDetector::loadEarsCascades(const char* dir)
    {
        const std::string folder = Text(dir);
        if (m_EarCascadeA == nullptr)
            m_EarCascadeA = std::make_unique<AlignmentRuntime>(folder + "/efa.lbf", true, false);
        if (m_EarCascadeB == nullptr)
            m_EarCascadeB = std::make_unique<AlignmentRuntime>(folder + "/efc.lbf", true, false);
    }

    void KalethDetector::deleteFaceDetectorData() { m_FaceDetectorData.reset(); }

    void KalethDetector::deleteAlignData() { m_AlignData.reset(); }

    void KalethDetector::deletePupilNNModel() { m_PupilModel.reset(); }

    void KalethDetector::deleteEarsCascades()
    {
        m_EarCascadeA.reset();
        m_EarCascadeB.reset();
    }

    int KalethDetector::isInitialized() const
    {
        int missing = 0;
        if (m_FaceDetectorData == nullptr || !m_FaceDetectorData->loaded)
            missing |= MISSING_FACE_DETECTOR;
        if (m_AlignData == nullptr || !m_AlignData->loaded)
            missing |= MISSING_ALIGNMENT;
        if (m_RefineEars && (m_EarCascadeA == nullptr || m_EarCascadeB == nullptr || !m_EarCascadeA->isLoaded() ||
                           !m_EarCascadeB->isLoaded()))
            missing |= MISSING_EAR_CASCADES;
        if (m_RefinePupils)
        {
            // A network too short for a pupil and a radius is as good as none.
            Qett::INNModel* model = m_PupilModel != nullptr ? m_PupilModel->GetModel() : nullptr;
            if (model == nullptr || !model->IsLoaded() || model->GetOutputSize() < kPupilOutputCount)
                missing |= MISSING_PUPIL_MODEL;
        }
        return missing;
    }

    int KalethDetector::detectPointsQett(const IplImage* grey, CvRect box, DeepAlignmentRuntime* runtime, FDP* points,
                                         float* maskProbability)
    {
        if (grey == nullptr || runtime == nullptr || points == nullptr)
            return 0;
        points->reset();
        float mask = 0.0f;
        const int result = runtime->findLandmarkPoints(grey, box, points, mask);
        if (maskProbability != nullptr)
            *maskProbability = mask;
        if (result != 0)
            setMatchingPoints(points);
        return result;
    }

    int KalethDetector::detectFeaturePointsQett(const IplImage* grey, CvRect box, DeepAlignmentRuntime* runtime,
                                                FDP* points, float* maskProbability, bool refit, bool checkQuality)
    {
        if (detectPointsQett(grey, box, runtime, points, maskProbability) == 0)
            return 0;
        if (refit)
        {
            CvRect refitBox;
            if (AlignmentUtils::calculateMinMaxBoundingBox(grey->width, grey->height, points, refitBox) != 0 &&
                detectPointsQett(grey, refitBox, runtime, points, maskProbability) == 0)
                return 0;
        }
        // A set without any usable quality (not a number) fails the check too.
        if (checkQuality && !(AlignmentUtils::calculateTrackingQuality(points) >= m_MinQuality))
            return 0;
        return 1;
    }

    void KalethDetector::setToMatchingIfNotDefined(FDP* points, int group, int index,
                                                   std::initializer_list<PointId> candidates)
    {
        if (points == nullptr || !FDP::FPIsValid(group, index))
            return;
        if (points->FPIsDefined(group, index) || points->FPIsDetected(group, index))
            return;
        for (const PointId& c : candidates)
        {
            if (FDP::FPIsValid(c.group, c.index) && points->FPIsDefined(c.group, c.index) &&
                points->FPIsDetected(c.group, c.index))
            {
                points->setFP(group, index, points->getFP(c.group, c.index));
                return;
            }
        }
    }

    void KalethDetector::setMatchingPoints(FDP* points)
    {
        // In this order, so that a point filled earlier serves a later one.
        setToMatchingIfNotDefined(points, 2, 1, {{13, 17}, {15, 17}});
        setToMatchingIfNotDefined(points, 13, 17, {{2, 1}, {15, 17}});
        setToMatchingIfNotDefined(points, 15, 17, {{13, 17}, {2, 1}});
        setToMatchingIfNotDefined(points, 9, 3, {{14, 21}});
        setToMatchingIfNotDefined(points, 14, 21, {{9, 3}});
        setToMatchingIfNotDefined(points, 9, 12, {{14, 23}});
        setToMatchingIfNotDefined(points, 14, 23, {{9, 12}});
    }

    int KalethDetector::transformData(FDP* points, std::uint32_t* words, bool scramble)
    {
        if (points == nullptr || words == nullptr)
            return 0;
        std::uint32_t s = FaceData::kScrambleSeed;
        return scramble ? FaceData::scramblePoints(*points, words, FullSetWords(), s)
                        : FaceData::restorePoints(*points, words, FullSetWords(), s);
    }

    int KalethDetector::transformData(FDP* first, FDP* second, std::uint32_t* words, bool scramble)
    {
        const int written = transformData(first, words, scramble);
        if (written == 0 || second == nullptr)
            return written;
        return written + transformData(second, words + written, scramble);
    }
}
