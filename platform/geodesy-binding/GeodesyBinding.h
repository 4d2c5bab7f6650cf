// libgeodesy-flq: the geodesy operations that operators call on the runtime's value types.
//
// Ellipsoids are chosen by a `Datum` enumeration value (any FLQ::Enum whose literal is Wgs84,
// Airy1830, Grs80 or Intl1924), mapped by literal name, never by ordinal: the geodesy library
// numbers its ellipsoids differently. Another literal raises FLQRuntimeInvalidArgumentException.
//
// Shapes are packed shapes (PackedShape.cc documents the words). All functions are stateless and
// may be called from any number of threads at once.
#pragma once

#include "lib/geodesy/Datum.h"
#include "platform/geodesy-binding/PackedShape.h"
#include "platform/geodesy-binding/ShapeProjector.h"
#include "platform/runtime/Enum.h"
#include "platform/runtime/Errors.h"
#include "platform/runtime/List.h"
#include "platform/runtime/Types.h"

namespace GIS {

// The ellipsoid of a Datum value, by its literal name.
const gis::datum_t& ellipsoidOf(const FLQ::Enum& datum);

// Packs a polyline given as latitude, longitude, latitude, longitude, ... (degrees, vertex order)
// on the ellipsoid of `datum`. Throws FLQRuntimeInvalidArgumentException for an unknown datum, an
// odd number of values or a vertex that is not a position. No vertices give a one-word shape of
// no points. Every vertex survives within 5.3 mm.
FLQ::list<FLQ::uint32> toShape(const FLQ::Enum& datum, const FLQ::list<FLQ::float64>& coordinates);

// Point count of a packed shape: (words + 1) / 4. An empty list raises
// FLQRuntimeInvalidArgumentException "invalid Shape object".
inline FLQ::uint64 shapeSize(const FLQ::list<FLQ::uint32>& shape) {
  if (shape.empty()) throw FLQ::FLQRuntimeInvalidArgumentException("invalid Shape object");
  return (shape.size() + 1) / 4;
}

// Metres along the shape from its first vertex to vertex `index`: 0 for vertex 0, never
// decreasing with the index, the length of the whole shape for an index past the last vertex.
// Applies shapeSize first (an empty list raises "invalid Shape object"); words not in the packed
// format give NaN.
FLQ::float32 shapeOffsetAt(const FLQ::list<FLQ::uint32>& shape, FLQ::uint64 index);

// Projects (latitude, longitude), degrees, onto the shape and writes all five attributes of `out`
// (a ShapeProjection record: distance, offset, latitude, longitude, seqnum) as projectOntoShape
// describes: the geodesically nearest point of the polyline, its offset in the measure of
// shapeOffsetAt, and the number of the segment holding it. An empty or foreign shape or a
// position that is not one gives NaN distance, offset and coordinates and seqnum 0. Reads the shape
// in place; never throws.
template <class Projection>
void projPointToShapeVincentyOffset(const FLQ::list<FLQ::uint32>& shape, FLQ::float64 latitude,
                                    FLQ::float64 longitude, Projection& out) {
  const ShapePoint p = projectOntoShape(PackedShape(shape), latitude, longitude);
  out.distance = p.distance;
  out.offset = p.offset;
  out.latitude = p.latitude;
  out.longitude = p.longitude;
  out.seqnum = p.seqnum;
}

// The geodesic between two positions (degrees) on the ellipsoid of `datum`: element 0 the
// distance in metres, 1 the initial bearing at the first position, 2 the final bearing at the
// second, bearings in degrees (0, 360]. Identical positions give (0, 0, 0). Near-antipodal
// positions, where Vincenty's iteration does not converge, are solved by bisection. A position
// with NaN, a latitude outside [-90, 90] or a longitude outside [-180, 180] gives three NaN.
// Throws only for an unknown datum.
FLQ::blist<FLQ::float64, 3> vincentyInverse(const FLQ::Enum& datum, FLQ::float64 latitude1,
                                            FLQ::float64 longitude1, FLQ::float64 latitude2,
                                            FLQ::float64 longitude2);

// Web map coordinates (spherical Mercator, EPSG:3857, metres) of a WGS84 position: y into the
// first output, x into the second. y is held to the square map, +-20037508.34 m, as web maps do
// beyond latitude 85.05. A position with NaN, a latitude outside [-90, 90] or a longitude outside
// [-180, 180] gives NaN in both.
void wgs84toOpenLayer(FLQ::float64 latitude, FLQ::float64 longitude, FLQ::float64& y,
                      FLQ::float64& x);

}  // namespace GIS
