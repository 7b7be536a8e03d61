// The feature-point detector: what isInitialized reports with each data file
// missing in turn, the pupil network's key setting, detection with the
// quality check and the refit, the point-matching table and the scrambler.

#include "FaceCore/Detection/KalethDetector.h"

#include "FaceCore/Alignment/DeepAlignment.h"
#include "FaceCore/Detection/QettFaceFinder.h"
#include "FaceCore/Detection/Tests/NetworkFixtures.h"
#include "FaceCore/Base/FDP.h"
#include "FaceCore/Model/Tests/TempFolder.h"
#include "FaceCore/NeuralNet/INNModel.h"
#include "FaceCore/Regression/AlignmentRuntime.h"
#include "FaceCore/Regression/Tests/RegressionModelWriter.h"
#include "FaceCore/Base/TrackerInternalInterface.h"
#include "FaceCore/TestSupport/KalethDetectorTestAccess.h"

#include <opencv2/core/core_c.h>

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace KalethDetectorTestsFile
{

using KalethSDK::FDP;
using KalethSDK::FeaturePoint;
using KalethSDK::KalethDetector;
namespace Writer = KalethSDK::RegressionModelWriter;

namespace
{
    using Landmark = FaceCoreTesting::AuxLandmark;
    // A small upright mean shape for the deep aligner; 2.1 is the chin.
    const std::vector<Landmark> kShape = {
        {4, 1, 0.2f, 0.0f}, {4, 2, 0.8f, 0.0f}, {9, 4, 0.4f, 0.6f}, {9, 5, 0.6f, 0.6f},
        {2, 1, 0.5f, 1.0f}, {2, 2, 0.0f, 0.5f}, {2, 3, 1.0f, 0.5f},
    };


    // Builds a tiny ear cascade: points 10.1 and 10.3, with one stage of one tree each, and a
    // single predictor layer whose 16 weights are 4 inputs times 4 outputs. Both ear files are
    // written from it, since these tests ask whether a cascade loaded and not what it computes.
    Writer::ModelRecord EarModel()
    {
        Writer::ModelRecord model;
        for (int index : {1, 3})
        {
            Writer::LandmarkRecord landmark;
            landmark.group = 10;
            landmark.index = index;
            Writer::TreeRecord tree;
            tree.features = {0, 0};
            landmark.stages.push_back({0, 1.0f, {tree}});
            model.landmarks.push_back(landmark);
        }
        Writer::LayerRecord layer;
        layer.inputs = 4;
        layer.outputs = 4;
        layer.weights.assign(16, 0.5f);
        model.predictors.push_back({layer});
        return model;
    }

    // Names the one file WriteDataFolder leaves out. NONE matches none of its checks, so the
    // complete set is written.
    enum DataFile
    {
        FACE_FINDER,
        AUX_FILE,
        FIRST_STAGE,
        PUPIL,
        EARS_A,
        EARS_B,
        NONE,
    };

    // A data folder with every file the detector reads, but one. Qualities
    // of the deep aligner's points are 0.1, 0.2, ... 0.7.
    void WriteDataFolder(const KalethSDK::Testing::TempFolder& folder, DataFile missing,
                         std::vector<float> pupilOutput = {0.5f, 0.5f, 0.2f})
    {
        if (missing != FACE_FINDER)
        {
            // ASSERT macros return from the enclosing function, so a failed write ends this helper
            // only; the calling test carries on with the failure recorded. The output is zero
            // throughout, so no anchor gets a score, but its length has to be right for the finder
            // to load.
            ASSERT_TRUE(FaceCoreTesting::WriteConstantNetwork(
                folder.file("ff.tflite"), 256, 256, 1,
                std::vector<float>(size_t(KalethSDK::QettFaceFinder::kOutputCount), 0.0f)));
        }
        if (missing != AUX_FILE)
            folder.write("aux_file.bin", FaceCoreTesting::AuxFileBytes(kShape));
        if (missing != FIRST_STAGE)
        {
            // The first-stage output holds two coordinates per landmark, left at zero, and then
            // one quality per landmark. With 7 landmarks that makes 21 floats; the chin 2.1 is
            // entry 4 of the shape and gets its quality 0.5 at index 14 + 4 = 18.
            std::vector<float> first(3 * kShape.size(), 0.0f);
            for (size_t i = 0; i < kShape.size(); ++i)
                first[2 * kShape.size() + i] = 0.1f * float(i + 1);
            ASSERT_TRUE(FaceCoreTesting::WriteConstantNetwork(folder.file("d1qy.tflite"), 96, 96, 1, first));
        }
        if (missing != PUPIL)
        {
            // The pupil network is stored with the detector's key.
            const auto key = KalethDetector::pupilModelKey().get();
            // The key is held in one local so that begin and end refer to the same object. It is
            // read at the moment of writing, so a key set through pupilModelKey before this call
            // ends up in the file.
            ASSERT_TRUE(FaceCoreTesting::WriteConstantNetwork(folder.file("pr.tflite"), 32, 32, 1, pupilOutput,
                                                              std::vector<uint8_t>(key.begin(), key.end())));
        }
        if (missing != EARS_A)
        {
            ASSERT_TRUE(Writer::writePacked(folder.file("efa.lbf"), EarModel()));
        }
        if (missing != EARS_B)
        {
            ASSERT_TRUE(Writer::writePacked(folder.file("efc.lbf"), EarModel()));
        }
    }

    // Runs the four loaders on one folder without touching the refinement flags. Nothing is
    // returned from here: a test learns of missing or refused files through isInitialized, the
    // recorded exit status or the captured output.
    void LoadAll(KalethDetector& detector, const std::string& dir)
    {
        detector.loadFaceDetectorData(dir.c_str());
        detector.loadAlignData(dir.c_str());
        detector.loadPupilNNModel(dir.c_str());
        detector.loadEarsCascades(dir.c_str());
    }

    class KalethDetectorTest : public ::testing::Test
    {
    protected:
        void SetUp() override { KalethSDK::TrackerInternalInterface::setPauseMilliseconds(0); }
    };
}

// The status is a sum of what is lacking: 1 for the face finder, 2 for the aligner, 4 for the ears
// and 8 for the pupils. The last two count only while their refinement flag is on, so a missing
// pupil network gives 8 with pupils on and 0 with them off. The exit status does not follow the
// flag: loading the absent pupil network is fatal in both rows.
TEST_F(KalethDetectorTest, StatusBitsWithEachDataFileMissingInTurn)
{
    struct Case
    {
        DataFile missing;
        bool pupils, ears;
        int bits;
        bool fatal; // a network the runtime cannot create
    } cases[] = {
        {NONE, true, true, 0, false},
        {FACE_FINDER, true, true, 1, true},
        {AUX_FILE, true, true, 2, false},
        {FIRST_STAGE, true, true, 2, true},
        {PUPIL, true, true, 8, true},
        {PUPIL, false, true, 0, true},
        {EARS_A, true, true, 4, false},
        {EARS_B, true, true, 4, false},
        {EARS_A, true, false, 0, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "missing " << int(c.missing) << " pupils " << c.pupils << " ears "
                                        << c.ears);
        KalethSDK::Testing::TempFolder folder;
        WriteDataFolder(folder, c.missing);
        // Has to be alive while the files load, because a network that cannot be created ends in
        // an exit request; the recorder notes the status and lets the test go on. Declared before
        // the detector, it is also destroyed after it.
        FaceCoreTesting::ExitRecorder exits;
        // gtest allows one capture per stream at a time, so a loop pass must end both before the
        // next one begins. They end before the EXPECT lines too, otherwise a failure report
        // printed to stdout would be swallowed.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        KalethDetector detector(folder.path().c_str());
        detector.setRefinePupils(c.pupils);
        detector.setRefineEars(c.ears);
        detector.setUseQett(1);
        LoadAll(detector, folder.path());
        const int bits = detector.isInitialized();
        testing::internal::GetCapturedStderr();
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(bits, c.bits);
        // -1000 is the recorder's value when no exit was requested. The missing aux file and ear
        // cascades leave it there; the absent networks give 1.
        EXPECT_EQ(FaceCoreTesting::ExitRecorder::Status(), c.fatal ? 1 : -1000);
    }
}

// A network that cannot take the input the tracker feeds it (another size or
// another channel count) is refused when it is loaded, with its name in the
// message, instead of failing on every frame later.
TEST_F(KalethDetectorTest, NetworksThatCannotTakeTheirInputAreRefusedAtSetUp)
{
    const std::vector<float> finderOut(size_t(KalethSDK::QettFaceFinder::kOutputCount), 0.0f);
    const std::vector<float> firstOut(3 * kShape.size(), 0.0f);
    const std::vector<float> secondOut(2 * kShape.size(), 0.0f);
    const auto pupilKey = KalethDetector::pupilModelKey().get();
    const std::vector<uint8_t> pupilKeyBytes(pupilKey.begin(), pupilKey.end());
    // Each refused row breaks one property, either the side or the channel count, and keeps the
    // other right. The outputs have their full length, so the input shape is the only reason for a
    // refusal. Both d1qy and d2 report 2, because both belong to the aligner.
    struct Case
    {
        const char* file;
        int side;
        int channels;
        int bits;
        const char* message;
    } cases[] = {
        {"d2", 96, 2, 0, ""}, // the right shapes load
        {"ff", 128, 1, 1, "does not take a 256 x 256 grey input"},
        {"ff", 256, 3, 1, "does not take a 256 x 256 grey input"},
        {"d1qy", 64, 1, 2, "does not take a 96 x 96 input of 1 channels"},
        {"d1qy", 96, 2, 2, "does not take a 96 x 96 input of 1 channels"},
        {"d2", 96, 1, 2, "does not take a 96 x 96 input of 2 channels"},
        {"pr", 16, 1, 8, "does not take a 32 x 32 grey input"},
        {"pr", 32, 2, 8, "does not take a 32 x 32 grey input"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.file << " " << c.side << " x " << c.channels);
        KalethSDK::Testing::TempFolder folder;
        WriteDataFolder(folder, NONE);
        // WriteDataFolder does not write d2, so a good one is added here. The network under test
        // is then written over its good version, which leaves one bad file in an otherwise
        // complete folder.
        ASSERT_TRUE(FaceCoreTesting::WriteConstantNetwork(folder.file("d2.tflite"), 96, 96, 2, secondOut));
        const std::string name = c.file;
        const std::string path = folder.file(name + ".tflite");
        if (name == "ff")
            ASSERT_TRUE(FaceCoreTesting::WriteConstantNetwork(path, c.side, c.side, c.channels, finderOut));
        else if (name == "d1qy")
            ASSERT_TRUE(FaceCoreTesting::WriteConstantNetwork(path, c.side, c.side, c.channels, firstOut));
        else if (name == "d2")
            ASSERT_TRUE(FaceCoreTesting::WriteConstantNetwork(path, c.side, c.side, c.channels, secondOut));
        else
            ASSERT_TRUE(
                FaceCoreTesting::WriteConstantNetwork(path, c.side, c.side, c.channels, {0.5f, 0.5f, 0.2f}, pupilKeyBytes));

        FaceCoreTesting::ExitRecorder exits;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        KalethDetector detector(folder.path().c_str());
        detector.setRefinePupils(true);
        detector.setUseQett(2);
        LoadAll(detector, folder.path());
        const int bits = detector.isInitialized();
        testing::internal::GetCapturedStderr();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(bits, c.bits);
        // A network of the wrong shape is reported through the message and the status bit without
        // an exit request, unlike a network file that is absent.
        EXPECT_EQ(FaceCoreTesting::ExitRecorder::Status(), -1000);
        if (c.bits != 0)
        {
            EXPECT_NE(out.find(c.message), std::string::npos) << out;
            EXPECT_NE(out.find(folder.file(name)), std::string::npos) << out;
        }
        else
        {
            EXPECT_EQ(out.find("does not take"), std::string::npos) << out;
        }
    }
}

TEST_F(KalethDetectorTest, StatusFollowsTheFlagsAndTheDeletions)
{
    KalethSDK::Testing::TempFolder folder;
    WriteDataFolder(folder, NONE);
    KalethDetector detector(folder.path().c_str());
    EXPECT_EQ(detector.minQuality(), 0.5125f);
    EXPECT_FALSE(detector.refinePupils());
    EXPECT_FALSE(detector.refineEars());
    EXPECT_EQ(detector.useQett(), 0);
    // Nothing is loaded yet, but with both refinement flags off only the finder and the aligner
    // count: 1 + 2 = 3. Turning the flags on below adds 4 and 8 without any load in between, so
    // the status follows the flags as they are at the time of the call.
    EXPECT_EQ(detector.isInitialized(), 1 | 2);

    detector.setRefinePupils(true);
    detector.setRefineEars(true);
    EXPECT_EQ(detector.isInitialized(), 1 | 2 | 4 | 8);
    LoadAll(detector, folder.path());
    EXPECT_EQ(detector.isInitialized(), 0);
    const KalethSDK::AlignmentRuntime* cascade = detector.earCascadeA();
    detector.loadEarsCascades(folder.path().c_str()); // present data is kept
    EXPECT_EQ(detector.earCascadeA(), cascade);

    // One cascade loaded: bit 4 while ear refinement is on.
    KalethSDK::KalethDetectorTestAccess(detector).earCascadeB().reset();
    // The ears need both cascades, so losing one is enough for bit 4. With the flag off the same
    // gap is not reported.
    EXPECT_EQ(detector.isInitialized(), 4);
    detector.setRefineEars(false);
    EXPECT_EQ(detector.isInitialized(), 0);

    detector.deletePupilNNModel();
    EXPECT_EQ(detector.pupilModel(), nullptr);
    EXPECT_EQ(detector.isInitialized(), 8);
    detector.deleteAlignData();
    detector.deleteFaceDetectorData();
    detector.deleteEarsCascades();
    EXPECT_EQ(detector.earCascadeA(), nullptr);
    // The pupil flag is still on while the ear flag was turned off above, so the deletions give 1
    // + 2 + 8 = 11 and the deleted ear cascades add nothing.
    EXPECT_EQ(detector.isInitialized(), 1 | 2 | 8);
}

TEST_F(KalethDetectorTest, PupilNetworkKeyIsASettingAndShortNetworksCountAsMissing)
{
    // The setting is static and shared by the detectors of the process, so it has to be put back
    // before the test ends; otherwise later loads would use the wrong key.
    KalethSDK::ModelKeySetting& setting = KalethDetector::pupilModelKey();
    const KalethSDK::ModelKeySetting::Key builtIn = setting.get();
    EXPECT_EQ(setting.get(), builtIn);

    // A folder whose pupil network carries another key loads once that key
    // is set.
    KalethSDK::Testing::TempFolder folder;
    KalethSDK::ModelKeySetting::Key other;
    other.fill(0x3C);
    ASSERT_TRUE(FaceCoreTesting::WriteConstantNetwork(folder.file("pr.tflite"), 32, 32, 1, {0.5f, 0.5f, 0.2f},
                                                      std::vector<uint8_t>(other.begin(), other.end())));
    {
        FaceCoreTesting::ExitRecorder exits;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        KalethDetector detector(folder.path().c_str());
        detector.loadPupilNNModel(folder.path().c_str());
        testing::internal::GetCapturedStderr();
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(FaceCoreTesting::ExitRecorder::Status(), 1); // the built-in key does not open it
        EXPECT_EQ(detector.pupilModel(), nullptr);
    }
    // The file on disk is the same one that was refused above, so the key alone makes the
    // difference. It is changed before the next detector is built and loaded.
    setting.set(other);
    {
        KalethDetector detector(folder.path().c_str());
        detector.loadPupilNNModel(folder.path().c_str());
        ASSERT_NE(detector.pupilModel(), nullptr);
        EXPECT_TRUE(detector.pupilModel()->GetModel()->IsLoaded());
        detector.setRefinePupils(true);
        // Only the pupil network is loaded, so the bits for the finder and the aligner are not of
        // interest here; the mask picks out the pupil bit.
        EXPECT_EQ(detector.isInitialized() & 8, 0);
    }
    setting.reset();
    EXPECT_EQ(setting.get(), builtIn);

    // Two outputs cannot carry a pupil and a radius.
    KalethSDK::Testing::TempFolder shortFolder;
    WriteDataFolder(shortFolder, NONE, {0.5f, 0.5f});
    KalethDetector detector(shortFolder.path().c_str());
    testing::internal::CaptureStdout();
    detector.loadPupilNNModel(shortFolder.path().c_str());
    testing::internal::GetCapturedStdout();
    // The model object exists although its output is too short for a pupil position and a radius.
    // A non-null pupilModel is therefore not enough to tell that the pupils can be refined;
    // isInitialized is the call that tells.
    ASSERT_NE(detector.pupilModel(), nullptr);
    detector.setRefinePupils(true);
    EXPECT_EQ(detector.isInitialized() & 8, 8);
}

TEST_F(KalethDetectorTest, DetectionMatchesPointsAndChecksQualityOnlyWhenAsked)
{
    KalethSDK::Testing::TempFolder folder;
    WriteDataFolder(folder, NONE);
    KalethDetector detector(folder.path().c_str());
    detector.loadAlignData(folder.path().c_str());
    ASSERT_EQ(detector.isInitialized() & 2, 0);
    KalethSDK::DeepAlignmentRuntime runtime(detector.alignData());
    ASSERT_TRUE(runtime.ready);
    IplImage* frame = cvCreateImage(cvSize(640, 480), IPL_DEPTH_8U, 1);
    cvSet(frame, cvScalarAll(100));
    const CvRect box = cvRect(200, 100, 192, 192);

    FDP points;
    points.setFPPos(12, 1, 0.5f, 0.5f, 0.0f); // left over from an earlier frame
    float mask = 5.0f;
    ASSERT_EQ(detector.detectPointsQett(frame, box, &runtime, &points, &mask), 1);
    EXPECT_EQ(mask, 0.0f);
    EXPECT_FALSE(points.FPIsDefined(12, 1)); // the set was reset
    // The chin was detected: both of its equivalents copy it.
    ASSERT_TRUE(points.FPIsDetected(2, 1));
    for (int group : {13, 15})
    {
        EXPECT_TRUE(points.FPIsDetected(group, 17));
        EXPECT_EQ(points.getFPPos(group, 17)[0], points.getFPPos(2, 1)[0]);
        EXPECT_EQ(points.getFPQuality(group, 17), points.getFPQuality(2, 1));
    }

    // Mean quality about 0.42: refused only when the check is asked for.
    EXPECT_EQ(detector.detectFeaturePointsQett(frame, box, &runtime, &points, &mask, false, false), 1);
    // The seven qualities sum to 2.8 and the two chin copies add 0.5 each: 3.8 / 9 is about 0.422,
    // below the default minimum of 0.5125 and above the 0.4 set further down. The first flag asks
    // for the refit, the second for the quality check.
    EXPECT_EQ(detector.detectFeaturePointsQett(frame, box, &runtime, &points, &mask, false, true), 0);
    EXPECT_EQ(detector.detectFeaturePointsQett(frame, box, &runtime, &points, &mask, true, true), 0);
    detector.setMinQuality(0.4f);
    EXPECT_EQ(detector.detectFeaturePointsQett(frame, box, &runtime, &points, &mask, true, true), 1);
    // With the refit, the second detection runs in the box of the first
    // one's points (the mean shape's extent), so the points stay put.
    FDP single;
    ASSERT_EQ(detector.detectFeaturePointsQett(frame, box, &runtime, &single, &mask, false, false), 1);
    // points still holds the refitted result of the last accepted call. Positions are fractions of
    // the frame width, so 2 / 640 allows two pixels of difference from the single pass.
    for (const Landmark& l : kShape)
        EXPECT_NEAR(points.getFPPos(l.group, l.index)[0], single.getFPPos(l.group, l.index)[0], 2.0f / 640);

    EXPECT_EQ(detector.detectPointsQett(nullptr, box, &runtime, &points, &mask), 0);
    EXPECT_EQ(detector.detectFeaturePointsQett(frame, box, nullptr, &points, &mask, true, true), 0);
    cvReleaseImage(&frame);
}

TEST(KalethDetectorMatching, TableOfMatchingPoints)
{
    struct Detected
    {
        int group, index;
        float x;
    };
    struct Case
    {
        const char* what;
        std::vector<Detected> detected;
        std::vector<Detected> definedOnly;
        // Expected x of each point afterwards (-1: undefined).
        std::vector<Detected> expected;
    } cases[] = {
        {"13.17 and 15.17 detected: 2.1 copies 13.17",
         {{13, 17, 0.1f}, {15, 17, 0.2f}},
         {},
         {{2, 1, 0.1f}, {13, 17, 0.1f}, {15, 17, 0.2f}}},
        {"only 15.17: 2.1 takes it, then 13.17 takes 2.1",
         {{15, 17, 0.2f}},
         {},
         {{2, 1, 0.2f}, {13, 17, 0.2f}, {15, 17, 0.2f}}},
        {"2.1 defined but not detected is left alone, and is no candidate",
         {{13, 17, 0.1f}},
         {{2, 1, 0.7f}},
         {{2, 1, 0.7f}, {13, 17, 0.1f}, {15, 17, 0.1f}}},
        {"nose tip and lip corners both ways",
         {{14, 21, 0.3f}, {9, 12, 0.4f}},
         {},
         {{9, 3, 0.3f}, {14, 21, 0.3f}, {9, 12, 0.4f}, {14, 23, 0.4f}}},
        {"nothing detected: nothing filled",
         {},
         {{13, 17, 0.5f}},
         {{2, 1, -1}, {13, 17, 0.5f}, {15, 17, -1}, {9, 3, -1}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        FDP points;
        for (const Detected& d : c.detected)
        {
            FeaturePoint p;
            p.pos[0] = d.x;
            p.defined = 1;
            p.detected = 1;
            p.quality = d.x;
            points.setFP(d.group, d.index, p);
        }
        // setFPPos defines a point without marking it detected, which is what keeps these points
        // from serving as a source.
        for (const Detected& d : c.definedOnly)
            points.setFPPos(d.group, d.index, d.x, 0.0f, 0.0f);
        KalethDetector::setMatchingPoints(&points);
        for (const Detected& e : c.expected)
        {
            SCOPED_TRACE(testing::Message() << e.group << "." << e.index);
            if (e.x < 0)
            {
                EXPECT_FALSE(points.FPIsDefined(e.group, e.index));
                continue;
            }
            EXPECT_TRUE(points.FPIsDefined(e.group, e.index));
            EXPECT_EQ(points.getFPPos(e.group, e.index)[0], e.x);
        }
    }
    KalethDetector::setMatchingPoints(nullptr);
    // Invalid ids in a candidate list are skipped, an invalid target ignored.
    FDP points;
    KalethDetector::setToMatchingIfNotDefined(&points, 2, 1, {{16, 1}, {2, 99}});
    KalethDetector::setToMatchingIfNotDefined(&points, 2, 99, {{13, 17}});
    EXPECT_FALSE(points.FPIsDefined(2, 1));
}

// transformData turns a set into scrambled words when the flag is true and fills a set from such
// words when it is false. It returns the number of words handled: 820 for one set, 1640 for two,
// and 0 when the only set or the buffer is null.
TEST(KalethDetectorScrambler, RoundTripAndWordCounts)
{
    FDP first, second;
    for (int g = FDP::kFirstGroup; g <= FDP::kLastGroup; ++g)
        for (int n = 1; n <= FDP::groupSize(g); ++n)
        {
            // Points are numbered from 1. Here x varies with the group and y with the number, so a
            // point restored to another one's place would show up in the comparison.
            first.setFPPos(g, n, 0.01f * float(g), 0.001f * float(n), -1.0f);
            first.setFPQuality(g, n, 0.5f + 0.01f * float(n));
            second.setFPPos(g, n, 0.5f, 0.25f, float(g + n));
        }
    std::vector<std::uint32_t> words(2000, 0);
    EXPECT_EQ(KalethDetector::transformData(&first, words.data(), true), 820);
    // bit_cast reads the word's bits as a float without converting them, so this check fails if
    // the x of 2.1 is stored in the clear.
    EXPECT_NE(std::bit_cast<float>(words[0]), first.getFPPos(2, 1)[0]);
    EXPECT_EQ(words[820], 0u); // nothing past the set

    FDP restored;
    EXPECT_EQ(KalethDetector::transformData(&restored, words.data(), false), 820);
    for (int g = FDP::kFirstGroup; g <= FDP::kLastGroup; ++g)
        for (int n = 1; n <= FDP::groupSize(g); ++n)
        {
            // Exact equality can be asked for because the words carry the bit patterns of the
            // floats; a rounding step anywhere in the round trip would break it.
            ASSERT_EQ(restored.getFPPos(g, n)[0], first.getFPPos(g, n)[0]);
            ASSERT_EQ(restored.getFPPos(g, n)[1], first.getFPPos(g, n)[1]);
            ASSERT_EQ(restored.getFPPos(g, n)[2], first.getFPPos(g, n)[2]);
            ASSERT_EQ(restored.getFPQuality(g, n), first.getFPQuality(g, n));
        }

    // Two sets: the second right after the first, keyed from the start again.
    std::vector<std::uint32_t> both(2000, 0);
    EXPECT_EQ(KalethDetector::transformData(&first, &second, both.data(), true), 1640);
    EXPECT_TRUE(std::equal(words.begin(), words.begin() + 820, both.begin()));
    std::vector<std::uint32_t> alone(820, 0);
    KalethDetector::transformData(&second, alone.data(), true);
    // The second block equals the second set scrambled alone, so a word depends on its place
    // within its own set and not on its place in the buffer.
    EXPECT_TRUE(std::equal(alone.begin(), alone.end(), both.begin() + 820));
    FDP a, b;
    EXPECT_EQ(KalethDetector::transformData(&a, &b, both.data(), false), 1640);
    // Point 15.17 of the second set was given z = 15 + 17 = 32. The first set has -1 there, so
    // this shows that b received the second block.
    EXPECT_EQ(b.getFPPos(15, 17)[2], 32.0f);
    EXPECT_EQ(KalethDetector::transformData(&first, nullptr, both.data(), true), 820);
    EXPECT_EQ(KalethDetector::transformData(nullptr, words.data(), true), 0);
    EXPECT_EQ(KalethDetector::transformData(&first, nullptr, true), 0);
}
} // namespace KalethDetectorTestsFile
