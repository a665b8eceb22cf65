// A stand-in for the outside MF-Tyre/MF-Swift library, for the tests only: it exports the
// "mfs_api_" entry points the adapter calls and computes a linear tire (radial spring on the
// road the callback gives, longitudinal and lateral forces proportional to slip and slip angle
// up to the friction limit, the lateral force lagging over a relaxation length). Its property
// file is a .tir file (UNLOADED_RADIUS, VERTICAL_STIFFNESS, WIDTH, RIM_RADIUS, ASPECT_RATIO).
// The environment variable VTX_STANDIN_FAIL makes it misbehave: "simcreate", "create" (the
// create calls fail), "nan" (forces that are no number), "msg3" (an error message per update).
// Built with STANDIN_OMIT_UPDATE it lacks "mfs_api_tire_update".
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Exports a C interface in which opaque pointers stand for a simulation and its tires. Setup calls
// fill in a tire: the property file, the road callback, the solver mode and the pressure override.
// Each step then copies an input vector in, runs the update and reads forces, outputs and states
// back out. The tire borrows its simulation for the log handler and the solver frequency, so the
// simulation must outlive it. The interface functions here return 1 for success and 0 for refusal,
// and the create calls return a null pointer on failure.
#define API extern "C" __attribute__((visibility("default")))

namespace {

typedef void (*tMsgHandler)(int level, const char *text);
typedef int (*tRoadFunc)(void *, void *, const double *xy, double *height, double *friction,
                         void *user);
// Handed to the caller as raw memory through a void pointer, so field order and widths are a
// binary contract with the reader; the same holds for tOverride in the other direction.
struct tOptParam {
    const char *name;
    int64_t id;
    double reserved;
};
struct tOverride {
    int64_t id;
    double value;
};
// The id 7 here is the one mfs_api_tire_override_parameters matches. The array is static, so the
// pointer given out stays valid.
const tOptParam OptParams[1] = {{"INFLPRES", 7, 0.0}};
const double Cx = 60000, Cy = 50000, Sigma = 0.5, P0 = 200000;

struct tSim {
    tMsgHandler log = nullptr;
    int64_t freq = 1000;
};
struct tInternal { // the internal state the adapter saves and restores
    double fy;     // lagged lateral force [N]
    double steps;  // updates so far
};
struct tTire {
    tSim *sim;
    tRoadFunc road = nullptr;
    void *user = nullptr;
    int solver = 0;
    double R0 = 0.3, k = 200000, width = 0.2, rim = 0.19, aspect = 0.55, p = P0;
    double in[21] = {0};
    // Starts at -1 until mfs_api_tire_initialize_outputs stores a force.
    double presetFz = -1; // initialize_outputs: the force whose loaded radius is asked
    tInternal st{0, 0};
    // Kept apart from st.fy: the caller writes it through mfs_api_tire_set_state, and the update
    // reads it when solver is not 0.
    double fyState = 0;   // the adapter-integrated state (own solver mode)
    double dfy = 0;       // its derivative
    double F[3] = {0}, M[3] = {0}, out[60] = {0};
};

bool fail(const char *what)
{
    // Read at every call, so a test can switch the misbehaviour between two calls.
    const char *v = getenv("VTX_STANDIN_FAIL");
    return v != nullptr && strcmp(v, what) == 0;
}

double tirValue(const std::string &text, const char *key, double def)
{
    size_t p = 0;
    const size_t n = strlen(key);
    while ((p = text.find(key, p)) != std::string::npos) {
        // The key must begin a line or follow a blank, so "WIDTH" does not match inside
        // "RIM_WIDTH".
        const bool start = p == 0 || text[p - 1] == '\n' || text[p - 1] == ' ';
        size_t q = p + n;
        while (q < text.size() && text[q] == ' ') q++;
        // The first match followed by '=' wins; a longer name that merely begins with the key
        // fails this test and the search goes on behind it.
        if (start && q < text.size() && text[q] == '=') return strtod(text.c_str() + q + 1, nullptr);
        p += n;
    }
    return def;
}

// One evaluation at the inputs: forces, moments and outputs; the steady lateral force in fySS.
[[maybe_unused]] void evaluate(tTire *t, double fyLag, double *fySS)
{
    const double *in = t->in;
    const double x = in[1], y = in[2], z = in[3];
    double h = 0, mu[3] = {1, 1, 0};
    if (t->road != nullptr) {
        const double xy[2] = {x, y};
        // A return of 0 from the callback means no road was found, so whatever it wrote is
        // replaced by height 0 and friction 1.
        if (t->road(nullptr, nullptr, xy, &h, mu, t->user) == 0) h = 0, mu[0] = 1;
    }
    const double rl = z - h;
    // Stiffness scales with pressure: at 250000 against P0 = 200000 the spring is 1.25 times as
    // stiff.
    const double k = t->k * t->p / P0;
    // No pull when the tire is clear of the road. With R0 0.3, k 200000 and rl 0.28 the load is
    // 4000 N.
    const double fz = std::fmax(0.0, k * (t->R0 - rl));
    // The floor of 1 m/s keeps both slips finite at standstill.
    const double vx = in[4], vy = in[5], v = std::fmax(std::fabs(vx), 1.0);
    // The effective radius drops by a third of the deflection: 0.3 with 0.02 deflection gives
    // about 0.2933.
    const double re = t->R0 - (t->R0 - rl) / 3;
    const double kappa = (in[20] * re - vx) / v, alpha = std::atan2(vy, v);
    const double lim = mu[0] * fz;
    // At kappa 0.1 and friction 1 the slope asks for 6000 N; a load of 4000 N caps it at 4000.
    double fx = std::fmax(-lim, std::fmin(lim, Cx * kappa * mu[0]));
    double fyss = std::fmax(-lim, std::fmin(lim, -Cy * alpha * mu[0]));
    if (fz <= 0) fx = fyss = 0;
    *fySS = fyss;
    // The force applied is the lagged one passed in; the steady value goes back through fySS for
    // the caller to lag towards.
    const double fy = fyLag;
    // Carrier frame C: columns of the orientation; frame W on the flat road below.
    const double *R = in + 10; // column by column: x_C = R[0..2], y_C = R[3..5], z_C = R[6..8]
    double xw[3] = {R[4], -R[3], 0}; // y_C x (0, 0, 1)
    const double l = std::hypot(xw[0], xw[1]);
    // Needs a wheel axis that is not vertical, otherwise the length is zero.
    xw[0] /= l, xw[1] /= l;
    const double yw[3] = {-xw[1], xw[0], 0};
    const double F0[3] = {fx * xw[0] + fy * yw[0], fx * xw[1] + fy * yw[1], fz};
    // Lever arm from the wheel centre straight down to the road, which turns the contact force
    // into a moment about the centre.
    const double r[3] = {0, 0, -rl};
    const double M0[3] = {r[1] * F0[2] - r[2] * F0[1], r[2] * F0[0] - r[0] * F0[2],
                          r[0] * F0[1] - r[1] * F0[0]};
    const bool nan = fail("nan");
    for (int i = 0; i < 3; i++) {
        // The dot product with each column of R turns the world vector into the carrier frame. The
        // "nan" switch spoils the forces but not the moments or outputs.
        t->F[i] = nan ? NAN : R[3 * i] * F0[0] + R[3 * i + 1] * F0[1] + R[3 * i + 2] * F0[2];
        t->M[i] = R[3 * i] * M0[0] + R[3 * i + 1] * M0[1] + R[3 * i + 2] * M0[2];
    }
    double *o = t->out;
    o[0] = fx, o[1] = fy, o[2] = fz, o[5] = 0;
    o[6] = kappa, o[7] = alpha, o[10] = vx, o[11] = rl, o[12] = re, o[13] = t->R0 - rl;
    o[16] = o[17] = mu[0], o[19] = Sigma, o[21] = vy;
    o[30] = x, o[31] = y, o[32] = h, o[33] = 0, o[34] = 0, o[35] = 1, o[54] = t->p;
}

} // namespace

API int mfs_api_get_major_version() { return 2024; }
API int mfs_api_get_minor_version() { return 1; }
API int mfs_api_get_patch_version() { return 0; }
API void *mfs_api_simulation_create() { return fail("simcreate") ? nullptr : new tSim; }
API int mfs_api_simulation_terminate(void *s)
{
    delete static_cast<tSim *>(s);
    return 1;
}
API int mfs_api_simulation_set_log_handler(void *s, tMsgHandler h)
{
    static_cast<tSim *>(s)->log = h;
    return 1;
}
API int mfs_api_simulation_set_solver_frequency(void *s, int64_t f)
{
    static_cast<tSim *>(s)->freq = f;
    return f > 0;
}
API int mfs_api_simulation_get_varinf_size(void *, int64_t *n)
{
    *n = 60;
    return 1;
}
API int mfs_api_simulation_get_optional_input_parameters(void *, const void **l, int64_t *n)
{
    *l = OptParams;
    *n = 1;
    return 1;
}
API void *mfs_api_tire_create(void *s)
{
    // Refuses before allocating, so a failed create leaves nothing to free.
    if (fail("create")) return nullptr;
    auto *t = new tTire;
    t->sim = static_cast<tSim *>(s);
    return t;
}
API int mfs_api_tire_initialize_simulation_mode(void *, int) { return 1; }
API int mfs_api_tire_initialize_road_type(void *, int c) { return c >= 1 && c <= 3; }
API int mfs_api_tire_initialize_tire_side(void *, int c) { return c >= 1 && c <= 4; }
API int mfs_api_tire_initialize_contact_mode(void *, int) { return 1; }
API int mfs_api_tire_initialize_dynamics_mode(void *, int) { return 1; }
API int mfs_api_tire_initialize_magic_formula_mode(void *, int) { return 1; }
API int mfs_api_tire_initialize_temperature_and_velocity_mode(void *, int) { return 1; }
API int mfs_api_tire_initialize_solver_mode(void *t, int c)
{
    static_cast<tTire *>(t)->solver = c;
    return 1;
}
API int mfs_api_tire_initialize_tire_property_file(void *tp, const char *path)
{
    auto *t = static_cast<tTire *>(tp);
    FILE *f = fopen(path, "r");
    // An unreadable file leaves the defaults in place; keys absent from a readable one keep their
    // present values too.
    if (f == nullptr) return 0;
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    fclose(f);
    t->R0 = tirValue(text, "UNLOADED_RADIUS", t->R0);
    t->k = tirValue(text, "VERTICAL_STIFFNESS", t->k);
    t->width = tirValue(text, "WIDTH", t->width);
    t->rim = tirValue(text, "RIM_RADIUS", t->rim);
    t->aspect = tirValue(text, "ASPECT_RATIO", t->aspect);
    return 1;
}
API int mfs_api_tire_initialize_external_road_callback(void *tp, tRoadFunc f, int, void *user)
{
    auto *t = static_cast<tTire *>(tp);
    t->road = f;
    t->user = user;
    return 1;
}
API int mfs_api_tire_init(void *tp)
{
    auto *t = static_cast<tTire *>(tp);
    if (t->sim->log != nullptr) t->sim->log(1, "MF stand-in: tire initialised");
    return 1;
}
API int mfs_api_tire_initialize_outputs(void *tp, const double *f, const double *)
{
    static_cast<tTire *>(tp)->presetFz = f[2];
    return 1;
}
API int mfs_api_tire_get_state_size(void *, int64_t *n)
{
    *n = 1;
    return 1;
}
API int mfs_api_tire_get_required_internal_state_size(void *, int64_t *n)
{
    *n = sizeof(tInternal);
    return 1;
}
API int mfs_api_tire_set_input(void *tp, const double *in)
{
    // The caller must supply 21 doubles: time at 0, position from 1, velocity from 4, orientation
    // from 10 to 18 and wheel spin at 20 are the ones read here.
    memcpy(static_cast<tTire *>(tp)->in, in, sizeof(double) * 21);
    return 1;
}
API int mfs_api_tire_override_parameters(void *tp, const void *list, int64_t n)
{
    const auto *l = static_cast<const tOverride *>(list);
    // Entries with other ids are skipped and the call still succeeds; if id 7 is repeated, the
    // last one counts.
    for (int64_t i = 0; i < n; i++)
        if (l[i].id == 7) static_cast<tTire *>(tp)->p = l[i].value;
    return 1;
}
API int mfs_api_tire_get_initial_condition(void *tp, double *x, int64_t n, void *is, int64_t size)
{
    auto *t = static_cast<tTire *>(tp);
    // The caller's buffers are written only if large enough, while the tire's own internal state
    // is reset in any case.
    if (n >= 1) x[0] = 0;
    if (size >= (int64_t)sizeof(tInternal)) memset(is, 0, sizeof(tInternal));
    t->st = tInternal{0, 0};
    return 1;
}
API int mfs_api_tire_set_state(void *tp, const double *x, int64_t n)
{
    if (n >= 1) static_cast<tTire *>(tp)->fyState = x[0];
    return 1;
}
API int mfs_api_tire_get_state_derivative(void *tp, double *dx, int64_t n)
{
    // Holds the value of the last update in own solver mode, so the order is set state, set input,
    // update, then this call.
    if (n >= 1) dx[0] = static_cast<tTire *>(tp)->dfy;
    return 1;
}
API int mfs_api_tire_set_internal_state(void *tp, const void *b, int64_t size)
{
    // A short buffer is refused without copying; a longer one is accepted and its first
    // sizeof(tInternal) bytes are used.
    if (size < (int64_t)sizeof(tInternal)) return 0;
    memcpy(&static_cast<tTire *>(tp)->st, b, sizeof(tInternal));
    return 1;
}
API int mfs_api_tire_get_internal_state(void *tp, void *b, int64_t size)
{
    if (size < (int64_t)sizeof(tInternal)) return 0;
    memcpy(b, &static_cast<tTire *>(tp)->st, sizeof(tInternal));
    return 1;
}
#ifndef STANDIN_OMIT_UPDATE
API int mfs_api_tire_update(void *tp)
{
    auto *t = static_cast<tTire *>(tp);
    if (fail("msg3") && t->sim->log != nullptr) t->sim->log(3, "stand-in error message");
    double fyss;
    const double v = std::fabs(t->in[4]);
    if (t->solver == 0) {
        // The library's own integration at its solver frequency; outside the simulation
        // (time -1) it starts from the steady state.
        evaluate(t, t->st.fy, &fyss);
        // A negative time marks a call outside the simulation, which skips the lag.
        if (t->in[0] < 0) {
            t->st.fy = fyss;
        } else {
            // First-order lag per solver step: at 10 m/s, 0.5 m and 1000 Hz the force closes 2 %
            // of the gap. The cap at 1 prevents overshoot at high speed or low frequency.
            const double a = std::fmin(1.0, v / Sigma / (double)t->sim->freq);
            t->st.fy += (fyss - t->st.fy) * a;
        }
        // The first evaluation served to find the steady force; this second one makes the
        // published forces and outputs use the updated lag.
        evaluate(t, t->st.fy, &fyss);
    } else {
        evaluate(t, t->fyState, &fyss);
        // The same lag as a rate: a gap of 1000 N at 10 m/s gives 20000 N/s, and at standstill the
        // force holds.
        t->dfy = (fyss - t->fyState) * v / Sigma;
    }
    t->st.steps += 1;
    return 1;
}
#endif
API int mfs_api_tire_get_output(void *tp, double *F, double *M, double *out, int64_t n)
{
    auto *t = static_cast<tTire *>(tp);
    for (int i = 0; i < 3; i++) F[i] = t->F[i], M[i] = t->M[i];
    // Stops at 60, the size reported by mfs_api_simulation_get_varinf_size; entries beyond that in
    // a larger buffer are left untouched.
    for (int64_t i = 0; i < n && i < 60; i++) out[i] = t->out[i];
    return 1;
}
// Inverts the radial spring for the preset force, so mfs_api_tire_initialize_outputs and any
// pressure override must come first. With R0 0.3 and k 200000 at pressure P0, 4000 N gives 0.28.
API int mfs_api_tire_get_loaded_radius(void *tp, double *r)
{
    auto *t = static_cast<tTire *>(tp);
    *r = t->R0 - t->presetFz / (t->k * t->p / P0);
    return 1;
}
API int mfs_api_tire_terminate(void *tp)
{
    delete static_cast<tTire *>(tp);
    return 1;
}
API int mfs_api_tire_get_property_value(void *tp, const char *path, double *v)
{
    const auto *t = static_cast<tTire *>(tp);
    // Only the part after the last slash is compared, so the section in the path does not matter.
    // An unknown name returns 0 and leaves *v unchanged.
    const char *leaf = strrchr(path, '/');
    leaf = leaf != nullptr ? leaf + 1 : path;
    if (strcmp(leaf, "UNLOADED_RADIUS") == 0) *v = t->R0;
    else if (strcmp(leaf, "WIDTH") == 0) *v = t->width;
    else if (strcmp(leaf, "RIM_RADIUS") == 0) *v = t->rim;
    else if (strcmp(leaf, "ASPECT_RATIO") == 0) *v = t->aspect;
    else if (strcmp(leaf, "BELT_MASS") == 0) *v = 4;
    else if (strcmp(leaf, "BELT_IXX") == 0) *v = 0.1;
    else if (strcmp(leaf, "BELT_IYY") == 0) *v = 0.2;
    else return 0;
    return 1;
}
