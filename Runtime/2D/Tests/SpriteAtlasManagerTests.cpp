// The atlas manager with fake atlases and a fake script side: requests once
// per tag, no listener, exceptions, registration binding waiting sprites,
// several matching atlases, dead atlases cleaned up the frame after.
#include "Runtime/2D/SpriteAtlas/SpriteAtlasManager.h"

#include "Runtime/2D/SpriteAtlas/SpriteAtlas.h"
#include "Runtime/2D/Tests/SpriteTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace SpriteAtlasManagerTestsFile
{

namespace
{
    // Script side under the test's control: it logs each tag asked for and each atlas announced,
    // in call order.
    class FakeScript : public SpriteAtlasScriptHooks
    {
    public:
        bool RequestAtlas(const core::string& tag, core::string& exception) override
        {
            requested.push_back(tag.c_str());
            // Setting the exception does not end the call: onRequest still runs and the result
            // still comes from listening, so an exception can arrive together with true.
            if (throwOn == tag.c_str())
                exception.assign("boom");
            // Runs while the manager is inside its request pass, so a callback that registers an
            // atlas enters the manager a second time.
            if (onRequest)
                onRequest(tag);
            return listening;
        }
        void PostRegisteredAtlas(SpriteAtlas& atlas, core::string&) override { registered.push_back(atlas.GetTag().c_str()); }

        bool listening = true;
        std::string throwOn;
        std::function<void(const core::string&)> onRequest;
        std::vector<std::string> requested;
        std::vector<std::string> registered;
    };

    class UserProbe : public SpriteUser
    {
    public:
        void OnSpriteCleanup(Sprite&) override { ++cleanups; }
        void OnSpriteAtlasBound(Sprite&) override { ++bound; }
        int cleanups = 0;
        int bound = 0;
    };

    // Fixture in which the manager talks to m_Script through a plain pointer set in SetUp. Both
    // are members, so each test starts with no atlases, no waiting sprites and an empty log.
    class AtlasTest : public SpriteTest
    {
    protected:
        void SetUp() override
        {
            SpriteTest::SetUp();
            m_Manager.SetScriptHooks(&m_Script);
        }
        // Writes the tags straight into the sprite in the order given, which lets tests tell tag
        // order from the sorted order of the requests.
        Sprite* TaggedSprite(std::initializer_list<const char*> tags)
        {
            Sprite* sprite = NewSprite();
            for (const char* t : tags)
                sprite->m_AtlasTags.push_back(core::string(t, kMemSprites));
            return sprite;
        }
        SpriteAtlas* NewAtlas(const char* tag)
        {
            SpriteAtlas* atlas = Object::Produce<SpriteAtlas>();
            atlas->SetTag(tag);
            // The fixture's list holds atlases made here. The tests about dead objects call
            // Object::Produce themselves, so what they destroy is not left in that list.
            m_Objects.push_back(atlas);
            return atlas;
        }

        SpriteAtlasManager m_Manager;
        FakeScript m_Script;
    };
}

TEST_F(AtlasTest, SpriteWithoutTagsNeverAsks)
{
    Sprite* sprite = NewSprite();
    EXPECT_EQ(nullptr, m_Manager.GetAtlas(*sprite));
    EXPECT_FALSE(m_Manager.HasPendingRequests());
    m_Manager.Update();
    EXPECT_TRUE(m_Script.requested.empty());
}

TEST_F(AtlasTest, TwoSpritesOneTagOneRequestThenRegistrationBinds)
{
    Sprite* a = TaggedSprite({"eyes"});
    Sprite* b = TaggedSprite({"eyes"});
    UserProbe probe;
    b->AddUser(probe);
    // A failed lookup is more than a query: it records the sprite under its tag and makes a
    // request due, which Update then sends.
    EXPECT_EQ(nullptr, m_Manager.GetAtlas(*a));
    EXPECT_EQ(nullptr, m_Manager.GetAtlas(*b));
    EXPECT_EQ(2u, m_Manager.GetRequestingSpriteCount(core::string("eyes")));
    m_Manager.Update();
    EXPECT_EQ(std::vector<std::string>{"eyes"}, m_Script.requested);
    EXPECT_FALSE(m_Manager.HasPendingRequests());
    EXPECT_TRUE(m_Manager.GetPendingTags().empty());

    SpriteAtlas* atlas = NewAtlas("eyes");
    SpriteAtlasData entry;
    entry.textureRect = Rectf(8, 8, 16, 16);
    entry.settingsRaw = 0x4;
    // The entry has to be in the atlas before Register, because binding is what carries the
    // rectangle and settings over to the sprite. It is stored under b's own key.
    atlas->SetRenderData(b->GetRenderDataKey(), entry);
    b->GetRenderData().CalculateUVsIfNeeded(true, b->m_Pivot, b->m_Rect); // no texture: flags stay
    m_Manager.Register(atlas);
    EXPECT_EQ(atlas, static_cast<SpriteAtlas*>(a->m_SpriteAtlas));
    EXPECT_EQ(atlas, static_cast<SpriteAtlas*>(b->m_SpriteAtlas));
    EXPECT_EQ(Rectf(8, 8, 16, 16), b->GetRenderData().textureRect);
    EXPECT_EQ(0x4u, b->GetRenderData().settingsRaw);
    EXPECT_TRUE(b->GetRenderData().NeedsUVUpdate());
    EXPECT_EQ(1, probe.bound);
    EXPECT_EQ(std::vector<std::string>{"eyes"}, m_Script.registered);
    // Waiting sprites stay recorded; the same atlas again keeps one entry.
    m_Manager.Register(atlas);
    // Atlases are kept as a set of instance IDs per tag, so registering twice leaves one. The
    // waiting sprites are bound again all the same, which brings the probe's count to 2.
    EXPECT_EQ(1u, m_Manager.GetAtlasCount(core::string("eyes")));
    EXPECT_EQ(2, probe.bound);
}

TEST_F(AtlasTest, NoListenerWarnsAndKeepsTags)
{
    m_Script.listening = false;
    Sprite* sprite = TaggedSprite({"lips", "brows"});
    m_Manager.GetAtlas(*sprite);
    ScopedLogCapture log;
    m_Manager.Update();
    EXPECT_TRUE(log.Contains("SpriteAtlasManager.atlasRequested wasn't listened to while brows requested."));
    EXPECT_EQ(std::vector<std::string>{"brows"}, m_Script.requested); // sorted, stops at the first
    EXPECT_EQ(2u, m_Manager.GetPendingTags().size());
    // The flag is cleared although both tags stay pending. That keeps the next Update from asking,
    // and warning, again each frame.
    EXPECT_FALSE(m_Manager.HasPendingRequests());
    m_Manager.Update(); // nothing due until a new tag arrives
    EXPECT_EQ(1u, m_Script.requested.size());
}

TEST_F(AtlasTest, ExceptionIsLoggedAndStopsThePass)
{
    m_Script.throwOn = "a";
    // Requests go out in sorted order, so a comes before b. The exception on a ends the pass and b
    // is not asked for, yet the pending list is empty afterwards.
    Sprite* sprite = TaggedSprite({"b", "a"});
    m_Manager.GetAtlas(*sprite);
    ScopedLogCapture log;
    m_Manager.Update();
    EXPECT_TRUE(log.Contains("Sprite Atlas : Exception triggering SpriteAtlasManager.atlasRequested callback."));
    EXPECT_EQ(std::vector<std::string>{"a"}, m_Script.requested);
    EXPECT_TRUE(m_Manager.GetPendingTags().empty()); // the call still returned true
    EXPECT_FALSE(m_Manager.HasPendingRequests());
}

TEST_F(AtlasTest, ListenerRegisteringDuringRequestBindsAtOnce)
{
    Sprite* sprite = TaggedSprite({"cheeks"});
    SpriteAtlas* atlas = NewAtlas("cheeks");
    // The atlas arrives from within Update, so the sprite is bound before Update returns and no
    // second frame is needed.
    m_Script.onRequest = [&](const core::string&) { m_Manager.Register(atlas); };
    m_Manager.GetAtlas(*sprite);
    m_Manager.Update();
    EXPECT_EQ(atlas, static_cast<SpriteAtlas*>(sprite->m_SpriteAtlas));
    EXPECT_TRUE(m_Manager.GetPendingTags().empty());
}

TEST_F(AtlasTest, SeveralAtlasesLowestInstanceIDWins)
{
    SpriteAtlas* first = NewAtlas("t1");
    SpriteAtlas* second = NewAtlas("t2");
    // Registration order and the sprite's tag order both put second first, so neither can be
    // mistaken for the rule that picks the lowest ID.
    m_Manager.Register(second);
    m_Manager.Register(first);
    Sprite* sprite = TaggedSprite({"t2", "t1"});
    sprite->SetName("nose");
    ScopedLogCapture log;
    // Worked out from the real IDs, since creation order need not be ascending ID order.
    SpriteAtlas* low = first->GetInstanceID() < second->GetInstanceID() ? first : second;
    SpriteAtlas* high = low == first ? second : first;
    EXPECT_EQ(low, m_Manager.GetAtlas(*sprite));
    // Tags are listed by ascending instance ID, each followed by a comma, hence the comma before
    // the bracket: with t1 lower the text reads (t1,t2,).
    const std::string expected = std::string("Sprite nose matches more than one atlases (") + low->GetTag().c_str() + "," + high->GetTag().c_str() +
                                 ",). Default to first atlas.";
    EXPECT_TRUE(log.Contains(expected.c_str()));
}

TEST_F(AtlasTest, DeadAtlasRemovedTheFrameAfterALookupMetIt)
{
    SpriteAtlas* atlas = Object::Produce<SpriteAtlas>();
    atlas->SetTag("gone");
    m_Manager.Register(atlas);
    EXPECT_EQ(1u, m_Manager.GetAtlasCount(core::string("gone")));
    // The manager holds an instance ID, not the object, so its entry outlives the atlas. The next
    // lookup finds that the ID leads nowhere, returns null and sets the invalid flag; the entry
    // itself goes in Update.
    DestroySingleObject(atlas);
    Sprite* sprite = TaggedSprite({"gone"});
    EXPECT_EQ(nullptr, m_Manager.GetAtlas(*sprite));
    EXPECT_TRUE(m_Manager.HasInvalidAtlases());
    EXPECT_EQ(1u, m_Manager.GetAtlasCount(core::string("gone")));
    m_Manager.Update();
    EXPECT_EQ(0u, m_Manager.GetAtlasCount(core::string("gone")));
    EXPECT_FALSE(m_Manager.HasInvalidAtlases());
}

TEST_F(AtlasTest, DeadRequestingSpriteDroppedAtRegistration)
{
    Sprite* sprite = Object::Produce<Sprite>();
    sprite->m_AtlasTags.push_back(core::string("x", kMemSprites));
    m_Manager.GetAtlas(*sprite);
    // The sprite dies while its ID is still waiting under x. Register must cope with an ID that no
    // longer resolves and drop it from the list.
    DestroySingleObject(sprite);
    m_Manager.Register(NewAtlas("x"));
    EXPECT_EQ(0u, m_Manager.GetRequestingSpriteCount(core::string("x")));
}

TEST_F(AtlasTest, SpriteCleanupTellsUsersAndEmptiesTheList)
{
    Sprite* sprite = NewSprite();
    UserProbe a, b;
    sprite->AddUser(a);
    sprite->AddUser(b);
    EXPECT_EQ(2u, sprite->GetUserCount());
    sprite->MainThreadCleanup();
    EXPECT_EQ(1, a.cleanups);
    EXPECT_EQ(1, b.cleanups);
    EXPECT_EQ(0u, sprite->GetUserCount());
    // Clean-up also unlinks each user, so a probe is not left attached to a sprite that has let it
    // go.
    EXPECT_FALSE(a.IsLinked());
}
} // namespace SpriteAtlasManagerTestsFile
