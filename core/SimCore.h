// Simulation core: start-up, main loop, state machine and test-run control. So far it holds
// the path mapping between the host on which stored paths were written ("ORIGIN") and this
// host, set up once at start from the core's configuration directory.
#pragma once

// ---- path mapping ----

// Reads "<configDir>/PathMapping" when it exists (NULL or "": the current directory) and sets
// up the path mapping from it; without the file the mapping is empty. Problems are logged only
// in path-map debug mode (_QORPathMap_Debug). Returns the number of configuration problems, -1
// when the file exists but cannot be read.
int SimCore_PathMapping_Init(const char *configDir);
// Releases the path mapping.
void SimCore_PathMapping_Cleanup();

// Absolute path from the host "ORIGIN" to this host (O2L) and back (L2O). A relative path or a
// path that cannot be mapped comes back unchanged. The result is a copy in the function's own
// static buffer of 4096 bytes, valid until its next call; only a path too long for that buffer
// comes back as the argument itself. NULL gives NULL. Main thread only.
const char *PathConvO2L(const char *path);
const char *PathConvL2O(const char *path);
