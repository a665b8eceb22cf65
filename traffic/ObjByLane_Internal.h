// The evaluator handle of objects by lane as its two files share it: inputs, configuration and
// the working state of the evaluation. Everything is sized and allocated at creation.
#pragma once

#include "traffic/ObjByLane.h"

#include "road/eval/RoadEval.h"

struct tBound;
struct tBoundEdgeDetect;

enum {
    obl_nPnt = 6,     // bounding points of an object
    obl_nSetMax = 20  // link and junction ids of the chains
};

// One lane of a scope as the evaluation fills it.
struct tOblLane {
    int ObjId;          // road lane, -1 none
    double LengthFront; // [m]
    double LengthRear;  // [m]
    double Width;       // [m]
    double tLat;        // lateral position from the reference line, route direction [m]
    int InDrvDir;       // +1 / -1
    int Type;           // lane-type index, -1 none
    int DrvOn;
    int nObj;               // objects placed in the lane this call
    tObjByLaneObjOut *Obj;  // room for every possible object
};

// What the evaluation keeps of one possible object between calls.
struct tOblObj {
    int ObjId;               // -1 free
    int PntPath[obl_nPnt];   // path where each bounding point was found last, -1 none
    int Live;                // listed in the handle's Live: it may hold more than a free record
    unsigned long long Refresh; // the candidate refresh that last took it
};

// A candidate: an object within reach at the last refresh.
struct tOblCand {
    tBound *Bound;
    int iObj;  // index of its per-object record
    int ObjId;
};

// One path slot: its road-evaluation handle and the result of its last evaluation.
struct tOblSlot {
    tRoadEvalHdl RE;
    tRoadPathGeoEvalRes Res;
    int Evaluated; // evaluated in the current call
    int StartOf;   // slots of the chains beyond the first: the path whose start Res holds, -1 none
};

// A chain of paths ahead or behind with where each is entered and how far along it lies.
struct tOblChain {
    int n;                          // paths
    int nOwn;                       // of them along the observer's lane
    int Path[ObjByLane_nPathsMax];
    int Sgn[ObjByLane_nPathsMax];   // +1 travelled along its s, -1 against
    double Entry[ObjByLane_nPathsMax]; // path s where the chain enters it [m]
    double Cum[ObjByLane_nPathsMax];   // distance from the POI to that entry [m]
    double Contrib[ObjByLane_nPathsMax]; // length the path adds to the chain [m]
    // lanes per scope and position: count and lane ids
    int nLT[ObjByLane_nScopes][ObjByLane_nPathsMax];
    int LT[ObjByLane_nScopes][ObjByLane_nPathsMax][ObjByLane_nLanesMax];
};

struct tObjByLane {
    // ---- inputs ----
    double sPOI, tPOI;
    int FrontPaths[ObjByLane_nPathsMax];
    int RearPaths[ObjByLane_nPathsMax];
    double Range[ObjByLane_nScopes][2]; // min, max [m]
    int nLanes[ObjByLane_nScopes];
    // ---- configuration ----
    char *Name;
    int ObserverObjId;
    int Kind;
    int nLanesMax[ObjByLane_nScopes];
    int nObjMax[ObjByLane_nScopes];
    double UpdPeriod;    // [s]
    double UpdDist;      // [m]
    double LaneWidthMin; // [m]
    double LaneWidthFac;
    int DrvOn[ObjByLane_nLaneTypes], DrvOver[ObjByLane_nLaneTypes];
    int DetectObjSamePos; // -1 off, 1 on
    // ---- working state ----
    int nObjCap;     // possible objects
    int nObj;        // objects of this call
    double tRefresh; // time of the last candidate refresh [s]
    double minR, maxR; // window of the last refresh [m]
    int nCand;
    tOblCand *Cand;
    tOblCand *CandNext; // the list being refreshed, then copied into Cand
    tOblObj *Obj;
    // Every record that is not free is listed here (with some free ones): a refresh or a reset
    // walks these, not all possible objects.
    int *Live;
    int nLive;
    unsigned long long nRefresh; // refreshes so far
    int *Near;          // the objects the traffic index hands a refresh (room for nObjCap)
    int SharedScratch;  // 1: Near, CandNext, SortF, SortR and the lanes' Obj are the scratch that
                        // every handle of the traffic shares (ObjByLane.cpp), not its own
    int ScanAll;        // 1: a refresh tests every object of the list, not only those the index
                        // hands it (what the index spares; its tests compare the two)
    tOblLane *Lanes[ObjByLane_nScopes];
    tObjByLaneObjOut *SortF, *SortR;
    tOblSlot Front[ObjByLane_nPathsMax], Rear[ObjByLane_nPathsMax];
    tRoadPathGeoEvalRes PoiRes; // FrontPaths[0] at a POI beside its middle (t not 0)
    tOblChain FrontChain, RearChain;
    int RouteBehind[ObjByLane_nPathsMax];
    int nRouteBehind;
    int LinkSet[obl_nSetMax], nLinkSet;
    int JuncSet[obl_nSetMax], nJuncSet;
    int KeyFirst, KeyNFront, KeyNBehind; // what the sets were built from
    tBoundEdgeDetect *Edge;
    int WarnPathLast, WarnPathCur;
};

// A free record: no object, no point found.
inline void obl_ClearObj(tOblObj &r)
{
    r.ObjId = -1;
    for (int &p : r.PntPath) p = -1;
}
// Lists record i among those that may be taken.
inline void obl_LiveObj(tObjByLane *h, int i)
{
    tOblObj &r = h->Obj[i];
    if (r.Live) return;
    r.Live = 1;
    h->Live[h->nLive++] = i;
}
