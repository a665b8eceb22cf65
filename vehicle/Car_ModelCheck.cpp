// The car's model check before and after the static equilibrium of a test-run start: which
// checks run in which order, the car state saved around them and put back at the end (the run
// then starts as without the check), the quasi-static vehicle step of the sweeps, and the
// parameters of the drive-unit-mount check. Test-run start thread; it allocates.
#include "vehicle/Car.h"
#include "vehicle/Car_ModelCheck_Internal.h"

#include "core/dict/OutQuantLog.h"
#include "core/num/MathUtils.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "vehicle/Car_EMB_MC.h"
#include "vehicle/Car_ModelCheck_Curves.h"
#include "vehicle/Car_SPMM.h"
#include "vehicle/Car_Internal.h"
#include "vehicle/ModelCheck.h"
#include "vehicle/Vehicle.h"
#include "vehicle/body/Car_Out.h"
#include "vehicle/generated/Vhcl_MV.h"
#include "vehicle/records/DriverRecords.h"
#include "vehicle/records/VhclPart.h"
#include "vehicle/steer/Steering.h"
#include "vehicle/susp/Car_Susp.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

tCarMC carMC;

namespace {

const char *const DUMName = "ModelCheck Drive Unit Mount";

void clearSteeringOutputs()
{
    tSteering_CfgIF *cfg = Steering.CfgIF;
    Steering = tSteering{};
    Steering.CfgIF = cfg;
}

double rackPos()
{
    return 0.5 * (Steering.L.q + Steering.R.q);
}

// The rack moves between steering-wheel angle 0 and 50 rad: the checks that steer need it.
int steeringRackTest()
{
    if (VH.VhclPart_IsEncrypted(VhclPart_Susp)) {
        LogErrF(EC_General, "ModelCheck %s: Not possible because of encrypted %s parameters",
                "Suspension Kinematics/Compliance", "vehicle");
        return -1;
    }
    car_SimPhase_Set(CarPhase_Sim);
    clearSteeringOutputs();
    VehicleControl.Steering.Ang = 0.0;
    DrivMan.SteerBy = SteerBy_Angle;
    Steering_Calc(0);
    const double q1 = rackPos();
    VehicleControl.Steering.Ang = 50.0;
    Steering_Calc(0);
    const double q2 = rackPos();
    VehicleControl.Steering.Ang = 0.0;
    Steering_Calc(0);
    clearSteeringOutputs();
    car_SimPhase_Set(carMC.Phase0);
    if (std::fabs(q1 - q2) < 1e-6) {
        LogErrF(EC_General, "ModelCheck KnC: None steering rack motion");
        return -1;
    }
    return 0;
}

// A row of exactly two numbers of table key; false (logged with the key) otherwise.
bool readRange(tInfo *inf, const char *key, double &lo, double &hi)
{
    int rows = 0;
    double *t = iGetTableOpt2(inf, key, nullptr, 2, &rows);
    const bool ok = t != nullptr && rows == 1;
    if (ok) {
        lo = t[0];
        hi = t[1];
    }
    free(t);
    if (!ok)
        iValueError(inf, key, "%s: Error reading Key %s", DUMName,
                    key + std::strlen("DriveUnitMount."));
    return ok;
}

// A one-column table; false (logged with the key) when it is missing or empty.
bool readVector(tInfo *inf, const char *key, std::vector<double> &v)
{
    int rows = 0;
    double *t = iGetTableOpt2(inf, key, nullptr, 1, &rows);
    if (t == nullptr || rows < 1) {
        free(t);
        iFileError(inf, "%s: Error reading Key %s", DUMName, key);
        return false;
    }
    v.assign(t, t + rows);
    free(t);
    return true;
}

std::vector<double> linspace(double lo, double hi, int n)
{
    std::vector<double> v(n, lo);
    for (int i = 1; i < n; i++) v[i] = lo + (hi - lo) * i / (n - 1);
    return v;
}

int driveUnitMount(tInfo *inf)
{
    carMC.FName = iGetStrOpt(inf, "DriveUnitMount.OutFName", "DriveUnitMount");
    const int force = iGetIntOpt(inf, "DriveUnitMount.Force", 1);
    const int useTable = iGetIntOpt(inf, "DriveUnitMount.UseDataTable", 0);
    double aMin = 0, aMax = 0, fMin = 0, fMax = 0;
    if (!readRange(inf, "DriveUnitMount.AmplRange", aMin, aMax)) return -1;
    if (!readRange(inf, "DriveUnitMount.FreqRange", fMin, fMax)) return -1;
    int comp[3] = {};
    const char *c = iGetStr(inf, "DriveUnitMount.Components");
    long x[3];
    const bool whole = c != nullptr && iTextWholes(c, -999999999, 999999999, x, 3) >= 3;
    for (int i = 0; whole && i < 3; i++) comp[i] = static_cast<int>(x[i]);
    if (!whole) {
        if (c != nullptr)
            iValueError(inf, "DriveUnitMount.Components", "%s: Error reading Key Components",
                        DUMName);
        else
            LogErrF(EC_Init, "%s: Error reading Key Components", DUMName);
        return -1;
    }
    const int nSim = iGetIntOpt(inf, "DriveUnitMount.nSimCycles", 30);
    if (nSim < 1) {
        iValueError(inf, "DriveUnitMount.nSimCycles", "%s: nSimCycles >= 1 required", DUMName);
        return -1;
    }
    const int nEval = iGetIntOpt(inf, "DriveUnitMount.nEvalCycles", 1);
    std::vector<double> freq, ampl;
    if (useTable) {
        if (!readVector(inf, "DriveUnitMount.FreqVec", freq) ||
            !readVector(inf, "DriveUnitMount.AmplVec", ampl))
            return -1;
    } else {
        if (aMin <= 0 || aMax <= 0) {
            iValueError(inf, "DriveUnitMount.AmplRange", "%s: amplitude > 0.0mm required", DUMName);
            return -1;
        }
        if (aMax < aMin) {
            iValueError(inf, "DriveUnitMount.AmplRange",
                        "%s: max. amplitude >= min. amplitude required", DUMName);
            return -1;
        }
        if (fMin > fMax) {
            iValueError(inf, "DriveUnitMount.FreqRange",
                        "%s: max. frequency >= min. frequency required", DUMName);
            return -1;
        }
        if (fMin < 1.0) {
            iValueWarn(inf, "DriveUnitMount.FreqRange",
                       "%s: min. frequency >= 1.0Hz required. Value is set to 1.0Hz ", DUMName);
            fMin = 1.0;
        }
        if (fMax < 1.0) {
            iValueWarn(inf, "DriveUnitMount.FreqRange",
                       "%s: max. frequency >= 1.0 Hz required. Value is set to 1.0 Hz ", DUMName);
            fMax = 1.0;
        }
        if (fMin > 50.0) {
            iValueWarn(inf, "DriveUnitMount.FreqRange",
                       "%s: min. frequency <= 50.0 Hz required. Value is set to 50.0 Hz ", DUMName);
            fMin = 50.0;
        }
        if (fMax > 50.0) {
            iValueWarn(inf, "DriveUnitMount.FreqRange",
                       "%s: max. frequency <= 50.0 Hz required. Value is set to 50.0 Hz ", DUMName);
            fMax = 50.0;
        }
        const int nFreqDef = (int)std::ceil((fMax - fMin) / 2.5) + 1;
        int nAmpl = iGetIntOpt(inf, "DriveUnitMount.nAmpl", 3);
        if (nAmpl < 1) {
            iValueWarn(inf, "DriveUnitMount.nAmpl",
                       "%s: number of amplitudes >= 1 required. Value is set to 1", DUMName);
            nAmpl = 1;
        } else if (nAmpl > 8) {
            iValueWarn(inf, "DriveUnitMount.nAmpl",
                       "%s: number of amplitudes <= 8 required. Value is set to 8", DUMName);
            nAmpl = 8;
        }
        int nFreq = iGetIntOpt(inf, "DriveUnitMount.nFreq", nFreqDef);
        if (nFreq < 1) {
            iValueWarn(inf, "DriveUnitMount.nFreq",
                       "%s: number of frequencies >= 1 required. Value is set to %d", DUMName,
                       nFreqDef);
            nFreq = nFreqDef;
        }
        freq = linspace(fMin, fMax, nFreq);
        ampl = linspace(aMin, aMax, nAmpl);
    }
    return car_EMB_Calc_MC(freq.data(), (int)freq.size(), ampl.data(), (int)ampl.size(), carMC.dt,
                           nSim, nEval, force - 1, comp, 3, carMC.FName.c_str(), DUMName) != 0
               ? -1
               : 0;
}

// What the check changes besides the car state and puts back at its end.
struct tOuterSave {
    tCar Car;           // the public car record
    tSteering Steering; // the steering record
    double Time;        // simulation time [s]
    double SteerAng;    // steering-wheel angle of the vehicle control [rad]
};

void restoreAll(const tOuterSave &o, tInfo *inf)
{
    if (carMC.VhclSave) carMC_Restore(*carMC.VhclSave);
    Car = o.Car;
    Steering = o.Steering;
    Steering_LoadState();
    SimCore.Time = o.Time;
    VehicleControl.Steering.Ang = o.SteerAng;
    Vehicle.Ignition = 0;
    Steering_ModelCheck_BeforePre(inf);
    carMC.FName = "ModelCheck";
    car_SimPhase_Set(carMC.Phase0);
}

void release()
{
    Car_Susp_MCTimeVariantFrc = 0;
    carMC.VhclSave.reset();
    carMC.VhclSave_Equilibrium.reset();
    carMC.Susp = {};
}

} // namespace

void carMC_Restore(const tCarModel &saved)
{
    car = saved;
}

int ModelCheck_Vhcl_Calc(double dt)
{
    int rc = 0;
    car.dt = dt;
    Car.dt = dt;
    if (Steering_Calc(dt) < 0) rc = -1;
    car_Steering2car();
    if (Car_Susp_KnC_Calc(dt) < 0) rc = -1;
    Vhcl_MV_Kin_Calc();
    car_Signals_Kin_Calc();
    if (carMC.ExtFrcs) {
        Car_SuspExtFrcs_CalcPre();
        if (Car_SuspExtFrcs_CalcPost(dt) < 0) rc = -1;
    }
    if (Car_Susp_MCTimeVariantFrc && Car_SuspControl_Calc(dt) < 0) rc = -1;
    if (Car_Susp_FrcEl_Calc(dt) < 0) rc = -1;
    Car_Susp_GenFrcs_Calc(dt);
    return rc;
}

int Car_ModelCheck_BeforePre(tInfo *inf)
{
    carMC.Phase0 = (int)Car.SimPhase;
    carMC.dt = SimCore.DeltaT > 0 ? SimCore.DeltaT : 0.001;

    // Start pose of Fr1.
    if (Vehicle_Env.GetStartPos != nullptr) {
        double pos[3], ex[3], ey[3], ez[3];
        if (Vehicle_Env.GetStartPos("ModelCheck: ", 0, 0, pos, ex, ey, ez) < 0) return -1;
        std::memcpy(car.Fr1.t_0, pos, sizeof pos);
        Frame2FreiZYX(ex, ey, &car.Fr1.r_zyx[0], &car.Fr1.r_zyx[1], &car.Fr1.r_zyx[2]);
    }

    tOuterSave outer{Car, Steering, SimCore.Time, VehicleControl.Steering.Ang};
    Steering_SaveState();
    carMC.VhclSave = std::make_unique<tCarModel>(car);
    if (Car_StaticCond_Calc_SpringStartCondParam() != 0) {
        release();
        return -1;
    }
    carMC.VhclSave_Equilibrium = std::make_unique<tCarModel>(car);
    carMC_Restore(*carMC.VhclSave);
    car_SimPhase_Set(CarPhase_Sim);
    Car_Calc(carMC.dt);
    car_SimPhase_Set(carMC.Phase0);
    *carMC.VhclSave = car;

    carMC.Susp.assign(car.nWheels, tMCSuspVar{});
    carMC.LogVariationFrc = carMC.LogVariationKin = 0;
    const char *log = SimCore.SimParam != nullptr ? iGetStrOpt(SimCore.SimParam, "ModelCheck.Log", "") : "";
    if (log != nullptr && log[0] == '*') {
        carMC.LogVariationFrc = carMC.LogVariationKin = 1;
    } else if (log != nullptr) {
        carMC.LogVariationKin = std::strstr(log, "VariationKin") != nullptr;
        carMC.LogVariationFrc = std::strstr(log, "VariationFrc") != nullptr;
    }
    Vehicle.Ignition = 1;

    auto fail = [&]() {
        restoreAll(outer, inf);
        release();
        return -1;
    };

    // Design report.
    if (iGetLongOpt(inf, "VehicleChar_BeforePre.DoIt", 0) == 1) {
        if (VH.VhclPart_IsEncrypted(VhclPart_Vehicle)) {
            LogErrF(EC_General, "ModelCheck %s: Not possible because of encrypted %s parameters",
                    "VehicleCharacteristics", "vehicle");
            return fail();
        }
        FILE *fp = ModelCheck_GetDesignFile();
        if (fp == nullptr) {
            LogErrF(EC_Init, "ModelCheck not initialized");
            return fail();
        }
        carMC_DesignReport(fp);
        ModelCheck_IncrProgress(1);
    }

    const long spmm = iGetLongOpt(inf, "SPMM.DoIt", 0);
    const long knc = iGetLongOpt(inf, "SuspKnC.DoIt", 0);
    if ((spmm != 0 || knc != 0) && steeringRackTest() != 0) return fail();
    if (Calc_ModelCheck_SPMM(inf) != 0) {
        OutQuant_End();
        return fail();
    }
    if (knc == 1) {
        if (carMC_SuspKnC(inf) != 0) return fail();
        VehicleControl.Steering.Ang = 0.0;
        for (int i = 0; i < 100; i++) Car_Susp_KnC_Calc(1.0);
        ModelCheck_IncrProgress(1);
        carMC_Restore(*carMC.VhclSave);
        car_SimPhase_Set(carMC.Phase0);
    }
    if (DoMC_Aerodynamics(inf) < 0 || DoMC_EngineTorque(inf) < 0 || DoMC_Tire(inf) < 0)
        return fail();
    if (iGetLongOpt(inf, "SuspForceEl.DoIt", 0) == 1) {
        if (VH.VhclPart_IsEncrypted(VhclPart_Susp)) {
            LogErrF(EC_General, "ModelCheck %s: Not possible because of encrypted %s parameters",
                    "Suspension Force Elements", "vehicle");
            return fail();
        }
        if (carMC_SuspFrcEl(inf) != 0) return fail();
        ModelCheck_IncrProgress(1);
        carMC_Restore(*carMC.VhclSave);
        car_SimPhase_Set(carMC.Phase0);
    }
    if (iGetLongOpt(inf, "DriveUnitMount.DoIt", 0) == 1 && driveUnitMount(inf) != 0) return fail();

    restoreAll(outer, inf);
    const std::string path = std::string(SimCore.ModelCheckDir != nullptr ? SimCore.ModelCheckDir : ".") + "/ModelCheck";
    if (iWrite(inf, path.c_str()) != 0) LogErrF(EC_Init, "Can't write modelcheck file '%s'", path.c_str());
    release();
    return 0;
}

int Car_ModelCheck_AfterPre(tInfo *inf)
{
    return DoMC_VehicleCharacteristics_AfterPre(inf) < 0 ? -1 : 0;
}
