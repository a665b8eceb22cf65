// The car's characteristics as text in the model check's design file: the design report (the
// car as parameterised, one step after the start) and the equilibrium report (after the static
// equilibrium), both from the car state; wheel bases, tracks, axle loads and reduced masses are
// derived here. Test-run start thread.
#include "vehicle/Car_ModelCheck_Internal.h"

#include "core/num/Vec3.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "core/rt/SysTime.h"
#include "vehicle/ModelCheck.h"
#include "vehicle/Vehicle.h"
#include "vehicle/body/Car_Out.h"
#include "vehicle/body/VhclRefPnt.h"
#include "vehicle/records/TireNo.h"
#include "vehicle/records/VhclPart.h"
#include "vehicle/susp/Car_Susp.h"
#include "vehicle/susp/Susp_KnC.h"
#include "vehicle/tire/Tire.h"

#include <cmath>
#include <cstring>

namespace {

const char *const AxleName[6] = {"Front", "Rear", "Second Rear", "Second Front", "Third Rear",
                                 "Fourth Rear"};
const char *const Sep = "______________________________________________________________________________\n";

int nWheels()
{
    return car.nWheels;
}

int sorted(int pos)
{
    return Tire_TireNoSorted(VhclClass_Car, nWheels(), pos);
}

const char *wheelUC(int k)
{
    return Vehicle_TireNo_StrGen(VhclClass_Car, k, TireNoStyle_WheelUC);
}

// The tire head of slot k's main (twin 0) or twin tire, NULL without one.
const tTireHead *tireHead(int k, int twin)
{
    const tTire *t = car.SuspMod[k].Tire[twin];
    return t != nullptr ? static_cast<const tTireHead *>(t->Model) : nullptr;
}

// Contact point of slot k, Fr0; false when its tire carries no load (no road contact).
bool contactPoint(int k, double p[3])
{
    const auto &tc = car.SuspMod[k].TireCont[0];
    std::memcpy(p, tc.P_t_0, sizeof(double[3]));
    return tc.Frc_W[2] > 0.0;
}

void fr1ToFrD(const double p1[3], double pD[3])
{
    std::memcpy(pD, p1, sizeof(double[3]));
    Vhcl_Fr12FrD(pD);
}

// Fr0 position => Fr1 (origin of Fr1, its axes).
void fr0ToFr1(const double p0[3], double p1[3])
{
    const tFrameMotion &f = car.Fr1;
    double d[3];
    for (int i = 0; i < 3; i++) d[i] = p0[i] - f.t_0[i];
    for (int j = 0; j < 3; j++)
        p1[j] = f.Tr2Fr0[0][j] * d[0] + f.Tr2Fr0[1][j] * d[1] + f.Tr2Fr0[2][j] * d[2];
}

double dist(const double a[3], const double b[3])
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

// Per-wheel points averaged per axle into the front and the rear point (the further axles
// weighted as the vehicle's axle layout asks).
void axlePoints(const double (*p)[3], int n, double F[3], double R[3])
{
    for (int i = 0; i < 3; i++) {
        F[i] = 0.5 * (p[0][i] + p[1][i]);
        R[i] = n >= 4 ? 0.5 * (p[2][i] + p[3][i]) : F[i];
        if (n >= 6) R[i] = 0.5 * (R[i] + 0.5 * (p[4][i] + p[5][i]));
        if (n >= 8) F[i] = 0.5 * (F[i] + 0.5 * (p[6][i] + p[7][i]));
        if (n >= 10) R[i] = (2 * R[i] + 0.5 * (p[8][i] + p[9][i])) / 3;
        if (n >= 12) R[i] = (3 * R[i] + 0.5 * (p[10][i] + p[11][i])) / 4;
    }
}

void exFr1(double ex[3])
{
    for (int i = 0; i < 3; i++) ex[i] = car.Fr1.Tr2Fr0[i][0];
}

void printPos(FILE *fp, const char *label, const double p1[3])
{
    double pD[3];
    fr1ToFrD(p1, pD);
    fprintf(fp, "%-20s:       %10.3f m    %10.3f m    %10.3f m  FrD\n", label, pD[0], pD[1], pD[2]);
    fprintf(fp, "%-20s:       %10.3f m    %10.3f m    %10.3f m  Fr1\n", "", p1[0], p1[1], p1[2]);
    fprintf(fp, "\n");
}

void printLoadPos(FILE *fp, const char *label, const tBdy &b)
{
    if (b.mass == 0.0)
        fprintf(fp, "%-20s:    -- not defined --\n\n", label);
    else
        printPos(fp, label, b.pos);
}

void printBody(FILE *fp, const char *name, const tBdy &b)
{
    fprintf(fp, "%-15s %3s :    %8g kg  %10.3f m    %10.3f m    %10.3f m  Fr1\n", name, "CoM",
            b.mass, b.pos[0], b.pos[1], b.pos[2]);
    fprintf(fp, "%19s :                 %10.3f      %10.3f      %10.3f\n", "I", b.I[0][0],
            b.I[0][1], b.I[0][2]);
    for (int r = 1; r < 3; r++)
        fprintf(fp, "%-20s                  %10.3f      %10.3f      %10.3f\n", "", b.I[r][0],
                b.I[r][1], b.I[r][2]);
}

void printBodyWithLoads(FILE *fp, const char *pfx, const tBdy &bdy, const tBdy &trim,
                        const tBdy &load, const tBdy *rec)
{
    char name[40];
    snprintf(name, sizeof name, "%sBdy", pfx);
    printBody(fp, name, bdy);
    snprintf(name, sizeof name, "%sTrimLoad", pfx);
    printBody(fp, name, trim);
    snprintf(name, sizeof name, "%sLoad", pfx);
    printBody(fp, name, load);
    for (int d = 0; d < 4; d++) {
        snprintf(name, sizeof name, " %sLoad%d", pfx, d);
        printBody(fp, name, rec[d]);
    }
}

// The carrier with its wheel (the carrier body includes the wheel), Fr1.
tBdy carrierWithWheel(int k)
{
    const tSuspMod &m = car.SuspMod[k];
    tBdy b = m.Carrier;
    for (int i = 0; i < 3; i++) b.pos[i] = m.CoM_Design_1[i] + m.dCoM_1[i];
    return b;
}

// Wheel base, track widths, axle loads (and in the second pass the reduced masses) from the
// per-wheel points p (Fr0); contact false: some wheel has no road contact.
void printAxleGeometry(FILE *fp, const double (*p)[3], bool contact, const char *wbLabel,
                       const char *twLabel, bool reduced)
{
    const int n = nWheels();
    double F[3], R[3];
    const double WB = contact ? carMC_WheelBase(p, n, F, R) : 0.0;
    double ex[3];
    exFr1(ex);
    const double *G = car.Frames.ConBdy1.t_0;
    double Fd = 0, Rd = 0;
    if (WB != 0.0)
        for (int i = 0; i < 3; i++) {
            Fd += (F[i] - G[i]) * ex[i];
            Rd += (R[i] - G[i]) * ex[i];
        }
    if (WB == 0.0) {
        fprintf(fp, "\nWARNING: No road contact in Design Configuration due to\n"
                    "         high wheel carrier z-position or too small tire radius\n");
        fprintf(fp, "\n");
        fprintf(fp, "%-20s:       %10.3f m         (respective to ConBdy1)\n", wbLabel, 0.0);
        fprintf(fp, "%-20s     F: %10.3f m   F/WB: %+g\n", "", 0.0, 0.0);
        fprintf(fp, "%-20s     R: %10.3f m   R/WB: %+g\n", "", 0.0, 0.0);
    } else {
        fprintf(fp, "\n");
        fprintf(fp, "%-20s:       %10.3f m         (respective to ConBdy1)\n", wbLabel, WB);
        fprintf(fp, "%-20s     F: %10.3f m   F/WB: %+g\n", "", Fd, Fd / WB);
        fprintf(fp, "%-20s     R: %10.3f m   R/WB: %+g\n", "", Rd, Rd / WB);
    }
    // Tracks: the difference vectors averaged like the axle points.
    double dF[3] = {}, dR[3] = {};
    if (contact) {
        double d[12][3] = {};
        for (int a = 0; 2 * a + 1 < n; a++)
            for (int i = 0; i < 3; i++) d[2 * a][i] = d[2 * a + 1][i] = p[2 * a][i] - p[2 * a + 1][i];
        axlePoints(d, n, dF, dR);
    }
    fprintf(fp, "%-20s:    F: %10.3f m\n", twLabel, std::sqrt(dF[0] * dF[0] + dF[1] * dF[1] + dF[2] * dF[2]));
    fprintf(fp, "%-20s:    R: %10.3f m\n", "", std::sqrt(dR[0] * dR[0] + dR[1] * dR[1] + dR[2] * dR[2]));

    const double W = -car.ConBdy1.weight;
    const double FA = WB != 0.0 ? W * (-Rd) / WB : 0.0;
    const double RA = WB != 0.0 ? W * Fd / WB : 0.0;
    fprintf(fp, "\n");
    fprintf(fp, "%-20s:    F: %10.3f N     RW: %10.3f N  (per susp)\n", "AxleFz", 0.5 * FA, 0.5 * RA);
    fprintf(fp, "%-20s     F: %10.3f N     RA: %10.3f N  (per axle)\n", "", FA, RA);
    fprintf(fp, "%-20s:    F: %10.3f kg     R: %10.3f kg\n", "AxleMass", FA / 9.806, RA / 9.806);
    if (!reduced) return;
    const double m = car.ConBdy1.mass;
    double mF = 0, mR = 0, mC = 0;
    if (WB != 0.0 && m > 0 && Fd != 0.0 && Rd != 0.0) {
        const double r2 = car.ConBdy1.I[1][1] / m;
        mF = m * r2 / (std::fabs(Fd) * WB);
        mR = m * r2 / (WB * std::fabs(Rd));
        mC = (1 - r2 / (std::fabs(Rd) * Fd)) * m;
    }
    fprintf(fp, "\n");
    fprintf(fp, "%-20s:    F: %10.3f kg     R: %10.3f kg     C: %10.3f kg\n", "Red.Masses", mF, mR, mC);
    fprintf(fp, "%-20s:    m: %10.3f kg     I: %10.3f kg*m^2 (respective to ConBdy1)\n",
            "     total", mF + mR + mC, mF * Fd * Fd + mR * Rd * Rd);
}

void printBasicBody(FILE *fp, const char *w, const tBdy &b, const double t0z, int equilibrium)
{
    double pD[3];
    fr1ToFrD(b.pos, pD);
    char lbl[40];
    auto line = [&](const char *what, const char *unit, double v) {
        snprintf(lbl, sizeof lbl, "%s %s", w, what);
        fprintf(fp, "%-24s %-10s %10.3f\n", lbl, unit, v);
    };
    line("mass", "kg", b.mass);
    line("weight", "N", -b.weight);
    line("roll inertia", "kgm^2", b.I[0][0]);
    line("pitch inertia", "kgm^2", b.I[1][1]);
    line("yaw inertia", "kgm^2", b.I[2][2]);
    line("CoG height (FrD)", "m", pD[2]);
    if (equilibrium) line("CoG height (Fr0)", "m", t0z);
    fprintf(fp, "\n");
}

void fillContactPoints(double (*p)[3], bool &contact)
{
    contact = true;
    for (int k = 0; k < nWheels(); k++)
        if (!contactPoint(k, p[k])) contact = false;
}

const char *vhclName(tInfo *tr)
{
    const char *car0 = tr != nullptr ? iGetStrOpt(tr, "Car", "-- unknown --") : "-- unknown --";
    return tr != nullptr ? iGetStrOpt(tr, "Vehicle", car0) : car0;
}

} // namespace

double carMC_WheelBase(const double (*p)[3], int n, double F[3], double R[3])
{
    axlePoints(p, n, F, R);
    double ex[3];
    exFr1(ex);
    return (F[0] - R[0]) * ex[0] + (F[1] - R[1]) * ex[1] + (F[2] - R[2]) * ex[2];
}

void mc_PrintBasicParams(FILE *fp, int equilibrium)
{
    fprintf(fp, "\n%s\nBASIC PARAMETERS         UNIT          TOTAL\n%s\n", Sep, Sep);
    printBasicBody(fp, "Total", car.GenBdy1, car.GenBdy1Mot.t_0[2], equilibrium);
    printBasicBody(fp, "Sprung", car.ConBdy1, car.Frames.ConBdy1.t_0[2], equilibrium);
    double mu = 0;
    for (int k = 0; k < nWheels(); k++) mu += car.SuspMod[k].Carrier.mass;
    fprintf(fp, "Unsprung mass (total)    kg         %10.3f\n\n", mu);
    double p[12][3] = {}, F[3], R[3];
    bool contact;
    fillContactPoints(p, contact);
    const double WB = contact ? carMC_WheelBase(p, nWheels(), F, R) : 0.0;
    fprintf(fp, "Wheelbase                m          %10.3f\n", WB);
    if (WB == 0.0)
        fprintf(fp, "\nWARNING: Wheelbase zero due to missing road contact\n"
                    "        (too high wheel carrier z-position or too small tire radius)");
}

void mc_PrintAxleParams(FILE *fp, int equilibrium)
{
    fprintf(fp, "\n%s\nBASIC PARAMETERS         UNIT      AVERAGE/TOTAL       LEFT         RIGHT\n", Sep);
    const int n = nWheels();
    for (int pos = 0; n >= 2 && pos + 1 < n; pos += 2) {
        const int l = sorted(pos), r = l + 1, j = l / 2;
        fprintf(fp, "%s\n", Sep);
        fprintf(fp, "%s axle:\n\n", AxleName[j]);
        double pl[3], pr[3];
        const bool cl = contactPoint(l, pl), cr = contactPoint(r, pr);
        fprintf(fp, "Track width              m          %10.3f\n", cl && cr ? dist(pl, pr) : 0.0);
        auto row3 = [&](const char *fmt, double a, double b, double scale) {
            fprintf(fp, fmt, 0.5 * (a + b) * scale, a * scale, b * scale);
        };
        row3("Toe Angle                deg        %10.3f     %10.3f    %10.3f\n", Car.C[l].Toe, Car.C[r].Toe, num::Rad2DegShort);
        row3("Camber Angle             deg        %10.3f     %10.3f    %10.3f\n\n", Car.Wheel[l].Camber, Car.Wheel[r].Camber, num::Rad2DegShort);
        if (j == 0) {
            const tSuspMod &ml = car.SuspMod[l], &mr = car.SuspMod[r];
            row3("Caster Angle             deg        %10.3f     %10.3f    %10.3f\n", ml.CastorAng, mr.CastorAng, num::Rad2DegShort);
            row3("Caster Offset            mm         %10.3f     %10.3f    %10.3f\n", ml.CastorOffset, mr.CastorOffset, 1000);
            row3("Kingpin Angle            deg        %10.3f     %10.3f    %10.3f\n", ml.KingpinAng, mr.KingpinAng, num::Rad2DegShort);
            row3("Kingpin Offset           mm         %10.3f     %10.3f    %10.3f\n\n", ml.KingpinOffset, mr.KingpinOffset, 1000);
        }
        auto fz = [](int k) {
            double f = car.SuspMod[k].TireCont[0].Frc_W[2];
            if (car_HasTwinTire(k)) f += car.SuspMod[k].TireCont[1].Frc_W[2];
            return f;
        };
        auto radius = [](int k) {
            const auto &m = car.SuspMod[k];
            return car_HasTwinTire(k) ? 0.5 * (m.TireCont[0].Radius + m.TireCont[1].Radius)
                                      : m.TireCont[0].Radius;
        };
        auto rate = [](int k) {
            const tTireHead *h = tireHead(k, 0);
            return h != nullptr ? h->RadialStiffness * 0.001 : 0.0;
        };
        fprintf(fp, "Normal force             N          %10.3f     %10.3f    %10.3f\n",
                fz(l) + fz(r), fz(l), fz(r));
        row3(equilibrium ? "Loaded tire radius       m          %10.3f     %10.3f    %10.3f\n"
                         : "Initial tire radius      m          %10.3f     %10.3f    %10.3f\n",
             radius(l), radius(r), 1.0);
        row3("Tire rate                N/mm       %10.3f     %10.3f    %10.3f\n", rate(l), rate(r), 1.0);
    }
    fprintf(fp, "%s", Sep);
}

void carMC_DesignReport(FILE *fp)
{
    const int n = nWheels();
    // The step before took the steering axes' ground points against the contact points of the
    // step before it, none yet after the start: measured again against this step's.
    for (int a = 0; 2 * a + 1 < n; a++) {
        tSuspKnC *axle = const_cast<tSuspKnC *>(Car_Susp_Axle(a));
        if (axle != nullptr) Susp_KnC_CalcSteerAxis(axle, car.Frames.FrX.Tr2Fr0);
    }
    fprintf(fp, "#############################################################################\n"
                "# Vehicle Characteristics in Design Configuration\n"
                "#############################################################################\n");
    char date[64];
    GetLocalDateStr(date, sizeof date, "%Y-%m-%d  %H:%M:%S", nullptr);
    fprintf(fp, "\n%-18s:  %s\n", "Creation Date", date);
    fprintf(fp, "\n");
    fprintf(fp, "Parameter Sets\n\n");
    tInfo *tr = SimCore.TestRunInf;
    fprintf(fp, "%-18s:  %s\n", "Vehicle", vhclName(tr));
    for (int pos = 0; pos + 1 < n; pos += 2) {
        const int l = sorted(pos);
        char key[64];
        snprintf(key, sizeof key, "%s.Kin.0.FName",
                 Vehicle_TireNo_StrGen(VhclClass_Car, l, TireNoStyle_SuspShort));
        const char *v = SimCore.VhclInf != nullptr
                            ? iGetStrOpt(SimCore.VhclInf, key, "(vehicle parameter set)")
                            : "(vehicle parameter set)";
        fprintf(fp, "%-18s:  %s\n", Vehicle_TireNo_StrGen(VhclClass_Car, l, TireNoStyle_SuspLong), v);
    }
    for (int pos = 0; pos < n; pos++) {
        const int k = sorted(pos);
        char key[16];
        snprintf(key, sizeof key, "Tire.%d", k);
        const char *v = tr != nullptr ? iGetStrOpt(tr, key, "") : "";
        if (v == nullptr || v[0] == '\0' || std::strcmp(v, "-- unknown --") == 0)
            v = SimCore.VhclInf != nullptr ? iGetStrOpt(SimCore.VhclInf, key, "-- unknown --")
                                           : "-- unknown --";
        fprintf(fp, "Tire %-13s:  %s\n", Vehicle_TireNo_StrGen(VhclClass_Car, k, TireNoStyle_WheelLong), v);
    }
    mc_PrintBasicParams(fp, 0);
    mc_PrintAxleParams(fp, 0);
    fprintf(fp, "\n\n### Geometry in Design Configuration\n\n");
    fprintf(fp, "%-20s:            %-10s      %-10s      %s\n", "", "x", "y", "z");
    double ref[3];
    Vhcl_GetRefPIS(ref);
    fprintf(fp, "%-20s:       %10.3f m    %10.3f m    %10.3f m  FrD\n", "RefPointDesign", ref[0], ref[1], ref[2]);
    printPos(fp, "VhclPoI", car.PoI.pos);
    printPos(fp, "GenBdy1 CoM", car.GenBdy1.pos);
    printPos(fp, "ConBdy1A CoM", car.CompLoad.A.pos);
    printPos(fp, "ConBdy1B CoM", car.CompLoad.B.pos);
    printPos(fp, "JointFr1Fr1B", car.Flex.JointFr1Fr1B.pos);
    printPos(fp, "Bdy1A CoM", car.BdyA.Bdy.pos);
    printPos(fp, "Bdy1B CoM", car.BdyB.Bdy.pos);
    printPos(fp, "BdyCab CoM", car.EMB[0].Bdy.pos);
    printPos(fp, "BdyPlf CoM", car.EMB[1].Bdy.pos);
    printLoadPos(fp, "TrimLoadA CoM", car.TrimLoadA.Bdy);
    printLoadPos(fp, "TrimLoadB CoM", car.TrimLoadB.Bdy);
    printLoadPos(fp, "TrimLoadCab CoM", car.EMB[0].TrimLoad);
    printLoadPos(fp, "TrimLoadPlf CoM", car.EMB[1].TrimLoad);
    printLoadPos(fp, "LoadA CoM", car.VhclLoadA.Bdy);
    printLoadPos(fp, "LoadB CoM", car.VhclLoadB.Bdy);
    printLoadPos(fp, "LoadCab CoM", car.EMB[0].VhclLoad);
    printLoadPos(fp, "LoadPlf CoM", car.EMB[1].VhclLoad);
    const struct {
        const char *fmt;
        const tBdy *rec;
    } points[] = {{"   LoadA%d CoM", car.VhclLoadRecA},
                  {"   LoadB%d CoM", car.VhclLoadRecB},
                  {"   LoadCab%d CoM", car.EMB[0].VhclLoadRec},
                  {"   LoadPlf%d CoM", car.EMB[1].VhclLoadRec}};
    for (const auto &pt : points)
        for (int d = 0; d < 4; d++) {
            if (pt.rec[d].mass == 0.0) continue;
            char lbl[32];
            snprintf(lbl, sizeof lbl, pt.fmt, d);
            printPos(fp, lbl, pt.rec[d].pos);
        }
    for (int k = 0; k < n; k++) {
        char lbl[32];
        snprintf(lbl, sizeof lbl, " WC %s", wheelUC(k));
        double c[3];
        for (int i = 0; i < 3; i++) c[i] = car.SuspMod[k].CoM_Design_1[i] + car.SuspMod[k].dCoM_1[i];
        printPos(fp, lbl, c);
    }
    fprintf(fp, "\n");
    printPos(fp, "Hitch", car.HitchPnt.pos);
    fprintf(fp, "%-20s        %10.3f m    %10.3f m    %10.3f m  Fr0\n", "", car.HitchMot.t_0[0],
            car.HitchMot.t_0[1], car.HitchMot.t_0[2]);

    double p[12][3] = {};
    bool contact;
    fillContactPoints(p, contact);
    printAxleGeometry(fp, p, contact, "WheelBase (P)", "TrackWidth (P)", false);
    for (int k = 0; k < n; k++) std::memcpy(p[k], car.SuspMod[k].C.t_0, sizeof(double[3]));
    printAxleGeometry(fp, p, true, "WheelBase (WC)", "TrackWidth (WC)", true);

    fprintf(fp, "\n\n\n### Masses (kg) and Inertias (kgm^2), Fr1 (design configuration)\n\n");
    printBody(fp, "GenBdy1", car.GenBdy1);
    printBody(fp, "ConBdy1", car.ConBdy1);
    printBody(fp, " A.ConBdy1", car.CompLoad.A);
    printBody(fp, "  A.Bdy1", car.BdyA.Bdy);
    printBody(fp, "  A.TrimLoad", car.TrimLoadA.Bdy);
    printBody(fp, "  A.Load", car.VhclLoadA.Bdy);
    for (int d = 0; d < 4; d++) {
        char name[24];
        snprintf(name, sizeof name, "   A.Load%d", d);
        printBody(fp, name, car.VhclLoadRecA[d]);
    }
    printBody(fp, " B.ConBdy1", car.CompLoad.B);
    printBody(fp, "  B.Bdy1", car.BdyB.Bdy);
    printBody(fp, "  B.TrimLoad", car.TrimLoadB.Bdy);
    printBody(fp, "  B.Load", car.VhclLoadB.Bdy);
    for (int d = 0; d < 4; d++) {
        char name[24];
        snprintf(name, sizeof name, "   B.Load%d", d);
        printBody(fp, name, car.VhclLoadRecB[d]);
    }
    if (car.EMB[0].Mounted)
        printBodyWithLoads(fp, "   Cab.", car.EMB[0].Bdy, car.EMB[0].TrimLoad, car.EMB[0].VhclLoad,
                           car.EMB[0].VhclLoadRec);
    if (car.EMB[1].Mounted)
        printBodyWithLoads(fp, "   Plf.", car.EMB[1].Bdy, car.EMB[1].TrimLoad, car.EMB[1].VhclLoad,
                           car.EMB[1].VhclLoadRec);
    if (car.EMB[2].Mounted) printBody(fp, "   Eng.Bdy", car.EMB[2].Bdy);
    for (int pos = 0; pos < n; pos++) {
        const int k = sorted(pos);
        char name[24];
        snprintf(name, sizeof name, "C%s+Wheel", wheelUC(k));
        printBody(fp, name, carrierWithWheel(k));
    }
    fprintf(fp, "\n\n");
    for (int i = 0; i < 79; i++) fputc('-', fp);
    fprintf(fp, "\n\n\n");
}

int DoMC_VehicleCharacteristics_AfterPre(tInfo *inf)
{
    if (inf == nullptr || iGetLongOpt(inf, "VehicleChar_AfterPre.DoIt", 0) != 1) return 1;
    if (VH.VhclPart_IsEncrypted(VhclPart_Vehicle)) {
        LogErrF(EC_General, "ModelCheck %s: Not possible because of encrypted %s parameters",
                "VehicleCharacteristics", "vehicle");
        return -1;
    }
    FILE *fp = ModelCheck_GetDesignFile();
    if (fp == nullptr) {
        LogErrF(EC_Init, "ModelCheck not initialized");
        return -1;
    }
    const int n = nWheels();
    fprintf(fp, "\n\n\n#############################################################################\n"
                "# Vehicle Characteristics in Equilibrium Configuration\n"
                "#############################################################################\n");
    mc_PrintBasicParams(fp, 1);
    mc_PrintAxleParams(fp, 1);
    fprintf(fp, "\n");
    static const char *const legend[][2] = {
        {"Fr0", "frame absolut"},
        {"Fr1", "frame 1, vehicle frame"},
        {"FrW", "road tangential frame in tire contact point"},
        {"FrD", "design or input coordinate system"},
        {"Start-Off", "in starting configuration, time=0"},
        {"GenBdy1", "generalized body (total mass)"},
        {"ConBdy1", "connected body (sprung mass)"},
        {"CoM", "center of mass, CoG"},
        {"PoA", "point of attack"},
        {"Mnt", "mount point (of suspension)"}};
    for (const auto &l : legend) fprintf(fp, "%-20s:    %s\n", l[0], l[1]);
    fprintf(fp, "\n\n\n");

    fprintf(fp, "### Geometry (equilibrium or start-off configuration)\n\n");
    fprintf(fp, "%-20s:            %-10s      %-10s      %s\n", "", "x", "y", "z");
    auto threeFrames = [&](const char *label, const double p1[3], const double p0[3]) {
        double pD[3];
        fr1ToFrD(p1, pD);
        fprintf(fp, "%-20s:       %10.3f m    %10.3f m    %10.3f m  FrD\n", label, pD[0], pD[1], pD[2]);
        fprintf(fp, "%-20s:       %10.3f m    %10.3f m    %10.3f m  Fr1\n", "", p1[0], p1[1], p1[2]);
        fprintf(fp, "%-20s:       %10.3f m    %10.3f m    %10.3f m  Fr0\n", "", p0[0], p0[1], p0[2]);
    };
    threeFrames("VhclPoI", car.PoI.pos, car.PoIMot.t_0);
    fprintf(fp, "\n");
    fprintf(fp, "%-20s:       %10.3f m    %10.3f m    %10.3f m  Fr0\n", "Fr1 Origin", car.Fr1.t_0[0],
            car.Fr1.t_0[1], car.Fr1.t_0[2]);
    fprintf(fp, "%-20s:       %10.3f deg  Fr0.X\n", "Fr1 Roll", car.Fr1.r_zyx[0] * num::Rad2DegShort);
    fprintf(fp, "%-20s:       %10.3f deg  Fr0.Y\n", "Fr1 Pitch", car.Fr1.r_zyx[1] * num::Rad2DegShort);
    fprintf(fp, "%-20s:       %10.3f deg  Fr0.Z\n", "Fr1 Yaw", car.Fr1.r_zyx[2] * num::Rad2DegShort);
    fprintf(fp, "\n\n");
    threeFrames("GenBdy1", car.GenBdy1.pos, car.GenBdy1Mot.t_0);
    fprintf(fp, "\n");
    threeFrames("ConBdy1", car.ConBdy1.pos, car.Frames.ConBdy1.t_0);
    fprintf(fp, "\n");

    fprintf(fp, "%-20s:    ", "");
    for (int k = 0; k < n; k++) fprintf(fp, "  %-12s  ", wheelUC(k));
    fprintf(fp, "\n");
    auto block = [&](const char *label, const char *frame, auto get) {
        const char *comp[3] = {"tx", "ty", "tz"};
        for (int i = 0; i < 3; i++) {
            fprintf(fp, "%-15s %3s :  ", i == 0 ? label : "", comp[i]);
            for (int k = 0; k < n; k++) {
                double v[3];
                get(k, v);
                fprintf(fp, "  %12.7f m", v[i]);
            }
            fprintf(fp, "  %s\n", frame);
        }
        fprintf(fp, "\n");
    };
    block("carrier WC", "Fr1", [](int k, double v[3]) { fr0ToFr1(car.SuspMod[k].C.t_0, v); });
    block("carrier WC", "FrD", [](int k, double v[3]) {
        fr0ToFr1(car.SuspMod[k].C.t_0, v);
        Vhcl_Fr12FrD(v);
    });
    block("carrier WC", "Fr0", [](int k, double v[3]) { std::memcpy(v, car.SuspMod[k].C.t_0, sizeof(double[3])); });
    block("carrier Mnt", "Fr1", [](int k, double v[3]) {
        for (int i = 0; i < 3; i++) v[i] = car.SuspMod[k].Kin_tot[SuspKin_tx + i];
    });
    fprintf(fp, "\n");
    auto coordRow = [&](const char *label, const char *unit, auto get) {
        fprintf(fp, "%-20s:    ", label);
        for (int k = 0; k < n; k++) fprintf(fp, "%12.7f %-2s ", get(car.SuspMod[k]), unit);
        fprintf(fp, "\n");
    };
    coordRow("compression q0", "-", [](const tSuspMod &m) { return m.q0; });
    coordRow("coordinate q1", "-", [](const tSuspMod &m) { return m.q1; });
    coordRow("spring coord", "m", [](const tSuspMod &m) { return m.FrcEl.Spring.l; });
    fprintf(fp, "spring free length[m]/\n");
    fprintf(fp, "%-20s:    ", "StartCondParam[-]");
    for (int k = 0; k < n; k++) {
        if (car.SCSpring[k].Param != nullptr)
            fprintf(fp, "%12.7f %-2s ", *car.SCSpring[k].Param, "");
        else
            fprintf(fp, "       %-5s %-2s ", "-", "-");
    }
    fprintf(fp, "\n");
    coordRow("damper coord", "m", [](const tSuspMod &m) { return m.FrcEl.Damp.l; });
    coordRow("buffer coord", "m", [](const tSuspMod &m) { return m.FrcEl.Buffer.l; });
    coordRow("stabi coord", "-", [](const tSuspMod &m) { return m.FrcEl.Stabi.l; });
    fprintf(fp, "\n");
    auto angleRows = [&](const char *label, auto get) {
        fprintf(fp, "%-20s:    ", label);
        for (int k = 0; k < n; k++) fprintf(fp, "%12.7f deg ", get(k) * num::Rad2DegShort);
        fprintf(fp, "\n%-20s:    ", "");
        for (int k = 0; k < n; k++) fprintf(fp, "%12.7f min ", get(k) * 3437.7467706);
        fprintf(fp, "\n\n");
    };
    angleRows("camber", [](int k) { return Car.Wheel[k].Camber; });
    angleRows("toe", [](int k) { return Car.C[k].Toe; });
    angleRows("spin", [](int k) { return Car.C[k].ry; });

    fprintf(fp, "\n");
    fprintf(fp, "%-20s:    ", "");
    for (int k = 0; k < n; k++) {
        fprintf(fp, "  %-12s  ", wheelUC(k));
        if (car_HasTwinTire(k)) fprintf(fp, "  Twin%-8s  ", wheelUC(k));
    }
    fprintf(fp, "\n");
    // Wheel-centre force in Fr1 (from the carrier axes) and the road force in the contact frame.
    auto forceRows = [&](const char *label, const char *frame, bool road) {
        const char *comp[3] = {"Fx", "Fy", "Fz"};
        for (int i = 0; i < 3; i++) {
            if (i == 0)
                fprintf(fp, "%-15s %3s :  ", label, comp[i]);
            else
                fprintf(fp, "%19s :  ", comp[i]);
            for (int k = 0; k < n; k++)
                for (int t = 0; t < (car_HasTwinTire(k) ? 2 : 1); t++) {
                    const tSuspMod &m = car.SuspMod[k];
                    double v;
                    if (road)
                        v = m.TireCont[t].Frc_W[i];
                    else
                        v = m.Tr2Fr1[i][0] * m.TireCont[t].FrcC[0] +
                            m.Tr2Fr1[i][1] * m.TireCont[t].FrcC[1] +
                            m.Tr2Fr1[i][2] * m.TireCont[t].FrcC[2];
                    fprintf(fp, "%12.4f N   ", v);
                }
            fprintf(fp, i == 0 ? "%s\n" : "\n", frame);
        }
        fprintf(fp, "\n\n");
    };
    forceRows("wheel center", "Fr1", false);
    forceRows("wheel road", "FrW", true);
    for (int i = 0; i < 79; i++) fputc('-', fp);
    fprintf(fp, "\n\n\n");
    ModelCheck_IncrProgress(1);
    return 0;
}
