// Kinematics-and-compliance mapping files made for tests from the linear kinematics of one
// axle: the left wheel's affine kinematics sampled on a grid of wheel travel and rack travel
// (front) or opposite wheel travel (rear), written as a "Vantorix-KnCMapping 3" file with input
// "Left" (the reader mirrors the right wheel), and optionally a compliance section with constant
// coefficients. No public mapping files exist; this is what the tests and benchmarks read.
#pragma once

#include "core/rt/InfoUtils.h"
#include "infofile/Info.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace KnCMapping {

// The affine kinematics of the left wheel in the order tx ty tz rx ry rz lSpring lDamp lBuf
// lStabi: value = Offset + dq0 q0 + dq1 q1 + dq2 q2 (q1 the opposite compression, q2 the rack
// travel), as the linear kinds take them.
struct tLinear {
    double Offset[10] = {};
    double dq0[10] = {};
    double dq1[10] = {};
    double dq2[10] = {};
    double at(int k, double q0, double q1, double q2) const
    {
        return Offset[k] + dq0[k] * q0 + dq1[k] * q1 + dq2[k] * q2;
    }
};

// Constant compliance of the left wheel: d(tx .. rz)/d(Fx, Fy, Tx, Ty, Tz) of its own loads.
struct tCompliance {
    bool on = false;
    double c[5][6] = {}; // [load][coordinate]
};

inline std::vector<double> range(double a, double b, int n)
{
    std::vector<double> v;
    for (int i = 0; i < n; i++) v.push_back(a + (b - a) * i / (n - 1));
    return v;
}

// The file text; front: second axis the rack travel (rack points symmetric about 0), rear: the
// opposite wheel's travel of a dependent axle.
inline std::string text(const tLinear &lin, bool front, const std::vector<double> &tz,
                        const std::vector<double> &x2, const tCompliance &com = {})
{
    std::string s;
    char buf[512];
    auto line = [&](const std::string &l) { s += l + "\n"; };
    auto list = [&](const char *key, const std::vector<double> &v) {
        std::string l = key;
        for (double x : v) {
            snprintf(buf, sizeof buf, " %.17g", x);
            l += buf;
        }
        line(l);
    };
    line("# generated from linear kinematics");
    line("FileIdent Vantorix-KnCMapping 3");
    line(std::string("AxlePosition ") + (front ? "Front" : "Rear"));
    line(std::string("AxleType ") + (front ? "Independent" : "Dependent"));
    line("DescrSystem FreeZXY");
    line("SKCDataKind x Spline2D Left");
    line("SKCQuantities tx ty tz rx ry rz lSpring lDamp lBump lStabi");
    if (front) {
        list("SKCtz", tz);
        list("SKCtrack", x2);
    } else {
        list("SKCltz", tz);
        list("SKCrtz", x2);
    }
    for (size_t i = 0; i < tz.size(); i++)
        for (size_t j = 0; j < x2.size(); j++) {
            snprintf(buf, sizeof buf, "SKCLeft %zu %zu", i, j);
            std::string l = buf;
            for (int k = 0; k < 10; k++) {
                const double v = front ? lin.at(k, tz[i], 0.0, x2[j]) : lin.at(k, tz[i], x2[j], 0.0);
                snprintf(buf, sizeof buf, " %.17g", v);
                l += buf;
            }
            line(l);
        }
    if (com.on) {
        static const char *const Load[5] = {"SCCFxLeft", "SCCFyLeft", "SCCTxLeft", "SCCTyLeft",
                                            "SCCTzLeft"};
        line("SCCDataKind x Const Left");
        line("SCCQuantities tx ty tz rx ry rz");
        if (front) {
            list("SCCtz", tz);
            list("SCCtrack", x2);
        } else {
            list("SCCltz", tz);
            list("SCCrtz", x2);
        }
        for (int ld = 0; ld < 5; ld++)
            for (size_t i = 0; i < tz.size(); i++)
                for (size_t j = 0; j < x2.size(); j++) {
                    snprintf(buf, sizeof buf, "%s %zu %zu", Load[ld], i, j);
                    std::string l = buf;
                    for (int k = 0; k < 6; k++) {
                        snprintf(buf, sizeof buf, " %.17g", com.c[ld][k]);
                        l += buf;
                    }
                    line(l);
                }
    }
    return s;
}

inline bool write(const std::string &path, const std::string &content)
{
    FILE *f = fopen(path.c_str(), "w");
    if (f == nullptr) return false;
    const bool ok = fwrite(content.data(), 1, content.size(), f) == content.size();
    return fclose(f) == 0 && ok;
}

// The n-th number of a key of a data set (0 when it has none).
inline double number(tInfo *inf, const std::string &key, int n)
{
    const char *s = iGetStrOpt(inf, key.c_str(), "");
    char *end = nullptr;
    double v = 0;
    for (int i = 0; i <= n; i++) {
        v = strtod(s, &end);
        if (end == s) return 0;
        s = end;
    }
    return v;
}

// The linear kinematics of an axle's left wheel as a data set gives them under pre ("SuspF"):
// kind Linear2D, three numbers per coordinate (offset, gain by the own travel, gain by the
// second input: the rack travel of a front axle, the opposite travel of a rear one).
inline tLinear fromDataSet(tInfo *inf, const std::string &pre, bool front)
{
    static const char *const Names[10] = {"tx", "ty", "tz", "rx", "ry", "rz",
                                          "lSpring", "lDamp", "lBuf", "lStabi"};
    tLinear l;
    for (int k = 0; k < 10; k++) {
        const std::string key = pre + ".Kin.0.L." + Names[k];
        l.Offset[k] = number(inf, key, 0);
        l.dq0[k] = number(inf, key, 1);
        (front ? l.dq2 : l.dq1)[k] = number(inf, key, 2);
    }
    return l;
}

// A project folder of its own at dir: the example project's data folders linked, and an empty
// Chassis folder for the maps. false when it cannot be made.
inline bool exampleProject(const std::filesystem::path &dir, const std::filesystem::path &example)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(dir / "Data" / "Chassis", ec);
    for (const char *d : {"Tire", "Config", "Misc", "TestRun", "Vehicle"})
        if (!fs::exists(dir / "Data" / d)) fs::create_directory_symlink(example / "Data" / d, dir / "Data" / d, ec);
    return !ec;
}

// Both axles of a two-axle car data set on mapping files written to chassisDir (wheel travel
// +-0.12 m in 25 points, rack +-0.06 m in 13 points), with com as their compliance section; the
// data set then names the files and has no compliance models of its own.
inline bool mapAxles(tInfo *inf, const std::filesystem::path &chassisDir, const tCompliance &com)
{
    const auto tz = range(-0.12, 0.12, 25);
    const struct {
        const char *pre, *file;
        bool front;
    } axles[] = {{"SuspF", "Mapped_F.kcm", true}, {"SuspR", "Mapped_R.kcm", false}};
    for (const auto &a : axles) {
        const auto x2 = a.front ? range(-0.06, 0.06, 13) : tz;
        if (!write((chassisDir / a.file).string(),
                   text(fromDataSet(inf, a.pre, a.front), a.front, tz, x2, com)))
            return false;
        InfoSetStr(inf, (std::string(a.pre) + ".Kin.0.FName").c_str(), a.file);
        InfoSetStr(inf, (std::string(a.pre) + ".Com.N").c_str(), "0");
    }
    return true;
}

} // namespace KnCMapping
