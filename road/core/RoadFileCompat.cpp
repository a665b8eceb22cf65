// File-name compatibility: the table of renamed 3D assets and files, applied to the names read
// from files of the versions that wrote the old names.
#include "road/core/RoadFileCompat.h"

#include "road/core/Road.h"
#include "road/core/RoadFileCompat_Internal.h"

#include <cstdlib>
#include <cstring>

// No asset has been renamed yet: an entry goes here when one is.
const tRoadFileCompatEntry *roadFileCompatTable = nullptr;
int roadFileCompatCount = 0;

void roadFileCompat(tRoadInst *road, char **name, int kind)
{
    if (!name || !*name) return;
    for (int i = 0; i < roadFileCompatCount; i++) {
        const tRoadFileCompatEntry &c = roadFileCompatTable[i];
        if (c.Kind != kind || strcmp(c.Old, *name) != 0) continue;
        // A rename after the file was written leaves its name as it is.
        if (c.UpTo > 0 && (!road || road->FileVersionMajor > c.UpTo)) continue;
        char *now = strdup(c.New);
        if (!now) return; // the outdated name still names the asset's old file
        free(*name);
        *name = now;
        // The road read is not the file's any more: it has changes to save.
        if (road && c.UpTo > 0) road->Mode |= ROAD_MODE_CONVERTED;
    }
}
