/*
 * Turns an entity's named attribute dictionaries into an XML element tree and back. On the way
 * out, WriteAttributeDictionaries walks the container and hands each dictionary it keeps to
 * WriteAttributeDictionary, which passes the values to WriteTypedValueXml. On the way in,
 * ReadAttributeDictionaries and ReadAttributeDictionary share ReadDictionaryHere, which reads
 * values through ReadTypedValueAt; that function and ReadArrayAt call each other for nested
 * arrays. What they share is the reader's or writer's position in the document, so a function has
 * to leave the elements it entered or tell its caller where it stopped.
 */
#include "AttributeDictionariesXml.h"

#include "Attribute.h"
#include "Color.h"
#include "Entity.h"
#include "Object.h"
#include "Point3d.h"
#include "Transformation3d.h"
#include "TypedTextForms.h"
#include "UnitVector3d.h"
#include "Vector3d.h"
#include "XmlNamespaces.h"
#include "XmlNesting.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace kestor {

namespace {

using utils::CTypedValue;
using utils::kestor_ustring;

// A qualified name is the namespace, a colon and the local name. The string is built on the first
// call and kept, so the returned reference stays valid.
const kestor_ustring& DictionariesName() {
  static const kestor_ustring name = kestor_ustring(xmlns::kTypes) + u":AttributeDictionaries";
  return name;
}

const kestor_ustring& DictionaryName() {
  static const kestor_ustring name = kestor_ustring(xmlns::kTypes) + u":AttributeDictionary";
  return name;
}

const kestor_ustring& AttributeName() {
  static const kestor_ustring name = kestor_ustring(xmlns::kTypes) + u":Attribute";
  return name;
}

// Array elements carry no namespace, unlike the three names above. Writer and reader both use this
// name and have to change together.
const kestor_ustring& ValueName() {
  static const kestor_ustring name(u"value");
  return name;
}

// Without regard to case, as the reader finds elements.
bool IsCurrentElement(IXMLInput& input, const kestor_ustring& name) {
  kestor_ustring current;
  return input.GetElementName(current, true) && current.CompareNoCase(name) == 0;
}

// Missing or unreadable text leaves the number at 0.
template <class Number>
Number ReadNumberText(IXMLInput& input) {
  Number number{};
  // The result of ReadText is not passed on, so a caller cannot tell an unreadable text from a
  // written 0.
  input.ReadText(number);
  return number;
}

// Declared ahead because arrays and their elements are read by mutual recursion; depth is the
// number of arrays around the value.
bool ReadTypedValueAt(IXMLInput& input, CTypedValue& value, std::size_t depth);

// Elements are read while the "value" children last and the count asks for more; the reader
// ends on the array's element whichever way the loop stops.
bool ReadArrayAt(IXMLInput& input, CTypedValue& value, std::size_t depth) {
  // A missing count stays 0 and gives an empty array that passes as complete; a negative count is
  // treated the same way.
  int count = 0;
  input.ReadAttribute("count", count);
  std::vector<CTypedValue> elements;
  bool ok = true;
  // Each level is one element level of the document: deeper than any document can be nested,
  // a level is refused instead of recursing further.
  if (count > 0 && depth >= kMaxXmlNesting) {
    // An array with count 0 is still accepted at the limit, since it needs no further recursion.
    ok = false;
  } else if (count > 0 && input.FindChildElement(ValueName())) {
    // With count 3 and two children, index 2 is still below 3 but no sibling is left, so the loop
    // ends with two elements. With count 2 and five children it ends at index 2 and the other
    // three are skipped.
    for (int index = 0;;) {
      CTypedValue element;
      if (ReadTypedValueAt(input, element, depth + 1)) {
        elements.push_back(std::move(element));
      } else {
        // The failed element is dropped, even if it is an array that was read in part, and the
        // elements after it are not looked at.
        ok = false;
      }
      if (!ok || ++index >= count || !input.FindNextSiblingElement(ValueName())) break;
    }
    // Has to run after a failed element too, otherwise the reader would stay below the array.
    input.EndElement(ValueName());
  }
  // Catches missing elements: two read for a count of 3 give false. A negative count is compared
  // as 0, because a direct cast to size_t would make it a huge number.
  ok = ok && elements.size() == static_cast<std::size_t>(count > 0 ? count : 0);
  value.SetArray(std::move(elements));
  return ok;
}

bool ReadTypedValueAt(IXMLInput& input, CTypedValue& value, std::size_t depth) {
  value.Clear();
  int kind = CTypedValue::kEmpty;
  // Without a kind the text cannot be interpreted, so the value stays empty.
  if (!input.ReadAttribute("type", kind)) return false;
  switch (kind) {
    case CTypedValue::kByte:
      // The kind changes here: a byte of 200 becomes an int of 200, and the next write gives it
      // the int kind.
      value.SetInt(ReadNumberText<unsigned char>(input));
      break;
    case CTypedValue::kShort:
      value.SetShort(ReadNumberText<short>(input));
      break;
    case CTypedValue::kInt:
      value.SetInt(ReadNumberText<int>(input));
      break;
    case CTypedValue::kFloat:
      value.SetFloat(ReadNumberText<float>(input));
      break;
    case CTypedValue::kBool:
      value.SetBool(ReadNumberText<bool>(input));
      break;
    case CTypedValue::kColor:
      // Written unsigned; the 32 bits are what count.
      value.SetColor(utils::CColor(static_cast<uint32_t>(ReadNumberText<int>(input))));
      break;
    case CTypedValue::kTime:
      value.SetTime(ReadNumberText<long long>(input));
      break;
    case CTypedValue::kString: {
      kestor_ustring text;
      input.ReadText(text);
      value.SetString(std::move(text));
      break;
    }
    case CTypedValue::kArray:
      // Once the type is known, an array is the one kind that can still fail; the other cases
      // break to the common true below.
      return ReadArrayAt(input, value, depth);
    case CTypedValue::kPoint: {
      // The geometry cases set a starting value first, because that is what gets stored when the
      // child element is not there.
      geometry::CPoint3d point(0.0, 0.0, 0.0);
      ReadPoint3dElement(input, "point", point);
      value.SetPoint3d(point);
      break;
    }
    case CTypedValue::kVector: {
      geometry::CVector3d vector(0.0, 0.0, 0.0);
      ReadVector3dElement(input, "vector", vector);
      value.SetVector3d(vector);
      break;
    }
    case CTypedValue::kUnitVector: {
      geometry::CUnitVector3d direction(0.0, 0.0, 1.0);
      ReadUnitVector3dElement(input, "unitVector", direction);
      value.SetUnitVector3d(direction);
      break;
    }
    case CTypedValue::kTransform: {
      geometry::CTransformation3d transformation;
      ReadTransformElement(input, "transform", transformation);
      value.SetTransform(transformation);
      break;
    }
    default:
      // Kind 6 and the further double kinds (12-16) read as doubles; anything else stays empty.
      if (CTypedValue::IsDoubleKind(kind)) value.SetDouble(ReadNumberText<double>(input));
      break;
  }
  // Also reached for a kind the switch does not know: the value is empty but counts as read, so a
  // dictionary keeps the key.
  return true;
}

// The dictionary the reader stands on. Afterwards the reader is on the next AttributeDictionary
// sibling (`onNext`) or back at the parent.
CAttributeNamed* ReadDictionaryHere(IXMLInput& input, bool& onNext) {
  // Name and count sit on the dictionary's own element, so they are read before the reader moves
  // to a child.
  kestor_ustring name;
  input.ReadAttribute("name", name);
  int count = 0;
  input.ReadAttribute("count", count);

  auto* dictionary = new CAttributeNamed(name);
  // Keys are read while the Attribute children last and the count asks for more; the reader
  // ends on the dictionary's element whichever way the loop stops.
  if (count > 0 && input.FindChildElement(AttributeName())) {
    for (int index = 0;;) {
      kestor_ustring key;
      input.ReadAttribute("key", key);
      CTypedValue value;
      // A value that fails costs just its own key: the loop goes on with the next Attribute, and
      // the failed one still uses up one of the count. Depth starts at 0 again for each key.
      if (ReadTypedValueAt(input, value, 0)) dictionary->SetValue(key, value);
      if (++index >= count || !input.FindNextSiblingElement(AttributeName())) break;
    }
    // Back to the dictionary's element, since the sibling search below has to start from there.
    input.EndElement(AttributeName());
  }
  onNext = input.FindNextSiblingElement(DictionaryName());
  // Without a next sibling the reader still stands on this dictionary and has to climb to the
  // parent here. With one, leaving it is up to the caller.
  if (!onNext) input.EndElement(DictionaryName());
  return dictionary;
}

}  // namespace

// The kind number picks the getter and the written form, so a kind added here needs its
// counterpart in ReadTypedValueAt. A kind with no case that is not a double gets its type
// attribute and nothing else.
void WriteTypedValueXml(IXMLOutput& output, const CTypedValue& value, bool cdata) {
  const int32_t kind = value.GetType();
  output.WriteAttribute("type", static_cast<int>(kind));
  switch (kind) {
    case CTypedValue::kByte: {
      uint8_t number = 0;
      value.GetByte(number);
      output.WriteText(static_cast<unsigned char>(number));
      break;
    }
    case CTypedValue::kShort: {
      int16_t number = 0;
      value.GetShort(number);
      output.WriteText(static_cast<short>(number));
      break;
    }
    case CTypedValue::kInt: {
      int32_t number = 0;
      value.GetInt(number);
      output.WriteText(static_cast<int>(number));
      break;
    }
    case CTypedValue::kFloat: {
      float number = 0.0f;
      value.GetFloat(number);
      output.WriteText(number);
      break;
    }
    case CTypedValue::kBool: {
      bool flag = false;
      value.GetBool(flag);
      output.WriteText(flag);
      break;
    }
    case CTypedValue::kColor: {
      utils::CColor color;
      value.GetColor(color);
      output.WriteText(static_cast<unsigned int>(color.GetPacked()));
      break;
    }
    case CTypedValue::kTime: {
      // The whole number: the same text as 32 bits give for every time that fits them, and
      // later times are not cut to their low half.
      int64_t time = 0;
      value.GetTime(time);
      output.WriteText(static_cast<long long>(time));
      break;
    }
    case CTypedValue::kString: {
      const kestor_ustring* text = value.GetStringPayload();
      // The reference keeps the temporary string alive until the end of the block, so a missing
      // payload is written as empty text.
      const kestor_ustring& written = text != nullptr ? *text : kestor_ustring();
      if (cdata) {
        output.WriteCData(written);
      } else {
        output.WriteText(written);
      }
      break;
    }
    case CTypedValue::kArray: {
      const std::vector<CTypedValue>* elements = value.GetArrayElements();
      const std::size_t count = elements != nullptr ? elements->size() : 0;
      // ReadArrayAt compares this number with the elements it finds and reports a difference as
      // failure.
      output.WriteAttribute("count", static_cast<int>(count));
      for (std::size_t i = 0; i < count; ++i) {
        // An element that could not be opened must not be closed either, so the whole step is
        // skipped.
        if (!output.BeginElement(ValueName())) continue;
        WriteTypedValueXml(output, (*elements)[i], cdata);
        output.EndElement(ValueName());
      }
      break;
    }
    case CTypedValue::kPoint: {
      geometry::CPoint3d point;
      value.GetPoint3d(point);
      WritePoint3dElement(output, "point", point);
      break;
    }
    case CTypedValue::kVector: {
      geometry::CVector3d vector;
      value.GetVector3d(vector);
      WriteVector3dElement(output, "vector", vector);
      break;
    }
    case CTypedValue::kUnitVector: {
      geometry::CUnitVector3d direction;
      value.GetUnitVector3d(direction);
      WriteUnitVector3dElement(output, "unitVector", direction);
      break;
    }
    case CTypedValue::kTransform: {
      geometry::CTransformation3d transformation;
      value.GetTransform(transformation);
      WriteTransformElement(output, "transform", transformation);
      break;
    }
    default:
      // The double kinds share one text form and differ in the type attribute alone.
      if (CTypedValue::IsDoubleKind(kind)) {
        double number = 0.0;
        value.GetDouble(number);
        output.WriteText(number);
      }
      break;
  }
}

void WriteAttributeDictionary(IXMLOutput& output, const CAttributeNamed& dictionary, bool cdata) {
  output.BeginElement(DictionaryName());
  output.WriteAttribute("name", dictionary.GetName());
  // Has to match the pairs the loop writes: the reader stops at this number and would leave out
  // later keys.
  output.WriteAttribute("count", static_cast<int>(dictionary.GetKeyCount()));
  for (const auto& [key, value] : dictionary.GetDictionary()) {
    output.BeginElement(AttributeName());
    output.WriteAttribute("key", key);
    WriteTypedValueXml(output, value, cdata);
    output.EndElement(AttributeName());
  }
  output.EndElement(DictionaryName());
}

void WriteAttributeDictionaries(IXMLOutput& output, const CAttributeContainer& container, bool cdata) {
  output.BeginElement(DictionariesName());
  // Counts what is written, not the container's size: of five attributes, one unsaved and one of
  // another class, three are written and the count is 3.
  int written = 0;
  const int32_t count = container.GetCount();
  for (int32_t i = 0; i < count; ++i) {
    const CAttribute* attribute = container.GetAt(i);
    if (attribute == nullptr || !attribute->GetSaveFlag()) continue;
    const auto* dictionary = mfc::DynamicDowncast<CAttributeNamed>(attribute);
    if (dictionary == nullptr) continue;
    WriteAttributeDictionary(output, *dictionary, cdata);
    ++written;
  }
  // The number is known only after the loop, so the attribute is added to the element after its
  // children, while it is still open.
  output.WriteAttribute("count", written);
  output.EndElement(DictionariesName());
}

bool ReadTypedValueXml(IXMLInput& input, CTypedValue& value) { return ReadTypedValueAt(input, value, 0); }

CAttributeNamed* ReadAttributeDictionary(IXMLInput& input) {
  // The current element is tried first because a previous call may have left the reader on the
  // next dictionary. After the last one the reader is at the parent, where another call would
  // search the children again, so the caller needs its own count to stop.
  if (!IsCurrentElement(input, DictionaryName()) && !input.FindChildElement(DictionaryName())) return nullptr;
  bool onNext = false;
  return ReadDictionaryHere(input, onNext);
}

bool ReadAttributeDictionaries(IXMLInput& input, CEntity& entity) {
  if (!input.FindChildElement(DictionariesName())) return true;
  int count = 0;
  // With no count the loop below does not run: nothing is added and the result is false.
  const bool counted = input.ReadAttribute("count", count);
  if (count > 0 && input.FindChildElement(DictionaryName())) {
    for (int index = 0;;) {
      bool onNext = false;
      CAttributeNamed* dictionary = ReadDictionaryHere(input, onNext);
      // A reference count still at 0 after this call is taken to mean that the entity did not keep
      // the dictionary, which is then erased here.
      entity.AddAttribute(dictionary);
      // A full attribute list takes nothing more.
      const bool refused = dictionary->GetRefCount() == 0;
      if (refused) dictionary->Erase();
      // After the last dictionary the reader is back on AttributeDictionaries, a larger count
      // notwithstanding; otherwise it stands on the next one, which it leaves when done.
      if (!onNext) break;
      // With count 2 and three dictionaries, the second pass brings index to 2 while the reader
      // already stands on the third. That one stays unread, and EndElement climbs back to
      // AttributeDictionaries.
      if (refused || ++index >= count) {
        input.EndElement(DictionaryName());
        break;
      }
    }
  }
  input.EndElement(DictionariesName());
  return counted;
}

}  // namespace kestor
