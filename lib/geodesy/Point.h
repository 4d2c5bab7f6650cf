// Geographic points of the geodesy library. Latitude comes first everywhere (y, then x), in
// degrees, north and east positive; heights are metres above the ellipsoid.
#pragma once

namespace gis {

template <class T>
struct point3d_t;

// A position on the ellipsoid: y latitude (degrees), x longitude (degrees).
template <class T>
struct point2d_t {
  T y;
  T x;

  point2d_t() : y(0), x(0) {}
  point2d_t(T pY, T pX) : y(pY), x(pX) {}
  // The same position at height 0.
  operator point3d_t<T>() const;

  friend bool operator==(const point2d_t& a, const point2d_t& b) = default;
};

// A position with height: y latitude (degrees), x longitude (degrees), z height (metres).
template <class T>
struct point3d_t {
  T y;
  T x;
  T z;

  point3d_t() : y(0), x(0), z(0) {}
  point3d_t(T pY, T pX, T pZ) : y(pY), x(pX), z(pZ) {}
  // The same position without its height.
  operator point2d_t<T>() const { return point2d_t<T>(y, x); }

  friend bool operator==(const point3d_t& a, const point3d_t& b) = default;
};

template <class T>
point2d_t<T>::operator point3d_t<T>() const {
  return point3d_t<T>(y, x, T(0));
}

}  // namespace gis
