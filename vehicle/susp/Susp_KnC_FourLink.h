// Kinematics kind "FourLink" (class 54): an unsteered axle whose carriers each hang on a lower
// and an upper wishbone, a toe link and a trailing arm, with a split stabilizer, as one multibody
// system of 38 coordinates on the shared multibody frame (Susp_KnC_MBSFrame.h). Its maps run
// over the own and the opposite wheel's compression. Set-up at test-run start; Calc allocates
// nothing.
#pragma once

#include "vehicle/records/SuspFourLinkRecords.h"

struct tInfo;
struct tSuspKnC_CfgIF;
struct tSuspKnC_IF;
struct tLinMap2D;
struct tSuspFourLinkFrcCpl;
struct tSuspFourLinkExt;
struct tMData;

// Values per point of a kinematic map: the kinematic vector, then the angles (10 .. 21) and the
// deflections (22 .. 33) of the lower wishbone, upper wishbone, toe link and trailing-arm
// bushings.
constexpr int FourLink_nKinVal = 34;

// (axle's parameters, left side's configuration) => the model at its start equilibrium with its
// maps, NULL after a logged error.
tSuspFourLink *FourLink_New(tInfo *inf, tSuspKnC_CfgIF *cfg);
// One cycle for both sides: 0, or -1 when the static solve failed.
int FourLink_Calc(tSuspFourLink *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double dt);
// The sub-step of size h (0: the static solves) and, on the last one, the outputs.
void FourLink_Calc_Step(tSuspFourLink *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double h, int last);
// Compliance map of load index iLoad (Fx, Fy, Mx, My, Mz) on the left (leftLoaded 1) or the
// right side: the loaded side's own map and the other side's. 0 or -1 (logged).
int FourLink_GetComX(tSuspFourLink *m, tLinMap2D **own, tLinMap2D **opp, int iLoad,
                     int leftLoaded);
// Frees what exists of m and m itself; NULL does nothing.
void FourLink_Delete(tSuspFourLink *m);

// The points one side reads [m], axle input frame.
struct tFLPts {
    double Wheel[3];     // wheel centre
    double BarJoint[3];  // stabilizer half's mount on the vehicle
    double BarEnd[3];    // bar end, joint to the link
    double SpringUpp[3]; // spring's vehicle point
    double SpringLow[3]; // spring's lower point
    double DampUpp[3];   // damper's vehicle point
    double DampLow[3];   // damper's lower point
    double JWishLow[3];  // carrier joints: lower wishbone
    double JWishUpp[3];  // upper wishbone
    double JStrRod[3];   // toe link
    double JTrlArm[3];   // trailing arm
};
// Bodies read only for the mass check.
struct tFLCheckBodies {
    tBdy Spring;
    tBdy Damper;
};

// The parts the force-coupled four-link kind shares with this one: the file's keys in their
// order into its record (-1 at the first missing table or body; a failed bushing or pivot key
// is counted by its reader), the refusal of a lower wishbone without torsional stiffness about
// y that the spring, damper or link loads (-1 after the message naming kind), the lumped
// carrier as the vehicle's carrier body is given, and a ball-jointed link placed midway
// between its bushing and its carrier joint.
int FourLink_ReadAxle(tInfo *inf, tSuspFourLinkFrcCpl *m, tFLPts P[2], tBdy *bar,
                      tFLCheckBodies cb[2]);
int FourLink_CheckWishLowStiffness(const tSuspFourLinkFrcCpl *m, const char *kind);
tBdy FourLink_LumpedCarrier(const tSuspFourLinkFrcCpl *m, int s, const tFLPts &P,
                            const tFLCheckBodies &cb);
void FourLink_PlaceLink(tBdy &bdy, double link2Carrier[3], tMBSMarker &link2Vhcl,
                        tMBSMarker &vhcl2Link, const tBushing &b, const double joint[3]);

// The parts the subframe four-link kind shares with this one, on one four-link side: the same
// keys read with the stabilizer's bearings from the table barTable; the lower wishbones'
// stiffness check; the side placed at the design position with the wishbones', toe link's and
// stabilizer's vehicle ends from the reference ref of the body they sit on (the bar's half is
// McPherson_HalfBar's); the lumped carrier with the given wheel; a force line's length and direction from its lower to its vehicle point and its
// load into the slot of the body carrying the lower point; the side's map values (kinematic
// vector, the four link bushings' angles and deflections) and the bushings' secondary spring
// loads from them.
int FourLink_ReadAxle(tInfo *inf, tSuspFourLinkExt *m, tFLPts P[2], tBdy *bar,
                      tFLCheckBodies cb[2], const char *barTable);
int FourLink_CheckWishLowStiffness(const tSuspFourLinkExt *m, const char *kind);
void FourLink_PlaceHalf(tFLHalf &h, const tFLPts &P, const tBdy &barHalf, const double ref[3]);
tBdy FourLink_LumpedHalf(const tFLHalf &h, const tBdy &wheel, const tFLPts &P,
                         const tFLCheckBodies &cb);
void FourLink_ForceLine(const tMBSMarker &low, const tMBSMarker &vhcl, tDWForceLine &fl);
void FourLink_LineLoad(tDWForceLine &fl, int onCarrier);
void FourLink_StoreKin(tMData *t, int i, int j, const tSuspKnC_IF *sif, tFLHalf &h);
double FourLink_Parasitic(tFLHalf &h, const double *val, const double *dval, int fromMap);
