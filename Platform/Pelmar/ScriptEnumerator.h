// The enumerator protocol of coroutines (System.Collections.IEnumerator).
#pragma once

#include "Platform/Pelmar/ScriptTraits.h"

namespace pelmar
{
// ---- IEnumerator -----------------------------------------------------------

// System.Collections.IEnumerator, the protocol of coroutines: the
// implementation of the enumerator's class runs (an explicit
// "System.Collections.IEnumerator.MoveNext" wins over a public MoveNext).
// System.NullReferenceException for null, System.InvalidCastException for
// an object that is no enumerator.
PELMAR_API bool EnumeratorMoveNext(PelmarObject* enumerator);
PELMAR_API PelmarObject* EnumeratorCurrent(PelmarObject* enumerator);
PELMAR_API void EnumeratorReset(PelmarObject* enumerator);
} // namespace pelmar
