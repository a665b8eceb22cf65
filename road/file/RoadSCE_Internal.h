// Road objects in named-value form, what the files of the module share: the slot shape of a
// slot, the count a count slot holds, and the views of a slot that holds a list or a record
// (composite slots keep their pointers in the record's text slots).
#pragma once

#include "road/file/RoadSCE.h"

// The composite description of a slot, NULL for a plain text.
const tRoadSCESlotShape *roadSCESlotShape(const tRoadSCEShape *sh, int slot);
// The count in a count slot (plain decimal; absent, negative or unreadable: 0).
int roadSCECount(char *const *rec, int slot);

inline char **roadSCEListOf(char *slot)
{
    return reinterpret_cast<char **>(slot);
}
inline char ***roadSCENodesOf(char *slot)
{
    return reinterpret_cast<char ***>(slot);
}
inline char ***roadSCEMatrixOf(char *slot)
{
    return reinterpret_cast<char ***>(slot);
}
template <class T>
char *roadSCESlotOf(T *p)
{
    return reinterpret_cast<char *>(p);
}
