// File-name compatibility: names of 3D assets and files that were renamed keep working in road
// files written before the rename.
#pragma once

struct tRoadInst;

enum {
    ROAD_COMPAT_3DASSET = 1, // 3D assets and textures
    ROAD_COMPAT_SEGFILE = 2  // the data files of file segments (digitised routes, OpenCRG)
};

// Replaces an outdated name of the given kind by its current name, in place (the old text is
// freed); nothing for a name that is current or unknown. A name renamed after the road's file
// was written (its file version) stays; one renamed before marks the road converted. Renames
// follow one another: a name renamed twice ends with its latest name.
void roadFileCompat(tRoadInst *road, char **name, int kind);
