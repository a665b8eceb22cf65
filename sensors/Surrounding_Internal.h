// Surrounding object sets: the private record of a set, shared by the module's source and its
// tests (which read the windows, the overflow and rescan flags and may narrow a window).
#pragma once

#include "sensors/Surrounding.h"

#include "road/eval/RoadAreaEval.h"
#include "road/eval/RoadEval.h"

#include <vector>

struct tBdyFrame;

// What a road curve gives its items; worked out once at the allocation.
struct tSurCurveInfo {
    const tRoadPCC *Curve; // the road's record
    int LineClass;         // line class of the curve's type (and marking or barrier kind)
    double Width;          // [m]
    double Dash[2];        // dashed markings [m]
    int Colour[3];         // markings: red, green, blue 0..255
};

// A lane found in a lane-section piece: where it stands in the piece.
struct tSurLaneCand {
    const tRoadLaneTopologySection *Sec;
    int Side;  // 0 left, 1 right of the reference line
    int iLane; // counted outward from the reference line
    int LaneId;
};

// A link or junction found in the pieces, with its box merged over them.
struct tSurLinkCand {
    int ObjId;
    int ObjType;    // 40 link, 20 junction
    int SpeedType;  // road type of the root
    double BBox[6]; // [m]
};

// A held road object as the look-up of new candidates sorts it.
struct tSurHeldBox {
    int ObjId;
    double Centre[3]; // [m]
};

struct tSurroundingPriv {
    tRoadSensorObjEval *SOEval = nullptr;    // sensor objects of the selected classes
    tRoadLaneTopologyEval *LTEval = nullptr; // lane-section pieces
    tRoadEvalHdl RE = nullptr;               // road positions of the road objects
    std::vector<tRoadEvalHdl> TrfRE;         // one per traffic slot (owned)
    int Registered = 0;
    int LastCycle = -1;                // simulation cycle of the last update
    tBdyFrame *Frame = nullptr;        // owner's frame, NULL for a static owner
    const double *StaticPos = nullptr; // static owner: x, y, z of the caller's record
    int OwnerId = -1;
    int Index = -1;
    double Prev[3] = {0, 0, 0};             // position at the last update [m]
    double Moved[2] = {0, 0};               // movement since the last static scan [m]
    int Rescan = 0;                         // the static kinds are scanned this cycle
    std::vector<tSurrounding *> Copies;     // thread copies (owned)
    std::vector<tTrafficObj *> TrfCand;     // candidates of one insertion
    std::vector<const tRoadSOBox *> SOCand; // query result, capacity + 1
    std::vector<const tRoadSOBox *> SONew;
    std::vector<tSurHeldBox> SOHeld;                        // held road objects, sorted
    std::vector<int> HeldIds;                               // held ids of one kind, sorted
    std::vector<tSurCurveInfo> Curves;                      // every curve of the selectable types
    std::vector<int> CurveCand;                             // indexes into Curves
    std::vector<const tRoadLaneTopologySection *> Sections; // work buffer of the pieces
    std::vector<tSurLaneCand> LaneCand;
    std::vector<tSurLinkCand> LinkCand;
    tSurroundingCfg Sel{};         // union of the registrations (no type list)
    std::vector<int> RoadObjTypes; // selected road-object types
    int Flags = 0;                 // creation-time flags
    int Cap[SurSeg_n] = {0, 0, 0, 0, 0};
    int CapSum = 0;
    double ReqRange = 0;                      // requested range [m]
    double Range[SurSeg_n] = {0, 0, 0, 0, 0}; // current half-widths of the windows [m]
    int Overflow[SurSeg_n] = {0, 0, 0, 0, 0}; // the last insertion of the kind ran out of slots
    int CreationNo = 0;                       // items ever added
};

// The private record of set i (NULL outside 0 .. count - 1).
tSurroundingPriv *surrounding_Priv(int i);
// Bit k of the high half of a selection accepts lane type code laneType.
int check_SurLaneMask(uint64_t mask, int laneType);
// The four corners of a face from its centre edge, directions and extents.
void getAreaEdgePoints(tEnvelopeArea *face);
