// Road z profiles: the elevation (type 80), slope (81) and camber (82) profiles of a link, each
// the user's node list and the evaluated list that the update builds from it (nodes on the
// link's reference line, end values and gradients, elevation relative to the line's start),
// which the road's height z(s, t) = elevation(s) + slope(s)·t + camber(s)·t² reads. One thread
// per instance; evaluation allocates nothing.
#pragma once

#include "road/network/RoadNode1D.h"

struct tRoadInst;
struct tRoadLinkRec;

// One profile, held inside its link record (elevation, slope, camber).
struct tRoadZProfilePriv {
    int index;            // 0 elevation, 1 slope, 2 camber (type code - 80)
    int objId;            // object id of the profile, -1 until it exists
    int absolute;         // elevation: 1 node values are heights, 0 heights above the line's start
    double startValue;    // at the link's start when no junction defines it (elevation: start z)
    double endValue;      // the same at the end
    double startGradient; // ROAD_UNSET_VALUE when the link is made
    double endGradient;
    double smoothing;     // smoothing factor of the user nodes' smooth runs
    tRoadNodeList nodes;     // the user's nodes (kind 5, owner = objId)
    tRoadNodeList evaluated; // the nodes the evaluation uses (kind 5, no owner)
};

// Public record.
struct tRoadZProfile {
    int count;          // nodes
    tRoadNode1D *nodes; // count nodes (RoadGetZProfile allocates them; the caller frees)
    int absolute;
    double smoothing;
};

// Minimum and maximum (s, z, unused) of a link's or route's elevation.
struct tRoadElevationBBox {
    double min[3];
    double max[3];
};

// ---- internal operations ----

// Enters an empty profile of the type below the link (wanted id, -1 any); 0 or -1.
int roadInitZP(tRoadInst *road, tRoadZProfilePriv *zp, int linkObjId, int index, int type, int id);
int roadAddZProfile(tRoadInst *road, int linkObjId, int type, const tRoadZProfile *rec, int id);
int roadAddZPNode(tRoadInst *road, int profileId, const tRoadNode1D *rec, int dependsOnId, int id);
// Deletes the nodes of both lists with their objects and zeroes the end values and smoothing.
void roadDeleteZP(tRoadInst *road, tRoadZProfilePriv *zp);
int roadUpdateZProfile(tRoadInst *road, tRoadZProfilePriv *zp);
// For a reversed link of length len: the end values and gradients are exchanged and the user's
// nodes mirrored so that the profile reads the same from the other end. 0.
int roadReverseZProfile(tRoadInst *road, tRoadZProfilePriv *zp, double len);
// Value and slope of the evaluated profile of the type (80 .. 82) at s; the piece or -1.
int roadLinkCalcZProfile(const tRoadLinkRec *link, double s, int type, double *value, double *slope);
int roadZProfileCheckForJunc(tRoadInst *road, const tRoadLinkRec *link, int index, int *fromStart,
                             int *fromEnd);
int roadAlignElevationProfile(tRoadInst *road, tRoadLinkRec *link, double dz, int fromStart);
// The profile record behind an object entry of type 80 .. 82 (NULL for others).
tRoadZProfilePriv *roadZProfileOf(tRoadInst *road, const tRoadObjEntry *e);

// ---- public API ----

int RoadAddZProfile(tRoadInst *road, int linkObjId, int type, const tRoadZProfile *rec);
int RoadGetZProfileObjId(tRoadInst *road, int linkObjId, int type);
int RoadGetZProfile(tRoadInst *road, int profileId, tRoadZProfile *rec);
int RoadSetZProfile(tRoadInst *road, int profileId, const tRoadZProfile *rec);
void RoadDeleteZProfile(tRoadInst *road, int profileId);
int RoadZProfileCheckForJunc(tRoadInst *road, int profileId, int *fromStart, int *fromEnd);
int RoadGetElevationBBox(tRoadInst *road, int objId, tRoadElevationBBox *box);

void roadZProfileRegisterKinds(void);
