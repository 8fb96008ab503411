#ifndef PLANDRIX_PDTYPES_H
#define PLANDRIX_PDTYPES_H
/*
 * The types every function of the model library's C interface shares: the export macro, the
 * result codes, the reference types of every object family, the kinds that the type queries
 * report and the file-format versions a model can be saved in. Plain C (C99) and C++.
 *
 * Threading: the library starts no thread and holds no lock of its own. Use one model from one
 * thread at a time, and load or save models from one thread at a time only: loading and saving
 * go through process-wide state (the file-format version being written, the undo-recording
 * switch, the active model).
 *
 * Every function checks its arguments before it changes anything; the first failing check
 * decides the result, and after a failure every argument, output and object is as it was. An
 * output is written only on success. No function keeps a last-error state.
 */

#include <stddef.h>

#if defined(__GNUC__) || defined(__clang__)
#define PD_EXPORT __attribute__((visibility("default")))
#else
#define PD_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The result of every function that reports success or failure. */
typedef enum PDResult {
  PD_ERROR_NONE = 0,                /* success */
  PD_ERROR_NULL_POINTER_INPUT = 1,  /* a required input pointer is null */
  PD_ERROR_INVALID_INPUT = 2,       /* the reference the function acts on is the invalid reference */
  PD_ERROR_NULL_POINTER_OUTPUT = 3, /* the pointer that is to receive the result is null */
  PD_ERROR_INVALID_OUTPUT = 4,      /* the string or typed value to receive the result is invalid */
  PD_ERROR_OVERWRITE_VALID = 5,     /* a creating function's output reference already holds an object */
  PD_ERROR_GENERIC = 6,             /* the operation could not be carried out */
  PD_ERROR_SERIALIZATION = 7,       /* reading or writing a file failed */
  PD_ERROR_OUT_OF_RANGE = 8,        /* an index, count or enumerated value is outside its range */
  PD_ERROR_NO_DATA = 9,             /* the data is absent, or a typed value holds another type */
  PD_ERROR_INSUFFICIENT_SIZE = 10,  /* the caller's buffer is smaller than the data */
  PD_ERROR_UNKNOWN_EXCEPTION = 11,  /* the work of the function failed inside the library */
  PD_ERROR_MODEL_INVALID = 12,      /* a loaded model reports itself invalid */
  PD_ERROR_MODEL_VERSION = 13,      /* newer file-format version, or an unknown save version */
  PD_ERROR_RESERVED_14 = 14,        /* never returned */
  PD_ERROR_DUPLICATE = 15,          /* the item is already present */
  PD_ERROR_PARTIAL_SUCCESS = 16,    /* some items of a batch were skipped */
  PD_ERROR_UNSUPPORTED = 17,        /* the request cannot be served for this input */
  PD_ERROR_INVALID_ARGUMENT = 18,   /* an argument value is unusable */
  PD_ERROR_RESERVED_19 = 19,        /* never returned */
  PD_ERROR_INVALID_OPERATION = 20   /* not allowed in the current state */
} PDResult;

/*
 * References. Each family has its own reference type holding one opaque pointer; the reference
 * whose pointer is null is the invalid reference. Initialise every reference passed to a
 * creating function to the invalid reference. A reference only names an object: the library
 * neither counts nor tracks references. Entity references of every family name the entity
 * itself, so converting between them (the To and From functions) keeps the pointer.
 */
typedef struct PDArcCurveRef { void* ptr; } PDArcCurveRef;
typedef struct PDAttributeDictionaryRef { void* ptr; } PDAttributeDictionaryRef;
typedef struct PDAxesRef { void* ptr; } PDAxesRef;
typedef struct PDCameraRef { void* ptr; } PDCameraRef;
typedef struct PDClassificationAttributeRef { void* ptr; } PDClassificationAttributeRef;
typedef struct PDClassificationInfoRef { void* ptr; } PDClassificationInfoRef;
typedef struct PDClassificationsRef { void* ptr; } PDClassificationsRef;
typedef struct PDComponentDefinitionRef { void* ptr; } PDComponentDefinitionRef;
typedef struct PDComponentInstanceRef { void* ptr; } PDComponentInstanceRef;
typedef struct PDCurveRef { void* ptr; } PDCurveRef;
typedef struct PDDimensionLinearRef { void* ptr; } PDDimensionLinearRef;
typedef struct PDDimensionRadialRef { void* ptr; } PDDimensionRadialRef;
typedef struct PDDimensionRef { void* ptr; } PDDimensionRef;
typedef struct PDDimensionStyleRef { void* ptr; } PDDimensionStyleRef;
typedef struct PDDrawingElementRef { void* ptr; } PDDrawingElementRef;
typedef struct PDDynamicComponentAttributeRef { void* ptr; } PDDynamicComponentAttributeRef;
typedef struct PDDynamicComponentInfoRef { void* ptr; } PDDynamicComponentInfoRef;
typedef struct PDEdgeRef { void* ptr; } PDEdgeRef;
typedef struct PDEdgeUseRef { void* ptr; } PDEdgeUseRef;
typedef struct PDEntitiesRef { void* ptr; } PDEntitiesRef;
typedef struct PDEntityListIteratorRef { void* ptr; } PDEntityListIteratorRef;
typedef struct PDEntityListRef { void* ptr; } PDEntityListRef;
typedef struct PDEntityRef { void* ptr; } PDEntityRef;
typedef struct PDFaceRef { void* ptr; } PDFaceRef;
typedef struct PDFontRef { void* ptr; } PDFontRef;
typedef struct PDGeometryInputRef { void* ptr; } PDGeometryInputRef;
typedef struct PDGroupRef { void* ptr; } PDGroupRef;
typedef struct PDGuideLineRef { void* ptr; } PDGuideLineRef;
typedef struct PDGuidePointRef { void* ptr; } PDGuidePointRef;
typedef struct PDImageRef { void* ptr; } PDImageRef;
typedef struct PDImageRepRef { void* ptr; } PDImageRepRef;
typedef struct PDInstancePathRef { void* ptr; } PDInstancePathRef;
typedef struct PDLayerRef { void* ptr; } PDLayerRef;
typedef struct PDLengthFormatterRef { void* ptr; } PDLengthFormatterRef;
typedef struct PDLineStyleRef { void* ptr; } PDLineStyleRef;
typedef struct PDLineStylesRef { void* ptr; } PDLineStylesRef;
typedef struct PDLocationRef { void* ptr; } PDLocationRef;
typedef struct PDLoopInputRef { void* ptr; } PDLoopInputRef;
typedef struct PDLoopRef { void* ptr; } PDLoopRef;
typedef struct PDMaterialRef { void* ptr; } PDMaterialRef;
typedef struct PDMeshHelperRef { void* ptr; } PDMeshHelperRef;
typedef struct PDModelRef { void* ptr; } PDModelRef;
typedef struct PDOpeningRef { void* ptr; } PDOpeningRef;
typedef struct PDOptionsManagerRef { void* ptr; } PDOptionsManagerRef;
typedef struct PDOptionsProviderRef { void* ptr; } PDOptionsProviderRef;
typedef struct PDPolyline3dRef { void* ptr; } PDPolyline3dRef;
typedef struct PDRenderingOptionsRef { void* ptr; } PDRenderingOptionsRef;
typedef struct PDSceneRef { void* ptr; } PDSceneRef;
typedef struct PDSchemaRef { void* ptr; } PDSchemaRef;
typedef struct PDSchemaTypeRef { void* ptr; } PDSchemaTypeRef;
typedef struct PDSectionPlaneRef { void* ptr; } PDSectionPlaneRef;
typedef struct PDShadowInfoRef { void* ptr; } PDShadowInfoRef;
typedef struct PDStringRef { void* ptr; } PDStringRef;
typedef struct PDStyleRef { void* ptr; } PDStyleRef;
typedef struct PDStylesRef { void* ptr; } PDStylesRef;
typedef struct PDTextRef { void* ptr; } PDTextRef;
typedef struct PDTextureRef { void* ptr; } PDTextureRef;
typedef struct PDTextureWriterRef { void* ptr; } PDTextureWriterRef;
typedef struct PDTypedValueRef { void* ptr; } PDTypedValueRef;
typedef struct PDUVHelperRef { void* ptr; } PDUVHelperRef;
typedef struct PDVertexRef { void* ptr; } PDVertexRef;

/* True for the invalid reference of any family. */
#define PD_IS_INVALID(ref) ((ref).ptr == NULL)

/* The kind that PDEntityGetType and PDDrawingElementGetType report. These are not class ids. */
typedef enum PDRefType {
  PDRefType_Invalid = 0,
  PDRefType_AttributeDictionary = 1,
  PDRefType_ComponentDefinition = 3,
  PDRefType_ComponentInstance = 4,
  PDRefType_Curve = 5,
  PDRefType_Edge = 6,
  PDRefType_EdgeUse = 7,
  PDRefType_Face = 9,
  PDRefType_Group = 10,
  PDRefType_Image = 11,
  PDRefType_Layer = 12,
  PDRefType_ShadowInfo = 13,
  PDRefType_Loop = 14,
  PDRefType_Material = 16,
  PDRefType_Polyline3d = 18,
  PDRefType_Scene = 19,
  PDRefType_Texture = 20,
  PDRefType_Vertex = 24,
  PDRefType_RenderingOptions = 25,
  PDRefType_GuidePoint = 26,
  PDRefType_GuideLine = 27,
  PDRefType_Axes = 31,
  PDRefType_ArcCurve = 32,
  PDRefType_SectionPlane = 33,
  PDRefType_Style = 36,
  PDRefType_Dimension = 41,
  PDRefType_Text = 45,
  PDRefType_DrawingElement = 48, /* any other drawing element */
  PDRefType_Entity = 49          /* any other entity */
} PDRefType;

/* The file-format versions a model can be saved in, as an index 0 to 12. */
typedef enum PDModelVersion {
  PDModelVersion_PD3 = 0,
  PDModelVersion_PD4 = 1,
  PDModelVersion_PD5 = 2,
  PDModelVersion_PD6 = 3,
  PDModelVersion_PD7 = 4,
  PDModelVersion_PD8 = 5,
  PDModelVersion_PD2013 = 6,
  PDModelVersion_PD2014 = 7,
  PDModelVersion_PD2015 = 8,
  PDModelVersion_PD2016 = 9,
  PDModelVersion_PD2017 = 10,
  PDModelVersion_PD2018 = 11,
  PDModelVersion_PD2019 = 12
} PDModelVersion;

#ifdef __cplusplus
}
#endif

#endif
