#include "Platform/Foundation/UserDefaults.h"

#include "Platform/Foundation/HostFolders.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace foundation
{
    namespace
    {
        const uint8_t kMagic[4] = {'T', 'P', 'R', 'F'};
        const uint32_t kVersion = 1;
        const size_t kMaxKey = 1024;
        const size_t kMaxString = 1024 * 1024;
        const uint32_t kMaxEntries = 65536;
        const size_t kMaxFile = 64u * 1024 * 1024;
        const char kIntegerCodes[] = "cCiIsSlLqQ";

        void PutU32(std::vector<uint8_t>& out, uint32_t v)
        {
            for (int i = 0; i < 4; ++i)
                out.push_back(uint8_t(v >> (8 * i)));
        }
        void PutU64(std::vector<uint8_t>& out, uint64_t v)
        {
            for (int i = 0; i < 8; ++i)
                out.push_back(uint8_t(v >> (8 * i)));
        }

        struct Reader
        {
            const uint8_t* data;
            size_t size;
            size_t at = 0;
            bool Take(size_t n, const uint8_t*& p)
            {
                if (n > size - at)
                    return false;
                p = data + at;
                at += n;
                return true;
            }
            bool U8(uint8_t& v)
            {
                const uint8_t* p;
                if (!Take(1, p))
                    return false;
                v = *p;
                return true;
            }
            bool U32(uint32_t& v)
            {
                const uint8_t* p;
                if (!Take(4, p))
                    return false;
                v = 0;
                for (int i = 0; i < 4; ++i)
                    v |= uint32_t(p[i]) << (8 * i);
                return true;
            }
            bool U64(uint64_t& v)
            {
                const uint8_t* p;
                if (!Take(8, p))
                    return false;
                v = 0;
                for (int i = 0; i < 8; ++i)
                    v |= uint64_t(p[i]) << (8 * i);
                return true;
            }
            bool Bytes(size_t limit, std::string& out)
            {
                uint32_t length = 0;
                const uint8_t* p;
                if (!U32(length) || length > limit || !Take(length, p))
                    return false;
                out.assign(reinterpret_cast<const char*>(p), length);
                return true;
            }
        };

        bool WriteAll(int fd, const uint8_t* data, size_t size)
        {
            while (size > 0)
            {
                const ssize_t written = ::write(fd, data, size);
                if (written < 0)
                {
                    if (errno == EINTR)
                        continue;
                    return false;
                }
                data += written;
                size -= size_t(written);
            }
            return true;
        }

        std::string s_StandardPath;
        std::unique_ptr<UserDefaults> s_Standard;
    }

    PreferenceValue PreferenceValue::Integer(int64_t value, char typeCode)
    {
        PreferenceValue v;
        v.kind = kInteger;
        v.typeCode = std::strchr(kIntegerCodes, typeCode) != nullptr && typeCode != 0 ? typeCode : 'q';
        v.integer = value;
        return v;
    }

    PreferenceValue PreferenceValue::Float(double value)
    {
        PreferenceValue v;
        v.kind = kFloat;
        v.typeCode = 'd';
        v.number = value;
        return v;
    }

    PreferenceValue PreferenceValue::String(std::string value)
    {
        PreferenceValue v;
        v.kind = kString;
        v.typeCode = '@';
        v.text = std::move(value);
        return v;
    }

    bool PreferenceValue::operator==(const PreferenceValue& o) const
    {
        if (kind != o.kind || typeCode != o.typeCode)
            return false;
        switch (kind)
        {
            case kInteger: return integer == o.integer;
            case kFloat: return std::memcmp(&number, &o.number, sizeof number) == 0;
            case kString: return text == o.text;
        }
        return false;
    }

    UserDefaults::UserDefaults(std::string path) : m_Path(std::move(path)) {}

    std::vector<uint8_t> UserDefaults::Serialize(const std::map<std::string, PreferenceValue>& values)
    {
        std::vector<uint8_t> out(kMagic, kMagic + 4);
        PutU32(out, kVersion);
        PutU32(out, uint32_t(values.size()));
        for (const auto& [key, value] : values)
        {
            PutU32(out, uint32_t(key.size()));
            out.insert(out.end(), key.begin(), key.end());
            out.push_back(uint8_t(value.kind));
            out.push_back(uint8_t(value.typeCode));
            if (value.kind == PreferenceValue::kInteger)
                PutU64(out, uint64_t(value.integer));
            else if (value.kind == PreferenceValue::kFloat)
            {
                uint64_t bits;
                std::memcpy(&bits, &value.number, sizeof bits);
                PutU64(out, bits);
            }
            else
            {
                PutU32(out, uint32_t(value.text.size()));
                out.insert(out.end(), value.text.begin(), value.text.end());
            }
        }
        PutU32(out, uint32_t(crc32(0L, out.data(), uInt(out.size()))));
        return out;
    }

    bool UserDefaults::Deserialize(const uint8_t* data, size_t size, std::map<std::string, PreferenceValue>& out)
    {
        out.clear();
        if (data == nullptr || size < 16 || size > kMaxFile || std::memcmp(data, kMagic, 4) != 0)
            return false;
        const size_t body = size - 4;
        uint32_t stored = 0;
        for (int i = 0; i < 4; ++i)
            stored |= uint32_t(data[body + i]) << (8 * i);
        if (uint32_t(crc32(0L, data, uInt(body))) != stored)
            return false;

        Reader reader{data, body, 4};
        uint32_t version = 0, count = 0;
        if (!reader.U32(version) || version != kVersion || !reader.U32(count) || count > kMaxEntries)
            return false;
        std::map<std::string, PreferenceValue> values;
        for (uint32_t i = 0; i < count; ++i)
        {
            std::string key;
            uint8_t kind = 0, code = 0;
            if (!reader.Bytes(kMaxKey, key) || !reader.U8(kind) || !reader.U8(code))
                return false;
            PreferenceValue value;
            uint64_t bits = 0;
            switch (kind)
            {
                case PreferenceValue::kInteger:
                    if (code == 0 || std::strchr(kIntegerCodes, char(code)) == nullptr || !reader.U64(bits))
                        return false;
                    value = PreferenceValue::Integer(int64_t(bits), char(code));
                    break;
                case PreferenceValue::kFloat:
                    if (code != 'd' || !reader.U64(bits))
                        return false;
                    double number;
                    std::memcpy(&number, &bits, sizeof number);
                    value = PreferenceValue::Float(number);
                    break;
                case PreferenceValue::kString:
                {
                    std::string text;
                    if (code != '@' || !reader.Bytes(kMaxString, text))
                        return false;
                    value = PreferenceValue::String(std::move(text));
                    break;
                }
                default:
                    return false;
            }
            values[key] = std::move(value);
        }
        if (reader.at != body)
            return false;
        out = std::move(values);
        return true;
    }

    bool UserDefaults::Load()
    {
        m_Values.clear();
        m_Dirty = false;
        const int fd = ::open(m_Path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        std::vector<uint8_t> bytes;
        struct stat info;
        bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && size_t(info.st_size) <= kMaxFile;
        if (ok)
        {
            bytes.resize(size_t(info.st_size));
            size_t at = 0;
            while (at < bytes.size())
            {
                const ssize_t got = ::read(fd, bytes.data() + at, bytes.size() - at);
                if (got < 0 && errno == EINTR)
                    continue;
                if (got <= 0)
                    break;
                at += size_t(got);
            }
            ok = at == bytes.size();
        }
        ::close(fd);
        return ok && Deserialize(bytes.data(), bytes.size(), m_Values);
    }

    bool UserDefaults::Synchronize()
    {
        if (!m_Dirty)
            return true;
        const std::vector<uint8_t> bytes = Serialize(m_Values);
        const std::string temporary = m_Path + ".tmp";
        const size_t slash = m_Path.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : m_Path.substr(0, slash));
        // The folder is made on the first write, never on a read.
        int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 && errno == ENOENT && ::mkdir(folder.c_str(), 0700) == 0)
            fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        const bool written = WriteAll(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
        const bool closed = ::close(fd) == 0;
        if (!written || !closed || ::rename(temporary.c_str(), m_Path.c_str()) != 0)
        {
            ::unlink(temporary.c_str());
            return false;
        }
        // The rename itself lasts once the folder is flushed.
        const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0)
        {
            ::fsync(dir);
            ::close(dir);
        }
        m_Dirty = false;
        return true;
    }

    const PreferenceValue* UserDefaults::ObjectForKey(const std::string& key) const
    {
        auto stored = m_Values.find(key);
        if (stored != m_Values.end())
            return &stored->second;
        auto registered = m_Registered.find(key);
        return registered != m_Registered.end() ? &registered->second : nullptr;
    }

    void UserDefaults::SetObject(const std::string& key, const PreferenceValue& value)
    {
        m_Values[key] = value;
        m_Dirty = true;
    }

    void UserDefaults::RemoveObject(const std::string& key)
    {
        m_Dirty |= m_Values.erase(key) != 0;
    }

    void UserDefaults::RegisterDefaults(const std::map<std::string, PreferenceValue>& defaults)
    {
        for (const auto& [key, value] : defaults)
            m_Registered[key] = value;
    }

    UserDefaults& StandardUserDefaults()
    {
        if (!s_Standard)
        {
            std::string path = s_StandardPath;
            if (path.empty())
            {
                const char* library = ZeltoLibraryDir();
                path = std::string(library != nullptr ? library : ".") + "/Preferences/tavrin.prefs";
            }
            s_Standard.reset(new UserDefaults(path));
            s_Standard->Load();
        }
        return *s_Standard;
    }

    void SetStandardUserDefaultsPath(const char* path)
    {
        s_StandardPath = path != nullptr ? path : "";
        s_Standard.reset();
    }
}
