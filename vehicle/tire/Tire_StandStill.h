// Standstill model of the slip-based tire kinds: below a few m/s the kinematic slips (velocity
// over a speed that tends to zero) are replaced by slips from small spring-damper states with
// Stribeck-like friction, so that a standing or creeping wheel is held by finite forces, and the
// rolling-resistance torque fades out at zero belt speed. A kind makes one per tire in its New
// (head->StandStill), calls TireTool_Kin_Calc after the contact-point step and before its force
// law, TireTool_Forces_Calc after its torques, and deletes it with the instance.
#pragma once

#include "vehicle/tire/Tire.h"

struct tInfo;

typedef struct tTireTool {
    // parameters ("StandStill.<name>" of the tire file)
    double vMax, vMaxLong, vMaxLat;         // speed limits of the treatments [m/s]
    double vMax_inv, vMaxLong_inv, vMaxLat_inv;
    double cLong, cSide;                    // factors on the stiffnesses
    double StiffLong_min, StiffLong_max;    // [N/m]
    double StiffLong_grad, StiffLong_offset;
    double StiffSide_min, StiffSide_max;    // [N/m]
    double StiffSide_grad, StiffSide_offset;
    double DampLong, DampSide;              // [N s/m]
    double StateVarLong_gradmax, StateVarSide_gradmax; // limits of the state rates [m/s]
    double ForceSlip_grad_inv;              // 1 / force per unit slip [1/N]
    double Vel_Stribeck_inv2;               // 1 / Stribeck velocity^2 [s^2/m^2]
    // states
    double dt;                              // last step [s]
    int Mode;                               // 0 rolling, 2 standstill treatment
    double xLong, xLat;                     // spring states [m]
    double xpLong, xpLat;                   // their last rates [m/s]
    double FrcLong, FrcLat;                 // last standstill forces [N]
    // How FrcLat moves over the next step (0 where the side spring is not in use): through its
    // damper with the lateral slip speed [N s/m] and through its spring with the state [N/m].
    double dFrcLat_dvy, dFrcLat_dx;
    // How the slip Slp of the last call moves with the belt speed and with the contact point's
    // longitudinal speed [s/m], and how much that speed changed since the call before [m/s]
    // (0 after a call with dt <= 0): a kind turns them into the sensitivities of its
    // longitudinal force (tTireIF dFx_dRotv, dFx_dt).
    double dSlp_dvBelt, dSlp_dvx;
    double dvx;
    double vxLast;                          // contact speed of the last call [m/s]
    int hasLast;                            // 1 once vxLast holds a speed
    // Near rest, for a kind that can evaluate its force law twice (set in the standstill
    // treatment, Mode 2, only): a sliding contact (a wheel slower than the road, a locked one)
    // hands its force over to the springs by its share SlideShare: the share ax / D of its
    // kinematic slip dv / ax that its slip SlpSlide = dv / D keeps (1 for a locked wheel),
    // times (|dv| / SlideHandOver)^2 below that slip speed (0 for a wheel at least as fast as
    // the road). The kind
    // takes that share of its forces at SlpSlide, the sliding contact's slip (a locked wheel's
    // -1), and the rest at SlpStick, the springs' slip; its slip is the blend of the two. Its
    // force at the blended slip instead would pass the law's peak. With the sensitivities of
    // the two slips as those of Slp above, and of the share [s/m]. While the contact slides
    // its share of the slip speed does not wind the longitudinal spring up.
    double SlideShare, dSlideShare_dvBelt, dSlideShare_dvx;
    double SlpSlide, dSlpSlide_dvBelt, dSlpSlide_dvx;
    double SlpStick, dSlpStick_dvBelt, dSlpStick_dvx;
} tTireTool;

enum { TireTool_Rolling = 0, TireTool_StandStill = 2 };

// Slip speed [m/s] below which a sliding contact hands its force over to the standstill
// springs (at most vMax). A locked wheel keeps its slip -1, and with it the sliding friction,
// down to this speed. Narrow, so that a car braked to rest decelerates at its sliding friction
// to the end; wide enough that the hand-over's force, falling with the speed, stays gentle for
// the body's step (a car at sliding deceleration a crosses it in SlideHandOver / a, some 7 ms
// at 7 m/s^2).
constexpr double SlideHandOver = 0.05;

// Reads the "StandStill." keys (all optional) of inf; NULL after "... must be positive." when
// a damping, the force-slip gradient or the Stribeck velocity is not positive.
tTireTool *TireTool_New(tInfo *inf);
// Slp and Alpha of tif from P_v0_W, vBelt and Nev_0 (after the contact-point step), and in the
// standstill treatment the hand-over's share and slips in tool. 0.
int TireTool_Kin_Calc(tTireTool *tool, tTireIF *tif, double dt);
// How Alpha of the last TireTool_Kin_Calc moves with the contact point's lateral speed [rad s/m]
// and, where the side spring holds the contact, with its lateral displacement [rad/m]: through
// atan(vy / |vx|) above the side spring's speed, through the spring's and damper's state (their
// force's share of the slip) and the blend's speed term below it; 0 where neither moves it.
void TireTool_AlphaSlopes(const tTireTool *tool, const tTireIF *tif, double *dAlpha_dvy,
                          double *dAlpha_dy);

// Fades the rolling-resistance torque (Trq_W y) out below a belt speed of 0.01 m/s. 0.
int TireTool_Forces_Calc(tTireTool *tool, tTireIF *tif);
void TireTool_Delete(tTireTool *tool); // NULL ignored
