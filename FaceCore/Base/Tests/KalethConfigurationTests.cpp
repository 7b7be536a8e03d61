/*
 * Checks how KalethConfiguration turns a settings file, and the face model files named in it, into
 * plain values, data paths, unit counts and OpenCV lists. A typical test writes "cfg/tracker.cfg"
 * and its models into a temporary data bundle and then builds the object. The constructor reads at
 * once, so the files must be in place before it runs. The unit counts declared in the models
 * decide which lists exist and how long they are. Other tests cover the change mask, copying and
 * swapping, where the log file may be written, and the parsing of the counts by getAuSuFromWfm.
 */
#include "FaceCore/Model/Tests/TempFolder.h"
#include "FaceCore/Base/KalethConfiguration.h"
#include "FaceCore/Base/Utilities.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <memory>
#include <fstream>
#include <sstream>
#include <ostream>
#include <string>
#include <unistd.h>
#include <utility>

// Its own namespace: test files share translation units in unity builds.
namespace KalethConfigurationTestsFile
{

using KalethSDK::KalethConfiguration;
using KalethSDK::Testing::TempFolder;

namespace
{
    // A face model file that declares the given unit counts.
    std::string ModelFile(int au, int su)
    {
        std::ostringstream out;
        out << "# model\nVERTEX LIST:\n3\n0 0 0\n1 0 0\n0 1 0\n";
        // The count stands on the line after its heading. The leading "#" and the colon are
        // optional for the parser: rows of kWfmCases leave both out and are still read.
        out << "# ANIMATION UNITS LIST:\n" << au << "\n";
        out << "# SHAPE UNITS LIST:\n" << su << "\n";
        return out.str();
    }

    // For CV_32FC1 lists only. CV_MAT_ELEM reinterprets the stored bytes and does not convert
    // them, so an integer list read through this would give meaningless floats.
    float Row(const CvMat* list, int row)
    {
        return CV_MAT_ELEM(*list, float, row, 0);
    }

    // Counterpart for the CV_32SC1 lists, the ones whose names end in "_use". Read through Row, a
    // stored 1 would appear as a tiny fraction close to zero.
    int IntRow(const CvMat* list, int row)
    {
        return CV_MAT_ELEM(*list, int, row, 0);
    }

    // Configuration files and models live under "cfg/" in a temporary data
    // bundle; the working directory stays where it is.
    class KalethConfigurationTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // Save first, then replace. The bundle must point at the temporary folder before a
            // test builds a configuration, since file names are resolved against it.
            m_PreviousBundle = Utilities::dataBundle();
            Utilities::setDataBundle(m_Folder.path());
        }
        void TearDown() override { Utilities::setDataBundle(m_PreviousBundle); }

        // Replaces the previous file, so one test can go through several configurations. Objects
        // built earlier keep their values until setConfigurationFile is called on them.
        void writeConfig(const std::string& content) { m_Folder.write("cfg/tracker.cfg", content); }
        // The file goes below "cfg/", but the configuration text names it without that folder:
        // models are looked up next to the configuration file.
        void writeModel(const std::string& name, int au, int su) { m_Folder.write("cfg/" + name, ModelFile(au, su)); }

        TempFolder m_Folder;

    private:
        std::string m_PreviousBundle;
    };
}

// A file that cannot be opened does not make the constructor fail. It prints one message and
// leaves a usable object filled with defaults.
TEST_F(KalethConfigurationTest, MissingFileKeepsEveryDefault)
{
    ::testing::internal::CaptureStdout();
    KalethConfiguration config("cfg/tracker.cfg");
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Error opening file " + m_Folder.path() + "/cfg/tracker.cfg.\n");

    // As a bit mask, -1 has every bit set: after construction everything counts as changed, even
    // though nothing was read.
    EXPECT_EQ(config.changes, -1);
    EXPECT_EQ(config.camera_focus, 0.0f);
    EXPECT_EQ(config.recovery_timeout, 0.0f);
    EXPECT_EQ(config.min_face_scale, 0.15f);
    EXPECT_EQ(config.max_face_scale, 1.0f);
    EXPECT_EQ(config.face_detector_sensitivity, 0.5f);
    EXPECT_EQ(config.process_eyes, 3u);
    EXPECT_EQ(config.refine_ears, 0u);
    EXPECT_EQ(config.refine_landmarks, 0u);
    // The folder is taken from the path argument with its trailing slash, whether or not the file
    // could be opened.
    EXPECT_EQ(config.configDir, "cfg/");
    // Data paths always carry the configuration directory.
    EXPECT_EQ(config.vfd_data_path, "cfg/");
    EXPECT_EQ(config.er_data_path, "cfg/");
    EXPECT_TRUE(config.pose_fitting_model.empty());
    EXPECT_TRUE(config.log_filename.empty());
    EXPECT_FALSE(config.skipAuModel);
    EXPECT_FALSE(config.skipMeshModel);
    EXPECT_TRUE(config.auNames.empty());

    // The three fixed-size lists exist with their defaults; no unit list.
    ASSERT_NE(config.smoothing_factors, nullptr);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(Row(config.smoothing_factors, i), -1.0f);
    ASSERT_NE(config.rotation_limit, nullptr);
    EXPECT_EQ(Row(config.rotation_limit, 5), 0.0f);
    ASSERT_NE(config.translation_limit, nullptr);
    // Lists per unit need a count from a model. Without one they stay null, so code that uses them
    // must test the pointer first.
    EXPECT_EQ(config.pose_fitting_au_use, nullptr);
    EXPECT_EQ(config.au_fitting_au_use, nullptr);
    EXPECT_EQ(config.mesh_fitting_su_sensitivity, nullptr);
    EXPECT_EQ(config.action_unit_limit, nullptr);
    EXPECT_EQ(config.pose_fitting_pose_sensitivity, nullptr);
}

TEST_F(KalethConfigurationTest, ReadsEveryKeyAndTheUnitLists)
{
    // The three models declare different pairs of counts, 3 and 2, 4 and 1, 2 and 3, so a role
    // that took its counts from the wrong model would show up below.
    writeModel("pose.wfm", 3, 2);
    writeModel("au.wfm", 4, 1);
    writeModel("mesh.wfm", 2, 3);
    // Neither the order of keys nor the line structure matters; several keys may share a line. The
    // list lengths must fit the counts above, for example three values for pose_fitting_au_use.
    // Since keys also match inside longer words, a new key placed early whose name contains a
    // later one would take over that key's value.
    writeConfig("max_face_scale 0.8\n"
                "min_face_scale 0.3\n"
                "camera_focus 3.5\nrecovery_timeout 800\n"
                "smoothing_factors 1 2 3 4 5 6 7 8\n"
                "vft_data_path vft/ vfd_data_path vfd/ pr_data_path pr/ er_data_path er/\n"
                "process_eyes 1 refine_ears 1 refine_landmarks 1 face_detector_sensitivity 0.7\n"
                "pose_fitting_model pose.wfm\nau_fitting_model au.wfm\nmesh_fitting_model mesh.wfm\n"
                "model_filename none\nfdp_filename c3.fdp\npose_fitting_fdp p.fdp\nau_fitting_fdp a.fdp\n"
                "mesh_fitting_fdp m.fdp\n"
                "rotation_limit 1 2 3 4 5 6\ntranslation_limit -1 -2 -3 -4 -5 -6\n"
                "pose_fitting_au_use 1 0 1\npose_fitting_pose_sensitivity 6 5 4 3 2 1\n"
                "pose_fitting_au_sensitivity 0.1 0.2 0.3\npose_fitting_su_use 1 1\n"
                "pose_fitting_su_sensitivity 0.5 0.6\n"
                "au_fitting_au_use 0 1 1 0\nau_fitting_au_sensitivity 1 2 3 4\n"
                "action_unit_limit -1 1 -2 2 -3 3 -4 4\nau_names jaw lips brow eye\n"
                "au_fitting_su_use 1\nau_fitting_su_sensitivity 9\n"
                "mesh_fitting_au_use 1 1\nmesh_fitting_au_sensitivity 7 8\n"
                "mesh_fitting_su_use 0 1 0\nmesh_fitting_su_sensitivity 4 5 6\n");
    KalethConfiguration config("cfg/tracker.cfg");

    EXPECT_EQ(config.min_face_scale, 0.3f);
    EXPECT_EQ(config.max_face_scale, 0.8f);
    EXPECT_EQ(config.camera_focus, 3.5f);
    EXPECT_EQ(config.recovery_timeout, 800.0f);
    EXPECT_EQ(Row(config.smoothing_factors, 7), 8.0f);
    // Data paths get the configuration folder in front, so "vft/" turns into "cfg/vft/".
    EXPECT_EQ(config.vft_data_path, "cfg/vft/");
    EXPECT_EQ(config.vfd_data_path, "cfg/vfd/");
    EXPECT_EQ(config.pr_data_path, "cfg/pr/");
    EXPECT_EQ(config.er_data_path, "cfg/er/");
    EXPECT_EQ(config.process_eyes, 1u);
    EXPECT_EQ(config.refine_ears, 1u);
    EXPECT_EQ(config.refine_landmarks, 1u);
    EXPECT_EQ(config.face_detector_sensitivity, 0.7f);
    // Model and point file names stay as written.
    EXPECT_EQ(config.pose_fitting_model, "pose.wfm");
    EXPECT_EQ(config.model_filename, "none");
    EXPECT_EQ(config.fdp_filename, "c3.fdp");
    EXPECT_EQ(config.mesh_fitting_fdp, "m.fdp");
    EXPECT_EQ(Row(config.rotation_limit, 5), 6.0f);
    EXPECT_EQ(Row(config.translation_limit, 0), -1.0f);

    // These counts come from the model files and not from the number of values in the
    // configuration text.
    EXPECT_EQ(config.poseAuCount, 3);
    EXPECT_EQ(config.poseSuCount, 2);
    EXPECT_EQ(config.auAuCount, 4);
    EXPECT_EQ(config.auSuCount, 1);
    EXPECT_EQ(config.meshAuCount, 2);
    EXPECT_EQ(config.meshSuCount, 3);
    EXPECT_FALSE(config.skipAuModel);
    EXPECT_FALSE(config.skipMeshModel);

    // ASSERT and not EXPECT: the lines below dereference the pointer, and a null would crash the
    // whole test program instead of failing one test.
    ASSERT_NE(config.pose_fitting_au_use, nullptr);
    EXPECT_EQ(config.pose_fitting_au_use->rows, 3);
    EXPECT_EQ(IntRow(config.pose_fitting_au_use, 1), 0);
    EXPECT_EQ(IntRow(config.pose_fitting_au_use, 2), 1);
    EXPECT_EQ(Row(config.pose_fitting_pose_sensitivity, 0), 6.0f);
    EXPECT_EQ(Row(config.pose_fitting_au_sensitivity, 2), 0.3f);
    EXPECT_EQ(IntRow(config.pose_fitting_su_use, 1), 1);
    EXPECT_EQ(Row(config.pose_fitting_su_sensitivity, 1), 0.6f);
    EXPECT_EQ(config.au_fitting_au_use->rows, 4);
    EXPECT_EQ(Row(config.au_fitting_au_sensitivity, 3), 4.0f);
    // This list has two rows per action unit. Four units give 8 rows, and row 7 holds the second
    // value of the last unit, 4.
    ASSERT_EQ(config.action_unit_limit->rows, 8);
    EXPECT_EQ(Row(config.action_unit_limit, 7), 4.0f);
    // The size is asserted before the entries are indexed; reading past the end of the vector
    // would be undefined.
    ASSERT_EQ(config.auNames.size(), 4u);
    EXPECT_EQ(config.auNames[0], "jaw");
    EXPECT_EQ(config.auNames[3], "eye");
    EXPECT_EQ(Row(config.au_fitting_su_sensitivity, 0), 9.0f);
    EXPECT_EQ(Row(config.mesh_fitting_au_sensitivity, 1), 8.0f);
    EXPECT_EQ(IntRow(config.mesh_fitting_su_use, 1), 1);
    EXPECT_EQ(config.mesh_fitting_su_sensitivity->rows, 3);
}

TEST_F(KalethConfigurationTest, ProcessEyesValues)
{
    // The default is 3, so the row with 0 is the telling one: a zero that was read must replace
    // the default and must not be taken for "not set".
    for (unsigned int value : {0u, 1u, 2u, 3u})
    {
        writeConfig("process_eyes " + std::to_string(value) + "\n");
        KalethConfiguration config("cfg/tracker.cfg");
        EXPECT_EQ(config.process_eyes, value);
    }
}

TEST_F(KalethConfigurationTest, SharedModelFileIsExaminedOnce)
{
    writeModel("c3.wfm", 5, 2);
    writeConfig("pose_fitting_model c3.wfm\nau_fitting_model c3.wfm\nmesh_fitting_model c3.wfm\n"
                "au_fitting_au_use 1 1 1 1 1\nmesh_fitting_su_use 1 0\n");
    KalethConfiguration config("cfg/tracker.cfg");
    // All three roles name the same file, so the counts 5 and 2 are expected for each of them, and
    // the lists of the AU and mesh roles are sized from these shared numbers.
    EXPECT_EQ(config.auAuCount, 5);
    EXPECT_EQ(config.auSuCount, 2);
    EXPECT_EQ(config.meshAuCount, 5);
    EXPECT_EQ(config.meshSuCount, 2);
    EXPECT_EQ(config.au_fitting_au_use->rows, 5);
    EXPECT_EQ(IntRow(config.mesh_fitting_su_use, 0), 1);

    // The AU role names the pose file: the pose counts are taken and no
    // second file is opened (it does not even exist).
    writeConfig("pose_fitting_model c3.wfm\nau_fitting_model c3.wfm\nmesh_fitting_model gone.wfm\n");
    ::testing::internal::CaptureStdout();
    KalethConfiguration second("cfg/tracker.cfg");
    const std::string out = ::testing::internal::GetCapturedStdout();
    // Messages name the model as it is written in the configuration, so the output can be searched
    // for the bare file names: nothing about the shared model, one error for the mesh model.
    EXPECT_EQ(out.find("c3.wfm"), std::string::npos);
    EXPECT_NE(out.find("Error opening file gone.wfm."), std::string::npos);
    EXPECT_EQ(second.auAuCount, 5);
    // The mesh model could not be read: no AU of its own, so it is skipped.
    EXPECT_TRUE(second.skipMeshModel);
    // A skipped role leaves its action unit lists null.
    EXPECT_EQ(second.mesh_fitting_au_use, nullptr);
}

TEST_F(KalethConfigurationTest, AuModelWithoutActionUnitsIsSkipped)
{
    writeModel("pose.wfm", 3, 2);
    // No action units but four shape units: the two kinds must be handled apart from each other.
    writeModel("au.wfm", 0, 4);
    writeConfig("pose_fitting_model pose.wfm\nau_fitting_model au.wfm\n"
                "au_fitting_au_use 1 1 1\nau_names a b c\nau_fitting_su_use 1 1 1 1\n");
    KalethConfiguration config("cfg/tracker.cfg");
    // A count of 0 sets the flag and drops the AU lists and the names, although the configuration
    // gives values for them. The shape unit list is still created, with four rows from its own
    // count.
    EXPECT_TRUE(config.skipAuModel);
    EXPECT_EQ(config.au_fitting_au_use, nullptr);
    EXPECT_EQ(config.action_unit_limit, nullptr);
    EXPECT_TRUE(config.auNames.empty());
    ASSERT_NE(config.au_fitting_su_use, nullptr);
    EXPECT_EQ(config.au_fitting_su_use->rows, 4);
    // The mesh role is empty: it takes the AU model's counts.
    EXPECT_EQ(config.meshAuCount, 0);
    EXPECT_EQ(config.meshSuCount, 4);
    // The flag is not simply a test for a zero count: the mesh role also ends up with 0 action
    // units, but it names no model and is not marked as skipped.
    EXPECT_FALSE(config.skipMeshModel);
}

TEST_F(KalethConfigurationTest, NoPoseModelMeansNoPoseLists)
{
    // The values are in the file but are ignored, since no pose_fitting_model gives a count. This
    // also holds for pose_fitting_pose_sensitivity, although its six values do not stand for
    // units.
    writeConfig("pose_fitting_au_use 1 1 1\npose_fitting_su_use 1\npose_fitting_pose_sensitivity 1 2 3 4 5 6\n");
    KalethConfiguration config("cfg/tracker.cfg");
    EXPECT_EQ(config.poseAuCount, 0);
    EXPECT_EQ(config.pose_fitting_au_use, nullptr);
    EXPECT_EQ(config.pose_fitting_su_use, nullptr);
    EXPECT_EQ(config.pose_fitting_pose_sensitivity, nullptr);
}

TEST_F(KalethConfigurationTest, KeysAreFoundAtTheirFirstOccurrence)
{
    // In a comment, and as the tail of a longer key, before the real line.
    writeConfig("# recovery_timeout 100 was too short\n"
                "my_camera_focus 2.5\n"
                "camera_focus 9\n"
                "recovery_timeout 900\n");
    KalethConfiguration config("cfg/tracker.cfg");
    // The search meets recovery_timeout in the comment line first and reads the 100 after it, so
    // 900 is not reached. In the same way camera_focus matches the end of my_camera_focus and
    // gives 2.5 instead of 9. A line put behind "#" therefore still takes effect.
    EXPECT_EQ(config.recovery_timeout, 100.0f);
    EXPECT_EQ(config.camera_focus, 2.5f);
}

TEST_F(KalethConfigurationTest, ChangeMaskIsFullAfterEachReadAndClearedByGetChanges)
{
    writeConfig("camera_focus 1\n");
    KalethConfiguration config("cfg/tracker.cfg");
    // getChanges returns the mask and resets it to 0, so a second call reports nothing new.
    // Reading the field directly, as further down, leaves it as it is.
    EXPECT_EQ(config.getChanges(), -1);
    EXPECT_EQ(config.getChanges(), 0);

    // A copy carries the mask as it is.
    KalethConfiguration cleared(config);
    EXPECT_EQ(cleared.getChanges(), 0);

    // Reading the same unchanged file again sets the full mask: the new values are not compared
    // with the old ones.
    EXPECT_EQ(config.setConfigurationFile("cfg/tracker.cfg"), 1);
    EXPECT_EQ(config.changes, -1);
    // Querying the copy clears only the copy's mask. The mask of config stays at -1, which the
    // assignment below relies on.
    KalethConfiguration pending(config);
    EXPECT_EQ(pending.getChanges(), -1);
    EXPECT_EQ(pending.changes, 0);
    // Taking the pending copy over: the active one gets its mask too.
    KalethConfiguration active = cleared;
    // Assignment replaces the mask and does not merge it: active starts with the 0 copied from
    // cleared and ends with the -1 of config.
    active = config;
    EXPECT_EQ(active.changes, -1);
}

TEST_F(KalethConfigurationTest, CopiesAreIndependentAndSwapExchangesEverything)
{
    writeModel("pose.wfm", 2, 1);
    writeConfig("pose_fitting_model pose.wfm\nau_names left right\nsmoothing_factors 1 1 1 1 1 1 1 1\n"
                "camera_focus 4\n");
    // Held by pointer so that the source can be destroyed while the copy is still in use.
    auto source = std::make_unique<KalethConfiguration>("cfg/tracker.cfg");
    KalethConfiguration copy(*source);
    ASSERT_NE(copy.smoothing_factors, nullptr);
    // Different addresses show that each object owns its matrices. Shared ones would be released
    // twice.
    EXPECT_NE(copy.smoothing_factors, source->smoothing_factors);
    EXPECT_NE(copy.pose_fitting_au_use, source->pose_fitting_au_use);
    EXPECT_EQ(copy.auNames, source->auNames);
    EXPECT_EQ(copy.camera_focus, 4.0f);
    // A write to the copy must not reach the source, whose row 0 has to stay at 1.
    CV_MAT_ELEM(*copy.smoothing_factors, float, 0, 0) = 5.0f;
    EXPECT_EQ(Row(source->smoothing_factors, 0), 1.0f);
    // After this the copy must live on its own data; a matrix still shared with the source would
    // already be released when the next line reads it.
    source.reset();
    EXPECT_EQ(Row(copy.smoothing_factors, 1), 1.0f);
    EXPECT_EQ(copy.poseAuCount, 2);

    writeConfig("camera_focus 7\n");
    KalethConfiguration other("cfg/tracker.cfg");
    // The address is kept to show that swap hands over the matrix itself and does not clone it.
    CvMat* copyList = copy.pose_fitting_au_use;
    // The unqualified call finds the swap that belongs to KalethConfiguration through its
    // namespace.
    swap(copy, other);
    EXPECT_EQ(copy.camera_focus, 7.0f);
    EXPECT_EQ(copy.pose_fitting_au_use, nullptr);
    EXPECT_EQ(other.camera_focus, 4.0f);
    EXPECT_EQ(other.pose_fitting_au_use, copyList);
    EXPECT_EQ(other.auNames.size(), 2u);

    // Self-assignment and assignment over a fuller configuration.
    KalethConfiguration& self = other;
    other = self;
    EXPECT_EQ(other.pose_fitting_au_use->rows, 2);
    // Since the swap, copy holds the configuration without a model or names. The fuller target
    // must give up its list and names and not keep them beside the new values.
    other = copy;
    EXPECT_EQ(other.pose_fitting_au_use, nullptr);
    EXPECT_TRUE(other.auNames.empty());
}

TEST_F(KalethConfigurationTest, NullPathKeepsDefaultsWithoutReading)
{
    ::testing::internal::CaptureStdout();
    // A null path leaves less behind than a missing file: smoothing_factors is null here, whereas
    // after a failed open it exists and holds -1 in each row. Code that starts from a null path
    // must not read the fixed-size lists unchecked.
    KalethConfiguration config(nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(config.min_face_scale, 0.15f);
    EXPECT_EQ(config.smoothing_factors, nullptr);
    EXPECT_EQ(config.changes, -1);
}

TEST_F(KalethConfigurationTest, LogFileIsWrittenInsideTheConfigurationFolder)
{
    writeConfig("log_filename tracker.log\n");
    // The constructor writes the log itself, so the file can be read as soon as the object exists.
    KalethConfiguration config("cfg/tracker.cfg");
    std::ifstream log(m_Folder.file("cfg/tracker.log"));
    std::stringstream content;
    content << log.rdbuf();
    // The whole text is compared, so a change of the version string or of the first log line has
    // to be repeated here.
    EXPECT_EQ(content.str(), "kaleth|SDK version: 9.0.0\nInitialising the detector\n");

    // A name of one character means no log.
    writeConfig("log_filename x\n");
    KalethConfiguration none("cfg/tracker.cfg");
    EXPECT_FALSE(std::filesystem::exists(m_Folder.file("cfg/x")));
}

TEST_F(KalethConfigurationTest, LogFileCannotBeWrittenOutsideTheDataFolder)
{
    const std::string outside = m_Folder.file("outside.log");
    // Seen from "cfg/", "../outside.log" and "logs/../../outside.log" both lead to outside.log in
    // the bundle root, and "../../outside.log" goes one level above it. The fourth name is an
    // absolute path, and the last one names a folder and not a file.
    const std::string cases[] = {
        "../../outside.log",
        "../outside.log",
        "logs/../../outside.log",
        outside,
        "..",
    };
    for (const std::string& name : cases)
    {
        writeConfig("log_filename " + name + "\n");
        ::testing::internal::CaptureStdout();
        KalethConfiguration config("cfg/tracker.cfg");
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("no log is written"), std::string::npos) << name;
        // Only the writing is refused. The field keeps the name as it was read, so a filled
        // log_filename does not prove that a log exists.
        EXPECT_EQ(config.log_filename, name);
        EXPECT_FALSE(std::filesystem::exists(outside)) << name;
    }

    // A link planted in the folder is not followed.
    const std::string target = m_Folder.file("target.log");
    // The target does not exist yet. Opening the link for writing and following it would create
    // the target, which is what the check below looks for. The call to symlink ties this test to
    // POSIX platforms.
    ASSERT_EQ(::symlink(target.c_str(), m_Folder.file("cfg/link.log").c_str()), 0);
    writeConfig("log_filename link.log\n");
    KalethConfiguration linked("cfg/tracker.cfg");
    EXPECT_FALSE(std::filesystem::exists(target));

    // A folder that does not exist is skipped silently.
    writeConfig("log_filename missing/dir.log\n");
    ::testing::internal::CaptureStdout();
    KalethConfiguration missing("cfg/tracker.cfg");
    // Unlike the refused names above, a missing folder produces no message, so the empty output is
    // part of the expected behaviour.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

namespace
{
    // The result column is true exactly in the rows whose action unit count is above 0; 14 shape
    // units alone still give false.
    struct WfmCase
    {
        const char* label;
        std::string content;
        bool result;
        int au;
        int su;
    };

    // A count that is no number becomes 0 by itself: after "many" the shape count is still 2. A
    // count outside the range clears both, so -3, 1025 and 4000000000 also turn the valid 2 into
    // 0, while 1024 is accepted. The last row passes its length, 27, because its leading zero byte
    // would otherwise produce an empty string.
    const WfmCase kWfmCases[] = {
        {"both counts", ModelFile(65, 14), true, 65, 14},
        {"no action units", ModelFile(0, 14), false, 0, 14},
        {"shape heading before animation heading", "SHAPE UNITS LIST\n3\nANIMATION UNITS LIST\n4\n", true, 4, 3},
        {"no headings", "just a mesh\n1 2 3\n", false, 0, 0},
        {"heading at the end", "ANIMATION UNITS LIST", false, 0, 0},
        {"count not a number", "ANIMATION UNITS LIST\nmany\nSHAPE UNITS LIST\n2\n", false, 0, 2},
        {"huge count", "ANIMATION UNITS LIST\n4000000000\nSHAPE UNITS LIST\n2\n", false, 0, 0},
        {"negative count", "ANIMATION UNITS LIST\n-3\nSHAPE UNITS LIST\n2\n", false, 0, 0},
        {"count over the limit", "ANIMATION UNITS LIST\n1025\nSHAPE UNITS LIST\n2\n", false, 0, 0},
        {"count at the limit", "ANIMATION UNITS LIST\n1024\nSHAPE UNITS LIST\n1024\n", true, 1024, 1024},
        {"binary junk", std::string("\0\xff\xfe\x01 ANIMATION UNITS LIST\n\xff", 27), false, 0, 0},
    };

    // Must stay in the namespace of WfmCase, where GoogleTest looks for it when a row fails.
    void PrintTo(const WfmCase& c, std::ostream* os)
    {
        *os << c.label;
    }

    // Adds a parameter to the existing fixture. TestWithParam would not fit here, because it
    // derives from ::testing::Test as KalethConfigurationTest does, and the class would then have
    // two such bases.
    class WfmCounts : public KalethConfigurationTest, public ::testing::WithParamInterface<WfmCase> {};
}

TEST_P(WfmCounts, ReadsTheDeclaredCounts)
{
    const WfmCase& c = GetParam();
    m_Folder.write("cfg/model.wfm", c.content);
    // No row expects -7, so an output that is not written fails the check: once the file is open,
    // both counts must be set, if only to 0.
    int au = -7, su = -7;
    ::testing::internal::CaptureStdout();
    // Some rows print a message. It is captured and dropped, as this test looks only at the result
    // and the counts.
    EXPECT_EQ(KalethConfiguration::getAuSuFromWfm("model.wfm", "cfg/", au, su), c.result);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(au, c.au);
    EXPECT_EQ(su, c.su);
}

INSTANTIATE_TEST_SUITE_P(KalethConfiguration, WfmCounts, ::testing::ValuesIn(kWfmCases), [](const auto& info) {
    // The labels must still differ after this replacement, since GoogleTest refuses duplicate
    // names. "both counts" becomes "both_counts".
    std::string name = info.param.label;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
});

// If the file cannot be opened, both outputs keep their old values, while an opened file without
// headings sets them to 0. Callers must therefore give the counts a value before the call.
TEST_F(KalethConfigurationTest, UnopenableModelLeavesCountsAndSaysWhere)
{
    int au = 3, su = 4;
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(KalethConfiguration::getAuSuFromWfm("none.wfm", "cfg/", au, su));
    const std::string out = ::testing::internal::GetCapturedStdout();
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test. The rest of the output is the working directory, which differs from machine to
    // machine.
    EXPECT_EQ(out.rfind("getAuSuFromWfm(): Error opening file none.wfm.\nWorking directory: ", 0), 0u) << out;
    EXPECT_EQ(au, 3);
    EXPECT_EQ(su, 4);
}

TEST_F(KalethConfigurationTest, CorruptModelCountsReadNoLists)
{
    // 99999999 is far above the accepted 1024, so both counts become 0 and no list is allocated,
    // even though the configuration gives two values for it.
    m_Folder.write("cfg/pose.wfm", "ANIMATION UNITS LIST\n99999999\nSHAPE UNITS LIST\n99999999\n");
    writeConfig("pose_fitting_model pose.wfm\npose_fitting_au_use 1 1\n");
    ::testing::internal::CaptureStdout();
    KalethConfiguration config("cfg/tracker.cfg");
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("out of range"), std::string::npos);
    EXPECT_EQ(config.poseAuCount, 0);
    EXPECT_EQ(config.pose_fitting_au_use, nullptr);
}

TEST_F(KalethConfigurationTest, InitAgainReleasesTheLists)
{
    writeModel("pose.wfm", 2, 2);
    writeConfig("pose_fitting_model pose.wfm\ncamera_focus 5\n");
    KalethConfiguration config("cfg/tracker.cfg");
    ASSERT_NE(config.pose_fitting_su_use, nullptr);
    // init leads to the same state as a null path: plain values at their defaults and the lists
    // null, including smoothing_factors, which a file read would have created.
    config.init();
    EXPECT_EQ(config.pose_fitting_su_use, nullptr);
    EXPECT_EQ(config.smoothing_factors, nullptr);
    EXPECT_EQ(config.camera_focus, 0.0f);
    // The lists are already gone at this point, so a second call must cope with null pointers and
    // must not release anything twice.
    config.init();
}
} // namespace KalethConfigurationTestsFile
