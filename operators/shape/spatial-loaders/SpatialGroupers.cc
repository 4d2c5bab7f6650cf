/*
 * Registers the four CountedGroups grouping kinds from SpatialGroupers.h under their qualified
 * names, so application descriptions can name them as operator kinds.
 */
#include "operators/shape/spatial-loaders/SpatialGroupers.h"

namespace shapeConstructor::spatialLoader {

// Each name equals the namespace prefix plus grouper name that the test wiring builds as both name
// and kind.
FLQ_REGISTER_OPERATOR("shapeConstructor::spatialLoader::StopLinkAllRouteLinks",
                      StopLinkAllRouteLinks);
FLQ_REGISTER_OPERATOR("shapeConstructor::spatialLoader::JourneyPatternAllAssignedStopLinks",
                      JourneyPatternAllAssignedStopLinks);
FLQ_REGISTER_OPERATOR("shapeConstructor::spatialLoader::JourneyPatternShapes",
                      JourneyPatternShapes);
FLQ_REGISTER_OPERATOR("shapeConstructor::spatialLoader::JourneyShapeStopLinks",
                      JourneyShapeStopLinks);

}  // namespace shapeConstructor::spatialLoader
