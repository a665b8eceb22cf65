// Trailer brake front end: one brake record and one front-end state per trailer, the trailer's
// brake kind of class 49 made from its file (inline or as a parallel job on a private copy of
// the record), its quantities "Tr.Brake.*", and each wheel's total torque, which the trailer
// takes in its next step. A kind that reads its trailer offers an input step (slot 5) that runs
// here in the main thread, with a job only while the job is idle. The cycle allocates nothing.
#include "vehicle/TrBrake.h"

#include "core/cycle/VKJob.h"
#include "core/dict/DataDict.h"
#include "core/num/ObjectId.h"
#include "core/rt/InfoParam.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "vehicle/Vehicle.h"
#include "vehicle/brake/AirBrake.h"
#include "vehicle/brake/Brake_SubModel.h"
#include "vehicle/pneu/Pneu.h"
#include "vehicle/records/DriverRecords.h"
#include "vehicle/records/TireNo.h"
#include "vehicle/trailer/TrailerData.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>

tBrake *TrBrake_List[20];
int TrBrakeDisabled;

namespace {

constexpr int nSlot = 20;

// Front-end state of one trailer's brake.
struct tTrBrakeData {
    void *(*New)(tInfo *, tBrakeCfgIF *, const char *); // the kind's operations
    int (*Calc)(void *, tBrake *, double);
    void (*Delete)(void *);
    void (*DeclQuants)(void *);
    int (*Gather)(void *);      // the kind's input step in the simulation thread, or NULL
    tBrakeCfgIF CfgIF;          // configuration handed to the kind
    void *handle;               // the kind's instance, or NULL
    tVKJob *job;                // parallel job, or NULL
    tVKJobCallback *jobCallback; // its calc callback (arguments tBrakeJobArgs<tBrake>)
    int nWheels;                // wheels of the trailer
};

tBrake TrBrake;                 // entry 0 of the list
tTrBrakeData *Trbrake_list[nSlot]; // front-end states

// A brake record as a test run starts it: zero, the drive-source targets unset.
void clearRecord(tBrake *b)
{
    *b = tBrake{};
    for (double &t : b->Trq_DriveSrc_trg) t = -99999.0;
}

int trailerCount()
{
    return Vehicle_nTrailer < 0 ? 0 : Vehicle_nTrailer > nSlot ? nSlot : Vehicle_nTrailer;
}

// "Tr" for trailer 0, "Tr2" for the second, ...
void prefixOf(int i, char *buf, int size)
{
    Gen_No2Prefix(buf, size, ObjIdType_Trailer, i, ObjIdPrefix_ShortCap);
}

// Makes sure slot i has both records; a lone one is cleared. 0, or -1 out of memory.
int ensureSlot(int i)
{
    if (TrBrake_List[i] != nullptr && Trbrake_list[i] != nullptr) return 0;
    if (TrBrake_List[i] == nullptr) TrBrake_List[i] = new (std::nothrow) tBrake{};
    else clearRecord(TrBrake_List[i]);
    if (Trbrake_list[i] == nullptr) Trbrake_list[i] = new (std::nothrow) tTrBrakeData{};
    else *Trbrake_list[i] = tTrBrakeData{};
    if (TrBrake_List[i] == nullptr || Trbrake_list[i] == nullptr) return -1;
    clearRecord(TrBrake_List[i]);
    return 0;
}

void declWheel(const char *pre, const char *fmt, const char *wheel, double *addr, tDDictPlace place)
{
    char rest[48], name[80];
    std::snprintf(rest, sizeof rest, fmt, wheel);
    std::snprintf(name, sizeof name, "%s%s", pre, rest);
    DDefDouble4(nullptr, name, "Nm", addr, place);
}

// The quantities of one trailer's brake under pre ("Tr.Brake.").
void trBrake_DeclQuants(tBrake *b, const tTrBrakeData *s, const char *pre)
{
    if (b == nullptr || s == nullptr) {
        LogErrF(EC_Init, "Trailer Quantities can not be declared, because trailer was not initialized yet.");
        return;
    }
    for (int w = 0; w < s->nWheels; w++) {
        const char *n = Trailer_TireNo_Str(w);
        declWheel(pre, "Trq_WB_%s", n, &b->Trq_WB[w], DDictPlace_None);
        declWheel(pre, "Trq_PB_%s", n, &b->Trq_PB[w], DDictPlace_None);
        declWheel(pre, "Trq_Reg_trg_%s", n, &b->Trq_Reg_trg[w], DDictPlace_None);
        declWheel(pre, "Trq_%s_ext", n, &b->Trq_ext[w], DDictPlace_VC);
        declWheel(pre, "Trq_%s_tot", n, &b->Trq_tot[w], DDictPlace_None);
    }
}

void declSlot(int i)
{
    char pre[32];
    prefixOf(i, pre, sizeof pre - 8);
    std::strcat(pre, ".Brake.");
    trBrake_DeclQuants(TrBrake_List[i], Trbrake_list[i], pre);
}

int errorCount()
{
    return GetInfoErrorCount() + Log_nError;
}

// The wheel count of trailer i: its own, from its model; a key "nAxle" that says otherwise is
// refused. Without a trailer record, 2 "nAxle" (default 1). -1 when refused.
int wheelsOf(int i, tInfo *inf)
{
    const tTrailerData *td = trailer_list[i];
    if (td == nullptr) return 2 * iGetIntOpt(inf, "nAxle", 1);
    if (iEntryHasValue(inf, "nAxle")) {
        const int n = iGetIntOpt(inf, "nAxle", td->nAxle);
        if (n != td->nAxle) {
            iValueError(inf, "nAxle", "Trailer brake: %d axles given, but the trailer model has %d",
                        n, td->nAxle);
            return -1;
        }
    }
    return td->nWheel;
}

// Sets up the brake of trailer i; 0 or -1.
int newOne(int i)
{
    const int nErr0 = errorCount();
    const int fileId = InfoParam_GetFileId(InfoParam_FileType_Trailer, i, 2002);
    tInfo *trInf = SimCore.TrailerInf[i];
    if (trInf == nullptr) return -1;
    tParamIdent id{};
    tInfo *h = nullptr;
    const tModelClassDesc *d = brake_IdentifyKind(trInf, "NoBrake 1", fileId, id, &h);
    if (d == nullptr) return -1;
    const bool external = id.isExternal != 0;
    auto fail = [&]() {
        if (external) InfoParam_MarkForDeletion(fileId);
        return -1;
    };
    // The air brake's coupling head works on the volumes of the towing vehicle's trailer valve,
    // which the vehicle's own network steps in the simulation thread: in a job of its own the
    // two would step the same volumes at once.
    if (std::strcmp(id.kind, "Air") == 0 && VKJob_IsEnabled(h, "Brake") != 0) {
        char pre[16];
        prefixOf(i, pre, sizeof pre);
        LogErrF(EC_Init,
                "%s.Brake: 'Brake.Kind = Air' cannot run as a parallel job: remove "
                "'Brake.Parallelization' (the coupling head shares the towing vehicle's air "
                "volumes)",
                pre);
        return fail();
    }
    if (ensureSlot(i) < 0) return fail();
    tBrake *b = TrBrake_List[i];
    tTrBrakeData *s = Trbrake_list[i];
    *s = tTrBrakeData{};
    clearRecord(b);
    const int nWheels = wheelsOf(i, trInf);
    if (nWheels < 0) return fail();
    s->nWheels = nWheels > 12 ? 12 : nWheels;
    s->CfgIF = {VhclClass_Trailer, i, s->nWheels};
    b->CfgIF = &s->CfgIF;

    s->New = Model_OpAs<void *(tInfo *, tBrakeCfgIF *, const char *)>(d->New);
    if (s->New != nullptr) {
        s->handle = s->New(h, &s->CfgIF, external ? "FileIdent" : "Brake.Kind");
        if (s->handle == nullptr) return fail();
        InfoParam_GetModelDescr(fileId, d, s->handle);
    }
    s->Calc = Model_OpAs<int(void *, tBrake *, double)>(d->Calc);
    s->Delete = Model_OpAs<void(void *)>(d->Delete);
    s->DeclQuants = d->DeclQuants;
    s->Gather = Model_OpAs<int(void *)>(d->Slot5);
    if (s->DeclQuants != nullptr) s->DeclQuants(s->handle);
    declSlot(i);

    char cbName[16];
    prefixOf(i, cbName, sizeof cbName);
    if (brake_JobNew<tBrake>(&s->job, &s->jobCallback, *d, s->handle, *b, h, "Brake", cbName) < 0)
        return fail();
    if (external) InfoParam_MarkForDeletion(fileId);
    return errorCount() == nErr0 ? 0 : -1;
}

// Ends slot i's kind and job and clears its records (they stay allocated).
void deleteOne(int i)
{
    tTrBrakeData *s = Trbrake_list[i];
    tBrake *b = TrBrake_List[i];
    if (s == nullptr || b == nullptr) return;
    const bool left = brake_JobDelete<tBrake>(&s->job, &s->jobCallback); // keeps the instance
    if (!left && s->handle != nullptr && s->Delete != nullptr) s->Delete(s->handle);
    const int n = s->nWheels;
    *s = tTrBrakeData{};
    s->nWheels = n; // the quantities stay declared on the record
    clearRecord(b);
}

// Ends every kind, frees the records of slots 1 .. 19 and every state; slot 0 back to the
// static record.
void freeSlots()
{
    for (int i = 0; i < nSlot; i++) {
        deleteOne(i);
        if (i > 0 && TrBrake_List[i] != &TrBrake) delete TrBrake_List[i];
        TrBrake_List[i] = nullptr;
        delete Trbrake_list[i];
        Trbrake_list[i] = nullptr;
    }
    clearRecord(&TrBrake);
    TrBrake_List[0] = &TrBrake;
}

} // namespace

int TrBrake_Init(void)
{
    TrBrakeDisabled = 0;
    freeSlots();
    Pneu_Elements_Register();
    return 0;
}

int TrBrake_DeclQuants(void)
{
    const int n = trailerCount();
    for (int i = 0; i < n; i++) {
        if (ensureSlot(i) < 0) return -1;
        declSlot(i);
    }
    return 0;
}

int TrBrake_New(void)
{
    const int n = trailerCount();
    int rv = 0;
    for (int i = 0; i < n; i++)
        if (newOne(i) < 0) rv = -1;
    return rv;
}

int TrBrake_Calc(double dt)
{
    const int n = trailerCount();
    for (int i = 0; i < n; i++) {
        tBrake *b = TrBrake_List[i];
        tTrBrakeData *s = Trbrake_list[i];
        if (b == nullptr || s == nullptr) return -1;
        if (SimCore.State == SCState_StartSim) b->Pedal = 0.0;
        b->T_env = Env.Temperature;
        int failed = 0;
        if (s->job != nullptr) {
            int status = 0;
            if (VKJob_IsReady(s->job, &status)) {
                if (s->Gather != nullptr) s->Gather(s->handle); // the job is idle now
                auto *a = static_cast<tBrakeJobArgs<tBrake> *>(VKJob_Callback_GetArgs(s->jobCallback));
                a->dt = dt;
                a->Handle = s->handle;
                brake_CopyPart(&a->Copy, b, brake_InBegin, brake_InEnd);
                brake_CopyPart(b, &a->Copy, brake_InEnd, brake_OutEnd);
                VKJob_Continue(s->job, dt);
            }
            if (status < 0) failed = 1;
        } else if (s->Calc != nullptr) {
            if (s->Gather != nullptr) s->Gather(s->handle);
            if (s->Calc(s->handle, b, dt) < 0) failed = 1;
        }
        for (int j = 0; j < s->nWheels; j++) b->Trq_tot[j] = b->Trq_WB[j] + b->Trq_PB[j] + b->Trq_ext[j];
        if (failed) return -1;
    }
    // A trailer's air network still braking in the start-up cycles keeps the core ramping up.
    if (SimCore.State == SCState_StartSim && BrakeAirSys_StartHeld()) SimCore.RampUpFinal = 0;
    return 0;
}

int TrBrake_Delete(void)
{
    for (int i = 0; i < nSlot; i++) deleteOne(i);
    return 0;
}

int TrBrake_Cleanup(void)
{
    freeSlots();
    Pneu_Cleanup();
    return 0;
}
