// Suspension kinematics kinds "Linear", "Linear2D" and "Linear3D": every kinematic coordinate
// an affine function of the own compression, the opposite compression and the steering
// coordinate, with the Ackermann correction of a front axle's steer angles on request.
// New at test-run start; Calc per cycle allocates nothing.
#include "vehicle/susp/Susp.h"

#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "vehicle/susp/Susp_Internal.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

void Kin_Mirror_Self2Opposite(tSuspKnC_KinLin *dst, const tSuspKnC_KinLin *src, int mirrorSteer)
{
    // ty, rx and rz change sign under the mirror about the x-z plane; the steering coordinate
    // itself changes sign too, which flips the steering column of all the others.
    static const double Sign[SuspKin_n] = {1, -1, 1, -1, 1, -1, 1, 1, 1, 1};
    for (int i = 0; i < SuspKin_n; i++) {
        dst->Offset[i] = Sign[i] * src->Offset[i];
        dst->dqComp[i] = Sign[i] * src->dqComp[i];
        dst->dqCompOpp[i] = Sign[i] * src->dqCompOpp[i];
        dst->dqSteer[i] = mirrorSteer ? -Sign[i] * src->dqSteer[i] : src->dqSteer[i];
    }
}

namespace {

// n inputs: 1 "Linear", 2 "Linear2D", 3 "Linear3D".
void *kinLinNew(tInfo *inf, tSuspKnC_CfgIF *cfg, const char *prefix, int n)
{
    if (inf == nullptr || cfg == nullptr || prefix == nullptr) return nullptr;
    tSuspKnC_Prep prep;
    Susp_KnC_PrepNew(inf, &prep, cfg->SuspNo, prefix); // ValidSide is not these kinds' concern

    auto *k = new (std::nothrow) tSuspKnC_KinLin{};
    if (k == nullptr) return nullptr;

    bool secondIsSteer = false;
    if (n == 2) {
        const std::string arg = iGetStrOpt(inf, (std::string(prefix) + "Arg").c_str(), "default");
        if (arg == "default") {
            const int s = cfg->SuspNo;
            secondIsSteer = s == 0 || s == 1 || s == 6 || s == 7;
        } else {
            secondIsSteer = arg.find("steer") != std::string::npos;
        }
        if (secondIsSteer)
            cfg->Use_qSteer = 1;
        else
            cfg->Use_qCompOpp = 1;
    } else if (n == 3) {
        cfg->Use_qSteer = cfg->Use_qCompOpp = 1;
    }

    bool wrong = false;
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
        const std::string key = std::string(prep.Prefix) + SuspMod_GetKinName(i);
        int rows = 0;
        double *v = iGetTableOpt2(inf, key.c_str(), nullptr, 1, &rows);
        if (v == nullptr) continue;
        if (rows != n + 1) {
            iFileError(inf, "%s %s: Wrong entry for '%s'", "Suspension KnC",
                       SuspMod_Str(cfg->SuspNo), key.c_str());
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
    k->Ackermann = Susp_KnC_AckermannSteering_New(inf, cfg->SuspNo, prefix);
    if (prep.Mirror) {
        const tSuspKnC_KinLin src = *k;
        Kin_Mirror_Self2Opposite(k, &src, cfg->Use_qSteer);
    }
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
    const double qOpp = p != nullptr ? p->qComp : 0.0;
    for (int i = 0; i < SuspKin_n; i++) {
        o->Kin[i] = k->Offset[i] + k->dqComp[i] * o->qComp + k->dqCompOpp[i] * qOpp +
                    k->dqSteer[i] * o->qSteer;
        o->dqComp[i] = k->dqComp[i];
        o->dqCompOpp[i] = k->dqCompOpp[i];
        o->dqSteer[i] = k->dqSteer[i];
    }
    // The right side's call finishes both steer angles of the axle (the left one ran first).
    if (k->Ackermann != nullptr && p != nullptr && o->CfgIF != nullptr &&
        o->CfgIF->SuspNo % 2 != 0) {
        const double gain = k->dqSteer[SuspKin_rz];
        Susp_KnC_AckermannSteering_Calc(k->Ackermann, gain * p->qSteer, gain,
                                        &p->Kin[SuspKin_rz], &o->Kin[SuspKin_rz],
                                        &p->dqSteer[SuspKin_rz], &o->dqSteer[SuspKin_rz]);
    }
    return 0;
}

void kinLinDelete(void *instance)
{
    auto *k = static_cast<tSuspKnC_KinLin *>(instance);
    if (k == nullptr) return;
    Susp_KnC_AckermannSteering_Delete(k->Ackermann);
    delete k;
}

int registerKin(const char *kind, tSuspKnC_KinNewFunc fnew)
{
    tModelClassDesc d{};
    d.New = Model_Op(fnew);
    d.Calc = Model_Op(kinLinCalc);
    d.Delete = Model_Op(kinLinDelete);
    d.ParamsChanged = ParamsChanged_IgnoreCheck;
    return susp_RegisterQOR(ModelClass_SuspKnC_Kin, kind, &d);
}

} // namespace

int KnC_Register_Kin_Linear(void)
{
    return registerKin("Linear", kinLin1New);
}
int KnC_Register_Kin_Linear2D(void)
{
    return registerKin("Linear2D", kinLin2New);
}
int KnC_Register_Kin_Linear3D(void)
{
    return registerKin("Linear3D", kinLin3New);
}
