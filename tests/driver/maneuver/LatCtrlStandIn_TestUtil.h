// A stand-in for the line and road sensors behind the lane keeping's hook table: one line sensor
// "LN00" and one road sensor "RP00" whose lines, lane and path the test sets by hand. install()
// fills the table and keeps the old one, uninstall() gives it back.
#pragma once

#include "driver/maneuver/LatCtrlSensorIF.h"

#include <cstring>
#include <vector>

struct LatCtrlStandIn {
    static inline std::vector<tLatCtrlLine> Left, Right; // nearest first
    static inline tLatCtrlRoad Road{};
    static inline int PreviewAlongRoute = 1;
    tLatCtrlSensors saved{};

    void install()
    {
        saved = LatCtrl_Sensors;
        Left.clear();
        Right.clear();
        Road = tLatCtrlRoad{};
        Road.LaneId = -1;
        PreviewAlongRoute = 1;
        LatCtrl_Sensors = {[](const char *name) { return std::strcmp(name, "LN00") == 0 ? 0 : -1; },
                           [](const char *name) { return std::strcmp(name, "RP00") == 0 ? 0 : -1; },
                           [](int i) { return i == 0 ? PreviewAlongRoute : 0; },
                           [](int i, int *nL, int *nR) {
                               if (i != 0) return -1;
                               *nL = (int)Left.size();
                               *nR = (int)Right.size();
                               return 0;
                           },
                           [](int i, int left, int k, tLatCtrlLine *line) {
                               const std::vector<tLatCtrlLine> &side = left ? Left : Right;
                               if (i != 0 || k < 0 || k >= (int)side.size()) return -1;
                               *line = side[k];
                               return 0;
                           },
                           [](int i, tLatCtrlRoad *road) {
                               if (i != 0) return -1;
                               *road = Road;
                               return 0;
                           }};
    }
    void uninstall() { LatCtrl_Sensors = saved; }

    // A white line (colour code 0) and a yellow one (10), 0.12 m wide.
    static tLatCtrlLine white(double y) { return {0, 0.12, y}; }
    static tLatCtrlLine yellow(double y) { return {10, 0.12, y}; }
};
