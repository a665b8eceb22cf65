// The trailer's wheel suspensions on the car's suspension framework: the wheel records linked to
// the trailer, the wheel and carrier bodies of each wheel, the kinematics and compliance of each
// axle with their first computation, and the per-cycle kinematics that places every carrier
// relative to the trailer body. Set-up on the test-run start thread; the cycle step allocates
// nothing.
#include "vehicle/trailer/Trailer_Internal.h"

#include "core/num/Vec3.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "vehicle/VhclUtils.h"
#include "vehicle/body/Car_Body.h"
#include "vehicle/records/TireNo.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Key prefix of axle a's kinematics: front, rear, middle.
const char *const AxlePre[Trailer_nAxleMax] = {"SuspF", "SuspR", "SuspM"};

// The carrier joint of wheel k from its axle's kinematics of the cycle, and the element lengths
// and rates the force elements read.
void kinRunWheel(tSuspMod &m)
{
    tSuspKinAngles a;
    SuspMod_KinAngles(m.Kin_tot, &a);
    SuspMod_Joint_CalcA(&m, &a);
    SuspMod_FrcElLengths(&m);
}

// The wheel name of wheel k as the keys write it ("fl", "rr2" ...).
std::string lowerName(int k)
{
    std::string w = Trailer_TireNo_Str(k);
    for (char &c : w) c = (char)tolower((unsigned char)c);
    return w;
}

// Wheel and carrier bodies of wheel k ("WheelCarrier.<w>", "Wheel.<w>", and what the tire file
// adds); the wheel joins the carrier but for its spin inertia. 0, or -1 when a body is missing.
int wheelBodies(tInfo *inf, tTrailerData *td, int k)
{
    tSuspMod &s = td->SuspMod[k];
    char w[4] = {0}, key[40];
    const char *W = Trailer_TireNo_Str(k);
    for (int i = 0; i < 3 && W[i] != '\0'; i++) w[i] = (char)tolower((unsigned char)W[i]);
    s.KnCIF.TireIF = &td->Tire[k]->IF;
    // A body of negative mass or of a value that is not a number is refused by its key; a
    // carrier without mass is the carrier check's.
    snprintf(key, sizeof key, "WheelCarrier.%s", w);
    if (iGetBdy(inf, key, &s.Carrier) < 0 || car_CheckBdy(&s.Carrier, key, 0, 1, inf) < 0)
        return -1;
    snprintf(key, sizeof key, "Wheel.%s", w);
    if (iGetBdy(inf, key, &s.Wheel) < 0 || car_CheckBdy(&s.Wheel, key, 0, 0, inf) < 0) return -1;
    for (int j = 0; j < 3; j++) {
        s.Carrier.pos[j] -= td->RefPointInputSystem[j];
        s.Wheel.pos[j] -= td->RefPointInputSystem[j];
    }
    if (td->Tire[k]->Inf != nullptr) {
        Vhcl_Bdy_AddFromTirePrm(td->Tire[k]->Inf, "Carrier", &s.Carrier);
        Vhcl_Bdy_AddFromTirePrm(td->Tire[k]->Inf, "Wheel", &s.Wheel);
    }
    const bool twin = trailer_HasTwinTires(td, k) != 0;
    const double *c = s.Carrier.pos;
    double *wp = s.Wheel.pos;
    if (twin) {
        if (std::fabs(wp[0] - c[0]) > 0.001 || std::fabs(wp[2] - c[2]) > 0.001)
            LogWarnF(EC_Init, "Suspension %s: Wheel and carrier must have the same x- and z-position",
                     W);
        wp[0] = c[0], wp[2] = c[2];
        s.TwinOffset[1] = std::fabs(wp[1] - c[1]);
    } else {
        if (std::sqrt(vec3::distSq(wp, c)) > 0.001)
            LogWarnF(EC_Init, "Suspension %s: Wheel and carrier must have the same position", W);
        memcpy(wp, c, sizeof s.Wheel.pos);
    }
    memcpy(s.WhlDesign_1, wp, sizeof s.WhlDesign_1);
    // The axle's kinds are handed the data set's bodies: the wheel whole, its twin mirrored
    // about the carrier, the carrier alone (not the carrier that carries the wheels).
    s.KnCWheel = s.Wheel;
    s.KnCCarrier = s.Carrier;
    s.KnCTwinWheel = tBdy{};
    if (twin) {
        s.KnCTwinWheel = s.Wheel;
        s.KnCTwinWheel.pos[1] = c[1] - (wp[1] - c[1]);
    }
    // The carrier body carries the wheel's mass (twice with twin tires) and its inertia but
    // the spin, which the wheel equation takes.
    tBdy onCarrier = s.Wheel;
    onCarrier.I[1][1] = 0;
    onCarrier.pos[1] = c[1];
    Bdy_Add(&s.Carrier, &onCarrier);
    if (twin) Bdy_Add(&s.Carrier, &onCarrier);
    Bdy_ExaminInert(&s.Carrier, 1e-10);
    memcpy(s.CoM_Design_1, s.Carrier.pos, sizeof s.CoM_Design_1);
    return 0;
}

// Kinematics and compliance of axle a with their first computation at dt = 0; a wheel whose
// travel does not move its carrier up and down is refused. 0 or -1.
int axleNew(tInfo *inf, tTrailerData *td, int a)
{
    tSuspKnC *axle = &td->AxleKnC[a];
    if (Susp_KnC_NewPre(inf, axle, AxlePre[a]) < 0) return -1;
    if (Susp_KnC_CalcPre(axle, 0.0) < 0 || Susp_KnC_CalcKinCom(axle, 0.0, 0) < 0 ||
        Susp_KnC_CalcKinCom(axle, 0.0, 1) < 0 || Susp_KnC_CalcPost(axle, 0.0) < 0)
        return -1;
    for (tSuspMod *s : axle->Susp) {
        kinRunWheel(*s);
        if (std::fabs(s->dq0[SuspKin_tz]) < 1e-8) {
            LogErrF(EC_Init, "Trailer '%s': key '%s': wheel %s has no compression kinematics",
                    iGetFilename(inf), AxlePre[a], Trailer_TireNo_Str((int)(s - td->SuspMod)));
            return -1;
        }
    }
    return 0;
}

// A trailer wheel's axle computed at its wheels' present travels (step 0), for the force
// elements' position searches at set-up: the wheel's carrier height, its derivative by the
// travel and the buffer length. -1 for a wheel of no trailer set up.
int axleKinCalc(tSuspMod *mod, double *tz, double *dtz_dq0, double *lBuf)
{
    int vclass, no, pos;
    Susp_FrcElId(mod->iTire, &vclass, &no, &pos);
    tTrailerData *td = vclass == 4 && no >= 0 && no < Trailer_nMax ? trailer_list[no] : nullptr;
    if (td == nullptr || pos < 0 || pos >= td->nWheel || &td->SuspMod[pos] != mod) return -1;
    const int rc = Susp_KnC_Calc(&td->AxleKnC[pos / 2], 0.0) < 0 ? -1 : 0;
    kinRunWheel(td->SuspMod[pos & ~1]);
    kinRunWheel(td->SuspMod[pos | 1]);
    *tz = mod->Kin_tot[SuspKin_tz];
    *dtz_dq0 = mod->dq0[SuspKin_tz];
    *lBuf = mod->Kin_tot[SuspKin_lBuf];
    return rc;
}

} // namespace

void Trailer_Susp_SetAxleKin(void)
{
    Susp_TrailerAxleKin_Calc = axleKinCalc;
}

void trailer_Susp_KnCReset(tTrailerData *td)
{
    for (int k = 0; k < Trailer_nWheelMax; k++) {
        tSuspMod &m = td->SuspMod[k];
        m.KnCIF = tSuspKnC_IF{};
        m.KnCCfgIF = tSuspKnC_CfgIF{};
        m.KnCIF.CfgIF = &m.KnCCfgIF;
        m.KnCCfgIF.SuspNo = m.SuspNo;
        m.KnCCfgIF.WheelBdy = &m.KnCWheel;
        m.KnCCfgIF.WCBdy = &m.KnCCarrier;
        m.JointType = SuspJoint_FREEZXY;
        m.FrcFrame = SuspFrcFrame_Fr2;
    }
}

int Trailer_WheelBodies_New(tInfo *inf, tTrailerData *td)
{
    int rc = 0;
    for (int k = 0; k < td->nWheel; k++)
        if (wheelBodies(inf, td, k) < 0) rc = -1;
    if (rc < 0) return rc;
    // The left carrier of an axle stands left of its right one: two at one point (or across
    // each other) leave the axle no track to carry the roll.
    for (int a = 0; a < td->nAxle; a++) {
        const double *l = td->SuspMod[2 * a].CoM_Design_1, *r = td->SuspMod[2 * a + 1].CoM_Design_1;
        if (l[1] - r[1] > 0.001) continue;
        const std::string key = std::string("WheelCarrier.") + lowerName(2 * a + 1) + ".pos";
        const std::string right = iValueText(inf, key.c_str());
        iValueError(inf, key.c_str(), "Trailer: the carriers %s and %s of axle %d stand %s "
                    "(track %g m; %s at '%s')", Trailer_TireNo_Str(2 * a),
                    Trailer_TireNo_Str(2 * a + 1), a + 1,
                    std::fabs(l[1] - r[1]) <= 0.001 ? "at one point" : "across each other",
                    l[1] - r[1], Trailer_TireNo_Str(2 * a + 1), right.c_str());
        rc = -1;
    }
    // The outer wheel of a twin pair lies outboard of its carrier: one across it would set its
    // pair apart by the width of the axle.
    for (int k = 0; rc == 0 && k < td->nWheel; k++) {
        const tSuspMod &s = td->SuspMod[k];
        const double out = (k % 2 == 0 ? 1 : -1) * (s.WhlDesign_1[1] - s.CoM_Design_1[1]);
        if (!trailer_HasTwinTires(td, k) || out >= 0) continue;
        const std::string key = std::string("Wheel.") + lowerName(k) + ".pos";
        rc = iValueError(inf, key.c_str(), "Trailer: the outer twin wheel of %s ('%s') lies "
                         "inboard of its carrier (y %g m)", Trailer_TireNo_Str(k),
                         iValueText(inf, key.c_str()),
                         s.CoM_Design_1[1] + td->RefPointInputSystem[1]);
    }
    // The middle axle of three lies between the front and the rear one.
    if (td->nAxle == 3) {
        const double xM = td->SuspMod[4].CoM_Design_1[0], xF = td->SuspMod[0].CoM_Design_1[0],
                     xR = td->SuspMod[2].CoM_Design_1[0];
        if (xM > xF || xM < xR)
            LogErrF(EC_Init, "The position of middle Wheel-Carrier must be between Front and Rear "
                             "Wheel-Carrier");
    }
    return rc;
}

int Trailer_Susp_New(tInfo *inf, tTrailerData *td)
{
    for (int k = 0; k < td->nWheel; k++) {
        tSuspMod &m = td->SuspMod[k];
        m.KnCCfgIF.TireInf = td->Tire[k]->Inf;
        m.KnCCfgIF.TwinWheelBdy = trailer_HasTwinTires(td, k) ? &m.KnCTwinWheel : nullptr;
    }
    if (Trailer_SuspFrc_NewPre(inf, td) < 0) return -1;
    for (int a = 0; a < td->nAxle; a++) {
        // Each side learns the other's bodies before the kinds are made.
        for (int sd = 0; sd < 2; sd++) {
            tSuspKnC_CfgIF &c = td->SuspMod[2 * a + sd].KnCCfgIF;
            const tSuspKnC_CfgIF &o = td->SuspMod[2 * a + (sd ^ 1)].KnCCfgIF;
            c.WheelBdyOpp = o.WheelBdy, c.TwinWheelBdyOpp = o.TwinWheelBdy;
            c.WCBdyOpp = o.WCBdy, c.TireInfOpp = o.TireInf;
        }
        if (axleNew(inf, td, a) < 0) return -1;
    }
    return Trailer_SuspFrc_NewPost(inf, td);
}

int Trailer_Susp_KnC_Calc(tTrailerData *td, double dt)
{
    int rc = 0;
    for (int a = 0; a < td->nAxle; a++)
        if (Susp_KnC_Calc(&td->AxleKnC[a], dt) < 0) rc = -1;
    for (int k = 0; k < td->nWheel; k++) kinRunWheel(td->SuspMod[k]);
    return rc;
}
