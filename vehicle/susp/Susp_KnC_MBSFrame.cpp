// The multibody axle kinds' shared readers of modes and map grid, their shared set-up checks
// (spring start state, carrier mass), and the small helpers of their animation messages (frame
// angles, big-endian fields). Test-run start only; allocates nothing.
#include "vehicle/susp/Susp_KnC_MBSFrame.h"

#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "vehicle/susp/Susp.h"
#include "vehicle/susp/Susp_FrcEl.h"
#include "vehicle/susp/Susp_KnC_McPherson.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

int MBSFrame_CalcModeOf(const char *text)
{
    // The null test comes first because strcmp may not be given a null pointer.
    if (text == nullptr) return SuspMBS_CalcDyn;
    if (strcmp(text, "Map") == 0) return SuspMBS_CalcMap;
    if (strcmp(text, "Stat") == 0) return SuspMBS_CalcStat;
    return SuspMBS_CalcDyn;
}

int MBSFrame_SubStepCount(int rateKHz, double dt)
{
    // rateKHz counts steps per millisecond, so x is the number of sub-steps one cycle asks for: 3
    // kHz at dt = 0.0015 s gives 4.5, which rounds up to 5. The slack taken off before the ceil is
    // relative above 1 and a plain 1e-9 below it.
    const double x = rateKHz * 1000.0 * dt;
    // 4000 x 0.001 is 4.000000000000001 in doubles: a plain ceil would add a sub-step.
    const int n = static_cast<int>(std::ceil(x - 1e-9 * std::fmax(1.0, x)));
    // Callers divide dt by this count, so a zero or negative rate or step must still give 1.
    return n < 1 ? 1 : n;
}

// Walks two tables of key, target field and default, and goes on after a bad key, so that one
// start names every wrong entry. The fields of g are written as they are read; MBSFrame_ReadGrid
// copies them into the record only when the result is 0.
int MBSFrame_GridRead(tInfo *inf, const char *kind, tMBSGrid *g)
{
    struct tCount {
        const char *key;
        int *v;
        int def;
    };
    // The map builders use (n - 1) / 2 intervals on each side of the design point: 17 compression
    // points over 0.1 m give 8 intervals of 0.0125 m, with the design point at index 8.
    const tCount counts[] = {{"Cfg.nSteps_qSteer", &g->nSteps_qSteer, 17},
                             {"Cfg.nSteps_qComp", &g->nSteps_qComp, 17},
                             {"Cfg.nSteps_qCompC", &g->nSteps_qCompC, 7},
                             {"Cfg.nSteps_Frc", &g->nSteps_Frc, 11}};
    struct tMax {
        const char *key;
        double *v;
        double def;
    };
    const tMax maxima[] = {{"Cfg.qSteer_max", &g->qSteer_max, 0.08},
                           {"Cfg.qComp_max", &g->qComp_max, 0.1},
                           {"Cfg.qCompC_max", &g->qCompC_max, 0.1},
                           {"Cfg.Frc_max", &g->Frc_max, 7000},
                           {"Cfg.Trq_max", &g->Trq_max, 2000}};
    int rc = 0;
    for (const tCount &c : counts) {
        // The lower limit of 3 keeps the half count (n - 1) / 2 at 1 or more; the map builders
        // divide the range by it.
        if (iGetIntIn(inf, c.key, c.def, 3, MBSFrame_GridMax, c.v) < 0) {
            rc = -1;
        } else if (*c.v % 2 == 0) {
            // The grid is mirrored about the design point: an even count would leave its last
            // point unset.
            rc = iValueError(inf, c.key, "%s: a map's step count must be odd ('%s')", kind,
                             iValueText(inf, c.key));
            *c.v = c.def;
        }
    }
    for (const tMax &m : maxima) {
        // The reader's range includes 0, which would give a grid of zero step, so the next branch
        // refuses it. Written as !(x > 0), that test refuses a not-a-number as well.
        if (iGetNumIn(inf, m.key, m.def, 0, HUGE_VAL, m.v) < 0) {
            rc = -1;
        } else if (!(*m.v > 0)) {
            rc = iFileError(inf, "%s: '%s' must be positive ('%s')", kind, m.key,
                            iValueText(inf, m.key));
            *m.v = m.def;
        }
    }
    return rc;
}

int MBSFrame_ReadRate(tInfo *inf, const char *key, int def, int *rate)
{
    return iGetIntIn(inf, key, def, 1, MBSFrame_RateMax, rate) < 0 ? -1 : 0;
}

int MBSFrame_ReadDano(tInfo *inf, const char *key, double def, double *v)
{
    // MBSFrame_Advance weighs the h * h * qpp part of the position update with this value: at 0
    // the position moves with the old rate, at 1 with the rate the step ends on.
    return iGetNumIn(inf, key, def, 0, 1, v) < 0 ? -1 : 0;
}

int MBSFrame_ReadSwitch(tInfo *inf, const char *key, int def, int *v)
{
    return iGetIntIn(inf, key, def, 0, 1, v) < 0 ? -1 : 0;
}

// Checks the keys a second time, after r has been filled from them: the values read here land in v
// and are dropped, and r is never changed.
int MBSFrame_CheckDynRate(tInfo *inf, const tDynOSRate *r)
{
    if (!r->Active) return 0;
    int rc = 0, v = 0;
    // The default of 1 lies inside the range, so a key that is absent passes.
    for (const char *key : {"DynOSRate.OSRateInit", "DynOSRate.OSRateMin", "DynOSRate.OSRateMax"})
        if (iGetIntIn(inf, key, 1, 1, MBSFrame_RateMax, &v) < 0) rc = -1;
    // The two limits are compared only once each key is known to be in range; otherwise a bad key
    // would bring a second message that follows from the first.
    if (rc == 0 && r->OSRateMin > r->OSRateMax)
        rc = iValueError(inf, "DynOSRate.OSRateMin",
                         "Value '%s' is above the maximum sub-step rate %d of 'DynOSRate.OSRateMax'",
                         iValueText(inf, "DynOSRate.OSRateMin"), r->OSRateMax);
    return rc;
}

// Outputs are written one by one, so after -1 calcMode and perhaps integrator are already set
// while nSubSteps is untouched. The rate under "OSRate" is in kHz, but nSubSteps is a count per
// cycle: 4 kHz at a 1 ms step comes out as 4.
int MBSFrame_ReadModes(tInfo *inf, const char *kind, int osRateDefault, int *calcMode,
                       int *integrator, int *nSubSteps)
{
    *calcMode = MBSFrame_CalcModeOf(iGetStrOpt(inf, "CalcMode", "Dyn"));
    const char *integ = iGetStrOpt(inf, "Integrator", "LEIF");
    if (integ == nullptr || strcmp(integ, "LEIF") != 0) {
        LogErrF(EC_Init, "Integrator %s is not supported for %s model", integ ? integ : "",
                kind);
        return -1;
    }
    *integrator = SuspMBS_IntegLEIF;
    int rate = osRateDefault;
    if (MBSFrame_ReadRate(inf, "OSRate", osRateDefault, &rate) < 0) return -1;
    *nSubSteps = MBSFrame_SubStepCount(rate, SimCore.DeltaT);
    return 0;
}

// Undoes the rotations one after the other: rz comes from R's first column, ry from that column
// turned back by rz, rx from what is left after both. As rz already takes the column's direction
// in the x-y plane, ry stays within +-90 degrees. Close to those ends R[0][0] and R[1][0] vanish,
// rz is set by rounding, and rx takes up the difference.
void MBSFrame_FrameAngles(const double R[3][3], double ang[3])
{
    const double rz = std::atan2(R[1][0], R[0][0]);
    const double cz = std::cos(rz), sz = std::sin(rz);
    const double ry = std::atan2(-R[2][0], R[0][0] * cz + R[1][0] * sz);
    const double cy = std::cos(ry), sy = std::sin(ry);
    // With rz and ry undone, the two arguments reduce to sin(rx) and cos(rx), so rx covers the
    // full circle.
    const double rx = std::atan2((R[0][1] * cz + R[1][1] * sz) * sy + R[2][1] * cy,
                                 R[2][2] * cy + (R[0][2] * cz + R[1][2] * sz) * sy);
    ang[0] = rx;
    ang[1] = ry;
    ang[2] = rz;
}

void MBSFrame_PutBE16(unsigned char *p, int v)
{
    // There is no clamping: the low 16 bits are kept. -2 is sent as FF FE, while 40000 is sent as
    // 9C 40, which a signed reader takes for -25536.
    const auto u = static_cast<uint16_t>(static_cast<int16_t>(v));
    p[0] = static_cast<unsigned char>(u >> 8);
    p[1] = static_cast<unsigned char>(u);
}

void MBSFrame_PutBEFloat(unsigned char *p, double v)
{
    const float f = static_cast<float>(v);
    uint32_t u;
    // Copying the bytes is the defined way to get at a float's bits; reading f through a uint32_t
    // pointer would break the aliasing rules.
    memcpy(&u, &f, sizeof u);
    // Shifting the value, not walking its bytes, makes the result independent of the host's byte
    // order: 1.0 is sent as 3F 80 00 00.
    for (int i = 0; i < 4; i++) p[i] = static_cast<unsigned char>(u >> (24 - 8 * i));
}

// Reads the angles for R = Rz Rx Ry, a different order from MBSFrame_FrameAngles, so the two
// results must not be mixed. a holds the x, y and z angle in that order, with a[0] within +-90
// degrees.
void MBSFrame_WheelAngles(const double R[3][3], double a[3])
{
    a[0] = std::asin(R[2][1]);
    a[1] = std::atan2(-R[2][0], R[2][2]);
    a[2] = std::atan2(-R[0][1], R[1][1]);
}

// Only the length carries the sign; e keeps pointing from low to upp. With low at z = 0.5 and upp
// straight below at z = 0.2, len is -0.3 and e is (0, 0, -1), so len times e is the reverse of the
// distance vector.
void MBSFrame_ForceLine(const tMBSMarker &low, const tMBSMarker &upp, double *len, double e[3])
{
    double d[3];
    for (int i = 0; i < 3; i++) d[i] = upp.t_0[i] - low.t_0[i];
    const double l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    *len = d[2] < 0 ? -l : l;
    for (int i = 0; i < 3; i++) e[i] = l > 0 ? d[i] / l : 0.0;
}

int MBSFrame_ReadPt(tInfo *inf, const std::string &key, double v[3])
{
    int rows = 0;
    if (iGetTable(inf, key.c_str(), v, 3, 3, &rows) < 0) return -1;
    return MBSPoint_Check(inf, key.c_str(), v);
}

int MBSFrame_ReadBody(tInfo *inf, const std::string &name, tBdy *b, bool share)
{
    if (iGetBdyWoP(inf, name.c_str(), b) < 0) return -1;
    const std::string mk = name + ".mass", ik = name + ".I";
    // Finiteness is tested first because the comparison with 0 below is false for a not-a-number
    // and would let it through for a shared body.
    if (iValuesFinite(inf, mk.c_str(), &b->mass, 1) < 0) return -1;
    if (share && b->mass < 0)
        return iValueError(inf, mk.c_str(), "body '%s' must not have a negative mass ('%s')",
                           name.c_str(), iValueText(inf, mk.c_str()));
    if (!share && !(b->mass > 0))
        return iValueError(inf, mk.c_str(), "body '%s' must have a positive mass ('%s')",
                           name.c_str(), iValueText(inf, mk.c_str()));
    // Only a shared body gets here with mass 0, as the test above has refused it for the others.
    if (b->mass == 0) return 0; // no inertia read
    if (iValuesFinite(inf, ik.c_str(), &b->I[0][0], 9) < 0) return -1;
    // The sign rule covers the diagonal alone; products of inertia may be negative and need only
    // be finite.
    for (int k = 0; k < 3; k++) {
        if (share && b->I[k][k] < 0)
            return iValueError(inf, ik.c_str(),
                               "body '%s' must not have a negative inertia about an axis ('%s')",
                               name.c_str(), iValueText(inf, ik.c_str()));
        if (!share && !(b->I[k][k] > 0))
            return iValueError(inf, ik.c_str(),
                               "body '%s' must have a positive inertia about each of its axes "
                               "('%s')",
                               name.c_str(), iValueText(inf, ik.c_str()));
    }
    return 0;
}

int MBSFrame_ReadCarrier(tInfo *inf, const std::string &name, tBdy *b)
{
    return MBSFrame_ReadBody(inf, name, b);
}

int MBSFrame_ReadAlignment(tInfo *inf, const std::string &name, int side, double *camber,
                           double *toe)
{
    const double degToRad = 0.017453292;
    double c = 0, t = 0;
    int rc = 0;
    // Both keys are read whatever the first one gives, so that one start reports both.
    if (iGetNumOpt(inf, (name + ".StaticCamber").c_str(), 0.0, &c) < 0) rc = -1;
    if (iGetNumOpt(inf, (name + ".StaticToe").c_str(), 0.0, &t) < 0) rc = -1;
    // Camber is in degrees, toe in arc minutes, hence the extra 60: a StaticToe of 60 is one
    // degree, about 0.01745 rad, and comes out as -0.01745 on the left and +0.01745 on the right.
    const double cr = c * degToRad, tr = t * degToRad / 60.0;
    *camber = side == 0 ? 0.0 - cr : cr;
    *toe = side == 0 ? 0.0 - tr : tr;
    return rc;
}

int MBSFrame_CheckRates(tInfo *inf, const std::string &key, const double *v, int n,
                        const char *what)
{
    // Has to precede the sign test, which a not-a-number would pass.
    if (iValuesFinite(inf, key.c_str(), v, n) < 0) return -1;
    for (int i = 0; i < n; i++)
        if (v[i] < 0)
            return iValueError(inf, key.c_str(), "%s must not be negative ('%s')", what,
                               iValueText(inf, key.c_str()));
    return 0;
}

int MBSFrame_ReadRates(tInfo *inf, const std::string &key, double *v, int n, const char *what)
{
    int rows = 0;
    if (iGetTable(inf, key.c_str(), v, n, n, &rows) < 0) return -1;
    return MBSFrame_CheckRates(inf, key, v, n, what);
}

namespace {

// The links the start checks measured for the axle being set up, for the messages of its
// failed solves (MBSFrame_ShortLinksText).
struct tLinkNote {
    // The texts are held as copies, because a solve may fail after the caller's tMBSLinkEnds are
    // gone.
    std::string body, keyA, keyB;
    double len; // [m]
};
// Each thread keeps its own list, so axles set up on different threads do not mix their links.
thread_local std::vector<tLinkNote> AxleLinks;
// Only compared with the next file's pointer, never followed, so it may outlive the tInfo it came
// from.
thread_local const tInfo *AxleLinksInf = nullptr;

// A new axle file, or a body met again (a second axle read from a file at the same place),
// starts the list anew.
void noteLinks(const tInfo *inf, const tMBSLinkEnds *links, int n, const double *len)
{
    // Several calls for one axle add up: links starting with a new body name are appended, while a
    // call whose first body is already noted clears the list. Only links[0] is compared, and n > 0
    // guards that access.
    bool again = inf != AxleLinksInf;
    for (const tLinkNote &l : AxleLinks)
        if (n > 0 && l.body == links[0].body) again = true;
    if (again) AxleLinks.clear();
    AxleLinksInf = inf;
    for (int k = 0; k < n; k++)
        AxleLinks.push_back({links[k].body, links[k].keyA, links[k].keyB, len[k]});
}

} // namespace

const char *MBSFrame_ShortLinksText(double travel, char *buf, int size)
{
    // Ends the text before anything else, so that buf is a valid empty string on the early return;
    // size must be at least 1.
    buf[0] = '\0';
    // Holds pointers into AxleLinks, which stays unchanged during this call; the list itself keeps
    // its order.
    std::vector<const tLinkNote *> shortOnes;
    for (const tLinkNote &l : AxleLinks)
        if (l.len < travel) shortOnes.push_back(&l);
    if (shortOnes.empty()) return buf;
    std::sort(shortOnes.begin(), shortOnes.end(),
              [](const tLinkNote *a, const tLinkNote *b) { return a->len < b->len; });
    int len = snprintf(buf, size, "; shorter than the maps' travel of %g mm:", travel * 1e3);
    // snprintf returns the length the full text would have had, so len can pass size once the text
    // is cut. The test len < size then ends the loop before size - len turns negative.
    for (size_t k = 0; k < shortOnes.size() && k < 3 && len < size; k++) {
        const tLinkNote &l = *shortOnes[k];
        len += snprintf(buf + len, size - len, "%s body '%s' ('%s' to '%s', %.3g mm)",
                        k == 0 ? "" : ",", l.body.c_str(), l.keyA.c_str(), l.keyB.c_str(),
                        l.len * 1e3);
    }
    return buf;
}

namespace {

// The lengths of the n lines into lens; 0 when each is at least MBSFrame_LinkMin, else -1
// after the message for each one that is not, the line named by "body '<body>'" or, for no
// body, by its name alone.
int checkApart(tInfo *inf, const char *kind, const tMBSLinkEnds *lines, int n, bool body,
               double *lens)
{
    int rc = 0;
    for (int k = 0; k < n; k++) {
        const tMBSLinkEnds &l = lines[k];
        double d2 = 0;
        for (int i = 0; i < 3; i++) d2 += (l.b[i] - l.a[i]) * (l.b[i] - l.a[i]);
        const double d = std::sqrt(d2);
        // Stored before the judgement, since MBSFrame_CheckLinks notes the lengths of refused
        // links too.
        lens[k] = d;
        // Exactly MBSFrame_LinkMin passes. A distance that is not a number fails the comparison
        // and is reported.
        if (d >= MBSFrame_LinkMin) continue;
        const std::string what = body ? "body '" + l.body + "'" : l.body;
        rc = iValueError(inf, l.keyB.c_str(),
                         "%s model: %s has no length: its points '%s' and this one lie %.3g mm "
                         "apart",
                         kind, what.c_str(), l.keyA.c_str(), d * 1e3);
    }
    return rc;
}

} // namespace

int MBSFrame_CheckLinks(tInfo *inf, const char *kind, const tMBSLinkEnds *links, int n)
{
    std::vector<double> lens(n);
    const int rc = checkApart(inf, kind, links, n, true, lens.data());
    // Done whatever the check found, so the list always matches the links last given;
    // MBSFrame_CheckLines leaves it alone.
    noteLinks(inf, links, n, lens.data());
    return rc;
}

int MBSFrame_CheckLines(tInfo *inf, const char *kind, const tMBSLinkEnds *lines, int n)
{
    std::vector<double> lens(n);
    return checkApart(inf, kind, lines, n, false, lens.data());
}

int MBSFrame_CheckCarrierArms(tInfo *inf, const char *kind, const tMBSCarrierJoints &c)
{
    const std::string of = " of carrier '" + c.carrier + "'";
    // These are the three sides of the triangle between the lower, upper and rod joints; each is
    // judged by its length alone.
    const tMBSLinkEnds lines[] = {
        {"the steering axis" + of, c.keyLow, c.keyUpp, c.low, c.upp},
        {"the lower steering arm" + of, c.keyLow, c.keyRod, c.low, c.rod},
        {"the upper steering arm" + of, c.keyUpp, c.keyRod, c.upp, c.rod}};
    return MBSFrame_CheckLines(inf, kind, lines, 3);
}

int MBSFrame_CheckSideForceLines(tInfo *inf, const char *kind, int s, const double *springLow,
                                 const double *springUpp, const double *dampLow,
                                 const double *dampUpp)
{
    const std::string L = s == 0 ? "L" : "R";
    const tMBSLinkEnds lines[] = {{"the spring's line", "SpringFrc" + L + "_Low.pos",
                                   "SpringFrc" + L + "_Upp.pos", springLow, springUpp},
                                  {"the damper's line", "DamperFrc" + L + "_Low.pos",
                                   "DamperFrc" + L + "_Upp.pos", dampLow, dampUpp}};
    return MBSFrame_CheckLines(inf, kind, lines, 2);
}

int MBSFrame_CheckForceLines(tInfo *inf, const char *kind, const double *springLow[2],
                             const double *springUpp[2], const double *dampLow[2],
                             const double *dampUpp[2])
{
    // The right side is checked even when the left has failed, so that one start names all lines
    // without length.
    int rc = 0;
    for (int s = 0; s < 2; s++)
        if (MBSFrame_CheckSideForceLines(inf, kind, s, springLow[s], springUpp[s], dampLow[s],
                                         dampUpp[s]) < 0)
            rc = -1;
    return rc;
}

namespace {

// The files of the axles New read, by suspension number: written at the test-run start, read by
// the messages of failed solves (the cycle's too, which runs after the start).
std::map<int, std::string> AxleFiles;

} // namespace

tMBSAxleRead::tMBSAxleRead(tInfo *inf, const tSuspKnC_CfgIF *cfg, const double refPt[3])
{
    // Noted before the wheels are looked at, so the file can be named even when they are absent.
    // Reading the same suspension number again replaces the entry.
    AxleFiles[cfg->SuspNo] = iGetFilename(inf);
    const tBdy *wheel[2] = {cfg->WheelBdy, cfg->WheelBdyOpp};
    if (wheel[0] == nullptr || wheel[1] == nullptr) return; // refused when the wheels are taken
    for (int s = 0; s < 2; s++)
        for (int i = 0; i < 3; i++) Wheels[s][i] = wheel[s]->pos[i] + refPt[i];
    MBSPoint_SetWheels(Wheels);
}

tMBSAxleRead::~tMBSAxleRead()
{
    // Lifts the bound at the end of New on every way out, so that points read later are not held
    // to this axle's wheels. It also runs after the constructor's early return, where no bound was
    // set.
    MBSPoint_SetWheels(nullptr);
}

const char *MBSFrame_FileOf(int suspNo)
{
    // Looks up with find, as operator[] would add an empty entry for an unknown number. The
    // pointer returned belongs to the map's string and holds only until that axle's file is noted
    // again.
    const auto f = AxleFiles.find(suspNo);
    return f != AxleFiles.end() ? f->second.c_str() : "";
}

int MBSFrame_CheckSpringStart(int suspNo, const char *kind)
{
    double f0L = 0, f0R = 0;
    // Left and right springs are the modules suspNo and suspNo + 1. The forces themselves are not
    // used; what counts is the return value, where a positive number names a module whose spring
    // is not ready.
    const int pending = Susp_FrcSpring_Calc(suspNo, suspNo + 1, 0, 0, 0, &f0L, &f0R);
    if (pending <= 0) return 0;
    // Module 0 cannot be reported as 0, which means that nothing is pending, so it comes as
    // Susp_SpringPendingId0 and is turned back into 0 for the message.
    LogErrF(EC_Init,
            "%s model, Suspension module %d: For Hookean Spring model Spring length l0 must "
            "be initialized. For other spring models start condition calculation of "
            "internal parameter needs to be disabled.",
            kind, pending == Susp_SpringPendingId0 ? 0 : pending);
    return -1;
}

tBdy MBSFrame_WithWheel(const tBdy &lumped, const tBdy &wheel)
{
    // Works on copies, so neither the carrier nor the wheel passed in loses its spin inertia.
    tBdy withWheel = lumped, wheelOn = wheel;
    wheelOn.I[1][1] = 0;
    Bdy_Add(&withWheel, &wheelOn);
    return withWheel;
}

void MBSFrame_CheckCarrierMass(const char *kind, int suspNo, const tBdy &model, const tBdy &wheel,
                               const tBdy *vehicle)
{
    if (vehicle == nullptr) return;
    const tBdy withWheel = MBSFrame_WithWheel(*vehicle, wheel);
    // A difference is only logged: the function returns nothing and set-up goes on with the masses
    // as they are.
    if (!McPherson_MassDiffers(&model, &withWheel)) return;
    // The carrier body that, with the wheel at the same point, is the model's.
    tBdy on = wheel;
    on.I[1][1] = 0;
    // Plain subtraction is enough because both bodies are taken at the same point, with no
    // parallel-axis term: a model carrier of 58 kg with an 18 kg wheel gives mass=40.00. Iyy is
    // the model's full value, as the wheel's was set to 0 above.
    Log("%s MBS Model: Please adapt the mass/inertia of the %s wheel carrier in the "
        "vehicle to: mass=%4.2f Ixx=%4.3f Iyy=%4.3f Izz=%4.3f\n",
        kind, SuspMod_Str(suspNo), model.mass - wheel.mass, model.I[0][0] - on.I[0][0],
        model.I[1][1] - on.I[1][1], model.I[2][2] - on.I[2][2]);
}

void MBSFrame_LogCarrier(int s, const tBdy &lumped)
{
    if (AppStartInfo.PrintModel)
        Log("Carrier %s GenMass: %12g kg  GenInert: %12g %12g %12g kgm^2\n", s == 0 ? "L" : "R",
            lumped.mass, lumped.I[0][0], lumped.I[1][1], lumped.I[2][2]);
}
