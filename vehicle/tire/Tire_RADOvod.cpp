// Tire kind "RADOVOD": creation of a library tire from its data file on the head's road, the
// per-cycle conversion between the tire interface record and the library's tire record, and the
// state operations of vehicle tires. New, Delete and the state operations: test-run start and
// end thread; Calc: the tire's own cycle (its job thread when tire jobs are on), no allocation.
#include "vehicle/tire/Tire_RADOvod.h"

#include "core/rt/EnvUtils.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "vehicle/records/VhclNumbers.h"
#include "core/rt/SimCore.h"
#include "infofile/Info.h"
#include "road/eval/RoadEval.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

// Couples a vehicle's tire interface record to a library tire that each instance owns. The
// register function hands New, Calc and Delete to the model registry, and New also enters the save
// and load hooks. Calc stores its mode in the instance, fills the tire record, runs TireEval and
// copies the results back. The instance is also the handle of the road callback, which picks flat
// or real road by that stored mode, so the mode has to be set before any evaluation.
const char *const KindName = "RADOVOD";
const int KindVersion = 2;

// Road function of the library on the head's road: the road the tire code itself uses in the
// calc mode of the step (flat outside PrepOrientation, PrepWhlRoad and Sim), with the head's
// contact-point model. Non-zero when the road cannot be evaluated there (the library rolls on).
int roadEval(void *handle, const char *, const double xyz[3], tTireRoadGeoRes *res)
{
    auto *q = static_cast<tTire_QOR *>(handle);
    const int mode = q->CalcMode;
    const bool road = (mode == TireCalcPrepOrientation || mode == TireCalcPrepWhlRoad ||
                       mode == TireCalcSim) &&
                      Tire_VhclFlatRoad == 0 && Run_UnitTests == 0;
    // The flat answer is the query point dropped to height 0 with an upright normal and friction
    // 1: (3, 2, 0.3) gives (3, 2, 0).
    if (!road) {
        *res = tTireRoadGeoRes{{xyz[0], xyz[1], 0.0}, {0.0, 0.0, 1.0}, 1.0, 1};
        return 0;
    }
    // Without a road handle (a test run without a road) the flat plane, under the model too.
    const tRoadGeoEvalIn in{xyz[0], xyz[1], xyz[2], 1.0, 0.0};
    tRoadGeoEvalRes geo{{xyz[0], xyz[1], 0.0}, {0.0, 0.0, 1.0}, 1, 0, 1.0};
    // The null test comes first, so without a road handle geo keeps the plane it was preset to and
    // the code below runs on that.
    if (q->Head.RoadEval != nullptr && RoadGeoEval(q->Head.RoadEval, "Tire", &in, &geo) != 0) return -1;
    tTireRoadRes r{{geo.xyz[0], geo.xyz[1], geo.xyz[2]},
                   {geo.nuv[0], geo.nuv[1], geo.nuv[2]},
                   1,
                   geo.onJunction,
                   geo.muFric};
    double vel[3] = {0.0, 0.0, 0.0};
    // The contact-point model gets r by pointer, so flag, normal and position are read from r, not
    // geo, from here on.
    CPMod_Calc(q->Head.CPMod, &r, 0.0, vel);
    const double ln = std::sqrt(r.nuv[0] * r.nuv[0] + r.nuv[1] * r.nuv[1] + r.nuv[2] * r.nuv[2]);
    // The negated comparison rejects a NaN length as well as zero, ahead of the division by ln.
    // One infinite or NaN coordinate makes the sum non-finite, so a single test covers all three.
    if (r.onRoad == 0 || !(ln > 0.0) || !std::isfinite(r.xyz[0] + r.xyz[1] + r.xyz[2])) return -1;
    *res = tTireRoadGeoRes{{r.xyz[0], r.xyz[1], r.xyz[2]},
                           {r.nuv[0] / ln, r.nuv[1] / ln, r.nuv[2] / ln},
                           r.muFric,
                           1};
    return 0;
}

// Also serves New's failure paths, where q->Tire may still be null. The library tire goes first,
// while the head that its road callback reads is still intact.
void freeInstance(tTire_QOR *q)
{
    TireDelete(q->Tire);
    q->Tire = nullptr;
    CPMod_Delete(q->Head.CPMod);
    q->Head.CPMod = nullptr;
    Tire_Head_Init(&q->Head); // drops the road handle
    delete q;
}

// In a model check muRoad and Frc_W[2] are inputs, the given friction and the target load, so they
// are left as they are; every other output is written in both cases.
void writeOutputs(tTire_QOR *q, tTireIF *f, bool modelCheck)
{
    const tTireState *t = q->Tire;
    if (!modelCheck) {
        f->muRoad = t->mu;
        f->Frc_W[2] = t->frcW[2];
    }
    f->Frc_W[0] = t->frcW[0];
    f->Frc_W[1] = t->frcW[1];
    f->onRoad = t->onRoad;
    f->Alpha = t->alpha;
    f->Slp = t->slip;
    for (int i = 0; i < 3; i++) {
        f->Frc_C[i] = t->frcC[i];
        f->Trq_W[i] = t->trqW[i];
        f->Trq_C[i] = t->trqC[i];
        f->CP_0[i] = t->cpPos[i];
        f->Nev_0[i] = t->roadNormal[i];
        f->CP_WC_0[i] = t->cpPos[i] - f->WC_t_0[i];
    }
    // Adds r x F to the torque, so it must follow the loop that assigns Trq_C. With r = (0, 0.3,
    // 0) and F[2] = 4000, Trq_C[0] grows by 1200.
    if (std::fabs(f->Twin_t_C[1]) > 0.01) { // twin tire: the force acts beside the carrier
        const double *r = f->Twin_t_C, *F = t->frcC;
        f->Trq_C[0] += r[1] * F[2] - r[2] * F[1];
        f->Trq_C[1] += r[2] * F[0] - r[0] * F[2];
        f->Trq_C[2] += r[0] * F[1] - r[1] * F[0];
    }
    f->CP_Dist = t->loadedRadius;
    f->rBelt_eff = t->rollRadius;
    f->vBelt = f->Rim_rotv * t->rollRadius;
    f->InclinAngle = t->gamma;
}

} // namespace

int tireErrorHandler(int code, const char *format, ...)
{
    if (code != TireMsg_Fatal && code != TireMsg_Error) return 0;
    char text[1024];
    va_list ap;
    va_start(ap, format);
    // Text beyond 1023 characters is cut, and the result is still terminated.
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    LogErrF(EC_General, "RADOvod: %s (%d)", text, code);
    return 0;
}

// Repairs run in dependency order: units and widths first, then the diameters and radii derived
// from them. A library error returns before anything is corrected.
int Tire_QOR_GetParams_VK(const tTireState *tire, tTireParams *p)
{
    const int rc = Tire_GetParams(tire, p);
    if (rc != 0) return rc;
    if (p->UnloadedDiameter <= 0) p->UnloadedDiameter = 0.6;
    // A missing width gets a default; a value of 1 or more is taken as inches, so 7.5 becomes
    // 0.1905 m.
    if (p->RimWidth <= 0)
        p->RimWidth = 7.25 * 0.0254;
    else if (p->RimWidth >= 1)
        p->RimWidth *= 0.0254;
    // A percentage becomes a ratio: 55 turns into 0.55.
    if (p->AspectRatio >= 10) p->AspectRatio *= 0.01;
    // Values of 1 or more count as millimetres: 225 becomes 0.225 m.
    if (p->NomWidth <= 0)
        p->NomWidth = 0.235;
    else if (p->NomWidth >= 1)
        p->NomWidth *= 0.001;
    if (p->IntTemp <= 0) p->IntTemp = 293.15;
    if (p->AmbTemp <= 0) p->AmbTemp = 293.15;
    // Written as a negation so that NaN is replaced too. An unloaded diameter of 0.6 gives 0.63; a
    // NaN one passed the <= 0 test above and is bypassed here through width and aspect ratio.
    if (!(p->NomDiameter > 0)) {
        p->NomDiameter = std::isnan(p->UnloadedDiameter)
                             ? 2 * p->AspectRatio * p->NomWidth + 0.4064
                             : 1.05 * p->UnloadedDiameter;
    }
    if (p->RollRadius <= 0) p->RollRadius = 0.5 * p->NomDiameter * 0.95;
    // Needs the ratio and the metres set above: 0.63 - 2 * 0.55 * 0.225 = 0.3825.
    if (p->RimDiameter <= 0) p->RimDiameter = p->NomDiameter - 2 * p->AspectRatio * p->NomWidth;
    // Rows 0-3, 4-7 and 8-11 are three groups of four ranges. Reversed load and third ranges
    // collapse to zero; a slip range that is reversed or ends below 0.15 becomes -0.15..0.15.
    for (int c = 0; c < 4; c++) {
        double *load = p->Range[c], *slip = p->Range[4 + c], *third = p->Range[8 + c];
        if (load[0] > load[1]) load[0] = load[1] = 0;
        if (slip[0] > slip[1] || slip[1] < 0.15) slip[0] = -0.15, slip[1] = 0.15;
        if (third[0] > third[1]) third[0] = third[1] = 0;
    }
    return 0;
}

void *Tire_QOR_New(tInfo *inf, const char *dir, int tireNo, int side, int twin)
{
    const char *ident = iGetStrOpt(inf, "FileIdent", "");
    char kind[64] = "";
    int version = 0;
    if (Vhcl_IdentKind(ident, "Vantorix-Tire-", kind, sizeof kind, &version) < 1) {
        iValueError(inf, "FileIdent",
                    "Tire %d: Wrong syntax in tire kind information (FileIdent=%s)", tireNo, ident);
        return nullptr;
    }
    if (strcmp(kind, KindName) != 0) {
        iValueError(inf, "FileIdent", "Tire %d: Wrong Kind (got '%s', expected '%s %d')", tireNo,
                    ident, KindName, KindVersion);
        return nullptr;
    }
    // Version 0 is accepted like the expected one; it is also the value version starts with.
    if (version != 0 && version != KindVersion) {
        iValueError(inf, "FileIdent", "Tire %d '%s': Wrong version (got %d, expected %d)", tireNo,
                    KindName, version, KindVersion);
        return nullptr;
    }
    // The braces zero the instance, so Saved.Valid starts at 0 and a load before the first save
    // changes nothing.
    auto *q = new (std::nothrow) tTire_QOR{};
    if (q == nullptr) return nullptr;
    const char *name = iGetStr(inf, "JTFName");
    // Neither head nor library tire is set up yet, so a plain delete is enough here; later
    // failures need freeInstance.
    if (name == nullptr || name[0] == '\0') {
        delete q;
        return nullptr;
    }
    const std::string joined = PathJoin(2, dir != nullptr ? dir : "", name);
    // The located name is copied into path before it is freed; when nothing is found, the joined
    // path is used as it stands.
    char *located = InfoLocateFile(joined.c_str(), 1);
    const std::string path = located != nullptr ? located : joined;
    free(located);

    Tire_Head_Init(&q->Head);
    q->Head.TireNo = tireNo;
    Tire_SoftNew_Head(&q->Head);
    q->Tire = TireCreate(path.c_str(), q, roadEval, nullptr, 0, tireErrorHandler, nullptr);
    if (q->Tire == nullptr) {
        DefaultErrorHandler(TireMsg_Fatal, "Couldn't initialize the tire -> Exit");
        freeInstance(q);
        return nullptr;
    }
    tTireParams p{};
    Tire_QOR_GetParams_VK(q->Tire, &p);
    double fLoadMax = 0.0;
    // Largest upper load limit of the four ranges; a range zeroed by the corrections adds nothing.
    for (int c = 0; c < 4; c++) fLoadMax = std::max(fLoadMax, p.Range[c][1]);
    q->Head.KinRollRadius = p.RollRadius;
    q->Head.RadialStiffness = p.VertStiffness;
    q->Head.RadialDamping = p.VertDamping;
    q->Head.FLoadMax = fLoadMax;
    q->Head.NomWidth = p.NomWidth;
    q->Head.NomRadius = 0.5 * p.NomDiameter;
    q->Head.RimRadius = 0.5 * p.RimDiameter;
    if (Tire_New_Head(&q->Head, inf, tireNo, side, twin) != 0) {
        freeInstance(q);
        return nullptr;
    }
    q->Tire->camberFixed = 0.0;
    q->Tire->update = 1;
    q->Tire->oorNo = tireNo;
    // Only instances with twin 0 enter hooks.
    if (tireNo >= 0 && tireNo < 1000 && twin == 0)
        Tire_SetStateHooks(tireNo, Tire_QOR_SaveState, Tire_QOR_LoadState);
    return q;
}

// A model check searches the wheel height for a given load and returns early; the other modes take
// position and motion from the interface and evaluate once. Returns -1 on a library error or when
// the road is left in simulation.
int Tire_QOR_Calc(void *instance, tTireIF *f, double dt)
{
    auto *q = static_cast<tTire_QOR *>(instance);
    tTireState *t = q->Tire;
    const int m = f->TireCalcMode;
    q->CalcMode = m;
    if (m == TireCalcModelCheck) {
        const double g = f->InclinAngle, cg = std::cos(g), sg = std::sin(g);
        t->update = 1;
        t->dt = dt;
        t->time = SimCore.Time;
        t->mode = TireMode_Prescribed;
        t->mu = f->muRoad;
        const double rot[9] = {1, 0, 0, 0, cg, -sg, 0, sg, cg};
        memcpy(t->rot, rot, sizeof rot);
        t->vel[0] = f->P_v0_W[0], t->vel[1] = f->P_v0_W[1], t->vel[2] = 0;
        t->omega[0] = t->omega[1] = t->omega[2] = 0;
        t->camberFixed = 0;
        t->rotv = q->Head.KinRollRadius != 0 ? f->vBelt / q->Head.KinRollRadius : 0.0;
        const double k = q->Head.RadialStiffness;
        // First guess is the radius less the spring deflection: 0.3 - 4000 / 200000 = 0.28 at zero
        // inclination.
        double z = (q->Head.KinRollRadius - f->Frc_W[2] / k) * cg;
        if (f->Frc_W[2] < 0) f->Frc_W[2] = 0.001;
        // Corrects the height by the load error over the stiffness: 400 too little at 200000
        // lowers the wheel by 0.002. Stops within 0.1 of the target or after 1000 evaluations.
        for (int i = 0; i < 1000; i++) {
            t->pos[0] = t->pos[1] = 0;
            t->pos[2] = z;
            TireEval(t);
            const double d = f->Frc_W[2] - t->frcW[2];
            if (std::fabs(d) <= 0.1) break;
            z -= d / k * cg;
        }
        writeOutputs(q, f, true);
        return 0;
    }
    for (int i = 0; i < 3; i++) {
        t->pos[i] = f->WC_t_0[i];
        t->vel[i] = f->WC_v_C[i];
        t->omega[i] = f->C_omega_C[i];
        for (int j = 0; j < 3; j++) t->rot[3 * i + j] = f->FrC_Tr2Fr0[i][j];
    }
    t->rotv = f->Rim_rotv;
    // Has to follow the copy above, since some modes zero the speeds just copied. Time advances
    // only in the running modes and restarts at 0 on init; an unlisted mode keeps the mode and
    // update flag of the previous call.
    switch (m) {
    case TireCalcIdle:
    case TireCalcSim:
    case TireCalcEnd:
        t->mode = TireMode_Run;
        t->update = 1;
        t->dt = dt;
        t->time += dt;
        break;
    case TireCalcInit:
        t->mode = TireMode_Reset;
        t->update = 0;
        t->time = 0;
        t->vel[0] = t->vel[1] = t->vel[2] = 0;
        t->rotv = 0;
        break;
    case TireCalcPrepModel:
    case TireCalcPrepOrientation:
        t->mode = TireMode_Settle;
        t->update = 0;
        t->vel[0] = t->vel[1] = t->vel[2] = 0;
        t->rotv = 0;
        break;
    case TireCalcPrepWhlPlane:
    case TireCalcPrepWhlRoad:
        t->mode = TireMode_Settle;
        t->update = 0;
        break;
    default:
        break;
    }
    const int rc = TireEval(t);
    if (rc < 0) {
        LogErrF(EC_Sim, "RADOvod: Tire %d returns error %d", q->Head.TireNo, rc);
        return -1;
    }
    // Leaving the road is an error only in simulation; other modes go on and report onRoad as 0.
    if (m == TireCalcSim && t->onRoad == 0) {
        LogErrF(EC_Sim, "Vehicle leaves road at x=%.2g, y=%.2g (SP Sim/7)", f->WC_t_0[0],
                f->WC_t_0[1]);
        return -1;
    }
    writeOutputs(q, f, false);
    return 0;
}

void Tire_QOR_Delete(void *instance)
{
    auto *q = static_cast<tTire_QOR *>(instance);
    if (q == nullptr) return;
    const int no = q->Head.TireNo;
    // Clears the entry only while it still holds this kind's function, so hooks entered by another
    // kind stay.
    if (no >= 0 && no < Tire_nStateHooks && Tire_StateHooks[no].SaveState == Tire_QOR_SaveState)
        Tire_SetStateHooks(no, nullptr, nullptr);
    freeInstance(q);
}

// The record holds only a pointer to its context, so the context is copied separately by value.
// Each save overwrites the one before.
int Tire_QOR_SaveState(void *instance, tTire *)
{
    auto *q = static_cast<tTire_QOR *>(instance);
    if (q == nullptr || q->Tire == nullptr) return -1;
    q->Saved.State = *q->Tire;
    q->Saved.Ctx = *q->Tire->ctx;
    q->Saved.Valid = 1;
    return 0;
}

int Tire_QOR_LoadState(void *instance, tTire *)
{
    auto *q = static_cast<tTire_QOR *>(instance);
    if (q == nullptr || q->Tire == nullptr) return -1;
    // Loading without a snapshot counts as success and leaves the tire as it is.
    if (!q->Saved.Valid) return 0;
    tTireCtx *ctx = q->Tire->ctx;
    *q->Tire = q->Saved.State; // same tire: its pointers are still its own
    *ctx = q->Saved.Ctx;
    return 0;
}

int Tire_Register_RADOvod(void)
{
    tModelClassDesc d{};
    d.VersionId = 0;
    d.New = Model_Op(Tire_QOR_New);
    d.Calc = Model_Op(Tire_QOR_Calc);
    d.Delete = Model_Op(Tire_QOR_Delete);
    d.Tire_OwnContact = 1;
    return Model_RegisterQOROnce(ModelClass_Tire, KindName, &d);
}
