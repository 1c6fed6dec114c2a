#pragma once

// Plane geometry of the annotation objects and the reference lines: angles, 2-D vectors and the distance
// from a point to a segment.

struct TDoubleVector {
  double X = 0;
  double Y = 0;
  friend bool operator==(const TDoubleVector&, const TDoubleVector&) = default;
};

// Angle of (X, Y) in radians, -pi .. pi; 0 for (0, 0).
double ArcTan2(double Y, double X);
// ArcTan2(sqrt(1 - X * X), X); X is held to -1 .. 1 so that a cosine that rounding pushed just past 1
// still answers 0 or pi instead of NaN.
double ArcCos(double X);
// Angle in radians between P1 - P0 and P2 - P1; 0 when either has length 0.
double AngleBetween(int P0X, int P0Y, int P1X, int P1Y, int P2X, int P2Y);
// Angle in degrees at the vertex P1 of the triangle P0, P1, P2; 0 when two of the points coincide.
double AngleAtVertex(const TDoubleVector& P0, const TDoubleVector& P1, const TDoubleVector& P2);

TDoubleVector VectorAdd(const TDoubleVector& A, const TDoubleVector& B);
TDoubleVector VectorSub(const TDoubleVector& A, const TDoubleVector& B);
double VectorDot(const TDoubleVector& A, const TDoubleVector& B);
float VectorLength(const TDoubleVector& A);
double VectorDistance(const TDoubleVector& A, const TDoubleVector& B);
TDoubleVector VectorScale(const TDoubleVector& A, double Factor);

// Distance from P to the segment A-B. Nearest receives the segment's point nearest to P; T receives the
// position of that point along the segment (0 at A, 1 at B) only when it lies strictly inside the segment
// and is left alone otherwise. A segment of length 0 answers the distance to A.
double PointSegmentDistance(const TDoubleVector& P, const TDoubleVector& A, const TDoubleVector& B,
                            TDoubleVector& Nearest, double& T);

inline double MinDouble(double A, double B) {
  return B < A ? B : A;
}
