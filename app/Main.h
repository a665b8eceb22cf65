// The simulation program vantorix as a function, so that the executable and the benchmarks run
// the same start-up, cycle loop and shut-down. Main thread.
#pragma once

// The whole program with its command line: start-up, main loop until ShutDown, shut-down.
// Returns the exit code: 0; 1 after a failed start-up or a failed batch run; 127 after a
// failed restart. Some paths end the process itself (options that only print, signals, the
// emergency loop).
int VK_Main(int argc, char **argv);

// Hands every received ZID application message, in turn, to XCP, CCP, ADTF, the user hook and
// the core; the first that takes it handles it, and one that nobody takes is reported.
void ProcessZidMessages(void);
