// Aerodynamics front end: creation of the kind from the owner's parameters (model class 24),
// the air velocity and flow angle with step or linear crosswind each cycle, and the call of the
// kind directly or through its parallel job. Creation and deletion run in the test-run start and
// end threads; Aero_Calc in the cycle thread, allocating nothing and taking no lock.
#include "vehicle/aero/Aero.h"

#include "core/cycle/VKJob.h"
#include "core/dict/DataDict.h"
#include "core/num/ObjectId.h"
#include "core/num/VecMath.h"
#include "core/rt/InfoParam.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "vehicle/aero/Aero_Internal.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

const char *const NoModel = "__NO_MODEL__";

// Which parameter file the object's aerodynamics is bound to; -1 for an object that is neither
// a vehicle nor a trailer.
int fileIdOf(int objId, tObjIdType type)
{
    if (type == ObjIdType_Vehicle)
        return InfoParam_GetFileId(InfoParam_FileType_Vhcl, 0, InfoParam_VhclKind0 + 2);
    if (type == ObjIdType_Trailer)
        return InfoParam_GetFileId(InfoParam_FileType_Trailer, Gen_ObjId2No(objId),
                                   InfoParam_TrailerKind0 + 1);
    return -1;
}

void copyDesc(tAeroDesc &d, const tModelClassDesc &m)
{
    d.VersionId = m.VersionId;
    d.CompatVersionId = m.CompatVersionId;
    d.New = Model_OpAs<void *(tInfo *, const char *)>(m.New);
    d.Calc = Model_OpAs<int(void *, tAeroIF *, double)>(m.Calc);
    d.Delete = Model_OpAs<void(void *)>(m.Delete);
    d.DeclQuants = m.DeclQuants;
    d.Slot5 = m.Slot5;
    d.ModelCheck = m.ModelCheck;
    d.CreateAnimMsg = m.CreateAnimMsg;
    d.ParamsChanged = m.ParamsChanged;
}

// Runs the kind's Calc in a parallel job named "Aero"; 0, or -1 with nothing left behind.
int newJob(tAero *aero, tInfo *handle, int objId)
{
    auto *args = static_cast<tAeroJobArgs *>(calloc(1, sizeof(tAeroJobArgs)));
    if (args == nullptr) return -1;
    args->Calc = aero->Desc.Calc;
    args->Model = aero->Model;
    args->IF = aero->IF;
    args->dt = 0.0;
    tVKJob *job = VKJob_New(handle, SimCore.DeltaT, "Aero", nullptr);
    if (job == nullptr) {
        free(args);
        return -1;
    }
    char name[ObjId_NameSize];
    Gen_ObjId2Prefix(name, sizeof name, objId, 1);
    tVKJobCallback *cb = VKJob_AddCallback(
        job, VKJob_Calc, name, [](void *a) -> int32_t { return Aero_JobFunc(a); }, args);
    if (cb == nullptr) {
        VKJob_Delete(job);
        free(args);
        return -1;
    }
    aero->Job = job;
    aero->JobCb = cb;
    aero->JobArgs = args;
    return 0;
}

// Builds the kind's instance from the identified handle; 0, or -1 (logged or counted).
int newKind(tInfo *inf, tAero *aero, int objId, bool isVehicle, const tParamIdent &id, int fileId)
{
    const tModelClassDesc *desc =
        Model_Lookup_Log(ModelClass_Aero, "Aero", id.kind, id.version, nullptr, id.inf,
                         Model_KindKey(&id, "Aero"));
    if (desc == nullptr) return -1;
    copyDesc(aero->Desc, *desc);

    if (!iEntryHasValue(id.inf, "Aero.lReference"))
        InfoSetDbl(id.inf, "Aero.lReference", aero->lRef);
    static const tInfoChoice crosswinds[] = {{"Step", Aero_CrosswindStep, nullptr},
                                             {"Linear", Aero_CrosswindLinear, nullptr}};
    int crosswind = Aero_CrosswindStep;
    if (iGetChoice(inf, "Aero.Crosswind.Kind", crosswinds, Aero_CrosswindStep, &crosswind) < 0) return -1;
    aero->CrosswindKind = crosswind;
    if (isVehicle) aero->Encrypted = InfoWasEncrypted(id.inf);

    if (aero->Desc.New != nullptr) {
        aero->Model = aero->Desc.New(id.inf, id.isExternal ? "FileIdent" : "Aero.Kind");
        if (aero->Model == nullptr) return -1;
        InfoParam_GetModelDescr(fileId, desc, aero->Model);
    }
    if (aero->Desc.DeclQuants != nullptr) aero->Desc.DeclQuants(aero->Model);

    if (isVehicle) { // the drag at unit head-on air speed, for the power train
        aero->IF.ApproachVel_1[0] = 1.0;
        aero->IF.ApproachVel_1[1] = aero->IF.ApproachVel_1[2] = 0.0;
        aero->IF.tau_1 = 0.0;
        aero->DragFactor = 0.0;
        if (aero->Desc.Calc != nullptr && aero->Desc.Calc(aero->Model, &aero->IF, 0.0) >= 0)
            aero->DragFactor = std::fabs(aero->IF.Frc_1[0]);
    }

    if (VKJob_IsEnabled(id.inf, "Aero") && newJob(aero, id.inf, objId) < 0) {
        LogErrF(EC_Init, "Aero: Can't create parallel job");
        return -1;
    }
    return 0;
}

} // namespace

int aero_RegisterQOR(const char *kind, const tModelClassDesc *desc)
{
    return Model_RegisterQOROnce(ModelClass_Aero, kind, desc);
}

int Aero_Init(tAero *aero)
{
    std::memset(aero, 0, sizeof *aero);
    return 0;
}

int Aero_New(tInfo *inf, tAero *aero, int objId)
{
    const int nError0 = Log_nError;
    const tObjIdType type = Gen_ObjId2Type(objId);
    const bool isVehicle = type == ObjIdType_Vehicle;
    int fileId = fileIdOf(objId, type);
    if (fileId < 0) {
        LogErrF(EC_Init, "Invalid ObjId %d.", objId);
        fileId = 26; // where the bindings keep the parameters of an unknown owner
    }
    Aero_Reset(aero);

    tParamIdent id;
    tInfo *handle = SimCore_Identify_VhclParams(&id, inf, ModelClass_Aero, "Aero", NoModel);
    if (handle == nullptr) return -1;
    if (id.kind == nullptr) {
        if (id.isExternal) InfoDelete(handle); // never bound: nobody else would free it
        return -1;
    }
    InfoParam_Bind(fileId, handle);

    int rc = 0;
    if (std::strcmp(id.kind, NoModel) == 0) {
        if (isVehicle) aero->DragFactor = 0.0;
    } else {
        rc = newKind(inf, aero, objId, isVehicle, id, fileId);
    }
    if (id.isExternal) InfoParam_MarkForDeletion(fileId);
    return rc == 0 && Log_nError == nError0 ? 0 : -1;
}

void Aero_Reset(tAero *aero)
{
    aero->IF = tAeroIF{};
    aero->tau2 = 0.0;
}

void Aero_Delete(tAero *aero)
{
    // The job first: a cycle it is still running works on the argument block, the callback
    // list and the instance. Deleting the job waits for that cycle and frees its callbacks.
    // A job left running at the program's stop keeps both: its cycle may still return into them.
    const bool left = VKJob_Delete(aero->Job) == 1;
    if (!left) free(aero->JobArgs);
    if (!left && aero->Model != nullptr && aero->Desc.Delete != nullptr)
        aero->Desc.Delete(aero->Model);
    Aero_Init(aero);
}

void Aero_Cleanup(void) {}

int Aero_DeclQuants(tAero *aero, const char *prefix)
{
    tDDefault *df = DDefaultCreate("%sAero.", prefix != nullptr ? prefix : "");
    if (df == nullptr) return -1;
    int rc = 0;
    rc |= DDefDouble_3x1(df, "Frc_1", "N", aero->IF.Frc_1, DDictPlace_None);
    rc |= DDefDouble_3x1(df, "Trq_1", "Nm", aero->IF.Trq_1, DDictPlace_None);
    rc |= DDefDouble_3x1(df, "vres_1", "m/s", aero->IF.ApproachVel_1, DDictPlace_None);
    if (DDefDouble(df, "tau_1", "rad", &aero->IF.tau_1, DDictPlace_None) == nullptr) rc = -1;
    if (DDefDouble(df, "tau2_1", "rad", &aero->tau2, DDictPlace_None) == nullptr) rc = -1;
    DDefaultDelete(df);
    return rc != 0 ? -1 : 0;
}

// ---- cycle ----

void Aero_SetMotion(tAero *aero, const double Fr1_t_0[3], const double Fr1_Tr2Fr0[3][3],
                    const double vRef_0[3], const double Wind_0[3])
{
    // Every input read before the record is written: no store can make the others reload.
    double T[3][3], t[3], m[3], v[3], w[3];
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) T[i][j] = Fr1_Tr2Fr0[i][j];
        t[i] = Fr1_t_0[i];
        m[i] = aero->MarkerPos_1[i];
        v[i] = vRef_0[i];
        w[i] = Wind_0[i];
    }
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) aero->Tr2Fr0[i][j] = T[i][j];
        aero->MarkerPos_0[i] = t[i] + T[i][0] * m[0] + T[i][1] * m[1] + T[i][2] * m[2];
        aero->vRef_0[i] = v[i];
        aero->Wind_0[i] = w[i];
    }
}

namespace {

// Fr1 components of a vector given in Fr0.
void toFr1(const double T[3][3], const double v0[3], double v1[3])
{
    for (int j = 0; j < 3; j++) v1[j] = T[0][j] * v0[0] + T[1][j] * v0[1] + T[2][j] * v0[2];
}

// The crosswind of the linear kind: after each change of the wind, its lateral Fr1 component
// is faded from its former value to the new one while the marker travels lRef along the
// former x axis; the other components follow at once.
void linearCrosswind(tAero *a, bool changed)
{
    double w[3];
    toFr1(a->Tr2Fr0, a->Wind_0, w);
    if (changed) {
        for (int i = 0; i < 3; i++) {
            a->xAxisAtChange[i] = a->Tr2Fr0[i][0];
            a->MarkerAtChange[i] = a->MarkerPos_0[i];
        }
        a->vyWindAtChange = a->vyWind;
    }
    // Without a fade-in length the new wind applies at once.
    double ratio = 1.0;
    if (a->lRef > 0.0) {
        double s = 0.0;
        for (int i = 0; i < 3; i++)
            s += (a->MarkerPos_0[i] - a->MarkerAtChange[i]) * a->xAxisAtChange[i];
        ratio = s / a->lRef;
        ratio = ratio > 1.0 ? 1.0 : ratio > 0.0 ? ratio : 0.0; // also NaN gives 0
    }
    a->vyWind = a->vyWindAtChange + (w[1] - a->vyWindAtChange) * ratio;
    const double w1[3] = {w[0], a->vyWind, w[2]};
    for (int i = 0; i < 3; i++)
        a->Wind_eff[i] =
            a->Tr2Fr0[i][0] * w1[0] + a->Tr2Fr0[i][1] * w1[1] + a->Tr2Fr0[i][2] * w1[2];
}

} // namespace

int Aero_Calc(tAero *aero, double dt)
{
    bool changed = false;
    for (int i = 0; i < 3; i++) {
        if (!(aero->Wind_0[i] == aero->Wind_prev[i])) changed = true; // NaN counts as a change
        aero->Wind_prev[i] = aero->Wind_0[i];
    }
    if (aero->CrosswindKind == Aero_CrosswindLinear)
        linearCrosswind(aero, changed);
    else
        for (int i = 0; i < 3; i++) aero->Wind_eff[i] = aero->Wind_0[i];

    double rel[3];
    for (int i = 0; i < 3; i++) rel[i] = aero->Wind_eff[i] - aero->vRef_0[i];
    tAeroIF &IF = aero->IF;
    toFr1(aero->Tr2Fr0, rel, IF.ApproachVel_1);
    // Zero for head-on flow, positive when the air comes from the left. Adding +0 turns a
    // negative zero into a positive one, so that no horizontal flow at all reads as head-on
    // rather than as flow from behind (atan2 of two negative zeros is -pi).
    IF.tau_1 = VecMath_Atan2(-IF.ApproachVel_1[1] + 0.0, -IF.ApproachVel_1[0] + 0.0);
    aero->tau2 = IF.tau_1 < 0.0 ? IF.tau_1 + 2.0 * M_PI : IF.tau_1;

    if (aero->Job == nullptr) {
        if (aero->Desc.Calc == nullptr) return 0;
        return aero->Desc.Calc(aero->Model, &IF, dt) < 0 ? -1 : 0;
    }

    int status = 0;
    if (VKJob_IsReady(aero->Job, &status)) {
        tAeroJobArgs *b = aero->JobArgs;
        b->Calc = aero->Desc.Calc;
        b->Model = aero->Model;
        for (int i = 0; i < 3; i++) {
            b->IF.ApproachVel_1[i] = IF.ApproachVel_1[i];
            IF.PoA_1[i] = b->IF.PoA_1[i];
            IF.Frc_1[i] = b->IF.Frc_1[i];
            IF.Trq_1[i] = b->IF.Trq_1[i];
        }
        b->IF.tau_1 = IF.tau_1;
        b->dt = dt;
        VKJob_Continue(aero->Job, dt);
    }
    return status < 0 ? -1 : 0;
}

int Aero_JobFunc(void *args)
{
    auto *b = static_cast<tAeroJobArgs *>(args);
    return b->Calc != nullptr ? b->Calc(b->Model, &b->IF, b->dt) : 0;
}
