// The power terms of one wheel's suspension as the vehicle's power flow books them: the
// suspension writes them into the power-flow record through the pointer the car gives it.
// Plain record only.
#pragma once

// Power taken from the body's motion by the elements of one wheel [W]: -F v, F the element's
// total force (positive when it pushes), v the rate of its length along the body's coordinates.
// Spring, buffer and stabiliser store it, the damper turns it into heat.
struct tPowerDeltaSusp {
    double Spring, Damper, Buffer, Stabi;
    double Total; // the sum of the four
};
