// The driver's reference point as the adapter below the sensors sees it: a body sensor of the
// sensors' library, fixed on the ego vehicle's body frame, reached through the hook table that
// the program fills at start-up; each missing entry answers as written beside it. Set-up runs
// in the start thread; the cycle calls only CalcSpX and Motion, which allocate nothing.
#pragma once

#include <cstdint>

struct tBdySensor;

struct tDriverBdySensors {
    tBdySensor *(*New)(void);      // a cleared sensor, NULL when memory runs out. NULL: NULL
    void (*Delete)(tBdySensor *s); // frees one made by New. NULL: nothing
    // Mounts s at pos (axes rot) on the registered frame frameName; 0 or -1. NULL: -1.
    int (*Init)(tBdySensor *s, const double pos[3], const double rot[3], const char *name,
                const char *frameName);
    int (*SelectSignals)(tBdySensor *s, uint32_t flags); // 0. NULL: 0
    void (*CalcSpX)(tBdySensor *s);                       // the point's motion. NULL: nothing
    // The point's position, velocity and acceleration in Fr0 as the last CalcSpX left them.
    // NULL: zeros.
    void (*Motion)(const tBdySensor *s, double pos[3], double vel[3], double acc[3]);
};
inline tDriverBdySensors Driver_BdySensors{};
