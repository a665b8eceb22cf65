// Lateral assistance "GenLatCtrl", a kind of the vehicle-control chain: lane departure warning
// and lane keeping. It finds the lane from a line sensor's lines (or the road sensor's lane),
// warns when a wheel comes near a line and puts an assist torque towards the lane centre on
// the steering column. Simulation thread; New allocates the state, the cycle allocates nothing.
#pragma once

struct tInfo;

// Line-detect modes ("LatCtrl.LineDetectMode").
enum { GenLatCtrl_RoadSensor = 0, GenLatCtrl_LineSensor = 1 };

// One line of the lane pair as found in a cycle.
struct tGenLatCtrlLine {
    int exists;   // 1 when found this cycle
    int idx;      // index in its side's list
    double Width; // [m]
    double y;     // lateral position, sensor frame, + to the left [m]
};

struct tDDictEntry;

// The controller of one chain slot: settings read at New, then the state of the cycles.
struct tGenLatCtrl {
    struct {
        int SwitchedOn;       // LKAS on (writable quantity)
        int IsActive;         // LKAS acting this cycle
        int WasActive;        // acting in the previous cycle (the error sum restarts when not)
        int UsePrioLines;     // prefer the priority lines (colour code 10; writable)
        double CurveXY_trg;   // target curvature [1/m]
        double AssistTrq;     // filtered assist torque, the output [Nm]
        double AssistTrq_raw; // limited torque before the filter [Nm]
        double eyPrev;        // lateral error of the last active cycle [m]
        double eySum;         // error sum, within +-ey_int_max [m]
        double kp, ki, kd;    // controller gains
        double ey_int_max;    // limit of the error sum
        double t_filter;      // time constant of the torque filter [s]
        double sigma_v_dbl;   // speed factor of the preview term [s]
        double sigma_beta;    // constant of the preview term [m]
        double sigma_beta2y;  // divisor of the error term
        double ay2Trq;        // torque per lateral acceleration [Nm s^2/m]
        double AssistTrq_max; // torque limit [Nm]
        double Vel_min;       // least speed [m/s]
        double LaneWidth_max; // largest accepted lane width [m]
        double LaneWidth_min; // smallest accepted lane width [m]
    } LKAS;
    struct {
        int SwitchedOn;   // LDW on (writable quantity)
        int IsReady;      // a lane pair is seen at speed
        int IsActive;     // warning: a wheel's strip meets a line band
        double Vel_min;   // least speed [m/s]
        double dist_warn; // warning margin [m]
    } LDW;
    double DistToLeft, DistToRight; // from the sensor to the left and right line [m]
    double curve;                   // the road sensor's path curvature of this cycle [1/m]
    double devAng;                  // the road sensor's path deviation angle of this cycle [rad]
    double DevDist;                 // offset from the lane centre, + left: (right - left) / 2 [m]
    int iLineSensor, iRoadSensor;
    int LineDetectMode;   // GenLatCtrl_RoadSensor or GenLatCtrl_LineSensor (writable)
    double halfWidth;     // half the vehicle width [m]
    double tw;            // tire width [m]
    int nLinesL, nLinesR; // lines of the line sensor this cycle
    int ValidPairExists;  // a lane pair within the accepted widths this cycle
    tGenLatCtrlLine StdL, StdR, PrioL, PrioR;
    tDDictEntry *LineIdxL, *LineIdxR, *LDSensorId; // the line sensor's detection switches
};

// The kind "GenLatCtrl" is registered by VC_Register_GenLatCtrl (VehicleControl.h).

// (parameters of the chain slot, its kind key) => controller, or NULL with the reason logged.
tGenLatCtrl *GenLatCtrl_New(tInfo *inf, const char *kindKey);
// One cycle: lane, deviation, warning and assist torque (Steer.AssistTrqCol_Ext). 0.
int GenLatCtrl_Calc(tGenLatCtrl *lc, double dt);
// The "LatCtrl." quantities on the controller.
void GenLatCtrl_DeclQuants(tGenLatCtrl *lc);
// Frees the controller; the quantities it declared are moved to the dictionary's dummies.
void GenLatCtrl_Delete(tGenLatCtrl *lc);
