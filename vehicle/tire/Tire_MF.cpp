// Magic Formula kinds "MF52" and "MF61": registration, creation of an instance from the tire
// parameter file (every key with its default and checks), quantities, deletion, change check
// and the parameter summary for user code. Test-run start thread; nothing here runs per cycle.
#include "vehicle/tire/Tire_MF.h"

#include "core/dict/DataDict.h"
#include "core/num/Vec3.h"
#include "core/rt/EnvUtils.h"
#include "core/rt/InfoUtils.h"
#include "core/num/ObjectId.h"
#include "core/rt/Log.h"
#include "vehicle/records/VhclNumbers.h"
#include "vehicle/records/TireNo.h"
#include "vehicle/tire/Tire_MF_Internal.h"
#include "vehicle/tire/Tire_StandStill.h"
#include "vehicle/tire/Tire_TirFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <string>

namespace {

// Reads keys of one tire and reports every bad value; reading goes on after a failure so that
// one run names all problems.
struct Reader {
    tInfo *inf;
    const char *tt; // "Tire %d '%s'"
    int nBad = 0;

    double mand(const char *key) { return finite(key, iGetDbl(inf, key)); }
    double opt(const char *key, double def) { return finite(key, iGetDblOpt(inf, key, def)); }
    // No coefficient of the formula may be NaN or infinite: the first cycle would spread it
    // through the car, and the static state would blame the vehicle's maps.
    double finite(const char *key, double v)
    {
        if (!std::isfinite(v)) {
            iValueError(inf, key, "%s: Value '%s' is no finite number", tt,
                        iGetStrOpt(inf, key, ""));
            nBad++;
        }
        return v;
    }
    void positive(const char *key, double v)
    {
        if (v < 0.0) {
            iFileError(inf, "%s: '%s' must be positive", tt, key);
            nBad++;
        }
    }
    void nonZero(const char *key, double v)
    {
        if (v == 0.0) {
            iFileError(inf, "%s: '%s' isn't allowed to be zero", tt, key);
            nBad++;
        }
    }
    double mandPos(const char *key)
    {
        double v = mand(key);
        positive(key, v);
        return v;
    }
    double mandPosNZ(const char *key)
    {
        double v = mand(key);
        positive(key, v);
        nonZero(key, v);
        return v;
    }
    void fail(const char *key, const char *what)
    {
        iFileError(inf, "%s: '%s' %s", tt, key, what);
        nBad++;
    }
};

bool angleUnitIs(const char *u, const char *lower)
{
    char up[4], cap[4];
    for (int i = 0; i < 3; i++) {
        up[i] = static_cast<char>(lower[i] - 'a' + 'A');
        cap[i] = i == 0 ? up[0] : lower[i];
    }
    up[3] = cap[3] = '\0';
    return strncmp(u, lower, 3) == 0 || strncmp(u, up, 3) == 0 || strncmp(u, cap, 3) == 0;
}

// Quantities point at this record once an instance is gone, so that the dictionary never
// refers to freed memory; shared by all Magic Formula tires.
tMagicFormula DummyMF;

void declQuantsDyn(tMagicFormula *mf, int onDummy)
{
    tMagicFormula *rec = mf;
    if (onDummy) {
        // Only the names come from the head: its handles stay with the instance.
        DummyMF.Head = mf->Head;
        DummyMF.Head.RoadEval = nullptr;
        DummyMF.Head.CPMod = nullptr;
        DummyMF.Head.StandStill = nullptr;
        DummyMF.P.FitType = mf->P.FitType;
        rec = &DummyMF;
    }
    // "MFTire.FL.", "MFTire.RL.Twin.", a trailer's "MFTire.Tr.RL." / "MFTire.Tr2.RL.".
    const int no = mf->Head.TireNo;
    const char *twin = mf->Head.Twin ? ".Twin" : "";
    char pre[64];
    if (TireNo_VhclClass_Id(no) == 4) {
        char tr[ObjId_NameSize];
        Gen_No2Prefix(tr, sizeof tr, ObjIdType_Trailer, Tire_No2VhclNo(no), ObjIdPrefix_ShortCap);
        snprintf(pre, sizeof pre, "MFTire.%s.%s%s.", tr, Tire_TireNo_Str(no), twin);
    } else {
        snprintf(pre, sizeof pre, "MFTire.%s%s.", Tire_TireNo_Str(no), twin);
    }
    const std::string p(pre);
    DDefDouble4(nullptr, (p + "Dx").c_str(), "N", &rec->Out.Dx, DDictPlace_None);
    DDefDouble4(nullptr, (p + "Dy").c_str(), "N", &rec->Out.Dy, DDictPlace_None);
    if (mf->P.FitType == 61)
        DDefDouble4(nullptr, (p + "Press").c_str(), "bar", &rec->Press, DDictPlace_IO_In);
}

void freeInstance(tMagicFormula *mf)
{
    declQuantsDyn(mf, 1);
    TireTool_Delete(mf->Head.StandStill);
    mf->Head.StandStill = nullptr;
    free(mf->PropPath);
    // The tire front end drops the contact-point model and the road handle before it calls
    // Delete; a New that fails after the head was read drops them here.
    CPMod_Delete(mf->Head.CPMod);
    mf->Head.CPMod = nullptr;
    Tire_Head_Init(&mf->Head);
    delete mf;
}

void *magicFormulaNew(tInfo *inf, const char *dir, int tireNo, int side, int twin, int version,
                      int compatVersion, const char *kindName, const char *versionText, int fitType)
{
    char tt[64];
    snprintf(tt, sizeof tt, "Tire %d '%s'", tireNo, kindName);
    const int infErr0 = GetInfoErrorCount();
    const int logErr0 = Log_nError;

    const char *ident = iGetStrOpt(inf, "FileIdent", "");
    char kind[64] = "";
    int ver = 0;
    if (Vhcl_IdentKind(ident, "Vantorix-Tire-", kind, sizeof kind, &ver) < 1 || kind[0] == '\0') {
        iValueError(inf, "FileIdent", "%s: Wrong syntax in tire kind information (FileIdent=%s)",
                    tt, ident);
        return nullptr;
    }
    if (strcmp(kind, kindName) != 0) {
        iValueError(inf, "FileIdent", "Tire %d: Wrong Kind (got '%s', expected '%s')", tireNo, kind,
                    kindName);
        return nullptr;
    }
    if (ver != 0 && ver != version && ver != compatVersion) {
        iValueError(inf, "FileIdent", "%s: Wrong version (got '%s', expected 'Vantorix-Tire-%s')",
                    tt, ident, versionText);
        return nullptr;
    }

    auto *mf = new (std::nothrow) tMagicFormula{};
    if (mf == nullptr) return nullptr;
    Tire_Head_Init(&mf->Head);
    mf->Head.TireNo = tireNo;
    mf->Head.Side = side;
    mf->Head.Twin = twin;
    mf->P.FitType = fitType;
    const int infErr1 = GetInfoErrorCount();
    const int logErr1 = Log_nError;
    auto fail = [&]() -> void * {
        freeInstance(mf);
        return nullptr;
    };

    const char *prop = iGetStrOpt(inf, "AdamsPropertyFile", "");
    if (prop[0] != '\0') {
        mf->PropFile = 1;
        mf->PropPath = Tire_MagicFormula_PropertyFilePath(dir != nullptr ? dir : ".", prop);
        mf->PropTime = mf->PropPath != nullptr ? PathModTime(mf->PropPath) : 0;
        // Keys of the tire file keep their values; the conversion only adds the others.
        if (mf->PropPath == nullptr || Tire_MagicFormula_Adams2Inf(inf, mf->PropPath) != 0) {
            LogErrF(EC_Init, "%s: Error when trying to read Info File\n", tt);
            return fail();
        }
    }

    char fmt[32] = "";
    sscanf(iGetStrOpt(inf, "Model.PROPERTY_FILE_FORMAT", ""), "%31s", fmt);
    if (strcmp(fmt, "MF_05") != 0 && strcmp(fmt, "MF-TYRE") != 0 && strcmp(fmt, "USER") != 0 &&
        strcmp(fmt, "MF-SWIFT") != 0) {
        const bool prop = mf->PropFile && mf->PropPath != nullptr;
        LogErrF(EC_Init, "%s: Unsupported property file format '%s', file '%s'%s%s%s", tt, fmt,
                iGetFilename(inf), prop ? " (property file '" : "", prop ? mf->PropPath : "",
                prop ? "')" : "");
        LogErrF(EC_Init, "%s: Error when trying to read Info File\n", tt);
        return fail();
    }

    const int rc = magicFormula_ReadPar(inf, &mf->P, fitType, tireNo, tt);
    if (rc == -2) return fail(); // wrong fit type, reported
    if (rc != 0 || GetInfoErrorCount() != infErr1 || Log_nError != logErr1) {
        LogErrF(EC_Init, "%s: Initialization failed, file '%s'", tt, iGetFilename(inf));
        LogErrF(EC_Init, "%s: Error when trying to read Info File\n", tt);
        return fail();
    }
    const tMFPar &P = mf->P;
    mf->Press = P.InflPres;
    mf->Fz = P.Fz0;
    mf->Turn.zeta8 = 1.0; // the spin moment's neutral factor before the first cycle

    const double rOmega = fitType == 61 ? P.R0 * P.Q_RE0 : P.R0;
    mf->ROmega = rOmega;
    const double re0 = rOmega - (P.Fz0 / P.Cz) * (P.DREFF * atan(P.BREFF) + P.FREFF);
    mf->Re = re0;
    InfoSetDbl(inf, "KinRollRadius", re0);
    InfoSetDbl(inf, "Radial.UnloadedRadius", rOmega);
    InfoSetDbl(inf, "Radial.Stiffness", P.Cz);
    InfoSetDbl(inf, "Radial.Damping", P.Damping);
    InfoSetDbl(inf, "FLoadMax", P.FLoadMax);
    InfoSetDbl(inf, "NomWidth", P.Width);
    InfoSetDbl(inf, "NomRadius", rOmega);
    InfoSetDbl(inf, "AspectRatio", P.AspectRatio);
    InfoSetDbl(inf, "RimRadius", P.RimRadius);
    // The head takes the Magic Formula values just written, whatever the file said under its
    // keys, with the contact-point model and the road handle; its messages are its own. The
    // handle keeps the values as text of six digits: the head gets them unrounded.
    if (Tire_New_Head(&mf->Head, inf, tireNo, side, twin) != 0) return fail();
    mf->Head.KinRollRadius = re0;
    mf->Head.RadialStiffness = P.Cz;
    mf->Head.RadialDamping = P.Damping;
    mf->Head.FLoadMax = P.FLoadMax;
    mf->Head.NomWidth = P.Width;
    mf->Head.NomRadius = rOmega;
    mf->Head.RimRadius = P.RimRadius;

    const char *s = iGetStrOpt(inf, "Side", "");
    mf->Mirror = (strcmp(s, "left") == 0 && side <= 0) || (strcmp(s, "right") == 0 && side >= 0);

    if (GetInfoErrorCount() != infErr0 || Log_nError != logErr0) {
        LogErrF(EC_Init, "%s: Initialization failed", tt);
        return fail();
    }
    mf->Head.StandStill = TireTool_New(inf);
    if (mf->Head.StandStill == nullptr) return fail(); // reported by the standstill model
    return mf;
}

// "Model.USE_MODE" (default 14): a whole number; else an error naming key and file, and 4, a
// mode that asks for no further keys.
int readUseMode(tInfo *inf, const char *tt)
{
    const char *text = iGetStrOpt(inf, "Model.USE_MODE", nullptr);
    long v = 14;
    const int r = iTextWhole(text, INT_MIN, INT_MAX, &v);
    if (r == 0) return 14;
    if (r < 0) {
        iValueError(inf, "Model.USE_MODE", "%s: use mode '%s' is no whole number", tt,
                    iValueText(inf, "Model.USE_MODE"));
        return 4;
    }
    return int(v);
}

} // namespace

int magicFormula_ReadPar(tInfo *inf, tMFPar *p, int fitType, int tireNo, const char *tt)
{
    Reader r{inf, tt};
    const bool mf61 = fitType == 61;
    *p = tMFPar{};
    p->FitType = fitType;

    const char *unit = iGetStrOpt(inf, "Units.ANGLE", "rad");
    bool deg = false;
    if (angleUnitIs(unit, "deg")) {
        deg = true;
    } else if (!angleUnitIs(unit, "rad")) {
        iValueWarn(inf, "Units.ANGLE", "MF-Tire No%d: Unknown angle unit '%s', assuming radians",
                   tireNo, unit);
    }
    int fit = iGetIntOpt(inf, "Model.FITTYP", fitType);
    if (fit == 5) fit = 6;
    if (fit != fitType) {
        iValueError(inf, "Model.FITTYP", "%s: Wrong fit type (got %d, expected %d)", tt, fit,
                    fitType);
        LogErrF(EC_Init, "%s: Error when trying to read Info File\n", tt);
        return -2;
    }
    const int mode = readUseMode(inf, tt);
    const int useMode = mode % 100;
    p->UseMode = useMode;
    p->UseDigit = useMode % 10 <= 0 ? 1 : useMode % 10;
    const int ud = p->UseDigit;
    const bool lon = ud != 2, lat = ud != 1, comb = ud >= 4, turn = ud == 5;
    const bool relax = useMode >= 10;
    // The transient slip asks for the carcass's relaxation keys: without them the mode is what
    // is wrong, not the keys the mode asks for.
    const char *relaxKey = mf61 ? "Structur.LONGITUDINAL_STIFFNESS" : "Long.PTX1";
    if (relax && !iEntryHasValue(inf, relaxKey))
        iValueError(inf, "Model.USE_MODE",
                    "%s: use mode %d switches the transient slip on (tens digit %d), but the "
                    "file lacks its relaxation keys ('%s' and those named below); a mode "
                    "below 10 computes without them",
                    tt, mode, useMode / 10, relaxKey);

    p->VXLOW = r.opt("Model.VXLOW", 1.0);
    p->V0 = r.opt("Model.LONGVL", 10.0);
    // The reference speed divides the speed terms of both kinds, not only those of MF61.
    r.nonZero("Model.LONGVL", p->V0);
    // The turn slip divides by VXLOW (its least speed and its low-speed weight).
    if (turn && !(p->VXLOW > 0.0)) r.fail("Model.VXLOW", "must be greater than zero");

    p->R0 = r.mandPosNZ("Dim.UNLOADED_RADIUS");
    p->Width = r.mandPos("Dim.WIDTH");
    p->RimRadius = r.mandPos("Dim.RIM_RADIUS");
    p->RimWidth = r.mandPos("Dim.RIM_WIDTH");
    p->AspectRatio =
        r.opt("Dim.ASPECT_RATIO", (p->R0 - p->RimRadius) / (p->Width == 0.0 ? 0.2 : p->Width));
    p->muRoad = r.opt("muRoad", 1.0);
    r.positive("muRoad", p->muRoad);
    r.nonZero("muRoad", p->muRoad); // the road friction is divided by it
    if (mf61) {
        p->NomPres = r.mandPosNZ("OperCond.NOMPRES") * 1e-5;
        p->InflPres = r.mand("OperCond.INFLPRES") * 1e-5;
        // (p/p0)^QSY8 of the rolling resistance has no value at zero pressure.
        r.positive("OperCond.INFLPRES", p->InflPres);
        r.nonZero("OperCond.INFLPRES", p->InflPres);
        p->Q_RE0 = r.mand("Vertical.Q_RE0");
        p->Q_V1 = r.mand("Vertical.Q_V1");
    }
    p->CzNom = p->Cz = r.mandPosNZ("Vertical.VERTICAL_STIFFNESS");
    p->Damping = r.mand("Vertical.VERTICAL_DAMPING");
    p->BREFF = r.mand("Vertical.BREFF");
    p->DREFF = r.mand("Vertical.DREFF");
    p->FREFF = r.mand("Vertical.FREFF");
    p->Fz0 = r.mandPosNZ("Vertical.FNOMIN");
    if (mf61) {
        p->Q_V2 = r.mand("Vertical.Q_V2");
        p->PFZ1 = r.mand("Vertical.PFZ1");
        p->Q_FCX = r.mand("Vertical.Q_FCX");
        p->Q_FCY = r.mand("Vertical.Q_FCY");
        p->Q_FZ2 = r.mand("Vertical.Q_FZ2");
        const double k = p->Cz * p->R0 / (p->Fz0 != 0.0 ? p->Fz0 : 1.0);
        const double rad = k * k - 4.0 * p->Q_FZ2;
        p->Q_FZ1 = r.opt("Vertical.Q_FZ1", rad < 0.0 ? 0.0 : sqrt(rad));
    }

    if (lon) {
        static const char *const K[] = {"Long.PCX1", "Long.PDX1", "Long.PDX2", "Long.PDX3",
                                        "Long.PEX1", "Long.PEX2", "Long.PEX3", "Long.PEX4",
                                        "Long.PKX1", "Long.PKX2", "Long.PKX3", "Long.PHX1",
                                        "Long.PHX2", "Long.PVX1", "Long.PVX2"};
        double *const D[] = {&p->PCX1, &p->PDX1, &p->PDX2, &p->PDX3, &p->PEX1,
                             &p->PEX2, &p->PEX3, &p->PEX4, &p->PKX1, &p->PKX2,
                             &p->PKX3, &p->PHX1, &p->PHX2, &p->PVX1, &p->PVX2};
        for (unsigned i = 0; i < sizeof K / sizeof K[0]; i++) *D[i] = r.mand(K[i]);
        if (mf61) {
            p->PPX1 = r.mand("Long.PPX1");
            p->PPX2 = r.mand("Long.PPX2");
            p->PPX3 = r.mand("Long.PPX3");
            p->PPX4 = r.mand("Long.PPX4");
        }
        if (strcmp(iGetStrOpt(inf, "Roll.Kind", ""), "TrqLoadVel") == 0) {
            p->RollKind = 2;
            p->RollPress = r.opt("Roll.Press", 220.0);
            p->RollA = r.opt("Roll.a", 0.1);
            p->RollB = r.opt("Roll.b", 0.0002);
            p->RollC = r.opt("Roll.c", 4e-7);
            p->RollAlpha = r.opt("Roll.alpha", -0.5);
            p->RollBeta = r.opt("Roll.beta", 1.04);
            // Press^alpha with a negative exponent has no value at zero pressure.
            r.positive("Roll.Press", p->RollPress);
            r.nonZero("Roll.Press", p->RollPress);
        } else {
            p->QSY[1] = r.mandPos("Roll.QSY1");
            for (int i = 2; i <= (mf61 ? 8 : 4); i++) {
                const std::string k = "Roll.QSY" + std::to_string(i);
                p->QSY[i] = r.mand(k.c_str());
            }
            p->V0 = r.opt("Roll.LONGVL", p->V0);
            r.nonZero("Roll.LONGVL", p->V0);
            p->RollKind = p->QSY[1] == 0.0 && p->QSY[2] == 0.0 ? 1 : 0;
        }
    }
    p->invV0 = p->V0 != 0.0 ? 1.0 / p->V0 : 0.0;

    if (lat) {
        p->PCY1 = r.mandPos("Lat.PCY1");
        p->PDY1 = r.mand("Lat.PDY1");
        p->PDY2 = r.mand("Lat.PDY2");
        p->PDY3 = r.mand("Lat.PDY3");
        p->PEY1 = r.mand("Lat.PEY1");
        p->PEY2 = r.mand("Lat.PEY2");
        p->PEY3 = r.mand("Lat.PEY3");
        p->PEY4 = r.mand("Lat.PEY4");
        if (mf61) p->PEY5 = r.mand("Lat.PEY5");
        p->PKY1 = r.mand("Lat.PKY1");
        p->PKY2 = r.mandPos("Lat.PKY2");
        // The cornering stiffness divides the load by PKY2.
        r.nonZero("Lat.PKY2", p->PKY2);
        p->PKY3 = r.mand("Lat.PKY3");
        if (mf61) {
            p->PKY4 = r.mand("Lat.PKY4");
            p->PKY5 = r.mand("Lat.PKY5");
            p->PKY6 = r.mand("Lat.PKY6");
            p->PKY7 = r.mand("Lat.PKY7");
            p->PPY1 = r.mand("Lat.PPY1");
            p->PPY2 = r.mand("Lat.PPY2");
            p->PPY3 = r.mand("Lat.PPY3");
            p->PPY4 = r.mand("Lat.PPY4");
            p->PPY5 = r.mand("Lat.PPY5");
        }
        p->PHY1 = r.mand("Lat.PHY1");
        p->PHY2 = r.mand("Lat.PHY2");
        if (fitType == 6) p->PHY3 = r.mand("Lat.PHY3");
        p->PVY1 = r.mand("Lat.PVY1");
        p->PVY2 = r.mand("Lat.PVY2");
        p->PVY3 = r.mand("Lat.PVY3");
        p->PVY4 = r.mand("Lat.PVY4");
        p->QBZ1 = r.mand("Align.QBZ1");
        p->QBZ2 = r.mand("Align.QBZ2");
        p->QBZ3 = r.mand("Align.QBZ3");
        p->QBZ4 = r.mand("Align.QBZ4");
        p->QBZ5 = r.mand("Align.QBZ5");
        p->QBZ6 = r.opt("Align.QBZ6", 0.0);
        p->QBZ9 = r.mand("Align.QBZ9");
        p->QBZ10 = r.mand("Align.QBZ10");
        p->QCZ1 = r.mand("Align.QCZ1");
        p->QDZ1 = r.mand("Align.QDZ1");
        p->QDZ2 = r.mand("Align.QDZ2");
        p->QDZ3 = r.mand("Align.QDZ3");
        p->QDZ4 = r.mand("Align.QDZ4");
        p->QDZ6 = r.mand("Align.QDZ6");
        p->QDZ7 = r.mand("Align.QDZ7");
        p->QDZ8 = r.mand("Align.QDZ8");
        p->QDZ9 = r.mand("Align.QDZ9");
        if (mf61) {
            p->QDZ10 = r.mand("Align.QDZ10");
            p->QDZ11 = r.mand("Align.QDZ11");
            p->PPZ1 = r.mand("Align.PPZ1");
            p->PPZ2 = r.mand("Align.PPZ2");
        }
        p->QEZ1 = r.mand("Align.QEZ1");
        p->QEZ2 = r.mand("Align.QEZ2");
        p->QEZ3 = r.mand("Align.QEZ3");
        p->QEZ4 = r.mand("Align.QEZ4");
        p->QEZ5 = r.mand("Align.QEZ5");
        p->QHZ1 = r.mand("Align.QHZ1");
        p->QHZ2 = r.mand("Align.QHZ2");
        p->QHZ3 = r.mand("Align.QHZ3");
        p->QHZ4 = r.mand("Align.QHZ4");
        for (int i = 1; i <= (mf61 ? 14 : 3); i++) {
            const std::string k = "OverTurn.QSX" + std::to_string(i);
            p->QSX[i] = r.mand(k.c_str());
        }
        if (mf61) p->PPMX1 = r.mand("OverTurn.PPMX1");
    }

    if (comb) {
        p->RBX1 = r.mand("Long.RBX1");
        p->RBX2 = r.mand("Long.RBX2");
        if (mf61) p->RBX3 = r.mand("Long.RBX3");
        p->RCX1 = r.mand("Long.RCX1");
        p->REX1 = r.mand("Long.REX1");
        p->REX2 = r.mand("Long.REX2");
        p->RHX1 = r.mand("Long.RHX1");
        p->RBY1 = r.mand("Lat.RBY1");
        p->RBY2 = r.mand("Lat.RBY2");
        p->RBY3 = r.mand("Lat.RBY3");
        if (mf61) p->RBY4 = r.mand("Lat.RBY4");
        p->RCY1 = r.mand("Lat.RCY1");
        p->REY1 = r.mand("Lat.REY1");
        p->REY2 = r.mand("Lat.REY2");
        p->RHY1 = r.mand("Lat.RHY1");
        p->RHY2 = r.mand("Lat.RHY2");
        p->RVY1 = r.mand("Lat.RVY1");
        p->RVY2 = r.mand("Lat.RVY2");
        p->RVY3 = r.mand("Lat.RVY3");
        p->RVY4 = r.mand("Lat.RVY4");
        p->RVY5 = r.mand("Lat.RVY5");
        p->RVY6 = r.mand("Lat.RVY6");
        p->SSZ1 = r.mand("Align.SSZ1");
        p->SSZ2 = r.mand("Align.SSZ2");
        p->SSZ3 = r.mand("Align.SSZ3");
        p->SSZ4 = r.mand("Align.SSZ4");
    }

    if (turn) {
        p->PECP1 = r.mand("Turn.PECP1");
        p->PECP2 = r.mand("Turn.PECP2");
        p->PDXP1 = r.mand("Turn.PDXP1");
        p->PDXP2 = r.mand("Turn.PDXP2");
        p->PDXP3 = r.mand("Turn.PDXP3");
        p->PKYP1 = r.mand("Turn.PKYP1");
        p->PDYP1 = r.mand("Turn.PDYP1");
        p->PDYP2 = r.mand("Turn.PDYP2");
        p->PDYP3 = r.mand("Turn.PDYP3");
        p->PDYP4 = r.mand("Turn.PDYP4");
        p->PHYP1 = r.mand("Turn.PHYP1");
        if (p->PHYP1 <= 0.0) p->PHYP1 = 0.000001;
        p->PHYP2 = r.mand("Turn.PHYP2");
        p->PHYP3 = r.mand("Turn.PHYP3");
        p->PHYP4 = std::fmin(r.mand("Turn.PHYP4"), 1.0);
        p->QDTP1 = r.mand("Turn.QDTP1");
        p->QBRP1 = r.mand("Turn.QBRP1");
        p->QCRP1 = r.mand("Turn.QCRP1");
        p->QCRP2 = r.mand("Turn.QCRP2");
        p->QDRP1 = r.mand("Turn.QDRP1");
        if (p->QDRP1 <= 0.0) p->QDRP1 = 0.000001;
        // The spin moment divides by sin(pi/2 QDRP1), which vanishes at every even QDRP1.
        if (std::fabs(sin(0.5 * M_PI * p->QDRP1)) < 1e-9)
            r.fail("Turn.QDRP1", "makes sin(0.5*pi*QDRP1) zero");
        p->QDRP2 = std::fmin(r.mand("Turn.QDRP2"), 1.0);
        if (mf61) {
            p->Q_RA1 = r.opt("Contact.Q_RA1", 0.671);
            p->Q_RA2 = r.opt("Contact.Q_RA2", 0.733);
        } else {
            p->PA1 = r.opt("Contact.PA1", 0.35);
            p->PA2 = r.opt("Contact.PA2", 2.25);
        }
        p->a_min = r.opt("Contact.a_min", 0.01);
    }

    if (relax) {
        if (mf61) {
            p->LongStiff = r.mandPosNZ("Structur.LONGITUDINAL_STIFFNESS");
            p->PCFX1 = r.mand("Structur.PCFX1");
            p->PCFX2 = r.mand("Structur.PCFX2");
            p->PCFX3 = r.mand("Structur.PCFX3");
            p->LatStiff = r.mandPosNZ("Structur.LATERAL_STIFFNESS");
            p->PCFY1 = r.mand("Structur.PCFY1");
            p->PCFY2 = r.mand("Structur.PCFY2");
            p->PCFY3 = r.mand("Structur.PCFY3");
        } else {
            p->PTX1 = r.mand("Long.PTX1");
            p->PTX2 = r.mand("Long.PTX2");
            p->PTX3 = r.mand("Long.PTX3");
            p->PTY1 = r.mand("Lat.PTY1");
            p->PTY2 = r.mandPosNZ("Lat.PTY2");
            p->QTZ1 = r.mand("Align.QTZ1");
            p->MBELT = r.mand("Align.MBELT");
        }
    }
    p->RelaxWithRamp = iGetIntOpt(inf, "RelaxL2T.WithRamp", 0);
    p->vSwitch = r.opt("RelaxL2T.v_switch", 10.0);
    p->vZero = r.opt("RelaxL2T.v_zero", 5.0);
    p->tZero = r.opt("RelaxL2T.t_zero", 0.005);
    if (relax) {
        // The time constants divide by v_switch, with the ramp by v_switch - v_zero too.
        if (!(p->vSwitch > 0.0)) r.fail("RelaxL2T.v_switch", "must be greater than zero");
        if (p->RelaxWithRamp && !(p->vSwitch > p->vZero))
            r.fail("RelaxL2T.v_switch", "must be greater than 'RelaxL2T.v_zero'");
    }

    p->LFZO = r.opt("Scale.LFZO", 1.0);
    r.positive("Scale.LFZO", p->LFZO);
    r.nonZero("Scale.LFZO", p->LFZO);
    p->LCX = r.opt("Scale.LCX", 1.0);
    r.positive("Scale.LCX", p->LCX);
    p->LMUX = r.opt("Scale.LMUX", 1.0);
    r.nonZero("Scale.LMUX", p->LMUX);
    p->LEX = r.opt("Scale.LEX", 1.0);
    p->LKX = r.opt("Scale.LKX", 1.0);
    p->LHX = r.opt("Scale.LHX", 1.0);
    p->LVX = r.opt("Scale.LVX", 1.0);
    p->LCY = r.opt("Scale.LCY", 1.0);
    r.positive("Scale.LCY", p->LCY);
    p->LMUY = r.opt("Scale.LMUY", 1.0);
    r.nonZero("Scale.LMUY", p->LMUY);
    struct {
        const char *key;
        double *v;
    } const scales[] = {
        {"Scale.LEY", &p->LEY},   {"Scale.LKY", &p->LKY},     {"Scale.LHY", &p->LHY},
        {"Scale.LVY", &p->LVY},   {"Scale.LRES", &p->LRES},   {"Scale.LTR", &p->LTR},
        {"Scale.LMX", &p->LMX},   {"Scale.LVMX", &p->LVMX},   {"Scale.LMY", &p->LMY},
        {"Scale.LXAL", &p->LXAL}, {"Scale.LYKA", &p->LYKA},   {"Scale.LVYKA", &p->LVYKA},
        {"Scale.LS", &p->LS},     {"Scale.LSGKP", &p->LSGKP}, {"Scale.LSGAL", &p->LSGAL},
        {"Scale.LGYR", &p->LGYR}, {"Scale.LMP", &p->LMP},     {"Scale.LGAX", &p->LGAX},
        {"Scale.LGAY", &p->LGAY}, {"Scale.LGAZ", &p->LGAZ},   {"Scale.LKYC", &p->LKYC},
        {"Scale.LKZC", &p->LKZC}};
    for (const auto &s : scales) *s.v = r.opt(s.key, 1.0);

    p->RangeConsider = iGetIntOpt(inf, "Range.Consider", 1);
    if (p->RangeConsider) {
        p->ALPMIN = r.mand("Range.ALPMIN");
        p->ALPMAX = r.mand("Range.ALPMAX");
        p->CAMMIN = r.mand("Range.CAMMIN");
        p->CAMMAX = r.mand("Range.CAMMAX");
        p->KPUMIN = r.mand("Range.KPUMIN");
        p->KPUMAX = r.mand("Range.KPUMAX");
        p->FZMIN = r.mand("Range.FZMIN");
        p->FZMAX = r.mand("Range.FZMAX");
        if (mf61) {
            p->PRESMIN = r.mand("Range.PRESMIN") * 1e-5;
            p->PRESMAX = r.mand("Range.PRESMAX") * 1e-5;
        }
        if (deg) {
            for (double *v : {&p->ALPMIN, &p->ALPMAX, &p->CAMMIN, &p->CAMMAX})
                *v *= num::Deg2RadShort;
        } else {
            if (p->ALPMAX > 1.58 || p->ALPMIN < -1.58)
                LogWarnF(EC_Init,
                         "MF-Tire No%d: Specified sideslip range does not correspond to "
                         "specified angle unit (%4.2f...%4.2f rad)",
                         tireNo, p->ALPMIN, p->ALPMAX);
            if (p->CAMMAX > 1.58 || p->CAMMIN < -1.58)
                LogWarnF(EC_Init,
                         "MF-Tire No%d: Specified inclination angle range does not correspond "
                         "to specified angle unit (%4.2f...%4.2f rad)",
                         tireNo, p->CAMMIN, p->CAMMAX);
        }
    }
    p->FLoadMax = r.opt("FLoadMax", p->Fz0);

    p->Fz0s = p->Fz0 * p->LFZO;
    if (mf61 && p->NomPres != 0.0)
        p->Cz = p->CzNom * (1.0 + p->PFZ1 * (p->InflPres - p->NomPres) / p->NomPres);
    p->Cx = p->PCX1 * p->LCX;
    p->Cy = p->PCY1 * p->LCY;
    p->PKY1Fz0s = p->PKY1 * p->Fz0s;
    p->PKY2Fz0s = p->PKY2 * p->Fz0s;
    p->RollPressPow = p->RollKind == 2 ? pow(p->RollPress, p->RollAlpha) : 0.0;
    p->SinHalfPiQDRP1 = sin(0.5 * M_PI * p->QDRP1);
    return r.nBad == 0 ? 0 : -1;
}

void *MagicFormula_New_52(tInfo *inf, const char *dir, int tireNo, int side, int twin)
{
    return magicFormulaNew(inf, dir, tireNo, side, twin, 3, 2, "MF52", "MF52 3", 6);
}

void *MagicFormula_New_61(tInfo *inf, const char *dir, int tireNo, int side, int twin)
{
    return magicFormulaNew(inf, dir, tireNo, side, twin, 1, 1, "MF61", "MF61 1", 61);
}

void MagicFormula_Delete(void *inst)
{
    if (inst != nullptr) freeInstance(static_cast<tMagicFormula *>(inst));
}

void MagicFormula_DeclQuants(void *inst)
{
    if (inst != nullptr) declQuantsDyn(static_cast<tMagicFormula *>(inst), 0);
}

int MagicFormula_ParamsChanged(void *inst)
{
    const auto *mf = static_cast<const tMagicFormula *>(inst);
    if (mf == nullptr || !mf->PropFile) return 0;
    if (mf->PropPath == nullptr) return 1;
    return PathModTime(mf->PropPath) != mf->PropTime ? 1 : 0;
}

int Tire_MagicFormula_GetParams_VK(const void *inst, tMagicFormulaParams *out)
{
    if (inst == nullptr || out == nullptr) return -1;
    const tMFPar &P = static_cast<const tMagicFormula *>(inst)->P;
    *out = tMagicFormulaParams{};
    out->UnloadedRadius = P.R0;
    out->RimRadius = P.RimRadius;
    out->RimWidth = P.RimWidth;
    out->Diameter = 2.0 * P.R0;
    out->AspectRatio = (P.R0 - P.RimRadius) / (P.Width == 0.0 ? 1000.0 : P.Width);
    out->Width = P.Width;
    out->RollRadius = static_cast<const tMagicFormula *>(inst)->Head.KinRollRadius;
    out->muMean = 0.5 * (P.LMUX + P.LMUY);
    out->Cz = P.Cz;
    out->Damping = P.Damping;
    out->KPUMIN = P.KPUMIN;
    out->KPUMAX = P.KPUMAX;
    out->ALPMIN = P.ALPMIN;
    out->ALPMAX = P.ALPMAX;
    out->CAMMIN = P.CAMMIN;
    out->CAMMAX = P.CAMMAX;
    out->FZMIN = P.FZMIN;
    out->FZMAX = P.FZMAX;
    out->LSGKP = P.LSGKP;
    out->LSGAL = P.LSGAL;
    return 0;
}

namespace {

int registerKind(const char *kind, int version, int compat, tModelFunc newFn)
{
    tModelClassDesc d{};
    d.VersionId = version;
    d.CompatVersionId = compat;
    d.New = newFn;
    d.Calc = Model_Op(MagicFormula_Calc);
    d.Delete = Model_Op(MagicFormula_Delete);
    d.DeclQuants = MagicFormula_DeclQuants;
    d.ParamsChanged = MagicFormula_ParamsChanged;
    d.Tire_Batch = &MagicFormula_BatchOps;
    return Model_RegisterQOROnce(ModelClass_Tire, kind, &d);
}

} // namespace

int Tire_Register_MagicFormula_52(void)
{
    return registerKind("MF52", 3, 2, Model_Op(MagicFormula_New_52));
}

int Tire_Register_MagicFormula_61(void)
{
    return registerKind("MF61", 1, 1, Model_Op(MagicFormula_New_61));
}
