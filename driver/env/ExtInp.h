// External inputs: driver inputs, brake pressures, target speed and user channels measured on a
// real drive, read from a text file at the test-run start and replayed every cycle against the
// time since the replay started or against the distance along the route, into the slots of
// ExtInp_IF. Start thread for the load, simulation thread for the replay and the queries.
#pragma once

#include "vehicle/records/DriverRecords.h"

struct tLinMap;

// Channel numbers of the channel table (a channel k >= 1 owns slot k - 1 of ExtInp_IF).
enum {
    ExtInpCh_Time = 0,
    ExtInpCh_StWhlAngle = 1,
    ExtInpCh_Gas = 3,
    ExtInpCh_Brake = 4,
    ExtInpCh_BrakeLever = 5,
    ExtInpCh_BrakePark = 6,
    ExtInpCh_Clutch = 7,
    ExtInpCh_GearNo = 8,
    ExtInpCh_SelectorCtrl = 9,
    ExtInpCh_pMC = 10,
    ExtInpCh_Velocity = 13,
    ExtInpCh_Velocity_LimitLo = 14,
    ExtInpCh_Velocity_LimitHi = 15,
    ExtInpCh_User1 = 16, // User1 .. User30: 16 .. 45
    ExtInpCh_User30 = 45,
    ExtInpCh_LastReplayed = 59, // the replay covers the channels 1 .. 59
    ExtInpCh_Distance = 60,
    ExtInpCh_sRoute = 61,
    ExtInpCh_n = 62
};

// Replay modes of ExtInp_File_Calc2.
enum { ExtInpMode_Prepare = 1, ExtInpMode_Replay = 2, ExtInpMode_Stop = 3 };

extern int ExtInp_File_Enabled;            // 1 while a file is loaded for the running test run
extern int ExtInp_File_RefCh;              // replay reference: 0 Time, 60 Distance
extern int ExtInp_File_ConsiderRoadSigns;  // "DrivMan.OW.ConsiderRoadSigns" (reference Distance)
extern int ExtInp_File_BrakePedalFromPres; // 1: the brake pedal follows from the pMC channel

// ---- life cycle ----

int ExtInp_Init(void); // program start: slots cleared, channel table built; 0
// Test-run start (after Env_New): the file of "DrivMan.OW.*" loaded. 0 when external inputs
// are off or the file was loaded, -1 on failure (logged; nothing stays loaded).
int ExtInp_File_New(void);
int ExtInp_File_Delete(void); // everything loaded released, the slots cleared; 0
int ExtInp_Cleanup(void);     // program end; 0

// ---- replay (simulation thread, nothing allocated) ----

// One cycle: mode 0 or 1 prepares (the time replay starts at time), 2 replays (sRoute is the
// vehicle's route coordinate for the reference Distance), 3 stops (slots inactive).
void ExtInp_File_Calc2(double time, double sRoute, int mode);
void ExtInp_File_Calc(double time, int mode); // Calc2 without route coordinate
int ExtInp_File_Restart(double time);         // the time replay restarts at time; the enabled flag

// ---- queries ----
// Results: -1 bad channel number, 1 no value (no file, not simulating, channel not loaded,
// before the reference's start), 2 past the end (the last sample), 0 inside.

// Value and slope of channel ch (negative: Velocity) at replay time t (at least 0.001).
int ExtInp_File_CalcQuant(double t, int ch, double *value, double *slope);
// Value of channel ch where channel refCh (0 Time, 60 Distance, 61 sRoute) has the value x.
int ExtInp_File_CalcQuant_ixCh(int refCh, double x, int ch, double *value);
void ExtInp_File_GetStartValues(double *v, double *stWhlAngle, double *brakePark, double *gasMax,
                                int *gearNo);
int ExtInp_File_SetFakeStartValues(double v, double stWhlAngle, double brakePark, double gasMax,
                                   int gearNo);     // gearNo
double ExtInp_File_GetTEnd(void);                   // last Time sample; -1 none
int ExtInp_File_GetChStart_ixCh(int ch, double *v); // first sample; 0, -1 not loaded
int ExtInp_File_GetChEnd_ixCh(int ch, double *v);   // last sample; 0, -1 not loaded
int ExtInp_File_ChannelExist(int ch);               // 1 when channel ch is loaded
// A copy of the channel's samples (malloc: the caller frees it), their count into *n (may be
// NULL); NULL when the channel is not loaded or memory runs out.
double *ExtInp_File_GetChVector(int ch, int *n);
void ExtInp_Log(void); // one information line per active slot
