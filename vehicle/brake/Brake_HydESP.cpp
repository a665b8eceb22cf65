// Hydraulic system kind "HydESP": pedal, brake booster and tandem master cylinder feeding two
// circuits of two wheels each through pilot valves; a return pump per circuit moves fluid from
// the supply line into the main line; per wheel an inlet and an outlet valve into the circuit's
// low-pressure accumulator. The control unit commands valves, pump and booster through
// tHydBrakeSys_IF. One explicit step per cycle; Calc allocates nothing. New reads the
// parameters and runs the step to steady state for the static pedal characteristics.
#include "vehicle/brake/Brake_HydESP.h"
#include "vehicle/brake/Brake_HydSys.h"

#include "core/dict/DataDict.h"
#include "core/expr/DVA.h"
#include "core/num/LM.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "vehicle/brake/Brake.h"
#include "vehicle/brake/Brake_Internal.h"
#include "vehicle/brake/Brake_HydComp.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char *const SysKey = "Brake.System";
const char *const KindName = "HydESP";
const char *const MsgPrefix = "Brake.System HydESP";
// The index order of all wheel arrays here: 0 FL, 1 FR, 2 RL, 3 RR. The circuit table, the
// parameter tables and the valve command numbers rely on it.
const char *const WheelName[4] = {"FL", "FR", "RL", "RR"};

// The electric booster's state is one per process: it outlives instances (the control unit's
// booster command may span test runs) and is not reset by New or Delete.
double TargetPresForce;       // target-pressure mode [N]
double PresGradForce;         // pressure-gradient mode [N]
double DelayTimer = 1000;     // target-pressure delay; 1000 = idle
// Equality with this value means idle, so a configured delay has to differ from it. It must also
// stay equal to the initial value of DelayTimer, or the first request would count down from there
// instead of loading Delay.
const double DelayIdle = 1000;

// Filled by Brake_HydESP_SetBoosterFct and copied into an instance by readBooster in mode
// "external". A later change therefore reaches only instances created afterwards.
struct {
    tHydESPBoosterFct Fct;
    void *Data;
} UserBooster;

// Mechanical characteristic: input force => output force.
double boosterMech(const tHydESPBooster *b, double a)
{
    if (a < b->FRunOutOpt)
        return b->AmplifyOpt * a;
    if (a < b->FRunOut)
        return (a - b->FRunOutOpt) * b->Amplify + b->OutRunOutOpt;
    return (a - b->FRunOut) + b->OutRunOut;
}

// First-order lag of the electric force towards signal times Sign2Frc plus preload, with a dead
// time before the first rise. The state is process-wide, so two instances stepped in turn would
// drive the same force. With Rate63 at 0, as in the modes without electric support, the signal
// changes nothing.
double Booster_TargetPressure(void *data, tHydBrakeSys_IF *sys, double a, double dt)
{
    const auto *b = (const tHydESPBooster *)data;
    const double e = boosterMech(b, a);
    const double s = sys->BooSignal;
    double &F = TargetPresForce;
    // The dead time applies only when starting from exactly zero force. The first call loads the
    // timer, later calls count it down, and the call that finds it used up re-arms the idle mark
    // and takes the first force step. A signal that returns while the old force is still decaying
    // skips the delay.
    if (s > 0 && F == 0) {
        if (DelayTimer == DelayIdle) {
            DelayTimer = b->Delay;
        } else if (DelayTimer > 0) {
            DelayTimer -= dt;
        } else {
            DelayTimer = DelayIdle;
            F += dt * b->Rate63 * (s * b->Sign2Frc + b->PreloadFrc - F);
        }
    } else if (s > 0) {
        F += dt * b->Rate63 * (s * b->Sign2Frc + b->PreloadFrc - F);
    } else if (F > 0) {
        // Release uses the same rate as build-up, but without dead time: with Rate63 = 10 and a 1
        // ms step, the force loses 1 % per step.
        F -= dt * b->Rate63 * F;
    }
    sys->Rel_SW = a > b->relF ? 1 : 0;
    // The larger force wins; the two are not added. The driver can thus always press beyond the
    // electric request, and pedal force below it changes nothing.
    return std::max(F, e);
}

// Integrates a force rate looked up from the signal: a map value of 2000 adds 2 N per 1 ms step, a
// map value of 0 holds the force. There is no decay of its own, so releasing needs a signal that
// maps to a negative rate.
double Booster_PressureGradient(void *data, tHydBrakeSys_IF *sys, double a, double dt)
{
    const auto *b = (const tHydESPBooster *)data;
    const double e = boosterMech(b, a);
    double &G = PresGradForce;
    G += LMEval(b->GradMap, sys->BooSignal) * dt;
    // The limit keeps the integrator from winding up: after a long request beyond FMax, a negative
    // rate takes effect at once.
    G = std::clamp(G, 0.0, b->FMax);
    sys->Rel_SW = G < e ? 1 : 0;
    return std::max(G, e);
}

// Builds the 2 x 2 pump map from two numbers: zero flow at control 0, and at control 1 a flow
// falling linearly with the pressure difference. The values run over dp first, then over control.
// With qMax 5e-6 and cLoss 1e-8 the corners at control 1 are 5e-6 at 0 bar and 3e-6 at 200 bar.
tLinMap2D *GeneratePumpMap(float qMax, float cLoss)
{
    const double dp[2] = {0, 200};
    const double ctrl[2] = {0, 1};
    const float z[4] = {0, 0, qMax, (float)((double)qMax - 200.0 * (double)cLoss)};
    return LM2DInit2(dp, 2, ctrl, 2, z, LM_FORM_AEQUI, LM_FORM_AEQUI);
}

// Moves the filtered step volume a third of the way to the new one, which calms the explicit step:
// a jump from 0 to 3 gives 0.999, then about 1.665. The volume balance in Calc uses dVFilt, not
// dV, so the reported flow q matches the fluid really moved. r is 1/dt, or 0 when dt is 0.
void filterFlow(tHydSolValve *v, double r)
{
    v->dVFilt += 0.333 * (v->dV - v->dVFilt);
    v->q = v->dVFilt * r;
}

// Volume to pressure in three pieces: a very stiff rise up to pMin, the working range, and a very
// stiff stop above vMax, where 1 cm^3 (1e-6 m^3) too much adds 100 bar. The pieces join without a
// jump because readPump sets V0 to 1e-8 * pMin and derives Slope from the two end points.
double accuPressure(const tHydESPAccu *L)
{
    if (L->v <= L->V0)
        return L->v * 1e8;
    if (L->v <= L->vMax)
        return (L->v - L->V0) * L->Slope + L->pMin;
    return (L->v - L->vMax) * 1e8 + L->pMax;
}

// Booster characteristic and its run-out points.
void ReadBoosterRatioAndFout(tInfo *inf, tHydESP *esp)
{
    tHydESPBooster *b = &esp->Booster;
    b->Amplify = iGetDbl(inf, "PedalBooster.Amplify");
    if (b->Amplify <= 0) {
        iFileWarn(inf, "PedalBooster.Amplify <= 0. Must be positive");
        b->Amplify = 1;
    }
    b->AmplifyOpt = iGetDblOpt(inf, "PedalBooster.AmplifyOpt", b->Amplify);
    if (b->AmplifyOpt <= 0) {
        iFileWarn(inf, "PedalBooster.AmplifyOpt < 0. Must be positive, Optional Booster "
                       "Parameters will be ignored");
        b->AmplifyOpt = b->Amplify;
    }
    const double runOut = iGetDbl(inf, "PedalBooster.RunOut");
    double runOutOpt = iGetDblOpt(inf, "PedalBooster.RunOutOpt", runOut);
    const double A = esp->MCArea, P0 = esp->MCPreloadAtBore;
    // An absent RunOutOpt takes the value of RunOut itself, so exact equality is the test for a
    // single-slope characteristic.
    bool single = runOutOpt == runOut;
    if (!single && !(runOutOpt > 0 && runOutOpt < runOut)) {
        iFileWarn(inf, "PedalBooster.RunOutOpt must be positive and lower then "
                       "PedalBooster.RunOut, Optional Booster Parameters will be ignored");
        single = true;
    }
    if (single) {
        b->AmplifyOpt = b->Amplify;
        // Output force at run-out is pressure times area plus the preload at the bore, divided by
        // the ratio to get the input. For 100 bar, 5e-4 m^2, no preload and ratio 5: 5000 N out,
        // 1000 N in. Both run-out points coincide, so the middle piece of boosterMech is never
        // entered.
        b->FRunOut = b->FRunOutOpt = (runOut * A * 1e5 + P0) / b->Amplify;
        b->OutRunOut = b->OutRunOutOpt = b->Amplify * b->FRunOut;
    } else {
        // Two slopes, the second starting where the first ends. With ratios 4 and 5, run-outs 20
        // and 100 bar, 5e-4 m^2 and no preload: the first point is 250 N in, 1000 N out; d is 4000
        // N, so the second is 1050 N in, 5000 N out. The preload enters once, through the first
        // point.
        b->FRunOutOpt = (runOutOpt * A * 1e5 + P0) / b->AmplifyOpt;
        const double d = (runOut - runOutOpt) * A * 1e5;
        b->FRunOut = d / b->Amplify + b->FRunOutOpt;
        b->OutRunOutOpt = b->AmplifyOpt * b->FRunOutOpt;
        b->OutRunOut = d + b->OutRunOutOpt;
    }
}

// Older files give a valve's transfer as two columns (command, opening): widen them to the
// three-column form over the pressure difference (0 and 1000 bar, the same openings).
int upgradeTransferTables(tInfo *inf)
{
    static const char *const names[] = {
        "BrakeCyl.Inlet.FL.SolV",  "BrakeCyl.Inlet.FR.SolV",  "BrakeCyl.Inlet.RL.SolV",
        "BrakeCyl.Inlet.RR.SolV",  "BrakeCyl.Outlet.FL.SolV", "BrakeCyl.Outlet.FR.SolV",
        "BrakeCyl.Outlet.RL.SolV", "BrakeCyl.Outlet.RR.SolV", "Suction.SolV",
        "Pilot.SolV"};
    char key[160], dataKey[160];
    for (const char *name : names) {
        if (snprintf(key, sizeof key, "%s.Transfer.Data.Kind", name) > 127) {
            LogErrF(EC_Init, "Key '%s' is too long", name);
            return -1;
        }
        const char *kind = iGetStrOpt(inf, key, "");
        if (kind[0] != '\0' && strcmp(kind, "Standard") != 0)
            continue; // already in three columns
        snprintf(dataKey, sizeof dataKey, "%s.Transfer.Data", name);
        int n = 0;
        double *t = InfoGetTable(inf, dataKey, -2, &n);
        if (t == nullptr) {
            // Without a kind a table that is not of two columns is taken as the new form.
            if (kind[0] == '\0')
                continue;
            iValueError(inf, dataKey, "Brake: Missing key");
            return -1;
        }
        std::vector<std::string> lines;
        char buf[128];
        // The rows are written once per pressure difference, so n rows become 2n. A row 0.5 0.3
        // turns into "0.000000 0.500000 0.300000" and "1000.000000 0.500000 0.300000", an opening
        // that does not depend on pressure.
        for (double dp : {0.0, 1000.0})
            for (int r = 0; r < n; r++) {
                snprintf(buf, sizeof buf, "%f %f %f", dp, t[2 * r], t[2 * r + 1]);
                lines.emplace_back(buf);
            }
        free(t);
        // The pointers are taken only after the last line is stored: a growing vector moves its
        // strings and would leave earlier c_str() pointers dangling. The list ends with a null
        // pointer.
        std::vector<const char *> txt;
        for (const std::string &l : lines)
            txt.push_back(l.c_str());
        txt.push_back(nullptr);
        if (InfoSetTxt(inf, dataKey, txt.data()) != 0) {
            iFileError(inf, "Brake: Bad Transfer Data (2), key '%s'", dataKey);
            return -1;
        }
    }
    return 0;
}

// Pedal, master cylinder, park brake, circuits; 0 or -1.
int readBasics(tInfo *inf, tHydESP *esp, int nWheels)
{
    double park[12];
    int rows = 0;
    if (iGetTableOpt(inf, "Park.Torque_max", park, 12, 1, &rows) >= 0) {
        // Rows that are not given keep the values New has put in: 0 for the front wheels and 1000
        // for the rear.
        for (int i = 0; i < rows && i < 4; i++)
            esp->ParkTrqMax[i] = park[i];
        if (brake_ParkTorquesChecked(inf, "Park.Torque_max", park, rows, SysKey, KindName) < 0) return -1;
    }
    if (rows > nWheels) {
        iValueError(inf, "Park.Torque_max", "Too many points for table");
        return -1;
    }
    if (rows < nWheels)
        iValueWarn(inf, "Park.Torque_max",
                   "%s '%s' missing key, using default values for park brake. Please edit your "
                   "brake parameter file!",
                   SysKey, KindName);

    // "X" needs no assignment because New has already entered the diagonal split. "II" puts the
    // front axle into circuit 0 and the rear axle into circuit 1.
    const char *cc = iGetStrOpt(inf, "CircuitConfig", "X");
    if (strcmp(cc, "II") == 0) {
        esp->Circuit[0][0] = 0, esp->Circuit[0][1] = 1;
        esp->Circuit[1][0] = 2, esp->Circuit[1][1] = 3;
    } else if (strcmp(cc, "X") != 0) {
        iValueError(inf, "CircuitConfig", "%s: Bad kind of brake circuit configuration", SysKey);
        return -1;
    }

    // Given in cm^2, kept in m^2. A value that is not positive is reported and replaced, so that
    // the reciprocal below and the booster forces stay finite for the rest of the reading.
    esp->MCArea = iGetDbl(inf, "MasterCyl.Area") * 1e-4;
    if (esp->MCArea <= 0) {
        iValueError(inf, "MasterCyl.Area", "%s: Master cylinder piston area <= 0", SysKey);
        esp->MCArea = 0.0005;
    }
    esp->MCInvArea = 1 / esp->MCArea;
    esp->PosCompBore = iGetDbl(inf, "MasterCyl.PosCompBore") * 0.001;
    esp->MCSpring = iGetDbl(inf, "MasterCyl.Spring");
    esp->MCPreload = iGetDbl(inf, "MasterCyl.Preload");
    // Force needed to bring the piston to the compensating bore: the preload plus the spring
    // compressed by that travel (PosCompBore is in m by now). The booster run-out points are
    // shifted by it.
    esp->MCPreloadAtBore =
        esp->PosCompBore > 0 ? esp->MCPreload + esp->PosCompBore * esp->MCSpring : esp->MCPreload;
    // The value under the "Brake." key serves as default for the key without it, and 300 applies
    // when neither is present. Negative values are raised to 0.
    const double p2f = iGetDblOpt(inf, "Brake.Pedal2PedalFrc", 300);
    esp->Pedal2PedalFrc = std::max(0.0, iGetDblOpt(inf, "Pedal2PedalFrc", p2f));
    esp->PedalRatio = iGetDbl(inf, "Pedal.Ratio");
    return 0;
}

// Selects the booster function and the data pointer Calc hands to it. The defaults come first, so
// each early return leaves a booster that passes the pedal force on. Mode "Mechanical" keeps
// Booster_TargetPressure but leaves Rate63 at 0, so only the mechanical characteristic acts.
int readBooster(tInfo *inf, tHydESP *esp)
{
    tHydESPBooster *b = &esp->Booster;
    *b = tHydESPBooster{};
    b->Amplify = b->AmplifyOpt = 1;
    esp->BoosterFct = Booster_TargetPressure;
    esp->BoosterData = b;
    const char *mode = iGetStrOpt(inf, "PedalBooster.Mode", "");
    if (mode[0] == '\0' || strcmp(mode, "none") == 0)
        return 0;
    if (strcmp(mode, "Mechanical") == 0) {
        ReadBoosterRatioAndFout(inf, esp);
    } else if (strcmp(mode, "TargetPressure") == 0) {
        ReadBoosterRatioAndFout(inf, esp);
        b->Delay = iGetDbl(inf, "PedalBooster.Delay");
        // Pressure per signal unit becomes force on the piston. With 100 bar per unit, 5e-4 m^2
        // and a signal of 0.5 the force is 2500 N; PreloadFrc is added on top because Calc
        // subtracts the preload again before it computes the pressure.
        b->Sign2Frc = iGetDbl(inf, "PedalBooster.Sign2Press") * esp->MCArea * 1e5;
        b->PreloadFrc = esp->MCPreload;
        b->relF = iGetDbl(inf, "PedalBooster.relF");
        const double t63 = iGetDbl(inf, "PedalBooster.63Prcnt");
        if (t63 <= 0) {
            iFileWarn(inf, "PedalBooster.63Prcnt must be > 0");
            b->Rate63 = 0.1;
        } else {
            // Inverse time constant: after this time the force has covered about 63 % of the way
            // to its target. 0.1 s gives a rate of 10, which is 1 % of the remaining gap per 1 ms
            // step.
            b->Rate63 = 1 / t63;
        }
    } else if (strcmp(mode, "PressureGradient") == 0) {
        esp->BoosterFct = Booster_PressureGradient;
        ReadBoosterRatioAndFout(inf, esp);
        // The limit is a force that includes the preload, matching what Calc takes off again.
        b->FMax = iGetDbl(inf, "PedalBooster.pMax") * esp->MCArea * 1e5 + esp->MCPreload;
        int n = 0;
        double *t = InfoGetTable(inf, "PedalBooster.pGrad.Data", -2, &n);
        if (t != nullptr) {
            std::vector<float> x(n), y(n);
            for (int r = 0; r < n; r++)
                x[r] = (float)t[2 * r], y[r] = (float)t[2 * r + 1];
            free(t);
            b->GradMap = LMInit(x.data(), y.data(), n, LM_FORM_BREAKPOINTS);
        }
        if (b->GradMap == nullptr) {
            // Without a gradient the booster force would never move; refuse it.
            iFileError(inf, "%s: Can't create mapping, key '%s'", MsgPrefix,
                       "PedalBooster.pGrad.Data");
            return -1;
        }
    } else if (strcmp(mode, "external") == 0) {
        if (UserBooster.Fct == nullptr) {
            LogErrF(EC_Init, "Brake: No external booster model available");
            return 0;
        }
        // Only the pointers are taken over. The registered data stays with whoever registered it
        // and must outlive this instance; Delete does not free it.
        esp->BoosterFct = UserBooster.Fct;
        esp->BoosterData = UserBooster.Data;
    } else {
        iValueError(inf, "PedalBooster.Mode", "Brake: Bad booster model selected; using standard model");
    }
    return 0;
}

// Pump flow map, motor time constants, suction limits and the low-pressure accumulators. The map
// comes either from qMax and a loss coefficient or, when qMax is absent or not positive, from a
// table. Flows and volumes are scaled by 1e-6 to m^3.
int readPump(tInfo *inf, tHydESP *esp)
{
    const double qMax = iGetDblOpt(inf, "Pump.qMax", -1) * 1e-6;
    if (qMax > 0) {
        const double cLoss = iGetDbl(inf, "Pump.cLoss") * 1e-6;
        esp->PumpMap = GeneratePumpMap((float)qMax, (float)cLoss);
        esp->qMax = qMax;
    } else {
        esp->PumpMap = Read3DArray(inf, "Pump.Flow.Data", 1, 1, 1e-6, MsgPrefix);
        esp->qMax = LM2DEval(esp->PumpMap, 0, 1e9);
    }
    if (esp->PumpMap == nullptr)
        return -1;
    const double full = iGetDbl(inf, "Pump.Full");
    if (full <= 0) {
        iFileError(inf, "Brake: Pump.Full must be greater than zero");
        esp->InvFull = 1000000;
    } else {
        // Calc uses the run-up and run-down times as factors, once per step, so their reciprocals
        // are stored.
        esp->InvFull = 1 / full;
    }
    const double zero = iGetDbl(inf, "Pump.Zero");
    if (zero <= 0) {
        iFileError(inf, "Brake: Pump.Zero must be greater than zero");
        esp->InvZero = 1000000;
    } else {
        esp->InvZero = 1 / zero;
    }
    esp->pEdge = iGetDbl(inf, "Pump.pEdge");
    esp->p63 = iGetDbl(inf, "Pump.p63Prcnt");
    // Calc divides by p63 - pEdge in its suction term. With p63 not above pEdge the exponent would
    // change sign or divide by zero.
    if (esp->pEdge >= esp->p63)
        iFileError(inf, "Brake: Pump.p63Prcnt must be superior to Pump.pEdge");
    esp->GenVmax = iGetDblOpt(inf, "Pump.GenVmax", 8);
    esp->nPump = 0;

    tHydESPAccu &L = esp->LPA[0];
    L.vMax = iGetDbl(inf, "LowPresAcc.vMax") * 1e-6;
    L.pMin = iGetDbl(inf, "LowPresAcc.pMin");
    L.pMax = iGetDbl(inf, "LowPresAcc.pMax");
    if (L.pMin >= L.pMax) {
        iFileError(inf, "Brake: LowPresAcc.pMin must be lower than LowPresAcc.pMax");
        L.pMin = 2;
        L.pMax = 5;
    }
    // The inverse of the stiff 1e8 slope in accuPressure, so that V0 yields exactly pMin: with
    // pMin 2 bar, V0 is 2e-8 m^3. Changing one of the two factors alone would put a jump into the
    // curve.
    L.V0 = 1e-8 * L.pMin;
    L.Slope = (L.pMax - L.pMin) / (L.vMax - L.V0);
    // Copied last, when the derived values are complete. Both circuits get the same accumulator
    // and start it empty.
    esp->LPA[1] = L;
    return 0;
}

int readComponents(tInfo *inf, tHydESP *esp)
{
    if (Get_BrakeCylParameters(inf, esp->Cyl, esp->CylPar) != 0)
        return -1;
    const char *fs = "BrakeCyl.Front.Symmetric", *rs = "BrakeCyl.Rear.Symmetric";
    // Left wheels come before right ones, and the right ones name the key that declares the axle
    // symmetric. Att and SuppL name no such key: Delete frees the map of each of their entries, so
    // the two circuits must not share one. The empty entry ends the list, as it does in the lists
    // below.
    const tHydPresCharEntry chars[] = {
        {&esp->CylPar[0].Ratio, "BrakeCyl.FL", 1, nullptr},
        {&esp->CylPar[1].Ratio, "BrakeCyl.FR", 1, fs},
        {&esp->CylPar[2].Ratio, "BrakeCyl.RL", 1, nullptr},
        {&esp->CylPar[3].Ratio, "BrakeCyl.RR", 1, rs},
        {&esp->Cyl[0].VolPres, "BrakeCyl.FL", 0, nullptr},
        {&esp->Cyl[1].VolPres, "BrakeCyl.FR", 0, fs},
        {&esp->Cyl[2].VolPres, "BrakeCyl.RL", 0, nullptr},
        {&esp->Cyl[3].VolPres, "BrakeCyl.RR", 0, rs},
        {&esp->Att[0].VolPres, "Att", 0, nullptr},
        {&esp->Att[1].VolPres, "Att", 0, nullptr},
        {&esp->SuppL[0].VolPres, "SuppL", 0, nullptr},
        {&esp->SuppL[1].VolPres, "SuppL", 0, nullptr},
        {}};
    if (Get_PressureCharacteristics(inf, chars, MsgPrefix) != 0)
        return -1;
    if (readPump(inf, esp) != 0)
        return -1;

    const char *inF = "BrakeCyl.Inlet.FrontValves.Symmetric", *inR = "BrakeCyl.Inlet.RearValves.Symmetric";
    const char *outF = "BrakeCyl.Outlet.FrontValves.Symmetric", *outR = "BrakeCyl.Outlet.RearValves.Symmetric";
    // The flag is stored in the valve's state field before Get_SolValves receives the valves. On a
    // symmetric axle the right wheel's own key is not read.
    esp->In[0].state = iGetIntOpt(inf, "BrakeCyl.Inlet.FL.SolV.Switchable", 0) ? 1 : 0;
    esp->In[2].state = iGetIntOpt(inf, "BrakeCyl.Inlet.RL.SolV.Switchable", 0) ? 1 : 0;
    if (!iGetIntOpt(inf, inF, 0))
        esp->In[1].state = iGetIntOpt(inf, "BrakeCyl.Inlet.FR.SolV.Switchable", 0) ? 1 : 0;
    if (!iGetIntOpt(inf, inR, 0))
        esp->In[3].state = iGetIntOpt(inf, "BrakeCyl.Inlet.RR.SolV.Switchable", 0) ? 1 : 0;

    const tHydSolValveEntry sol[] = {
        {&esp->In[0], "BrakeCyl.Inlet.FL", nullptr, 1},   {&esp->In[1], "BrakeCyl.Inlet.FR", inF, 1},
        {&esp->In[2], "BrakeCyl.Inlet.RL", nullptr, 1},   {&esp->In[3], "BrakeCyl.Inlet.RR", inR, 1},
        {&esp->Out[0], "BrakeCyl.Outlet.FL", nullptr, 0}, {&esp->Out[1], "BrakeCyl.Outlet.FR", outF, 0},
        {&esp->Out[2], "BrakeCyl.Outlet.RL", nullptr, 0}, {&esp->Out[3], "BrakeCyl.Outlet.RR", outR, 0},
        {&esp->PV[0], "Pilot", nullptr, 1},               {&esp->PV[1], "Pilot", nullptr, 1},
        {&esp->SV[0], "Suction", nullptr, 0},             {&esp->SV[1], "Suction", nullptr, 0},
        {}};
    if (Get_SolValves(inf, sol, SysKey, KindName, MsgPrefix) != 0)
        return -1;
    const tHydPresLimValveEntry plim[] = {
        {&esp->PLim[0], "Pilot.PresLimV", nullptr, nullptr},
        {&esp->PLim[1], "Pilot.PresLimV", nullptr, nullptr},
        {}};
    if (Get_PresLimValves(inf, plim) != 0)
        return -1;
    const tHydCheckValveEntry chk[] = {
        {&esp->InletCheckV[0], "BrakeCyl.Inlet.FL.CheckV", nullptr, nullptr},
        {&esp->InletCheckV[1], "BrakeCyl.Inlet.FR.CheckV", inF, nullptr},
        {&esp->InletCheckV[2], "BrakeCyl.Inlet.RL.CheckV", nullptr, nullptr},
        {&esp->InletCheckV[3], "BrakeCyl.Inlet.RR.CheckV", inR, nullptr},
        {&esp->PilotCheckV[0], "Pilot.CheckV", nullptr, nullptr},
        {&esp->PilotCheckV[1], "Pilot.CheckV", nullptr, nullptr},
        {&esp->LPACheckV[0], "LowPresAcc.CheckV", nullptr, nullptr},
        {&esp->LPACheckV[1], "LowPresAcc.CheckV", nullptr, nullptr},
        {}};
    if (Get_CheckValves(inf, chk) != 0)
        return -1;
    return Get_TemperatureEffects(inf, &esp->Fluid);
}

// 100 pedal values, each held 2 s; then 2 s at rest, the state the run starts from.
int staticCharacteristics(tHydESP *esp, tHydBrakeCfgIF *cfg, int nWheels)
{
    enum { nPoint = 100, nStep = 2000 };
    const double dt = 0.001;
    std::vector<float> pedal(nPoint), pmc(nPoint), trq((size_t)nPoint * 4);
    // Zeroed input: no valve, pump or park brake commands, and the pressure comes from the pedal
    // rather than from a replayed value.
    tHydBrakeSys_IF sys{};
    sys.BooSignal = 1.0;
    for (int k = 0; k < nPoint; k++) {
        // Dividing by 99 makes the last point exactly full pedal. The points are equally spaced,
        // as the map form LM_FORM_AEQUI used below expects. The state carries over from one point
        // to the next.
        sys.Pedal = (double)k / (nPoint - 1);
        for (int s = 0; s < nStep; s++)
            Brake_HydESP_Calc(esp, &sys, dt);
        pedal[k] = (float)sys.Pedal;
        for (int w = 0; w < nWheels; w++)
            trq[(size_t)w * nPoint + k] = (float)sys.Trq_WB[w];
        pmc[k] = (float)sys.pMC;
    }
    for (int w = 0; w < nWheels; w++)
        if ((esp->Trq_stat[w] = LMInit(pedal.data(), &trq[(size_t)w * nPoint], nPoint, LM_FORM_AEQUI)) ==
            nullptr)
            return -1;
    if ((esp->Ped2pMC = LMInit(pedal.data(), pmc.data(), nPoint, LM_FORM_AEQUI)) == nullptr)
        return -1;
    // The configuration only borrows the maps; the instance owns them and Delete frees them. They
    // are handed over after all of them exist.
    for (int w = 0; w < nWheels; w++)
        cfg->Trq_stat[w] = esp->Trq_stat[w];
    cfg->Ped2pMC = esp->Ped2pMC;
    sys.Pedal = 0;
    for (int s = 0; s < nStep; s++)
        Brake_HydESP_Calc(esp, &sys, dt);
    return 0;
}

} // namespace

// Has to be called before New reads a parameter set with booster mode "external"; otherwise that
// mode is reported as not available.
void Brake_HydESP_SetBoosterFct(tHydESPBoosterFct fn, void *data)
{
    UserBooster.Fct = fn;
    UserBooster.Data = data;
}

// Puts both electric forces and the delay back to their process start values. A registered
// external booster stays registered.
void Brake_HydESP_ResetBooster(void)
{
    TargetPresForce = PresGradForce = 0;
    DelayTimer = DelayIdle;
}

// Builds an instance or returns null. Once the record is allocated, every failure goes through one
// exit that releases what was built so far.
tHydESP *Brake_HydESP_New(tInfo *inf, tHydBrakeCfgIF *cfg, const char *kindKey)
{
    // Several readers report an error, go on with a substitute value and still return 0. Comparing
    // the counters with these starting values turns such reports into a failure.
    const int nErr = GetInfoErrorCount(), nLogErr = Log_nError;
    int version = 0;
    if (SimCore_GetKindInfo(inf, ModelClass_HydBrakeSystem, kindKey, 5, 5, &version) == nullptr)
        return nullptr;
    if (cfg->nWheels > 4) {
        LogErrF(EC_Init, "%s '%s' supports only 2-Axle-Vehicle", SysKey, KindName);
        return nullptr;
    }
    if (cfg->BrakeKind != BrakeKind_Hyd) {
        LogErrF(EC_Init, "%s: Wrong Brake kind '%s', 'HydESP' can only be used with 'HydBrake'",
                SysKey, cfg->BrakeKindName ? cfg->BrakeKindName : "");
        return nullptr;
    }
    if (Brake_Vehicle.HasESP != nullptr)
        *Brake_Vehicle.HasESP = 1;
    // Zeroed memory is the initial state: empty volumes, no pressure, motor at rest. It also means
    // a partly read record reaches Delete with null pointers instead of garbage. No constructors
    // run, so tHydESP has to stay a plain type.
    auto *esp = (tHydESP *)calloc(1, sizeof(tHydESP));
    if (esp == nullptr)
        return nullptr;
    const int nWheels = std::max(0, cfg->nWheels);
    // "X": FR and RL in circuit 0, FL and RR in circuit 1.
    esp->Circuit[0][0] = 1, esp->Circuit[0][1] = 2;
    esp->Circuit[1][0] = 0, esp->Circuit[1][1] = 3;
    esp->ParkTrqMax[2] = esp->ParkTrqMax[3] = 1000;
    esp->BoosterFct = Booster_TargetPressure;
    esp->BoosterData = &esp->Booster;

    // The order matters: tables are widened before the valves are read, the piston area is known
    // before the booster, and the counters are checked before the static run so that it never
    // works on rejected parameters. They are checked again after it.
    if (upgradeTransferTables(inf) != 0 || readBasics(inf, esp, nWheels) != 0 ||
        readBooster(inf, esp) != 0 || readComponents(inf, esp) != 0 ||
        GetInfoErrorCount() != nErr || Log_nError != nLogErr ||
        staticCharacteristics(esp, cfg, nWheels) != 0 || GetInfoErrorCount() != nErr ||
        Log_nError != nLogErr) {
        Brake_HydESP_Delete(esp);
        // Delete has just freed the maps the configuration may already point to, so it must drop
        // those pointers.
        brake_HydSysForgetMaps(cfg);
        return nullptr;
    }
    return esp;
}

// Scales the pipe coefficients of all valves by reference viscosity over present viscosity: when
// the fluid is twice as viscous, the coefficients halve. Each is computed from its Ref value, so
// repeated changes do not pile up. Calc calls this when the ambient temperature differs from the
// stored one.
void Brake_HydESP_ChangeFluidTemp(tHydESP *esp, const tHydBrakeSys_IF *sys)
{
    tHydFluidTemp &f = esp->Fluid;
    if (f.Slope == 0 && f.Offset == 0)
        return;
    f.Temp = sys->T_env;
    const double s = f.KinViscRef / HydComp_KinVisc(&f, sys->T_env);
    for (int w = 0; w < 4; w++) {
        esp->In[w].PipeFlowCoeff = esp->In[w].PipeFlowCoeffRef * s;
        esp->Out[w].PipeFlowCoeff = esp->Out[w].PipeFlowCoeffRef * s;
        esp->InletCheckV[w].PipeFlowCoeff = esp->InletCheckV[w].PipeFlowCoeffRef * s;
    }
    for (int c = 0; c < 2; c++) {
        esp->PV[c].PipeFlowCoeff = esp->PV[c].PipeFlowCoeffRef * s;
        esp->SV[c].PipeFlowCoeff = esp->SV[c].PipeFlowCoeffRef * s;
        esp->PLim[c].PipeFlowCoeff = esp->PLim[c].PipeFlowCoeffRef * s;
        esp->PilotCheckV[c].PipeFlowCoeff = esp->PilotCheckV[c].PipeFlowCoeffRef * s;
        esp->LPACheckV[c].PipeFlowCoeff = esp->LPACheckV[c].PipeFlowCoeffRef * s;
    }
}

// One explicit step. Master cylinder pressure comes from the last step's volume; then, circuit by
// circuit, all flows are computed from the old pressures before volumes and pressures are updated.
// Both circuits see the same pMC, while the volume they draw adds up in vMC for the next step.
int Brake_HydESP_Calc(tHydESP *esp, tHydBrakeSys_IF *sys, double dt)
{
    // A step of zero length reports zero flows instead of dividing by zero.
    const double r = dt > 0 ? 1 / dt : 0;
    for (int w = 0; w < 4; w++)
        sys->Trq_PB[w] = esp->ParkTrqMax[w] * sys->Park;
    sys->PedFrc = esp->Pedal2PedalFrc * sys->Pedal;
    if (sys->T_env != esp->Fluid.Temp)
        Brake_HydESP_ChangeFluidTemp(esp, sys);

    // Master cylinder (the pedal through the booster, or a replayed pressure).
    if (sys->Use_pMCInput) {
        // The pedal is left out here, so only the booster's own force competes with the replayed
        // pressure. The higher of the two pressures is used, and Rel_SW, written by the booster
        // function, is overwritten to tell whether the replayed one won.
        const double F = esp->BoosterFct(esp->BoosterData, sys, 0, dt);
        esp->BoosterF = F;
        const double pb = (F - esp->MCPreload) * esp->MCInvArea * 1e-5;
        if (pb < 0) {
            esp->pMC = sys->pMC_in > 0 ? sys->pMC_in : 0;
            sys->Rel_SW = sys->pMC_in > 0 ? 1 : 0;
        } else if (pb >= sys->pMC_in) {
            esp->pMC = pb;
            sys->Rel_SW = 0;
        } else {
            esp->pMC = sys->pMC_in;
            sys->Rel_SW = 1;
        }
        if (esp->pMC > 0)
            esp->Travel = esp->PosCompBore - esp->vMC * esp->MCInvArea;
        else
            esp->vMC = esp->Travel = 0;
    } else {
        const double F = esp->BoosterFct(esp->BoosterData, sys, sys->PedFrc * esp->PedalRatio, dt);
        esp->BoosterF = F;
        // Net force on the piston after preload and spring; the spring part uses the travel of the
        // last step.
        const double h = F - esp->MCPreload - esp->MCSpring * esp->Travel;
        if (esp->Travel <= esp->PosCompBore) { // bore still open
            esp->pMC = 0;
            esp->vMC = 0;
            // While the bore is open no pressure builds up and the piston simply moves at 0.001
            // m/s per newton: 100 N net gives 0.1 mm in a 1 ms step. Clearing vMC here makes the
            // displaced volume count from the bore position.
            esp->Travel = std::max(0.0, esp->Travel + 0.001 * h * dt);
        } else {
            esp->pMC = h * esp->MCInvArea * 1e-5;
            if (esp->pMC > -1) {
                // vMC goes negative as fluid leaves the cylinder, so the minus sign makes the
                // piston advance: 1 cm^3 delivered from a 5 cm^2 bore adds 2 mm to PosCompBore.
                esp->Travel = esp->PosCompBore - esp->vMC * esp->MCInvArea;
            } else {
                // Pressure is held at -1 bar or above. Setting the travel to 0 sends the next step
                // into the open-bore branch, provided PosCompBore is not negative.
                esp->pMC = -1;
                esp->Travel = 0;
            }
        }
    }

    // Taken for both circuits before the loop: the motor load is their mean, and the first pass of
    // the loop already changes the pressures of circuit 0.
    for (int c = 0; c < 2; c++)
        esp->Pu_dp[c] = esp->Att[c].p - esp->SuppL[c].p;
    esp->Pump_dp = 0.5 * (esp->Pu_dp[0] + esp->Pu_dp[1]);

    for (int c = 0; c < 2; c++) {
        tHydESPAccu &L = esp->LPA[c];
        tHydVolume &att = esp->Att[c], &sup = esp->SuppL[c];
        tHydSolValve &pv = esp->PV[c], &sv = esp->SV[c];

        // Pilot valve with its check and pressure-limiting valves.
        const double d = esp->pMC - att.p;
        pv.dp = d;
        esp->PilotCheckV[c].dp = d;
        esp->PLim[c].dpRev = d;
        const double check = fCheckValve(&esp->PilotCheckV[c], dt);
        const double sol = fSolValve(&pv, sys->Valve[8 + c], dt);
        pv.dV = check + sol - fPLimValve(&esp->PLim[c], &pv, sys->Valve[8 + c], dt);
        NumericallyDamp_Flow(&pv.dV, d);
        filterFlow(&pv, r);

        sv.dp = esp->pMC - sup.p;
        sv.dV = fSolValve(&sv, sys->Valve[10 + c], dt);
        filterFlow(&sv, r);

        if (c == 0) { // the pump motor drives both circuits
            if (sys->PumpCtrl > 0) {
                // The motor approaches 1 with the run-up time and decays to 0 with the run-down
                // time. While it runs down, qPumpMap keeps the last commanded value, so the pump
                // coasts instead of stopping at once.
                esp->Motor += dt * esp->InvFull * (1 - esp->Motor);
                esp->qPumpMap = LM2DEval(esp->PumpMap, esp->Pump_dp, sys->PumpCtrl);
            } else {
                esp->Motor -= dt * esp->InvZero * esp->Motor;
            }
            // Motor state times the share of the maximum flow: 0.5 * 3e-6 / 5e-6 = 0.3, which at
            // GenVmax 8 gives a voltage of 2.4. Circuit 1 reuses this value, so circuit 0 has to
            // be handled first.
            esp->nPump = esp->qMax > 0 ? std::max(0.0, esp->Motor * esp->qPumpMap / esp->qMax) : 0;
            esp->GenV = esp->GenVmax * esp->nPump;
        }
        // A pump at rest delivers nothing whatever the exponential gives (0 times it, or NaN,
        // both clamp to 0): its C library call is saved while the motor stands.
        esp->PumpdV[c] = esp->nPump == 0
                             ? 0.0
                             : std::max(0.0, esp->nPump * esp->qMax *
                                                 (1 - std::exp((esp->pEdge - sup.p) /
                                                               (esp->p63 - esp->pEdge))) *
                                                 dt);
        esp->Pu_q[c] = esp->PumpdV[c] * r;
        // The entry is null until DeclQuants has run, hence also during the static run in New. A
        // flow overwritten from outside is converted back to a step volume, so that the balance
        // below moves the overwritten amount as well.
        if (esp->Pu_qEntry[c] != nullptr) {
            const double q = DVA_HandlePrivateWrite(esp->Pu_qEntry[c], esp->Pu_q[c]);
            if (q != esp->Pu_q[c]) {
                esp->Pu_q[c] = q;
                esp->PumpdV[c] = q * dt;
            }
        }

        tHydCheckValve &lc = esp->LPACheckV[c];
        lc.dp = L.p - sup.p;
        lc.dV = fCheckValve(&lc, dt);

        // Each wheel's records found once for its flows and its balance.
        const double pa = std::max(0.0, att.p), pL = L.p;
        tHydSolValve *in[2], *out[2];
        tHydBrakeCyl *cyl[2];
        for (int k = 0; k < 2; k++) {
            const int w = esp->Circuit[c][k];
            tHydSolValve &iv = *(in[k] = &esp->In[w]), &ov = *(out[k] = &esp->Out[w]);
            const double p = (cyl[k] = &esp->Cyl[w])->p;
            tHydCheckValve &ic = esp->InletCheckV[w];
            // The inlet and its check valve see opposite differences. The check valve lets the
            // cylinder drain into the main line even when the inlet is closed; its volume is
            // subtracted, so a negative iv.dV empties the cylinder. A main line below 0 bar counts
            // as 0 here.
            iv.dp = pa - p;
            ic.dp = p - pa;
            ic.dV = fCheckValve(&ic, dt);
            ic.q = ic.dV * r;
            iv.dV = fSolValve(&iv, sys->Valve[w], dt) - ic.dV;
            NumericallyDamp_Flow(&iv.dV, iv.dp);
            filterFlow(&iv, r);
            ov.dp = p - pL;
            ov.dV = fSolValve(&ov, sys->Valve[4 + w], dt);
            filterFlow(&ov, r);
        }

        // Volume balance with the filtered step volumes.
        esp->vMC -= pv.dVFilt + sv.dVFilt;
        att.v += pv.dVFilt - in[0]->dVFilt - in[1]->dVFilt + esp->PumpdV[c];
        sup.v += lc.dV - esp->PumpdV[c] + sv.dVFilt;
        L.v += out[0]->dVFilt + out[1]->dVFilt - lc.dV;
        for (int k = 0; k < 2; k++) {
            tHydBrakeCyl &cy = *cyl[k];
            cy.v += in[k]->dVFilt - out[k]->dVFilt;
            cy.p = calc_Vol2Pres(&cy.VolPres, cy.v);
        }
        // Pressures follow from the volumes, so they are computed only after the last change to
        // them.
        sup.p = calc_Vol2Pres(&sup.VolPres, sup.v);
        att.p = calc_Vol2Pres(&att.VolPres, att.v);
        L.p = accuPressure(&L);
    }

    for (int w = 0; w < 4; w++) {
        // The reported wheel pressure is floored at pEdge, while the torque on the next line is
        // computed from the unfloored cylinder state.
        sys->pWB[w] = std::max(esp->Cyl[w].p, esp->pEdge);
        sys->Trq_WB[w] = mBrakeCyl(&esp->CylPar[w], &esp->Cyl[w]);
    }
    sys->pMC = sys->pMC_2nd = esp->pMC;
    sys->PedTravel = esp->PedalRatio * esp->Travel;
    sys->PistTravel = esp->Travel;
    sys->PuRetVolt = esp->GenV;
    return 0;
}

// Publishes addresses inside the instance under fixed names. The instance must therefore stay
// where it is until Delete withdraws the entries.
void Brake_HydESP_DeclQuants(tHydESP *esp)
{
    if (esp == nullptr)
        return;
    tDDefault *df = DDefaultCreate("Brake.Hyd.Sys.ESP.");
    char name[64];
    DDefDouble4(df, "nPump", "", &esp->nPump, DDictPlace_None);
    DDefDouble4(df, "Booster.F", "N", &esp->BoosterF, DDictPlace_None);
    for (int c = 0; c < 2; c++) {
        snprintf(name, sizeof name, "LPA_%d.p", c), DDefDouble4(df, name, "bar", &esp->LPA[c].p, DDictPlace_None);
        snprintf(name, sizeof name, "Att_%d.p", c), DDefDouble4(df, name, "bar", &esp->Att[c].p, DDictPlace_None);
        snprintf(name, sizeof name, "SuppL_%d.p", c), DDefDouble4(df, name, "bar", &esp->SuppL[c].p, DDictPlace_None);
    }
    for (int w = 0; w < 4; w++)
        snprintf(name, sizeof name, "Cyl_%s.p", WheelName[w]),
            DDefDouble4(df, name, "bar", &esp->Cyl[w].p, DDictPlace_None);
    for (int c = 0; c < 2; c++) {
        snprintf(name, sizeof name, "LPA_%d.v", c), DDefDouble4(df, name, "m^3", &esp->LPA[c].v, DDictPlace_None);
        snprintf(name, sizeof name, "Att_%d.v", c), DDefDouble4(df, name, "m^3", &esp->Att[c].v, DDictPlace_None);
        snprintf(name, sizeof name, "SuppL_%d.v", c), DDefDouble4(df, name, "m^3", &esp->SuppL[c].v, DDictPlace_None);
    }
    for (int w = 0; w < 4; w++)
        snprintf(name, sizeof name, "Cyl_%s.v", WheelName[w]),
            DDefDouble4(df, name, "m^3", &esp->Cyl[w].v, DDictPlace_None);

    // Valves in the order of the command array: 0 to 3 inlet, 4 to 7 outlet, 8 and 9 pilot, 10 and
    // 11 suction. The name pointers refer to the local buffer names, which has to live as long as
    // this table.
    struct {
        const char *name;
        const char *qName; // the flow quantities spell inlet and outlet in capitals
        tHydSolValve *v;
    } valves[12] = {};
    char names[12][2][16];
    for (int w = 0; w < 4; w++) {
        snprintf(names[w][0], 16, "In_%s", WheelName[w]);
        snprintf(names[w][1], 16, "IN_%s", WheelName[w]);
        snprintf(names[4 + w][0], 16, "Out_%s", WheelName[w]);
        snprintf(names[4 + w][1], 16, "OUT_%s", WheelName[w]);
        valves[w] = {names[w][0], names[w][1], &esp->In[w]};
        valves[4 + w] = {names[4 + w][0], names[4 + w][1], &esp->Out[w]};
    }
    for (int c = 0; c < 2; c++) {
        snprintf(names[8 + c][0], 16, "PV_%d", c);
        snprintf(names[10 + c][0], 16, "SV_%d", c);
        valves[8 + c] = {names[8 + c][0], names[8 + c][0], &esp->PV[c]};
        valves[10 + c] = {names[10 + c][0], names[10 + c][0], &esp->SV[c]};
    }
    for (auto &v : valves)
        snprintf(name, sizeof name, "%s.alpha", v.name), DDefDouble4(df, name, "", &v.v->alpha, DDictPlace_None);
    for (auto &v : valves) {
        snprintf(name, sizeof name, "%s.state", v.name);
        DDefStates(DDefInt(df, name, "", &v.v->state, DDictPlace_None), 3, 0);
    }
    for (int c = 0; c < 2; c++) {
        snprintf(name, sizeof name, "Pu_%d.q", c);
        // The returned entry is kept because Calc passes its pump flow through it, which is what
        // makes this quantity writable from outside.
        esp->Pu_qEntry[c] = DDefDouble4(df, name, "m^3/s", &esp->Pu_q[c], DDictPlace_Private);
    }
    // Flows and pressure differences are declared with the pilot and suction valves first, unlike
    // alpha and state above, which follow the table.
    const int order[12] = {8, 9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7};
    for (int i : order)
        snprintf(name, sizeof name, "%s.q", valves[i].qName),
            DDefDouble4(df, name, "m^3/s", &valves[i].v->q, DDictPlace_None);
    for (int c = 0; c < 2; c++)
        snprintf(name, sizeof name, "Pu_%d.dp", c), DDefDouble4(df, name, "bar", &esp->Pu_dp[c], DDictPlace_None);
    DDefDouble4(df, "Pump.dp", "bar", &esp->Pump_dp, DDictPlace_None);
    for (int i : order)
        snprintf(name, sizeof name, "%s.dp", valves[i].qName),
            DDefDouble4(df, name, "bar", &valves[i].v->dp, DDictPlace_None);
    DDefaultDelete(df);
}

// Releases everything the instance owns, also after a failed New. Map pointers handed to the
// configuration are invalid afterwards. The external booster's data and the process-wide booster
// state are left alone.
void Brake_HydESP_Delete(tHydESP *esp)
{
    if (esp == nullptr)
        return;
    for (tLinMap *m : esp->Trq_stat)
        LMDelete(m);
    LMDelete(esp->Ped2pMC);
    // A right-hand valve marked Symmetric does not own its Dyn record; freeing it too would
    // release the same memory twice. The cylinder maps below follow the same rule.
    for (tHydSolValve *v : {&esp->In[0], &esp->In[1], &esp->In[2], &esp->In[3], &esp->Out[0],
                            &esp->Out[1], &esp->Out[2], &esp->Out[3], &esp->PV[0], &esp->PV[1],
                            &esp->SV[0], &esp->SV[1]})
        if (!v->Symmetric)
            HydComp_DeleteValveDyn(v->Dyn);
    for (tHydPresChar *c : {&esp->Att[0].VolPres, &esp->Att[1].VolPres, &esp->SuppL[0].VolPres,
                            &esp->SuppL[1].VolPres})
        LMDelete(c->Map);
    for (int w = 0; w < 4; w++) {
        if (!esp->CylPar[w].Ratio.Symmetric)
            LMDelete(esp->CylPar[w].Ratio.Map);
        if (!esp->Cyl[w].VolPres.Symmetric)
            LMDelete(esp->Cyl[w].VolPres.Map);
    }
    LM2DDelete(esp->PumpMap);
    LMDelete(esp->Booster.GradMap);
    // The dictionary keeps its entries: they must not point into the freed record.
    DDictUndefWithin(esp, sizeof *esp);
    free(esp);
}

int BrakeHydSys_Register_HydESP(void)
{
    tModelClassDesc d{};
    // New passes the same number to SimCore_GetKindInfo, so the two belong together when the
    // parameter version changes.
    d.VersionId = 5;
    d.CompatVersionId = 5;
    // The class calls its operations with untyped handles: each is stored with exactly the
    // signature it is called through.
    d.New = Model_Op(+[](tInfo *inf, tHydBrakeCfgIF *cfg, const char *kindKey) -> void * {
        return Brake_HydESP_New(inf, cfg, kindKey);
    });
    d.Calc = Model_Op(+[](void *h, tHydBrakeSys_IF *sys, double dt) {
        return Brake_HydESP_Calc(static_cast<tHydESP *>(h), sys, dt);
    });
    d.Delete = Model_Op(+[](void *h) { Brake_HydESP_Delete(static_cast<tHydESP *>(h)); });
    d.DeclQuants = [](void *esp) { Brake_HydESP_DeclQuants((tHydESP *)esp); };
    d.ParamsChanged = ParamsChanged_IgnoreCheck;
    return brake_RegisterOnce(ModelClass_HydBrakeSystem, "HydESP", &d, 1);
}
