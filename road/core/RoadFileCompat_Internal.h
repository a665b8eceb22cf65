// The table behind roadFileCompat (tests put a table of their own in for a while).
#pragma once

struct tRoadFileCompatEntry {
    int Kind;        // ROAD_COMPAT_*
    const char *Old; // the outdated name
    const char *New; // its current name
};
extern const tRoadFileCompatEntry *roadFileCompatTable;
extern int roadFileCompatCount;
