/*
 * Turns the optional "materials" array of a parsed JSON document into a list of path and shader
 * pairs, and derives a material's name from its path. Parsing stops at the first bad entry: the
 * helpers put the place and the reason into the error string and return false, which the parser
 * passes straight on. The name lookup does no checking of its own and relies on paths that passed
 * the parser.
 */
#include "Tools/DataFolderWriter/DataFolderMaterials.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <cctype>

namespace
{
    bool Fail(std::string& error, const std::string& where, const char* what)
    {
        error = where + ": " + what;
        return false;
    }

    // Walks the path one "/"-separated part at a time, so "a//b" fails on its empty middle part
    // and "a/../b" on its second.
    bool IsPlainPath(const std::string& path)
    {
        if (path.empty() || path.front() == '/' || path.back() == '/' || path.find('\\') != std::string::npos)
            return false;
        size_t start = 0;
        while (true)
        {
            const size_t slash = path.find('/', start);
            const std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
            if (part.empty() || part == "." || part == "..")
                return false;
            if (slash == std::string::npos)
                return true;
            start = slash + 1;
        }
    }

    std::string Lower(std::string text)
    {
        // The lambda takes unsigned char because std::tolower is undefined for negative values
        // other than EOF, which bytes above 127 can be where char is signed.
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        return text;
    }

    bool ReadString(const rapidjson::Value& value, const std::string& where, const char* key, std::string& out,
        std::string& error)
    {
        auto found = value.FindMember(key);
        if (found == value.MemberEnd() || !found->value.IsString() || found->value.GetStringLength() == 0)
            return Fail(error, where + "." + key, "a non-empty string is required");
        // Copying by length keeps an embedded NUL in the string, so the check below can find it; a
        // plain C-string copy would silently cut the text there.
        out.assign(found->value.GetString(), found->value.GetStringLength());
        if (out.find('\0') != std::string::npos)
            return Fail(error, where + "." + key, "must not hold a NUL character");
        return true;
    }
}

// Appends to the list without clearing it, and a missing key succeeds with nothing added. On
// failure, the entries accepted before the bad one stay in the list.
bool DataFolder::ParseMaterials(const rapidjson::Value& top, std::vector<DataFolderMaterial>& materials, std::string& error)
{
    auto found = top.FindMember("materials");
    if (found == top.MemberEnd())
        return true;
    if (!found->value.IsArray())
        return Fail(error, "materials", "must be an array of {\"path\", \"shader\"}");
    std::vector<std::string> seen;
    for (unsigned i = 0; i < found->value.Size(); ++i)
    {
        std::string where = "materials[";
        where.append(std::to_string(i)).append("]");
        const rapidjson::Value& value = found->value[i];
        if (!value.IsObject())
            return Fail(error, where, "must be an object");
        // Runs before the required keys are read, so a misspelt "shadr" is reported as unknown
        // rather than as a missing shader.
        for (auto member = value.MemberBegin(); member != value.MemberEnd(); ++member)
        {
            const std::string key = member->name.GetString();
            if (key != "path" && key != "shader")
                return Fail(error, where + "." + key, "unknown key");
        }
        DataFolderMaterial material;
        if (!ReadString(value, where, "path", material.path, error) ||
            !ReadString(value, where, "shader", material.shader, error))
            return false;
        if (!IsPlainPath(material.path))
            return Fail(error, where + ".path", "must be \"/\"-separated plain names");
        // Lowercase serves the comparison only: "Face/Lip" and "face/lip" clash, while the stored
        // path keeps its spelling.
        const std::string key = Lower(material.path);
        if (std::find(seen.begin(), seen.end(), key) != seen.end())
            return Fail(error, where + ".path", "is already used by another material");
        seen.push_back(key);
        materials.push_back(std::move(material));
    }
    return true;
}

// Returns what follows the last "/", so "Face/Lip" gives "Lip"; a path without one is returned
// whole. Different paths can share a name, since only full paths are checked for duplicates.
std::string DataFolder::MaterialName(const DataFolderMaterial& material)
{
    const size_t slash = material.path.find_last_of('/');
    return slash == std::string::npos ? material.path : material.path.substr(slash + 1);
}
