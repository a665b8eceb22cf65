// What every multibody axle kind (McPherson, double wishbone, twist beam, ...) does alike around
// its own equations: the modes and the map grid it reads, the oversampled cycle (map path or
// sub-steps), the static solves with the instance's own solver state, the grid walks that build
// the kinematic maps over (compression, rack travel) or (own, opposite compression), the
// compliance maps, the set-up steps around them (spring start state, start solve, carrier mass,
// registration), the loads a step takes, and the freeing of the maps. Set-up runs at test-run
// start; the cycle (MBSFrame_Calc, MBSFrame_Advance) allocates nothing.
//
// A kind gives the frame one traits struct K (no virtual classes, no state of its own):
//   using tRec = ...;                  its model record, with the members listed below
//   static constexpr int nQ;           generalised coordinates
//   static constexpr int nKinVal;      values per kinematic map point (the first SuspKin_n are
//                                      the interface's kinematic vector)
//   static constexpr const char *Name;     kind name of the messages ("McPherson")
//   static constexpr const char *MsgName;  its spelling in the steer-map messages ("mcpherson")
//   static constexpr const char *StatName; its spelling in the stat-path message
//   static void Step(tRec *, tSuspKnC_IF *L, tSuspKnC_IF *R, double h, int last);
//       one sub-step of size h (0: a static evaluation), outputs into L and R on the last
//   static void StoreKin(tMData *, int i, int j, const tSuspKnC_IF *side, const tRec *, int s);
//       the nKinVal values of side s (0 left) at grid point (i, j)
//   static double Parasitic(tRec *, int s, const double *val, const double *dval, int fromMap);
//       side s's parasitic bushing stiffness force from map values val and their slopes dval
//   static int AccelFinite(const tRec *);   1 when every acceleration of the step is finite
//   static void Energy(const tRec *, double (*)(const tBushing *), double e[3]);  optional: the
//       bodies' kinetic energy, their weights' potential and the bushings' elastic energy
// The record's members the frame reads and writes: SuspNo, CalcMode, Integrator, OSRate, dano,
// Side[2] (KinMap, ComMap, ComMapOpp, FrcParasiticStiff, Wheel, Frc2WC, Trq2WC), Plung[2]
// (NomRadius, zRef, vzRef, tz0, l0), qPtr, qpPtr, qppPtr, b, the grid
// (nSteps_qSteer, nSteps_qComp, nSteps_qCompC, nSteps_Frc, qSteer_max, qComp_max, qCompC_max,
// Frc_max, Trq_max) and the solver state (refal_x0, refal_x, refal_n, nIteration,
// nIterationTot, refal_work, bound_work); an axle the compressions drive also holds Follow
// (tMBSFollow).
#pragma once

#include "core/dict/DataDict.h"
#include "core/num/Bdy.h"
#include "core/num/DynOSRate.h"
#include "core/num/LM.h"
#include "core/num/MData.h"
#include "core/num/Solver.h"
#include "core/num/Sp.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "vehicle/records/SuspMcPhersonRecords.h"
#include "vehicle/susp/Susp.h"
#include "vehicle/susp/SuspMBS_Utils.h"
#include "vehicle/susp/Susp_Internal.h"
#include "vehicle/susp/Susp_KnC.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>

struct tInfo;

// ---- modes and grid (Susp_KnC_MBSFrame.cpp) ----

// The calculation path (SuspMBS_Calc*) of a "CalcMode" text: "Map", "Stat", anything else Dyn
// (case matters).
int MBSFrame_CalcModeOf(const char *text);
// Sub-steps per cycle of rate [kHz] at the cycle's step dt [s]: the smallest count whose steps
// are no longer than 1/rate; at least 1. A product that lands a rounding error above a whole
// number (4 kHz x 1 ms) counts as that number.
int MBSFrame_SubStepCount(int rateKHz, double dt);
// "CalcMode", "Integrator" (LEIF only) and "OSRate" (default osRateDefault [kHz]) at the run's
// step: 0, or -1 after a message naming the kind (an unknown mode) or the key and the file (a
// rate outside 1 .. MBSFrame_RateMax).
int MBSFrame_ReadModes(tInfo *inf, const char *kind, int osRateDefault, int *calcMode,
                       int *integrator, int *nSubSteps);

// The highest sub-step rate a kind takes [kHz]: 200 sub-steps of a 1 ms cycle. A start at a
// higher one would spend minutes on its first cycles.
constexpr int MBSFrame_RateMax = 200;
// A sub-step rate [kHz] under key, a whole number of 1 .. MBSFrame_RateMax (def without the
// key): 0, or -1 after "Value '<text>' ..., key ..., file ..." (counted, *rate = def).
int MBSFrame_ReadRate(tInfo *inf, const char *key, int def, int *rate);
// A step's implicitness ("dano", "danoFrc"), 0 .. 1 (def without the key): 0, or -1 as above.
int MBSFrame_ReadDano(tInfo *inf, const char *key, double def, double *v);
// A switch of the values 0 and 1 ("Vehicle.SpringFrcOnWC", "ForceCoupling" ...): 0, or -1 as
// above.
int MBSFrame_ReadSwitch(tInfo *inf, const char *key, int def, int *v);

// The dynamic sub-step rate's keys as DynOSRate_New read them into r: "DynOSRate.OSRateInit",
// ".OSRateMin" and ".OSRateMax" each 1 .. MBSFrame_RateMax and the minimum not above the
// maximum; 0, or -1 after a message naming the key and the file (counted).
int MBSFrame_CheckDynRate(tInfo *inf, const tDynOSRate *r);

// The map grid of "Cfg.*" with its defaults; counts must be odd (the grid is symmetric about
// the design position), 3 .. MBSFrame_GridMax, maxima positive.
struct tMBSGrid {
    int nSteps_qSteer; // rack-travel points of the kinematic maps
    int nSteps_qComp;  // compression points of the kinematic maps
    int nSteps_qCompC; // compression points of the compliance maps (Map mode)
    int nSteps_Frc;    // load points of the compliance maps
    double qSteer_max; // rack travel at the map's end [m]
    double qComp_max;  // compression at the kinematic map's end [m]
    double qCompC_max; // compression at the compliance map's end [m]
    double Frc_max;    // force at the compliance map's end [N]
    double Trq_max;    // torque at the compliance map's end [N m]
};
// The most points a map axis takes: the maps' solves grow with the product of two counts.
constexpr int MBSFrame_GridMax = 101;
// 0, or -1 after a message naming the kind, the key and the file (class Initialization).
int MBSFrame_GridRead(tInfo *inf, const char *kind, tMBSGrid *g);

// Angles rx, ry, rz of a frame R (row-major) with R = Rz(rz) Ry(ry) Rx(rx).
void MBSFrame_FrameAngles(const double R[3][3], double ang[3]);
// Wheel angles of the interface from the wheel's frame R: z, then x, then y.
void MBSFrame_WheelAngles(const double R[3][3], double a[3]);
// Force line from the lower marker to the upper one: signed length (negative when the upper
// marker lies below) and unit vector (0 for a line of no length).
void MBSFrame_ForceLine(const tMBSMarker &low, const tMBSMarker &upp, double *len, double e[3]);
// Big-endian 16-bit integer and 32-bit float at p (animation messages).
void MBSFrame_PutBE16(unsigned char *p, int v);
void MBSFrame_PutBEFloat(unsigned char *p, double v);

// ---- set-up steps every kind takes alike ----

// The axle a kind's New reads, from the start of its reading to the end of New: its hardpoints
// are held to its wheel centres (the configuration's wheel bodies moved by refPt, as
// MBSFrame_TakeWheels places them; no bound without them) and its file is noted under the
// configuration's suspension number for the messages of its failed solves (MBSFrame_FailedAt),
// which the cycle's solves give too.
class tMBSAxleRead {
  public:
    tMBSAxleRead(tInfo *inf, const tSuspKnC_CfgIF *cfg, const double refPt[3]);
    ~tMBSAxleRead();
    tMBSAxleRead(const tMBSAxleRead &) = delete;
    tMBSAxleRead &operator=(const tMBSAxleRead &) = delete;

  private:
    double Wheels[2][3] = {};
};
// The file of the axle of suspension number suspNo that New read last ("" before any).
const char *MBSFrame_FileOf(int suspNo);

// One point of the axle's file, a row of three values under key, a hardpoint as
// MBSPoint_Check holds it: 0, or -1 (the reader names the key, value and file).
int MBSFrame_ReadPt(tInfo *inf, const std::string &key, double v[3]);
// A body of the axle "<name>.mass", ".I" (iGetBdyWoP): 0, or -1 after the reader's message or
// one naming the key, its value and the file (counted): a number that is not finite, a mass that
// is not positive ("body '<name>' must have a positive mass ('<value>')") or an inertia that is
// not positive about each axis. A body that moves with coordinates of its own needs both: without
// them its accelerations have nothing to act on. share: a body that only lends its mass to the
// carrier's check (a spring's, a damper's), which may have none, but not less.
int MBSFrame_ReadBody(tInfo *inf, const std::string &name, tBdy *b, bool share = false);
// A wheel carrier's body, as MBSFrame_ReadBody reads it. The carrier holds the wheel: without a
// mass of its own it has inertia on nothing.
int MBSFrame_ReadCarrier(tInfo *inf, const std::string &name, tBdy *b);
// A carrier's static camber "<name>.StaticCamber" [deg] and toe "<name>.StaticToe" [arc min]
// (0 without the key) in rad, those of side 0 (left) negated so that equal keys give a
// mirror-image axle (as 0 - x: an absent key stays +0). The factor is the data's own, kept short
// of pi/180. 0, or -1 after "Value '<v>' is no number", key and file (the angle then 0).
int MBSFrame_ReadAlignment(tInfo *inf, const std::string &name, int side, double *camber,
                           double *toe);
// A stiffness or damping under key that must be a number and not below 0 (a negative stiffness
// pushes a body away from its rest, a negative damping feeds its motion), what naming it in
// the refusal: "<what> must not be negative ('<value>')" or "Value '<v>' holds a number that is
// not finite", key and file (counted). MBSFrame_ReadRates reads a required row of n (1 .. 3)
// values, MBSFrame_CheckRates checks n values read already. 0 or -1.
int MBSFrame_ReadRates(tInfo *inf, const std::string &key, double *v, int n, const char *what);
int MBSFrame_CheckRates(tInfo *inf, const std::string &key, const double *v, int n,
                        const char *what);
// A body of the axle between two points of its file (a link, a rod, a wishbone's two bushings).
struct tMBSLinkEnds {
    std::string body, keyA, keyB; // the body's name and the two points' keys
    const double *a, *b;           // the points [m]
};
// The shortest length a body between two points may have [m]: below it the linkage has no
// direction there and its solves end without a cause named.
constexpr double MBSFrame_LinkMin = 1e-3;
// 0 when every body's two points lie at least MBSFrame_LinkMin apart, else -1 after
// "<kind> model: body '<body>' has no length: its points '<keyA>' and this one lie <d> mm
// apart, key '<keyB>', file ..." for each one that does not (counted).
int MBSFrame_CheckLinks(tInfo *inf, const char *kind, const tMBSLinkEnds *links, int n);
// The same for the lines and levers that need two points but are no link that swings its end
// through the maps' travel (a force line, a carrier's steering arm or steering axis, the corner
// of a wishbone): their name in place of the body's ("<kind> model: <what> has no length: its
// points ..."); not among the links of MBSFrame_ShortLinksText.
int MBSFrame_CheckLines(tInfo *inf, const char *kind, const tMBSLinkEnds *lines, int n);
// A carrier held by a lower and an upper joint and steered (or held in toe) by a rod's joint:
// its steering axis between the two joints and its steering arms from each of them to the
// rod's joint (MBSFrame_CheckLines; the keys name the three points, carrier the body).
struct tMBSCarrierJoints {
    std::string carrier, keyLow, keyUpp, keyRod;
    const double *low, *upp, *rod;
};
int MBSFrame_CheckCarrierArms(tInfo *inf, const char *kind, const tMBSCarrierJoints &c);
// The force lines of side s (0 left, 1 right), spring and damper, from their lower to their
// upper point ("SpringFrcL_Low.pos" to "SpringFrcL_Upp.pos", ...): MBSFrame_CheckLines. A line
// of no length has no direction: its element's force would act on nothing.
int MBSFrame_CheckSideForceLines(tInfo *inf, const char *kind, int s, const double *springLow,
                                 const double *springUpp, const double *dampLow,
                                 const double *dampUpp);
// The force lines of both sides (MBSFrame_CheckSideForceLines).
int MBSFrame_CheckForceLines(tInfo *inf, const char *kind, const double *springLow[2],
                             const double *springUpp[2], const double *dampLow[2],
                             const double *dampUpp[2]);
// After a failed kinematics solve of the axle set up last: "; shorter than the maps' travel of
// <t> mm: body '<body>' ('<keyA>' to '<keyB>', <l> mm), ..." for the links MBSFrame_CheckLinks
// measured that are shorter than travel [m], shortest first (up to three), into buf: a link
// cannot swing its far end through more travel than its length. Empty when none is.
const char *MBSFrame_ShortLinksText(double travel, char *buf, int size);
// The springs' forces at the design position, which set their start state: 0, or -1 after the
// message naming the kind and the suspension module whose spring still wants its length l0.
int MBSFrame_CheckSpringStart(int suspNo, const char *kind);
// A carrier with the wheel on it but for the wheel's spin inertia: the vehicle moves its carrier
// body and its wheel together on the wheel's travel, and the model's lumped carrier is that pair.
tBdy MBSFrame_WithWheel(const tBdy &lumped, const tBdy &wheel);
// The message with the mass and inertia to take for the vehicle's carrier body (NULL: none
// given) when, with the wheel on it, it differs from the model's lumped carrier with the same
// wheel (model) of suspension module suspNo: like is compared with like (the vehicle's carrier
// was compared without its wheel, and every example car was told to add the wheel's 18 kg).
void MBSFrame_CheckCarrierMass(const char *kind, int suspNo, const tBdy &model, const tBdy &wheel,
                               const tBdy *vehicle);
// The lumped carrier's mass and inertia of side s (0 left) when the model is printed.
void MBSFrame_LogCarrier(int s, const tBdy &lumped);

// ---- the frame over a kind's record ----

// What the residuals of the static solves reach: the model and the two interface records.
template <class tRec>
struct tMBSCtx {
    tRec *m;
    tSuspKnC_IF *L;
    tSuspKnC_IF *R;
};

// Tolerance of every static solve.
constexpr double MBSFrame_SolveTol = 1e-6;

// The grid, read and checked, into the record (its rack travel where the record has one).
template <class tRec>
int MBSFrame_ReadGrid(tInfo *inf, const char *kind, tRec *m)
{
    tMBSGrid g{};
    if (MBSFrame_GridRead(inf, kind, &g) < 0) return -1;
    if constexpr (requires { m->nSteps_qSteer; }) {
        m->nSteps_qSteer = g.nSteps_qSteer;
        m->qSteer_max = g.qSteer_max;
    }
    m->nSteps_qComp = g.nSteps_qComp;
    m->nSteps_qCompC = g.nSteps_qCompC;
    m->nSteps_Frc = g.nSteps_Frc;
    m->qComp_max = g.qComp_max;
    m->qCompC_max = g.qCompC_max;
    m->Frc_max = g.Frc_max;
    m->Trq_max = g.Trq_max;
    return 0;
}

// A kind's record for its New, zeroed, or nullptr after "<kind>: out of memory".
template <class tRec>
tRec *MBSFrame_NewRecord(const char *kind)
{
    auto *m = static_cast<tRec *>(calloc(1, sizeof(tRec)));
    if (m == nullptr) LogErrF(EC_Init, "%s: out of memory", kind);
    return m;
}

// Side s's half of an axle record with the halves L and R (0 left, 1 right); const with a const
// record.
template <class tRec>
auto &MBSFrame_Half(tRec *m, int s)
{
    return s == 0 ? m->L : m->R;
}

// Where a kind's step is not read from "dano" but fixed to the fully implicit update.
constexpr double MBSFrame_DanoFixed = -1.0;
// The head of a multibody kind's New: "CalcMode", "Integrator" and "OSRate" (default
// osRateDefault [kHz]) as MBSFrame_ReadModes reads them, "dano" (default danoDefault), or 1 with
// danoDefault MBSFrame_DanoFixed, "RefPointInputSystem" into refPt (0 without the key) and the
// map grid, in this order. 0, or -1 after a message.
template <class tRec>
int MBSFrame_ReadModesAndGrid(tInfo *inf, const char *kind, tRec *m, int osRateDefault,
                              double danoDefault, double refPt[3])
{
    if (MBSFrame_ReadModes(inf, kind, osRateDefault, &m->CalcMode, &m->Integrator,
                           &m->OSRate.OSRate) < 0)
        return -1;
    if (danoDefault == MBSFrame_DanoFixed)
        m->dano = 1.0;
    else
        MBSFrame_ReadDano(inf, "dano", danoDefault, &m->dano);
    refPt[0] = refPt[1] = refPt[2] = 0.0;
    int rows = 0;
    if (iGetTableOpt(inf, "RefPointInputSystem", refPt, 3, 3, &rows) < 0 ||
        iValuesFinite(inf, "RefPointInputSystem", refPt, 3) < 0)
        return -1;
    return MBSFrame_ReadGrid(inf, kind, m);
}

// Coordinates, rates and accelerations to zero and the solves' base to the design position.
template <class K>
void MBSFrame_ResetCoords(typename K::tRec *m)
{
    memset(m->refal_x0, 0, sizeof m->refal_x0);
    for (int i = 0; i < K::nQ; i++) *m->qPtr[i] = *m->qpPtr[i] = *m->qppPtr[i] = 0.0;
}

template <class K>
void MBSFrame_SaveCoords(const typename K::tRec *m, double *to)
{
    for (int i = 0; i < K::nQ; i++) to[i] = *m->qPtr[i];
}

// One residual evaluation into the log when the verbosity is above 3.
template <class K>
void MBSFrame_LogResidual(const typename K::tRec *m, const double *x, const double *f)
{
    if (SimCore.Verbose <= 3) return;
    char buf[2 * K::nQ * 14 + 16];
    int n = snprintf(buf, sizeof buf, "x:");
    for (int i = 0; i < K::nQ; i++) n += snprintf(buf + n, sizeof buf - n, " %12g", x[i]);
    n += snprintf(buf + n, sizeof buf - n, "   f:");
    for (int i = 0; i < K::nQ; i++) n += snprintf(buf + n, sizeof buf - n, " %12g", f[i]);
    Log("%3d: %s\n", m->nIteration, buf);
}

// The residuals of a kind's start solution for the frame's solver (user: its tMBSCtx): the
// unknowns x about the guess refal_x0 into the kind's parameters (Apply), one static step of
// the kind, the residuals picked from its state (Residuals) and the log line.
template <class K, void (*Apply)(typename K::tRec *, const double *),
          void (*Residuals)(const typename K::tRec *, double *)>
void MBSFrame_StartResidual(const double *x, double *f, void *user)
{
    auto *c = static_cast<tMBSCtx<typename K::tRec> *>(user);
    typename K::tRec *m = c->m;
    m->nIteration++;
    m->nIterationTot++;
    double v[K::nQ];
    for (int i = 0; i < K::nQ; i++) v[i] = m->refal_x0[i] + x[i];
    Apply(m, v);
    K::Step(m, c->L, c->R, 0.0, 1);
    Residuals(m, f);
    MBSFrame_LogResidual<K>(m, x, f);
}

// Residual of the static solves over the coordinates (user: a tMBSCtx): the generalised force
// of the equations, before the run and in it alike (in the run the vehicle's element forces come
// through the records). Not the accelerations: they weigh each body's force by its inverse
// mass, so that one bound asks different forces of different bodies, and under the example
// car's braking loads the solve on them no longer converged.
template <class K>
void MBSFrame_GlsKin(const double *x, double *f, void *user)
{
    auto *c = static_cast<tMBSCtx<typename K::tRec> *>(user);
    typename K::tRec *m = c->m;
    m->nIteration++;
    m->nIterationTot++;
    for (int i = 0; i < K::nQ; i++) *m->qPtr[i] = m->refal_x0[i] + x[i];
    K::Step(m, c->L, c->R, 0.0, 1);
    for (int i = 0; i < K::nQ; i++)
        f[i] = m->b[i];
    MBSFrame_LogResidual<K>(m, x, f);
}

// ---- solves to the bound ----
// m_refal ends where a full Newton step times the residual is below its tolerance, and a
// residual below 1 (N, or m/s^2 for a start solution) counts as found then. On a mode held only
// by a weak stiffness (a lower wishbone turning against its bushing's torsion of some
// 60 N m/rad, the bar's link swinging with it) that step is small long before the residual is:
// the point reached lies millimetres off the equilibrium, a map and its mirror image differ by
// that much, and the maps and starts of the axles kept residuals of 1 to 1.5 N. So every static
// solve goes on from where m_refal stopped with Newton steps of its own until the residual is
// below MBSFrame_BoundRes, and a point that does not get there fails: the record holds
// `double bound_work[MBSFrame_BoundWorkSize(nQ)]` for it.

// Residual norm (m_refal's: sqrt of the sum of squares over n) that a solve reaches, or where a
// Newton step of no more than MBSFrame_BoundRoundStep of the unknowns' size (1 + |x|) lowers the
// residual no further: its rounding, which stiff bushings lift above the bound.
constexpr double MBSFrame_BoundRes = 1e-9;
constexpr double MBSFrame_BoundRoundStep = 1e-11;
// Fresh Newton steps within the rounding step that the polish takes as the rounding reached
// although a halving of each lowered the residual by a last digit: the example axles, whose
// forces' rounding lies about at the bound, reach the bound within two such steps, and their
// maps stay as they were.
constexpr int MBSFrame_BoundRoundSteps = 3;
// Newton iterations of one polish (each a step taken or a Jacobian built); step halvings on a
// fresh Jacobian.
constexpr int MBSFrame_BoundIter = 60;
constexpr int MBSFrame_BoundHalvings = 30;
// Relative perturbation of the polish's finite-difference Jacobian.
constexpr double MBSFrame_BoundPert = 1e-7;
// A step on a Jacobian of an earlier point is kept when it lowers the residual norm below this
// share; else the Jacobian is built anew at the point.
constexpr double MBSFrame_BoundContract = 0.5;
// Smallest share of the residual's walk from the start point to zero taken as one step.
constexpr double MBSFrame_BoundWalkMin = 1.0 / 1024;

// Doubles of the record's bound_work for n unknowns: the Jacobian and its inverse, the residual
// at the point and at a trial point, the trial point, the step, the residual at the start point,
// the last point of the walk, and a 1 once the inverse holds a Jacobian's.
constexpr int MBSFrame_BoundWorkSize(int n)
{
    return 2 * n * n + 6 * n + 1;
}

// The views into the record's bound_work, for n unknowns.
struct tMBSBoundWork {
    double *J, *Jinv; // Jacobian (destroyed by the inversion) and its inverse, n x n
    double *f, *ft;   // residual at x and at the trial point
    double *xt, *dx;  // trial point, Newton step
    double *f0;       // residual at the walk's start point
    double *xw;       // the walk's last point reached
    double *valid;    // 1 when Jinv holds the inverse of an earlier point's Jacobian of n unknowns
};

inline tMBSBoundWork MBSFrame_BoundViews(double *w, int n)
{
    tMBSBoundWork b;
    b.J = w;
    b.Jinv = w + n * n;
    double *v = w + 2 * n * n;
    b.f = v;
    b.ft = v + n;
    b.xt = v + 2 * n;
    b.dx = v + 3 * n;
    b.f0 = v + 4 * n;
    b.xw = v + 5 * n;
    b.valid = v + 6 * n;
    return b;
}

inline double MBSFrame_BoundNorm(const double *v, int n)
{
    double s = 0;
    for (int i = 0; i < n; i++) s += v[i] * v[i];
    return std::sqrt(s) / n;
}

// The unknowns a record's solver state holds at the most.
template <class tRec>
constexpr int MBSFrame_MaxUnknowns()
{
    return static_cast<int>(sizeof(tRec::refal_x0) / sizeof(double));
}

// Newton on fcn(x) - s f0 = 0 from x (the n increments on refal_x0). The Jacobian's inverse is
// kept from solve to solve: neighbouring points of a map have nearly the same, and a step on it
// costs one evaluation where a Jacobian costs n. A step on a kept inverse counts when it lowers
// the residual norm below MBSFrame_BoundContract of what it was; else the Jacobian is built by
// forward differences at x, and the full step on it is halved while the residual does not fall.
// true once the residual norm is below bound or at its rounding (x there), false
// when a Jacobian is singular, no halving of a step larger than the rounding lowers the residual
// or the iterations run out (x at the lowest residual reached).
template <class tRec>
bool MBSFrame_Polish(tRec *m, void (*fcn)(const double *, double *, void *), void *c, double *x,
                     double s, int n, double bound = MBSFrame_BoundRes)
{
    static_assert(sizeof m->bound_work >= MBSFrame_BoundWorkSize(MBSFrame_MaxUnknowns<tRec>()) *
                                               sizeof(double));
    const tMBSBoundWork w = MBSFrame_BoundViews(m->bound_work, n);
    int perm[MBSFrame_MaxUnknowns<tRec>()];
    auto residual = [&](const double *at, double *f) {
        fcn(at, f, c);
        for (int i = 0; i < n; i++) f[i] -= s * w.f0[i];
        return MBSFrame_BoundNorm(f, n);
    };
    double g = residual(x, w.f);
    if (!std::isfinite(g)) return false;
    bool fresh = false; // the inverse is the Jacobian's at x
    int roundSteps = 0; // fresh steps within the last digits that lowered the residual a hair
    for (int it = 0; it < MBSFrame_BoundIter; it++) {
        if (g < bound) return true;
        if (*w.valid != n) {
            for (int k = 0; k < n; k++) {
                const double h = MBSFrame_BoundPert * (1.0 + std::fabs(m->refal_x0[k] + x[k]));
                memcpy(w.xt, x, n * sizeof(double));
                w.xt[k] += h;
                residual(w.xt, w.ft);
                for (int i = 0; i < n; i++) w.J[i * n + k] = (w.ft[i] - w.f[i]) / h;
            }
            if (m_gaujor_inv2(n, w.J, w.Jinv, perm) != 0) return false;
            *w.valid = n;
            fresh = true;
        }
        for (int i = 0; i < n; i++) {
            double sum = 0;
            for (int k = 0; k < n; k++) sum += w.Jinv[i * n + k] * w.f[k];
            w.dx[i] = sum;
        }
        const double want = fresh ? g : MBSFrame_BoundContract * g;
        // How far the full step moves the unknowns against their size.
        double step = 0;
        for (int i = 0; i < n; i++)
            step = std::fmax(step, std::fabs(w.dx[i]) / (1.0 + std::fabs(m->refal_x0[i] + x[i])));
        bool lowered = false;
        for (int t = 0; t < (fresh ? MBSFrame_BoundHalvings : 1) && !lowered; t++) {
            for (int i = 0; i < n; i++) w.xt[i] = x[i] - w.dx[i];
            const double o = residual(w.xt, w.ft);
            if (o < want) { // false for a trial point that is not a number
                memcpy(x, w.xt, n * sizeof(double));
                memcpy(w.f, w.ft, n * sizeof(double));
                g = o;
                lowered = true;
            }
            for (int i = 0; i < n; i++) w.dx[i] *= 0.5;
        }
        // A Newton step on a fresh Jacobian that is one of the unknowns' last digits: the
        // rounding of the forces of stiff bushings (1e7 N/m and more) is reached where it lowers
        // nothing, and at the MBSFrame_BoundRoundSteps-th such step where halvings of each
        // lowered the residual by a last digit only. (Judged only where nothing lowered, an
        // axle on bushings of 1e8 N/m took such steps through all the polish's iterations at
        // some 3e-9 against the bound, and the walk after it ran 26,000 to 44,000 evaluations,
        // not always to the point.) A larger step on a fresh Jacobian that lowers nothing: the
        // point is not found from here.
        if (fresh && step < MBSFrame_BoundRoundStep &&
            (!lowered || ++roundSteps == MBSFrame_BoundRoundSteps))
            return true;
        if (!lowered && fresh) return false;
        if (!lowered) *w.valid = 0; // the kept inverse no longer serves: build it here
        fresh = false;
    }
    return g < bound;
}

// After m_refal: the polish from the point it reached; when that stalls, a walk from the start
// point (x = 0, the converged neighbour of a map point), whose residual f0 is taken away in
// shares: fcn(x) - (1 - lambda) f0 = 0 holds at x = 0 for lambda 0 and is the solve's at 1;
// lambda grows by steps that halve where a polish fails and double again where it succeeds.
// 0 with the solution in refal_x, or M_REFAL_ResLarge when the walk's step falls below
// MBSFrame_BoundWalkMin. bound: the residual norm to reach (the polish's).
template <class tRec>
int MBSFrame_SolveOn(tRec *m, void (*fcn)(const double *, double *, void *), void *c, int n,
                     double bound = MBSFrame_BoundRes)
{
    const tMBSBoundWork w = MBSFrame_BoundViews(m->bound_work, n);
    if (MBSFrame_Polish(m, fcn, c, m->refal_x, 0.0, n, bound)) return M_REFAL_Converged;
    memset(m->refal_x, 0, n * sizeof(double));
    memset(w.f0, 0, n * sizeof(double));
    fcn(m->refal_x, w.f0, c);
    memset(w.xw, 0, n * sizeof(double));
    double lambda = 0, step = 0.5;
    while (step >= MBSFrame_BoundWalkMin) {
        const double next = std::fmin(1.0, lambda + step);
        if (MBSFrame_Polish(m, fcn, c, m->refal_x, 1.0 - next, n, bound)) {
            if (next == 1.0) return M_REFAL_Converged;
            lambda = next;
            memcpy(w.xw, m->refal_x, n * sizeof(double));
            step *= 2;
        } else {
            memcpy(m->refal_x, w.xw, n * sizeof(double));
            step *= 0.5;
        }
    }
    return M_REFAL_ResLarge;
}

// fcn(x) = 0 for the n unknowns of the record's solver state from refal_x = 0 (increments on
// refal_x0): m_refal, then on to the bound. The state is left at the answer (the solver's last
// evaluation need not be it) and *res, when given, holds the residual norm there. 0 once the
// residual is below the bound, else M_REFAL_ResLarge.
template <class tRec>
int MBSFrame_SolveN(tRec *m, void (*fcn)(const double *, double *, void *), void *c, int n,
                    double *res = nullptr)
{
    int perm[MBSFrame_MaxUnknowns<tRec>()];
    memset(m->refal_x, 0, sizeof m->refal_x);
    m->refal_n = n;
    m->nIteration = 0;
    m_refal(n, fcn, m->refal_x, m->refal_work, perm, c, MBSFrame_SolveTol);
    for (int i = 0; i < n; i++)
        if (!std::isfinite(m->refal_x[i])) { // m_refal strayed: on from the start point
            memset(m->refal_x, 0, n * sizeof(double));
            break;
        }
    const int rc = MBSFrame_SolveOn(m, fcn, c, n);
    double f[MBSFrame_MaxUnknowns<tRec>()];
    fcn(m->refal_x, f, c);
    if (res != nullptr) *res = MBSFrame_BoundNorm(f, n);
    return rc;
}

// The same over all K::nQ coordinates of the kind.
template <class K>
int MBSFrame_Solve(typename K::tRec *m, void (*fcn)(const double *, double *, void *),
                   tMBSCtx<typename K::tRec> *c, double *res = nullptr)
{
    return MBSFrame_SolveN(m, fcn, c, K::nQ, res);
}

// Room for the text of MBSFrame_FailedAt.
constexpr int MBSFrame_FailedAtSize = 640;
// The text that names the axle of suspension number suspNo, the residual res a failed solve
// left (the norm of m_refal), what it could not solve (subject) and the axle's file, into buf:
// "axle SuspF, residual 2.5: <subject>, file '<file>'".
inline const char *MBSFrame_FailedAt(char *buf, int size, int suspNo, double res,
                                     const char *subject)
{
    char r[32];
    if (std::isfinite(res))
        snprintf(r, sizeof r, "%g", res);
    else // the bodies could not be placed at all
        snprintf(r, sizeof r, "not a number");
    snprintf(buf, size, "axle %s, residual %s: %s, file '%s'", SuspMod_SuspPre(suspNo), r, subject,
             MBSFrame_FileOf(suspNo));
    return buf;
}
// What the solves could not find: the bodies' static equilibrium at the inputs the failed
// solve's message names, at a cycle's inputs, and the start solution's unknowns.
inline constexpr const char *MBSFrame_SolveEquilibrium = "no equilibrium of its bodies found there";
inline constexpr const char *MBSFrame_SolveAtCycle =
    "no equilibrium of its bodies found at the cycle's inputs";
inline constexpr const char *MBSFrame_SolveStart =
    "no rest offsets of its bushings and heights of its tires found that hold the design position";

// The links of the axle shorter than its maps' travel (the larger of the compression's and the
// rack's), for the messages of its failed kinematics solves.
template <class tRec>
const char *MBSFrame_ShortLinks(const tRec *m, char *buf, int size)
{
    double travel = m->qComp_max;
    if constexpr (requires { m->qSteer_max; }) travel = std::fmax(travel, m->qSteer_max);
    return MBSFrame_ShortLinksText(travel, buf, size);
}

// Whether the record holds how its bodies follow the compressions (tMBSFollow): the axles the
// vehicle drives by the compressions, not those coupled to it by forces.
template <class tRec>
constexpr bool MBSFrame_Follows()
{
    return requires(tRec *r) { r->Follow.dq[0][0]; };
}

// An explicit step of size h > 0 (the system M qpp = Q): the accelerations of the motion the
// compressions give the bodies added to those of their departure from it that the equations
// gave, as M (qpp - acc) = Q. (The linear-implicit steps add M acc to Q before their solve.)
template <class K>
void MBSFrame_FollowAccelExplicit(typename K::tRec *m, double h)
{
    if constexpr (MBSFrame_Follows<typename K::tRec>()) {
        if (h <= 0) return;
        for (int i = 0; i < K::nQ; i++) *m->qppPtr[i] += m->Follow.acc[i];
    }
}

// After a step of size h > 0 whose coordinates took w h^2 qpp (w: the linear-implicit factor
// dano, 1 for the explicit step): the share of the motion the compressions give the bodies taken
// as h^2 / 2 of its accelerations, as the compressions move over the step, and where they have
// got (qAt, qpAt). The step integrates the bodies' departure from that motion by its own rule.
template <class K>
void MBSFrame_FollowAdvance(typename K::tRec *m, double h, double w)
{
    if constexpr (MBSFrame_Follows<typename K::tRec>()) {
        if (h <= 0) return;
        auto &f = m->Follow;
        for (int i = 0; i < K::nQ; i++) *m->qPtr[i] += (0.5 - w) * h * h * f.acc[i];
        for (int s = 0; s < 2; s++) {
            f.qAt[s] += h * (f.qpAt[s] + 0.5 * h * f.qppComp[s]);
            f.qpAt[s] += h * f.qppComp[s];
        }
    }
}

// At a cycle's start: the bodies moved with the compressions from where their motion had got
// to the cycle's compressions and rates, so that the sub-steps' motion never lags the
// vehicle's (the accelerations they take are the last cycle's).
template <class K>
void MBSFrame_FollowAlign(typename K::tRec *m, const tSuspKnC_IF *L, const tSuspKnC_IF *R)
{
    if constexpr (MBSFrame_Follows<typename K::tRec>()) {
        auto &f = m->Follow;
        const tSuspKnC_IF *sif[2] = {L, R};
        for (int s = 0; s < 2; s++) {
            const double dq = sif[s]->qComp - f.qAt[s], dqp = sif[s]->qpComp - f.qpAt[s];
            for (int i = 0; i < K::nQ; i++) {
                *m->qPtr[i] += f.dq[s][i] * dq;
                *m->qpPtr[i] += f.dq[s][i] * dqp;
            }
            f.qAt[s] = sif[s]->qComp;
            f.qpAt[s] = sif[s]->qpComp;
        }
    }
}

// The linear-implicit Euler update of the coordinates after the equations' step of size h,
// and the instability message when an acceleration is not finite.
template <class K>
void MBSFrame_Advance(typename K::tRec *m, double h)
{
    for (int i = 0; i < K::nQ; i++) {
        const double qpp = *m->qppPtr[i];
        *m->qPtr[i] += h * (*m->qpPtr[i] + m->dano * h * qpp);
        *m->qpPtr[i] += h * qpp;
    }
    MBSFrame_FollowAdvance<K>(m, h, m->dano);
    // Every acceleration is looked at: a not-a-number of the right half leaves b(0) alone. A
    // static evaluation (h 0) that meets one is a trial point of a solve, which reports its own
    // failure.
    if (h > 0 && !K::AccelFinite(m))
        LogErrF(EC_Sim, "Model instability detected at T=%g", SimCore.Time);
}

// The grid loop the maps share: rows 0 .. +half then 0 .. -half (each half from the design
// position), each row's columns 0 .. +half then -1 .. -half, every point starting from the one
// before it, the negative columns and the next row from the row's first point. point(i, j)
// solves and stores; false ends the loop.
template <class K, class tPoint>
bool MBSFrame_WalkGrid(typename K::tRec *m, int halfRow, int halfCol, tPoint point)
{
    double colStart[K::nQ] = {0};
    for (int dir : {1, -1}) {
        memset(m->refal_x0, 0, sizeof m->refal_x0); // each half starts at the design position
        for (int a = 0; a <= halfRow; a++) {
            const int i = dir * a;
            for (int j = 0; j <= halfCol; j++) {
                if (!point(i, j)) return false;
                MBSFrame_SaveCoords<K>(m, m->refal_x0);
                if (j == 0) memcpy(colStart, m->refal_x0, sizeof colStart);
            }
            memcpy(m->refal_x0, colStart, sizeof colStart);
            for (int j = -1; j >= -halfCol; j--) {
                if (!point(i, j)) return false;
                MBSFrame_SaveCoords<K>(m, m->refal_x0);
            }
            memcpy(m->refal_x0, colStart, sizeof colStart);
        }
    }
    return true;
}

// How the bodies follow the compressions (tMBSFollow): static solves with one wheel compressed
// by +-1 % of the map's range and the other at the design position, the rack held, give each
// coordinate's and each plunger point's central difference. (The maps' walk moves both wheels
// together, or one against the other's grid.) 0, or -1 after the message naming the point; the
// coordinates are left at the design position.
template <class K>
int MBSFrame_FollowRates(typename K::tRec *m)
{
    if constexpr (MBSFrame_Follows<typename K::tRec>()) {
        const double d = 0.01 * m->qComp_max;
        double x[2][K::nQ], z[2][2];
        for (int w = 0; w < 2; w++) {
            for (int k = 0; k < 2; k++) {
                tSuspKnC_IF rec[2]{};
                rec[w].qComp = k == 0 ? d : -d;
                tMBSCtx<typename K::tRec> c{m, &rec[0], &rec[1]};
                MBSFrame_ResetCoords<K>(m);
                double res;
                if (MBSFrame_Solve<K>(m, MBSFrame_GlsKin<K>, &c, &res) > 0) {
                    char at[MBSFrame_FailedAtSize], links[400];
                    LogErrF(
                        EC_Init, "Calculating %s kinematics (nIter=%d) for qComp%s=%g (%s%s)",
                        K::Name, m->nIteration, w == 0 ? "L" : "R", rec[w].qComp,
                        MBSFrame_FailedAt(at, sizeof at, m->SuspNo, res, MBSFrame_SolveEquilibrium),
                        MBSFrame_ShortLinks(m, links, sizeof links));
                    return -1;
                }
                MBSFrame_SaveCoords<K>(m, x[k]);
                for (int s = 0; s < 2; s++) z[k][s] = m->Side[s].Wheel2Plung.t_0[2];
            }
            for (int i = 0; i < K::nQ; i++) m->Follow.dq[w][i] = (x[0][i] - x[1][i]) / (2 * d);
            for (int s = 0; s < 2; s++) m->Follow.dzPlung[s][w] = (z[0][s] - z[1][s]) / (2 * d);
        }
        MBSFrame_ResetCoords<K>(m);
    }
    return 0;
}

// ---- the linkage's reach ----
// A kinematic map's range can ask more travel of a wheel than its linkage gives: the compliant
// solves still close, the bushings stretched by the tire's plunger (a McPherson range of 0.5 m
// was built 30 mm beyond what its links reach), and a bushing's stretch there looks like the
// one of normal travel. The linkage is probed rigid instead: bushings MBSFrame_ReachBush times
// and the plungers MBSFrame_ReachTire times stiffer about the design position, so that a wheel
// in reach follows its plunger almost one to one and one at its linkage's end stands still.

// Stiffness scales of the rigid probe: the bushings far stiffer than the stiffened plungers
// (1e8 N/m and more against some 2e6 N/m), the plungers far stiffer than the springs and
// buffers they work against. (Bushings stiffer still find the same reach to 1 mm, at many
// times the solves' cost.)
constexpr double MBSFrame_ReachBush = 1e2;
constexpr double MBSFrame_ReachTire = 1e1;
// A wheel that moves less than this share of its plunger's step has reached its linkage's end.
constexpr double MBSFrame_ReachFollow = 0.5;
// The longest step of the probe [m]: a linkage that toggles at its end (a link over its dead
// centre) closes again past it, on another branch, where a long step lands.
constexpr double MBSFrame_ReachStep = 10e-3;
// The shortest step of the probe [m]: the reach is found to it.
constexpr double MBSFrame_ReachSubStep = 0.5e-3;
// The residual norm the probe's solves reach: the maps' bound scaled with the bushings, the
// same stretch of them. (Their forces' rounding lies above the maps' bound: 3e-8 against 1e-9
// on the McPherson, where the polish took fresh Jacobians, 30 evaluations each, that lowered
// the residual by a thousandth each, for two thirds of the probe's work.)
constexpr double MBSFrame_ReachRes = MBSFrame_BoundRes * MBSFrame_ReachBush;

// The last points the probe reached along one end (up to three: travel and coordinates) and
// the start of the next solve from them: the parabola through them, taken at the next travel.
// The links swing on arcs, so that a start on the last point (or on the line through the last
// two) leaves the stiff bushings stretched by the arc's sag over the step, and Newton then
// works that off in steps it halves many times (some 500 evaluations a step on the McPherson,
// against some 40 from the parabola).
template <int N>
struct tMBSReachPath {
    double q[3];
    double x[3][N];
    int n = 0;

    void add(double at, const double *coords)
    {
        if (n == 3) {
            q[0] = q[1], q[1] = q[2];
            memcpy(x[0], x[1], sizeof x[0]);
            memcpy(x[1], x[2], sizeof x[0]);
            n = 2;
        }
        q[n] = at;
        memcpy(x[n], coords, sizeof x[0]);
        n++;
    }

    // The start at travel at as increments on the last point reached (Lagrange's form).
    void start(double at, double *dx) const
    {
        for (int i = 0; i < N; i++) dx[i] = -x[n - 1][i];
        for (int a = 0; a < n; a++) {
            double w = 1;
            for (int b = 0; b < n; b++)
                if (b != a) w *= (at - q[b]) / (q[a] - q[b]);
            for (int i = 0; i < N; i++) dx[i] += w * x[a][i];
        }
    }
};

// One solve of the probe at the compressions of c's records, from the start dx (increments on
// the last point reached, refal_x0): Newton to MBSFrame_ReachRes at once, and where it does not
// close, the walk from the last point as every solve has it. Not m_refal first, as the maps'
// solves: on the stiff probe it built a Jacobian of its own at every point and escalated its
// perturbations for some 600 evaluations before it stopped above the bound. true when the point
// is found; the record is left at the answer (or at the last trial of a failed solve).
template <class K>
bool MBSFrame_ReachSolve(typename K::tRec *m, tMBSCtx<typename K::tRec> *c, const double *dx)
{
    memset(m->refal_x, 0, sizeof m->refal_x);
    memcpy(m->refal_x, dx, K::nQ * sizeof(double));
    m->refal_n = K::nQ;
    m->nIteration = 0;
    const bool found = MBSFrame_SolveOn(m, MBSFrame_GlsKin<K>, c, K::nQ, MBSFrame_ReachRes) ==
                       M_REFAL_Converged;
    double f[K::nQ];
    MBSFrame_GlsKin<K>(m->refal_x, f, c);
    return found;
}

// Once, before the kinematic maps: both wheels walked together from the design position to
// each end of the maps' compression range in steps of the grid's or MBSFrame_ReachStep, the
// shorter, rack held, on the rigid probe (each solve started on the parabola through the last
// points reached, the first step's on two points at a quarter and half of it, which are not
// judged); a step it does not close or follow is retried shorter, down to
// MBSFrame_ReachSubStep. Where a wheel stops following even so (or the probe
// no longer closes), the range qComp_max (and qCompC_max, which may not exceed it) is limited
// to the smallest travel reached, in whole millimetres, after one "<kind> model, axle <axle>:
// the kinematic maps' range Cfg.qComp_max = <q> m lies beyond what the linkage reaches: <side>
// wheel <travel> m in <compression|rebound>; maps built over +-<range> m" (class
// Initialization). The record is left as it was but for the range (solver state, coordinates,
// bushings), so that the maps of an axle in reach come out as without the probe. A probe that
// does not leave the design position judges nothing: the maps' own solves then name what
// fails.
template <class K>
void MBSFrame_LimitToReach(typename K::tRec *m)
{
    using tRec = typename K::tRec;
    static_assert(std::is_trivially_copyable_v<tRec>, "the probe restores the record by copy");
    const int hC = (m->nSteps_qComp - 1) / 2;
    const double dC = m->qComp_max / hC;
    const auto kept = std::make_unique<tRec>(*m);

    tSuspKnC_IF L{}, R{};
    tSuspKnC_IF *sif[2] = {&L, &R};
    tMBSCtx<tRec> c{m, &L, &R};
    MBSFrame_ResetCoords<K>(m);
    double x0[K::nQ] = {0}, f[K::nQ];
    MBSFrame_GlsKin<K>(x0, f, &c); // the plungers' compression at the design position
    for (tPlunger &p : m->Plung) {
        p.l0 = p.dz + (p.l0 - p.dz) / MBSFrame_ReachTire;
        p.RadialStiff *= MBSFrame_ReachTire;
    }
    Bushing_SetRigid(MBSFrame_ReachBush);
    double reach[2][2] = {{-1, -1}, {-1, -1}}; // [end][side]: the travel a wheel stood still at
    bool judged = true;
    for (int e = 0; e < 2 && judged; e++) {
        const double dir = e == 0 ? 1 : -1;
        memset(m->refal_x0, 0, sizeof m->refal_x0);
        double qGood = 0, zGood[2] = {0, 0}, step = std::fmin(dC, MBSFrame_ReachStep);
        tMBSReachPath<K::nQ> path;
        path.add(0, m->refal_x0);
        double dx[K::nQ];
        for (double share : {0.25, 0.5}) { // the first step's lead-in
            const double q = share * std::fmin(step, m->qComp_max);
            L.qComp = R.qComp = dir * q;
            path.start(q, dx);
            if (!MBSFrame_ReachSolve<K>(m, &c, dx)) break;
            MBSFrame_SaveCoords<K>(m, m->refal_x0);
            path.add(q, m->refal_x0);
        }
        while (qGood < m->qComp_max * (1 - 1e-12)) {
            const double q = std::fmin(qGood + step, m->qComp_max);
            L.qComp = R.qComp = dir * q;
            path.start(q, dx);
            const bool ok = MBSFrame_ReachSolve<K>(m, &c, dx);
            bool follows[2];
            for (int s = 0; s < 2; s++)
                follows[s] = ok && dir * (sif[s]->Kin[SuspKin_tz] - zGood[s]) >=
                                       MBSFrame_ReachFollow * (q - qGood);
            if (follows[0] && follows[1]) {
                qGood = q;
                for (int s = 0; s < 2; s++) zGood[s] = sif[s]->Kin[SuspKin_tz];
                MBSFrame_SaveCoords<K>(m, m->refal_x0);
                path.add(q, m->refal_x0);
                step = std::fmin(2 * step, std::fmin(dC, MBSFrame_ReachStep));
                continue;
            }
            // A step the stiff probe does not close or follow may only be too long for one
            // solve: shorter ones from the last point reached before it is taken as the end.
            if (q - qGood > MBSFrame_ReachSubStep) {
                step = 0.5 * (q - qGood);
                continue;
            }
            if (qGood == 0) {
                judged = false;
                break;
            }
            for (int s = 0; s < 2; s++)
                if (!follows[s]) reach[e][s] = std::fabs(ok ? sif[s]->Kin[SuspKin_tz] : zGood[s]);
            break;
        }
    }
    Bushing_SetRigid(1.0);
    *m = *kept;
    if (!judged) return;
    double least = m->qComp_max;
    int end = -1, side = -1; // those of the least travel reached
    for (int e = 0; e < 2; e++)
        for (int s = 0; s < 2; s++)
            if (reach[e][s] >= 0 && reach[e][s] < least) {
                least = reach[e][s];
                end = e;
                side = s;
            }
    const double range = std::floor(least * 1e3) * 1e-3;
    if (end < 0 || range <= 0) return;
    LogWarnF(EC_Init,
             "%s model, axle %s: the kinematic maps' range Cfg.qComp_max = %g m lies beyond what "
             "the linkage reaches: %s wheel %.4g m in %s; maps built over +-%g m",
             K::Name, SuspMod_SuspPre(m->SuspNo), m->qComp_max, side == 0 ? "left" : "right",
             least, end == 0 ? "compression" : "rebound", range);
    m->qComp_max = range;
    m->qCompC_max = std::fmin(m->qCompC_max, range);
}

// Both sides' kinematic maps over (compression, rack travel) from the same solves; the rack
// travel goes in the left record; into dst[0], dst[1] (the sides' KinMap when NULL). 0, or -1
// after the message naming the failing point or map.
template <class K>
int MBSFrame_KinMapsSteer(typename K::tRec *m, tSpline2D_f **dst = nullptr)
{
    const int nC = m->nSteps_qComp, nS = m->nSteps_qSteer;
    const int hC = (nC - 1) / 2, hS = (nS - 1) / 2;
    const double dC = m->qComp_max / hC, dS = m->qSteer_max / hS;
    tMData *tab[2] = {MData3DNew(nC, nS, 0, K::nKinVal), MData3DNew(nC, nS, 0, K::nKinVal)};
    int rc = 0;
    for (int s = 0; s < 2; s++)
        if (tab[s] == nullptr) {
            LogErrF(EC_Init, "Can't create mapping for steer&comp %s kinematics (1)",
                    s == 0 ? "L" : "R");
            rc = -1;
        }
    if (rc == 0) {
        for (tMData *t : tab) {
            for (int i = 0; i < nC; i++) MDataX1SetVal(t, i, (i - hC) * dC);
            for (int j = 0; j < nS; j++) MDataX2SetVal(t, j, (j - hS) * dS);
        }
        tSuspKnC_IF L{}, R{};
        tMBSCtx<typename K::tRec> c{m, &L, &R};
        const bool ok = MBSFrame_WalkGrid<K>(m, hC, hS, [&](int i, int j) {
            L.qComp = R.qComp = i * dC;
            L.qSteer = j * dS;
            double res;
            if (MBSFrame_Solve<K>(m, MBSFrame_GlsKin<K>, &c, &res) > 0) {
                const bool lText = (i >= 0 && j >= 0) || (i <= 0 && j < 0);
                char at[MBSFrame_FailedAtSize], links[400];
                LogErrF(EC_Init,
                        lText ? "Calculating %s steer&comp L kinematics (nIter=%d) for "
                                "qComp=%g qSteer=%g (%s%s)"
                              : "Calculating %s steer&comp kinematics (nIter=%d) for "
                                "qComp=%g qSteer=%g (%s%s)",
                        K::MsgName, m->nIteration, L.qComp, L.qSteer,
                        MBSFrame_FailedAt(at, sizeof at, m->SuspNo, res, MBSFrame_SolveEquilibrium),
                        MBSFrame_ShortLinks(m, links, sizeof links));
                return false;
            }
            K::StoreKin(tab[0], i + hC, j + hS, &L, m, 0);
            K::StoreKin(tab[1], i + hC, j + hS, &R, m, 1);
            return true;
        });
        if (!ok) rc = -1;
    }
    for (int s = 0; s < 2 && rc == 0; s++) {
        tSpline2D_f *&map = dst != nullptr ? dst[s] : m->Side[s].KinMap;
        map = Sp2DInitMD_f(tab[s], SP_FORM_AEQUI, SP_FORM_AEQUI);
        if (map == nullptr) {
            LogErrF(EC_Init, "Can't create mapping for steer&comp %s kinematics (2)",
                    s == 0 ? "L" : "R");
            rc = -1;
        }
    }
    for (tMData *t : tab) MDataDelete(t);
    if (rc == 0 && dst == nullptr) rc = MBSFrame_FollowRates<K>(m);
    return rc;
}

// Each side's kinematic map over (its own compression, the opposite one), one pass per side,
// left first; the rack stays where the kind holds it; into dst[0], dst[1] (the sides' KinMap
// when NULL). Returns the opposite compression's step [m] in *dqCompOpp. 0, or -1 after the
// message naming the failing point or map.
template <class K>
int MBSFrame_KinMapsCompOpp(typename K::tRec *m, double *dqCompOpp, tSpline2D_f **dst = nullptr)
{
    const int nC = m->nSteps_qComp;
    const int hC = (nC - 1) / 2;
    const double dC = m->qComp_max / hC;
    *dqCompOpp = dC;
    for (int s = 0; s < 2; s++) {
        const char *side = s == 0 ? "L" : "R";
        tMData *tab = MData3DNew(nC, nC, 0, K::nKinVal);
        if (tab == nullptr) {
            LogErrF(EC_Init, "Can't create mapping for comp&compOpp %s kinematics (1)", side);
            return -1;
        }
        for (int i = 0; i < nC; i++) {
            MDataX1SetVal(tab, i, (i - hC) * dC);
            MDataX2SetVal(tab, i, (i - hC) * dC);
        }
        tSuspKnC_IF rec[2]{};
        tSuspKnC_IF *own = &rec[s], *opp = &rec[1 - s];
        tMBSCtx<typename K::tRec> c{m, &rec[0], &rec[1]};
        const bool ok = MBSFrame_WalkGrid<K>(m, hC, hC, [&](int i, int j) {
            own->qComp = i * dC;
            opp->qComp = j * dC;
            double res;
            if (MBSFrame_Solve<K>(m, MBSFrame_GlsKin<K>, &c, &res) > 0) {
                char at[MBSFrame_FailedAtSize], links[400];
                LogErrF(EC_Init,
                        "Calculating %s comp&compOpp %s kinematics (nIter=%d) for qComp=%g "
                        "qCompOpp=%g (%s%s)",
                        K::Name, side, m->nIteration, own->qComp, opp->qComp,
                        MBSFrame_FailedAt(at, sizeof at, m->SuspNo, res, MBSFrame_SolveEquilibrium),
                        MBSFrame_ShortLinks(m, links, sizeof links));
                return false;
            }
            K::StoreKin(tab, i + hC, j + hC, own, m, s);
            return true;
        });
        tSpline2D_f *&map = dst != nullptr ? dst[s] : m->Side[s].KinMap;
        if (ok) {
            map = Sp2DInitMD_f(tab, SP_FORM_AEQUI, SP_FORM_AEQUI);
            if (map == nullptr)
                LogErrF(EC_Init, "Can't create mapping for comp&compOpp %s kinematics (2)",
                        side);
        }
        MDataDelete(tab);
        if (!ok || map == nullptr) return -1;
    }
    return dst == nullptr ? MBSFrame_FollowRates<K>(m) : 0;
}

// Load names of the compliance maps, index 0 .. 4.
inline const char *MBSFrame_LoadName(int iLoad)
{
    static const char *const name[5] = {"Fx", "Fy", "Mx", "My", "Mz"};
    return name[iLoad];
}

// Compliance map of load index iLoad (Fx, Fy, Mx, My, Mz) on the left (leftLoaded 1) or the
// right side: the loaded side's own map and the other side's. Over the compliance grid in Map
// mode, else only the neighbourhood of each compression. 0 or -1 (logged).
template <class K>
int MBSFrame_GetComX(typename K::tRec *m, tLinMap2D **own, tLinMap2D **opp, int iLoad,
                     int leftLoaded)
{
    const double fMax = iLoad < 2 ? m->Frc_max : m->Trq_max;
    const int hF = (m->nSteps_Frc - 1) / 2;
    const double dF = fMax / hF;
    int nC, hC;
    double dC;
    if (m->CalcMode == SuspMBS_CalcMap) {
        nC = m->nSteps_qCompC;
        hC = (nC - 1) / 2;
        dC = m->qCompC_max / hC;
    } else { // only the neighbourhood of each compression is asked off the map path
        nC = 3;
        hC = 1;
        dC = 0.01 * m->qCompC_max;
    }
    const char *loadedWord = leftLoaded ? "left" : "right";
    const char *oppWord = leftLoaded ? "right" : "left";
    const char *load = MBSFrame_LoadName(iLoad);
    tMData *tOwn = MData3DNew(nC, m->nSteps_Frc, 0, 6);
    tMData *tOpp = MData3DNew(nC, m->nSteps_Frc, 0, 6);
    auto fail = [&] {
        MDataDelete(tOwn);
        MDataDelete(tOpp);
        return -1;
    };
    if (tOwn == nullptr) {
        LogErrF(EC_Init, "Can't create mapping for %s %s compliance (1)", loadedWord, load);
        return fail();
    }
    if (tOpp == nullptr) {
        LogErrF(EC_Init, "Can't create mapping for %s %sOpp compliance (1)", oppWord, load);
        return fail();
    }
    for (tMData *t : {tOwn, tOpp}) {
        for (int i = 0; i < nC; i++) MDataX1SetVal(t, i, (i - hC) * dC);
        for (int j = 0; j < m->nSteps_Frc; j++) MDataX2SetVal(t, j, (j - hF) * dF);
    }
    tSuspKnC_IF L{}, R{};
    tMBSCtx<typename K::tRec> c{m, &L, &R};
    tSuspKnC_IF *loaded = leftLoaded ? &L : &R;
    tSuspKnC_IF *other = leftLoaded ? &R : &L;
    double refLoaded[6] = {0}, refOther[6] = {0};
    const bool ok = MBSFrame_WalkGrid<K>(m, hC, hF, [&](int i, int j) {
        L.qComp = R.qComp = i * dC;
        double *slot[5] = {&loaded->Frc2WC[0], &loaded->Frc2WC[1], &loaded->Trq2WC[0],
                           &loaded->Trq2WC[1], &loaded->Trq2WC[2]};
        *slot[iLoad] = j * dF;
        double res;
        if (MBSFrame_Solve<K>(m, MBSFrame_GlsKin<K>, &c, &res) > 0) {
            char at[MBSFrame_FailedAtSize];
            LogErrF(EC_Init, "Calculating %s %s compliance (nIter=%d) for qComp=%g %s=%g (%s)",
                    K::Name, load, m->nIteration, L.qComp, load, *slot[iLoad],
                    MBSFrame_FailedAt(at, sizeof at, m->SuspNo, res, MBSFrame_SolveEquilibrium));
            return false;
        }
        if (j == 0) {
            memcpy(refLoaded, loaded->Kin, 6 * sizeof(double));
            memcpy(refOther, other->Kin, 6 * sizeof(double));
        }
        Save_ComVec2MData(tOwn, i + hC, j + hF, loaded, refLoaded);
        Save_ComVec2MData(tOpp, i + hC, j + hF, other, refOther);
        return true;
    });
    if (!ok) return fail();
    *own = LM2DInitMD(tOwn, LM_FORM_AEQUI, LM_FORM_AEQUI);
    if (*own == nullptr) {
        LogErrF(EC_Init, "Can't create mapping for %s %s compliance (2)", loadedWord, load);
        return fail();
    }
    *opp = LM2DInitMD(tOpp, LM_FORM_AEQUI, LM_FORM_AEQUI);
    if (*opp == nullptr) {
        LogErrF(EC_Init, "Can't create mapping for %s %sOpp compliance (2)", oppWord, load);
        return fail();
    }
    MDataDelete(tOwn);
    MDataDelete(tOpp);
    return 0;
}

// All ten compliance maps of both sides (GetComX for each load, left loaded then right).
template <class K>
int MBSFrame_ComMaps(typename K::tRec *m)
{
    for (int i = 0; i < 5; i++) {
        if (MBSFrame_GetComX<K>(m, &m->Side[0].ComMap[i], &m->Side[1].ComMapOpp[i], i, 1) < 0)
            return -1;
        if (MBSFrame_GetComX<K>(m, &m->Side[1].ComMap[i], &m->Side[0].ComMapOpp[i], i, 0) < 0)
            return -1;
    }
    return 0;
}

// The compliance of both sides from the maps: each side's loads at its compression through
// its own-load maps into its Com and through the other side's opposite-load maps into that
// side's, added to what Com holds.
template <class tRec>
void MBSFrame_ComFromMaps(tRec *m, tSuspKnC_IF *L, tSuspKnC_IF *R)
{
    tSuspKnC_IF *sif[2] = {L, R};
    for (int loaded = 0; loaded < 2; loaded++) {
        const tSuspKnC_IF *src = sif[loaded];
        const double load[5] = {src->Frc2WC[0], src->Frc2WC[1], src->Trq2WC[0], src->Trq2WC[1],
                                src->Trq2WC[2]};
        for (int i = 0; i < 5; i++) {
            for (int s = 0; s < 2; s++) {
                const tLinMap2D *map = s == loaded ? m->Side[s].ComMap[i] : m->Side[s].ComMapOpp[i];
                double c[6];
                LMV2DEval(map, src->qComp, load[i], c);
                for (int k = 0; k < 6; k++) sif[s]->Com[k] += c[k];
            }
        }
    }
}

// The static equilibrium of the cycle's inputs (the Stat path's solve), from refal_x0: the rates
// held out, as an equilibrium has no motion (the wheel's and the rack's speeds would otherwise
// load the plunger and the bushings against bodies that stand, a damping force with nothing in
// the static equations to take it). So is the vehicle's damper force: its speed comes from the
// change of these massless compliances over the cycle, and fed back into them that loop grows by
// about the damping over the plunger stiffness and the step (in the example car three to ten
// times a cycle, aborting the run within ten cycles). refal_x0 is left at the solution. 0, or -1
// after the message "Calculating <name> <fmt>" (fmt takes the nIter and where it failed).
template <class K>
int MBSFrame_SolveAtInputs(typename K::tRec *m, tSuspKnC_IF *L, tSuspKnC_IF *R, const char *name,
                           const char *fmt)
{
    double *held[9] = {&L->qpComp,    &R->qpComp,   &L->qppComp, &R->qppComp, &L->qpSteer,
                       &L->qppSteer, &R->qppSteer, &L->FrcDamp, &R->FrcDamp};
    double kept[9];
    for (int i = 0; i < 9; i++) {
        kept[i] = *held[i];
        *held[i] = 0.0;
    }
    tMBSCtx<typename K::tRec> c{m, L, R};
    double res;
    const int rc = MBSFrame_Solve<K>(m, MBSFrame_GlsKin<K>, &c, &res);
    for (int i = 0; i < 9; i++) *held[i] = kept[i];
    if (rc > 0) {
        char msg[MBSFrame_FailedAtSize + 96], at[MBSFrame_FailedAtSize];
        snprintf(msg, sizeof msg, fmt, m->nIteration,
                 MBSFrame_FailedAt(at, sizeof at, m->SuspNo, res, MBSFrame_SolveAtCycle));
        LogErrF(EC_Sim, "Calculating %s %s", name, msg);
        return -1;
    }
    MBSFrame_SaveCoords<K>(m, m->refal_x0);
    return 0;
}

// Before the first sub-step after New or a cycle on the maps: the bodies at the equilibrium of
// the inputs, moving as the compressions move them. After New they stand at the design
// position, wherever the vehicle's start put the wheels (the example cars rest up to 21 mm off
// it): the first sub-steps then threw the wheels by centimetres, up to 80 % more tire load. The
// solve starts where the compressions' motion about the design position puts the bodies. 0, or
// -1 after the message.
template <class K>
int MBSFrame_SeedFromRest(typename K::tRec *m, tSuspKnC_IF *L, tSuspKnC_IF *R)
{
    if constexpr (MBSFrame_Follows<typename K::tRec>()) {
        auto &f = m->Follow;
        if (f.Seeded) return 0;
        for (int i = 0; i < K::nQ; i++)
            m->refal_x0[i] = f.dq[0][i] * L->qComp + f.dq[1][i] * R->qComp;
        if (MBSFrame_SolveAtInputs<K>(m, L, R, K::Name,
                                      "start of the sub-steps failed (nIter=%d) (%s)") < 0)
            return -1;
        for (int i = 0; i < K::nQ; i++) {
            *m->qpPtr[i] = f.dq[0][i] * L->qpComp + f.dq[1][i] * R->qpComp;
            *m->qppPtr[i] = 0.0;
        }
        f.qAt[0] = L->qComp;
        f.qAt[1] = R->qComp;
        f.qpAt[0] = L->qpComp;
        f.qpAt[1] = R->qpComp;
        f.Seeded = 1;
    }
    return 0;
}

// The axle's energies (tMBSEnergy) in the state of the last kinematics: the kind's bodies and
// bushings (K::Energy), the plungers' springs.
template <class K>
void MBSFrame_Energy(typename K::tRec *m)
{
    if constexpr (requires { K::Energy; }) {
        double e[3];
        K::Energy(m, Bushing_Energy, e);
        for (const tPlunger &p : m->Plung) {
            const double x = p.l0 - p.dz;
            e[2] += 0.5 * p.RadialStiff * x * x;
        }
        m->Energy.Kin = e[0];
        m->Energy.Grav = e[1];
        m->Energy.Elastic = e[2];
    }
}

// The generated equations of a kind's record tR as the frame's traits name them: kinematics,
// dynamics with the record's damping factor, Jacobian, acceleration check and energy. The
// kinds' traits derive from it.
template <class tR, void (*KinOf)(tR *), void (*DynOf)(tR *, double, double),
          int (*JacobiOf)(tR *), int (*AccelFiniteOf)(const tR *),
          void (*EnergyOf)(const tR *, double (*)(const tBushing *), double[3])>
struct tMBSGeneratedEqs {
    using tRec = tR;
    static void Kin(tRec *m) { KinOf(m); }
    static void Dyn(tRec *m, double h) { DynOf(m, h, m->dano); }
    static int Jacobi(tRec *m) { return JacobiOf(m); }
    static int AccelFinite(const tRec *m) { return AccelFiniteOf(m); }
    static void Energy(const tRec *m, double (*bush)(const tBushing *), double e[3])
    {
        EnergyOf(m, bush, e);
    }
};

// The energy quantities of e under the prefix def has.
inline void MBSFrame_DeclEnergy(tDDefault *def, tMBSEnergy *e)
{
    DDefDouble4(def, "Energy.Kin", "J", &e->Kin, DDictPlace_None);
    DDefDouble4(def, "Energy.Grav", "J", &e->Grav, DDictPlace_None);
    DDefDouble4(def, "Energy.Elastic", "J", &e->Elastic, DDictPlace_None);
}

// The compliance com a side hands back without its share along the travel: the vehicle
// integrates the compression with its own wheel, tire and elements, and the axle's plunger that
// stands for the tire takes the loads the vehicle's tire takes too (the dampers' force, the
// tire's longitudinal force through the linkage's pitch): the wheel's departure in height from
// the map is a second travel under the same loads. That share, com tz over the map's slope
// dKin/dqComp of tz, leaves every channel with the slope's share; what stays is the departure at
// the compression (the carrier's turning and shift, the elements' lengths in their mounts).
inline void MBSFrame_ComAtTheCompression(double com[SuspKin_n], const double dKin[SuspKin_n])
{
    if (std::fabs(dKin[SuspKin_tz]) < 1e-3) return;
    const double travel = com[SuspKin_tz] / dKin[SuspKin_tz];
    for (int k = 0; k < SuspKin_n; k++) com[k] -= travel * dKin[k];
    com[SuspKin_tz] = 0;
}

// One cycle of step dt for both sides. The kinematic maps give Kin and its slopes (over the
// left record's rack travel, or with overOpp over the opposite side's compression into
// dqCompOpp); on the map path (model check, dt 0, Map mode) with the compliance maps, else
// from a static solve (Stat) or the record's OSRate sub-steps, the difference to the map
// going into Com. 0, or -1 when the static solve failed.
template <class K>
int MBSFrame_Calc(typename K::tRec *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double dt, int overOpp)
{
    tSuspKnC_IF *sif[2] = {L, R};
    double val[2][K::nKinVal], dC[2][K::nKinVal], dX[2][K::nKinVal];
    for (int s = 0; s < 2; s++) {
        // Both rods hang on one rack: the left record's travel for both sides.
        const double x2 = overOpp ? sif[1 - s]->qComp : L->qSteer;
        Car_SpV2DEvalKin(m->Side[s].KinMap, sif[s]->qComp, x2, val[s], dC[s], dX[s]);
        memcpy(sif[s]->dqComp, dC[s], SuspKin_n * sizeof(double));
        memcpy(overOpp ? sif[s]->dqCompOpp : sif[s]->dqSteer, dX[s], SuspKin_n * sizeof(double));
    }
    const bool mapPath = AppStartInfo.ModelCheck != 0 || dt == 0 || m->CalcMode == SuspMBS_CalcMap;
    if (mapPath) {
        for (int s = 0; s < 2; s++) memcpy(sif[s]->Kin, val[s], SuspKin_n * sizeof(double));
        MBSFrame_ComFromMaps(m, L, R);
        if constexpr (MBSFrame_Follows<typename K::tRec>()) m->Follow.Seeded = 0;
    } else {
        if (m->CalcMode == SuspMBS_CalcStat) {
            if (MBSFrame_SolveAtInputs<K>(m, L, R, K::StatName,
                                          "simulation step failed(nIter=%d) (%s)") < 0)
                return -1;
        } else {
            if (MBSFrame_SeedFromRest<K>(m, L, R) < 0) return -1;
            MBSFrame_FollowAlign<K>(m, L, R);
            if constexpr (requires(typename K::tRec *r, tSuspKnC_IF *i) {
                              K::Cycle(r, i, i, 0.0);
                          }) {
                K::Cycle(m, L, R, dt); // a kind with its own cycle of sub-steps
            } else {
                const int n = m->OSRate.OSRate;
                const double h = dt / n;
                for (int k = 1; k <= n; k++) K::Step(m, L, R, h, k == n);
            }
        }
        for (int s = 0; s < 2; s++)
            for (int k = 0; k < SuspKin_n; k++) {
                sif[s]->Com[k] = sif[s]->Kin[k] - val[s][k];
                sif[s]->Kin[k] = val[s][k];
            }
        MBSFrame_Energy<K>(m);
    }
    for (int s = 0; s < 2; s++) {
        MBSFrame_ComAtTheCompression(sif[s]->Com, dC[s]);
        const double f = K::Parasitic(m, s, val[s], dC[s], mapPath ? 1 : 0);
        m->Side[s].FrcParasiticStiff = f;
        sif[s]->FrcParasiticStiff = f;
    }
    return 0;
}

// ---- axles integrated explicitly: the adaptive sub-step count ----
// An axle whose sub-steps are explicit Euler steps is stable only below a step size that its
// stiffest bushing sets: its set-up searches a count of sub-steps per cycle that runs calm, and
// its cycle raises the count when the accelerations it watches swing up, lowering it again
// after calm cycles (tDynOSRate).

// The count after an oscillation at n during the set-up search: one more below 5 and in
// real-time mode, where a cycle's cost must grow slowly; else a third more.
inline int MBSFrame_NextOSRate(int n, bool realTime)
{
    return n < 5 || realTime ? n + 1 : n + n / 3;
}

// One cycle of step dt [s] in r->OSRate sub-steps of dt / n, n the count at the cycle's start;
// the count is read again before every sub-step as the loop's bound. subStep(h, last) runs one
// sub-step and gives the nStates accelerations of r it watches; after the last the count adapts
// (DynOSRate_AdaptOSRate). Allocates nothing.
template <class SubStep>
void MBSFrame_AdaptiveCycle(tDynOSRate *r, double dt, SubStep subStep)
{
    const double h = dt / r->OSRate;
    for (int k = 1; k <= r->OSRate; k++) DynOSRate_DetectOsc(r, subStep(h, k == r->OSRate));
    DynOSRate_AdaptOSRate(r);
}

// The set-up search of a stable count, from r->OSRate: cycles of dt [s] for 0.01 s of sub-steps
// on zero inputs, subStep(h) running one and giving the watched accelerations; when one swings
// up (DynOSRate_DetectOsc) or is not finite, restart() puts the axle back at its start and the
// search goes on at the next count. 0 with the first calm count in r->OSRate, which becomes the
// least the cycle lowers it to (r->OSRateMin); -1 after
// "No numerical stability found with OSRate=%d" (the maximum; class 1) once the count would
// pass r->OSRateMax.
template <class SubStep, class Restart>
int MBSFrame_SearchOSRate(tDynOSRate *r, double dt, bool realTime, SubStep subStep,
                          Restart restart)
{
    const int nCycles = dt > 0 ? static_cast<int>(std::ceil(0.01 / dt - 1e-9)) : 0;
    while (r->OSRate <= r->OSRateMax) {
        DynOSRate_Reset(r);
        bool calm = true;
        const double h = dt / r->OSRate;
        for (int c = 0; c < nCycles && calm; c++)
            for (int k = 0; k < r->OSRate && calm; k++) {
                const double *x = subStep(h);
                bool finite = true;
                for (int i = 0; i < r->nStates; i++) finite = finite && std::isfinite(x[i]);
                calm = finite && !DynOSRate_DetectOsc(r, x);
            }
        DynOSRate_Reset(r);
        if (calm) {
            // Fewer sub-steps are not stable: on calm cycles (an axle at rest watches nothing
            // swing) the cycle would lower the count below this one, and from there the
            // rounding errors of the rest grew by 1e17 before the watch saw them.
            r->OSRateMin = std::max(r->OSRateMin, r->OSRate);
            return 0;
        }
        restart();
        r->OSRate = MBSFrame_NextOSRate(r->OSRate, realTime);
    }
    LogErrF(EC_Init, "No numerical stability found with OSRate=%d", r->OSRateMax);
    return -1;
}

// The start solution: the plunger heights from the wheels' design height, the rest from the
// design position, solved on residual fcn (which sets what holds q = 0 there). 0, or -1 after
// the message naming the kind.
template <class K>
int MBSFrame_StartSolve(typename K::tRec *m, void (*fcn)(const double *, double *, void *),
                        const char *kind)
{
    tSuspKnC_IF L{}, R{};
    tMBSCtx<typename K::tRec> c{m, &L, &R};
    memset(m->refal_x0, 0, sizeof m->refal_x0);
    for (int s = 0; s < 2; s++) m->refal_x0[s] = m->Side[s].Wheel.pos[2] - m->Plung[s].NomRadius;
    double res;
    if (MBSFrame_Solve<K>(m, fcn, &c, &res) > 0) {
        char at[MBSFrame_FailedAtSize];
        LogErrF(EC_Init, "Calculating %s axle start condition failed (nIter=%d) (%s)", kind,
                m->nIteration,
                MBSFrame_FailedAt(at, sizeof at, m->SuspNo, res, MBSFrame_SolveStart));
        return -1;
    }
    return 0;
}

// After the kinematic maps: the compliance maps from the design position, then one step there
// without load (designStep()), so that the Jacobian the kind computes next reads the bushing
// slopes, states and rack of the design position; the coordinates are left there. 0, or -1
// (logged).
template <class K, class tStep>
int MBSFrame_ComMapsAndDesignStep(typename K::tRec *m, tStep designStep)
{
    MBSFrame_ResetCoords<K>(m);
    if (MBSFrame_ComMaps<K>(m) < 0) return -1;
    MBSFrame_ResetCoords<K>(m);
    designStep();
    MBSFrame_ResetCoords<K>(m);
    return 0;
}

// The solver's call count and the sub-step rate when the model is printed.
template <class tRec>
void MBSFrame_LogBench(const tRec *m)
{
    if (!AppStartInfo.PrintModel) return;
    Log("Bench: RegulaFalsi-Calls: %d\n", m->nIterationTot);
    Log("OSRate: %d\n\n", m->OSRate.OSRate);
}

// A kind's entry among the suspension's compliance classes: its New, Calc, Delete and, where it
// draws, its animation message over its record (version 0 counts as 1).
template <class tRec, tRec *(*New)(tInfo *, tSuspKnC_CfgIF *),
          int (*Calc)(tRec *, tSuspKnC_IF *, tSuspKnC_IF *, double), void (*Delete)(tRec *),
          auto Anim = nullptr>
int MBSFrame_Register(const char *kind)
{
    tModelClassDesc d{};
    d.VersionId = 1;
    d.CompatVersionId = 1;
    d.New = Model_Op(+[](tInfo *inf, tSuspKnC_CfgIF *cfg, const char *, const char *) -> void * {
        return New(inf, cfg);
    });
    d.Calc = Model_Op(+[](void *h, tSuspKnC_IF *L, tSuspKnC_IF *R, double dt) {
        return Calc(static_cast<tRec *>(h), L, R, dt);
    });
    d.Delete = Model_Op(+[](void *h) { Delete(static_cast<tRec *>(h)); });
    if constexpr (Anim != nullptr)
        d.CreateAnimMsg = Model_Op(+[](void *h, int, int) {
            if (h != nullptr) Anim(static_cast<tRec *>(h));
        });
    d.ParamsChanged = ParamsChanged_IgnoreCheck;
    return susp_RegisterQOR(ModelClass_SuspKnC, kind, &d);
}

// The loads of the interface records into the sides at the start of a step: wheel-carrier
// forces and torques (the vertical tire load acts through the plunger, not here) and the
// plungers' reference height and rate from the compressions.
template <class tRec>
void MBSFrame_TakeLoads(tRec *m, const tSuspKnC_IF *L, const tSuspKnC_IF *R)
{
    const tSuspKnC_IF *sif[2] = {L, R};
    for (int s = 0; s < 2; s++) {
        auto &sd = m->Side[s];
        sd.Frc2WC[0] = sif[s]->Frc2WC[0];
        sd.Frc2WC[1] = sif[s]->Frc2WC[1];
        sd.Frc2WC[2] = 0.0;
        memcpy(sd.Trq2WC, sif[s]->Trq2WC, 3 * sizeof(double));
        m->Plung[s].zRef = m->Plung[s].tz0 + sif[s]->qComp;
        if constexpr (MBSFrame_Follows<tRec>()) {
            // The plunger damps the wheel's departure from the motion the compressions give it,
            // not that motion: the vehicle's wheel moves with it, and the plunger's end with the
            // compression's full rate would load the axle's wheel as it follows.
            auto &f = m->Follow;
            f.qppComp[s] = sif[s]->qppComp;
            m->Plung[s].vzRef = f.dzPlung[s][0] * L->qpComp + f.dzPlung[s][1] * R->qpComp;
        } else {
            m->Plung[s].vzRef = sif[s]->qpComp;
        }
    }
    if constexpr (MBSFrame_Follows<tRec>()) {
        auto &f = m->Follow;
        constexpr int n = static_cast<int>(sizeof f.acc / sizeof f.acc[0]);
        for (int i = 0; i < n; i++) f.acc[i] = f.dq[0][i] * L->qppComp + f.dq[1][i] * R->qppComp;
    }
}

// The plungers' free lengths and reference heights of the printed model, its last section
// under heading (a blank line closes it).
template <class tRec>
void MBSFrame_LogTires(const tRec *m,
                       const char *heading = "\n---- Tire l0/tz0: ------------------------------\n")
{
    Log("%s", heading);
    Log("TireL l0:       %12g\n", m->Plung[0].l0);
    Log("TireR l0:       %12g\n", m->Plung[1].l0);
    Log("TireL tz0:      %12g\n", m->Plung[0].tz0);
    Log("TireR tz0:      %12g\n", m->Plung[1].tz0);
    Log("\n");
}

// The tire plungers of both wheels from the configuration's tire parameters. 0, or -1 after a
// message naming kind.
template <class tRec>
int MBSFrame_TakeTires(const tSuspKnC_CfgIF *cfg, const char *kind, tRec *m)
{
    tInfo *tireInf[2] = {cfg->TireInf, cfg->TireInfOpp};
    for (int s = 0; s < 2; s++) {
        if (tireInf[s] == nullptr) {
            LogErrF(EC_Init, "%s model, Suspension module %d: no tire parameters for the %s plunger",
                    kind, m->SuspNo + s, s == 0 ? "left" : "right");
            return -1;
        }
        if (Plunger_GetTireParam(&m->Plung[s], tireInf[s]) < 0) return -1;
    }
    return 0;
}

// Both sides' wheel bodies from the configuration into m->Side[s].Wheel, a twin wheel's added
// where withTwin is set and the twin has mass, then moved by refPt. 0, or -1 after a message
// naming kind.
template <class tRec>
int MBSFrame_TakeWheels(const tSuspKnC_CfgIF *cfg, const char *kind, tRec *m, const double refPt[3],
                        bool withTwin)
{
    const tBdy *wheel[2] = {cfg->WheelBdy, cfg->WheelBdyOpp};
    const tBdy *twin[2] = {cfg->TwinWheelBdy, cfg->TwinWheelBdyOpp};
    for (int s = 0; s < 2; s++) {
        if (wheel[s] == nullptr) {
            LogErrF(EC_Init, "%s model, Suspension module %d: no wheel body", kind,
                    m->SuspNo + s);
            return -1;
        }
        m->Side[s].Wheel = *wheel[s];
        if (withTwin && twin[s] != nullptr && twin[s]->mass != 0)
            Bdy_Add(&m->Side[s].Wheel, twin[s]);
        for (int i = 0; i < 3; i++) m->Side[s].Wheel.pos[i] += refPt[i];
    }
    return 0;
}

// Frees the maps of both sides and the sub-step rate controller; the kind frees its bushings
// and the record.
template <class tRec>
void MBSFrame_DeleteMaps(tRec *m)
{
    for (auto &s : m->Side) {
        Sp2DDelete_f(s.KinMap);
        s.KinMap = nullptr;
        for (int i = 0; i < 5; i++) {
            LM2DDelete(s.ComMap[i]);
            LM2DDelete(s.ComMapOpp[i]);
            s.ComMap[i] = s.ComMapOpp[i] = nullptr;
        }
    }
    DynOSRate_Delete(&m->OSRate);
}
