// Motion of traffic objects: the position update of maneuver-driven objects (course model,
// dynamic single track, roll and pitch, orientation), free motion, the ball (a rigid sphere
// rolling, bouncing and sliding on the road under gravity, contact and air drag) with its object
// cycle, the deactivation of an object, the lateral-acceleration query and the user hooks of the
// user-defined steps. The object cycle of the traffic module calls these per object on the
// simulation thread.
#pragma once

struct tInfo;
struct tRoadEval;
struct tTrafficManStep;
struct tTrafficMotion;
struct tTrafficRoadEvalRes;
struct tTrafficObj;
struct tTrafficObjPriv;

// ---- ball ----

// The ball model of one object, owned by its motion record.
struct tTrafficBall {
    double zLow;        // lowest z of the road's box minus 10 m: below it the ball is lost [m]
    double r;           // radius: half the object length [m]
    double invMass;     // [1/kg]
    double invInertia;  // I = 2/3 m r^2 (thin spherical shell) [1/(kg m^2)]
    double c_n;         // contact stiffness [N/m^e_n]
    double d_n;         // contact damping [N s/m^(e_n+1)]
    double e_n;         // penetration exponent
    double mu;          // friction coefficient
    double mu_d;        // slip-speed factor that limits friction at small slip [N s/m]
    double pmax;        // largest penetration taken into account [m]
    double DragFac;     // 1/2 rho pi r^2 [kg/m]
    double d_roll;      // rolling-resistance factor [N m s]
    double Pos[3];      // centre, Fr0 [m]
    double Ang[3];      // roll, pitch, yaw [rad]
    double Vel[3];      // Fr0 [m/s]
    double Omega[3];    // angular velocity, Fr0 [rad/s]
    double VelPrev[3];  // velocity after the last step [m/s]
    double AngVel[3];   // roll, pitch and yaw rates [rad/s]
    double Acc[3];      // [m/s^2]
    double OmegaAcc[3]; // [rad/s^2]
    double Frc[3];      // total force of the last step [N]
    double Trq[3];      // total torque of the last step [N m]
    tRoadEval *RoadEval; // the ball's own road queries (owned)
};

// Fills ball from the parameters ("Ball.<name>" and "Motion.mass" of the template, overridden
// by "Traffic.<i>.Template." + the same key in the test run), the road's box (Env.Road) and the
// object's length, and makes its road handle; 0, -1 without a road or when memory runs out.
// tmpl may be NULL (defaults).
int Traffic_Ball_New(tInfo *testRun, tInfo *tmpl, tTrafficObj *obj, tTrafficObjPriv *priv,
                     tTrafficBall *ball);
// Frees what the ball owns and clears it; NULL is allowed.
void Traffic_Ball_Delete(tTrafficBall *ball);
// The ball placed where the object stands: centre at the centre of mass, angles from r, the
// velocity the start speed along the heading, the spin zero.
void Traffic_Ball_UpdateState(const tTrafficObj *obj, const tTrafficObjPriv *priv, tTrafficBall *ball);
// One step of dt of the object's ball (priv->Motion->Ball); 0, or -1 when a road query fails or
// the ball has fallen below the lowest height.
int Traffic_Ball_Calc(tTrafficObj *obj, tTrafficObjPriv *priv, double dt);

// ---- object cycle of a ball ----

// The cycle of an object of motion kind Ball in place of its maneuver step: waits for the start
// condition of its maneuver list (none: the ball starts at once), advances the ball, takes the
// speeds and places the global envelope; a ball that leaves the road is deactivated and hidden.
void trafficObj_Calc_Ball(tTrafficObj *obj, tTrafficObjPriv *priv, double dt);

// ---- motion of maneuver-driven and free objects ----

// Position update of one object step of a maneuver-driven object from the path speed and lateral
// speed the steps set: mode 0 moves by road coordinates, 5 towards the global target point, any
// other mode hands the positioning to the path following on the road. With modes 0 and 5 an
// object that keeps a routing for its frame 1 (Fr1Flag) has that point located on it; a failure
// there changes nothing. 0; a failed road evaluation on the object's routing deactivates the
// object (the end-of-road flag set first when it was about to cross a junction boundary).
int trafficObj_PosUpdate(tTrafficObj *obj, tTrafficObjPriv *priv, int mode);
// One implicit Euler step dt of the linear single-track model at path speed v (v != 0): side
// slip BetaAng, yaw rate YawRateST and yaw YawST of m from SteerAng and a towed trailer's F_ky,
// the axle distances of priv; CourseAng becomes yaw plus side slip.
void trafficObj_CalcSingleTrack(tTrafficMotion *m, const tTrafficObjPriv *priv, double v,
                                double dt);
// Free motion of one object step: the pose given (file channels or kept), the road only
// evaluated to report where the object is. step is the FreeMotion longitudinal step or NULL for
// an object in the free-motion state. 0, also after a deactivation.
int trafficObj_CalcPosWithFreeMotion(tTrafficObj *obj, tTrafficObjPriv *priv, tTrafficManStep *step);

// The ground point q of a freely moving object (or a ball's centre) located on its routing from
// its x and y (hint sRoad): road coordinates, t2Ref, link and junction data, the lane records,
// CoM.tRoad and the global-search count taken over; 0, or the evaluation's code (nothing
// changed, res filled).
int trafficObj_LocateOnRoad(tTrafficObj *obj, tTrafficObjPriv *priv, const double q[3],
                            tTrafficRoadEvalRes *res);
// Reverse and brake light of a maneuver-driven object from the path speed and LongAcc of this
// object step: reverse below -0.1 m/s; brake while decelerating by more than 1 m/s^2 (not in
// an autonomous step, whose driver sets it) and always below 0.1 m/s.
void trafficObj_UpdateStepLights(tTrafficObj *obj, tTrafficObjPriv *priv);

// ---- deactivation and queries ----

// Takes the object out of the scene: the step layer's speeds zeroed; with hide (or end
// behaviour Hide) State 0, at rest and lowered by traffic.HideVerticalOffset; FreezePos at rest
// in place; FreezeVel keeps LongVel. The active maneuvers are told their end was reached and
// the maneuver and step indices become -12.
void TrafficObj_Deactivate(tTrafficObj *obj, tTrafficObjPriv *priv, int hide);
// The step layer's lateral acceleration of the object with that ObjId [m/s^2]; 0 when there is
// no such object or it has no motion record.
double traffic_GetLatAccByObjId(int objId);

// ---- user hooks of the user-defined steps ----

// Object time step, traffic number, the step and the step's integer argument -> the value.
typedef double (*tTrfObjUserFunc)(double dt, int trfNo, tTrafficManStep *step, int arg);
extern tTrfObjUserFunc User_TrfObjLongVelFunc; // step vUser; NULL: the step's default
extern tTrfObjUserFunc User_TrfObjLongAccFunc; // step aUser
extern tTrfObjUserFunc User_TrfObjLongPosFunc; // step s_abs_User
extern tTrfObjUserFunc User_TrfObjLatPosFunc;  // step y_abs_User
void Set_TrfObjLongVelFunc(tTrfObjUserFunc f);
void Set_TrfObjLongAccFunc(tTrfObjUserFunc f);
void Set_TrfObjLongPosFunc(tTrfObjUserFunc f);
void Set_TrfObjLatPosFunc(tTrfObjUserFunc f);
