// What the adapters to outside tire libraries share: the road callback block handed to a
// library as its user pointer, the prefix of a kind's quantities, and the mapping of the
// library paths their parameters name to this platform's shared-library names. Creation and
// deletion run in the test-run start and end thread; the road block is read per cycle.
#pragma once

#include "vehicle/tire/Tire.h"

#include <string>

struct tRoadEval;
struct tCPMod;
struct tDDictEntry;

// Road callback block (the same layout for every adapter that evaluates the road for its library).
struct tRoad_WrapParams {
    int onRoad;               // on-road flag of the last road evaluation (1 on the road)
    int twin;                 // 1 for the twin tire of a twin wheel
    int calcMode;             // calc mode of the current cycle
    double muModelCheck;      // friction returned in calc mode TireCalcModelCheck
    double zGuess;            // height at which the road evaluation starts [m]
    tDDictEntry *muOverride;  // the head's friction override entry, or NULL
    tRoadEval *roadEval[2];   // road-evaluation handle of the main and the twin tire
    tCPMod *cpModel[2];       // contact-point model of the main and the twin tire
};

// "<Kind>.<wheel>[.Twin]." for a vehicle tire, "<Kind>.<trailer>.<wheel>[.Twin]." for a trailer
// tire ("MFSwift.FL.", "TameTire.Tr.RL.Twin.").
std::string TireExt_QuantPrefix(const char *kind, int tireNo, int twin);
// The library file for a kind: the simulation parameter's path joined to the project directory
// (an absolute path as it is) when given, else lib/<file> in the installation directory. A
// Windows library name (".dll") becomes the shared library "lib<name>.so".
std::string TireExt_LibPath(const char *simParamPath, const char *dllName);
// The shared-library name of a Windows library name: "name.dll" -> "libname.so"; other names
// are kept.
std::string TireExt_SharedLibName(const char *dllName);

// A progress line of an adapter's debug key (lines begin with ":::"): logged when on is set.
void TireExt_Debug(int on, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// The ambient temperature the libraries take [deg C], from the environment's [K].
double TireExt_AmbientC(void);
