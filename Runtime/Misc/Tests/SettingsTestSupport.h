#pragma once
// Test helpers of the settings managers' tests: a manager written to bytes,
// bytes read into a fresh manager by the streamed reader, and the safe read
// of a layout altered as an older file would store it.
#include "Runtime/BaseClasses/ObjectSerialize.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/Serialize/GenerateTypeTreeTransfer.h"
#include "Runtime/Serialize/SafeBinaryRead.h"
#include "Runtime/Serialize/StreamedBinaryRead.h"
#include "Runtime/Serialize/StreamedBinaryWrite.h"
#include "Tools/DataFolderWriter/LayoutAlteration.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace settings_test_support
{
    // Destroys the manager when the test ends.
    struct ObjectDeleter
    {
        void operator()(Object* object) const { DestroySingleObject(object); }
    };
    template<class T>
    using Owned = std::unique_ptr<T, ObjectDeleter>;

    template<class T>
    Owned<T> Make(bool reset = true)
    {
        EnsureObjectSystemInitialized();
        T* object = Object::Produce<T>();
        if (reset)
            object->Reset();
        return Owned<T>(object);
    }

    template<class T>
    std::vector<uint8_t> Write(T& object)
    {
        StreamedBinaryWrite writer;
        writer.TransferRoot(object);
        return std::vector<uint8_t>(writer.GetBuffer().begin(), writer.GetBuffer().end());
    }

    // A fresh (constructed, not reset) manager read from the bytes.
    template<class T>
    Owned<T> Read(const std::vector<uint8_t>& bytes, bool* failed = nullptr)
    {
        Owned<T> object = Make<T>(false);
        StreamedBinaryRead reader(bytes.data(), bytes.size());
        reader.TransferRoot(*object);
        if (failed != nullptr)
            *failed = reader.HasFailed();
        return object;
    }

    // Writes `source`, alters its layout and data, and reads them safely
    // into a fresh manager.
    template<class T>
    Owned<T> SafeReadAltered(T& source, const std::vector<std::string>& alterations)
    {
        TypeTree tree;
        GenerateTypeTreeTransfer generator(tree, kNoTransferInstructionFlags, &source, sizeof(T));
        generator.TransferRoot(source);
        std::vector<uint8_t> data = Write(source);
        std::vector<LayoutAlteration> parsed;
        for (const std::string& text : alterations)
        {
            LayoutAlteration alteration;
            std::string error;
            EXPECT_TRUE(ParseLayoutAlteration(text, alteration, error)) << error;
            parsed.push_back(alteration);
        }
        std::string error;
        EXPECT_TRUE(ApplyLayoutAlterations(parsed, tree, data, error)) << error;
        Owned<T> target = Make<T>(false);
        SafeBinaryRead reader(tree, data.data(), data.size());
        reader.TransferRoot(*target);
        return target;
    }

    // Byte-level edits of a written record.
    inline void PutInt(std::vector<uint8_t>& bytes, size_t offset, int32_t value)
    {
        std::memcpy(bytes.data() + offset, &value, sizeof(value));
    }
    inline int32_t GetInt(const std::vector<uint8_t>& bytes, size_t offset)
    {
        int32_t value;
        std::memcpy(&value, bytes.data() + offset, sizeof(value));
        return value;
    }
}

namespace settings_test_support
{
    // Reads a record written by `form` (a struct standing for an older
    // layout, with the class's type name) into a fresh object through the
    // reader that follows the stored layout.
    template<class T, class Form>
    Owned<T> SafeReadForm(Form& form)
    {
        TypeTree tree;
        GenerateTypeTreeTransfer generator(tree);
        generator.TransferRoot(form);
        StreamedBinaryWrite writer;
        writer.TransferRoot(form);
        const std::vector<uint8_t> bytes(writer.GetBuffer().begin(), writer.GetBuffer().end());
        Owned<T> target = Make<T>(false);
        SafeBinaryRead reader(tree, bytes.data(), bytes.size());
        target->VirtualRedirectTransfer(reader);
        return target;
    }
}
