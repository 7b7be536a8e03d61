/*
 * Checks how player settings are stored, read, repaired and put into effect. A default record is
 * built by hand, byte by byte, and compared with what the transfer code writes; other tests patch
 * or splice those same bytes to get older or damaged records and read them back. Further tests
 * alter field names or versions in the stored layout to exercise the upgrade paths. Awakening a
 * settings object changes process-wide state, the stack-trace types and the active colour space,
 * so the fixture saves both before each test and restores them afterwards.
 */
#include "Runtime/2D/Common/Sprite.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/Tests/SettingsTestSupport.h"
#include "Runtime/Shaders/ActiveColorSpace.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace PlayerSettingsTestsFile
{

namespace player_settings_tests
{
    using settings_test_support::GetInt;
    using settings_test_support::Make;
    using settings_test_support::PutInt;
    using settings_test_support::Read;
    using settings_test_support::Write;

    // The stored record written by hand from the documented layout, not from
    // the transfer code: a layout wrong in both the writer and the reader
    // fails against it.
    class Bytes
    {
    public:
        // A flag takes a single byte. Flags in a row stay packed until A() is called, so leaving
        // out or adding an alignment moves every field behind it.
        Bytes& B(bool v) { m_Data.push_back(v ? 1 : 0); return *this; }
        Bytes& I(int32_t v) { return Raw(&v, 4); }
        Bytes& U(uint32_t v) { return Raw(&v, 4); }
        Bytes& F(float v) { return Raw(&v, 4); }
        // Pads with zero bytes up to the next multiple of four, counted from the start of the
        // record, and adds nothing when already there. After three flags it adds one byte, after
        // four none.
        Bytes& A() { while (m_Data.size() % 4 != 0) m_Data.push_back(0); return *this; }
        // A string is its length, its characters without a terminator, and padding: "1.0" takes 4
        // + 3 + 1 = 8 bytes, and an empty string only the four bytes of its length.
        Bytes& S(const char* text)
        {
            I(int32_t(std::strlen(text)));
            Raw(text, std::strlen(text));
            return A();
        }
        // A null reference: file ID 0, path ID 0.
        Bytes& P() { I(0); I(0); return I(0); }
        size_t Size() const { return m_Data.size(); }
        const std::vector<uint8_t>& Data() const { return m_Data; }

    private:
        // Copies the value as it lies in memory, so numbers appear in the byte order of the
        // machine that runs the test.
        Bytes& Raw(const void* data, size_t size)
        {
            const uint8_t* bytes = static_cast<const uint8_t*>(data);
            m_Data.insert(m_Data.end(), bytes, bytes + size);
            return *this;
        }
        std::vector<uint8_t> m_Data;
    };

    // The start of an older player-settings record: its version and the
    // splash background colour.
    struct OldSplashRecord
    {
        // The default is the last version whose stored default colour is still exchanged on
        // reading; the test sets others as well.
        int version = 12;
        ColorRGBAf color = PlayerSettingsSplashScreen::kEbonyClayBackgroundColor;
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            // The version goes out with the record, and the reader uses it to decide whether the
            // colour needs converting.
            transfer.SetVersion(version);
            transfer.Transfer(color, "m_SplashScreenBackgroundColor");
        }
        // The form uses the type name of the real class, as it stands for a record of that class
        // with fewer fields.
        static const char* GetTypeString() { return "PlayerSettings"; }
    };

    // The default bytes together with the places that tests patch, so they need not repeat offsets
    // that move when a field is added in front.
    struct DefaultsFixture
    {
        std::vector<uint8_t> bytes;
        // Offset of the m_MTRendering flag itself; its padding starts one byte later.
        size_t mtRenderingOffset = 0;
        // Offset of the table's entry count, with the entries right behind it.
        size_t stackTraceCountOffset = 0;
    };

    // Writes the fields in stored order, so the sequence of calls is the layout. A new field has
    // to be added at the same place here as in the transfer code, with the same alignment, or
    // every byte after it differs.
    DefaultsFixture DefaultRecord()
    {
        DefaultsFixture fixture;
        Bytes b;
        b.U(0).U(0).U(0).U(0);                      // productGUID
        // Three flags and one padding byte make a full word.
        b.B(false).B(false).B(false).A();           // Android profiler, touches, sustained performance
        b.I(4).I(2).B(false).A();                   // orientation auto-rotation, target device, on-demand resources
        b.I(60).A();                                // accelerometerFrequency
        b.S("").S("");                              // companyName, productName
        b.P().F(0).F(0);                            // defaultCursor, cursorHotspot
        // The channels are divided as floats just as a colour is held, because the comparison is
        // by bytes and a rounded decimal could differ in the last bit.
        b.F(35.0f / 255.0f).F(31.0f / 255.0f).F(32.0f / 255.0f).F(1.0f);  // splash background colour
        b.B(true).B(true).A();                      // show splash, show engine logo
        b.F(1.0f).I(1).I(1).I(0).A();               // overlay opacity, animation, logo style, draw mode
        b.F(1.0f).F(1.0f).F(1.0f).F(1.0f);          // zooms and background aspects
        b.F(0).F(0).F(1).F(1).F(0).F(0).F(1).F(1);  // landscape and portrait UVs
        b.I(0).A();                                 // no logos
        b.P().P().P();                              // splash backgrounds, VR splash
        b.P();                                      // holographic tracking-loss screen
        b.I(1024).I(768).I(960).I(600).I(0).I(0);   // screen sizes, stereo path, gamma
        // Taken before the flag is appended, so it points at the flag and not past it.
        fixture.mtRenderingOffset = b.Size();
        b.B(true).A();                              // m_MTRendering
        fixture.stackTraceCountOffset = b.Size();
        // The entry count 6 and six values of 1, 28 bytes in all. The test that replaces this
        // table skips exactly that many.
        b.I(6).I(1).I(1).I(1).I(1).I(1).I(1).A();   // stack-trace types
        b.I(-1).I(-1);                              // activity indicators
        // These flags run on over four lines without alignment: 2 + 5 + 3 + 3 = 13 bytes, then
        // three of padding at the end of the fourth. An A() in between would move the later ones.
        b.B(false).B(true);                         // custom background behaviour, HTTP downloads
        b.B(true).B(true).B(true).B(true).B(true);  // four autorotation flags, OS autorotation
        b.B(true).B(false).B(false);                // 32-bit buffer, preserve alpha, no depth/stencil
        b.B(true).B(true).B(false).A();             // Android fullscreen, safe area, swappy
        b.I(0).A();                                 // androidBlitType
        b.B(true).B(true).B(false).B(false).B(false).B(false).B(false).A();
        // One number and eight flags fill three words exactly, so the alignment here adds nothing.
        b.I(0).B(false).B(true).B(true).B(false).B(false).B(true).B(false).B(false).A();
        // 25 characters, so four bytes of length, the text and three of padding make 32.
        b.S("public.app-category.games");
        b.B(false).B(false).B(false).B(false).B(false).B(false).B(true).B(true).A();
        b.I(1).A();                                 // fullscreenMode
        // Here each flag is aligned on its own and takes a whole word, unlike the packed groups
        // above.
        b.U(0).B(false).A().B(false).A().B(false).A().B(false).A();
        b.I(0).I(0).I(3).I(0).I(1).B(false).A().B(false).A();
        b.U(0);                                     // xboxOnePresentImmediateThreshold
        b.I(1048576).I(16384).I(262144).I(33554432).I(16777216).I(16777216);
        b.I(0).I(0).A();                            // Stadia
        b.U(3).B(false).A();                        // Vulkan
        // Five flags take eight bytes with their padding.
        b.B(true).B(true).B(true).B(true).B(true).A();  // aspect ratios 4:3 5:4 16:10 16:9 Others
        b.S("1.0");                                 // bundleVersion
        b.I(0).A();                                 // preloadedAssets
        b.I(0).B(false).A();                        // metroInputSource, transparent swap chain
        b.B(true).B(true).B(true).A();              // holographic pause, Kinect reservation, 7th core
        // vrSettings: none, cardboard, daydream, hololens, lumin, oculus, 360 capture
        b.A();
        b.I(0).A().B(false).A();
        b.I(0).B(false).B(false).B(false).A().I(0).I(1).A();
        b.I(1).B(true).A();
        // An A() right after another adds nothing; the call marks a point where the layout aligns
        // again.
        b.I(0).I(2).B(false).A().U(524288).U(8388608).A().A();
        b.B(true).B(true).B(false).B(false).B(true).A().A();
        b.B(false).A();
        b.A();
        b.B(false).A().B(false).A().B(false).A();   // remoting, frame timing, HDR display
        b.I(0);                                     // D3DHDRBitDepth
        // An array is its count followed by its elements: one gamut, with the value 0.
        b.I(1).I(0).A();                            // colour gamuts
        b.I(0).I(0).I(1).F(2.1f).A();               // pixel density, scaling mode, Android aspect ratio
        b.S("");                                    // cloudProjectId
        b.I(0);                                     // framebufferDepthMemorylessMode
        b.S("").S("");                              // projectName, organizationId
        // Four flags fill the last word, so the record ends on a multiple of four without padding.
        b.B(false).B(false).B(false).B(false);      // cloud, new input backends, old input off, clamp blend shapes
        fixture.bytes = b.Data();
        return fixture;
    }

    // Puts the process-wide values the player settings set back as they
    // were before the test.
    class PlayerSettingsTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // Awakening a settings object overwrites the stack-trace type of these log types, so
            // all of them are saved, not just those a test looks at.
            for (int i = 0; i < LogType_NumLevels; ++i)
                m_StackTraceTypes[i] = GetStackTraceLogType(LogType(i));
            m_ColorSpace = GetActiveColorSpace();
        }
        // Runs after the test body has ended and its local settings objects are gone. An object
        // that published its colour space takes it back when destroyed, so restoring here comes
        // last and holds.
        void TearDown() override
        {
            for (int i = 0; i < LogType_NumLevels; ++i)
                SetStackTraceLogType(LogType(i), m_StackTraceTypes[i]);
            SetActiveColorSpace(m_ColorSpace);
        }

    private:
        StackTraceLogType m_StackTraceTypes[LogType_NumLevels];
        int m_ColorSpace = 0;
    };
}

using player_settings_tests::PlayerSettingsTest;

TEST_F(PlayerSettingsTest, AResetRecordIsWrittenExactlyAsTheHandWrittenDefaults)
{
    const std::vector<uint8_t> expected = player_settings_tests::DefaultRecord().bytes;
    auto settings = player_settings_tests::Make<PlayerSettings>();
    const std::vector<uint8_t> written = player_settings_tests::Write(*settings);
    // The sizes have to match first, because the loop below indexes both arrays by the expected
    // size.
    ASSERT_EQ(expected.size(), written.size());
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(int(expected[i]), int(written[i])) << "first difference at byte " << i;
}

TEST_F(PlayerSettingsTest, TheHandWrittenDefaultsReadIntoTheDefaultValues)
{
    // Starts as true, so the check passes only if Read really reports success.
    bool failed = true;
    auto settings = player_settings_tests::Read<PlayerSettings>(player_settings_tests::DefaultRecord().bytes, &failed);
    EXPECT_FALSE(failed);
    EXPECT_EQ(PlayerSettings::kAutoRotation, settings->defaultScreenOrientation);
    EXPECT_EQ(60, settings->accelerometerFrequency);
    EXPECT_EQ(1024, settings->defaultScreenWidth);
    EXPECT_EQ(768, settings->defaultScreenHeight);
    EXPECT_EQ(0, settings->GetColorSpace());
    // The six ones come from the stored table, after the count that precedes them.
    EXPECT_EQ(std::vector<int32_t>(6, 1), std::vector<int32_t>(settings->m_StackTraceTypes.begin(), settings->m_StackTraceTypes.end()));
    EXPECT_EQ(-1, settings->iosShowActivityIndicatorOnLoading);
    EXPECT_TRUE(settings->iosAllowHTTPDownload);
    EXPECT_TRUE(settings->allowedAutorotateToLandscapeLeft);
    EXPECT_TRUE(settings->submitAnalytics);
    EXPECT_EQ(3u, settings->vulkanNumSwapchainBuffers);
    EXPECT_STREQ("1.0", settings->bundleVersion.c_str());
    EXPECT_EQ(std::vector<int32_t>(1, 0), std::vector<int32_t>(settings->m_ColorGamuts.begin(), settings->m_ColorGamuts.end()));
    EXPECT_TRUE(settings->GetSplashScreen().GetShowZeltoSplashScreen());
    EXPECT_EQ(PlayerSettingsSplashScreen::kDefaultBackgroundColor, settings->GetSplashScreen().GetSplashScreenBackgroundColor());
    EXPECT_FALSE(settings->disableOldInputManagerSupport);
    // The old flag is read from the padding byte after m_MTRendering, which is zero in this
    // record.
    EXPECT_FALSE(settings->GetMobileMTRenderingBaked());
    // Every other field, read and written back, lands on the same bytes
    // (2.1 for the Android aspect ratio, 33554432 for the shader pools).
    EXPECT_EQ(player_settings_tests::DefaultRecord().bytes, player_settings_tests::Write(*settings));
}

TEST_F(PlayerSettingsTest, TheByteAfterMTRenderingIsReadAsTheOldFlagAndNeverWritten)
{
    player_settings_tests::DefaultsFixture fixture = player_settings_tests::DefaultRecord();
    // Sets the first of the three padding bytes after the flag, where the reader looks for the old
    // mobile flag.
    fixture.bytes[fixture.mtRenderingOffset + 1] = 1;
    auto settings = player_settings_tests::Read<PlayerSettings>(fixture.bytes);
    EXPECT_TRUE(settings->GetMobileMTRenderingBaked());
    // The flag's own byte was not touched, so the two values are read independently of each other.
    EXPECT_TRUE(settings->m_MTRendering);
    // Writing puts zero padding there again, so the output equals the untouched defaults: the old
    // flag is taken in but lost on the next save.
    EXPECT_EQ(player_settings_tests::DefaultRecord().bytes, player_settings_tests::Write(*settings));
}

TEST_F(PlayerSettingsTest, CheckConsistencyClampsTheDocumentedRanges)
{
    struct Case
    {
        int32_t colorSpace, density;
        uint32_t threshold, buffers;
        int32_t expectedColorSpace, expectedDensity;
        uint32_t expectedThreshold, expectedBuffers;
    };
    // The ranges are 0 to 1 for the colour space, 30 to 1000 for the density, at most 100 for the
    // threshold and 2 to 3 for the buffers. In the second row -3 becomes 0, 5000 becomes 1000, 101
    // becomes 100 and 7 becomes 3. Values on a limit, such as 30, 100 or 2, stay. The threshold is
    // unsigned, so 0xFFFFFFFF is a huge number cut to 100 and not a -1.
    const Case cases[] = {
        { 2, 0, 100, 0, 1, 30, 100, 2 },
        { -3, 5000, 101, 7, 0, 1000, 100, 3 },
        { 1, 30, 0, 2, 1, 30, 0, 2 },
        { 0, 999, 0xFFFFFFFFu, 3, 0, 999, 100, 3 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.colorSpace);
        auto settings = player_settings_tests::Make<PlayerSettings>();
        settings->m_ActiveColorSpace = c.colorSpace;
        settings->targetPixelDensity = c.density;
        settings->xboxOnePresentImmediateThreshold = c.threshold;
        settings->vulkanNumSwapchainBuffers = c.buffers;
        // Fields can be set directly to anything; the ranges hold only after this call.
        settings->CheckConsistency();
        EXPECT_EQ(c.expectedColorSpace, settings->m_ActiveColorSpace);
        EXPECT_EQ(c.expectedDensity, settings->targetPixelDensity);
        EXPECT_EQ(c.expectedThreshold, settings->xboxOnePresentImmediateThreshold);
        EXPECT_EQ(c.expectedBuffers, settings->vulkanNumSwapchainBuffers);
    }
}

TEST_F(PlayerSettingsTest, ADamagedStackTraceTableIsRepairedWithAWarningBeforeItIsApplied)
{
    // Files whose table holds 4, 8 or no entries (the rest of the record
    // follows the shorter or longer table).
    struct Case
    {
        std::vector<int32_t> stored;
        std::vector<int32_t> expected;
    };
    // A short table keeps its entries and is filled up with 1, a long one is cut after the sixth,
    // and an empty one becomes six ones. For the first row { 2, 0, 2, 0 } turns into { 2, 0, 2, 0,
    // 1, 1 }.
    const Case cases[] = {
        { { 2, 0, 2, 0 }, { 2, 0, 2, 0, 1, 1 } },
        { { 0, 2, 0, 2, 0, 2, 2, 2 }, { 0, 2, 0, 2, 0, 2 } },
        { {}, { 1, 1, 1, 1, 1, 1 } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.stored.size());
        const player_settings_tests::DefaultsFixture fixture = player_settings_tests::DefaultRecord();
        // Everything before the table is kept as it is; the damaged table and then the rest of the
        // record are appended to it.
        std::vector<uint8_t> bytes(fixture.bytes.begin(), fixture.bytes.begin() + ptrdiff_t(fixture.stackTraceCountOffset));
        // The stored count matches the entries that follow, so the record can be read without
        // error and only the number of entries is unexpected.
        const int32_t count = int32_t(c.stored.size());
        bytes.insert(bytes.end(), reinterpret_cast<const uint8_t*>(&count), reinterpret_cast<const uint8_t*>(&count) + 4);
        for (int32_t value : c.stored)
            bytes.insert(bytes.end(), reinterpret_cast<const uint8_t*>(&value), reinterpret_cast<const uint8_t*>(&value) + 4);
        // Skips the 28 bytes of the old table, its count and six entries. Whatever its length, the
        // new table is a multiple of four bytes, so the alignment of the later fields still holds.
        bytes.insert(bytes.end(), fixture.bytes.begin() + ptrdiff_t(fixture.stackTraceCountOffset + 28), fixture.bytes.end());
        bool failed = true;
        auto settings = player_settings_tests::Read<PlayerSettings>(bytes, &failed);
        // Reading accepts the odd table; the repair happens only on awakening.
        ASSERT_FALSE(failed);
        ScopedLogCapture log;
        settings->AwakeFromLoad(kPersistentManagerAwakeFromLoadMode);
        EXPECT_TRUE(log.Contains("stack-trace table did not hold 6 entries"));
        EXPECT_EQ(c.expected, std::vector<int32_t>(settings->m_StackTraceTypes.begin(), settings->m_StackTraceTypes.end()));
        // The process-wide types have to equal the repaired table. Applying the stored one as it
        // was would lack entries in the first and last case.
        for (int logType = 0; logType < 6; ++logType)
            EXPECT_EQ(c.expected[size_t(logType)], int(GetStackTraceLogType(LogType(logType)))) << logType;
    }
}

TEST_F(PlayerSettingsTest, AwakeningAWellFormedRecordWarnsOfNothingAndPublishesTheColorSpace)
{
    auto settings = player_settings_tests::Make<PlayerSettings>();
    // Differs from the default 0, so the check on the published value cannot be met by an
    // untouched default.
    settings->m_ActiveColorSpace = PlayerSettings::kLinearColorSpace;
    settings->m_StackTraceTypes[size_t(LogType_Warning)] = kStackTraceLogTypeFull;
    ScopedLogCapture log;
    settings->AwakeFromLoad(kPersistentManagerAwakeFromLoadMode);
    // A table with six entries must pass without the repair warning, so nothing at all may be
    // logged.
    EXPECT_TRUE(log.GetLines().empty());
    EXPECT_EQ(1, GetActiveColorSpace());
    EXPECT_EQ(kStackTraceLogTypeFull, GetStackTraceLogType(LogType_Warning));
    // Settings that never published leave the colour space alone when they
    // go; the publisher takes it back.
    player_settings_tests::Make<PlayerSettings>().reset();
    EXPECT_EQ(1, GetActiveColorSpace());
    // Destroys the publisher now and not at the end of the scope, so the check below sees the
    // colour space after it has been given up.
    settings.reset();
    EXPECT_EQ(kUninitializedColorSpace, GetActiveColorSpace());
}

TEST_F(PlayerSettingsTest, AutoRotationFlagsAreIndexedByOrientationAndOthersAreRefused)
{
    auto settings = player_settings_tests::Make<PlayerSettings>();
    // True and false alternate, so an index that is off by one gives the wrong answer. The
    // expected order is portrait, upside down, landscape right, landscape left for 0 to 3.
    settings->allowedAutorotateToPortrait = true;
    settings->allowedAutorotateToPortraitUpsideDown = false;
    settings->allowedAutorotateToLandscapeRight = true;
    settings->allowedAutorotateToLandscapeLeft = false;
    EXPECT_TRUE(settings->GetAutoRotationAllowed(0));
    EXPECT_FALSE(settings->GetAutoRotationAllowed(1));
    EXPECT_TRUE(settings->GetAutoRotationAllowed(2));
    EXPECT_FALSE(settings->GetAutoRotationAllowed(3));
    // 4 is the stored value of kAutoRotation, which names no single orientation, and -1 lies below
    // the range. Both get false and a message.
    for (int32_t outside : { 4, -1 })
    {
        // A new capture in each round, so the message of the first value cannot satisfy the check
        // for the second.
        ScopedLogCapture log;
        EXPECT_FALSE(settings->GetAutoRotationAllowed(outside));
        EXPECT_TRUE(log.Contains("orientation out of range"));
    }
}

TEST_F(PlayerSettingsTest, OldFieldNamesFillTheirCurrentFields)
{
    // Other tests may have replaced the process-wide table of former names
    // since class initialisation; the class's entries are put back (a
    // repeated registration is kept once).
    PlayerSettings::InitializeClass();
    // Both values differ from the defaults true and "1.0". If a renamed field were not matched,
    // the default would remain and the checks would fail.
    auto source = player_settings_tests::Make<PlayerSettings>();
    source->submitAnalytics = false;
    source->bundleVersion = "2.5";
    // Each entry stores a current field under a former name, here submitAnalytics as
    // enableHWStatistics. The reader has to find it through the table of former names.
    auto read = settings_test_support::SafeReadAltered(*source, { "PlayerSettings:rename:submitAnalytics=enableHWStatistics",
                                                                 "PlayerSettings:rename:bundleVersion=iPhoneBundleVersion" });
    EXPECT_FALSE(read->submitAnalytics);
    EXPECT_STREQ("2.5", read->bundleVersion.c_str());
    // A field the stored layout lacks keeps its value from before the read.
    auto dropped = settings_test_support::SafeReadAltered(*source, { "PlayerSettings:drop:defaultScreenWidth" });
    // 1024 is the default of the newly made object, while the version string still comes from the
    // stored record, so one absent field does not disturb the others.
    EXPECT_EQ(1024, dropped->defaultScreenWidth);
    EXPECT_STREQ("2.5", dropped->bundleVersion.c_str());
}

// Each value set here is the opposite of, or different from, its default, so an object that was
// read without taking in the record would not pass.
TEST_F(PlayerSettingsTest, TheWritersValuesReadBack)
{
    auto settings = player_settings_tests::Make<PlayerSettings>();
    settings->GetSplashScreen().SetShowZeltoSplashScreen(false);
    settings->defaultScreenOrientation = PlayerSettings::kPortrait;
    settings->disableOldInputManagerSupport = true;
    auto read = player_settings_tests::Read<PlayerSettings>(player_settings_tests::Write(*settings));
    EXPECT_FALSE(read->GetSplashScreen().GetShowZeltoSplashScreen());
    EXPECT_EQ(PlayerSettings::kPortrait, read->defaultScreenOrientation);
    EXPECT_TRUE(read->disableOldInputManagerSupport);
}

TEST_F(PlayerSettingsTest, OldRecordsTradeTheirDefaultSplashColourForTodaysOne)
{
    struct Case
    {
        int version;
        ColorRGBAf stored, expected;
    };
    const ColorRGBAf ebony = PlayerSettingsSplashScreen::kEbonyClayBackgroundColor;
    const ColorRGBAf today = PlayerSettingsSplashScreen::kDefaultBackgroundColor;
    const ColorRGBAf custom(0.5f, 0.25f, 0.125f, 1.0f);
    // Only a record of version 12 or older that holds exactly the old default is changed. Version
    // 13 with the same colour keeps it, as there it counts as chosen, and a custom colour is kept
    // in version 12 too.
    const Case cases[] = { { 12, ebony, today }, { 5, ebony, today }, { 13, ebony, ebony }, { 12, custom, custom } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.version);
        player_settings_tests::OldSplashRecord form;
        form.version = c.version;
        form.color = c.stored;
        // The form stores only the version and the colour, and its fields are matched by name to
        // those of the full settings object.
        auto read = settings_test_support::SafeReadForm<PlayerSettings>(form);
        EXPECT_EQ(c.expected, read->GetSplashScreen().GetSplashScreenBackgroundColor());
    }
}
} // namespace PlayerSettingsTestsFile
