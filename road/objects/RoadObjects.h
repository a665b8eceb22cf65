// Road objects: the kinds that lie along the network (markers, roadside and sensor objects,
// controllers) and their road-wide tasks, registered together. Process-wide, before any road
// exists; nothing here runs per cycle.
#pragma once

// Installs the kinds and services of this library for the type codes that have none yet;
// roadKindsRegisterBuiltIn runs it.
void roadObjectsRegisterKinds(void);
