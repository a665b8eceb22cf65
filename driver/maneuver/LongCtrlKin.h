// Kinematics of a car behind a lead on one line, for the longitudinal assistance controllers:
// the lead keeps its acceleration (a braking lead until it stands, one that does not brake for
// ever), the car keeps its speed or brakes at a constant deceleration until it stands. Closed
// forms and a bisection over them; pure functions, nothing allocates.
#pragma once

// The motion ahead of the car: gap and speeds of now, the lead's acceleration.
struct tLongCtrlKin {
    double gap; // from the car's front to the lead's rear, > 0 [m]
    double v;   // speed of the car, >= 0 [m/s]
    double vL;  // speed of the lead, >= 0 [m/s]
    double aL;  // acceleration of the lead; negative: it brakes until it stands [m/s^2]
};

// The smallest gap there will be when the car keeps its speed for tBrake and then brakes at
// decel (> 0) until it stands [m]; negative: they touch.
double longCtrlKin_MinGap(const tLongCtrlKin *k, double tBrake, double decel);

// The time until the car, keeping its speed, reaches the lead [s]; -1 when it never does.
double longCtrlKin_TimeToContact(const tLongCtrlKin *k);

// The constant deceleration from now that just keeps the car from touching the lead: it reaches
// the lead's speed at the lead, or stands at the point where the lead stands [m/s^2]; 0 when the
// car never comes nearer than now.
double longCtrlKin_DecelNeeded(const tLongCtrlKin *k);

// The latest time from now at which braking at decel (> 0) still keeps the car from touching
// the lead, within [0, tMax] (0 when even braking now does not) [s].
double longCtrlKin_LatestBrake(const tLongCtrlKin *k, double decel, double tMax);
