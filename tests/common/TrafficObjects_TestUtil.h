// Traffic objects for tests: a handful of records placed in the traffic lists the way the
// traffic model fills them (public list by traffic id, internal list by ascending object id),
// each a box moving straight with a constant velocity. The lists are emptied again when the
// fixture goes.
#pragma once

#include "core/num/ObjectId.h"
#include "driver/env/TrafficObj.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

class TrafficObjects {
public:
    explicit TrafficObjects(int capacity = 8) : pub_(capacity), priv_(capacity), pairs_(capacity)
    {
        saved_ = Traffic_Data;
        Traffic_Data = {};
        Traffic_Data.PublicList = pairs_.data();
        Traffic_Data.InternalList = pairs_.data();
    }
    ~TrafficObjects()
    {
        for (auto &o : pub_) Envelope_Free(&o.Envelope);
        Traffic_Data = saved_;
    }
    TrafficObjects(const TrafficObjects &) = delete;
    TrafficObjects &operator=(const TrafficObjects &) = delete;

    // Adds a moving object (State 1) of the dimensions with its rear end's middle at pos,
    // heading yaw, driving at speed along its x axis; the traffic index is returned.
    int Add(const char *name, const double pos[3], double yaw, double speed, double length = 4.5,
            double width = 1.8, double height = 1.5)
    {
        const int i = Traffic_Data.nObj;
        tTrafficObj &o = pub_[i];
        tTrafficObjPriv &p = priv_[i];
        o = {};
        p = {};
        o.TrfId = i;
        o.ObjId = ObjId_TrafficBase + i;
        o.State = 1;
        o.MotionKind = TrfMotion_4Wheel;
        o.RouteObjId = -1;
        std::snprintf(o.Name, sizeof o.Name, "%s", name);
        o.Length = length;
        o.Width = width;
        o.Height = height;
        Envelope_GetCuboid(&o.Envelope, name, length, width, height, 0);
        p.ObjectClass = TrfClass_Car;
        p.Routing.Kind = TrfRouting_Route;
        p.Routing.RouteObjId = -1;
        p.Fr12CoM = length / 2;
        p.AxleDistFront = 1.4;
        p.AxleDistRear = 1.4;
        pairs_[i] = {&o, &p};
        Traffic_Data.nObj = Traffic_Data.nInternal = Traffic_Data.nObjManeuver = i + 1;
        SetPose(i, pos, yaw, speed);
        return i;
    }
    // Places object i: position, heading and speed along its x axis (no acceleration).
    void SetPose(int i, const double pos[3], double yaw, double speed)
    {
        tTrafficObj &o = pub_[i];
        const double c = std::cos(yaw), s = std::sin(yaw);
        const double rot[9] = {c, -s, 0, s, c, 0, 0, 0, 1};
        std::memcpy(o.RotMat, rot, sizeof rot);
        o.r_zyx[0] = o.r_zyx[1] = 0;
        o.r_zyx[2] = yaw;
        for (int k = 0; k < 3; k++) {
            o.t_0[k] = pos[k];
            o.a_0[k] = o.omega_0[k] = 0;
        }
        o.v_0[0] = speed * c;
        o.v_0[1] = speed * s;
        o.v_0[2] = 0;
        o.LongVel = speed;
        o.LongAcc = 0;
        priv_[i].Routing.RouteDir[0] = c;
        priv_[i].Routing.RouteDir[1] = s;
        priv_[i].Routing.RouteDir[2] = 0;
    }
    tTrafficObj &Pub(int i) { return pub_[i]; }
    tTrafficObjPriv &Priv(int i) { return priv_[i]; }
    static int ObjId(int i) { return ObjId_TrafficBase + i; }

private:
    std::vector<tTrafficObj> pub_;
    std::vector<tTrafficObjPriv> priv_;
    std::vector<tTrfObjPair> pairs_;
    tTrafficData saved_{};
};
