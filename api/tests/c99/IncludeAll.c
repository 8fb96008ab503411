/* Every public header, compiled as strict C99. */
#include <plandrix/PlandrixAPI.h>
#include <plandrix/PDComponentInstance.h>
#include <plandrix/PDEntityKinds.h>
#include <plandrix/PDLibrary.h>
#include <plandrix/PDModel.h>
#include <plandrix/PDString.h>
#include <plandrix/PDTypes.h>
#include <plandrix/PDValueTypes.h>
#include <plandrix/PDPointVector.h>
#include <plandrix/PDPlaneRayBox.h>
#include <plandrix/PDTransformation.h>
#include <plandrix/PDTransformation2D.h>
#include <plandrix/PDUnits.h>
#include <plandrix/PDTypedValue.h>
#include <plandrix/PDColor.h>
#include <plandrix/PDLengthFormatter.h>
#include <plandrix/PDDrawingElement.h>
#include <plandrix/PDAttributeDictionary.h>
#include <plandrix/PDOptionsManager.h>
#include <plandrix/PDLocation.h>
#include <plandrix/PDGuideLine.h>
#include <plandrix/PDGuidePoint.h>
#include <plandrix/PDSectionPlane.h>
#include <plandrix/PDInstancePath.h>
#include <plandrix/PDText.h>
#include <plandrix/PDFont.h>
#include <plandrix/PDDimension.h>
#include <plandrix/PDDimensionLinear.h>
#include <plandrix/PDDimensionRadial.h>
#include <plandrix/PDPolyline3d.h>
#include <plandrix/PDCamera.h>
#include <plandrix/PDAxes.h>
#include <plandrix/PDRenderingOptions.h>
#include <plandrix/PDShadowInfo.h>
#include <plandrix/PDLayer.h>
#include <plandrix/PDMaterial.h>
#include <plandrix/PDImageRep.h>
#include <plandrix/PDTexture.h>
#include <plandrix/PDUVHelper.h>
#include <plandrix/PDTextureWriter.h>
#include <plandrix/PDMeshHelper.h>
#include <plandrix/PDImage.h>
#include <plandrix/PDLineStyle.h>
#include <plandrix/PDModelContents.h>
#include <plandrix/PDPreferences.h>
#include <plandrix/PDSendToFolium.h>
#include <plandrix/PDScene.h>
#include <plandrix/PDStyle.h>
#include <plandrix/PDStyles.h>
#include <plandrix/PDComponentDefinition.h>
#include <plandrix/PDGroup.h>
#include <plandrix/PDClassifications.h>
#include <plandrix/PDDynamicComponentInfo.h>
#include <plandrix/PDGeometryInput.h>
#include <plandrix/PDEdge.h>
#include <plandrix/PDEdgeUse.h>
#include <plandrix/PDVertex.h>
#include <plandrix/PDCurve.h>
#include <plandrix/PDArcCurve.h>
#include <plandrix/PDLoop.h>
#include <plandrix/PDFace.h>
#include <plandrix/PDEntities.h>
#include <plandrix/PDEntity.h>

/* Two checks, each returning an int, that use the library from plain C through references, value
   structures and functions. The first reports the result code of making a string, the second
   returns 1 at its first mismatch and 0 when its comparisons hold. A prototype stands before each
   definition, which keeps a compiler quiet that warns about external functions defined without
   one. */
int pd_c99_check_result(void);
int pd_c99_check_result(void) {
  /* The reference starts out null, so the test after the call tells whether a string was handed
     out. */
  PDStringRef text = {NULL};
  PDResult result = PDStringCreate(&text);
  return PD_IS_INVALID(text) ? (int)result : (int)PD_ERROR_NONE;
}

/* The value structures and the plain functions, as a C caller sees them. */
int pd_c99_check_values(void);
int pd_c99_check_values(void) {
  PDPoint3D a = {0.0, 0.0, 0.0};
  PDPoint3D b = {1.0, 0.0, 0.0};
  /* C99 has no built-in bool, and nothing but library headers is included here, so they must bring
     in the type themselves. */
  bool less = false;
  /* The outer braces open the structure, the inner ones its array of sixteen entries. */
  PDTransformation identity = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
  PDColor color = {10, 20, 30, 40};
  (void)identity;
  (void)color;
  if (PDPoint3DLessThan(&a, &b, &less) != PD_ERROR_NONE) return 1;
  /* The x values 0 and 1 put a before b. 1.0 and 1.0009 differ by 0.0009, so the second half holds
     only if the comparison allows a tolerance. */
  return less && PDEquals(1.0, 1.0009) ? 0 : 1;
}
