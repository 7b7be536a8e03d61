/*
 * Loads the feature and finish templates from disk and, on each Update, brings the controller's
 * effects into line with the entry list. The loaders bound and read a file, hand its text to the
 * codec and return the records to the caller, who passes pointers to them into the constructor.
 * Update then works from three maps keyed by entry position: created effects, displayed effects
 * and failures. A position moves through them by way of createMakeup, displayMakeup and
 * hideMakeup, which look the controller up again on each call. Recolouring edits the shared
 * templates, so it reaches effects created afterwards.
 */
#include "MakeupScripts/Makeup/MakeupDriver.h"

#include <fstream>
#include <iterator>

namespace tavrin::makeup
{
namespace
{
// Opens at the end so that tellg gives the byte count, then rewinds and reads everything in one
// go. On failure, error already names the path, so the loaders return it unchanged.
bool ReadTemplateFile(const std::string& path, std::string& text, std::string& error)
{
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file)
    {
        error = "cannot open " + path;
        return false;
    }
    const std::streamoff size = file.tellg();
    // Checked before the resize, so an oversized file costs no allocation. A file of exactly
    // 16777216 bytes (16u << 20) still passes; one byte more is refused.
    if (size < 0 || static_cast<uint64_t>(size) > MakeupDriver::kMaxTemplateFileBytes)
    {
        error = "cannot read " + path + " (no size, or larger than the template limit)";
        return false;
    }
    text.resize(static_cast<size_t>(size));
    file.seekg(0);
    // A file that yields fewer bytes than were measured sets the fail state and is refused, so a
    // partly filled text never reaches the codec.
    if (!file.read(text.data(), size))
    {
        error = "cannot read " + path;
        return false;
    }
    return true;
}
} // namespace

std::optional<std::vector<FeatureTemplateData>> MakeupDriver::LoadFeatureTemplates(std::string_view streamingAssetsPath,
                                                                                   const JsonCommandCodec& codec,
                                                                                   std::string& error)
{
    std::string path(streamingAssetsPath);
    path += "/Features";
    path += "/features.json";
    std::string text;
    if (!ReadTemplateFile(path, text, error))
        return std::nullopt;
    std::optional<std::vector<FeatureTemplateData>> features = codec.ReadFeatureRepository(text, error);
    // The codec sees only text and cannot name the file, so the path is put in front of its reason
    // here.
    if (!features)
        error = path + ": " + error;
    return features;
}

std::optional<std::vector<FinishTemplateData>> MakeupDriver::LoadFinishTemplates(std::string_view streamingAssetsPath,
                                                                                 const JsonCommandCodec& codec,
                                                                                 std::string& error)
{
    std::string path(streamingAssetsPath);
    path += "/Finishes";
    path += "/finishes.json";
    std::string text;
    if (!ReadTemplateFile(path, text, error))
        return std::nullopt;
    std::optional<std::vector<FinishTemplateData>> finishes = codec.ReadFinishRepository(text, error);
    if (!finishes)
        error = path + ": " + error;
    return finishes;
}

// The result is a position in the finish list, so that list's order matters: feature 0 needs at
// least seven finishes, features 11 and 29 at least three, and the rest at least four. Update
// checks the bound before using it.
int32_t MakeupDriver::FinishIndexFor(int32_t featureIndex)
{
    if (featureIndex == 0)
        return 6;
    if (featureIndex == 11 || featureIndex == 29)
        return 2;
    return 3;
}

MakeupDriver::MakeupDriver(ControllerSource controller, std::vector<FeatureTemplateData>* features,
                           const std::vector<FinishTemplateData>* finishes, std::optional<Box> boundingBox, Log log,
                           CreateCall create)
    : m_Controller(std::move(controller)), m_Features(features), m_Finishes(finishes), m_Box(boundingBox),
      m_Log(std::move(log)), m_Create(std::move(create))
{
}

// The mark is set even when there is no log. It is what makes Update skip the position, and so
// what keeps the message from repeating every frame.
void MakeupDriver::Fail(int32_t i, const std::string& reason)
{
    m_Failed[i] = true;
    if (m_Log)
        m_Log("RozaZiRadide: feature " + std::to_string(i) + ": " + reason + "; not tried again until it is switched off");
}

std::optional<EffectData> MakeupDriver::createMakeup(const FeatureTemplateData& feature,
                                                     const FinishTemplateData* finish, const Box* box)
{
    // An empty std::function throws when called, so the source is tested before it is asked.
    EffectController* controller = m_Controller ? m_Controller() : nullptr;
    if (!controller)
        return std::nullopt;
    std::optional<EffectData> effect =
        m_Create ? m_Create(*controller, feature, finish, box) : controller->Create(feature, finish, box);
    // The result of this display is dropped: an effect is returned once it is created, shown or
    // not. Update learns whether it can be shown from its own displayMakeup call.
    if (effect)
        controller->Display(effect->id);
    return effect;
}

// False means either that there is no controller or that it did not display the effect; the caller
// cannot tell which.
bool MakeupDriver::displayMakeup(const EffectData& effect)
{
    EffectController* controller = m_Controller ? m_Controller() : nullptr;
    return controller && controller->Display(effect.id);
}

bool MakeupDriver::hideMakeup(const EffectData& effect)
{
    EffectController* controller = m_Controller ? m_Controller() : nullptr;
    return controller && controller->Remove(effect.id);
}

void MakeupDriver::clearMakeup()
{
    if (EffectController* controller = m_Controller ? m_Controller() : nullptr)
        controller->Clear();
}

void MakeupDriver::Update()
{
    // The count is read again for every i: a step may not change it here,
    // but the scene's list is the one truth.
    for (int32_t i = 0; i < static_cast<int32_t>(m_Entries.size()); ++i)
    {
        const bool active = static_cast<bool>(m_Entries[static_cast<size_t>(i)]);
        if (!active)
        {
            // Switching off clears a failure, so switching on tries afresh.
            m_Failed.erase(i);
            // A created effect whose display failed is taken down too, so
            // it is not left in the controller with no entry to reach it.
            auto created = m_Created.find(i);
            if (created != m_Created.end())
            {
                // Must come before the erase below, since the effect is passed by reference from
                // inside the map.
                hideMakeup(created->second);
                m_Displayed.erase(i);
                m_Created.erase(created);
            }
            continue;
        }
        if (m_Failed.count(i))
            continue;
        if (!m_Created.count(i))
        {
            const int32_t finishIndex = FinishIndexFor(i);
            // The entry list is sized by the caller through Entries() and may be longer than the
            // templates: with 30 templates, entry 30 fails here instead of indexing past the end.
            if (!m_Features || i >= static_cast<int32_t>(m_Features->size()))
            {
                Fail(i, "no feature template at that position");
                continue;
            }
            if (!m_Finishes || finishIndex >= static_cast<int32_t>(m_Finishes->size()))
            {
                Fail(i, "no finish template " + std::to_string(finishIndex));
                continue;
            }
            // Tested after the template checks, so a bad position is reported even while no
            // controller exists. Returning ends the whole pass: later entries also wait for the
            // next frame.
            if (!m_Controller || !m_Controller())
                return; // no controller yet: nothing is recorded, the next frame looks again
            std::optional<EffectData> effect =
                createMakeup((*m_Features)[static_cast<size_t>(i)], &(*m_Finishes)[static_cast<size_t>(finishIndex)],
                             m_Box ? &*m_Box : nullptr);
            if (!effect)
            {
                Fail(i, "the effect could not be created");
                continue;
            }
            // Recorded before the display is tried, so that if it fails the switch-off branch
            // still finds the id to remove.
            m_Created[i] = *effect;
            if (!displayMakeup(*effect))
            {
                Fail(i, "the effect could not be displayed");
                continue;
            }
            m_Displayed[i] = std::move(*effect);
            continue;
        }
        if (!m_Displayed.count(i))
        {
            if (!displayMakeup(m_Created[i]))
            {
                Fail(i, "the effect could not be displayed");
                continue;
            }
            m_Displayed[i] = m_Created[i];
        }
    }
}

FeatureTemplateData* MakeupDriver::MutateFeatureTemplateColor(int32_t index, EffectColor color)
{
    // The index must fit both lists: with 30 templates and 12 entries, index 12 is refused
    // although its template exists.
    if (!m_Features || index < 0 || index >= static_cast<int32_t>(m_Features->size()) ||
        index >= static_cast<int32_t>(m_Entries.size()))
    {
        if (m_Log)
            m_Log("RozaZiRadide: no feature " + std::to_string(index) + " to recolour");
        return nullptr;
    }
    FeatureTemplateData& feature = (*m_Features)[static_cast<size_t>(index)];
    for (ElementTemplateData& element : feature.elements)
        element.color = color;
    m_Entries[static_cast<size_t>(index)].color = color;
    // Points into the caller's repository, so it holds only until that vector is resized or
    // destroyed. Update does not compare colours: an effect already shown must be switched off for
    // one Update and on again to be created from the new colour.
    return &feature;
}
} // namespace tavrin::makeup
