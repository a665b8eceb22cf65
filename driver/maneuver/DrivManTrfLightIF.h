// The traffic lights as the maneuver layer sees them: the stop line of the next light along a
// route, with the light's phase and the time left in it. The lights are the traffic model's,
// above this layer; the program fills the hook table at start-up, and a missing entry answers
// as no light. The entry the cycle calls copies values only and allocates nothing.
#pragma once

// The phases by number, as the maneuver layer heeds them: nothing at DMTrfLight_Off, on at
// DMTrfLight_Go (the light after it may still ask for a stop), a stop from DMTrfLight_Amber on;
// standing at a light showing DMTrfLight_Stop the stop lasts the time left in its phase, at one
// showing DMTrfLight_StopEnds it lasts no longer.
enum {
    DMTrfLight_Off = 0,
    DMTrfLight_Go = 1,
    DMTrfLight_Amber = 2,
    DMTrfLight_Stop = 3,
    DMTrfLight_StopEnds = 4
};

// The next light's stop line seen from a route position.
struct tDMTrfLightAhead {
    double Dist;    // along the route from the asked position to the stop line [m]
    int State;      // the light's phase, DMTrfLight_*
    double tRemain; // time left in the phase [s]
};

struct tDrivManTrfLights {
    // The stop line of the next light on route routeObjId from route position s on, within the
    // lights' own look-ahead: 1 and *out; 0 none (also for s <= 0 or a negative route id), *out
    // untouched. NULL: 0, no light.
    int (*NextOnRoute)(int routeObjId, double s, tDMTrfLightAhead *out);
};
inline tDrivManTrfLights DrivMan_TrfLights{};

// The call through the table, with the answer of a missing entry.
inline int DrivManTrfLights_NextOnRoute(int routeObjId, double s, tDMTrfLightAhead *out)
{
    if (DrivMan_TrfLights.NextOnRoute == nullptr) return 0;
    return DrivMan_TrfLights.NextOnRoute(routeObjId, s, out);
}
