// File-name compatibility: names of 3D assets and files that were renamed keep working in road
// files written before the rename.
#pragma once

struct tRoadInst;

enum { ROAD_COMPAT_3DASSET = 1 };

// Replaces an outdated name of the given kind by its current name, in place (the old text is
// freed); nothing for a name that is current or unknown.
void roadFileCompat(tRoadInst *road, char **name, int kind);
