// The car body model's quantities: `Car` and the car state under "Car.", the optional internal
// groups under "car." (only when "DataDict.AddQuants" selects them). Test-run start thread;
// the wheel groups follow the axles and twin switches at the call.
#include "core/dict/DataDict.h"
#include "core/rt/SimCore.h"
#include "vehicle/body/Car_Body.h"
#include "vehicle/body/Car_Body_Internal.h"
#include "vehicle/body/Car_Out.h"

#include <cstdio>

namespace {

// Binds names in the data dictionary to addresses inside the globals `Car` and `car`, so that a
// reader of a quantity sees what the cycle functions last wrote there. Three entry points each
// create a tDDefault, move its name prefix from group to group with DDefPrefix, declare members
// under the prefix in force and delete it again. The helpers build per-wheel and per-axis names
// and pass the address on. Order matters within a function: a declaration placed before or after
// the wrong DDefPrefix call ends up under another name. The wheel part reads the axle count and
// the twin and bogie switches once, so these must be set before it runs.
constexpr tDDictPlace None = DDictPlace_None;
constexpr tDDictPlace VC = DDictPlace_VC;
constexpr tDDictPlace IO_Out = DDictPlace_IO_Out;
constexpr tDDictPlace Private = DDictPlace_Private;

// Indexed by tire number, with even slots left and odd slots right. The order is not simply front
// to rear: FL2 and FR2 sit at 6 and 7, between the second and third rear axles. Reordering this
// table would attach the names to other wheels' data, since Car.Wheel, Car.C and car.SuspMod use
// the same index.
const char *const WheelName[CarModel_nSuspMod] = {"FL", "FR",  "RL",  "RR",  "RL2", "RR2",
                                                  "FL2", "FR2", "RL3", "RR3", "RL4", "RR4"};

// Declares name followed by the wheel name (a stem) or with it in place of %s (a format).
void d4w(tDDefault *df, const char *fmt, const char *wheel, const char *unit, double *v,
         tDDictPlace place = None)
{
    // fmt goes to snprintf as the format with wheel as its single argument, so it needs exactly
    // one %s: "Toe%s" with "FL" gives "ToeFL". A name longer than 63 characters would be cut off.
    char name[64];
    snprintf(name, sizeof name, fmt, wheel);
    DDefDouble4(df, name, unit, v, place);
}

// Three-component version of d4w; v must point to three consecutive doubles. dot picks the naming
// of the components: false joins the axis letter directly, so "C%s.t" for FL gives "CFL.tx", while
// true separates it with a dot.
void d4w3(tDDefault *df, const char *fmt, const char *wheel, const char *unit, double *v,
          bool dot)
{
    char name[64];
    snprintf(name, sizeof name, fmt, wheel);
    if (dot)
        DDefDouble4_3x1(df, name, unit, v, None);
    else
        DDefDouble4_3x1c(df, name, unit, v, None);
}

// Declares the motion vectors of one frame under the prefix the caller has set. The table is a
// local, but the pointers in it lead into f, and these are what gets bound; f must therefore
// outlive the quantities, as the global car.Fr1 does.
void frameQuants(tDDefault *df, tFrameMotion &f)
{
    const struct {
        const char *name, *unit;
        double *v;
    } q[] = {{"t_0", "m", f.t_0},           {"v_0", "m/s", f.v_0},
             {"a_0", "m/s^2", f.a_0},       {"r_zyx", "rad", f.r_zyx},
             {"rv_zyx", "rad/s", f.rv_zyx}, {"ra_zyx", "rad/s^2", f.ra_zyx},
             {"omega_0", "rad/s", f.omega_0}, {"alpha_0", "rad/s^2", f.alpha_0},
             {"v_1", "m/s", f.v_1},         {"a_1", "m/s^2", f.a_1},
             {"omega_1", "rad/s", f.omega_1}, {"alpha_1", "rad/s^2", f.alpha_1}};
    for (const auto &e : q) DDefDouble4_3x1(df, e.name, e.unit, e.v, None);
}

// A template because it only relies on the six vector members named here, so ConBdy1 and
// GenBdy1Mot need not share a type.
template <class T> void bdyQuants(tDDefault *df, T &b)
{
    DDefDouble4_3x1(df, "t_0", "m", b.t_0, None);
    DDefDouble4_3x1(df, "t_1", "m", b.t_1, None);
    DDefDouble4_3x1(df, "v_0", "m/s", b.v_0, None);
    DDefDouble4_3x1(df, "v_1", "m/s", b.v_1, None);
    DDefDouble4_3x1(df, "a_0", "m/s^2", b.a_0, None);
    DDefDouble4_3x1(df, "a_1", "m/s^2", b.a_1, None);
}

// "x_1", "y_1", "z_1" style names of a vector's three components.
void d4xyz(tDDefault *df, const char *stem, const char *suffix, const char *unit, double *v)
{
    // Puts the axis letter between stem and suffix, which the 3x1 declarations cannot do: stem
    // "Con.v" with suffix "_1" gives "Con.vx_1", "Con.vy_1", "Con.vz_1", bound to v[0], v[1],
    // v[2].
    for (int k = 0; k < 3; k++) {
        char name[64];
        snprintf(name, sizeof name, "%s%c%s", stem, "xyz"[k], suffix);
        DDefDouble4(df, name, unit, &v[k], None);
    }
}

// The wheel block's stem quantities of one tire; tw "" for the main tire, "Twin" for the twin.
void wheelQuants(tDDefault *df, const char *w, const char *tw, tCarWheelOut &o)
{
    char stem[32];
    // Builds the format that d4w then completes; the doubled percent sign leaves a literal %s for
    // the wheel name. With tw "Twin", s("Fx") yields "FxTwin%s", and d4w turns it into "FxTwinRL"
    // for wheel RL. Each call overwrites the same stem buffer, so a result must be used up before
    // s is called again; two calls of s within one d4w call would clash.
    auto s = [&](const char *base) {
        snprintf(stem, sizeof stem, "%s%s%%s", base, tw);
        return stem;
    };
    d4w(df, s("muRoad"), w, "", &o.muRoad, Private);
    d4w(df, s("Camber"), w, "rad", &o.Camber);
    d4w(df, s("vx"), w, "m/s", &o.vx);
    d4w(df, s("vy"), w, "m/s", &o.vy);
    d4w(df, s("vz"), w, "m/s", &o.vz);
    d4w(df, s("WheelSpd_"), w, "rad/s", &o.WheelSpd);
    d4w(df, s("WheelTurnSpd_"), w, "rad/s", &o.WheelTurnSpd);
    d4w(df, s("v"), w, "m/s", &o.v);
    d4w(df, s("SlipAngle"), w, "rad", &o.SlipAngle);
    d4w(df, s("InclinAngle"), w, "rad", &o.InclinAngle);
    d4w(df, s("TurnSlip"), w, "1/m", &o.TurnSlip);
    d4w(df, s("LongSlip"), w, "", &o.LongSlip);
    d4w(df, s("Fx"), w, "N", &o.Fx);
    d4w(df, s("Fy"), w, "N", &o.Fy);
    d4w(df, s("Fz"), w, "N", &o.Fz);
    d4w(df, s("TrqOvert"), w, "Nm", &o.TrqOvert);
    d4w(df, s("TrqRoll"), w, "Nm", &o.TrqRoll);
    d4w(df, s("TrqAlign"), w, "Nm", &o.TrqAlign);
}

} // namespace

void car_DeclQuants_Body(void)
{
    // The starting prefix serves only the Fr1 group; when that is not selected, it is replaced
    // below without having been used.
    tDDefault *df = DDefaultCreate("car.Fr1.");
    if (SimCore_AddQuantsSelected("Fr1")) frameQuants(df, car.Fr1);
    // One selection name covers both composite bodies, ConBdy1 and GenBdy1.
    if (SimCore_AddQuantsSelected("Bdy1")) {
        DDefPrefix(df, "car.ConBdy1.");
        bdyQuants(df, car.Frames.ConBdy1);
        DDefPrefix(df, "car.GenBdy1.");
        bdyQuants(df, car.GenBdy1Mot);
    }

    // The aerodynamic quantities are bound to the car state itself, as `Car` holds no copy of
    // these loads.
    DDefPrefix(df, "Car.Aero.");
    DDefDouble4_3x1(df, "Frc_1", "N", car.Aero.Frc_1, None);
    DDefDouble4_3x1(df, "Trq_1", "Nm", car.Aero.Trq_1, None);
    DDefDouble4_3x1(df, "vres_1", "m/s", car.AeroOut.vres_1, None);
    DDefDouble4(df, "tau_1", "rad", &car.AeroOut.tau_1, None);
    DDefDouble4(df, "tau2_1", "rad", &car.AeroOut.tau2_1, None);

    DDefPrefix(df, "Car.");
    static const char *const corner[CarModel_nJack] = {"FL", "FR", "RL", "RR"};
    for (int i = 0; i < CarModel_nJack; i++) {
        // Index 2 is the z component, so only the vertical part of the jack force in Fr0 is
        // declared, as "Car.Jack.FzFL" and so on.
        d4w(df, "Jack.Fz%s", corner[i], "N", &car.Jack[i].Frc_0[2], IO_Out);
    }
    for (int i = 0; i < CarModel_nJack; i++)
        d4w(df, "Jack.tz%s", corner[i], "m", &Car.Jack_tz[i], IO_Out);
    // Three states starting at 0, matching the values 0, 1 and 2 of StandbyMode.
    DDefStates(DDefInt(df, "StandbyMode", "", &Car.StandbyMode, VC), 3, 0);
    DDefDouble4(df, "SlotCar.Deviation", "m", &Car.SlotCar.Deviation, IO_Out);
    DDefStates(DDefInt(df, "SlotCar.State", "", &car.SlotCar.State, IO_Out), 2, 0);
    DDefAttrib(DDefDouble(df, "Distance", "m", &Car.Distance, None), 1);
    // 12 matches CarPhase_Unknown (0) to CarPhase_Idle (11); a phase added to the enum needs this
    // number raised too.
    DDefStates(DDefUInt(df, "SimPhase", "", &Car.SimPhase, None), 12, 0);
    DDefDouble4(df, "Roll", "rad", &Car.Roll, None);
    DDefDouble4(df, "RollVel", "rad/s", &Car.RollVel, None);
    DDefDouble4(df, "RollAcc", "rad/s^2", &Car.RollAcc, None);
    DDefDouble4(df, "RollKin_F", "rad", &Car.RollKin_F, None);
    DDefDouble4(df, "RollKin_R", "rad", &Car.RollKin_R, None);
    DDefDouble4(df, "Pitch", "rad", &Car.Pitch, None);
    DDefDouble4(df, "PitchVel", "rad/s", &Car.PitchVel, None);
    DDefDouble4(df, "PitchAcc", "rad/s^2", &Car.PitchAcc, None);
    DDefDouble4(df, "Yaw", "rad", &Car.Yaw, None);
    // YawVel and YawRate are two names for one variable, so they cannot differ.
    DDefDouble4(df, "YawVel", "rad/s", &Car.YawRate, None);
    DDefDouble4(df, "YawRate", "rad/s", &Car.YawRate, None);
    DDefDouble4(df, "YawAcc", "rad/s^2", &Car.YawAcc, None);
    // The short names mix axes: "Car.tx" is a position in Fr0, while "Car.vx" and "Car.ax" are
    // components along the Fr1 axes. "Car.ax" therefore equals "Car.Con.ax_1", not "Car.Con.ax",
    // which is in Fr0.
    DDefDouble4_3x1c(df, "t", "m", Car.Con.t, None);
    DDefDouble4_3x1c(df, "v", "m/s", Car.Con.v_1, None);
    DDefDouble4_3x1c(df, "a", "m/s^2", Car.Con.a_1, None);
    // The scalar speed can share the stem "v" with the vector above because the vector's names
    // carry an axis letter.
    DDefDouble4(df, "v", "m/s", &Car.Con.v, None);
    DDefDouble4(df, "atHori", "m/s^2", &Car.Con.atHori, None);
    DDefDouble4(df, "alHori", "m/s^2", &Car.Con.alHori, None);
    DDefDouble4(df, "TrackRadius", "m", &Car.TrackRadius, None);
    DDefDouble4(df, "TrackCurv", "1/m", &Car.TrackCurv, None);
    DDefDouble4(df, "SideSlipAngle", "rad", &Car.SideSlipAngle, None);
    DDefDouble4(df, "SideSlipAngle2", "rad", &Car.SideSlipAngle2, None);
    DDefDouble4(df, "SideSlipAngleVel", "rad/s", &Car.SideSlipAngleVel, None);
    DDefDouble4_3x1c(df, "Fr1.t", "m", Car.Fr1.t, None);
    DDefDouble4_3x1c(df, "Fr1.v", "m/s", Car.Fr1.v, None);
    DDefDouble4_3x1c(df, "Fr1.a", "m/s^2", Car.Fr1.a, None);
    DDefDouble4_3x1c(df, "Fr1.r", "rad", Car.Fr1.r, None);
    DDefDouble4_3x1c(df, "Con.t", "m", Car.Con.t, None);
    d4xyz(df, "Con.v", "_1", "m/s", Car.Con.v_1);
    DDefDouble4_3x1c(df, "Con.a", "m/s^2", Car.Con.a, None);
    d4xyz(df, "Con.a", "_1", "m/s^2", Car.Con.a_1);
    DDefDouble4(df, "Con.v", "m/s", &Car.Con.v, None);
    DDefDouble4(df, "Con.vHori", "m/s", &Car.Con.vHori, None);
    DDefDouble4(df, "Con.atHori", "m/s^2", &Car.Con.atHori, None);
    DDefDouble4(df, "Con.alHori", "m/s^2", &Car.Con.alHori, None);
    DDefDouble4_3x1c(df, "Gen.t", "m", Car.Gen.t, None);
    d4xyz(df, "Gen.v", "_1", "m/s", Car.Gen.v_1);
    DDefDouble4_3x1c(df, "Gen.a", "m/s^2", Car.Gen.a, None);
    d4xyz(df, "Gen.a", "_1", "m/s^2", Car.Gen.a_1);
    DDefDouble4_3x1(df, "Hitch.Frc2Car", "N", Car.Hitch.Frc2Car, None);
    DDefDouble4_3x1(df, "Hitch.Trq2Car", "Nm", Car.Hitch.Trq2Car, None);
    DDefDouble4_3x1c(df, "Hitch.t", "m", Car.Hitch.t, None);
    DDefDouble4_3x1c(df, "Hitch.v", "m/s", Car.Hitch.v, None);
    // The only place where df is released, so an early return added above would leak it.
    DDefaultDelete(df);
}

void car_DeclQuants_Loads(void)
{
    tDDefault *df = DDefaultCreate("Car.");
    for (int k = 0; k < 4; k++) {
        // This prefix has no trailing dot; the names below bring their own. For k = 1 they become
        // "Car.Load.1.mass" and "Car.Load.1.tx".
        DDefPrefix(df, "Car.Load.%d", k);
        // Values written to these slots act on the vehicle only once car_Loads2car takes them
        // over, which it does in phase Sim.
        DDefDouble4(df, ".mass", "kg", &Car.Load[k].mass, VC);
        DDefDouble4_3x1c(df, ".t", "m", Car.Load[k].pos, VC);
    }
    DDefPrefix(df, "Car.");
    DDefDouble4_3x1(df, "Virtual.Frc_1", "N", Car.Virtual.Frc_1, VC);
    DDefDouble4_3x1(df, "Virtual.Frc_0", "N", Car.Virtual.Frc_0, VC);
    DDefDouble4_3x1(df, "Virtual.Trq_1", "Nm", Car.Virtual.Trq_1, VC);
    DDefDouble4_3x1(df, "Virtual.Trq_0", "Nm", Car.Virtual.Trq_0, VC);
    DDefaultDelete(df);
}

void car_DeclQuants_Wheels(void)
{
    // Used as the upper bound for WheelName, Car.Wheel and Car.C, so it must not exceed
    // CarModel_nSuspMod.
    const int n = car_nWheels();
    tDDefault *df = DDefaultCreate("Car.");
    const bool road = SimCore_AddQuantsSelected("RoadContact");
    const bool tire = SimCore_AddQuantsSelected("Tire");
    for (int i = 0; i < n; i++) {
        const char *w = WheelName[i];
        tSuspMod &s = car.SuspMod[i];
        // Entry 0 is the main tire, entry 1 the twin. The reference is essential: a copy would
        // bind the quantities to a local that is gone after this pass of the loop.
        auto &tc = s.TireCont[0];
        DDefPrefix(df, "Car.C%s.", w);
        DDefDouble4_3x1(df, "P.t_0", "m", tc.P_t_0, None);
        DDefDouble4_3x1(df, "P.v01_W", "m/s", tc.P_v01_W, None);
        DDefDouble4_3x1(df, "Tire.FrcC", "N", tc.FrcC, None);
        DDefDouble4_3x1(df, "Tire.TrqC", "Nm", tc.TrqC, None);
        DDefDouble4(df, "Trq_B2C", "Nm", &s.Trq_B2C, None);
        DDefDouble4(df, "Trq_T2W", "Nm", &tc.Trq_T2W, None);
        // Switches to the lower-case prefix shared by both optional groups. With neither selected,
        // nothing is declared before the prefix returns to "Car.".
        if (road || tire) DDefPrefix(df, "car.C%s.", w);
        if (road) {
            DDefDouble4_3x1(df, "CP_0", "m", tc.CP_0, None);
            DDefDouble4_3x1(df, "Z_W_0", "", tc.Z_W_0, None);
        }
        if (tire) {
            DDefDouble4_3x1(df, "Tire.Frc_W", "N", tc.Frc_W, None);
            DDefDouble4_3x1(df, "Tire.Trq_W", "Nm", tc.Trq_W, None);
            DDefStates(DDefChar(df, "onRoad", "", &tc.onRoad, None), 3, 0);
            // "car.T%s.IF." follows with the tire interface records of the tire calls.
        }

        DDefPrefix(df, "Car.");
        tCarWheelOut &o = Car.Wheel[i];
        tCarCarrierOut &c = Car.C[i];
        wheelQuants(df, w, "", o);
        d4w(df, "Toe%s", w, "rad", &c.Toe);
        d4w(df, "SteerAngle%s", w, "rad", &c.SteerAngle);
        d4w(df, "W%s.Radius", w, "m", &o.Radius);
        d4w3(df, "C%s.C.a_0", w, "m/s^2", c.a_0, true);
        d4w3(df, "C%s.t", w, "m", c.t, false);
        d4w3(df, "C%s.r", w, "rad", c.r, false);
        // Built by hand because rot is declared with DDefDouble, whereas d4w always uses
        // DDefDouble4.
        char name[64];
        snprintf(name, sizeof name, "W%s.rot", w);
        DDefDouble(df, name, "rad", &o.rot, None);
        // The wheel's power-flow terms are the tires' ("PwrD.Tire.", with the car's power
        // quantities) and the suspension's ("PwrD.Susp.", with the power flow's).
    }

    for (int side = 0; side < 2; side++) {
        DDefPrefix(df, side == 0 ? "Car.KinPitchCenter_L." : "Car.KinPitchCenter_R.");
        auto &p = car.KinPitchCenter[side];
        DDefDouble4(df, "x", "m", &p.x, None);
        DDefDouble4(df, "z", "m", &p.z, None);
        DDefDouble4(df, "x_1", "m", &p.x_1, None);
        DDefDouble4(df, "y_1", "m", &p.y_1, None);
        DDefDouble4(df, "z_1", "m", &p.z_1, None);
    }

    for (int i = 0; i < n; i++) {
        // This test also protects the index into Car.Twin: the slots it lets through are 2 to 5
        // and 8 to 11, exactly those for which car_TwinIndex is not -1. Slot 8, for example, uses
        // Car.Twin[4]. The two tables in the header must stay consistent for this.
        if (!car_HasTwinTire(i)) continue;
        const char *w = WheelName[i];
        auto &tc = car.SuspMod[i].TireCont[1];
        DDefPrefix(df, "Car.C%s.Twin.", w);
        DDefDouble4_3x1(df, "P.t_0", "m", tc.P_t_0, None);
        DDefDouble4_3x1(df, "P.v01_W", "m/s", tc.P_v01_W, None);
        DDefDouble4_3x1(df, "Tire.FrcC", "N", tc.FrcC, None);
        DDefDouble4_3x1(df, "Tire.TrqC", "Nm", tc.TrqC, None);
        DDefDouble(df, "Trq_T2W", "Nm", &tc.Trq_T2W, None);
        DDefPrefix(df, "Car.");
        tCarWheelOut &o = Car.Twin[car_TwinIndex(i)];
        wheelQuants(df, w, "Twin", o);
        // Both tires of a slot sit on one carrier, so ToeTwin is a second name for the carrier's
        // toe angle rather than a value of its own.
        d4w(df, "ToeTwin%s", w, "rad", &Car.C[i].Toe);
        d4w(df, "W%s.Twin.Radius", w, "m", &o.Radius);
    }

    // Counts axles, two wheels each: with n = 4, j runs over 0 and 1. The bound of 6 corresponds
    // to the 12 wheel slots.
    for (int j = 0; j < n / 2 && j < 6; j++) {
        auto &b = car.Bogie[j];
        if (!b.on) continue;
        for (int side = 0; side < 2; side++) {
            const int t = b.iTire[side];
            // t indexes WheelName next, so a number outside the table must be dropped here. Only
            // this side is skipped; the other one is still declared.
            if (t < 0 || t >= CarModel_nSuspMod) continue;
            char pre[32];
            snprintf(pre, sizeof pre, "%sC%s.Bogie.", "Car.", WheelName[t]);
            // The finished prefix, such as "Car.CRL.Bogie.", is passed as an argument to "%s" so
            // that it is not itself read as a format.
            DDefPrefix(df, "%s", pre);
            DDefDouble4(df, "qpp", "rad/s^2", &b.qpp[side], None);
            DDefDouble4(df, "qp", "rad/s", &b.qp[side], None);
            DDefDouble4(df, "q", "rad", &b.q[side], None);
        }
    }

    DDefPrefix(df, "Car.ConA.");
    DDefDouble4(df, "Roll_X", "rad", &car.Frames.ConA.Roll_X, None);
    DDefDouble4(df, "Pitch_X", "rad", &car.Frames.ConA.Pitch_X, None);

    // Part B has a motion of its own only in the flexible body model, so a rigid car does not get
    // these names and a reader must expect them to be absent.
    if (VehicleModelId == 1) {
        DDefPrefix(df, "Car.");
        // Bound to the frame in the car state, not to the Car.Fr1B record. Indices 0 and 1 of the
        // angle vectors are roll and pitch; yaw is not declared for part B.
        DDefDouble4(df, "Fr1B.rx", "rad", &car.Fr1B.r_zyx[0], None);
        DDefDouble4(df, "Fr1B.ry", "rad", &car.Fr1B.r_zyx[1], None);
        DDefDouble4(df, "Fr1B.rvx", "rad/s", &car.Fr1B.rv_zyx[0], None);
        DDefDouble4(df, "Fr1B.rvy", "rad/s", &car.Fr1B.rv_zyx[1], None);
        DDefDouble4(df, "Fr1B.rax", "rad/s^2", &car.Fr1B.ra_zyx[0], None);
        DDefDouble4(df, "Fr1B.ray", "rad/s^2", &car.Fr1B.ra_zyx[1], None);
        DDefDouble4(df, "Fr1B.Trq_B2A.x", "Nm", &car.Trq_B2A_Jnt[0], None);
        DDefDouble4(df, "Fr1B.Trq_B2A.y", "Nm", &car.Trq_B2A_Jnt[1], None);
        DDefDouble4(df, "Fr1B.Trq_B2A.x_ext", "Nm", &car.Trq_B2A_ext[0], IO_Out);
        DDefDouble4(df, "Fr1B.Trq_B2A.y_ext", "Nm", &car.Trq_B2A_ext[1], IO_Out);
        DDefDouble4_3x1(df, "VirtualB.Frc_1", "N", Car.VirtualB.Frc_1, IO_Out);
        DDefDouble4_3x1(df, "VirtualB.Frc_0", "N", Car.VirtualB.Frc_0, IO_Out);
        DDefDouble4_3x1(df, "VirtualB.Trq_1", "Nm", Car.VirtualB.Trq_1, IO_Out);
        DDefDouble4_3x1(df, "VirtualB.Trq_0", "Nm", Car.VirtualB.Trq_0, IO_Out);
        DDefPrefix(df, "Car.ConB.");
        DDefDouble4(df, "Roll_X", "rad", &car.Frames.ConB.Roll_X, None);
        DDefDouble4(df, "Pitch_X", "rad", &car.Frames.ConB.Pitch_X, None);
    }
    DDefaultDelete(df);
}
