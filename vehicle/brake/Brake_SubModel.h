// What the brake kinds made of two sub-models (a system and a control unit, the hydraulic and
// the air brake) share: finding a sub-model's kind, and its parallel job with the private copy of
// the interface that the job computes on; and the brake front ends' (car and trailer) finding of
// their kind. Test-run start thread, except the job's step.
#pragma once

#include "core/cycle/VKJob.h"
#include "core/rt/InfoParam.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "vehicle/brake/Brake.h"

#include <cstddef>
#include <cstring>

#include <new>

struct tInfo;

// The kind interface of a brake record (car or trailer) is the record up to Trq_DriveSrc_trg:
// its inputs from CfgIF up to Trq_WB, its outputs from there up to Trq_tot.
inline constexpr size_t brake_InBegin = offsetof(tBrake, CfgIF);
inline constexpr size_t brake_InEnd = offsetof(tBrake, Trq_WB);
inline constexpr size_t brake_OutEnd = offsetof(tBrake, Trq_tot);

// Copies the bytes [from, to) of src into dst.
inline void brake_CopyPart(tBrake *dst, const tBrake *src, size_t from, size_t to)
{
    std::memcpy(reinterpret_cast<char *>(dst) + from, reinterpret_cast<const char *>(src) + from,
                to - from);
}

// Identifies a sub-model under prefix and binds its parameter handle to fileId. 0 with id.inf
// the handle (the caller's to mark when id.isExternal), -1 when no kind was identified (logged;
// id.inf NULL).
int brake_IdentifySub(tInfo *inf, int modelClass, const char *prefix, const char *defaultKind,
                      int fileId, tParamIdent &id);
// The registered kind, or NULL after "<prefix>: Unknown kind '<kind>', version <version>" with
// the key and file of the identified sub-model id (Model_LogUnknownKind).
const tModelClassDesc *brake_LookupSub(int modelClass, const char *prefix, const char *kind,
                                       const tParamIdent &id);

// Identifies the brake of vehicle or trailer file inf under "Brake" (defaultKind when the file
// names none; NULL: none), binds its parameter handle *h to fileId and looks up the kind. The
// kind, with id and *h filled (the handle the caller's to mark when id.isExternal); NULL when no
// handle or kind was identified (an external handle, never bound, is freed; *h NULL then) or
// the kind is unknown ("Brake: Unknown kind ..." logged, an external handle marked for deletion).
const tModelClassDesc *brake_IdentifyKind(tInfo *inf, const char *defaultKind, int fileId,
                                          tParamIdent &id, tInfo **h);

// Makes the instance of the sub-model d: its New on cfg (kind key "FileIdent" when its
// parameters are a file of their own, else kindKey, "<prefix>.Kind"; both stay valid for good),
// its entry in the model list of fileId, its quantities. A kind without New runs without
// instance. 0, or -1 when New failed or the kind lacks Delete (with New) or Calc; what was made
// stays in *handle for the caller's delete.
template <class Cfg>
int brake_NewSub(const tModelClassDesc &d, const tParamIdent &id, int fileId, const char *kindKey,
                 Cfg *cfg, void **handle)
{
    if (d.New != nullptr) {
        *handle = Model_OpAs<void *(tInfo *, Cfg *, const char *)>(d.New)(
            id.inf, cfg, id.isExternal ? "FileIdent" : kindKey);
        if (*handle == nullptr || d.Delete == nullptr) return -1;
        InfoParam_GetModelDescr(fileId, &d, *handle);
    }
    if (d.Calc == nullptr) return -1;
    if (d.DeclQuants != nullptr) d.DeclQuants(*handle);
    return 0;
}

// The arguments a sub-model's job runs with: its Calc, instance and a private copy of its
// interface, which the cycle exchanges with the live one when the job is ready.
template <class IF>
struct tBrakeJobArgs {
    int (*Calc)(void *, IF *, double);
    void *Handle;
    IF Copy;
    double dt;
};

template <class IF>
int (*brake_CalcOf(const tModelClassDesc &d))(void *, IF *, double)
{
    return Model_OpAs<int(void *, IF *, double)>(d.Calc);
}

template <class IF>
int32_t brake_JobFunc(void *args)
{
    auto *a = static_cast<tBrakeJobArgs<IF> *>(args);
    return a->Calc != nullptr ? a->Calc(a->Handle, &a->Copy, a->dt) : 0;
}

// The job of a sub-model when "<prefix>.Parallelization" asks for one, starting from the
// interface init: 0 (also without a job) or -1 (nothing left made).
template <class IF>
int brake_JobNew(tVKJob **job, tVKJobCallback **cb, const tModelClassDesc &d, void *handle,
                 const IF &init, tInfo *inf, const char *prefix, const char *cbName)
{
    if (VKJob_IsEnabled(inf, prefix) == 0) return 0;
    auto *args = new (std::nothrow) tBrakeJobArgs<IF>{brake_CalcOf<IF>(d), handle, init, 0.0};
    if (args == nullptr) return -1;
    *job = VKJob_New(inf, SimCore.DeltaT, prefix, nullptr);
    if (*job != nullptr) *cb = VKJob_AddCallback(*job, VKJob_Calc, cbName, brake_JobFunc<IF>, args);
    if (*cb == nullptr) {
        if (*job != nullptr) VKJob_Delete(*job);
        *job = nullptr;
        delete args;
        return -1;
    }
    return 0;
}

// Ends the job (waiting for a running step) and frees its arguments; NULL job: nothing. True
// when the job was left running at the program's stop: its arguments stay then, and the caller
// keeps the kind's instance, since the step may still return into both.
template <class IF>
bool brake_JobDelete(tVKJob **job, tVKJobCallback **cb)
{
    if (*job == nullptr) return false;
    void *args = *cb != nullptr ? VKJob_Callback_GetArgs(*cb) : nullptr;
    const bool left = VKJob_Delete(*job) == 1;
    if (!left) delete static_cast<tBrakeJobArgs<IF> *>(args);
    *job = nullptr;
    *cb = nullptr;
    return left;
}
