// The power-train front end's link to the vehicle: its wheel records, speeds, configuration,
// start values, the car's placements of the power-train bodies, their masses and the
// model-check services. Main thread, at start-up and at each test-run build; nothing here
// runs per cycle.
#include "vehicle/Vehicle.h"

#include "core/rt/SimCore.h"

#include "vehicle/body/Car_Body.h"
#include "vehicle/Car.h"
#include "vehicle/Car_Internal.h"
#include "vehicle/ModelCheck.h"
#include "vehicle/Trailer.h"
#include "vehicle/pt/frame/PowerTrain.h"
#include "vehicle/records/CarModel.h"

#include <cstring>

namespace {

// The link hands out this array's address, so it has static storage. Vehicle_LinkPowerTrain
// refills it on each call.
double WheelRadius[Vehicle_nWheelMax]; // tire radii by tire number [m]

// Runs when the power train calls the link's CfgIn. A negative wheel count becomes 0 and a large
// one is cut to PT_nWheelMax, which keeps the reads of WheelI within that bound.
void cfgIn(tPowerTrainCfgIF *cfg)
{
    const tVhclCfg &c = Vehicle.Cfg;
    cfg->nWheels = c.nWheels < 0 ? 0 : c.nWheels > PT_nWheelMax ? PT_nWheelMax : c.nWheels;
    // Entries past the wheel count are zeroed, so no inertia from an earlier configuration stays
    // behind.
    for (int i = 0; i < PT_nWheelMax; i++) cfg->Iyy[i] = i < cfg->nWheels ? c.WheelI[i] : 0;
    cfg->WheelRadius = c.WhlRadius;
    cfg->Aero_Frcx = c.AeroDragFactor;
    cfg->DL_iDiff_mean = c.iDiff;
    cfg->Engine_rotv_max = c.rotv_Max;
    cfg->Engine_rotv_idle = c.rotv_Idle;
}

// The way back from cfgIn. Idle speed, maximum speed and mean differential ratio travel both ways,
// so cfg must hold valid values for them even if the power train changed nothing.
void cfgOut(const tPowerTrainCfgIF *cfg)
{
    tVhclCfg &c = Vehicle.Cfg;
    // A negative count leaves the vehicle's gear data as it is. Ratios are copied from index 0 up
    // to and including the count: with 6 forward gears, entries 0 to 6 are written.
    if (cfg->nFGears >= 0) {
        c.nFGears = cfg->nFGears;
        for (int i = 0; i <= cfg->nFGears && i <= VhclCfg_nGearMax; i++) c.iFGear[i] = cfg->iFGear[i];
    }
    if (cfg->nBGears >= 0) {
        c.nBGears = cfg->nBGears;
        for (int i = 0; i <= cfg->nBGears && i <= VhclCfg_nGearMax; i++) c.iBGear[i] = cfg->iBGear[i];
    }
    c.StartEngineWithSST = cfg->StartEngineWithSST;
    c.GearBoxKind = cfg->GBKind;
    c.PTKind = cfg->PTKind;
    c.rotv_Idle = cfg->Engine_rotv_idle;
    c.rotv_Max = cfg->Engine_rotv_max;
    c.iDiff = cfg->DL_iDiff_mean;
    c.vMax = cfg->Velocity_max;
}

// Maps the running body number k to an assembly of the car: k = 5 gives Gearbox[3], k = 15
// BattLV[1], k = 17 BattHV[1]. Since 18 is the single Motor, the MotorN branch starts at k = 19
// with MotorN[1]. For another vehicle kind or a number outside the table the result is -1 and the
// outputs stay untouched.
int bodyPlacement(int k, int *mount, double ori[3], double pos[3])
{
    if (Vehicle.ModelKind != VhclKind_Car) return -1;
    const tCarPTAssembly *a = nullptr;
    if (k == 0)
        a = &car.PTA.Engine;
    else if (k == 1)
        a = &car.PTA.EngineTank;
    else if (k >= 2 && k < 14)
        a = &car.PTA.Gearbox[k - 2];
    else if (k == 14 || k == 15)
        a = &car.PTA.BattLV[k - 14];
    else if (k == 16 || k == 17)
        a = &car.PTA.BattHV[k - 16];
    else if (k == 18)
        a = &car.PTA.Motor;
    else if (k > 18 && k - 18 < CarModel_nSuspMod)
        a = &car.PTA.MotorN[k - 18];
    if (a == nullptr) return -1;
    *mount = a->mountFrame;
    std::memcpy(ori, a->ori, 3 * sizeof(double));
    std::memcpy(pos, a->pos, 3 * sizeof(double));
    return 0;
}

// A mass of 1e-10 or less, or NaN, counts as no body.
bool heavy(const tBdy &b)
{
    return b.mass > 1e-10;
}

// The power-train masses join the car's bodies (nothing changes while all are massless).
void trimLoads(const tPowerTrainCfgIF *cfg)
{
    if (Vehicle.ModelKind != VhclKind_Car) return;
    bool any = heavy(cfg->BdyFr1A) || heavy(cfg->BdyFr1B) || heavy(cfg->BdyFrEng) ||
               heavy(cfg->BdyFrCab) || heavy(cfg->BdyFrPlf);
    // One body with mass is enough to pass all five on.
    if (any) car_UpdTrimLoad(&cfg->BdyFr1A, &cfg->BdyFr1B, &cfg->BdyFrEng, &cfg->BdyFrCab, &cfg->BdyFrPlf);
    bool anyWC = false;
    // cfg is const but the car's function takes pointers to non-const bodies, so it gets local
    // copies.
    tBdy wc[PT_nWheelMax];
    tBdy *b[PT_nWheelMax];
    for (int i = 0; i < PT_nWheelMax; i++) {
        wc[i] = cfg->WheelCarrierBdy[i];
        b[i] = &wc[i];
        anyWC = anyWC || heavy(wc[i]);
    }
    if (anyWC) car_UpdTrimLoadWC(b);
    if (!any && !anyWC) return;
    // Read back only after both updates, so that the configuration shows the car's axle distances,
    // mass and inertia with the power train included. The tensor is stored row by row: I[1][2]
    // goes to c.I[5].
    tVhclCfg &c = Vehicle.Cfg;
    c.lf = car.Axle.lf;
    c.lr = car.Axle.lr;
    c.Mass = car.GenBdy1.mass;
    for (int r = 0; r < 3; r++)
        for (int k = 0; k < 3; k++) c.I[3 * r + k] = car.GenBdy1.I[r][k];
}

} // namespace

void Vehicle_LinkPowerTrain(void)
{
    tPowerTrainVehicle &l = PowerTrain_Vehicle;
    l = tPowerTrainVehicle{};
    const int n = Vehicle.Cfg.nWheels;
    l.nWheels = n < 0 ? 0 : n > Vehicle_nWheelMax ? Vehicle_nWheelMax : n;
    for (int i = 0; i < Vehicle_nWheelMax; i++) {
        // Filled before the check for a missing wheel record, so every entry gets a radius. These
        // are copies: a tire radius that changes later shows up only after the next call.
        WheelRadius[i] = Vehicle.Cfg.Wheel[i].NomRadius > 0 ? Vehicle.Cfg.Wheel[i].NomRadius
                                                            : Vehicle.Cfg.WhlRadius;
        tVehicleWheel *w = Vehicle.Wheel[i];
        if (w == nullptr) continue;
        // Filled by position, so the order must match the member order of the link's wheel entry.
        // The addresses give the power train direct access to the wheel record.
        l.Wheel[i] = {&w->Trq_T2W, &w->Trq_WhlBearing, &w->Trq_Brake, &w->Trq_BrakeReg_trg,
                      &w->vBelt,   &w->rot,            &w->rotv,      &w->Trq_Drive,
                      &w->Trq_DL2WC, &w->Trq_B2WC,     &w->Trq_BrakeReg, &w->Trq_BrakeReg_max,
                      &w->TrqDamp_T2W, &w->TrqRate_T2W};
    }
    l.Trq_DriveSrc_trg = Vehicle.Trq_DriveSrc_trg;
    l.v = &Vehicle.v;
    l.PoI_vx_1 = &Vehicle.PoI.vx_1;
    l.PoI_ax_1 = &Vehicle.PoI.ax_1;
    l.PoI_ay_1 = &Vehicle.PoI.ay_1;
    l.SteerAng = &Vehicle.Steer.Ang;
    l.Distance = &Vehicle.Distance;
    l.Ignition = &Vehicle.Ignition;
    l.OperationState = &Vehicle.OperationState;
    l.OperationError = &Vehicle.OperationError;
    l.GearNo = &Vehicle.GearNo;
    l.Engine_rotv = &Vehicle.Engine.rotv;
    l.iDiff_mean = &Vehicle.iDiff_mean;
    l.Trq_Supp2Bdy1 = Vehicle.Trq_Supp2Bdy1;
    l.Trq_Supp2Bdy1B = Vehicle.Trq_Supp2Bdy1B;
    l.Trq_Supp2BdyEng = Vehicle.Trq_Supp2BdyEng;
    l.WheelRotv0 = Vehicle.Cfg.WheelRotv0;
    l.EngineRotv0 = &Vehicle.Cfg.EngineRotv0;
    l.DriveOutRotv0 = &Vehicle.Cfg.DriveOutRotv0;
    l.WheelRadius = WheelRadius;
    // The same flag that the SetModelCheck hook below writes.
    l.ModelCheck = &Vehicle.MCRig[VhclMCRig_PTCheck];
    l.TwinTiresOn = car.TwinTiresOn;
    l.TwinTireIndex = Car_GetTwinTireIndex;
    l.CfgIn = cfgIn;
    l.CfgOut = cfgOut;
    l.BodyPlacement = bodyPlacement;
    l.TrimLoads = trimLoads;
    l.SetConfigured = [](int on) { Vehicle.Cfg.PTPresent = on; };
    l.Cfg_Update = VehicleStruct_Cfg_Update;
    // Evaluated at each call, so it returns the mass that trimLoads may have updated since
    // linking.
    l.TotalMass = []() { return Vehicle.Cfg.Mass; };
    l.nAxle = []() { return Vehicle_nAxle; };
    l.DesignFile = ModelCheck_GetDesignFile;

    // The model check's vehicle side (the operator and vehicle control come from the
    // application, which lies above the vehicle).
    tPTModelCheckHooks &mc = PowerTrain_MCHooks;
    mc.CreateFile = ModelCheck_CreateFile;
    mc.AppendTRInfo = ModelCheck_OutQuant_AppendTRInfo;
    mc.IncrProgress = ModelCheck_IncrProgress;
    mc.SetModelCheck = [](int on) { Vehicle.MCRig[VhclMCRig_PTCheck] = on; };
    mc.TrailerMass = Trailer_MassSum;
    // A truck with a nonzero axle count is heavy whatever its mass; otherwise the mass decides,
    // with 3500 itself already counting as heavy.
    mc.HeavyVehicle = []() {
        return (SimCore.VhclClass == VhclClass_Truck && Vehicle_nAxle != 0) ||
                       Vehicle.Cfg.Mass >= 3500
                   ? 1
                   : 0;
    };
}
