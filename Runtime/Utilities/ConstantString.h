#pragma once
// The engine's immutable name string: one pointer. Names of the common-string
// table are shared without allocation; other text is a reference-counted
// heap copy that remembers the label it was allocated under.
#include "Runtime/Allocator/MemoryMacros.h"
#include <cstddef>
#include <cstring>

class ConstantString
{
public:
    ConstantString() : m_Buffer(nullptr) {}
    ConstantString(const char* text, MemLabelId label) : m_Buffer(nullptr) { assign(text, label); }
    ConstantString(const char* text, size_t length, MemLabelId label) : m_Buffer(nullptr) { assign(text, length, label); }
    ConstantString(const ConstantString& other) : m_Buffer(nullptr) { assign(other); }
    ConstantString(ConstantString&& other) noexcept : m_Buffer(other.m_Buffer) { other.m_Buffer = nullptr; }
    ~ConstantString() { cleanup(); }

    ConstantString& operator=(const ConstantString& other) { assign(other); return *this; }
    ConstantString& operator=(ConstantString&& other) noexcept
    {
        if (this != &other)
        {
            cleanup();
            m_Buffer = other.m_Buffer;
            other.m_Buffer = nullptr;
        }
        return *this;
    }

    void assign(const char* text, MemLabelId label) { assign(text, text ? std::strlen(text) : 0, label); }
    void assign(const char* text, size_t length, MemLabelId label);
    void assign(const ConstantString& other);
    // Points at the shared empty string.
    void create_empty();
    // Releases the value; the string becomes unset.
    void cleanup();

    // The text; an unset string reads as empty.
    const char* c_str() const { return m_Buffer ? m_Buffer : ""; }
    operator const char*() const { return c_str(); }
    bool empty() const { return m_Buffer == nullptr || m_Buffer[0] == '\0'; }
    bool is_set() const { return m_Buffer != nullptr; }
    // True when the text is a heap copy (not a common string).
    bool owns_heap() const;
    // Number of ConstantStrings sharing a heap copy; 0 for shared names.
    int get_ref_count() const;

    bool operator==(const ConstantString& other) const { return m_Buffer == other.m_Buffer || std::strcmp(c_str(), other.c_str()) == 0; }
    bool operator!=(const ConstantString& other) const { return !(*this == other); }
    bool operator==(const char* text) const { return std::strcmp(c_str(), text ? text : "") == 0; }
    bool operator!=(const char* text) const { return !(*this == text); }

private:
    void release();

    const char* m_Buffer;
};
