// Analytic roads behind the driver-model library's road callbacks, for its tests and benchmark:
// a route of lines, arcs and clothoids (curvature constant or linear along each piece), with an
// elevation and a bank profile, drivable widths, closed loops, speed limits, external speeds and
// pylons. The geometry is tabulated finely once and interpolated; the callbacks read the one road
// installed with TestRoad::use(). Also: the library's messages caught, and a planning fixture.
#pragma once

#include "driver/qordrv/qordriver_Internal.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

// ---- messages ----

struct QMsg {
    int code;
    std::string text;
};

struct QMsgs {
    static inline std::vector<QMsg> All;
    static int handler(int code, const char *format, ...)
    {
        char buf[2048];
        va_list ap;
        va_start(ap, format);
        vsnprintf(buf, sizeof buf, format, ap);
        va_end(ap);
        All.push_back({code, buf});
        return 0;
    }
    static void start()
    {
        All.clear();
        QORDrv_LogInitExtern(handler);
    }
    // Messages of that code (and containing the text, when given).
    static int count(int code, const char *part = nullptr)
    {
        int n = 0;
        for (const QMsg &m : All)
            if (m.code == code && (!part || m.text.find(part) != std::string::npos)) n++;
        return n;
    }
    // Lines as the built-in writer would compose them: code 1 starts a line, 2 continues it,
    // any other code ends it.
    static std::vector<std::string> lines()
    {
        std::vector<std::string> out;
        std::string cur;
        bool open = false;
        for (const QMsg &m : All) {
            if (m.code == 1) {
                cur = m.text;
                open = true;
            } else if (m.code == 2 && open) {
                cur += m.text;
            } else if (open) {
                out.push_back(cur + m.text);
                open = false;
            } else {
                out.push_back(m.text);
            }
        }
        return out;
    }
    static bool hasLine(const std::string &l)
    {
        for (const std::string &s : lines())
            if (s == l) return true;
        return false;
    }
    static bool hasLineStarting(const std::string &l)
    {
        for (const std::string &s : lines())
            if (s.compare(0, l.size(), l) == 0) return true;
        return false;
    }
};

// ---- analytic roads ----

struct TestRoad {
    struct Piece {
        double len; // [m]
        double k0;  // curvature at its start [1/m], positive to the left
        double k1;  // curvature at its end
    };
    std::vector<Piece> pieces;
    double x0 = 0, y0 = 0, psi0 = 0; // start point and heading
    double step = 0.01;              // table spacing [m]
    double wLeft = 3.5, wRight = 3.5;
    // elevation z(s), its gradient and second derivative; flat when empty
    std::function<void(double s, double &z, double &dz, double &ddz)> elevation;
    std::function<double(double s)> bank; // lateral slope (tan of the bank angle), left rising
    bool closed = false;                  // the route is a loop
    double loopStart = 0, loopLen = 0;    // where the loop begins and its length
    double geomShift = 0;                 // geometry coordinate = route coordinate + shift (periodic)
    std::vector<tQORDrvSV> speedLim, speedExt;
    std::vector<tQORDrvPylon> pylons;
    double routeLen = -1;                 // length of the route; the pieces' length when < 0
    int evalCalls = 0;

    static inline TestRoad *Active = nullptr;
    void use() { Active = this; }

    double geomLen() const
    {
        double L = 0;
        for (const Piece &p : pieces) L += p.len;
        return L;
    }
    double length() const { return routeLen >= 0 ? routeLen : geomLen(); }

    // Tabulates x, y, heading and curvature along the pieces.
    void build()
    {
        double L = geomLen();
        int n = (int)ceil(L / step) + 1;
        tx.assign(n, 0);
        ty.assign(n, 0);
        tpsi.assign(n, 0);
        tk.assign(n, 0);
        double x = x0, y = y0, psi = psi0;
        for (int i = 0; i < n; i++) {
            double u = i * step;
            tx[i] = x;
            ty[i] = y;
            tpsi[i] = psi;
            tk[i] = curvAt(u);
            // heading integrated exactly over the step (curvature linear), position by Simpson
            double h = std::min(step, std::max(0.0, L - u));
            if (h <= 0) h = step;
            double pm = psi + headingInc(u, h / 2), pe = psi + headingInc(u, h);
            x += h / 6 * (cos(psi) + 4 * cos(pm) + cos(pe));
            y += h / 6 * (sin(psi) + 4 * sin(pm) + sin(pe));
            psi = pe;
        }
    }

    double curvAt(double u) const
    {
        double a = 0;
        for (const Piece &p : pieces) {
            if (u <= a + p.len) return p.k0 + (p.k1 - p.k0) * (u - a) / p.len;
            a += p.len;
        }
        return pieces.empty() ? 0 : pieces.back().k1;
    }
    // heading change from u over h
    double headingInc(double u, double h) const
    {
        // Simpson on the piecewise linear curvature is exact within a piece
        return h / 6 * (curvAt(u) + 4 * curvAt(u + h / 2) + curvAt(u + h));
    }

    // Geometry at route coordinate s (t across, left positive): x, y, heading, curvature.
    void geom(double s, double t, double &x, double &y, double &psi, double &k) const
    {
        double L = geomLen();
        double u = s + geomShift;
        if (closed && L > 0) u = fmod(fmod(u, L) + L, L);
        double f = u / step;
        int n = (int)tx.size();
        int i = (int)floor(f);
        double ext = 0;
        if (i < 0) {
            ext = u;
            i = 0;
            f = 0;
        } else if (i >= n - 1) {
            ext = u - (n - 1) * step;
            i = n - 2;
            f = 1;
        } else {
            f -= i;
        }
        x = tx[i] + f * (tx[i + 1] - tx[i]);
        y = ty[i] + f * (ty[i + 1] - ty[i]);
        psi = tpsi[i] + f * (tpsi[i + 1] - tpsi[i]);
        k = tk[i] + f * (tk[i + 1] - tk[i]);
        x += ext * cos(psi) - t * sin(psi);
        y += ext * sin(psi) + t * cos(psi);
    }

    std::vector<double> tx, ty, tpsi, tk;

    // ---- callbacks ----

    static int evalST(double s, double t, double *out)
    {
        TestRoad &r = *Active;
        r.evalCalls++;
        double x, y, psi, k;
        r.geom(s, t, x, y, psi, k);
        double z = 0, dz = 0, ddz = 0;
        if (r.elevation) r.elevation(s, z, dz, ddz);
        out[QORDrv_RP_x] = x;
        out[QORDrv_RP_y] = y;
        out[QORDrv_RP_z] = z;
        out[QORDrv_RP_dzds] = dz;
        out[QORDrv_RP_LatSlope] = r.bank ? r.bank(s) : 0;
        out[QORDrv_RP_Curv] = k;
        out[QORDrv_RP_CurvZ] = ddz / pow(1 + dz * dz, 1.5);
        out[QORDrv_RP_wLeft] = r.wLeft;
        out[QORDrv_RP_wRight] = r.wRight;
        return 0;
    }
    static void getXYZ(double s, double t, double *out)
    {
        double x, y, psi, k, z = 0, dz, ddz;
        Active->geom(s, t, x, y, psi, k);
        if (Active->elevation) Active->elevation(s, z, dz, ddz);
        out[0] = x;
        out[1] = y;
        out[2] = z;
    }
    template <class T> static T *heapCopy(const std::vector<T> &v)
    {
        if (v.empty()) return nullptr;
        T *p = static_cast<T *>(malloc(v.size() * sizeof(T)));
        memcpy(p, v.data(), v.size() * sizeof(T));
        return p;
    }
    static int env(double, tQORDrvRoadEnv *e)
    {
        memset(e, 0, sizeof *e);
        e->nSpeedLim = (int)Active->speedLim.size();
        e->SpeedLim = heapCopy(Active->speedLim);
        e->nPylon = (int)Active->pylons.size();
        e->Pylon = heapCopy(Active->pylons);
        e->nSpeedExt = (int)Active->speedExt.size();
        e->SpeedExt = heapCopy(Active->speedExt);
        return 0;
    }
    static double routeLength(tQORDrvRoad *, const tQORDrvCoursePar *) { return Active->length() - 0.01; }
    static int closedQ(double *sStart, double *len, double)
    {
        if (!Active->closed) return 0;
        *sStart = Active->loopStart;
        *len = Active->loopLen > 0 ? Active->loopLen : Active->geomLen();
        return 1;
    }
    static int leftHand() { return 0; }
    static int objByLane(const tQORDrvObjByLaneReq *, tQORDrvObjByLane *) { return 1; }

    static tQORDrvConfig config(tQORDrvParamReadFunc read)
    {
        tQORDrvConfig c{};
        c.ParamRead = read;
        c.RouteEvalST = evalST;
        c.RouteGetXYZ = getXYZ;
        c.RouteEnv = env;
        c.RouteLength = routeLength;
        c.RouteClosed = closedQ;
        c.RoadLeftHandTraffic = leftHand;
        c.ObjByLaneEval = objByLane;
        return c;
    }

    // ---- the roads of the tests ----

    static TestRoad straight(double len)
    {
        TestRoad r;
        r.pieces = {{len, 0, 0}};
        r.build();
        return r;
    }
    static TestRoad circle(double R, bool isClosed)
    {
        TestRoad r;
        r.pieces = {{2 * M_PI * R, 1 / R, 1 / R}};
        r.x0 = 0;
        r.y0 = -R; // centred on the origin, counter-clockwise
        r.closed = isClosed;
        r.build();
        return r;
    }
    // straight a, a left bend of angle deg and radius R, straight b
    static TestRoad bend(double a, double R, double deg, double b)
    {
        TestRoad r;
        r.pieces = {{a, 0, 0}, {R * deg * M_PI / 180, 1 / R, 1 / R}, {b, 0, 0}};
        r.build();
        return r;
    }
    // straight, clothoid into an arc of radius R, the arc, clothoid out, straight
    static TestRoad clothoid(double a, double lc, double R, double arc, double b)
    {
        TestRoad r;
        r.pieces = {{a, 0, 0}, {lc, 0, 1 / R}, {arc, 1 / R, 1 / R}, {lc, 1 / R, 0}, {b, 0, 0}};
        r.build();
        return r;
    }
    // Stadium: two straights of length a and two half circles of radius R; the loop as a whole.
    static TestRoad stadium(double a, double R)
    {
        TestRoad r;
        double h = M_PI * R;
        r.pieces = {{h / 2, 1 / R, 1 / R}, {a, 0, 0}, {h, 1 / R, 1 / R}, {a, 0, 0}, {h / 2, 1 / R, 1 / R}};
        r.closed = true;
        r.build();
        return r;
    }
    // A straight road over a crest: up at slope g0, a circular crest of radius R around s0, down.
    static TestRoad crest(double len, double s0, double R, double halfWidth)
    {
        TestRoad r = straight(len);
        r.elevation = [=](double s, double &z, double &dz, double &ddz) {
            double u = s - s0;
            auto arc = [&](double v, double &zz, double &d1, double &d2) {
                double q = sqrt(R * R - v * v);
                zz = q - R;
                d1 = -v / q;
                d2 = -R * R / (q * q * q);
            };
            if (fabs(u) <= halfWidth) {
                arc(u, z, dz, ddz);
            } else {
                double zb, db, d2b, v = u > 0 ? halfWidth : -halfWidth;
                arc(v, zb, db, d2b);
                z = zb + db * (u - v);
                dz = db;
                ddz = 0;
            }
        };
        return r;
    }
};

// ---- planning on a standalone road handle ----

// Constant acceleration characteristics as the longitudinal set-up builds them from a constant
// map: ax and axMin over speed, ay over curvature, g-g exponent n.
struct TestLimits {
    tQORDrvSpline *SpAxAcc = nullptr, *SpAxDec = nullptr, *SpAy = nullptr;
    tQORDrvSpline *GGAcc = nullptr, *GGDec = nullptr;
    TestLimits(double ax, double axMin, double ay, double n)
    {
        double v[50], a[50], d[50], l[50], k[50];
        for (int i = 0; i < 50; i++) {
            v[i] = (20 + 10 * i) / 3.6;
            a[i] = ax;
            d[i] = axMin;
            l[i] = ay;
        }
        for (int i = 0; i < 50; i++) k[49 - i] = ay / (v[i] * v[i]);
        SpAxAcc = QORDrv_SpGen(50, v, a, 0);
        SpAxDec = QORDrv_SpGen(50, v, d, 0);
        SpAy = QORDrv_SpGen(50, k, l, 0);
        double gv[2] = {50 / 3.6, 50 / 3.6 + 10}, gn[2] = {n, n};
        GGAcc = QORDrv_LinIntGen(2, gv, gn);
        GGDec = QORDrv_LinIntGen(2, gv, gn);
    }
    ~TestLimits()
    {
        QORDrv_SpDelete(SpAxAcc);
        QORDrv_SpDelete(SpAxDec);
        QORDrv_SpDelete(SpAy);
        QORDrv_LinIntDelete(GGAcc);
        QORDrv_LinIntDelete(GGDec);
    }
};

struct TestPlan {
    TestRoad &road;
    tQORDrvRoad *h = nullptr;
    tQORDrvCoursePar par{0, 0, 0, 1.0, 0.1, 0.1, 0, 0};
    tQORDrvSDCIF sif{};
    tQORDrvSDVIF vif{};
    explicit TestPlan(TestRoad &r) : road(r)
    {
        road.use();
        h = qorDrv_RoadNew();
        tQORDrvConfig c = TestRoad::config(nullptr);
        QORDrv_GetRoadIO(h, &c);
        sif.AtStart = 1;
        sif.VehWidth = 1.8;
        sif.WheelBase = 2.8;
        sif.CoursePar = &par;
        sif.vCruise = 1000 / 3.6;
        sif.axMax = 2;
        sif.axMin = -4;
        sif.FName = "";
        vif.vCruise = 1000 / 3.6;
        vif.dtMinAccelDecel = 1;
        vif.CF_axy = vif.CF_GGExp = 1;
        vif.WheelBase = 2.8;
        vif.Mass = 1500;
        vif.LenRear = 1.6;
        vif.hCOG = 0.5;
        vif.DrivelineKind = 1;
        vif.FName = "";
    }
    ~TestPlan()
    {
        QORDrv_RoadDelete(h);
        QORDrv_free(sizeof(tQORDrvRoad), h);
    }
    int import()
    {
        road.use();
        int rc = QORDrv_RoadGetFromQORROAD(h, &par);
        if (rc == 0) h->State = 1;
        return rc;
    }
    // Course from the start of the road (xStart, yStart: the road's start point).
    int course()
    {
        double p[3];
        road.use();
        TestRoad::getXYZ(0, 0, p);
        sif.xStart = p[0];
        sif.yStart = p[1];
        int rc = QORDrv_SDCInit(h, &sif);
        qorDrv_ActivateCourse(h);
        return rc;
    }
    int speed(const TestLimits &l)
    {
        vif.SpAxAcc = l.SpAxAcc;
        vif.SpAxDec = l.SpAxDec;
        vif.SpAy = l.SpAy;
        vif.GGExpAcc = l.GGAcc;
        vif.GGExpDec = l.GGDec;
        vif.LapDriving = h->LapFlag;
        int rc = QORDrv_SDVInit(h, &vif);
        QORDrv_SDVActivate(h);
        return rc;
    }
    int all(const TestLimits &l)
    {
        int rc = import();
        if (rc) return rc;
        rc = course();
        if (rc >= 300) return rc;
        return speed(l);
    }
};

// The cones of a double lane change after ISO 3888-2 for a car 1.83 m wide, on a straight route
// along x through the middle of section 1 (y = 0): sections of 12, 13.5, 11, 12.5 and 12 m from
// x = 100 m, 1.1 w + 0.25 m, w + 1 m and 1.3 w + 0.25 m (at least 3 m) wide, section 3's right line
// 1 m left of section 1's left line, section 5's right line in line with section 1's; a gate at
// each section's start, middle and end.
struct Iso3888_2 {
    struct Gate {
        double x, y, width; // centre and width [m]
    };
    static constexpr double CarWidth = 1.83;
    static std::vector<Gate> gates()
    {
        const double w = CarWidth, w1 = 1.1 * w + 0.25, w3 = w + 1, w5 = std::max(3.0, 1.3 * w + 0.25);
        const double y3 = w1 / 2 + 1 + w3 / 2, y5 = -w1 / 2 + w5 / 2;
        return {{100, 0, w1},  {106, 0, w1},  {112, 0, w1},  {125.5, y3, w3}, {131, y3, w3},
                {136.5, y3, w3}, {149, y5, w5}, {155, y5, w5}, {161, y5, w5}};
    }
    static std::vector<tQORDrvPylon> pylons()
    {
        std::vector<tQORDrvPylon> p;
        for (const Gate &g : gates()) p.push_back({g.x, g.y, 0, g.x, g.width});
        return p;
    }
    // Each cone's least distance from the car's outline, its reference point at (x, y) with its
    // heading yaw, the outline `front` ahead of the point, `rear` behind it and `half` to either
    // side, while the cone lies beside the outline; the cones left and right of each gate in
    // turn. Negative: the outline reaches over the cone.
    struct Clearance {
        std::vector<double> least;
        double front, rear, half;
        Clearance(double f, double r, double h) : least(2 * gates().size(), 1e9), front(f), rear(r), half(h) {}
        void add(double x, double y, double yaw)
        {
            const std::vector<Gate> g = gates();
            for (size_t k = 0; k < g.size(); k++)
                for (int side = 0; side < 2; side++) {
                    const double cx = g[k].x, cy = g[k].y + (side ? -1 : 1) * g[k].width / 2;
                    const double along = (cx - x) * cos(yaw) + (cy - y) * sin(yaw);
                    const double lateral = -(cx - x) * sin(yaw) + (cy - y) * cos(yaw);
                    if (along >= -rear && along <= front)
                        least[2 * k + side] = std::min(least[2 * k + side], fabs(lateral) - half);
                }
        }
        double min() const { return *std::min_element(least.begin(), least.end()); }
    };
};
