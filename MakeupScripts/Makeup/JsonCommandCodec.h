#pragma once
// JsonCommandCodec: reads the host's command payloads (outside bytes) and
// writes created effects, with the reading rules of the script side's
// template records (TemplateClasses.h):
// - the text must be valid UTF-8 JSON whose top level is an object, else
//   "JSON parse error: <reason>" or "JSON must represent an object type.";
//   an empty text reads as no record, which no command accepts;
// - a key that is absent, or holds a value of another JSON type, keeps the
//   record's initial value (a finish is opaque, a box is (0, 0, 1, 1));
//   a missing nested record is made with its initial values, so a combined
//   create payload always yields its finish and its box;
// - unknown keys are ignored; an effect id reads as unsigned 32 bits (a
//   negative id as the same bits of a signed 32-bit value).
// Written effects are compact, keys in declaration order: "id", "name",
// "type", "elements" (each "name", "area", "color" {r, g, b, a},
// "useColor", "useTexture", "texture") and "boundingBox" {"x_lowerLeft",
// "y_lowerLeft", "x_upperRight", "y_upperRight"}; floats are written so
// they read back to the same value.
//
// Pipe descriptions are not interpreted here: each distinct "pipeline"
// object is kept once, in its compact text, in the codec's pipe table, and
// the record carries its index (PipeTemplateRef), which the pipeline
// manager resolves with PipeText. A create payload's pipes are held only
// until its command is handled (Release): the pipes are built during the
// create, and nothing reads a pipe text after that. The template files'
// pipes stay for the codec's life, since their records are kept and
// created from again. The table holds at most kMaxPipes distinct pipes at
// once; a payload that would add more is refused (and what it had taken
// given back), so a host can neither grow the table without bound nor,
// with refused or handled commands, fill it for later ones.
//
// Threads: the command queue's drain (main thread); not for concurrent use.
#include "MakeupScripts/Makeup/CommandQueue.h"

#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tavrin::makeup
{
class JsonCommandCodec final : public CommandCodec
{
public:
    static constexpr size_t kMaxPipes = 4096;
    // Objects and arrays nesting deeper than this anywhere in a text
    // (strings skipped) refuse the whole text; the host's template reader
    // keeps the same limit.
    static constexpr int kMaxNesting = 64;

    std::optional<EffectData> ReadEffect(std::string_view payload, std::string& error) const override;
    std::optional<CreateRequest> ReadCreate(CommandCode code, std::string_view payload,
                                            std::string& error) const override;
    std::string WriteEffect(const EffectData& effect) const override;

    // The template files ({"repository": [...]}) with the same rules, except
    // that list entries that are not objects are skipped, as the host's
    // reader skips them; the pipes of their elements and finishes join the
    // pipe table for good.
    std::optional<std::vector<FeatureTemplateData>> ReadFeatureRepository(std::string_view text,
                                                                          std::string& error) const;
    std::optional<std::vector<FinishTemplateData>> ReadFinishRepository(std::string_view text,
                                                                        std::string& error) const;

    // Gives back the pipes a create payload took; a pipe of a template file
    // stays.
    void Release(const CreateRequest& request) const override;

    // The compact text of a pipe the codec holds; empty for an unknown or
    // released index.
    std::string_view PipeText(PipeTemplateRef pipe) const;
    // The distinct pipes held now.
    size_t PipeCount() const { return m_PipeIndex.size(); }

private:
    // A record from a parsed JSON object (a rapidjson::Value).
    bool ReadFeature(const void* value, FeatureTemplateData& feature, std::string& error) const;
    bool ReadFinish(const void* value, FinishTemplateData& finish, std::string& error) const;
    // Interns a pipe text (one more holder, or kept for good while a
    // template file is read); -1 when the table is full.
    int32_t InternPipe(std::string text) const;
    void ReleasePipe(PipeTemplateRef pipe) const;
    void ReleaseFeature(const FeatureTemplateData& feature) const;

    struct PipeEntry
    {
        std::string text;
        uint32_t holders = 0; // create payloads not yet handled
        bool kept = false;    // named by a template file
    };
    mutable std::vector<PipeEntry> m_Pipes;
    mutable std::vector<int32_t> m_FreePipes; // released slots, reused first
    mutable std::unordered_map<std::string, int32_t> m_PipeIndex;
    mutable bool m_ReadingTemplateFile = false;
};

// The feature types and areas of loaded feature templates: what the effect
// controller checks host texts against.
class LoadedTemplates final : public TemplateCatalog
{
public:
    explicit LoadedTemplates(const std::vector<FeatureTemplateData>& features);
    bool HasType(std::string_view type) const override;
    bool HasArea(std::string_view type, std::string_view area) const override;

private:
    std::set<std::string> m_Types;
    std::set<std::string> m_Areas; // type, a line break, area
};
} // namespace tavrin::makeup
