#pragma once
// The 16-byte key a face-core component opens its network file with. By
// default it is built when asked for, byte by byte as the exclusive-or of two
// stored tables, so the whole key never sits in the binary; a host whose
// network files carry another key sets that one instead.

#include <array>
#include <mutex>
#include <optional>

namespace KalethSDK
{
    class ModelKeySetting
    {
    public:
        static constexpr int kLength = 16;
        using Key = std::array<unsigned char, kLength>;

        ModelKeySetting(const unsigned char (&first)[kLength], const unsigned char (&second)[kLength])
            : first(first), second(second)
        {
        }

        // The set key, or the default built from the tables.
        Key get() const;
        // Applies to networks opened afterwards.
        void set(const Key& key);
        // Back to the default.
        void reset();

    private:
        const unsigned char (&first)[kLength];
        const unsigned char (&second)[kLength];
        mutable std::mutex mutex;
        std::optional<Key> chosen;
    };
}
