// Environment of the test run: the global record that models read for the road, the ego
// vehicle's start route and position, the date and time, the air and the wind. Without an
// environment model it holds the default image: no road, no route, standard air at 20 degC.
#pragma once

struct tRoadInst;

struct tEnv {
    tRoadInst *Road;         // road of the current test run; NULL while no road is loaded
    int StartRouteObjId;     // ego vehicle's start route; -1 without a route
    int StartRouteClosed;    // non-zero when the start route is a loop
    double StartRouteLength; // length of the start route [m]
    double StartPos_s;       // route coordinate s of the vehicle start [m]
    double StartPos_t;       // lateral offset t of the vehicle start [m]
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

// ---- life cycle ----

int Env_Init(void);             // once at start-up: the record takes its default image; 0
int Env_DeclQuants(void);       // the "Env." quantities; 0
int Env_Register_Generic(void); // the generic environment kind; 0
// At every test-run start: the record takes its default image again (no road is built yet);
// 0, negative on failure.
int Env_New(void);
int Env_Calc(double dt); // one step; negative on failure
int Env_Delete(void);    // at test-run end: the run's road and state are dropped
int Env_Cleanup(void);   // at shut-down

// ---- start pose ----

// The start pose of the vehicle, moved ds along and dt across the road: position and the unit
// axes of the start frame (any output may be NULL); 0, or -1 (logged with prefix, outputs
// untouched) when it cannot be evaluated. Without a road the vehicle starts at the origin of
// Fr0, turned about z by the start heading; ds and dt then have no effect.
int GetStartPos(const char *prefix, double ds, double dt, double pos[3], double ex[3], double ey[3],
                double ez[3]);
// Moves the start s on the route forward to s when s lies further on (warning with reason);
// the resulting start s, or 0 without a start route.
double CorrectStartPos_Route(double s, const char *reason);
