// Registration of the road-object kinds: each kind module of this library adds its own call
// here, in the order in which the kinds build on each other.
#include "road/objects/RoadObjects.h"

#include "road/objects/RoadBgImage.h"
#include "road/objects/RoadBump.h"
#include "road/objects/RoadControl.h"
#include "road/objects/RoadMarker.h"
#include "road/objects/RoadNote.h"
#include "road/objects/RoadObjGroup.h"
#include "road/objects/RoadPathMarker.h"
#include "road/objects/RoadOpenCRG.h"
#include "road/objects/RoadPCC.h"
#include "road/objects/RoadSensorObject.h"
#include "road/objects/RoadTerrain.h"

void roadObjectsRegisterKinds(void)
{
    roadBumpRegisterKinds(); // bumps 200 .. 207
    roadMarkerRegisterKinds(); // markers 400 .. 460
    roadPathMarkerRegister(); // their projection onto the paths (a road-wide task)
    roadSensorObjectRegisterKinds(); // mounts, traffic signs, traffic lights
    roadControlRegisterKinds(); // traffic-light and right-of-way controllers 700, 701
    roadTerrainRegister();        // the terrain and the road's default material
    roadBgImageRegisterKind();    // background images 1300
    roadNoteRegisterKind();       // notes 1400
    roadObjGroupRegisterKind();   // object groups 1600
    roadOpenCRGRegisterKinds(); // OpenCRG surfaces 1500
    roadPCCRegisterKind(); // parametric cubic curves 14
}
