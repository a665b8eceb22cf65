// Suspension: the nonlinear map kinematics kind "MapNL" (its record and the entry points the
// mapping-file reader uses), the reader of kinematics-and-compliance mapping files, and the
// ten-channel grid both build their splines from. Creation on the test-run start thread; the
// kind's Calc runs in the cycle thread and allocates nothing.
#pragma once

#include "core/rt/Model.h"
#include "vehicle/susp/Susp_KnC.h"

#include <cstddef>
#include <vector>

struct tInfo;
struct tSpline_f;
struct tSpline2D_f;

// ---- "MapNL" (class 55) ----

// A sum of one to three ten-channel spline maps (qc own compression, qs steering coordinate,
// qo opposite compression); Mode: 1 f0(qc); 2 f0(qc) + f1(qs or qo - qc); 3 f0(qc) + f1 + f2
// (qs and qo - qc, order by Map1IsSteer); 4 F0(qc, qs or qo); 5 F0(qc, qo) + f1(qs);
// 6 F0(qc, qs) + f1(qo - qc); 7 F0(qc, qo) + F1(qc, qs); 8 F0(qc, qs) + F1(qc, qo). Maps over
// the steering coordinate are referenced to zero steering, those over qo - qc to zero
// difference; mode 8's second map to qo = qc.
struct tSuspKnC_KinMapNL {
    int SteerUsed;        // 1: the model uses the steering coordinate
    int Map1IsSteer;      // modes 3 and 6: 1-D map 1 is over the steering coordinate
    int KeySuffix2;       // 1-D map 1 reads its keys with suffix "2" (older files)
    int Mode;             // 1 .. 8
    tSpline_f *Sp1D[3];   // owned, NULL where the mode has no such map
    tSpline2D_f *Sp2D[2]; // owned
    // ---- what Calc keeps ----
    int RefDone;              // 1 once Ref holds the values of the referenced 1-D maps
    double Ref[3][SuspKin_n]; // f1(0), f2(0) (slots 1 and 2; slot 0 unused)
};

// New zero-filled record of the mode; NULL when memory runs out. The reader puts its spline
// into Sp1D[0] (mode 1) or Sp2D[0] (mode 4) and sets SteerUsed; the kind's Delete frees it.
tSuspKnC_KinMapNL *KnC_Kin_MapNL_Init(int mode);
// What Calc keeps, computed from the maps the record holds (the reader calls it once it has put
// its maps in).
void KnC_Kin_MapNL_Prepare(tSuspKnC_KinMapNL *m);
// The kind's descriptor (the one registered as "MapNL").
const tModelClassDesc *KnC_Kin_MapNL_Desc(void);
int KnC_Register_Kin_MapNL(void);

// ---- a ten-channel grid (values in the SuspKin_* order at every grid point) ----

struct tSuspKinGrid {
    int n1, n2;              // points on axis 1 and axis 2 (1 for one axis)
    std::vector<double> x1;  // axis 1
    std::vector<double> x2;  // axis 2
    std::vector<float> v;    // v[k + 10 (i1 + n1 i2)]
    tSuspKinGrid(int nx1, int nx2);
    float &at(int i1, int i2, int k) { return v[k + SuspKin_n * (i1 + n1 * i2)]; }
    float at(int i1, int i2, int k) const { return v[k + SuspKin_n * (i1 + n1 * i2)]; }
};
// The grid for the other side: ty, rx, rz negated; with reverse the axis (1 or 2) is reversed
// and negated, the values taken from the mirrored point.
void suspKinGrid_Mirror(tSuspKinGrid *g, int axis, int reverse);
// Equidistant spline of n (n1 x n2) points resampled from a breakpoint spline through the grid;
// NULL with *failStage 1 (first spline) or 2 (second).
tSpline_f *suspKinGrid_Spline1D(const tSuspKinGrid &g, int n, int *failStage);
tSpline2D_f *suspKinGrid_Spline2D(const tSuspKinGrid &g, int n1, int n2, int *failStage);

// ---- the mapping file ("Vantorix-KnCMapping 3") ----

// Reads the mapping file name (below the data directory's "Chassis") for the axle: a kinematics
// entry of two "MapNL" models and, with a compliance section, a compliance entry of two
// constant-coefficient models are appended. 0, -1 on any error, -2 a wrong ident kind, -3 an
// unsupported version; every error is logged with the file and line.
int Car_SuspMod_KnC_New_SuspMapping_ASCII(tInfo *inf, tSuspKnC *axle, const char *name);
// The same from a path, and from size bytes in memory that name stands for in the messages.
int Read_SuspMapping_ASCII(tInfo *inf, tSuspKnC *axle, const char *path);
int Read_SuspMapping_Mem(tInfo *inf, tSuspKnC *axle, const char *data, size_t size,
                         const char *name);
