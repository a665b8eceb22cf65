// Hydro mount: one direction of a mount force element described by measured data (a static
// force-deflection table and dynamic stiffness and loss angle over frequency at one or more
// amplitudes). The set-up identifies a linear fluid-mount model per amplitude; the cycle
// estimates the present amplitude from the recent deflections and integrates the fluid states.
// Set-up and cycle on the simulation thread; Hydromount_Calc allocates nothing.
#pragma once

struct tInfo;
struct tHydromount;

// Reads the hydro mount under the key prefix P ("<P>.Hydromount.*"), F0 the default static
// preload [N]; NULL after the reason was logged (everything built is freed).
tHydromount *Hydromount_New(tInfo *inf, const char *P, double F0);
// Force [N] for deflection x [m] and its rate v [m/s]; once per cycle of step dt [s].
double Hydromount_Calc(tHydromount *h, double x, double v, double dt);
// Clears the fluid states and the deflection history; NULL is ignored.
void ResetHydromount(tHydromount *h);
// Frees the hydro mount; NULL is ignored. The last one frees the shared spectral set-up too.
void Hydromount_Delete(tHydromount *h);
