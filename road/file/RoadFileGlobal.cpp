// Road files: the global sections (messages, terrain, background images, controllers, notes).
// Not read yet: the frame warns about their keys.
#include "road/file/RoadFile.h"

void roadFileGlobalRegister(void) {}
