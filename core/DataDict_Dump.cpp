// Services around the quantity dictionary: overrides of unit, states and place read from the
// simulation parameters, the dictionary dump file and value dump, the listing in the log, the
// check for non-finite values and the selection of the quantities that result storage writes.
// None of it runs in the cycle except DDictValidate, which allocates nothing.
#include "DataDict_Internal.h"
#include "InfoUtils.h"
#include "Log.h"
#include "QORUtils.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// ---- overrides ----

tDDictOverride *DDict_FindOverride(const char *name)
{
    for (int i = 0; i < DDict.nOverrides; i++)
        if (strcmp(DDict.Overrides[i].Name, name) == 0) return &DDict.Overrides[i];
    return nullptr;
}

void DDict_ClearOverrides(void)
{
    for (int i = 0; i < DDict.nOverrides; i++) {
        free(DDict.Overrides[i].Name);
        free(DDict.Overrides[i].Unit);
    }
    DDict.nOverrides = 0;
}
