// Suspension quantities: per wheel the carrier, coordinates, kinematics and the force elements'
// lengths, rates and forces ("<Pfx>C<W>.", "<Pfx>Spring<W>." ...), per axle the kinematic roll
// centre ("<Pfx>KinRollCenter_<A>."). Declared at the test-run start on the records of the car
// state, whose addresses outlive the dictionary's entries; nothing here runs in the cycle.
#include "vehicle/susp/Susp.h"

#include "core/dict/DataDict.h"
#include "vehicle/records/CarModel.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

namespace {

constexpr tDDictPlace None = DDictPlace_None;
constexpr tDDictPlace VC = DDictPlace_VC;

const char *const KinUnit[SuspKin_n] = {"m", "m", "m", "rad", "rad", "rad", "m", "m", "m", "m"};
const char *const RateUnit[SuspKin_n] = {"m/s",   "m/s", "m/s", "rad/s", "rad/s",
                                         "rad/s", "m/s", "m/s", "m/s",   "m/s"};
// Units of the derivatives of the kinematic vector by a travel.
const char *const DqUnit[SuspKin_n] = {"", "", "", "rad/m", "rad/m", "rad/m", "", "", "", ""};

void vec(tDDefault *df, const std::string &name, const char *unit, double *v, tDDictPlace p)
{
    DDefDouble4_3x1(df, name.c_str(), unit, v, p);
}

// The eight quantities of one force element under "<Pfx><Elem><W>.": its length in total and
// in its kinematic, compliance and external parts, its rate, its total, own and external
// force. k: the element's index in the kinematic vector.
template <class E>
void element(tDDefault *df, const char *pfx, const char *elem, const char *w, tSuspMod *s, int k,
             E *e)
{
    DDefPrefix(df, "%s%s%s.", pfx, elem, w);
    DDefDouble4(df, "l", "m", &s->Kin_tot[k], None);
    DDefDouble4(df, "l_kin", "m", &s->Kin_kin[k], None);
    DDefDouble4(df, "l_com", "m", &s->Kin_com[k], None);
    DDefDouble4(df, "l_ext", "m", &s->Kin_ext[k], VC);
    DDefDouble4(df, "v", "m/s", &s->Vel_tot[k], None);
    DDefDouble4(df, "Frc_tot", "N", &e->Frc_tot, None);
    DDefDouble4(df, "Frc", "N", &e->Frc, None);
    DDefDouble4(df, "Frc_ext", "N", &e->Frc_ext, VC);
}

} // namespace

void SuspMod_DeclQuants_qi(tSuspMod *s, const char *pfx, const char *w, int i)
{
    static const char *const Name[SuspKin_n] = {"tx_dq",   "ty_dq",    "tz_dq",      "rx_dq",
                                                "ry_dq",   "rz_dq",    "lSpring_dq", "lDamp_dq",
                                                "lBuf_dq", "lStabi_dq"};
    double *dq = i == 0 ? s->dq0 : i == 1 ? s->dq1 : s->dq2;
    tDDefault *df = DDefaultCreate("%sC%s.", pfx, w);
    char n[32];
    double *genFrc[3] = {&s->GenFrc0, &s->GenFrc1, &s->GenFrc2};
    double *genInert[3] = {&s->GenInert0, &s->GenInert1, &s->GenInert2};
    snprintf(n, sizeof n, "GenFrc%d", i);
    DDefDouble4(df, n, "N", genFrc[i], None);
    snprintf(n, sizeof n, "GenInert%d", i);
    DDefDouble4(df, n, "kg", genInert[i], None);
    for (int k = 0; k < SuspKin_n; k++) {
        snprintf(n, sizeof n, "%s%d", Name[k], i);
        DDefDouble4(df, n, DqUnit[k], &dq[k], None);
    }
    snprintf(n, sizeof n, "Maggi%d", i);
    vec(df, n, "rad/m", &dq[SuspKin_rx], None);
    DDefPrefix(df, "%s", pfx);
    auto &fe = s->FrcEl;
    double *share[4] = {&fe.Spring.Frc_tot_q[i], &fe.Damp.Frc_tot_q[i], &fe.Buffer.Frc_tot_q[i],
                        &fe.Stabi.Frc_tot_q[i]};
    static const char *const Elem[4] = {"Spring", "Damp", "Buffer", "Stabi"};
    for (int e = 0; e < 4; e++) {
        snprintf(n, sizeof n, "%s%s.Frc_tot.q%d", Elem[e], w, i);
        DDefDouble4(df, n, "N", share[e], None);
    }
    DDefaultDelete(df);
}

void SuspMod_DeclQuants(tSuspMod *s, const char *pfx, const char *w)
{
    tDDefault *df = DDefaultCreate("%sC%s.", pfx, w);
    vec(df, "C.t_0", "m", s->C.t_0, None);
    vec(df, "C.v_0", "m/s", s->C.v_0, None);
    DDefaultDelete(df);

    SuspMod_DeclQuants_qi(s, pfx, w, 0);
    df = DDefaultCreate("%sC%s.", pfx, w);
    DDefDouble4(df, "q0", "m", &s->q0, None);
    DDefDouble4(df, "q0p", "m/s", &s->q0p, None);
    DDefDouble4(df, "q0pp", "m/s^2", &s->q0pp, None);
    DDefaultDelete(df);
    if (s->Flags & SuspMod_Use_q1) {
        SuspMod_DeclQuants_qi(s, pfx, w, 1);
        df = DDefaultCreate("%sC%s.", pfx, w);
        DDefDouble4(df, "q1", "m", &s->q1, None);
        DDefDouble4(df, "q1p", "m/s", &s->q1p, None);
        DDefDouble4(df, "q1pp", "m/s^2", &s->q1pp, None);
        DDefaultDelete(df);
    }
    if (s->Flags & SuspMod_Use_q2) {
        SuspMod_DeclQuants_qi(s, pfx, w, 2);
        df = DDefaultCreate("%sC%s.", pfx, w);
        DDefDouble4(df, "q2", "m", &s->qSteer, None);
        DDefDouble4(df, "q2p", "m/s", &s->qSteerp, VC);
        DDefDouble4(df, "q2pp", "m/s^2", &s->qSteerpp, None);
        DDefDouble4(df, "CastorAng", "rad", &s->CastorAng, None);
        DDefDouble4(df, "KingpinAng", "rad", &s->KingpinAng, None);
        DDefDouble4(df, "CastorOffset", "m", &s->CastorOffset, None);
        DDefDouble4(df, "KingpinOffset", "m", &s->KingpinOffset, None);
        DDefaultDelete(df);
    }

    df = DDefaultCreate("%sC%s.", pfx, w);
    // External loads on the carrier, written by other modules.
    vec(df, "Frc2CExt_0", "N", s->Frc2CExt_0, VC);
    vec(df, "Frc2CExt_1", "N", s->Frc2CExt_1, VC);
    vec(df, "Trq2CExt_1", "Nm", s->Trq2CExt_1, VC);
    vec(df, "Frc2CExt_2", "N", s->Frc2CExt_2, VC);
    vec(df, "Trq2CExt_2", "Nm", s->Trq2CExt_2, VC);
    DDefDouble4(df, "TrqGyro_2.x", "Nm", &s->TrqGyro_2[0], None);
    DDefDouble4(df, "TrqGyro_2.z", "Nm", &s->TrqGyro_2[2], None);
    vec(df, "Frc2C_1", "N", s->Frc2C_1, None);
    vec(df, "Frc2C_2", "N", s->Frc2C_2, None);
    vec(df, "Trq2C_1", "Nm", s->Trq2C_1, None);
    vec(df, "Trq2C_2", "Nm", s->Trq2C_2, None);
    for (int k = SuspKin_tx; k <= SuspKin_rz; k++) {
        const std::string n = SuspMod_GetKinName(k);
        DDefDouble4(df, (n + "_kin").c_str(), KinUnit[k], &s->Kin_kin[k], None);
        DDefDouble4(df, (n + "_com").c_str(), KinUnit[k], &s->Kin_com[k], None);
        // Written by other modules: the carrier's offset and its rate.
        DDefDouble4(df, (n + "_ext").c_str(), KinUnit[k], &s->Kin_ext[k], VC);
        DDefDouble4(df, (n + "v_ext").c_str(), RateUnit[k], &s->Vel_ext[k], VC);
        DDefDouble4(df, (n + "v").c_str(), RateUnit[k], &s->Vel_kin[k], None);
    }
    DDefDouble4(df, "AxleFrc", "N", &s->FrcEl.AxleFrc, None);

    auto &fe = s->FrcEl;
    element(df, pfx, "Spring", w, s, SuspKin_lSpring, &fe.Spring);
    for (auto [name, e] :
         {std::pair{"Stiffness", &fe.ParStiff}, std::pair{"Friction", &fe.ParFric}}) {
        DDefPrefix(df, "%sParasitic.%s%s.", pfx, name, w);
        DDefDouble4(df, "Frc_tot", "N", &e->Frc_tot, None);
        DDefDouble4(df, "Frc_tot.q0", "N", &e->Frc_tot_q[0], None);
    }
    element(df, pfx, "Damp", w, s, SuspKin_lDamp, &fe.Damp);
    // The top mount's state; a top-mount kind of its own may point these names at its own
    // state when it declares them after this.
    DDefPrefix(df, "%sDamp%s.TopMnt.", pfx, w);
    DDefDouble4(df, "l", "m", &fe.TopMnt.l, None);
    DDefDouble4(df, "v", "m/s", &fe.TopMnt.v, None);
    DDefDouble4(df, "Frc_tot", "N", &fe.TopMnt.Frc_tot, None);
    element(df, pfx, "Buffer", w, s, SuspKin_lBuf, &fe.Buffer);
    element(df, pfx, "Stabi", w, s, SuspKin_lStabi, &fe.Stabi);
    DDefaultDelete(df);
}

void Susp_DeclQuants(tSuspKnC *axle, const char *pfx)
{
    for (int sd = 0; sd < 2; sd++) {
        tSuspMod *s = axle->Susp[sd];
        int vclass = 0, vhclNo = 0, pos = -1;
        Susp_FrcElId(s->SuspNo, &vclass, &vhclNo, &pos);
        SuspMod_DeclQuants(s, pfx, SuspMod_StrId_uc(pos));
    }
    // The axle's short name: its key prefix without "Susp" ("F", "R2").
    const char *pre = SuspMod_SuspPre(axle->Susp[0]->SuspNo);
    const char *a = strlen(pre) > 4 ? pre + 4 : pre;
    tDDefault *df = DDefaultCreate("%sKinRollCenter_%s.", pfx, a);
    tSuspKnC_RollCenter &rc = axle->KinRollCenter;
    DDefDouble4(df, "y", "m", &rc.yM, None);
    DDefDouble4(df, "z", "m", &rc.zM, None);
    DDefDouble4(df, "x_1", "m", &rc.x_1, None);
    DDefDouble4(df, "y_1", "m", &rc.y_1, None);
    DDefDouble4(df, "z_1", "m", &rc.z_1, None);
    DDefaultDelete(df);
}
