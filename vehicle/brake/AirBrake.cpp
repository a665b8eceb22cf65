// The brake kind "Air" of model class 49: an air brake system (class 52) and an air brake control
// unit (class 53) wired through interface records kept in their wrappers, each optionally in a
// parallel job of its own, the direct-access place BC between them, and the truck's load signal
// from the rear wheels' heights. Main thread (set-up and cycle); the cycle allocates nothing.
#include "vehicle/brake/AirBrake.h"

#include "core/cycle/VKJob.h"
#include "core/dict/DataDict.h"
#include "core/num/LM.h"
#include "core/num/ObjectId.h"
#include "core/rt/InfoParam.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "vehicle/brake/Brake.h"
#include "vehicle/brake/Brake_Internal.h"
#include "vehicle/brake/Brake_SubModel.h"
#include "vehicle/brake/HydBrake.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>

// The word layout the jobs and the FMU proxies rely on: one 8-byte word per field.
static_assert(offsetof(tAirBrakeSys_IF, p_FV) == 5 * 8);
static_assert(offsetof(tAirBrakeSys_IF, pWB) == 11 * 8);
static_assert(offsetof(tAirBrakeSys_IF, Trq_PB) == 35 * 8);
static_assert(sizeof(tAirBrakeSys_IF) == 47 * 8);
static_assert(offsetof(tAirBrakeCU_IF, T_env) == 27 * 8);
static_assert(offsetof(tAirBrakeCU_IF, qALBValve) == 66 * 8);
static_assert(offsetof(tAirBrakeCU_IF, Trq_Reg_trg) == 67 * 8);
static_assert(sizeof(tAirBrakeCU_IF) == 83 * 8);

tAirBrakeVehicle AirBrake_Vehicle;

namespace {

// A sub-model with its configuration, interface, job and instance.
template <class Cfg, class IF>
struct tWrapper {
    Cfg Config;
    IF If;
    tModelClassDesc Desc;
    tVKJob *Job;
    tVKJobCallback *JobCb;
    void *Handle;
};
using tSysWrapper = tWrapper<tAirBrakeSysCfgIF, tAirBrakeSys_IF>;
using tCUWrapper = tWrapper<tAirBrakeCUCfgIF, tAirBrakeCU_IF>;

template <class Cfg, class IF>
bool deleteJob(tWrapper<Cfg, IF> *w)
{
    return brake_JobDelete<IF>(&w->Job, &w->JobCb);
}

void deleteSys(tSysWrapper *w)
{
    if (w == nullptr) return;
    const bool left = deleteJob(w); // a left job keeps the instance
    if (!left && w->Handle != nullptr && w->Desc.Delete != nullptr)
        Model_OpAs<void(void *)>(w->Desc.Delete)(w->Handle);
    for (tLinMap *m : w->Config.Trq_stat_loaded) LMDelete(m);
    for (tLinMap *m : w->Config.Trq_stat_unloaded) LMDelete(m);
    for (tLinMap *m : w->Config.Trq2pFV) LMDelete(m);
    delete w;
}

void deleteCU(tCUWrapper *w)
{
    if (w == nullptr) return;
    const bool left = deleteJob(w); // a left job keeps the instance
    if (!left && w->Handle != nullptr && w->Desc.Delete != nullptr)
        Model_OpAs<void(void *)>(w->Desc.Delete)(w->Handle);
    // The dictionary keeps the interface's quantities: they must not point into the freed record.
    DDictUndefWithin(w, sizeof *w);
    delete w;
}

// The job of a sub-model when "<prefix>.Parallelization" asks for one; 0 or -1.
template <class Cfg, class IF>
int newJob(tWrapper<Cfg, IF> *w, tInfo *inf, const char *prefix, const char *cbName)
{
    return brake_JobNew(&w->Job, &w->JobCb, w->Desc, w->Handle, w->If, inf, prefix, cbName);
}

// One step of a sub-model: directly, or the exchange with its job, which returns the words from
// outFrom on (and, for the system, the foot-valve pressures among its inputs) computed one
// exchange earlier and receives the inputs up to inEnd. 0 or -1.
template <class Cfg, class IF>
int step(tWrapper<Cfg, IF> *w, size_t inEnd, size_t outFrom, double dt)
{
    if (w->Job == nullptr) return brake_CalcOf<IF>(w->Desc)(w->Handle, &w->If, dt) < 0 ? -1 : 0;
    int status = 0;
    if (VKJob_IsReady(w->Job, &status)) {
        auto *a = static_cast<tBrakeJobArgs<IF> *>(VKJob_Callback_GetArgs(w->JobCb));
        char *cp = reinterpret_cast<char *>(&a->Copy);
        char *ip = reinterpret_cast<char *>(&w->If);
        std::memcpy(ip + outFrom, cp + outFrom, sizeof(IF) - outFrom);
        if constexpr (std::is_same_v<IF, tAirBrakeSys_IF>) w->If.p_FV = a->Copy.p_FV;
        std::memcpy(cp, ip, inEnd);
        a->dt = dt;
        a->Handle = w->Handle;
        VKJob_Continue(w->Job, dt);
    }
    return status < 0 ? -1 : 0;
}

constexpr size_t SysInEnd = offsetof(tAirBrakeSys_IF, pWB);
constexpr size_t SysOutFrom = offsetof(tAirBrakeSys_IF, pWB);
constexpr size_t CUInEnd = offsetof(tAirBrakeCU_IF, Trq_Reg_trg);

// Identifies, binds and looks up a sub-model; its descriptor or NULL (id.inf is the handle to
// mark when external, NULL when none was identified).
const tModelClassDesc *lookupSub(tInfo *inf, int modelClass, const char *prefix,
                                 const char *defaultKind, int fileId, tParamIdent &id)
{
    if (brake_IdentifySub(inf, modelClass, prefix, defaultKind, fileId, id) < 0) return nullptr;
    return brake_LookupSub(modelClass, prefix, id.kind, id);
}

void *airNew(tInfo *inf, tBrakeCfgIF *cfg, const char *kindKey)
{
    return AirBrake_New(inf, cfg, kindKey);
}
int airCalc(void *h, tBrake *b, double dt)
{
    return AirBrake_Calc(static_cast<tAirBrake *>(h), b, dt);
}
void airDelete(void *h)
{
    AirBrake_Delete(static_cast<tAirBrake *>(h));
}
void airDeclQuants(void *h)
{
    AirBrake_DeclQuants(static_cast<tAirBrake *>(h));
}

} // namespace

struct tAirBrake {
    tSysWrapper *Sys;
    tCUWrapper *CU;
};

int Brake_Register_Air(void)
{
    tModelClassDesc d{};
    d.New = Model_Op(airNew);
    d.Calc = Model_Op(airCalc);
    d.Delete = Model_Op(airDelete);
    d.DeclQuants = airDeclQuants;
    d.ParamsChanged = ParamsChanged_IgnoreCheck;
    return brake_RegisterOnce(ModelClass_Brake, "Air", &d, 0);
}

tAirBrake *AirBrake_New(tInfo *inf, tBrakeCfgIF *cfg, const char *)
{
    if (inf == nullptr || cfg == nullptr) return nullptr;
    const char *label = "Brake Air";
    auto *ab = new (std::nothrow) tAirBrake{};
    if (ab == nullptr) return nullptr;
    const bool trailer = cfg->VehicleClassId == VhclClass_Trailer;
    int sysFileId = -1, cuFileId = -1;
    bool sysExternal = false, cuExternal = false;
    auto fail = [&]() -> tAirBrake * {
        if (sysExternal) InfoParam_MarkForDeletion(sysFileId);
        if (cuExternal) InfoParam_MarkForDeletion(cuFileId);
        AirBrake_Delete(ab);
        return nullptr;
    };
    if (trailer && cfg->VhclNo > 1) {
        LogErrF(EC_Init,
                "AirBrake not supported for more than two trailers. AirBrake found in Trailer %d.",
                cfg->VhclNo + 1);
        return fail();
    }
    sysFileId = brake_SubFileId(trailer, cfg->VhclNo, false);
    cuFileId = brake_SubFileId(trailer, cfg->VhclNo, true);
    char cbName[32] = "Car";
    if (trailer) Gen_No2Prefix(cbName, sizeof cbName, ObjIdType_Trailer, cfg->VhclNo, ObjIdPrefix_ShortCap);

    // The system.
    tParamIdent id{};
    const tModelClassDesc *d =
        lookupSub(inf, ModelClass_AirBrakeSystem, "Brake.System", nullptr, sysFileId, id);
    sysExternal = id.inf != nullptr && id.isExternal;
    if (d == nullptr) return fail();
    auto *sys = new (std::nothrow) tSysWrapper{};
    if (sys == nullptr) return fail();
    ab->Sys = sys;
    sys->Desc = *d;
    sys->If.CfgIF = &sys->Config;
    tAirBrakeSysCfgIF &sc = sys->Config;
    sc.VehicleClassId = cfg->VehicleClassId;
    sc.VhclNo = cfg->VhclNo;
    sc.nWheels = cfg->nWheels;
    sc.BrakeKind = BrakeKind_Air;
    sc.BrakeKindName = "Air";
    sc.ALB_tz_Unloaded = -99999.0;
    if (brake_NewSub(*d, id, sysFileId, "Brake.System.Kind", &sc, &sys->Handle) < 0) return fail();
    if (newJob(sys, id.inf, "Brake.System", cbName) < 0) return fail();
    if (sysExternal) InfoParam_MarkForDeletion(sysFileId);
    sysExternal = false;

    // The control unit.
    id = tParamIdent{};
    d = lookupSub(inf, ModelClass_AirBrakeControl, "Brake.Control", "AirBasic 1", cuFileId, id);
    cuExternal = id.inf != nullptr && id.isExternal;
    if (d == nullptr) return fail();
    auto *cu = new (std::nothrow) tCUWrapper{};
    if (cu == nullptr) return fail();
    ab->CU = cu;
    cu->Desc = *d;
    cu->If.CfgIF = &cu->Config;
    if (d->New != nullptr) {
        tAirBrakeCUCfgIF &cc = cu->Config;
        cc.VehicleClassId = sc.VehicleClassId;
        cc.VhclNo = sc.VhclNo;
        cc.nWheels = sc.nWheels;
        cc.BrakeKind = sc.BrakeKind;
        cc.ALB_tz_Unloaded = sc.ALB_tz_Unloaded;
        cc.BrakeKindName = sc.BrakeKindName;
        std::memcpy(cc.Trq_stat_loaded, sc.Trq_stat_loaded, sizeof cc.Trq_stat_loaded);
        std::memcpy(cc.Trq_stat_unloaded, sc.Trq_stat_unloaded, sizeof cc.Trq_stat_unloaded);
        std::memcpy(cc.Trq2pFV, sc.Trq2pFV, sizeof cc.Trq2pFV);
    }
    if (brake_NewSub(*d, id, cuFileId, "Brake.Control.Kind", &cu->Config, &cu->Handle) < 0)
        return fail();
    if (newJob(cu, id.inf, "Brake.Control", cbName) < 0) return fail();
    if (cuExternal) InfoParam_MarkForDeletion(cuFileId);
    cuExternal = false;

    if (cu->Config.BrakeKind != BrakeKind_Air) {
        LogErrF(EC_Init, "%s: Controlmodel must be of type 'AirBrake'", label);
        return fail();
    }
    const int n = cfg->nWheels < 0 ? 0 : cfg->nWheels > 12 ? 12 : cfg->nWheels;
    for (int i = 0; i < n; i++) {
        cu->If.Trq_Reg_max[i] = 1000000.0;
        cu->If.Trq_Reg[i] = 0.0;
    }
    return ab;
}

int AirBrake_Calc(tAirBrake *ab, tBrake *b, double dt)
{
    if (ab == nullptr || ab->Sys == nullptr || ab->CU == nullptr) return -1;
    tAirBrakeCU_IF &cu = ab->CU->If;
    tAirBrakeSys_IF &sys = ab->Sys->If;
    const int n0 = ab->Sys->Config.nWheels;
    const int n = n0 < 0 ? 0 : n0 > 12 ? 12 : n0;

    cu.Pedal = b->Pedal;
    cu.Park = b->Park;
    cu.T_env = b->T_env;
    for (int i = 0; i < n; i++) {
        cu.Trq_Reg_max[i] = b->Trq_Reg_max[i];
        cu.Trq_Reg[i] = b->Trq_Reg[i];
        cu.p_WB[i] = sys.pWB[i]; // the system's last step
        cu.Trq_WB[i] = sys.Trq_WB[i];
        cu.Trq_PB[i] = sys.Trq_PB[i];
    }
    cu.qALBValve = sys.qALBValve;
    if (step(ab->CU, CUInEnd, CUInEnd, dt) < 0) return -1;
    for (int i = 0; i < n; i++) b->Trq_Reg_trg[i] = cu.Trq_Reg_trg[i];

    brake_AccessPointBC(dt);

    sys.Pedal = cu.Pedal;
    sys.Park = cu.Park;
    sys.T_env = b->T_env;
    sys.Valve.F_Inlet = cu.Valve.F_Inlet;
    sys.Valve.R_Inlet = cu.Valve.R_Inlet;
    sys.Valve.F_Outlet = cu.Valve.F_Outlet;
    sys.Valve.R_Outlet = cu.Valve.R_Outlet;
    if (ab->Sys->Config.VehicleClassId <= VhclClass_Truck) {
        // The load signal: the mean height of the rear wheels.
        const double *rl = AirBrake_Vehicle.WheelPos[2], *rr = AirBrake_Vehicle.WheelPos[3];
        sys.qALBValve = 0.5 * ((rl != nullptr ? rl[2] : 0.0) + (rr != nullptr ? rr[2] : 0.0));
    }
    for (int i = 0; i < n; i++) sys.Trq_PB[i] = 0.0;
    if (step(ab->Sys, SysInEnd, SysOutFrom, dt) < 0) return -1;
    for (int i = 0; i < n; i++) {
        b->Trq_WB[i] = sys.Trq_WB[i];
        b->Trq_PB[i] = sys.Trq_PB[i];
    }
    cu.p_FV.Front = sys.p_FV.Front;
    cu.p_FV.Rear = sys.p_FV.Rear;
    return 0;
}

void AirBrake_DeclQuants(tAirBrake *ab)
{
    if (ab == nullptr || ab->Sys == nullptr || ab->CU == nullptr) return;
    const tAirBrakeSysCfgIF &cfg = ab->Sys->Config;
    const std::string pre =
        brake_QuantPrefix(cfg.VehicleClassId == VhclClass_Trailer, cfg.VhclNo, "Brake.Air.");
    DDefDouble4(nullptr, (pre + "CU.Pedal").c_str(), "", &ab->CU->If.Pedal, DDictPlace_BC);
    DDefDouble4(nullptr, (pre + "CU.Park").c_str(), "", &ab->CU->If.Park, DDictPlace_BC);
}

void AirBrake_Delete(tAirBrake *ab)
{
    if (ab == nullptr) return;
    deleteSys(ab->Sys);
    deleteCU(ab->CU);
    delete ab;
}

tAirBrakeSys_IF *AirBrake_SysIF(tAirBrake *ab)
{
    return ab != nullptr && ab->Sys != nullptr ? &ab->Sys->If : nullptr;
}
tAirBrakeCU_IF *AirBrake_CUIF(tAirBrake *ab)
{
    return ab != nullptr && ab->CU != nullptr ? &ab->CU->If : nullptr;
}

int AirBrakeSystem_GetCfgOutIF(tInfo *inf, tAirBrakeSysCfgIF *cfg, const char *name)
{
    const int nErr0 = GetInfoErrorCount() + Log_nError;
    const std::string label = std::string("Brake.System ") + (name != nullptr ? name : "");
    for (int i = 0; i < 12; i++) {
        char key[64];
        std::snprintf(key, sizeof key, "%sWheel.%i.Trq_stat", "Brake.System.", i);
        int rows = 0;
        float *t = iGetTableFltOpt2(inf, key, nullptr, 2, &rows);
        if (t == nullptr) continue;
        cfg->Trq_stat_loaded[i] = LMInit(t, t + rows, rows, LM_FORM_BREAKPOINTS);
        cfg->Trq_stat_unloaded[i] =
            cfg->Trq_stat_loaded[i] != nullptr ? LMInit(t, t + rows, rows, LM_FORM_BREAKPOINTS) : nullptr;
        std::free(t);
        if (cfg->Trq_stat_loaded[i] == nullptr || cfg->Trq_stat_unloaded[i] == nullptr) {
            iFileError(inf, "%s: Can't initalize static brake torque map for Tire %i '%s'",
                       label.c_str(), i, key);
            return -1;
        }
    }
    return GetInfoErrorCount() + Log_nError == nErr0 ? 0 : -1;
}
