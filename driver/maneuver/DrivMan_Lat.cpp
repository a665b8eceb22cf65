// Driving maneuvers, lateral steps: reading a step (steer mode, dynamics, commands), the step
// cycle, and the kinds that steer by themselves: steering-wheel steps, sines with soft ramps and
// sine sweeps, by angle or by torque ("DM.SteerBy"); the route-following controller
// (SteerControl) and route changes have files of their own. The kinds that hand steering to a
// driver model (lane keeping, lane changes and offsets, route changes) are read and checked and
// hand their demands to it (the lateral offset it steers to: DrivMan_LatOffset.cpp); the copy
// of the layer's steering into the driver adapter's record is offered to user code
// (DM_Lat_DM2Drv). Set-up in the start thread; the cycle allocates nothing.
#include "driver/maneuver/DrivMan.h"

#include "core/num/ObjectId.h"
#include "core/num/Vec3.h"
#include "core/num/VecMath.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "driver/env/ExtInp.h"
#include "driver/env/Environment.h"
#include "driver/manctrl/ManText.h"
#include "driver/maneuver/DrivMan_Internal.h"
#include "driver/maneuver/Driver.h"
#include "driver/maneuver/ManFollowTraj.h"
#include "vehicle/records/DriverRecords.h"
#include "infofile/Info.h"
#include "road/eval/RoadEval.h"
#include "vehicle/Vehicle.h"

#include <cctype>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr double TwoPi = 2 * Pi;

// Sinks that keep the pointer triple of a signal complete: stepCalc, sinusCalc and sweepCalc store
// value, rate and acceleration through their pointers without asking which exist. Nothing here
// reads the sinks back. The third one stands in for a roll acceleration.
double Nowhere[3]; // derivatives a torque signal does not have

// Matches a whole keyword, so "Sinus" does not match "SinusSweep": the character behind the match
// is 'S', no blank. Reading text[n] stays inside the string, because n equal characters put the
// terminator at n or later. With needSpace the bare word without arguments is refused too.
bool isWord(const char *text, const char *word, bool needSpace)
{
    const size_t n = std::strlen(word);
    if (std::strncmp(text, word, n) != 0) return false;
    const char c = text[n];
    return c == ' ' || c == '\t' || (!needSpace && c == '\0');
}

std::string prefixOf(int man, int step)
{
    // The fixed text has 29 characters and two ints take at most 11 each, so 64 bytes hold every
    // result without cutting it.
    char b[64];
    snprintf(b, sizeof b, "Ego vehicle, Man %d, lat. Step %d", man, step);
    return b;
}

// The signals a sine or sweep drives: angle and its derivatives, or the torque alone.
tDMSignals sineSignals(int steerMode)
{
    tDrivMan &dm = DrivMan;
    if (steerMode == 2) return {&dm.Steer.Trq, &Nowhere[0], &Nowhere[1]};
    return {&dm.Steer.Ang, &dm.Steer.AngVel, &dm.Steer.AngAcc};
}

// The signals of a Step: torque, the rider's roll (motorcycles) or the angle.
tDMSignals stepSignals(int steerMode)
{
    tDrivMan &dm = DrivMan;
    if (steerMode == 2) return {&dm.Steer.Trq, &Nowhere[0], &Nowhere[1]};
    if (SimCore.VhclClass == VhclClass_MCycle)
        return {&dm.Rider.RollAng, &dm.Rider.RollVel, &Nowhere[2]};
    return {&dm.Steer.Ang, &dm.Steer.AngVel, &dm.Steer.AngAcc};
}

// The other steering signal mirrors the vehicle's measured one.
void mirror(int steerMode)
{
    // Called after the driven signal was written. It keeps the passive quantity at what the
    // vehicle measures, so both steering values stay meaningful whichever one commands.
    if (steerMode == 2)
        DrivMan.Steer.Ang = Vehicle.Steer.Ang;
    else
        DrivMan.Steer.Trq = Vehicle.Steer.Trq;
}

// ---- reading ----

int readStep(const tManTextSource &d, tDMLatStep *s, const char *args, double unit)
{
    // Fields missing from the text keep these defaults: no amplitude, start at once, no ramp,
    // absolute, not smooth.
    double A = 0, t0 = 0, dt = 0;
    char mode[32] = "";
    int smooth = 0;
    if (d.fields(args, {&A, &t0, &dt, {mode, sizeof mode}, &smooth}) < 0) return -1;
    auto &k = s->Step;
    // A is held in internal units from here on; the factor is 1 for torques and degrees to radians
    // otherwise.
    k.A = A * unit;
    k.t0 = t0;
    // A ramp time that is negative or no number counts as 0, so t1 is not before t0.
    k.t1 = t0 + (dt > 0 ? dt : 0);
    k.Offset = std::strcmp(mode, "offset") == 0;
    k.Smooth = smooth != 0;
    // A ramp shorter than one cycle cannot be sampled and is done as a jump. The 1e10 below only
    // avoids dividing by zero: stepCalc takes its jump branch before it would use a slope made
    // from it.
    k.Jump = k.t1 - k.t0 < SimCore.DeltaT;
    k.RateFac = k.Jump ? 1e10 : 1.0 / (k.t1 - k.t0);
    // A smooth ramp is half a cosine period, so its frequency is half the inverse ramp time. With
    // a ramp of 2 s RateFac goes from 0.5 to 0.25; stepCalc then turns through 2*Pi*0.25*2 = Pi,
    // and (1 - cos)/2 runs from 0 to 1.
    if (k.Smooth) k.RateFac /= 2;
    k.Sig = stepSignals(s->SteerMode);
    return 0;
}

// Reads amplitude, the word that says what the next number means, that number, start time, number
// of periods, mode, smoothing, phase and end flag. Only "freq" makes the number a frequency; with
// other words it is a period time. Returns -1 when the step cannot be used.
int readSinus(const tManTextSource &d, tDMLatStep *s, const char *args, double unit)
{
    double A = 0, value = 0, t0 = 0, n = 0, phase = 0;
    char unitW[32] = "", mode[32] = "";
    int smooth = 1, end = 0;
    const int got = d.fields(args, {&A, {unitW, sizeof unitW}, &value, &t0, &n, {mode, sizeof mode},
                                    &smooth, &phase, &end});
    if (got < 0) return -1;
    auto &k = s->Sinus;
    if (std::strcmp(unitW, "freq") == 0) {
        if (got >= 3 && !(value >= 0)) { // a frequency that is no number is no frequency
            LogErrF(EC_Init, "Man %d, Step %d: Frequency has to be >= 0.0 (Sine)", s->ManNo,
                    s->StepNo);
            return -1;
        }
        // Frequency 0 gives an infinite period. sinusCalc then gets an angular speed of 0 and the
        // signal stands still; sinusStart takes care that no infinity is divided by another.
        k.T = value > 0 ? 1.0 / value : INFINITY;
    } else {
        // Written as a negated comparison so that a value that is no number is refused as well as
        // 0 and negative ones.
        if (!(value > 0)) {
            LogErrF(EC_Init, "Man %d, Step %d: Period time must be > 0.0 (Sine)", s->ManNo,
                    s->StepNo);
            return -1;
        }
        k.T = value;
    }
    if (!(n >= 0)) {
        // The sine would not run, and its end value would be that of a negative count.
        LogErrF(EC_Init, "Man %d, Step %d: Number of periods has to be >= 0.0 (Sine)", s->ManNo,
                s->StepNo);
        return -1;
    }
    k.A = A * unit;
    k.t0 = t0;
    k.n = n;
    k.Offset = std::strcmp(mode, "offset") == 0;
    k.Smooth = smooth != 0;
    k.Phase = phase * num::Deg2RadShort;
    k.End = end;
    // The soft ramp-in ends on the first crest, a quarter period after t0, and the sine has to
    // take over there with sin = 1. A phase offset would move the crest away from that joint.
    if (k.Smooth && phase != 0)
        LogErrF(EC_Init, "Man %d, Step %d: PhaseOffset and Smooth not possible in combination (Sine)",
                s->ManNo, s->StepNo);
    k.Sig = sineSignals(s->SteerMode);
    return 0;
}

// Reads a sweep and works out its duration, rates and end time once, so that sweepCalc only
// evaluates closed formulas. Amplitudes and frequencies each run from a first to a second value;
// the duration is not given but follows from the number of periods.
int readSweep(const tManTextSource &d, tDMLatStep *s, const char *args, double unit)
{
    double A0 = 0, A1 = NAN, p0 = NAN, p1 = NAN, t0 = 0, n = 0;
    char unitW[32] = "", mode[32] = "", shape[32] = "lin";
    int end = 0;
    if (d.fields(args, {&A0, &A1, {unitW, sizeof unitW}, &p0, &p1, &t0, &n, {mode, sizeof mode},
                        {shape, sizeof shape}, &end}) < 0)
        return -1;
    // A second value that was left out equals the first: constant amplitude or constant frequency.
    // A missing first frequency or period stays NAN and fails the negated comparisons below.
    if (std::isnan(A1)) A1 = A0;
    if (std::isnan(p1)) p1 = p0;
    auto &k = s->Sweep;
    double f0, f1;
    if (std::strcmp(unitW, "freq") == 0) {
        if (!(p0 >= 0) || !(p1 >= 0)) {
            LogErrF(EC_Init, "Man %d, Step %d: Frequency has to be >= 0.0 (SineSweep)", s->ManNo,
                    s->StepNo);
            return -1;
        }
        f0 = p0;
        f1 = p1;
    } else {
        if (!(p0 > 0) || !(p1 > 0)) {
            LogErrF(EC_Init, "Man %d, Step %d: Period time has to be > 0.0 (SineSweep)", s->ManNo,
                    s->StepNo);
            return -1;
        }
        f0 = 1 / p0;
        f1 = 1 / p1;
    }
    if (std::strcmp(shape, "lin") == 0) {
        k.Mode = 1;
    } else if (std::strcmp(shape, "exp") == 0) {
        k.Mode = 2;
    } else if (std::strcmp(shape, "cos") == 0) {
        k.Mode = 3;
    } else {
        LogErrF(EC_Init, "Man %d, Step %d: Sine Mode '%s' doesn't exist (SineSweep)", s->ManNo,
                s->StepNo, shape);
        // An unknown shape is reported, and the reading goes on with the linear one.
        k.Mode = 1;
    }
    // The exponential law needs the logarithm of f1/f0, which does not exist when either is 0.
    // This has to come before the test for equal frequencies, since two zeros both become 1e-6 and
    // are then caught there.
    if (k.Mode == 2 && (f0 == 0 || f1 == 0)) {
        Log("DrivMan %d: Frequency 0.0 changed to 1e-6 because of exponential mode.\n", s->StepNo);
        f0 = std::fmax(f0, 1e-6);
        f1 = std::fmax(f1, 1e-6);
    }
    // Equal frequencies would give log(1)/0 in the duration and a growth rate of 0, by which
    // sweepCalc divides. The linear form describes the same constant frequency without either
    // division.
    if (k.Mode == 2 && f0 == f1) k.Mode = 1;
    if (k.Mode != 2 && f0 + f1 == 0) { // no frequency: the sweep would not be defined
        LogErrF(EC_Init, "Man %d, Step %d: Start and end frequency are both 0.0 (SineSweep)",
                s->ManNo, s->StepNo);
        return -1;
    }
    // The duration in which exactly n periods fit. The linear and cosine shapes have the mean
    // frequency (f0+f1)/2: 10 periods from 1 to 4 Hz take 20/5 = 4 s. The exponential shape takes
    // 10*ln(4)/3, about 4.62 s, because it stays longer at low frequencies.
    k.Ts = k.Mode == 2 ? n * std::log(f1 / f0) / (f1 - f0) : 2 * n / (f0 + f1);
    k.invTs = k.Ts > 0 ? 1 / k.Ts : 10000;
    k.w0 = TwoPi * f0;
    k.w1 = TwoPi * f1;
    k.A0 = A0 * unit;
    k.A1 = A1 * unit;
    // Rates over the sweep: angular frequency, amplitude and the exponent of the exponential
    // shape. Without a positive duration they are 0 instead of a division by 0; te is then not
    // after t0, and sweepCalc stays in its resting branch.
    k.k = k.Ts > 0 ? (k.w1 - k.w0) / k.Ts : 0;
    k.d = k.Ts > 0 ? (k.A1 - k.A0) / k.Ts : 0;
    k.lnr = k.Mode == 2 && k.Ts > 0 ? std::log(k.w1 / k.w0) / k.Ts : 0;
    k.t0 = t0;
    k.te = t0 + k.Ts;
    k.Offset = std::strcmp(mode, "offset") == 0;
    k.End = end;
    k.Sig = sineSignals(s->SteerMode);
    return 0;
}

// Reads lane, flag, offset and shape of a lane change. The lane is absolute with a leading 'R' or
// 'L' and relative otherwise; a "Reference" key next to "Dyn" makes it relative to another object.
// Failures are logged, and -1 keeps readDyn from choosing the kind.
int readLaneChange(tInfo *inf, tDMLatStep *s, const char *args, const char *prefix)
{
    auto &k = s->LaneChange;
    const std::string refKey = std::string(prefix) + "Reference";
    k.Ref = iEntryExists(inf, refKey.c_str()) ? 1 : 0;
    char lane[32] = "", shape[32] = "";
    int flag = 0;
    double off = 0;
    const int n =
        tManTextSource{inf, std::string(prefix) + "Dyn", prefixOf(s->ManNo, s->StepNo)}.fields(
            args, {{lane, sizeof lane}, &flag, &off, {shape, sizeof shape}});
    if (n < 0) return -1;
    k.Lane = 0;
    k.Abs = 0;
    if (n >= 1) {
        // "R2", "L0": a lane counted from the road's edge; else a lane relative to the current
        // one, each number a whole one as the readers take it
        if (lane[0] == 'R' || lane[0] == 'L') {
            long no = 0;
            if (iWordWhole(lane + 1, 0, INT_MAX, &no) != 1) {
                LogErrF(EC_Init, "%s: Unknown lane '%s' in maneuver %d, lat. step %d",
                        "LaneChange", lane, s->ManNo, s->StepNo);
                return -1;
            }
            // For "R2" this gives Abs = 1, Side = 1 and AbsNo = 2, while "-1" takes the other
            // branch and gives Lane = -1. A count from the edge cannot be negative, a relative
            // lane can.
            k.Abs = 1;
            k.Side = lane[0] == 'R';
            k.AbsNo = (int)no;
        } else {
            long no = 0;
            if (iWordWhole(lane, INT_MIN, INT_MAX, &no) != 1) {
                LogErrF(EC_Init, "%s: Relativ lane '%s' in maneuver %d, lat. step %d, is not a number",
                        "LaneChange", lane, s->ManNo, s->StepNo);
                return -1;
            }
            k.Lane = (int)no;
        }
    }
    k.DrvLane = flag;
    k.Offset = off;
    // The shape is the fourth field and has no default, so a text with fewer fields is refused
    // even if everything before it was readable.
    if (ManUtils_GetDynShape(shape, &k.Shape.Kind) < 0 || n < 4) {
        LogErrF(EC_Init, "%s: unknown DynamicsShape '%s' in maneuver %d, step %d", "LaneChange",
                shape, s->ManNo, s->StepNo);
        return -1;
    }
    if (k.Ref) {
        const std::string pre = prefixOf(s->ManNo, s->StepNo);
        // An absolute lane is counted from the road's edge and leaves nothing for the reference
        // object to define, so the two are not accepted together.
        if (k.Abs) {
            LogErrF(EC_Init,
                    "%s: If a reference object is used, the specified lane must not be absolute "
                    "(New lane must be an integer).",
                    pre.c_str());
            return -1;
        }
        if (ManUtils_GetReferenceEntityIdByName(iGetStrOpt(inf, refKey.c_str(), ""), pre.c_str(),
                                                &k.RefId, 1) < 0)
            return -1;
    }
    return dm_Lat_LaneChange_NewEval(s);
}

// Reads offset and shape, then, where they apply, the limits that tie the movement to a lateral
// acceleration. Unlike a lane change, the reference object is resolved first, so an unknown object
// ends the reading before "Dyn" is looked at.
int readLaneOffset(tInfo *inf, tDMLatStep *s, const char *args, const char *prefix)
{
    auto &k = s->LaneOffset;
    const std::string pre = prefixOf(s->ManNo, s->StepNo);
    const std::string refKey = std::string(prefix) + "Reference";
    k.Ref = iEntryExists(inf, refKey.c_str()) ? 1 : 0;
    if (k.Ref && ManUtils_GetReferenceEntityIdByName(iGetStrOpt(inf, refKey.c_str(), ""),
                                                     pre.c_str(), &k.RefId, 1) < 0)
        return -1;
    char shape[32] = "";
    double off = 0;
    const int n = tManTextSource{inf, std::string(prefix) + "Dyn", pre}.fields(
        args, {&off, {shape, sizeof shape}});
    if (n < 0) return -1;
    if (n < 2 || ManUtils_GetDynShape(shape, &k.Shape.Kind) < 0) {
        LogErrF(EC_Init, "%s: unknown DynamicsShape \"%s\" in maneuver %d, lat. step %d",
                "LaneOffset", shape, s->ManNo, s->StepNo);
        return -1;
    }
    k.Offset = k.OffsetGiven = off;
    const std::string key = std::string(prefix) + "LatAccMax";
    // LatAccMax counts only with the cubic and sinusoidal shapes, and only if the key has a value.
    // In all other cases the function leaves two lines below, and LatAccMax, LatAccMinLimit and
    // LatTrgTol are not read.
    k.AccDuration = (k.Shape.Kind == ManDynShape_Cubic || k.Shape.Kind == ManDynShape_Sinusoidal) &&
                    iEntryHasValue(inf, key.c_str());
    if (!k.AccDuration) return dm_Lat_LaneOffset_NewEval(s);
    if (!dm_GetNum(inf, key.c_str(), 0, -DBL_MAX, &k.LatAccMax)) return -1;
    // Signs are dropped with a note instead of failing the step: -3 is used as 3. A zero is kept
    // here, but the lower limit and the tolerance replace it by their defaults of 0.1 and 0.05,
    // because they have to be greater than 0.
    if (k.LatAccMax < 0) {
        Log("%s: LatAccMax was negative,absolute value was taken.\n", pre.c_str());
        k.LatAccMax = -k.LatAccMax;
    }
    if (!dm_GetNum(inf, (std::string(prefix) + "LatAccMinLimit").c_str(), 0.1, -DBL_MAX,
                   &k.LatAccMinLimit))
        return -1;
    if (k.LatAccMinLimit == 0) {
        k.LatAccMinLimit = 0.1;
        Log("%s: LatAccMinLimit was zero and is set to %f m/s^2.\n", pre.c_str(), k.LatAccMinLimit);
    } else if (k.LatAccMinLimit < 0) {
        Log("%s: LatAccMinLimit was negative, absolute value was taken.\n", pre.c_str());
        k.LatAccMinLimit = -k.LatAccMinLimit;
    }
    if (!dm_GetNum(inf, (std::string(prefix) + "LatTrgTol").c_str(), 0.05, -DBL_MAX, &k.LatTrgTol))
        return -1;
    if (k.LatTrgTol == 0) {
        k.LatTrgTol = 0.05;
        Log("%s: LatTrgTol was zero and is set to %f m/s^2.\n", pre.c_str(), k.LatTrgTol);
    } else if (k.LatTrgTol < 0) {
        Log("%s: LatTrgTol was negative, absolute value was taken.\n", pre.c_str());
        k.LatTrgTol = -k.LatTrgTol;
    }
    return dm_Lat_LaneOffset_NewEval(s);
}

// A Tracking step of the ego vehicle: its road handle on the ego route and its tracking record
// from the step keys (maximum speed in km/h); 0 or -1 (logged).
int readTracking(tInfo *inf, tDMLatStep *s, const char *prefix)
{
    // The prefix is composed once and kept in the step, so that messages in the cycle need no
    // string to be built.
    auto &k = s->Tracking;
    std::snprintf(k.Prefix, sizeof k.Prefix, "%s", prefixOf(s->ManNo, s->StepNo).c_str());
    if (dm_Lat_NewRoadEval(s, "Tracking", 0, ROAD_EVAL_NORMAL | ROAD_EVAL_TANGENT | ROAD_EVAL_LATERAL,
                           0) < 0)
        return -1;
    // The tracking record belongs to the step and is released by DM_Lat_Delete, also when the step
    // as a whole is refused later.
    k.Track = ManUtils_LatTracking_New(inf, prefix, k.Prefix, ObjId_Offset[ObjIdType_Vehicle],
                                       num::Kmh2Ms);
    return k.Track != nullptr ? 0 : -1;
}

// A FollowTraj step: its trajectory from the step keys; with "TimeChan" the longitudinal step
// of the same index follows the same trajectory's velocity. The kind, or DMLat_None (logged).
int readFollowTraj(tInfo *inf, tDMLatStep *s, const char *prefix)
{
    const int man = s->ManNo, no = s->StepNo;
    const bool timeChan = iGetIntOpt(inf, (std::string(prefix) + "TimeChan").c_str(), 0) != 0;
    // Stays null unless the time channel is used; that is what decides below whether the
    // trajectory is shared with a longitudinal step.
    tDMLongStep *lng = nullptr;
    if (timeChan) {
        const bool combined =
            man >= 0 && man < (int)drivMan.Man.size() && drivMan.Man[man].Combined;
        if (!combined) {
            LogErrF(EC_Init,
                    "Ego vehicle, Man. %d, lat. Step %d: FollowTraj with TimeChannel not supported "
                    "in the non-combined case",
                    man, no);
            return DMLat_None;
        }
        tDMManeuver &m = drivMan.Man[man];
        // The longitudinal step must have been read already, since its Kind is tested here. Steps
        // of a maneuver therefore have to be set up longitudinal first, then lateral, when they
        // share a time channel.
        if (no < 0 || no >= m.nLong || m.Long[no].Kind != DMLong_FollowTraj) {
            LogErrF(EC_Init,
                    "Ego vehicle, Man. %d, lat. Step %d: FollowTraj TimeChan is set but long step "
                    "is not FollowTraj",
                    man, no);
            return DMLat_None;
        }
        lng = &m.Long[no];
    }
    char longPrefix[64];
    std::snprintf(longPrefix, sizeof longPrefix, "DrivMan.Man.%d.LongStep.%d.", man, no);
    const tVhclCfg &vc = Vehicle.Cfg;
    // the rear axle's middle (tire numbers 2 and 3: RL, RR)
    double rearAxle[3];
    for (int i = 0; i < 3; i++) rearAxle[i] = 0.5 * (vc.Wheel[2].pos[i] + vc.Wheel[3].pos[i]);
    tManFollowTrajCfg cfg{};
    std::snprintf(cfg.Name, sizeof cfg.Name, "%s", "Ego vehicle");
    cfg.ManNo = man;
    cfg.StepNo = no;
    cfg.Inf = inf;
    cfg.IsLatOnly = timeChan ? 0 : 1;
    cfg.IsEgo = 1;
    cfg.VelInKmh = 1;
    cfg.LongPrefix = timeChan ? longPrefix : "Non";
    cfg.LatPrefix = prefix;
    cfg.CtrlPos = vc.PoI;
    cfg.RearAxlePos = rearAxle;
    cfg.CoMPos = vc.Body.pos;
    s->FollowTraj.Traj = Man_FollowTraj_New(&cfg);
    if (s->FollowTraj.Traj == nullptr) return DMLat_None;
    // Both steps now point to one object. DM_Lat_Delete frees it through the lateral step, so the
    // pointer in the longitudinal step must not be used after that.
    if (lng != nullptr) lng->FollowTraj.Traj = s->FollowTraj.Traj;
    return timeChan ? DMLat_FollowTrajTime : DMLat_FollowTraj;
}

// The kind of a Dyn text; a kind whose checks fail lets the later tests run.
int readDyn(tInfo *inf, tDMLatStep *s, const char *dyn, const char *prefix)
{
    // The readers need SteerMode to be settled: it chooses the unit here and the signals the step
    // writes to. That is why latInit evaluates "SteerMode" before "Dyn".
    const double unit = s->SteerMode == 2 ? 1.0 : num::Deg2RadShort;
    const std::string pre = prefixOf(s->ManNo, s->StepNo);
    const tManTextSource d{inf, std::string(prefix) + "Dyn", pre};
    // Compared without asking for a blank, so the offset is optional: "Driver" alone leaves it 0.
    // DrvLat is set here and in the other branches whose kinds need the driver model; the same
    // kinds are listed in DM_Lat_NeedsDriver, and the two have to agree.
    if (std::strncmp(dyn, "Driver", 6) == 0) {
        double o = 0;
        if (d.fields(dyn + 6, {&o}) < 0) return DMLat_None;
        s->Driver.Offset = o;
        drivMan.DrvLat = 1;
        return DMLat_Driver;
    }
    // Each test joins the keyword with its reader, so a reader that fails lets the text fall
    // through. As no later keyword fits it, the result is DMLat_None, and latInit sees from the
    // error count that the cause was already logged.
    if (isWord(dyn, "Step", true) && readStep(d, s, dyn + 4, unit) == 0) return DMLat_Step;
    if (isWord(dyn, "SinusSweep", true) && readSweep(d, s, dyn + 10, unit) == 0) return DMLat_SinusSweep;
    if (isWord(dyn, "Sinus", true) && readSinus(d, s, dyn + 5, unit) == 0) return DMLat_Sinus;
    if (isWord(dyn, "SteerControl", true) && dm_Lat_CCtrl_Init(inf, s, dyn + 12, d.key.c_str(), d.pre.c_str()) == 0)
        return DMLat_SteerControl;
    // An empty text, or one that begins with a blank, asks for no particular kind and leaves the
    // steering to the driver model.
    if (*dyn == '\0' || *dyn == ' ') {
        drivMan.DrvLat = 1;
        return DMLat_Default;
    }
    if (std::strncmp(dyn, "LaneChange", 10) == 0 && readLaneChange(inf, s, dyn + 10, prefix) == 0) {
        drivMan.DrvLat = 1;
        return DMLat_LaneChange;
    }
    if (std::strncmp(dyn, "LaneOffset", 10) == 0 && readLaneOffset(inf, s, dyn + 10, prefix) == 0) {
        drivMan.DrvLat = 1;
        return DMLat_LaneOffset;
    }
    if (std::strncmp(dyn, "FollowTraj", 10) == 0) {
        const int kind = readFollowTraj(inf, s, prefix);
        if (kind != DMLat_None) {
            drivMan.DrvLat = 1;
            return kind;
        }
    } else if (std::strncmp(dyn, "Tracking", 8) == 0) {
        if (readTracking(inf, s, prefix) == 0) {
            drivMan.DrvLat = 1;
            return DMLat_Tracking;
        }
    } else if (std::strncmp(dyn, "RoutingChange", 13) == 0 &&
             dm_Lat_RoutingChange_Init(inf, s, prefix) == 0) {
        drivMan.DrvLat = 1;
        return DMLat_RoutingChange;
    }
    return DMLat_None;
}

// ---- the kinds in the cycle ----

void stepStart(tDMLatStep *s)
{
    // Takes the signal as it is when the step begins. With the signal at 0.2 and A = 0.5, "offset"
    // changes it by 0.5 to 0.7, while an absolute step changes it by 0.3 to 0.5.
    auto &k = s->Step;
    k.yStart = *k.Sig.y;
    k.Change = k.Offset ? k.A : k.A - k.yStart;
    k.Slope = k.RateFac * k.Change;
}

void stepCalc(tDMLatStep *s)
{
    auto &k = s->Step;
    const double t = s->Time;
    double y, yp = 0, ypp = 0;
    // At t0 itself the start value still holds, so a jump appears in the first cycle after t0. A
    // step with t0 = 0 thus does not move the signal at time 0.
    if (t <= k.t0) {
        y = k.yStart;
    } else if (t >= k.t1 || k.Jump) {
        // Set from the stored values, not from the ramp formula, so the end value is met exactly
        // whatever cycle time is used.
        y = k.yStart + k.Change;
    } else if (!k.Smooth) {
        y = k.yStart + k.Slope * (t - k.t0);
        yp = k.Slope;
    } else {
        // The angle runs from 0 at t0 to Pi at t1, so the rate is 0 at both ends and greatest in
        // the middle. The two lines after the value are its first and second time derivatives.
        const double w = TwoPi * k.RateFac;
        double sn, cs;
        VecMath_SinCos(w * (t - k.t0), &sn, &cs);
        y = k.yStart + (1 - cs) * k.Change / 2;
        yp = sn * w * k.Change / 2;
        ypp = w * w * k.Change / 2 * cs;
    }
    *k.Sig.y = y;
    *k.Sig.yp = yp;
    *k.Sig.ypp = ypp;
    // On a motorcycle neither steering signal is mirrored, as the step may drive the rider's roll
    // instead of the angle.
    if (SimCore.VhclClass != VhclClass_MCycle) mirror(s->SteerMode);
}

// Divides the sine into sections that sinusCalc walks through: waiting until t0, ramp-in until
// tRampIn, plain sine until tMain, ramp-out until tEnd, then the end value. Without smoothing both
// ramps have no length. All times count from the start of the step.
void sinusStart(tDMLatStep *s)
{
    auto &k = s->Sinus;
    k.y0 = *k.Sig.y;
    // An absolute sine swings about 0 and one with "offset" about the value found at the start.
    // The start value itself is held only until t0.
    k.b = k.Offset ? k.y0 : 0;
    // The case n = 0 is taken apart because an infinite period times 0 would be no number.
    k.tEnd = k.n > 0 ? k.t0 + k.n * k.T : k.t0;
    k.yEnd = k.b + k.A * std::sin(TwoPi * k.n);
    if (!k.Smooth) {
        k.tRampIn = k.t0;
        k.tMain = k.tEnd;
    } else {
        // quarter periods, counted in double: a large count fits no int
        const double q = std::floor(4 * k.n);
        k.tRampIn = k.n >= 0.25 ? k.t0 + k.T / 4 : k.t0;
        // The plain sine ends on the last crest or trough, that is after an odd number of quarter
        // periods, where its rate is 0 and the ramp-out joins without a kink. For n = 2 there are
        // 8 quarters, so it ends after 7; for n = 2.25 it ends after 9, which is tEnd, and no
        // ramp-out is left. Below a quarter period there is only the ramp-out.
        if (k.n < 0.25)
            k.tMain = k.t0;
        else
            k.tMain = k.t0 + (std::fmod(q, 2) == 0 ? (q - 1) : q) * k.T / 4;
    }
    // Number of periods up to tMain. For an infinite period the quotient would be infinity by
    // infinity, so 0 is used.
    const double m = k.T > 0 && std::isfinite(k.T) ? (k.tMain - k.t0) / k.T : 0;
    k.vMain = k.b + k.A * std::sin(TwoPi * m);
    // Half the way from the value at tMain to the end value, since (1 - cos) in the ramp-out runs
    // from 0 to 2. With n = 2 the sine stands at -A after 7 quarters, and hOut = (0 + 1)*A/2 lifts
    // it by A back to the base.
    k.hOut = (std::sin(TwoPi * k.n) - std::sin(TwoPi * m)) * k.A / 2;
    if (!k.Smooth) k.vMain = k.yEnd;
}

int sinusCalc(tDMLatStep *s, double dt)
{
    auto &k = s->Sinus;
    // Sections are chosen with the time half a cycle ahead, so a boundary falls to the nearest
    // cycle. The step time is a sum of many dt; with dt = 0.001 a sum of 0.9999999 still counts as
    // having reached t0 = 1.
    const double t = s->Time, tc = t + dt / 2;
    double y, yp = 0, ypp = 0, f;
    double sn, cs;
    if (tc < k.t0) {
        y = k.y0;
        // While waiting the published frequency is left as it is; DM_Lat_Calc set it to 0 when the
        // step began.
        f = drivMan.SinusFreq;
    } else if (tc < k.tRampIn) {
        // Twice the sine's frequency brings half a cosine period into the first quarter period.
        // The signal goes from b to b + A with rate 0 at both ends and meets the crest of the
        // plain sine.
        f = 2 / k.T;
        VecMath_SinCos(TwoPi * f * (t - k.t0), &sn, &cs);
        const double h = k.A / 2, w = TwoPi * f;
        y = k.b + (1 - cs) * h;
        yp = w * h * sn;
        ypp = w * w * h * cs;
    } else if (tc < k.tMain) {
        f = 1 / k.T;
        const double w = TwoPi * f;
        VecMath_SinCos(w * (t - k.t0) + k.Phase, &sn, &cs);
        y = k.b + k.A * sn;
        yp = w * k.A * cs;
        ypp = -w * w * k.A * sn;
    } else if (tc < k.tEnd) {
        // Half a cosine period over the time that is left. This branch needs tMain <= tc < tEnd,
        // so the difference is greater than 0.
        f = 1 / (2 * (k.tEnd - k.tMain));
        const double w = TwoPi * f;
        VecMath_SinCos(w * (t - k.tMain), &sn, &cs);
        y = k.vMain + (1 - cs) * k.hOut;
        yp = w * k.hOut * sn;
        ypp = w * w * k.hOut * cs;
    } else {
        y = k.yEnd;
        f = 0;
    }
    *k.Sig.y = y;
    *k.Sig.yp = yp;
    *k.Sig.ypp = ypp;
    drivMan.SinusFreq = f;
    mirror(s->SteerMode);
    // Reports the end one cycle early, plus the half cycle of tolerance, so that the next step can
    // begin where the sine is over. With dt = 0.001 and tEnd = 2 the cycle at 1.998 gives 1.9995
    // and goes on, the one at 1.999 gives 2.0005 and ends. Without End the step runs on with its
    // end value.
    return k.End && t + 1.5 * dt >= k.tMain && t + 1.5 * dt >= k.tEnd ? 1 : 0;
}

void sweepStart(tDMLatStep *s)
{
    auto &k = s->Sweep;
    k.b = s->SteerMode == 2 ? DrivMan.Steer.Trq : k.Offset ? DrivMan.Steer.Ang : 0;
}

int sweepCalc(tDMLatStep *s, double dt)
{
    auto &k = s->Sweep;
    const double t = s->Time, tc = t + dt / 2;
    // Outside the sweep the signal rests on its base. With a whole number of periods the sine
    // comes back to the base at te by itself, so nothing jumps there.
    if (tc < k.t0 || tc >= k.te) {
        *k.Sig.y = k.b;
        *k.Sig.yp = *k.Sig.ypp = 0;
        drivMan.SinusFreq = 0;
    } else {
        const double tau = t - k.t0;
        // Angular frequency, phase and the rate of the frequency. The phase has to be the integral
        // of the frequency, not frequency times time: a linear sweep from 1 to 4 Hz in 4 s has 2.5
        // Hz after 2 s, but has made 2 + 0.75*2*2/2 = 3.5 periods.
        double w, psi, wp;
        if (k.Mode == 2) {
            const double rt = std::exp(k.lnr * tau);
            w = k.w0 * rt;
            // Division by lnr is possible because readSweep turns a sweep with equal frequencies
            // into a linear one.
            psi = k.w0 * (rt - 1) / k.lnr;
            wp = w * k.lnr;
        } else if (k.Mode == 3) {
            // The frequency follows half a cosine from w0 to w1. Its mean is that of the linear
            // shape, so the duration computed for that one also gives n periods here.
            const double Om = Pi / k.Ts, h = (k.w1 - k.w0) / 2;
            double so, co;
            VecMath_SinCos(Om * tau, &so, &co);
            w = k.w0 + h * (1 - co);
            psi = k.w0 * tau + h * (tau - so / Om);
            wp = h * Om * so;
        } else {
            w = k.w0 + k.k * tau;
            psi = k.w0 * tau + k.k * tau * tau / 2;
            wp = k.k;
        }
        // The amplitude runs linearly while the frequency changes, so both derivatives below need
        // the product rule: d*sin in the rate, 2*d*w*cos and wp*a*cos in the acceleration.
        const double a = k.A0 + k.d * tau;
        double sn, cs;
        VecMath_SinCos(psi, &sn, &cs);
        *k.Sig.y = k.b + a * sn;
        *k.Sig.yp = k.d * sn + w * a * cs;
        *k.Sig.ypp = -w * w * a * sn + wp * a * cs + 2 * k.d * w * cs;
        drivMan.SinusFreq = w / TwoPi;
    }
    mirror(s->SteerMode);
    return k.End && t + 1.5 * dt >= k.te ? 1 : 0;
}

// These kinds write the steering signals themselves. calcStep relies on the list: its switch names
// three of them and lets the default branch be the sweep, so a kind added here needs a case there.
bool steers(int kind)
{
    return kind == DMLat_Step || kind == DMLat_Sinus || kind == DMLat_SinusSweep ||
           kind == DMLat_SteerControl;
}

// Both are needed: the driver must be active and its instance must exist. Code that passes
// driver.Drv on or starts the driver model asks this first.
bool driverPresent() { return DrivMan.DriverActive && driver.Drv != nullptr; }

// The kinds whose steering the driver model gives.
bool driverSteers(int kind)
{
    // Tracking, trajectories and route changes are missing on purpose: kindStart and calcStep
    // treat them in branches of their own before this test is reached.
    return kind == DMLat_Driver || kind == DMLat_Default || kind == DMLat_LaneChange ||
           kind == DMLat_LaneOffset;
}

// The driver model's steering into the maneuver layer, unless its lateral part is passive.
void drvSteerToDM()
{
    // A passive driver model must not overwrite the layer's steering. DM_Lat_Calc sets the flag at
    // the start of each step, before the kind's own start runs.
    if (!driverPresent() || Driver_GetPassiveLatFlag()) return;
    tDrivMan &d = DrivMan;
    d.Steer.Ang = driver.Steer.Ang;
    d.Steer.AngVel = driver.Steer.AngVel;
    d.Steer.AngAcc = driver.Steer.AngAcc;
    d.Steer.Trq = driver.Steer.Trq;
    if (SimCore.VhclClass == VhclClass_MCycle) {
        d.Rider.RollAng = driver.Rider.RollAng;
        d.Rider.RollVel = driver.Rider.RollVel;
    }
}

// The lateral coordinate on the route of a point (route s as the hint); false when the route
// does not hold it.
bool routeT(tDMLatStep *s, double sHint, double x, double y, double z, double *t)
{
    const tRoadRouteEvalIn in{sHint, 0, x, y, z};
    tRoadRouteEvalExtRes res;
    // On failure *t stays untouched, so callers must not use it then.
    if (RoadRouteEvalExt(s->RoadEval, nullptr, 1, &in, &res) != 0) return false;
    *t = res.t;
    return true;
}

// The vehicle and the driver model's course point on the route, and the tracking law over dt:
// the lateral correction and target lateral velocity. 0, or -1 (reported).
int trackingLaw(tDMLatStep *s, double dt, double *shift, double *vy, double *tVhcl,
                double *tCourse)
{
    auto &k = s->Tracking;
    const double *p = Vehicle.PoI.t;
    // the course point lies about at the front axle; its route query starts a little behind it
    const double sCourse = std::fmax(0.0, Vehicle.sRoad - 1.1 * Vehicle.Cfg.Wheel[0].pos[0]);
    double x, y;
    // The order matters: the driver's course query yields the x and y that the second route query
    // needs. It yields no height, so the vehicle's own z stands in for the course point.
    if (!routeT(s, Vehicle.sRoad, p[0], p[1], p[2], tVhcl) ||
        QORDrv_GetSDC_WithOffset(driver.Drv, &k.CourseIdx, 0, 0, &x, &y, nullptr) != 0 ||
        !routeT(s, sCourse, x, y, p[2], tCourse)) {
        LogErrF(EC_Sim, "%s: Route evaluation failed.", "DrivMan, LatDyn Tracking");
        return -1;
    }
    return ManUtils_LatTracking_Calc(k.Track, k.Prefix, Vehicle.PoI.vy_1, *tVhcl, *tVhcl,
                                     &Vehicle.Fr1.Tr2Fr0[0][0], dt, &k.End, shift, vy, DM_logErrSim);
}

// Start of a Tracking step: the handle follows the ego route, the side is decided anew, and
// with the driver model the offset starts where the vehicle is from the course. 0 or -1.
int trackingStart(tDMLatStep *s, double dt)
{
    auto &k = s->Tracking;
    k.End = 0;
    // The route may have changed since set-up, so the handle is brought to the present one before
    // any query uses it.
    if (dm_RouteEval_ChangeRoute(s->RoadEval, k.Prefix, "Tracking") < 0) return -1;
    if (ManUtils_Tracking_CalcStart(k.Track) < 0) return -1;
    // Without the driver model the step only keeps its records prepared; nothing is steered, and
    // trackingCalc returns at once as well.
    if (!driverPresent()) return 0;
    double shift = 0, vy = 0, tVhcl, tCourse;
    k.CourseIdx = 0;
    if (trackingLaw(s, dt, &shift, &vy, &tVhcl, &tCourse) < 0) return -1;
    // Starting from the present distance to the course means that the first demand asks for no
    // sideways jump.
    k.Offset = k.OffsetPub = tVhcl - tCourse;
    // The filter begins slow, with 1 s. TauOwn sets how fast that time constant falls and grows
    // with the lateral speed the law asks for, but is at least 0.01.
    k.Tau = 1;
    k.TauOwn = std::fmax(0.01, std::fabs(vy));
    drivMan.LatOff = drivMan.LatOffTrgt = k.OffsetPub;
    return Driver_LiteLat_CalcStart(s, dt) < 0 ? -1 : 0;
}

// One cycle of a Tracking step with the driver model: the offset from the course that the
// correction asks for, through a filter whose time constant falls from 1 s to 0.01 s; 1 once
// the target was reached (when the step asks for it), -1 on failure.
int trackingCalc(tDMLatStep *s, double dt)
{
    if (!driverPresent()) return 0;
    drvSteerToDM();
    auto &k = s->Tracking;
    double shift = 0, vy = 0, tVhcl, tCourse;
    if (trackingLaw(s, dt, &shift, &vy, &tVhcl, &tCourse) < 0) return -1;
    // Moves the time constant towards 0.01. The factor dt/(T + dt) stays below 1 for any cycle
    // time, so neither filter can overshoot. With dt = 0.001 and TauOwn = 0.5 the first cycle
    // takes Tau from 1 to about 0.998.
    k.Tau += dt / (k.TauOwn + dt) * (0.01 - k.Tau);
    // The vehicle's lateral position plus the correction is where it should be; taking off the
    // course's position turns this into the offset from the course that the driver model is given.
    const double target = tVhcl + shift - tCourse;
    k.Offset += dt / (k.Tau + dt) * (target - k.Offset);
    k.OffsetPub = k.Offset;
    drivMan.LatOff = drivMan.LatOffTrgt = k.OffsetPub;
    return k.End ? 1 : 0;
}

bool followsTraj(int kind)
{
    return kind == DMLat_FollowTrajTime || kind == DMLat_FollowTraj;
}

// The driver's coordinate of the vehicle on the trajectory: its travelled distance since the
// driver took the trajectory up, falling while it reverses as the driver's coordinate does (the
// driver takes the trajectory up anew at every change of direction).
int followTrajVehicle(tDMLatStep *s)
{
    auto &k = s->FollowTraj;
    const double dist = Vehicle.Distance - k.DistStart;
    // A purely lateral trajectory carries the driving direction itself; one with a time channel is
    // asked whether it is in reverse. If the trajectory was taken up at 120 m travelled and the
    // vehicle is at 135 m, sVeh is 15 forwards and -15 in reverse.
    const bool back =
        k.Traj->IsLatOnly ? k.Traj->DrivingDir == 2 : Man_FollowTraj_IsInReverse(k.Traj) != 0;
    k.sVeh = back ? -dist : dist;
    // the vehicle's own point on the trajectory: the driver's previews are counted from it
    tManFolTrjCourse c{};
    c.f[0] = k.sVeh;
    return Man_FollowTraj_CalcTrgCoursePos(k.Traj, &c) < 0 ? -1 : 0;
}

// Sets the zero point of the driver's coordinate and starts the driver model on it. Needed at the
// start and again after a direction change, because followTrajVehicle measures from DistStart.
int followTrajLite(tDMLatStep *s, double dt)
{
    s->FollowTraj.DistStart = Vehicle.Distance;
    s->FollowTraj.sVeh = 0;
    return Driver_LiteLat_CalcStart(s, dt) < 0 ? -1 : 0;
}

// Start of a FollowTraj step with the driver model: the trajectory joined from the vehicle's
// state; a teleport cannot be done for the ego vehicle. 0 or -1 (reported).
int followTrajStart(tDMLatStep *s, double dt)
{
    auto &k = s->FollowTraj;
    k.LeftRoute = 0;
    Man_FollowTraj_SetTime(k.Traj, 0);
    tManFolTrjStartState st{};
    std::snprintf(st.Name, sizeof st.Name, "%s", "Ego vehicle");
    st.ManNo = s->ManNo;
    st.StepNo = s->StepNo;
    st.OwnId = -1;
    st.x = Vehicle.PoI.t[0];
    st.y = Vehicle.PoI.t[1];
    st.v = Vehicle.PoI.vx_1;
    st.a = Vehicle.PoI.ax_1;
    st.yaw = Vehicle.Yaw;
    tManFolTrjStartRes res{};
    if (Man_FollowTraj_Start(k.Traj, &st, &res) < 0) return -1;
    if (res.Teleport) {
        LogErrF(EC_Sim, "Ego vehicle, Man. %d, lat. Step %d: Teleport not supported for FollowTraj.",
                s->ManNo, s->StepNo);
        return -1;
    }
    // No failure: the driver model is simply not started, and followTrajCalc asks the trajectory
    // whether the step is over.
    if (res.Terminated) {
        if (drivMan.DebugMode & DMDebug_Man)
            Log("Ego vehicle, Man. %d, lat. Step %d: Step was terminated immediately,\nbecause the "
                "global time entries are in the past or the vehicle was\nalready at the end of the "
                "trajectory.\n",
                s->ManNo, s->StepNo);
        return 0;
    }
    // The driver is started first, since that sets DistStart; followTrajVehicle would otherwise
    // measure from an old zero point.
    if (followTrajLite(s, dt) < 0) return -1;
    return followTrajVehicle(s);
}

// One cycle of a FollowTraj step with the driver model: the driver steers along the course
// function; 1 once the trajectory says the step is over, -1 on failure.
int followTrajCalc(tDMLatStep *s, double dt)
{
    if (!driverPresent()) return 0;
    auto &k = s->FollowTraj;
    // LeftRoute limits the warning to once per step; followTrajStart clears it.
    if (Vehicle.RouteEvalFailed && !k.LeftRoute) {
        k.LeftRoute = 1;
        LogWarnF(EC_Sim,
                 "Ego vehicle, Man. %d, lat. Step %d: Vehicle left Route, this may cause problems "
                 "in the next maneuver step.",
                 s->ManNo, s->StepNo);
    }
    drvSteerToDM();
    int over = 0;
    Man_FollowTraj_IsOver(k.Traj, &over);
    if (over) return 1;
    // behind a direction change the driver takes the trajectory up anew
    if (Man_FollowTraj_ResetDriverLite(k.Traj) && followTrajLite(s, dt) < 0) return -1;
    return followTrajVehicle(s);
}

// Starts a kind and sets StartDone when that is done. A return of 0 with StartDone still 0 means
// that the start is postponed, and calcStep then calls again. Negative results are failures.
int kindStart(tDMLatStep *s, double dt)
{
    if (followsTraj(s->Kind)) {
        if (driverPresent() && followTrajStart(s, dt) < 0) return -1;
        s->StartDone = 1;
        return 0;
    }
    if (s->Kind == DMLat_Tracking) {
        if (trackingStart(s, dt) < 0) return -1;
        s->StartDone = 1;
        return 0;
    }
    if (driverPresent() && driverSteers(s->Kind)) {
        if (s->Kind == DMLat_Driver) {
            drivMan.LatOffTrgt = s->Driver.Offset;
            // This start reports by code, and codes from 300 on count as failure here.
            if (Driver_Lat_CalcStart() >= 300) return -1;
        } else if (s->Kind == DMLat_LaneOffset && dm_Lat_LaneOffset_CalcStart(s) < 0) {
            return -1;
        } else if (Driver_LiteLat_CalcStart(s, dt) < 0) {
            return -1;
        }
        s->StartDone = 1;
        return 0;
    }
    if (steers(s->Kind)) {
        if (DM_OperatorHolds()) return 0; // waits until the operator has done its task
        if (s->Kind == DMLat_Step)
            stepStart(s);
        else if (s->Kind == DMLat_Sinus)
            sinusStart(s);
        else if (s->Kind == DMLat_SinusSweep)
            sweepStart(s);
        else if (dm_Lat_CCtrl_CalcStart(s, dt) < 0)
            return -1;
    } else if (s->Kind == DMLat_Driver) {
        // Reached when no driver model is present; the demanded offset is recorded all the same.
        drivMan.LatOffTrgt = s->Driver.Offset;
    } else if (s->Kind == DMLat_RoutingChange) {
        if (dm_Lat_RoutingChange_CalcStart(s) < 0) return -1;
    }
    s->StartDone = 1;
    return 0;
}

// 0 go on, 1 the kind's end, negative failure.
int calcStep(tDMLatStep *s, double dt)
{
    if (s->Kind == DMLat_RoutingChange) {
        drvSteerToDM(); // the driver steers while its course changes
        return dm_Lat_RoutingChange_Calc(s, dt);
    }
    if (s->Kind == DMLat_Tracking) return trackingCalc(s, dt);
    if (followsTraj(s->Kind)) return followTrajCalc(s, dt);
    if (driverSteers(s->Kind)) {
        drvSteerToDM();
        return s->Kind == DMLat_LaneOffset ? dm_Lat_LaneOffset_End(s, dt) : 0;
    }
    if (!steers(s->Kind) || DM_OperatorHolds()) return 0;
    // Catches up on a start that kindStart had postponed while the operator was holding the
    // vehicle. The hold is over here, so the start runs before the first calculation uses its
    // values.
    if (!s->StartDone && kindStart(s, dt) < 0) return -1;
    switch (s->Kind) {
    case DMLat_Step: stepCalc(s); return 0;
    case DMLat_Sinus: return sinusCalc(s, dt);
    case DMLat_SteerControl:
        // The route controller works only in operation state 4; in other states the step goes on
        // and its signals are left alone.
        return Vehicle.OperationState == 4 ? dm_Lat_CCtrl_Calc(s, dt) : 0;
    default: return sweepCalc(s, dt);
    }
}

// A route change that the driver model has not made by the step's end (said again while the
// finished step stays the current one).
void warnRouteChangePending(const tDMLatStep *s)
{
    if (s->Kind == DMLat_RoutingChange && s->RouteChg.State == 0 && DrivMan.DriverActive)
        LogWarnF(EC_Sim, "Failed to change route in time.");
}

} // namespace

// Overwrites the step without freeing anything, so a step that owns handles has to go through
// DM_Lat_Delete first. Afterwards it belongs to no maneuver (-1) and has no time or distance
// limit.
void DM_Lat_Clear(tDMLatStep *s)
{
    *s = tDMLatStep{};
    s->StepNo = s->ManNo = -1;
    s->TimeLimit = s->DistLimit = DM_NoLimit;
}

tDMLatStep *DM_Lat_New(int man, int n)
{
    // At least one element is allocated, so a null result means failed memory and not an empty
    // maneuver. The caller owns the array; DM_Lat_Delete releases only what a step holds, not the
    // step.
    tDMLatStep *a = new (std::nothrow) tDMLatStep[n > 0 ? n : 1];
    if (a == nullptr) {
        LogErrF(EC_Init, "Man %d: failed to allocate memory for lateral maneuver steps", man);
        return nullptr;
    }
    for (int i = 0; i < n; i++) DM_Lat_Clear(&a[i]);
    return a;
}

namespace {

int latInit(tInfo *inf, tDMLatStep *s, int man, int stepNo, const char *prefix)
{
    int rc = dm_Step_InitCommon(inf, s, man, stepNo, prefix, 1);
    // Only -2 ends the reading at once. Other failures stay in rc while the rest is read, so that
    // one run reports as many errors as it can.
    if (rc == -2) return -1;
    const std::string pre = prefix ? prefix : "";
    // How the step's steering values are meant: angles, torques, or as the vehicle steers.
    enum { ByAngle = 1, ByTorque = 2, ByModel = 3 };
    static const tInfoChoice steerModes[] = {
        {"Angle", ByAngle, nullptr}, {"Torque", ByTorque, nullptr}, {"ByModel", ByModel, nullptr}};
    int mode = ByModel;
    if (iGetChoice(inf, (pre + "SteerMode").c_str(), steerModes, ByModel, &mode) < 0) return -1;
    if (mode == ByTorque) {
        s->SteerMode = 2;
        drivMan.DrvLatTrq = 1;
    } else if (mode == ByModel) {
        // "ByModel" is also the default: the step then steers the way the vehicle's configuration
        // does, and tells the driver model the same.
        s->SteerMode = Vehicle.Cfg.SteerByTorque ? 2 : 1;
        drivMan.DrvLatTrq = Vehicle.Cfg.SteerByTorque != 0;
    } else {
        s->SteerMode = 1;
    }
    const std::string dynKey = pre + "Dyn";
    const std::string dyn = iGetStrOpt(inf, dynKey.c_str(), "");
    // Compared again below, so the general "Unknown LatDyn" message appears only if no reader has
    // logged a more exact one.
    const int err0 = DM_ErrCount();
    s->Kind = readDyn(inf, s, dyn.c_str(), pre.c_str());
    // A text whose kind was recognised can still be refused for its numbers; it then counts as no
    // kind, and the step fails.
    if (s->Kind != DMLat_None &&
        !dm_DynFinite(inf, dynKey.c_str(), prefixOf(man, stepNo).c_str(), dyn.c_str()))
        s->Kind = DMLat_None;
    if (s->Kind == DMLat_None) {
        if (DM_ErrCount() == err0)
            LogErrF(EC_Init, "Man %d, Step %d: Unknown LatDyn '%s'", man, stepNo, dyn.c_str());
        rc = -1;
    }
    const bool combined = man >= 0 && man < (int)drivMan.Man.size() && drivMan.Man[man].Combined;
    // The commands of combined maneuvers are not read on the lateral side. A step outside the
    // maneuver list, such as the default step with man = -1, counts as not combined.
    if (!combined && dm_Step_InitCmds(inf, s, man, stepNo, pre.c_str()) < 0) rc = -1;
    return rc;
}

} // namespace

int DM_Lat_Init(tInfo *inf, tDMLatStep *s, int man, int stepNo, const char *prefix)
{
    return dm_Step_ReadGuarded(man, stepNo, [&] { return latInit(inf, s, man, stepNo, prefix); });
}

// One cycle of the current lateral step. State 0 starts it and may already calculate, state 1 runs
// it, and any other state keeps reporting a finished step. Returns 0, -1 if the start failed (the
// state then stays 0) or -2 if the calculation failed.
int DM_Lat_Calc(tDMManeuver *m, double dt)
{
    tDrivManData &d = drivMan;
    tDMLatStep *s = &m->Lat[d.Lat.Step];
    int rc = 0;
    switch (s->State) {
    case 0:
        DrivMan.Lat.StepStartTime = SimCore.Time;
        DrivMan.Lat.StepStartDist = s->StartDist = Vehicle.Distance;
        // The offset reached so far becomes both start and target. A new step thus keeps the
        // present lateral offset until its kind or its offset settings ask for another.
        d.LatOffStart = d.LatOffTrgt = d.LatOff;
        s->Time = s->Dist = 0;
        s->StartDone = 0;
        // the driver model stays passive on this side unless the kind's start takes it
        if (driverPresent()) Driver_SetPassiveLatFlag();
        if (dm_Lat_Offset_Start(s) < 0) return -1;
        if (kindStart(s, dt) < 0) return -1;
        if (s->ExtInpMode > 1) DrivMan.InputMode = DM_Mode_ExtInp_DM2ExtInp(s->ExtInpMode);
        // a step that restarts the measurement replays it from its start again, from now
        if (s->ExtInpMode == 5) ExtInp_File_Restart(SimCore.Time);
        d.SinusFreq = 0;
        m->LatStatus = DMStat_Running;
        // Calculates at time 0 if so configured. Sines and sweeps do it in any case, so their
        // signals and frequency are already set in the start cycle, unless the operator still
        // holds the vehicle.
        if (d.CalcAtStart) {
            if (calcStep(s, dt) < 0) rc = -2;
        } else if ((s->Kind == DMLat_Sinus || s->Kind == DMLat_SinusSweep) && !DM_OperatorHolds()) {
            if (calcStep(s, dt) < 0) rc = -2;
        }
        s->State = 1;
        break;
    case 1:
        // If the status was changed from outside, the step stands still: time and distance are not
        // advanced and nothing is steered.
        if (m->LatStatus != DMStat_Running) break;
        s->Time += dt;
        s->Dist = Vehicle.Distance - s->StartDist;
        {
            const int r = calcStep(s, dt);
            if (r < 0) {
                rc = -2;
                break;
            }
            // Moved after the kind's calculation and before the end test, so the offset still gets
            // its share in the step's last cycle.
            dm_Lat_Offset_Move(s);
            if (!dm_Step_GoesOn(s, dt, r)) {
                s->State = 2;
                m->LatStatus = DMStat_Ended;
                warnRouteChangePending(s);
            }
        }
        break;
    default:
        m->LatStatus = DMStat_Ended;
        warnRouteChangePending(s);
        break;
    }
    // Mode 0 means that the step made no choice, and the present way of steering stays.
    if (s->SteerMode != 0) DrivMan.SteerBy = static_cast<unsigned>(s->SteerMode);
    DrivMan.LaneOffset = d.LatOff;
    return rc;
}

// Releases everything the step owns and clears the pointers, so the step holds no stale handles
// afterwards. The memory of the step itself stays with its array.
void DM_Lat_Delete(tDMLatStep *s)
{
    dm_Step_Delete(s);
    RoadDeleteRoadEval(s->RoadEval);
    s->RoadEval = nullptr;
    ManUtils_Tracking_Delete(s->Tracking.Track);
    s->Tracking.Track = nullptr;
    Man_FollowTraj_Delete(s->FollowTraj.Traj);
    s->FollowTraj.Traj = nullptr;
}

// Has to name the kinds for which readDyn sets DrvLat. It takes only the kind, so it can be asked
// without a step.
bool DM_Lat_NeedsDriver(int kind)
{
    return kind == DMLat_Driver || kind == DMLat_Default || kind == DMLat_LaneChange ||
           kind == DMLat_LaneOffset || kind == DMLat_RoutingChange || kind == DMLat_Tracking ||
           followsTraj(kind);
}

int DM_Lat_DefaultManStep_New(tDMLatStep *s)
{
    // Clears first, so the step must not own anything at this point.
    DM_Lat_Clear(s);
    const int mode = Vehicle.Cfg.SteerByTorque ? 2 : 1;
    if (DrivMan.Route.ObjId < 0) {
        // Without a route nothing can keep the vehicle on course: the wheel goes to 0 at once.
        tInfo *tmp = InfoNew();
        if (tmp == nullptr) return -1;
        // Amplitude, start and ramp time are all 0, which readStep turns into an absolute jump:
        // the start value holds at time 0, and from the next calculated cycle the signal is 0.
        InfoSetStr(tmp, "Dyn", "Step 0.0 0.0 0.0 abs 0.0");
        InfoSetStr(tmp, "SteerMode", mode == 2 ? "Torque" : "Angle");
        const unsigned char trq = drivMan.DrvLatTrq;
        const int rc = DM_Lat_Init(tmp, s, -1, DrivMan_IdxNone, "");
        drivMan.DrvLatTrq = trq;
        InfoDelete(tmp);
        if (rc < 0) return -1;
    } else {
        s->Kind = DMLat_Default;
        drivMan.DrvLat = 1;
    }
    // Set for both branches, as the driver variant never went through DM_Lat_Init; the index marks
    // a step that is in no maneuver's list.
    s->StepNo = DrivMan_IdxNone;
    s->ManNo = -1;
    s->SteerMode = mode;
    return 0;
}

void DM_Lat_Log(const tDMLatStep *s)
{
    auto lim = [](double v) { return v == DM_NoLimit ? -1.0 : v; };
    const bool trq = s->SteerMode == 2;
    // Turns the stored radians back into the degrees of the input, so the log can be compared with
    // the step's text. Torques are printed as they are, and an unlimited time or distance appears
    // as -1.
    const double u = trq ? 1.0 : 1.0 / num::Deg2RadShort;
    Log(".  Lat: StepNo=%d Time=%g Dist=%g ExtInp=%d\n", s->StepNo, lim(s->TimeLimit),
        lim(s->DistLimit), s->ExtInpMode);
    switch (s->Kind) {
    case DMLat_Driver: Log(".    Dyn:  Driver (Steer by %s)\n", trq ? "trq" : "angle"); break;
    case DMLat_Step:
        Log(".    Dyn:  Step %-7s A=%+.2f t0=%.3fs t1=%.3fs %s %d\n", trq ? "trq" : "angle",
            s->Step.A * u, s->Step.t0, s->Step.t1, s->Step.Offset ? "offset" : "abs", s->Step.Smooth);
        break;
    case DMLat_Sinus:
        Log(".    Dyn:  Sinus %s A=%+.2f T=%.3fs n=%.2f t0=%.3fs %s\n", trq ? "trq" : "angle",
            s->Sinus.A * u, s->Sinus.T, s->Sinus.n, s->Sinus.t0, s->Sinus.Offset ? "offset" : "abs");
        break;
    case DMLat_SinusSweep:
        Log(".    Dyn:  SinusSweep %s A=%+.2f->%+.2f T=%.3fs->%+.3fs t0=%.3fs tBuildUp=%.2f %s\n",
            trq ? "trq" : "angle", s->Sweep.A0 * u, s->Sweep.A1 * u, TwoPi / s->Sweep.w0,
            TwoPi / s->Sweep.w1, s->Sweep.t0, s->Sweep.Ts, s->Sweep.Offset ? "offset" : "abs");
        break;
    case DMLat_SteerControl: Log(".    Dyn:  Follow Course\n"); break;
    case DMLat_Default: Log(".    Dyn: DefaultCtrl\n"); break;
    case DMLat_LaneChange:
        Log(".    Dyn:  LaneChange %d %.2f\n", s->LaneChange.Lane, s->LaneChange.Offset);
        break;
    case DMLat_LaneOffset: Log(".    Dyn:  LaneOffset %.2f\n", s->LaneOffset.Offset); break;
    case DMLat_Tracking: Log(".    Dyn: Tracking Lat\n"); break;
    case DMLat_FollowTrajTime:
    case DMLat_FollowTraj: {
        char shape[16] = "";
        Man_FollowTraj_GetShape(s->FollowTraj.Traj, shape);
        if (s->Kind == DMLat_FollowTrajTime)
            Log(".    Dyn: Follow trajectory Lat and Long, Shape: %s\n", shape);
        else
            Log(".    Dyn: Follow trajectory Lat, Shape: %s\n", shape);
        break;
    }
    case DMLat_RoutingChange:
        Log(".    Dyn:  RoutingChange %d %.2fm\n", s->RouteChg.RouteObjId, s->RouteChg.Offset);
        break;
    default: break;
    }
    for (int i = 0; i < s->nCmds; i++)
        Log(".    Cmd %2d: [%7.3fs; %7.3fm] '%s'\n", i, s->Cmds[i].Time, s->Cmds[i].Dist,
            s->Cmds[i].Text.c_str());
}

void DM_Lat_DM2Drv(int steerMode)
{
    const tDrivMan &d = DrivMan;
    // The way opposite to drvSteerToDM, and narrower: only the commanding quantity is handed over,
    // the torque or the angle with its derivatives, and the other one in the record stays
    // untouched. The roll of a motorcycle's rider goes along in both modes.
    if (steerMode == 2) {
        driver.Steer.Trq = d.Steer.Trq;
    } else {
        driver.Steer.Ang = d.Steer.Ang;
        driver.Steer.AngVel = d.Steer.AngVel;
        driver.Steer.AngAcc = d.Steer.AngAcc;
    }
    if (SimCore.VhclClass == VhclClass_MCycle) {
        driver.Rider.RollAng = d.Rider.RollAng;
        driver.Rider.RollVel = d.Rider.RollVel;
    }
}
