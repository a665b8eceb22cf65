// Line sensors: the road markings and traffic barriers seen from a point on a body frame, as
// point lists split into the lines on the left and on the right, each side ordered from the
// sensor outward; one instance per active "Line" assembly entry, read by the lateral assistance.
// Simulation thread; everything is sized at start-up and test-run start, the cycle allocates
// nothing.
#pragma once

#include "sensors/BdyFrame.h"

struct tInfo;

enum {
    LineSensor_nLinesMax = 100,  // lines of one side a record holds
    LineSensor_nPtsMax = 200,    // points of one line
    LineSensor_nQuantLines = 10, // lines of one side with quantities
    LineSensor_nMonitorPts = 30  // points of the line-detection monitor per side
};

// One line seen.
struct tLineSensorLine {
    int Id;                              // road object id (or chain id) of the line; -1 reset
    int Type;                            // line type 0 .. 12: a marking's own, 12 a barrier
    int ColorCode;                       // colour code of the marking or barrier
    double Width;                        // [m]
    double Height;                       // [m]
    int nPts;                            // points, 0 .. LineSensor_nPtsMax
    double Pts_0[LineSensor_nPtsMax][3]; // the points, Fr0 [m]
    double Pts_S[LineSensor_nPtsMax][3]; // the same in the output frame [m]: the sensor frame,
                                         // or the mount frame's axes relative to the reference
                                         // point with PosInFrB
};

// One line sensor, in the order the lateral assistance reads it.
struct tLineSensor {
    tBdySensor BdySensor;          // mounting; its name is the instance name
    double Range;                  // detection range, never negative [m]
    double FoV[2];                 // horizontal, vertical aperture [rad]
    double Orientation[3];         // mounting angles about x, y, z [rad]
    double rx_ext, ry_ext, rz_ext; // external rotation [rad]
    double tx_ext, ty_ext, tz_ext; // external translation, mount-frame axes [m]
    double SensPos_0[3];           // sensor position of the last triggered cycle, Fr0 [m]
    double SensTr2Fr0[3][3];       // sensor axes to Fr0 of the last triggered cycle (columns)
    double TimeStamp;              // simulation time of the last triggered cycle [s]
    int Rate;                      // 1000 / cycle time [ms], rounded [1/s]
    int nLine_Left;                // valid entries of LLines
    tLineSensorLine LLines[LineSensor_nLinesMax]; // lines on the left, nearest first
    int nLine_Right;                              // valid entries of RLines
    tLineSensorLine RLines[LineSensor_nLinesMax]; // lines on the right, nearest first
};

extern int LineSensorCount;     // instances of the current run
extern int LineSensorCountMax;  // capacity of LineSensor
extern tLineSensor *LineSensor; // instance records, LineSensorCountMax slots

// The line-detection monitor: the points of one chosen line per side of one sensor, for the
// visualisation ("LDSwitches." and "LineDetect." quantities).
struct tLineSensorMonitor {
    int TrackSensor;                             // sensor shown; out of range: none
    int TrackIdxL, TrackIdxR;                    // line shown per side, as finally chosen
    int TrackNPtsL, TrackNPtsR;                  // point counts of the chosen lines
    double TrackPtsL[LineSensor_nMonitorPts][3]; // their first points, Fr0 [m]
    double TrackPtsR[LineSensor_nMonitorPts][3];
};
extern tLineSensorMonitor LineSensorMonitor;

// ---- life cycle ----

int LineSensor_Init(void); // once at start-up: capacity 5, zeroed, track buffers; 0 or -1
// At every test-run start, after the sensor assembly: the instances with their settings, road
// handles, the shared track evaluator, the quantities and the configuration message 29; 0, also
// without any line sensor, -1 on any error (logged).
int LineSensor_New(void);
// The lines of every sensor whose cycle triggers, then the monitor; the step is not used (the
// cycle control counts steps). Only in the state Simulate. Always 0.
int LineSensor_Calc(double dt);
// Quantities to the dummy, every record's road handle freed and the record zeroed, the track
// evaluator freed; 0. Also the first step of every LineSensor_New.
int LineSensor_Delete(void);
int LineSensor_Cleanup(void); // at shut-down: deletion, then the arrays freed; 0
// Declares the quantities of every instance on its record, or with toDummy on the dummy.
void LineSensor_DeclQuants(int toDummy);

// ---- look-ups ----

int LineSensor_FindIndexForName(const char *name); // index or -1
int LineSensor_GetMountFrame(int i);               // mount-frame id, -1 out of range
tInfo *LineSensor_GetAssemblyInfoFile(int i);      // NULL out of range
int LineSensor_GetAssemblyInfoFileIndex(int i);    // i of Sensor.<i>, -1 out of range
tLineSensor *LineSensor_GetByIndex(int i);         // NULL out of range

// ---- steps of a cycle, for the module and its tests ----

// (n output-frame points of a line) => its lateral offset *y0 at x = 0 of the output frame and
// its smallest x *xmin: a line wholly ahead by the y of its nearest point, one wholly behind by
// the y of its last, one crossing x = 0 interpolated there. 1 when it belongs to the left list
// (y0 >= 0; also a line without points), 0 for the right.
int lineSensor_LineOffset(const double (*pts)[3], int n, double *y0, double *xmin);
// Orders the n track indices idx of one side from the sensor outward by y0 (left: growing,
// right: falling); offsets within 1 mm by growing xmin.
void lineSensor_SortSide(int *idx, int n, const double *y0, const double *xmin, int left);
