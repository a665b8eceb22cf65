// Suspension control front end (class 36): the connection of the element types to the five
// controller slots, the creation of each slot's kind with its signal vectors and quantities,
// the per-cycle transfer from the elements into the controller and of its outputs back into
// the elements' control inputs, reset and deletion; the built-in kind "Dummy". Creation and
// deletion on the test-run start thread; Calc in the cycle thread, nothing allocated there.
#include "vehicle/susp/Susp_Control.h"

#include "core/cycle/VKJob.h"
#include "core/dict/DataDict.h"
#include "core/num/ObjectId.h"
#include "core/rt/InfoParam.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/records/TireNo.h"
#include "vehicle/records/VhclPart.h"
#include "vehicle/susp/Susp.h"
#include "vehicle/susp/Susp_FrcElWheel.h"
#include "vehicle/susp/Susp_Internal.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using tCalcFn = int(void *, tSuspControl_IF *, double);
using tNewFn = void *(tInfo *, tSuspControl_CfgIF *, const char *);

// The element types in the order of their keys.
const char *const TypeWord[4] = {"Spring", "Damper", "Buffer", "Stabi"};

// The ten vectors of a slot with their sizes, in the order of the record.
struct tVec {
    // Both members point at fields of the slot record rather than holding copies, so ctrlSigAlloc
    // can store a new count and a new array through them, and a tVec fetched earlier still sees
    // the change.
    int *n;
    double **p;
};
// The index runs Spring, Damper, Buffer, Stabi, System, the same order as connFlag and the keys in
// ConFrcEl2SuspCtrl. Loops over a type index rely on these orders agreeing, so a new type has to
// be added in all of them at the same position.
void vectors(tSuspControl *c, tVec in[5], tVec out[5])
{
    tSuspControl_IF &f = c->IF;
    in[0] = {&c->nSpringCtrlInOpt, &f.SpringCtrlInOpt};
    in[1] = {&c->nDamperCtrlInOpt, &f.DamperCtrlInOpt};
    in[2] = {&c->nBufferCtrlInOpt, &f.BufferCtrlInOpt};
    in[3] = {&c->nStabiCtrlInOpt, &f.StabiCtrlInOpt};
    in[4] = {&c->nSystemCtrlInOpt, &f.SystemCtrlInOpt};
    out[0] = {&c->nSpringCtrlOutOpt, &f.SpringCtrlOutOpt};
    out[1] = {&c->nDamperCtrlOutOpt, &f.DamperCtrlOutOpt};
    out[2] = {&c->nBufferCtrlOutOpt, &f.BufferCtrlOutOpt};
    out[3] = {&c->nStabiCtrlOutOpt, &f.StabiCtrlOutOpt};
    out[4] = {&c->nSystemCtrlOutOpt, &f.SystemCtrlOutOpt};
}

// Takes the type index 0 to 4 without a range check; 4 is the force system as a whole. The address
// is returned so that the same helper serves setting the flag and testing it.
int *connFlag(tSuspControl *c, int type)
{
    int *f[5] = {&c->SpringConnected, &c->DamperConnected, &c->BufferConnected, &c->StabiConnected,
                 &c->SystemConnected};
    return f[type];
}

// Every quantity a slot declared, pointed at parked zeros (the dictionary never reads freed
// memory).
double Parked;

// Runs twice in a slot's life: from SuspControl_New with park false once the vectors exist, and
// from SuspControl_Delete with park true before they are freed. The names must come out identical
// both times, so QuantPrefix, CfgIF.nWheels and the vector counts may not change in between.
void declare(tSuspControl *c, bool park)
{
    const int n = c->CfgIF.nWheels;
    const char *P = c->QuantPrefix;
    double *outs[4] = {c->IF.SpringCtrlOut, c->IF.DamperCtrlOut, c->IF.BufferCtrlOut,
                       c->IF.StabiCtrlOut};
    for (int i = 0; i < n; i++)
        for (int t = 0; t < 4; t++) {
            char name[96];
            snprintf(name, sizeof name, "%s.%s%s.CtrlOut", P, TypeWord[t],
                     Vehicle_TireNo_StrC(SimCore.VhclClass, i));
            DDefDouble4(nullptr, name, "", park ? &Parked : &outs[t][i], DDictPlace_VC);
        }
    static const char *const Names[5][2] = {{"Spring", ""}, {"Damper", ""}, {"Buffer", ""},
                                            {"Stabi", ""}, {"System", ""}};
    tVec in[5], out[5];
    vectors(c, in, out);
    for (int t = 0; t < 5; t++)
        for (int io = 0; io < 2; io++) {
            const tVec &v = io == 0 ? in[t] : out[t];
            // A vector that was not allocated is skipped whatever its count says. For a car's slot
            // 0, element 3 of the spring inputs gets the name
            // "Car.SuspControl.0.SpringCtrlInOpt.3".
            for (int k = 0; k < *v.n && *v.p != nullptr; k++) {
                char name[96];
                snprintf(name, sizeof name, "%s.%sCtrl%sOpt.%d", P, Names[t][0], io == 0 ? "In" : "Out",
                         k);
                DDefDouble4(nullptr, name, "", park ? &Parked : &(*v.p)[k], DDictPlace_VC);
            }
        }
}

// Sizes and allocates the two vectors of one type (ctrlSig_Alloc).
int ctrlSigAlloc(tInfo *inf, tSuspControl *c, int type, int included, int systemUsed, int m,
                 int nWheels, int vclass, int vhclNo)
{
    tVec in[5], out[5];
    vectors(c, in, out);
    int nIn = m, nOut = m;
    // The size keys are read for connected types alone; an unconnected type keeps the minimum m.
    // The keys are looked up where the element is computed: the force system first, then the
    // type's own system, then the single wheels.
    if (*connFlag(c, type)) {
        const std::string w = TypeWord[type];
        if (included) {
            nIn = iGetIntOpt(inf, ("Susp.FrcSystem." + w + ".nCtrlInOpt").c_str(), m);
            nOut = iGetIntOpt(inf, ("Susp.FrcSystem." + w + ".nCtrlOutOpt").c_str(), m);
        } else if (systemUsed) {
            nIn = iGetIntOpt(inf, ("Susp." + w + "System.nCtrlInOpt").c_str(), m);
            nOut = iGetIntOpt(inf, ("Susp." + w + "System.nCtrlOutOpt").c_str(), m);
        } else {
            // The wheel vectors lie one behind the other in the slot's vector, so the sizes add
            // up. With four wheels, m = 16: sizes 4, 6, 4 and 4 give 18, which is kept, while 4,
            // 2, 4 and 4 give 14, which is raised to 16.
            nIn = nOut = 0;
            for (int i = 0; i < nWheels; i++) {
                const std::string p =
                    std::string(SuspMod_SuspPreOfId(Susp_SuspId(vclass, vhclNo, i))) +
                    "." + w;
                nIn += iGetIntOpt(inf, (p + ".nCtrlInOpt").c_str(), 4);
                nOut += iGetIntOpt(inf, (p + ".nCtrlOutOpt").c_str(), 4);
            }
        }
    }
    *in[type].n = std::max(nIn, m);
    *out[type].n = std::max(nOut, m);
    *in[type].p = static_cast<double *>(calloc(*in[type].n, sizeof(double)));
    *out[type].p = static_cast<double *>(calloc(*out[type].n, sizeof(double)));
    return *in[type].p != nullptr && *out[type].p != nullptr ? 0 : -1;
}

// Copies at most the smaller count.
void copy(double *dst, int nDst, const double *src, int nSrc)
{
    if (dst == nullptr || src == nullptr) return;
    // When the source is shorter, the rest of the destination keeps its previous contents. After a
    // reset that is Susp_CtrlUnset.
    memcpy(dst, src, sizeof(double) * std::min(nDst, nSrc));
}

// Its address serves as the instance of "Dummy": SuspControl_New takes a null instance for a
// failure, and nothing has to be allocated or freed for this kind.
int dummyMarker;
void *dummyNew(tInfo *, tSuspControl_CfgIF *, const char *)
{
    return &dummyMarker;
}
int dummyCalc(void *, tSuspControl_IF *, double)
{
    // The outputs are left untouched, so with this kind the elements keep receiving the
    // Susp_CtrlUnset values written by SuspControl_Reset.
    return 0;
}

} // namespace

// The exchange block of a controller that runs as a parallel job: the kind's Calc runs on this
// copy of the interface, whose ten vectors are the block's own; the cycle exchanges contents
// with it only while the job is not running.
struct tSuspControl_JobArgs {
    // Calc, handle and dt are filled in at each exchange, not when the block is created.
    tModelFunc Calc;
    void *handle;
    // The per-wheel arrays are part of this copy, but the ten vector pointers would still lead
    // into the slot; jobArgs redirects them to Vec.
    tSuspControl_IF IF;
    double dt;
    double *Vec[10]; // the block's vectors, in the order of vectors(): inputs, then outputs
    // Sizes taken over from the slot at creation. jobExchange copies by them, so the slot's
    // vectors may not be resized while the block exists.
    int n[10];
};

namespace {

int32_t jobFunc(void *args)
{
    auto *a = static_cast<tSuspControl_JobArgs *>(args);
    // Calc is still null until the first exchange has filled it in; a run before that does nothing
    // and returns 0.
    return a->Calc != nullptr ? Model_OpAs<tCalcFn>(a->Calc)(a->handle, &a->IF, a->dt) : 0;
}

void jobFree(tSuspControl_JobArgs *a)
{
    if (a == nullptr) return;
    // Also handles a block whose creation stopped halfway: it was allocated zeroed, so vectors not
    // reached yet are null and free ignores them.
    for (double *v : a->Vec) free(v);
    free(a);
}

// The block with vectors of the slot's sizes; NULL when memory runs out.
tSuspControl_JobArgs *jobArgs(tSuspControl *c)
{
    auto *a = static_cast<tSuspControl_JobArgs *>(calloc(1, sizeof(tSuspControl_JobArgs)));
    if (a == nullptr) return nullptr;
    // Takes over the wheel outputs as they stand, together with the pointers to the slot's
    // vectors, which the loop below replaces. The CfgIF pointer stays shared with the slot.
    a->IF = c->IF;
    tVec in[5], out[5];
    vectors(c, in, out);
    // Must list the pointers in the order of vectors(), inputs before outputs; otherwise a vector
    // would be paired with the size and contents of another type.
    double **dst[10] = {&a->IF.SpringCtrlInOpt,  &a->IF.DamperCtrlInOpt,  &a->IF.BufferCtrlInOpt,
                        &a->IF.StabiCtrlInOpt,   &a->IF.SystemCtrlInOpt,  &a->IF.SpringCtrlOutOpt,
                        &a->IF.DamperCtrlOutOpt, &a->IF.BufferCtrlOutOpt, &a->IF.StabiCtrlOutOpt,
                        &a->IF.SystemCtrlOutOpt};
    for (int k = 0; k < 10; k++) {
        const tVec &v = k < 5 ? in[k] : out[k - 5];
        a->n[k] = *v.n;
        // At least one element is requested because calloc may return null for a size of zero,
        // which would look like exhausted memory.
        a->Vec[k] = static_cast<double *>(calloc(std::max(*v.n, 1), sizeof(double)));
        if (a->Vec[k] == nullptr) {
            jobFree(a);
            return nullptr;
        }
        // Starts from the slot's current contents. As SuspControl_New resets the slot first, the
        // block holds Susp_CtrlUnset rather than zeros, and the first exchange hands that back as
        // "no output yet".
        memcpy(a->Vec[k], *v.p, sizeof(double) * *v.n);
        *dst[k] = a->Vec[k];
    }
    return a;
}

// One exchange with a job that is ready: inputs in, the outputs of its last step out.
void jobExchange(tSuspControl *c, double dt)
{
    // To be called while the job is idle: both sides are plain memory copied without a lock, and
    // the job's Calc reads and writes the block while it runs.
    tSuspControl_JobArgs *a = c->JobArgs;
    tSuspControl_IF &f = c->IF, &b = a->IF;
    a->Calc = c->Desc.Calc;
    a->handle = c->handle;
    a->dt = dt;
    b.Vhcl_Fr1 = f.Vhcl_Fr1;
    memcpy(b.lSpring, f.lSpring, sizeof f.lSpring);
    memcpy(b.vSpring, f.vSpring, sizeof f.vSpring);
    memcpy(b.lDamper, f.lDamper, sizeof f.lDamper);
    memcpy(b.vDamper, f.vDamper, sizeof f.vDamper);
    memcpy(b.lBuffer, f.lBuffer, sizeof f.lBuffer);
    memcpy(b.vBuffer, f.vBuffer, sizeof f.vBuffer);
    memcpy(b.lStabi, f.lStabi, sizeof f.lStabi);
    memcpy(b.vStabi, f.vStabi, sizeof f.vStabi);
    memcpy(b.FrcSpring, f.FrcSpring, sizeof f.FrcSpring);
    memcpy(b.FrcDamper, f.FrcDamper, sizeof f.FrcDamper);
    memcpy(b.FrcBuffer, f.FrcBuffer, sizeof f.FrcBuffer);
    memcpy(b.FrcStabi, f.FrcStabi, sizeof f.FrcStabi);
    tVec in[5], out[5];
    vectors(c, in, out);
    for (int k = 0; k < 5; k++) memcpy(a->Vec[k], *in[k].p, sizeof(double) * a->n[k]);
    // These outputs belong to the block's previous run; the inputs copied above take effect in the
    // run started after this exchange.
    memcpy(f.SpringCtrlOut, b.SpringCtrlOut, sizeof f.SpringCtrlOut);
    memcpy(f.DamperCtrlOut, b.DamperCtrlOut, sizeof f.DamperCtrlOut);
    memcpy(f.BufferCtrlOut, b.BufferCtrlOut, sizeof f.BufferCtrlOut);
    memcpy(f.StabiCtrlOut, b.StabiCtrlOut, sizeof f.StabiCtrlOut);
    for (int k = 0; k < 5; k++) memcpy(*out[k].p, a->Vec[5 + k], sizeof(double) * a->n[5 + k]);
}

} // namespace

int SuspControl_Register_Dummy(void)
{
    tModelClassDesc d{};
    d.New = Model_Op(dummyNew);
    // Delete and DeclQuants stay unset; the front end tests both before calling them.
    d.Calc = Model_Op(dummyCalc);
    d.ParamsChanged = ParamsChanged_IgnoreCheck;
    return susp_RegisterQOR(ModelClass_SuspControl, "Dummy", &d);
}

// Has to run before SuspControl_New, which sizes the vectors by these flags and creates no
// controller for a slot without any connection. Several types may name the same slot:
// Spring.CtrlNo = 2 and Damper.CtrlNo = 2 set two flags in ctrl[2].
int ConFrcEl2SuspCtrl(tInfo *inf, tSuspControl ctrl[SuspControl_nSlot])
{
    const char *const keys[5] = {"SuspControl.Spring.CtrlNo", "SuspControl.Damper.CtrlNo",
                                 "SuspControl.Buffer.CtrlNo", "SuspControl.Stabi.CtrlNo",
                                 "SuspControl.FrcSystem.CtrlNo"};
    for (int t = 0; t < 5; t++) {
        // A missing key yields -1, and any negative number leaves the type unconnected without a
        // message. Too large a number is reported through iFileError while the function still
        // returns 0.
        const long n = iGetLongOpt(inf, keys[t], -1);
        if (n >= 0 && n < SuspControl_nSlot)
            *connFlag(&ctrl[n], t) = 1;
        else if (n >= SuspControl_nSlot)
            iFileError(inf, "%s: Invalid value %ld. Shouldn't exceed 4.", keys[t], n);
    }
    return 0;
}

// n limits the per-wheel outputs alone; the ten vectors are reset over their full size, even with
// n = 0 as used for a slot without a controller.
void SuspControl_Reset(tSuspControl *c, tSuspControl_IF *IF, int n)
{
    for (int i = 0; i < n && i < SuspControl_nWheel; i++)
        IF->SpringCtrlOut[i] = IF->DamperCtrlOut[i] = IF->BufferCtrlOut[i] = IF->StabiCtrlOut[i] =
            Susp_CtrlUnset;
    tVec in[5], out[5];
    vectors(c, in, out);
    for (int t = 0; t < 5; t++)
        for (const tVec &v : {in[t], out[t]})
            for (int k = 0; k < *v.n && *v.p != nullptr; k++) (*v.p)[k] = Susp_CtrlUnset;
}

// Expects CtrlNo and the connection flags to be set already. Returns 0 both for a created
// controller and for a slot that needs none; the two differ in Desc.Calc, which stays null in the
// second case.
int SuspControl_New(tInfo *inf, tSuspControl *c, int vclass, int vhclNo)
{
    char name[32];
    snprintf(name, sizeof name, "SuspControl.%d", c->CtrlNo);
    int fileId = 26, nWheels = 0;
    if (vclass == 1 || vclass == 3) {
        fileId = InfoParam_GetFileId(0, vhclNo, 1060);
        // The wheel count is limited to the size of the per-wheel arrays in the interface, since
        // SuspControl_Calc and declare index them up to this number without a further check.
        nWheels = std::clamp(car.nWheels, 0, static_cast<int>(SuspControl_nWheel));
        snprintf(c->QuantPrefix, sizeof c->QuantPrefix, "Car.%s", name);
    } else if (vclass == 4) {
        fileId = InfoParam_GetFileId(1, vhclNo, 2034);
        nWheels = std::clamp(Susp_TrailerWheelCount(vhclNo), 0, static_cast<int>(SuspControl_nWheel));
        char pre[ObjId_NameSize];
        Gen_No2Prefix(pre, sizeof pre, ObjIdType_Trailer, vhclNo, ObjIdPrefix_ShortCap);
        const std::string q = std::string(pre) + "." + name; // "Tr.SuspControl.<n>"
        snprintf(c->QuantPrefix, sizeof c->QuantPrefix, "%s", q.c_str());
    } else {
        LogErrF(EC_Init, "Unknown 'tVhclClass_Id' for SuspControl.");
    }
    // Compared with the count at the end: an error reported along the way, for example while the
    // kind reads its parameters, refuses the controller even if an instance was returned.
    const int err0 = susp_FrcElErrSum();
    auto fail = [&] {
        SuspControl_Delete(c);
        return -1;
    };
    // What the force system and the type systems take over.
    int included[4] = {0, 0, 0, 0}, systemUsed[4] = {0, 0, 0, 0};
    const char *fsKind = iGetStrOpt(inf, "Susp.FrcSystem.Kind", "NotUsed");
    // The "Included" keys count only while a force system is in use; with "NotUsed" they are not
    // read and the types stay with their own systems or wheels. Only the first seven characters
    // are compared.
    if (strncmp(fsKind, "NotUsed", 7) != 0)
        for (int t = 0; t < 4; t++)
            included[t] = iGetIntOpt(inf, ("Susp.FrcSystem." + std::string(TypeWord[t]) + "Included").c_str(), 0);
    for (int t = 0; t < 4; t++) {
        const std::string k = "Susp." + std::string(TypeWord[t]) + "System.Kind";
        systemUsed[t] = strncmp(iGetStrOpt(inf, k.c_str(), "NotUsed"), "NotUsed", 7) != 0;
    }
    // The vectors are allocated before the kind is known, so a slot that ends up without a
    // controller owns them too, until SuspControl_Delete.
    for (int t = 0; t < 4; t++)
        if (ctrlSigAlloc(inf, c, t, included[t], systemUsed[t], 4 * nWheels, nWheels, vclass, vhclNo) < 0) {
            LogErrF(EC_Init, "%s: Memory allocation failed for component", name);
            return -1;
        }
    // The minimum for the force system's vectors: four wheels give 64 values. A larger number in
    // the keys is used, a smaller one is raised to this.
    const int m = 16 * nWheels;
    c->nSystemCtrlInOpt = std::max(iGetIntOpt(inf, "Susp.FrcSystem.nCtrlInOpt", m), m);
    c->nSystemCtrlOutOpt = std::max(iGetIntOpt(inf, "Susp.FrcSystem.nCtrlOutOpt", m), m);
    c->IF.SystemCtrlInOpt = static_cast<double *>(calloc(std::max(c->nSystemCtrlInOpt, 1), sizeof(double)));
    c->IF.SystemCtrlOutOpt = static_cast<double *>(calloc(std::max(c->nSystemCtrlOutOpt, 1), sizeof(double)));
    if (c->IF.SystemCtrlInOpt == nullptr || c->IF.SystemCtrlOutOpt == nullptr) {
        LogErrF(EC_Init, "%s: Memory allocation failed for component", name);
        return -1;
    }
    tParamIdent id{};
    tInfo *h = SimCore_Identify_VhclParams(&id, inf, ModelClass_SuspControl, name, "None");
    if (h == nullptr) return -1;
    // For use after InfoParam_Bind, when the external parameter set is released by its file id. On
    // the exits before the bind, InfoDelete is called on it directly.
    auto releaseExternal = [&] {
        if (id.isExternal) InfoParam_MarkForDeletion(fileId);
    };
    const bool anyConn = c->SpringConnected || c->DamperConnected || c->BufferConnected ||
                         c->StabiConnected || c->SystemConnected;
    if (id.kind == nullptr) {
        if (id.isExternal) InfoDelete(h);
        return fail();
    }
    // An unconnected slot is not created even if it names a kind. Clearing CfgIF sets its wheel
    // count to 0, so SuspControl_Calc finds nothing to transfer and SuspControl_Delete has no
    // quantities to park.
    if (strcmp(id.kind, "None") == 0 || !anyConn) {
        if (id.isExternal) InfoDelete(h);
        c->CfgIF = {};
        SuspControl_Reset(c, &c->IF, 0);
        return 0;
    }
    InfoParam_Bind(fileId, h);
    const tModelClassDesc *d = Model_Lookup2(ModelClass_SuspControl, id.kind, nullptr);
    if (d == nullptr) {
        Model_LogUnknownKind(h, Model_KindKey(&id, name), name, id.kind, id.version);
        releaseExternal();
        return fail();
    }
    c->Desc = *d;
    if (vclass <= 3) VH.VhclPart_MarkEncrypted(VhclPart_Susp, h);
    // Filled in before New because the kind receives its address. IF.CfgIF points into the record
    // itself, so the record must stay where it is from here on.
    c->CfgIF = {vclass, vhclNo, nWheels};
    c->IF.CfgIF = &c->CfgIF;
    if (d->New != nullptr) {
        const std::string kindKey = std::string(name) + ".Kind";
        c->handle = Model_OpAs<tNewFn>(d->New)(h, &c->CfgIF, id.isExternal ? "FileIdent" : kindKey.c_str());
        if (c->handle == nullptr) {
            releaseExternal();
            return fail();
        }
        InfoParam_GetModelDescr(fileId, d, c->handle);
    }
    // Checked after New, so fail() also deletes the instance just created.
    if (d->Calc == nullptr) {
        releaseExternal();
        return fail();
    }
    if (d->DeclQuants != nullptr) d->DeclQuants(c->handle);
    // Needs the vectors allocated above, since their element addresses go into the dictionary.
    declare(c, false);
    // Must precede jobArgs, which copies the current outputs into the job's block.
    SuspControl_Reset(c, &c->IF, nWheels);
    if (VKJob_IsEnabled(h, name)) {
        c->JobArgs = jobArgs(c);
        c->Job = c->JobArgs != nullptr ? VKJob_New(h, SimCore.DeltaT, name, nullptr) : nullptr;
        // The job and its block are already stored in the slot, so if adding the callback fails,
        // fail() releases both through SuspControl_Delete.
        if (c->Job == nullptr ||
            VKJob_AddCallback(c->Job, VKJob_Calc, "Car", jobFunc, c->JobArgs) == nullptr) {
            releaseExternal();
            return fail();
        }
    }
    releaseExternal();
    if (susp_FrcElErrSum() != err0) return fail();
    return 0;
}

// Works in three steps: collect the elements' lengths, rates, forces and output vectors, run the
// controller or exchange with its job, then hand the outputs to whichever instance computes each
// element type. The result is the return code of the kind's Calc or the one reported by the job.
int SuspControl_Calc(const tSuspControl_Vhcl *v, tSuspControl *c, double dt)
{
    // Without a kind the wheel count becomes 0, which skips the transfers in both directions.
    const int w = c->Desc.Calc != nullptr ? c->CfgIF.nWheels : 0;
    tSuspControl_IF &f = c->IF;
    // A force system counts only while its buffers are active; otherwise fs is null and each fsInc
    // entry is false. Further down, a true fsInc entry therefore implies that fs may be
    // dereferenced.
    tSusp_FrcSystem *fs = v->FrcSystem != nullptr && v->FrcSystem->Bufs.Active ? v->FrcSystem : nullptr;
    const tSusp_FrcSystemCfgIF *fc = fs != nullptr ? &fs->CfgIF : nullptr;
    const bool fsInc[4] = {fc && fc->SpringIncluded, fc && fc->DamperIncluded, fc && fc->BufferIncluded,
                           fc && fc->StabiIncluded};
    tSusp_SystemIF *sys[4] = {
        v->SpringSystem != nullptr && v->SpringSystem->Bufs.Active ? &v->SpringSystem->IF : nullptr,
        v->DamperSystem != nullptr && v->DamperSystem->Bufs.Active ? &v->DamperSystem->IF : nullptr,
        v->BufferSystem != nullptr && v->BufferSystem->Bufs.Active ? &v->BufferSystem->IF : nullptr,
        v->StabiSystem != nullptr && v->StabiSystem->Bufs.Active ? &v->StabiSystem->IF : nullptr};
    // Inputs per wheel.
    for (int i = 0; i < w; i++) {
        const auto &e = v->Mods[i].FrcEl;
        // Lengths and rates come from the wheel's own elements in every case; just the forces
        // below switch to the force system for the types it includes.
        f.lSpring[i] = e.Spring.l, f.vSpring[i] = e.Spring.v;
        f.lDamper[i] = e.Damp.l, f.vDamper[i] = e.Damp.v;
        f.lBuffer[i] = e.Buffer.l, f.vBuffer[i] = e.Buffer.v;
        f.lStabi[i] = e.Stabi.l, f.vStabi[i] = e.Stabi.v;
        f.FrcSpring[i] = fsInc[0] ? fs->IF.FrcSpring[i] : e.Spring.Frc;
        f.FrcDamper[i] = fsInc[1] ? fs->IF.FrcDamper[i] : e.Damp.Frc;
        f.FrcBuffer[i] = fsInc[2] ? fs->IF.FrcBuffer[i] : e.Buffer.Frc;
        f.FrcStabi[i] = fsInc[3] ? fs->IF.FrcStabi[i] : e.Stabi.Frc;
    }
    // Input vectors of the connected types: what their computing instance put out.
    tVec in[5], out[5];
    vectors(c, in, out);
    if (w > 0) {
        if (fs != nullptr && c->SystemConnected)
            copy(f.SystemCtrlInOpt, c->nSystemCtrlInOpt, fs->Bufs.CtrlOut, fs->Bufs.nCtrlOutOpt);
        for (int t = 0; t < 4; t++) {
            if (!*connFlag(c, t)) continue;
            if (sys[t] != nullptr) {
                // sys[t] leads to the system's interface, not to its buffers, so these are
                // selected by type again.
                const tSusp_FrcElBufs *b = t == 0 ? &v->SpringSystem->Bufs
                                           : t == 1 ? &v->DamperSystem->Bufs
                                           : t == 2 ? &v->BufferSystem->Bufs
                                                    : &v->StabiSystem->Bufs;
                copy(*in[t].p, *in[t].n, b->CtrlOut, b->nCtrlOutOpt);
                continue;
            }
            if (fsInc[t]) continue; // the force system's per-type vectors are its own
            // Running offset into the slot's vector. Wheels with 4, 6, 4 and 4 outputs are placed
            // at 0, 4, 10 and 14, the layout whose total ctrlSigAlloc adds up.
            int k = 0;
            for (int i = 0; i < w; i++) {
                tSusp_FrcElWheel *wh = SuspMod_FrcElWheel(&v->Mods[i]);
                // One stabilizer instance serves both wheels of an axle and is kept at the left,
                // even-numbered wheel, so odd wheels contribute no vector.
                if (wh == nullptr || (t == 3 && (i & 1))) continue;
                const tSusp_FrcElBufs &b = t == 0 ? wh->Spring.Bufs : t == 1 ? wh->Damper.Bufs
                                           : t == 2 ? wh->Buffer.Bufs : wh->Stabi.Bufs;
                // Limited to the room left in the slot's vector, so wheels that deliver more than
                // was reserved are cut off at its end.
                const int n = std::min(b.nCtrlOutOpt, *in[t].n - k);
                if (n > 0 && b.CtrlOut != nullptr) memcpy(*in[t].p + k, b.CtrlOut, n * sizeof(double));
                // Advances even if the wheel has no output buffer, so that the following wheels
                // keep their places.
                k += std::max(n, 0);
            }
        }
    }
    int rc = 0;
    if (c->Job != nullptr) {
        // The outputs handed on now were computed from the inputs of an earlier exchange.
        if (VKJob_IsReady(c->Job, &rc)) {
            // The exchange has to come before VKJob_Continue, which lets the job run on the block
            // again. While the job is still busy nothing is copied, and the outputs of the last
            // exchange are handed on once more.
            jobExchange(c, dt);
            VKJob_Continue(c->Job, dt);
        }
    } else if (c->Desc.Calc != nullptr) {
        // Without a job the kind works directly on the slot's interface, so the outputs below
        // belong to this cycle's inputs.
        rc = Model_OpAs<tCalcFn>(c->Desc.Calc)(c->handle, &f, dt);
    }
    // Outputs per wheel and the output vectors of the connected types.
    for (int t = 0; t < 4 && w > 0; t++) {
        // Unconnected types are left alone, so this slot does not overwrite control inputs that
        // another slot supplies.
        if (!*connFlag(c, t)) continue;
        const double *o = t == 0 ? f.SpringCtrlOut : t == 1 ? f.DamperCtrlOut
                          : t == 2 ? f.BufferCtrlOut : f.StabiCtrlOut;
        int k = 0;
        for (int i = 0; i < w; i++) {
            // Types included in the force system get their per-wheel value there and no vector,
            // matching the input side.
            if (fsInc[t]) {
                double *a[4] = {fs->IF.CtrlInSpring, fs->IF.CtrlInDamper, fs->IF.CtrlInBuffer,
                                fs->IF.CtrlInStabi};
                a[t][i] = o[i];
                continue;
            }
            if (sys[t] != nullptr) {
                sys[t]->CtrlIn[i] = o[i];
                continue;
            }
            tSusp_FrcElWheel *wh = SuspMod_FrcElWheel(&v->Mods[i]);
            if (wh == nullptr) continue;
            if (t == 3) {
                // Both sides of an axle end in the left wheel's stabilizer: the output of wheel 2
                // goes to its L input, that of wheel 3 to the R input of wheel 2.
                if ((i & 1) == 0) wh->Stabi.IF.L.CtrlIn = o[i];
                else if (tSusp_FrcElWheel *l = SuspMod_FrcElWheel(&v->Mods[i - 1])) l->Stabi.IF.R.CtrlIn = o[i];
                // The axle's vector was already passed on with the left wheel; going on here would
                // advance k a second time for the same axle.
                if (i & 1) continue;
            } else {
                (t == 0 ? wh->Spring.IF.CtrlIn : t == 1 ? wh->Damper.IF.CtrlIn : wh->Buffer.IF.CtrlIn) = o[i];
            }
            tSusp_FrcElBufs &b = t == 0 ? wh->Spring.Bufs : t == 1 ? wh->Damper.Bufs
                                 : t == 2 ? wh->Buffer.Bufs : wh->Stabi.Bufs;
            // The mirror image of the input side: each wheel takes its nCtrlInOpt values from the
            // offset reached so far, limited to what the slot's vector still holds.
            const int n = std::min(b.nCtrlInOpt, *out[t].n - k);
            if (n > 0 && b.CtrlIn != nullptr) memcpy(b.CtrlIn, *out[t].p + k, n * sizeof(double));
            k += std::max(n, 0);
        }
        if (sys[t] != nullptr) {
            tSusp_FrcElBufs *b = t == 0 ? &v->SpringSystem->Bufs : t == 1 ? &v->DamperSystem->Bufs
                                 : t == 2 ? &v->BufferSystem->Bufs : &v->StabiSystem->Bufs;
            // A type system has one buffer for the vehicle, so its vector is copied once, after
            // the wheel loop.
            copy(b->CtrlIn, b->nCtrlInOpt, *out[t].p, *out[t].n);
        }
    }
    if (w > 0 && fs != nullptr && c->SystemConnected)
        copy(fs->Bufs.CtrlIn, fs->Bufs.nCtrlInOpt, f.SystemCtrlOutOpt, c->nSystemCtrlOutOpt);
    return rc;
}

// Serves as the regular end of a slot and as the cleanup of a failed SuspControl_New. The final
// assignment also clears CtrlNo and the connection flags, so these have to be set again before the
// slot is created anew.
void SuspControl_Delete(tSuspControl *c)
{
    // Comes first because the dictionary still points into the interface and the vectors, and
    // because the names are built from CfgIF and QuantPrefix, which are cleared at the end.
    if (c->Desc.Calc != nullptr && c->CfgIF.nWheels > 0) declare(c, true);
    // The job first: it may still run the kind's Calc.
    // A job left running at the program's stop keeps its arguments and the instance: its cycle
    // may still return into them.
    const bool left = VKJob_Delete(c->Job) == 1;
    if (!left) jobFree(c->JobArgs);
    c->Job = nullptr;
    c->JobArgs = nullptr;
    // The instance goes after the job, whose callback uses it, and before the vectors that the
    // kind was given through the interface.
    if (!left && c->handle != nullptr && c->Desc.Delete != nullptr)
        Model_OpAs<void(void *)>(c->Desc.Delete)(c->handle);
    // These are the slot's own vectors. A job left running works on the separate ones in its
    // block, so they can be freed in either case.
    tVec in[5], out[5];
    vectors(c, in, out);
    for (int t = 0; t < 5; t++) {
        free(*in[t].p);
        free(*out[t].p);
    }
    *c = tSuspControl{};
}
