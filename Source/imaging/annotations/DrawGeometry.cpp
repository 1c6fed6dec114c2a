/*
 * 2-D vector arithmetic and the angle and distance formulas built on it; ArcCos clamps its input
 * so that every angle stays defined.
 */
#include "DrawGeometry.h"

#include <cmath>
#include <numbers>

double ArcTan2(double Y, double X) {
  return std::atan2(Y, X);
}

double ArcCos(double X) {
  if (X > 1.0) X = 1.0;
  if (X < -1.0) X = -1.0;
  // sqrt(1 − X²) is the sine, so atan2 answers the angle in 0 .. pi.
  return ArcTan2(std::sqrt(1.0 - X * X), X);
}

// Measures the turn between the two directions, not the inside angle: (0,0), (1,0), (2,0) gives 0,
// and (0,0), (1,0), (0,0) gives pi.
double AngleBetween(int P0X, int P0Y, int P1X, int P1Y, int P2X, int P2Y) {
  const double ax = double(P1X) - P0X;
  const double ay = double(P1Y) - P0Y;
  const double bx = double(P2X) - P1X;
  const double by = double(P2Y) - P1Y;
  const double la = std::sqrt(ax * ax + ay * ay);
  const double lb = std::sqrt(bx * bx + by * by);
  if (la == 0.0 || lb == 0.0) return 0.0;
  // Rounding can push the cosine of (anti)parallel vectors just past 1; ArcCos holds it to the range, so
  // opposite directions still give pi.
  return ArcCos((ax * bx + ay * by) / (la * lb));
}

double AngleAtVertex(const TDoubleVector& P0, const TDoubleVector& P1, const TDoubleVector& P2) {
  const double a = VectorDistance(P1, P2);
  const double b = VectorDistance(P0, P1);
  const double c = VectorDistance(P0, P2);
  if (a == 0.0 || b == 0.0 || c == 0.0) return 0.0;
  // Law of cosines with c the side opposite P1. Example: P0 (1,0), P1 (0,0), P2 (0,1) give a 1, b
  // 1, c √2, cosine 0 and 90 degrees.
  return ArcCos((a * a + b * b - c * c) / (2.0 * a * b)) * 180.0 / std::numbers::pi;
}

TDoubleVector VectorAdd(const TDoubleVector& A, const TDoubleVector& B) {
  return {A.X + B.X, A.Y + B.Y};
}

TDoubleVector VectorSub(const TDoubleVector& A, const TDoubleVector& B) {
  return {A.X - B.X, A.Y - B.Y};
}

double VectorDot(const TDoubleVector& A, const TDoubleVector& B) {
  return A.X * B.X + A.Y * B.Y;
}

float VectorLength(const TDoubleVector& A) {
  return static_cast<float>(std::sqrt(VectorDot(A, A)));
}

double VectorDistance(const TDoubleVector& A, const TDoubleVector& B) {
  const TDoubleVector d = VectorSub(A, B);
  return std::sqrt(VectorDot(d, d));
}

TDoubleVector VectorScale(const TDoubleVector& A, double Factor) {
  return {A.X * Factor, A.Y * Factor};
}

double PointSegmentDistance(const TDoubleVector& P, const TDoubleVector& A, const TDoubleVector& B,
                            TDoubleVector& Nearest, double& T) {
  const TDoubleVector ab = VectorSub(B, A);
  const double squared = VectorDot(ab, ab);
  // A segment of length 0 has no direction: its one point is the nearest.
  const double t = squared > 0.0 ? VectorDot(VectorSub(P, A), ab) / squared : 0.0;
  // Example: P (5,5), A (0,0), B (10,0) give t 0.5, nearest (5,0), distance 5 and T 0.5.
  if (t > 0.0 && t < 1.0) {
    Nearest = VectorAdd(A, VectorScale(ab, t));
    T = t;
  } else {
    Nearest = t <= 0.0 ? A : B;
  }
  return VectorDistance(P, Nearest);
}
