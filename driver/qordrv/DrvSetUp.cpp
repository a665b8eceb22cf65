// Driver-model library: the set-up checks of QORDrv_Init. Before anything is built the driver
// checks the combination of switches the host gave it, corrects what it can (gear shifting
// without longitudinal dynamics, implausible engine speeds are reported) and refuses what it
// cannot (learning combinations that do not exist, race driving without knowledge). For race
// driving it then replaces inputs by values that let the car be driven at its limit. Every check
// runs, even after an error, so that the host sees all its mistakes at once. Host thread.
#include "driver/qordrv/qordriver_Internal.h"

#include "core/num/Vec3.h"

#include <algorithm>

namespace {

// Closes a report block with the name of the check. engineSpeeds uses it too, so its messages also
// appear under QORDrv_PlausiCheck.
void fnLine() { QORDrv_ThrowEx(10, "Function: QORDrv_PlausiCheck\n"); }

// Level 200 stands for a warning and matches the level of the headline printed before it.
// QORDrv_ThrowEx gets no driver handle, so each report needs this separate call to mark the driver
// itself.
void warn(tQORDrv *d) { qorDrv_SetErr(d, 200); }
// Level 400, for combinations that are refused. It only records the error and returns, so the
// checks that follow still run.
void fail(tQORDrv *d) { qorDrv_SetErr(d, 400); }

// Engine speeds per gear, the first implausible value of each gear reported.
void engineSpeeds(tQORDrv *d)
{
    const tQORDrvParam &P = d->Prm;
    const auto &Lim = P.DecShift.nEngine.Limits;
    // The gear count comes from the host. Clamping it keeps the index within 1..32, and a count of
    // zero or less skips the loop.
    int n = std::clamp(P.nFGears, 0, 32);
    double idle = P.DecShift.nEngineIdle;
    for (int i = 1; i <= n; i++) {
        double mn = Lim.Min[i], mx = Lim.Max[i];
        // The top gear is exempt from the test for a small maximum, just as first gear is exempt
        // below from the tests on minimum and idle speed.
        if (i < n && mx < 800 * num::Rpm2RadsShort) {
            QORDrv_ThrowEx(200, "Very small 'Maximal engine speed' identified: ");
            QORDrv_ThrowEx(10, "  -> nEngineMax[%d] = %g [rpm]", i, mx * num::Rads2RpmShort);
        } else if (i > 1 && mn < 100 * num::Rpm2RadsShort) {
            QORDrv_ThrowEx(200, "Very small 'Minimal engine speed' identified: ");
            QORDrv_ThrowEx(10, "  -> nEngineMin[%d] = %g [rpm]", i, mn * num::Rads2RpmShort);
        } else if (mn > mx + 100 * num::Rpm2RadsShort) {
            QORDrv_ThrowEx(200, "'Minimal engine speed' bigger than 'Maximal engine speed': ");
            QORDrv_ThrowEx(10, "  -> nEngineMin[%d] = %g [rpm]", i, mn * num::Rads2RpmShort);
            QORDrv_ThrowEx(10, "  -> nEngineMax[%d] = %g [rpm]", i, mx * num::Rads2RpmShort);
        } else if (i > 1 && idle > mn + 100 * num::Rpm2RadsShort) {
            QORDrv_ThrowEx(200, "'Idle speed' bigger than 'Minimal engine speed': ");
            QORDrv_ThrowEx(10, "  -> nEngineIdle   = %g [rpm]", idle * num::Rads2RpmShort);
            QORDrv_ThrowEx(10, "  -> nEngineMin[%d] = %g [rpm]", i, mn * num::Rads2RpmShort);
        } else {
            // A plausible gear skips the closing line and the warning below, which all four
            // reports share.
            continue;
        }
        fnLine();
        warn(d);
    }
}

} // namespace

// The switches are copied once at the top, but ManualShift is read from the driver each time
// because one check changes it. That makes the order matter: later tests see the corrected value.
// The result is the driver's ErrInd, which this function does not clear itself.
int QORDrv_PlausiCheck(tQORDrv *d)
{
    tQORDrvParam &P = d->Prm;
    bool LD = P.Long.Active, LC = P.Adapt.ControllerDyn, LV = P.Adapt.VehicleLimits;
    bool LM = P.Adapt.MaxSpeed, KN = P.Learn.Remember;
    int dwms = P.Long.DrivMaxSpeed;
    bool mcycle = P.Knowl.Vhcl.Class == VhclMCycle;

    // Tested before the gear-shifting correction, so a tiny idle speed is still reported when
    // shifting is switched off right afterwards.
    if (d->ManualShift && P.DecShift.nEngineIdle < 100 * num::Rpm2RadsShort) {
        QORDrv_ThrowEx(200, "Very small 'Idle speed' identified: ");
        QORDrv_ThrowEx(10, "  -> nEngineIdle    = %g [rpm]", P.DecShift.nEngineIdle * num::Rads2RpmShort);
        fnLine();
        warn(d);
    }
    if (d->ManualShift && !LD) {
        QORDrv_ThrowEx(200, "Gearshifting enabled, longitudinal dynamics disabled: ");
        for (const char *s : {"-> gearshifting will be disabled  ", "\t\t  Longitudinal dynamics ",
                              "\t\t  --------------------- ",
                              "\t\t  Switched on (1) or off (0) :        off \n",
                              "\t\t  Declutching/Gear shifting ", "\t\t  ------------------------- ",
                              "corrected! ->\t  Switched on (1) or off (0) :        off \n"})
            QORDrv_ThrowEx(10, "%s", s);
        fnLine();
        warn(d);
        // From here on the driver counts as not shifting. The gear-count test for learning and the
        // engine-speed check at the end are therefore skipped, and only the missing longitudinal
        // dynamics is reported.
        d->ManualShift = 0;
    }
    if ((LC || LV || LM) && mcycle) {
        QORDrv_ThrowEx(400, "Learning for motorcycle driver not yet implemented! ");
        QORDrv_ThrowEx(10, "\t\t  Learn controller dynamics:          no");
        QORDrv_ThrowEx(10, "\t\t  Learn vehicle limits (OL):          no\n");
        QORDrv_ThrowEx(10, "\t\t  Learn maximal speed:                no\n");
        fnLine();
        fail(d);
    }
    if ((LC || LV) && !LD) {
        QORDrv_ThrowEx(400, "Basic learning needs longitudinal dynamics! ");
        for (const char *s : {"\t\t  Learn controller dynamics:          yes",
                              "\t\t  Learn vehicle limits (OL):          yes\n",
                              "\t\t  Longitudinal dynamics", "\t\t  ---------------------",
                              "wrong! ->\t  Switched on (1) or off (0) :        off \n"})
            QORDrv_ThrowEx(10, "%s", s);
        fnLine();
        fail(d);
    }
    // Applies to learning the vehicle limits alone. Without gear shifting the number of gears does
    // not matter here.
    if (LV && d->ManualShift && P.nFGears < 3) {
        QORDrv_ThrowEx(400, "Basic learning needs at least 3 gears! ");
        QORDrv_ThrowEx(10, "  -> nFGears   = %d ", P.nFGears);
        fnLine();
        fail(d);
    }
    // Learning the controller dynamics alone starts from stored values, see the matching branch in
    // qorDrv_LearnSetUp. Together with the vehicle limits it may start without them.
    if (LC && !KN && !LV) {
        QORDrv_ThrowEx(400, "Basic learning controller dynamics needs knowledge! ");
        QORDrv_ThrowEx(10, "\t\t  Learn controller dynamics:          yes");
        QORDrv_ThrowEx(10, "wrong! ->\t  Remember:                           no \n");
        fnLine();
        fail(d);
    }
    if ((LC || LV) && LM) {
        QORDrv_ThrowEx(400, "Only Basic learning, please! ");
        QORDrv_ThrowEx(10, "\t\t  Learn controller dynamics:          yes");
        QORDrv_ThrowEx(10, "\t\t  Learn vehicle limits (OL):          yes");
        QORDrv_ThrowEx(10, "wrong! ->\t  Learn maximal speed:                yes\n");
        fnLine();
        fail(d);
    }
    if ((LC || LV) && dwms != 0) {
        QORDrv_ThrowEx(400, "No Race driver for Basic learning! ");
        QORDrv_ThrowEx(10, "\t\t  Learn controller dynamics:          yes");
        QORDrv_ThrowEx(10, "\t\t  Learn vehicle limits (OL):          yes");
        QORDrv_ThrowEx(10, "wrong! ->\t  Driving with max. speed:            yes\n");
        fnLine();
        fail(d);
    }
    // Independent of the next test: with both race switches on and no knowledge, the same headline
    // appears twice with different details.
    if (LM && !KN) {
        QORDrv_ThrowEx(400, "Race driver needs knowledge! ");
        QORDrv_ThrowEx(10, "\t\t  Learn maximal speed:                yes");
        QORDrv_ThrowEx(10, "wrong! ->\t  Remember:                           no \n");
        fnLine();
        fail(d);
    }
    if (dwms != 0 && !KN) {
        QORDrv_ThrowEx(400, "Race driver needs knowledge! ");
        QORDrv_ThrowEx(10, "\t\t  Driving with max. speed:            yes");
        QORDrv_ThrowEx(10, "wrong! ->\t  Remember:                           no \n");
        fnLine();
        fail(d);
    }
    // Runs even if a check above has failed. With value 2 of the max. speed switch the host's own
    // inputs stay, unless the maximal speed is being learnt, which brings the replacement in any
    // case.
    if (dwms == 1 || LM) QORDrv_RaceSetup(d);
    // Only normal driving is checked. Basic learning overwrites the engine-speed limits in
    // qorDrv_LearnSetUp, so the host's values would not count there.
    if (d->ManualShift && !LC && !LV && !LM && dwms == 0) engineSpeeds(d);
    return d->ErrInd;
}

// Changes the parameters in place: two durations are capped, actuator rates are raised to a floor,
// and shift speeds and tolerances are overwritten. A second call would leave the same values but
// print the report again.
void QORDrv_RaceSetup(tQORDrv *d)
{
    tQORDrvParam &P = d->Prm;
    QORDrv_ThrowEx(100, "race setup: ");
    for (const char *s : {"=========== ",
                          "(choose 'Driving with max. speed' = 2 (DWMS2) for using the original "
                          "values) ",
                          " ", "Correction of inputs: ",
                          "  Upshift r.p.m at constant-speed     [1/min] = 99999 ",
                          "  Downshifting r.p.m for acceleration [1/min] = 0 ",
                          "  Tolerated course deviation              [m] = 0 ",
                          "  Tolerated speed deviation               [m] = 0 "})
        QORDrv_ThrowEx(10, "%s", s);
    const char *tooBig = "Too big value, will be reduced, smaller value you can set without DWMS2: ";
    // An upper bound only: 0.1 s becomes 0.025 s, while 0.02 s stays and prints nothing.
    if (P.Long.dtAccBrake > 0.025) {
        QORDrv_ThrowEx(10, " ");
        QORDrv_ThrowEx(10, "%s", tooBig);
        QORDrv_ThrowEx(10, "  Duration of changing accel.-brake  [s] = 0.025 ");
        P.Long.dtAccBrake = 0.025;
    }
    if (P.DecShift.tSwitchGear > 0.1) {
        QORDrv_ThrowEx(10, " ");
        QORDrv_ThrowEx(10, "%s", tooBig);
        QORDrv_ThrowEx(10, "  Time for shifting                  [s] = 0.1 ");
        P.DecShift.tSwitchGear = 0.1;
    }
    // In the degrees of the printout below, the two floors are 1500 deg/s and 10000 deg/s². A
    // faster steering input is kept.
    P.Lat.StWhlAngleVelMax = std::max(P.Lat.StWhlAngleVelMax, 26.179938);
    P.Lat.StWhlAngleAccMax = std::max(P.Lat.StWhlAngleAccMax, 174.53292);
    // Going through the addresses raises the four pedal rates in the parameters themselves, each
    // to at least 100 per second.
    for (double *v : {&P.Long.ThrottleVelPush, &P.Long.ThrottleVelRelease, &P.Long.BrakeVelPush,
                      &P.Long.BrakeVelRelease})
        *v = std::max(*v, 100.0);
    P.Long.ActuatorAccMax = std::max(P.Long.ActuatorAccMax, 10000.0);
    QORDrv_ThrowEx(10, " ");
    QORDrv_ThrowEx(10, "Correction of knowledge (Misc): ");
    // Printed after the floors are applied, so the log shows the values in effect and not those
    // the host gave.
    QORDrv_ThrowEx(10, "  Knowl.LatDyn.StWhlAngleVelMax  [deg/s] = %f ",
                   P.Lat.StWhlAngleVelMax * num::Rad2DegShort);
    QORDrv_ThrowEx(10, "  Knowl.LatDyn.StWhlAngleAccMax [deg/ss] = %f ",
                   P.Lat.StWhlAngleAccMax * num::Rad2DegShort);
    QORDrv_ThrowEx(10, "  Knowl.LongDyn.tActionMin           [s] = 0 ");
    QORDrv_ThrowEx(10, "  Knowl.LongDyn.ThrottleVelMax     [1/s] = %f ", P.Long.ThrottleVelPush);
    QORDrv_ThrowEx(10, "  Knowl.LongDyn.ThrottleVelMin     [1/s] = %f ", P.Long.ThrottleVelRelease);
    QORDrv_ThrowEx(10, "  Knowl.LongDyn.BrakeVelMax        [1/s] = %f ", P.Long.BrakeVelPush);
    QORDrv_ThrowEx(10, "  Knowl.LongDyn.BrakeVelMin        [1/s] = %f ", P.Long.BrakeVelRelease);
    QORDrv_ThrowEx(10, "  Knowl.LongDyn.ActuatorAccMax    [1/ss] = %f ", P.Long.ActuatorAccMax);
    for (const char *s : {" ", "Recommended inputs: ",
                          "  Corner cutting coefficient               > 0.9 ",
                          "  G-G - Diagram: Exponent for acceleration = 2.0 ",
                          "  G-G - Diagram: Exponent for braking      ~ 1.75 ",
                          "Function: QORDrv_LongDynInit\n"})
        QORDrv_ThrowEx(10, "%s", s);
    // Recorded at level 100, below a warning, since replacing the inputs is the intended behaviour
    // here.
    qorDrv_SetErr(d, 100);
    // Fills gears 1 to 32 whatever the real gear count, so nFGears needs no range check.
    // Upshifting at 99999 rpm and downshifting at 0 put both thresholds outside the speeds an
    // engine runs at.
    for (int i = 1; i <= 32; i++) {
        P.DecShift.nEngine.Shift.Up[i] = 99999 * num::Rpm2RadsShort;
        P.DecShift.nEngine.Shift.Down[i] = 0;
    }
    P.Lat.DevMax = 0;
    P.Long.DevMax = 0;
    P.Vel.dtMinAccelDecel = 0;
}

// ---- learning set-up and preview-time defaults ----

namespace {

// One correction of a learning input: reported and recorded as a warning.
void learnInput(tQORDrv *d, bool bad, const char *text, double shown)
{
    if (!bad) return;
    QORDrv_ThrowEx(200, text, shown);
    QORDrv_ThrowEx(10, "Function: QORDrv_Init");
    warn(d);
}

} // namespace

// Resets the learning state, opens the engine-speed limits if basic learning is on, and then
// either repairs the stored learning values or derives the test gears from the gear count.
void qorDrv_LearnSetUp(tQORDrv *d)
{
    tQORDrvParam &P = d->Prm;
    auto &KL = P.Knowl.Learn;
    auto &lim = P.DecShift.nEngine.Limits;
    auto &sh = P.DecShift.nEngine.Shift;
    auto &W = d->Learn;
    bool LC = P.Adapt.ControllerDyn, LV = P.Adapt.VehicleLimits, KN = P.Learn.Remember;
    int nG = std::clamp(P.nFGears, 0, 32);

    // the identification of the acceleration limits (learning and race adaption) has visited
    // no speed class yet
    W.ClassLo = 50;
    // The low end starts at 50 and the high end at 0, so the range is empty.
    W.ClassHi = W.Class = W.ClassPrev = 0;
    W.vSeen = W.tAero = W.tAeroKept = 0;
    W.tAeroReset = 0;
    W.AeroState = WorkIdle;
    W.AeroKept = {}; // no sample kept: a first step that is a repeat takes nothing back
    if (!LV && !LC) {
        d->LearnPhase = LPhaseNone;
    } else {
        if (LV) {
            // the power map starts empty on an engine-speed grid of 500 .. 50000 rpm
            W.CH_MinInd = 100;
            // Again an empty range: the lower index starts at 100, one past the last of the 100
            // grid points, and the upper at 0.
            W.CH_MaxInd = 0;
            W.PwrMapHint = W.PwrMapReorg = W.PwrMapState = WorkIdle;
            for (int j = 0; j < 100; j++) W.PwrMapN[j] = (j + 1) * 500 * num::Rpm2RadsShort;
            for (auto &gear : W.PwrMap)
                for (double &v : gear) v = 0;
            auto &E = P.Info.Engine;
            // Clears 33 entries because gears count from 1 to 32 and entry 0 exists as well.
            for (int g = 0; g < 33; g++) {
                W.nmax[g] = W.nmin[g] = 0;
                E.PwrMax.Pwr[g] = E.PwrMax.nEngine[g] = E.TrqMax.Trq[g] = E.TrqMax.nEngine[g] = 0;
            }
        }
        d->LearnPhase = LPhaseIdle;
        W.Gear = 1;
        // The gains start neutral, and their TP states are initialised with the same 1 so that
        // both agree from the first step.
        W.SteerBackGain = W.GasGain = W.BrakeGain = 1;
        for (tQORDrvTP *f : {&W.SteerBackGainTP, &W.GasGainTP, &W.BrakeGainTP}) QORDrv_TPInit(f, 1);
        QORDrv_ThrowEx(100, "Basic learning setup: ");
        for (const char *s : {"===================== ", "Correction of inputs: ",
                              "  Minimal engine speed:              100 1/min",
                              "  Maximal engine speed:              999999 1/min",
                              "  Upshift rpm at constant speed:     999999 1/min",
                              "  Downshifting rpm for acceleration: 0 1/min"})
            QORDrv_ThrowEx(10, "%s", s);
        // The host's limits and shift speeds are overwritten for the gears in use, so they do not
        // restrict the engine speeds during learning.
        for (int i = 1; i <= nG; i++) {
            lim.Min[i] = 100 * num::Rpm2RadsShort;
            lim.Max[i] = sh.Up[i] = 999999 * num::Rpm2RadsShort;
            sh.Down[i] = 0;
        }
        P.Course.LapDriving = 0;
        // the learning fills the maximum-acceleration table row by row from its first
        P.Acc.VelDepend.n = std::max(1, P.Acc.VelDepend.n);
        W.Hybrid = P.PTKind > 1;
    }

    // engine-speed grid of the learning phases between the learnt idle and maximum speeds
    double lo = KL.nEngineIdle, hi = P.Knowl.Long.nEngineMax;
    // Seven inner points at eighths of the span, without the two ends: 800 and 7200 rpm give 1600,
    // 2400 and so on up to 6400.
    for (int k = 1; k <= 7; k++) W.nGrid[k - 1] = lo + (hi - lo) * k / 8;
    W.tPhaseStart = d->t;

    // Controller dynamics alone relies on stored values, so each implausible one is replaced and
    // reported. Threshold and replacement can differ: an axAccG2 of 0.5 becomes 2.5, but 1.5 is
    // kept.
    if (KN && LC && !LV) {
        learnInput(d, KL.axAccG2 < 1, "Basic learning setup: Learn.axAccG2 = %g m/ss -> too "
                                      "small, will be set to 2.5 m/ss", KL.axAccG2);
        if (KL.axAccG2 < 1) KL.axAccG2 = 2.5;
        // Speeds are stored in m/s and compared with km/h limits divided by the conversion factor;
        // 20 km/h is about 5.56 m/s.
        learnInput(d, KL.vG2nEng025 < 20 / num::Ms2Kmh, "Basic learning setup: Learn.vG2nEng025 = %g "
                   "km/h -> too small, will be set to 20 km/h", KL.vG2nEng025 * num::Ms2Kmh);
        if (KL.vG2nEng025 < 20 / num::Ms2Kmh) KL.vG2nEng025 = 20 / num::Ms2Kmh;
        learnInput(d, KL.vG2nEng075 < 40 / num::Ms2Kmh, "Basic learning setup: Learn.vG2nEng075 = %g "
                   "km/h -> too small, will be set to 40 km/h", KL.vG2nEng075 * num::Ms2Kmh);
        if (KL.vG2nEng075 < 40 / num::Ms2Kmh) KL.vG2nEng075 = 40 / num::Ms2Kmh;
        learnInput(d, KL.nEngineIdle < 200 * num::Rpm2RadsShort, "Basic learning setup: Learn.nIdle = %g rpm "
                   "-> too small, will be set to 500 rpm", KL.nEngineIdle * num::Rads2RpmShort);
        if (KL.nEngineIdle < 200 * num::Rpm2RadsShort) KL.nEngineIdle = 500 * num::Rpm2RadsShort;
        if (KL.G2GearNo < 1) {
            QORDrv_ThrowEx(200, "Basic learning setup: Learn.G2GearNo = %d -> not set, will be "
                                "set to 2", KL.G2GearNo);
            QORDrv_ThrowEx(10, "Function: QORDrv_Init");
            warn(d);
            KL.G2GearNo = 2;
        }
        // Must follow the repair of G2GearNo, which the replacement builds on: with G2GearNo at 4
        // and G3GearNo at 0, gear 5 is set.
        if (KL.G3GearNo < 2) {
            QORDrv_ThrowEx(200, "Basic learning setup: Learn.G3GearNo = %d -> not set, will be "
                                "set to G2GearNo+1 = %d", KL.G3GearNo, KL.G2GearNo + 1);
            QORDrv_ThrowEx(10, "Function: QORDrv_Init");
            warn(d);
            KL.G3GearNo = KL.G2GearNo + 1;
        }
        // Copied after the repair, so the shift logic's idle speed is the plausible one and
        // replaces the host's input.
        P.DecShift.nEngineIdle = KL.nEngineIdle;
    } else if (!KN || LV) {
        // Integer division rounds down: 6 gears give 2 and 3, 8 gears give 3 and 4, 10 gears give
        // 4 and 6. With knowledge and no basic learning neither branch runs and the stored gears
        // stay.
        KL.G2GearNo = nG < 7 ? 2 : 2 * nG / 5;
        KL.G3GearNo = nG < 7 ? 3 : 3 * nG / 5;
    }
}

// Sets the default preview times, and also writes them into the knowledge when there is none or
// when the vehicle limits are to be learnt. Motorcycles get fixed lateral values, independent of
// mass.
void qorDrv_PreviewDefaults(tQORDrv *d)
{
    tQORDrvParam &P = d->Prm;
    auto &D = d->PreviewDflt;
    bool mc = P.Knowl.Vhcl.Class == VhclMCycle;
    double m = P.Knowl.Vhcl.Mass;
    if (P.Learn.Remember && !P.Adapt.VehicleLimits) {
        // learning on stored knowledge: the lateral preview from 1.2 s by mass
        D.tPreview = mc ? 1.0 : QORDrv_Init_tPreview(m, 1.2);
        D.tYawPro = mc ? -0.1 : 0.02;
        D.tPreDyn = mc ? 0.1 : 0.04;
        // Leaving here keeps the stored knowledge untouched; only the defaults have been set.
        return;
    }
    // nothing known of the vehicle: a heavier one is looked further ahead of
    D.tPreview = mc ? 1.0 : QORDrv_Init_tPreview(m, 0.65);
    D.tYawPro = mc ? -0.1 : 0.05;
    D.tPreDyn = mc ? 0.1 : 0.09;
    auto &KL = P.Knowl.Lat;
    // The knowledge takes the same lateral values as the defaults. This also overwrites remembered
    // ones when the vehicle limits are being learnt.
    KL.tPreview = D.tPreview;
    KL.tYawPro = D.tYawPro;
    KL.tPreDyn = D.tPreDyn;
    P.Knowl.Long.tPreviewAcc = QORDrv_Init_tPreview(m, 0.9);
    // Derived from the line before, so the order matters. A preview of 1.0 s for accelerating
    // would give 0.75 s for braking, and unlike the lateral preview both depend on mass for
    // motorcycles too.
    P.Knowl.Long.tPreviewBra = 0.75 * P.Knowl.Long.tPreviewAcc;
}
