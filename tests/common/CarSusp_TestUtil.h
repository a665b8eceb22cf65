// Suspension keys for test vehicles: the least suspension of one axle that the body set-up
// builds. Shared by the test folders that build car bodies.
#pragma once

#include "infofile/Info.h"

#include <string>

// The least suspension of one axle (key prefix pre) that the body set-up builds: linear
// kinematics, a spring of the spring system "Hookean" and no other element.
inline void suspAxle(tInfo *inf, const std::string &pre)
{
    InfoSetStr(inf, (pre + ".Kin.0.Kind").c_str(), "Linear");
    InfoSetStr(inf, (pre + ".Com.N").c_str(), "0");
    InfoSetStr(inf, (pre + ".Spring").c_str(), "20000");
    InfoSetStr(inf, (pre + ".Spring.l0").c_str(), "0.1");
    for (const char *e : {".Parasitic.Stiffness.Kind", ".Parasitic.Friction.Kind"})
        InfoSetStr(inf, (pre + e).c_str(), "Dummy");
    for (const char *s : {"Susp.SpringSystem.Kind", "Susp.DamperSystem.Kind",
                          "Susp.BufferSystem.Kind", "Susp.StabiSystem.Kind"})
        InfoSetStr(inf, s, std::string(s) == "Susp.SpringSystem.Kind" ? "Hookean" : "Dummy");
}

