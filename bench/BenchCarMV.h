// The moving car of the body-equation benchmarks, shared by the benchmark of the kernel and by
// its side-by-side benchmark against MuJoCo (whose model file, bench/CarMV_MuJoCo.xml, holds the
// same bodies): rolling, pitching, yawing, wheels travelling, front wheels steered.
#pragma once

#include "vehicle/records/CarModel.h"

// A body of the benchmark car: mass, weight and an inertia of diagonal (1, 1.8, 2.1) i with the
// product 0.05 i between x and z.
inline void BenchCarMV_SetBody(tBdy &b, double mass, double i)
{
    b.mass = mass;
    b.weight = -BDY_GRAVITY * mass;
    b.I[0][0] = i;
    b.I[1][1] = 1.8 * i;
    b.I[2][2] = 2.1 * i;
    b.I[0][2] = b.I[2][0] = 0.05 * i;
}

// The car: parts A and B with their trim and vehicle loads, four wheel carriers guided by their
// travel (partial velocity (0.02, 0, 1), partial angular velocity (+-0.3, 0, 0)), in motion.
inline void BenchCarMV_SetUp()
{
    CarModel_Clear();
    BenchCarMV_SetBody(car.BdyA.Bdy, 700, 300);
    BenchCarMV_SetBody(car.BdyB.Bdy, 600, 280);
    BenchCarMV_SetBody(car.TrimLoadA.Bdy, 40, 5);
    BenchCarMV_SetBody(car.TrimLoadB.Bdy, 30, 4);
    BenchCarMV_SetBody(car.VhclLoadA.Bdy, 80, 8);
    BenchCarMV_SetBody(car.VhclLoadB.Bdy, 60, 6);
    car.BdyA.pos_Eq[0] = 0.6;
    car.BdyB.pos_Eq[0] = -1.2;
    car.BdyA.pos_Eq[2] = car.BdyB.pos_Eq[2] = 0.55;
    for (int i = 0; i < 4; i++) {
        tSuspMod &s = car.SuspMod[i];
        BenchCarMV_SetBody(s.Carrier, 40, 0.8);
        s.CoM_Design_1[0] = i < 2 ? 1.3 : -1.4;
        s.CoM_Design_1[1] = i % 2 ? -0.8 : 0.8;
        s.CoM_Design_1[2] = 0.3;
        for (int k = 0; k < 3; k++) s.Tr2Fr1[k][k] = 1;
        s.dCoM_dq0_1[0] = 0.02;
        s.dCoM_dq0_1[2] = 1;
        s.dOmega_dq0_1[0] = i % 2 ? -0.3 : 0.3;
        s.q0p = 0.1 * (i + 1);
        s.c_1[2] = 0.1;
        s.d_1[0] = 0.05;
        s.Frc2C_2[2] = 3500;
        s.GenFrc0 = -400;
        if (i < 2) s.omegaSteer_1[2] = 0.2;
    }
    car.Fr1.v_0[0] = 20;
    car.Fr1.r_zyx[0] = 0.02;
    car.Fr1.r_zyx[1] = -0.01;
    car.Fr1.r_zyx[2] = 0.7;
    car.Fr1.rv_zyx[0] = 0.1;
    car.Fr1.rv_zyx[1] = 0.05;
    car.Fr1.rv_zyx[2] = 0.3;
    car.Aero.Frc_1[0] = -300;
}
