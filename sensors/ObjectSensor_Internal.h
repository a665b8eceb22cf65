// Object sensors inside the module: the cycle of one instance as a step on its settings, its
// state, what it reads of the world and its outputs, which ObjectSensor_Calc runs for every
// instance on what it gathered from the globals. Simulation thread; the step reads no global
// and allocates nothing.
#pragma once

#include "sensors/FSpaceSegm.h"
#include "sensors/ObjectSensor.h"

struct tTrafficObj;

// The settings of an instance's step, fixed from the test-run start.
struct tObjectSensorPar {
    int CalcClass;        // tObjectSensorCalcClass
    int TargetSelection;  // tObjectSensorTgtSel
    int ExtMotion;        // 1: the sensor moves by the external inputs of tObjectSensorIn
    double Range;         // [m]
    double FoV[2];        // full opening angle, horizontal and vertical [rad]
    double CotHalfFoV;    // cot(FoV horizontal / 2)
    double LaneWidth;     // driven lane width of NearestInPath [m]
    double ObservRadius2; // square of the observation radius [m^2]
    int CarrierObjId;     // the object that carries the sensor, never its target; -1 none
};

// What an instance carries from cycle to cycle.
struct tObjectSensorState {
    tFSpaceSegmSens *Segm;        // segment model with the mounting rotation, in the pose of the
                                  // last triggered cycle; the nearest-point search's work
    tObjectSensorObj *Objects;    // one record per vehicle-list slot
    int nObjectsMax;              // records in Objects
    int nObjects;                 // records used in the last cycle
    double LatAccFlt;             // filtered absolute lateral acceleration [m/s^2]
    tObjectSensorDtctArea *Areas; // the nearest-point search's work, one entry per face
    int nAreas;                   // its entries: faces beyond them are not searched
};

// What the step reads of the world in one cycle.
struct tObjectSensorIn {
    const tTrafficObj *const *List; // the vehicle list: ego and trailers, then the traffic;
                                    // entries may be NULL
    int nList;                      // its length
    int Triggered;                  // the instance's cycle starts in this step: it measures
    int Disabled;                   // the instance is switched off: no target
    double Time;                    // simulation time [s]
    double Pos_0[3];                // the mounting point's position, Fr0 [m]
    double Vel_0[3];                // its velocity, Fr0 [m/s]
    double Acc_0[3];                // its acceleration, Fr0 [m/s^2]
    double Omega_0[3];              // the angular velocity of its frame, Fr0 [rad/s]
    double FrameRot[3][3];          // Tr2Fr0 of the mount frame (identity without one)
    double RotExt[3];               // external rotation about x, y, z (ExtMotion) [rad]
    double TransExt[3];             // external translation, frame axes (ExtMotion) [m]
};

// The marks a cycle of an instance leaves on the vehicle records' DetectLevel.
struct tObjectSensorMarks {
    int Selected; // the target selection ran: each object it detected, but its carrier, gets 1
    int Target;   // list index of the relevant target, which gets 2; -1 none
};

// One cycle of an instance: the measures of every object when triggered, then the target
// selection. Writes the outputs into out, the instance's public record: the pose, the observed
// objects and TimeStamp in a triggered cycle, the relevant target and the lane curvature where
// the selection gives them, each held otherwise; its settings and inputs it takes from par and
// in, never from out.
tObjectSensorMarks objectSensor_Step(const tObjectSensorPar *par, tObjectSensorState *st,
                                     const tObjectSensorIn *in, tObjectSensor *out);

// The cycle of instance i (0 .. ObjectSensorCount - 1) on inputs gathered already, in->List being
// list: its step on the settings and state the test-run start gave it, then the marks on the
// DetectLevel of list's records (those reset before, as ObjectSensor_Calc does for all
// instances at once). ObjectSensor_Calc runs it for every instance; the tests run it on inputs
// they build.
tObjectSensorMarks objectSensor_CalcInstance(int i, tTrafficObj *const *list,
                                             const tObjectSensorIn *in);

// The segment model of an instance's nearest-point search: the field of view fov (horizontal,
// vertical), segments at most segmWidth wide and the mounting rotation rot about x, y, z
// [rad]; label names the sensor in messages. 0, -1 when memory runs out (logged).
int objectSensor_SegmNew(tFSpaceSegmSens *segm, const double fov[2], double segmWidth,
                         const double rot[3], const char *label);
