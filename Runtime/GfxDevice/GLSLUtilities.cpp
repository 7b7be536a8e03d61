/*
 * Text helpers for GLSL: one cuts the blocks of a given define out of a source, the others read
 * array notation in uniform names. They work by plain substring search, not by parsing, and keep
 * no state between calls.
 */
#include "Runtime/GfxDevice/GLSLUtilities.h"

#include "Runtime/Strings/StringUtilities.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace
{
    constexpr size_t npos = std::string_view::npos;

    bool IsMarkerSpace(char c)
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    }

    // Length of "#endif" plus the one character after it that a taken block
    // drops from the rest.
    constexpr size_t kEndifSkip = 7;
}

namespace glsl
{
    // Returns the bodies of all taken blocks joined together, and in rest the text around them.
    // For define A, "#ifdef A\nx\n#endif\ny" gives "\nx\n" and leaves "y". The rest string must
    // not be the source itself, because it is cleared before the source is read.
    core::string ExtractDefineBlock(const core::string& defineName, const core::string& source, core::string* rest)
    {
        core::string result;
        if (rest != nullptr)
            rest->clear();

        core::string openMarker("#ifdef ");
        openMarker += defineName;
        const std::string_view src(source.data(), source.size());
        const std::string_view open(openMarker.data(), openMarker.size());

        size_t searchFrom = 0;
        size_t lastEndif = npos; // the '#' of the last taken block's "#endif"
        for (;;)
        {
            const size_t marker = src.find(open, searchFrom);
            if (marker == npos)
                break;
            const size_t body = marker + open.size();
            // Whitespace must follow the name, so that a search for FOO does not take "#ifdef
            // FOO_BAR".
            if (body >= src.size() || !IsMarkerSpace(src[body]))
            {
                searchFrom = body;
                continue;
            }

            int depth = 1;
            size_t cursor = body;
            size_t endif = npos;
            while (depth > 0)
            {
                const size_t nextEndif = src.find("#endif", cursor);
                if (nextEndif == npos)
                    break;
                const size_t nextIf = src.find("#if", cursor);
                // "#if" also matches "#ifdef" and "#ifndef", so every nested conditional raises
                // the depth, and endif ends up at the "#endif" that closes the outer block. Moving
                // the cursor one past each hit keeps it from being counted twice.
                if (nextIf != npos && nextIf < nextEndif)
                {
                    ++depth;
                    cursor = nextIf + 1;
                }
                else
                {
                    --depth;
                    cursor = nextEndif + 1;
                    endif = nextEndif;
                }
            }
            if (depth > 0)
                break; // unmatched: this block is not taken and the search ends

            result.append(src.data() + body, endif - body);
            if (rest != nullptr)
            {
                const size_t from = lastEndif == npos ? 0 : lastEndif + kEndifSkip;
                // When a block starts directly after the previous "#endif", the skipped character
                // is its own '#', so from lies past marker and the unsigned length would wrap.
                if (from < marker)
                    rest->append(src.data() + from, marker - from);
            }
            lastEndif = endif;
            searchFrom = endif + 1;
        }

        if (rest != nullptr)
        {
            // With no block taken, rest is the whole source. Otherwise the tail is added,
            // including an unmatched block, unless the last "#endif" ends the source.
            if (lastEndif == npos)
                rest->assign(source);
            else if (lastEndif + kEndifSkip < src.size())
                rest->append(src.data() + lastEndif + kEndifSkip, src.size() - (lastEndif + kEndifSkip));
        }
        return result;
    }

    // A name counts as an array if it ends in "[0]" after at least one other character, or if the
    // reported size is above 1. A one-element array is thus recognized only by its suffix.
    bool IsShaderParameterArray(const char* name, size_t length, int arraySize, bool* isFirstElement)
    {
        const bool firstElement = name != nullptr && length >= 4 && std::memcmp(name + length - 3, "[0]", 3) == 0;
        if (isFirstElement != nullptr)
            *isFirstElement = firstElement;
        return firstElement || arraySize > 1;
    }

    // Splits "lights[2].color" into "lights", "color" and 2. True means the name has the form of a
    // struct array, even when it could not be split; error is then set and the other outputs are
    // untouched. Success does not clear error, so callers should pass it in empty.
    bool IsStructArrayUniform(const char* name, core::string& structName, core::string& memberName, int& index, core::string& error)
    {
        if (name == nullptr)
            return false;
        const std::string_view text(name);

        const size_t close = text.find("].");
        if (close != npos)
        {
            if (text.find("].", close + 1) != npos)
            {
                error = Format("struct parameter '%s' has nested arrays", name);
                return true;
            }
            const size_t open = text.find('[');
            // A "]." with no "[" before it has no index to read.
            if (open == npos || open > close)
            {
                error = Format("array index of struct parameter '%s' cannot be recognized", name);
                return true;
            }
            const core::string indexText(name + open + 1, close - open - 1);
            const int value = std::atoi(indexText.c_str());
            // atoi also gives 0 for text that is no number, so a zero is accepted only when the
            // index is exactly "0".
            if (value != 0 || indexText == "0")
            {
                structName.assign(name, open);
                memberName.assign(name + close + 2);
                index = value;
            }
            else
                error = Format("array index of struct parameter '%s' cannot be recognized", name);
            return true;
        }

        // Names without "]." may still use this form: "lightsArray.color" gives "lightsArray",
        // "color" and index 0.
        const size_t array = text.find("Array.");
        if (array != npos)
        {
            structName.assign(name, array + 5);
            memberName.assign(name + array + 6);
            index = 0;
            return true;
        }
        return false;
    }
}
