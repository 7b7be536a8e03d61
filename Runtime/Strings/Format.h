/*
 * Packs a typed argument list into plain arrays so that one non-template function can do the
 * formatting. Format and FormatTo build an ArgPack on the stack, which pairs each argument's
 * address with the Formatter specialization for its type, and pass a FormatArgs view of it to the
 * detail functions. Nothing here copies the argument values, so the arguments and the pack must
 * outlive the call.
 */
#pragma once
// Brace formatting: "{index[,alignment][:spec]}" or "{name...}" filled from a
// typed argument list, each argument with its own value formatter.
//   core::Format("{0} of {1,5:d3}", a, b)
//   core::Format("{who} left", core::Arg("who", name))
#include "Runtime/Containers/CoreString.h"

#include <cstdint>
#include <type_traits>

namespace core
{
    // value points to the argument's entry in the values array, so a formatter dereferences once
    // to get the argument's address and again to read it.
    typedef void (*FormatterFunction)(core::string& output, core::string_ref spec, const void* const* value);

    // A borrowed view of an ArgPack. formatters and values run in parallel, with count valid
    // entries each.
    struct FormatArgs
    {
        int count;
        uint32_t namedMask;  // bit i: argument i carries a name
        const FormatterFunction* formatters;
        const void* const* values;
    };

    template<class T>
    struct NamedFormatArg
    {
        // Must stay the first field, because NameOf reads it through the record's address.
        const char* name;
        // Points at the caller's value, so a record kept beyond the expression that made it can
        // dangle if the value was a temporary.
        const T* value;
    };

    // An argument found by name instead of position; names are case-sensitive.
    template<class T>
    NamedFormatArg<T> Arg(const char* name, const T& value) { return NamedFormatArg<T>{ name, &value }; }

    // The int overload stands apart because it must split off a sign and keep a 32-bit pattern for
    // hexadecimal.
    void FormatValueTo(core::string& output, int value, core::string_ref spec);
    void FormatValueTo(core::string& output, unsigned int value, core::string_ref spec);
    void FormatValueTo(core::string& output, unsigned long value, core::string_ref spec);
    void FormatValueTo(core::string& output, unsigned long long value, core::string_ref spec);

    // These writers append to output and take a magnitude; the caller writes any minus sign first.
    void FormatIntAsDecimal(core::string& output, int minDigits, uint64_t value);
    void FormatIntAsFixed(core::string& output, int decimals, uint64_t value);
    void FormatIntAsScientific(core::string& output, int decimals, int exponentDigits, bool upperCase, uint64_t value);
    uint64_t HandleNegativeInts(core::string& output, int64_t value);
    int ParsePrecision(core::string_ref spec, int defaultValue);

    namespace detail
    {
        void FormatToInternal(core::string& output, core::string_ref format, const FormatArgs& args);
        core::string FormatInternal(core::string_ref format, const FormatArgs& args);

        // Left without a general definition, so an argument type with no specialization fails to
        // compile.
        template<class T> struct Formatter;

        // Picks the FormatValueTo overload by T. Supporting another integer type takes a matching
        // overload as well as a Formatter specialization.
        template<class T> struct IntegerFormatter
        {
            static void Format(core::string& output, core::string_ref spec, const void* const* value)
            {
                FormatValueTo(output, *static_cast<const T*>(*value), spec);
            }
        };
        template<> struct Formatter<int> : IntegerFormatter<int> {};
        template<> struct Formatter<unsigned int> : IntegerFormatter<unsigned int> {};
        template<> struct Formatter<unsigned long> : IntegerFormatter<unsigned long> {};
        template<> struct Formatter<unsigned long long> : IntegerFormatter<unsigned long long> {};

        // The text formatters ignore the spec; alignment still works because FormatToInternal
        // applies it afterwards.
        template<> struct Formatter<core::string_ref>
        {
            static void Format(core::string& output, core::string_ref, const void* const* value)
            {
                output.append(*static_cast<const core::string_ref*>(*value));
            }
        };
        template<> struct Formatter<core::string>
        {
            static void Format(core::string& output, core::string_ref, const void* const* value)
            {
                output.append(*static_cast<const core::string*>(*value));
            }
        };
        template<> struct Formatter<const char*>
        {
            static void Format(core::string& output, core::string_ref, const void* const* value)
            {
                const char* text = *static_cast<const char* const*>(*value);
                // A null pointer adds no text, so "{0,4}" gives just four spaces.
                if (text != nullptr)
                    output.append(text);
            }
        };
        template<> struct Formatter<char*> : Formatter<const char*> {};
        // Reads the labelled string through a core::string pointer, which relies on that part
        // lying at the argument's own address.
        template<MemLabelIdentifier L> struct Formatter<core::string_with_label<L> > : Formatter<core::string> {};

        // A string literal is passed as its pointer.
        template<class T> struct Stored { typedef T type; static const void* Address(const T& v, const void*&) { return &v; } };
        // An array has no pointer object to take the address of, so the pointer is put in slot and
        // the slot's address is returned. The text is read up to its terminator, not to N.
        template<size_t N> struct Stored<char[N]>
        {
            typedef const char* type;
            static const void* Address(const char (&v)[N], const void*& slot) { slot = v; return &slot; }
        };

        // Unwraps the record and forwards to the formatter of the inner type, so named and
        // positional arguments print alike. The local slot is enough, as it is used only during
        // this call.
        template<class T> struct Formatter<NamedFormatArg<T> >
        {
            static void Format(core::string& output, core::string_ref spec, const void* const* value)
            {
                const NamedFormatArg<T>* named = static_cast<const NamedFormatArg<T>*>(*value);
                const void* slot = nullptr;
                const void* inner = Stored<T>::Address(*named->value, slot);
                Formatter<typename Stored<T>::type>::Format(output, spec, &inner);
            }
        };

        template<class T> struct IsNamed : std::false_type {};
        template<class T> struct IsNamed<NamedFormatArg<T> > : std::true_type {};

        template<class... Args>
        struct ArgPack
        {
            static constexpr int kCount = sizeof...(Args);
            // At least one element, because C++ does not allow arrays of size zero.
            FormatterFunction formatters[kCount > 0 ? kCount : 1];
            const void* values[kCount > 0 ? kCount : 1];
            // values can point into this array, so a copied pack would still refer to the slots of
            // the first one.
            const void* literalSlots[kCount > 0 ? kCount : 1];
            uint32_t namedMask = 0;

            explicit ArgPack(const Args&... args)
            {
                // The comma fold runs from left to right, and i must grow last in each step so
                // that all three entries describe the same argument.
                int i = 0;
                ((formatters[i] = &Formatter<typename Stored<Args>::type>::Format,
                  values[i] = Stored<Args>::Address(args, literalSlots[i]),
                  namedMask |= (IsNamed<Args>::value ? (1u << i) : 0u),
                  ++i), ...);
            }
            // The result points into this pack and must not outlive it.
            FormatArgs Get() const { return FormatArgs{ kCount, namedMask, formatters, values }; }
        };

        // The name of a named argument: the first field of its record.
        inline const char* NameOf(const void* value) { return *static_cast<const char* const*>(value); }
    }

    template<class... Args>
    core::string Format(core::string_ref format, const Args&... args)
    {
        // namedMask has 32 bits, one per argument; more would shift past its width.
        static_assert(sizeof...(Args) <= 32, "at most 32 arguments");
        detail::ArgPack<Args...> pack(args...);
        return detail::FormatInternal(format, pack.Get());
    }

    // Appends after whatever output already holds instead of starting a new string.
    template<class... Args>
    void FormatTo(core::string& output, core::string_ref format, const Args&... args)
    {
        static_assert(sizeof...(Args) <= 32, "at most 32 arguments");
        detail::ArgPack<Args...> pack(args...);
        detail::FormatToInternal(output, format, pack.Get());
    }
}
