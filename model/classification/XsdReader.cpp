/*
 * Walks an XML Schema document with one cursor and fills a CSchema with types, attributes and
 * enumerations. ReadXsdSchema opens the document, attaches a filter file, checks the root element
 * and hands the cursor to a Reader. The Reader gathers the imports in one pass over the root's
 * children, then dispatches each child by its local name in another. The Read methods share the
 * cursor, so each must return with it on the element where it was called. An include comes back
 * through ReadXsdSchema with the same schema and an input of its own. New objects are offered to
 * an Add call and go to EraseUnheld when refused.
 */
#include "XsdReader.h"

#include "FileSystem.h"
#include "Path.h"
#include "Schema.h"
#include "SchemaFilter.h"
#include "SchemaTypes.h"
#include "XMLInput.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>

using kestor::utils::CTypedValue;
using kestor::utils::kestor_ustring;

namespace xsd_reader_detail {

// Included documents nest at most this deep; deeper includes are not read, so that a chain of
// includes cannot exhaust the stack.
constexpr int kMaxIncludeDepth = 64;
// Equals the number of ReadXsdSchema calls in progress, so it is 1 while the outermost document is
// read.
int g_includeDepth = 0;

// Raises the include depth for its lifetime, so that an early return or an exception lowers it
// again. It cannot be copied, because a copy would lower the count without having raised it.
class DepthScope {
 public:
  DepthScope() noexcept { ++g_includeDepth; }
  ~DepthScope() { --g_includeDepth; }
  DepthScope(const DepthScope&) = delete;
  DepthScope& operator=(const DepthScope&) = delete;
};

// Lets a unique_ptr give the input back through ReleaseXMLInput instead of deleting it.
struct InputCloser {
  void operator()(kestor::IXMLInput* input) const { kestor::ReleaseXMLInput(input); }
};

// Joins namespace, colon and local name, the form that GetElementName results are compared with
// here.
kestor_ustring XsdName(std::u16string_view local) {
  kestor_ustring name(kXsdNamespace);
  name += u':';
  name.append(local);
  return name;
}

bool HasPrefix(const kestor_ustring& text, std::u16string_view prefix) {
  // substr cuts its count to what the text holds, so a text shorter than the prefix compares
  // unequal instead of being read past its end.
  return std::u16string_view(text).substr(0, prefix.size()) == prefix;
}

// Folds the letters A to Z and compares other bytes exactly, independent of the locale. Letters
// outside ASCII therefore have to match byte for byte.
bool AsciiEqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The leading decimal integer of a text as "%d" reads it; 0 without one.
int32_t LeadingInteger(const kestor_ustring& text) {
  // strtoll skips leading white space and stops at the first character that is no digit: "12abc"
  // gives 12 and "abc" gives 0.
  const std::string utf8 = text.ToUtf8();
  return static_cast<int32_t>(std::strtoll(utf8.c_str(), nullptr, 10));
}

// Reads one document. It borrows the schema and the input, so both must outlive it.
class Reader {
 public:
  Reader(CSchema& schema, kestor::IXMLInput& input, ISchemaLoadProgress* progress)
      : m_schema(schema), m_in(input), m_progress(progress) {}

  // Expects the cursor on the root element. False means that the host cancelled.
  bool ReadSchemaElement();

 private:
  // --- the reader's position ---------------------------------------------------------------------
  bool Is(std::u16string_view local) {
    kestor_ustring name;
    return m_in.GetElementName(name, true) && name == XsdName(local);
  }
  bool Attribute(const char16_t* name, kestor_ustring& value) { return m_in.ReadAttribute(kestor_ustring(name), value); }
  // Steps into the first child and straight back out, so the cursor ends where it began and the
  // children can still be read afterwards.
  bool HasElementChildren() {
    if (!m_in.FirstChildElement()) return false;
    m_in.EndElement(kestor_ustring());
    return true;
  }
  // Calls `visit` on each element child, the reader on the child; back on the element after.
  template <class Visit>
  void ForEachChild(Visit&& visit) {
    // Without a child no level was entered, so EndElement must not be called.
    if (!m_in.FirstChildElement()) return;
    // The cursor already stands on the first child, hence the test at the end. A visit that
    // returned on another level would make NextSiblingElement go on from the wrong place.
    do {
      visit();
    } while (m_in.NextSiblingElement());
    m_in.EndElement(kestor_ustring());
  }
  void ReadChildrenInto(CSchemaType* owner) {
    ForEachChild([&] { ReadChild(owner); });
  }
  kestor_ustring Resolve(const kestor_ustring& name) { return m_schema.ResolveQualifiedName(&m_in, name); }
  void ReadOccurrences(CSchemaAttribute& attribute);
  bool IsAbstract() {
    kestor_ustring text;
    return Attribute(u"abstract", text) && text == u"true";
  }
  // Asks the filter about the type as it is now, so it has to run again after a rename, as it does
  // in ReadElement. Without a filter the type is marked as not filtered.
  void ApplyFilter(CSchemaType& type) const {
    type.SetFiltered(m_schema.HasFilter() && m_schema.GetFilter()->IsTypeFiltered(&type));
  }
  // The owner takes the attribute or it is erased here. Callers must finish setting it up first
  // and not touch it afterwards.
  static void AddTo(CSchemaType& owner, CSchemaAttribute* attribute) {
    if (!owner.AddAttribute(attribute)) EraseUnheld(attribute);
  }
  void AddToOwnerOrSchema(CSchemaType* owner, CSchemaAttribute* attribute) {
    if (owner != nullptr) {
      AddTo(*owner, attribute);
    } else if (!m_schema.AddAttribute(attribute)) {
      EraseUnheld(attribute);
    }
  }
  // Cuts the target namespace and one separator off a location that begins with it.
  kestor_ustring CutNamespace(kestor_ustring location) const;

  // --- the constructs ----------------------------------------------------------------------------
  void ReadImports();
  bool ReadChildren();
  void ReadChild(CSchemaType* owner);
  void ReadInclude();
  void ReadElement(CSchemaType* owner);
  void ReadAttribute(CSchemaType* owner);
  void ReadAttributeGroup(CSchemaType* owner);
  void ReadGroup(CSchemaType* owner);
  void ReadChoice(CSchemaType* owner);
  void ReadComplexType(CSchemaType* owner);
  void ReadContent(CSchemaType* owner);
  void ReadSimpleType(CSchemaType* owner, CSchemaAttribute* attribute);
  void ReadRestriction(CSchemaType* owner, CSchemaAttribute* attribute);
  void ReadUnion(CSchemaAttribute* attribute);

  CSchema& m_schema;
  kestor::IXMLInput& m_in;
  // Null when the host follows no progress; it is tested before use.
  ISchemaLoadProgress* m_progress;
  // Enumerations held under another declaration's name that an attribute refers to: their values
  // are not extended by a later restriction.
  std::unordered_set<const CSchemaEnum*> m_borrowedEnums;
};

// Both counts start at 1, the XML Schema default. maxOccurs is read as text because it may be a
// word: "unbounded" is stored as -1, "5" as 5, and an empty value keeps 1.
void Reader::ReadOccurrences(CSchemaAttribute& attribute) {
  int minOccurs = 1;
  m_in.ReadAttribute(kestor_ustring(u"minOccurs"), minOccurs);
  attribute.SetMinOccurs(minOccurs);
  kestor_ustring text;
  int32_t maxOccurs = 1;
  if (Attribute(u"maxOccurs", text) && !text.empty()) maxOccurs = text == u"unbounded" ? -1 : LeadingInteger(text);
  attribute.SetMaxOccurs(maxOccurs);
}

// With the target namespace "urn:t", "urn:t/types.xsd" becomes "types.xsd": five characters for
// the namespace and one for the separator. A location equal to the namespace becomes empty, and
// one that does not begin with it is returned unchanged.
kestor_ustring Reader::CutNamespace(kestor_ustring location) const {
  const kestor_ustring& space = m_schema.GetTargetNamespace();
  if (!space.empty() && HasPrefix(location, space)) {
    location = location.size() > space.size() ? location.Substring(space.size() + 1) : kestor_ustring();
  }
  return location;
}

bool Reader::ReadSchemaElement() {
  kestor_ustring text;
  Attribute(u"version", text);
  m_schema.SetVersion(text);
  // The namespace must be set before anything below reads a location, since CutNamespace relies on
  // it. A document that declares none, as an included one may, keeps the namespace the schema
  // already has.
  if (Attribute(u"targetNamespace", text)) m_schema.SetTargetNamespace(text);
  const kestor_ustring& space = m_schema.GetTargetNamespace();
  if (!space.empty()) {
    // The reader answers the URI itself when no prefix is declared for it.
    const kestor_ustring prefix = m_in.PrefixForNamespace(space);
    m_schema.SetNamespacePrefix(prefix == space ? kestor_ustring() : prefix);
  }
  if (m_progress != nullptr) {
    if (m_progress->IsCancelled()) return false;
    // A pass that just counts, because the step size has to be known before reading starts: 8
    // children give steps of 12.5. A root without children sets no step, which avoids dividing by
    // zero.
    int count = 0;
    ForEachChild([&] { ++count; });
    m_progress->SetPosition(0.0);
    if (count > 0) m_progress->SetStep(100.0 / count);
  }
  // ReadChild has no branch for import, so imports are gathered in a pass of their own. It notes
  // their locations and opens nothing.
  ReadImports();
  return ReadChildren();
}

void Reader::ReadImports() {
  ForEachChild([&] {
    if (!Is(u"import")) return;
    kestor_ustring location;
    if (!Attribute(u"schemaLocation", location)) return;
    location = CutNamespace(location);
    // A location that begins with "http" is kept as it is; another one is taken relative to the
    // schema's folder.
    if (!HasPrefix(location, u"http")) location = kestor::utils::AppendPath(m_schema.GetFolder(), location);
    m_schema.AddImport(location);
  });
}

bool Reader::ReadChildren() {
  // ForEachChild cannot be left early. After a cancel the remaining children are stepped over
  // unread, which still brings the cursor back to the schema element.
  bool cancelled = false;
  ForEachChild([&] {
    if (cancelled) return;
    ReadChild(nullptr);
    if (m_progress == nullptr) return;
    if (m_progress->IsCancelled()) {
      cancelled = true;
    } else {
      m_progress->Step();
    }
  });
  return !cancelled;
}

// Dispatches the element under the cursor. A null owner means the global level, where declarations
// go to the schema itself; otherwise they become part of the owner.
void Reader::ReadChild(CSchemaType* owner) {
  kestor_ustring name;
  if (!m_in.GetElementName(name, true)) return;
  const std::u16string_view text(name);
  const std::u16string_view space(kXsdNamespace);
  // The length test comes first, so that the character after the namespace exists when it is
  // compared with the colon. Elements of other namespaces end here.
  if (text.size() <= space.size() || text.substr(0, space.size()) != space || text[space.size()] != u':') return;
  const std::u16string_view local = text.substr(space.size() + 1);
  if (local == u"element") {
    ReadElement(owner);
  } else if (local == u"attribute") {
    ReadAttribute(owner);
  } else if (local == u"attributeGroup") {
    ReadAttributeGroup(owner);
  } else if (local == u"sequence") {
    // A sequence makes no object of its own: its children go straight to the owner.
    ReadChildrenInto(owner);
  } else if (local == u"complexContent" || local == u"simpleContent") {
    ReadContent(owner);
  } else if (local == u"simpleType") {
    ReadSimpleType(owner, nullptr);
  } else if (local == u"complexType") {
    ReadComplexType(owner);
  } else if (local == u"choice") {
    ReadChoice(owner);
  } else if (local == u"group") {
    ReadGroup(owner);
  } else if (local == u"include") {
    ReadInclude();
  }
}

void Reader::ReadInclude() {
  kestor_ustring location;
  if (!Attribute(u"schemaLocation", location)) return;
  location = kestor::utils::AppendPath(m_schema.GetFolder(), CutNamespace(location));
  // The location is offered to the schema before the depth is tested, so an include too deep to be
  // read is still passed on.
  if (!m_schema.AddInclude(location)) return;
  // The outermost document counts as 1, so at most 64 documents are open at once, that one
  // included.
  if (g_includeDepth >= kMaxIncludeDepth) return;
  // The result is dropped, so an include that cannot be read does not fail the including document.
  // Whether the host cancelled is asked again by ReadChildren after the child.
  ReadXsdSchema(m_schema, location, m_schema.GetProgress());
}

// A global element becomes a type. A local one without child elements becomes an attribute of its
// owner, and a local one with children becomes both: a type, and an attribute that names it. An
// element with "ref" instead of a name becomes an attribute whose type is the reference. With
// neither, nothing is added.
void Reader::ReadElement(CSchemaType* owner) {
  kestor_ustring name;
  kestor_ustring typeName;
  const bool typed = Attribute(u"type", typeName);
  if (Attribute(u"name", name)) {
    auto* type = new CSchemaType(m_schema.QualifyName(name));
    type->SetAbstract(IsAbstract());
    type->SetNested(owner != nullptr);
    ApplyFilter(*type);
    if (HasElementChildren()) {
      // The children are read while the type still has its plain name. With Core inside Layer
      // inside Wall, each with content, Core is therefore named Layer_Core and Layer afterwards
      // Wall_Layer.
      ReadChildrenInto(type);
    } else if (owner != nullptr) {
      // A local element without children needs no type, so the one made above is dropped and an
      // attribute takes its place.
      EraseUnheld(type);
      auto* attribute = new CSchemaAttribute(Resolve(name));
      ReadOccurrences(*attribute);
      if (typed) attribute->SetType(Resolve(typeName));
      AddTo(*owner, attribute);
      return;
    }
    if (typed) type->SetBaseTypeName(Resolve(typeName));
    if (owner == nullptr) {
      if (!m_schema.AddType(type)) EraseUnheld(type);
      return;
    }
    // A local element with content: a nested type named after its owner.
    type->SetName(m_schema.QualifyName(owner->GetLocalName() + u"_" + name));
    type->SetNested(true);
    // The name has changed since the first call, and the filter's answer may change with it.
    ApplyFilter(*type);
    if (!m_schema.AddType(type)) {
      EraseUnheld(type);
      return;
    }
    auto* attribute = new CSchemaAttribute(Resolve(name));
    // The attribute keeps the element's own name and finds the nested type by the composed one, so
    // this must follow the renaming.
    attribute->SetTypeName(type->GetName());
    ReadOccurrences(*attribute);
    AddTo(*owner, attribute);
    return;
  }
  kestor_ustring reference;
  if (!Attribute(u"ref", reference)) return;
  auto* attribute = new CSchemaAttribute();
  attribute->SetTypeName(Resolve(reference));
  ReadOccurrences(*attribute);
  AddToOwnerOrSchema(owner, attribute);
}

// Builds an attribute from a name or a reference, gives it a type and its counts, and places it
// last. The order matters, as the attribute may be erased when it is placed.
void Reader::ReadAttribute(CSchemaType* owner) {
  CSchemaAttribute* attribute = nullptr;
  kestor_ustring name;
  kestor_ustring text;
  if (Attribute(u"name", name)) {
    attribute = new CSchemaAttribute(m_schema.QualifyName(name));
    if (Attribute(u"type", text)) {
      attribute->SetType(Resolve(text));
    } else {
      bool found = false;
      ForEachChild([&] {
        // Takes the first simpleType child; other children and later simpleTypes are passed over.
        if (found || !Is(u"simpleType")) return;
        found = true;
        ReadSimpleType(owner, attribute);
      });
    }
  } else if (Attribute(u"ref", name)) {
    attribute = new CSchemaAttribute();
    attribute->SetTypeName(Resolve(name));
    // A fixed value replaces the reference: its local part becomes the default value and the type
    // name set just above is cleared.
    if (Attribute(u"fixed", text)) {
      attribute->SetDefaultValue(CTypedValue::FromString(GetLocalName(text)));
      attribute->SetTypeName(kestor_ustring());
    }
  } else {
    return;
  }
  // Has to follow both branches, so that it catches an attribute that neither gave a type.
  if (attribute->IsUntyped()) attribute->SetType(XsdName(u"string"));
  // Optional unless "use" says otherwise.
  if (!Attribute(u"use", text) || text == u"optional") {
    // A "use" of "required" matches neither branch and keeps the counts the attribute was created
    // with, while "prohibited" sets both to 0.
    attribute->SetMinOccurs(0);
  } else if (text == u"prohibited") {
    attribute->SetMinOccurs(0);
    attribute->SetMaxOccurs(0);
  }
  if (owner != nullptr) {
    // The owner comes first, then a schema type that has the attribute's own name, and last the
    // schema's global attributes.
    AddTo(*owner, attribute);
  } else if (CSchemaType* type = m_schema.GetSchemaType(attribute->GetName())) {
    AddTo(*type, attribute);
  } else if (!m_schema.AddAttribute(attribute)) {
    EraseUnheld(attribute);
  }
}

// A named group becomes a nested type that holds the attributes. A reference becomes an attribute
// that carries the group's name as its type; nothing is looked up here, so the group may be
// declared later in the document.
void Reader::ReadAttributeGroup(CSchemaType* owner) {
  kestor_ustring name;
  if (Attribute(u"name", name)) {
    auto* type = new CSchemaType(m_schema.QualifyName(name));
    type->SetNested(true);
    // Children go straight to ReadAttribute whatever their element name. A reference to another
    // attribute group has a "ref" too and becomes an attribute, while a child with neither name
    // nor ref adds nothing.
    ForEachChild([&] { ReadAttribute(type); });
    if (!m_schema.AddType(type)) EraseUnheld(type);
    return;
  }
  if (owner == nullptr || !Attribute(u"ref", name)) return;
  auto* attribute = new CSchemaAttribute();
  attribute->SetTypeName(Resolve(name));
  AddTo(*owner, attribute);
}

void Reader::ReadGroup(CSchemaType* owner) {
  kestor_ustring name;
  if (Attribute(u"name", name)) {
    const kestor_ustring qualified = m_schema.QualifyName(name);
    // A type that already has this name is extended by the group's children rather than replaced.
    CSchemaType* type = m_schema.GetSchemaType(qualified);
    if (type == nullptr) {
      type = new CSchemaType(qualified);
      if (!m_schema.AddType(type)) {
        EraseUnheld(type);
        return;
      }
    }
    type->SetNested(true);
    ReadChildrenInto(type);
    return;
  }
  if (owner == nullptr || !Attribute(u"ref", name)) return;
  const kestor_ustring reference = Resolve(name);
  // A group that refers to the type being read is ignored.
  if (reference == owner->GetName()) return;
  auto* attribute = new CSchemaAttribute();
  attribute->SetTypeName(reference);
  AddTo(*owner, attribute);
}

// Turns a choice into one attribute, named after the owner, whose values are the names of the
// alternatives. A choice in Wall between a reference to Brick and an element named Wood gives the
// values Brick and Wood, and Wood is also read as a global element. Children other than elements
// are passed over.
void Reader::ReadChoice(CSchemaType* owner) {
  if (owner == nullptr) return;
  auto* attribute = new CSchemaAttribute(owner->GetName());
  ReadOccurrences(*attribute);
  ForEachChild([&] {
    if (!Is(u"element")) return;
    kestor_ustring name;
    if (Attribute(u"ref", name)) {
      attribute->AddValue(Resolve(name));
    } else if (Attribute(u"name", name)) {
      // A named alternative becomes a schema type of its own.
      ReadElement(nullptr);
      attribute->AddValue(Resolve(name));
    }
  });
  AddTo(*owner, attribute);
}

// Inside an owner the complex type has no identity of its own, and its content goes into the
// owner. At the global level a named one finds or creates its type, and the children of an unnamed
// one are read as global declarations.
void Reader::ReadComplexType(CSchemaType* owner) {
  kestor_ustring name;
  Attribute(u"name", name);
  CSchemaType* type = owner;
  if (owner == nullptr) {
    if (name.empty()) {
      ReadChildrenInto(nullptr);
      return;
    }
    const kestor_ustring qualified = m_schema.QualifyName(name);
    type = m_schema.GetSchemaType(qualified);
    // An element Wall of type Wall, read earlier, left a type Wall with the base Wall. Clearing
    // that base keeps the type from being its own ancestor.
    if (type != nullptr) {
      // An element of the same name declared with this type: one type.
      if (type->GetBaseTypeName() == qualified) type->SetBaseTypeName(kestor_ustring());
    } else {
      type = new CSchemaType(qualified);
      ApplyFilter(*type);
      if (!m_schema.AddType(type)) {
        EraseUnheld(type);
        return;
      }
    }
  }
  type->SetAbstract(IsAbstract());
  ReadChildrenInto(type);
}

// An extension sets the owner's base type. A restriction yields an attribute, named after the
// owner, that carries the base, the limits and the enumeration.
void Reader::ReadContent(CSchemaType* owner) {
  if (owner == nullptr) return;
  ForEachChild([&] {
    kestor_ustring base;
    if (Is(u"extension")) {
      if (Attribute(u"base", base)) owner->SetBaseTypeName(Resolve(base));
    } else if (Is(u"restriction")) {
      auto* attribute = new CSchemaAttribute(owner->GetName());
      ReadRestriction(owner, attribute);
      AddTo(*owner, attribute);
    }
    // Goes over the same children once more for the attributes and sequences in them, which works
    // because ReadRestriction left the cursor here. Facets such as enumeration match no branch of
    // ReadChild.
    ReadChildrenInto(owner);
  });
}

// Fills an attribute that the caller holds and places. Numeric limits are kept in the occurrence
// counts, with exclusive limits turned into inclusive ones: minInclusive 1 with maxExclusive 10
// gives 1 and 9.
void Reader::ReadRestriction(CSchemaType* owner, CSchemaAttribute* attribute) {
  kestor_ustring base;
  if (Attribute(u"base", base) && !base.empty()) attribute->SetType(Resolve(base));
  ForEachChild([&] {
    if (Is(u"simpleType")) {
      ReadSimpleType(owner, attribute);
      return;
    }
    int value = 0;
    m_in.ReadAttribute(kestor_ustring(u"value"), value);
    // The steps by 1 are done in 64 bits, because they would overflow an int at either end of its
    // range.
    const int64_t wide = value;
    if (Is(u"maxExclusive")) {
      attribute->SetMaxOccurs(static_cast<int32_t>(wide - 1));
    } else if (Is(u"maxInclusive")) {
      attribute->SetMaxOccurs(value);
    } else if (Is(u"minExclusive")) {
      attribute->SetMinOccurs(static_cast<int32_t>(wide + 1));
    } else if (Is(u"minInclusive")) {
      attribute->SetMinOccurs(value);
    } else if (Is(u"enumeration")) {
      kestor_ustring text;
      if (!Attribute(u"value", text)) return;
      // The first value creates the enumeration and later ones extend it. Its name joins the local
      // names: owner Wall and attribute Color give WallColor.
      if (!attribute->HasEnum()) {
        const kestor_ustring local =
            owner != nullptr ? owner->GetLocalName() + attribute->GetLocalName() : attribute->GetLocalName();
        auto* enumeration = new CSchemaEnum(m_schema.QualifyName(local));
        if (m_schema.AddEnum(enumeration)) {
          attribute->SetEnum(enumeration);
        } else {
          // The name is held: the attribute refers to the held enumeration, which stays as it was.
          CSchemaEnum* held = m_schema.FindEnum(enumeration->GetName());
          // Erased after the lookup, which still needs its name.
          EraseUnheld(enumeration);
          attribute->SetEnum(held);
          m_borrowedEnums.insert(held);
        }
      }
      // Null when the lookup of a held enumeration found none; the value is then dropped.
      CSchemaEnum* enumeration = attribute->GetEnum();
      if (enumeration != nullptr && m_borrowedEnums.count(enumeration) == 0) enumeration->AddValue(text);
    }
  });
}

// With an attribute given, fills it and leaves placing it to the caller. With null, makes one
// named after the declaration or, if that has no name, after the owner; with neither there is
// nothing to call it and the element is skipped.
void Reader::ReadSimpleType(CSchemaType* owner, CSchemaAttribute* attribute) {
  CSchemaAttribute* created = nullptr;
  if (attribute == nullptr) {
    kestor_ustring name;
    if (Attribute(u"name", name)) {
      created = new CSchemaAttribute(m_schema.QualifyName(name));
    } else if (owner != nullptr) {
      created = new CSchemaAttribute(owner->GetName());
    } else {
      return;
    }
    attribute = created;
  }
  ForEachChild([&] {
    if (Is(u"restriction")) {
      ReadRestriction(owner, attribute);
    } else if (Is(u"list")) {
      kestor_ustring item;
      if (Attribute(u"itemType", item)) attribute->AddValue(Resolve(item));
    } else if (Is(u"union")) {
      ReadUnion(attribute);
    }
  });
  // Placed after the children are read, since a refused attribute is erased.
  if (created != nullptr) AddToOwnerOrSchema(owner, created);
}

// Collects the alternatives of a union as attributes of a helper type. For an attribute Size with
// two member types, int and Name, the type is called Size_union and holds the attributes int and
// Name.
void Reader::ReadUnion(CSchemaAttribute* attribute) {
  if (attribute == nullptr) return;
  auto* type = new CSchemaType(attribute->GetName() + u"_union");
  type->SetNested(true);
  kestor_ustring members;
  if (Attribute(u"memberTypes", members)) {
    for (const kestor_ustring& member : members.Split(u" \t")) {
      // Runs of blanks between the names yield empty pieces.
      if (member.empty()) continue;
      auto* part = new CSchemaAttribute(GetLocalName(member));
      part->SetType(Resolve(member));
      AddTo(*type, part);
    }
  }
  // Numbers the alternatives without a name: for Size they are called SizeValue1, SizeValue2 and
  // so on. Named ones do not use up a number.
  int unnamed = 1;
  ForEachChild([&] {
    kestor_ustring name;
    if (!Attribute(u"name", name)) {
      name = attribute->GetLocalName() + u"Value" + kestor_ustring::FromUtf8String(std::to_string(unnamed));
      ++unnamed;
    }
    auto* part = new CSchemaAttribute(Resolve(name));
    // Added before its content is read, so a refused alternative is skipped whole. From here on
    // the helper type holds it, and ReadSimpleType just fills it.
    if (!type->AddAttribute(part)) {
      EraseUnheld(part);
      return;
    }
    ReadSimpleType(type, part);
  });
  if (m_schema.AddType(type)) {
    // Set only once the schema holds the type, because otherwise the attribute would point to an
    // erased one.
    attribute->SetResolvedType(type);
  } else {
    EraseUnheld(type);
  }
}

}  // namespace xsd_reader_detail

// Walks from the folder down, one component at a time, and replaces each with its spelling on
// disk. If "Types/A.xsd" is wanted and the folder holds "types/a.xsd", the result ends in the
// latter. A component without a match ends the search with an empty result.
kestor_ustring FindInFolderIgnoringCase(const kestor_ustring& folder, const kestor_ustring& path) {
  namespace fs = std::filesystem;
  if (folder.empty()) return {};
  const fs::path base = fs::path(kestor::utils::NormalizePath(folder).ToUtf8()).lexically_normal();
  const fs::path wanted = fs::path(kestor::utils::NormalizePath(path).ToUtf8()).lexically_normal();
  const fs::path relative = wanted.lexically_relative(base);
  // The comparison is purely textual. A path outside the folder starts with "..", and one that
  // cannot be related to it comes out empty.
  if (relative.empty() || *relative.begin() == "..") return {};
  fs::path found = base;
  std::error_code error;
  for (const fs::path& part : relative) {
    // A path equal to the folder itself yields ".", and the folder is returned.
    if (part == ".") continue;
    const fs::path exact = found / part;
    // The exact spelling wins over one that differs in case. symlink_status looks at a link
    // itself, so a link whose target is gone still counts as present.
    if (fs::exists(fs::symlink_status(exact, error))) {
      found = exact;
      continue;
    }
    bool matched = false;
    // The error_code forms do not throw for file system errors: a folder that cannot be listed
    // ends the loop and counts as no match. Where several names differ just in case, the first one
    // listed is taken.
    for (fs::directory_iterator it(found, error), end; !error && it != end; it.increment(error)) {
      if (xsd_reader_detail::AsciiEqualNoCase(it->path().filename().native(), part.native())) {
        found = it->path();
        matched = true;
        break;
      }
    }
    if (!matched) return {};
  }
  return kestor_ustring::FromUtf8String(found.string());
}

kestor_ustring LocateSchemaDocument(const CSchema& schema, const kestor_ustring& path) {
  if (kestor::utils::FileExists(path)) return path;
  const kestor_ustring found = FindInFolderIgnoringCase(schema.GetUnpackedFolder(), path);
  // Returning the path unchanged leaves it to the caller's own test or open to find the document
  // missing.
  return found.empty() ? path : found;
}

bool ReadXsdSchema(CSchema& schema, const kestor_ustring& path, ISchemaLoadProgress* progress) {
  using namespace xsd_reader_detail;
  const DepthScope depth;
  const kestor_ustring document = LocateSchemaDocument(schema, path);
  // The filter file has the document's full name with ".filter" added, as in "walls.xsd.filter".
  // It has to be set before reading starts, since types are matched against it as they are
  // created.
  const kestor_ustring filterPath = LocateSchemaDocument(schema, path + u".filter");
  if (kestor::utils::FileExists(filterPath)) {
    schema.SetFilterPath(filterPath);
    schema.SetFilter(CreateSchemaFilterFromFile(filterPath));
  }
  const std::unique_ptr<kestor::IXMLInput, InputCloser> input(kestor::CreateXMLInput(document));
  if (!input) return false;
  // The root element, known by its namespace and exact name.
  if (!input->FirstChildElement()) return false;
  kestor_ustring name;
  if (!input->GetElementName(name, true) || name != XsdName(u"schema")) return false;
  // Declared after the input it borrows, so it is destroyed first.
  Reader reader(schema, *input, progress);
  const bool read = reader.ReadSchemaElement();
  input->EndElement(kestor_ustring());
  return read;
}
