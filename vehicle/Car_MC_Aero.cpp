// Model check of the aerodynamics: the data set's coefficient table and the coefficients the
// car's "Coeff6x1" aerodynamics make while a wind of fixed speed turns around the standing car,
// with lift and side force split onto the axles. Main thread before the pre-processing; it
// allocates (no cycle code) and puts back the aerodynamics, the wind and the car phase.
#include "vehicle/Car_ModelCheck_Curves.h"

#include "core/dict/DataDict.h"
#include "core/dict/OutQuantLog.h"
#include "core/num/Vec3.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "vehicle/Car_Internal.h"
#include "vehicle/Car_MC_Internal.h"
#include "vehicle/ModelCheck.h"
#include "vehicle/Vehicle.h"
#include "vehicle/aero/Aero.h"
#include "vehicle/body/Car_Body.h"
#include "vehicle/body/Car_Out.h"
#include "vehicle/pt/frame/PowerTrain.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/records/VhclPart.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace {

constexpr double Kmh2Ms = 1 / 3.6;

void cp3(double dst[3], const double src[3])
{
    std::copy_n(src, 3, dst);
}

// One row of both files.
struct tAeroMCRow {
    double cDragF, cSideF, cLiftF, cRollTrq, cPitchTrq, cYawTrq; // as the data set's table [-]
    double cLiftF_front, cLiftF_rear;                            // lift split onto the axles [-]
    double cSideF_front, cSideF_rear;                            // side force split [-]
    double cDragA;                                               // drag area [m^2]
    double tau;                                                  // flow angle [rad]
    double Ax;                                                   // reference area [m^2]
};

// What the sweep changes, put back at the end whatever happened.
struct tAeroMCSaved {
    tAero Aero;
    double Frc_1[3], Trq_1[3], RefPnt_1[3];
    double vres_1[3], tau_1, tau2_1;
    double AeroRefPnt_0[3];
    double Wind[3];
    decltype(PowerDelta.Aero) Pwr;

    void take()
    {
        Aero = car_Aero;
        cp3(Frc_1, car.Aero.Frc_1);
        cp3(Trq_1, car.Aero.Trq_1);
        cp3(RefPnt_1, car.Aero.RefPnt_1);
        cp3(vres_1, car.AeroOut.vres_1);
        tau_1 = car.AeroOut.tau_1;
        tau2_1 = car.AeroOut.tau2_1;
        cp3(AeroRefPnt_0, car.AeroRefPnt_0);
        cp3(Wind, Vehicle.Wind.v);
        Pwr = PowerDelta.Aero;
    }
    void give() const
    {
        car_Aero = Aero;
        cp3(car.Aero.Frc_1, Frc_1);
        cp3(car.Aero.Trq_1, Trq_1);
        cp3(car.Aero.RefPnt_1, RefPnt_1);
        cp3(car.AeroOut.vres_1, vres_1);
        car.AeroOut.tau_1 = tau_1;
        car.AeroOut.tau2_1 = tau2_1;
        cp3(car.AeroRefPnt_0, AeroRefPnt_0);
        cp3(Vehicle.Wind.v, Wind);
        PowerDelta.Aero = Pwr;
    }
};

void addCoeffs(tAeroMCRow &r)
{
    OutQuant_AddDbl4(nullptr, "tau", "deg", &r.tau);
    OutQuant_AddDbl4(nullptr, "cDragF", "", &r.cDragF);
    OutQuant_AddDbl4(nullptr, "cSideF", "", &r.cSideF);
    OutQuant_AddDbl4(nullptr, "cLiftF", "", &r.cLiftF);
    OutQuant_AddDbl4(nullptr, "cRollTrq", "", &r.cRollTrq);
    OutQuant_AddDbl4(nullptr, "cPitchTrq", "", &r.cPitchTrq);
    OutQuant_AddDbl4(nullptr, "cYawTrq", "", &r.cYawTrq);
}

// Reference area and the header lines, then the file: 0, or -1 when it cannot be created.
int headerAndFile(tAeroMCRow &r, double windKmh, const std::string &name)
{
    r.Ax = iGetDbl(SimCore.VhclInf, "Aero.Ax");
    ModelCheck_OutQuant_AppendTRInfo();
    OutQuant_AppendLine("Aero.WindVel =  %g", windKmh);
    OutQuant_AppendLine("Aero.Ax =       %g", r.Ax);
    return ModelCheck_CreateFile(name.c_str());
}

bool activeIsCoeff6x1()
{
    const tModelClassDesc *d = Model_Lookup(ModelClass_Aero, "Coeff6x1");
    return d != nullptr && d->Calc != nullptr && car_Aero.Model != nullptr &&
           d->Calc == Model_Op(car_Aero.Desc.Calc);
}

} // namespace

int DoMC_Aerodynamics(tInfo *inf)
{
    const int phase0 = (int)Car.SimPhase;
    if (inf == nullptr || iGetLongOpt(inf, "Aero.DoIt", 0) != 1) return 1;
    if (VH.VhclPart_IsEncrypted(VhclPart_Aero)) {
        LogErrF(EC_General, "ModelCheck %s: Not possible because of encrypted %s parameters",
                "Aerodynamics", "vehicle");
        return -1;
    }
    car_SimPhase_Set(CarPhase_Sim);
    const int nError = Log_nError;
    const std::string fName = iGetStrOpt(inf, "Aero.OutFName", "Aero");
    double tau0 = -180, tau1 = 180;
    mc_curves::readRange(inf, "Aero.tau", &tau0, &tau1);
    const long steps = mc_curves::readSteps(inf, "Aero.tau.Steps", 101);
    double windKmh = 100;
    iGetNumOpt(inf, "Aero.WindVel", 100, &windKmh);
    if (Log_nError != nError) return -1; // a key refused: said there
    tau0 *= num::Deg2RadShort;
    tau1 *= num::Deg2RadShort;
    const double v = windKmh * Kmh2Ms;

    // Wheel-carrier positions of the first four wheels (Fr1); the axle centres follow relative
    // to the point of attack, which the kind may set on its first call.
    double wc[4][2];
    for (int i = 0; i < 4; i++)
        for (int k = 0; k < 2; k++)
            wc[i][k] = car.SuspMod[i].CoM_Design_1[k] + car.SuspMod[i].dCoM_1[k];
    const double L = 0.5 * (wc[0][0] + wc[1][0]) - 0.5 * (wc[2][0] + wc[3][0]);
    if (!(L > 0)) LogErrF(EC_General, "Front axle must be in front of rear axle");

    tAeroMCSaved saved;
    saved.take();
    // A failure leaves nothing changed either: the sequence goes on from the car as it was.
    auto fail = [&]() {
        OutQuant_End();
        saved.give();
        car_SimPhase_Set(phase0);
        return -1;
    };
    auto finish = [&]() {
        ModelCheck_IncrProgress(1);
        saved.give();
        car_SimPhase_Set(phase0);
        return 0;
    };

    if (!activeIsCoeff6x1()) {
        Log("ModelCheck Aero: Unsupported aerodynamics model active\n");
        return finish();
    }

    // The data set's table between the sweep limits, as it is.
    tAeroMCRow row{};
    if (OutQuant_Init() != 0) return fail();
    addCoeffs(row);
    if (headerAndFile(row, windKmh, fName + "_in") != 0) return fail();
    int rows = 0;
    double *table = iGetTable2(SimCore.VhclInf, "Aero.Coeff", -7, &rows);
    // A table the reader cannot give (missing or malformed, which it reports itself) leaves
    // the check without the data it compares the model against.
    if (table == nullptr || rows < 0) {
        free(table);
        LogErrF(EC_General,
                "ModelCheck Aerodynamics is not possible due to missed 'Aero.Coeff' parameter");
        return fail();
    }
    for (int i = 0; i < rows; i++) {
        const double *t = table + 7 * i;
        const double a = t[0] * num::Deg2RadShort;
        if (a < tau0 || a > tau1) continue;
        row.tau = a;
        row.cDragF = t[1], row.cSideF = t[2], row.cLiftF = t[3];
        row.cRollTrq = t[4], row.cPitchTrq = t[5], row.cYawTrq = t[6];
        OutQuant_PutVec();
    }
    free(table);
    OutQuant_End();

    // The model in a wind turned around the standing car.
    row = tAeroMCRow{};
    if (OutQuant_Init() != 0) return fail();
    addCoeffs(row);
    OutQuant_AddDbl4(nullptr, "cDragA", "m^2", &row.cDragA);
    OutQuant_AddDbl4(nullptr, "cLiftF_front", "", &row.cLiftF_front);
    OutQuant_AddDbl4(nullptr, "cLiftF_rear", "", &row.cLiftF_rear);
    OutQuant_AddDbl4(nullptr, "cSideF_front", "", &row.cSideF_front);
    OutQuant_AddDbl4(nullptr, "cSideF_rear", "", &row.cSideF_rear);
    tAeroIF &IF = car_Aero.IF;
    OutQuant_AddDbl4_3x1(nullptr, "Frc_1", "N", IF.Frc_1);
    OutQuant_AddDbl4_3x1(nullptr, "Trq_1", "Nm", IF.Trq_1);
    OutQuant_AddDbl4_3x1(nullptr, "vres_1", "m/s", IF.ApproachVel_1);
    OutQuant_AddDbl4(nullptr, "tau_1", "deg", &IF.tau_1);
    OutQuant_AddDbl4(nullptr, "tau2_1", "deg", &car_Aero.tau2);
    if (car_Aero.Desc.DeclQuants != nullptr) {
        DDictRedirectDef(OutQuant_DDictDef);
        car_Aero.Desc.DeclQuants(car_Aero.Model);
        DDictRedirectDef(nullptr);
    }
    if (headerAndFile(row, windKmh, fName) != 0) return fail();
    const double delta = steps > 1 ? (tau1 - tau0) / (double)(steps - 1) : 0.0;
    const double W = car.Axle.WheelBase;
    for (long i = 0; i < steps && Log_nError == nError; i++) {
        const double a = Vehicle.Yaw + tau0 + (double)i * delta;
        Vehicle.Wind.v[0] = -v * std::cos(a);
        Vehicle.Wind.v[1] = -v * std::sin(a);
        Vehicle.Wind.v[2] = 0;
        car_Aero_Calc(SimCore.DeltaT);
        double K[6];
        Aero_Coeff6x1_Calc(car_Aero.Model, &IF, K);
        row.cDragF = -K[0], row.cSideF = -K[1], row.cLiftF = K[2];
        row.cRollTrq = K[3], row.cPitchTrq = -K[4], row.cYawTrq = -K[5];
        row.cDragA = row.cDragF * row.Ax;
        const double Fx = 0.5 * (wc[0][0] + wc[1][0]) - IF.PoA_1[0];
        const double Rx = 0.5 * (wc[2][0] + wc[3][0]) - IF.PoA_1[0];
        row.cLiftF_front = row.cLiftF * (-Rx) / L + row.cPitchTrq * W / L;
        row.cLiftF_rear = row.cLiftF * Fx / L - row.cPitchTrq * W / L;
        row.cSideF_front = row.cSideF * (-Rx) / L + row.cYawTrq * W / L;
        row.cSideF_rear = row.cSideF * Fx / L - row.cYawTrq * W / L;
        row.tau = IF.tau_1;
        OutQuant_PutVec();
    }
    OutQuant_End();
    return finish();
}
