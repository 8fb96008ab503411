#pragma once
// An entity's attribute dictionaries as one element tree of the types namespace:
//
//   <AttributeDictionaries count="n">
//     <AttributeDictionary name="..." count="m">
//       <Attribute key="..." type="kind">typed-value form</Attribute> ...
//
// The typed-value form sits on the element that holds the value: the attribute "type" (the
// kind number of CTypedValue) and the value as element text, as "value" children (arrays) or
// as a "point", "vector", "unitVector" or "transform" child. Bytes read back as ints and the
// further double kinds (12-16) as doubles.

#include "TypedValue.h"
#include "XMLInput.h"
#include "XMLOutput.h"

class CAttributeContainer;
class CAttributeNamed;
class CEntity;

namespace kestor {

// Every named dictionary of the container that is to be saved (GetSaveFlag), with the count of
// those written. Strings go out as CDATA sections when `cdata` is set.
void WriteAttributeDictionaries(IXMLOutput& output, const CAttributeContainer& container, bool cdata);
// One AttributeDictionary element, its keys in ascending order.
void WriteAttributeDictionary(IXMLOutput& output, const CAttributeNamed& dictionary, bool cdata);
// The typed-value form into the current element.
void WriteTypedValueXml(IXMLOutput& output, const utils::CTypedValue& value, bool cdata);

// Reads the AttributeDictionaries child of the current element and adds each dictionary to the
// entity in document order. True when there is no such child; otherwise whether it had its
// "count". The reader is back at the current element afterwards.
bool ReadAttributeDictionaries(IXMLInput& input, CEntity& entity);
// A new dictionary (the caller's) read from the current element when it is an
// AttributeDictionary, else from the first such child; null when there is neither. Afterwards
// the reader is on the next AttributeDictionary sibling, or back at the parent after the last.
CAttributeNamed* ReadAttributeDictionary(IXMLInput& input);
// The typed-value form of the current element into `value` (emptied first). False when "type"
// is missing, and for an array that lacks elements its "count" promises or holds one that fails;
// such an array still receives the elements read. Text that is missing or not a number reads as
// 0 (false, the empty text); a missing geometry child as (0, 0, 0), (0, 0, 1) or the identity.
bool ReadTypedValueXml(IXMLInput& input, utils::CTypedValue& value);

}  // namespace kestor
