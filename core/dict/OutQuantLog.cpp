// Output-quantity logs: owns the one list of logged quantities (thirteen groups by type), its data
// file and info text, and the memory logs. Single-threaded; used by model checks and test rigs
// between OutQuant_Init and OutQuant_End. Writing a sample allocates nothing.
#include "core/dict/OutQuantLog.h"
#include "core/rt/EnvUtils.h"
#include "core/rt/Log.h"
#include "core/rt/Txt.h"
#include "sys/QOR_U8.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct tGroup {
    int n, Capacity;
    tOutQuant *Items; // in the order of adding
};

// A quantity whose memory log was enabled, by position (group arrays may move as they grow).
struct tLogRef {
    int Group, Index;
};

struct tOutQuants {
    int Active;
    int Format; // OutQuantFmt_*
    char *FName;
    FILE *fp;
    int nQuants;
    tGroup Groups[OutQuant_nGroups];
    tTxt *Info;
    int nLogs, LogCapacity;
    tLogRef *Logs;
};

tOutQuants OQ;

struct tUnitFactor {
    const char *Unit;
    double Factor;
};

const tUnitFactor UnitFactors[] = {
    {"mm", 1000},           {"mm/deg", 1000 / 57.29577951}, {"deg", 57.29577951},
    {"deg/s", 57.29577951}, {"deg/s^2", 57.29577951},       {"deg/mm", 57.29577951 / 1000},
    {"min", 3437.7467706},  {"rpm", 9.549296586},           {"%", 100},
    {"kW", 0.001},          {"km/h", 3.5999999999999996},
};

const char *groupTypeName(int g)
{
    if (OQ.Format == OutQuantFmt_Fortran || g == 12) return "Float";
    return DDictType2Str(g);
}

tOutQuant &quant(const tLogRef &r)
{
    return OQ.Groups[r.Group].Items[r.Index];
}

tOutQuant *findQuant(const char *name, tLogRef *ref)
{
    for (int g = 0; g < OutQuant_nGroups; g++)
        for (int i = 0; i < OQ.Groups[g].n; i++)
            if (strcmp(OQ.Groups[g].Items[i].Name, name) == 0) {
                if (ref) *ref = {g, i};
                return &OQ.Groups[g].Items[i];
            }
    return nullptr;
}

// The value as written: read in the variable's type, Double4 rounded to single precision, times
// the unit factor.
double scaled(const tOutQuant &q)
{
    double v = q.GetFunc(q.Var);
    if (q.Flags & OutQuantFlag_Double4) v = double(float(v));
    return v * q.Factor;
}

void freeAll()
{
    for (tGroup &g : OQ.Groups) {
        for (int i = 0; i < g.n; i++) {
            tOutQuant &q = g.Items[i];
            if (q.MemLog) LogWarnF(1, "Quantity '%s': Data was logged but never used", q.Name);
            OutQuant_FreeDoubleVec(q.MemLog);
            free(q.Name);
            free(q.Unit);
        }
        free(g.Items);
        g = tGroup{};
    }
    free(OQ.Logs);
    free(OQ.FName);
    if (OQ.fp) fclose(OQ.fp);
    Txt_Delete(OQ.Info);
    OQ = tOutQuants{};
}

} // namespace

double OutQuant_UnitFactor(const char *unit)
{
    if (!unit) return 1;
    for (const tUnitFactor &u : UnitFactors)
        if (strcmp(unit, u.Unit) == 0) return u.Factor;
    return 1;
}

// ---- the list ----

int OutQuant_Init(void)
{
    freeAll(); // a list left over from a run that was not ended
    OQ.Format = OutQuantFmt_Erg;
    OQ.Info = Txt_New(0);
    OQ.Active = 1;
    return 0;
}

int OutQuant_Add(tDDefault *def, const char *name, const char *unit, tDDictType type, void *addr,
                 unsigned flags)
{
    if (!OQ.Active) return -1;
    if (type < 0 || type >= DDict_nTypes || !addr || !name) return -2;
    int double4 = type == DDict_Double && (flags & 1);
    tGroup &g = OQ.Groups[double4 ? 12 : type];
    if (g.n == g.Capacity) {
        int cap = g.Capacity > 0 ? g.Capacity * 2 : 50;
        auto *p = static_cast<tOutQuant *>(realloc(g.Items, sizeof(tOutQuant) * size_t(cap)));
        if (!p) return -2;
        g.Items = p;
        g.Capacity = cap;
    }
    const char *full = DDefFullname(def, name);
    char *n = full ? strdup(full) : nullptr, *u = n ? strdup(unit ? unit : "") : nullptr;
    if (!u) {
        free(n);
        return -2;
    }
    tOutQuant &q = g.Items[g.n++];
    q = tOutQuant{};
    q.Name = n;
    q.Unit = u;
    q.Var = addr;
    q.GetFunc = DDTypeInfo[type].GetFunc;
    q.SetFunc = DDTypeInfo[type].SetFunc;
    q.Factor = OutQuant_UnitFactor(q.Unit);
    q.Flags = double4 ? OutQuantFlag_Double4 : 0;
    OQ.nQuants++;
    return 0;
}

int OutQuant_AddDbl(tDDefault *def, const char *name, const char *unit, double *addr)
{
    return OutQuant_Add(def, name, unit, DDict_Double, addr, 0);
}

int OutQuant_AddDbl4(tDDefault *def, const char *name, const char *unit, double *addr)
{
    return OutQuant_Add(def, name, unit, DDict_Double, addr, OutQuantFlag_Double4);
}

int OutQuant_AddFlt(tDDefault *def, const char *name, const char *unit, float *addr)
{
    return OutQuant_Add(def, name, unit, DDict_Float, addr, 0);
}

int OutQuant_AddInt(tDDefault *def, const char *name, const char *unit, int *addr)
{
    return OutQuant_Add(def, name, unit, DDict_Int, addr, 0);
}

int OutQuant_AddLng(tDDefault *def, const char *name, const char *unit, int32_t *addr)
{
    return OutQuant_Add(def, name, unit, DDict_Long, addr, 0);
}

static int add3x1(tDDefault *def, const char *name, const char *unit, double *addr, unsigned flags,
                  const char *const sfx[3])
{
    int rc[3];
    std::string base = name ? name : "";
    for (int i = 0; i < 3; i++)
        rc[i] = OutQuant_Add(def, (base + sfx[i]).c_str(), unit, DDict_Double, addr + i, flags);
    if (rc[2] != 0) return -3;
    if (rc[1] != 0) return -2;
    if (rc[0] != 0) return -1;
    return 0;
}

static const char *const DotXYZ[3] = {".x", ".y", ".z"};
static const char *const XYZ[3] = {"x", "y", "z"};

int OutQuant_AddDbl_3x1(tDDefault *def, const char *name, const char *unit, double *addr)
{
    return add3x1(def, name, unit, addr, 0, DotXYZ);
}

int OutQuant_AddDbl4_3x1(tDDefault *def, const char *name, const char *unit, double *addr)
{
    return add3x1(def, name, unit, addr, OutQuantFlag_Double4, DotXYZ);
}

int OutQuant_AddDbl4_3x1c(tDDefault *def, const char *name, const char *unit, double *addr)
{
    return add3x1(def, name, unit, addr, OutQuantFlag_Double4, XYZ);
}

void OutQuant_DDictDef(tDDefault *def, const char *name, const char *unit, tDDictType type,
                       void *addr, tDDictPlace, unsigned flags, int, int)
{
    OutQuant_Add(def, name, unit, type, addr, (flags & DDictFlag_Double4) ? 1 : 0);
}

// ---- files ----

int OutQuant_CreateFiles(const char *path, const char *formats)
{
    if (!OQ.Active || !path) return -1;
    if (formats) {
        char buf[256];
        snprintf(buf, sizeof buf, "%s", formats);
        char *state = nullptr;
        for (char *w = strtok_r(buf, " ,", &state); w; w = strtok_r(nullptr, " ,", &state)) {
            if (strcmp(w, "erg") == 0)
                OQ.Format = OutQuantFmt_Erg;
            else if (strcmp(w, "fortran") == 0)
                OQ.Format = OutQuantFmt_Fortran;
            else if (strcmp(w, "ascii") == 0)
                OQ.Format = OutQuantFmt_Ascii;
        }
    }
    if (OQ.fp) fclose(OQ.fp);
    free(OQ.FName);
    OQ.FName = strdup(path);
    PathCreateWOFN(path);
    OQ.fp = QOR_U8_fopen(path, "wb");
    if (!OQ.fp) {
        LogErrF(1, "Can't open file '%s' for writing", path);
        return -1;
    }
    if (OQ.Format == OutQuantFmt_Erg) {
        unsigned char head[16] = {'V', 'K', '-', 'E', 'R', 'G', 0, 0, 1};
        head[9] = HostIsBigEndian() ? 1 : 0;
        unsigned recSize = 0;
        for (int g = 0; g < 12; g++) recSize += unsigned(OQ.Groups[g].n * DDTypeInfo[g].Size);
        recSize += 4u * unsigned(OQ.Groups[12].n);
        uint16_t rs = uint16_t(recSize);
        memcpy(head + 10, &rs, 2);
        fwrite(head, 1, sizeof head, OQ.fp);
    } else if (OQ.Format == OutQuantFmt_Ascii) {
        fputs("#Name", OQ.fp);
        for (const tGroup &g : OQ.Groups)
            for (int i = 0; i < g.n; i++) fprintf(OQ.fp, "\t%s", g.Items[i].Name);
        fputs("\n#Unit", OQ.fp);
        for (const tGroup &g : OQ.Groups)
            for (int i = 0; i < g.n; i++)
                fprintf(OQ.fp, "\t%s", *g.Items[i].Unit ? g.Items[i].Unit : "-");
        fputs("\n#\n", OQ.fp);
    }
    return 0;
}

void OutQuant_PutVec(void)
{
    FILE *fp = OQ.fp;
    if (!fp) return;
    switch (OQ.Format) {
    case OutQuantFmt_Erg:
        for (int g = 0; g < OutQuant_nGroups; g++)
            for (int i = 0; i < OQ.Groups[g].n; i++) {
                const tOutQuant &q = OQ.Groups[g].Items[i];
                alignas(8) unsigned char buf[8];
                if (g == 12) {
                    float f = float(scaled(q));
                    fwrite(&f, 4, 1, fp);
                } else {
                    q.SetFunc(scaled(q), buf);
                    fwrite(buf, size_t(DDTypeInfo[g].Size), 1, fp);
                }
            }
        break;
    case OutQuantFmt_Fortran: {
        int32_t len = OQ.nQuants * 4;
        fwrite(&len, 4, 1, fp);
        for (const tGroup &g : OQ.Groups)
            for (int i = 0; i < g.n; i++) {
                float f = float(scaled(g.Items[i]));
                fwrite(&f, 4, 1, fp);
            }
        fwrite(&len, 4, 1, fp);
        break;
    }
    case OutQuantFmt_Ascii:
        for (const tGroup &g : OQ.Groups)
            for (int i = 0; i < g.n; i++) fprintf(fp, "\t%g", scaled(g.Items[i]));
        fputc('\n', fp);
        break;
    }
}

int OutQuant_AppendLine(const char *fmt, ...)
{
    if (!OQ.Active || !fmt) return -1;
    va_list ap, ap2;
    va_start(ap, fmt);
    va_copy(ap2, ap);
    char buf[2048];
    int n = vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    int rc;
    if (n >= 0 && n < int(sizeof buf)) {
        rc = Txt_AddLine(OQ.Info, -1, buf);
    } else {
        // Longer lines are kept whole.
        std::string line(n > 0 ? size_t(n) : 0, '\0');
        vsnprintf(line.data(), line.size() + 1, fmt, ap2);
        rc = Txt_AddLine(OQ.Info, -1, line.c_str());
    }
    va_end(ap2);
    return rc == 0 ? 0 : -1;
}

static int writeInfoFile()
{
    std::string name = std::string(OQ.FName) + ".info";
    FILE *fp = QOR_U8_fopen(name.c_str(), "wb");
    if (!fp) {
        LogErrF(1, "Can't open file '%s' for writing", name.c_str());
        return -3;
    }
    const char *format = OQ.Format == OutQuantFmt_Erg       ? "erg"
                         : OQ.Format == OutQuantFmt_Fortran ? "FORTRAN_Binary_Data"
                                                            : "ASCII_Table";
    fprintf(fp, "#INFOFILE1\n# Description file\n\nFile.Format = %s\nFile.ByteOrder = %sEndian\n\n",
            format, HostIsBigEndian() ? "Big" : "Little");
    int k = 0;
    for (int g = 0; g < OutQuant_nGroups; g++) {
        const tGroup &grp = OQ.Groups[g];
        if (grp.n == 0) continue;
        fprintf(fp, "# %d quantities of type '%s'\n\n", grp.n, groupTypeName(g));
        for (int i = 0; i < grp.n; i++) {
            const tOutQuant &q = grp.Items[i];
            k++;
            fprintf(fp, "File.At.%d.Name =\t%s\nFile.At.%d.Type =\t%s\n", k, q.Name, k,
                    groupTypeName(g));
            if (*q.Unit) fprintf(fp, "Quantity.%s.Unit =\t%s\n", q.Name, q.Unit);
            fputc('\n', fp);
        }
        fputc('\n', fp);
    }
    for (int i = 0; OQ.Info && i < OQ.Info->nLines; i++) fprintf(fp, "%s\n", OQ.Info->Lines[i]);
    return fclose(fp) == 0 ? 0 : -3;
}

int OutQuant_End(void)
{
    if (!OQ.Active) return 0;
    int rc = 0;
    if (OQ.fp) {
        fclose(OQ.fp);
        OQ.fp = nullptr;
        rc = writeInfoFile();
    }
    freeAll();
    return rc;
}

// ---- memory logs ----

int OutQuant_EnableLog(const char *name)
{
    tLogRef ref;
    tOutQuant *q = OQ.Active && name ? findQuant(name, &ref) : nullptr;
    if (!q) {
        LogErrF(1, "OutQuant_EnableLog(%s): No such quantity", name ? name : "");
        return -1;
    }
    for (int i = 0; i < OQ.nLogs; i++)
        if (OQ.Logs[i].Group == ref.Group && OQ.Logs[i].Index == ref.Index) return 0;
    if (OQ.nLogs == OQ.LogCapacity) {
        int cap = OQ.LogCapacity > 0 ? OQ.LogCapacity * 2 : 29;
        auto *p = static_cast<tLogRef *>(realloc(OQ.Logs, sizeof(tLogRef) * size_t(cap)));
        if (!p) return -1;
        OQ.Logs = p;
        OQ.LogCapacity = cap;
    }
    auto *log = static_cast<tOutQuantLog *>(calloc(1, sizeof(tOutQuantLog)));
    log->Capacity = 239;
    log->Items = static_cast<double *>(malloc(sizeof(double) * size_t(log->Capacity)));
    q->MemLog = log;
    q->Group = ref.Group;
    OQ.Logs[OQ.nLogs++] = ref;
    return 0;
}

void OutQuant_PutLogVec(void)
{
    for (int i = 0; i < OQ.nLogs; i++) {
        tOutQuant &q = quant(OQ.Logs[i]);
        tOutQuantLog *log = q.MemLog;
        if (!log) continue; // taken already
        if (log->Count == log->Capacity) {
            int cap = log->Capacity * 2;
            auto *p = static_cast<double *>(realloc(log->Items, sizeof(double) * size_t(cap)));
            if (!p) continue;
            log->Items = p;
            log->Capacity = cap;
        }
        log->Items[log->Count++] = q.GetFunc(q.Var);
    }
}

tOutQuantLog *OutQuant_TakeLog(const char *name)
{
    tOutQuant *q = OQ.Active && name ? findQuant(name, nullptr) : nullptr;
    if (!q || !q->MemLog) return nullptr;
    tOutQuantLog *log = q->MemLog;
    q->MemLog = nullptr;
    if (log->Count > 0 && log->Count < log->Capacity) {
        auto *p = static_cast<double *>(realloc(log->Items, sizeof(double) * size_t(log->Count)));
        if (p) log->Items = p;
    }
    log->Capacity = log->Count;
    return log;
}

void OutQuant_FreeDoubleVec(tOutQuantLog *log)
{
    if (!log) return;
    free(log->Items);
    free(log);
}

int OutQuant_LogQuants(void)
{
    Log("OutputMode =\t%d\n", OQ.Format);
    Log("nQuants =\t%d\n", OQ.nQuants);
    for (int g = 0; g < OutQuant_nGroups; g++) {
        const tGroup &grp = OQ.Groups[g];
        if (grp.n == 0) continue;
        Log("\n# %d quantities of type '%s'\n", grp.n, groupTypeName(g));
        for (int i = 0; i < grp.n; i++) {
            const tOutQuant &q = grp.Items[i];
            Log("%4d %4d %-40s\t%s\t%d\t%g\t%p\n", 0, i, q.Name, q.Unit, g, q.Factor, q.Var);
        }
    }
    return 0;
}
