// Stand-in for the off-screen library, for the loader's tests only: exports the names the camera
// resolves, each doing nothing; the variant built with STANDIN_OMIT_DISABLE lacks glDisable.
extern "C" {
// C linkage exports each name unmangled and without its parameter types, so a lookup by plain name
// finds it. Null is what a failed context creation returns.
void *OSMesaCreateContext(unsigned, void *) { return nullptr; }
// Zero is GL_FALSE: the context was not made current.
unsigned char OSMesaMakeCurrent(void *, void *, unsigned, int, int) { return 0; }
// The output stays unwritten, so a caller's variable keeps its earlier value; the other queries
// below behave alike.
void OSMesaGetIntegerv(int, int *) {}
void OSMesaDestroyContext(void *) {}
void glDeleteFramebuffers(int, const unsigned *) {}
void glDeleteTextures(int, const unsigned *) {}
void glBindFramebuffer(unsigned, unsigned) {}
void glBindTexture(unsigned, unsigned) {}
void glLoadIdentity(void) {}
void glMultMatrixf(const float *) {}
void glTranslated(double, double, double) {}
void glFinish(void) {}
void glClear(unsigned) {}
void glGetDoublev(unsigned, double *) {}
void glGetIntegerv(unsigned, int *) {}
void glGetFloatv(unsigned, float *) {}
void glBegin(unsigned) {}
void glColor3fv(const float *) {}
void glVertex3fv(const float *) {}
void glEnd(void) {}
void glReadPixels(int, int, int, int, unsigned, unsigned, void *) {}
void glGenFramebuffers(int, unsigned *) {}
void glGenTextures(int, unsigned *) {}
void glTexParameteri(unsigned, unsigned, int) {}
void glTexImage2D(unsigned, int, int, int, int, int, unsigned, unsigned, const void *) {}
void glFramebufferTexture2D(unsigned, unsigned, unsigned, unsigned, int) {}
// Zero differs from GL_FRAMEBUFFER_COMPLETE, so a framebuffer never counts as complete here.
unsigned glCheckFramebufferStatus(unsigned) { return 0; }
#ifndef STANDIN_OMIT_DISABLE
// The refusal test looks for this very name in the load error, so the omitted function and that
// test must change together.
void glDisable(unsigned) {}
#endif
void glEnable(unsigned) {}
void glMatrixMode(unsigned) {}
void glMultMatrixd(const double *) {}
}
