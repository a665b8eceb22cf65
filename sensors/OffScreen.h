// Off-screen rendering of the camera sensors: the off-screen OpenGL library loaded at run time
// (once per process), one render context per camera instance of its image size, drawing of
// flat-coloured object boxes with depth test, read-back of colour and depth, back-projection.
// The library is loaded and unloaded on the test-run start thread only, never in a cycle.
#pragma once

// ---- the library ----

// The library loaded when Sensor.Camera.LibPath names none: its Linux name, found by the
// dynamic loader's search.
const char *cameraSensor_ExternalLibGetDefaultPath(void);
// 0 once the library and all its functions are there (a loaded library stays: another path
// loads nothing); -1 with the loader's message in cameraSensor_ExternalLibGetLoadError.
int camerSensor_ExternalLibLoad(const char *path);
// Forgets the library and its functions; its code stays mapped (see the loader).
void camerSensor_ExternalLibUnload(void);
bool cameraSensor_ExternalLibIsLoaded(void);
const char *cameraSensor_ExternalLibGetLoadError(void);

// ---- render items ----

// One object as the renderer draws and counts it: its box and, after the evaluation, the
// pixels it won in the depth test.
struct tCameraRenderItem {
    int InView;           // drawn only when set
    int RoadObj;          // road object: the box spans +-L/2 about Ref, else Ref .. Ref + L
    double L, W, H;       // box extents along the object's x, y, z axes [m]
    double Ref[3];        // reference point, Fr0 [m]; the box spans +-W/2, +-H/2 about it
    double Rot[9];        // object axes to Fr0, row-major (columns are the axes)
    int RenderIdx;        // colour id - 1 this calculation, -1 none
    int ProjBox[4];       // min column, max column, min row, max row of its projected corners
    int PixBox[4];        // min column, max column, min row, max row of the pixels it won
    int ExtremePix[4][2]; // (column, row) of its leftmost, rightmost, lowest, highest pixel
    int nPixels;          // pixels it won
};

// ---- render contexts ----

// One camera's context; images have Resolution[0] x Resolution[1] pixels, row 0 at the bottom.
struct tCameraRenderCtx {
    int FrameBuffer;          // 1 once the frame buffer was set up
    unsigned char *ColorBuf;  // the library's own colour buffer, w x h x 4 bytes
    unsigned FboId;           // frame buffer id
    unsigned ColorTexId;      // colour texture id
    unsigned DepthTexId;      // depth texture id
    unsigned char *ColorImg;  // colour read back, RGBA
    float *DepthImg;          // depth read back, 0 near .. 1 far
    void *Ctx;                // the library's context, NULL none
    int Viewport[4];          // x, y, width, height [pixels]
    double ModelView[16];     // sensor frame to eye frame, column-major
    double ModelViewInv[16];  // eye frame to sensor frame
    double Proj[16];          // perspective projection, column-major
    double ProjInv[16];       // its inverse
};

// The library's largest image into *w, *h; without the library "%s: OSMesa library not
// loaded!" and both left alone.
void cameraSensor_RenderContextGetMaxResolution(int *w, int *h);
// A context is current on one thread at a time, and the library keeps, per thread, the context
// last made current there: a thread that still has a context current when another thread
// destroys it touches the freed context at its next make-current. So every thread that makes a
// context current releases it (cameraSensor_RenderContextRelease) before it lets go of it: the
// camera makes its context current for one calculation (or its creation) and releases it at
// once, whichever thread the test run's start, cycle, worker and end run on.

// A context of res[0] x res[1] pixels for range (min, max) [m] and FoV (horizontal, vertical)
// [rad] into *ctx, current on the calling thread (to be released there): 0, or -1 (logged) with
// what was built kept in *ctx for cameraSensor_RenderContextDestroy.
int cameraSensor_RenderContextCreate(const int res[2], const double range[2], const double fov[2],
                                     tCameraRenderCtx **ctx);
// Makes ctx current on the calling thread: 0, -1 when the library refuses.
int cameraSensor_RenderContextMakeCurrent(tCameraRenderCtx *ctx, const int res[2]);
// Leaves the calling thread without a current context (nothing without the library).
void cameraSensor_RenderContextRelease(void);
// Frees *ctx (NULL allowed) and sets it to NULL; made current on the calling thread to free its
// frame buffer, and released there again. No other thread may still have it current. The
// library's context of a whole record is kept, cleared, for the next context of its size (the
// library keeps a record of every context it made current for the life of the process, which
// destroying the context leaves behind); camerSensor_ExternalLibUnload destroys the kept ones.
void cameraSensor_RenderContextDestroy(tCameraRenderCtx **ctx);
// Draws the n items in view, each in the colour of its RenderIdx + 1, and sets their ProjBox.
// rot: sensor axes to Fr0 (row-major), pos: camera position, Fr0 [m]. Allocates nothing.
void cameraSensor_RenderContextDrawSurroundings(int n, tCameraRenderItem *const *items,
                                                const double rot[3][3], const double pos[3],
                                                const int res[2], tCameraRenderCtx *ctx);
// Reads the image back and counts each item's pixels (nPixels, PixBox, ExtremePix; the caller
// set nPixels 0 and PixBox (w, -1, h, -1) before): the number of non-background pixels.
int cameraSensor_RenderContextEvaluateBuffer(tCameraRenderCtx *ctx, const int res[2], int n,
                                             tCameraRenderItem *const *items);
// The point of the sensor frame [m] that the centre of pixel (column, row) shows, from its
// depth: 0, or -1 when it cannot be back-projected.
int cameraSensor_RenderContexGetObjCoordinatesFromPixel(const tCameraRenderCtx *ctx, int column,
                                                        int row, const int res[2], double out[3]);
// out = rot^T (ref + o1 + o2 + o3 - pos): a box corner in the sensor frame.
void VertexPosInFrS(const double rot[3][3], const double pos[3], const double ref[3],
                    const double o1[3], const double o2[3], const double o3[3], float out[3]);
// Window coordinates (column, row, depth 0..1) of sensor-frame point p: 0, -1 when it has no
// projection (w exactly 0). Points behind the camera are projected all the same.
int cameraSensor_Project(const tCameraRenderCtx *ctx, const double p[3], double out[3]);
