// Position computation: a position given globally, relative to a reference object, or on a
// link, lane, route or path (directly or relative to a reference object standing on the road)
// turned into a global position with its orientation, road coordinates and the orientation
// relative to the road frame. Keeps no state; runs in the cycle or at test-run start.
#pragma once

struct tRoadInst;
struct tRoadEval;

// Position kinds (the start keys' codes).
enum tPositionKind {
    PosKind_Global = 0, PosKind_RelativeGlobal, PosKind_RelativeObject, PosKind_Link,
    PosKind_RelativeLink, PosKind_Lane, PosKind_RelativeLane, PosKind_Route, PosKind_RouteCurve,
    PosKind_RelativeRoute, PosKind_Path, PosKind_PathCurve, PosKind_RelativePath
};

// Orientation types: 0 relative to the road frame at the position, 1 relative to the road frame
// at the reference object (relative road kinds; 0 for the others), 2 relative to Fr0.
struct tOrientationDesc {
    int Type;
    int YawOnly;            // 1: roll and pitch unused, the orientation follows the road surface
    double Roll, Pitch, Yaw; // [rad]
};

struct tPositionDesc {
    int Kind = PosKind_Global;          // tPositionKind
    tOrientationDesc *Orient = nullptr; // NULL: no orientation is computed
    double Pos[3] = {0, 0, 0};    // Global kinds: x, y, z; relative road kinds: the reference object
    int ObjId = -1;               // Link, Lane, Route, Path: the road element
    double s = 0, t = 0;          // on it [m]
    double Offset[3] = {0, 0, 0}; // RelativeObject: offset in the reference object's frame [m]
    double RefRot[3] = {0, 0, 0}; // roll, pitch, yaw of the reference object [rad]
    int TargetObjId = -1;         // RelativeRoute, RelativePath: the target route or path
    double Delta[3] = {0, 0, 0};  // RelativeGlobal, RelativeObject: dx dy dz; relative road kinds: ds dt
    // RelativeLane: lanes to the left of the reference's (to the right when negative); NegateT
    // turns dt over when the target lane lies on the other side of the road; UseRefLineDir
    // counts ds and the lane step along the reference line instead of the reference's travel.
    int LaneStep = 0, NegateT = 0, UseRefLineDir = 0;
    // RelativeLink, RelativeLane: the routing of the reference, which a position beyond the
    // reference's link follows: its route (-1 none), else its dynamic paths in driving order.
    int RefRouteObjId = -1;
    int nRefPaths = 0;
    const int *RefPathObjId = nullptr;
};

typedef int (*tPositionLogFunc)(const char *text);

// The pose of desc: pos (x, y, z), rot (3x3 row by row, its columns the object's axes in Fr0),
// for the road kinds st (s, t of the position), objId (the road element) and rel (the
// orientation relative to the road frame there); every output may be NULL. 0, or -1 after a
// message to logFn (NULL: none).
// The road is evaluated on the caller's handle *hdlRef (made with the normal, tangent, lateral
// and lane flags): for Route bound to the route, for RelativeRoute to the target route, so that
// route t counts as that binding chose (from the lane centre or the reference line). The road
// kinds, and a YawOnly orientation of the global kinds, fail without a handle. refHdl locates
// the reference of RelativeLink and RelativeLane, auxHdl takes RelativeLane's intermediate
// evaluations (NULL: the main handle). A continuation along the reference's route binds that
// route to the handle it runs on. Allocates nothing.
int Position_Calc(tRoadInst *road, tRoadEval **hdlRef, const tPositionDesc *desc, double pos[3], double rot[9],
                  tRoadEval *refHdl, tRoadEval *auxHdl, tPositionLogFunc logFn, double st[2], int *objId,
                  double rel[9]);

// R = Rz(yaw) Ry(pitch) Rx(roll), row by row: its columns are the turned frame's axes.
void Position_RotMatZYX(double roll, double pitch, double yaw, double m[9]);

// Formats a message (at most 2047 characters) and hands it to fn (NULL: swallowed). The start
// code reports through it to the message functions its callers inject; not re-entrant.
void TrfStartPosLogF(tPositionLogFunc fn, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
