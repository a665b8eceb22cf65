// The test FMU FollowClass (FollowClass.c) made for a model class from the class's registration
// and a list of pairs: pair k (its value references numbered by type) is the FMU input "in.<k>"
// linked to one of the class's inputs, its
// local "local.<k>", and the FMU output "out.<k>" linked back to one of the class's outputs,
// 2 x the input + 0.5 (Real) or 2 x the input + 1 (Integer). An input may feed several pairs, a
// pair may have no input (its output then gives 0.5 or 1) or no output (its local shows what the
// class handed the FMU).
#pragma once

#include "core/dict/DataDict.h"
#include "core/rt/Model.h"
#include "cosim/fmi/FMU.h"
#include "cosim/fmi/FMU2Slave.h"
#include "cosim/fmi/FMU_Internal.h"

#include <cmath>
#include <string>
#include <vector>

inline const char *const FollowGuid = "{f0110e00-3c2a-4d5e-9b71-c1a55f011000}";
enum { FollowLocal = 4096, FollowOut = 8192 }; // value-reference offsets of FollowClass.c

// One pair: the class's input that feeds it and the class's output it gives ("" for none).
struct tFollowPair {
    std::string in, out;
};

// The type of the class's variable name as the FMU exchanges it: true for an FMU Integer.
inline bool followInteger(int modelClass, const std::string &name)
{
    const tFMUIFVar *v = FMU_LookupIFVar(&FMU_GetProxy(modelClass)->vars, name.c_str(), 7);
    return v != nullptr && v->type != DDict_Double && v->type != DDict_Float;
}
// The type of a pair: its input's, or its output's when it has none.
inline bool followInteger(int modelClass, const tFollowPair &p)
{
    return followInteger(modelClass, p.in.empty() ? p.out : p.in);
}

inline std::string followModelDescription(int modelClass, const std::vector<tFollowPair> &pairs)
{
    std::string v;
    auto sv = [&v](const std::string &name, int vr, const char *causality, bool integer) {
        const std::string c = causality;
        v += "<ScalarVariable name=\"" + name + "\" valueReference=\"" + std::to_string(vr) + "\" causality=\"" +
             c + "\"" + (c == "parameter" ? " variability=\"fixed\"" : "") + ">" + (integer ? "<Integer" : "<Real") +
             (c == "input" || c == "parameter" ? " start=\"0\"/>" : "/>") + "</ScalarVariable>\n";
    };
    int k[2] = {};
    for (size_t i = 0; i < pairs.size(); ++i) {
        const bool integer = followInteger(modelClass, pairs[i]);
        const int n = k[integer]++;
        const std::string id = std::to_string(i);
        sv("in." + id, n, pairs[i].in.empty() ? "parameter" : "input", integer); // an input must be linked
        sv("local." + id, FollowLocal + n, "local", integer);
        sv("out." + id, FollowOut + n, "output", integer);
    }
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<fmiModelDescription fmiVersion=\"2.0\" "
                       "modelName=\"FollowClass\" guid=\"") +
           FollowGuid +
           "\">\n<CoSimulation modelIdentifier=\"FollowClass\" canHandleVariableCommunicationStepSize=\"true\"/>\n"
           "<ModelVariables>\n" +
           v + "</ModelVariables>\n<ModelStructure/>\n</fmiModelDescription>\n";
}

// The plug-in info file of the follower as kind of the class, with further lines.
inline std::string followPluginfo(int modelClass, const std::string &kind, const std::vector<tFollowPair> &pairs,
                                  const std::string &more = "")
{
    std::string s = "#INFOFILE1.1 - Do not remove this line!\nFileIdent = Vantorix-PlugInfo 2\nFMU.Name = " + kind +
                    "\nFMU.GUID = " + FollowGuid + "\nModelclass = " + Model_Class2Str(modelClass) + "\n";
    for (size_t i = 0; i < pairs.size(); ++i) {
        const tFollowPair &p = pairs[i];
        const std::string id = std::to_string(i);
        if (!p.in.empty()) s += "FMUIn.in." + id + ".Link = IFVar\nFMUIn.in." + id + ".Rel = " + p.in + "\n";
        if (!p.out.empty()) s += "IFVar." + p.out + ".Link = FMUVar\nIFVar." + p.out + ".Rel = out." + id + "\n";
    }
    return s + more;
}

// What the follower gives for an input value x.
inline double followOf(bool integer, double x)
{
    return integer ? 2 * x + 1 : 2 * x + 0.5;
}

// The local of pair p of the instance named instance ("FMU.<instance>.Local.local.<k>"): what
// the class handed the FMU in its last step; NaN when there is none.
inline double followLocal(const std::string &instance, size_t p)
{
    const std::string q = "FMU." + instance + ".Local.local." + std::to_string(p);
    const tDDictEntry *e = DDictGetEntry(q.c_str());
    return e != nullptr ? e->GetFunc(e->Var) : std::nan("");
}

// The pairs in -> out of every output of the class fed by its input of the same name (the names
// that are both), one pair without output for every input or parameter only, one without input
// for every output only.
inline std::vector<tFollowPair> followSameNames(int modelClass)
{
    std::vector<tFollowPair> pairs;
    const tFMUIFVarTable &t = FMU_GetProxy(modelClass)->vars;
    for (int i = 0; i < t.nIFVars; ++i) {
        const tFMUIFVar &v = t.ifVars[i];
        if (v.dir == (FMU_IFVar_In | FMU_IFVar_Out))
            pairs.push_back({v.name, v.name});
        else if (v.dir == FMU_IFVar_In || v.dir == FMU_IFVar_Param)
            pairs.push_back({v.name, ""});
        else if (v.dir == FMU_IFVar_Out)
            pairs.push_back({"", v.name});
    }
    return pairs;
}
