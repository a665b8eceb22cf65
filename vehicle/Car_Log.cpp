// Car model log: the state dump (Car_Print) and the model description (Car_Comments) that the
// car writes into the log for people to read; nothing reads them back. Both only read the car
// state. Test-run start thread, or the cycle thread at a high log verbosity (never on the
// cycle's success path otherwise); the rows are built in stack buffers.
#include "vehicle/Car.h"

#include "core/dict/DataDict.h"
#include "core/num/Bdy.h"
#include "core/num/Vec3.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "vehicle/records/DriverRecords.h"
#include "infofile/Info.h"
#include "vehicle/body/Car_Out.h"
#include "vehicle/body/VhclRefPnt.h"
#include "vehicle/brake/Brake.h"
#include "vehicle/Car_Tire.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/steer/Steering.h"
#include "vehicle/susp/Car_Susp.h"
#include "vehicle/tire/Tire.h"
#include "vehicle/records/TireNo.h"
#include "vehicle/Vehicle.h"

#include <cstdarg>
#include <cstdio>

namespace {

// Rad/s to revolutions per minute, 60 / (2 * pi): an engine speed of 100 rad/s is logged as about
// 954.93 rpm.
constexpr double Rads2Rpm = 9.549296586;
// Used for one thing here, turning the axle forces of Car_Comments back into axle masses; the
// forces themselves come from the weight stored in the body.
constexpr double Gravity = 9.806;

// Indexed like car.EMB, so the order of the names has to match both that array and the enum below.
const char *const EMBName[CarModel_nEMB] = {"Cab", "Plf", "Eng"};
enum { Cab = 0, Plf = 1, Eng = 2 };

// Wheel count that bounds the loops over the slot arrays, limited to 0 .. CarModel_nSuspMod so
// that an unset or odd configuration cannot index past them. With a count of 0 the per-wheel rows
// consist of their label alone.
int nWheelsOf(void)
{
    const int n = Vehicle.Cfg.nWheels;
    return n < 0 ? 0 : n > CarModel_nSuspMod ? CarModel_nSuspMod : n;
}

// The slot's twin tire when one is built on it (its axle group switched on), else NULL. A
// slot that could carry a twin but carries none prints no twin item.
const tTire *twinOf(int slot)
{
    // Slot to axle group: slots 2 and 3 use switch 0, 4 and 5 switch 1, 8 and 9 switch 2, 10 and
    // 11 switch 3. The value goes straight into TwinTiresOn as an index, so the test on the next
    // line has to turn away the slots marked -1; this relies on Car_GetTwinTireIndex being
    // negative for them.
    static const int group[CarModel_nSuspMod] = {-1, -1, 0, 0, 1, 1, -1, -1, 2, 2, 3, 3};
    if (Car_GetTwinTireIndex(slot) < 0 || slot >= CarModel_nSuspMod) return nullptr;
    // The twin is the second entry of the slot's tire table; the pointer refers to the live
    // record, not to a copy.
    return car.TwinTiresOn[group[slot]] != 0 ? &Car_TireTab[slot][1] : nullptr;
}

// One log row: the label, then one formatted item per wheel, then the line end.
class Row {
  public:
    // The label is passed as an argument and not as the format, so a percent sign in it is printed
    // as it stands.
    explicit Row(const char *label) { add("%s", label); }
    // The attribute counts the hidden object pointer as argument 1, so the format is argument 2
    // and the values start at 3.
    void add(const char *fmt, ...) __attribute__((format(printf, 2, 3)))
    {
        // A full buffer drops further items silently; the row is still printed with what fitted.
        if (Len >= (int)sizeof Buf - 1) return;
        va_list ap;
        va_start(ap, fmt);
        // vsnprintf returns the length the item would have needed, which can exceed the room left,
        // and a negative value on a format error.
        const int n = vsnprintf(Buf + Len, sizeof Buf - Len, fmt, ap);
        va_end(ap);
        // Len has to stay on the terminating zero, where the next item is appended. With Len =
        // 1015 and an item of 20 characters the sum 1035 is past the buffer, so Len becomes 1023
        // and later calls return at once. After a format error Len is left as it was.
        if (n > 0) Len = Len + n < (int)sizeof Buf ? Len + n : (int)sizeof Buf - 1;
    }
    void put(void)
    {
        Log("%s\n", Buf);
    }

  private:
    // Starts as an empty string, so put() prints a valid line even if nothing was added.
    char Buf[1024] = "";
    int Len = 0;
};

// A per-wheel row of the value value(i) for every wheel.
template <class F> void wheelRow(const char *label, const char *item, F value)
{
    // The item format arrives at run time, so the compiler cannot check it against the value at
    // this call: callers must pass a format with a single floating-point conversion and a value
    // function that returns a double.
    Row r(label);
    for (int i = 0; i < nWheelsOf(); i++) r.add(item, value(i));
    r.put();
}

// A per-wheel row over the twin tires: an item only where a twin tire is built.
template <class F> void twinRow(const char *label, const char *item, F value)
{
    Row r(label);
    // A wheel without a twin leaves no gap, so columns do not line up with the rows of the main
    // tires. With four wheels and twins on slots 2 and 3, their values stand in the first two
    // columns. With no twin at all the label is printed alone.
    for (int i = 0; i < nWheelsOf(); i++)
        if (const tTire *t = twinOf(i)) r.add(item, value(i, *t));
    r.put();
}

// Three rows of a vector per wheel, labels given, component k of vec(i).
template <class F> void vecRows(const char *const labels[3], const char *item, F vec)
{
    // The vector function is called anew for each component and wheel and yields a pointer, so it
    // must point into storage that outlives the call, as the car state does, and not at a local
    // array.
    for (int k = 0; k < 3; k++) wheelRow(labels[k], item, [&](int i) { return vec(i)[k]; });
}

// The suspension's view of every wheel, taken once per dump.
struct tWheelLog {
    tCarSuspLog s[CarModel_nSuspMod];
    tWheelLog()
    {
        // Fills all slots, not just those of the wheels present, so any index that nWheelsOf()
        // allows finds an initialised record.
        for (int i = 0; i < CarModel_nSuspMod; i++) Car_Susp_GetLog(i, &s[i]);
    }
};

// The rows of one force element: total, (internal, external,) length or rate, derivatives.
void frcElRows(const tWheelLog &w, int e, const char *const head[3], const char *lenLabel,
               const char *lenItem, bool rate)
{
    // The element index selects the part: Car_Print uses 0 for the spring, 1 for the damper, 2 for
    // the buffer and 3 for the stabilizer.
    wheelRow(head[0], "%12.4f N  ", [&](int i) { return w.s[i].El[e].Frc_tot; });
    // Buffer and stabilizer pass a null second label, which leaves out the split into internal and
    // external force. When the second label is given, the third must be given too.
    if (head[1] != nullptr) {
        wheelRow(head[1], "%12.4f N  ", [&](int i) { return w.s[i].El[e].Frc; });
        // The external share is not stored but formed as total minus internal: 5000 N in total
        // with 4200 N internal gives a row value of 800 N.
        wheelRow(head[2], "%12.4f N  ",
                 [&](int i) { return w.s[i].El[e].Frc_tot - w.s[i].El[e].Frc; });
    }
    // The flag picks the rate instead of the length; it has to agree with the unit in lenItem,
    // which is m/s for the damper and m for the others.
    wheelRow(lenLabel, lenItem, [&](int i) { return rate ? w.s[i].El[e].v : w.s[i].El[e].l; });
    static const char *const dq[3] = {"           dq0: ", "           dq1: ", "           dq2: "};
    for (int k = 0; k < 3; k++)
        wheelRow(dq[k], "%12.4f  ", [&](int i) { return w.s[i].El[e].dl_dq[k]; });
}

// "tx" .. "tz" of a point: position, velocity, acceleration per axis.
void motionRows(const char *const labels[3], const double t[3], const double v[3],
                const double a[3])
{
    for (int k = 0; k < 3; k++)
        Log("%s%12.4f m   %12.4f m/s    %12.4f m/s^2\n", labels[k], t[k], v[k], a[k]);
}

// The value of a dictionary quantity, 0 while nobody declares it.
double quant(const char *name)
{
    // An undeclared quantity and one whose value is 0 look the same in the log. The lookup goes by
    // name, so the dump needs no link to the power train's own records and works with any power
    // train that declares these names.
    const tDDictEntry *e = DDictGetEntry(name);
    return e != nullptr && e->Var != nullptr && e->GetFunc != nullptr ? e->GetFunc(e->Var) : 0.0;
}

const char *trKey(const char *key)
{
    // The placeholder covers both a missing test-run infofile and a key that is not in it; the
    // last check keeps a null pointer from reaching a %s conversion.
    tInfo *tr = SimCore.TestRunInf;
    const char *v = tr != nullptr ? iGetStrOpt(tr, key, "- unknown -") : "- unknown -";
    return v != nullptr ? v : "- unknown -";
}

// The format is handed on unchecked, so it must hold exactly three floating-point conversions.
void pos3(const char *fmt, const double p[3])
{
    Log(fmt, p[0], p[1], p[2]);
}

} // namespace

// Without a message the dump is headed by the simulation time and cycle number, which tells dumps
// from different cycles apart.
void Car_Print(const char *msg)
{
    if (msg != nullptr)
        Log("*** %s\n", msg);
    else
        Log("*** t = %g s, n = %d\n", SimCore.Time, (int)SimCore.CycleNo);

    // Taken before the first row, so the suspension rows at the top and the coordinate blocks
    // further down show the same set of values.
    const tWheelLog w;

    // ---- tires ----
    wheelRow("Slip            ", "%12.4f %%  ", [](int i) { return Car_TireTab[i][0].IF.Slp * 100; });
    // Slip is stored as a ratio and shown in percent: 0.05 is printed as 5.
    twinRow("SlipTwin        ", "%12.4f %%  ", [](int, const tTire &t) { return t.IF.Slp * 100; });
    wheelRow("SideSlipAng     ", "%12.4f deg  ",
             [](int i) { return Car_TireTab[i][0].IF.Alpha * num::Rad2DegShort; });
    twinRow("SideSlipAngTwin ", "%12.4f deg  ",
            [](int, const tTire &t) { return t.IF.Alpha * num::Rad2DegShort; });
    static const char *const tfrc[3] = {"TFrc     FrW.x: ", "         FrW.y: ", "         FrW.z: "};
    vecRows(tfrc, "%12.4f N  ", [](int i) { return car.SuspMod[i].TireCont[0].Frc_W; });
    static const char *const twfrc[3] = {"TwinTFrc FrW.x: ", "         FrW.y: ",
                                         "         FrW.z: "};
    // The tire handed to the function is not used; twinRow just decides through it whether the
    // slot has a twin. The force itself is taken from the second contact of the slot's suspension
    // module.
    for (int k = 0; k < 3; k++)
        twinRow(twfrc[k], "%12.4f N  ",
                [k](int i, const tTire &) { return car.SuspMod[i].TireCont[1].Frc_W[k]; });

    // ---- carrier and suspension ----
    static const char *const f2[3] = {"Frc2C    Fr2.x: ", "         Fr2.y: ", "         Fr2.z: "};
    vecRows(f2, "%12.4f N  ", [](int i) { return car.SuspMod[i].Frc2C_2; });
    static const char *const f1[3] = {"Frc2C    Fr1.x: ", "         Fr1.y: ", "         Fr1.z: "};
    // Car and car are two different objects: this row reads the first, while the Fr2 rows above
    // read the second.
    vecRows(f1, "%12.4f N  ", [](int i) { return Car.C[i].Frc2C_1; });
    // Generalised inertias and forces of the three coordinates, as the suspension gives them.
    wheelRow("GenInert0       ", "%12.4f kg  ", [](int i) { return car.SuspMod[i].GenInert0; });
    wheelRow("GenInert1       ", "%12.4f kg  ", [](int i) { return car.SuspMod[i].GenInert1; });
    wheelRow("GenInert2       ", "%12.4f kg  ", [](int i) { return car.SuspMod[i].GenInert2; });
    wheelRow("GenFrc0         ", "%12.4f N  ", [](int i) { return car.SuspMod[i].GenFrc0; });
    wheelRow("GenFrc1         ", "%12.4f N  ", [](int i) { return car.SuspMod[i].GenFrc1; });
    wheelRow("GenFrc2         ", "%12.4f N  ", [](int i) { return car.SuspMod[i].GenFrc2; });
    // Vertical force through the suspension into the body: the carrier force's z in Fr1.
    wheelRow("AxleFrc     Fz: ", "%12.4f N  ", [](int i) { return Car.C[i].Frc2C_1[2]; });
    static const char *const dtz[3] = {"dKin_tz/dq0     ", "dKin_tz/dq1     ",
                                       "dKin_tz/dq2     "};
    // These derivatives come from the snapshot w, unlike the generalised inertias and forces
    // above, which are read from the car state directly.
    for (int k = 0; k < 3; k++) wheelRow(dtz[k], "%12.4f  ", [&](int i) { return w.s[i].dtz_dq[k]; });

    static const char *const spring[3] = {"Spring     tot: ", "           int: ", "           ext: "};
    frcElRows(w, 0, spring, "             l: ", "%12.4f m  ", false);
    static const char *const damp[3] = {"Damp       tot: ", "           int: ", "           ext: "};
    frcElRows(w, 1, damp, "             v: ", "%12.4f m/s  ", true);
    static const char *const buf[3] = {"Buf           : ", nullptr, nullptr};
    frcElRows(w, 2, buf, "             l: ", "%12.4f m  ", false);
    static const char *const stabi[3] = {"Stabi         : ", nullptr, nullptr};
    frcElRows(w, 3, stabi, "             l: ", "%12.4f m  ", false);
    wheelRow("Trq_B2C       : ", "%12.4f Nm  ", [](int i) { return car.SuspMod[i].Trq_B2C; });

    // ---- aerodynamics, drive and brakes ----
    static const char *const aero[3] = {"Aero    x_1", "        y_1", "        z_1"};
    for (int k = 0; k < 3; k++)
        Log("%s: %12.4f N   %12.4f Nm\n", aero[k], car.Aero.Frc_1[k], car.Aero.Trq_1[k]);
    wheelRow("PT DL2W       : ", "%12.4f Nm  ", [](int i) { return car.SuspMod[i].Trq_Drive; });
    wheelRow("Brake  Trq_tot: ", "%12.4f Nm  ", [](int i) { return Brake.Trq_tot[i]; });
    wheelRow("        Trq_WB: ", "%12.4f Nm  ", [](int i) { return Brake.Trq_WB[i]; });
    wheelRow("        Trq_PB: ", "%12.4f Nm  ", [](int i) { return Brake.Trq_PB[i]; });
    wheelRow("       Trq_ext: ", "%12.4f Nm  ", [](int i) { return Brake.Trq_ext[i]; });
    // Model 1 has the body in two parts, A and B. The flag adds the torque line here and the Fr1B
    // angles further down; for other models both are left out.
    const bool flex = VehicleModelId == 1;
    if (flex)
        Log("A/B Trq_B2A: %12.4f Nm  %12.4f Nm FrB\n", car.Flex.Trq_B2A[0], car.Flex.Trq_B2A[1]);

    // ---- frames ----
    static const char *const fr1t[3] = {"Fr1      tx: ", "         ty: ", "         tz: "};
    motionRows(fr1t, car.Fr1.t_0, car.Fr1.v_0, car.Fr1.a_0);
    static const char *const fr1r[3] = {"         rx: ", "         ry: ", "         rz: "};
    for (int k = 0; k < 3; k++)
        Log("%s%12.4f deg %12.4f deg/s  %12.4f deg/s^2\n", fr1r[k],
            car.Fr1.r_zyx[k] * num::Rad2DegShort, car.Fr1.rv_zyx[k] * num::Rad2DegShort,
            car.Fr1.ra_zyx[k] * num::Rad2DegShort);
    if (flex) {
        static const char *const fr1b[2] = {"Fr1B     rx: ", "         ry: "};
        for (int k = 0; k < 2; k++)
            Log("%s%12.4f deg %12.4f deg/s  %12.4f deg/s^2\n", fr1b[k],
                car.Fr1B.r_zyx[k] * num::Rad2DegShort, car.Fr1B.rv_zyx[k] * num::Rad2DegShort,
                car.Fr1B.ra_zyx[k] * num::Rad2DegShort);
    }
    // The label names part B; the axle frame reads part A's connected body, shown here.
    const tCarConBdy &con = car.Frames.ConA;
    // The x line carries the label and the loop below adds y and z with blanks of the same width,
    // so the columns stay aligned.
    Log("ConBdy1B x_0: %12.4f m   %12.4f m/s    %12.4f m/s^2\n", con.t_0[0], con.v_0[0],
        con.a_0[0]);
    for (int k = 1; k < 3; k++)
        Log("              %12.4f m   %12.4f m/s    %12.4f m/s^2\n", con.t_0[k], con.v_0[k],
            con.a_0[k]);
    pos3("Hitch pos_0: %12.4f m   %12.4f m      %12.4f m\n", car.HitchMot.t_0);
    pos3("PoI pos_0:   %12.4f m   %12.4f m      %12.4f m\n", car.PoIMot.t_0);

    // ---- suspension coordinates and carriers ----
    for (int i = 0; i < nWheelsOf(); i++) {
        const tCarSuspLog &s = w.s[i];
        // The second index of q runs over position, rate and acceleration, the first over the
        // three generalised coordinates.
        Log("Susp%s   q0: %12.4f m   %12.4f m/s    %12.4f m/s^2\n", Vehicle_TireNo_Str(i),
            s.q[0][0], s.q[0][1], s.q[0][2]);
        // The empty string padded to six characters stands where the first line has the word Susp
        // and the wheel name.
        for (int k = 1; k < 3; k++)
            Log("%6s   q%d: %12.4f m   %12.4f m/s    %12.4f m/s^2\n", "", k, s.q[k][0], s.q[k][1],
                s.q[k][2]);
        static const char *const t[3] = {"         tx: ", "         ty: ", "         tz: "};
        // Kin and KinRate hold the three translations first and the three rotations after them,
        // which is why the angles below are read at 3 + k.
        for (int k = 0; k < 3; k++) Log("%s%12.4f m   %12.4f m/s\n", t[k], s.Kin[k], s.KinRate[k]);
        static const char *const r[3] = {"         rx: ", "         ry: ", "         rz: "};
        for (int k = 0; k < 3; k++)
            Log("%s%12.4f deg %12.4f deg/s\n", r[k], s.Kin[3 + k] * num::Rad2DegShort,
                s.KinRate[3 + k] * num::Rad2DegShort);
    }

    // ---- power train: what the dictionary holds of it, 0 where nothing is declared ----
    Log("PT Engine  : %12.4f deg %12.4f rpm   %12.4f Nm\n",
        quant("PT.Engine.rot") * num::Rad2DegShort, quant("PT.Engine.rotv") * Rads2Rpm,
        quant("PT.Engine.Trq"));
    // The clutch and gearbox blocks show the input side first and the output side on the line
    // after, each as angle, speed and torque.
    Log("PT Clutch.0 i: %12.4f deg %12.4f deg/s %12.4f Nm\n",
        quant("PT.Clutch.rot_in") * num::Rad2DegShort,
        quant("PT.Clutch.rotv_in") * num::Rad2DegShort, quant("PT.Clutch.Trq_in"));
    Log("          o: %12.4f deg %12.4f deg/s %12.4f Nm\n",
        quant("PT.Clutch.rot_out") * num::Rad2DegShort,
        quant("PT.Clutch.rotv_out") * num::Rad2DegShort, quant("PT.Clutch.Trq_out"));
    Log("PT Gearbox.0: %12.4f deg %12.4f deg/s %12.4f Nm\n",
        quant("PT.GearBox.rot_in") * num::Rad2DegShort,
        quant("PT.GearBox.rotv_in") * num::Rad2DegShort, quant("PT.GearBox.Trq_in"));
    Log("        out: %12.4f deg %12.4f deg/s %12.4f Nm\n",
        quant("PT.GearBox.rot_out") * num::Rad2DegShort,
        quant("PT.GearBox.rotv_out") * num::Rad2DegShort, quant("PT.GearBox.Trq_out"));
    // The dictionary access yields a double for any type, so the gear number is cast back to match
    // %d.
    Log("PT Gear    : %8d    %12.8f\n", (int)quant("PT.GearBox.GearNo"), quant("PT.GearBox.i"));
    wheelRow("PT         rot: ", "%12.4f deg  ",
             [](int i) { return car.SuspMod[i].Rot * num::Rad2DegShort; });
    wheelRow("          rotv: ", "%12.4f deg/s  ",
             [](int i) { return car.SuspMod[i].Rotv * num::Rad2DegShort; });

    // ---- steering and driver ----
    Log("Steering   : %12.4f deg %12.4f deg/s  %12.4f deg/s^2\n",
        Steering.WhlAng * num::Rad2DegShort, Steering.WhlVel * num::Rad2DegShort,
        Steering.WhlAcc * num::Rad2DegShort);
    Log("DM   Ctrls : Key=%d SST=%d Selector=%2d\n", (int)DrivMan.Key, DrivMan.SST,
        DrivMan.SelectorCtrl);
    Log("DM    GBCG : %5.3f %5.3f %5.3f %2d\n", DrivMan.Gas, DrivMan.Brake, DrivMan.Clutch,
        DrivMan.GearNo);
    Log("\n");
}

// Prints in a fixed order: parameter files, positions, loads, axle figures, then masses and
// inertias. There is no failure path, so the result is 0 on each call.
int Car_Comments(const char *comment)
{
    Log("--- Comments --------------------------------------------------- Start ---\n");

    // ---- parameter files of the test run ----
    Log("Vehicle          :  %s\n", trKey("Vehicle"));
    Log("Tire front left  :  %s\n", trKey("Tire.0"));
    Log("Tire front right :  %s\n", trKey("Tire.1"));
    // Vehicle_nAxle counts extra axles here, as front and rear are printed even at 0. A value of 1
    // adds rear2, 2 adds front2, 3 adds rear3 and 4 adds rear4. The keys follow the slot numbers
    // and not the position on the vehicle, so front2 reads tires 6 and 7 while rear2 reads 4 and
    // 5.
    if (Vehicle_nAxle > 1) {
        Log("Tire front2  left  :  %s\n", trKey("Tire.6"));
        Log("Tire front2  right :  %s\n", trKey("Tire.7"));
    }
    Log("Tire rear  left  :  %s\n", trKey("Tire.2"));
    Log("Tire rear  right :  %s\n", trKey("Tire.3"));
    if (Vehicle_nAxle != 0) {
        Log("Tire rear2  left  :  %s\n", trKey("Tire.4"));
        Log("Tire rear2  right :  %s\n", trKey("Tire.5"));
    }
    if (Vehicle_nAxle > 2) {
        Log("Tire rear3  left  :  %s\n", trKey("Tire.8"));
        Log("Tire rear3  right :  %s\n", trKey("Tire.9"));
    }
    if (Vehicle_nAxle > 3) {
        Log("Tire rear4  left  :  %s\n", trKey("Tire.10"));
        Log("Tire rear4  right :  %s\n", trKey("Tire.11"));
    }
    Log("\n");
    if (comment != nullptr) Log("Comment: %s\n", comment);

    // ---- geometry; "Frozen": the connected bodies without the vehicle loads ----
    Log("--- Geometry:\n");
    double ref[3];
    Vhcl_GetRefPIS(ref);
    pos3("RefPo.Inp.System:    %12g m    %12g m    %12g m  FrD\n", ref);
    pos3("JointFr1Fr1B:        %12g m    %12g m    %12g m  Fr1\n", car.Flex.JointFr1Fr1B.pos);
    pos3("GenBody1:            %12g m    %12g m    %12g m  Fr1\n", car.GenBdy1.pos);
    pos3("ConBody1:            %12g m    %12g m    %12g m  Fr1\n", car.ConBdy1.pos);
    pos3("ConBody1Frozen:      %12g m    %12g m    %12g m  Fr1\n", car.Unloaded.pos);
    // The bodies of one half of the car body, used twice: for the positions right below and for
    // the mass blocks near the end. The members are pointers into the car state, and rec points at
    // the first of four load records.
    struct Part {
        const char *pre, *frame;
        const tBdy *gen, *con, *frozen, *bdy, *trim, *load;
        const tBdy *rec;
    };
    // Initialised by position, so the entries must keep the order of the members above: with
    // wheels, with loads, without loads, the bare body, trim load, load, records. A swapped pair
    // would compile and print under the wrong label.
    const Part parts[2] = {
        {"A.", "Fr1A", &car.WithWhl.A, &car.CompLoad.A, &car.Comp.A, &car.BdyA.Bdy,
         &car.TrimLoadA.Bdy, &car.VhclLoadA.Bdy, car.VhclLoadRecA},
        {"B.", "Fr1B", &car.WithWhl.B, &car.CompLoad.B, &car.Comp.B, &car.BdyB.Bdy,
         &car.TrimLoadB.Bdy, &car.VhclLoadB.Bdy, car.VhclLoadRecB}};
    for (const Part &p : parts) {
        // All formats here take the same five arguments, prefix, three coordinates and frame name,
        // because one Log call below serves the whole table.
        const struct {
            const char *fmt;
            const tBdy *b;
        } lines[] = {{"%sGenBody1:          %12g m    %12g m    %12g m  %s\n", p.gen},
                     {"%sConBody1:          %12g m    %12g m    %12g m  %s\n", p.con},
                     {"%sConBody1Frozen:    %12g m    %12g m    %12g m  %s\n", p.frozen},
                     {"%sBdy1:              %12g m    %12g m    %12g m  %s\n", p.bdy},
                     {"%sTrimLoad:          %12g m    %12g m    %12g m  %s\n", p.trim},
                     {"%sLoad:              %12g m    %12g m    %12g m  %s\n", p.load}};
        for (const auto &l : lines) Log(l.fmt, p.pre, l.b->pos[0], l.b->pos[1], l.b->pos[2], p.frame);
    }
    for (int e = 0; e < CarModel_nEMB; e++) {
        const tCarEMB &m = car.EMB[e];
        // A rigidly attached part has no mount of its own, so its joint and bodies are skipped.
        if (!m.Mounted) continue;
        Log("JointFr1Fr%s:        %12g m    %12g m    %12g m  Fr1\n", EMBName[e], m.JointPos[0],
            m.JointPos[1], m.JointPos[2]);
        // The bodies with the _J suffix are printed here, labelled FrM; the load table and the
        // mass blocks below use their counterparts without it.
        Log("%s.Bdy1:             %12g m    %12g m    %12g m  FrM\n", EMBName[e], m.Bdy_J.pos[0],
            m.Bdy_J.pos[1], m.Bdy_J.pos[2]);
        Log("%s.TrimLoad:         %12g m    %12g m    %12g m  FrM\n", EMBName[e],
            m.TrimLoad_J.pos[0], m.TrimLoad_J.pos[1], m.TrimLoad_J.pos[2]);
        Log("%s.Load:             %12g m    %12g m    %12g m  FrM\n", EMBName[e],
            m.VhclLoad_J.pos[0], m.VhclLoad_J.pos[1], m.VhclLoad_J.pos[2]);
    }
    for (int i = 0; i < nWheelsOf(); i++)
        Log("C%s+Wheel:           %12g m    %12g m    %12g m  Fr0\n", Vehicle_TireNo_Str(i),
            car.SuspMod[i].Carrier.pos[0], car.SuspMod[i].Carrier.pos[1],
            car.SuspMod[i].Carrier.pos[2]);

    // ---- loads on A, B, cab and platform ----
    const struct {
        const char *pre;
        const tBdy *load, *trim, *rec;
    } carriers[4] = {{"A.", &car.VhclLoadA.Bdy, &car.TrimLoadA.Bdy, car.VhclLoadRecA},
                     {"B.", &car.VhclLoadB.Bdy, &car.TrimLoadB.Bdy, car.VhclLoadRecB},
                     {"Cab.", &car.EMB[Cab].VhclLoad, &car.EMB[Cab].TrimLoad,
                      car.EMB[Cab].VhclLoadRec},
                     {"Plf.", &car.EMB[Plf].VhclLoad, &car.EMB[Plf].TrimLoad,
                      car.EMB[Plf].VhclLoadRec}};
    // One mass other than zero among the four carriers is enough to print the table for all of
    // them, so an unloaded carrier can appear with its stored position. The "not defined" line
    // needs all four to be massless. The engine is not part of this test.
    bool anyLoad = false, anyTrim = false;
    for (const auto &c : carriers) {
        anyLoad = anyLoad || c.load->mass != 0;
        anyTrim = anyTrim || c.trim->mass != 0;
    }
    if (anyLoad) {
        for (const auto &c : carriers) {
            Log("%sLoad:             %10g m    %10g m    %10g m  Fr1\n", c.pre, c.load->pos[0],
                c.load->pos[1], c.load->pos[2]);
            // Records without mass are skipped but the number shown remains the record's index:
            // loads in records 0 and 2 appear as Load0 and Load2.
            for (int j = 0; j < 4; j++)
                if (c.rec[j].mass != 0)
                    Log("  %sLoad%d:          %10g m    %10g m    %10g m  Fr1\n", c.pre, j,
                        c.rec[j].pos[0], c.rec[j].pos[1], c.rec[j].pos[2]);
        }
    } else {
        Log("Load:             not defined\n");
    }
    if (anyTrim) {
        for (const auto &c : carriers)
            Log("%sTrimLoad:         %10g m    %10g m    %10g m  Fr1\n", c.pre, c.trim->pos[0],
                c.trim->pos[1], c.trim->pos[2]);
    } else {
        Log("TrimLoad:         not defined\n");
    }

    // ---- axles ----
    const double a = car.Axle.lf, b = car.Axle.lr;
    // Replaces a zero wheelbase by 1 so that the shares below do not divide by zero.
    const double l = a + b != 0 ? a + b : 1.0;
    Log("WheelBase:        %10g m\n", car.Axle.WheelBase);
    Log("               F: %10g m\n", a);
    Log("               R: %10g m\n", b);
    Log("TrackWidth:    F: %10g m\n", car.TrackWidth[CarModel_AxleF].w);
    if (Vehicle_nAxle > 1) Log("              F2: %10g m\n", car.TrackWidth[CarModel_AxleF2].w);
    Log("               R: %10g m\n", car.TrackWidth[CarModel_AxleR].w);
    if (Vehicle_nAxle != 0) Log("              R2: %10g m\n", car.TrackWidth[CarModel_AxleR2].w);
    if (Vehicle_nAxle > 2) Log("              R3: %10g m\n", car.TrackWidth[CarModel_AxleR3].w);
    if (Vehicle_nAxle > 3) Log("              R4: %10g m\n", car.TrackWidth[CarModel_AxleR4].w);
    // The share is the distance of the front axle divided by the sum of both distances: 1.2 m in
    // front and 1.5 m behind give 0.444.
    Log("Length:        F: %10g m   F/(F+R): %g\n", a, a / l);
    Log("               R: %10g m   \n", b);
    Log("             F+R: %10g m   \n", a + b);

    // The sign is turned so that a weight stored as a negative force gives positive axle loads.
    const double W = -car.GenBdy1.weight;
    // Lever rule: the axle nearer to the centre of gravity carries more. With a = 1.2 m, b = 1.5 m
    // and W = 15000 N the front gets (1 - 0.444) * 15000 = 8333 N and the rear 6667 N. Further
    // axles are not considered in this split.
    const double FA = (1 - a / l) * W, FR = (1 - b / l) * W;
    // Half of each axle load, the load per wheel with both sides equal; the total is therefore
    // that of one side, 7500 N in the example above.
    Log("AxleFz   :    FW: %10g N     RW: %10g N      (total %g N)\n", FA / 2, FR / 2,
        (FA + FR) / 2);
    Log("              FA: %10g N     RA: %10g N      (total %g N)\n", FA, FR, FA + FR);
    // With the same numbers this shows about 850 kg in front and 680 kg at the rear.
    Log("AxleMass :     F: %10g kg     R: %10g kg     (total %g kg)\n", FA / Gravity,
        FR / Gravity, (FA + FR) / Gravity);
    // Index 1 is the y axis, so this is the pitch inertia, which the reduced masses have to
    // reproduce.
    const double m = car.GenBdy1.mass, Iyy = car.GenBdy1.I[1][1];
    // Three point masses, over the front axle, over the rear axle and at the centre of gravity,
    // that keep the mass, centre of gravity and pitch inertia of the body. With a = 1.2 m, b = 1.5
    // m, Iyy = 2430 kgm^2 and m = 1500 kg: mF = 2430 / (2.7 * 1.2) = 750, mR = 2430 / (2.7 * 1.5)
    // = 600.
    const double mF = a != 0 ? Iyy / (l * a) : 0.0;
    const double mR = b != 0 ? Iyy / (l * b) : 0.0;
    // What the two axle masses leave over, 1500 - 2430 / 1.8 = 150 kg in the example. It turns
    // negative when Iyy exceeds m * a * b, which is a valid result. A zero distance sets the term
    // to 0 instead of dividing by it.
    const double mC = a * b != 0 ? m - Iyy / (a * b) : 0.0;
    Log("Red.Masses :   F: %10g kg     R: %10g kg     C: %10g kg    (total %g kg)\n", mF, mR, mC,
        mF + mR + mC);
    Log("\n");

    Log("Hitch:            %10g m    %10g m    %10g m  Fr1\n", car.HitchPnt.pos[0],
        car.HitchPnt.pos[1], car.HitchPnt.pos[2]);
    pos3("                  %10g m    %10g m    %10g m  Fr0\n", car.HitchMot.t_0);
    Log("PoI:              %10g m    %10g m    %10g m  Fr1\n", car.PoI.pos[0], car.PoI.pos[1],
        car.PoI.pos[2]);
    pos3("                  %10g m    %10g m    %10g m  Fr0\n", car.PoIMot.t_0);
    Log("\n");

    // ---- masses and inertias ----
    Log("--- Masses (kg) and Inertias (kgm^2/s): Fr0\n");
    // The leading blanks in the names are deliberate: they show in the log which body is contained
    // in which.
    Bdy_Log(&car.GenBdy1, "GenBdy1");
    Bdy_Log(&car.ConBdy1, " ConBdy1");
    Bdy_Log(&car.Unloaded, " ConBdy1Frozen");
    // Shared by all titles below, each built right before its Bdy_Log call. The longest title of
    // parts A and B, the frozen body's, takes 19 characters; snprintf would cut off a longer one.
    char name[32];
    for (const Part &p : parts) {
        const char *x = p.pre;
        const struct {
            const char *fmt;
            const tBdy *b;
        } blocks[] = {{"  %sGenBdy1", p.gen},   {"   %sConBdy1", p.con},
                      {"    %sConBdy1Frozen", p.frozen}, {"     %sBdy1", p.bdy},
                      {"     %sTrimLoad", p.trim}, {"    %sLoad", p.load}};
        for (const auto &bl : blocks) {
            snprintf(name, sizeof name, bl.fmt, x);
            Bdy_Log(bl.b, name);
        }
        // As in the geometry part, records without mass are passed over and the title keeps the
        // record's index.
        for (int j = 0; j < 4; j++) {
            if (p.rec[j].mass == 0) continue;
            snprintf(name, sizeof name, "     %sLoad%i", x, j);
            Bdy_Log(&p.rec[j], name);
        }
    }
    // Cab and platform are listed with trim load and vehicle loads; the engine follows after the
    // loop with its body alone.
    for (int e : {Cab, Plf}) {
        const tCarEMB &mb = car.EMB[e];
        if (!mb.Mounted) continue;
        const char *x = EMBName[e];
        snprintf(name, sizeof name, "   %s.Bdy", x);
        Bdy_Log(&mb.Bdy, name);
        snprintf(name, sizeof name, "   %s.TrimLoad", x);
        Bdy_Log(&mb.TrimLoad, name);
        snprintf(name, sizeof name, "   %s.Load", x);
        Bdy_Log(&mb.VhclLoad, name);
        for (int j = 0; j < 4; j++) {
            if (mb.VhclLoadRec[j].mass == 0) continue;
            snprintf(name, sizeof name, "    %s.Load%i", x, j);
            Bdy_Log(&mb.VhclLoadRec[j], name);
        }
    }
    if (car.EMB[Eng].Mounted) Bdy_Log(&car.EMB[Eng].Bdy, "   Eng.Bdy");
    for (int pos = 0; pos < nWheelsOf(); pos++) {
        // Translates the print position into a slot number, so the wheels appear in the sorted
        // order for the vehicle class and not by slot. The result is used as an array index, hence
        // the range check before the access.
        const int i = Tire_TireNoSorted(SimCore.VhclClass, nWheelsOf(), pos);
        if (i < 0 || i >= CarModel_nSuspMod) continue;
        // The title uses the wheel position name in the upper-case style, whereas the geometry
        // part above names wheels through Vehicle_TireNo_Str.
        snprintf(name, sizeof name, "C%s+Wheel", Vehicle_WheelPos_Vehicle(i, TireNoStyle_WheelUC));
        Bdy_Log(&car.SuspMod[i].Carrier, name);
    }

    Log("--- Comments --------------------------------------------------- End -----\n\n");
    Log("\n");
    // A heading written after the end mark of the comments; this function adds no rows below it.
    Log("--- PowerTrain:\n");
    return 0;
}
