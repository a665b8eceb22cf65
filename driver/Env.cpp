// Environment of the test run: owns the global Env record. Until the environment module is
// built, nothing sets its road, so it stays NULL (no road loaded).
#include "Env.h"

tEnv Env;
