// The test FMU EchoClass (EchoClass.c) made for a model class from the class's registration:
// its model description and plug-in info file list, for every interface variable of the class,
// an FMU input "in.<name>" (inputs and parameters, linked to the variable) with its local
// "local.<name>", and an FMU output "out.<name>" (outputs, linked back to the variable). The
// value the FMU writes into each output is distinct from every other (EchoOut). Also reading
// an instance's locals and bound parameters. For the tests (ProxyFMU_TestUtil.h) and the
// benchmarks.
#pragma once

#include "core/dict/DataDict.h"
#include "core/rt/Model.h"
#include "cosim/fmi/FMU.h"
#include "cosim/fmi/FMU2Slave.h"
#include "cosim/fmi/FMU_Internal.h"

#include <cmath>
#include <string>
#include <vector>

inline const char *const EchoGuid = "{5a2f9c1e-7b3d-4e08-a6c4-e40c1a55b001}";
enum { EchoLocal = 4096, EchoOut = 8192 }; // value-reference offsets of EchoClass.c

// One interface variable of the class as the echo exchanges it: its FMU variables' value
// references (-1: none) and type.
struct tEchoVar {
    const tFMUIFVar *var;
    bool integer; // an FMU Integer (every type but double and float)
    int in;       // value reference of "in.<name>" (inputs and parameters)
    int out;      // value reference of "out.<name>" (outputs)
};

inline std::vector<tEchoVar> echoVars(int modelClass)
{
    std::vector<tEchoVar> vars;
    const tFMUIFVarTable &t = FMU_GetProxy(modelClass)->vars;
    int nIn[2] = {}, nOut[2] = {};
    for (int i = 0; i < t.nIFVars; ++i) {
        const tFMUIFVar &v = t.ifVars[i];
        const bool integer = v.type != DDict_Double && v.type != DDict_Float;
        tEchoVar e{&v, integer, -1, -1};
        if (v.dir & (FMU_IFVar_In | FMU_IFVar_Param)) e.in = nIn[integer]++;
        if (v.dir & FMU_IFVar_Out) e.out = EchoOut + nOut[integer]++;
        vars.push_back(e);
    }
    return vars;
}

// What EchoClass writes into the output of value reference vr.
inline double echoOutValue(const tEchoVar &e)
{
    const int k = e.out - EchoOut;
    return e.integer ? k + 1 : -(k + 1.5);
}

inline std::string echoModelDescription(int modelClass)
{
    std::string v;
    auto sv = [&v](const std::string &name, int vr, const char *causality, bool integer) {
        v += "<ScalarVariable name=\"" + name + "\" valueReference=\"" + std::to_string(vr) + "\" causality=\"" +
             causality + "\">" + (integer ? "<Integer" : "<Real") + (std::string(causality) == "input" ? " start=\"0\"/>" : "/>") +
             "</ScalarVariable>\n";
    };
    for (const tEchoVar &e : echoVars(modelClass)) {
        if (e.in >= 0) {
            sv(std::string("in.") + e.var->name, e.in, "input", e.integer);
            sv(std::string("local.") + e.var->name, EchoLocal + e.in, "local", e.integer);
        }
        if (e.out >= 0) sv(std::string("out.") + e.var->name, e.out, "output", e.integer);
    }
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<fmiModelDescription fmiVersion=\"2.0\" "
                       "modelName=\"EchoClass\" guid=\"") +
           EchoGuid +
           "\">\n<CoSimulation modelIdentifier=\"EchoClass\" canHandleVariableCommunicationStepSize=\"true\"/>\n"
           "<ModelVariables>\n" +
           v + "</ModelVariables>\n<ModelStructure/>\n</fmiModelDescription>\n";
}

// The plug-in info file of the echo as kind of the class, with further lines.
inline std::string echoPluginfo(int modelClass, const std::string &kind, const std::string &more = "")
{
    std::string s = "#INFOFILE1.1 - Do not remove this line!\nFileIdent = Vantorix-PlugInfo 2\nFMU.Name = " + kind +
                    "\nFMU.GUID = " + EchoGuid + "\nModelclass = " + Model_Class2Str(modelClass) + "\n";
    for (const tEchoVar &e : echoVars(modelClass)) {
        const std::string n = e.var->name;
        if (e.in >= 0) s += "FMUIn.in." + n + ".Link = IFVar\nFMUIn.in." + n + ".Rel = " + n + "\n";
        if (e.out >= 0) s += "IFVar." + n + ".Link = FMUVar\nIFVar." + n + ".Rel = out." + n + "\n";
    }
    return s + more;
}

// The instance's FMU variable named name of a class (FMUVarClass_Local ...) as a double; NaN
// when there is none.
inline double echoValue(void *slave, int varClass, const std::string &name)
{
    const auto *s = reinterpret_cast<tFMU2Slave *>(slave);
    for (int i = 0; i < s->nClassVars[varClass]; ++i) {
        const tFMUSlaveVar &v = s->classVars[varClass][i];
        if (v.var->name == name) return v.get(v.valuePtr);
    }
    return std::nan("");
}

// The instance's own copy of the class's interface variable name (its bound address).
inline const tFMUIFVar *echoBound(void *slave, const char *name)
{
    return FMU_LookupIFVar(&reinterpret_cast<tFMU2Slave *>(slave)->ifVars, name, 7);
}
