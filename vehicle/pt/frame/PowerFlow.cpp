// The vehicle's power flow: while the bookkeeping is on, the models write their power terms
// into PowerDelta; once per cycle, after the power train, the terms are summed into the
// domains' totals and each domain is split into a stored and a lost part. Cycle thread;
// nothing here allocates.
#include "vehicle/pt/frame/PowerTrain.h"

#include "core/dict/DataDict.h"
#include "vehicle/pt/frame/PowerTrain_Internal.h"

#include <cmath>

int PowerCalcOn;
tPowerDelta PowerDelta;
tPowerDomains PowerStore, PowerLoss;

namespace {

const char *const WheelNames[PT_nWheelMax] = {"FL", "FR",  "RL",  "RR",  "RL2", "RR2",
                                              "FL2", "FR2", "RL3", "RR3", "RL4", "RR4"};

// The two wheels of the twin pairs, in the order of the car's four twin flags.
const int TwinPairs[4][2] = {{2, 3}, {4, 5}, {8, 9}, {10, 11}};

int nWheels()
{
    const int n = PowerTrain_Vehicle.nWheels;
    return n < 0 ? 0 : n > PT_nWheelMax ? PT_nWheelMax : n;
}

} // namespace

void PowerFlow_Reset(void)
{
    PowerDelta = tPowerDelta{};
    PowerStore = PowerLoss = tPowerDomains{};
}

int PowerFlow_Calc(void)
{
    if (PowerCalcOn == 0) return 0;
    tPowerDelta &d = PowerDelta;
    auto &p = d.PT;
    const tPowerTrainVehicle &veh = PowerTrain_Vehicle;
    const int n = nWheels();
    auto val = [](const double *x) { return x != nullptr ? *x : 0.0; };

    // The wheels in one pass, each sum in locals in the wheels' order (the same sums as one
    // loop a sum): the vehicle's pointers could point anywhere as far as the compiler knows,
    // so sums kept in the records would be stored and loaded again at each wheel.
    double driveLine = p.DriveLine, brake = 0, tire = 0, susp = 0, stored = 0;
    for (int i = 0; i < n; i++) {
        const tPTVehicleWheel &w = veh.Wheel[i];
        const double rotv = val(w.rotv);
        driveLine += std::fabs(val(w.Trq_WhlBearing) * rotv);
        const double b = rotv * val(w.Trq_B2WC);
        d.Brake.Wheel[i] = b;
        brake += b;
        tire += d.Tire[i].Total;
        susp += d.Susp[i].Total;
        stored += d.Susp[i].Spring + d.Susp[i].Buffer + d.Susp[i].Stabi;
    }
    p.DriveLine = driveLine;

    p.Total = p.Engine + p.Inverter_ISG + p.ISG + p.PlanetGear + p.DriveLine + p.Battery_LV +
              p.Battery_HV + p.PowerSupply;
    for (int k = 0; k < PT_nCompMax; k++)
        p.Total += p.Inverter[k] + p.Motor[k] + p.Gearbox[k] + p.Clutch[k];

    d.Brake.Total = brake;
    d.TireTotal = tire;
    d.SuspTotal = susp;
    for (int g = 0; g < 4; g++) {
        if (veh.TwinTiresOn == nullptr || veh.TwinTiresOn[g] == 0 || veh.TwinTireIndex == nullptr)
            continue;
        for (int w : TwinPairs[g]) {
            if (w >= n) continue;
            const int t = veh.TwinTireIndex(w);
            if (t >= 0 && t < 8) d.TireTotal += d.TireTwin[t].Total;
        }
    }

    d.Total = p.Total + d.TireTotal + d.SuspTotal + d.Brake.Total + d.Aero.Total +
              d.Inert_Chassis + d.Hitch.Total + d.Grvt;

    tPowerDomains &s = PowerStore;
    s.PT = p.Battery_LV + p.Battery_HV + p.Inert + p.Inert_DL + p.Spring_DL;
    s.Susp = stored;
    s.Grvt = d.Grvt;
    s.Inert_Chassis = d.Inert_Chassis;
    s.Total = s.PT + s.Brake + s.Tire + s.Aero + s.Hitch + d.Grvt + d.Inert_Chassis + s.Susp;

    tPowerDomains &l = PowerLoss;
    l.PT = p.Total - s.PT - p.Engine;
    l.Brake = d.Brake.Total - s.Brake;
    l.Tire = d.TireTotal - s.Tire;
    l.Susp = d.SuspTotal - s.Susp;
    l.Aero = d.Aero.Total - s.Aero;
    l.Hitch = d.Hitch.Total - s.Hitch;
    l.Grvt = 0;
    l.Inert_Chassis = 0;
    l.Total = l.PT + l.Brake + l.Tire + l.Susp + l.Aero + l.Hitch + l.Grvt + l.Inert_Chassis;
    return 0;
}

void PowerFlow_DeclQuants(void)
{
    if (PowerCalcOn == 0) return;
    tPowerDelta &d = PowerDelta;
    tDDefault *df = DDefaultCreate("PwrD.");
    DDefDouble(df, "Total", "W", &d.Total, DDictPlace_None);
    DDefDouble(df, "Brake.Total", "W", &d.Brake.Total, DDictPlace_None);
    DDefDouble(df, "Tire.Total", "W", &d.TireTotal, DDictPlace_None);
    DDefDouble(df, "Susp.Total", "W", &d.SuspTotal, DDictPlace_None);
    const int n = nWheels();
    for (int i = 0; i < n; i++) {
        char name[40];
        snprintf(name, sizeof name, "Brake.Total%s", WheelNames[i]);
        DDefDouble(df, name, "W", &d.Brake.Wheel[i], DDictPlace_None);
        // The suspension's terms of the wheel (spring, buffer and stabiliser store, the damper
        // loses) and their sum.
        tPowerDeltaSusp &p = d.Susp[i];
        const struct {
            const char *term;
            double *v;
        } susp[] = {{"Spring", &p.Spring}, {"Damper", &p.Damper}, {"Buffer", &p.Buffer},
                    {"Stabi", &p.Stabi},   {"Total", &p.Total}};
        for (const auto &t : susp) {
            snprintf(name, sizeof name, "Susp.%s%s", t.term, WheelNames[i]);
            DDefDouble(df, name, "W", t.v, DDictPlace_None);
        }
    }
    const struct {
        const char *name;
        double tPowerDomains::*m;
    } parts[] = {{"PT", &tPowerDomains::PT},       {"Brake", &tPowerDomains::Brake},
                 {"Tire", &tPowerDomains::Tire},   {"Susp", &tPowerDomains::Susp},
                 {"Aero", &tPowerDomains::Aero},   {"Hitch", &tPowerDomains::Hitch},
                 {"Grvt", &tPowerDomains::Grvt},   {"Inert_Chassis", &tPowerDomains::Inert_Chassis},
                 {"Total", &tPowerDomains::Total}};
    DDefPrefix(df, "PwrS.");
    for (const auto &q : parts) DDefDouble(df, q.name, "W", &(PowerStore.*q.m), DDictPlace_None);
    DDefPrefix(df, "PwrL.");
    for (const auto &q : parts) DDefDouble(df, q.name, "W", &(PowerLoss.*q.m), DDictPlace_None);
    DDefaultDelete(df);
}
