// Quantities of one trailer in the dictionary: the trailer-wide signals, the hitch and the rear
// coupling, the loads and the virtual loads, and per wheel its tire and carrier signals (twin
// tires only where the axle has them); the state and equation print-outs into the log.
// Test-run start thread, the print-outs also the cycle's when asked for.
#include "vehicle/trailer/Trailer_Internal.h"

#include "core/dict/DataDict.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "vehicle/records/TireNo.h"

#include <cstdio>
#include <initializer_list>
#include <utility>

namespace {

// Scalars of one block: name, unit, variable, place.
struct tScalar {
    const char *name;
    const char *unit;
    // Address of the live variable inside the trailer structures, so what is declared is the
    // variable itself and the structure has to stay where it is.
    double *v;
    // Given for each scalar, unlike in tVector, because a list of scalars may mix places while a
    // list of vectors shares one.
    tDDictPlace place;
};

// Declares under whatever prefix df carries at the moment of the call, so the caller sets
// DDefPrefix first. The entries go in in list order.
void scalars(tDDefault *df, std::initializer_list<tScalar> list)
{
    for (const tScalar &q : list) DDefDouble4(df, q.name, q.unit, q.v, q.place);
}

// Vectors of one block, compact (namex) or dotted (name.x).
struct tVector {
    const char *name;
    const char *unit;
    // First of three consecutive doubles x, y, z; a pointer to a single scalar here would make the
    // declaration reach past it.
    double *v;
};

// The place applies to the whole list and defaults to DDictPlace_None. With compact set, "t"
// becomes tx, ty, tz; without it, "t_0" becomes t_0.x, t_0.y, t_0.z. A compact name that ends in a
// dot, such as "Frc2Tr.", therefore also comes out dotted, as Frc2Tr.x, which lets one compact
// list hold both spellings.
void vectors(tDDefault *df, bool compact, std::initializer_list<tVector> list,
             tDDictPlace place = DDictPlace_None)
{
    for (const tVector &q : list)
        compact ? DDefDouble4_3x1c(df, q.name, q.unit, q.v, place)
                : DDefDouble4_3x1(df, q.name, q.unit, q.v, place);
}

// Declares one wheel in two passes, each with its own tDDefault: first the main tire and the
// carrier, then the twin tire if the axle has one. The values come from two owners: pub holds the
// wheel and carrier outputs, tr the suspension and tire contact state.
void declWheel(tTrailer *pub, tTrailerData *tr, const char *p, int k)
{
    const char *w = Trailer_TireNo_Str(k);
    tSuspMod &s = tr->SuspMod[k];
    tTrailerWheelOut &o = pub->Wheel[k];
    tTrailerCarrierOut &c = pub->Carrier[k];
    tDDefault *df = DDefaultCreate("%s", p);
    // Wheels come in pairs per axle, so k / 2 picks the axle: k = 3 looks at AxleKnC[1]. The
    // suspension's own quantities are declared when that axle's kinematics list has entries; an
    // empty list skips them and nothing else.
    if (tr->AxleKnC[k / 2].KinList.Count > 0) SuspMod_DeclQuants(&s, p, w);

    // The wheel's name goes into the prefix here. With p = "T." and w = "1L", for example, the
    // entry "P.t_0" ends up as T.C1L.P.t_0.x and so on.
    DDefPrefix(df, "%sC%s.", p, w);
    // Index 0 is the main tire and index 1 the twin; the second half of this function uses index 1
    // in the same way.
    auto &t = s.TireCont[0];
    vectors(df, false,
            {{"P.t_0", "m", t.P_t_0}, {"P.v01_W", "m/s", t.P_v01_W}, {"Tire.FrcC", "N", t.FrcC},
             {"Tire.TrqC", "Nm", t.TrqC}});
    DDefDouble(df, "Trq_B2C", "Nm", &s.Trq_B2C, DDictPlace_None);
    DDefDouble4(df, "Trq_T2W", "Nm", &t.Trq_T2W, DDictPlace_None);
    // Extra signals that exist in the dictionary only if the group TrSuspMod was selected. The
    // names are still built with the wheel prefix set above, so this block has to stay before the
    // prefix is put back.
    if (SimCore_AddQuantsSelected("TrSuspMod")) {
        vectors(df, false,
                {{"Tire.Frc", "N", t.Frc_W}, {"Tire.Trq", "Nm", t.Trq_W}, {"CP_0", "m", t.CP_0},
                 {"Z_W_0", "m", t.Z_W_0}});
        DDefStates(DDefChar(df, "onRoad", "", &t.onRoad, DDictPlace_None), 3, 0);
    }

    // Back to the plain trailer prefix, because the names below carry the wheel in their middle or
    // at their end, as in "W%s.Radius" or "Fx%s", where a prefix can't put it.
    DDefPrefix(df, "%s", p);
    // One buffer for every name built below, overwritten each time, so this relies on a
    // declaration being done with the name when it returns. snprintf cuts a longer name without
    // notice: the longest pattern, "WheelTurnSpd_Twin%s", has 17 fixed characters, which leaves 30
    // for the wheel's name.
    char name[48];
    // Puts the wheel's name into the pattern and declares one scalar. It captures by reference, so
    // it uses whichever tDDefault df points to when it is called; that is how the twin section can
    // go on using it after df has been replaced. The pattern must contain exactly one %s.
    auto one = [&](const char *pattern, const char *unit, double *v,
                   tDDictPlace place = DDictPlace_None) {
        snprintf(name, sizeof name, pattern, w);
        DDefDouble4(df, name, unit, v, place);
    };
    one("muRoad%s", "", &o.muRoad, DDictPlace_Private);
    one("WheelSpd_%s", "rad/s", &o.WheelSpd);
    one("WheelTurnSpd_%s", "rad/s", &o.WheelTurnSpd);
    one("v%s", "m/s", &o.v);
    one("SlipAngle%s", "rad", &o.SlipAngle);
    one("LongSlip%s", "", &o.LongSlip);
    one("TurnSlip%s", "1/m", &o.TurnSlip);
    one("Fx%s", "N", &o.Fx);
    one("Fy%s", "N", &o.Fy);
    one("Fz%s", "N", &o.Fz);
    one("Trq_Ext2Whl%s", "Nm", &o.Trq_Ext2Whl, DDictPlace_VC);
    one("TrqOvert%s", "Nm", &o.TrqOvert);
    one("TrqRoll%s", "Nm", &o.TrqRoll);
    one("TrqAlign%s", "Nm", &o.TrqAlign);
    one("Camber%s", "rad", &o.Camber);
    // Toe is read from the carrier, not from the wheel outputs like its neighbours.
    one("Toe%s", "rad", &c.Toe);
    one("vx%s", "m/s", &o.vx);
    one("vy%s", "m/s", &o.vy);
    one("vz%s", "m/s", &o.vz);
    one("InclinAngle%s", "rad", &o.InclinAngle);
    one("W%s.Radius", "m", &o.Radius);
    // Vectors can't go through the lambda, which declares scalars, so their names are built by
    // hand. a_0 is declared dotted, while t and r are compact: for a wheel "1L" that gives
    // C1L.C.a_0.x but C1L.tx and C1L.rx.
    snprintf(name, sizeof name, "C%s.C.a_0", w);
    DDefDouble4_3x1(df, name, "m/s^2", c.a_0, DDictPlace_None);
    snprintf(name, sizeof name, "C%s.t", w);
    DDefDouble4_3x1c(df, name, "m", c.t, DDictPlace_None);
    snprintf(name, sizeof name, "C%s.r", w);
    DDefDouble4_3x1c(df, name, "rad", c.r, DDictPlace_None);
    one("W%s.rot", "rad", &o.rot);
    DDefaultDelete(df);

    // The first tDDefault is already deleted at this point, so leaving here for an axle with
    // single tires leaks nothing. For such an axle no twin name exists in the dictionary.
    if (!trailer_HasTwinTires(tr, k)) return;
    tTrailerWheelOut &q = pub->TwinWheel[k];
    auto &tt = s.TireCont[1];
    // A new tDDefault in the same variable, with the plain trailer prefix; the lambda picks it up
    // through its reference.
    df = DDefaultCreate("%s", p);
    one("muRoadTwin%s", "", &q.muRoad, DDictPlace_Private);
    // Pattern table for the twin's vectors. The wheel's name sits in the middle of each, so the
    // loop below formats them one by one instead of calling vectors().
    const struct {
        const char *pattern;
        const char *unit;
        double *v;
    } twinVec[] = {{"C%s.Twin.P.t_0", "m", tt.P_t_0},
                   {"C%s.Twin.P.v01_W", "m/s", tt.P_v01_W},
                   {"C%s.Twin.FrcC", "N", tt.FrcC},
                   {"C%s.Twin.TrqC", "Nm", tt.TrqC}};
    for (const auto &e : twinVec) {
        snprintf(name, sizeof name, e.pattern, w);
        DDefDouble4_3x1(df, name, e.unit, e.v, DDictPlace_None);
    }
    one("C%s.Twin.Trq_T2W", "Nm", &tt.Trq_T2W);
    one("W%s.Twin.Radius", "m", &q.Radius);
    one("WheelSpd_Twin%s", "rad/s", &q.WheelSpd);
    one("WheelTurnSpd_Twin%s", "rad/s", &q.WheelTurnSpd);
    one("vTwin%s", "m/s", &q.v);
    one("SlipAngleTwin%s", "rad", &q.SlipAngle);
    one("LongSlipTwin%s", "", &q.LongSlip);
    one("TurnSlipTwin%s", "1/m", &q.TurnSlip);
    one("FxTwin%s", "N", &q.Fx);
    one("FyTwin%s", "N", &q.Fy);
    one("FzTwin%s", "N", &q.Fz);
    one("TrqOvertTwin%s", "Nm", &q.TrqOvert);
    one("TrqRollTwin%s", "Nm", &q.TrqRoll);
    one("TrqAlignTwin%s", "Nm", &q.TrqAlign);
    one("CamberTwin%s", "rad", &q.Camber);
    // The same variable as the main tire's toe, under a second name: both tires share the carrier.
    one("ToeTwin%s", "rad", &c.Toe);
    one("vxTwin%s", "m/s", &q.vx);
    one("vyTwin%s", "m/s", &q.vy);
    one("vzTwin%s", "m/s", &q.vz);
    one("InclinAngleTwin%s", "rad", &q.InclinAngle);
    DDefaultDelete(df);
}

} // namespace

// Logs the linear system of the equations of motion row by row, each with its matrix row, its
// acceleration and its right-hand side. It solves and changes nothing, so the accelerations shown
// are those stored when it is called.
void Trailer_Print_AnB(const tTrailerData *tr)
{
    // Relies on the order of the model kinds: those after TrailerMdl_Semi3Axle have a turntable
    // and a drawbar. A new kind has to be put on the right side of that one, since Trailer_Print
    // and trailer_DeclQuants make the same comparison.
    const bool drawbar = tr->ModelKind > TrailerMdl_Semi3Axle;
    // Six frame equations, two more for turntable and drawbar, then one per wheel. Six wheels give
    // 14 equations with a drawbar and 12 without.
    const int nq = tr->nWheel + (drawbar ? 8 : 6);
    Log("Trailer: A * qpp = B:\n");
    // One log line per row: the whole system of a three-axle trailer is longer than one line
    // of the log takes.
    char row[64 + Trailer_nEqnMax * 16];
    for (int i = 0; i < nq && i < Trailer_nEqnMax; i++) {
        // The generalised accelerations in the rows' order: frame, drawbar, wheel travels.
        double qpp;
        // This chain must match the order in which the equations are numbered. With a drawbar,
        // rows 6 and 7 are turntable and drawbar and row 8 is wheel 0; without one, row 6 is
        // already wheel 0.
        if (i < 3)
            qpp = tr->Fr1.a_0[i];
        else if (i < 6)
            qpp = tr->Fr1.ra_zyx[i - 3];
        else if (drawbar && i == 6)
            qpp = tr->Pvt.rza;
        else if (drawbar && i == 7)
            qpp = tr->Drw.rya;
        else
            qpp = tr->SuspMod[i - (drawbar ? 8 : 6)].q0pp;
        // snprintf returns the number of characters written, so len is the place where the next
        // piece is appended.
        int len = snprintf(row, sizeof row, "%2d: ", i);
        // Only the lower triangle is read from A; the zeros to the right of the diagonal are
        // filler, not matrix values. Row 2, for instance, shows A for columns 0 to 2. The stride
        // is Trailer_nEqnMax, not nq, so the position of an entry does not depend on the model
        // kind.
        for (int j = 0; j < nq; j++)
            len += snprintf(row + len, sizeof row - len, "  %11g",
                            j <= i ? tr->A[i * Trailer_nEqnMax + j] : 0.0);
        snprintf(row + len, sizeof row - len, "  %11g  =  %11g\n", qpp, tr->B[i]);
        Log("%s", row);
    }
}

namespace {

// One row of the state dump: label, then per wheel below nWheel the value of get(k) times
// scale in the unit's format.
template <class F>
void printWheelRow(const tTrailerData *tr, const char *label, const char *fmt, double scale, F get)
{
    // 32 characters per wheel: a value such as "%12.4f deg  " takes 18 at ordinary magnitudes, and
    // the rest is reserve for large numbers, which %12.4f prints in full width.
    char row[64 + Trailer_nWheelMax * 32];
    int len = snprintf(row, sizeof row, "%s", label);
    for (int k = 0; k < tr->nWheel; k++)
        len += snprintf(row + len, sizeof row - len, fmt, get(k) * scale);
    snprintf(row + len, sizeof row - len, "\n");
    // The row goes in as an argument and not as the format, because the slip rows contain a
    // literal percent sign that would otherwise be read as a conversion.
    Log("%s", row);
}

// The three rows of one vector per wheel: label x, then the y and z rows' labels.
template <class F>
void printWheelVec(const tTrailerData *tr, const char *label, F vec)
{
    const char *const labels[3] = {label, "             Fy: ", "             Fz: "};
    for (int j = 0; j < 3; j++)
        printWheelRow(tr, labels[j], "%12.4f N  ", 1, [&](int k) { return vec(k)[j]; });
}

// fmt has to take one string and then three doubles, in the order position, velocity,
// acceleration. The one scale applies to all three: 1 for lengths, the degree factor for angles.
// The name is padded to nine characters so that the axes line up.
void printMotion(const char *name, const char *axis, const char *fmt, double x, double v,
                 double a, double scale)
{
    char label[32];
    snprintf(label, sizeof label, "%-9s%s:", name, axis);
    Log(fmt, label, x * scale, v * scale, a * scale);
}

} // namespace

// Dumps the stored state and computes nothing but unit conversions. Without a comment the header
// shows simulation time and cycle number instead; the cast makes the cycle number fit %d.
void Trailer_Print(const tTrailerData *tr, const char *comment)
{
    // Factors for display: 0.1 rad is printed as 5.7296 deg and a slip of 0.05 as 5.0000 %. The
    // stored values stay in rad and as plain ratios.
    constexpr double deg = 57.29577951, pct = 100;
    if (comment != nullptr)
        Log("*** Trailer: %s\n", comment);
    else
        Log("*** Trailer: t = %g s, n = %d\n", SimCore.Time, (int)SimCore.CycleNo);
    const tSuspMod *m = tr->SuspMod;
    const tTire *tire = tr->TireSlot, *twin = tr->TireSlotTwin;
    printWheelRow(tr, "Slip            ", "%12.4f %%  ", pct, [&](int k) { return tire[k].IF.Slp; });
    // The twin rows run over all wheels without asking trailer_HasTwinTires, so they also appear
    // for axles with single tires; there the numbers are just what the twin slot holds.
    printWheelRow(tr, "SlipTwin        ", "%12.4f %%  ", pct, [&](int k) { return twin[k].IF.Slp; });
    printWheelRow(tr, "SideSlipAng     ", "%12.4f deg  ", deg,
                  [&](int k) { return tire[k].IF.Alpha; });
    printWheelRow(tr, "SideSlipAngTwin ", "%12.4f deg  ", deg,
                  [&](int k) { return twin[k].IF.Alpha; });
    printWheelVec(tr, "WheelC       Fx: ", [&](int k) { return m[k].TireCont[0].FrcC; });
    printWheelVec(tr, "WheelCTwin   Fx: ", [&](int k) { return m[k].TireCont[1].FrcC; });
    printWheelVec(tr, "WheelRo      Fx: ", [&](int k) { return m[k].TireCont[0].Frc_W; });
    printWheelVec(tr, "TwinWheelRo   Fx: ", [&](int k) { return m[k].TireCont[1].Frc_W; });
    printWheelRow(tr, "AxleFrz  Fz: ", "%12.4f N  ", 1, [&](int k) { return m[k].FrcEl.AxleFrc; });
    printWheelRow(tr, "Spring     : ", "%12.4f N  ", 1,
                  [&](int k) { return m[k].FrcEl.Spring.Frc_tot; });
    printWheelRow(tr, "       l   : ", "%12.4f m  ", 1, [&](int k) { return m[k].FrcEl.Spring.l; });
    printWheelRow(tr, "Damp       : ", "%12.4f N  ", 1,
                  [&](int k) { return m[k].FrcEl.Damp.Frc_tot; });
    printWheelRow(tr, "       v   : ", "%12.4f m/s  ", 1, [&](int k) { return m[k].FrcEl.Damp.v; });
    printWheelRow(tr, "Stabi      : ", "%12.4f N  ", 1,
                  [&](int k) { return m[k].FrcEl.Stabi.Frc_tot; });
    printWheelRow(tr, "       tz  : ", "%12.4f m  ", 1, [&](int k) { return m[k].FrcEl.Stabi.l; });

    // The two formats are shared by the frame, turntable and drawbar rows. Each must go with its
    // scale: lin with 1, rot with deg.
    const char *lin = "%s %12.4f m   %12.4f m/s    %12.4f m/s^2\n";
    const char *rot = "%s %12.4f deg  %12.4f deg/s  %12.4f deg/s^2\n";
    const tFrameMotion &f = tr->Fr1;
    const char *const ax[3] = {"tx", "ty", "tz"}, *const ar[3] = {"rx", "ry", "rz"};
    for (int j = 0; j < 3; j++) printMotion("Fr1", ax[j], lin, f.t_0[j], f.v_0[j], f.a_0[j], 1);
    for (int j = 0; j < 3; j++)
        printMotion("Fr1", ar[j], rot, f.r_zyx[j], f.rv_zyx[j], f.ra_zyx[j], deg);
    // Turntable and drawbar rows appear only for the model kinds that have these two degrees of
    // freedom, matching rows 6 and 7 of the equation print-out.
    if (tr->ModelKind > TrailerMdl_Semi3Axle) {
        printMotion("Pvt", "rz", rot, tr->Pvt.rz, tr->Pvt.rzv, tr->Pvt.rza, deg);
        printMotion("Dwr", "ry", rot, tr->Drw.ry, tr->Drw.ryv, tr->Drw.rya, deg);
    }
    const tTrailerPnt &c = tr->ConBdy1Pnt;
    Log("ConBdy1 x_0: %12.4f m   %12.4f m/s    %12.4f m/s^2\n", c.t_0[0], c.v_0[0], c.a_0[0]);
    for (int j = 1; j < 3; j++)
        Log("             %12.4f m   %12.4f m/s    %12.4f m/s^2\n", c.t_0[j], c.v_0[j], c.a_0[j]);
    // Per wheel first the generalised coordinate q0 with its two derivatives, which is the unknown
    // of that wheel's equation, then the carrier's position and angles. Beside the angles stands
    // omega_0, whereas the frame rows above show rv_zyx.
    for (int k = 0; k < tr->nWheel; k++) {
        const tSuspMod &s = m[k];
        Log("C%s      q0: %12.4f     %12.4f 1/s    %12.4f 1/s^2\n", Trailer_TireNo_Str(k), s.q0,
            s.q0p, s.q0pp);
        for (int j = 0; j < 3; j++)
            Log("         %s: %12.4f m   %12.4f m/s\n", ax[j], s.C.t_0[j], s.C.v_0[j]);
        for (int j = 0; j < 3; j++)
            Log("         %s: %12.4f deg %12.4f deg/s\n", ar[j], s.C.r_zyx[j] * deg,
                s.C.omega_0[j] * deg);
    }
    for (int k = 0; k < tr->nWheel; k++) {
        const tTrailerWheelAux &w = tr->WheelAuxRec[k];
        Log("W%s      ry: %12.4f deg %12.4f deg/s  %12.4f deg/s^2\n", Trailer_TireNo_Str(k),
            w.rot * deg, w.rotv * deg, w.rota * deg);
    }
    Log("\n");
    // The coupling point is shown twice, from the vehicle side and from the trailer side, so that
    // the two can be compared. The dt_0 and dv_0 rows are stored values, not differences formed
    // here.
    const auto &h = tr->Hitch;
    const double *vt = tr->Vhcl.Hitch.t_0, *vv = tr->Vhcl.Hitch.v_0;
    Log("Hitch pos_0:  %12.4f m   %12.4f m    %12.4f m    Vhcl side\n", vt[0], vt[1], vt[2]);
    Log("      pos_0:  %12.4f m   %12.4f m    %12.4f m\n", h.t_0[0], h.t_0[1], h.t_0[2]);
    Log("       dt_0:  %12.4f m   %12.4f m    %12.4f m\n", h.dt_0[0], h.dt_0[1], h.dt_0[2]);
    Log("      vel_0:  %12.4f m/s %12.4f m/s  %12.4f m/s  Vhcl side\n", vv[0], vv[1], vv[2]);
    Log("      vel_0:  %12.4f m/s %12.4f m/s  %12.4f m/s\n", h.v_0[0], h.v_0[1], h.v_0[2]);
    Log("       dv_0:  %12.4f m/s %12.4f m/s  %12.4f m/s\n", h.dv_0[0], h.dv_0[1], h.dv_0[2]);
    Log("      Frc_0:  %12.4f N   %12.4f N    %12.4f N\n", h.Frc2Tr_0[0], h.Frc2Tr_0[1],
        h.Frc2Tr_0[2]);
    Log("      Trq_0:  %12.4f Nm  %12.4f Nm   %12.4f Nm\n", h.Trq2Tr_0[0], h.Trq2Tr_0[1],
        h.Trq2Tr_0[2]);
    Log("\n");
}

// Maps the wheel to its axle, two wheels each: k = 3 belongs to axle 1 and k = 5 to axle 2. Any k
// from 4 upwards counts as axle 2, so the flag array is never read beyond its third entry.
int trailer_HasTwinTires(const tTrailerData *tr, int k)
{
    const int axle = k < 2 ? 0 : k < 4 ? 1 : 2;
    return tr->TwinTiresOn[axle] != 0;
}

// Builds the trailer's part of the dictionary under the prefix p. A single tDDefault is carried
// through the function and its prefix is switched from block to block, so moving a block means
// moving its DDefPrefix line too. Some groups are declared only if selected, others only if the
// trailer has the feature.
void trailer_DeclQuants(tTrailer *pub, tTrailerData *tr, const char *p)
{
    // Comes before the first declaration, since everything below hands out addresses inside tr. It
    // is skipped when the flag is already set.
    if (!tr->ArraysInitialised) Trailer_ArraysInit(tr);
    tDDefault *df = DDefaultCreate("%s", p);
    DDefStates(DDefInt(df, "SimPhase", "", &pub->SimPhase, DDictPlace_None), TrailerSP_nPhase, 0);

    if (SimCore_AddQuantsSelected("TrFr1")) {
        DDefPrefix(df, "%sFr1.", p);
        tFrameMotion &f = tr->Fr1;
        // The first entry names tVector so that the loop can deduce the list's element type; the
        // plain braces after it convert to it. The loop stands in for vectors() because this block
        // uses DDefDouble_3x1 and not the DDefDouble4 forms.
        for (const tVector &q : {tVector{"t_0", "m", f.t_0}, {"v_0", "m/s", f.v_0},
                                 {"a_0", "m/s^2", f.a_0}, {"r_zyx", "rad", f.r_zyx},
                                 {"rv_zyx", "rad/s", f.rv_zyx}, {"ra_zyx", "rad/s^2", f.ra_zyx},
                                 {"omega_0", "rad/s", f.omega_0}, {"alpha_0", "rad/s^2", f.alpha_0},
                                 {"v_1", "m/s", f.v_1}, {"a_1", "m/s^2", f.a_1},
                                 {"omega_1", "rad/s", f.omega_1}, {"alpha_1", "rad/s^2", f.alpha_1}})
            DDefDouble_3x1(df, q.name, q.unit, q.v, DDictPlace_None);
    }
    // The same six vectors for two body points, told apart by the prefix alone.
    if (SimCore_AddQuantsSelected("Bdy1"))
        for (const auto &[name, m] : {std::pair{"ConBdy1", &tr->ConBdy1Pnt},
                                      std::pair{"GenBdy1", &tr->GenBdy1Pnt}}) {
            DDefPrefix(df, "%s%s.", p, name);
            vectors(df, false,
                    {{"t_0", "m", m->t_0}, {"t_1", "m", m->t_1}, {"v_0", "m/s", m->v_0},
                     {"v_1", "m/s", m->v_1}, {"a_0", "m/s^2", m->a_0}, {"a_1", "m/s^2", m->a_1}});
        }
    DDefPrefix(df, "%sAero.", p);
    vectors(df, false,
            {{"Frc_1", "N", tr->Aero.Frc_1}, {"Trq_1", "Nm", tr->Aero.Trq_1},
             {"vres_1", "m/s", tr->Aero.vres_1}});
    scalars(df, {{"tau_1", "rad", &tr->Aero.tau_1, DDictPlace_None},
                 {"tau2_1", "rad", &tr->Aero.tau2_1, DDictPlace_None}});
    if (SimCore_AddQuantsSelected("TrVhcl")) {
        DDefPrefix(df, "%sVhcl.Hitch.", p);
        DDefDouble_3x1(df, "t_0", "m", tr->Vhcl.Hitch.t_0, DDictPlace_None);
        DDefDouble_3x1(df, "v_0", "m/s", tr->Vhcl.Hitch.v_0, DDictPlace_None);
        DDefPrefix(df, "%sVhcl.Fr1", p);
        vectors(df, false, {{"r_zyx", "rad", tr->Vhcl.Fr1.r_zyx}, {"rv_zyx", "rad/s", tr->Vhcl.Fr1.rv_zyx}});
    }
    if (SimCore_AddQuantsSelected("TrHitch")) {
        DDefPrefix(df, "%sHitch.", p);
        vectors(df, false,
                {{"dv_0.", "m/s", tr->Hitch.dv_0}, {"drv_0.", "rad/s", tr->Hitch.drv_0},
                 {"Frc2Tr_1", "N", tr->Hitch.Frc2Tr_1}, {"Trq2Tr_1", "Nm", tr->Hitch.Trq2Tr_1}});
    }
    // The flag has to be settled before this function runs: if it is zero here, the virtual hitch
    // gets no entries at all. The flag lives in tr, but the declared variables live in pub.
    if (tr->HitchVirt.Available) {
        DDefPrefix(df, "%sHitch.Virtual.", p);
        DDefInt(df, "Active", "", &pub->Hitch.Virtual.Active, DDictPlace_VC);
        vectors(df, true,
                {{"t", "m", pub->Hitch.Virtual.t}, {"v", "m/s", pub->Hitch.Virtual.v},
                 {"r", "rad", pub->Hitch.Virtual.r}},
                DDictPlace_VC);
        DDefDouble(df, "Amplify", "", &pub->Hitch.Virtual.Amplify, DDictPlace_VC);
    }
    DDefPrefix(df, "%sVirtual.", p);
    vectors(df, false,
            {{"Frc_1", "N", pub->Virtual.Frc_1}, {"Frc_0", "N", pub->Virtual.Frc_0},
             {"Trq_1", "Nm", pub->Virtual.Trq_1}, {"Trq_0", "Nm", pub->Virtual.Trq_0}},
            DDictPlace_VC);
    DDefPrefix(df, "%s", p);
    char name[32];
    // Loads are numbered from 0, so the first names are Load.0.mass, Load.0.tx and so on. Every
    // slot up to Trailer_nLoad is declared, whether it carries a mass or not.
    for (int n = 0; n < Trailer_nLoad; n++) {
        tTrailerLoad &l = pub->Load[n];
        const struct {
            const char *what;
            const char *unit;
            double *v;
        } load[] = {{"mass", "kg", &l.mass}, {"tx", "m", &l.tx}, {"ty", "m", &l.ty}, {"tz", "m", &l.tz}};
        for (const auto &e : load) {
            snprintf(name, sizeof name, "Load.%d.%s", n, e.what);
            DDefDouble4(df, name, e.unit, e.v, DDictPlace_VC);
        }
    }
    DDefPrefix(df, "%sHitch.", p);
    // Compact form for the whole list, so "t" gives tx while "dt_0." gives dt_0.x. Most values
    // come from pub, the two differences dt_0 and dr_0 from tr.
    vectors(df, true, {{"t", "m", pub->Hitch.t}, {"v", "m/s", pub->Hitch.v}, {"dt_0.", "m", tr->Hitch.dt_0},
                       {"dr_0.", "rad", tr->Hitch.dr_0}, {"Frc2Tr.", "N", pub->Hitch.Frc2Tr},
                       {"Trq2Tr.", "Nm", pub->Hitch.Trq2Tr}});
    static const char *const ax[3] = {"x", "y", "z"};
    // The frame suffix follows the axis here, as in Frc2Tr.x_1, which neither vector form can
    // produce, so each component is declared as a scalar. The first two entries come from tr; the
    // external force and torque come from pub and have a place of their own.
    for (int j = 0; j < 3; j++) {
        const struct {
            const char *pattern;
            const char *unit;
            double *v;
            tDDictPlace place;
        } comp[] = {{"Frc2Tr.%s_1", "N", &tr->Hitch.Frc2Tr_1[j], DDictPlace_None},
                    {"Trq2Tr.%s_1", "Nm", &tr->Hitch.Trq2Tr_1[j], DDictPlace_None},
                    {"Frc2TrExt.%s_1", "N", &pub->Hitch.Frc2TrExt[j], DDictPlace_IO_Out},
                    {"Trq2TrExt.%s_1", "Nm", &pub->Hitch.Trq2TrExt[j], DDictPlace_IO_Out}};
        for (const auto &e : comp) {
            snprintf(name, sizeof name, e.pattern, ax[j]);
            DDefDouble4(df, name, e.unit, e.v, e.place);
        }
    }
    DDefPrefix(df, "%sHitch2.", p);
    vectors(df, true, {{"t", "m", pub->Hitch2.t}, {"v", "m/s", pub->Hitch2.v},
                       {"Frc2Tr.", "N", pub->Hitch2.Frc2Tr}, {"Trq2Tr.", "Nm", pub->Hitch2.Trq2Tr}});
    DDefPrefix(df, "%s", p);
    const tDDictPlace none = DDictPlace_None;
    scalars(df, {{"Roll", "rad", &pub->Roll, none},           {"Pitch", "rad", &pub->Pitch, none},
                 {"Yaw", "rad", &pub->Yaw, none},             {"RollVel", "rad/s", &pub->RollVel, none},
                 {"PitchVel", "rad/s", &pub->PitchVel, none}, {"YawVel", "rad/s", &pub->YawVel, none},
                 {"RollAcc", "rad/s^2", &pub->RollAcc, none}, {"PitchAcc", "rad/s^2", &pub->PitchAcc, none},
                 {"YawAcc", "rad/s^2", &pub->YawAcc, none},   {"SSAngle", "rad", &pub->SSAngle, none},
                 {"SideSlipAngle", "rad", &pub->SideSlipAngle, none},
                 {"SideSlipAngle2", "rad", &pub->SideSlipAngle2, none},
                 {"SideSlipAngleVel", "rad/s", &pub->SideSlipAngleVel, none}});
    // Without a further prefix, v and a are v_1 and a_1, while t is the position of Con. The names
    // Con.vx and Con.ax below refer to different variables, Con.v and Con.a.
    vectors(df, true, {{"t", "m", pub->Con.t}, {"v", "m/s", pub->v_1}, {"a", "m/s^2", pub->a_1}});
    scalars(df, {{"v", "m/s", &pub->v, none},
                 {"atHori", "m/s^2", &pub->atHori, none},
                 {"alHori", "m/s^2", &pub->alHori, none}});
    DDefPrefix(df, "%sFr1.", p);
    vectors(df, true, {{"t", "m", pub->Fr1.t}, {"v", "m/s", pub->Fr1.v}, {"a", "m/s^2", pub->Fr1.a},
                       {"r", "rad", pub->Fr1.r_zyx}, {"rv", "rad/s", pub->Fr1.rv_zyx}});
    DDefPrefix(df, "%sCon.", p);
    vectors(df, true, {{"t", "m", pub->Con.t}, {"v", "m/s", pub->Con.v}});
    // A second name for existing variables: Con.vx_1 is the same double as the trailer-wide vx.
    // The same holds for ax_1 and for v further down.
    scalars(df, {{"vx_1", "m/s", &pub->v_1[0], none},
                 {"vy_1", "m/s", &pub->v_1[1], none},
                 {"vz_1", "m/s", &pub->v_1[2], none}});
    vectors(df, true, {{"a", "m/s^2", pub->Con.a}});
    scalars(df, {{"ax_1", "m/s^2", &pub->a_1[0], none},
                 {"ay_1", "m/s^2", &pub->a_1[1], none},
                 {"az_1", "m/s^2", &pub->a_1[2], none},
                 {"v", "m/s", &pub->v, none},
                 {"vHori", "m/s", &pub->vHori, none}});
    if (tr->ModelKind > TrailerMdl_Semi3Axle) {
        // The turntable's and the drawbar's angles and their joints' inner torques.
        DDefPrefix(df, "%sPvt.", p);
        scalars(df, {{"rz", "rad", &tr->Pvt.rz, none},
                     {"rzv", "rad/s", &tr->Pvt.rzv, none},
                     {"rza", "rad/s^2", &tr->Pvt.rza, none},
                     {"Trq", "Nm", &tr->Pvt.Trq, none}});
        DDefPrefix(df, "%sDrw.", p);
        scalars(df, {{"ry", "rad", &tr->Drw.ry, none},
                     {"ryv", "rad/s", &tr->Drw.ryv, none},
                     {"rya", "rad/s^2", &tr->Drw.rya, none},
                     {"Trq", "Nm", &tr->Drw.Trq, none}});
    }
    // Finished before the wheels start, because declWheel creates and deletes its own tDDefault
    // from p.
    DDefaultDelete(df);

    // The second bound keeps k inside the per-wheel arrays even if nWheel were larger than
    // Trailer_nWheelMax.
    for (int k = 0; k < tr->nWheel && k < Trailer_nWheelMax; k++) declWheel(pub, tr, p, k);
}
