#pragma once
// Boot options: "boot.config" in the data folder, overridden by command-line
// parameters. Read before the memory manager exists, so the option store uses
// the platform heap directly.
#include <cstddef>

namespace BootConfig
{
    class Data
    {
    public:
        Data() = default;
        ~Data() { RemoveAll(); }
        Data(const Data&) = delete;
        Data& operator=(const Data&) = delete;

        // False when the file cannot be opened (the options are then left
        // as they were).
        bool InitFromFile(const char* const* parameters, int count, const char* path);
        void InitFromString(const char* const* parameters, int count, const char* text);

        // Adds a value at the end of the key's list, creating the key at the
        // end of the key list if absent. A null value only creates the key; a
        // null key does nothing.
        void Append(const char* key, const char* value);
        void Append(const char* key, size_t keyLength, const char* value, size_t valueLength);
        // Creates the key if absent, drops its values, adds the value unless null.
        void Set(const char* key, const char* value);
        void Set(const char* key, size_t keyLength, const char* value, size_t valueLength);

        bool HasKey(const char* key) const;
        // The value at index (0 is the first), or null.
        const char* GetValue(const char* key, int index = 0) const;
        void RemoveAll();

    private:
        struct ValueNode
        {
            ValueNode* next;
            char text[1];
        };
        struct KeyEntry
        {
            KeyEntry* next;
            ValueNode* values;
            char key[1];
        };

        KeyEntry* FindKey(const char* key, size_t keyLength) const;
        KeyEntry* FindOrAddKey(const char* key, size_t keyLength);
        static void AppendValue(KeyEntry* entry, const char* value, size_t valueLength);
        static void FreeValues(KeyEntry* entry);

        KeyEntry* m_Head = nullptr;
    };

    Data& GetGlobalConfig();

    // Empties the global options and applies the parameters.
    void Init(const char* const* parameters, int count);
    bool InitFromFileFormatted(const char* const* parameters, int count, const char* pathFormat, ...)
        __attribute__((format(printf, 3, 4)));
    void SetFromParameters(Data& config, const char* const* parameters, int count);
    bool HasKey(const char* key);

    template<class T> struct ParameterParser;

    template<> struct ParameterParser<bool> { static bool Parse(const char* value, bool defaultValue); };
    template<> struct ParameterParser<int> { static int Parse(const char* value, int defaultValue); };
    template<> struct ParameterParser<unsigned int> { static unsigned int Parse(const char* value, unsigned int defaultValue); };
    template<> struct ParameterParser<const char*> { static const char* Parse(const char* value, const char* defaultValue); };

    // One static object per option; reads the options lazily on every access.
    template<class T>
    class ParameterData
    {
    public:
        ParameterData(const char* name, T defaultValue)
            : m_Config(&GetGlobalConfig()), m_Name(name), m_Default(defaultValue) {}
        ParameterData(Data& config, const char* name, T defaultValue)
            : m_Config(&config), m_Name(name), m_Default(defaultValue) {}

        T operator[](int index) const
        {
            if (!m_Config->HasKey(m_Name))
                return m_Default;
            return ParameterParser<T>::Parse(m_Config->GetValue(m_Name, index), m_Default);
        }
        T Get() const { return (*this)[0]; }
        const char* GetName() const { return m_Name; }

    private:
        Data* m_Config;
        const char* m_Name;
        T m_Default;
    };

    // Options whose value names a file inside the data folder (a library to
    // load, a log to write). The value must be a relative path that stays in
    // the data folder; anything else is refused so a boot file cannot point
    // the engine at arbitrary files.
    class PathParameter
    {
    public:
        PathParameter(const char* name) : m_Config(&GetGlobalConfig()), m_Name(name) {}
        PathParameter(Data& config, const char* name) : m_Config(&config), m_Name(name) {}

        // Writes "<dataFolder>/<value>" into out and returns true when the key
        // has a value that is a safe relative path and the result fits.
        bool Resolve(const char* dataFolder, char* out, size_t outSize) const;
        const char* GetName() const { return m_Name; }

    private:
        Data* m_Config;
        const char* m_Name;
    };

    // True for a non-empty relative path with no "." or ".." component and no
    // empty component.
    bool IsSafeRelativePath(const char* path);
}
