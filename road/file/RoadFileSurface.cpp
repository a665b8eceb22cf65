// Road files: the surface keys of entries (materials, OpenCRG surfaces) and the road's
// visualisation settings and default material. Not read yet: the frame warns about these keys.
#include "road/file/RoadFile.h"
#include "road/file/RoadFile_Internal.h"

void roadReadEntrySurface(tRoadFileRd *, const char *, int) {}

void roadFileSurfaceRegister(void) {}
