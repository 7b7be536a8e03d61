/*
 * Checks that the audio manager can be reached only while one exists, that its output switch takes
 * effect through UpdateOutputState, and that _CheckFMODError hands back the code it is given and
 * logs a line for a failure but none for 0.
 */
#include "Modules/Audio/Public/AudioErrorCheck.h"
#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/Tests/AudioTestSupport.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

namespace AudioManagerTestsFile
{
    using namespace audio_test;

    TEST(AudioManager, OnlyAManagerThatExistsIsAnswered)
    {
        EXPECT_EQ(GetAudioManagerPtr(), nullptr) << "this build registers none";
        {
            // The inner block bounds the manager's life, so the lookup after it must give null
            // again.
            ScopedAudioManager audio;
            EXPECT_EQ(GetAudioManagerPtr(), audio.Manager());
            EXPECT_EQ(&GetAudioManager(), audio.Manager());
            audio.Manager()->SetOutputEnabled(false);
            audio.Manager()->UpdateOutputState();
            EXPECT_FALSE(audio.System()->IsOutputRunning());
            audio.Manager()->SetOutputEnabled(true);
            audio.Manager()->UpdateOutputState();
            EXPECT_TRUE(audio.System()->IsOutputRunning());
        }
        EXPECT_EQ(GetAudioManagerPtr(), nullptr);
    }

    TEST(AudioManager, TheErrorCheckLogsFileLineCallAndTheKitsText)
    {
        ScopedLogCapture log;
        EXPECT_EQ(_CheckFMODError(FMOD::kErrInvalidFloat, "./Modules/Audio/Public/AudioSource", 12, "channel->setVolume(v)"),
                  FMOD::kErrInvalidFloat);
        EXPECT_TRUE(log.Contains("./Modules/Audio/Public/AudioSource(12) : Error executing channel->setVolume(v) "
                                 "(A parameter value is not a finite number.)"));
        // The capture collects lines, so it is emptied before the next call; otherwise text from
        // the last failure could satisfy the next check.
        log.Clear();
        _CheckFMODError(96, "f", 1, "c");
        EXPECT_TRUE(log.Contains("(Unknown error.)"));
        log.Clear();
        EXPECT_EQ(_CheckFMODError(0, "f", 1, "c"), 0);
        EXPECT_TRUE(log.GetLines().empty());
    }
}
