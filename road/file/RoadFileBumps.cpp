// Road files: the bumps of an object block. Not read or written yet: the frame warns about
// their keys and counts them left out.
#include "road/file/RoadFile.h"
#include "road/file/RoadFile_Internal.h"

void roadReadBumps(tRoadFileRd *, const char *, int) {}

void roadWriteBumps(tRoadFileWr *, const char *, int) {}
