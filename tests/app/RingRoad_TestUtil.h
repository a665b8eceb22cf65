// The example road Ring evaluated along its route Ring (object 523) for the end-to-end tests of
// the app: what the program's quantities are checked against.
#pragma once
#include "road/core/Road.h"
#include "road/eval/RoadEval.h"
#include "road/file/RoadFile.h"

#include <cmath>
#include <filesystem>

// The example road: the share of the road's forward direction that lies in the x-y plane, on
// the route Ring (t from its driving path) or on a lane path. sRoad counts the distance in that
// plane, the objects move along the slope.
class RingRoad {
  public:
    RingRoad()
    {
        road_ = RoadNew();
        if (RoadReadInfoFile(road_, (std::filesystem::path(VTX_SOURCE_DIR) / "examples/Project/Data/Road/Ring").c_str()) == 0)
            h_ = RoadNewRoadEval(road_, 0, ROAD_EVAL_ALL, "e2e");
        if (h_ != nullptr && RoadEvalSetRouteByObjId(h_, 523, 1) != 0) h_ = nullptr;
    }
    ~RingRoad()
    {
        if (h_ != nullptr) RoadDeleteRoadEval(h_);
        RoadDelete(road_);
    }
    bool ok() const { return h_ != nullptr; }
    double onRoute(double s, double t)
    {
        tRoadRouteEvalIn in{s, t, 0, 0, 0};
        tRoadRouteEvalRes r{};
        return RoadRouteEval(h_, nullptr, 0, &in, &r) == 0 ? std::hypot(r.suv[0], r.suv[1]) : NAN;
    }
    // The road point at route s and t (from the driving path) into xyz; false where the route
    // has none.
    bool point(double s, double t, double xyz[3])
    {
        tRoadRouteEvalIn in{s, t, 0, 0, 0};
        tRoadRouteEvalRes r{};
        if (RoadRouteEval(h_, nullptr, 0, &in, &r) != 0) return false;
        for (int i = 0; i < 3; i++) xyz[i] = r.xyz[i];
        return true;
    }
    // Route t (from the driving path, + to the left) of the point x/y; NAN where it finds none.
    double t(double x, double y)
    {
        tRoadRouteEvalIn in{0, 0, x, y, 0};
        tRoadRouteEvalRes r{};
        return RoadRouteEval(h_, nullptr, 1, &in, &r) == 0 ? r.t : NAN;
    }
    double onPath(int path, double s)
    {
        tRoadPathGeoEvalIn in{s, 0, 0, 0, 0, path, -1};
        tRoadPathGeoEvalRes r{};
        return RoadPathGeoEval(h_, nullptr, 0, &in, &r) == 0 ? std::hypot(r.suv[0], r.suv[1]) : NAN;
    }

  private:
    tRoadInst *road_ = nullptr;
    tRoadEvalHdl h_ = nullptr;
};

