// Road 1D support-point profiles: a value along a carrier (the width and heights of a
// raised-profile bump, the widths of a custom path, the elevation of a global reference line)
// given by 1D support points (type 1) and turned into one cubic piece per point by the profile
// (type 10); adding, the update, evaluation, reversal, the road-file form and the public API.
// One thread per instance; evaluation allocates nothing.
#pragma once

#include "road/core/RoadList.h"
#include "road/geometry/RoadPolynom.h"

struct tRoadInst;
struct tRoadObjEntry;
struct tInfo;

// Shapes of the piece that starts at a point.
enum {
    ROAD_SP1D_SMOOTH = 0,   // cubic; runs of smooth points without gradient: a spline
    ROAD_SP1D_LINEAR = 1,
    ROAD_SP1D_CONSTANT = 2, // this point's value
    ROAD_SP1D_STEP = 3,     // the next point's value
    ROAD_SP1D_POLYNOM = 4   // value + gradient·u + coef2·u² + coef3·u³
};
// Point flags beside the container's length bit.
enum { ROAD_SP1D_START = 0x2, ROAD_SP1D_END = 0x4 };
// Profile flags.
enum { ROAD_SP1D_NONNEGATIVE = 0x1 };

// Public record of a point.
struct tRoadSupportPoint1D {
    double offset;   // from the carrier's start (lonRef 0) or end (lonRef 1) [m]
    int lonRef;      // RLR_Node0 or RLR_Node1
    double value;    // ROAD_UNSET_VALUE: follows from the gradients
    double gradient; // [1/m]; ROAD_UNSET_VALUE: free
    double coef2, coef3; // used by ROAD_SP1D_POLYNOM only
    int kind;        // ROAD_SP1D_*
};

// Element kind 3 of the node-list container. The last point's piece holds value, first, second
// and third derivative at the profile's end.
struct tRoadSupportPoint1DPriv {
    int id;            // object id (type 1)
    int flags;         // container bit 1, ROAD_SP1D_START, ROAD_SP1D_END
    double s0;         // position on the profile (the key) [m]
    double s1;         // position of the next point [m]
    double length;     // s1 - s0 [m]
    double offset;     // from the public record
    int lonRef;
    int dependsOn;     // the carrier's object id
    double value, gradient, coef2, coef3;
    int kind;
    tRoadCubicPoly p;  // v(u) = a + b·u + c·u² + d·u³, u = s - s0
};

struct tRoadSupportPoint1DProfile {
    double smooth; // smoothing weight of the splines through runs of smooth points (0: interpolating)
};
struct tRoadSupportPoint1DProfilePriv {
    int id;              // object id (type 10)
    int flags;           // ROAD_SP1D_NONNEGATIVE
    double smooth;
    tRoadNodeList points; // element kind 3, owner = id
};

// Its carriers tell a profile where its slot is and how long they are (roadProfileRegisterCarrier,
// road/network/RoadNode1D.h).

// ---- internal operations ----

int roadAddSupportPoint1D(tRoadInst *road, int profileId, const tRoadSupportPoint1D *rec,
                          int dependsOnId, int id);
void roadDeleteSupportPoint1D(tRoadInst *road, tRoadSupportPoint1DPriv *point);
int roadSupportPoint1DSetDependsOnObject(tRoadInst *road, tRoadSupportPoint1DPriv *point, int onId);
int roadSupportPoint1DGetOffsetOnProfile(tRoadInst *road, const tRoadSupportPoint1DPriv *point,
                                         double length, double *s);
int roadAddSupportPoint1DProfile(tRoadInst *road, int carrierId, int slot,
                                 const tRoadSupportPoint1DProfile *rec, int id);
// Deletes a profile with its points and frees it (the carrier's slot is left to the caller).
void roadDeleteSupportPoint1DProfileRec(tRoadInst *road, tRoadSupportPoint1DProfilePriv *profile);
int roadUpdateSupportPoint1DProfile(tRoadInst *road, tRoadSupportPoint1DProfilePriv *profile);
// Value and gradient at s (gradient may be NULL); 0, -1 outside.
int roadSupportPoint1DProfileGetValueAndGradient(const tRoadSupportPoint1DProfilePriv *profile,
                                                 double s, double *value, double *gradient);
int roadSupportPoint1DProfileReverse(tRoadInst *road, tRoadSupportPoint1DProfilePriv *profile);
double getGradientAtStart(int n, tRoadSupportPoint1DPriv *const *points, int i);
double getGradientAtEnd(int n, tRoadSupportPoint1DPriv *const *points, int i);
int roadSupportPoint1DProfileGetCompletionPoint(const tRoadNodeList *points, int flag);
int roadReadSupportPoint1DProfile(tRoadInst *road, tInfo *inf, const char *key, int carrierId,
                                  int slot);
int roadWriteSupportPoint1DProfile(tRoadInst *road, tInfo *inf, const char *key,
                                   const tRoadSupportPoint1DProfilePriv *profile);

// ---- public API ----

int RoadAddSupportPoint1D(tRoadInst *road, int profileId, const tRoadSupportPoint1D *rec,
                          int dependsOnId);
int RoadGetSupportPoint1D(tRoadInst *road, int id, tRoadSupportPoint1D *rec, int *dependsOnId);
int RoadSetSupportPoint1D(tRoadInst *road, int id, const tRoadSupportPoint1D *rec, int dependsOnId);
int RoadDeleteSupportPoint1D(tRoadInst *road, int id);
int RoadSupportPoint1DIsStartOrEndElement(tRoadInst *road, int id);
int RoadAddSupportPoint1DProfile(tRoadInst *road, int carrierId, int slot,
                                 const tRoadSupportPoint1DProfile *rec);
int RoadGetSupportPoint1DProfile(tRoadInst *road, int id, tRoadSupportPoint1DProfile *rec);
int RoadSetSupportPoint1DProfile(tRoadInst *road, int id, const tRoadSupportPoint1DProfile *rec);
void RoadDeleteSupportPoint1DProfile(tRoadInst *road, int id);
int RoadSupportPoint1DProfileGetPointObjIds(tRoadInst *road, int id, int **ids);
int RoadSupportPoint1DProfileDeletePoints(tRoadInst *road, int id);
int RoadSupportPoint1DProfileGetPointObjId(tRoadInst *road, int id, double s);

// Set by the road file's conversion: changes the profile (id) of a raised profile (id) that a file
// of an older version gave, before its update lays it; the number of points changed.
extern int (*RoadSupportPoint1D_OldFileAdjust)(tRoadInst *road, int profileId, int bumpId);

// Registers the kinds of 1D support points and profiles and the point element of the lists.
void roadSupportPoint1DRegisterKinds(void);
