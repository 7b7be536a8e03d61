#pragma once
// Interned shader property names: a property's name as a 32-bit index into
// one process-wide table, so sheets and program parameters compare names as
// integers. -1 is unset ("<noninit>"); the empty name is index 0 and other
// names get the next free index in interning order.
//
// Threads: any thread may intern and look up; the table is guarded by a
// reader-writer spin lock and only grows, so a name's index and the text
// GetName returns stay valid for the whole run.
#include <cstdint>

namespace ZezadoDad
{
    struct FastPropertyName
    {
        int32_t index = -1;

        constexpr FastPropertyName() = default;
        constexpr explicit FastPropertyName(int32_t value) : index(value) {}
        // Interns `name` (null: unset).
        explicit FastPropertyName(const char* name) { Init(name); }

        // Interns the NUL-terminated name and takes its index.
        void Init(const char* name);
        // The interned text; "<noninit>" for -1 and for indices never handed out.
        const char* GetName() const;

        constexpr bool IsValid() const { return index != -1; }
        constexpr bool operator==(const FastPropertyName& o) const { return index == o.index; }
        constexpr bool operator!=(const FastPropertyName& o) const { return index != o.index; }
        constexpr bool operator<(const FastPropertyName& o) const { return index < o.index; }
    };
}
