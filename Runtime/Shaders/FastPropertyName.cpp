#include "Runtime/Shaders/FastPropertyName.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Containers/CoreString.h"
#include "Runtime/Containers/hash_map.h"
#include "Runtime/Threads/ReadWriteLock.h"
#include "Runtime/Threads/ReadWriteSpinLock.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstring>
#include <mutex>

namespace
{
    const char kNonInit[] = "<noninit>";

    struct PropertyNameTable
    {
        core::hash_map<core::string_ref, int32_t> indices{ kMemShader };
        // Entry i: the owned text of index i (the map's keys point at them).
        dynamic_array<const char*> names{ kMemShader };
        ReadWriteSpinLock lock;
    };

    PropertyNameTable& GetTable()
    {
        // Created on first use, the empty name first so that it is index 0.
        static PropertyNameTable* s_Table = [] {
            PropertyNameTable* table = ZELTO_NEW(PropertyNameTable, kMemShader)();
            char* empty = static_cast<char*>(ZELTO_MALLOC_ALIGNED(kMemShader, 1, 16));
            empty[0] = '\0';
            table->names.push_back(empty);
            table->indices.insert(core::string_ref(empty, 0), 0);
            return table;
        }();
        return *s_Table;
    }
}

namespace ZezadoDad
{
    void FastPropertyName::Init(const char* name)
    {
        if (name == nullptr || std::strcmp(name, kNonInit) == 0)
        {
            index = -1;
            return;
        }
        PropertyNameTable& table = GetTable();
        const core::string_ref key(name, std::strlen(name));
        {
            AutoReadLockT<ReadWriteSpinLock> lock(table.lock);
            auto it = table.indices.find(key);
            if (it != table.indices.end())
            {
                index = it->second;
                return;
            }
        }
        char* copy = static_cast<char*>(ZELTO_MALLOC_ALIGNED(kMemShader, key.size() + 1, 16));
        std::memcpy(copy, name, key.size() + 1);
        bool inserted = false;
        {
            AutoWriteLockT<ReadWriteSpinLock> lock(table.lock);
            auto it = table.indices.find(key);
            if (it != table.indices.end())
                index = it->second;
            else
            {
                index = int32_t(table.names.size());
                table.names.push_back(copy);
                table.indices.insert(core::string_ref(copy, key.size()), index);
                inserted = true;
            }
        }
        if (!inserted)
            ZELTO_FREE(kMemShader, copy);
    }

    const char* FastPropertyName::GetName() const
    {
        if (index < 0)
            return kNonInit;
        PropertyNameTable& table = GetTable();
        AutoReadLockT<ReadWriteSpinLock> lock(table.lock);
        return size_t(index) < table.names.size() ? table.names[index] : kNonInit;
    }
}
