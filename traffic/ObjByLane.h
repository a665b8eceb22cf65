// Objects by lane: the evaluator that sorts the traffic around an observer on its route into the
// observer's lane and up to three lanes on either side, ahead and behind (handles of the sensor,
// the driver adapter and the traffic; the sensors of this kind are in sensors/ObjByLaneSensor.h,
// and the driver adapter below reaches it through Env_ObjByLane). The objects within reach are
// taken from the traffic's index by place (traffic/TrfObjIndex.h). A handle belongs to its
// user's thread.
#pragma once

#include "driver/env/ObjByLaneIF.h"

// ---- evaluator handle ----
// Codes: 0 success, -2 out of memory, -5 invalid value, -12 missing handle. Messages go out
// with the argument "ObjectByLane".

// A zeroed handle of the kind (tObjByLaneKind), sized for the most objects its list may hold;
// *err 0, or NULL with *err -5 (bad kind) or -2 ("%s: Error creating instance").
tObjByLane *ObjByLane_Create(int *err, int kind);
// Frees the handle with everything it made; NULL is allowed. 0.
int ObjByLane_Delete(tObjByLane *h);

// ---- configuration (once after creation) ----

// Lanes per scope 0 .. 3 with their records; above 3: -5 before anything is made; once.
int ObjByLane_Cfg_nLanesMax(tObjByLane *h, const int n[3]);
int ObjByLane_Cfg_nObjMax(tObjByLane *h, const int n[3]); // objects per lane and direction
int ObjByLane_Cfg_UpdRate(tObjByLane *h, double rate);    // object scans per second [1/s]
int ObjByLane_Cfg_UpdDist(tObjByLane *h, double dist);    // re-evaluation distance of points [m]
int ObjByLane_Cfg_LaneWidthMin(tObjByLane *h, double width); // narrower lanes do not count [m]
int ObjByLane_Cfg_LaneWidthFac(tObjByLane *h, double fac);   // scale of the observer's widths
// Per lane-type index: lanes driven on, lanes that may be driven over.
int ObjByLane_Cfg_LTDrvOnOver(tObjByLane *h, const int drvOn[11], const int drvOver[11]);
int ObjByLane_Cfg_Name(tObjByLane *h, const char *name); // copied
int ObjByLane_Cfg_DetectObjSamePos(tObjByLane *h, int on); // 1 switches it on for good
int ObjByLane_Cfg_ObjId(tObjByLane *h, int objId);         // the observer, never reported

// ---- inputs (before each evaluation) ----

int ObjByLane_Set_stPOI(tObjByLane *h, double s, double t); // POI on FrontPaths[0] [m]
int ObjByLane_Set_FrontPaths(tObjByLane *h, const int paths[10]); // ahead, ended by a negative id
int ObjByLane_Set_RearPaths(tObjByLane *h, const int paths[10]);  // behind, newest first
int ObjByLane_Set_Range(tObjByLane *h, const double rMin[3], const double rMax[3]); // [m]
int ObjByLane_Set_nLanes(tObjByLane *h, const int n[3]);

// ---- evaluation ----

// (POI, paths, traffic) => out (may be NULL): 0, or -5 (no lanes wanted, no front path), -8 (a
// path evaluation failed), -9 (path lengths unknown), -11 (POI on no usable lane), -12 (bad
// handle). A failure leaves out fully reset; nothing is allocated.
int ObjByLane_Eval(tObjByLane *h, tObjByLaneOut *out);

// ---- results ----

// Every field of out zero but the object-array pointers.
void obl_ResetFull(tObjByLaneOut *out);
// The output reset of the sensor: per scope and each of the nLanesMax lanes the nObj object
// entries of both arrays cleared, counts and lane fields zero, ObjID and Type -1; nLanes,
// LaneDiff, tPOI and tPath 0.
void obl_ResetOutput(tObjByLaneOut *out, const int nLanesMax[3], const int nObj[3]);
// Full reset of out and, on h, the link and junction sets forgotten and the per-object records
// cleared; either may be NULL.
void obl_Reset(tObjByLane *h, tObjByLaneOut *out);
// Declares the quantities of out under prefix for nLanes lanes and nObj objects per scope;
// with dummy set every one points at a static record instead (the names stay valid).
void ObjByLane_DeclQuants(tObjByLaneOut *out, int dummy, const char *prefix, const int nLanes[3],
                          const int nObj[3]);
