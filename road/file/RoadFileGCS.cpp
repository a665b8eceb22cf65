// Road files: the geographic projection of the general keys and of a test run. Not read yet.
#include "road/file/RoadFile.h"

void roadFileGCSRegister(void) {}
