// Off-screen rendering: our own thin layer over the off-screen OpenGL library, which is opened
// with the dynamic loader and reached only through the function pointers resolved here. The
// few constants and signatures the camera needs are the OpenGL and OSMesa ABI values.
// Loading and context creation run at the test-run start; drawing and read-back allocate nothing.
#include "sensors/OffScreen.h"

#include "core/rt/Log.h"

#include <dlfcn.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <new>
#include <vector>

namespace {

constexpr const char *Label = "Camera Sensor";

// ---- the ABI: types, constants ----

using GLenum = unsigned int;
using GLuint = unsigned int;
using GLint = int;
using GLsizei = int;
using GLboolean = unsigned char;
using GLbitfield = unsigned int;
using GLfloat = float;
using GLdouble = double;

enum : GLenum {
    GL_TRIANGLES = 0x0004,
    GL_QUADS = 0x0007,
    GL_QUAD_STRIP = 0x0008,
    GL_DEPTH_BUFFER_BIT = 0x0100,
    GL_COLOR_BUFFER_BIT = 0x4000,
    GL_CULL_FACE = 0x0B44,
    GL_LIGHTING = 0x0B50,
    GL_FOG = 0x0B60,
    GL_DEPTH_TEST = 0x0B71,
    GL_DITHER = 0x0BD0,
    GL_VIEWPORT = 0x0BA2,
    GL_TEXTURE_2D = 0x0DE1,
    GL_UNSIGNED_BYTE = 0x1401,
    GL_FLOAT = 0x1406,
    GL_MODELVIEW = 0x1700,
    GL_PROJECTION = 0x1701,
    GL_DEPTH_COMPONENT = 0x1902,
    GL_RGBA = 0x1908,
    GL_NEAREST = 0x2600,
    GL_TEXTURE_MAG_FILTER = 0x2800,
    GL_TEXTURE_MIN_FILTER = 0x2801,
    GL_TEXTURE_WRAP_S = 0x2802,
    GL_TEXTURE_WRAP_T = 0x2803,
    GL_LIGHT0 = 0x4000,
    GL_CLAMP_TO_EDGE = 0x812F,
    GL_FRAMEBUFFER_COMPLETE = 0x8CD5,
    GL_COLOR_ATTACHMENT0 = 0x8CE0,
    GL_DEPTH_ATTACHMENT = 0x8D00,
    GL_FRAMEBUFFER = 0x8D40,
};
enum : GLint { OSMESA_MAX_WIDTH = 0x24, OSMESA_MAX_HEIGHT = 0x25 };

using OSMesaContext = void *;

// One pointer per function the camera calls.
OSMesaContext (*p_OSMesaCreateContext)(GLenum, OSMesaContext) = nullptr;
GLboolean (*p_OSMesaMakeCurrent)(OSMesaContext, void *, GLenum, GLsizei, GLsizei) = nullptr;
void (*p_OSMesaGetIntegerv)(GLint, GLint *) = nullptr;
void (*p_OSMesaDestroyContext)(OSMesaContext) = nullptr;
void (*p_glDeleteFramebuffers)(GLsizei, const GLuint *) = nullptr;
void (*p_glDeleteTextures)(GLsizei, const GLuint *) = nullptr;
void (*p_glBindFramebuffer)(GLenum, GLuint) = nullptr;
void (*p_glBindTexture)(GLenum, GLuint) = nullptr;
void (*p_glLoadIdentity)(void) = nullptr;
void (*p_glMultMatrixf)(const GLfloat *) = nullptr;
void (*p_glTranslated)(GLdouble, GLdouble, GLdouble) = nullptr;
void (*p_glFinish)(void) = nullptr;
void (*p_glClear)(GLbitfield) = nullptr;
void (*p_glGetDoublev)(GLenum, GLdouble *) = nullptr;
void (*p_glGetIntegerv)(GLenum, GLint *) = nullptr;
void (*p_glGetFloatv)(GLenum, GLfloat *) = nullptr;
void (*p_glBegin)(GLenum) = nullptr;
void (*p_glColor3fv)(const GLfloat *) = nullptr;
void (*p_glVertex3fv)(const GLfloat *) = nullptr;
void (*p_glEnd)(void) = nullptr;
void (*p_glReadPixels)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void *) = nullptr;
void (*p_glGenFramebuffers)(GLsizei, GLuint *) = nullptr;
void (*p_glGenTextures)(GLsizei, GLuint *) = nullptr;
void (*p_glTexParameteri)(GLenum, GLenum, GLint) = nullptr;
void (*p_glTexImage2D)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum,
                       const void *) = nullptr;
void (*p_glFramebufferTexture2D)(GLenum, GLenum, GLenum, GLuint, GLint) = nullptr;
GLenum (*p_glCheckFramebufferStatus)(GLenum) = nullptr;
void (*p_glDisable)(GLenum) = nullptr;
void (*p_glEnable)(GLenum) = nullptr;
void (*p_glMatrixMode)(GLenum) = nullptr;
void (*p_glMultMatrixd)(const GLdouble *) = nullptr;

// The names to resolve, in this order, with the pointer each fills.
struct tLibFunc {
    const char *Name; // exported name
    void **Ptr;       // where its address goes
};
const tLibFunc LibFuncs[] = {
    {"OSMesaCreateContext", reinterpret_cast<void **>(&p_OSMesaCreateContext)},
    {"OSMesaMakeCurrent", reinterpret_cast<void **>(&p_OSMesaMakeCurrent)},
    {"OSMesaGetIntegerv", reinterpret_cast<void **>(&p_OSMesaGetIntegerv)},
    {"OSMesaDestroyContext", reinterpret_cast<void **>(&p_OSMesaDestroyContext)},
    {"glDeleteFramebuffers", reinterpret_cast<void **>(&p_glDeleteFramebuffers)},
    {"glDeleteTextures", reinterpret_cast<void **>(&p_glDeleteTextures)},
    {"glBindFramebuffer", reinterpret_cast<void **>(&p_glBindFramebuffer)},
    {"glBindTexture", reinterpret_cast<void **>(&p_glBindTexture)},
    {"glLoadIdentity", reinterpret_cast<void **>(&p_glLoadIdentity)},
    {"glMultMatrixf", reinterpret_cast<void **>(&p_glMultMatrixf)},
    {"glTranslated", reinterpret_cast<void **>(&p_glTranslated)},
    {"glFinish", reinterpret_cast<void **>(&p_glFinish)},
    {"glClear", reinterpret_cast<void **>(&p_glClear)},
    {"glGetDoublev", reinterpret_cast<void **>(&p_glGetDoublev)},
    {"glGetIntegerv", reinterpret_cast<void **>(&p_glGetIntegerv)},
    {"glGetFloatv", reinterpret_cast<void **>(&p_glGetFloatv)},
    {"glBegin", reinterpret_cast<void **>(&p_glBegin)},
    {"glColor3fv", reinterpret_cast<void **>(&p_glColor3fv)},
    {"glVertex3fv", reinterpret_cast<void **>(&p_glVertex3fv)},
    {"glEnd", reinterpret_cast<void **>(&p_glEnd)},
    {"glReadPixels", reinterpret_cast<void **>(&p_glReadPixels)},
    {"glGenFramebuffers", reinterpret_cast<void **>(&p_glGenFramebuffers)},
    {"glGenTextures", reinterpret_cast<void **>(&p_glGenTextures)},
    {"glTexParameteri", reinterpret_cast<void **>(&p_glTexParameteri)},
    {"glTexImage2D", reinterpret_cast<void **>(&p_glTexImage2D)},
    {"glFramebufferTexture2D", reinterpret_cast<void **>(&p_glFramebufferTexture2D)},
    {"glCheckFramebufferStatus", reinterpret_cast<void **>(&p_glCheckFramebufferStatus)},
    {"glDisable", reinterpret_cast<void **>(&p_glDisable)},
    {"glEnable", reinterpret_cast<void **>(&p_glEnable)},
    {"glMatrixMode", reinterpret_cast<void **>(&p_glMatrixMode)},
    {"glMultMatrixd", reinterpret_cast<void **>(&p_glMultMatrixd)},
};

using tGetProcAddress = void *(*)(const char *);

// ---- library state (test-run start thread only) ----

void *OSMesaLib;                     // NULL while not loaded
char external_lib_load_error[4096];  // the loader's last message
const char *const DefaultPath = "libOSMesa.so.8";

// Library contexts whose render contexts were destroyed, cleared, with the image size they were
// made current at: each is taken again by the next context of that size, so that the records the
// library keeps of every context it made current stay as many as the contexts alive at once
// (destroyed, each left two blocks behind for the life of the process: 7 blocks after one run of
// two cameras, 67 after sixteen). Taken and given back at the test-run start and end only.
struct tSpareContext {
    OSMesaContext Ctx; // the library's context
    int W, H;          // its image size [pixels]
};
// Never destroyed, so that contexts still kept at the process's end (the program's end unloads
// the library, which destroys them; a test may not) stay reachable for the leak checker.
std::vector<tSpareContext> &SpareContexts = *new std::vector<tSpareContext>;
std::mutex SpareLock;

OSMesaContext takeSpare(int w, int h)
{
    const std::lock_guard<std::mutex> lock(SpareLock);
    for (size_t k = 0; k < SpareContexts.size(); k++)
        if (SpareContexts[k].W == w && SpareContexts[k].H == h) {
            OSMesaContext c = SpareContexts[k].Ctx;
            SpareContexts.erase(SpareContexts.begin() + static_cast<long>(k));
            return c;
        }
    return nullptr;
}

// Keeps c for the next context of w x h pixels: false when it cannot be kept.
bool keepSpare(OSMesaContext c, int w, int h)
{
    const std::lock_guard<std::mutex> lock(SpareLock);
    try {
        SpareContexts.push_back({c, w, h});
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

void setLoadError(const char *msg)
{
    std::snprintf(external_lib_load_error, sizeof external_lib_load_error, "%s",
                  msg != nullptr ? msg : "unknown loader error");
}

// A GL function of the library: its own export, else through its get-proc-address (the
// frame-buffer functions are extensions some builds only hand out there).
void *symbol(const char *name, tGetProcAddress gpa)
{
    void *f = dlsym(OSMesaLib, name);
    if (f == nullptr && gpa != nullptr) f = gpa(name);
    return f;
}

void clearPointers(void)
{
for (const tLibFunc &f : LibFuncs) *f.Ptr = nullptr;
}

// ---- memory limits ----

// The process's limits on its address space (ulimit -v) and on its data (ulimit -d), with what
// it uses of each: a limited one is the one the library's mappings and allocations run into.
struct tMemLimit {
    const char *What;   // the limit in words
    const char *Ulimit; // the shell's option that sets it
    int Resource;       // RLIMIT_AS, RLIMIT_DATA
    const char *Status; // its use in /proc/self/status
};
const tMemLimit MemLimits[] = {
    {"the address space", "-v", RLIMIT_AS, "VmSize:"},
    {"the data", "-d", RLIMIT_DATA, "VmData:"},
};

// The limit in bytes, 0 when there is none.
unsigned long long limitOf(const tMemLimit &m)
{
    struct rlimit r {};
    if (getrlimit(m.Resource, &r) != 0 || r.rlim_cur == RLIM_INFINITY) return 0;
    return r.rlim_cur;
}

// What the process uses of it now [bytes], 0 unknown.
unsigned long long usedOf(const tMemLimit &m)
{
    FILE *f = std::fopen("/proc/self/status", "r");
    if (f == nullptr) return 0;
    unsigned long long kb = 0;
    char line[256];
    const size_t n = std::strlen(m.Status);
    while (std::fgets(line, sizeof line, f) != nullptr)
        if (std::strncmp(line, m.Status, n) == 0) kb = std::strtoull(line + n, nullptr, 10);
    std::fclose(f);
    return kb * 1024;
}

constexpr unsigned long long MB = 1024 * 1024;

// The loader names a segment it could not map, not why: under a memory limit that is the want of
// memory, which the message then says.
void explainUnmapped(void)
{
    if (std::strstr(external_lib_load_error, "failed to map segment") == nullptr) return;
    for (const tMemLimit &m : MemLimits) {
        const unsigned long long lim = limitOf(m);
        if (lim == 0) continue;
        const size_t len = std::strlen(external_lib_load_error);
        std::snprintf(external_lib_load_error + len, sizeof external_lib_load_error - len,
                      " (too little memory to map it: %s of this program is limited to %llu MB, "
                      "ulimit %s)",
                      m.What, lim / MB, m.Ulimit);
        return;
    }
}

// What a render context of w x h pixels may take of a limited memory as it is created and first
// drawn with: the library's own state and code (the first context also starts its compiler),
// its frame buffers and ours. The library does not check every allocation of its own: short of
// this it crashes as often as it fails, so the camera refuses a context the room would not hold.
// (Measured: 16 MB and six images for the first context, 6 MB and six images for each further
// one; the margin covers another build of the library.)
unsigned long long contextNeed(int w, int h)
{
    return 64 * MB + 8ull * static_cast<unsigned long long>(w) * static_cast<unsigned long long>(h) * 4;
}

// 0 when a context of w x h pixels has room under every memory limit, else -1 (logged).
int roomForContext(int w, int h)
{
    for (const tMemLimit &m : MemLimits) {
        const unsigned long long lim = limitOf(m), used = usedOf(m), need = contextNeed(w, h);
        if (lim == 0 || used == 0 || (used < lim && lim - used >= need)) continue;
        LogErrF(EC_Init,
                "%s: too little memory for a render context of %d x %d pixels: %s of this program "
                "is limited to %llu MB (ulimit %s), %llu MB of it free, %llu MB needed",
                Label, w, h, m.What, lim / MB, m.Ulimit, used < lim ? (lim - used) / MB : 0,
                need / MB);
        return -1;
    }
    return 0;
}

// The renderer's own threads: it would start one per core, each waiting to draw a share of
// an image, every one with its stack and its own heap of the address space. The camera's images
// are a few hundred pixels a side of flat-coloured boxes, and each calculation waits for its
// image anyway, so the thread that calculates draws (0: none of the library's own); the cameras
// compute side by side on their own workers. A value the user set is left as set.
void boundRenderThreads(void)
{
    setenv("LP_NUM_THREADS", "0", 0);
}

} // namespace

// The library keeps a few blocks of its start, and two of every context it made current, for the
// life of the process, out of our reach (as many as the contexts alive at once, which are taken
// again: a test shows them bounded over many runs); the leak checker of sanitizer builds (which
// calls this when it is there) is told so.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libOSMesa.so\nleak:libLLVM\n";
}

const char *cameraSensor_ExternalLibGetDefaultPath(void)
{
    return DefaultPath;
}

const char *cameraSensor_ExternalLibGetLoadError(void)
{
    return external_lib_load_error;
}

bool cameraSensor_ExternalLibIsLoaded(void)
{
    return OSMesaLib != nullptr;
}

int camerSensor_ExternalLibLoad(const char *path)
{
    if (OSMesaLib != nullptr) return 0;
    if (path == nullptr || path[0] == '\0') path = DefaultPath;
    external_lib_load_error[0] = '\0';
    // A bare file name is left to the loader's search; a path is made absolute.
    std::string file = path;
    if (std::strchr(path, '/') != nullptr) {
        std::error_code ec;
        const std::filesystem::path abs = std::filesystem::absolute(path, ec);
        if (!ec) file = abs.string();
    }
    // read by the library when it starts: set before it is opened
    boundRenderThreads();
    // Never unmapped once opened: the library keeps state of its own for the rest of the
    // process once it has drawn, which an unmapping would pull away from under it.
    OSMesaLib = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (OSMesaLib == nullptr) {
        setLoadError(dlerror());
        explainUnmapped();
        return -1;
    }
    const auto gpa = reinterpret_cast<tGetProcAddress>(dlsym(OSMesaLib, "OSMesaGetProcAddress"));
    const char *missing = nullptr;
for (const tLibFunc &f : LibFuncs) {
        *f.Ptr = symbol(f.Name, gpa);
        if (*f.Ptr == nullptr) {
            missing = f.Name;
            break;
        }
    }
    if (missing != nullptr) {
        char msg[512];
        std::snprintf(msg, sizeof msg, "%s: undefined symbol: %s", file.c_str(), missing);
        dlclose(OSMesaLib);
        OSMesaLib = nullptr;
        clearPointers();
        setLoadError(msg);
        return -1;
    }
    return 0;
}

void camerSensor_ExternalLibUnload(void)
{
    if (OSMesaLib == nullptr) return;
    {
        const std::lock_guard<std::mutex> lock(SpareLock);
        for (const tSpareContext &s : SpareContexts) p_OSMesaDestroyContext(s.Ctx);
        SpareContexts.clear();
    }
    dlclose(OSMesaLib);
    OSMesaLib = nullptr;
    clearPointers();
}

// ---- projection mathematics ----

namespace {

// out = M v for a column-major 4 x 4 matrix.
void mul4(const double M[16], const double v[4], double out[4])
{
    for (int r = 0; r < 4; r++)
        out[r] = M[r] * v[0] + M[4 + r] * v[1] + M[8 + r] * v[2] + M[12 + r] * v[3];
}

// Sensor frame (x forward, y left, z up) to the eye frame (x right, y up, looking along -z).
void setModelviewMatrix(tCameraRenderCtx &c)
{
    std::memset(c.ModelView, 0, sizeof c.ModelView);
    std::memset(c.ModelViewInv, 0, sizeof c.ModelViewInv);
    c.ModelView[2] = c.ModelView[4] = -1;
    c.ModelView[9] = c.ModelView[15] = 1;
    c.ModelViewInv[1] = c.ModelViewInv[8] = -1;
    c.ModelViewInv[6] = c.ModelViewInv[15] = 1;
    p_glMatrixMode(GL_MODELVIEW);
    p_glLoadIdentity();
    p_glMultMatrixd(c.ModelView);
}

// Perspective between the range's near and far distance over the two opening angles.
void setProjectionMatrix(tCameraRenderCtx &c, const double range[2], const double fov[2])
{
    const double n = range[0], f = range[1];
    double *P = c.Proj, *I = c.ProjInv;
    std::memset(c.Proj, 0, sizeof c.Proj);
    std::memset(c.ProjInv, 0, sizeof c.ProjInv);
    P[0] = 1 / std::tan(fov[0] * 0.5);
    P[5] = 1 / std::tan(fov[1] * 0.5);
    P[10] = -(f + n) / (f - n);
    P[11] = -1;
    P[14] = -2 * f * n / (f - n);
    I[0] = 1 / P[0];
    I[5] = 1 / P[5];
    I[11] = 1 / P[14];
    I[14] = -1;
    I[15] = P[10] / P[14];
    p_glMatrixMode(GL_PROJECTION);
    p_glLoadIdentity();
    p_glMultMatrixd(P);
}

int calculateProjection(const double p[3], const double M[16], const double P[16], const int vp[4],
                        double out[3])
{
    const double v[4] = {p[0], p[1], p[2], 1};
    double e[4], k[4];
    mul4(M, v, e);
    mul4(P, e, k);
    if (k[3] == 0) return -1;
    out[0] = (k[0] / k[3] * 0.5 + 0.5) * vp[2] + vp[0];
    out[1] = (k[1] / k[3] * 0.5 + 0.5) * vp[3] + vp[1];
    out[2] = k[2] / k[3] * 0.5 + 0.5;
    return 0;
}

int calculateInverseProjection(const double q[3], const double Minv[16], const double Pinv[16],
                               const int vp[4], double out[3])
{
    const double d[4] = {2 * (q[0] - vp[0]) / vp[2] - 1, 2 * (q[1] - vp[1]) / vp[3] - 1,
                         2 * q[2] - 1, 1};
    double e[4], o[4];
    mul4(Pinv, d, e);
    mul4(Minv, e, o);
    if (o[3] == 0) return -1;
    for (int k = 0; k < 3; k++) out[k] = o[k] / o[3];
    return 0;
}

// ---- GL set-up ----

void setGLOptions(void)
{
    p_glDisable(GL_LIGHTING);
    p_glDisable(GL_LIGHT0);
    p_glDisable(GL_FOG);
    // the colour is the object's id: no dithering may change it
    p_glDisable(GL_DITHER);
    p_glEnable(GL_DEPTH_TEST);
    p_glEnable(GL_CULL_FACE);
}

void texParams(void)
{
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
}

// Colour and depth textures of w x h as the frame buffer drawn into: 0, -1 incomplete.
int initAndBindFrameBufferObject(tCameraRenderCtx &c, int w, int h)
{
    c.FrameBuffer = 1;
    p_glGenFramebuffers(1, &c.FboId);
    p_glBindFramebuffer(GL_FRAMEBUFFER, c.FboId);
    p_glGenTextures(1, &c.ColorTexId);
    p_glBindTexture(GL_TEXTURE_2D, c.ColorTexId);
    texParams();
    p_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, c.ColorTexId, 0);
    p_glGenTextures(1, &c.DepthTexId);
    p_glBindTexture(GL_TEXTURE_2D, c.DepthTexId);
    texParams();
    p_glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, w, h, 0, GL_DEPTH_COMPONENT, GL_FLOAT,
                   nullptr);
    p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, c.DepthTexId, 0);
    if (p_glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return -1;
    p_glBindFramebuffer(GL_FRAMEBUFFER, c.FboId);
    p_glBindTexture(GL_TEXTURE_2D, c.ColorTexId);
    return 0;
}

// One black triangle: the first frame is drawn at the start, not in the first cycle.
void renderDummyTriangle(void)
{
    static const GLfloat black[3] = {0, 0, 0};
    p_glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    p_glMatrixMode(GL_MODELVIEW);
    p_glBegin(GL_TRIANGLES);
    p_glColor3fv(black);
    static const GLfloat s[3][3] = {{1, 0, 0}, {1, 0, 1}, {1, 1, 0}};
    for (const auto &p : s) p_glVertex3fv(p);
    p_glEnd();
    p_glFinish();
}

// The box as a strip round its sides, then bottom and top; every face counter-clockwise seen
// from outside.
void drawBoundingBox(const GLfloat colour[3], const float corner[8][3])
{
    static const int strip[10] = {0, 1, 2, 3, 4, 5, 6, 7, 0, 1};
    static const int bottom[4] = {5, 3, 1, 7};
    static const int top[4] = {0, 2, 4, 6};
    p_glBegin(GL_QUAD_STRIP);
    p_glColor3fv(colour);
    for (int k : strip) p_glVertex3fv(corner[k]);
    p_glEnd();
    p_glBegin(GL_QUADS);
    p_glColor3fv(colour);
    for (int k : bottom) p_glVertex3fv(corner[k]);
    p_glEnd();
    p_glBegin(GL_QUADS);
    p_glColor3fv(colour);
    for (int k : top) p_glVertex3fv(corner[k]);
    p_glEnd();
}

} // namespace

// ---- render contexts ----

void cameraSensor_RenderContextGetMaxResolution(int *w, int *h)
{
    if (OSMesaLib == nullptr) {
        LogErrF(EC_Init, "%s: OSMesa library not loaded!", Label);
        return;
    }
    p_OSMesaGetIntegerv(OSMESA_MAX_WIDTH, w);
    p_OSMesaGetIntegerv(OSMESA_MAX_HEIGHT, h);
}

int cameraSensor_RenderContextCreate(const int res[2], const double range[2], const double fov[2],
                                     tCameraRenderCtx **ctx)
{
    if (OSMesaLib == nullptr) {
        LogErrF(EC_Init, "%s: OSMesa library not loaded!", Label);
        return -1;
    }
    auto *c = static_cast<tCameraRenderCtx *>(std::calloc(1, sizeof(tCameraRenderCtx)));
    *ctx = c;
    if (c == nullptr) {
        LogErrF(EC_Init, "%s: Could not create render context!", Label);
        return -1;
    }
    const int w = res[0], h = res[1];
    if (roomForContext(w, h) != 0) return -1;
    c->Ctx = takeSpare(w, h);
    if (c->Ctx == nullptr) c->Ctx = p_OSMesaCreateContext(GL_RGBA, nullptr);
    if (c->Ctx == nullptr) {
        LogErrF(EC_Init, "%s: OSMesa creating context failed!", Label);
        return -1;
    }
    const size_t bytes = static_cast<size_t>(w) * static_cast<size_t>(h) * 4;
    c->ColorBuf = static_cast<unsigned char *>(std::calloc(bytes, 1));
    c->ColorImg = static_cast<unsigned char *>(std::calloc(bytes, 1));
    c->DepthImg = static_cast<float *>(std::calloc(bytes, 1));
    if (c->ColorBuf == nullptr || c->ColorImg == nullptr || c->DepthImg == nullptr) {
        LogErrF(EC_Init, "%s: Alloc image buffer failed!", Label);
        return -1;
    }
    if (!p_OSMesaMakeCurrent(c->Ctx, c->ColorBuf, GL_UNSIGNED_BYTE, w, h)) {
        LogErrF(EC_Init, "%s: OSMesa making context current failed!", Label);
        return -1;
    }
    setGLOptions();
    if (initAndBindFrameBufferObject(*c, w, h) != 0) {
        LogErrF(EC_Init, "%s: Initializing frame buffer object failed!", Label);
        return -1;
    }
    setModelviewMatrix(*c);
    setProjectionMatrix(*c, range, fov);
    p_glGetIntegerv(GL_VIEWPORT, c->Viewport);
    renderDummyTriangle();
    return 0;
}

int cameraSensor_RenderContextMakeCurrent(tCameraRenderCtx *ctx, const int res[2])
{
    if (ctx == nullptr || ctx->Ctx == nullptr || OSMesaLib == nullptr) return -1;
    return p_OSMesaMakeCurrent(ctx->Ctx, ctx->ColorBuf, GL_UNSIGNED_BYTE, res[0], res[1]) ? 0 : -1;
}

void cameraSensor_RenderContextRelease(void)
{
    if (OSMesaLib != nullptr) p_OSMesaMakeCurrent(nullptr, nullptr, 0, 0, 0);
}

void cameraSensor_RenderContextDestroy(tCameraRenderCtx **ctx)
{
    tCameraRenderCtx *c = *ctx;
    if (c == nullptr) return;
    if (c->Ctx != nullptr && OSMesaLib != nullptr) {
        // current at its own size: another size makes the library build a buffer it never frees
        const int w = c->Viewport[2] > 0 ? c->Viewport[2] : 1;
        const int h = c->Viewport[3] > 0 ? c->Viewport[3] : 1;
        // a context whose creation went through to its viewport is whole: cleared, it serves again
        bool cleared = false;
        if (c->FrameBuffer && p_OSMesaMakeCurrent(c->Ctx, c->ColorBuf, GL_UNSIGNED_BYTE, w, h)) {
            p_glDeleteFramebuffers(1, &c->FboId);
            const GLuint tex[2] = {c->ColorTexId, c->DepthTexId};
            p_glDeleteTextures(2, tex);
            c->FrameBuffer = 0;
            cleared = c->Viewport[2] > 0 && c->Viewport[3] > 0;
        }
        cameraSensor_RenderContextRelease(); // this thread holds it no longer when it goes
        if (!cleared || !keepSpare(c->Ctx, w, h)) p_OSMesaDestroyContext(c->Ctx);
    }
    std::free(c->ColorBuf);
    std::free(c->ColorImg);
    std::free(c->DepthImg);
    std::free(c);
    *ctx = nullptr;
}

void VertexPosInFrS(const double rot[3][3], const double pos[3], const double ref[3],
                    const double o1[3], const double o2[3], const double o3[3], float out[3])
{
    double d[3];
    for (int k = 0; k < 3; k++) d[k] = ref[k] + o1[k] + o2[k] + o3[k] - pos[k];
    for (int i = 0; i < 3; i++)
        out[i] = static_cast<float>(rot[0][i] * d[0] + rot[1][i] * d[1] + rot[2][i] * d[2]);
}

int cameraSensor_Project(const tCameraRenderCtx *ctx, const double p[3], double out[3])
{
    return calculateProjection(p, ctx->ModelView, ctx->Proj, ctx->Viewport, out);
}

void cameraSensor_RenderContextDrawSurroundings(int n, tCameraRenderItem *const *items,
                                                const double rot[3][3], const double pos[3],
                                                const int res[2], tCameraRenderCtx *ctx)
{
    p_glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    for (int i = 0; i < n; i++) {
        tCameraRenderItem &it = *items[i];
        if (!it.InView) continue;
        double X[3], A[3], B[3], F[3], R[3], mA[3], mB[3];
        for (int k = 0; k < 3; k++) {
            X[k] = it.Rot[3 * k + 0];
            A[k] = it.W / 2 * it.Rot[3 * k + 1];
            B[k] = it.H / 2 * it.Rot[3 * k + 2];
            F[k] = (it.RoadObj ? it.L / 2 : it.L) * X[k];
            R[k] = it.RoadObj ? -F[k] : 0.0;
            mA[k] = -A[k];
            mB[k] = -B[k];
        }
        float c[8][3];
        VertexPosInFrS(rot, pos, it.Ref, A, R, B, c[0]);
        VertexPosInFrS(rot, pos, it.Ref, A, R, mB, c[1]);
        VertexPosInFrS(rot, pos, it.Ref, mA, R, B, c[2]);
        VertexPosInFrS(rot, pos, it.Ref, mA, R, mB, c[3]);
        VertexPosInFrS(rot, pos, it.Ref, mA, F, B, c[4]);
        VertexPosInFrS(rot, pos, it.Ref, mA, F, mB, c[5]);
        VertexPosInFrS(rot, pos, it.Ref, A, F, B, c[6]);
        VertexPosInFrS(rot, pos, it.Ref, A, F, mB, c[7]);
        const unsigned id = static_cast<unsigned>(it.RenderIdx + 1);
        const GLfloat colour[3] = {static_cast<float>((id >> 16) & 0xff) / 255.0f,
                                   static_cast<float>((id >> 8) & 0xff) / 255.0f,
                                   static_cast<float>(id & 0xff) / 255.0f};
        it.ProjBox[0] = res[0];
        it.ProjBox[1] = -1;
        it.ProjBox[2] = res[1];
        it.ProjBox[3] = -1;
        for (const auto &cf : c) {
            const double p[3] = {cf[0], cf[1], cf[2]};
            double q[3];
            if (calculateProjection(p, ctx->ModelView, ctx->Proj, ctx->Viewport, q) != 0) continue;
            if (q[0] < it.ProjBox[0]) it.ProjBox[0] = static_cast<int>(q[0]);
            if (q[0] > it.ProjBox[1]) it.ProjBox[1] = static_cast<int>(q[0]);
            if (q[1] < it.ProjBox[2]) it.ProjBox[2] = static_cast<int>(q[1]);
            if (q[1] > it.ProjBox[3]) it.ProjBox[3] = static_cast<int>(q[1]);
        }
        drawBoundingBox(colour, c);
    }
    p_glFinish();
}

int cameraSensor_RenderContextEvaluateBuffer(tCameraRenderCtx *ctx, const int res[2], int n,
                                             tCameraRenderItem *const *items)
{
    const int w = res[0], h = res[1];
    p_glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, ctx->ColorImg);
    p_glReadPixels(0, 0, w, h, GL_DEPTH_COMPONENT, GL_FLOAT, ctx->DepthImg);
    int total = 0;
    for (int row = h - 1; row >= 0; row--) {
        for (int col = 0; col < w; col++) {
            const unsigned char *px = ctx->ColorImg + 4 * (static_cast<size_t>(col) + static_cast<size_t>(row) * w);
            const int id = px[0] * 65536 + px[1] * 256 + px[2];
            if (id == 0) continue;
            total++;
            if (id > n) continue;
            tCameraRenderItem &it = *items[id - 1];
            it.nPixels++;
            if (col < it.PixBox[0]) {
                it.PixBox[0] = col;
                it.ExtremePix[0][0] = col, it.ExtremePix[0][1] = row;
            }
            if (col > it.PixBox[1]) {
                it.PixBox[1] = col;
                it.ExtremePix[1][0] = col, it.ExtremePix[1][1] = row;
            }
            if (row < it.PixBox[2]) {
                it.PixBox[2] = row;
                it.ExtremePix[2][0] = col, it.ExtremePix[2][1] = row;
            }
            if (row > it.PixBox[3]) {
                it.PixBox[3] = row;
                it.ExtremePix[3][0] = col, it.ExtremePix[3][1] = row;
            }
        }
    }
    return total;
}

int cameraSensor_RenderContexGetObjCoordinatesFromPixel(const tCameraRenderCtx *ctx, int column,
                                                        int row, const int res[2], double out[3])
{
    // the pixel's centre: its corner would shift the right and top edges by a pixel
    const double q[3] = {column + 0.5, row + 0.5, ctx->DepthImg[column + row * res[0]]};
    return calculateInverseProjection(q, ctx->ModelViewInv, ctx->ProjInv, ctx->Viewport, out);
}
