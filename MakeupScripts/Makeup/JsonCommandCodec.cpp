/*
 * Converts the host's JSON into effects, create requests and template lists, and writes effects
 * back as JSON. Payloads all pass through Parse, which refuses bad text with a reason; after that,
 * missing or mistyped fields simply keep their initial values. Pipelines are stored as compact
 * text in a shared table and named by index. A create request holds its pipes until Release gives
 * them back, while pipes named by template files stay for good. The const readers change that
 * table, so they are not independent of each other.
 */
#include "MakeupScripts/Makeup/JsonCommandCodec.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <utf8.h>

#include <cmath>
#include <limits>

namespace tavrin::makeup
{
namespace
{
using Value = rapidjson::Value;

// Spelled exactly as the compact writer would print it, so a payload that sends this empty pipe
// shares the entry of one that sends none.
constexpr std::string_view kEmptyPipe = "{\"filters\":[],\"masks\":[]}";

// Gives null both for a missing key and for a value that is no object, on which FindMember may not
// be called. The result points into the document and is valid only as long as it is.
const Value* Member(const Value& object, const char* key)
{
    if (!object.IsObject())
        return nullptr;
    auto found = object.FindMember(key);
    return found == object.MemberEnd() ? nullptr : &found->value;
}

void ReadText(const Value& object, const char* key, std::string& into)
{
    // The parser checks the payload's own bytes, but an escaped lone
    // surrogate ("\udc00") unescapes to bytes that are not UTF-8: such a
    // text counts as mistyped (the initial value stays), so nothing the
    // codec reads is a text it could not write and read back.
    if (const Value* v = Member(object, key); v && v->IsString() && utf8::is_valid(v->GetString(), v->GetString() + v->GetStringLength()))
        into.assign(v->GetString(), v->GetStringLength());
}

// Only JSON true and false count; 1 or "true" leaves the initial value.
void ReadFlag(const Value& object, const char* key, bool& into)
{
    if (const Value* v = Member(object, key); v && v->IsBool())
        into = v->GetBool();
}

// Integers are accepted as well as fractions, so "a":1 reads as 1.0.
void ReadFloat(const Value& object, const char* key, float& into)
{
    if (const Value* v = Member(object, key); v && v->IsNumber())
        into = static_cast<float>(v->GetDouble());
}

EffectColor ReadColor(const Value& object, const char* key)
{
    // Components are read one by one: {"r":0.5,"a":1} gives 0.5, 0, 0, 1.
    EffectColor color; // a record made by the reader: every component zero
    if (const Value* v = Member(object, key); v && v->IsObject())
    {
        ReadFloat(*v, "r", color.r);
        ReadFloat(*v, "g", color.g);
        ReadFloat(*v, "b", color.b);
        ReadFloat(*v, "a", color.a);
    }
    return color;
}

Box ReadBox(const Value& object, const char* key)
{
    // A corner value that is missing keeps that of the full box, so {"x_lowerLeft":0.5} moves the
    // left edge alone.
    Box box = kFullBox;
    if (const Value* v = Member(object, key); v && v->IsObject())
    {
        ReadFloat(*v, "x_lowerLeft", box[0]);
        ReadFloat(*v, "y_lowerLeft", box[1]);
        ReadFloat(*v, "x_upperRight", box[2]);
        ReadFloat(*v, "y_upperRight", box[3]);
    }
    return box;
}

constexpr int kMaxDepth = JsonCommandCodec::kMaxNesting;

// Whether objects and arrays nest deeper than kMaxDepth (strings skipped),
// so neither the reader nor the pipe writer recurses without bound.
bool TooDeep(std::string_view text)
{
    // Brackets are counted, not matched. Stray closers can take the depth below zero, but the
    // parser refuses such text itself.
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        if (inString)
        {
            // Steps over the escaped character, so that \" does not end the string and the
            // brackets after it are not counted.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        }
        else if (c == '"')
            inString = true;
        else if (c == '{' || c == '[')
        {
            // Counted before comparing: exactly kMaxDepth levels pass, one more is refused.
            if (++depth > kMaxDepth)
                return true;
        }
        else if (c == '}' || c == ']')
            --depth;
    }
    return false;
}

// Parses the payload; false with the reader's error for text that is not a
// JSON object, or that is empty (no record).
bool Parse(std::string_view payload, rapidjson::Document& document, std::string& error)
{
    if (payload.empty())
    {
        error = "the payload is empty: no record";
        return false;
    }
    if (TooDeep(payload))
    {
        error = "JSON parse error: nested deeper than " + std::to_string(kMaxDepth) + " levels";
        return false;
    }
    // The iterative parser does not recurse, but writing a pipe back in PipeTextOf does, once per
    // level, so the depth check above is needed all the same. Text after the root object is an
    // error too.
    document.Parse<rapidjson::kParseValidateEncodingFlag | rapidjson::kParseIterativeFlag>(payload.data(),
                                                                                           payload.size());
    if (document.HasParseError())
    {
        error = "JSON parse error: ";
        error += rapidjson::GetParseError_En(document.GetParseError());
        return false;
    }
    if (!document.IsObject())
    {
        error = "JSON must represent an object type.";
        return false;
    }
    return true;
}

// A writer of floats that read back to the same single-precision value.
template<class Writer>
void WriteFloat(Writer& writer, float value)
{
    // Without this the writer would refuse the number and print nothing, leaving a key without a
    // value.
    if (!std::isfinite(value))
    {
        // JSON has no infinities: the largest finite value of the sign, and 0 for NaN.
        value = std::isnan(value) ? 0.0f
                                  : std::copysign(std::numeric_limits<float>::max(), value);
    }
    // Widening to double is exact: 0.8f is written as 0.800000011920929, which narrows back to the
    // same float.
    writer.Double(static_cast<double>(value));
}
} // namespace

// Returns the index of the pipe's text, adding it when new, and takes one hold on it. Two elements
// with the same pipe share one entry with two holders, and need two releases. On -1 nothing was
// taken.
int32_t JsonCommandCodec::InternPipe(std::string text) const
{
    int32_t index = -1;
    if (auto found = m_PipeIndex.find(text); found != m_PipeIndex.end())
        index = found->second;
    else
    {
        // The index counts live texts only, so freed slots do not use up the limit, and a text
        // already in the table is still accepted when it is full.
        if (m_PipeIndex.size() >= kMaxPipes)
            return -1;
        // Freed slots are reused, so an index may name another text after its last release and
        // must not be used any longer.
        if (!m_FreePipes.empty())
        {
            index = m_FreePipes.back();
            m_FreePipes.pop_back();
        }
        else
        {
            index = static_cast<int32_t>(m_Pipes.size());
            m_Pipes.emplace_back();
        }
        // Copied here first, because the next line moves the text into the index.
        m_Pipes[static_cast<size_t>(index)].text = text;
        m_PipeIndex.emplace(std::move(text), index);
    }
    // Taken only now, since adding an entry above may move the others.
    PipeEntry& entry = m_Pipes[static_cast<size_t>(index)];
    // A template file marks the pipe as kept instead of holding it. This also works on a pipe that
    // a create already holds: it then survives that create's release.
    if (m_ReadingTemplateFile)
        entry.kept = true;
    else
        ++entry.holders;
    return index;
}

// Gives back one hold and frees the entry with the last one, unless a template file keeps it.
// Indexes outside the table, such as the -1 of a failed InternPipe, are ignored.
void JsonCommandCodec::ReleasePipe(PipeTemplateRef pipe) const
{
    if (pipe.id < 0 || static_cast<size_t>(pipe.id) >= m_Pipes.size())
        return;
    PipeEntry& entry = m_Pipes[static_cast<size_t>(pipe.id)];
    // Covers kept pipes that no create holds and slots already free. Going on would wrap the count
    // or put the slot on the free list twice.
    if (entry.holders == 0)
        return;
    if (--entry.holders != 0 || entry.kept)
        return;
    // The index is keyed by this text, so it must be erased before the text is cleared.
    m_PipeIndex.erase(entry.text);
    entry.text = std::string(); // the text's storage goes with it
    m_FreePipes.push_back(pipe.id);
}

// One release per element, matching the one hold each took, even where elements share a pipe.
void JsonCommandCodec::ReleaseFeature(const FeatureTemplateData& feature) const
{
    for (const ElementTemplateData& element : feature.elements)
        ReleasePipe(element.pipeline);
}

// To be called once per request: as equal pipes share an entry, a second call could drop the hold
// of another request.
void JsonCommandCodec::Release(const CreateRequest& request) const
{
    ReleaseFeature(request.feature);
    if (request.finish)
        ReleasePipe(request.finish->pipeline);
}

// An empty result means that the index names no live pipe; a stored text is at least "{}". The
// view points into the entry, so it must not outlive the hold.
std::string_view JsonCommandCodec::PipeText(PipeTemplateRef pipe) const
{
    if (pipe.id < 0 || static_cast<size_t>(pipe.id) >= m_Pipes.size())
        return {};
    const PipeEntry& entry = m_Pipes[static_cast<size_t>(pipe.id)];
    if (entry.holders == 0 && !entry.kept)
        return {};
    return entry.text;
}

namespace
{
// The pipe text of a record's "pipeline": its compact form, or the empty
// pipe a record starts with.
std::string PipeTextOf(const Value& object)
{
    const Value* v = Member(object, "pipeline");
    if (!v || !v->IsObject())
        return std::string(kEmptyPipe);
    // Rewriting drops white space but keeps the key order. Pipes that differ only in spacing share
    // an entry; those with reordered keys do not.
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    v->Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}
} // namespace

// Ignores any "pipeline" in the elements, so an effect holds no pipes and needs no release.
std::optional<EffectData> JsonCommandCodec::ReadEffect(std::string_view payload, std::string& error) const
{
    rapidjson::Document document;
    if (!Parse(payload, document, error))
        return std::nullopt;
    EffectData effect;
    if (const Value* id = Member(document, "id"))
    {
        // A negative id wraps to its unsigned form: -6 becomes 4294967290. A fraction or a string
        // leaves the initial id.
        if (id->IsUint())
            effect.id = id->GetUint();
        else if (id->IsInt())
            effect.id = static_cast<uint32_t>(id->GetInt());
    }
    ReadText(document, "name", effect.name);
    ReadText(document, "type", effect.type);
    if (const Value* elements = Member(document, "elements"); elements && elements->IsArray())
    {
        effect.elements.reserve(elements->Size());
        for (const Value& item : elements->GetArray())
        {
            // An item that is no object still adds a default element, so the positions and the
            // count match the payload's list.
            ElementData element;
            if (item.IsObject())
            {
                ReadText(item, "name", element.name);
                ReadText(item, "area", element.area);
                element.color = ReadColor(item, "color");
                ReadFlag(item, "useColor", element.useColor);
                ReadFlag(item, "useTexture", element.useTexture);
                ReadText(item, "texture", element.texture);
            }
            effect.elements.push_back(std::move(element));
        }
    }
    // Without a box in the payload the effect gets the full box, not an empty optional.
    effect.boundingBox = ReadBox(document, "boundingBox");
    return effect;
}

// Reads the feature and, as the code asks, a finish and a box. A returned request holds its pipes
// until Release; a refused one holds none.
std::optional<CreateRequest> JsonCommandCodec::ReadCreate(CommandCode code, std::string_view payload,
                                                          std::string& error) const
{
    if (code < CommandCode::CreateWithFeature || code > CommandCode::CreateWithFeatureAndFinishAndBoundingBox)
    {
        error = "not a create command";
        return std::nullopt;
    }
    rapidjson::Document document;
    if (!Parse(payload, document, error))
        return std::nullopt;
    // The plain create carries the feature as the root object itself; the other three nest it
    // under "featureTemplate".
    const bool combined = code != CommandCode::CreateWithFeature;
    const bool withFinish = code == CommandCode::CreateWithFeatureAndFinish ||
                            code == CommandCode::CreateWithFeatureAndFinishAndBoundingBox;
    const bool withBox = code == CommandCode::CreateWithFeatureAndBoundingBox ||
                         code == CommandCode::CreateWithFeatureAndFinishAndBoundingBox;
    static const Value kEmptyObject(rapidjson::kObjectType);
    const Value* featureObject = &document;
    if (combined)
    {
        const Value* nested = Member(document, "featureTemplate");
        // A missing or mistyped template reads as an empty object, giving a feature without
        // elements rather than an error.
        featureObject = nested && nested->IsObject() ? nested : &kEmptyObject;
    }
    CreateRequest request;
    // A refused payload gives back every pipe it took so far.
    if (!ReadFeature(featureObject, request.feature, error))
    {
        ReleaseFeature(request.feature);
        return std::nullopt;
    }
    if (withFinish)
    {
        const Value* nested = Member(document, "finishTemplate");
        FinishTemplateData finish;
        if (!ReadFinish(nested && nested->IsObject() ? nested : &kEmptyObject, finish, error))
        {
            // ReadFinish fails only when its own pipe was not taken, so the feature's pipes are
            // all there is to give back.
            ReleaseFeature(request.feature);
            return std::nullopt;
        }
        request.finish = std::move(finish);
    }
    // For codes without a box, one present in the payload is ignored.
    if (withBox)
        request.boundingBox = ReadBox(document, "boundingBox");
    return request;
}

// The pointer must be to a rapidjson Value, as the cast cannot check it. On false, the elements
// read so far stay in the feature with their pipes held, and ReadCreate uses them to release those
// pipes.
bool JsonCommandCodec::ReadFeature(const void* value, FeatureTemplateData& feature, std::string& error) const
{
    static const Value kEmptyObject(rapidjson::kObjectType);
    const Value& object = *static_cast<const Value*>(value);
    ReadText(object, "name", feature.name);
    ReadText(object, "type", feature.type);
    if (const Value* elements = Member(object, "elements"); elements && elements->IsArray())
    {
        for (const Value& item : elements->GetArray())
        {
            // A template file's list skips what is not an object, as the
            // host's reader does, so both list the same elements.
            if (m_ReadingTemplateFile && !item.IsObject())
                continue;
            ElementTemplateData element;
            // In a create command such an item becomes a default element with the empty pipe:
            // [1,{}] gives two elements here, but one in a template file.
            const Value& source = item.IsObject() ? item : kEmptyObject;
            ReadText(source, "name", element.name);
            ReadText(source, "area", element.area);
            element.color = ReadColor(source, "color");
            ReadFlag(source, "useColor", element.useColor);
            ReadFlag(source, "useTexture", element.useTexture);
            ReadText(source, "texture", element.texture);
            element.pipeline.id = InternPipe(PipeTextOf(source));
            if (element.pipeline.id < 0)
            {
                error = "too many distinct pipes";
                return false;
            }
            feature.elements.push_back(std::move(element));
        }
    }
    return true;
}

bool JsonCommandCodec::ReadFinish(const void* value, FinishTemplateData& finish, std::string& error) const
{
    const Value& object = *static_cast<const Value*>(value);
    ReadText(object, "name", finish.name);
    ReadFloat(object, "transparency", finish.transparency);
    // The finish takes a single pipe, under the same rule as an element: held for a create, kept
    // for a template file.
    finish.pipeline.id = InternPipe(PipeTextOf(object));
    if (finish.pipeline.id < 0)
    {
        error = "too many distinct pipes";
        return false;
    }
    return true;
}

namespace
{
// The "repository" list of a template file; null (with the reason) when
// the text is no such file.
const Value* Repository(std::string_view text, rapidjson::Document& document, std::string& error)
{
    if (!Parse(text, document, error))
        return nullptr;
    const Value* list = Member(document, "repository");
    if (!list || !list->IsArray())
    {
        error = "the template file has no \"repository\" list";
        return nullptr;
    }
    // Points into the caller's document, which must outlive the use of the list.
    return list;
}

// While a template file is read, the pipes it names are kept for good.
class KeepPipes
{
public:
    // The destructor clears the flag on early returns too; left set, it would keep the pipes of
    // later creates for good. It clears rather than restores, so two of these must not nest on one
    // flag.
    explicit KeepPipes(bool& flag) : m_Flag(flag) { m_Flag = true; }
    ~KeepPipes() { m_Flag = false; }
    KeepPipes(const KeepPipes&) = delete;
    KeepPipes& operator=(const KeepPipes&) = delete;

private:
    bool& m_Flag;
};
} // namespace

std::optional<std::vector<FeatureTemplateData>> JsonCommandCodec::ReadFeatureRepository(std::string_view text,
                                                                                       std::string& error) const
{
    rapidjson::Document document;
    const Value* list = Repository(text, document, error);
    if (!list)
        return std::nullopt;
    // Set for the whole loop, so ReadFeature also skips elements that are no objects. The pipes
    // are kept without a hold, so the features returned here must not be passed to ReleaseFeature.
    const KeepPipes keep(m_ReadingTemplateFile);
    std::vector<FeatureTemplateData> features;
    for (const Value& item : list->GetArray())
    {
        if (!item.IsObject())
            continue; // skipped, as the host's reader skips it
        FeatureTemplateData feature;
        if (!ReadFeature(&item, feature, error))
            return std::nullopt;
        features.push_back(std::move(feature));
    }
    return features;
}

std::optional<std::vector<FinishTemplateData>> JsonCommandCodec::ReadFinishRepository(std::string_view text,
                                                                                     std::string& error) const
{
    rapidjson::Document document;
    const Value* list = Repository(text, document, error);
    if (!list)
        return std::nullopt;
    // As for the features, the finishes' pipes are kept without a hold. An empty list gives an
    // empty vector, not nullopt.
    const KeepPipes keep(m_ReadingTemplateFile);
    std::vector<FinishTemplateData> finishes;
    for (const Value& item : list->GetArray())
    {
        if (!item.IsObject())
            continue; // skipped, as the host's reader skips it
        FinishTemplateData finish;
        if (!ReadFinish(&item, finish, error))
            return std::nullopt;
        finishes.push_back(std::move(finish));
    }
    return finishes;
}

LoadedTemplates::LoadedTemplates(const std::vector<FeatureTemplateData>& features)
{
    for (const FeatureTemplateData& feature : features)
    {
        m_Types.insert(feature.type);
        for (const ElementTemplateData& element : feature.elements)
            m_Areas.insert(feature.type + '\n' + element.area);
    }
}

bool LoadedTemplates::HasType(std::string_view type) const
{
    return m_Types.count(std::string(type)) != 0;
}

bool LoadedTemplates::HasArea(std::string_view type, std::string_view area) const
{
    // Must build the key just as the constructor does. An area counts only under its own type, not
    // when another type has it.
    std::string key(type);
    key += '\n';
    key += area;
    return m_Areas.count(key) != 0;
}

// Keys go out in a fixed order with no spacing, so equal effects give equal text; the codec fuzzer
// compares texts on that basis.
std::string JsonCommandCodec::WriteEffect(const EffectData& effect) const
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    auto text = [&](const std::string& value) {
        // The length is passed along, so a text with a zero character inside is written whole.
        writer.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
    };
    writer.StartObject();
    writer.Key("id");
    writer.Uint(effect.id);
    writer.Key("name");
    text(effect.name);
    writer.Key("type");
    text(effect.type);
    writer.Key("elements");
    writer.StartArray();
    for (const ElementData& element : effect.elements)
    {
        writer.StartObject();
        writer.Key("name");
        text(element.name);
        writer.Key("area");
        text(element.area);
        writer.Key("color");
        writer.StartObject();
        writer.Key("r");
        WriteFloat(writer, element.color.r);
        writer.Key("g");
        WriteFloat(writer, element.color.g);
        writer.Key("b");
        WriteFloat(writer, element.color.b);
        writer.Key("a");
        WriteFloat(writer, element.color.a);
        writer.EndObject();
        writer.Key("useColor");
        writer.Bool(element.useColor);
        writer.Key("useTexture");
        writer.Bool(element.useTexture);
        writer.Key("texture");
        text(element.texture);
        writer.EndObject();
    }
    writer.EndArray();
    // An effect without a box is written with the full one, so it reads back with a box set, and
    // writing it again gives the same text.
    const Box box = effect.boundingBox.value_or(kFullBox);
    writer.Key("boundingBox");
    writer.StartObject();
    writer.Key("x_lowerLeft");
    WriteFloat(writer, box[0]);
    writer.Key("y_lowerLeft");
    WriteFloat(writer, box[1]);
    writer.Key("x_upperRight");
    WriteFloat(writer, box[2]);
    writer.Key("y_upperRight");
    WriteFloat(writer, box[3]);
    writer.EndObject();
    writer.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}
} // namespace tavrin::makeup
