// GNSS receiver: the one sensor of kind "GNav" on the vehicle. It places the car on the earth
// through the road's projection, evaluates the GPS satellites from the broadcast navigation file
// of the test run's date, fills 16 channels with pseudoranges and range rates under the error
// models and solves a position and clock fix. Simulation thread; the cycle allocates nothing.
#pragma once

#include "sensors/BdyFrame.h"

struct tInfo;

enum {
    GNav_nSat = 32,     // PRN 1 .. 32; index 0 of the satellite array stays zero
    GNav_nChannel = 16, // channels 1 .. 16; index 0 stays free
    GNav_nCofactor = 9  // east-north-up block of the DOP cofactor matrix, row by row
};

// One satellite as the receiver sees it at the time its signal left it.
struct tGNavSat {
    int isVisible;               // elevation above the elevation mask
    int DirectView;              // visible and not hidden by a traffic object
    double PseudoRange;          // [m]
    double RangeRate;            // [m/s]
    double PosECEF[3];           // at transmission, in the earth frame of reception [m]
    double VelECEF[3];           // [m/s]
    double elev, azim;           // [deg]; azimuth from north towards east, 0 .. 360
    double LoS[3];               // line of sight, unit vector east, north, up
    double geometricRange;       // receiver to satellite [m]
    double tTransmit;            // transmission time of the last evaluation [s of week]
    double relClock;             // relativistic clock term [s]
    double SatelliteClockOffset; // [s]
    double ephError, ionoError, tropoError; // [m]
};

// One receiver channel: the PRN it tracks (0 free) and that satellite's observations.
struct tGNavChannel {
    int PRN;
    double PseudoRange, RangeRate, elev, azim, geometricRange, tTransmit, relClock,
        SatelliteClockOffset, ephError, ionoError, tropoError;
};

struct tGNavSensor {
    int Active;       // 1 after a successful start
    int DirectView;   // setting: satellites behind traffic objects are hidden
    int year;         // of the start, GPS time
    int LeapSeconds;  // from the navigation file
    int StartYday;    // day of year of the start
    int StartWeek;    // GPS week of the start
    int StartSecsOfWeek; // leap seconds included
    int CycleFreq;    // 1 / cycle time [Hz]
    double ElevationMask; // [deg]
    char NavFile[1024];   // first navigation file read
    tBdySensor Mounting;  // copy of the assembly entry's body sensor
    tGNavSat Sat[GNav_nSat + 1];
    int SatNoOverElevMask, SatNoDirectView;
    double ECEF[3], ECEF_fromPsr[3], ECEF_Delta[3], ECEFVel[3]; // [m], [m/s]
    double LLH[3], LLH_fromPsr[3], LLH_Delta[3]; // latitude, longitude [rad], height [m]
    double GPSWeek, secsOfWeek, yday;            // of the current cycle
    double ClockError, ClockDrift, ClockError_fromPsr, ClockError_Delta; // [m], [m/s]
    double Cofactor[GNav_nCofactor];
    double PDOP, TDOP, GDOP, HDOP, VDOP, XDOP, YDOP, XYDOP;
    tGNavChannel Channel[GNav_nChannel + 1];
};

extern tGNavSensor GNavSensor;

int GNavSensor_Init(void);      // once at start-up: both records cleared; 0
int GNavSensor_New(void);       // at every test-run start; 0 (also without a GNav entry), -1
int GNavSensor_Calc(double dt); // one cycle (the argument is not used: the core's clock is); 0
int GNavSensor_Delete(void);    // at test-run end: the quantities go to the dummy; 0
int GNavSensor_Cleanup(void);   // at shut-down; 0

tGNavSensor *GNavSensor_Get(void);
// Parameter file of the assembly entry and the index of Sensor.<i> in it, while Active (NULL, -1).
tInfo *GNavSensor_GetAssemblyInfoFile(void);
int GNavSensor_GetAssemblyInfoFileIndex(void);
