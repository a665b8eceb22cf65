// Building blocks of the generic drivelines: readers of differentials, hang-on coupling,
// shafts, drive axles and wheel torque losses (every inertia and ratio must be positive), the
// per-sub-step blocks (axle solver, drive shaft, brakes and wheel integration, losses,
// support torques), the degree-of-freedom list and the search for a stable sub-step rate.
// Main thread at creation; the step blocks allocate nothing.
#include "vehicle/pt/driveline/DL_Generic.h"

#include "core/dict/DataDict.h"
#include "core/num/Vec3.h"
#include "core/rt/InfoParam.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// The state all generic drivelines work on. MyPTGeneric holds pointers into its shafts, which stay
// valid because both records are static.
tDLGeneric MyDLGeneric;
tPTGeneric MyPTGeneric;

namespace {

const char *const DL = "DL Generic";

std::string key(const char *prefix, const char *suffix)
{
    return std::string(prefix) + suffix;
}

// A required inertia that must be positive; -1 (logged) otherwise.
int positiveInertia(tInfo *inf, const std::string &k, double *v, bool required, double def)
{
    *v = required ? iGetDbl(inf, k.c_str()) : iGetDblOpt(inf, k.c_str(), def);
    // A missing required entry was already reported, so this returns before the check below would
    // log a second message for it.
    if (required && !iEntryHasValue(inf, k.c_str())) return -1; // reported by the reader
    // Written as a negation so that NaN fails as well. The check also runs on optional entries and
    // their defaults.
    if (!(*v > 0)) {
        iFileError(inf, "%s: Inertia '%s' must be positive, got %g", DL, k.c_str(), *v);
        return -1;
    }
    return 0;
}

void initDiff(tDLDiff *d)
{
    *d = tDLDiff{};
    // Ratios start at 1, so code that divides by them or by their squares has a defined value
    // until the reader sets its own.
    d->i = d->i2 = 1;
    d->i_cent2front = d->i_cent2rear = d->i_front2rear = 1;
    d->k = 10;
    d->MountFac = 1;
}

using num::sgnPos;

} // namespace

// ---- readers ----

int Coupling_New(tInfo *inf, const char *name, tDLCoupling *c, int pos, const char **kindName)
{
    // A separate id for each coupling position, so that the parameter files of several couplings
    // do not share one.
    const int fileId = pt_FileId(1141 + pos);
    // A coupling is optional: with neither a kind nor a file name this is a success and c stays as
    // it was. A caller that needs one has to look at Desc.New, as iGetHangOn does.
    if (!iEntryHasValue(inf, key(name, ".Kind").c_str()) &&
        !iEntryHasValue(inf, key(name, ".FName").c_str()))
        return 0;
    tParamIdent id{};
    tInfo *h = SimCore_Identify_VhclParams(&id, inf, ModelClass_PTGenCoupling, name, nullptr);
    if (h == nullptr) return -1;
    const bool external = id.isExternal != 0;
    if (id.kind == nullptr) {
        // Before InfoParam_Bind an external parameter set is deleted directly; once bound it is
        // marked for deletion under its id instead, as in the exits below.
        if (external) InfoDelete(h);
        return -1;
    }
    if (kindName != nullptr) *kindName = id.kind;
    InfoParam_Bind(fileId, h);
    const tModelClassDesc *d = Model_Lookup2(ModelClass_PTGenCoupling, id.kind, nullptr);
    if (d == nullptr) {
        iValueError(h, external ? "FileIdent" : key(name, ".Kind").c_str(),
                    "%s: Unknown coupling kind '%s'", DL, id.kind);
        if (external) InfoParam_MarkForDeletion(fileId);
        return -1;
    }
    c->Desc = *d;
    if (auto fnew = Model_OpAs<tCouplingNew>(d->New)) {
        // Set before the constructor runs, since it is handed this Cfg and fills in the rest, such
        // as CplType.
        c->Cfg.CplPos = pos;
        c->Handle = fnew(h, &c->Cfg, external ? "FileIdent" : key(name, ".Kind").c_str(), name);
        c->IF.CfgIF = &c->Cfg;
        if (c->Handle == nullptr) {
            // The description is cleared again, so that a coupling whose creation failed looks
            // like none at all.
            c->Desc = tModelClassDesc{};
            if (external) InfoParam_MarkForDeletion(fileId);
            return -1;
        }
        InfoParam_GetModelDescr(fileId, d, c->Handle);
    }
    if (d->DeclQuants != nullptr) d->DeclQuants(c->Handle);
    if (external) InfoParam_MarkForDeletion(fileId);
    return 0;
}

int iGetDiff(tInfo *inf, tDLDiff *d, int pos, const char *prefix)
{
    const int err0 = pt_ErrCount();
    bool failed = false;
    initDiff(d);
    // Axle differentials note failures and read on, so one run reports several errors; the centre
    // differentials further down return at the first one.
    if (pos == DLCpl_FDiff || pos == DLCpl_RDiff || pos == DLCpl_RDiff2 || pos == DLCpl_FDiff2) {
        const std::string ki = key(prefix, ".i");
        if (!iEntryHasValue(inf, ki.c_str())) {
            iFileError(inf, "%s: No entry '%s'", DL, ki.c_str());
            failed = true;
        } else {
            d->i = iGetDbl(inf, ki.c_str());
            d->i2 = d->i * d->i;
            if (d->i <= 0) {
                iFileError(inf, "%s: Negative or zero differential transmission ratio '%s'", DL,
                           ki.c_str());
                failed = true;
            }
        }
        if (positiveInertia(inf, key(prefix, ".I_in"), &d->I_in, true, 0) < 0) failed = true;
        d->I_Cage = iGetDblOpt(inf, key(prefix, ".I_Cage").c_str(), 0);
        if (d->I_Cage < 0) {
            iFileError(inf, "%s: Inertia '%s' must not be negative, got %g", DL,
                       key(prefix, ".I_Cage").c_str(), d->I_Cage);
            failed = true;
        }
        // The cage turns at 1 / i of the input speed, so its inertia counts with 1 / i² there:
        // I_Cage = 0.16 at i = 4 adds 0.01 to I_in.
        d->I_in_eff = d->I_Cage / d->i2 + d->I_in;
        if (positiveInertia(inf, key(prefix, ".I_out"), &d->I_outA, true, 0) < 0) failed = true;
        // One entry serves both sides of an axle differential.
        d->I_outB = d->I_outA;
        const std::string ke = key(prefix, ".Eta");
        d->Eta = iGetDblOpt(inf, ke.c_str(), 1);
        if (!(d->Eta > 0 && d->Eta <= 1)) {
            // The key and value join the message: a car has up to five differentials.
            iFileError(inf, "Differential efficiency has to be between 0...1 ('%s': %g)",
                       ke.c_str(), d->Eta);
            d->Eta = 1;
        }
        const std::string cp = key(prefix, ".Cpl");
        if (Coupling_New(inf, cp.c_str(), &d->Cpl, pos, nullptr) == 0) {
            d->k = iGetDblOpt(inf, key(prefix, ".Cpl.k").c_str(), d->k);
            // A lockable coupling starts out stuck and is released by the first step whose torque
            // exceeds what it can hold.
            d->Stick = d->Cpl.Cfg.CplType == DLCplType_Lockable;
            const std::string mk = key(prefix, ".Cpl.Mounting");
            const std::string m = iGetStrOpt(inf, mk.c_str(), "left2right");
            // Between input and one output the coupling sees only half of the speed difference of
            // the wheels: at 102 and 98 rad/s the cage turns at 100, and the slip is 2 instead of
            // 4.
            if (m == "in2left" || m == "in2right")
                d->MountFac = 0.5;
            else if (m != "left2right" && !m.empty()) {
                iFileError(inf, "%s: Unknown coupling mount '%s' for %s", DL, m.c_str(),
                           mk.c_str());
                d->MountFac = 1;
            }
        } else {
            failed = true;
        }
    } else if (pos == DLCpl_CDiff || pos == DLCpl_CDiffF || pos == DLCpl_CDiffR) {
        // Only the main centre differential can have several gears, up to the four rows of the
        // buffer. If the table cannot be read, nGears keeps its 0 and the loops over the gears do
        // nothing.
        if (pos == DLCpl_CDiff) {
            double buf[4];
            int rows = 0;
            if (iGetTable(inf, key(prefix, ".i_in2cent").c_str(), buf, 4, 1, &rows) == 0) {
                d->nGears = rows;
                for (int g = 0; g < rows; g++) d->i_in2cent[g] = buf[g];
            }
        } else {
            d->nGears = 1;
            d->i_in2cent[0] = iGetDblOpt(inf, key(prefix, ".i_in2cent").c_str(), 1);
        }
        for (int g = 0; g < d->nGears; g++)
            if (!(d->i_in2cent[g] > 0)) {
                iValueError(inf, key(prefix, ".i_in2cent").c_str(),
                            "%s Center Differential: Transmission ratio has to be positive", DL);
                return -1;
            }
        // Each gear starts without losses; a table with fewer rows than gears leaves the remaining
        // ones at 1.
        for (double &e : d->EtaTab) e = 1;
        double eta[4];
        int rows = 0;
        if (iGetTableOpt(inf, key(prefix, ".Eta").c_str(), eta, 4, 1, &rows) == 0) {
            for (int g = 0; g < rows; g++) {
                if (!(eta[g] > 0 && eta[g] <= 1)) {
                    iFileError(
                        inf, "%s Center Differential efficiency has to be between 0...1 ('%s': %g)",
                        DL, key(prefix, ".Eta").c_str(), eta[g]);
                    return -1;
                }
                d->EtaTab[g] = eta[g];
            }
        }
        if (pos == DLCpl_CDiff) {
            d->TrqRatio_front = iGetDbl(inf, key(prefix, ".TrqRatio_front").c_str());
            // Both ends are excluded: a share of 0 or 1 would make one of the two branch ratios
            // zero, and i_front2rear and MountFac divide by them.
            if (!(d->TrqRatio_front > 0 && d->TrqRatio_front < 1)) {
                iValueError(inf, key(prefix, ".TrqRatio_front").c_str(),
                            "%s: Center Differential %s out of range 0.0<..<1.0", DL, "TrqRatio_front");
                return -1;
            }
        } else {
            // The centre differentials of a front or rear axle pair split evenly and have no entry
            // for it.
            d->TrqRatio_front = 0.5;
        }
        d->GearNo = iGetIntOpt(inf, key(prefix, ".GearNo").c_str(), 1);
        if (positiveInertia(inf, key(prefix, ".I_in"), &d->I_in, false, 0.001) < 0) return -1;
        d->I_Cage = iGetDblOpt(inf, key(prefix, ".I_Cage").c_str(), 0);
        if (positiveInertia(inf, key(prefix, ".I_out_front"), &d->I_outA, false, 0.001) < 0 ||
            positiveInertia(inf, key(prefix, ".I_out_rear"), &d->I_outB, false, 0.001) < 0)
            return -1;
        const char *kind = nullptr;
        if (Coupling_New(inf, key(prefix, ".Cpl").c_str(), &d->Cpl, pos, &kind) < 0) return -1;
        // For this coupling kind an uneven TrqRatio_front is not applied as a ratio:
        // CDiff_UpdateGear then gives both branches half of the gear's ratio.
        if (kind != nullptr && std::strcmp(kind, "TrqVec") == 0 && d->TrqRatio_front != 0.5)
            d->TrqVecSplit = 1;
        d->k = iGetDblOpt(inf, key(prefix, ".Cpl.k").c_str(), 10);
        d->Stick = d->Cpl.Cfg.CplType == DLCplType_Lockable;
        const std::string m = iGetStrOpt(inf, key(prefix, ".Cpl.Mounting").c_str(), "front2rear");
        if (m == "front2rear")
            d->CplMounting = 0;
        else if (m == "in2front")
            d->CplMounting = 1;
        else if (m == "in2rear")
            d->CplMounting = 2;
        else {
            iValueError(inf, key(prefix, ".Cpl.Mounting").c_str(),
                        "%s Center Differential: Unknown coupling mounting '%s'", DL, m.c_str());
            return -1;
        }
        // Derives the ratios, inertia and mounting factor for the first gear, so the caller can
        // use them at once, as kindNew does for iDiff_mean.
        CDiff_UpdateGear(d);
    }
    // The error count is compared as well, which catches errors that were logged without setting
    // the flag.
    return failed || pt_ErrCount() != err0 ? -1 : 0;
}

int iGetHangOn(tInfo *inf, tDLHangOn *h, int pos, const char *prefix)
{
    const int err0 = pt_ErrCount();
    bool failed = false;
    *h = tDLHangOn{};
    h->i = h->i2 = 1;
    const std::string ki = key(prefix, ".i");
    if (!iEntryHasValue(inf, ki.c_str())) {
        iFileError(inf, "No entry '%s'", ki.c_str());
        failed = true;
    } else {
        h->i = iGetDblOpt(inf, ki.c_str(), -1);
        if (h->i <= 0) {
            iValueError(inf, ki.c_str(), "%s: Negative or zero hang on transmission ratio", DL);
            // Back to 1, which matches i2, still at its starting value of 1.
            h->i = 1;
        } else {
            h->i2 = h->i * h->i;
        }
    }
    if (positiveInertia(inf, key(prefix, ".I_in"), &h->I_in, true, 0) < 0) failed = true;
    if (positiveInertia(inf, key(prefix, ".I_out"), &h->I_out, true, 0) < 0) failed = true;
    const std::string cp = key(prefix, ".Cpl");
    // Unlike a differential, the hang-on drive needs a coupling: Coupling_New also returns 0 when
    // none was configured, and then Desc.New is empty.
    if (Coupling_New(inf, cp.c_str(), &h->Cpl, pos, nullptr) < 0 || h->Cpl.Desc.New == nullptr) {
        LogErrF(EC_Init, "PowerTrain: No HangOn coupling selected");
    } else {
        h->k = iGetDblOpt(inf, key(prefix, ".Cpl.k").c_str(), 10);
        h->Stick = h->Cpl.Cfg.CplType == DLCplType_Lockable;
        // The limit is given in rpm and kept in rad/s: 3000 rpm become about 314. Without an entry
        // it is so large that no real speed reaches it, so the coupling does not open on overrun.
        h->rotv_open = iGetDblOpt(inf, key(prefix, ".rotv_open").c_str(), 1e38) * PT_Rpm2Rad;
        // Limited to 0..1e38; a negative entry becomes 0, so the coupling opens at any forward
        // overrun.
        h->rotv_open = h->rotv_open < 0 ? 0 : h->rotv_open > 1e38 ? 1e38 : h->rotv_open;
    }
    return failed || pt_ErrCount() != err0 ? -1 : 0;
}

void Shaft_New(tInfo *inf, tDLShaft *s, const char *prefix)
{
    *s = tDLShaft{};
    s->c = iGetDblOpt(inf, key(prefix, ".c").c_str(), 10000);
    s->k = iGetDblOpt(inf, key(prefix, ".k").c_str(), 10);
    positiveInertia(inf, key(prefix, ".I"), &s->I, false, 0.001);
    // The quantity names reuse the key from ".DL." on: "PowerTrain.DL.RDiff.DriveShaft" gives
    // "PT.Gen.DL.RDiff.DriveShaft.". A prefix without that part gets no quantities.
    const char *dl = std::strstr(prefix, ".DL.");
    if (dl != nullptr && SimCore_AddQuantsSelected("DriveLine-FlexShaft")) {
        tDDefault *df = DDefaultCreate("PT.Gen%s.", dl);
        DDefDouble4(df, "q", "rad", &s->q, DDictPlace_None);
        DDefDouble4(df, "qp", "rad/s", &s->qp, DDictPlace_None);
        DDefDouble4(df, "qpp", "rad/s^2", &s->qpp, DDictPlace_None);
        DDefDouble4(df, "Trq_sd", "Nm", &s->Trq_sd, DDictPlace_None);
        DDefaultDelete(df);
    }
}

int DriveAxle_New(tInfo *inf, tDLDriveAxle *a, const char *prefix, int pos, int flex, int withDiff)
{
    *a = tDLDriveAxle{};
    a->HasDiff = withDiff;
    // Returns before the shafts are read. The axle's DriveShaft is not read here either: it
    // belongs to the kinds that have one, and they call Shaft_New for it afterwards.
    if (withDiff && iGetDiff(inf, &a->Diff, pos, prefix) < 0) return -1;
    if (flex) {
        a->Flex = 1;
        Shaft_New(inf, &a->HalfShaftL, key(prefix, ".HalfShaftL").c_str());
        Shaft_New(inf, &a->HalfShaftR, key(prefix, ".HalfShaftR").c_str());
    }
    return 0;
}

void TrqLoss_New(tInfo *inf, tDLTrqLoss *l, const char *prefix)
{
    *l = tDLTrqLoss{};
    l->Active = iGetIntOpt(inf, key(prefix, ".Active").c_str(), 0);
    // An inactive loss keeps the zeros of the cleared record, so its Trq is 0 from the start.
    if (!l->Active) return;
    l->OmegaLim = iGetDblOpt(inf, key(prefix, ".OmegaLim").c_str(), 0.1);
    // DL_TrqLossActive_Calc divides by this limit, so zero and negative entries are raised to a
    // tiny positive one.
    if (l->OmegaLim <= 1e-10) l->OmegaLim = 1e-10;
    l->Coeff_A = iGetDblOpt(inf, key(prefix, ".Coeff_A").c_str(), 0);
    l->Coeff_B = iGetDblOpt(inf, key(prefix, ".Coeff_B").c_str(), 0);
    l->Coeff_C = iGetDblOpt(inf, key(prefix, ".Coeff_C").c_str(), 0);
}

// ---- differential helpers ----

void CDiff_UpdateGear(tDLDiff *d)
{
    // With a single gear nothing can change after the first call; with several gears the ratios
    // are derived again on each call, as GearNo may be set from outside.
    if (d->GearValid && d->nGears == 1) return;
    if (d->nGears < 1) return; // no ratio was read: nothing to apply
    // The gear is held within 1..nGears and written back: with two gears 0 becomes 1 and 5 becomes
    // 2. This also keeps the index g - 1 inside the tables.
    int g = d->GearNo <= 0 ? 1 : std::min(d->GearNo, d->nGears);
    d->GearNo = g;
    const double r = d->i_in2cent[g - 1];
    if (d->TrqVecSplit) {
        d->i_cent2front = d->i_cent2rear = 0.5 * r;
    } else {
        // The gear's ratio is shared out by the torque split: a ratio of 2 with a front share of
        // 0.4 gives 0.8 and 1.2, their sum is i = 2 and i_front2rear is 0.667.
        d->i_cent2front = d->TrqRatio_front * r;
        d->i_cent2rear = (1 - d->TrqRatio_front) * r;
    }
    d->i = d->i_cent2front + d->i_cent2rear;
    d->i2 = d->i * d->i;
    d->i_front2rear = d->i_cent2front / d->i_cent2rear;
    d->I_in_eff = d->I_Cage / d->i2 + d->I_in;
    d->Eta = d->EtaTab[g - 1];
    // Share of the front to rear slip that the coupling sees. With a front share of 0.4 the centre
    // turns at 0.4 wF + 0.6 wR, so a coupling from input to front sees 0.6 of the difference and
    // one from input to rear 0.4. Mounted front to rear it sees all of it.
    d->MountFac = d->CplMounting == 1   ? 1 / (d->i_front2rear + 1)
                  : d->CplMounting == 2 ? 1 / (1 / d->i_front2rear + 1)
                                        : 1;
    d->GearValid = 1;
}

void CDiff_GetOutput(tDLDiff *d, double T_in, double J_in, double dw, double *TA, double *TB,
                     double *JA, double *JB)
{
    d->Trq_Input = T_in;
    // The previous slip is saved before it is overwritten, as Coupling_CalcStickSlip looks for a
    // zero crossing between the two. Calling this twice in one sub-step would lose it.
    d->drotvAB_last = d->drotvAB;
    d->drotvAB = dw;
    d->Trq_in_tot_last = d->Trq_in_tot;
    // Trq_in_ext is an extra torque from outside on top of the source's.
    d->Trq_in_tot = T_in + d->Trq_in_ext;
    // Efficiency acts on the torques only, not on the inertias below. With 100 Nm, no losses and
    // branch ratios of 0.8 and 1.2 the outputs are 80 and 120 Nm; input inertias reach each output
    // with the square of its ratio.
    const double eta = Diff_Eta(d);
    *TA = d->Trq_in_tot * eta * d->i_cent2front;
    *TB = d->Trq_in_tot * eta * d->i_cent2rear;
    *JA = (d->I_in_eff + J_in) * d->i_cent2front * d->i_cent2front + d->I_outA;
    *JB = (J_in + d->I_in_eff) * d->i_cent2rear * d->i_cent2rear + d->I_outB;
}

void DL_CouplingKindTorque(tDLDiff *d, double dt)
{
    // The coupling must have a Calc operation: it is called here without a test for null, so the
    // caller has to check first.
    tDLCoupling &c = d->Cpl;
    c.IF.CfgIF = &c.Cfg;
    c.IF.Trq_Ext2Cage = d->Trq_in_tot * d->i;
    // The mounting factor is applied twice, to the slip going in and to the torque coming out, so
    // that the power at the coupling equals the power at the two outputs.
    c.IF.drotv_A2B = d->drotvAB * d->MountFac;
    Model_OpAs<tCouplingCalc>(c.Desc.Calc)(c.Handle, &c.IF, dt);
    // A coupling that is not fully active can only brake the slip, so a torque of the wrong sign
    // is turned round and keeps its size.
    if (c.Cfg.CplType != DLCplType_FullyActive && sgnPos(c.IF.Trq_A2B) != sgnPos(c.IF.drotv_A2B))
        c.IF.Trq_A2B = -c.IF.Trq_A2B;
    d->Trq_Cpl2B = d->MountFac * c.IF.Trq_A2B;
}

void Coupling_CalcTrq(tDLDiff *d, double dt)
{
    DL_CouplingTorque(d, dt);
}

void Coupling_CalcStickSlip(tDLDiff *d, double dT)
{
    // C is what the coupling can carry at present, taken from the torque its model has just
    // written. Coupling_CalcTrq therefore has to run before this in the same sub-step.
    const double C = std::fabs(d->Trq_Cpl2B);
    if (d->Stick) {
        // Stuck: the coupling holds as long as the torque it has to carry is within C, and then
        // passes just that torque plus k times the remaining slip, which pulls the two sides
        // together. With C = 100, dT = -60, k = 10 and a slip of 0.5 it passes 5 + 60 = 65 Nm. On
        // release the model's torque stays in force.
        if (std::fabs(dT) > C)
            d->Stick = 0;
        else
            d->Trq_Cpl2B = d->k * d->drotvAB - dT;
    } else if (C > 0) {
        // Slipping: it sticks again only when the slip went through zero since the last sub-step.
        // Both tests are strict, so a slip that was or is exactly zero does not count, and a
        // coupling without torque cannot stick at all.
        if ((d->drotvAB_last > 0 && d->drotvAB < 0) || (d->drotvAB_last < 0 && d->drotvAB > 0)) {
            d->Stick = 1;
            d->Trq_Cpl2B = d->k * d->drotvAB - dT;
        }
    }
}

void HangOn_CalcStickSlip(tDLHangOn *h, double dT)
{
    // The same rules as in Coupling_CalcStickSlip for the hang-on coupling, with its own slip and
    // k; here the change of side is found by comparing the signs of the new and the last slip.
    const double C = std::fabs(h->Trq_Cpl2B);
    if (h->Stick) {
        if (std::fabs(dT) > C) {
            h->Stick = 0;
            return;
        }
        h->Trq_Cpl2B = h->drotv_Diff2o * h->k - dT;
    } else if (C > 0 && sgnPos(h->drotv_Diff2o) != sgnPos(h->drotv_Diff2o_last)) {
        h->Stick = 1;
        h->Trq_Cpl2B = h->drotv_Diff2o * h->k - dT;
    }
}

// ---- steps ----

void DriveAxle_Calc(tDLDriveAxle *A, tDLAxleIO *X, int force, double dt)
{
    // Variant whose wheel values live in the axle record itself. It computes the power terms on
    // every call, while DriveAxleWrap_Calc does so only when they are wanted.
    DL_AxleStep(A, X, tDLAxleRecWheels{X}, A->Flex != 0, A->HasDiff != 0, DL_IntegrationActive(force),
                dt, true);
}

double DriveAxleWrap_Calc(tDLDriveAxle *A, tDLAxleIO *X, tPTDriveLineIF *f, tDLWheel *w, int a,
                          const double *S, bool active, double dt)
{
    // The solver works directly on the interface's wheels a and a + 1 and on their entries in S,
    // so no wheel values are copied to and fro.
    const tDLInPlaceWheels wh{f, w, S, a};
    DL_AxleStep(A, X, wh, A->Flex != 0, A->HasDiff != 0, active, dt, pt_PowerTerms());
    // The drive torque of the axle's right wheel; the left one is in WheelOut[a].
    return f->WheelOut[a + 1].Trq_Drive;
}

void DriveShaft_Calc(tDLShaft *s, bool active, double dt, double T, double J, double phiB, double wB)
{
    // Twist and twist rate against end B, from the state before this step. With c = 10000, k = 10,
    // a twist of 0.01 rad and a rate of 2 rad/s the shaft carries 100 + 20 = 120 Nm.
    s->dq = s->q - phiB;
    s->dqp = s->qp - wB;
    s->Trq_c = s->c * s->dq;
    s->Trq_k = s->k * s->dqp;
    s->Trq_sd = s->Trq_c + s->Trq_k;
    // Without a positive inertia, or while integration is off, the acceleration is 0 and the
    // division is avoided.
    s->qpp = active && J > 0 ? (T - s->Trq_sd) / J : 0.0;
    // The speed first, then the angle with the new speed. This order keeps a stiff spring stable
    // at larger steps than using the old speed for both would.
    s->qp += dt * s->qpp;
    s->q += dt * s->qp;
}

namespace {

// The wheel loops of DL_Wheels_UpdateTrq over n wheels, fac the inertias' speed factor.
void wheelsTrq(tPTDriveLineIF *f, tDLGeneric *g, double *S, double h, double fac, bool idle,
               int n)
{
    // The step takes the tire torque's fall within the step implicitly: the wheel's inertia
    // grows by h TrqDamp_T2W (at low speed the tire's slip stiffness would otherwise swing the
    // wheel from step to step).
    bool braking = false;
    for (int w = 0; w < n; w++) {
        const auto &in = f->WheelIn[w];
        // With h = 0.001 s and a damping of 500 Nm per rad/s the wheel's inertia grows by 0.5 for
        // this step.
        g->Wheel[w].IyyTire = h * in.TrqDamp_T2W;
        // The low-speed factor applies to the wheel's own inertia and not to the tire's share.
        g->Wheel[w].Iyy_eff = g->Wheel[w].Iyy * fac + g->Wheel[w].IyyTire;
        braking |= in.Trq_Brake > 0;
    }
    // The tire torque as it stands at the end of the step: taken once per cycle at the wheel
    // speed rotv_T2W, it falls by TrqDamp_T2W per rad/s the wheel has gained since and moves at
    // its rate with the road speed.
    double t2w[PT_nWheelMax];
    const double tau = f->Time_T2W;
    for (int w = 0; w < n; w++) {
        const auto &in = f->WheelIn[w];
        // With Trq_T2W = -300 Nm, no rate, a damping of 500 and a wheel that is 0.1 rad/s faster
        // than at the tire's evaluation this gives -350 Nm.
        t2w[w] = in.Trq_T2W + in.TrqRate_T2W * tau -
                 in.TrqDamp_T2W * (f->WheelOut[w].rotv - in.rotv_T2W);
    }
    if (braking && !idle) {
        for (int w = 0; w < n; w++) {
            auto &o = f->WheelOut[w];
            const auto &in = f->WheelIn[w];
            // The torque the brake would have to take up: the wheel's other torques plus a part
            // that reduces its speed within the step. o.Trq_Drive is still the value of the
            // previous sub-step, since the axles are solved later.
            const double T = o.rotv * 0.55 * (g->Wheel[w].Iyy_eff + 0.001) / h + o.Trq_Drive +
                             t2w[w] + in.Trq_WhlBearing;
            // The brake never gives more than is needed, so it holds a standing wheel instead of
            // turning it backwards. At rotv = 0 with 50 Nm drive and -20 Nm from the tire T is 30:
            // a brake set to 1000 Nm gives -30, and the wheel's torques add up to zero.
            const double B = pt_Min(std::fabs(T), in.Trq_Brake);
            o.Trq_B2W = T >= 0 ? -B : B;
            S[w] = o.Trq_B2W + t2w[w] + in.Trq_WhlBearing;
        }
    } else {
        // No brake torque: the wheel's outer torques alone (the zero first, as with a brake,
        // so that a -0 sum comes out the same).
        for (int w = 0; w < n; w++) {
            const double bearing = f->WheelIn[w].Trq_WhlBearing;
            f->WheelOut[w].Trq_B2W = 0;
            S[w] = 0.0 + t2w[w] + bearing;
        }
    }
}

// Integrate_Wheel's step over n wheels.
void wheelsIntegrate(tDLGeneric *g, tPTDriveLineIF *f, double dt, bool active, int n)
{
    // With integration off the wheels keep their speeds, but their angles still advance below.
    if (!active)
        for (int w = 0; w < n; w++) g->Wheel[w].rota = 0;
    for (int w = 0; w < n; w++) {
        // Speed before angle, as in DriveShaft_Calc.
        const double rotv = f->WheelOut[w].rotv + dt * g->Wheel[w].rota;
        f->WheelOut[w].rotv = rotv;
        f->WheelOut[w].rot += dt * rotv;
    }
}

} // namespace

void DL_Wheels_UpdateTrq(tPTDriveLineIF *f, tDLGeneric *g, double *S, double dt)
{
    const int n = g->nWheel;
    // The wheel loops divide by the step, so a step of zero is replaced by 1 ms there; the time
    // below still advances by the real dt.
    const double h = dt == 0 ? 0.001 : dt;
    double fac = 1;
    // The vehicle's own speed if it is connected, otherwise the one from the powertrain interface.
    const double v =
        PowerTrain_Vehicle.v != nullptr ? *PowerTrain_Vehicle.v : PowerTrain.IF.Velocity;
    const double vMin = powerTrain.vxMin[0];
    if ((SimCore.State == SCState_Simulate || pt_ModelCheckOn()) && v < vMin) {
        // With no threshold (vxMin 0) only a negative speed gets here: the largest factor.
        const double s = vMin > 0 ? v / vMin : 0;
        // Below vMin the wheels are made heavier to calm them: at half of vMin the factor is 2,
        // from a tenth of it downwards and for negative speeds it stays at 10.
        fac = s > 0.1 ? 1 / s : 10;
    }
    const bool idle = SimCore.State == SCState_EndIdleGet || SimCore.State == SCState_EndIdleSet;
    // Must be advanced before wheelsTrq reads it to bring the tire torque to the end of the step.
    f->Time_T2W += dt; // the step's end
    wheelsTrq(f, g, S, h, fac, idle, n);
}

void Integrate_Wheel(tDLGeneric *g, tPTDriveLineIF *f, double dt)
{
    const int n = g->nWheel;
    const bool active = pt_SimRunning() || pt_ModelCheckOn();
    if (SimCore.State == SCState_EndIdleSet) {
        // In this state the wheels are put to rest and the step ends here, so their angles stay as
        // they are.
        for (int w = 0; w < n; w++) f->WheelOut[w].rotv = 0;
        return;
    }
    wheelsIntegrate(g, f, dt, active, n);
}

void DL_TrqLossActive_Calc(tDLTrqLoss *l, double w)
{
    // From OmegaLim on, the loss has the sign of the speed: at w = -50 with A = 10, B = 0.1 and C
    // = 0 it is -15 Nm, and the caller subtracts it. Below the limit it goes linearly through
    // zero, 5 Nm at half the limit for A = 10, so that it cannot jump between two signs around
    // standstill.
    if (std::fabs(w) >= l->OmegaLim)
        l->Trq = sgnPos(w) * (l->Coeff_A + l->Coeff_B * std::fabs(w) + l->Coeff_C * w * w);
    else
        l->Trq = w * l->Coeff_A / l->OmegaLim;
}

void TrqSupp_Calc(tDLGeneric *g, tPTDriveLineIF *f)
{
    // Plain assignments of what the axle steps left in g, so this has to follow them. Only the
    // components named here are written.
    f->Trq_Supp2Bdy1[1] = g->Trq_SuppF;
    f->Trq_Supp2Bdy1B[1] = g->Trq_SuppR;
    f->Trq_Supp2BdyEng[0] = g->Trq_SuppEng[0];
    f->Trq_Supp2BdyEng[1] = g->Trq_SuppEng[1];
}

double *Supp2Bdy_Target(int code)
{
    tPowerTrainIF &f = PowerTrain.IF;
    // Any code other than the four named ones ends at the engine's body.
    return code == PTMount_Fr1A || code == PTMount_FrPlf   ? f.Trq_Supp2Bdy1
           : code == PTMount_Fr1B || code == PTMount_FrCab ? f.Trq_Supp2Bdy1B
                                                           : f.Trq_Supp2BdyEng;
}

void Supp2Bdy_AddTrq(int code, const double e[3], double T)
{
    double *v = Supp2Bdy_Target(code);
    // The body takes the reaction, hence the minus sign; e gives the direction in the body's three
    // axes.
    for (int k = 0; k < 3; k++) v[k] -= T * e[k];
    if (pt_PowerTerms()) PowerDelta.PT.Inert += T * PowerTrain.Engine.rotv;
}

void Calc_Supp2Bdy_Trq(void)
{
    // Engine and gearbox may have the same mounting. Both targets are then the same vector, which
    // works because the torques are subtracted one after the other.
    Calc_Supp2Bdy_TrqTo(Supp2Bdy_Target(powerTrain.Engine.CfgIF.Mounting),
                        Supp2Bdy_Target(powerTrain.GearBox[0].CfgIF.Mounting));
}

void Calc_Supp2Bdy_TrqTo(double *v1, double *v2)
{
    // Both torques along the crank axis, the clutch's first: the axis in locals, as the
    // targets could alias it as far as the compiler knows.
    const tPTEngineCfgIF &e = powerTrain.Engine.CfgIF;
    const double a0 = e.CrankAxis[0], a1 = e.CrankAxis[1], a2 = e.CrankAxis[2];
    const double T1 = PowerTrain.Clutch[0].Trq_SuppInert;
    const double T2 = PowerTrain.GearBox.IF[0].Trq_SuppInert;
    v1[0] -= T1 * a0;
    v1[1] -= T1 * a1;
    v1[2] -= T1 * a2;
    v2[0] -= T2 * a0;
    v2[1] -= T2 * a1;
    v2[2] -= T2 * a2;
    if (pt_PowerTerms()) {
        const double w = PowerTrain.Engine.rotv;
        PowerDelta.PT.Inert += T1 * w;
        PowerDelta.PT.Inert += T2 * w;
    }
}

// ---- degrees of freedom and the stable sub-step rate ----

void DriveLine_AddDof(tPTGeneric *pt, double *q, double *qp, double *qpp)
{
    // Once PTGen_nDofMax entries are in the list, further ones are ignored. This bound also
    // protects the array x in DriveLine_Gen_GetOSRate.
    if (pt->nDof >= PTGen_nDofMax) return;
    // DofState points to the acceleration, DofState2 to the speed and DofState3 to the angle.
    pt->DofState[pt->nDof] = qpp;
    pt->DofState2[pt->nDof] = qp;
    pt->DofState3[pt->nDof] = q;
    pt->nDof++;
}

int DriveLine_Gen_GetOSRate(tInfo *inf, tDLGeneric *g, tPTGeneric *pt, tDriveLineCalc *calc)
{
    tDynOSRate &r = pt->DynOSRate;
    if (DynOSRate_New(inf, "PowerTrain.", &r, g->FlexShaft, pt->nDof, PowerTrain.nOS) < 0) return -1;
    // Nothing to search for: the rate stays as it is and the creation goes on.
    if (!r.Active) return 0;
    static tPTDriveLineIF scratch;
    // The trial runs on an interface record of its own, cleared on each call, so it does not
    // disturb the powertrain's real signals.
    scratch = tPTDriveLineIF{};
    scratch.CfgIF = &powerTrain.DriveLine.CfgIF;
    // A unit torque step on a very small inertia at each source, to excite the shafts.
    for (auto &d : scratch.DriveIn) {
        d.Inert_in = 0.001;
        d.Trq_in = 1;
    }
    const double Dt = SimCore.DeltaT > 0 ? SimCore.DeltaT : 0.001;
    const int cyclesPer10ms = static_cast<int>(0.01 / Dt);
    auto reset = [pt]() {
        // Writes through the pointers into the driveline's own shafts, so each trial starts from
        // rest and a successful one leaves no motion behind.
        for (int k = 0; k < pt->nDof; k++) *pt->DofState[k] = *pt->DofState2[k] = *pt->DofState3[k] = 0;
    };
    double x[PTGen_nDofMax];
    int rate = r.OSRate;
    for (;;) {
        // Tested before each trial: once the rate has reached the limit, the search ends with an
        // error.
        if (rate >= r.OSRateMax) {
            LogErrF(EC_Init, "No numerical stability found with OSRate=%d", r.OSRateMax);
            return -1;
        }
        reset();
        DynOSRate_Reset(&r);
        bool osc = false;
        // The simulated time is the same for each rate: with Dt = 1 ms and a rate of 5 it is 50
        // steps of 0.2 ms, together 10 ms.
        const int N = cyclesPer10ms * rate;
        for (int s = 0; s < N && !osc; s++) {
            calc(g, &scratch, Dt / rate);
            for (int k = 0; k < pt->nDof; k++) x[k] = *pt->DofState[k];
            // The accelerations are watched, as an unstable step shows there first; one detected
            // oscillation ends the trial.
            osc = DynOSRate_DetectOsc(&r, x) != 0;
        }
        if (!osc) {
            reset();
            r.OSRate = rate;
            return 0;
        }
        // Single steps up to 6, then about a third more each time, at least 2: 5, 6, 8, 10, 13 and
        // so on, capped at the limit.
        rate = rate <= 5 ? std::min(rate + 1, r.OSRateMax) : std::min(rate + rate / 3, r.OSRateMax);
        r.OSRate = rate;
    }
}

void Diff_DeclQuants(const char *prefix, tDLDiff *d)
{
    tDDefault *df = DDefaultCreate("%s", prefix);
    DDefDouble4(df, "rotv_in", "rad/s", &d->rotv_in, DDictPlace_None);
    DDefDouble4(df, "Trq_Cpl2B", "Nm", &d->Trq_Cpl2B, DDictPlace_None);
    DDefDouble4(df, "Trq_Input", "Nm", &d->Trq_Input, DDictPlace_None);
    // Together with GearNo below this is an input: the step code reads it and does not write it,
    // whereas the other quantities are results.
    DDefDouble4(df, "Trq_in_ext", "Nm", &d->Trq_in_ext, DDictPlace_VC);
    DDefDouble4(df, "PwrI", "W", &d->PwrI, DDictPlace_None);
    DDefDouble4(df, "PwrO", "W", &d->PwrO, DDictPlace_None);
    // With one gear the number has no effect, as CDiff_UpdateGear returns early, so it is not
    // offered.
    if (d->Cpl.Cfg.CplPos == DLCpl_CDiff && d->nGears > 1)
        DDefInt(df, "GearNo", "", &d->GearNo, DDictPlace_VC);
    if (SimCore_AddQuantsSelected("DriveLine-Gen")) {
        DDefDouble4(df, "rot_in", "rad", &d->rot_in, DDictPlace_None);
        DDefDouble4(df, "drotvAB", "rad/s", &d->drotvAB, DDictPlace_None);
        DDefDouble4(df, "drotvAB_last", "rad/s", &d->drotvAB_last, DDictPlace_None);
        DDefStates(DDefChar(df, "Stick", "", &d->Stick, DDictPlace_None), 2, 0);
        DDefDouble4(df, "Trq_in_tot", "Nm", &d->Trq_in_tot, DDictPlace_None);
    }
    DDefaultDelete(df);
}

void DL_WriteAxleDiff(FILE *f, const char *name, const tDLDiff &d)
{
    // The value written as I_in is the effective one, with the cage's share included.
    fprintf(f, "DriveLine.%s.I_in =    %10.7f\n", name, d.I_in_eff);
    fprintf(f, "DriveLine.%s.I_out =   %10.7f\n", name, d.I_outA);
    fprintf(f, "DriveLine.%s.i_i2o =   %10.7f (%10.7f)\n", name, d.i, d.i2);
}

void DL_WriteCentreDiff(FILE *f, const char *name, const tDLDiff &c)
{
    fprintf(f, "DriveLine.%s.I_in =    %10.7f\n", name, c.I_in_eff);
    // Output A is the front and output B the rear one.
    fprintf(f, "DriveLine.%s.I_fout =  %10.7f\n", name, c.I_outA);
    fprintf(f, "DriveLine.%s.I_rout =  %10.7f\n", name, c.I_outB);
    fprintf(f, "DriveLine.%s.i_i2o =   %10.7f (%10.7f)\n", name, c.i, c.i2);
    fprintf(f, "DriveLine.%s.i_cent2front = %10.7f\n", name, c.i_cent2front);
    fprintf(f, "DriveLine.%s.i_cent2rear =  %10.7f\n", name, c.i_cent2rear);
    fprintf(f, "DriveLine.%s.i_front2rear = %10.7f\n", name, c.i_front2rear);
}

void HangOn_DeclQuants(const char *prefix, tDLHangOn *h)
{
    tDDefault *df = DDefaultCreate("%s", prefix);
    DDefDouble4(df, "Trq_Cpl2B", "Nm", &h->Trq_Cpl2B, DDictPlace_None);
    DDefDouble4(df, "drotv_Diff2o", "rad/s", &h->drotv_Diff2o, DDictPlace_None);
    DDefDouble4(df, "PwrI", "W", &h->PwrI, DDictPlace_None);
    DDefDouble4(df, "PwrO", "W", &h->PwrO, DDictPlace_None);
    if (SimCore_AddQuantsSelected("DriveLine-Gen")) {
        DDefDouble4(df, "rotv", "rad/s", &h->rotv, DDictPlace_None);
        DDefStates(DDefChar(df, "Stick", "", &h->Stick, DDictPlace_None), 2, 0);
        DDefStates(DDefChar(df, "open", "", &h->open, DDictPlace_None), 2, 0);
    }
    DDefaultDelete(df);
}

void DriveLine_Gen_AddQuants(tDLGeneric *g)
{
    // The wheels' accelerations are declared only if this group of quantities was selected.
    if (!SimCore_AddQuantsSelected("DriveLine-Gen")) return;
    static const char *const names[PT_nWheelMax] = {"FL", "FR",  "RL",  "RR",  "RL2", "RR2",
                                                    "FL2", "FR2", "RL3", "RR3", "RL4", "RR4"};
    for (int w = 0; w < g->nWheel && w < PT_nWheelMax; w++) {
        char name[48];
        snprintf(name, sizeof name, "PT.Gen.DL.W%s.rota", names[w]);
        DDefDouble4(nullptr, name, "rad/s^2", &g->Wheel[w].rota, DDictPlace_None);
    }
}

void DriveLine_Gen_Delete(void *)
{
    // The argument is ignored, as there is only this one record. It can therefore also be called
    // from kindNew before a handle was ever returned.
    tDLGeneric &g = MyDLGeneric;
    // The list covers the couplings of every arrangement; those a kind does not use have a null
    // handle and are skipped.
    tDLCoupling *slots[] = {&g.CDiff.Cpl, &g.HangOn.Cpl, &g.FDiff.Diff.Cpl, &g.FDiff2.Diff.Cpl,
                            &g.RDiff.Diff.Cpl, &g.RDiff2.Diff.Cpl, &g.CDiffF.Cpl, &g.CDiffR.Cpl};
    for (tDLCoupling *c : slots) {
        auto del = Model_OpAs<tKindDelete>(c->Desc.Delete);
        if (c->Handle != nullptr && del != nullptr) del(c->Handle);
        // Handle and operations are cleared after the deletion, so a second call finds nothing
        // left to free.
        c->Handle = nullptr;
        c->Desc.New = c->Desc.Calc = c->Desc.Delete = nullptr;
        c->Desc.DeclQuants = nullptr;
    }
}

int DriveLine_Gen_Register(const char *name, tDriveLineNew *fnew, tDriveLineCalc *calc,
                           void (*declQuants)(void *), tKindModelCheck *modelCheck,
                           tDriveLinePreSim *preSim)
{
    tModelClassDesc d{};
    // The same set of operations for each generic kind; Delete is shared, because it works on the
    // common record.
    d.New = Model_Op(fnew);
    d.Calc = Model_Op(calc);
    d.Delete = Model_Op(DriveLine_Gen_Delete);
    d.DeclQuants = declQuants;
    d.ModelCheck = Model_Op(modelCheck);
    d.PreSimSetup = Model_Op(preSim);
    d.PT_ParamsChanged = ParamsChanged_IgnoreCheck;
    return pt_RegisterQOR(ModelClass_PTDriveLine, name, &d);
}

void *DriveLine_Gen_FinishNew(tInfo *inf, int *forceIntegration, tDriveLineCalc *calc, int err0)
{
    *forceIntegration = 1;
    // The flag is set just around this call, so that calc integrates the shafts although no
    // simulation is running yet. It must be down again afterwards, or frameEnd would never move
    // the wheels.
    const int rc = DriveLine_Gen_GetOSRate(inf, &MyDLGeneric, &MyPTGeneric, calc);
    *forceIntegration = 0;
    // err0 dates from before the parameters were read, so an error logged anywhere since then
    // makes the creation fail even if the search succeeded.
    if (rc >= 0 && pt_ErrCount() == err0) return &MyDLGeneric;
    DriveLine_Gen_Delete(&MyDLGeneric);
    return nullptr;
}
