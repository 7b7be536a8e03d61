#pragma once
// The JSON library types behind the reader and writer, for their own source
// files (and for code that must reach the parsed values directly): documents
// and values pooled over JSONAllocator, UTF-8 throughout.
#include "Modules/JSONSerialize/Public/JSONAllocator.h"
#include "Modules/JSONSerialize/Public/JSONThreadMemory.h"

// The writers print non-finite numbers as NaN, Infinity and -Infinity. The
// pretty writer of this library version only takes the flag through the
// default, so the default is set here, before any of the library's headers:
// include this header first wherever the library is used.
#ifndef RAPIDJSON_WRITE_DEFAULT_FLAGS
#define RAPIDJSON_WRITE_DEFAULT_FLAGS kWriteNanAndInfFlag
#endif

#include <rapidjson/document.h>
#include <rapidjson/writer.h>

static_assert(rapidjson::kWriteDefaultFlags == rapidjson::kWriteNanAndInfFlag,
              "JSONDocument.h must be included before any RapidJSON header");

typedef rapidjson::MemoryPoolAllocator<JSONAllocator> JSONPoolAllocator;
// The document's stack of values under construction is the thread's kept one.
typedef JSONScratchStackAllocator<JSONScratch::kValueStack> JSONValueStackAllocator;
typedef rapidjson::GenericDocument<rapidjson::UTF8<>, JSONPoolAllocator, JSONValueStackAllocator> JSONDocument;
typedef JSONDocument::ValueType JSONValue;

// Values live in a pool and are never freed one by one, so destroying a
// document does not walk its values (no recursion, however deep the text).
static_assert(!JSONPoolAllocator::kNeedFree, "JSON documents must not free values one by one");

class JSONNode;

inline const JSONValue* AsJSONValue(const JSONNode* node) { return reinterpret_cast<const JSONValue*>(node); }
inline const JSONNode* AsJSONNode(const JSONValue* value) { return reinterpret_cast<const JSONNode*>(value); }
