// Driving maneuvers of the ego vehicle: the maneuver layer's output of the current cycle, which
// vehicle control copies into its actuator record, and the calls of the core. So far the layer
// reads the start values and the maneuver list of the test run and steps through the
// maneuvers and their steps by their time and distance limits; it demands nothing of the
// vehicle (no step dynamics is interpreted).
#pragma once

// Maneuver indices before the first cycle and while no maneuver is active.
enum {
    DrivMan_IdxBeforeRun = -12, // maneuver and step indices before the run
    DrivMan_IdxNone = -11,      // maneuver index (and ManNo) while none is active
    DrivMan_ManNoBeforeRun = -2 // ManNo before the first cycle
};

struct tDrivManSide {
    int ManIdx;           // index of the active maneuver; -11 none, -12 before the run
    int StepIdx;          // index of the current step; -12 before the run
    double StepDist;      // distance since the step started [m]
    double StepStartDist; // vehicle distance at the start of the step [m]
    double StepTime;      // time since the step started [s]
    double StepStartTime; // simulation time at the start of the step [s]
};

// Start values of the test run (vehicle, steering, power train, driver and traffic read them).
struct tDrivManStart {
    int GearNo;         // start gear
    int SelectorCtrl;   // start selector position
    double SteerAng;    // start steering-wheel angle [rad]
    double Velocity;    // start speed [m/s]
    double Clutch;      // 1 when the start speed is at most 15 km/h, else 0
    int OperatorActive; // start operator flag
    int OperatorState;  // start operator state
    double sRoute;      // route position s [m]
    double LaneOffset;  // lane offset [m]
    double Pos[3];      // position of the vehicle origin, Fr0 [m]
    double Orient[3];   // its orientation [rad]
};

// Output of the maneuver layer ("DM." quantities).
struct tDrivMan {
    int ManNo;         // current combined step; -99 not combined, -11 none, -2 before the run
    int ManCombined;   // 1 when the current long and lat steps run combined
    tDrivManSide Long; // longitudinal maneuver and step ("Long.ManIdx", "Long.StepIdx" ...)
    tDrivManSide Lat;  // lateral maneuver and step ("Lat.ManIdx", "Lat.StepIdx" ...)
    int SST;           // starter switch
    unsigned Key;      // ignition key: 0 out, 1 off, 2 accessory, 3 on, 4 starter
    int UserSignal[5]; // free user signals
    int SelectorCtrl;  // selector lever: -9 P, -1 R, 0 N, 1 D and higher
    int DigitalSelectorCtrl[3]; // digital selector lines; -99999 unset
    int GearNo;                 // gear of a manual gearbox, negative for reverse
    double Brake;               // brake pedal 0..1
    double BrakeLever;          // brake lever 0..1 (motorcycles)
    double BrakePark;           // park brake ("BrakePark" and "Handbrake")
    double Clutch;              // clutch pedal 0..1
    double Gas;                 // gas pedal 0..1
    struct {
        double Ang;    // steering-wheel angle [rad] ("DM.Steer.Ang")
        double AngVel; // [rad/s]
        double AngAcc; // [rad/s^2]
        double Trq;    // steering-wheel torque [Nm]
    } Steer;
    unsigned SteerBy; // 0 not set, 1 angle, 2 torque
    struct {
        double RollAng; // rider roll angle [rad] (motorcycles)
        double RollVel; // [rad/s]
    } Rider;
    int InputMode;                  // mode of the external inputs from file; 0 off
    unsigned char DriverActive;     // 1 while the driver model is in use
    unsigned char UserDriverActive; // 1 when a user driver model is selected
    double LaneOffset;              // lateral offset target from the lane centre [m]
    double SpeedOffset;             // [m/s]
    unsigned Shifting;              // 1 while a gear shift is in progress
    int GearNo_Trgt;                // target gear ("GearNo.Trgt")
    double StopTime;                // time to the next stop [s]
    double StopDist;                // distance to the next stop [m]
    double SpeedLimit;              // current speed limit [m/s]
    struct {
        int MainLight, HighBeam, Indicator, FogFront, FogRear, Hazard; // "DM.Lights." elements
    } Lights;
    int OperatorActive;          // 1 when the vehicle operator acts ("DM.OperatorActive")
    unsigned OperationState_trg; // operator's target operation state ("DM.OperationState_trg")
    tDrivManStart Start;         // start values of the test run
    struct {
        int ObjId;     // route the ego vehicle drives ("DM.Route.ObjId"); negative: none
        int Closed;    // 1 when the route is closed
        double Length; // route length [m]
    } Route;
};

extern tDrivMan DrivMan;

// ---- life cycle ----

int DrivMan_Init(void);        // once at start-up: zeroes the record; 0
int DrivMan_DeclQuants(void);  // the "DM." quantities; 0
int DrivMan_New_PreVhcl(void); // start values, before the vehicle is built; negative on failure
int DrivMan_New(void);         // at every test-run start, after the sensors; negative on failure
int DrivMan_Reconfig(void);    // after a vehicle-only reconfiguration; negative on failure
// One step: negative failure, 0 go on, 2 end of the run with the vehicle idle, another
// positive value end of the run.
int DrivMan_Calc(double dt);
int DrivMan_Calc_ExtInp(void); // recorded maneuver inputs (state Simulate)
int DrivMan_Delete(void);
int DrivMan_Cleanup(void);
void DrivMan_Lap_Reset(void); // resets the lap measurement at a start

// ---- messages and queries ----

// 0 when the message on channel 2 was a maneuver command (tag beginning "DM"), else -1.
int DrivMan_ZidMsg_Eval(int channel, const char *msg, int len);
// Writes the maneuver history text into buf (size bytes, NUL-terminated when size > 0);
// returns its length.
int DrivMan_Hist2Str(char *buf, int size);
int DMan_CheckCombined(void); // combined-maneuver flag of the current maneuver; 0 when none
// Jumps the current combined maneuver to a step: -2 outside state Simulate, else 0.
int DrivMan_Jump(int step);
int DrivMan_JumpRel(int delta);
// Step number (first character a digit), relative jump ('+', '-') or step label.
int DrivMan_JumpStr(const char *text);

// ---- route-change observers ----

// Told the new route object id and the vehicle's (s, t) on it when the ego route changes;
// negative on failure.
typedef int (*tRouteChangeNotifyFunc)(void *user, int routeObjId, const double *routePos);
struct tRouteChangeObserver {
    void *User;                    // handed back unchanged
    tRouteChangeNotifyFunc Notify; // required
};
// Adds a copy of the observer at the head of the list (emptied by DrivMan_Delete); 0 or -1.
int DrivMan_RouteChangeObserver_New(const tRouteChangeObserver *observer);
// Notifies every observer, newest first; the first negative result stops and is returned.
int p_DM_RouteChangeObserver_Notify(int routeObjId, const double routePos[2]);
void p_DM_RouteChangeObserver_Delete(void);
