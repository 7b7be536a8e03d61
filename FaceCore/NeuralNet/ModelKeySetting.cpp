#include "FaceCore/NeuralNet/ModelKeySetting.h"

namespace KalethSDK
{
    ModelKeySetting::Key ModelKeySetting::get() const
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (chosen)
                return *chosen;
        }
        Key key;
        for (int i = 0; i < kLength; ++i)
            key[size_t(i)] = static_cast<unsigned char>(first[i] ^ second[i]);
        return key;
    }

    void ModelKeySetting::set(const Key& key)
    {
        std::lock_guard<std::mutex> lock(mutex);
        chosen = key;
    }

    void ModelKeySetting::reset()
    {
        std::lock_guard<std::mutex> lock(mutex);
        chosen.reset();
    }
}
