// The small vector algebra, signs and unit factors the models share: 3-vectors and row-major
// 3 x 3 matrices as plain arrays, angle triples turned into Rz Ry Rx, the sign of a value, and
// the factors between degrees and radians, km/h and m/s, rpm and rad/s. Header only; every
// function runs in the cycle and allocates nothing.
#pragma once

#include <cmath>

namespace vec3 {

inline double dot(const double a[3], const double b[3])
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

inline double norm(const double a[3])
{
    return std::sqrt(dot(a, a));
}

// out = a x b; out may be a or b.
inline void cross(double out[3], const double a[3], const double b[3])
{
    const double x = a[1] * b[2] - a[2] * b[1], y = a[2] * b[0] - a[0] * b[2],
                 z = a[0] * b[1] - a[1] * b[0];
    out[0] = x, out[1] = y, out[2] = z;
}

inline void sub(double out[3], const double a[3], const double b[3])
{
    for (int k = 0; k < 3; k++) out[k] = a[k] - b[k];
}

inline void copy(double out[3], const double a[3])
{
    for (int k = 0; k < 3; k++) out[k] = a[k];
}

// the point midway between a and b
inline void mid(double out[3], const double a[3], const double b[3])
{
    for (int k = 0; k < 3; k++) out[k] = 0.5 * (a[k] + b[k]);
}

// out = a + s * b
inline void addScaled(double out[3], const double a[3], double s, const double b[3])
{
    for (int k = 0; k < 3; k++) out[k] = a[k] + s * b[k];
}

inline double distSq(const double a[3], const double b[3])
{
    double d[3];
    sub(d, a, b);
    return dot(d, d);
}

// out = M v
inline void matVec(double out[3], const double M[3][3], const double v[3])
{
    for (int i = 0; i < 3; i++) out[i] = M[i][0] * v[0] + M[i][1] * v[1] + M[i][2] * v[2];
}

// out = M^T v: the components of v along the columns of M (a Fr0 vector in the axes M turns to).
inline void matTVec(double out[3], const double M[3][3], const double v[3])
{
    for (int i = 0; i < 3; i++) out[i] = M[0][i] * v[0] + M[1][i] * v[1] + M[2][i] * v[2];
}

// out = A B (out must not be A or B)
inline void matMul(double out[3][3], const double A[3][3], const double B[3][3])
{
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            out[i][j] = A[i][0] * B[0][j] + A[i][1] * B[1][j] + A[i][2] * B[2][j];
}

inline void identity(double M[3][3])
{
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) M[i][j] = i == j ? 1.0 : 0.0;
}

// M = Rz(z) Ry(y) Rx(x), row-major: its columns are the turned axes.
inline void rotZYX(double M[3][3], double x, double y, double z)
{
    const double cx = std::cos(x), sx = std::sin(x), cy = std::cos(y), sy = std::sin(y);
    const double cz = std::cos(z), sz = std::sin(z);
    M[0][0] = cy * cz;
    M[0][1] = sx * sy * cz - cx * sz;
    M[0][2] = cx * sy * cz + sx * sz;
    M[1][0] = cy * sz;
    M[1][1] = sx * sy * sz + cx * cz;
    M[1][2] = cx * sy * sz - sx * cz;
    M[2][0] = -sy;
    M[2][1] = sx * cy;
    M[2][2] = cx * cy;
}

} // namespace vec3

namespace num {

// ---- signs ----

// -1, 0 or +1; 0 also for NaN.
inline double sgn(double x)
{
    return x > 0 ? 1 : x < 0 ? -1 : 0;
}

// -1 below 0, else +1 (for 0, -0 and NaN as well): a direction that is never none.
inline double sgnPos(double x)
{
    return x < 0 ? -1 : 1;
}

// ---- unit factors ----

constexpr double Deg2Rad = M_PI / 180; // rad per degree
constexpr double Rad2Deg = 180 / M_PI; // degrees per rad
// The factors to eight and ten digits with which the parameters of the vehicle, the driver, the
// traffic and the sensors have always been read and their angles written: a result in degrees
// keeps its bits only with them (pi/180 within 3e-8 relative).
constexpr double Deg2RadShort = 0.017453292;
constexpr double Rad2DegShort = 57.29577951;
constexpr double Kmh2Ms = 1 / 3.6; // m/s per km/h
constexpr double Ms2Kmh = 3.6;     // km/h per m/s
// The engine-speed factors to nine and ten digits with which the driver model reads rpm and
// writes them back in its messages and logs (pi/30 within 3e-9 relative).
constexpr double Rpm2RadsShort = 0.104719755; // rad/s per rpm
constexpr double Rads2RpmShort = 9.549296586; // rpm per rad/s

} // namespace num
