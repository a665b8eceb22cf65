// Suspension kinematics kinds "Dummy", "Linear", "Linear2D" and "Linear3D": every kinematic
// coordinate an affine function of the own compression, the opposite compression and the
// steering coordinate. New at test-run start; Calc per cycle allocates nothing.
#include "vehicle/susp/Susp.h"

#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "vehicle/susp/Susp_Internal.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

// Evaluates wheel kinematics from constant coefficients: creation reads an offset and up to three
// gradients per coordinate, and the cycle only multiplies and adds. The three linear kinds share
// kinLinNew, told apart by their number of inputs, and one Calc and Delete. Parameters given for
// one side are mirrored at creation, so the cycle needs no case for left or right. Registration
// goes through susp_RegisterQOR, which reports success when the same New and Calc are already
// known.
int susp_RegisterQOR(int modelClass, const char *kind, const tModelClassDesc *desc)
{
    const tModelClassDesc *known = Model_Lookup(modelClass, kind);
    if (known != nullptr && known->New == desc->New && known->Calc == desc->Calc) return 0;
    return Model_RegisterQOR(modelClass, kind, desc);
}

namespace {

struct tKinDummy {
    int SuspNo;
};

void *dummyNew(tInfo *, tSuspKnC_CfgIF *cfg, const char *, const char *)
{
    return new (std::nothrow) tKinDummy{cfg != nullptr ? cfg->SuspNo : -1};
}
int dummyCalc(void *, tSuspKnC_IF *, tSuspKnC_IF *, double)
{
    // Leaves the outputs as Susp_KnC_CalcPre cleared them. As an axle's sole kinematics it
    // therefore fails the compression gradient check in Susp_KnC_New.
    return 0;
}
void dummyDelete(void *instance)
{
    delete static_cast<tKinDummy *>(instance);
}

// Mirrors the record about the longitudinal plane (parameters of the other side).
void mirror(tSuspKnC_KinLin *k, bool steer)
{
    // Lateral shift and the rotations about x and z change sign in a mirror image, the other
    // coordinates do not: a left ty offset of 0.75 becomes -0.75 on the right.
    for (int i : {SuspKin_ty, SuspKin_rx, SuspKin_rz}) {
        k->Offset[i] = -k->Offset[i];
        k->dqComp[i] = -k->dqComp[i];
        k->dqCompOpp[i] = -k->dqCompOpp[i];
    }
    // Both wheels get the steering coordinate with the same sign, so mirroring turns that input
    // too. For ty, rx and rz the two sign changes cancel; all other steering gradients must flip.
    if (steer)
        for (int i : {SuspKin_tx, SuspKin_tz, SuspKin_ry, SuspKin_lSpring, SuspKin_lDamp,
                      SuspKin_lBuf, SuspKin_lStabi})
            k->dqSteer[i] = -k->dqSteer[i];
}

// n inputs: 1 "Linear", 2 "Linear2D", 3 "Linear3D".
void *kinLinNew(tInfo *inf, tSuspKnC_CfgIF *cfg, const char *prefix, int n)
{
    if (inf == nullptr || cfg == nullptr || prefix == nullptr) return nullptr;
    const std::string P = prefix;
    const bool right = cfg->SuspNo % 2 != 0;

    // Side the parameters describe: "left", "right" or "left+right" (default "left").
    const std::string side = iGetStrOpt(inf, (P + "InputSide").c_str(), "left");
    // Any text other than "left+right" and "left" is taken as the right side.
    const bool both = side == "left+right", left = side == "left";
    const std::string S = both ? (right ? "R." : "L.") : left ? "L." : "R.";
    // Suspension 1 with InputSide "left" reads the "L." keys and is mirrored; with "left+right" it
    // reads "R." and stays as read.
    const bool mirrored = !both && (left ? right : !right);

    bool secondIsSteer = false;
    if (n == 2) {
        const std::string arg = iGetStrOpt(inf, (P + "Arg").c_str(), "default");
        if (arg == "default") {
            const int s = cfg->SuspNo;
            // By default the second input is steering for these four suspensions and the opposite
            // wheel's compression for the others.
            secondIsSteer = s == 0 || s == 1 || s == 6 || s == 7;
        } else {
            secondIsSteer = arg.find("steer") != std::string::npos;
        }
        // The flags matter beyond this kind: the axle takes over the steering or opposite
        // gradients only for inputs marked as used.
        if (secondIsSteer)
            cfg->Use_qSteer = 1;
        else
            cfg->Use_qCompOpp = 1;
    } else if (n == 3) {
        cfg->Use_qSteer = cfg->Use_qCompOpp = 1;
    }

    auto *k = new (std::nothrow) tSuspKnC_KinLin{};
    if (k == nullptr) return nullptr;
    bool wrong = false;
    // Runs in index order because tz must be complete before the element lengths copy its
    // coefficients. With a tz gradient of 1.0 the spring defaults to -1.0 and the stabilizer to
    // 1.0.
    for (int i = 0; i < SuspKin_n; i++) {
        // Defaults: tz follows the compression; spring, damper and buffer shorten as the wheel
        // rises, the stabilizer coordinate grows with it.
        if (i == SuspKin_tz) {
            k->dqComp[i] = 1.0;
        } else if (i >= SuspKin_lSpring) {
            const double sgn = i == SuspKin_lStabi ? 1.0 : -1.0;
            k->Offset[i] = k->Offset[SuspKin_tz];
            k->dqComp[i] = sgn * k->dqComp[SuspKin_tz];
            k->dqCompOpp[i] = sgn * k->dqCompOpp[SuspKin_tz];
            k->dqSteer[i] = sgn * k->dqSteer[SuspKin_tz];
        }
        const std::string key = P + S + SuspMod_GetKinName(i);
        int rows = 0;
        double *v = iGetTableOpt2(inf, key.c_str(), nullptr, 1, &rows);
        if (v == nullptr) continue;
        // An entry holds the offset and one gradient per input, so "Linear2D" needs exactly three
        // numbers. A wrong count does not stop the loop, so all bad entries are logged before New
        // fails.
        if (rows != n + 1) {
            LogErrF(EC_Init, "%s %s: Wrong entry for '%s'", "Suspension KnC",
                    SuspMod_SuspPre(cfg->SuspNo), key.c_str());
            wrong = true;
        } else {
            k->Offset[i] = v[0];
            k->dqComp[i] = v[1];
            k->dqCompOpp[i] = 0.0;
            k->dqSteer[i] = 0.0;
            if (n == 2) {
                (secondIsSteer ? k->dqSteer : k->dqCompOpp)[i] = v[2];
            } else if (n == 3) {
                k->dqCompOpp[i] = v[2];
                k->dqSteer[i] = v[3];
            }
        }
        free(v);
    }
    if (wrong) {
        delete k;
        return nullptr;
    }
    // Comes last so that defaults derived from tz are mirrored together with the values read.
    if (mirrored) mirror(k, cfg->Use_qSteer != 0);
    return k;
}

void *kinLin1New(tInfo *inf, tSuspKnC_CfgIF *cfg, const char *, const char *prefix)
{
    return kinLinNew(inf, cfg, prefix, 1);
}
void *kinLin2New(tInfo *inf, tSuspKnC_CfgIF *cfg, const char *, const char *prefix)
{
    return kinLinNew(inf, cfg, prefix, 2);
}
void *kinLin3New(tInfo *inf, tSuspKnC_CfgIF *cfg, const char *, const char *prefix)
{
    return kinLinNew(inf, cfg, prefix, 3);
}

int kinLinCalc(void *instance, tSuspKnC_IF *o, tSuspKnC_IF *p, double)
{
    const auto *k = static_cast<const tSuspKnC_KinLin *>(instance);
    // Without an opposite side its compression counts as 0.
    const double qOpp = p != nullptr ? p->qComp : 0.0;
    for (int i = 0; i < SuspKin_n; i++) {
        // With offset 0.02, compression gradient 1.0 and qComp 0.05 the coordinate is 0.07, plus
        // the shares of the other two inputs.
        o->Kin[i] = k->Offset[i] + k->dqComp[i] * o->qComp + k->dqCompOpp[i] * qOpp +
                    k->dqSteer[i] * o->qSteer;
        // The gradients are constant but must be delivered in every cycle, since the axle clears
        // them beforehand.
        o->dqComp[i] = k->dqComp[i];
        o->dqCompOpp[i] = k->dqCompOpp[i];
        o->dqSteer[i] = k->dqSteer[i];
    }
    return 0;
}

void kinLinDelete(void *instance)
{
    delete static_cast<tSuspKnC_KinLin *>(instance);
}

int registerKin(const char *kind, tSuspKnC_KinNewFunc fnew, tSuspKnC_KinCalcFunc fcalc,
                tSuspKnC_KinDeleteFunc fdelete)
{
    // Zero-initialised, so operations not set here stay NULL and the axle skips them.
    tModelClassDesc d{};
    d.New = Model_Op(fnew);
    d.Calc = Model_Op(fcalc);
    d.Delete = Model_Op(fdelete);
    d.ParamsChanged = ParamsChanged_IgnoreCheck;
    return susp_RegisterQOR(ModelClass_SuspKnC_Kin, kind, &d);
}

} // namespace

int KnC_Register_Kin_Dummy(void)
{
    return registerKin("Dummy", dummyNew, dummyCalc, dummyDelete);
}
int KnC_Register_Kin_Linear(void)
{
    return registerKin("Linear", kinLin1New, kinLinCalc, kinLinDelete);
}
int KnC_Register_Kin_Linear2D(void)
{
    return registerKin("Linear2D", kinLin2New, kinLinCalc, kinLinDelete);
}
int KnC_Register_Kin_Linear3D(void)
{
    return registerKin("Linear3D", kinLin3New, kinLinCalc, kinLinDelete);
}
