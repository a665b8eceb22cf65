// Road kinds built into the library: each kind module's registration, run by RoadNew for the
// type codes that have no kind yet (a stand-in installed before keeps its type). Process-wide,
// written before the road is used; and RoadNew, which runs it before it makes the instance.
// Nothing here runs per cycle.
#include "road/core/RoadKind.h"

#include "road/core/Road.h"
#include "road/eval/RoadBuilder.h"
#include "road/eval/RoadEval.h"
#include "road/eval/RoadLookUp.h"
#include "road/eval/RoadOpenCRGEval.h"
#include "road/file/RoadFile.h"
#include "road/file/RoadFileConvert.h"
#include "road/geometry/RoadRefLine.h"
#include "road/network/RoadEvalJunction.h"
#include "road/network/RoadJunction.h"
#include "road/network/RoadLink.h"
#include "road/network/RoadPath.h"
#include "road/network/RoadSupportPoint1D.h"
#include "road/objects/RoadObjGroup.h"
#include "road/objects/RoadObjects.h"
#include "road/objects/RoadTrack.h"

void roadKindsRegisterBuiltIn(void)
{
    roadRefLineKindsRegister(); // reference lines, segments, 2D support-point curves and points
    roadLinkRegisterKinds();    // links, z profiles, lane sections, lanes, lateral offsets, nodes
    Road_Services.DeleteLookUpStruct = roadDeleteLookUpStruct; // the builder's grid
    roadJunctionRegisterKinds(); // junctions, arms, junction links
    roadPathRegisterKinds();    // lane, user, connector and custom paths, driving paths, routes
    roadObjectsRegisterKinds(); // markers, roadside and sensor objects, controllers
    // The groups' members get their boxes from the builder's finish, which lies above them.
    if (!RoadObjGroup_Services.BuilderFinish) RoadObjGroup_Services.BuilderFinish = RoadBuilderFinish;
    // The tracks' heights where a reference line gives none: the road surface under the point.
    RoadTrack_Services.NewEval = [](tRoadInst *road) -> void * {
        return RoadNewRoadEval(road, 0, ROAD_EVAL_NORMAL, nullptr);
    };
    RoadTrack_Services.DeleteEval = [](void *h) { RoadDeleteRoadEval(static_cast<tRoadEvalHdl>(h)); };
    RoadTrack_Services.EvalZ = [](void *h, const double xy[2], double zGuess, double *z, double normal[3]) {
        const tRoadGeoEvalIn in{xy[0], xy[1], zGuess, 0, 0};
        tRoadGeoEvalRes res;
        const int rc = RoadGeoEval(static_cast<tRoadEvalHdl>(h), nullptr, &in, &res);
        if (rc != 0) return rc;
        *z = res.xyz[2];
        for (int j = 0; j < 3; j++) normal[j] = res.nuv[j];
        return 0;
    };
    // An Area junction's OpenCRG surface answers through the evaluation of the surfaces. The
    // query record is the call's own: handles on several threads ask the same junction.
    RoadJunction_Services.OpenCRGxy2z = [](tRoadInst *road, const tRoadJunctionRec *j, const double xy[2],
                                           double *z, double grad[2]) {
        const int id = j->crgSurface ? *static_cast<const int *>(j->crgSurface) : -1;
        const tRoadOpenCRGPriv *crg = id >= 0 ? roadOpenCRGGet(road, id) : nullptr;
        if (!crg) return -1;
        tRoadOpenCRGQuery q;
        roadOpenCRGQueryClear(&q, crg->objId);
        return roadOpenCRGxy2z(road, &q, crg, xy, z, grad);
    };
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
    // Raised profiles of older files hand their far points to their profiles' ends.
    if (!RoadSupportPoint1D_OldFileAdjust)
        RoadSupportPoint1D_OldFileAdjust = roadCompatAdjustSupportPoint1DAtStartAndEnd;
}

tRoadInst *RoadNew(void)
{
    roadKindsRegisterBuiltIn();
    return roadNewInstance();
}
