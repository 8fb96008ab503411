/* Every public header, compiled as strict C99. */
#include <plandrix/PlandrixAPI.h>
#include <plandrix/PDComponentInstance.h>
#include <plandrix/PDEntityKinds.h>
#include <plandrix/PDLibrary.h>
#include <plandrix/PDString.h>
#include <plandrix/PDTypes.h>

int pd_c99_check_result(void);
int pd_c99_check_result(void) {
  PDStringRef text = {NULL};
  PDResult result = PDStringCreate(&text);
  return PD_IS_INVALID(text) ? (int)result : (int)PD_ERROR_NONE;
}
