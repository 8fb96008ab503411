#ifndef PLANDRIX_PDENTITYKINDS_H
#define PLANDRIX_PDENTITYKINDS_H
/*
 * Conversions between the entity reference families and the kind queries. None of them fails
 * or reports a result.
 *
 * The To functions give the same object under the broader family, unchecked; the invalid
 * reference stays invalid. The From functions give the same object under the narrower family
 * when the object is of that kind, else the invalid reference (also for an invalid argument).
 * PDComponentInstanceFromEntity accepts groups, PDComponentInstanceFromDrawingElement does not;
 * both refuse images. PDComponentDefinitionFrom... accept a model's root component. The
 * dimension families accept the linear and radial dimensions.
 */

#include "PDTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The kind of an entity: 0 for the invalid reference; drawing elements as in
 * PDDrawingElementGetType; PDRefType_Entity for an entity kind without its own number. */
PD_EXPORT PDRefType PDEntityGetType(PDEntityRef entity);

/* The kind of a drawing element: 0 for the invalid reference or an entity that is not a drawing
 * element; PDRefType_DrawingElement for a drawing element without its own number. */
PD_EXPORT PDRefType PDDrawingElementGetType(PDDrawingElementRef element);

PD_EXPORT PDEntityRef PDArcCurveToEntity(PDArcCurveRef value);
PD_EXPORT PDArcCurveRef PDArcCurveFromEntity(PDEntityRef value);
PD_EXPORT PDCurveRef PDArcCurveToCurve(PDArcCurveRef value);
PD_EXPORT PDArcCurveRef PDArcCurveFromCurve(PDCurveRef value);
PD_EXPORT PDEntityRef PDAttributeDictionaryToEntity(PDAttributeDictionaryRef value);
PD_EXPORT PDAttributeDictionaryRef PDAttributeDictionaryFromEntity(PDEntityRef value);
PD_EXPORT PDEntityRef PDAxesToEntity(PDAxesRef value);
PD_EXPORT PDAxesRef PDAxesFromEntity(PDEntityRef value);
PD_EXPORT PDDrawingElementRef PDAxesToDrawingElement(PDAxesRef value);
PD_EXPORT PDAxesRef PDAxesFromDrawingElement(PDDrawingElementRef value);
PD_EXPORT PDEntityRef PDComponentDefinitionToEntity(PDComponentDefinitionRef value);
PD_EXPORT PDComponentDefinitionRef PDComponentDefinitionFromEntity(PDEntityRef value);
PD_EXPORT PDDrawingElementRef PDComponentDefinitionToDrawingElement(PDComponentDefinitionRef value);
PD_EXPORT PDComponentDefinitionRef PDComponentDefinitionFromDrawingElement(PDDrawingElementRef value);
PD_EXPORT PDEntityRef PDComponentInstanceToEntity(PDComponentInstanceRef value);
PD_EXPORT PDComponentInstanceRef PDComponentInstanceFromEntity(PDEntityRef value);
PD_EXPORT PDDrawingElementRef PDComponentInstanceToDrawingElement(PDComponentInstanceRef value);
PD_EXPORT PDComponentInstanceRef PDComponentInstanceFromDrawingElement(PDDrawingElementRef value);
PD_EXPORT PDEntityRef PDCurveToEntity(PDCurveRef value);
PD_EXPORT PDCurveRef PDCurveFromEntity(PDEntityRef value);
PD_EXPORT PDEntityRef PDDimensionToEntity(PDDimensionRef value);
PD_EXPORT PDDimensionRef PDDimensionFromEntity(PDEntityRef value);
PD_EXPORT PDDrawingElementRef PDDimensionToDrawingElement(PDDimensionRef value);
PD_EXPORT PDDimensionRef PDDimensionFromDrawingElement(PDDrawingElementRef value);
PD_EXPORT PDDimensionRef PDDimensionLinearToDimension(PDDimensionLinearRef value);
PD_EXPORT PDDimensionLinearRef PDDimensionLinearFromDimension(PDDimensionRef value);
PD_EXPORT PDDimensionRef PDDimensionRadialToDimension(PDDimensionRadialRef value);
PD_EXPORT PDDimensionRadialRef PDDimensionRadialFromDimension(PDDimensionRef value);
PD_EXPORT PDEntityRef PDDrawingElementToEntity(PDDrawingElementRef value);
PD_EXPORT PDDrawingElementRef PDDrawingElementFromEntity(PDEntityRef value);
PD_EXPORT PDEntityRef PDEdgeToEntity(PDEdgeRef value);
PD_EXPORT PDEdgeRef PDEdgeFromEntity(PDEntityRef value);
PD_EXPORT PDDrawingElementRef PDEdgeToDrawingElement(PDEdgeRef value);
PD_EXPORT PDEdgeRef PDEdgeFromDrawingElement(PDDrawingElementRef value);
PD_EXPORT PDEntityRef PDEdgeUseToEntity(PDEdgeUseRef value);
PD_EXPORT PDEdgeUseRef PDEdgeUseFromEntity(PDEntityRef value);
PD_EXPORT PDEntityRef PDFaceToEntity(PDFaceRef value);
PD_EXPORT PDFaceRef PDFaceFromEntity(PDEntityRef value);
PD_EXPORT PDDrawingElementRef PDFaceToDrawingElement(PDFaceRef value);
PD_EXPORT PDFaceRef PDFaceFromDrawingElement(PDDrawingElementRef value);
PD_EXPORT PDEntityRef PDFontToEntity(PDFontRef value);
PD_EXPORT PDFontRef PDFontFromEntity(PDEntityRef value);
PD_EXPORT PDEntityRef PDGroupToEntity(PDGroupRef value);
PD_EXPORT PDGroupRef PDGroupFromEntity(PDEntityRef value);
PD_EXPORT PDDrawingElementRef PDGroupToDrawingElement(PDGroupRef value);
PD_EXPORT PDGroupRef PDGroupFromDrawingElement(PDDrawingElementRef value);
PD_EXPORT PDComponentInstanceRef PDGroupToComponentInstance(PDGroupRef value);
PD_EXPORT PDGroupRef PDGroupFromComponentInstance(PDComponentInstanceRef value);
PD_EXPORT PDEntityRef PDGuideLineToEntity(PDGuideLineRef value);
PD_EXPORT PDGuideLineRef PDGuideLineFromEntity(PDEntityRef value);
PD_EXPORT PDDrawingElementRef PDGuideLineToDrawingElement(PDGuideLineRef value);
PD_EXPORT PDGuideLineRef PDGuideLineFromDrawingElement(PDDrawingElementRef value);
PD_EXPORT PDEntityRef PDGuidePointToEntity(PDGuidePointRef value);
PD_EXPORT PDGuidePointRef PDGuidePointFromEntity(PDEntityRef value);
PD_EXPORT PDDrawingElementRef PDGuidePointToDrawingElement(PDGuidePointRef value);
PD_EXPORT PDGuidePointRef PDGuidePointFromDrawingElement(PDDrawingElementRef value);
PD_EXPORT PDEntityRef PDImageToEntity(PDImageRef value);
PD_EXPORT PDImageRef PDImageFromEntity(PDEntityRef value);
PD_EXPORT PDDrawingElementRef PDImageToDrawingElement(PDImageRef value);
PD_EXPORT PDImageRef PDImageFromDrawingElement(PDDrawingElementRef value);
PD_EXPORT PDEntityRef PDLayerToEntity(PDLayerRef value);
PD_EXPORT PDLayerRef PDLayerFromEntity(PDEntityRef value);
PD_EXPORT PDEntityRef PDLoopToEntity(PDLoopRef value);
PD_EXPORT PDLoopRef PDLoopFromEntity(PDEntityRef value);
PD_EXPORT PDEntityRef PDMaterialToEntity(PDMaterialRef value);
PD_EXPORT PDMaterialRef PDMaterialFromEntity(PDEntityRef value);
PD_EXPORT PDEntityRef PDPolyline3dToEntity(PDPolyline3dRef value);
PD_EXPORT PDPolyline3dRef PDPolyline3dFromEntity(PDEntityRef value);
PD_EXPORT PDDrawingElementRef PDPolyline3dToDrawingElement(PDPolyline3dRef value);
PD_EXPORT PDPolyline3dRef PDPolyline3dFromDrawingElement(PDDrawingElementRef value);
PD_EXPORT PDEntityRef PDSceneToEntity(PDSceneRef value);
PD_EXPORT PDSceneRef PDSceneFromEntity(PDEntityRef value);
PD_EXPORT PDEntityRef PDSectionPlaneToEntity(PDSectionPlaneRef value);
PD_EXPORT PDSectionPlaneRef PDSectionPlaneFromEntity(PDEntityRef value);
PD_EXPORT PDDrawingElementRef PDSectionPlaneToDrawingElement(PDSectionPlaneRef value);
PD_EXPORT PDSectionPlaneRef PDSectionPlaneFromDrawingElement(PDDrawingElementRef value);
PD_EXPORT PDEntityRef PDStyleToEntity(PDStyleRef value);
PD_EXPORT PDStyleRef PDStyleFromEntity(PDEntityRef value);
PD_EXPORT PDEntityRef PDTextToEntity(PDTextRef value);
PD_EXPORT PDTextRef PDTextFromEntity(PDEntityRef value);
PD_EXPORT PDDrawingElementRef PDTextToDrawingElement(PDTextRef value);
PD_EXPORT PDTextRef PDTextFromDrawingElement(PDDrawingElementRef value);
PD_EXPORT PDEntityRef PDTextureToEntity(PDTextureRef value);
PD_EXPORT PDTextureRef PDTextureFromEntity(PDEntityRef value);
PD_EXPORT PDEntityRef PDVertexToEntity(PDVertexRef value);
PD_EXPORT PDVertexRef PDVertexFromEntity(PDEntityRef value);

#ifdef __cplusplus
}
#endif

#endif
