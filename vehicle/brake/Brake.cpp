// Brake front end: owns the car's brake record, selects and runs the brake kind of model class 49
// (directly or as a parallel job), forms each wheel's total torque and hands it, with the
// regenerative targets, to the vehicle's wheel records; also the kind "Dummy" and the
// registration of all brake kinds. Main thread; the cycle functions allocate nothing.
#include "vehicle/brake/Brake.h"
#include "vehicle/brake/AirBrake.h"
#include "vehicle/brake/Brake_HydIPB.h"
#include "vehicle/brake/Brake_HydSys.h"

#include "core/cycle/VKJob.h"
#include "core/dict/DataDict.h"
#include "core/expr/DVA.h"
#include "core/rt/InfoParam.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "vehicle/records/DriverRecords.h"
#include "vehicle/brake/Brake_Internal.h"
#include "vehicle/brake/Brake_SubModel.h"
#include "vehicle/pneu/Pneu.h"
#include "vehicle/records/TireNo.h"
#include "vehicle/records/VhclPart.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

tBrake Brake;
tBrake BrakeIFDefault;
tHydBrakeCU_IF HydBrakeCU_IFDefault;
tBrakeVehicle Brake_Vehicle;
tLinMap *Brake_HydSys_Ped2pMC;
int BrakeDisabled;
tBrakeData brake;

namespace {

constexpr double Unset = -99999.0; // the system-wide "nobody set this"

int BrakeDummyObject; // handle of every "Dummy" brake: owns nothing

// Job argument block: what the kind's step in the job's thread works on.
struct tJobArgs {
    tBrakeCalcFunc Calc;
    void *handle;
    tBrake IF; // private copy of the kind interface
    double dt;
};

// The kind interface of the defaults, leaving Trq_tot, Trq_ext and the hydraulic interfaces.
void restoreKindIF(tBrake *b)
{
    brake_CopyPart(b, &BrakeIFDefault, brake_InBegin, brake_OutEnd);
}

void resetAmplify()
{
    for (double &a : brake.Amplify) a = 1.0;
}

int nWheels()
{
    const int n = Brake_Vehicle.nWheels;
    return n < 0 ? 0 : n > 12 ? 12 : n;
}

void *dummyNew(tInfo *inf, tBrakeCfgIF *, const char *kindKey)
{
    int version = 0;
    return SimCore_GetKindInfo(inf, ModelClass_Brake, kindKey, -1, -1, &version) != nullptr
               ? &BrakeDummyObject
               : nullptr;
}

// No torque of its own: the brake torques keep their defaults, zero.
int dummyCalc(void *, tBrake *, double)
{
    return 0;
}

int errorCount()
{
    return GetInfoErrorCount() + Log_nError;
}

// True when the job was left running at the program's stop (the kind's instance stays then).
bool deleteJob()
{
    if (brake.job == nullptr) return false;
    void *args = brake.jobCallback != nullptr ? VKJob_Callback_GetArgs(brake.jobCallback) : nullptr;
    // Waits for a running step, removes the callbacks; a job left running at the program's stop
    // keeps its argument block (its step may still return into it).
    const bool left = VKJob_Delete(brake.job) == 1;
    brake.job = nullptr;
    brake.jobCallback = nullptr;
    if (!left) delete static_cast<tJobArgs *>(args);
    return left;
}

// Declares one per-wheel quantity "Brake.<fmt with wheel>".
tDDictEntry *declWheel(const char *fmt, const char *wheel, const char *unit, double *addr,
                       tDDictPlace place)
{
    char name[64];
    std::snprintf(name, sizeof name, fmt, wheel);
    return DDefDouble4(nullptr, name, unit, addr, place);
}

} // namespace

// ---- kind "Dummy" and registration ----

int Brake_Register_Dummy(void)
{
    tModelClassDesc d{};
    d.New = Model_Op(dummyNew);
    d.Calc = Model_Op(dummyCalc);
    d.ParamsChanged = ParamsChanged_IgnoreCheck;
    return brake_RegisterOnce(ModelClass_Brake, "Dummy", &d, 0);
}

int brake_RegisterOnce(int modelClass, const char *kind, const tModelClassDesc *d, int versioned)
{
    return Model_RegisterQOROnce(modelClass, kind, d, versioned);
}

int Brake_Register(void)
{
    // Kinds of other modules join this list where they are built (the hydraulic systems of
    // class 50, the trailer and air brakes).
    int (*const reg[])(void) = {
        Brake_Register_Dummy,
        Brake_Register_Hyd,
        BrakeHydCU_Register_HydBasic,
        BrakeHydCU_Register_HydHIL,
        BrakeHydSys_Register_PresDistrib,
        BrakeHydSys_Register_HydESP,
        BrakeHydSys_Register_HydIPB,
        Brake_Register_Air,
        BrakeAirCU_Register_AirBasic,
        BrakeAirSys_Register_Airbrake,
        BrakeAirSys_Register_TrAirbrake,
    };
    for (auto r : reg)
        if (int rc = r(); rc != 0) return rc;
    return 0;
}

// ---- life cycle ----

int Brake_Init(void)
{
    BrakeIFDefault = tBrake{};
    for (double &t : BrakeIFDefault.Trq_DriveSrc_trg) t = Unset;
    HydBrakeCU_IFDefault = tHydBrakeCU_IF{};
    tHydBrakeCU_IF &c = HydBrakeCU_IFDefault;
    for (double &v : c.CtrlIn) v = Unset;
    for (double &v : c.Trq_DriveSrc_trg) v = Unset;
    for (double &v : c.CtrlOut) v = Unset;
    c.p_trg = c.Trq_trg = Unset;
    Pneu_Elements_Register();

    deleteJob();
    brake = tBrakeData{};
    resetAmplify();
    Brake = tBrake{};
    restoreKindIF(&Brake);
    Brake.HydCU = HydBrakeCU_IFDefault;
    Brake_HydSys_Ped2pMC = nullptr;
    return 0;
}

int Brake_DeclQuants(void)
{
    DDefDouble4(nullptr, "Brake.Pedal", "", &Brake.Pedal, DDictPlace_None);
    DDefDouble4(nullptr, "Brake.Park", "", &Brake.Park, DDictPlace_None);
    const int n = nWheels();
    for (int i = 0; i < n; i++) {
        const char *w = Vehicle_TireNo_Str(i);
        declWheel("Brake.Trq_WB_%s", w, "Nm", &Brake.Trq_WB[i], DDictPlace_None);
        declWheel("Brake.Trq_PB_%s", w, "Nm", &Brake.Trq_PB[i], DDictPlace_None);
        declWheel("Brake.Trq_Reg_trg_%s", w, "Nm", &Brake.Trq_Reg_trg[i], DDictPlace_BC);
        declWheel("Brake.Trq_%s_ext", w, "Nm", &Brake.Trq_ext[i], DDictPlace_VC);
        declWheel("Brake.Trq_%s_tot", w, "Nm", &Brake.Trq_tot[i], DDictPlace_None);
        char name[64];
        std::snprintf(name, sizeof name, "Brake.Trq_DriveSrc_trg_%d", i);
        brake.DriveSrcEntry[i] =
            DDefDouble4(nullptr, name, "Nm", &Brake.Trq_DriveSrc_trg[i], DDictPlace_Private);
    }
    return 0;
}

const tModelClassDesc *brake_IdentifyKind(tInfo *inf, const char *defaultKind, int fileId,
                                          tParamIdent &id, tInfo **h)
{
    *h = inf != nullptr
             ? SimCore_Identify_VhclParams(&id, inf, ModelClass_Brake, "Brake", defaultKind)
             : nullptr;
    if (*h == nullptr) return nullptr;
    const bool external = id.isExternal != 0;
    if (id.kind == nullptr) {
        if (external) InfoDelete(*h); // never bound: nobody else would free it
        *h = nullptr;
        return nullptr;
    }
    InfoParam_Bind(fileId, *h);
    const tModelClassDesc *d = Model_Lookup(ModelClass_Brake, id.kind);
    if (d == nullptr) {
        Model_LogUnknownKind(*h, Model_KindKey(&id, "Brake"), "Brake", id.kind, id.version);
        if (external) InfoParam_MarkForDeletion(fileId);
    }
    return d;
}

int Brake_New(tInfo *vhclInf)
{
    const int nErr0 = errorCount();
    const int fileId = InfoParam_GetFileId(InfoParam_FileType_Vhcl, 0, InfoParam_VhclKind0 + 3);
    Brake.CfgIF = &brake.CfgIF;

    tParamIdent id{};
    tInfo *h = nullptr;
    const tModelClassDesc *d = brake_IdentifyKind(vhclInf, nullptr, fileId, id, &h);
    if (d == nullptr) return -1;
    const bool external = id.isExternal != 0;
    auto fail = [&]() {
        if (external) InfoParam_MarkForDeletion(fileId);
        return -1;
    };

    // A kind that an earlier, failed start left behind goes first.
    if (brake.handle != nullptr || brake.job != nullptr) Brake_Delete();
    brake = tBrakeData{};
    resetAmplify();
    int rows = 0;
    if (brake_TableOpt(vhclInf, "Brake.Torque.Amplify", brake.Amplify, nWheels(), &rows) < 0)
        resetAmplify();
    brake.New = Model_OpAs<void *(tInfo *, tBrakeCfgIF *, const char *)>(d->New);
    VH.VhclPart_MarkEncrypted(VhclPart_Brake, h);

    brake.CfgIF.VhclNo = 0;
    brake.CfgIF.VehicleClassId = SimCore.VhclClass;
    brake.CfgIF.nWheels = nWheels();
    Brake.CfgIF = &brake.CfgIF;

    if (brake.New != nullptr) {
        brake.handle = brake.New(h, &brake.CfgIF, external ? "FileIdent" : "Brake.Kind");
        if (brake.handle == nullptr) return fail();
        InfoParam_GetModelDescr(fileId, d, brake.handle);
    }
    brake.Calc = Model_OpAs<int(void *, tBrake *, double)>(d->Calc);
    brake.Delete = Model_OpAs<void(void *)>(d->Delete);
    brake.DeclQuants = d->DeclQuants;
    if (brake.DeclQuants != nullptr) brake.DeclQuants(brake.handle);
    Brake_DeclQuants();
    if (external) InfoParam_MarkForDeletion(fileId);

    if (VKJob_IsEnabled(h, "Brake") != 0) {
        auto *args = new (std::nothrow) tJobArgs{brake.Calc, brake.handle, Brake, 0.0};
        if (args != nullptr) brake.job = VKJob_New(h, SimCore.DeltaT, "Brake", nullptr);
        if (brake.job != nullptr)
            brake.jobCallback = VKJob_AddCallback(brake.job, VKJob_Calc, nullptr,
                                                  [](void *a) -> int32_t { return Brake_JobFunc(a); },
                                                  args);
        if (brake.jobCallback == nullptr) {
            if (brake.job != nullptr) VKJob_Delete(brake.job);
            brake.job = nullptr;
            delete args;
            return fail();
        }
    }
    return errorCount() == nErr0 ? 0 : -1;
}

int Brake_JobFunc(void *args)
{
    auto *a = static_cast<tJobArgs *>(args);
    return a->Calc != nullptr ? a->Calc(a->handle, &a->IF, a->dt) : 0;
}

// ---- cycle ----

int Brake_CalcPre(void)
{
    if (SimCore.State == SCState_StartSim) Brake.Pedal = 0.0;
    Brake.T_env = Env.Temperature;
    const int n = nWheels();
    for (int i = 0; i < n; i++) {
        const tBrakeWheelLink &w = Brake_Vehicle.Wheel[i];
        if (w.Trq_BrakeReg_max != nullptr) Brake.Trq_Reg_max[i] = *w.Trq_BrakeReg_max;
        if (w.Trq_BrakeReg != nullptr) Brake.Trq_Reg[i] = *w.Trq_BrakeReg;
    }
    return 0;
}

int Brake_Calc(double dt)
{
    Brake_CalcPre();

    int failed = 0;
    if (brake.job != nullptr) {
        int status = 0;
        if (VKJob_IsReady(brake.job, &status)) {
            auto *a = static_cast<tJobArgs *>(VKJob_Callback_GetArgs(brake.jobCallback));
            a->dt = dt;
            a->handle = brake.handle;
            brake_CopyPart(&a->IF, &Brake, brake_InBegin, brake_InEnd);
            brake_CopyPart(&Brake, &a->IF, brake_InEnd, brake_OutEnd);
            VKJob_Continue(brake.job, dt);
        }
        if (status < 0) failed = 1;
    } else if (brake.Calc != nullptr && brake.Calc(brake.handle, &Brake, dt) < 0) {
        failed = 1;
    }

    // A brake that still holds after the pedal went to zero keeps the start settling: the core
    // leaves StartSim only after a full ramp-up cycle that kept its flag set.
    if (SimCore.State == SCState_StartSim && Brake.Pedal < 0.01) {
        const int n = nWheels();
        for (int i = 0; i < n; i++)
            if (Brake.Trq_WB[i] > 0.01) {
                SimCore.RampUpFinal = 0;
                break;
            }
    }
    // An air network's start-up torques stay off the interface: it says itself that it brakes.
    if (SimCore.State == SCState_StartSim && BrakeAirSys_StartHeld()) SimCore.RampUpFinal = 0;

    Brake_CalcPost(dt);
    return failed ? -1 : 0;
}

int Brake_CalcPost(double)
{
    const int n = nWheels();
    for (int i = 0; i < n; i++) {
        double tot = Brake.Trq_WB[i] + Brake.Trq_PB[i] + Brake.Trq_ext[i];
        if (!BrakeDisabled) tot *= brake.Amplify[i];
        Brake.Trq_tot[i] = tot;
        const tBrakeWheelLink &w = Brake_Vehicle.Wheel[i];
        if (w.Trq_Brake != nullptr) *w.Trq_Brake = tot;
        if (w.Trq_BrakeReg_trg != nullptr) *w.Trq_BrakeReg_trg = Brake.Trq_Reg_trg[i];
    }
    for (int i = 0; i < n; i++) {
        double v = Brake.Trq_DriveSrc_trg[i];
        if (brake.DriveSrcEntry[i] != nullptr) v = DVA_HandlePrivateWrite(brake.DriveSrcEntry[i], v);
        if (Brake_Vehicle.Trq_DriveSrc_trg != nullptr) Brake_Vehicle.Trq_DriveSrc_trg[i] = v;
    }
    return 0;
}

int Brake_Delete(void)
{
    const bool left = deleteJob();
    if (!left && brake.handle != nullptr && brake.Delete != nullptr) brake.Delete(brake.handle);
    tDDictEntry *entries[12];
    std::memcpy(entries, brake.DriveSrcEntry, sizeof entries);
    brake = tBrakeData{};
    std::memcpy(brake.DriveSrcEntry, entries, sizeof entries); // the quantities stay declared
    resetAmplify();
    restoreKindIF(&Brake);
    Brake.CfgIF = nullptr;
    Brake.HydCU = HydBrakeCU_IFDefault;
    Brake.HydSys = tHydBrakeSys_IF{};
    for (double &t : Brake.Trq_tot) t = 0.0;
    for (double &t : Brake.Trq_ext) t = 0.0; // an external torque ends with its test run
    Brake_HydSys_Ped2pMC = nullptr;
    return 0;
}

int Brake_Cleanup(void)
{
    Brake_Delete();
    Pneu_Cleanup();
    brake = tBrakeData{};
    resetAmplify();
    return 0;
}
