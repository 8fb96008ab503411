#ifndef PLANDRIX_PLANDRIXAPI_H
#define PLANDRIX_PLANDRIXAPI_H
/* The C interface of the model library: every family's header. */

#include "PDTypes.h"
#include "PDLibrary.h"
#include "PDModel.h"
#include "PDString.h"
#include "PDEntityKinds.h"
#include "PDComponentInstance.h"
#include "PDValueTypes.h"
#include "PDPointVector.h"
#include "PDPlaneRayBox.h"
#include "PDTransformation.h"
#include "PDTransformation2D.h"
#include "PDUnits.h"
#include "PDTypedValue.h"
#include "PDColor.h"
#include "PDLengthFormatter.h"
#include "PDDrawingElement.h"
#include "PDAttributeDictionary.h"
#include "PDOptionsManager.h"
#include "PDLocation.h"
#include "PDGuideLine.h"
#include "PDGuidePoint.h"
#include "PDSectionPlane.h"
#include "PDPolyline3d.h"
#include "PDPreferences.h"
#include "PDSendToFolium.h"

#endif
