// The table behind roadFileCompat (tests put a table of their own in for a while).
#pragma once

struct tRoadFileCompatEntry {
    int Kind;        // ROAD_COMPAT_*
    const char *Old; // the outdated name
    const char *New; // its current name
    int UpTo;        // the last file version (major) that wrote the old name; 0: any file
};
// In the order of the renames: a name renamed twice meets its second entry after its first.
extern const tRoadFileCompatEntry *roadFileCompatTable;
extern int roadFileCompatCount;
