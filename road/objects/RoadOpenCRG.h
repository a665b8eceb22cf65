// OpenCRG surfaces (type 1500): lay the elevation grid of an OpenCRG file onto a link (following
// or crossing its reference line), a junction or a global position. Owns the surface records:
// their parameters, the check of their modes, the placement of the file's reference line in road
// coordinates, the s/t range they cover and the centre-line elevation profile; the per-cycle
// height look-up is the evaluation's (road/eval/RoadOpenCRGEval.h). Built while a road is
// built; one thread per road.
#pragma once

#include "road/geometry/RoadPolyline.h"

struct tRoadInst;
struct tRoadObjEntry;
struct tRoadRefLinePriv;
struct tRoadLinkRec;
struct tRoadJunctionRec;
struct tRoadCRGFile;
struct tRoadNodeList;
struct tRoadMaterialPriv;

// Data modes.
enum {
    ROCRGDM_ReplaceByGrid = 0,     // zOffset + grid·zScale
    ROCRGDM_UseCenterlineOnly = 1, // the file's centre line as the link's elevation profile
    ROCRGDM_Elevation = 2,         // the centre line as an elevation profile, no grid
    ROCRGDM_AddToRoad = 3,         // road + zOffset + grid·zScale
    ROCRGDM_AddRelToRoad = 4,      // road + zOffset + (grid - centre-line profile)·zScale
    ROCRGDM_Friction = 5           // refused
};
enum { ROCRGCS_Local = 0, ROCRGCS_Global = 1 };
enum { ROCRGCL_Follow = 0, ROCRGCL_Genuine = 1, ROCRGCL_Rectangle = 2 };

// The public record (copies; angle in degrees).
struct tRoadOpenCRG {
    char *FName;          // file name
    double s;             // anchor along the link's reference line, with sRef [m]
    double t;             // anchor offset from the lateral reference tRef [m]
    int sRef;             // longitudinal reference of s
    int tRef;             // lateral reference (100: the reference line)
    int interpMode;       // 0 bicubic, 1 bilinear, 2 lower node, 3 upper node
    int dataMode;         // ROCRGDM_*
    int csMode;           // ROCRGCS_*
    int clMode;           // ROCRGCL_*
    int auxInt1, auxInt2; // kept unchanged
    double x, y;          // global position, or offset from the junction centre [m]
    double sRangeStart, sRangeEnd; // limits of the covered s range, <= 1e-9 not set [m]
    double zOffset;       // added to every grid value [m]
    double zScale;        // factor on the grid values, <= 1e-9 counts as 1
    double uScale;        // factor on the file's length, <= 1e-9 counts as 1
    double vScale;        // factor on the file's width, <= 1e-9 counts as 1
    double angle;         // placement angle [deg]
    double extStart, extEnd;        // extension before the start and after the end [m]
    double marginRight, marginLeft; // width beyond the right and left edge [m]
    double auxValue;      // kept unchanged
};

// The internal record.
struct tRoadOpenCRGPriv {
    int objId;            // object id
    int dependentSegId;   // segment whose geometry comes from this surface, -1 none
    int parentId;         // link or junction
    int slot;             // position in the link's list
    int auxInt2;
    tRoadCRGFile *file;   // shared file data
    tRoadLinkRec *link;   // link parent, else NULL
    tRoadJunctionRec *junc; // junction parent, else NULL
    tRoadRefLinePriv *refLine; // the link's reference line
    int parentType;       // 20 or 40
    int dataMode, clMode, auxInt1, csMode, interpMode;
    double extStart, extEnd, marginRight, marginLeft;
    double x, y;
    int sRef, tRef;
    double s, t;
    double sAnchor, tAnchor; // anchor on the reference line [m]
    double sRangeStart, sRangeEnd;
    double sMin, sMax, tMin, tMax; // covered range on the link [m]
    double auxValue;
    double angle;         // [rad]
    double refHeading;    // heading of the reference line at the anchor [rad]
    double dirSin, dirCos; // placement direction
    double zOffset, zScale, uScale, vScale;
    double uPerS;         // file u per metre of placed line
    int iFirst, iLast;    // nodes of the placement line at the file's first and last point
    tRoadPolygonalRefLine line; // placement polyline
    double firstPt[3], lastPt[3];
    double headFirst, headLast; // the file's own heading at its first and last step [rad]
    tRoadPolyline dataOutline, marginOutline; // closed outlines
    int nSamples;         // centre-line samples
    double *sampleXY;     // x/y pairs
    double *sampleS;      // s of each sample, 0 .. the scaled length
    tRoadNodeList *profile; // elevation profile of the centre line (cubic pieces over s), NULL none
    tRoadMaterialPriv *material;
};

// Query state of one user of the height look-up (a handle keeps one per kind of user).
struct tRoadOpenCRGQuery {
    int objId;            // object last evaluated, -1 none
    int hint;             // centre-line segment
    double s, t;          // on the centre line [m]
    double x, y, z;
    double uDir[2], vDir[2]; // u and v directions at the point
    double corner[4];     // corner values of the last cell
    double fu, fv;        // local fractions
    int uRegion, vRegion; // -1 before, 0 on the grid, +1 after
    int i, j;             // cell indices
    double u, v;
};
void roadOpenCRGQueryClear(tRoadOpenCRGQuery *q, int objId);

// ---- public ----

int RoadAddOpenCRG(tRoadInst *road, int parentObjId, tRoadOpenCRG *rec); // id or -1
int RoadGetOpenCRG(tRoadInst *road, int objId, tRoadOpenCRG *rec); // 0, -7; FName the caller frees
int RoadSetOpenCRG(tRoadInst *road, int objId, tRoadOpenCRG *rec); // 0, -7, -1, -23
int RoadDeleteOpenCRG(tRoadInst *road, int objId);
char *RoadOpenCRGGetInfo(tRoadInst *road, int objId); // the caller frees; NULL on failure
// 1 when a surface placed in global coordinates lies on a link or a junction that the object
// group lists (groupObjId -1: on any link or junction), else 0 (also, with the id check's
// message, for an id that is no object group).
int RoadOpenCRGObjGroupContainsGlobal(tRoadInst *road, int groupObjId);

// ---- library ----

int roadAddOpenCRG(tRoadInst *road, int parentObjId, tRoadOpenCRG *rec, int objId);
int checkOpenCRGModesCompatibility(tRoadInst *road, tRoadOpenCRG *rec, int parentType,
                                   const char *context);
void cpRoadOpenCRG2OpenCRG(const tRoadOpenCRG *rec, tRoadOpenCRGPriv *p);
int roadUpdateOpenCRG(tRoadInst *road, tRoadOpenCRGPriv *p);
tRoadOpenCRGPriv *roadOpenCRGGet(tRoadInst *road, int objId); // NULL when no surface
void roadOpenCRGRegisterKinds(void);
