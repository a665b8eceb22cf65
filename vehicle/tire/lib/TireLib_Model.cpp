// Model parameter record of the tire library: defaults, the parameter and cross-section lines
// of a tire data file applied to it, and its text form. Test-run start thread (reading); the
// record is only read afterwards.
#include "vehicle/tire/lib/TireLib.h"
#include "vehicle/tire/lib/TireLib_Meas.h"
#include "vehicle/tire/lib/TireLib_Vec.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Smoothing of the spline fits, set by the key JTSRHO. Zero makes messapprox try an interpolation
// first and smooth only if needed; another value is used as it stands. It lies outside tModelPar,
// so InitModel does not change it.
double rho_input = 0.0;

// ---- model parameters ----

tModelPar *InitModel(const char *fileName)
{
    // Zeroed memory gives null pointers and an empty contour, which lets FreeModel take a
    // half-built record.
    auto *m = static_cast<tModelPar *>(calloc(1, sizeof(tModelPar)));
    if (m == nullptr) return nullptr;
    m->CURVTRSF = -0.526;
    m->ZETRTO = 10000;
    m->CTSCOSFY = 0.08604, m->CTSCALFY = -0.1337, m->CTSCARFY = 0.5388;
    m->CTSCOSMZ = 0.04702, m->CTSCALMZ = -0.02545, m->CTSCARMZ = 0.8787;
    m->OVALLDIA = 0.58, m->KROLRAD = 0.30704, m->NOMWIDTH = 0.2, m->ASPRATIO = 0.6;
    m->JTFYVMY = 0.9, m->JTFXAVMY = 0.9, m->JTFXDVMY = 0.9, m->JTMZVMY = -0.1;
    m->JTVS = 200000, m->JTVD = 1000, m->JTRLLO = 0.05, m->JTRLLA = 0.5;
    m->JTSSCLO = 0.01, m->JTSSCLA = 0.2, m->JTRORETL = 0, m->JTTIROMY = 1.0, m->JTLFYTZ = 0;
    // Entries 1 to 4 match the characteristic numbers messapprox counts from 1; entry 0 stays
    // zero.
    for (int i = 1; i <= 4; i++) m->loadFac[i] = 0.25, m->slipFac[i] = 1.0, m->inclFac[i] = 0.75;
    m->NOMDIAME = 0.6464, m->RIMDIAM = 0.4064, m->RIMWIDTH = 0.18415;
    m->INFLPRES = 200000, m->INTYTEMP = 293.15, m->AMBITEMP = 293.15;
    // The texts are heap copies because setText and FreeModel free them. The extension is
    // appended, not exchanged: "a.dat" gives "a.dat.jt".
    m->JTFITFIL = strdup((std::string(fileName != nullptr ? fileName : "") + ".jt").c_str());
    m->IDENTITY = strdup("NOTAVAIL");
    m->PARTNUM = strdup("NOTAVAIL");
    if (m->JTFITFIL == nullptr || m->IDENTITY == nullptr || m->PARTNUM == nullptr) {
        FreeModel(m);
        return nullptr;
    }
    return m;
}

// Accepts null, which GetMeas relies on after handing its model over to the set.
void FreeModel(tModelPar *m)
{
    if (m == nullptr) return;
    free(m->JTFITFIL);
    free(m->IDENTITY);
    free(m->PARTNUM);
    free(m->contourY);
    free(m->contourZ);
    free(m->contourAngle);
    free(m);
}

namespace {

// Finds the number a key stands for, ignoring case, and returns its address inside m, or null for
// a key not in the table. The table is rebuilt at each call because it holds addresses of this
// particular record. JTTIROMY and JTSRHO are absent: CalcModel treats them itself, one for its
// lower limit, the other because it is no field of the record.
double *modelField(tModelPar *m, const char *key)
{
    const struct {
        const char *k;
        double *p;
    } Keys[] = {{"CURVTRSF", &m->CURVTRSF}, {"ZETRTO", &m->ZETRTO},     {"CTSCOSFY", &m->CTSCOSFY},
                {"CTSCALFY", &m->CTSCALFY}, {"CTSCARFY", &m->CTSCARFY}, {"CTSCOSMZ", &m->CTSCOSMZ},
                {"CTSCALMZ", &m->CTSCALMZ}, {"CTSCARMZ", &m->CTSCARMZ}, {"OVALLDIA", &m->OVALLDIA},
                {"KROLRAD", &m->KROLRAD},   {"NOMWIDTH", &m->NOMWIDTH}, {"ASPRATIO", &m->ASPRATIO},
                {"JTFYVMY", &m->JTFYVMY},   {"JTFXAVMY", &m->JTFXAVMY}, {"JTFXDVMY", &m->JTFXDVMY},
                {"JTMZVMY", &m->JTMZVMY},   {"JTVS", &m->JTVS},         {"JTVD", &m->JTVD},
                {"JTRLLO", &m->JTRLLO},     {"JTRLLA", &m->JTRLLA},     {"JTSSCLO", &m->JTSSCLO},
                {"JTSSCLA", &m->JTSSCLA},   {"JTRORETL", &m->JTRORETL}, {"JTLFYTZ", &m->JTLFYTZ},
                {"JTLDCL", &m->loadFac[1]}, {"JTLDCS", &m->loadFac[2]}, {"JTLDCTZ", &m->loadFac[3]},
                {"JTLDCTX", &m->loadFac[4]}, {"JTSPCL", &m->slipFac[1]}, {"JTSPCS", &m->slipFac[2]},
                {"JTSPCTZ", &m->slipFac[3]}, {"JTSPCTX", &m->slipFac[4]}, {"JTIACL", &m->inclFac[1]},
                {"JTIACS", &m->inclFac[2]}, {"JTIACTZ", &m->inclFac[3]}, {"JTIACTX", &m->inclFac[4]},
                {"NOMDIAME", &m->NOMDIAME}, {"RIMDIAM", &m->RIMDIAM},   {"RIMWIDTH", &m->RIMWIDTH},
                {"INFLPRES", &m->INFLPRES}, {"INTYTEMP", &m->INTYTEMP}, {"AMBITEMP", &m->AMBITEMP}};
    for (const auto &e : Keys)
        if (ti_strcasecmp(key, e.k) == 0) return e.p;
    return nullptr;
}

// Takes the text from column 51 to the end of the line, so it may be longer than the ten columns
// of a number. A line under 50 characters leaves the old text in place.
void setText(char **dst, const char *line)
{
    if ((int)strlen(line) < 50) return;
    std::string t = line + 50;
    // If only blanks remain, the search finds nothing and the erase empties the string, which then
    // stores an empty text.
    t.erase(0, t.find_first_not_of(' '));
    t.erase(t.find_last_not_of(' ') + 1);
    // The copy is made before the old text is freed, so a failed allocation keeps the old one.
    char *copy = strdup(t.c_str());
    if (copy == nullptr) return;
    free(*dst);
    *dst = copy;
}

} // namespace

// Applies parameter lines in order, so a repeated key ends with its last value and an unknown key
// is ignored. Fields that no line names keep what they had, which allows several sections to be
// applied one after another.
void CalcModel(const tCom *list, tModelPar *m)
{
    if (list == nullptr || list->count <= 0 || m == nullptr) return;
    for (int i = 0; i < list->count; i++) {
        const char *line = list->lines[i];
        char key[16], unit[16], value[16], factor[16];
        // Columns count from 1 and match what PrintModel writes: key, comment up to column 40,
        // then unit, value and factor in ten columns each.
        tireField(key, line, 1, 8);
        tireField(unit, line, 41, 50);
        tireField(value, line, 51, 60);
        tireField(factor, line, 61, 70);
        if (ti_strcasecmp(key, "JTCTSCYN") == 0) {
            // YES switches the correction on; no other value switches it off again.
            if (ti_strcasecmp(value, "YES") == 0) m->ctsOn = 1;
        } else if (ti_strcasecmp(key, "JTFITFIL") == 0) {
            setText(&m->JTFITFIL, line);
        } else if (ti_strcasecmp(key, "IDENTITY") == 0) {
            setText(&m->IDENTITY, line);
        } else if (ti_strcasecmp(key, "PARTNUM") == 0) {
            setText(&m->PARTNUM, line);
        } else if (ti_strcasecmp(key, "JTTIROMY") == 0) {
            // The lower limit keeps the coefficient positive even if the line gives zero or less.
            m->JTTIROMY = std::max(GetValue(unit, value, factor), 0.00001);
        } else if (ti_strcasecmp(key, "JTSRHO") == 0) {
            rho_input = GetValue(unit, value, factor);
        } else if (double *p = modelField(m, key); p != nullptr) {
            *p = GetValue(unit, value, factor);
        }
    }
    // Replaces values the file set to zero or less. The order counts, as each line may use the
    // result of the one before. With the default width 0.2 and ratio 0.6 the diameter becomes 2 *
    // 0.6 * 0.2 + 0.4064 = 0.6464, the rim 0.4064 and the rolling radius 0.6464 * 0.475 = 0.30704.
    if (m->NOMDIAME <= 0) m->NOMDIAME = 2 * m->ASPRATIO * m->NOMWIDTH + 0.4064;
    if (m->RIMDIAM <= 0) m->RIMDIAM = m->NOMDIAME - 2 * m->ASPRATIO * m->NOMWIDTH;
    if (m->KROLRAD <= 0) m->KROLRAD = m->NOMDIAME * 0.95 * 0.5;
}

// Builds the tyre contour from each JTCRSCYZ table, a later table replacing an earlier one.
// OVALLDIA and KROLRAD must be final by then, so CalcModel has to run first.
void CalcModel2D(const tCom *list, tModelPar *m)
{
    if (list == nullptr || m == nullptr) return;
    char *const *lines = list->lines;
    const int nLines = list->count;
    for (int i = 0; i < nLines; i++) {
        char key[16], unitX[16], unitY[16], factorY[16];
        tireField(key, lines[i], 1, 8);
        if (ti_strcasecmp(key, "JTCRSCYZ") != 0) continue;
        tireField(unitX, lines[i], 41, 50);
        tireField(unitY, lines[i], 51, 60);
        tireField(factorY, lines[i], 61, 70);
        std::vector<double> y, z;
        int j = i + 1;
        // Points are the lines that start with a blank. The first other line, even an empty one,
        // ends the table.
        for (; j < nLines && lines[j][0] == ' '; j++) {
            char w1[1024], w2[1024];
            const int len = (int)strlen(lines[j]);
            const int p = GetNextWord(w1, lines[j], len);
            GetNextWord(w2, lines[j] + p, len - p);
            // The heading line has a single factor column, and it applies to the second coordinate
            // only.
            y.push_back(GetValue(unitX, w1, ""));
            z.push_back(GetValue(unitY, w2, factorY));
        }
        // Example: heading at index 4 and points at 5 to 7 leave j = 8, so n = 3 and i = 7; the
        // loop then goes on at 8, the line that ended the table.
        const int n = j - i - 1;
        i = j - 1;
        if (n == 0) {
            tireSendMsg(TireMsg_Error, "Parameter '%s': no points found\n", key);
            continue;
        }
        // The old contour goes before the new one is checked, so a rejected table leaves no
        // contour at all.
        free(m->contourY), free(m->contourZ), free(m->contourAngle);
        m->contourY = m->contourZ = m->contourAngle = nullptr;
        m->nContour = 0;
        m->ellipseW = m->ellipseH = 0;
        std::vector<double> cy, cz;
        bool ok = true;
        // A single pair gives the half axes of an ellipse, sampled at 100 points from the centre
        // to the edge. With w = 0.1, h = 0.12 and R = 0.29, z runs from -0.29 to -0.17.
        if (n == 1) {
            const double w = std::fabs(y[0]), h = std::fabs(z[0]), R = m->OVALLDIA / 2;
            // A zero half axis is refused because the ellipse formula divides by w.
            ok = w > 0 && h > 0;
            if (ok) {
                m->ellipseW = w, m->ellipseH = h;
                for (int k = 0; k < 100; k++) {
                    const double yk = k * w / 99;
                    cy.push_back(yk);
                    // The last point is set directly: rounding could put yk just above w and the
                    // root of a negative number would give NaN.
                    cz.push_back(k == 99 ? -(R - h) : -(R - h + h * std::sqrt(1 - yk * yk / (w * w))));
                }
            }
        } else {
            // Signs in the file do not matter: y is made positive and z negative, so the contour
            // lies below the wheel centre.
            for (int k = 0; k < n; k++) cy.push_back(std::fabs(y[k])), cz.push_back(-std::fabs(z[k]));
            if (cy[0] != 0) {
                tireSendMsg(TireMsg_Error, "Parameter '%s': first x value must be zero\n", key);
                ok = false;
            }
        }
        std::vector<double> ang(cy.size(), 0.0);
        for (size_t k = 1; ok && k < cy.size(); k++) {
            // Entry k is the angle of the segment ending at point k. Entry 0 is zero, so the first
            // segment already has to rise. Example: (0, -0.29), (0.05, -0.28), (0.1, -0.25) give
            // 0.197 and 0.540, which passes. Equal angles fail, and the sampled ellipse is not
            // tested.
            ang[k] = std::atan2(cz[k] - cz[k - 1], cy[k] - cy[k - 1]);
            if (n > 1 && !(ang[k] > ang[k - 1])) {
                tireSendMsg(TireMsg_Error,
                            "Parameter '%s': gradient must be extremely monotonic increasing\n", key);
                ok = false;
            }
        }
        if (ok && !cy.empty()) {
            const size_t bytes = cy.size() * sizeof(double);
            m->contourY = static_cast<double *>(malloc(bytes));
            m->contourZ = static_cast<double *>(malloc(bytes));
            m->contourAngle = static_cast<double *>(malloc(bytes));
            // The count is set only when all three arrays exist, so a count above zero guarantees
            // them. Arrays of a partial failure stay with the record until FreeModel or the next
            // table.
            if (m->contourY && m->contourZ && m->contourAngle) {
                memcpy(m->contourY, cy.data(), bytes);
                memcpy(m->contourZ, cz.data(), bytes);
                memcpy(m->contourAngle, ang.data(), bytes);
                m->nContour = (int32_t)cy.size();
            }
        }
        m->radiusRatio = m->KROLRAD / (m->OVALLDIA * 0.5);
    }
}

// Writes the record in the column layout CalcModel and CalcModel2D read, so the text can serve as
// input again.
void PrintModel(FILE *f, const tModelPar *m)
{
    static const char Sep[] = "!---------!-----------------------------!---------!---------!---------!\n";
    fprintf(f, "\n**MODELPARAMETERS\n\n%s", Sep);
    fprintf(f, "! Key     !   Comment                   !  Unit   !  value  ! factor  !\n%s", Sep);
    // Comments are padded and cut to 30 characters to hold the value in columns 51 to 60. Large
    // values need fewer decimals: 200000 with five takes 12 characters and would overrun the
    // field, with one it takes 8.
    auto num = [f](const char *key, const char *text, double v, int decimals = 5) {
        fprintf(f, "%-10s%-30.30s%10s%10.*f\n", key, text, "", decimals, v); // unit field empty
    };
    // A text longer than ten characters runs past its field, which setText allows for by reading
    // to the end of the line.
    auto txt = [f](const char *key, const char *text, const char *v) {
        fprintf(f, "%-10s%-30.30s%10s%10s \n", key, text, "", v != nullptr ? v : "");
    };
    num("OVALLDIA", "Tyre diameter", m->OVALLDIA);
    num("KROLRAD", "Tyre rolling radius", m->KROLRAD);
    num("NOMWIDTH", "Tyre width", m->NOMWIDTH);
    num("ASPRATIO", "Tyre thickness/width ratio", m->ASPRATIO);
    num("JTFYVMY", "FY: friction coefficient", m->JTFYVMY);
    num("JTFXAVMY", "FX: friction coeff. driving", m->JTFXAVMY);
    num("JTFXDVMY", "friction coeff. decelerating", m->JTFXDVMY);
    num("JTMZVMY", "MZ: friction coefficient", m->JTMZVMY);
    num("JTVS", "vertical tyre stiffness", m->JTVS, 1);
    num("JTVD", "vertical tyre damping", m->JTVD, 1);
    num("JTRLLO", "longitudinal relaxation length", m->JTRLLO);
    num("JTRLLA", "lateral relaxation length", m->JTRLLA);
    num("JTSSCLO", "long. slip coeff. at vx = 0", m->JTSSCLO);
    num("JTSSCLA", "lat. slip coeff. at vx = 0", m->JTSSCLA);
    num("JTRORETL", "roll resistance: torque/load", m->JTRORETL);
    num("JTTIROMY", "friction coefficient tyre/road", m->JTTIROMY);
    num("JTLFYTZ", "length l for add. MZ = l*FY", m->JTLFYTZ);
    static const char *const Keys[4][3] = {{"JTLDCL", "JTSPCL", "JTIACL"},
                                           {"JTLDCS", "JTSPCS", "JTIACS"},
                                           {"JTLDCTZ", "JTSPCTZ", "JTIACTZ"},
                                           {"JTLDCTX", "JTSPCTX", "JTIACTX"}};
    static const char *const Names[4] = {"FX", "FY", "MZ", "MX"};
    // The key tables count from 0, the weights from 1, hence c + 1.
    for (int c = 0; c < 4; c++) {
        char text[3][40];
        snprintf(text[0], sizeof text[0], "%s: weight of the wheel load", Names[c]);
        snprintf(text[1], sizeof text[1], "%s: weight of the slip", Names[c]);
        snprintf(text[2], sizeof text[2], "%s: weight of the inclination", Names[c]);
        num(Keys[c][0], text[0], m->loadFac[c + 1]);
        num(Keys[c][1], text[1], m->slipFac[c + 1]);
        num(Keys[c][2], text[2], m->inclFac[c + 1]);
    }
    txt("JTFITFIL", "generated tire file", m->JTFITFIL);
    num("NOMDIAME", "nominal diameter of tyre", m->NOMDIAME);
    num("RIMDIAM", "nominal rim diameter", m->RIMDIAM);
    num("RIMWIDTH", "rim width", m->RIMWIDTH);
    num("INFLPRES", "inflation pressure", m->INFLPRES, 1);
    num("INTYTEMP", "internal tyre air temperature", m->INTYTEMP);
    num("AMBITEMP", "ambient temperature", m->AMBITEMP);
    txt("IDENTITY", "tyre identity", m->IDENTITY);
    txt("PARTNUM", "tyre part number", m->PARTNUM);
    if (m->nContour == 0) return;
    fprintf(f, "\n**MODELPARAMETERS2D\n\n%s", Sep);
    fprintf(f, "! Key     !   Comment                   !  UnitX  !  UnitY  ! factorY !\n%s", Sep);
    fprintf(f, "JTCRSCYZ   tyre cross section YZ table\n");
    // An ellipse is written as its single pair of half axes, from which reading recreates the 100
    // points. Other contours are written point by point; their negative z is no obstacle, since
    // reading takes absolute values.
    if (m->ellipseW != 0 || m->ellipseH != 0)
        fprintf(f, "   %10.5f  %10.5f\n", m->ellipseW, m->ellipseH);
    else
        for (int k = 0; k < m->nContour; k++)
            fprintf(f, "   %10.5f  %10.5f\n", m->contourY[k], m->contourZ[k]);
}
