// External suspension forces (class 37): the front end (the legacy switch, kind selection and
// creation, the step, deletion) and the kind "SuspComponent" with its four sub-models of the
// classes 38 .. 41. Creation at test-run start; Calc per cycle allocates nothing.
#include "vehicle/susp/Vhcl_SuspExtFrcs.h"

#include "core/rt/InfoParam.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "vehicle/records/VhclPart.h"
#include "vehicle/susp/Susp_Internal.h"

#include <cstring>
#include <string>

namespace {

using tCalcFn = int(void *, tSuspExtFrcsIF *, double);
using tNewFn = void *(tInfo *, tSuspExtFrcsCfgIF *, const char *);
using tSubCalcFn = int(void *, tSuspEF_ElementIF *, double);

// ---- "SuspComponent" ----

struct tBlock {
    // A copy of the sub-model's description. It stays empty for a sub-model that is not used, and
    // componentCalc tests its Calc for that reason.
    tModelClassDesc Desc;
    void *handle;
    // Exchange area of this one sub-model, filled and read back in each step.
    tSuspEF_ElementIF IF;
};
// One program-wide instance: the kind serves one vehicle at a time.
struct {
    tBlock Spring, Damper, Stabi, Buffer;
} Component;

// Also serves as the rollback of componentNew: blocks without a handle are skipped, and the final
// reset makes a repeated call do nothing. The argument is ignored because the state is in
// Component.
void componentDelete(void *)
{
    for (tBlock *b : {&Component.Spring, &Component.Damper, &Component.Buffer, &Component.Stabi})
        if (b->handle != nullptr && b->Desc.Delete != nullptr)
            Model_OpAs<void(void *)>(b->Desc.Delete)(b->handle);
    Component = {};
}

void *componentNew(tInfo *inf, tSuspExtFrcsCfgIF *cfg, const char *)
{
    const bool trailer = cfg->VehicleClassId == 4;
    Component = {};
    static const struct {
        int cls;
        const char *prefix;
        int carId, trId;
    } Subs[4] = {{ModelClass_SuspEF_Spring, "SuspExtFrcs.Spring", 1062, 2036},
                 {ModelClass_SuspEF_Damper, "SuspExtFrcs.Damper", 1063, 2037},
                 {ModelClass_SuspEF_Buffer, "SuspExtFrcs.Buffer", 1064, 2038},
                 {ModelClass_SuspEF_Stabi, "SuspExtFrcs.Stabi", 1065, 2039}};
    // The order must match that of Subs, as both are indexed by s.
    tBlock *blocks[4] = {&Component.Spring, &Component.Damper, &Component.Buffer, &Component.Stabi};
    for (int s = 0; s < 4; s++) {
        tParamIdent id{};
        tInfo *h = SimCore_Identify_VhclParams(&id, inf, Subs[s].cls, Subs[s].prefix, "NotUsed");
        if (h == nullptr || id.kind == nullptr) {
            componentDelete(nullptr);
            return nullptr;
        }
        const int fileId = trailer ? InfoParam_GetFileId(1, cfg->VhclNo, Subs[s].trId)
                                   : InfoParam_GetFileId(0, cfg->VhclNo, Subs[s].carId);
        InfoParam_Bind(fileId, h);
        if (!trailer) VH.VhclPart_MarkEncrypted(VhclPart_Susp, h);
        // The block stays empty, so componentCalc leaves the forces of this element as the caller
        // set them.
        if (strcmp(id.kind, "NotUsed") == 0) continue;
        const tModelClassDesc *d = Model_Lookup(Subs[s].cls, id.kind);
        if (d == nullptr) {
            Model_LogUnknownKind(h, Model_KindKey(&id, Subs[s].prefix), Subs[s].prefix, id.kind,
                                 id.version);
            componentDelete(nullptr);
            return nullptr;
        }
        if (d->New == nullptr || d->Calc == nullptr || d->Delete == nullptr) {
            componentDelete(nullptr);
            return nullptr;
        }
        // The name passed to New tells where the kind was chosen: "FileIdent" for an external
        // parameter file, otherwise for example "SuspExtFrcs.Spring.Kind".
        const std::string key = std::string(Subs[s].prefix) + ".Kind";
        void *hh = Model_OpAs<tNewFn>(d->New)(h, cfg, id.isExternal ? "FileIdent" : key.c_str());
        if (hh == nullptr) {
            componentDelete(nullptr);
            return nullptr;
        }
        // The block is filled only after New has succeeded. If the damper fails after the spring
        // was created, componentDelete frees the spring and finds no handle for the damper.
        blocks[s]->Desc = *d;
        blocks[s]->handle = hh;
        InfoParam_GetModelDescr(fileId, d, hh);
        if (d->DeclQuants != nullptr) d->DeclQuants(hh);
        // This comes last because the steps above still work with the parameters of the file.
        if (id.isExternal) InfoParam_MarkForDeletion(fileId);
    }
    return &Component;
}

int componentCalc(void *, tSuspExtFrcsIF *IF, double dt)
{
    struct {
        tBlock *b;
        const double *l, *v;
        double *F;
    } const el[4] = {{&Component.Spring, IF->lSpring, IF->vSpring, IF->FrcSpring},
                     {&Component.Damper, IF->lDamp, IF->vDamp, IF->FrcDamp},
                     {&Component.Buffer, IF->lBuf, IF->vBuf, IF->FrcBuf},
                     {&Component.Stabi, IF->lStabi, IF->vStabi, IF->FrcStabi}};
    for (const auto &e : el) {
        if (e.b->Desc.Calc == nullptr) continue;
        // The sizes are taken from the arrays in the block, since e.l, e.v and e.F are plain
        // pointers whose sizeof would be that of a pointer. The arrays of IF must be at least as
        // long.
        memcpy(e.b->IF.l, e.l, sizeof e.b->IF.l);
        memcpy(e.b->IF.v, e.v, sizeof e.b->IF.v);
        Model_OpAs<tSubCalcFn>(e.b->Desc.Calc)(e.b->handle, &e.b->IF, dt);
        memcpy(e.F, e.b->IF.Frc, sizeof e.b->IF.Frc);
    }
    return 0;
}

// ---- "Dummy" ----

void *dummyNew(tInfo *, tSuspExtFrcsCfgIF *, const char *)
{
    // The value is never read. It only provides a handle that is not null, because SuspExtFrcs_New
    // takes a null handle for a failure.
    return new (std::nothrow) double(0.0);
}
int dummyCalc(void *, tSuspExtFrcsIF *, double)
{
    return 0;
}
void dummyDelete(void *h)
{
    delete static_cast<double *>(h);
}

} // namespace

int SuspExtFrcs_Register_Dummy(void)
{
    tModelClassDesc d{};
    d.New = Model_Op(dummyNew);
    d.Calc = Model_Op(dummyCalc);
    d.Delete = Model_Op(dummyDelete);
    d.ParamsChanged = ParamsChanged_IgnoreCheck;
    return susp_RegisterQOR(ModelClass_SuspExtFrcs, "Dummy", &d);
}

int SuspExtFrcs_Register_SuspComponent(void)
{
    tModelClassDesc d{};
    d.New = Model_Op(componentNew);
    d.Calc = Model_Op(componentCalc);
    d.Delete = Model_Op(componentDelete);
    d.ParamsChanged = ParamsChanged_IgnoreCheck;
    return susp_RegisterQOR(ModelClass_SuspExtFrcs, "SuspComponent", &d);
}

void SuspExtFrcs_Init(tSuspExtFrcs *ef)
{
    *ef = tSuspExtFrcs{};
}

void SuspExtFrcs_Cleanup(void) {}

// Returns 0 both for a created model and for none, the latter when the switch is off or the kind
// is "__NO_MODEL__"; ef->Active tells them apart. A return of -1 means a failure, after which ef
// may still hold a model.
int SuspExtFrcs_New(tInfo *inf, tSuspExtFrcs *ef, int vclass, int vhclNo, int nWheels)
{
    const int fileId = vclass == 4 ? InfoParam_GetFileId(1, vhclNo, 2035)
                                   : InfoParam_GetFileId(0, vhclNo, 1061);
    *ef = tSuspExtFrcs{};
    if (SimCore.SimParam == nullptr || iGetLongOpt(SimCore.SimParam, "SuspExtF.VK13_LegacyMode", 0) == 0)
        return 0;
    tParamIdent id{};
    tInfo *h = SimCore_Identify_VhclParams(&id, inf, ModelClass_SuspExtFrcs, "SuspExtFrcs", "__NO_MODEL__");
    if (h == nullptr) return -1;
    if (id.kind == nullptr) {
        // Only an external parameter set is deleted directly, and only because it is not yet bound
        // to fileId; later exits mark the file identifier instead.
        if (id.isExternal) InfoDelete(h);
        return -1;
    }
    InfoParam_Bind(fileId, h);
    if (strcmp(id.kind, "__NO_MODEL__") == 0) return 0;
    // Errors logged from here on turn the result into -1 even if New returned a handle. The model
    // then remains in ef, so SuspExtFrcs_Delete is still needed to free it.
    const int err0 = Log_nError;
    const tModelClassDesc *d = Model_Lookup(ModelClass_SuspExtFrcs, id.kind);
    if (d == nullptr) {
        Model_LogUnknownKind(h, Model_KindKey(&id, "SuspExtFrcs"), "SuspExtFrcs", id.kind,
                             id.version);
        return -1;
    }
    ef->Desc = *d;
    ef->Active = 1;
    if (vclass <= 3) VH.VhclPart_MarkEncrypted(VhclPart_Susp, h);
    // New is optional: without it the handle stays null, Calc is called with that null, and
    // SuspExtFrcs_Delete does not call the kind's Delete.
    if (d->New != nullptr) {
        // This structure ends with the block, so New must copy what it needs and keep no pointer
        // to it.
        tSuspExtFrcsCfgIF cfg{vclass, vhclNo, nWheels};
        ef->handle = Model_OpAs<tNewFn>(d->New)(h, &cfg, id.isExternal ? "FileIdent" : "SuspExtFrcs.Kind");
        if (ef->handle == nullptr) {
            if (id.isExternal) InfoParam_MarkForDeletion(fileId);
            *ef = tSuspExtFrcs{};
            return -1;
        }
        InfoParam_GetModelDescr(fileId, d, ef->handle);
    }
    if (d->DeclQuants != nullptr) d->DeclQuants(ef->handle);
    if (id.isExternal) InfoParam_MarkForDeletion(fileId);
    return Log_nError != err0 ? -1 : 0;
}

int SuspExtFrcs_Calc(tSuspExtFrcs *ef, double dt)
{
    if (!ef->Active || ef->Desc.Calc == nullptr) return 0;
    // Any negative result of the kind becomes -1; zero and positive ones become 0.
    return Model_OpAs<tCalcFn>(ef->Desc.Calc)(ef->handle, &ef->IF, dt) < 0 ? -1 : 0;
}

// The reset drops handle and description together, so a second call does not free the model again.
void SuspExtFrcs_Delete(tSuspExtFrcs *ef)
{
    if (ef->handle != nullptr && ef->Desc.Delete != nullptr)
        Model_OpAs<void(void *)>(ef->Desc.Delete)(ef->handle);
    *ef = tSuspExtFrcs{};
}
