// Model check of one tire: the car's tire kind driven alone through an interface record of its
// own, the wheel's motion, load and friction prescribed, in eight families of curves (slip,
// slip angle, combined slip, inclination, turn slip, load). Main thread before the
// pre-processing; it allocates (no cycle code); the tire is brought to a standstill at the end
// and the car phase put back. The car's own tire record and interface are not touched.
#include "vehicle/Car_ModelCheck_Curves.h"

#include "core/dict/DataDict.h"
#include "core/dict/OutQuantLog.h"
#include "core/num/Vec3.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "vehicle/Car_Internal.h"
#include "vehicle/Car_MC_Internal.h"
#include "vehicle/ModelCheck.h"
#include "vehicle/Tire.h"
#include "vehicle/Vehicle.h"
#include "vehicle/body/Car_Out.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/records/VhclPart.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

namespace {

using mc_curves::readRange;

// One swept quantity.
struct tTireMCVar {
    int nSteps;     // points of the sweep
    double low;     // first value (SI)
    double high;    // last value (SI)
    int idx;        // current index
    double delta;   // step between points
    double *target; // what receives the value

    void span() { delta = nSteps > 1 ? (high - low) / (nSteps - 1) : high - low; }
    void set(int k)
    {
        idx = k;
        *target = low + k * delta;
    }
};

enum tTireMCVarNo { VarLoad, VarMu, VarVWheel, VarAlpha, VarInclin, VarTurn, nVars };

// How one variation nests its sweeps, and what its files are called.
struct tTireMCVariation {
    tTireMCVarNo outer, middle, inner;
    double dt;           // step of the tire calls [s]
    const char *pattern; // file name: FName, then the indices the pattern names
    tTireMCVarNo names[3]; // the variables whose indices the pattern takes, in its order
    int nNames;
    const char *q[3];    // names of q1, q2, q3
};

const tTireMCVariation Variations[8] = {
    {VarMu, VarLoad, VarVWheel, 1000, "%s_Fz%03d_Slp_m%03d", {VarLoad, VarMu}, 2,
     {"Alpha", "Frc_W.z", "Slp"}},
    {VarMu, VarLoad, VarAlpha, 1000, "%s_Fz%03d_Alpha_m%03d", {VarLoad, VarMu}, 2,
     {"Slp", "Frc_W.z", "Alpha"}},
    {VarAlpha, VarLoad, VarVWheel, 1000, "%s_Fz%03d_Slp_a%03d_m%03d", {VarLoad, VarAlpha, VarMu},
     3, {"Alpha", "Frc_W.z", "Slp"}},
    {VarVWheel, VarLoad, VarAlpha, 1000, "%s_Fz%03d_Alpha_s%03d_m%03d",
     {VarLoad, VarVWheel, VarMu}, 3, {"Slp", "Frc_W.z", "Alpha"}},
    {VarInclin, VarLoad, VarAlpha, 1000, "%s_Fz%03d_Alpha_g%03d_m%03d",
     {VarLoad, VarInclin, VarMu}, 3, {"InclinAng", "Frc_W.z", "Alpha"}},
    {VarTurn, VarLoad, VarAlpha, 0.002, "%s_Fz%03d_Alpha_ts%03d_m%03d", {VarLoad, VarTurn, VarMu},
     3, {"TurnVel", "Frc_W.z", "Alpha"}},
    {VarMu, VarVWheel, VarLoad, 1000, "%s_Slp%03d_Fz_m%03d", {VarVWheel, VarMu}, 2,
     {"Alpha", "Slp", "Frc_W.z"}},
    {VarMu, VarAlpha, VarLoad, 1000, "%s_Alpha%03d_Fz_m%03d", {VarAlpha, VarMu}, 2,
     {"Slp", "Alpha", "Frc_W.z"}},
};

enum { VariationTurnSlip = 5, VariationLoadSlp = 6 };

// The check's run: the tire, its interface, the sweep variables and the accumulated time.
struct tTireMC {
    tTire *tire;
    tTireIF IF;
    tTireMCVar var[nVars];
    double vx;     // longitudinal speed of the wheel centre [m/s]
    double vW;     // circumferential wheel speed [m/s]
    double Time;   // accumulated time of all tire calls [s]
    double FzRatio; // hypot(Fx, Fy) / Fz [-]
    int tireNo;
    const char *posStr;
    std::string tireFName;
    std::string fName;
    int nError;

    bool errored() const { return Log_nError != nError; }

    int call(double dt)
    {
        return Model_OpAs<int(void *, tTireIF *, double)>(tire->Desc.Calc)(tire->Model, &IF, dt);
    }

    // The wheel's motion from the prescribed slip angle and speeds.
    void motion()
    {
        IF.P_v0_W[0] = vx;
        IF.P_v0_W[1] = IF.Alpha == 0 ? 0.0 : std::tan(IF.Alpha) * vx;
        IF.P_v0_W[2] = 0;
        IF.Rim_rot = 0;
        IF.vBelt = vW;
        IF.Rim_rotv = vW / (IF.rBelt_eff > 0 ? IF.rBelt_eff : 0.3);
    }

    void readVar(tTireMCVarNo v, const char *key, const char *stepsKey, double lo, double hi,
                 long steps, double scale, int maxNumbers = 2)
    {
        tTireMCVar &x = var[v];
        readRange(Inf, key, &lo, &hi, maxNumbers);
        x.low = lo * scale;
        x.high = hi * scale;
        x.nSteps = (int)mc_curves::readSteps(Inf, stepsKey, (int)steps);
    }

    void readKeys(int v)
    {
        if (v < VariationLoadSlp) {
            readVar(VarLoad, "Tire.Frc_z", "Tire.Frc_z.Steps", 2000, 6000, 5, 1);
            if (v >= 2) {
                tTireMCVar &l = var[VarLoad];
                l.nSteps = 1;
                l.low = l.high = l.low + 0.75 * (l.high - l.low);
            }
            readVar(VarMu, "Tire.muRoad", "Tire.muRoad.Steps", 0, 1, 3, 1);
            if (var[VarMu].low == var[VarMu].high) var[VarMu].nSteps = 1;
            vx = iGetDblOpt(Inf, "Tire.vVehicle", 27);
            readVar(VarVWheel, "Tire.vWheel", "Tire.vWheel.Steps", 20, 50, 101, 1);
            readVar(VarAlpha, "Tire.SlipAngle", "Tire.SlipAngle.Steps", -30, 30, 101,
                    num::Deg2RadShort);
            readVar(VarInclin, "Tire.InclinAngle", "Tire.InclinAng.Steps", -3, 3, 5,
                    num::Deg2RadShort);
            readVar(VarTurn, "Tire.TurnSlip", "Tire.TurnSlip.Steps", -1, 1, 5, vx);
        } else {
            // Without a load range of their own the load variations sweep that of the curves.
            double lo = 2000, hi = 6000;
            readRange(Inf, "Tire.Frc_z", &lo, &hi);
            readVar(VarLoad, "Tire.Frc_zVar.Frc_z", "Tire.Frc_zVar.Fz.Steps", lo, hi, 101, 1);
            const double d = std::fmin(0.1 * std::fabs(vx), 4.0);
            readVar(VarVWheel, "Tire.Frc_zVar.vWheel", "Tire.Frc_zVar.vWheel.Steps", vx - d,
                    vx + d, 5, 1);
            readVar(VarAlpha, "Tire.Frc_zVar.SlipAngle", "Tire.Frc_zVar.SlipAngle.Steps", -10, 10,
                    5, num::Deg2RadShort, 3);
            readVar(VarMu, "Tire.Frc_zVar.muRoad", "Tire.Frc_zVar.muRoad.Steps", 1, 1, 1, 1);
        }
    }

    // The variation's fixed values.
    void fixed(int v)
    {
        const double muHigh = var[VarMu].high;
        switch (v) {
        case 0: IF.Alpha = 0; break;
        case 1: vW = vx; break;
        case 2:
        case 3: IF.muRoad = muHigh; break;
        case 4:
        case 5:
            vW = vx;
            IF.muRoad = muHigh;
            break;
        case 6: IF.Alpha = 0; break; // the load over slip alone, straight ahead
        case 7: vW = vx; break;
        default: break;
        }
    }

    int writeFile(int v)
    {
        const tTireMCVariation &V = Variations[v];
        tTireMCVar &in = var[V.inner];
        in.set(in.nSteps / 2);
        motion();
        call(V.dt);

        if (OutQuant_Init() != 0) return -1;
        OutQuant_AppendLine("Var.q0.Name = %s", "muRoad");
        for (int k = 0; k < 3; k++) OutQuant_AppendLine("Var.q%d.Name = %s", k + 1, V.q[k]);
        // The time runs on over every file; in 4 bytes the turn-slip steps of 0.002 s would be
        // lost beside the hours of the 1000-s steps before them.
        OutQuant_AddDbl(nullptr, "Time", "s", &Time);
        OutQuant_AddDbl4(nullptr, "Slp", "%", &IF.Slp);
        OutQuant_AddDbl4(nullptr, "Alpha", "deg", &IF.Alpha);
        OutQuant_AddDbl4(nullptr, "Frc_W.x", "N", &IF.Frc_W[0]);
        OutQuant_AddDbl4(nullptr, "Frc_W.y", "N", &IF.Frc_W[1]);
        OutQuant_AddDbl4(nullptr, "Frc_W.z", "N", &IF.Frc_W[2]);
        OutQuant_AddDbl4(nullptr, "Trq_W.x", "Nm", &IF.Trq_W[0]);
        OutQuant_AddDbl4(nullptr, "Trq_W.y", "Nm", &IF.Trq_W[1]);
        OutQuant_AddDbl4(nullptr, "Trq_W.z", "Nm", &IF.Trq_W[2]);
        OutQuant_AddDbl4(nullptr, "Frc_W2Frc_z", "", &FzRatio);
        OutQuant_AddDbl4(nullptr, "P_v0_W.x", "m/s", &IF.P_v0_W[0]);
        OutQuant_AddDbl4(nullptr, "P_v0_W.y", "m/s", &IF.P_v0_W[1]);
        OutQuant_AddDbl4(nullptr, "P_v0_W.z", "m/s", &IF.P_v0_W[2]);
        OutQuant_AddDbl4(nullptr, "vBelt", "m/s", &IF.vBelt);
        OutQuant_AddDbl4(nullptr, "Rim_rotv", "rad/s", &IF.Rim_rotv);
        OutQuant_AddDbl4(nullptr, "muRoad", "", &IF.muRoad);
        OutQuant_AddDbl4(nullptr, "InclinAngle", "deg", &IF.InclinAngle);
        OutQuant_AddDbl4(nullptr, "TurnSlip", "1/m", &IF.TurnSlp);
        OutQuant_AddDbl4(nullptr, "rBelt_eff", "m", &IF.rBelt_eff);
        if (tire->Desc.DeclQuants != nullptr) {
            DDictRedirectDef(OutQuant_DDictDef);
            tire->Desc.DeclQuants(tire->Model);
            DDictRedirectDef(nullptr);
        }
        int ix[3] = {0, 0, 0};
        for (int k = 0; k < V.nNames; k++) ix[k] = var[V.names[k]].idx;
        char name[512];
        std::snprintf(name, sizeof name, V.pattern, fName.c_str(), ix[0], ix[1], ix[2]);
        if (ModelCheck_CreateFile(name) != 0) return -1;

        for (int k = 0; k < in.nSteps && !errored(); k++) {
            in.set(k);
            motion();
            const int n = v == VariationTurnSlip && k == 0 ? 100 : 5;
            for (int c = 0; c < n; c++) {
                call(V.dt);
                Time += V.dt;
            }
            FzRatio = IF.Frc_W[2] != 0 ? std::hypot(IF.Frc_W[0], IF.Frc_W[1]) / IF.Frc_W[2] : 0.0;
            OutQuant_PutVec();
        }
        ModelCheck_OutQuant_AppendTRInfo();
        OutQuant_AppendLine("Tire.No =          %d", tireNo);
        OutQuant_AppendLine("Tire.PosStr =      %s", posStr);
        OutQuant_AppendLine("Tire.FName =       %s", tireFName.c_str());
        OutQuant_AppendLine("%s", "\n");
        OutQuant_AppendLine("Var.vxVhcl =       %+.1f m/s", vx);
        OutQuant_AppendLine("Var.InclinAngle =  %+.1f deg", IF.InclinAngle * num::Rad2DegShort);
        OutQuant_AppendLine("Var.TurnSlip =     %+.1f 1/m", IF.TurnSlp);
        OutQuant_AppendLine("Var.Alpha =        %+.1f deg", IF.Alpha * num::Rad2DegShort);
        OutQuant_AppendLine("Var.muRoad =       %.2f", IF.muRoad);
        OutQuant_AppendLine("Var.Frc_W.z =      %.0f N", IF.Frc_W[2]);
        OutQuant_AppendLine("Var.vWheel =       %+.2f  m/s", vW);
        OutQuant_AppendLine("Var.Slp =          %+.1f %%", IF.Slp * 100);
        OutQuant_End();
        return errored() ? -1 : 0;
    }

    int variation(int v)
    {
        const tTireMCVariation &V = Variations[v];
        readKeys(v);
        IF.Rim_turnv = 0;
        IF.InclinAngle = 0;
        for (tTireMCVar &x : var) x.idx = 0;
        if (v == 2 || v == 3) var[V.outer].nSteps = 5;
        fixed(v);
        for (tTireMCVarNo x : {V.outer, V.middle, V.inner}) var[x].span();
        for (int i = 0; i < var[V.outer].nSteps; i++) {
            if (errored()) return -1;
            var[V.outer].set(i);
            for (int j = 0; j < var[V.middle].nSteps; j++) {
                var[V.middle].set(j);
                if (writeFile(v) != 0) return -1;
            }
        }
        return errored() ? -1 : 0;
    }

    void clearIF()
    {
        IF = tTireIF{};
        IF.TireCalcMode = TireCalcModelCheck;
    }

    tInfo *Inf = nullptr;
};

} // namespace

int DoMC_Tire(tInfo *inf)
{
    const int phase0 = (int)Car.SimPhase;
    if (inf == nullptr || iGetLongOpt(inf, "Tire.DoIt", 0) != 1) return 1;
    if (VH.VhclPart_IsEncrypted(VhclPart_Tires)) {
        LogErrF(EC_General, "ModelCheck %s: Not possible because of encrypted %s parameters",
                "Tires", "tire");
        return -1;
    }
    auto mc = std::make_unique<tTireMC>();
    tTireMC &m = *mc;
    m.Inf = inf;
    m.tireNo = (int)iGetLongOpt(inf, "Tire.No", 0);
    if (m.tireNo < 0 || m.tireNo >= Vehicle.Cfg.nWheels || m.tireNo >= CarModel_nSuspMod) {
        LogWarnF(EC_General, "Selected tire does not exist. Used \"front left\" instead. \n");
        m.tireNo = 0;
    }
    m.posStr = Vehicle_WheelPos_Vehicle(m.tireNo, 2);
    car_SimPhase_Set(CarPhase_Sim);
    m.nError = Log_nError;
    char key[32];
    std::snprintf(key, sizeof key, "Tire.%d", m.tireNo);
    const char *tf = SimCore.TestRunInf != nullptr ? iGetStrOpt(SimCore.TestRunInf, key, "") : "";
    if (tf[0] == '\0' && SimCore.VhclInf != nullptr) tf = iGetStrOpt(SimCore.VhclInf, key, "");
    m.tireFName = tf;
    m.tire = car.SuspMod[m.tireNo].Tire[0];
    if (m.tire == nullptr || m.tire->Model == nullptr || m.tire->Desc.Calc == nullptr) {
        LogErrF(EC_General, "Tire %s not initialized", m.posStr);
        OutQuant_End();
        car_SimPhase_Set(phase0);
        return -1;
    }
    m.fName = iGetStrOpt(inf, "Tire.OutFName", "Tire");
    m.Time = 0;
    m.var[VarLoad].target = &m.IF.Frc_W[2];
    m.var[VarMu].target = &m.IF.muRoad;
    m.var[VarVWheel].target = &m.vW;
    m.var[VarAlpha].target = &m.IF.Alpha;
    m.var[VarInclin].target = &m.IF.InclinAngle;
    m.var[VarTurn].target = &m.IF.Rim_turnv;
    m.clearIF();

    for (int v = 0; v < 8; v++) {
        if (m.variation(v) != 0) {
            OutQuant_End();
            car_SimPhase_Set(phase0);
            return -1;
        }
    }

    // The tire brought to a standstill on a flat road under the middle load.
    m.clearIF();
    const tTireMCVar &load = m.var[VarLoad];
    m.IF.Frc_W[2] = 0.5 * (load.low + load.high);
    m.IF.muRoad = 1;
    for (int i = 0; i < 3; i++) m.IF.FrC_Tr2Fr0[i][i] = 1;
    if (m.tire->Desc.Tire_OwnContact == 0) m.IF.Nev_0[2] = 1;
    for (int k = 0; k < 1000; k++) m.call(Variations[7].dt);
    ModelCheck_IncrProgress(3);
    car_SimPhase_Set(phase0);
    return 0;
}
