// Pylon detection: counts the hits of the ego vehicle's outline, in plan view, on the pylon
// gates of the road ("DrvPylon" markers: one pylon left and one right of the line at half the
// marker's width), reports the deepest jut-out and notes every new hit in the log and the
// scratchpad ("PylonHit"); a gate passed outside its pylons is logged and counted as missed.
// Set up from the test run; simulation thread; the cycle allocates nothing.
#pragma once

#include "sensors/BdyFrame.h"

// One pylon.
struct tPylon {
    int number;          // marker k: k + 1 for its left pylon, -(k + 1) for its right one
    int refObjId;        // reference-line mode: the parent of the marker's line; route mode -1
    double s;            // the marker's position along its route or reference line [m]
    double position[3];  // Fr0 [m]
    double direction[3]; // longitudinal direction of the route or line there, Fr0
    int hit;             // 1 when hit in the last evaluated cycle
    // the gate (kept on its left pylon): where the outline's centre stood along the gate's
    // direction when last checked, and whether that check was in the search radius
    double along;        // [m] ahead of the line through the pylons
    int near;            // 1: along is of the last cycle checked
};

// Corners of the outline, in this order.
enum { PylonDetect_FL = 0, PylonDetect_FR = 1, PylonDetect_RL = 2, PylonDetect_RR = 3 };

// Largest "PylonDetect.nSPNotesMax": the notes are made at the first hit, and a capacity beyond
// what memory gives would lose every note of the run.
enum { PylonDetect_nSPNotesLimit = 10000 };

struct tPylonDetect {
    double OC_1[4][3];     // outline corners at the outer skin's lower level, Fr1 [m]
    double OverAll_1[3];   // outline length and width, 0 [m]
    double BBRadius;       // search radius round the vehicle's reference point [m]
    double BBRadius2;      // its square [m^2]
    tBdyFrame *Frame;      // the body frame "Vehicle_Fr1A"
    double P[3];           // the frame origin's x and y, 0, Fr0 [m]
    double ex[3], ey[3];   // the frame's x and y axes, horizontal and normalised, Fr0
    double OC_0[4][3];     // the corners in plan view, Fr0 [m] (x and y used)
    double xMin, xMax;     // the pylons' extent in x [m]
    double xMinBB, xMaxBB; // the same widened by BBRadius [m]
    double yMin, yMax;     // the pylons' extent in y [m]
    double yMinBB, yMaxBB; // the same widened by BBRadius [m]
    double MaxJutOut;      // deepest jut-out since the test-run start [m]
    double CurJutOut;      // deepest jut-out of the current cycle [m]
    int nPylons;           // pylons in Pylons
    tPylon *Pylons;        // owned, two per marker
    int LogPre, LogSim;    // log the set-up, log each new hit
    int nSPNotesMax;       // least capacity of the "PylonHit" notes
    int RouteMode;         // 1: placed along the test run's route, 0: along reference lines
    int nMissed;           // gates passed outside their pylons since the test-run start
    int Inside;            // the frame origin lay within the widened extent in the last cycle
};

extern tPylonDetect PylonDetect;

int PylonDetect_Init(void); // once at start-up, first of the sensor modules: record zeroed; 0
// At every test-run start, after the vehicle, the road and the sensors: the pylons of the
// route (or of every reference line without a route), the outline and the quantities. Always 0:
// a failure only leaves the module idle (warned).
int PylonDetect_New(void);
// In the state Simulate: 1 without pylons, else the check of this cycle and 0; 0 in any other
// state. The step is not used.
int PylonDetect_Calc(double dt);
int PylonDetect_Delete(void); // pylons freed, record zeroed; 0
