/*
 * Keeps the linked list of message definitions and turns it into the sorted array whose positions
 * are the message IDs. Constructing or destroying a definition edits the list and moves a
 * generation counter, which tells a MessageIdentifierLookup that its remembered answer may be out
 * of date. The free CheckIntegrity copies the list into the array and hands it to the static
 * member of the same name, which resolves parameter types, logs conflicts, sorts and writes the
 * IDs. A message constructed after that pass keeps ID -1 until another pass runs.
 */
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/BaseClasses/MessageIdentifierLookup.h"

#include "Runtime/BaseClasses/Type.h"
#include "Runtime/Logging/LogAssert.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>

namespace
{
    // Zero-initialised before any dynamic initialiser runs, so messages of
    // every translation unit can link themselves in any load order.
    constinit MessageIdentifier* s_First = nullptr;
    // Starts at 1 so that a lookup's 0 means "never looked up".
    constinit std::atomic<uint32_t> s_ListGeneration{1};

    void NextListGeneration()
    {
        // Adding 1 to 4294967295 wraps to 0, which would equal the m_Generation of a lookup that
        // has never searched and make it return its initial null. The counter therefore goes from
        // the maximum to 1.
        uint32_t next = s_ListGeneration.load(std::memory_order_relaxed) + 1;
        if (next == 0)
            next = 1;
        s_ListGeneration.store(next, std::memory_order_relaxed);
    }

    dynamic_array<MessageIdentifier*>& RegisteredMessages()
    {
        // Never destroyed: static messages unregister from it at exit.
        static dynamic_array<MessageIdentifier*>* s_Messages = ZELTO_NEW(dynamic_array<MessageIdentifier*>, kMemBaseObject)(kMemBaseObject);
        return *s_Messages;
    }
    // Stays 0 until the free CheckIntegrity has run.
    int gOptimizedMessageCount = 0;

    // Null matches only null, so a message without a parameter type differs from one declared with
    // an empty type name.
    bool SameText(const char* a, const char* b)
    {
        return a == b || (a != nullptr && b != nullptr && std::strcmp(a, b) == 0);
    }

    struct NameLess
    {
        // Compares characters. The map's default order for const char* would compare addresses and
        // could miss equal names stored in different places.
        bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) < 0; }
    };
}

// The object model's own messages.
MessageIdentifier kLayerChanged("OnLayersChanged", MessageIdentifier::kNoOptions);
MessageIdentifier kDidAddComponent("OnDidAddComponent", MessageIdentifier::kNoOptions, "Component");
MessageIdentifier kDidRemoveComponent("OnDidRemoveComponent", MessageIdentifier::kNoOptions, "Component");

namespace
{
    // Messages of engine classes and modules that arrive later (or never, in
    // this build). They exist so that every message takes part in the
    // numbering; the optional modules declare theirs with their interfaces.
    MessageIdentifier kDidModifyAnimatorController("OnDidModifyAnimatorController", 0);
    MessageIdentifier kDidModifyOverrideClip("OnDidModifyOverrideClip", 0);
    MessageIdentifier kGridDimensionsChanged("OnGridDimensionsChanged", 0);
    MessageIdentifier kMeshFilterChanged("OnMeshFilterChanged", 0);
    MessageIdentifier kForceRecreateCollider("ForceRecreateCollider", 0);
    MessageIdentifier kDidModifyMotion("OnDidModifyMotion", 0);
    MessageIdentifier kDidModifyAvatar("OnDidModifyAvatar", 0);
    MessageIdentifier kDidDeleteMotion("OnDidDeleteMotion", 0, "AnimationClip");
    MessageIdentifier kDidChangeMotionRuntimeEvents("OnDidChangeMotionEvents", 0, "AnimationClip");
    MessageIdentifier kCompositeColliderAdded("OnCompositeColliderAdded", 0, "CompositeCollider2D");
    MessageIdentifier kCompositeColliderRemoved("OnCompositeColliderRemoved", 0, "CompositeCollider2D");
    MessageIdentifier kSetPolygon2D("OnSetPolygon2D", 0, "Polygon2D");
    MessageIdentifier kSpriteTilingPropertyChange("OnSpriteTilingPropertyChange", 0, "SpriteTilingProperty");
    MessageIdentifier kOnTilemapTilePreChange("kOnTilemapTilePreChange", 0, "TilemapChangeData");
    MessageIdentifier kOnTilemapTileChanged("kOnTilemapTileChanged", 0, "TilemapChangeData");
    MessageIdentifier kTilemapChanged("OnTilemapChanged", 0, "TilemapChangeReason");
    // The numbers are sums of Options bits: 1 is kScriptsReceive, 5 adds kEnabledOnly (1 + 4), 9
    // adds kOptimized instead (1 + 8) and 13 sets all three (1 + 4 + 8).
    MessageIdentifier kCanvasGroupChanged("OnCanvasGroupChanged", 1);
    MessageIdentifier kCanvasHierarchyChanged("OnCanvasHierarchyChanged", 1);
    MessageIdentifier kBecameVisible("OnBecameVisible", 1);
    MessageIdentifier kBecameInvisible("OnBecameInvisible", 1);
    MessageIdentifier kPlayerQuit("OnApplicationQuit", 1);
    MessageIdentifier kRectTransformRemoved("OnRectTransformRemoved", 1);
    MessageIdentifier kRectTransformDimensionsChange("OnRectTransformDimensionsChange", 1);
    MessageIdentifier kBeforeTransformParentChanged("OnBeforeTransformParentChanged", 1);
    MessageIdentifier kTransformParentChanged("OnTransformParentChanged", 1);
    MessageIdentifier kTransformChildrenChanged("OnTransformChildrenChanged", 1);
    MessageIdentifier kEnterTrigger2D("OnTriggerEnter2D", 1, "Collider2D");
    MessageIdentifier kExitTrigger2D("OnTriggerExit2D", 1, "Collider2D");
    MessageIdentifier kStayTrigger2D("OnTriggerStay2D", 1, "Collider2D");
    MessageIdentifier kJointBreak2D("OnJointBreak2D", 1, "Joint2D");
    MessageIdentifier kControllerColliderHit("OnControllerColliderHit", 1, "ScriptingObjectPtr");
    MessageIdentifier kPlayerPause("OnApplicationPause", 1, "bool");
    MessageIdentifier kPlayerFocus("OnApplicationFocus", 1, "bool");
    MessageIdentifier kLevelWasLoaded("OnLevelWasLoaded", 1, "int");
    MessageIdentifier kTerrainChanged("OnTerrainChanged", 1, "int", "TerrainChangedFlags");
    MessageIdentifier kPreCull("OnPreCull", 5);
    MessageIdentifier kPostRender("OnPostRender", 5);
    MessageIdentifier kPreRender("OnPreRender", 5);
    MessageIdentifier kEnterContact2D("OnCollisionEnter2D", 9, "Collision2D");
    MessageIdentifier kExitContact2D("OnCollisionExit2D", 9, "Collision2D");
    MessageIdentifier kStayContact2D("OnCollisionStay2D", 9, "Collision2D");
    MessageIdentifier kOnWillRenderObject("OnWillRenderObject", 13);
}

// Stores the text pointers without copying, so the strings must outlive the object, as literals
// do. m_Next takes the old head here, before the body makes this object the new head.
MessageIdentifier::MessageIdentifier(const char* name, int options, const char* parameterType, const char* scriptParameterName)
    : m_Name(name), m_Options(options), m_ParameterTypeName(parameterType), m_ScriptParameterName(scriptParameterName),
      m_ParameterType(nullptr), m_MessageID(-1), m_Next(s_First)
{
    s_First = this;
    NextListGeneration();
}

MessageIdentifier::~MessageIdentifier()
{
    // Walks the links rather than the nodes: p points at whichever pointer leads to the current
    // node, so unlinking the head writes s_First with no special case.
    for (MessageIdentifier** p = &s_First; *p != nullptr; p = &(*p)->m_Next)
    {
        if (*p == this)
        {
            *p = m_Next;
            break;
        }
    }
    // The array holds raw pointers, so the entry must go with the object. A message that was never
    // collected is not found and nothing is erased.
    dynamic_array<MessageIdentifier*>& registered = RegisteredMessages();
    registered.erase(std::remove(registered.begin(), registered.end(), this), registered.end());
    NextListGeneration();
}

MessageIdentifier* MessageIdentifier::GetFirstRegistered() { return s_First; }

const MessageIdentifier* MessageIdentifier::Find(const char* name)
{
    if (name == nullptr)
        return nullptr;
    // Runs from newest to oldest, so among definitions that share a name the last one constructed
    // is returned.
    for (MessageIdentifier* m = s_First; m != nullptr; m = m->m_Next)
        if (std::strcmp(m->m_Name, name) == 0)
            return m;
    return nullptr;
}

uint32_t GetMessageIdentifierListGeneration() { return s_ListGeneration.load(std::memory_order_relaxed); }

const MessageIdentifier* MessageIdentifierLookup::Get()
{
    const uint32_t generation = GetMessageIdentifierListGeneration();
    // A miss is remembered as well: null remains the answer, without a new search, until the
    // generation moves.
    if (m_Generation != generation)
    {
        m_Found = MessageIdentifier::Find(m_Name);
        m_Generation = generation;
    }
    return m_Found;
}

int MessageIdentifier::CheckIntegrity(dynamic_array<MessageIdentifier*>& messages)
{
    std::map<const char*, const MessageIdentifier*, NameLess> seen;
    for (MessageIdentifier* m : messages)
    {
        // Done before the duplicate test so that duplicates get their type record too. The types
        // must already be registered for the search by name to find them.
        m->m_ParameterType = m->m_ParameterTypeName != nullptr ? Zelto::Type::FindTypeByName(m->m_ParameterTypeName) : nullptr;
        auto inserted = seen.emplace(m->m_Name, m);
        if (inserted.second)
            continue;
        // Each duplicate is compared with the first definition of that name in array order. A
        // conflict is only logged; both entries stay and receive separate IDs.
        const MessageIdentifier* first = inserted.first->second;
        if (!SameText(first->m_ParameterTypeName, m->m_ParameterTypeName) || !SameText(first->m_ScriptParameterName, m->m_ScriptParameterName))
            ErrorStringMsg("There are conflicting definitions of the message: %s. The parameter of one message has to be the same across all definitions of that message.", m->m_Name);
        if (first->m_Options != m->m_Options)
            ErrorStringMsg("There are conflicting options of the message: %s", m->m_Name);
    }

    // The optimized group comes first whatever the names: OnWillRenderObject (options 13) precedes
    // ForceRecreateCollider (options 0). Within a group capitals sort before small letters, so
    // kOnTilemapTileChanged follows OnTilemapChanged. The stable sort keeps equal names in their
    // incoming order.
    std::stable_sort(messages.begin(), messages.end(), [](const MessageIdentifier* a, const MessageIdentifier* b) {
        const bool optimizedA = (a->m_Options & kOptimized) != 0;
        const bool optimizedB = (b->m_Options & kOptimized) != 0;
        if (optimizedA != optimizedB)
            return optimizedA;
        return std::strcmp(a->m_Name, b->m_Name) < 0;
    });
    int optimized = 0;
    for (size_t i = 0; i < messages.size(); ++i)
    {
        // The ID is the position in the array, so a later pass overwrites earlier IDs. With the
        // optimized messages in front, their IDs run from 0 to the returned count minus 1.
        messages[i]->m_MessageID = int32_t(i);
        if (messages[i]->m_Options & kOptimized)
            ++optimized;
    }
    return optimized;
}

const dynamic_array<MessageIdentifier*>& GetRegisteredMessages()
{
    return RegisteredMessages();
}

int GetOptimizedMessageCount()
{
    return gOptimizedMessageCount;
}

void CheckIntegrity()
{
    dynamic_array<MessageIdentifier*>& registered = RegisteredMessages();
    // Starting from an empty array lets the pass run again without listing a message twice.
    registered.clear();
    for (MessageIdentifier* m = MessageIdentifier::GetFirstRegistered(); m != nullptr; m = m->GetNextRegistered())
        registered.push_back(m);
    // The list is newest first; registration order does not change the
    // numbering, but oldest first keeps duplicate names in declaration order.
    std::reverse(registered.begin(), registered.end());
    gOptimizedMessageCount = MessageIdentifier::CheckIntegrity(registered);
}
