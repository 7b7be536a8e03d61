/*
 * Drives the host's mute and output-route entries twice, first with no AudioManager in the process
 * and then with one built on a local FMOD system, to check that both entries tolerate a missing
 * manager and that a route change takes effect through a live one.
 */
#include "Modules/Audio/Public/AudioManager.h"
#include "PlatformDependent/iPhonePlayer/HostGraphicsInterface.h"
#include "Platform/AudioKit/System.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

namespace HostAudioNotificationsTestsFile
{
    TEST(HostAudioNotifications, WithoutAnAudioManagerMuteAndRouteChangesDoNothing)
    {
        ASSERT_EQ(GetAudioManagerPtr(), nullptr) << "this build registers none";
        ScopedLogCapture log;
        ZeltoUpdateMuteState(1);
        ZeltoUpdateMuteState(0);
        ZeltoUpdateAudioOutputState();
        EXPECT_TRUE(log.GetLines().empty());
    }

    TEST(HostAudioNotifications, ARouteChangeReachesTheManagerWhenThereIsOne)
    {
        FMOD::System* system = nullptr;
        FMOD::CreateSystem(&system);
        system->init(4);
        {
            AudioManager manager(system);
            manager.SetOutputEnabled(false);
            ZeltoUpdateAudioOutputState();
            EXPECT_FALSE(system->IsOutputRunning());
            manager.SetOutputEnabled(true);
            ZeltoUpdateAudioOutputState();
            EXPECT_TRUE(system->IsOutputRunning());
            ScopedLogCapture log;
            ZeltoUpdateMuteState(1);  // no audio script module is loaded: nobody to tell
            EXPECT_TRUE(log.GetLines().empty());
        }
        // The manager's scope has closed, so its pointer must be gone before the system it was
        // built on is released.
        EXPECT_EQ(GetAudioManagerPtr(), nullptr);
        system->release();
    }
}
