// File-name compatibility: the table of renamed 3D assets and files.
#include "road/core/RoadFileCompat.h"

#include "road/core/RoadFileCompat_Internal.h"

#include <cstdlib>
#include <cstring>

// No asset has been renamed yet: an entry goes here when one is.
const tRoadFileCompatEntry *roadFileCompatTable = nullptr;
int roadFileCompatCount = 0;

void roadFileCompat(tRoadInst *, char **name, int kind)
{
    if (!name || !*name) return;
    for (int i = 0; i < roadFileCompatCount; i++) {
        const tRoadFileCompatEntry &c = roadFileCompatTable[i];
        if (c.Kind != kind || strcmp(c.Old, *name) != 0) continue;
        char *now = strdup(c.New);
        if (!now) return; // the outdated name still names the asset's old file
        free(*name);
        *name = now;
        return;
    }
}
