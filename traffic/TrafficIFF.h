// Input from file: recorded columns of one text file (found under "SimInput"), shared by all
// traffic objects of a test run, read at the start into a list of scaled channels and evaluated
// by the replaying steps at a time. Channel 0 is the time channel.
// Reading and release: test-run start and end thread; evaluation: simulation cycle, read-only,
// without allocation.
#pragma once

struct tInfo;
struct tTrafficMotion;
struct tTrafficObjPriv;
struct tTrafficManStep;
struct tTrfObjStartRec;

// Roles of an object's channel numbers in tTrafficMotion::IFF_Ch.
enum {
    TrfIFF_Time = 0, // marker: 0 once any channel of the object is configured
    TrfIFF_Vel,
    TrfIFF_sRoad,
    TrfIFF_tRoad,
    TrfIFF_YawAng,
    TrfIFF_FM_tx,
    TrfIFF_FM_ty,
    TrfIFF_FM_tz,
    TrfIFF_FM_rx,
    TrfIFF_FM_ry,
    TrfIFF_FM_rz,
    TrfIFF_nRoles
};

// A channel: its column name (at most 63 characters), scaling and physical values
// (file value - Offset) x Factor.
struct tTrafficIFFCh {
    char Name[64];
    double Offset, Factor;
    double *Values;
};

// Reads the test run's file ("Traffic.IFF.FName") and the channels of the maneuver objects of
// the object store ("Traffic.%d.IFF.<role>."). 0, also without file; -1 after logging, with
// nothing left.
int Traffic_IFF_New(tInfo *inf);
// As Traffic_IFF_New for the n motion records given (entry i is object i; NULL: no motion).
int traffic_IFF_Read(tInfo *inf, tTrafficMotion *const *motions, int n);
// Adds the channel described under prefix ("<prefix>Name", "Factor", "Offset") from the
// columns of the file read (table, nCols of them), or finds an equal one: its number, or -1.
int traffic_IFF_Add2ChList(tInfo *inf, const char *prefix, const tTrafficIFFCh *table, int nCols);
// The channel's value at time t: 0 within the recording, 1 at or after its end (the last value),
// -1 for a channel that does not exist (value untouched).
int Traffic_IFF_ChEval(int ch, double t, double *value);
// The object's channel of a role (TrfIFF_Vel ...) at time t, as Traffic_IFF_ChEval; -1 also
// when the role has no channel (a role never has the time channel, so a zeroed record has none).
int Traffic_IFF_RoleEval(const tTrafficMotion *m, int role, double t, double *value);
// Frees the channel list.
void Traffic_IFF_Delete(void);
// Channels in the list and samples per channel (including the appended one); 0 without file.
int Traffic_IFF_nChannels(void);
int Traffic_IFF_nSamples(void);
// The value a replaying first step starts from: the object's channel of the step's kind (vIFF
// Vel, s_abs_IFF sRoad for the longitudinal half, y_abs_IFF tRoad for the lateral one) at the
// step's time offset. True when the step replays and the channel exists.
bool traffic_IFF_StepStartValue(const tTrafficMotion *m, const tTrafficManStep *step, int lat,
                                double *value);
// The start pose of an object whose first steps replay road coordinates (s_abs_IFF with
// y_abs_IFF), both at the rear axle, or both at the centre of mass with a yaw channel: rec takes
// the heading relative to the road, its rotation matrix and (rear axle) the road position of the
// centre of mass. Without yaw channel the heading is the direction in which the recording first
// moves, or the road's when it never moves. 1 when it set the pose, else 0.
int trafficObj_EvalIFFManeuverStepStart(tTrfObjStartRec *rec, tTrafficObjPriv *priv,
                                        const tTrafficManStep *ls, const tTrafficManStep *lt);
