// Environment of the test run: the global record that models read for the road and, later, for
// weather, wind, time of day and events. So far it holds only the road instance, which the
// runtime services' global-coordinate conversions read.
#pragma once

struct tRoadInst;

struct tEnv {
    tRoadInst *Road; // road of the current test run; NULL while no road is loaded
};

extern tEnv Env;
