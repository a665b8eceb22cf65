// The car's drive force against its road load at the state the cycle computed: what the power
// train drives at the tires, and what the car with its trailers needs to keep its speed on the
// road at hand. For the maneuver layer's start pedal. Simulation thread; allocates nothing.
#include "vehicle/Car.h"

#include "core/num/Bdy.h"
#include "core/num/Vec3.h"
#include "vehicle/Car_Internal.h"
#include "vehicle/Trailer.h"
#include "vehicle/Vehicle.h"
#include "vehicle/body/Car_Body_Internal.h"
#include "vehicle/body/Car_Out.h"

#include <cmath>

namespace {

// a scaled to length 1; false for a vector of length 0.
bool unit(double a[3])
{
    const double l = vec3::norm(a);
    if (!(l > 0)) return false;
    for (int k = 0; k < 3; k++) a[k] /= l;
    return true;
}

} // namespace

int Car_RoadLoadBalance(double *drive, double *load)
{
    *drive = *load = 0;
    if (Vehicle.ModelKind != VhclKind_Car || Car.SimPhase != CarPhase_Sim) return -1;
    double normal[3] = {0, 0, 0}, fDrive = 0, fResist = 0;
    int nContact = 0;
    const int n = car_nWheels();
    for (int i = 0; i < n; i++) {
        const tSuspMod &s = car.SuspMod[i];
        const double lever = s.TireCont[0].Lever;
        if (!(lever > 0)) continue; // the tire carries nothing
        // A wheel in steady spin holds its tires' rolling resistance and its bearing with the
        // drive torque; the rest drives the car at the contact.
        for (const auto &tc : s.TireCont)
            if (tc.Lever > 0) fResist -= tc.Trq_W[1] / tc.Lever;
        fResist -= s.Trq_WhlBearing / lever;
        if (const tVehicleWheel *w = Vehicle.Wheel[i]) fDrive += w->Trq_Drive / lever;
        vec3::addScaled(normal, normal, 1, s.TireCont[0].Z_W_0);
        nContact++;
    }
    if (nContact == 0 || !unit(normal)) return -1;

    // The weight of the car and its trailers along the road, uphill in the car's heading.
    const double mass = car.GenBdy1.mass + Trailer_MassSum();
    for (int i = 0; i < Vehicle_nTrailer && i < Trailer_nMax; i++) fResist += Trailer_RoadLoad(i);
    const double(&R)[3][3] = car.Fr1.Tr2Fr0;
    double heading[3] = {R[0][0], R[1][0], R[2][0]};
    vec3::addScaled(heading, heading, -vec3::dot(heading, normal), normal);
    if (unit(heading)) fResist += mass * BDY_GRAVITY * heading[2];
    fResist -= car.Aero.Frc_1[0];
    *drive = fDrive;
    *load = fResist;
    return 0;
}
