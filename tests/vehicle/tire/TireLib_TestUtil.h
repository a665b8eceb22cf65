// Grid tire files for the tests of the tire library and the RADOVOD kind, written from closed
// characteristics so that the tests know every value: Fx = mu Fz sin(C atan(Bx kappa)),
// Fy = -mu Fz sin(C atan(By alpha)), Mz = -Trail Fy, over an equidistant grid of wheel load and
// slip (no third input). The model parameters are written as parameter lines in their columns.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

struct tTestGridTire {
    double Mu = 1.0;        // peak friction
    double C = 1.6;         // shape factor
    double Kx = 15.0;       // longitudinal slip stiffness per load [1]
    double Ky = 15.0;       // cornering stiffness per load [1/rad]
    double Trail = 0.03;    // pneumatic trail [m]
    double FzMax = 8000;    // highest grid load [N]
    int nFz = 9;            // load grid points
    int nSlip = 81;         // slip grid points
    double SlipMax = 1.0;   // longitudinal slip range +-
    double AlphaMax = 0.5;  // slip angle range +- [rad]
    // Model parameters (name, value in SI units) written into the file.
    std::vector<std::pair<std::string, double>> Params = {
        {"OVALLDIA", 0.64}, {"KROLRAD", 0.31}, {"NOMWIDTH", 0.205}, {"ASPRATIO", 0.55},
        {"JTVS", 200000},   {"JTVD", 500},     {"JTRLLO", 0.05},    {"JTRLLA", 0.5},
        {"NOMDIAME", 0.64}, {"RIMDIAM", 0.4064}};
    // Lines of a "modelparameters2d" section (the cross-section contour), none when empty.
    std::vector<std::string> CrossSection;

    double fx(double fz, double k) const
    {
        const double B = Kx / (C * Mu);
        return Mu * fz * std::sin(C * std::atan(B * k));
    }
    double fy(double fz, double a) const
    {
        const double B = Ky / (C * Mu);
        return -Mu * fz * std::sin(C * std::atan(B * a));
    }
    double mz(double fz, double a) const { return -Trail * fy(fz, a); }

    // A parameter line: key in 1-8, unit in 41-50 (empty), value in 51-60.
    static std::string paramLine(const std::string &key, const std::string &value,
                                 const std::string &unit = "")
    {
        char b[128];
        snprintf(b, sizeof b, "%-10s%-30s%-10s%10s", key.c_str(), "test", unit.c_str(),
                 value.c_str());
        return b;
    }

    bool write(const std::string &path) const
    {
        FILE *f = fopen(path.c_str(), "w");
        if (f == nullptr) return false;
        fprintf(f, "$ grid tire written by a test\n**MODELPARAMETERS\n");
        for (const auto &p : Params) {
            char v[32];
            snprintf(v, sizeof v, "%.6g", p.second);
            fprintf(f, "%s\n", paramLine(p.first, v).c_str());
        }
        if (!CrossSection.empty()) {
            fprintf(f, "**MODELPARAMETERS2D\n");
            for (const auto &l : CrossSection) fprintf(f, "%s\n", l.c_str());
        }
        block(f, "FXC       Longitudinal Force            N", SlipMax, 1);
        block(f, "FYC       Lateral Force                 N\nMZC       Aligning Torque               N",
              AlphaMax, 2);
        fprintf(f, "**END\n");
        return fclose(f) == 0;
    }

  private:
    void values(FILE *f, double smax, int which) const
    {
        fprintf(f, "f_values\n");
        int n = 0;
        for (int i = 0; i < nFz; i++) {
            const double fz = i * FzMax / (nFz - 1);
            for (int j = 0; j < nSlip; j++) {
                const double s = -smax + j * 2 * smax / (nSlip - 1);
                const double v = which == 0 ? fx(fz, s) : which == 1 ? fy(fz, s) : mz(fz, s);
                fprintf(f, "%e ", v);
                if (++n % 5 == 0) fprintf(f, "\n");
            }
        }
        if (n % 5 != 0) fprintf(f, "\n");
    }
    void block(FILE *f, const char *channels, double smax, int lateral) const
    {
        fprintf(f, "**MODELDEFINITION\n");
        fprintf(f, "%-10s%-40s%-10s%s\n%s\n", "MODELREF", "QOR-TIRE", "4.3", "QOR", channels);
        fprintf(f, "**MODELCOEFFICIENTS\n");
        fprintf(f, "iaddparam  = 0\nrho   = %10.3e\nndim  = 2\nn_val =   %d   %d\n", 0.0, nFz,
                nSlip);
        fprintf(f, "x_val_min    [1 ... ndim] = %e %e \n", 0.0, -smax);
        fprintf(f, "x_val_max    [1 ... ndim] = %e %e \n", FzMax, smax);
        if (lateral == 1) {
            values(f, smax, 0);
        } else {
            values(f, smax, 1);
            values(f, smax, 2);
        }
    }
};
