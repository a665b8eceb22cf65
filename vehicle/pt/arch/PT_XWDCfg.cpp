// Readers of the configuration records of the outside drive line and power train: kinds,
// ratios, maps, bodies, drive-source positions and batteries from the keys below "PowerTrain.".
// Main thread at creation only.
#include "vehicle/pt/arch/PT_XWD.h"

#include "vehicle/pt/frame/PowerTrain_Internal.h"

#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Translates the text keys below "PowerTrain." into the plain configuration records handed to
// outside models. Small helpers each read one sort of value (a named code, a map, a ratio table, a
// count) and are combined into readers for a motor, a gear box and a battery, which
// PowerTrainXWD_GetCfgOutIF runs in turn. Failures take two routes: an unreadable map or body ends
// the reading at once, while a wrong name or count is logged and reading goes on, so that one run
// reports as many mistakes as possible. The public readers find the logged ones by comparing the
// error count before and after.
struct tNameCode {
    const char *name;
    int code;
};

// The codes must match the PTKind enumerators of the header, as they are stored in the record
// unchanged. Row order is free, since the lookup goes by name.
const tNameCode PTKinds[] = {{"Generic", 0},         {"HEV_Parallel_P1", 1}, {"HEV_Parallel_P2", 2},
                             {"HEV_Parallel_P3", 3}, {"HEV_AxleSplit", 4},   {"HEV_PowerSplit", 5},
                             {"HEV_Serial", 6},      {"HEV_Any", 7},         {"BEV", 8}};
const tNameCode Levels[] = {{"LV", 0}, {"HV1", 1}, {"HV2", 2}};
const tNameCode ClKinds[] = {{"Closed", 0}, {"Open", 1}, {"Friction", 2}, {"Converter", 3}};
// Separate from ClKinds because a gear box's internal clutch may also be DualFriction, a name the
// main clutch refuses.
const tNameCode GBClKinds[] = {{"Closed", 0}, {"Open", 1}, {"Friction", 2}, {"Converter", 3},
                               {"DualFriction", 4}};
const tNameCode GBKinds[] = {{"NoGearbox", 0}, {"Manual", 1}, {"AutoWithManual", 2}, {"AutoNoManual", 3}};
const tNameCode Positions[] = {{"NoPosition", 0}, {"Center", 1}, {"Front", 2}, {"Rear", 3},  {"Rear2", 4},
                               {"Front2", 5},     {"Rear3", 6},  {"Rear4", 7}, {"FL", 10},   {"FR", 11},
                               {"RL", 12},        {"RR", 13},    {"RL2", 14},  {"RR2", 15},  {"FL2", 16},
                               {"FR2", 17},       {"RL3", 18},   {"RR3", 19},  {"RL4", 20},  {"RR4", 21}};

// Each of these messages takes three strings in the order readCode passes them: prefix, key,
// value. Changing the number or order of the placeholders breaks that call.
const char *const PTKindMsg =
    "%s: %s = %s is not a valid Powertrain kind. Following kinds are supported: "
    "Generic, HEV_Parallel_P1, HEV_Parallel_P2, HEV_Parallel_P3, HEV_AxleSplit, "
    "HEV_PowerSplit, HEV_Serial, HEV_Any, BEV";
const char *const LevelMsg =
    "%s: %s = %s is not a valid PowerSupply voltage level. Following kinds are "
    "supported: LV, HV1, HV2";
const char *const ClKindMsg =
    "%s: %s = %s is not a valid Clutch kind. Following kinds are supported: "
    "Closed, Open, Friction, Converter";
const char *const GBKindMsg =
    "%s: %s = %s is not a valid Gearbox kind. Following kinds are supported: "
    "NoGearbox, Manual, AutoWithManual, AutoNoManual";
// The list is shorter than the names accepted; users' scripts match the text as it stands.
const char *const PosMsg =
    "%s: %s = %s is not a valid Drive Source Position. Following kinds are "
    "supported: NoPosition, Center, Front, Rear, Rear2, Front2, FL, FR, RL, RR, "
    "RL2, RR2, FL2, FR2";

// The string of key mapped by table into *code. Missing key: 0 and *code untouched; a name not in
// the table: the message (prefix, key, value) and -1; a known name: 1.
template <size_t N>
int readCode(tInfo *inf, const std::string &key, const tNameCode (&table)[N], const char *msg,
             const char *prefix, int *code)
{
    const char *s = iGetStrOpt(inf, key.c_str(), nullptr);
    if (s == nullptr) return 0;
    // The comparison is exact and case-sensitive, so "BEV" is found and "bev" is refused.
    for (const tNameCode &t : table)
        if (std::strcmp(s, t.name) == 0) {
            *code = t.code;
            return 1;
        }
    // Callers may ignore the -1 because the logged error already makes the public reader's count
    // comparison fail.
    iFileError(inf, msg, prefix, key.c_str(), s);
    return -1;
}

// A speed/torque map: the speed column in rpm becomes rad/s. Missing optional key: true, map
// untouched; missing required key: the reader's error, false; a map that cannot be built: the
// message with what, false.
bool readMap(tInfo *inf, const std::string &key, bool required, const char *prefix, const char *what,
             tLinMap **map)
{
    int rows = 0;
    float *t = required ? iGetTableFlt2(inf, key.c_str(), 2, &rows)
                        : iGetTableFltOpt2(inf, key.c_str(), nullptr, 2, &rows);
    if (t == nullptr) return !required;
    // The table is column-major, so the first rows values are the speeds and the torques follow
    // from t + rows. Only the speeds are scaled: 6000 rpm becomes about 628.3 rad/s.
    for (int i = 0; i < rows; i++) t[i] = static_cast<float>(t[i] * PT_Rpm2Rad);
    tLinMap *m = LMInit(t, t + rows, rows, LM_FORM_BREAKPOINTS);
    free(t);
    if (m == nullptr) {
        iFileError(inf, "%s: Can't initalize %s look-up table '%s'", prefix, what, key.c_str());
        return false;
    }
    // The old map is given up only once the new one exists, so a failed read leaves the record
    // with what it had.
    LMDelete(*map);
    *map = m;
    return true;
}

// A one-column ratio table into ratios[1 .. n]; its row count, or -1 when missing. Rows beyond
// the record's 42 gears are refused with a message.
int readRatios(tInfo *inf, const std::string &key, bool required, const char *prefix, double *ratios)
{
    int rows = 0;
    double *t = required ? iGetTable2(inf, key.c_str(), 1, &rows)
                         : iGetTableOpt2(inf, key.c_str(), nullptr, 1, &rows);
    if (t == nullptr) return -1;
    // The array has PT_nGearMax + 1 entries and gear k sits at index k, so more rows would be
    // written past its end. The first PT_nGearMax gears are still taken over, though the logged
    // error fails the reading as a whole.
    if (rows > PT_nGearMax) {
        iFileError(inf, "%s: %s has %d gears, at most %d are possible", prefix, key.c_str(), rows,
                   PT_nGearMax);
        rows = PT_nGearMax;
    }
    // Shifts by one so that the index is the gear number: rows 3.5, 2.0, 1.4 land in ratios[1] to
    // ratios[3], and 3 is returned.
    for (int i = 0; i < rows; i++) ratios[i + 1] = t[i];
    free(t);
    return rows;
}

// A count key limited to the 12 slots of the record; more is refused with a message.
int readCount(tInfo *inf, const std::string &key, const char *prefix)
{
    int n = iGetIntOpt(inf, key.c_str(), 0);
    // The result bounds the callers' loops over fixed arrays, so it is clamped as well as
    // reported: -2 gives 0, and anything above PT_nCompMax gives PT_nCompMax.
    if (n < 0 || n > PT_nCompMax) {
        iFileError(inf, "%s: %s = %d is out of range 0 .. %d", prefix, key.c_str(), n, PT_nCompMax);
        n = n < 0 ? 0 : PT_nCompMax;
    }
    return n;
}

// A motor (or the ISG) below pre: maps, level, ratio, maximum speeds and, with body, its body.
bool readMotor(tInfo *inf, const std::string &pre, const char *prefix, bool body, tXWDMotorCfg *m)
{
    if (!readMap(inf, pre + "Mot.TrqMap", false, prefix, "maximum motor torque", &m->TrqMot) ||
        !readMap(inf, pre + "Gen.TrqMap", false, prefix, "maximum generator torque", &m->TrqGen))
        return false;
    readCode(inf, pre + "VoltageLevel", Levels, LevelMsg, prefix, &m->Level);
    m->Ratio = iGetDblOpt(inf, (pre + "Ratio").c_str(), 1);
    // Limits are given in rpm and stored in rad/s, the default of 8000 rpm as about 837.8.
    m->rotv_Mot_max = iGetDblOpt(inf, (pre + "Mot.rotv_max").c_str(), 8000) * PT_Rpm2Rad;
    m->rotv_Gen_max = iGetDblOpt(inf, (pre + "Gen.rotv_max").c_str(), 8000) * PT_Rpm2Rad;
    // Without body the result is true here, and the body fields stay as they were.
    return !body || PowerTrain_GetMassParam(inf, (pre + "Bdy").c_str(), &m->Body.Bdy, m->Body.Ori, 1) >= 0;
}

// Gear box g below pre: kind, internal clutch and ratios; with "NoGearbox" (or no kind while the
// slot holds 0) nothing more is read and false is returned.
bool readGearbox(tInfo *inf, const std::string &pre, const char *prefix, bool backwardRequired,
                 tXWDGearbox *g)
{
    const int rc = readCode(inf, pre + "GBKind", GBKinds, GBKindMsg, prefix, &g->GBKind);
    if (g->GBKind == GBKind_NoGearbox) {
        // Only an explicit "NoGearbox" clears the gear counts; with a missing or unknown name the
        // slot's previous counts remain.
        if (rc == 1) g->nFGears = g->nBGears = 0;
        return false;
    }
    readCode(inf, pre + "ClKind", GBClKinds, ClKindMsg, prefix, &g->ClKind);
    const int nf = readRatios(inf, pre + "iForwardGears", true, prefix, g->iFGear);
    // -1 means no table was read, so the count already in the record is kept rather than
    // overwritten.
    if (nf >= 0) g->nFGears = nf;
    const int nb = readRatios(inf, pre + "iBackwardGears", backwardRequired, prefix, g->iBGear);
    if (nb >= 0) g->nBGears = nb;
    return true;
}

void readBattery(tInfo *inf, const char *name, tXWDBattCfg *b)
{
    const std::string pre = std::string("PowerTrain.PowerSupply.") + name + ".";
    // A battery switched off keeps whatever its record held; no defaults are written. Without the
    // key it counts as active.
    if (iGetIntOpt(inf, (pre + "Active").c_str(), 1) == 0) return;
    b->SOC_min = iGetDblOpt(inf, (pre + "SOC_min").c_str(), 10);
    b->SOC_max = iGetDblOpt(inf, (pre + "SOC_max").c_str(), 90);
    b->Capacity = iGetDblOpt(inf, (pre + "Capacity").c_str(), 10);
    b->Voltage = iGetDblOpt(inf, (pre + "Voltage_oc").c_str(), 12);
    // Temperatures are given in degrees Celsius and stored in kelvin: the default 25 becomes
    // 298.15.
    b->Temp_init = iGetDblOpt(inf, (pre + "Temp_init").c_str(), 25) + 273.15;
    b->TempCool_init = iGetDblOpt(inf, (pre + "TempCool_init").c_str(), 25) + 273.15;
}

} // namespace

void Assign_DriveSourcePos(tInfo *inf, const char *msgPrefix, int *pos)
{
    readCode(inf, "PowerTrain.DL.DriveSourcePos", Positions, PosMsg, msgPrefix != nullptr ? msgPrefix : "", pos);
}

int DriveLineXWD_GetCfgOutIF(tInfo *inf, tDriveLineXWD_CfgIF *cfg, const char *name)
{
    const int err0 = pt_ErrCount();
    char prefix[160];
    snprintf(prefix, sizeof prefix, "DriveLineXWD %s", name != nullptr ? name : "");
    cfg->iDiff_mean = iGetDblOpt(inf, "PowerTrain.DL.iDiff_mean", 3);
    Assign_DriveSourcePos(inf, prefix, &cfg->Pos);
    return pt_ErrCount() != err0 ? -1 : 0;
}

void PowerTrainXWD_FreeMaps(tPowerTrainXWD_CfgIF *cfg)
{
    // The handles must be null or valid maps on entry, so a new record has to be zeroed before its
    // first use.
    tLinMap **maps[] = {&cfg->Engine.TrqFull, &cfg->Engine.TrqDrag, &cfg->Engine.TrqOpt, &cfg->ISG.TrqMot,
                        &cfg->ISG.TrqGen};
    for (tLinMap **m : maps) {
        LMDelete(*m);
        *m = nullptr;
    }
    // Covers every motor slot rather than the first nMotor, so maps from an earlier reading with
    // more motors are freed too.
    for (tXWDMotorCfg &m : cfg->Motor) {
        LMDelete(m.TrqMot);
        LMDelete(m.TrqGen);
        m.TrqMot = m.TrqGen = nullptr;
    }
}

int PowerTrainXWD_GetCfgOutIF(tInfo *inf, tPowerTrainXWD_CfgIF *cfg, const char *name)
{
    const int err0 = pt_ErrCount();
    char prefix[160];
    snprintf(prefix, sizeof prefix, "PowerTrainXWD %s", name != nullptr ? name : "");
    const std::string P = "PowerTrain.";
    readCode(inf, P + "PTKind", PTKinds, PTKindMsg, prefix, &cfg->PTKind);

    // A BEV has no engine, ISG, main clutch or main gear box to read here. The test uses the
    // record's value, so a kind preset by the caller counts when the key is missing or unknown.
    if (cfg->PTKind != PTKind_BEV) {
        auto &e = cfg->Engine;
        // Maps built before a failure stay in cfg, so the caller has to free them after a -1 as
        // well.
        if (!readMap(inf, P + "Engine.TrqFull", true, prefix, "maximum engine full torque", &e.TrqFull) ||
            !readMap(inf, P + "Engine.TrqDrag", true, prefix, "maximum engine drag torque", &e.TrqDrag) ||
            !readMap(inf, P + "Engine.TrqOpt", false, prefix, "engine torque with opt. consumption", &e.TrqOpt))
            return -1;
        e.Fuel_l2kWh = iGetDblOpt(inf, (P + "Engine.Fuel_l2kWh").c_str(), 8.48);
        e.rotv_off = iGetDblOpt(inf, (P + "Engine.rotv_off").c_str(), 500) * PT_Rpm2Rad;
        e.rotv_max = iGetDblOpt(inf, (P + "Engine.rotv_max").c_str(), 8000) * PT_Rpm2Rad;
        e.rotv_idle = iGetDblOpt(inf, (P + "Engine.rotv_idle").c_str(), 800) * PT_Rpm2Rad;
        e.rotv_opt = iGetDblOpt(inf, (P + "Engine.rotv_opt").c_str(), 2300) * PT_Rpm2Rad;
        if (PowerTrain_GetMassParam(inf, (P + "Engine.Bdy").c_str(), &e.Bdy, e.Ori, 1) < 0) return -1;
        if (!readMotor(inf, P + "ISG.", prefix, false, &cfg->ISG)) return -1;
        readCode(inf, P + "Clutch.0.ClKind", ClKinds, ClKindMsg, prefix, &cfg->ClKind);
        readGearbox(inf, P + "Gearbox.0.", prefix, true, &cfg->Gearbox[0]);
    }

    cfg->nMotor = readCount(inf, P + "nMotor", prefix);
    for (int i = 0; i < cfg->nMotor; i++) {
        // The first motor has no number in its key: "PowerTrain.Motor.", then
        // "PowerTrain.Motor1.", "PowerTrain.Motor2.". Gear boxes are numbered from 0 instead, as
        // in "PowerTrain.Gearbox.0.".
        const std::string pre = i == 0 ? P + "Motor." : P + "Motor" + std::to_string(i) + ".";
        if (!readMotor(inf, pre, prefix, true, &cfg->Motor[i])) return -1;
    }
    cfg->nGearbox = readCount(inf, P + "nGearbox", prefix);
    for (int j = 0; j < cfg->nGearbox; j++) {
        const std::string pre = P + "Gearbox." + std::to_string(j) + ".";
        tXWDGearbox &g = cfg->Gearbox[j];
        // With nGearbox of at least 1, slot 0 is read again from the same keys as above, this time
        // with the backward ratios optional. Its body is read only here. The result is ignored
        // because the body is read even for "NoGearbox".
        readGearbox(inf, pre, prefix, false, &g);
        if (PowerTrain_GetMassParam(inf, (pre + "Bdy").c_str(), &g.Body.Bdy, g.Body.Ori, 1) < 0) return -1;
    }
    cfg->nPlanetGear = iGetIntOpt(inf, (P + "nPlanetGear").c_str(), 0);
    if (cfg->nPlanetGear >= 1) cfg->PlanetGear.Ratio = iGetDblOpt(inf, (P + "PlanetGear.Ratio").c_str(), 2.6);

    cfg->DriveLine.iDiff_mean = iGetDblOpt(inf, (P + "DL.iDiff_mean").c_str(), 3);
    int nSrc = iGetIntOpt(inf, (P + "DL.nDriveSource").c_str(), 1);
    if (nSrc < 0 || nSrc > PT_nCompMax) {
        iFileError(inf, "%s: %sDL.nDriveSource = %d is out of range 0 .. %d", prefix, P.c_str(),
                   nSrc, PT_nCompMax);
        nSrc = nSrc < 0 ? 0 : PT_nCompMax;
    }
    for (int j = 0; j < nSrc; j++) {
        // Source 0 uses the bare key, the same one Assign_DriveSourcePos reads; the next ones are
        // DriveSourcePos1, DriveSourcePos2 and so on. A missing key leaves that position
        // unchanged.
        const std::string key = P + "DL.DriveSourcePos" + (j == 0 ? std::string() : std::to_string(j));
        readCode(inf, key, Positions, PosMsg, prefix, &cfg->DriveLine.Pos[j]);
    }
    readBattery(inf, "BattLV", &cfg->BattLV);
    readBattery(inf, "BattHV", &cfg->BattHV);
    // Catches the errors that were logged but did not stop the reading; the record is then filled
    // as far as possible.
    return pt_ErrCount() != err0 ? -1 : 0;
}
