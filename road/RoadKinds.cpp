// Road kinds built into the library: each kind module's registration, run by RoadNew for the
// type codes that have no kind yet (a stand-in installed before keeps its type). Process-wide,
// written before the road is used; and RoadNew, which runs it before it makes the instance.
// Nothing here runs per cycle.
#include "road/core/RoadKind.h"

#include "road/core/Road.h"
#include "road/eval/RoadBuilder.h"
#include "road/eval/RoadLookUp.h"
#include "road/file/RoadFile.h"
#include "road/geometry/RoadRefLine.h"
#include "road/network/RoadJunction.h"
#include "road/network/RoadLink.h"
#include "road/network/RoadPath.h"
#include "road/objects/RoadObjects.h"

void roadKindsRegisterBuiltIn(void)
{
    roadRefLineKindsRegister(); // reference lines, segments, 2D support-point curves and points
    roadLinkRegisterKinds();    // links, z profiles, lane sections, lanes, lateral offsets, nodes
    Road_Services.DeleteLookUpStruct = roadDeleteLookUpStruct; // the builder's grid
    roadJunctionRegisterKinds(); // junctions, arms, junction links
    roadPathRegisterKinds();    // lane, user, connector and custom paths, driving paths, routes
    roadObjectsRegisterKinds(); // markers, roadside and sensor objects, controllers
    roadSCELayoutsRegisterBuiltIn(); // their named-value layouts
    roadFileSectionsRegisterBuiltIn(); // the road file's network sections
    // The reader hands back a finished road: the builder's passes, which lie above the file,
    // filled once per process like the sections (a test that clears them keeps them cleared).
    static bool buildHooksFilled = false;
    if (!buildHooksFilled) {
        buildHooksFilled = true;
        RoadFile_Build.BuilderFinish = RoadBuilderFinish;
        RoadFile_Build.Check = [](tRoadInst *road) { roadCheck(road); };
        RoadFile_Build.SetAllUpdateFlags = RoadSetAllUpdateFlags;
    }
}

tRoadInst *RoadNew(void)
{
    roadKindsRegisterBuiltIn();
    return roadNewInstance();
}
