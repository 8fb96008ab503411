// The run-time classes of the drawing-element doubles, registered under the real class names so
// that records naming them load.
#include "AnnotationTestSupport.h"

namespace entity_test {
PD_IMPLEMENT_PERSISTENT_CLASS(CMaterial, CEntity, kestor::mfc::VersionableSchema(12))
PD_IMPLEMENT_PERSISTENT_CLASS(CStrayMaterial, CEntity, kestor::mfc::VersionableSchema(0))
PD_IMPLEMENT_PERSISTENT_CLASS(CMaterialManager, CEntity, kestor::mfc::VersionableSchema(4))
PD_IMPLEMENT_PERSISTENT_CLASS(CLayer, CEntity, kestor::mfc::VersionableSchema(3))
PD_IMPLEMENT_PERSISTENT_CLASS(CLayerManager, CEntity, kestor::mfc::VersionableSchema(4))
}  // namespace entity_test
