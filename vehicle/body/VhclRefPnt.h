// The reference point of the input system: positions of a vehicle data set are given in the
// design frame FrD and become body-frame (Fr1) positions by subtracting this point. Read once per
// build on the test-run start thread; the conversions allocate nothing.
#pragma once

struct tInfo;

// Reads "RefPointInputSystem" (3 values, default 0 0 0) into the module's reference point and
// into out (may be NULL); 0.
int Vhcl_iGetRefPIS(tInfo *inf, double out[3]);
void Vhcl_GetRefPIS(double out[3]);
void Vhcl_Fr12FrD(double p[3]); // p += reference point
void Vhcl_FrD2Fr1(double p[3]); // p -= reference point
