// Registration of the road-object kinds: each kind module of this library adds its own call
// here, in the order in which the kinds build on each other.
#include "road/objects/RoadObjects.h"

#include "road/objects/RoadMarker.h"

void roadObjectsRegisterKinds(void)
{
    roadMarkerRegisterKinds(); // markers 400 .. 460
}
