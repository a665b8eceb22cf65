// The environment animation message (id 21): the road projection's reference point and the
// geographic positions of the two ends of the ego vehicle's start route, published once at
// every test-run start for the 3D visualisation. Test-run start thread.
#include "core/num/MathUtils.h"
#include "core/num/Vec3.h"
#include "driver/env/Environment_Internal.h"
#include "road/core/Road.h"
#include "road/network/RoadRoute.h"
#include "vehicle/Vehicle.h"
#include "zid/ZidWire.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

enum { AnimMsg_Id = 21, AnimMsg_Size = 104 };

// The visualisation takes degrees to radians with this truncated factor.

// Longitude, latitude and elevation of the start route's point at s (t = 0) into p; 0, or -1
// when the route cannot be evaluated (logged). A point that cannot be converted stays zero.
int putRoutePoint(unsigned char *p, double s)
{
    double pos[3];
    if (RoadRouteObjEvalWithST_once(Env.StartRouteObjId, 1, 0, "Environment: ", s, 0.0, pos,
                                    nullptr, nullptr, nullptr, nullptr) < 0)
        return -1;
    double gcs[3] = {0.0, 0.0, 0.0};
    GCS_ConvFr0toGCS(pos, gcs);
    for (int i = 0; i < 3; i++) zidPutDouble(p + 8 * i, gcs[i]);
    return 0;
}

} // namespace

void env_GCS_New(void)
{
    tRoadGCSProjection proj{};
    GCSOn = Env.Road != nullptr && RoadGetGCSProjection(Env.Road, &proj) == 0;
    if (GCSOn) {
        env.GCSPos_RefPoint[0] = proj.RefPointLLE[1];
        env.GCSPos_RefPoint[1] = proj.RefPointLLE[0];
        env.GCSPos_RefPoint[2] = proj.RefPointLLE[2];
    } else {
        for (double &v : env.GCSPos_RefPoint) v = 0.0;
    }
    std::free(proj.ProjString); // only the reference point is of use here
}

int env_AnimMsg_Build(unsigned char msg[104])
{
    std::memset(msg, 0, AnimMsg_Size);
    zidPut16(msg, AnimMsg_Id);
    // Stored whatever the road answers: a negative id without a start route.
    const int routeId = RoadRouteObjIdGetRouteId(Env.Road, Env.StartRouteObjId);
    zidPut16(msg + 96, uint16_t(routeId & 0xffff));
    if (!GCSOn) return 0;
    zidPutDouble(msg + 8, env.GCSPos_RefPoint[0] * num::Deg2RadShort);
    zidPutDouble(msg + 16, env.GCSPos_RefPoint[1] * num::Deg2RadShort);
    zidPutDouble(msg + 24, env.GCSPos_RefPoint[2]);
    if (Env.StartRouteObjId < 0) return 0;
    if (putRoutePoint(msg + 32, 0.0) < 0 || putRoutePoint(msg + 64, Env.StartRouteLength) < 0)
        return -1;
    return 0;
}

int Env_CreateAnimMsg(void)
{
    unsigned char msg[AnimMsg_Size];
    if (env_AnimMsg_Build(msg) < 0) return -1;
    // The core's animation channel, through the hook the program fills for the vehicle below
    // (the core lies above the environment).
    if (Vehicle_Anim.SimCore_Anim_PublishMsg != nullptr)
        Vehicle_Anim.SimCore_Anim_PublishMsg(AnimMsg_Id, msg, AnimMsg_Size);
    return 0;
}
