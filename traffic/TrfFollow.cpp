// Follow model frame and the kind "Generic": the registration of class 59, the creation of an
// object's model from its driver keys, the per-step call with the driver's stops, speed targets
// and objects ahead, and the queries by object id. Simulation thread; only New allocates.
#include "traffic/TrfFollow.h"

#include "core/num/ObjectId.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "driver/env/TrafficObj.h"
#include "traffic/Traffic.h"
#include "traffic/TrafficRead_Internal.h"
#include "traffic/Traffic_Internal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// ---- Generic ----

struct tGenericFollow {
    double AccMax;     // [m/s^2]
    double DecComf;    // negative [m/s^2]
    double DecMax;     // negative [m/s^2]
    double PCtrlSpd;   // speed control gain [1/s]
    double DistStand;  // standstill gap [m]
    double TimeGap;    // [s]
    // Kink of the follow law in genericCalc: up to this magnitude of the control error the
    // response uses TAdaptRelSpdLow, and the part beyond it uses TAdaptRelSpdHigh.
    double RelSpdRef;  // reference relative speed [m/s]
    double TAdaptDist, InvTAdaptDist;             // [s, 1/s]
    double TAdaptRelSpdLow, InvTAdaptRelSpdLow;   // below the reference [s, 1/s]
    double TAdaptRelSpdHigh, InvTAdaptRelSpdHigh; // above it [s, 1/s]
};

// Collects all parameters in a local struct, checks them and only then allocates, so a refused
// value returns nullptr with nothing to free and with cfg's kind part untouched. The frame must
// have set cfg->ObjId and cfg->Log beforehand.
void *genericNew(tInfo *run, tInfo *drvFile, tInfo * /*behavFile*/, tTrfFollowCfg *cfg,
                 const char * /*kindKey*/, const char *prefixDrv, const char * /*prefixBehav*/)
{
    char name[64];
    std::snprintf(name, sizeof name, "Traffic follow '%s' object %d", "Generic",
                  cfg->ObjId - ObjId_TrafficBase);
    auto get = [&](const char *key) {
        return trafficGetDbl(run, drvFile, prefixDrv, tTrfText("Long.Gen.", key).c_str());
    };
    tGenericFollow g{};
    const double preview = get("DistPreview");
    const double decComf = get("DecComf"), decMax = get("DecMax");
    // The file may give decelerations with either sign: 3 and -3 both become -3. The rest of the
    // kind relies on these two being negative.
    g.DecComf = -std::fabs(decComf);
    g.DecMax = -std::fabs(decMax);
    g.AccMax = get("AccMax");
    g.PCtrlSpd = get("PCtrlSpd");
    g.DistStand = get("DistStand");
    g.TimeGap = get("TimeGap");
    g.RelSpdRef = get("RelSpdRef");
    g.TAdaptDist = get("TAdaptDist");
    g.TAdaptRelSpdLow = get("TAdaptRelSpd_low");
    g.TAdaptRelSpdHigh = get("TAdaptRelSpd_high");
    // Values no driver has, each refused by its key with the value: the decelerations count by
    // their magnitude, but one of 0 never brakes; the acceleration limit and the speed gain
    // must be above 0; a distance, time gap or relative speed below 0 is none; the adaptation
    // times divide.
    const struct {
        const char *key;
        double value;
        bool positive; // above 0 (else: not below 0)
    } values[] = {{"DistPreview", preview, false},
                  {"DecComf", std::fabs(decComf), true},
                  {"DecMax", std::fabs(decMax), true},
                  {"AccMax", g.AccMax, true},
                  {"PCtrlSpd", g.PCtrlSpd, true},
                  {"DistStand", g.DistStand, false},
                  {"TimeGap", g.TimeGap, false},
                  {"RelSpdRef", g.RelSpdRef, false},
                  {"TAdaptDist", g.TAdaptDist, true},
                  {"TAdaptRelSpd_low", g.TAdaptRelSpdLow, true},
                  {"TAdaptRelSpd_high", g.TAdaptRelSpdHigh, true}};
    // The comparisons are negated so that a NaN is refused too, since it fails both > 0 and >= 0.
    // The first bad value in table order ends the creation; cfg->Log only decides whether a
    // message is written.
    for (const auto &v : values)
        if (v.positive ? !(v.value > 0) : !(v.value >= 0)) {
            if (cfg->Log)
                trafficKeyError(run, drvFile, prefixDrv, tTrfText("Long.Gen.", v.key).c_str(),
                                v.positive ? "%s: parameter '%s' must be positive and non zero: %g"
                                           : "%s: parameter '%s' must not be below 0: %g",
                                name, v.key, v.value);
            return nullptr;
        }
    // The inverses are formed only after the check has ruled out a zero divisor. TAdaptDist itself
    // stays in use for the desired-distance query, which multiplies by it.
    g.InvTAdaptDist = 1 / g.TAdaptDist;
    g.InvTAdaptRelSpdLow = 1 / g.TAdaptRelSpdLow;
    g.InvTAdaptRelSpdHigh = 1 / g.TAdaptRelSpdHigh;

    // Plain malloc, paired with the free in genericDelete. The struct holds only doubles, so
    // assigning it into raw memory is enough.
    auto *h = static_cast<tGenericFollow *>(std::malloc(sizeof(tGenericFollow)));
    if (h == nullptr) return nullptr;
    *h = g;
    cfg->AccMax = g.AccMax;
    cfg->DecMax = g.DecMax;
    cfg->DecComf = g.DecComf;
    cfg->AccExploit = 1;
    // The preview distance goes to the shared configuration only; genericCalc does not use it.
    cfg->DistPreview = preview;
    cfg->ReactTime = 0;
    cfg->SpeedLimCompl = 1;
    return h;
}

// Distance the speed controller needs to come down from v to vt with gain k and deceleration
// |b| (b negative): the constant-deceleration part while v - vt exceeds |b/k|, then the
// exponential approach.
double genericBrakeDist(double v, double vt, double k, double b)
{
    if (v <= vt) return 0;
    // Speed excess at which the controller's demand k * (v - vt) just reaches |b|; above it the
    // demand is held at |b|, below it the demand fades with the excess.
    const double o = std::fabs(b / k);
    if (v - vt > o) {
        const double vo = o + vt;
        // With v = 20, vt = 10, k = 0.5 and b = -2, o is 4 and vo is 14: (196 - 100) / 2 = 48 m
        // for the approach plus (400 - 196) / 4 = 51 m at constant deceleration, 99 m in all.
        return (vo * vo - vt * vt) / std::fabs(b) + (v * v - vo * vo) / (2 * std::fabs(b));
    }
    // The approach is counted as the mean speed (v + vt) / 2 over a time of 2 / k, e.g. 12 to 10
    // m/s with k = 0.5 gives 44 m. The first term of the other branch is the same expression taken
    // at vo, so the two branches meet at v - vt = o.
    return (v + vt) / k;
}

// Answers all modes from the call's input and the constant parameters. The demand starts from
// speed control, and leader, stop and outer limit can then only lower it. The handle is never
// written, so repeated queries do not influence each other.
int genericCalc(void *handle, tTrfFollowIn *in, double /*dt*/)
{
    const tGenericFollow &g = *static_cast<const tGenericFollow *>(handle);
    const double v = in->v;
    const double b = g.DecComf, k = g.PCtrlSpd, s0 = g.DistStand;
    const double gapT = g.TimeGap * v * in->TimeGapFac;

    // The kind keeps no history, so there is nothing to set back.
    if (in->Mode == TrfFollow_Reset) return 0;
    if (in->Mode == TrfFollow_DesrDist) {
        if (in->nObj < 1) {
            in->ResultDist = -1;
            return -1;
        }
        // This is the gap at which the control error e of the step below becomes zero. With gapT =
        // 30, s0 = 2, v = 20, leader speed 18 and TAdaptDist = 5 it is 42 m; put back, (42 - 2 -
        // 30) / 5 + 18 - 20 = 0.
        in->ResultDist = gapT + s0 + (v - in->Obj[0].Vel) * g.TAdaptDist;
        return 0;
    }

    // speed targets: the limit in force, then those ahead that need braking now
    double vd = in->DesrSpd;
    // The first target applies at once, whatever its distance, and counts only with a speed above
    // 0.
    if (in->nSpeedTrg > 0 && in->SpeedTrg[0].Vel > 0) vd = std::min(vd, in->SpeedTrg[0].Vel);
    for (int i = 1; i < in->nSpeedTrg && i < 3; i++) {
        const double vt = in->SpeedTrg[i].Vel;
        if (vt < 0) continue;
        // A target ahead takes effect once the braking distance exceeds the distance left, and the
        // slowest such target wins. In the 99 m case above, a target 120 m away is still ignored
        // and one 90 m away sets vd to 10.
        if (genericBrakeDist(v, vt, k, b) > in->SpeedTrg[i].Dist && vt < vd) vd = vt;
    }

    const double amax = in->Mode == TrfFollow_AccFree ? in->AxMax : g.AccMax;
    // std::clamp needs its lower bound not above its upper one. A caller's cap below b would break
    // that, so the upper bound is raised to b and the result is then b itself.
    double a = std::clamp(k * (vd - v), b, std::max(b, amax));

    const bool hasObj = in->nObj > 0;
    const double s = hasObj ? in->Obj[0].Dist : 0;
    if (hasObj) {
        // The control error is a speed: the surplus gap spread over the adaptation time, plus the
        // leader's speed relative to the own one. It is negative when the gap is too short or the
        // leader slower, and the two can cancel.
        const double e = (s - s0 - gapT) * g.InvTAdaptDist + in->Obj[0].Vel - v;
        const double vr = g.RelSpdRef;
        // Two slopes joined at vr without a jump, with the sign of e put back by copysign. For vr
        // = 2, TAdaptRelSpdLow = 4, TAdaptRelSpdHigh = 2 and e = -3 this gives -(1 * 0.5 + 2 *
        // 0.25) = -1 m/s^2.
        double q = std::fabs(e) <= vr
                       ? e * g.InvTAdaptRelSpdLow
                       : std::copysign((std::fabs(e) - vr) * g.InvTAdaptRelSpdHigh +
                                           vr * g.InvTAdaptRelSpdLow,
                                       e);
        // Below half a metre extra braking grows by 3 m/s^2 per metre missing: at s = 0.1 it adds
        // 1.2 m/s^2.
        if (s < 0.5) q -= (0.5 - s) * 3;
        // Following may brake down to DecMax, whereas the speed control above ends at the comfort
        // value. The minimum means a leader never raises the acceleration.
        a = std::min(a, std::max(g.DecMax, q));
    }

    // A stop counts within twice the comfort braking distance plus two standstill gaps, and only
    // if no leader is nearer. The demand is the constant deceleration that ends at the stop: for v
    // = 10, b = -2 and s0 = 2 the window is 54 m, and a stop at 25 m asks for -2 m/s^2. At v = 0
    // inside the window it becomes 0, which keeps the object from starting off.
    const double st = in->StopDist;
    if (st > 0 && st < v * v / std::fabs(b) + 2 * s0 && (!hasObj || st <= s))
        a = std::min(a, -v * v / (2 * st));

    // The mark must be tested first: taken as a number, -99999 would be an enormous braking
    // demand.
    if (in->AccLimit != TrfFollow_NotSet) a = std::min(a, in->AccLimit);
    in->ResultAcc = a;
    return 0;
}

void genericDelete(void *handle)
{
    std::free(handle);
}

// ---- frame helpers ----

tTrfFollowCalcFunc calcOf(const tTrfFollow *fol)
{
    return Model_OpAs<int(void *, tTrfFollowIn *, double)>(fol->Desc.Calc);
}

// Runs the kind; 0, -1 without model or when it fails.
int runKind(tTrfFollow *fol, tTrfFollowIn *in, double dt)
{
    // A cleared block has neither Handle nor Calc, so calls after traffic_Follow_Delete end here
    // with -1.
    if (fol == nullptr || fol->Handle == nullptr || fol->Desc.Calc == nullptr) return -1;
    // Set here for every call, so the callers leave in->Cfg empty.
    in->Cfg = &fol->Cfg;
    return calcOf(fol)(fol->Handle, in, dt) < 0 ? -1 : 0;
}

// Yields nullptr both for an id without a record and for an object whose model is not created yet
// or already deleted; the by-object queries turn that into their failure value.
tTrfFollow *followOf(int objId)
{
    const tTrafficObjPriv *priv = p_Traffic_GetByObjId_p(objId);
    return priv != nullptr ? priv->TrfFollow : nullptr;
}

void clearBlock(tTrfFollow *fol)
{
    *fol = tTrfFollow{};
}

} // namespace

// ---- registration ----

int TrfFollow_Register(void)
{
    tModelClassDesc d{};
    d.VersionId = 1;
    d.CompatVersionId = 1;
    d.New = Model_Op(genericNew);
    d.Calc = Model_Op(genericCalc);
    d.Delete = Model_Op(genericDelete);
    int rc = Model_RegisterQOROnce(ModelClass_TrfFollow, "Generic", &d);
    // The same descriptor is reused: the version fields stay and only the three operations change.
    // HDM is registered even if Generic failed, and either failure makes the result -1.
    d.New = Model_Op(trfFollow_HDM_New);
    d.Calc = Model_Op(trfFollow_HDM_Calc);
    d.Delete = Model_Op(trfFollow_HDM_Delete);
    if (Model_RegisterQOROnce(ModelClass_TrfFollow, "HDM", &d) < 0) rc = -1;
    return rc < 0 ? -1 : 0;
}

// ---- life cycle ----

int traffic_Follow_New(tInfo *run, tInfo *behavFile, tInfo *drvFile, tTrafficObj *pub,
                       tTrafficObjPriv *priv, tTrfFollow *fol, const char *prefixBehav,
                       const char *prefixDrv, double dt, int *isGeneric, int log)
{
    // Cleared before the first check, so that each early return leaves an empty block. fol must
    // not be null.
    clearBlock(fol);
    const tTrfText runKey(prefixDrv, "Long");
    // The test run wins over the driver file, but only if it holds the Kind key itself; other keys
    // under the prefix do not switch the owner.
    const bool inRun = run != nullptr && iEntryExists(run, (runKey + ".Kind").c_str()) != 0;
    tInfo *const owner = inRun ? run : drvFile;
    const std::string longKey = inRun ? runKey : std::string("Long");
    if (owner == nullptr) return -1;
    tInfo *h = SimCore_GetParamHandle(owner, longKey.c_str());
    if (h == nullptr) return -1;
    // A handle different from the owner belongs to this function and is deleted before the
    // refusal.
    if (h != owner) {
        InfoDelete(h);
        return traffic_Fail(log, "%s: Model in external file not supported", longKey.c_str());
    }

    int version = 0;
    const char *kind = SimCore_ParseKindKey(owner, longKey.c_str(), "Generic", -1, -1, &version);
    if (kind == nullptr) return -1;
    const std::string kindName = kind;
    if (kindName == "Generic" && isGeneric != nullptr) *isGeneric = 0;
    char kindText[160];
    // The version becomes part of the lookup text: kind HDM with version 2 is looked up as "HDM
    // 2", while without a version above 0 the name stands alone.
    if (version > 0)
        std::snprintf(kindText, sizeof kindText, "%s %d", kindName.c_str(), version);
    else
        std::snprintf(kindText, sizeof kindText, "%s", kindName.c_str());
    const tModelClassDesc *desc = Model_Lookup(ModelClass_TrfFollow, kindText);
    if (desc == nullptr) {
        const char *file = iGetFilename(owner);
        return traffic_Fail(log, "%s: Unknown kind '%s', version %d, key '%s.Kind', file '%s'",
                            "Long", kindName.c_str(), version, longKey.c_str(),
                            file != nullptr ? file : "");
    }
    if (desc->New == nullptr || desc->Calc == nullptr) return -1;

    fol->Desc = *desc;
    fol->Cfg.ObjId = pub != nullptr ? pub->ObjId : -1;
    fol->Cfg.TimeStep = dt;
    fol->Cfg.Log = log;
    fol->Cfg.Pub = pub;
    fol->Cfg.Priv = priv;
    // Zero from the clearing is a real value in these fields: a factor of 0, a cap of 0 or a stop
    // at 0 m. The "none" marks therefore have to be written before the first step.
    fol->Drv.LCTimeGapFac = fol->Drv.LCDesrSpd = fol->Drv.LCAxCap = TrfFollow_NotSet;
    fol->Drv.TrfLightId = fol->Drv.StopMarkerId = fol->Drv.JuncStopId = -1;
    fol->Drv.dDist2TL = fol->Drv.dDist2SM = fol->Drv.dDist2SL = -1;
    auto newFn = Model_OpAs<void *(tInfo *, tInfo *, tInfo *, tTrfFollowCfg *, const char *,
                                   const char *, const char *)>(fol->Desc.New);
    // The count is taken before the kind reads its keys. If it differs afterwards, the model is
    // dropped even though New returned a handle.
    const int errors = GetInfoErrorCount();
    fol->Handle = newFn(run, drvFile, behavFile, &fol->Cfg, "Long.Kind", prefixDrv, prefixBehav);
    // A key whose value was no number (refused where it was read) leaves no model.
    if (fol->Handle == nullptr || fol->Desc.Delete == nullptr || GetInfoErrorCount() != errors) {
        traffic_Follow_Delete(fol);
        return -1;
    }
    // Runs only once the model is accepted, so a rejected one never gets this call.
    if (fol->Desc.DeclQuants != nullptr) fol->Desc.DeclQuants(fol->Handle);
    // Linked last, so that the queries by object id cannot find a half-built model.
    if (priv != nullptr) priv->TrfFollow = fol;
    return 0;
}

void traffic_Follow_Delete(tTrfFollow *fol)
{
    if (fol == nullptr) return;
    // The kind's Delete needs the handle and the unlinking needs Cfg.Priv, so both come before the
    // clearing. A second call on the same block finds neither and merely clears again.
    if (fol->Handle != nullptr && fol->Desc.Delete != nullptr)
        Model_OpAs<void(void *)>(fol->Desc.Delete)(fol->Handle);
    // The link is removed only if it still points at this block; a model held in another block
    // stays reachable.
    if (fol->Cfg.Priv != nullptr && fol->Cfg.Priv->TrfFollow == fol) fol->Cfg.Priv->TrfFollow = nullptr;
    clearBlock(fol);
}

void traffic_Follow_Reset(const tTrafficObj *pub, tTrfFollow *fol)
{
    // Zero-initialised; the assignments below include the fields whose "none" value is not 0.
    tTrfFollowIn in{};
    in.Mode = TrfFollow_Reset;
    in.v = pub != nullptr ? pub->LongVel : 0;
    in.TimeGapFac = 1;
    in.AccLimit = TrfFollow_NotSet;
    in.StopId = -1;
    in.StopDist = -1;
    runKind(fol, &in, 0);
}

// ---- per computation step ----

double traffic_Follow_Calc_Ax(tTrafficObj *pub, tTrafficObjPriv *priv, tTrfFollow *fol, double dt,
                              double limit)
{
    return traffic_Follow_Calc_AxFor(fol, pub->LongVel, pub->LongAcc,
                                     priv != nullptr && IsWaitingSrcObj(priv), dt, limit);
}

// Turns the driver's hand-over into one Step call. A waiting object gets 0 before the kind is run,
// so its model does not advance.
double traffic_Follow_Calc_AxFor(tTrfFollow *fol, double v, double acc, int waiting, double dt,
                                 double limit)
{
    if (fol == nullptr) return TrfFollow_NoLimit;
    const tTrfFollowDrv &d = fol->Drv;
    tTrfFollowIn in{};
    in.Mode = TrfFollow_Step;
    in.TimeGapFac = d.LCTimeGapFac != TrfFollow_NotSet ? d.LCTimeGapFac : 1;
    in.DesrSpd = d.LCDesrSpd != TrfFollow_NotSet ? d.LCDesrSpd : d.DesrSpd;
    in.v = v;
    in.Acc = acc;
    in.AccLimit = limit;
    in.AxMax = d.AxMax;
    in.AxDrag = d.AxDrag;

    // the nearest stop: light, then junction stop line (the light wins only when strictly
    // nearer), then stop marker (only when strictly nearer than the chosen one)
    in.StopId = -1;
    in.StopDist = -1;
    if (d.dDist2TL != -1) {
        in.StopId = d.TrfLightId;
        in.StopDist = d.dDist2TL;
    }
    // With light and stop line both at 40 m the stop line is chosen, and a marker also at 40 m
    // does not replace it.
    if (d.dDist2SL != -1 && (in.StopDist == -1 || !(in.StopDist < d.dDist2SL))) {
        in.StopId = d.JuncStopId;
        in.StopDist = d.dDist2SL;
    }
    if (d.dDist2SM != -1 && (in.StopDist == -1 || d.dDist2SM < in.StopDist)) {
        in.StopId = d.StopMarkerId;
        in.StopDist = d.dDist2SM;
    }

    // speed targets, with the junction's virtual leading object as one of them
    const int n = std::clamp(d.nSpeedTrg, 0, 3);
    if (!d.JuncLeadActive) {
        in.nSpeedTrg = n;
        for (int i = 0; i < n; i++) in.SpeedTrg[i] = d.SpeedTrg[i];
    } else {
        const tTrfFollowSpeedTrg j{d.JuncLeadVel, d.JuncLeadDist};
        // One place more than the input record has: up to three targets plus the junction's
        // leading object.
        tTrfFollowSpeedTrg all[4];
        int m = 0;
        // Both are in force already, marked by a negative distance, but a kind takes only the
        // first entry as the limit in force. The slower one therefore gets that place and the
        // other is dropped.
        if (j.Dist < 0 && n > 0 && d.SpeedTrg[0].Dist < 0) {
            all[m++] = j.Vel <= d.SpeedTrg[0].Vel ? j : d.SpeedTrg[0];
            for (int i = 1; i < n; i++) all[m++] = d.SpeedTrg[i];
        } else {
            bool placed = false;
            for (int i = 0; i < n; i++) {
                // Inserted before the first target that lies farther away, so the order by
                // distance is kept and at equal distance the existing target stays in front.
                if (!placed && d.SpeedTrg[i].Dist > j.Dist) {
                    all[m++] = j;
                    placed = true;
                }
                all[m++] = d.SpeedTrg[i];
            }
            if (!placed) all[m++] = j;
        }
        // With four entries the last is lost: targets at -1, 50 and 120 m and a lead at 80 m leave
        // -1, 50 and 80.
        in.nSpeedTrg = std::min(m, 3);
        for (int i = 0; i < in.nSpeedTrg; i++) in.SpeedTrg[i] = all[i];
    }

    in.nObj = std::clamp(d.nObj, 0, 2);
    for (int i = 0; i < in.nObj; i++) in.Obj[i] = d.Obj[i];

    // An object waiting at its traffic source stays there: its release belongs to the source.
    if (waiting) return 0;

    if (runKind(fol, &in, dt) < 0) return TrfFollow_NoLimit;
    double a = in.ResultAcc;
    // This cap is applied to the kind's result, while the limit argument goes into the call as
    // AccLimit.
    if (d.LCAxCap != TrfFollow_NotSet) a = std::min(a, d.LCAxCap);
    return a;
}

double traffic_Follow_Calc_dDist(const tTrafficObj * /*pub*/, tTrfFollow *fol, double timeGapFac,
                                 double v, double vl)
{
    if (fol == nullptr) return -1;
    tTrfFollowIn in{};
    in.Mode = TrfFollow_DesrDist;
    in.TimeGapFac = timeGapFac;
    in.v = v;
    // The leader is described by its speed alone; its gap stays 0 because the gap is what is asked
    // for.
    in.nObj = 1;
    in.Obj[0].ObjId = -1;
    in.Obj[0].Vel = vl;
    in.AxMax = fol->Drv.AxMax;
    in.AccLimit = TrfFollow_NotSet;
    in.StopId = -1;
    in.StopDist = -1;
    // Preset to the failure value, so a kind that succeeds without writing a distance also yields
    // -1.
    in.ResultDist = -1;
    return runKind(fol, &in, 0) < 0 ? -1 : in.ResultDist;
}

double traffic_Follow_Calc_dDist_ByObjId(int objId, double timeGapFac, double v, double vl)
{
    tTrfFollow *fol = followOf(objId);
    return fol != nullptr ? traffic_Follow_Calc_dDist(nullptr, fol, timeGapFac, v, vl) : -1;
}

// The by-object accelerations hand the kind the driver's computation period (never the "no
// update rate" mark -1), so that a kind's model time only moves forward.
double traffic_Follow_Calc_AccNoInt_ByObjId(int objId, double timeGapFac, double dist, double v,
                                            double desrSpd, double acc, double vl, double al)
{
    tTrfFollow *fol = followOf(objId);
    if (fol == nullptr) return TrfFollow_NoLimit;
    tTrfFollowIn in{};
    in.Mode = TrfFollow_AccNoHist;
    in.TimeGapFac = timeGapFac;
    in.v = v;
    in.DesrSpd = desrSpd;
    in.Acc = acc;
    in.AccLimit = TrfFollow_NotSet;
    in.AxMax = fol->Drv.AxMax;
    in.AxDrag = fol->Drv.AxDrag;
    in.nObj = 1;
    // The order follows tTrfFollowObj: id, speed, acceleration, gap. No stop and no speed targets
    // are set, so the answer rests on the desired speed and this one leader.
    in.Obj[0] = {-1, vl, al, dist};
    in.StopId = -1;
    in.StopDist = -1;
    const double dt = std::max(0.0, fol->Cfg.TimeStep);
    return runKind(fol, &in, dt) < 0 ? TrfFollow_NoLimit : in.ResultAcc;
}

double traffic_Follow_Calc_AccFreeNoInt_ByObjId(int objId, double v, double desrSpd, double acc,
                                                double axCap)
{
    tTrfFollow *fol = followOf(objId);
    if (fol == nullptr) return TrfFollow_NoLimit;
    tTrfFollowIn in{};
    in.Mode = TrfFollow_AccFree;
    in.TimeGapFac = 0;
    in.v = v;
    in.DesrSpd = desrSpd;
    in.Acc = acc;
    // In this mode the cap replaces the kind's own AccMax in Generic. With gain 0.5, v = 20 and a
    // desired speed of 30 the demand is 5, and a cap of 1.5 makes it 1.5.
    in.AxMax = axCap;
    in.AccLimit = TrfFollow_NotSet;
    in.StopId = -1;
    in.StopDist = -1;
    const double dt = std::max(0.0, fol->Cfg.TimeStep);
    return runKind(fol, &in, dt) < 0 ? TrfFollow_NoLimit : in.ResultAcc;
}
