// Model check of the engine: steady torque and power of the engine kind over speed and gas
// pedal (one map, one file per pedal step, five files at fixed speeds), each point settled by
// long engine steps, with ratio, speed, drive force and power in every gear of a configured
// power train. Main thread before the pre-processing; it allocates (no cycle code) and puts
// back the engine's records and the car phase.
#include "vehicle/Car_ModelCheck_Curves.h"

#include "core/dict/DataDict.h"
#include "core/dict/OutQuantLog.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "vehicle/Car_Internal.h"
#include "vehicle/Car_MC_Internal.h"
#include "vehicle/ModelCheck.h"
#include "vehicle/Trailer.h"
#include "vehicle/Vehicle.h"
#include "vehicle/body/Car_Out.h"
#include "vehicle/pt/frame/PowerTrain.h"
#include "vehicle/records/VhclPart.h"

#include <cstdio>
#include <memory>
#include <string>

namespace {

constexpr double Rpm2Rad = 0.104719755;
constexpr double EngineStep = 100.0; // one engine step: its dynamics settle [s]
enum { nGearSlots = 2 * VhclCfg_nGearMax };

// Operating point of one row.
struct tEngTrqPoint {
    double Time;   // accumulated engine time of the table [s]
    int iGas;      // index of the gas step
    int iRot;      // index of the speed step
    double nRot;   // engine speed [rad/s]
    double Torque; // engine torque [Nm]
    double Power;  // engine power [W]
    double Gas;    // gas pedal position [-]
};

// One gear: forward gears first, then the backward ones.
struct tEngTrqGear {
    double iDriveLine; // overall ratio engine to wheel, negative backwards [-]
    double vVehicle;   // vehicle speed at the engine speed [m/s]
    double kappa;      // ratio per wheel radius [1/m]
    double Frc_drive;  // drive force at the wheels [N]
    double Pwr_drive;  // drive power [W]
};

// The configuration's gears are there when a power train was configured.
bool cfgValid()
{
    return Vehicle.Cfg.PTPresent != 0;
}

double massTotal()
{
    return Vehicle.Cfg.Mass + Trailer_MassSum();
}

// Columns and header lines of one table: 0, or -1 for a configured wheel radius that is not
// positive (then set to 0.3, logged).
int Engine_AddQuants(tEngTrqGear *gear, tEngTrqPoint *pnt)
{
    OutQuant_AddDbl4(nullptr, "Time", "s", &pnt->Time);
    OutQuant_AddInt(nullptr, "iRot", "", &pnt->iRot);
    OutQuant_AddInt(nullptr, "iGas", "", &pnt->iGas);
    OutQuant_AddDbl4(nullptr, "nRot", "rpm", &pnt->nRot);
    OutQuant_AddDbl4(nullptr, "Gas", "", &pnt->Gas);
    OutQuant_AddDbl4(nullptr, "Torque", "Nm", &pnt->Torque);
    OutQuant_AddDbl4(nullptr, "Power", "kW", &pnt->Power);
    DDictRedirectDef(OutQuant_DDictDef);
    PowerTrain_Engine_DeclQuants();
    DDictRedirectDef(nullptr);
    ModelCheck_OutQuant_AppendTRInfo();
    if (!cfgValid()) return 0;
    tVhclCfg &c = Vehicle.Cfg;
    if (!(c.WhlRadius > 0)) {
        LogErrF(EC_General, "Vehicle config struct: Incorrect wheel radius Vehicle.Cfg.WhlRadius=%g",
                c.WhlRadius);
        c.WhlRadius = 0.3;
        return -1;
    }
    OutQuant_AppendLine("PT.GB.nFGears =   %d", c.nFGears);
    OutQuant_AppendLine("PT.GB.nBGears =   %d", c.nBGears);
    OutQuant_AppendLine("PT.iDiff =        %g", c.iDiff);
    OutQuant_AppendLine("PT.WhlRadius =    %g", c.WhlRadius);
    OutQuant_AppendLine("PT.Gas =          %g", pnt->Gas);
    OutQuant_AppendLine("PT.Engine.rotv =  %g", pnt->nRot);
    OutQuant_AppendLine("Vehicle.MassTotal =  %g", massTotal());
    int k = 0;
    for (int dir = 0; dir < 2; dir++) {
        const int n = dir == 0 ? c.nFGears : c.nBGears;
        for (int g = 1; g <= n && k < nGearSlots; g++, k++) {
            char pre[32];
            std::snprintf(pre, sizeof pre, "%s.%d.", dir == 0 ? "FGear" : "BGear", g);
            const std::string p = pre;
            OutQuant_AddDbl4(nullptr, (p + "iDriveLine").c_str(), "", &gear[k].iDriveLine);
            OutQuant_AddDbl4(nullptr, (p + "vVehicle").c_str(), "km/h", &gear[k].vVehicle);
            OutQuant_AddDbl4(nullptr, (p + "kappa").c_str(), "1/m", &gear[k].kappa);
            OutQuant_AddDbl4(nullptr, (p + "Frc_drive").c_str(), "N", &gear[k].Frc_drive);
            OutQuant_AddDbl4(nullptr, (p + "Pwr_drive").c_str(), "kW", &gear[k].Pwr_drive);
        }
    }
    return 0;
}

// One operating point: the engine settled at the point's speed and pedal, and every gear.
void EngineTorque_Calc(tEngTrqGear *gear, tEngTrqPoint *pnt)
{
    tPTEngineIF &e = PowerTrain.Engine;
    e.Load = pnt->Gas;
    e.FuelLevel = 50;
    e.rotv = pnt->nRot;
    PowerTrain_Engine_Calc(EngineStep);
    pnt->Torque = e.Trq;
    pnt->Power = pnt->Torque * pnt->nRot;
    if (!cfgValid()) return;
    const tVhclCfg &c = Vehicle.Cfg;
    int k = 0;
    for (int dir = 0; dir < 2; dir++) {
        const int n = dir == 0 ? c.nFGears : c.nBGears;
        const double sign = dir == 0 ? 1.0 : -1.0;
        for (int g = 1; g <= n && k < nGearSlots; g++, k++) {
            const double i = dir == 0 ? c.iFGear[g] : c.iBGear[g];
            tEngTrqGear &r = gear[k];
            r.iDriveLine = sign * c.iDiff * i;
            r.kappa = r.iDriveLine / c.WhlRadius;
            r.vVehicle = pnt->nRot / r.kappa;
            r.Frc_drive = pnt->Torque * r.kappa;
            r.Pwr_drive = r.Frc_drive * r.vVehicle;
        }
    }
}

// Opens, declares and creates one table: 0, or -1 (the table closed).
int openTable(tEngTrqGear *gear, tEngTrqPoint *pnt, const std::string &name)
{
    if (OutQuant_Init() != 0 || Engine_AddQuants(gear, pnt) != 0 ||
        ModelCheck_CreateFile(name.c_str()) != 0) {
        OutQuant_End();
        return -1;
    }
    return 0;
}

} // namespace

int DoMC_EngineTorque(tInfo *inf)
{
    const int phase0 = (int)Car.SimPhase;
    if (inf == nullptr || iGetLongOpt(inf, "EngineTrq.DoIt", 1) != 1) return 1;
    if (VH.VhclPart_IsEncrypted(VhclPart_PowerTrain)) {
        LogErrF(EC_General, "ModelCheck %s: Not possible because of encrypted %s parameters",
                "PowerTrain", "vehicle");
        return -1;
    }
    auto gear = std::make_unique<tEngTrqGear[]>(nGearSlots);
    tEngTrqPoint pnt{};
    car_SimPhase_Set(CarPhase_Sim);
    const int nError = Log_nError;
    const std::string fName = iGetStrOpt(inf, "EngineTrq.OutFName", "EngineTrq");
    double n0 = 0, n1 = 8000, g0 = 0, g1 = 1;
    mc_curves::readRange(inf, "EngineTrq.RotSpeed", &n0, &n1);
    mc_curves::readRange(inf, "EngineTrq.GasPedal", &g0, &g1);
    const long nSteps = mc_curves::readSteps(inf, "EngineTrq.RotSpeed.Steps", 101);
    const long gSteps = mc_curves::readSteps(inf, "EngineTrq.GasPedal.Steps", 11);
    if (Log_nError != nError) return -1; // a key refused: said there
    n0 *= Rpm2Rad;
    n1 *= Rpm2Rad;
    const double dn = mc_curves::spacing(n0, n1, nSteps);
    const double dg = mc_curves::spacing(g0, g1, gSteps);
    const bool present = PowerTrain_Engine_Present() != 0;

    // The engine's records as the check found them.
    auto saved = std::make_unique<tPowerTrain>(PowerTrain);
    tPTEngineSlotState slot{};
    PowerTrain_Engine_GetState(&slot);
    const bool ok = [&]() {
        if (!present) return true;
        PowerTrain.Engine.Ignition = 1;
        pnt.Time = 0;
        // Map over gas and speed.
        if (openTable(gear.get(), &pnt, fName) != 0) return false;
        for (long g = 0; g < gSteps && Log_nError == nError; g++) {
            pnt.iGas = (int)g;
            pnt.Gas = g0 + (double)g * dg;
            for (long r = 0; r < nSteps; r++) {
                pnt.iRot = (int)r;
                pnt.nRot = n0 + (double)r * dn;
                pnt.Time += EngineStep;
                EngineTorque_Calc(gear.get(), &pnt);
                OutQuant_PutVec();
                if (Log_nError != nError) break;
            }
        }
        OutQuant_End();
        // One table per gas step.
        pnt.Time = 0;
        for (long g = 0; g < gSteps && Log_nError == nError; g++) {
            pnt.iGas = (int)g;
            pnt.Gas = g0 + (double)g * dg;
            char name[64];
            std::snprintf(name, sizeof name, "_Gas%02ld", g);
            if (openTable(gear.get(), &pnt, fName + name) != 0) return false;
            for (long r = 0; r < nSteps; r++) {
                pnt.iRot = (int)r;
                pnt.nRot = n0 + (double)r * dn;
                pnt.Time += EngineStep;
                EngineTorque_Calc(gear.get(), &pnt);
                OutQuant_PutVec();
            }
            OutQuant_End();
        }
        // Five tables at fixed speeds over the pedal.
        pnt.Time = 0;
        for (int j = 0; j < 5 && Log_nError == nError; j++) {
            pnt.iRot = j;
            pnt.nRot = n0 + j * (n1 - n0) * 0.25;
            char name[64];
            std::snprintf(name, sizeof name, "_n%02d", j);
            if (openTable(gear.get(), &pnt, fName + name) != 0) return false;
            for (int k = 0; k <= 100; k++) {
                pnt.iGas = k;
                pnt.Gas = g0 + k * (g1 - g0) / 100;
                for (int m = 0; m < 100; m++) {
                    EngineTorque_Calc(gear.get(), &pnt);
                    pnt.Time += EngineStep;
                }
                OutQuant_PutVec();
            }
            OutQuant_End();
        }
        return true;
    }();
    if (!ok) {
        PowerTrain = *saved;
        PowerTrain_Engine_SetState(&slot);
        car_SimPhase_Set(phase0);
        return -1;
    }

    if (present) {
        // The engine off and its own dynamics settled at standstill, then its records back.
        tPTEngineIF &e = PowerTrain.Engine;
        e.rotv = 0;
        e.Load = 0;
        e.Ignition = 0;
        PowerTrain.FuelFlow_ext = 20;
        for (int k = 0; k < 100; k++) PowerTrain_Engine_Calc(EngineStep);
        PowerTrain.FuelFlow_ext = 0;
        PowerTrain = *saved;
        PowerTrain_Engine_SetState(&slot);
    }
    ModelCheck_IncrProgress(1);
    car_SimPhase_Set(phase0);
    return 0;
}
