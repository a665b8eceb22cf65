// The vehicle the driver-model library's tests and benchmarks drive: a kinematic single-track
// car (no side slip, yaw rate v tan(delta) / l, the wheel angle the steering-wheel angle over a
// constant steering ratio), at constant speed or driven along its heading by a point mass:
// 3 m/s^2 at full throttle, 8 m/s^2 at full brake, rolling and air drag, the actuators lagging
// by 0.1 s.
#pragma once

#include "driver/qordrv/qordriver.h"

#include <algorithm>
#include <cmath>

struct QORDrvTestCar {
    double x = 0, y = 0, psi = 0, v = 10, a = 0;
    double l = 2.8, ratio = 16, mass = 2000;
    double vyaw = 0, ayaw = 0;
    bool pedals = false; // the host reads the driver's pedals back (a car that follows them)

    // Turns and moves by one step at the steering-wheel angle stWhl.
    void steer(double stWhl, double dt)
    {
        const double w = v * std::tan(stWhl / ratio) / l;
        ayaw = (w - vyaw) / dt;
        vyaw = w;
        psi += w * dt;
        x += v * std::cos(psi) * dt;
        y += v * std::sin(psi) * dt;
    }
    // The point mass under gas and brake, then the step along the new speed.
    void step(double stWhl, double gas, double brake, double dt)
    {
        const double cmd = 3 * gas - 8 * brake - 0.1 - 0.0004 * v * v;
        a += (cmd - a) * dt / (0.1 + dt);
        v = std::max(0.0, v + a * dt);
        steer(stWhl, dt);
    }
    void toHost(tQORDrvDr *drv, double t) const
    {
        drv->t = t;
        drv->accepted = 1;
        drv->x = x;
        drv->y = y;
        drv->yaw = psi;
        drv->vx = v * std::cos(psi);
        drv->vy = v * std::sin(psi);
        // tangential and centripetal parts in the inertial frame
        drv->ax = a * std::cos(psi) - v * vyaw * std::sin(psi);
        drv->ay = a * std::sin(psi) + v * vyaw * std::cos(psi);
        drv->vyaw = vyaw;
        drv->ayaw = ayaw;
        for (double &f : drv->FzC) f = mass * 9.81 / 4;
        drv->StWhlAngleIn = drv->StWhlAngle;
        if (pedals) {
            drv->GasIn = drv->Gas;
            drv->BrakeIn = drv->Brake;
        }
    }
};
