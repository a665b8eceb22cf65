// Importing an FMU archive into a project: the archive checked entry by entry (an absolute name,
// a ".." step or a link refuses it whole, before anything is written), unpacked into a
// directory of its own beside Plugins/<kind> and moved there once its model description reads,
// the archive copied to Plugins/<kind>.fmu, and the plug-in info file Plugins/<kind>.pluginfo
// written with a link for every FMU variable named like an interface variable of the class.
// Used by the tool vtxfmu; runs in its one thread.
#include "cosim/fmi/FMU_Import.h"

#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "cosim/fmi/FMU_Internal.h"
#include "infofile/Info.h"

#include <mxml.h>
#include <unzip.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr unsigned long MadeByUnix = 3; // high byte of "version made by"
// The most an entry may declare: far above any FMU's binaries and resources, far below what would
// fill the disk unasked (a damaged or hostile archive may declare any size).
constexpr uint64_t MaxEntryBytes = uint64_t(1) << 30;

struct tEntry {
    std::string name;
    bool isDir;
    uint64_t size; // the bytes it declares
};

// Why an entry's name may not be unpacked, or nullptr.
const char *badName(const std::string &name)
{
    if (name.empty()) return "has an empty name";
    if (name[0] == '/' || name[0] == '\\' || (name.size() > 1 && std::isalpha((unsigned char)name[0]) && name[1] == ':'))
        return "has an absolute name";
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0) return "leads out of the FMU's directory";
        start = end + 1;
    }
    return nullptr;
}

// The entries of the archive, every one checked; false after logging the first bad one.
bool listEntries(unzFile z, const char *archive, std::vector<tEntry> &entries)
{
    for (int rc = unzGoToFirstFile(z); rc == UNZ_OK; rc = unzGoToNextFile(z)) {
        unz_file_info64 fi;
        std::vector<char> name(65536);
        if (unzGetCurrentFileInfo64(z, &fi, name.data(), name.size(), nullptr, 0, nullptr, 0) != UNZ_OK) {
            LogErrF(EC_General, "%s: Can't read the archive's directory", archive);
            return false;
        }
        const std::string n(name.data());
        const char *why = badName(n);
        const unsigned mode = (unsigned)(fi.external_fa >> 16);
        if (why == nullptr && (fi.version >> 8) == MadeByUnix && S_ISLNK(mode)) why = "is a link";
        std::string size;
        if (why == nullptr && fi.uncompressed_size > MaxEntryBytes) {
            size = "declares " + std::to_string((unsigned long long)fi.uncompressed_size) +
                   " bytes (at most " + std::to_string((unsigned long long)MaxEntryBytes) + ")";
            why = size.c_str();
        }
        if (why != nullptr) {
            LogErrF(EC_General, "%s: Archive entry '%s' %s; nothing imported", archive, n.c_str(), why);
            return false;
        }
        entries.push_back(tEntry{n, n.back() == '/' || n.back() == '\\', fi.uncompressed_size});
    }
    return true;
}

std::string slashes(std::string s)
{
    for (char &c : s)
        if (c == '\\') c = '/';
    return s;
}

// Unpacks every entry below dir (which is new and empty); false after logging.
bool unpack(unzFile z, const char *archive, const std::vector<tEntry> &entries, const fs::path &dir)
{
    std::vector<char> buf(1 << 16);
    size_t i = 0;
    for (int rc = unzGoToFirstFile(z); rc == UNZ_OK; rc = unzGoToNextFile(z), ++i) {
        const fs::path target = dir / slashes(entries[i].name);
        std::error_code ec;
        fs::create_directories(entries[i].isDir ? target : target.parent_path(), ec);
        if (ec) {
            LogErrF(EC_General, "%s: Can't create '%s': %s", archive, target.c_str(), ec.message().c_str());
            return false;
        }
        if (entries[i].isDir) continue;
        if (unzOpenCurrentFile(z) != UNZ_OK) {
            LogErrF(EC_General, "%s: Can't read entry '%s'", archive, entries[i].name.c_str());
            return false;
        }
        // A fresh file, never one a link points at.
        const int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0644);
        bool ok = fd >= 0;
        int n = 0;
        uint64_t written = 0;
        // No more than the entry declares: what its directory says is what was checked.
        while (ok && (n = unzReadCurrentFile(z, buf.data(), (unsigned)buf.size())) > 0) {
            written += (uint64_t)n;
            ok = written <= entries[i].size && write(fd, buf.data(), n) == n;
        }
        ok = ok && n == 0 && unzCloseCurrentFile(z) == UNZ_OK;
        if (fd >= 0) close(fd);
        if (!ok) {
            LogErrF(EC_General, "%s: Can't unpack entry '%s' to '%s'", archive, entries[i].name.c_str(),
                    target.c_str());
            return false;
        }
    }
    return true;
}

bool endsWithFmu(const std::string &s)
{
    if (s.size() < 4) return false;
    std::string e = s.substr(s.size() - 4);
    for (char &c : e) c = (char)std::tolower((unsigned char)c);
    return e == ".fmu";
}

int writePluginfo(const fs::path &path, const std::string &kind, int modelClass, const tFMU &fmu,
                  tFMUImportSummary *sum)
{
    std::error_code ec;
    if (fs::exists(path)) fs::rename(path, fs::path(path.string() + ".bak"), ec);
    tInfo *inf = InfoNew();
    InfoAddLineBehind(inf, nullptr, "# Written by vtxfmu import: how the FMU plugs into the program.");
    InfoSetStr(inf, "FileIdent", "Vantorix-PlugInfo 2");
    InfoSetStr(inf, "FMU.Name", kind.c_str());
    InfoSetStr(inf, "FMU.GUID", fmu.guid.c_str());
    InfoSetStr(inf, "Modelclass", Model_Class2Str(modelClass));
    InfoSetInt(inf, "FMU.Inputs.ShowInDDict", 1);
    InfoSetInt(inf, "FMU.Outputs.ShowInDDict", 1);
    InfoAddLineBehind(inf, nullptr, "");
    const tFMUIFVarTable *ifVars = &FMU_GetProxy(modelClass)->vars;
    for (const tFMUVar &v : fmu.vars) {
        const char *name = v.name.c_str();
        if (v.varClass == FMUVarClass_Input) {
            const std::string key = "FMUIn." + v.name;
            if (FMU_LookupIFVar(ifVars, name, 7) != nullptr) {
                InfoSetStr(inf, (key + ".Link").c_str(), "IFVar");
                InfoSetStr(inf, (key + ".Rel").c_str(), name);
                sum->nLinks++;
            } else {
                InfoAddLineBehind(inf, nullptr, ("# " + key + ".Link: to be linked (no interface variable of this name)").c_str());
                sum->unlinked.push_back(v.name);
            }
        } else if (v.varClass == FMUVarClass_Output && FMU_LookupIFVar(ifVars, name, FMU_IFVar_Out) != nullptr) {
            const std::string key = "IFVar." + v.name;
            InfoSetStr(inf, (key + ".Link").c_str(), "FMUVar");
            InfoSetStr(inf, (key + ".Rel").c_str(), name);
            sum->nLinks++;
        }
    }
    const int rc = InfoWrite(inf, path.c_str());
    InfoDelete(inf);
    if (rc != 0) LogErrF(EC_General, "Failed to write file '%s': %s", path.c_str(), std::strerror(errno));
    return rc == 0 ? 0 : -1;
}

} // namespace

int FMU_Import(const char *archive, int modelClass, const char *projectDir, tFMUImportSummary *sum)
{
    *sum = tFMUImportSummary{};
    const std::string file = fs::path(archive).filename().string();
    if (!endsWithFmu(file)) {
        LogErrF(EC_General, "%s: An FMU archive's name ends in .fmu", archive);
        return -1;
    }
    const std::string kind = file.substr(0, file.size() - 4);
    if (kind.empty() || kind.find("..") != std::string::npos || kind[0] == '.') {
        LogErrF(EC_General, "%s: '%s' can't name an FMU", archive, kind.c_str());
        return -1;
    }
    const tFMUProxy *proxy = FMU_GetProxy(modelClass);
    if (proxy == nullptr || !proxy->registered) {
        LogErrF(EC_General, "Model class '%s' can't be served by an FMU", Model_Class2Str(modelClass));
        return -1;
    }
    unzFile z = unzOpen64(archive);
    if (z == nullptr) {
        LogErrF(EC_General, "%s: Can't open the FMU archive", archive);
        return -1;
    }
    std::vector<tEntry> entries;
    bool ok = listEntries(z, archive, entries);
    if (ok && std::none_of(entries.begin(), entries.end(),
                           [](const tEntry &e) { return slashes(e.name) == "modelDescription.xml"; })) {
        LogErrF(EC_General, "%s: No modelDescription.xml in the archive; nothing imported", archive);
        ok = false;
    }
    if (!ok) {
        unzClose(z);
        return -1;
    }

    const fs::path plugins = fs::path(projectDir) / "Plugins";
    std::error_code ec;
    fs::create_directories(plugins, ec);
    std::string tmpl = (plugins / ("." + kind + ".import-XXXXXX")).string();
    if (ec || mkdtemp(tmpl.data()) == nullptr) {
        LogErrF(EC_General, "Can't create a directory in '%s': %s", plugins.c_str(),
                ec ? ec.message().c_str() : std::strerror(errno));
        unzClose(z);
        return -1;
    }
    const fs::path tmp = tmpl;
    ok = unpack(z, archive, entries, tmp);
    unzClose(z);

    tFMU fmu;
    fmu.name = kind;
    fmu.mdPath = (tmp / "modelDescription.xml").string();
    // Messages name the archive and its entry: the scratch directory is gone when they are read.
    fmu.mdShown = std::string(archive) + ", entry 'modelDescription.xml'";
    if (ok) ok = fmu_read_model_description(&fmu) == 0;
    if (fmu.xml != nullptr) mxmlDelete(fmu.xml); // the variables are what is needed
    fmu.xml = nullptr;
    // The identifier names the binary below binaries/<platform>: a path there would reach
    // another file (refused before any path is formed from it).
    if (ok && !fmu_identifier_is_name(fmu.modelIdentifier.c_str())) {
        LogErrF(EC_General,
                "%s: Attribute 'modelIdentifier' of modelDescription.xml is '%s': an identifier is a "
                "name, not a path (no '/', '\\' or '..'); nothing imported",
                archive, fmu.modelIdentifier.c_str());
        ok = false;
    }
    if (!ok) {
        fs::remove_all(tmp, ec);
        return -1;
    }
    sum->kind = kind;
    sum->fmiVersion = fmu.fmiVersion;
    const std::string bin = std::string("binaries/") + fmu_platform_dir(fmu.fmiVersion) + "/" + fmu.modelIdentifier + ".so";
    if (!fs::is_regular_file(tmp / bin)) {
        const std::string has = fmu_binary_platforms(tmp.string());
        LogWarnF(EC_General, "%s: No binary for this platform (%s; %s): the FMU can't run here", archive,
                 bin.c_str(), has.empty() ? "it has no binaries" : ("it has " + has).c_str());
    }

    const fs::path dir = plugins / kind, copy = plugins / (kind + ".fmu");
    fs::remove_all(dir, ec);
    fs::rename(tmp, dir, ec);
    const mode_t mask = umask(0);
    umask(mask);
    if (!ec) chmod(dir.c_str(), 0777 & ~mask); // a made temporary directory is the owner's alone
    if (!ec && !(fs::exists(copy) && fs::equivalent(copy, archive)))
        fs::copy_file(archive, copy, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        LogErrF(EC_General, "Can't put the FMU into '%s': %s", dir.c_str(), ec.message().c_str());
        fs::remove_all(tmp, ec);
        return -1;
    }
    return writePluginfo(plugins / (kind + ".pluginfo"), kind, modelClass, fmu, sum);
}
