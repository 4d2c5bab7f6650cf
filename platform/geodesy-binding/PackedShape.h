// The packed shape: a journey shape's polyline as a list of uint32 words, the form in which it
// travels between processing elements. PackedShape.cc documents the word layout.
//
// A PackedShape is a read-only view over the words of one list, which must outlive it; it checks
// the header once and decodes vertices on demand. Views may be used from any thread.
#pragma once

#include <cstddef>

#include "lib/geodesy/Datum.h"
#include "lib/geodesy/Point.h"
#include "platform/runtime/List.h"
#include "platform/runtime/Types.h"

namespace GIS {

class PackedShape {
 public:
  explicit PackedShape(const FLQ::list<FLQ::uint32>& words);

  // Packs vertices given as latitude, longitude, latitude, longitude, ... (degrees) on `datum`,
  // which must be one of the four named ellipsoids. Throws FLQRuntimeInvalidArgumentException for
  // an odd number of values or a vertex that is not a position (NaN, latitude outside [-90, 90],
  // longitude outside [-180, 180]). No vertices give the header word alone.
  static FLQ::list<FLQ::uint32> pack(const gis::datum_t& datum,
                                     const FLQ::list<FLQ::float64>& coordinates);

  // Whether the words carry our header: a view of anything else has no vertices.
  bool valid() const { return ellipsoid_ != nullptr; }
  // (words + 1) / 4, the point-count rule every reader applies; 0 for an invalid view.
  std::size_t vertexCount() const { return count_; }
  const gis::datum_t& ellipsoid() const { return *ellipsoid_; }

  // Vertex k < vertexCount(), as decoded (within 5.3 mm of the packed position).
  gis::point2d_t<double> vertex(std::size_t k) const;
  // The raw fixed-point words of vertex k: latitude, longitude.
  FLQ::uint32 yWord(std::size_t k) const { return words_[4 * k + 1]; }
  FLQ::uint32 xWord(std::size_t k) const { return words_[4 * k + 2]; }
  // Metres along the shape from vertex 0 to vertex k; an index past the last vertex gives the
  // length of the whole shape.
  float offset(std::size_t k) const;
  // Initial bearing (degrees, [0, 360)) of the geodesic from vertex k to vertex k + 1.
  double segmentBearing(std::size_t k) const;

  // Fixed-point scales: degrees per unit of a latitude and of a longitude word.
  static constexpr double kLatitudeUnit = 180.0 / 4294967295.0;
  static constexpr double kLongitudeUnit = 360.0 / 4294967295.0;

 private:
  const FLQ::list<FLQ::uint32>& words_;
  const gis::datum_t* ellipsoid_ = nullptr;
  std::size_t count_ = 0;
};

}  // namespace GIS
