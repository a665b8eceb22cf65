// Ground-truth calculation of one instance: the field of view turned into Fr0 with the pose of
// the last trigger, the carrier's path curvature, then the box objects of the selected classes.
// Runs on the simulation thread or the instance's worker; allocates nothing.
#include "sensors/GroundTruthSensor_Internal.h"

#include <cmath>

namespace {

constexpr double Tau = 1 / (5 * M_PI); // time constant of the 2.5 Hz low-pass [s]
constexpr double MinSpeed = 0.1;       // below: no path curvature [m/s]

} // namespace

double groundTruthSensor_PathCurvature(double *af, const double v[3], const double a[3], double dt)
{
    double vx = v[0], vy = v[1];
    const double speed = std::hypot(vx, vy);
    if (speed > 1e-7) {
        vx /= speed;
        vy /= speed;
    }
    const double lat = vx * a[1] - vy * a[0];
    *af += dt / (Tau + dt) * (lat - *af);
    return speed >= MinSpeed ? *af / (speed * speed) : 0.0;
}

void groundTruthSensor_Calc(tGTSensorInstance *p)
{
    p->Calc.n = 0;
    p->Calc.RelevantTarget = nullptr;
    for (int &c : p->Calc.nRec) c = 0;
    tFovRotRingSector &f = p->FoV;
    FoV_GetVerticalPlanesInFr0(&f);
    FoV_GetEdgesInFr0(f.EdgesS, f.SensorRot, f.EdgesFr0);
    const tGTClassSelection &c = p->Set.Sel;
    if (c.LineMask != 0) groundTruthSensor_CalcLineObjects(p);
    if (c.LaneMask != 0) groundTruthSensor_CalcLaneObjects(p);
    if (c.RootMask != 0) groundTruthSensor_CalcRootObjects(p);
    if (c.TrafficObjectMask || c.TrafficLightMask || c.SceneObjectMask || c.MountMask ||
        c.TrafficSignMode != GTSign_None) {
        f.PathCurvature = groundTruthSensor_PathCurvature(&p->LatAccFilt, f.SensorVel,
                                                          f.SensorAcc, p->Cycle.CycleTime);
        groundTruthSensor_CalcRoadObjects(p);
    }
}
