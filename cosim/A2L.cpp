// A2L projects: the address-range look-up in a module's address-sorted dictionary. The A2L
// reader that fills the records arrives with the calibration masters.
#include "A2L.h"

#include <algorithm>

namespace {

// Binary search finds the start and a linear walk the end, so objs must be in ascending Address
// order. The result points into objs; nothing is copied.
tA2L_Object *range(tA2L_Object *objs, int count, uint32_t minAddress, uint32_t maxAddress, int *n)
{
    // Set before the early returns, so every null result leaves a zero count.
    if (n) *n = 0;
    if (!objs || count <= 0) return nullptr;
    tA2L_Object *end = objs + count;
    tA2L_Object *first = std::lower_bound(
        objs, end, minAddress, [](const tA2L_Object &o, uint32_t a) { return o.Address < a; });
    // With addresses 10, 20, 20, 30 and the range 20 to 30, first is index 1, last stops at index
    // 3, and *n becomes 2.
    tA2L_Object *last = first;
    while (last != end && last->Address < maxAddress) last++;
    if (last == first) return nullptr;
    if (n) *n = (int)(last - first);
    return first;
}

} // namespace

tA2L_Measurement *a2ldict_GetMeasurements(tA2LDict *dict, uint32_t minAddress, uint32_t maxAddress,
                                          int *n)
{
    // A null dict becomes an empty array, which range answers with null.
    return range(dict ? dict->Measurements : nullptr, dict ? dict->nMeasurements : 0, minAddress,
                 maxAddress, n);
}

tA2L_Characteristic *a2ldict_GetCharacteristics(tA2LDict *dict, uint32_t minAddress,
                                                uint32_t maxAddress, int *n)
{
    return range(dict ? dict->Characteristics : nullptr, dict ? dict->nCharacteristics : 0,
                 minAddress, maxAddress, n);
}
