// What the environment, the maneuver layer and vehicle control hand to the vehicle: their public
// records (Env, DrivMan, VehicleControl) and the list of observers of the ego route. The modules
// that fill them (driver/) live above the vehicle, which reads them from here; nothing here
// computes.
#pragma once

// ---- environment ----

struct tRoadInst;

struct tEnv {
    tRoadInst *Road;         // road of the current test run; NULL while no road is loaded
    int StartRouteObjId;     // ego vehicle's start route; -1 without a route
    int StartRouteClosed;    // non-zero when the start route is a loop
    double StartRouteLength; // length of the start route [m]
    double StartPos_s;       // route coordinate s of the vehicle start [m]
    double StartPos_t;       // lateral offset t of the vehicle start from the route's driving path [m]
    int StartLinkObjId;      // start link when the vehicle starts without a route; else -1
    double StartLink_s;      // s on the start link [m]
    double StartLink_t;      // t on the start link [m]
    double StartPos_Heading; // heading relative to the road direction at the start [rad]
    int StartTimeOfDay;      // time of day at the start [s after midnight]
    int StartYearDay;        // day of the year at the start (1 = 1 January)
    int StartYear;           // calendar year at the start
    int StartMonth;          // month at the start, 1 .. 12
    int StartDay;            // day of the month at the start
    double DeltaUTC;         // local time minus UTC [h]
    double DST;              // daylight-saving offset [h]
    int YearDay;             // current day of the year ("Env.YearDay")
    double Time;             // current time of day [h] ("Env.Time")
    double Temperature;      // air temperature [K]
    double AirDensity;       // [kg/m^3]
    double AirPressure;      // [bar]
    double AirHumidity;      // relative humidity [0..1]
    double SpeedOfSound;     // [m/s]
    double SolarRadiation;   // [W/m^2]
    double RainRate;         // [mm/h]
    double VisRangeInFog;    // visibility range in fog [m]
    double WindVel_tot[3];   // total wind at the ego vehicle, Fr0 [m/s]
    double WindVel_ext[3];   // wind added from outside ("Env.WindVel_ext"), Fr0 [m/s]
    double WindVel_tot_Trailer[20][3]; // total wind at each trailer, Fr0 [m/s]
};

extern tEnv Env;

// The air a vehicle's pneumatic networks breathe: the environment's, or while it gives none
// (pressure or temperature not above 0, as before an environment is read) the standard
// atmosphere. p [Pa], T [K].
inline void Env_AmbientAir(double *p, double *T)
{
    const bool given = Env.AirPressure > 0 && Env.Temperature > 0;
    *p = given ? 100000.0 * Env.AirPressure : 101325.0;
    *T = given ? Env.Temperature : 293.15;
}

// External-input replay: one slot per replayable channel of a measurement file (the channel
// table of the external-input module, less its time channel), written by the replay each cycle
// and read by the maneuver layer (driver inputs) and the brake models (pressures). A slot is
// inactive while no loaded file replays its channel.
struct tDDictEntry;
struct tExtInpSlot {
    int Active;            // 1 while the replayed value is valid
    double Value;          // replayed value of the current cycle
    char *UAQ;             // user channels: quantity that receives the value, NULL none (owned)
    tDDictEntry *UAQEntry; // its dictionary entry; NULL when the name is unknown
};
// Slot index of each channel (channel number - 1).
enum {
    ExtInpSlot_StWhlAngle = 0,   // steering-wheel angle [rad]
    ExtInpSlot_StWhlTrq = 1,     // steering-wheel torque [Nm]
    ExtInpSlot_Gas = 2,          // gas pedal 0..1
    ExtInpSlot_Brake = 3,        // brake pedal 0..1
    ExtInpSlot_BrakeLever = 4,   // brake lever 0..1
    ExtInpSlot_BrakePark = 5,    // park brake 0..1
    ExtInpSlot_Clutch = 6,       // clutch pedal 0..1
    ExtInpSlot_GearNo = 7,       // gear
    ExtInpSlot_SelectorCtrl = 8, // selector lever
    ExtInpSlot_pMC = 9,          // master-cylinder pressure [bar]
    ExtInpSlot_pMCPedal = 10,
    ExtInpSlot_pMCLever = 11,
    ExtInpSlot_Velocity = 12,         // target speed [m/s]
    ExtInpSlot_Velocity_LimitLo = 13, // its lower limit [m/s]
    ExtInpSlot_Velocity_LimitHi = 14, // its upper limit [m/s]
    ExtInpSlot_User1 = 15,            // "User1" .. "User30": 15 .. 44
    ExtInpSlot_pBrakeFL = 45, // wheel-brake pressures FL FR RL RR RL2 RR2 FL2 FR2 RL3 RR3 RL4
                              // RR4: 45 .. 56 [bar]
    ExtInpSlot_ShiftUpDown = 57,
    ExtInpSlot_TEngine = 58,  // engine torque [Nm]
    ExtInpSlot_Distance = 59, // distance travelled [m]
    ExtInpSlot_sRoute = 60,   // route coordinate [m]
    ExtInpSlot_n = 61
};
struct tExtInpIF {
    tExtInpSlot Slot[ExtInpSlot_n];
};
extern tExtInpIF ExtInp_IF;

// ---- maneuver layer ----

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

// The maneuver layer's per-gear shift speeds: the engine speeds [rad/s] at which its gear
// shifting goes up and down in each gear (index the gear number 1 .. 42, 0 unused); 0 where
// none is given. The power-train model check's shift robot reads them.
struct tDrivManShift {
    double Up[43], Down[43];
};
extern tDrivManShift DrivManShift;

// ---- route-change observers of the maneuver layer ----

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

// ---- vehicle control ----

struct tVehicleControl {
    int SST;                    // starter switch (0, 1)
    int Key;                    // ignition key position (0 .. 4)
    int UserSignal[5];          // free user signals
    int GearNo;                 // gear of a manual gearbox; negative is reverse
    int SelectorCtrl;           // selector lever: -9 P, -1 R, 0 N, 1 D, 2 M, 3 S
    int DigitalSelectorCtrl[3]; // digital selector-control lines
    double Brake;               // brake pedal 0..1 ("VC.Brake")
    double BrakePark;           // park brake 0..1 ("VC.BrakePark")
    double BrakeLever;          // brake lever (motorcycles)
    double Clutch;              // clutch pedal 0..1 ("VC.Clutch")
    double Gas;                 // gas pedal 0..1 ("VC.Gas")
    struct {
        double Ang;    // steering-wheel angle [rad] ("VC.Steer.Ang")
        double AngVel; // [rad/s]
        double AngAcc; // [rad/s^2]
        double Trq;    // steering-wheel torque [Nm]
    } Steering;
    struct {
        double RollAng;    // rider roll angle [rad] (motorcycles)
        double RollAngVel; // [rad/s]
    } Rider;
    struct {
        int LowBeam, HighBeam, Daytime, ParkL, ParkR, IndL, IndR, FogFrontL, FogFrontR, FogRear,
            Brake, Reverse; // light elements ("VC.Lights.")
    } Lights;
};

extern tVehicleControl VehicleControl;
