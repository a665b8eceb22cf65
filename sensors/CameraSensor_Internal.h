// Camera sensors inside the folder: the settings of an instance, the tracking slots of its
// object list and the steps of one calculation, for the instance module and its tests.
// The calculation steps read no global: what they need comes in tCameraStepIn.
#pragma once

#include "sensors/BdyFrame.h"
#include "sensors/CameraSensor.h"
#include "sensors/OffScreen.h"
#include "sensors/SensorCycle.h"

struct tSurrounding;
struct tSurroundingObj;
struct tWienerProc;
struct tInfo;

enum tCameraKind { CameraKind_Mono = 0, CameraKind_Stereo = 1 };

// Tracking state of a slot.
enum tCameraSlotState { CameraSlot_None = 0, CameraSlot_New = 1, CameraSlot_Tracked = 2 };

// A distance table: rows of (distance [m], value), distances ascending.
struct tCameraTable {
    int n;          // rows
    double *Dist;   // [m]
    double *Val;    // value at that distance
};

// What the settings fix for an instance.
struct tCameraSettings {
    double FoV[2];            // horizontal, vertical opening angle [rad]
    double Range[2];          // min, max distance [m]
    int Resolution[2];        // image width, height after the factor [pixels]
    double ResolutionFactor;  // 0 < f <= 1
    int nObj;                 // output entries
    int Kind;                 // tCameraKind
    double Baseline;          // stereo base [m]
    double DisparityError;    // stereo disparity error [pixels]
    double FocalLength;       // [pixels]
    tCameraTable Threshold;   // minimum confidence over distance
    tCameraTable Accuracy;    // mono: distance accuracy over distance [m]
    double VisRangeMax;       // fog visibility at which the weather no longer weakens [m]
    double RainRateMax;       // rain rate at which nothing is seen any more [mm/h]
    double CycleTime;         // [s]
};

// Value of a table at distance d: linear between rows; below the first row the first value, at
// and beyond the last the last; 0 for a table without rows.
double cameraSensor_TableAt(const tCameraTable *t, double d);

// One tracking slot: record k of the surrounding set.
struct tCameraObjSlot {
    int OutIdx;                   // output entry it holds, -1 none
    tCameraRenderItem R;          // its box and pixels; R.RenderIdx its candidate position
    const tSurroundingObj *SObj;  // the linked record, NULL none
    int State;                    // tCameraSlotState
    double ExtremePts[4][3];      // back-projected extreme pixels, sensor frame [m]
    double Confidence;            // 0..1
    double MBR[6];                // BL x, y, z, TR x, y, z, sensor frame [m]
    double Dist2;                 // squared planar distance at the last detection [m^2]
    double Dist;                  // distance to the reference point, this calculation [m]
    int InView;                   // in range and in front this calculation
    int Reported;                 // in the output
    int Hits;                     // hysteresis counter
    int Serial;                   // the linked record's creation number + 1, 0 none
    tWienerProc *Noise;           // distance noise, a random walk
};

// The tracking slots of an instance, one per traffic and road-object record of its set.
struct tCameraObjList {
    int nSlots;              // traffic + road-object records of the set
    int nInSet;              // objects in the set at the last update
    tCameraObjSlot *Slots;   // nSlots
    int nCand;               // candidates of this calculation
    tCameraObjSlot **Cand;   // nSlots, the first nCand used
    tCameraRenderItem **Items; // the candidates' render items, in candidate order
    int nOut;                // output entries
    int *OutTaken;           // nOut: -1 free, 1 taken
};

// What one calculation reads, gathered on the main thread at the trigger.
struct tCameraStepIn {
    double Pos_0[3];          // camera position, Fr0 [m]
    double Rot_0[3][3];       // sensor axes to Fr0, row-major
    double RainRate;          // [mm/h]
    double VisRangeInFog;     // [m]
};

// ---- object list ----

// Slots for set's traffic and road-object records and nOut output entries (ObjID -1): 0, -1
// when memory runs out. cycleTime [s] is the random walks' step.
int cameraSensor_ObjListCreate(const tSurrounding *set, double cycleTime, int nOut,
                               tCameraObjList *list, tCameraSensorObj **out);
void cameraSensor_ObjListDestroy(tCameraObjList *list, tCameraSensorObj **out);
// Links the slots to the set's records (at the last start cycle).
void cameraSensor_ObjListInit(const tSurrounding *set, tCameraObjList *list);
// Follows the set's changes after its update; valid(record) says whether a road user may be seen.
void cameraSensor_ObjListUpdate(const tSurrounding *set, tCameraObjList *list,
                                bool (*valid)(const tSurroundingObj *));
// Clears a slot (its output entry freed).
void cameraSensor_ClearSlot(tCameraObjList *list, tCameraObjSlot *s);

// ---- one calculation ----

// In-view test and candidate list.
void cameraSensor_PrepareCandidates(const tCameraSettings *set, const tCameraStepIn *in,
                                    tCameraObjList *list);
// Decision on the rendered and counted candidates: confidence, threshold, hysteresis, noise,
// MBR; then the output selection. rand: the instance's generator state.
void cameraSensor_Decide(const tCameraSettings *set, const tCameraStepIn *in,
                         const tCameraRenderCtx *ctx, unsigned *rand, tCameraObjList *list);
// Hysteresis, nearest first, output entries.
void cameraSensor_PrepareOutput(tCameraObjList *list, int nObj);
// The whole calculation: candidates, drawing, read-back, decision. Allocates nothing.
void cameraSensor_CalcStep(const tCameraSettings *set, const tCameraStepIn *in,
                           tCameraRenderCtx *ctx, unsigned *rand, tCameraObjList *list);

// What the output copy asks the road and the lights about an object (the module fills them).
struct tCameraOutLookup {
    // traffic light of road object id: its phase, -1 unknown
    int (*LightState)(const tSurroundingObj *o);
    // sign of road object id: 0 and its direction (Fr0), two-sided flag and six values; -1 none
    int (*Sign)(int objId, double dir[3], int *twoSided, double val[6]);
};

// The output copy: every entry reset, then the reported candidates into their entries.
void cameraSensor_CopyOutput(const tCameraObjList *list, const double rot[3][3],
                             const tCameraOutLookup *lookup, int nObjMax, double timeStamp,
                             tCameraSensor *pub);

// ---- settings and configuration message ----

// The settings of one instance (message name disp) from inf under prefix, the image size after
// the resolution factor; the tables are new blocks (freed with their Dist). 0, or -1 (logged).
int cameraSensor_ReadSettings(tInfo *inf, const char *prefix, const char *disp,
                              tCameraSettings *s);

// What message 54 tells of an instance.
struct tCameraMsgInst {
    const char *Name;   // at most 31 characters
    double Pos[3];      // in the mount frame [m]
    double Rot[3];      // mounting angles [rad]
    int Visualization;  // flag
    double VisColor[3]; // r, g, b
    int nObj;           // output entries
    double FoV[2];      // [rad]
    int MountFrameId;   // body frame it is mounted on
};

enum { CameraMsgId = 54 }; // configuration message of the camera sensors

// Message 54 of n instances into buf (SensorMsg_MaxSize bytes): its length, or -1 (logged) when
// the instances cannot fit or a name is too long.
int cameraSensor_AnimMessage(const tCameraMsgInst *inst, int n, unsigned char *buf);
