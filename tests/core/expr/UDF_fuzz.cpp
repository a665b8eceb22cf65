// libFuzzer target of the expression language: arbitrary text is compiled (as lines and as one
// line, with a lookup hook for a record's fields), and what compiles is linked, listed and
// evaluated for a few cycles. Programs only jump forward, so every evaluation ends.
#include "core/dict/DataDict.h"
#include "core/expr/DVA.h"
#include "core/expr/UDF.h"
#include "core/rt/Log.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct tRec {
    double speed;
    int gear;
    char label[12];
};

int hook(void *, const char *name, const char *, int nArgs, int forWriting, void **addr, int *value)
{
    if (nArgs != 0) return UDFKind_Unknown;
    if (strcmp(name, "Rec.speed") == 0) {
        *value = (int)offsetof(tRec, speed);
        return UDFKind_BaseVar + UDFType_D;
    }
    if (strcmp(name, "Rec.gear") == 0) {
        *value = (int)offsetof(tRec, gear);
        return UDFKind_BaseVar + UDFType_I;
    }
    if (strcmp(name, "Rec.label") == 0 || (strcmp(name, "Rec.wlabel") == 0 && forWriting)) {
        *addr = (void *)offsetof(tRec, label);
        *value = (int)sizeof(tRec::label);
        return UDFKind_BaseVar + UDFType_Str;
    }
    return UDFKind_Unknown;
}

int quiet(int, const char *, int)
{
    return 1;
}

double Velocity = 3, Time = 1;
int StepIdx = 2;
unsigned char Flags = 0;
char Text[16] = "abc";
char RefText[8] = "ref"; // reached through RefPtr
char *RefPtr = RefText;
const char *PText = "const"; // a text pointer (read-only)

// A fresh dictionary for every input, so that quantities created by one input ("Qu::x = 1")
// do not pile up; no program or direct-access job outlives its input.
void setUp()
{
    LogOutputHook = quiet;
    DDictUninit();
    DDictInit();
    DDefDouble(nullptr, "Car.v", "m/s", &Velocity, DDictPlace_VC);
    DDefDouble(nullptr, "Time", "s", &Time, DDictPlace_None);
    DDefInt(nullptr, "DM.Long.StepIdx", "", &StepIdx, DDictPlace_DM);
    DDefUChar(nullptr, "Car.Flags", "", &Flags, DDictPlace_IO_In);
}

void run(tUDF *u, tRec *rec)
{
    if (u == nullptr) return;
    UDF_Link(u);
    UDF_PrintByteCodes(u);
    for (int cycle = 0; cycle < 3; ++cycle) {
        UDF_SetSimInfo(cycle * 0.001, cycle, 0, cycle, 0, 0);
        char out[32];
        if (u->IsString)
            UDF_EvalStr(u, out, rec, sizeof out);
        else {
            double r;
            UDF_EvalX(u, &r, rec);
        }
        DVA_HandleWriteAccess(DDictPlace_IO_In);
        DVA_HandleWriteAccess(DDictPlace_DM);
        DVA_HandleWriteAccess(DDictPlace_VC);
    }
    UDF_Reset(u);
    UDF_Free(u);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = false;
    if (!ready) {
        // string variables of every kind the table holds, one with "::" in its name
        UDF_AddVarFunc("Fz.text", UDFKind_Var + UDFType_Str, Text, (int)sizeof Text);
        UDF_AddVarFunc("Fz.ref", UDFKind_Ptr + UDFType_Str, &RefPtr, (int)sizeof RefText);
        UDF_AddVarFunc("Fz::ref", UDFKind_Ptr + UDFType_Str, &RefPtr, (int)sizeof RefText);
        UDF_AddVarFunc("Fz.ptext", UDFKind_Var + UDFType_PStr, &PText, 0);
        UDF_AddVarFunc("Fz.btext", UDFKind_BaseVar + UDFType_Str, (void *)offsetof(tRec, label),
                       (int)sizeof(tRec::label));
        ready = true;
    }
    setUp();
    if (size > 4096) return 0;
    std::string text((const char *)data, size);
    text = text.c_str(); // up to the first NUL
    std::vector<std::string> lines;
    size_t at = 0;
    for (;;) {
        size_t nl = text.find('\n', at);
        lines.push_back(text.substr(at, nl == std::string::npos ? std::string::npos : nl - at));
        if (nl == std::string::npos) break;
        at = nl + 1;
    }
    std::vector<const char *> ptrs;
    for (const std::string &l : lines) ptrs.push_back(l.c_str());
    ptrs.push_back(nullptr);

    tRec rec{2.5, 3, "x"};
    tUDF *u = nullptr;
    UDF_CompileX(&u, ptrs.data(), "fuzz", hook, nullptr);
    run(u, &rec);
    u = nullptr;
    UDF_Compile(&u, text.c_str(), "fuzz1");
    run(u, &rec);
    UDF_LinkAll();
    DVA_ReleaseQuant("*");
    return 0;
}
