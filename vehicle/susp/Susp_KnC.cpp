// Suspension: the axle container of kinematics and compliance models (kind selection, the
// ordered model lists, the per-cycle calling convention, steering axis, roll and pitch centres)
// and the suspension numbering. Creation on the test-run start thread; the _Calc functions run
// in the cycle thread and allocate nothing (messages only on failure).
#include "vehicle/susp/Susp.h"

#include "core/num/Vec3.h"
#include "core/num/VecMath.h"
#include "core/rt/InfoParam.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "vehicle/records/VhclNumbers.h"
#include "core/rt/SimCore.h"
#include "infofile/Info.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/records/VhclPart.h"
#include "vehicle/susp/Car_Susp.h"
#include "vehicle/susp/Susp_Internal.h"
#include "vehicle/susp/Susp_KnC_MapNL.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int susp_RegisterQOR(int modelClass, const char *kind, const tModelClassDesc *desc)
{
    return Model_RegisterQOROnce(modelClass, kind, desc);
}

// ---- suspension numbering ----

int Susp_No2Class(int n)
{
    return n < 0 ? -1 : n < 1000 ? 0 : 4;
}

int Susp_No2VhclNo(int n)
{
    return n < 0 ? -1 : n < 1000 ? 0 : n / 1000 - 1;
}

int Susp_No2WheelPos(int n)
{
    if (n >= 0 && n < 12) return n;
    if (n >= 1000 && n % 1000 < 6) return n % 1000;
    return -1;
}

int Susp_SuspId(int vhclClass, int vhclNo, int pos)
{
    if (vhclNo < 0) return -1;
    if (vhclClass >= 0 && vhclClass <= 3) return pos + 1000 * vhclNo;
    if (vhclClass == 4) return pos + 1000 * (vhclNo + 1);
    return -1;
}

int Susp_SuspNoGlobal(int n)
{
    if (n >= 0 && n < 12) return n;
    if (n >= 1000 && n % 1000 < 6) return 12 + 6 * (n / 1000 - 1) + n % 1000;
    return -1;
}

int Susp_AnimWheelIndex(int suspNo)
{
    const int idx = Susp_No2WheelPos(suspNo);
    return Susp_No2Class(suspNo) == 4 ? idx + 1000 * (Susp_No2VhclNo(suspNo) + 1) : idx;
}

int SuspId2FileId(int suspNo)
{
    const int pos = Susp_No2WheelPos(suspNo);
    switch (Susp_No2Class(suspNo)) {
    case 0:
        if (pos < 0 || pos > 11) return -1;
        return InfoParam_GetFileId(InfoParam_FileType_Vhcl, Susp_No2VhclNo(suspNo),
                                   1007 + pos / 2);
    case 4:
        if (pos < 0 || pos > 5) return -1;
        return InfoParam_GetFileId(InfoParam_FileType_Trailer, Susp_No2VhclNo(suspNo),
                                   2005 + pos / 2);
    default:
        return -1;
    }
}

// ---- model lists ----

namespace {

constexpr const char *MsgPre = "Suspension KnC";

using tNewFn = void *(tInfo *, tSuspKnC_CfgIF *, const char *, const char *);
using tCalcFn = int(void *, tSuspKnC_IF *, tSuspKnC_IF *, double);
using tDeleteFn = void(void *);
using tAnimFn = void(void *, int, int);

int errorCount()
{
    return Log_nError + GetInfoErrorCount();
}

void listClear(tSuspKnC_List *l)
{
    for (int i = 0; i < l->Count; i++) {
        tSuspKnC_ListEntry &e = l->Entry[i];
        if (e.HandleL != nullptr && e.DescL.Delete != nullptr)
            Model_OpAs<tDeleteFn>(e.DescL.Delete)(e.HandleL);
        if (e.HandleR != nullptr && e.DescR.Delete != nullptr)
            Model_OpAs<tDeleteFn>(e.DescR.Delete)(e.HandleR);
        e.HandleL = e.HandleR = nullptr;
    }
    free(l->Entry);
    *l = tSuspKnC_List{};
}

// The opposite side's bodies and tire handle, as a kind's New may need them.
void fillOpposite(tSuspKnC_CfgIF *cfg, const tSuspKnC_CfgIF *opp)
{
    cfg->WheelBdyOpp = opp->WheelBdy;
    cfg->TwinWheelBdyOpp = opp->TwinWheelBdy;
    cfg->WCBdyOpp = opp->WCBdy;
    cfg->TireInfOpp = opp->TireInf;
}

// Flags, joint type and force frame of side s after its kind's New.
void takeCfg(tSuspMod *s, const tSuspKnC_CfgIF *cfg, bool kin)
{
    s->FrcFrame = cfg->FrcFrame;
    if (!kin) return;
    s->JointType = cfg->JointType;
    s->Flags |= SuspMod_Use_q0;
    if (cfg->Use_qCompOpp) s->Flags |= SuspMod_Use_q1;
    if (cfg->Use_qSteer) s->Flags |= SuspMod_Use_q2;
}

// The first key of keys that inf holds, and its value; NULL when none.
const char *firstKey(tInfo *inf, const std::string *keys, int n, std::string *found)
{
    for (int i = 0; i < n; i++) {
        const char *v = iGetStrOpt(inf, keys[i].c_str(), nullptr);
        if (v != nullptr) {
            *found = keys[i];
            return v;
        }
    }
    return nullptr;
}

// Reads the parameter file fname below <project>/<data>/Chassis into a new handle: the handle,
// or NULL after logging.
tInfo *readKnCFile(const char *fname, const char *msgPre)
{
    const std::string dir = std::string(SimCore.ProjectDir != nullptr ? SimCore.ProjectDir : "");
    const std::string data = SimCore.DataDir != nullptr ? SimCore.DataDir : "Data";
    std::string path = (dir.empty() ? "" : dir + "/") + data + "/Chassis/" + fname;
    tInfo *h = InfoNew();
    if (h == nullptr) return nullptr;
    if (iRead2(nullptr, h, path.c_str(), msgPre) != 0) {
        InfoDelete(h);
        return nullptr;
    }
    const char *id = iGetStrOpt(h, "FileIdent", "<missing entry>");
    char kind[64];
    int ver = 0;
    if (Vhcl_IdentKind(id, "Vantorix-SuspKnC-", kind, sizeof kind, &ver) < 1) {
        LogErrF(EC_Init, "%s: Wrong KnC FileIdent '%s', file '%s'", msgPre, id, path.c_str());
        InfoDelete(h);
        return nullptr;
    }
    return h;
}

// A file below <project>/<data>/Chassis whose first 1024 bytes do not read as a parameter file
// with a "FileIdent" is a kinematics-and-compliance mapping file.
bool isMappingFile(const char *fname)
{
    const std::string dir = std::string(SimCore.ProjectDir != nullptr ? SimCore.ProjectDir : "");
    const std::string data = SimCore.DataDir != nullptr ? SimCore.DataDir : "Data";
    const std::string path = (dir.empty() ? "" : dir + "/") + data + "/Chassis/" + fname;
    tInfo *h = InfoNew();
    if (h == nullptr) return false;
    const bool mapping = InfoReadPart(h, path.c_str(), 1024) != 0 ||
                         iGetStrOpt(h, "FileIdent", nullptr) == nullptr;
    InfoDelete(h);
    return mapping;
}

} // namespace

int Susp_KnC_Add(tSuspKnC *axle, const tSuspKnC_ListEntry *e, int isKin)
{
    tSuspKnC_List *l = isKin ? &axle->KinList : &axle->ComList;
    if (l->Count >= l->Capacity) {
        const int cap = l->Capacity == 0 ? 12 : 2 * l->Capacity;
        auto *n = static_cast<tSuspKnC_ListEntry *>(realloc(l->Entry, cap * sizeof(tSuspKnC_ListEntry)));
        if (n == nullptr) return -1;
        memset(n + l->Capacity, 0, (cap - l->Capacity) * sizeof *n);
        l->Entry = n;
        l->Capacity = cap;
    }
    l->Entry[l->Count++] = *e;
    return 0;
}

int Susp_KnC_NewPre(tInfo *inf, tSuspKnC *axle, const char *pre)
{
    const std::string msgPre = std::string(MsgPre) + " " + pre;
    const int nError0 = errorCount();
    tSuspMod *side[2] = {axle->Susp[0], axle->Susp[1]};
    tInfo *cur = inf;         // handle the pass reads from
    tInfo *fileInf = nullptr; // a parameter file named by FName (owned)
    int rc = 0;
    auto fail = [&] {
        if (fileInf != nullptr) InfoDelete(fileInf);
        return -1;
    };

    for (int pass = 0; pass < 2 && rc == 0; pass++) {
        const bool kin = pass == 0;
        const char *pn = kin ? "Kin" : "Com";
        const char *pl = kin ? "kinematics" : "compliance";
    restart:
        std::string nKey = std::string(pre) + "." + pn + ".N";
        long N = iGetLongOpt(cur, nKey.c_str(), -1);
        if (N < 0) {
            nKey = std::string("Susp.") + pn + ".N";
            N = iGetLongOpt(cur, nKey.c_str(), -1);
        }
        if (N == 0 && kin) {
            iValueError(cur, nKey.c_str(), "%s: No %s selected", msgPre.c_str(), pl);
            return fail();
        }
        const bool single = N < 0 || N == 1;
        if (N > 1 && kin &&
            (SimCore.SimParam == nullptr || iGetLongOpt(SimCore.SimParam, "MultipKin", 0) == 0)) {
            LogErrF(EC_Init,
                    "%s: No multiple kinematic models supported. Please contact Vantorix Service "
                    "Team.",
                    msgPre.c_str());
            return fail();
        }
        const int nModels = N < 0 ? 1 : static_cast<int>(N);
        for (int n = 0; n < nModels; n++) {
            const std::string P = std::string(pre) + "." + pn;
            const std::string S = std::string("Susp.") + pn;
            const std::string nn = "." + std::to_string(n);
            std::string key;

            // A file reference, while still reading the data set: a mapping file gives the
            // pass its models; a parameter file restarts the pass in it.
            if (cur == inf) {
                const std::string fk[2] = {P + nn + ".FName", P + ".FName"};
                const char *fname = firstKey(inf, fk, single ? 2 : 1, &key);
                if (fname != nullptr && *fname != '\0' && single && isMappingFile(fname)) {
                    if (Car_SuspMod_KnC_New_SuspMapping_ASCII(inf, axle, fname) != 0) return fail();
                    if (!kin) { // the compliance pass ends the creation
                        if (fileInf != nullptr) InfoDelete(fileInf);
                        return errorCount() == nError0 ? 0 : -1;
                    }
                    break; // the kinematics pass is complete; compliance from the data set
                }
                if (fname != nullptr && *fname != '\0') {
                    tInfo *h = readKnCFile(fname, msgPre.c_str());
                    if (h == nullptr) return fail();
                    if (fileInf != nullptr) InfoDelete(fileInf);
                    fileInf = cur = h;
                    goto restart;
                }
            }

            const std::string kk[4] = {P + nn + ".Kind", S + nn + ".Kind", P + ".Kind",
                                       S + ".Kind"};
            const char *value = firstKey(cur, kk, single ? 4 : 2, &key);
            std::string fromIdent;
            if (value == nullptr && single && cur != inf) {
                // A file of its own names its kind in its identification.
                char k[64];
                int ver = 0;
                const char *id = iGetStrOpt(cur, "FileIdent", "");
                const int got = Vhcl_IdentKind(id, "Vantorix-SuspKnC-", k, sizeof k, &ver);
                if (got < 0) {
                    iValueError(cur, "FileIdent", "%s: Wrong KnC FileIdent '%s'", msgPre.c_str(),
                                id);
                    continue;
                }
                if (got >= 1) {
                    if (!kin) break; // such a file holds no compliance model
                    fromIdent = std::string(k) + " " + std::to_string(ver);
                    value = fromIdent.c_str();
                    key = "FileIdent";
                }
            }
            if (value == nullptr) { // named by the first key it is looked for under
                iValueError(cur, kk[0].c_str(), "%s: No %s selected, model number %d",
                            msgPre.c_str(), pl, n);
                continue;
            }
            char kind[128] = "";
            if (sscanf(value, "%127s", kind) != 1) continue; // an empty value skips the model
            std::string selKey = key;
            std::string kindName = kind;
            if (kindName == "FourLink" || kindName == "McPherson" ||
                kindName == "DoubleWishbone") {
                // 0 or 1: any other value would pick the rigidly mounted kind unsaid. The
                // coupled kind is the text "1" alone.
                int fc = 0;
                if (iGetIntIn(cur, "ForceCoupling", 0, 0, 1, &fc) < 0) return fail();
                if (strcmp(iGetStrOpt(cur, "ForceCoupling", ""), "1") == 0) kindName += "_FrcCpl";
                selKey = "ForceCoupling";
            }
            const tModelClassDesc *d =
                Model_Lookup(kin ? ModelClass_SuspKnC_Kin : ModelClass_SuspKnC_Com,
                             kindName.c_str());
            if (d == nullptr && kin) d = Model_Lookup(ModelClass_SuspKnC, kindName.c_str());
            if (d == nullptr || d->New == nullptr) {
                iValueError(cur, key.c_str(), "%s: Unknown %s kind '%s', model number %d",
                            msgPre.c_str(), pl, kindName.c_str(), n);
                return fail();
            }
            // The kind reads below the selecting key without its "Kind" or "FName".
            std::string prefix = selKey;
            for (const char *tail : {".Kind", ".FName"}) {
                const size_t t = strlen(tail);
                if (prefix.size() > t && prefix.compare(prefix.size() - t, t, tail) == 0) {
                    prefix.resize(prefix.size() - t + 1);
                    break;
                }
            }

            // The car's suspension part remembers whether its parameters came encrypted.
            if (Susp_No2Class(side[0]->SuspNo) == 0) VH.VhclPart_MarkEncrypted(VhclPart_Susp, cur);
            tSuspKnC_ListEntry e{};
            e.DescL = e.DescR = *d;
            for (int sd = 0; sd < 2; sd++) {
                tSuspKnC_CfgIF *cfg = &side[sd]->KnCCfgIF;
                fillOpposite(cfg, &side[1 - sd]->KnCCfgIF);
                cfg->DoubleSided = 0; // each kind states it for itself
                void *h = Model_OpAs<tNewFn>(d->New)(cur, cfg, selKey.c_str(), prefix.c_str());
                if (h == nullptr) {
                    Susp_KnC_Add(axle, &e, kin); // the left handle is freed with the list
                    return fail();
                }
                (sd == 0 ? e.HandleL : e.HandleR) = h;
                if (d->DeclQuants != nullptr) d->DeclQuants(h);
                takeCfg(side[sd], cfg, kin);
                if (errorCount() != nError0) {
                    Susp_KnC_Add(axle, &e, kin);
                    return fail();
                }
                if (sd == 0 && cfg->DoubleSided) {
                    e.DoubleSided = 1;
                    side[1]->Flags |= side[0]->Flags;
                    side[1]->JointType = side[0]->JointType;
                    side[1]->FrcFrame = side[0]->FrcFrame;
                    break;
                }
            }
            if (Susp_KnC_Add(axle, &e, kin) < 0) {
                for (auto [dd, h] : {std::pair{&e.DescL, e.HandleL}, std::pair{&e.DescR, e.HandleR}})
                    if (h != nullptr && dd->Delete != nullptr) Model_OpAs<tDeleteFn>(dd->Delete)(h);
                return fail();
            }
        }
    }
    if (fileInf != nullptr) InfoDelete(fileInf);
    return errorCount() == nError0 ? 0 : -1;
}

int Susp_KnC_New(tInfo *inf, tSuspKnC *axle)
{
    tSuspMod *const L = axle->Susp[0];
    if (Susp_KnC_NewPre(inf, axle, SuspMod_SuspPre(L->SuspNo)) < 0) return -1;
    if (Susp_KnC_CalcPre(axle, 0.0) < 0 || Susp_KnC_CalcKinCom(axle, 0.0, 0) < 0 ||
        Susp_KnC_CalcKinCom(axle, 0.0, 1) < 0 || Susp_KnC_CalcPost(axle, 0.0) < 0)
        return -1;
    for (tSuspMod *s : axle->Susp) {
        const std::string p = std::string(MsgPre) + " " + SuspMod_Str(s->SuspNo);
        const double dtz = s->dq0[SuspKin_tz], drz = s->dq2[SuspKin_rz];
        if (std::fabs(dtz) < 1e-8) {
            LogErrF(EC_Init, "%s: No compression kinematics defined, dtz/dq0=%g < %g", p.c_str(),
                    dtz, 1e-8);
            return -1;
        }
        if ((s->Flags & SuspMod_Use_q2) && std::fabs(drz) < 1e-8) {
            LogErrF(EC_Init, "%s: No steering kinematics defined,drz/dq2=%g < %g", p.c_str(), drz,
                    1e-8);
            return -1;
        }
    }
    return 0;
}

// ---- per cycle ----

int Susp_KnC_CalcPre(tSuspKnC *axle, double)
{
    // A force-coupled axle is driven by its body's motion.
    if (axle->Susp[0]->KnCCfgIF.ForceCoupling == 1) Car_Susp_AF2Susp(axle->Susp[0]->SuspNo);
    for (int sd = 0; sd < 2; sd++) {
        tSuspMod *s = axle->Susp[sd];
        const tSuspMod *o = axle->Susp[1 - sd];
        tSuspKnC_IF &k = s->KnCIF;
        if (s->Flags & SuspMod_Use_q1) {
            s->q1 = o->q0;
            s->q1p = o->q0p;
            s->q1pp = o->q0pp;
        }
        // The kinds add their shares into these.
        for (double *v : {k.Kin, k.Com, k.dqComp, k.dqSteer, k.dqCompOpp})
            memset(v, 0, SuspKin_n * sizeof(double));
        k.FrcParasiticStiff = 0.0;
        k.qComp = s->q0;
        k.qpComp = s->q0p;
        k.qppComp = s->q0pp;
        if (s->Flags & SuspMod_Use_q2) {
            k.qSteer = s->qSteer;
            k.qpSteer = s->qSteerp;
            k.qppSteer = s->qSteerpp;
        }
        // The carrier wrench of the previous cycle in the frame the kinds asked for.
        const double *F = s->Frc2C_2, *T = s->Trq2C_2;
        if (s->FrcFrame == SuspFrcFrame_FrW) {
            F = s->Frc2C_W;
            T = s->Trq2C_W;
        } else if (s->FrcFrame == SuspFrcFrame_Fr1) {
            F = s->Frc2C_1;
            T = s->Trq2C_1;
        }
        memcpy(k.Frc2WC, F, sizeof k.Frc2WC);
        memcpy(k.Trq2WC, T, sizeof k.Trq2WC);
    }
    return 0;
}

int Susp_KnC_CalcKinCom(tSuspKnC *axle, double dt, int which)
{
    const tSuspKnC_List &l = which == 0 ? axle->KinList : axle->ComList;
    tSuspKnC_IF *L = &axle->Susp[0]->KnCIF, *R = &axle->Susp[1]->KnCIF;
    for (int i = 0; i < l.Count; i++) {
        const tSuspKnC_ListEntry &e = l.Entry[i];
        if (Model_OpAs<tCalcFn>(e.DescL.Calc)(e.HandleL, L, R, dt) < 0) return -1;
        if (!e.DoubleSided && Model_OpAs<tCalcFn>(e.DescR.Calc)(e.HandleR, R, L, dt) < 0)
            return -1;
    }
    return 0;
}

int Susp_KnC_CalcPost(tSuspKnC *axle, double dt)
{
    // A force-coupled axle computed its carriers' motion and coordinates itself.
    if (axle->Susp[0]->KnCCfgIF.ForceCoupling == 1) {
        Car_Susp_WC2Car(axle->Susp[0]->SuspNo);
        Car_Susp_qComp2Car(axle->Susp[0]->SuspNo);
    }
    for (tSuspMod *s : axle->Susp) {
        const tSuspKnC_IF &k = s->KnCIF;
        const double f = k.FrcCpl.qCalc && SimCore.State > SCState_StartSim ? 0.0 : 1.0;
        const bool q1 = (s->Flags & SuspMod_Use_q1) != 0, q2 = (s->Flags & SuspMod_Use_q2) != 0;
        const bool cpl = k.FrcCpl.qCalc != 0;
        const double q0p = s->q0p, q1p = s->q1p, q2p = s->qSteerp;
        // The lateral wheel shift enters ty only; every other coordinate adds zero, as ty's sum
        // does without a shift.
        double add[SuspKin_n] = {};
        add[SuspKin_ty] = f * s->ShiftOut;
        if (q1) memcpy(s->dq1, k.dqCompOpp, sizeof s->dq1);
        if (q2) memcpy(s->dq2, k.dqSteer, sizeof s->dq2);
        memcpy(s->dq0, k.dqComp, sizeof s->dq0);
        // Rates along the coordinates used: dq0 q0' + dq1 q1' + dq2 q2', a zero in place of an
        // unused coordinate's term.
        double vel[SuspKin_n];
        for (int i = 0; i < SuspKin_n; i++)
            vel[i] = s->dq0[i] * q0p + (q1 ? s->dq1[i] * q1p : 0.0) + (q2 ? s->dq2[i] * q2p : 0.0);
        // Element lengths: their external and compliance shares also give a rate.
        double old[SuspKin_n]; // compliance + external, before
        for (int i = SuspKin_lSpring; i < SuspKin_n; i++) old[i] = s->Kin_tot[i] - s->Kin_kin[i];
        for (int i = 0; i < SuspKin_n; i++) {
            s->Kin_kin[i] = k.Kin[i] + add[i];
            s->Kin_com[i] = k.Com[i];
            s->Kin_tot[i] = s->Kin_kin[i] + s->Kin_com[i] + s->Kin_ext[i];
            s->Vel_kin[i] = vel[i];
        }
        // Carrier translation and rotation.
        for (int i = SuspKin_tx; i <= SuspKin_rz; i++) s->Vel_tot[i] = s->Vel_kin[i] + s->Vel_ext[i];
        if (dt > 0)
            for (int i = SuspKin_lSpring; i < SuspKin_n; i++)
                s->Vel_ext[i] = (s->Kin_com[i] + s->Kin_ext[i] - old[i]) / dt * f;
        for (int i = SuspKin_lSpring; i < SuspKin_n; i++)
            s->Vel_tot[i] = s->Vel_kin[i] + s->Vel_ext[i] + (cpl ? k.FrcCpl.Kin_Comp[i] : 0.0);
        const double ds = s->dq0[SuspKin_lSpring], dd = s->dq0[SuspKin_lDamp],
                     db = s->dq0[SuspKin_lBuf];
        if (AppStartInfo.ModelCheck == 0 && (ds > 0 || dd > 0 || db > 0)) {
            LogErrF(EC_General,
                    "%s %s force element with inverse compression gradient (q0=%.3f, q1=%.3f, "
                    "d/dq0 spring,ddamp,buf: %.3f, %.3f, %.3f)",
                    MsgPre, SuspMod_Str(s->SuspNo), s->q0, s->q1, ds, dd, db);
            return -1;
        }
    }
    return 0;
}

int Susp_KnC_Calc(tSuspKnC *axle, double dt)
{
    if (Susp_KnC_CalcPre(axle, dt) < 0 || Susp_KnC_CalcKinCom(axle, dt, 0) < 0 ||
        Susp_KnC_CalcKinCom(axle, dt, 1) < 0 || Susp_KnC_CalcPost(axle, dt) < 0)
        return -1;
    return 0;
}

void Susp_Delete(tSuspKnC *axle)
{
    listClear(&axle->KinList);
    listClear(&axle->ComList);
}

void Susp_KnC_CreateAnimMsg(tSuspKnC *axle)
{
    const tSuspKnC_List &l = axle->KinList;
    for (int i = 0; i < l.Count; i++) {
        const tSuspKnC_ListEntry &e = l.Entry[i];
        if (e.HandleL != nullptr && e.DescL.CreateAnimMsg != nullptr)
            Model_OpAs<tAnimFn>(e.DescL.CreateAnimMsg)(e.HandleL, 0, 0);
        if (!e.DoubleSided && e.HandleR != nullptr && e.DescR.CreateAnimMsg != nullptr)
            Model_OpAs<tAnimFn>(e.DescR.CreateAnimMsg)(e.HandleR, 0, 0);
    }
}

// ---- steering axis, roll and pitch centres ----

namespace {

using vec3::cross;
using vec3::dot;
using vec3::norm;
void col(const double M[3][3], int j, double r[3])
{
    for (int i = 0; i < 3; i++) r[i] = M[i][j];
}

const double Ident[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

const double (*bdyRot(const tSuspMod *s))[3]
{
    return s->BdyFrame != nullptr ? s->BdyFrame->Tr2Fr0 : Ident;
}
void bdyOrigin(const tSuspMod *s, double t[3])
{
    for (int i = 0; i < 3; i++) t[i] = s->BdyFrame != nullptr ? s->BdyFrame->t_0[i] : 0.0;
}

// Axes of the tire's contact frame: z the road normal at the contact point, y the wheel's spin
// axis laid into the road plane, x = y x z (forward).
void contactFrame(const tSuspMod *s, double w0[3], double w1[3], double w2[3])
{
    double n = norm(s->TireCont[0].Z_W_0);
    for (int i = 0; i < 3; i++) w2[i] = n > 0 ? s->TireCont[0].Z_W_0[i] / n : (i == 2);
    double y[3];
    col(s->C.Tr2Fr0, 1, y);
    const double yz = dot(y, w2);
    for (int i = 0; i < 3; i++) y[i] -= yz * w2[i];
    n = norm(y);
    if (n < 1e-12) { // spin axis along the normal: any horizontal pair
        const double ex[3] = {1, 0, 0};
        cross(y, w2, ex);
        n = norm(y);
    }
    for (int i = 0; i < 3; i++) w1[i] = y[i] / n;
    cross(w0, w1, w2);
}

// Cuts the compression axis of s with the plane through M normal to p; false when the axis is
// degenerate or parallel to the plane. The axis direction is a unit vector or zero.
bool pole(const tSuspMod *s, const double M[3], const double p[3], double out[3])
{
    const double *D = s->CompAxisDir_0, *S = s->CompAxisPnt_0;
    const double Dp = dot(D, p);
    if ((D[0] == 0.0 && D[1] == 0.0 && D[2] == 0.0) || std::fabs(Dp) < 1e-9) return false;
    const double MS[3] = {M[0] - S[0], M[1] - S[1], M[2] - S[2]};
    const double l = dot(MS, p) / Dp;
    for (int i = 0; i < 3; i++) out[i] = S[i] + l * D[i];
    return true;
}

// Intersection of the line through A and poleA with the line through B and poleB, both in the
// plane normal to p; false when either line is shorter than 1e-9 between its points or the two
// are parallel (the sine of their angle below 1e-9). The point does not depend on the lengths
// of the direction vectors, so they are not normalised: the cycle runs this four times.
bool intersect(const double A[3], const double poleA[3], const double B[3],
               const double poleB[3], const double p[3], double out[3])
{
    double dA[3], dB[3];
    for (int i = 0; i < 3; i++) {
        dA[i] = A[i] - poleA[i];
        dB[i] = B[i] - poleB[i];
    }
    const double la2 = dot(dA, dA), lb2 = dot(dB, dB);
    if (la2 < 1e-18 || lb2 < 1e-18) return false;
    double nA[3];
    cross(nA, p, dA);
    const double dn = dot(dB, nA);
    if (std::fabs(dn) < 1e-9 * std::sqrt(la2 * lb2)) return false;
    const double AP[3] = {A[0] - poleB[0], A[1] - poleB[1], A[2] - poleB[2]};
    const double l = dot(AP, nA) / dn;
    for (int i = 0; i < 3; i++) out[i] = poleB[i] + l * dB[i];
    return true;
}

// r expressed in frame 1 of s's mounting body.
void toFrame1(const tSuspMod *s, const double r[3], double out[3])
{
    double t[3], d[3];
    bdyOrigin(s, t);
    for (int i = 0; i < 3; i++) d[i] = r[i] - t[i];
    const double(*T)[3] = bdyRot(s);
    for (int i = 0; i < 3; i++) out[i] = T[0][i] * d[0] + T[1][i] * d[1] + T[2][i] * d[2];
}

} // namespace

void Susp_KnC_CalcSteerAxis(tSuspKnC *axle, const double FrX[3][3])
{
    for (int sd = 0; sd < 2; sd++) {
        tSuspMod *s = axle->Susp[sd];
        const double sg = sd == 0 ? -1.0 : 1.0;
        if (!(s->Flags & SuspMod_Use_q2)) continue;
        const double *w = s->dOmega_dq[2], *v = s->dTransl_dq[2];
        const double w2 = dot(w, w);
        if (w2 == 0.0) continue;
        double wxv[3];
        cross(wxv, w, v);
        const double(*T)[3] = bdyRot(s);
        const double dir = w[2] < 0 ? -1.0 : 1.0;
        // A: the axis direction, upwards; its length does not matter to the angles nor to the
        // ground point (l A), so it is left as it comes.
        double P[3], A[3];
        for (int i = 0; i < 3; i++) {
            P[i] = s->C.t_0[i] + (T[i][0] * wxv[0] + T[i][1] * wxv[1] + T[i][2] * wxv[2]) / w2;
            A[i] = dir * (T[i][0] * w[0] + T[i][1] * w[1] + T[i][2] * w[2]);
        }
        // Castor and kingpin angle: the axis leaning back and inwards, in the axle frame.
        double c0[3], c1[3], c2[3];
        col(FrX, 0, c0);
        col(FrX, 1, c1);
        col(FrX, 2, c2);
        const double Az = dot(A, c2);
        s->CastorAng = -VecMath_Atan2(dot(A, c0), Az);
        s->KingpinAng = sg * VecMath_Atan2(dot(A, c1), Az);

        const double *Q = s->TireCont[0].P_t_0;
        double w0v[3], w1v[3], w2v[3];
        contactFrame(s, w0v, w1v, w2v);
        const double Aw = dot(A, w2v);
        if (Aw != 0.0) {
            const double QP[3] = {Q[0] - P[0], Q[1] - P[1], Q[2] - P[2]};
            const double l = dot(QP, w2v) / Aw;
            for (int i = 0; i < 3; i++) P[i] += l * A[i];
        }
        const double PQ[3] = {P[0] - Q[0], P[1] - Q[1], P[2] - Q[2]};
        for (int i = 0; i < 3; i++) s->SteerAxisGnd_0[i] = P[i];
        s->CastorOffset = dot(PQ, w0v);
        s->KingpinOffset = sg * dot(PQ, w1v);
    }
}

void Susp_KnC_CalcRollCenter(tSuspKnC *axle, const double n[3])
{
    tSuspMod *L = axle->Susp[0], *R = axle->Susp[1];
    const double *PL = L->TireCont[0].P_t_0, *PR = R->TireCont[0].P_t_0;
    double M[3], d[3];
    for (int i = 0; i < 3; i++) {
        M[i] = (PL[i] + PR[i]) / 2;
        d[i] = PL[i] - PR[i];
    }
    const double h = norm(d);
    double RC[3] = {M[0], M[1], M[2]}, e[3] = {0, 0, 0}, u[3] = {0, 0, 0};
    if (h >= 1e-9) {
        for (int i = 0; i < 3; i++) e[i] = d[i] / h;
        double p[3];
        cross(p, e, n);
        const double lp = norm(p);
        if (lp >= 1e-9) { // the contact line along n leaves no transverse plane
            for (int i = 0; i < 3; i++) p[i] /= lp;
            cross(u, p, e);
            for (int i = 0; i < 3; i++) L->Pole_0[i] = 0.0;
            if (pole(L, M, p, L->Pole_0)) {
                for (int i = 0; i < 3; i++) R->Pole_0[i] = 0.0;
                if (pole(R, M, p, R->Pole_0) && !intersect(PL, L->Pole_0, PR, R->Pole_0, p, RC))
                    for (int i = 0; i < 3; i++) RC[i] = M[i];
            }
        }
    }
    tSuspKnC_RollCenter &rc = axle->KinRollCenter;
    rc.x = RC[0];
    rc.y = RC[1];
    rc.z = RC[2];
    const double RM[3] = {RC[0] - M[0], RC[1] - M[1], RC[2] - M[2]};
    rc.yM = dot(RM, e);
    rc.zM = dot(RM, u);
    double r1[3];
    toFrame1(L, RC, r1);
    rc.x_1 = r1[0];
    rc.y_1 = r1[1];
    rc.z_1 = r1[2];
}

void Susp_KnC_CalcPitchCenter(tSuspMod *front, tSuspMod *rear, double Out[8], const double n[3])
{
    const double *PF = front->TireCont[0].P_t_0, *PR = rear->TireCont[0].P_t_0;
    double dv[3];
    for (int i = 0; i < 3; i++) dv[i] = PF[i] - PR[i];
    const double h = norm(dv);
    double PC[3] = {PR[0], PR[1], PR[2]}, d[3] = {0, 0, 0}, u[3] = {0, 0, 0};
    if (h >= 1e-9) {
        for (int i = 0; i < 3; i++) d[i] = dv[i] / h;
        double p[3];
        cross(p, n, d);
        const double lp = norm(p);
        if (lp >= 1e-9) {
            for (int i = 0; i < 3; i++) p[i] /= lp;
            cross(u, d, p);
            double poleF[3], poleR[3];
            if (!pole(front, PR, p, poleF) || !pole(rear, PR, p, poleR) ||
                !intersect(PF, poleF, PR, poleR, p, PC))
                for (int i = 0; i < 3; i++) PC[i] = PR[i];
        }
    }
    double p1[3];
    toFrame1(front, PC, p1);
    const double PP[3] = {PC[0] - PR[0], PC[1] - PR[1], PC[2] - PR[2]};
    const double out[8] = {PC[0], PC[1], PC[2], p1[0], p1[1], p1[2], dot(PP, d), dot(PP, u)};
    for (int i = 0; i < 8; i++) Out[i] = out[i];
}
