// Front end of the tire library: the process-wide pool of data sets, the creation of a tire with
// its friction table, one evaluation step (road contact, slip, radial force, characteristics,
// relaxation, friction limit, outputs), the tire's parameters and the release of tires and data
// sets. TireCreate, TireDelete and TireDataDelete change the pool: one thread at a time, outside
// the evaluations. TireEval writes only its own tire and context and allocates nothing.
#include "vehicle/tire/lib/TireLib.h"
#include "vehicle/tire/lib/TireLib_Meas.h"
#include "vehicle/tire/lib/TireLib_Vec.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>

namespace {

// Limits distinct data sets, not tires: tires given the same file text share one slot.
enum { PoolSize = 255 };

struct tTireMeasPoolEntry {
    char *fileName;  // owned copy of the text given to TireCreate
    tTireMeas *meas; // the data set (owned)
    int nRef;        // tires using it
};

// Slots 0 to nTireMeasMax - 1 are in use, without gaps. A release moves the last slot into the
// hole, so a slot index does not stay valid; tires keep the data set's pointer instead.
tTireMeasPoolEntry TireMeasPool[PoolSize];
// Number of slots in use and thus the index of the next free one; it goes down again on release.
int nTireMeasMax = 0;
[[maybe_unused]] int GetMeasKind = 0; // selector of the library that nothing here sets

// The characteristics at (slip, alpha, load) with the tire's third input.
void evalMeas(tTireState *t, double slip, double alpha, double fz, double *fx, double *fy,
              double *mz, double *mx)
{
    tTireCtx *c = t->ctx;
    auto *calc = c->meas->sourceKind == TireMeas_Measured ? JTCalcTpSTire : JTCalcFSTire;
    // camberInput points to one of two fields of the tire, chosen in TireCreate from the data
    // set's thirdKind.
    calc(c->meas, t->oorNo, t->update, t->dt, c->oorCode, c->oorTime, slip, alpha,
         *t->camberInput, fz, fx, fy, mz, mx);
}

// One sweep of the friction table: the peak |Fy / Fz| from slip angle a0 in steps of da.
double sweep(tTireState *t, double fz, double a0, double da)
{
    // With prev at 0, a sweep to positive angles runs only if the first fy is negative, and one to
    // negative angles only if it is positive: the lateral force opposes the slip angle's sign.
    double a = a0, prev = 0.0, fx, fy, mz, mx;
    evalMeas(t, 0.0, a, fz, &fx, &fy, &mz, &mx);
    // A guard of 2000 steps (10 rad): the clamped characteristics end every sweep long before.
    for (int i = 0; i < 2000 && (da > 0 ? fy < prev : fy > prev); i++) {
        prev = fy;
        a += da;
        evalMeas(t, 0.0, a, fz, &fx, &fy, &mz, &mx);
    }
    // The ratio is taken at the angle where the force stopped growing, so it is as fine as the
    // step da.
    return std::fabs(fy / fz);
}

// Fills the table in the shared data set, so each further tire on the same file writes it again.
// It calls evalMeas directly, past the friction scaling of JTCalcTire: the table holds the data's
// own friction, and TireEval multiplies by muRatio.
void frictionTable(tTireState *t)
{
    tTireMeas *m = t->ctx->meas;
    for (int i = 0; i < 10; i++) {
        // Ten equal load steps that leave out zero load: an fzMax of 8000 gives 800, 1600 and so
        // on up to 8000.
        const double fz = (i + 1) * t->ctx->fzMax / 10.0;
        m->fzTab[i] = fz;
        m->muPosTab[i] = fz > 0.0 ? sweep(t, fz, 0.01, 0.005) : 0.0;
        m->muNegTab[i] = fz > 0.0 ? sweep(t, fz, -0.01, -0.005) : 0.0;
        // Slope i - 1 belongs to the interval between points i - 1 and i, so ten points give nine
        // slopes. With fzMax at 0 the loads coincide, and the guard keeps the division out.
        if (i > 0) {
            const double dfz = m->fzTab[i] - m->fzTab[i - 1];
            m->muPosSlope[i - 1] = dfz > 0.0 ? (m->muPosTab[i] - m->muPosTab[i - 1]) / dfz : 0.0;
            m->muNegSlope[i - 1] = dfz > 0.0 ? (m->muNegTab[i] - m->muNegTab[i - 1]) / dfz : 0.0;
        }
    }
}

// Peak friction at normal force fn from the table (tab, slope) of the slip angle's sign.
double muAt(const double *fzTab, const double *tab, const double *slope, double fn)
{
    // Below the first load the first slope is continued: 1.0 at 800 with slope -0.0001 gives 1.04
    // at 400.
    if (fn <= fzTab[0]) return tab[0] + slope[0] * (fn - fzTab[0]);
    for (int k = 1; k < 10; k++)
        if (fn <= fzTab[k]) return tab[k - 1] + slope[k - 1] * (fn - fzTab[k - 1]);
    // Above the last load the ninth slope is continued, without a limit.
    return tab[9] + slope[8] * (fn - fzTab[9]);
}

// Gives back one tire's use of a data set, found by its pointer; the last user frees it. An
// unknown pointer changes nothing.
void releaseMeas(const tTireMeas *meas)
{
    for (int i = 0; i < nTireMeasMax; i++) {
        if (TireMeasPool[i].meas != meas) continue;
        if (--TireMeasPool[i].nRef > 0) return;
        JTEndTire(TireMeasPool[i].meas);
        free(TireMeasPool[i].fileName);
        // Closes the gap: with three entries and slot 0 released, entry 2 moves to slot 0 and slot
        // 2 is cleared. If the released slot is the last one, it is copied onto itself and then
        // cleared.
        TireMeasPool[i] = TireMeasPool[--nTireMeasMax];
        TireMeasPool[nTireMeasMax] = tTireMeasPoolEntry{};
        return;
    }
}

} // namespace

// ---- data sets ----

tTireMeas *JTInitTire(const char *fileName)
{
    tTireMeas *m = JTReadGridFSTire(fileName);
    if (m == nullptr) {
        tireSendMsg(TireMsg_Fatal, "Read input file:\n     No tiredata initialized.\n");
        return nullptr;
    }
    // Measured data needs neither the check for grids nor the splines generated below.
    if (m->sourceKind == TireMeas_Measured) return m;
    static const char *const Missing[3] = {"Read input file:\n     No longitudinal force found.\n",
                                           "Read input file:\n     No lateral force found.\n",
                                           "Read input file:\n     No aligning torque found.\n"};
    // Only the first three characteristics are mandatory; the fourth, the camber torque, may be
    // absent and is skipped below.
    for (int c = 0; c < 3; c++) {
        if (m->grid[c] == nullptr) {
            tireSendMsg(TireMsg_Fatal, "%s", Missing[c]);
            JTEndTire(m);
            return nullptr;
        }
    }
    static const char *const Failed[4] = {"Generating of longitudinal force spline failed (%d)\n",
                                          "Generating of lateral force spline failed (%d)\n",
                                          "Generating of aligning torque spline failed (%d)\n",
                                          "Generating of camber torque spline failed (%d)\n"};
    for (int c = 0; c < 4; c++) {
        if (m->grid[c] == nullptr) continue;
        const int rc = GenTp2FSpline(m->grid[c]);
        // A failed spline is reported, but the loop goes on and the data set is still returned.
        if (rc != 0) tireSendMsg(TireMsg_Fatal, Failed[c], rc);
    }
    return m;
}

// Frees a data set with all its parts, the block itself last. Null is accepted, which TireCreate
// relies on when reading failed.
void JTEndTire(tTireMeas *m)
{
    if (m == nullptr) return;
    for (auto *g : m->grid) EndFSpline(g);
    EndMeas(m);
    FreeModel(m->model);
    free(m);
}

// Evaluates the characteristics for the current road friction: the slips are divided by muRatio
// and the results multiplied by it. The slope at small slip thus stays while the peak scales. With
// mu 0.5 and a reference of 1.0, a slip of 0.03 is looked up at 0.06 and the force halved. Reads
// the load from frcP[2] and leaves trqP[1] alone.
int JTCalcTire(tTireState *t)
{
    tTireCtx *c = t->ctx;
    c->muRatio = t->mu / c->meas->model->JTTIROMY;
    const double k = c->muRatio == 0.0 ? 1e8 : 1.0 / c->muRatio;
    double fx, fy, mz, mx;
    auto *calc = c->meas->sourceKind == TireMeas_Measured ? JTCalcTpSTire : JTCalcFSTire;
    const int rc = calc(c->meas, t->oorNo, t->update, t->dt, c->oorCode, c->oorTime,
                                t->slip * k, t->alpha * k, *t->camberInput, t->frcP[2], &fx, &fy,
                                &mz, &mx);
    t->frcP[0] = fx * c->muRatio;
    t->frcP[1] = fy * c->muRatio;
    t->trqP[2] = mz * c->muRatio;
    t->trqP[0] = mx * c->muRatio;
    return rc;
}

// ---- tires ----

tTireState *TireCreate(const char *fileName, void *roadHandle, tTireRoadEvalFunc roadEval,
                       tTireTydexRoadFunc tydexRoad, int64_t roadValue,
                       tTireErrorHandler errorHandler, tTireInMani inMani)
{
    // Cleared first, so that the check at the end sees only errors of this creation.
    RADOVOD_ErrInd = 0;
    // These hooks are not kept per tire: each creation replaces them for the tires that already
    // exist too.
    TireErrorHandler = errorHandler;
    TireTIRAInMani = inMani;
    TIRAEval = tira;
    if (fileName == nullptr) fileName = "";
    auto *ctx = static_cast<tTireCtx *>(calloc(1, sizeof(tTireCtx)));
    if (ctx == nullptr) return nullptr;

    int entry = -1;
    // The text is compared as given, so one file named by two different paths is read and stored
    // twice.
    for (int i = 0; i < nTireMeasMax; i++)
        if (strcmp(TireMeasPool[i].fileName, fileName) == 0) entry = i;
    if (entry >= 0) {
        TireMeasPool[entry].nRef++;
    } else if (nTireMeasMax >= PoolSize) {
        tireSendMsg(TireMsg_Fatal, "Too much tyre measurements (more than %d)", PoolSize);
        tireSendMsg(TireMsg_Fatal, "... fatal error in TireCreateMeas.");
        free(ctx);
        return nullptr;
    } else {
        tTireMeas *m = JTInitTire(fileName);
        // A null name stands for both failures, the reading and the copy, so one branch cleans up
        // after either.
        char *name = m != nullptr ? strdup(fileName) : nullptr;
        if (name == nullptr) {
            tireSendMsg(TireMsg_Fatal, "Could not read tyre measurement %s", fileName);
            tireSendMsg(TireMsg_Fatal, "... fatal error in TireCreateMeas.");
            JTEndTire(m);
            free(ctx);
            return nullptr;
        }
        entry = nTireMeasMax++;
        TireMeasPool[entry] = tTireMeasPoolEntry{name, m, 1};
        tireSendMsg(TireMsg_Line, "File \"%s\" stored in tyre pool", fileName);
    }
    ctx->meas = TireMeasPool[entry].meas;

    auto *t = static_cast<tTireState *>(calloc(1, sizeof(tTireState)));
    if (t == nullptr) {
        // The use was already counted above and has to be given back here.
        releaseMeas(ctx->meas);
        free(ctx);
        return nullptr;
    }
    t->ctx = ctx;
    t->roadHandle = roadHandle;
    t->tydexRoad = tydexRoad;
    // A road function with its handle wins over a TYDEX function with a nonzero value; an
    // incomplete pair falls through to the next case.
    if (roadEval != nullptr && roadHandle != nullptr) {
        ctx->roadMode = 2;
        ctx->roadEval = roadEval;
    } else if (tydexRoad != nullptr && roadValue != 0) {
        ctx->roadMode = 1;
        ctx->roadValue = roadValue;
    } else {
        ctx->roadMode = 0;
        if (roadHandle != nullptr || tydexRoad != nullptr)
            tireSendMsg(TireMsg_Message, "No road or road eval function defined.");
    }
    tTireMeas *m = ctx->meas;
    // The pointer leads into this same block, so a tTireState copied elsewhere would still read
    // the old tire's angle.
    t->camberInput = m->thirdKind > 0 ? &t->camberFixed : &t->gamma;

    // The largest load that the first three characteristics cover sets the span of the friction
    // table.
    double fzMax = 0.0;
    for (int ch = 0; ch < 3; ch++) {
        if (m->sourceKind == TireMeas_Grid && m->grid[ch] != nullptr)
            fzMax = std::max(fzMax, m->grid[ch]->axis[0][m->grid[ch]->gridsize[0] - 1]);
        else if (m->sourceKind == TireMeas_Measured && m->tps[ch] != nullptr)
            fzMax = std::max(fzMax, m->tps[ch]->x_max[0]);
    }
    ctx->fzMax = fzMax;
    // Needs ctx, camberInput and fzMax, all set above.
    frictionTable(t);

    const tModelPar *mp = m->model;
    ctx->relaxBase = 2.0 * std::numbers::pi * mp->OVALLDIA / (2.995732273553991 * 0.8646647167633873);
    t->radius0 = mp->OVALLDIA / 2.0;
    t->rollRadius = mp->KROLRAD;
    t->mu = 1.0;
    t->onRoad = 1;
    for (double &x : ctx->oorTime) x = 999.0;

    // TireDelete also gives back the data set, which leaves the pool if this tire was its only
    // user.
    if (RADOVOD_ErrInd != 0) {
        TireDelete(t);
        return nullptr;
    }
    return t;
}

// The data set is released before ctx is freed, because ctx holds the pointer to it. Null is
// accepted.
void TireDelete(tTireState *t)
{
    if (t == nullptr) return;
    if (t->ctx != nullptr) releaseMeas(t->ctx->meas);
    free(t->ctx);
    free(t);
}

// Frees every data set whatever its count of users, so no tire may be evaluated afterwards. A
// later TireDelete finds no entry and frees just the tire's own memory.
void TireDataDelete(void)
{
    for (int i = 0; i < nTireMeasMax; i++) {
        JTEndTire(TireMeasPool[i].meas);
        free(TireMeasPool[i].fileName);
        TireMeasPool[i] = tTireMeasPoolEntry{};
    }
    nTireMeasMax = 0;
}

// Counts data sets, not tires: four tires on one file give 1.
int TireDataCount(void)
{
    return nTireMeasMax;
}

// Returns 1 without a tire, 2 without a target and 0 when filled. Texts too long for their arrays
// are cut.
int Tire_GetParams(const tTireState *t, tTireParams *p)
{
    if (t == nullptr) return 1;
    if (p == nullptr) return 2;
    *p = tTireParams{};
    const tTireMeas *m = t->ctx->meas;
    const tModelPar *mp = m->model;
    p->NomDiameter = mp->NOMDIAME;
    p->RimDiameter = mp->RIMDIAM;
    p->RimWidth = mp->RIMWIDTH;
    snprintf(p->Identity, sizeof p->Identity, "%s", mp->IDENTITY != nullptr ? mp->IDENTITY : "");
    snprintf(p->PartNumber, sizeof p->PartNumber, "%s", mp->PARTNUM != nullptr ? mp->PARTNUM : "");
    p->UnloadedDiameter = mp->OVALLDIA;
    p->AspectRatio = mp->ASPRATIO;
    p->NomWidth = mp->NOMWIDTH;
    p->InflPressure = mp->INFLPRES;
    p->IntTemp = mp->INTYTEMP;
    p->AmbTemp = mp->AMBITEMP;
    p->RollRadius = mp->KROLRAD;
    p->RelaxLong = mp->JTRLLO;
    p->RelaxLat = mp->JTRLLA;
    p->StandStillLong = mp->JTSSCLO;
    p->StandStillLat = mp->JTSSCLA;
    p->RollResist = mp->JTRORETL;
    p->RefFriction = mp->JTTIROMY;
    p->VertStiffness = mp->JTVS;
    p->VertDamping = mp->JTVD;
    for (int c = 0; c < 4; c++) {
        for (int k = 0; k < 3; k++) {
            // Rows run over the four characteristics first, then over the three inputs: c = 2 with
            // k = 1 goes to row 6.
            p->Range[4 * k + c][0] = m->lower[c][k];
            p->Range[4 * k + c][1] = m->upper[c][k];
        }
    }
    return 0;
}

// ---- evaluation ----

int tira(tTireState *t, double vBelt)
{
    // With practically no load, neither the characteristics nor tihdyn run in this step.
    if (t->frcP[2] <= 0.001) {
        t->frcP[0] = t->frcP[1] = 0.0;
        t->trqP[0] = t->trqP[1] = 0.0;
        return 0;
    }
    const double ka = t->slip, a = t->alpha;
    const double sa = std::sin(a), kc = ka * std::cos(a);
    const double len = std::sqrt(sa * sa + kc * kc), rho = std::min(1.0, len);
    // |cos| and |sin| of the direction theta = atan2(sin alpha, kappa cos alpha); 1 and 0 for
    // no slip at all, as atan2(0, 0) gives.
    const double cth = len > 0.0 ? std::fabs(kc) / len : 1.0, sth = len > 0.0 ? std::fabs(sa) / len : 0.0;
    JTCalcTire(t);
    // Combined slip: each force shrinks with the total slip rho and with how far the slip points
    // away from its direction. Pure longitudinal slip keeps Fx whole; slip and alpha of 0.1 each
    // give rho 0.141, cth 0.706 and a factor of about 0.96.
    t->frcP[0] *= 1.0 - rho * (1.0 - cth);
    const double fl = 1.0 - rho * (1.0 - sth);
    t->frcP[1] *= fl;
    t->trqP[2] *= fl;
    t->trqP[0] *= fl;
    if (std::fabs(vBelt) > 0.0) tihdyn(t, std::fabs(vBelt));
    // Comes after tihdyn, so that the moment matches the final longitudinal force.
    t->trqP[1] = t->frcP[0] * t->cpRel[2];
    return 0;
}

// Has the signature of tira and so fits TIRAEval; its 1 becomes the return value of TireEval.
int tira_dummy(tTireState *t, double)
{
    tireSendMsg(TireMsg_Message, "\n********* tira Dummy is used: all output = 0!!\n\n");
    t->frcP[0] = t->frcP[1] = 0.0;
    t->trqP[0] = t->trqP[2] = 0.0;
    return 1;
}

int TireEval(tTireState *t)
{
    tTireCtx *c = t->ctx;
    const tModelPar *mp = c->meas->model;
    // Both modes start from zero forces, time and slip states; they differ further down, where
    // settling keeps only the vertical force.
    if (t->mode == TireMode_Reset || t->mode == TireMode_Settle) {
        for (int i = 0; i < 3; i++) t->frcW[i] = t->frcP[i] = t->trqW[i] = t->trqP[i] = 0.0;
        t->time = t->slipState = t->alphaState = 0.0;
    }
    double Fr0W[9], FrW0[9], FrP0[9], Fr0P[9], FrWP[9], FrPW[9];
    if (tigetroad(t, t->rot, Fr0W, FrW0, FrP0, Fr0P, FrWP, FrPW) != 0) return -1;

    // Contact point velocity in frame C, then in W and P.
    double v[3], wxr[3];
    timvpvv(t->cpRel, t->omega, wxr);
    timdifv(t->vel, wxr, v);
    double FrC0W[9], FrC0P[9], vW[3], vP[3];
    timspss(Fr0W, t->rot, FrC0W);
    timspss(Fr0P, t->rot, FrC0P);
    timspsvbv(FrC0W, v, vW);
    timspsvbv(FrC0P, v, vP);

    double vBelt;
    tislip(t, vW[0], vW[1], &vBelt);

    // Spring force from the radial deflection plus damping: a contact point moving down has a
    // negative vP[2] and raises the load. The hook below may still replace slip, angle and load,
    // hence its place before the limit.
    double fz = mp->JTVS * (t->radius0 - t->loadedRadius) - mp->JTVD * vP[2];
    if (TireTIRAInMani != nullptr)
        TireTIRAInMani(t->time, vW[0], 0.0, -vP[2], &t->alpha, &t->slip, &fz);
    // A tire can't pull on the road, but while settling a negative load is let through.
    if (t->mode != TireMode_Settle) fz = std::max(0.0, fz);
    t->frcP[2] = fz;

    int r = 0;
    if (t->mode == TireMode_Settle) {
        t->frcP[0] = t->frcP[1] = 0.0;
        t->trqP[0] = t->trqP[1] = t->trqP[2] = 0.0;
    } else {
        r = TIRAEval(t, vBelt);
    }

    // Fades the rolling resistance through standstill instead of letting it jump with the sign of
    // the speed: a belt speed of 0.2 gives a fifth of it.
    const double s = vBelt > 1.0 ? 1.0 : vBelt < -1.0 ? -1.0 : vBelt;
    t->trqP[1] -= mp->JTRORETL * fz * t->loadedRadius * s;
    // Without data for the overturning moment it follows from the lateral force and the contact
    // point's height offset.
    if (c->meas->nPoints[TireChar_Mx] == 0) t->trqP[0] = -t->cpRel[2] * t->frcP[1];

    timspsvbv(FrPW, t->frcP, t->frcW);
    // The friction limit is applied in frame W, with the force component along its third axis as
    // the load. A muRatio of 0.5, fn of 4000 and table value of 1.1 limit the lateral force to
    // 2200.
    const double fn = t->frcW[2];
    const tTireMeas *m = c->meas;
    double bound;
    if (fn >= 0.0)
        bound = t->alpha < 0.0 ? c->muRatio * fn * muAt(m->fzTab, m->muNegTab, m->muNegSlope, fn)
                               : c->muRatio * fn * muAt(m->fzTab, m->muPosTab, m->muPosSlope, fn);
    else
        bound = c->muRatio * fn;
    if (std::fabs(t->frcW[1]) > bound) {
        t->frcW[1] = t->frcW[1] < 0.0 ? -bound : bound;
        // frcP must follow the clipped force, since the outputs below start from it.
        timspsvbv(FrWP, t->frcW, t->frcP);
    }

    const double fzP[3] = {0.0, 0.0, fz};
    double fzW[3];
    timspsvbv(FrPW, fzP, fzW);
    // Only the lateral share in W of the vertical force counts here, which comes from the tilt
    // between P and W.
    t->trqP[2] += mp->JTLFYTZ * fzW[1];

    // With a contour the contact point can lie sideways of the wheel plane; vertical and
    // longitudinal force then act on the lever cpRel[1]. Skipped while the time is 0, as after a
    // reset.
    if (mp->nContour > 0 && t->time > 0.0) {
        t->trqP[0] += fz * t->cpRel[1];
        t->trqP[2] -= t->frcP[0] * t->cpRel[1];
    }

    // Outputs: P -> 0 -> C and W; the moment about the contact point in W.
    double f0[3], m0[3], rxf[3], mc[3];
    timspsvbv(FrP0, t->frcP, f0);
    timspsvbv(FrP0, t->trqP, m0);
    for (int i = 0; i < 3; i++) {
        // Multiplies by the transpose of rot, which is the inverse of a rotation and so leads from
        // frame 0 to C.
        t->frcC[i] = t->rot[i] * f0[0] + t->rot[3 + i] * f0[1] + t->rot[6 + i] * f0[2];
        t->trqC[i] = t->rot[i] * m0[0] + t->rot[3 + i] * m0[1] + t->rot[6 + i] * m0[2];
    }
    // Replaces the intermediate frcW used for the friction limit with the final force.
    timspsvbv(Fr0W, f0, t->frcW);
    timvpvv(t->cpRel, t->frcP, rxf);
    timdifv(t->trqP, rxf, mc);
    timspsvbv(FrPW, mc, t->trqW);
    // A result of the characteristics goes before the general error indicator.
    return r != 0 ? r : RADOVOD_ErrInd;
}
