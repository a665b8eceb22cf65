// Road library: interpolation kernels on regular grids in cell parameters u, v, w ∈ [0, 1]:
// bilinear, Catmull-Rom (1D, 2D, 3D), Hermite, the bilinearly blended Coons patch, and plane
// rotations. Pure closed forms for every height query of the road evaluation: any thread,
// nothing allocated, nothing checked (callers pass proper cells).
#pragma once

// z at (x, y) in the cell X[0] … X[1] × Y[0] … Y[1] with the corner values z00, z10, z01, z11.
double roadBilinearInterpolation(double x, double y, const double X[2], const double Y[2],
                                 const double Z[4]);
// Catmull-Rom through V1 (u = 0) and V2 (u = 1) from the values at the nodes −1, 0, 1, 2.
double roadCubicInterpolation(double u, const double V[4]);
// Hermite cubic from (value at 0, value at 1, slope at 0, slope at 1).
double roadCubicInterpolation_fm(double u, const double H[4]);
// 2D Catmull-Rom over G[4i + j], i the node along u (−1 … 2), j along v; the slope form also
// gives dz/du and dz/dv (per unit cell parameter).
double roadBiCubicInterpolation(double u, double v, const double G[16]);
double roadBiCubicInterpolationAndSlope(double u, double v, const double G[16], double *dzdu,
                                        double *dzdv);
// 2D Hermite over H[4r + c], the tensor product of two Hermite quadruples: c the role along
// u and r along v here; the slope form takes the transposed layout (r along u, c along v).
double roadBiCubicInterpolation_fm(double u, double v, const double H[16]);
double roadBiCubicInterpolationAndSlope_fm(double u, double v, const double H[16], double *dzdu,
                                           double *dzdv);
// 3D Catmull-Rom over G[16i + 4j + k], i along u, j along v, k along w.
double roadTriCubicInterpolation(double u, double v, double w, const double G[64]);
// Coons patch from the four boundary curves' values at the point (C0: v = 0 at u, C1: v = 1
// at u, D0: u = 0 at v, D1: u = 1 at v) and the corners P00, P10, P11, P01.
double roadBiLinearCoonsPatch(double u, double v, double C0, double C1, double D0, double D1,
                              const double P[4]);
// The same with each boundary value as (value, derivative along its own parameter); slopes
// receives (∂/∂u, ∂/∂v).
double roadBiLinearCoonsPatchAndSlope(double u, double v, const double C0[2], const double C1[2],
                                      const double D0[2], const double D1[2], const double P[4],
                                      double slopes[2]);

// (x, y) rotated by the angle of (sin, cos); plus an offset; p rotated about the centre and
// then shifted (p and out may be one point; in 3D z is only shifted).
void roadRotate2D(double x, double y, double sin, double cos, double out[2]);
void roadRotate2DAndMove2D(double x, double y, double sin, double cos, const double offset[2],
                           double out[2]);
void roadRotate2DAndTranslate2D(const double p[2], const double centre[2], double sin, double cos,
                                const double shift[2], double out[2]);
void roadRotate2DAndTranslate3D(const double p[3], const double centre[2], double sin, double cos,
                                const double shift[3], double out[3]);
