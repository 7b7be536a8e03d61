/*
 * Checks how FileIO finds a key in a settings text, converts what follows it, and loads such a
 * text from the data bundle. The lookup tests work on strings in memory and cover single floats,
 * unsigned values, words and lists. The file tests first write into a temporary folder and then
 * read the content back. Outputs usually start with a sentinel, so that a value written by the
 * call can be told from one left alone. The file fixture replaces the bundle path held by
 * Utilities, so its set-up and tear-down must stay paired.
 */
#include "FaceCore/Model/Tests/TempFolder.h"
#include "FaceCore/Base/FileIO.h"
#include "FaceCore/Base/Utilities.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>

// Its own namespace: test files share translation units in unity builds.
namespace FileIOTestsFile
{

using KalethSDK::FileIO;
using KalethSDK::Testing::TempFolder;

namespace
{
    // One row of the float table. In a row with found set to false, value must be 42, the sentinel
    // that the test body loads before the call.
    struct FloatCase
    {
        const char* label;
        std::string text;
        const char* key;
        bool found;
        float value;
    };

    // Found true with value 0 marks a key that was located but has no usable number after it: the
    // output is overwritten with 0, whereas a missing key leaves it at 42. In "recovery_timeout =
    // 5" the reading stops at the equals sign, so the result is 0 and not 5.
    const FloatCase kFloatCases[] = {
        {"min then max", "min_face_scale 0.3\nmax_face_scale 0.8\n", "max_face_scale", true, 0.8f},
        {"max then min", "max_face_scale 0.8\nmin_face_scale 0.3\n", "min_face_scale", true, 0.3f},
        {"first occurrence wins", "camera_focus 2\ncamera_focus 9\n", "camera_focus", true, 2.0f},
        // The key is found inside a longer word; the value after it is read.
        {"key inside longer word", "min_face_scale 0.3\nscale 0.9\n", "scale", true, 0.3f},
        // The key is a prefix of a longer word met first: what follows the
        // key there is no number, so 0 is read.
        {"key as prefix of a word", "max_face_scale_limit 7\nmax_face_scale 0.8\n", "max_face_scale", true, 0.0f},
        {"key inside a comment", "# camera_focus 4 is typical\ncamera_focus 6\n", "camera_focus", true, 4.0f},
        {"equals sign", "recovery_timeout = 5\n", "recovery_timeout", true, 0.0f},
        {"values after any white space", "camera_focus\n\t \r\n  -1.5e1\n", "camera_focus", true, -15.0f},
        {"plus sign and trailing text", "camera_focus +2.5mm\n", "camera_focus", true, 2.5f},
        {"key at end of text", "x 1 camera_focus", "camera_focus", true, 0.0f},
        {"missing key", "camera_focus 3\n", "min_face_scale", false, 42.0f},
        {"empty key reads from the start", "  7.25 rest", "", true, 7.25f},
        {"empty text", "", "camera_focus", false, 42.0f},
        {"exponent without digits", "camera_focus 3e\n", "camera_focus", true, 3.0f},
        {"out of range", "camera_focus 1e99\n", "camera_focus", true, 0.0f},
    };

    // GoogleTest finds this overload through the namespace of FloatCase, so the two must stay
    // together. Without it a failing row would be printed as raw bytes.
    void PrintTo(const FloatCase& c, std::ostream* os)
    {
        *os << c.label;
    }

    class FloatLookup : public ::testing::TestWithParam<FloatCase> {};

    // GoogleTest accepts only letters, digits and underscores in a parameter name, and names must
    // be unique. "min then max" becomes "min_then_max"; two labels that differ only in punctuation
    // would collide.
    std::string TestName(const char* label)
    {
        std::string name = label;
        // The cast is needed because isalnum is undefined for negative values other than EOF, and
        // char may be signed.
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    }
}

TEST_P(FloatLookup, FindsTheKeyAndReadsTheValue)
{
    const FloatCase& c = GetParam();
    float value = 42.0f;
    EXPECT_EQ(FileIO::read_setting(c.text, c.key, value), c.found);
    // Exact comparison works because both sides are rounded to float: the text "0.8" has to give
    // the same float as the literal 0.8f.
    EXPECT_EQ(value, c.value);
}

// The label replaces the default row index in the test name, so a single row can be selected by a
// filter that ends in, say, "missing_key".
INSTANTIATE_TEST_SUITE_P(FileIO, FloatLookup, ::testing::ValuesIn(kFloatCases),
                         [](const auto& info) { return TestName(info.param.label); });

// Numbers are read as decimal: "0x2" stops at the x and gives 0. "-1" wraps to 0xFFFFFFFF, and
// 99999999999, too large for 32 bits, ends at that same maximum. The 77 survives only where the
// key is absent.
TEST(FileIOLookup, UnsignedValues)
{
    const struct
    {
        const char* text;
        bool found;
        unsigned int value;
    } cases[] = {
        {"process_eyes 1", true, 1u},
        {"process_eyes 0x2", true, 0u},
        {"process_eyes -1", true, 0xFFFFFFFFu},
        {"process_eyes 99999999999", true, 0xFFFFFFFFu},
        {"process_eyes two", true, 0u},
        {"process_eyes", true, 0u},
        {"refine_ears 1", false, 77u},
    };
    for (const auto& c : cases)
    {
        unsigned int value = 77u;
        EXPECT_EQ(FileIO::read_setting(c.text, "process_eyes", value), c.found) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

// A word runs up to the next white space and nothing is skipped as punctuation, so in
// "vfd_data_path = x" the equals sign itself is the word.
TEST(FileIOLookup, Words)
{
    std::string word = "old";
    EXPECT_TRUE(FileIO::read_setting("vfd_data_path = x", "vfd_data_path", word));
    EXPECT_EQ(word, "=");
    EXPECT_TRUE(FileIO::read_setting("vfd_data_path\n  models/ff/\tnext", "vfd_data_path", word));
    EXPECT_EQ(word, "models/ff/");
    // With only white space after the key the call still reports success but leaves the string
    // alone. Numbers behave differently: they are set to 0 in that case.
    word = "old";
    EXPECT_TRUE(FileIO::read_setting("vfd_data_path   \n", "vfd_data_path", word));
    EXPECT_EQ(word, "old");
    EXPECT_FALSE(FileIO::read_setting("pr_data_path x", "vfd_data_path", word));
    EXPECT_EQ(word, "old");
    // Bytes outside ASCII are part of the word.
    EXPECT_TRUE(FileIO::read_setting("au_names \xc3\xa9t\xc3\xa9\xff end", "au_names", word));
    EXPECT_EQ(word, "\xc3\xa9t\xc3\xa9\xff");
}

// Five numbers meet eight rows. Rows 0 to 4 are filled, the failed sixth read puts 0 into row 5
// and ends the list, and rows 6 and 7 keep the -1. The result is still true, because it tells
// whether the key was found and not whether the list was complete.
TEST(FileIOLookup, ShortFloatListZeroesOneRowAndKeepsTheRest)
{
    CvMat* list = cvCreateMat(8, 1, CV_32FC1);
    cvSet(list, cvScalarAll(-1.0));
    EXPECT_TRUE(FileIO::read_settings_list_f32("smoothing_factors 1 2 3 4 5", "smoothing_factors", list));
    const float expected[8] = {1, 2, 3, 4, 5, 0, -1, -1};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(CV_MAT_ELEM(*list, float, i, 0), expected[i]) << i;

    // A bad number in the middle stops the list the same way.
    cvSet(list, cvScalarAll(-1.0));
    EXPECT_TRUE(FileIO::read_settings_list_f32("smoothing_factors 1 x 3", "smoothing_factors", list));
    EXPECT_EQ(CV_MAT_ELEM(*list, float, 0, 0), 1.0f);
    EXPECT_EQ(CV_MAT_ELEM(*list, float, 1, 0), 0.0f);
    EXPECT_EQ(CV_MAT_ELEM(*list, float, 2, 0), -1.0f);

    // The refill wipes the values of the previous call, so the -1 in row 0 proves that a missing
    // key does not touch the matrix.
    cvSet(list, cvScalarAll(-1.0));
    EXPECT_FALSE(FileIO::read_settings_list_f32("other 1 2", "smoothing_factors", list));
    EXPECT_EQ(CV_MAT_ELEM(*list, float, 0, 0), -1.0f);
    cvReleaseMat(&list);
}

TEST(FileIOLookup, IntListsAndWordLists)
{
    // The row count of the matrix limits the reading: four rows take 1 0 1 1 and the trailing 5 is
    // ignored. Line breaks and tabs separate items just as blanks do.
    CvMat* use = cvCreateMat(4, 1, CV_32SC1);
    cvSet(use, cvScalarAll(9));
    EXPECT_TRUE(FileIO::read_settings_list_iu32("au_use 1 0\n1\t1 5", "au_use", use));
    const int expected[4] = {1, 0, 1, 1};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(CV_MAT_ELEM(*use, int, i, 0), expected[i]) << i;

    // Two words meet three slots. The third slot keeps "c"; a short word list does not clear the
    // next entry, while a short number list sets it to 0.
    std::string names[3] = {"a", "b", "c"};
    EXPECT_TRUE(FileIO::read_settings_list_string("au_names jaw_drop lip_stretch", "au_names", 3, names));
    EXPECT_EQ(names[0], "jaw_drop");
    EXPECT_EQ(names[1], "lip_stretch");
    EXPECT_EQ(names[2], "c");
    cvReleaseMat(&use);
}

TEST(FileIOLookup, RejectsMissingOrMistypedOutputs)
{
    CvMat* floats = cvCreateMat(2, 1, CV_32FC1);
    CvMat* ints = cvCreateMat(2, 1, CV_32SC1);
    const std::string text = "k 1 2";
    // The key is present in the text, so these refusals come from the output alone: a null matrix,
    // or one whose element type does not fit the function.
    EXPECT_FALSE(FileIO::read_settings_list_f32(text, "k", nullptr));
    EXPECT_FALSE(FileIO::read_settings_list_iu32(text, "k", nullptr));
    EXPECT_FALSE(FileIO::read_settings_list_f32(text, "k", ints));
    EXPECT_FALSE(FileIO::read_settings_list_iu32(text, "k", floats));
    EXPECT_FALSE(FileIO::read_settings_list_string(text, "k", 2, nullptr));
    // With a count of zero or less there is nothing to store, so a null array is accepted and the
    // call succeeds.
    EXPECT_TRUE(FileIO::read_settings_list_string(text, "k", 0, nullptr));
    EXPECT_TRUE(FileIO::read_settings_list_string(text, "k", -5, nullptr));
    cvReleaseMat(&floats);
    cvReleaseMat(&ints);
}

namespace
{
    // Points the data bundle at a temporary folder for one test.
    class FileIOFile : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // The old path has to be saved before it is replaced, or TearDown would restore the
            // temporary folder.
            m_PreviousBundle = Utilities::dataBundle();
            Utilities::setDataBundle(m_Folder.path());
        }
        // GoogleTest runs this even after a failed ASSERT in the test body, so later tests do not
        // inherit the path of a folder that belonged to this one.
        void TearDown() override { Utilities::setDataBundle(m_PreviousBundle); }

        TempFolder m_Folder;

    private:
        std::string m_PreviousBundle;
    };
}

TEST_F(FileIOFile, ReadsTheWholeFileFromTheDataBundle)
{
    m_Folder.write("cfg/tracker.cfg", "camera_focus 3\n");
    const std::string text = FileIO::read_file("tracker.cfg", "cfg/");
    EXPECT_EQ(text, "camera_focus 3\n");
}

// A failed read is visible to the caller only as empty text. Lookups in that text find no key, so
// settings keep whatever value they had.
TEST_F(FileIOFile, MissingFileGivesEmptyTextAndAMessage)
{
    ::testing::internal::CaptureStdout();
    const std::string text = FileIO::read_file("missing.cfg", "cfg/");
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(out, "Error opening file " + m_Folder.path() + "/cfg/missing.cfg.\n");
    float value = 1.0f;
    EXPECT_FALSE(FileIO::read_setting(text, "camera_focus", value));
}

// A byte 0xFF stored in a signed char equals EOF, and a zero byte ends a C string. The key stands
// behind both, so it is found only if neither is taken for the end of the text.
TEST_F(FileIOFile, ByteFFAndZeroBytesDoNotEndTheText)
{
    static const char kContent[] = "a 1\n\xff\xfe junk \0 more\ncamera_focus 5\n";
    // The length is passed explicitly because the content holds a zero byte; the subtraction drops
    // the terminator of the literal.
    m_Folder.write("t.cfg", std::string(kContent, sizeof(kContent) - 1));
    const std::string text = FileIO::read_file("t.cfg", "");
    float value = 0.0f;
    EXPECT_TRUE(FileIO::read_setting(text, "camera_focus", value));
    EXPECT_EQ(value, 5.0f);
}

TEST_F(FileIOFile, LongFilesAreReadWhole)
{
    // Well past the size a fixed buffer would have held.
    std::string content(100000, ' ');
    content += "\nrecovery_timeout 250\n";
    m_Folder.write("long.cfg", content);
    // A null folder argument works like an empty one: the file is looked up directly in the
    // bundle.
    const std::string text = FileIO::read_file("long.cfg", nullptr);
    ASSERT_EQ(text.size(), content.size());
    float value = 0.0f;
    EXPECT_TRUE(FileIO::read_setting(text, "recovery_timeout", value));
    EXPECT_EQ(value, 250.0f);
}

TEST_F(FileIOFile, OversizeFileIsRefusedLoudly)
{
    // One byte above the limit is the smallest size that is refused. The text comes back empty and
    // not cut off, so no partly read settings are used.
    m_Folder.write("huge.cfg", std::string(FileIO::kMaxFileSize + 1, 'x'));
    ::testing::internal::CaptureStdout();
    const std::string text = FileIO::read_file("huge.cfg", "");
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(text.empty());
    EXPECT_NE(out.find("larger than"), std::string::npos);
}

TEST_F(FileIOFile, FolderInsteadOfFileIsAnError)
{
    // Writing a file below "dir" is what creates the folder. Some platforms let a folder be opened
    // for reading and fail only at the read, so checking the open call alone would not be enough.
    m_Folder.write("dir/inner", "x");
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(FileIO::read_file("dir", "").empty());
    EXPECT_FALSE(::testing::internal::GetCapturedStdout().empty());
}
} // namespace FileIOTestsFile
