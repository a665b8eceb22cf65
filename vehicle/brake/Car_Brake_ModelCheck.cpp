// Brake model check: drives the test run's brake kind in isolation with its own time base,
// finds each wheel's largest service-brake torque, then ramps the pedal, records the torque
// responses and writes the characteristic times into the result file. Main thread, before
// the model preparation; it allocates (it is no cycle code). It runs when "Brake.DoIt" is 1.
#include "vehicle/brake/Brake.h"

#include "core/dict/OutQuantLog.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "vehicle/records/DriverRecords.h"
#include "vehicle/brake/Brake_Internal.h"
#include "vehicle/records/TireNo.h"
#include "vehicle/records/VhclPart.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

tBrakeModelCheckHooks Brake_MCHooks;

namespace {

constexpr int CarPhase_Sim = 7;

void clearKindIF()
{
    tBrakeCfgIF *cfg = Brake.CfgIF;
    std::memset(&Brake.T_env, 0, offsetof(tBrake, Trq_tot) - offsetof(tBrake, T_env));
    Brake.CfgIF = cfg;
}

int calc(double dt)
{
    return brake.Calc(brake.handle, &Brake, dt);
}

} // namespace

int Brake_ModelCheck_BeforePre(tInfo *inf)
{
    // The check runs when the model-check parameters ask for it: a missing "Brake.DoIt" is no
    // request, as the progress weights count it (a check that ran unasked would overrun the
    // progress and fail every run of a brake without pressure build-up, the Dummy among them).
    if (inf == nullptr || iGetLongOpt(inf, "Brake.DoIt", 0) != 1) return 1;
    if (VH.VhclPart_IsEncrypted(VhclPart_Brake)) {
        LogErrF(EC_General, "ModelCheck %s: Not possible because of encrypted %s parameters",
                "Brake System", "brake");
        return -1;
    }
    const tBrakeModelCheckHooks &hk = Brake_MCHooks;
    const int phase0 = hk.SimPhase_Get != nullptr ? hk.SimPhase_Get() : 0;
    if (hk.SimPhase_Set != nullptr) hk.SimPhase_Set(CarPhase_Sim);
    // The check runs its own clock; the run after it starts at the time it had before.
    const double time0 = SimCore.Time;
    auto restorePhase = [&]() {
        if (hk.SimPhase_Set != nullptr) hk.SimPhase_Set(phase0);
        SimCore.Time = time0;
    };
    const int nErr0 = Log_nError;
    if (brake.Calc == nullptr) {
        Log("\tNo Brake System Model\n");
        OutQuant_End();
        restorePhase();
        return -1;
    }

    const std::string outName = iGetStrOpt(inf, "Brake.OutFName", "Brake");
    const double pedalTest = iGetDblOpt(inf, "Brake.Pedal", 1.0);
    const double incDt = iGetDblOpt(inf, "Brake.IncreaseDt", 0.0);
    const double decDt = iGetDblOpt(inf, "Brake.DecreaseDt", 0.0);
    const double dt = SimCore.DeltaT > 0 ? SimCore.DeltaT : 0.001;
    const double incStep = incDt > 0 ? dt / incDt : 1.0;
    const double decStep = decDt > 0 ? dt / decDt : 1.0;
    std::vector<double> maxTrq(12, 0.0);
    double prevTrq[12] = {}, grad[12] = {}, responseTime[12] = {}, buildUpTime[12] = {};
    double activationTime = 0.0, releaseTime = 0.0;
    double thr[12] = {};
    int rv = 0;
    bool fileOpen = false;
    bool calcFailed = false; // a failing kind is not driven any further

    // Phase 1: the largest torque of each wheel for the test pedal.
    SimCore.Time = 0.0;
    clearKindIF();
    {
        double t = 0.0, gmax = 0.0, settle = 0.0;
        bool release = false;
        long releaseSteps = 0;
        for (;;) {
            double &p = Brake.Pedal;
            if (release)
                p = p > 0 ? std::max(p - 0.01, 0.0) : 0.0;
            else if (t > 1.0)
                p = p < pedalTest ? std::min(p + 0.01, pedalTest) : pedalTest;
            if (calc(dt) < 0) {
                rv = -1;
                calcFailed = true;
                break;
            }
            const double gPrev = gmax;
            for (int i = 0; i < 12; i++) {
                maxTrq[i] = std::max(maxTrq[i], Brake.Trq_WB[i]);
                gmax = std::max(gmax, maxTrq[i]);
            }
            if (!release) {
                if (t > 1.0 && gmax > 0 && gmax <= gPrev + 1e-5) {
                    settle += dt;
                    if (settle > 2.0) release = true;
                } else {
                    t += dt;
                    SimCore.Time = t;
                    if (t > 10.0) {
                        Log("\t No Brake Pressure BuildUp, Check model\n");
                        rv = -1;
                        break;
                    }
                }
            } else if (++releaseSteps > 20000) {
                break;
            }
        }
    }

    // Phase 2: the ramp test with the result file.
    if (rv == 0) {
        for (int i = 0; i < 12; i++) thr[i] = 0.75 * maxTrq[i];
        double T = 0.0;
        rv = OutQuant_Init() == 0 ? 0 : -1;
        if (rv == 0) {
            OutQuant_AddDbl(nullptr, "Time", "s", &T);
            OutQuant_AddDbl4(nullptr, "Brake.Pedal", "", &Brake.Pedal);
            OutQuant_AddDbl4(nullptr, "Brake.Park", "", &Brake.Park);
            for (int i = 0; i < 12; i++) {
                const std::string w = Vehicle_TireNo_StrC(VhclClass_Car, i);
                OutQuant_AddDbl4(nullptr, ("Brake.Trq_WB_" + w).c_str(), "Nm", &Brake.Trq_WB[i]);
                OutQuant_AddDbl4(nullptr, ("Brake.Trq_PB_" + w).c_str(), "Nm", &Brake.Trq_PB[i]);
            }
            static const char *const GradNames[12] = {
                "FL", "FR", "RL", "RR", "RL2", "RR2", "FL2", "FR2", "RL3", "RR3", "RL4", "RR4"};
            for (int i = 0; i < 12; i++)
                OutQuant_AddDbl4(nullptr, (std::string("Brake.trqGrad_") + GradNames[i]).c_str(),
                                 "Nm/s", &grad[i]);
            fileOpen = true;
            if (hk.CreateFile == nullptr || hk.CreateFile((outName + "_FullActivation").c_str()) != 0)
                rv = -1;
        }
        SimCore.Time = 0.0;
        clearKindIF();
        double last[2] = {10.0, 10.0};
        bool activated = false, rising = false, releaseSet = false;
        bool responded[12] = {}, builtUp[12] = {};
        while (rv == 0) {
            const double tmin = std::min(last[0], last[1]);
            if (T > 0.2 && tmin < 0.005 && !activated) {
                activated = rising = true;
                activationTime = T;
            }
            if (releaseSet && T >= releaseTime) {
                rising = false;
                Brake.Pedal = std::max(Brake.Pedal - decStep, 0.0);
                if (tmin < 0.05) break; // released: complete
            } else if (rising) {
                Brake.Pedal = std::min(Brake.Pedal + incStep, pedalTest);
            }
            Brake.T_env = Env.Temperature;
            calc(dt);
            double largest = 0.0;
            bool allHeld = true;
            for (int i = 0; i < 12; i++) {
                const double trq = Brake.Trq_WB[i];
                grad[i] = (trq - prevTrq[i]) / dt;
                prevTrq[i] = trq;
                largest = std::max(largest, trq);
                if (T > 0.2) {
                    if (!responded[i] && grad[i] > 0) {
                        responded[i] = true;
                        responseTime[i] = T - activationTime;
                    }
                    if (!builtUp[i] && trq > thr[i]) {
                        builtUp[i] = true;
                        buildUpTime[i] = T - activationTime - responseTime[i];
                    }
                }
                if (trq < 1.3266666666666667 * thr[i]) allHeld = false;
            }
            last[0] = last[1];
            last[1] = largest;
            if (!releaseSet && activated && allHeld) {
                releaseSet = true;
                releaseTime = T + 0.1;
            }
            T += dt;
            SimCore.Time = T;
            OutQuant_PutVec();
            if (Log_nError != nErr0 || (!releaseSet && T > 10.0)) rv = -1;
        }
        if (rv == 0) {
            if (hk.AppendTRInfo != nullptr) hk.AppendTRInfo();
            OutQuant_AppendLine("Brake.ActivationTime = %f", activationTime);
            OutQuant_AppendLine("Brake.ReleaseTime = %f", releaseTime);
            for (int i = 0; i < 12; i++) {
                OutQuant_AppendLine("Brake.ResponseTime.%d = %f", i, responseTime[i]);
                OutQuant_AppendLine("Brake.BuildUpTime.%d  = %f", i, buildUpTime[i]);
            }
            int nAxle = 0;
            for (int i = 0; i < 12; i += 2)
                if (responseTime[i] > 0) nAxle++;
            OutQuant_AppendLine("Brake.nAxle = %d", nAxle);
            if (hk.IncrProgress != nullptr) hk.IncrProgress(3);
        }
    }

    // The end: the file closed, the brake released.
    if (fileOpen || rv != 0) OutQuant_End();
    Brake.Pedal = 0.0;
    if (!calcFailed)
        for (int k = 0; k < 10000; k++) calc(dt);
    restorePhase();
    return rv;
}
