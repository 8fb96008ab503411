#ifndef PLANDRIX_PDSTYLE_H
#define PLANDRIX_PDSTYLE_H
/*
 * Styles: a named set of display settings that can be written to and read from a style file and
 * applied to a model's rendering options. A style made by PDStyleCreate or PDStyleCreateFromFile
 * belongs to the caller until PDStyleRelease or until a model's styles take it (PDStyles.h). The
 * conversions to and from entities are in PDEntityKinds.h.
 *
 * No function here takes a lock or opens an undo operation. Codes are listed in check order;
 * nothing changes or is written when a call fails unless the function says otherwise. Every
 * function reports a failure inside the library as 11.
 */

#include "PDTypes.h"

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The properties served, with the typed-value type each takes. */
typedef enum PDStyleProperty {
  PDStyleProperty_EdgeColor = 0,        /* colour */
  PDStyleProperty_ExtendLines = 1,      /* bool */
  PDStyleProperty_LineExtension = 2,    /* 32-bit int */
  PDStyleProperty_DrawSilhouettes = 3,  /* bool */
  PDStyleProperty_SilhouetteWidth = 4,  /* 32-bit int */
  PDStyleProperty_DrawDepthQue = 5,     /* bool */
  PDStyleProperty_DepthQueWidth = 6,    /* 32-bit int */
  PDStyleProperty_BackgroundColor = 64  /* colour */
} PDStyleProperty;

/*
 * A new style: a new GUID, no name, the properties of the default rendering options and the
 * default thumbnail (8 by 8 opaque white). Codes: style null 3; *style not invalid 5.
 */
PD_EXPORT PDResult PDStyleCreate(PDStyleRef* style);

/*
 * A new style read from a style file. Codes: style null 3; *style not invalid 5; path null 1;
 * the file not read (missing, damaged or no style file) 7, with *style left invalid.
 */
PD_EXPORT PDResult PDStyleCreateFromFile(PDStyleRef* style, const char* path);

/*
 * Writes the style as a style file, replacing one that is there; a style without a thumbnail
 * gets the default one first. Codes: path null 1; style invalid 2; not written 7.
 */
PD_EXPORT PDResult PDStyleSaveToFile(PDStyleRef style, const char* path);

/*
 * Erases a style that no model holds and sets *style to the invalid reference. A style that a
 * model's styles hold is refused and left as it is (PDStylesRemoveStyle removes it).
 * Codes: style null 1; *style invalid or held by a model 2.
 */
PD_EXPORT PDResult PDStyleRelease(PDStyleRef* style);

/* Texts. Codes: style invalid 2; the string null 3; *string invalid 4. */
PD_EXPORT PDResult PDStyleGetName(PDStyleRef style, PDStringRef* name);
PD_EXPORT PDResult PDStyleGetDisplayName(PDStyleRef style, PDStringRef* name);
PD_EXPORT PDResult PDStyleGetDescription(PDStyleRef style, PDStringRef* description);
/* The GUID as lower-case text without braces. */
PD_EXPORT PDResult PDStyleGetGuid(PDStyleRef style, PDStringRef* guid);
/* The style file the style was read from or written to; empty when none. */
PD_EXPORT PDResult PDStyleGetPath(PDStyleRef style, PDStringRef* path);

/* Codes: text null 1; style invalid 2. */
PD_EXPORT PDResult PDStyleSetName(PDStyleRef style, const char* name);
PD_EXPORT PDResult PDStyleSetDescription(PDStyleRef style, const char* description);

/*
 * Whether the style holds a screen image and does not switch screen images off.
 * Codes: style invalid 2; displays null 3.
 */
PD_EXPORT PDResult PDStyleGetDisplaysWatermark(PDStyleRef style, bool* displays);

/*
 * Empties *value and sets it to the property. Codes: style invalid 2; value null 3; *value
 * invalid 4; a number not served 8; the style lacks the property 9; the stored value of another
 * kind than the property's 6, with *value untouched.
 */
PD_EXPORT PDResult PDStyleGetProperty(PDStyleRef style, PDStyleProperty property, PDTypedValueRef* value);

/*
 * Stores the property and drops the style's cached thumbnail. Codes: style invalid 2; value
 * invalid 2; a number not served 8; a value of another type than the property's 2.
 */
PD_EXPORT PDResult PDStyleSetProperty(PDStyleRef style, PDStyleProperty property, PDTypedValueRef value);

/*
 * Writes the default edge, face, background, modelling, section, axes and screen-image settings
 * (28 properties); the others are left as they are. Codes: style invalid 2.
 */
PD_EXPORT PDResult PDStyleSetDefaultProperties(PDStyleRef style);

/*
 * Copies the style's thumbnail into the caller's image rep (made with PDImageRepCreate); a style
 * without one is first given the default thumbnail, 8 by 8 white. Codes: style invalid 2; image
 * null 3, *image invalid 4; no thumbnail even then 9; otherwise those of PDImageRepSetData.
 */
PD_EXPORT PDResult PDStyleGetThumbnail(PDStyleRef style, PDImageRepRef* image);

#ifdef __cplusplus
}
#endif

#endif
