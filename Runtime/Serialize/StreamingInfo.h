#pragma once
// Where data kept in a resource file beside a serialized file lies: the
// byte offset and size in that file and its path.
#include "Runtime/Containers/CoreString.h"

#include <cstdint>

struct StreamingInfo
{
    uint32_t offset = 0;
    uint32_t size = 0;
    core::string path;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(offset, "offset");
        transfer.Transfer(size, "size");
        transfer.Transfer(path, "path");
    }
    static const char* GetTypeString() { return "StreamingInfo"; }
};
