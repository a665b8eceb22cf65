// The front-end pattern that every force-element class shares: control vectors, kind
// identification and creation, the error sum, vehicle and wheel prefixes, and the reset hooks
// of the common run-time and configuration records. Test-run start and end; the Calc core
// runs in the cycle and allocates nothing.
#include "vehicle/susp/Susp_FrcEl.h"

#include "core/rt/InfoParam.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "infofile/Info.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/records/VhclPart.h"
#include "vehicle/susp/Susp.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int susp_FrcElErrSum(void)
{
    return GetInfoErrorCount() + Log_nError;
}

void susp_FrcElBufsFree(tSusp_FrcElBufs *b)
{
    free(b->CtrlIn);
    free(b->CtrlOut);
    b->CtrlIn = b->CtrlOut = nullptr;
    b->nCtrlInOpt = b->nCtrlOutOpt = 0;
}

int susp_FrcElBufsAlloc(tSusp_FrcElBufs *b, tInfo *inf, const char *prefix, int nMin)
{
    nMin = std::max(nMin, 0);
    const std::string pre(prefix);
    b->nCtrlInOpt = std::max(iGetIntOpt(inf, (pre + ".nCtrlInOpt").c_str(), nMin), nMin);
    b->nCtrlOutOpt = std::max(iGetIntOpt(inf, (pre + ".nCtrlOutOpt").c_str(), nMin), nMin);
    // One entry at least, so that a vector of a system without wheels is still a valid pointer.
    b->CtrlIn = static_cast<double *>(malloc(sizeof(double) * std::max(b->nCtrlInOpt, 1)));
    b->CtrlOut = static_cast<double *>(malloc(sizeof(double) * std::max(b->nCtrlOutOpt, 1)));
    if (b->CtrlIn == nullptr || b->CtrlOut == nullptr) {
        susp_FrcElBufsFree(b);
        LogErrF(EC_Init, "%s: Memory allocation failed for component", prefix);
        return -1;
    }
    std::fill_n(b->CtrlIn, std::max(b->nCtrlInOpt, 1), Susp_CtrlUnset);
    std::fill_n(b->CtrlOut, std::max(b->nCtrlOutOpt, 1), Susp_CtrlUnset);
    return 0;
}

int susp_FrcElKindNew(tInfo *inf, tSusp_FrcElOps *ops, void *cfg, int modelClass,
                      const char *prefix, const char *defaultKind, const char *absentKind,
                      int fileId, int carPart, int *external)
{
    tParamIdent id{};
    tInfo *h = SimCore_Identify_VhclParams(&id, inf, static_cast<unsigned>(modelClass), prefix,
                                           defaultKind);
    *external = 0;
    if (h == nullptr) return -1;
    *external = id.isExternal;
    if (id.kind == nullptr || (absentKind != nullptr && strcmp(id.kind, absentKind) == 0)) {
        // Never bound: nobody else would free an external handle.
        if (id.isExternal) InfoDelete(h);
        return id.kind == nullptr ? -1 : 1;
    }
    // An id outside the bound ranges (a vehicle number beyond them) is not bound; the handle
    // of an external file is then the front end's to free.
    const bool bound = fileId >= 0 && InfoParam_Bind(fileId, h) == 0;
    auto release = [&] {
        if (!id.isExternal) return;
        if (bound) InfoParam_MarkForDeletion(fileId);
        else InfoDelete(h);
    };
    const tModelClassDesc *d = Model_Lookup2(modelClass, id.kind, nullptr);
    if (d == nullptr) {
        Model_LogUnknownKind(h, Model_KindKey(&id, prefix), prefix, id.kind, id.version);
        release();
        return -1;
    }
    ops->New = d->New;
    if (carPart) VH.VhclPart_MarkEncrypted(VhclPart_Susp, h);
    if (d->New != nullptr) {
        const std::string kindKey = std::string(prefix) + ".Kind";
        ops->handle = Model_OpAs<void *(tInfo *, void *, const char *)>(d->New)(
            h, cfg, id.isExternal ? "FileIdent" : kindKey.c_str());
        if (ops->handle == nullptr) {
            ops->New = ops->Calc = ops->DeclQuants = nullptr;
            release();
            return -1;
        }
        if (bound) InfoParam_GetModelDescr(fileId, d, ops->handle);
    }
    ops->Calc = d->Calc;
    ops->Delete = d->Delete;
    // The registry holds DeclQuants as void(void *) and calls it so at registration; a
    // per-wheel kind takes its wheel from its instance (it has it from its CfgIF), so the call
    // keeps that one signature rather than pass the wheel through another.
    ops->DeclQuants = reinterpret_cast<tModelFunc>(d->DeclQuants);
    if (d->DeclQuants != nullptr) d->DeclQuants(ops->handle);
    release();
    return 0;
}

void susp_FrcElOpsDelete(tSusp_FrcElOps *ops)
{
    ops->New = ops->Calc = ops->DeclQuants = nullptr;
    if (ops->handle != nullptr && ops->Delete != nullptr)
        Model_OpAs<void(void *)>(ops->Delete)(ops->handle);
    ops->Delete = nullptr;
    ops->handle = nullptr;
}

int susp_FrcElSysVhcl(int vclass, int vhclNo, const tSusp_FrcElClassInfo *ci, int *nWheels)
{
    if (vclass == 4) {
        *nWheels = std::clamp(Susp_TrailerWheelCount(vhclNo), 0, Susp_nWheelMax);
        return InfoParam_GetFileId(InfoParam_FileType_Trailer, vhclNo, ci->FileIdTrailer);
    }
    if (vclass == 1 || vclass == 3) {
        *nWheels = std::clamp(car.nWheels, 0, Susp_nWheelMax);
    } else {
        LogErrF(EC_Init, "Unknown tVhclClass_Id  %d in %s.", vclass,
                ci->SysName != nullptr ? ci->SysName : "");
        *nWheels = ci->nWheelsUnknown;
    }
    return InfoParam_GetFileId(InfoParam_FileType_Vhcl, vhclNo, ci->FileIdCar);
}

int susp_FrcElWheelPrefix(int suspModId, const tSusp_FrcElClassInfo *ci, char *buf, size_t n)
{
    int vclass = -1, vhclNo = 0, pos = -1;
    Susp_FrcElId(suspModId, &vclass, &vhclNo, &pos);
    snprintf(buf, n, "%s.%s", SuspMod_SuspPreOfId(suspModId), ci->Word);
    if (vclass == 4)
        return InfoParam_GetFileId(InfoParam_FileType_Trailer, vhclNo, ci->FileIdTrailer + pos);
    return InfoParam_GetFileId(InfoParam_FileType_Vhcl, vhclNo, ci->FileIdCar + std::max(pos, 0));
}

// ---- reset hooks of the common records ----

void Susp_FrcEl_IFUnset(tSusp_FrcElIF *fif)
{
    fif->CtrlIn = Susp_CtrlUnset;
}

void Susp_FrcEl_IFUnset(tSusp_SystemIF *sif)
{
    std::fill(std::begin(sif->CtrlIn), std::end(sif->CtrlIn), Susp_CtrlUnset);
}

namespace {

void freeSubst(tSusp_SubstModel *s)
{
    SuspMod_FrcEl_FreeMap(&s->Spring);
    SuspMod_FrcEl_FreeMap(&s->Damper);
}

} // namespace

void Susp_FrcEl_CfgFree(tSusp_SpringCfgIF *cfg)
{
    freeSubst(&cfg->SubstModel);
    cfg->StartCondParam = nullptr;
}

void Susp_FrcEl_CfgFree(tSusp_SpringSystemCfgIF *cfg)
{
    const int n = std::clamp(cfg->nWheels, 0, Susp_nWheelMax);
    for (int i = 0; i < n; i++) {
        freeSubst(&cfg->SubstModel[i]);
        cfg->StartCondParam[i] = nullptr;
    }
}

