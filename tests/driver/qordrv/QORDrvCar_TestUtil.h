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

// ---- The same car with an engine, a clutch and a gearbox (starts from rest) ----
//
// The engine (inertia Je) delivers gas * Tmax, an idle governor holds nIdle (its friction fed
// forward, at most 60 Nm), friction 0.05 Nm s/rad; below 20 rad/s it stalls and stays off. The
// clutch pedal (1 pressed) leaves a capacity Tc (1 - clutch)^2; through the gear (ratio iG,
// negative for reverse, 0 neutral) and the differential iDiff it drives a wheel of radius r.
// Each step the clutch torque is what would make engine and wheel side turn alike, within the
// capacity: a slipping clutch passes its capacity, a closed one locks. Brakes and rolling
// resistance hold a standing car up to their force. The speed is signed (negative: backwards).
struct QORDrvTestCarPT : QORDrvTestCar {
    double Je = 0.25, Tmax = 200, Tc = 300, nIdle = 1000 * M_PI / 30;
    double iDiff = 4, r = 0.3;
    double iF[6] = {0, 3.6, 2.1, 1.4, 1.0, 0.8};
    double iR = 3.6;
    double n = 1000 * M_PI / 30; // engine speed [rad/s]
    double clutch = 0;
    int gear = 0;
    bool stalled = false;
    double Tcl = 0; // clutch torque of the last step [Nm]

    QORDrvTestCarPT() { v = 0, mass = 1500; }
    double ratio(int g) const { return g > 0 ? iF[std::min(g, 5)] : (g < 0 ? -iR : 0); }

    void stepPT(double stWhl, double gasIn, double brakeIn, double clutchIn, int gearIn, double dt)
    {
        clutch = std::clamp(clutchIn, 0.0, 1.0);
        gear = gearIn;
        const double g = 9.81, k = iDiff * ratio(gear) / r;
        double Te = 0;
        if (!stalled) {
            double fr = 0.05 * n;
            Te = std::clamp(gasIn, 0.0, 1.0) * Tmax + std::clamp(fr + 5 * (nIdle - n), 0.0, 60.0) - fr;
        }
        const double Fhold = std::clamp(brakeIn, 0.0, 1.0) * 0.8 * mass * g + 0.012 * mass * g;
        const bool standing = std::fabs(v) < 1e-3;
        Tcl = 0;
        if (k != 0) {
            double cap = Tc * std::pow(1 - clutch, 2);
            double T;
            if (standing) {
                T = (n - v * k) * Je / dt + Te; // the wheels held
            } else {
                double Fres = (v > 0 ? 1 : -1) * Fhold + 0.4 * v * std::fabs(v);
                T = (n - v * k + dt * Te / Je + dt * k * Fres / mass) / (dt / Je + dt * k * k / mass);
            }
            Tcl = std::clamp(T, -cap, cap);
        }
        const double Fd = Tcl * k;
        double acc;
        if (standing && std::fabs(Fd) <= Fhold) {
            acc = 0;
            v = 0;
        } else {
            double sv = standing ? (Fd > 0 ? 1 : -1) : (v > 0 ? 1 : -1);
            acc = (Fd - sv * Fhold - 0.4 * v * std::fabs(v)) / mass;
            double v1 = v + acc * dt;
            if (!standing && v1 * v < 0 && std::fabs(Fd) <= Fhold) v1 = 0; // brakes to a halt
            v = v1;
        }
        a = acc;
        if (!stalled) {
            n += dt * (Te - Tcl) / Je;
            if (n < 20) stalled = true;
        }
        if (stalled) n = 0;
        steer(stWhl, dt);
    }
    // The host's view of the power train for the driver: engine speed, gear and clutch.
    void toHostPT(tQORDrvDr *drv, double t) const
    {
        toHost(drv, t);
        drv->nEngine = n;
        drv->GearNo = drv->GearNoIn = gear;
        drv->ClutchIn = clutch;
        drv->ManualShiftReq = 1; // the gear handed in is the gearbox's, the driver shifts it
        drv->GasIn = drv->Gas;
        drv->BrakeIn = drv->Brake;
    }
};

// ---- A car at its grip limit: side slip, understeer and a lateral acceleration it cannot pass ----
//
// The single-track car in its steady state at every step: the path's curvature is the wheels'
// geometric one, tan(delta) / l, reduced by the understeer, 1 / (1 + K v^2), and held to the
// largest lateral acceleration the tires give, ayMax / v^2; the car moves in the direction of its
// path (chi, set it with the heading at the start), its heading kBeta ay ahead of that, into the
// turn (the rear slides out as the lateral acceleration grows: a side slip angle of -kBeta ay).
// The speed is the test's.
struct QORDrvTestCarSlip : QORDrvTestCar {
    double K = 0.0025;     // understeer [s^2/m^2]
    double ayMax = 7;      // largest lateral acceleration [m/s^2]
    double kBeta = 0.0087; // side slip per lateral acceleration [rad s^2/m]: 3.5 deg at 7 m/s^2
    double chi = 0;        // direction of the path [rad]
    double ayNow = 0;      // lateral acceleration of the last step [m/s^2]

    void steer(double stWhl, double dt)
    {
        double k = std::tan(stWhl / ratio) / l / (1 + K * v * v);
        if (v > 0.1) k = std::clamp(k, -ayMax / (v * v), ayMax / (v * v));
        ayNow = k * v * v;
        const double psi0 = psi;
        chi += k * v * dt;
        psi = chi + kBeta * ayNow;
        vyaw = (psi - psi0) / dt;
        x += v * std::cos(chi) * dt;
        y += v * std::sin(chi) * dt;
    }
    void toHost(tQORDrvDr *drv, double t) const
    {
        QORDrvTestCar::toHost(drv, t);
        drv->vx = v * std::cos(chi);
        drv->vy = v * std::sin(chi);
        drv->ax = a * std::cos(chi) - ayNow * std::sin(chi);
        drv->ay = a * std::sin(chi) + ayNow * std::cos(chi);
    }
};
