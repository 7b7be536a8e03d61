#pragma once
// The standard converters of the safe reader: numeric widening and narrowing
// between the basic number types and bool, float and double, and integers
// stored where a type reference ("Type*") is now read. Each reads one stored
// value of its source type at the open field (swapped when the data is in
// the other byte order), converts it by the usual arithmetic conversions and
// stores it; a stored bool is one byte, zero-extended.
//
// Registered once per start: `InitializeStdConverters` on the main thread at
// engine initialisation (the persistent manager's start-up calls it),
// `CleanupStdConverters` at shutdown empties the whole converter table so
// that a later start registers the set again.
#include <cstddef>

// Registers the set (75 pairs) unless it is registered already.
void InitializeStdConverters();
// Empties the safe reader's converter table and allows registering again.
void CleanupStdConverters();
// The number of standard pairs.
size_t GetStdConverterCount();
