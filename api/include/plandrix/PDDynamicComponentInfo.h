#ifndef PLANDRIX_PDDYNAMICCOMPONENTINFO_H
#define PLANDRIX_PDDYNAMICCOMPONENTINFO_H
/*
 * Dynamic-component information: the parameters of a configurable component as
 * PDComponentInstanceCreateDCInfo found them, each with its name, label, visibility and display
 * value. The parameters are the keys of the "dynamic_attributes" dictionary of the instance's
 * definition (keys beginning with "_" are meta keys); a value or meta key on the instance's own
 * dictionary of that name comes first. For a parameter P the meta keys are "_P_formlabel",
 * "_P_label" (label), "_P_access" (shown unless empty or "NONE"; "LIST" with "_P_options"
 * "label=value&label=value", "%" and two characters for one), "_P_units" (the format: DEFAULT,
 * INTEGER, FLOAT, PERCENT, BOOLEAN, STRING, INCHES, FEET, MILLIMETERS, CENTIMETERS, METERS,
 * DEGREES, DOLLARS, EUROS, YEN, POUNDS, KILOGRAMS). Lengths are in inches; DEFAULT shows them in
 * the model's length unit. The unit formats and the money, degree and weight formats write the
 * user's decimal separator.
 *
 * The information is a snapshot that belongs to the caller until PDDynamicComponentInfoRelease;
 * attribute references name records inside it and are valid until then.
 *
 * Codes are listed in check order. Every function reports a failure inside the library as 11.
 * No function opens an undo operation.
 */

#include "PDTypes.h"

#include <stdbool.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The number of parameters. Codes: info invalid 2; count null 3. */
PD_EXPORT PDResult PDDynamicComponentInfoGetNumDCAttributes(PDDynamicComponentInfoRef info, size_t* count);

/*
 * The first min(len, number of parameters) parameters in key order, and that number in *count.
 * Codes: info invalid 2; attributes or count null 3.
 */
PD_EXPORT PDResult PDDynamicComponentInfoGetDCAttributes(PDDynamicComponentInfoRef info, size_t len,
                                                         PDDynamicComponentAttributeRef attributes[], size_t* count);

/* Frees the information with all its parameters. Codes: info null 1; *info invalid 2. */
PD_EXPORT PDResult PDDynamicComponentInfoRelease(PDDynamicComponentInfoRef* info);

/* The parameter's name. Codes: attribute invalid 2; name null 3; *name invalid 4. */
PD_EXPORT PDResult PDDynamicComponentAttributeGetName(PDDynamicComponentAttributeRef attribute, PDStringRef* name);

/* The parameter's label. Codes: attribute invalid 2; display_name null 3; *display_name invalid 4. */
PD_EXPORT PDResult PDDynamicComponentAttributeGetDisplayName(PDDynamicComponentAttributeRef attribute,
                                                             PDStringRef* display_name);

/*
 * The parameter's value as the information shows it (empty for a hidden parameter, and for a
 * numeric format whose value is no number).
 * Codes: attribute invalid 2; display_value null 3; *display_value invalid 4.
 */
PD_EXPORT PDResult PDDynamicComponentAttributeGetDisplayValue(PDDynamicComponentAttributeRef attribute,
                                                              PDStringRef* display_value);

/* Whether the parameter is shown. Codes: attribute invalid 2; visible null 3. */
PD_EXPORT PDResult PDDynamicComponentAttributeGetVisibility(PDDynamicComponentAttributeRef attribute, bool* visible);

#ifdef __cplusplus
}
#endif

#endif
