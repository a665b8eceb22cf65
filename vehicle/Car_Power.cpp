// The car's power-flow quantities: the terms of PowerDelta that the car's tire calls, its
// aerodynamics hand-over and its outputs write, and the hitch terms of the first trailer;
// declared only while the power flow is on. Test-run start thread.
#include "core/dict/DataDict.h"
#include "vehicle/Car.h"
#include "vehicle/Car_Internal.h"
#include "vehicle/records/TireNo.h"
#include "vehicle/Vehicle.h"
#include "vehicle/body/Car_Out.h"
#include "vehicle/pt/frame/PowerTrain.h"

#include <algorithm>
#include <cstdio>

namespace {

// The seven terms of one tire, each name the term, the suffix ("" or "Twin") and the wheel.
void tireTerms(tDDefault *df, const char *suffix, const char *wheel, tPowerDeltaTire &p)
{
    const struct {
        const char *term;
        double *v;
    } terms[] = {
        {"LongSlip", &p.LongSlip}, {"LatSlip", &p.LatSlip},       {"VertDefl", &p.VertDefl},
        {"CambDefl", &p.CambDefl}, {"RollResist", &p.RollResist}, {"ToeSlip", &p.ToeSlip},
        {"Total", &p.Total}};
    for (const auto &t : terms) {
        char name[64];
        snprintf(name, sizeof name, "%s%s%s", t.term, suffix, wheel);
        DDefDouble(df, name, "W", t.v, DDictPlace_None);
    }
}

} // namespace

void car_DeclQuants_Power(void)
{
    if (PowerCalcOn == 0) return;
    tDDefault *df = DDefaultCreate("PwrD.Aero.");
    auto &a = PowerDelta.Aero;
    DDefDouble(df, "Drag", "W", &a.Drag, DDictPlace_None);
    DDefDouble(df, "Side", "W", &a.Side, DDictPlace_None);
    DDefDouble(df, "Lift", "W", &a.Lift, DDictPlace_None);
    DDefDouble(df, "Pitch", "W", &a.Pitch, DDictPlace_None);
    DDefDouble(df, "Roll", "W", &a.Roll, DDictPlace_None);
    DDefDouble(df, "Yaw", "W", &a.Yaw, DDictPlace_None);
    DDefDouble(df, "Total", "W", &a.Total, DDictPlace_None);

    // The first trailer's wrench at the hitch (the trailer writes it), gravity and the kinetic
    // energy of the chassis (the car's outputs).
    DDefPrefix(df, "PwrD.Hitch.");
    auto &h = PowerDelta.Hitch;
    const struct {
        const char *name;
        double *v;
    } hitch[] = {{"Frc_x", &h.Frc_x}, {"Frc_y", &h.Frc_y}, {"Frc_z", &h.Frc_z}, {"Trq_x", &h.Trq_x},
                 {"Trq_y", &h.Trq_y}, {"Trq_z", &h.Trq_z}, {"Total", &h.Total}};
    for (const auto &q : hitch) DDefDouble(df, q.name, "W", q.v, DDictPlace_None);
    DDefPrefix(df, "PwrD.");
    DDefDouble(df, "Inert_Chassis", "W", &PowerDelta.Inert_Chassis, DDictPlace_None);
    DDefDouble(df, "Grvt", "W", &PowerDelta.Grvt, DDictPlace_None);

    DDefPrefix(df, "PwrD.Tire.");
    const int n = std::clamp(Vehicle.Cfg.nWheels, 0, static_cast<int>(CarModel_nSuspMod));
    for (int i = 0; i < n; i++)
        tireTerms(df, "", Vehicle_WheelPos_Vehicle(i, TireNoStyle_WheelUC), PowerDelta.Tire[i]);
    for (int i = 0; i < n; i++) {
        const int t = Car_GetTwinTireIndex(i);
        if (t < 0 || !car_HasTwinTire(i)) continue;
        tireTerms(df, "Twin", Vehicle_WheelPos_Vehicle(i, TireNoStyle_WheelUC),
                  PowerDelta.TireTwin[t]);
    }
    DDefaultDelete(df);
}
