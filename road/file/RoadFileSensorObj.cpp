// Road files: the sensor and roadside objects of an object block. Not read or written yet: the
// frame warns about their keys and counts them left out.
#include "road/file/RoadFile.h"
#include "road/file/RoadFile_Internal.h"

void roadReadSensorObjects(tRoadFileRd *, const char *, int) {}

void roadWriteSensorObjects(tRoadFileWr *, const char *, int) {}
