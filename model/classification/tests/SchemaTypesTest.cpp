/*
 * Checks the parts a schema is made of and how finishing a load connects them. The first tests use
 * attributes and types on their own: default values, names, listing and order. The later ones
 * build a schema with MakeSchema, add types that name their bases and attribute types as text, and
 * call FinishLoad, which resolves those names, sorts the types and applies the filter. The
 * expectations on resolved data hold after that call and not before it.
 */
#include "ClassificationTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <string>
#include <vector>

namespace schema_types_test {

using namespace classification_test;

using SchemaTypesTest = ClassificationTest;

TEST_F(SchemaTypesTest, DefaultValuesOfBuiltInTypes) {
  // Names match exactly: Decimal differs from decimal in case, element is in the namespace but
  // names no value type, and a name with another namespace, or none, is unknown. These give an
  // empty value.
  const struct {
    std::string name;
    int32_t type;
  } cases[] = {
      {Xsd("positiveInteger"), CTypedValue::kInt}, {Xsd("unsignedInt"), CTypedValue::kInt},
      {Xsd("hexBinary"), CTypedValue::kInt},       {Xsd("decimal"), CTypedValue::kDouble},
      {Xsd("float"), CTypedValue::kFloat},         {Xsd("unsignedByte"), CTypedValue::kByte},
      {Xsd("short"), CTypedValue::kShort},         {Xsd("boolean"), CTypedValue::kBool},
      {Xsd("anyURI"), CTypedValue::kString},       {Xsd("gYear"), CTypedValue::kTime},
      {Xsd("Decimal"), CTypedValue::kEmpty},       {Xsd("element"), CTypedValue::kEmpty},
      {"urn:other:string", CTypedValue::kEmpty},   {"string", CTypedValue::kEmpty},
      {"http://www.w3.org/2001/XMLSchema", CTypedValue::kEmpty},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int64_t before = std::time(nullptr);
    const CTypedValue value = DefaultValueForXsdType(U(c.name));
    EXPECT_EQ(value.GetType(), c.type);
    switch (c.type) {
      case CTypedValue::kInt: EXPECT_EQ(value.ToInt(), 0); break;
      case CTypedValue::kDouble: EXPECT_EQ(value.ToDouble(), 0.0); break;
      case CTypedValue::kString: EXPECT_TRUE(value.ToText().empty()); break;
      case CTypedValue::kBool: EXPECT_FALSE(value.ToBool()); break;
      case CTypedValue::kTime: {
        int64_t time = 0;
        ASSERT_TRUE(value.GetTime(time));
        // A time type defaults to the current time, so the value is held between clock readings
        // from before and after the call.
        EXPECT_GE(time, before);
        EXPECT_LE(time, std::time(nullptr));
        break;
      }
      default: break;
    }
  }
}

TEST_F(SchemaTypesTest, AttributeNamesAndTypes) {
  Owned<CSchemaAttribute> unnamed(new CSchemaAttribute);
  unnamed->SetTypeName(u"N:Height");
  EXPECT_EQ(Utf8(unnamed->GetName()), "N:Height");
  EXPECT_EQ(Utf8(unnamed->GetLocalName()), "Height");
  // The first type name serves as the name of an unnamed attribute; a later one changes the type
  // and leaves N:Height in place.
  unnamed->SetTypeName(u"N:Width");
  EXPECT_EQ(Utf8(unnamed->GetName()), "N:Height");
  EXPECT_EQ(Utf8(unnamed->GetSchemaTypeName()), "N:Width");

  Owned<CSchemaAttribute> builtIn(new CSchemaAttribute(u"N:Area"));
  // A built-in type is settled at once: it gives a default value and leaves no type name to
  // resolve. N:Material below stays a name, with an empty default.
  builtIn->SetType(U(Xsd("double")));
  EXPECT_EQ(builtIn->GetDefaultValue().GetType(), CTypedValue::kDouble);
  EXPECT_TRUE(builtIn->GetSchemaTypeName().empty());
  EXPECT_EQ(Utf8(builtIn->GetValueTypeName()), "double");

  Owned<CSchemaAttribute> named(new CSchemaAttribute(u"N:Finish"));
  named->SetType(u"N:Material");
  EXPECT_EQ(named->GetDefaultValue().GetType(), CTypedValue::kEmpty);
  EXPECT_EQ(Utf8(named->GetSchemaTypeName()), "N:Material");
  EXPECT_EQ(Utf8(named->GetValueTypeName()), "unknownType");
  EXPECT_FALSE(named->IsUntyped());
  EXPECT_TRUE(CSchemaAttribute(u"N:x").IsUntyped());
}

TEST_F(SchemaTypesTest, ListedTypesAndCaseFreeOrder) {
  CSchemaType plain(u"N:Wall");
  CSchemaType abstractType(u"N:Element");
  abstractType.SetAbstract(true);
  CSchemaType nested(u"N:Wall_Part");
  nested.SetNested(true);
  CSchemaType filtered(u"N:Hidden");
  filtered.SetFiltered(true);
  // The argument decides whether the filter counts: Hidden is out with true and in with false.
  // Abstract and nested types are left out even with false.
  EXPECT_TRUE(plain.IsListed(true));
  EXPECT_FALSE(abstractType.IsListed(false));
  EXPECT_FALSE(nested.IsListed(false));
  EXPECT_FALSE(filtered.IsListed(true));
  EXPECT_TRUE(filtered.IsListed(false));
  CSchemaType lower(u"A:wall");
  // Local names equal apart from case are less in neither direction, whatever their namespaces,
  // which a sort needs to treat them as equals.
  EXPECT_FALSE(plain.LessByLocalName(lower));
  EXPECT_FALSE(lower.LessByLocalName(plain));
  EXPECT_TRUE(abstractType.LessByLocalName(plain));
}

// A schema of target namespace "urn:t" with a package, so that finishing its load only sorts
// and resolves.
OwnedSchema MakeSchema() {
  OwnedSchema schema(new CSchema(new CSchemaZipFile));
  schema->SetTargetNamespace(u"urn:t");
  schema->SetNamespacePrefix(u"t");
  return schema;
}

TEST_F(SchemaTypesTest, ResolutionConnectsBasesGlobalsAndBuiltIns) {
  OwnedSchema schema = MakeSchema();
  CSchemaEnum* colours = new CSchemaEnum(u"urn:t:Colours");
  colours->AddValue(u"red");
  colours->AddValue(u"blue");
  ASSERT_TRUE(schema->AddEnum(colours));
  auto* colour = new CSchemaAttribute(u"urn:t:Colour");
  colour->SetEnum(colours);
  colour->AddValue(u"red");
  ASSERT_TRUE(schema->AddAttribute(colour));
  auto* length = new CSchemaAttribute(u"urn:t:Length");
  length->SetType(U(Xsd("double")));
  ASSERT_TRUE(schema->AddAttribute(length));

  CSchemaType* a = AddType(*schema, "urn:t:A");
  AddAttribute(*a, "urn:t:x");
  AddAttribute(*a, "urn:t:y");
  CSchemaType* b = AddType(*schema, "urn:t:B", "urn:t:A");  // extends A, declares y itself
  CSchemaAttribute* ownY = AddAttribute(*b, "urn:t:y");
  CSchemaType* text = AddType(*schema, "urn:t:Text", Xsd("string"));
  CSchemaType* fromGlobal = AddType(*schema, "urn:t:Measured", "urn:t:Length");
  CSchemaType* lost = AddType(*schema, "urn:t:Lost", "urn:elsewhere:Base");
  // P and Q extend each other. P is resolved first and needs Q, which in turn needs P; P is still
  // in progress and is taken with p alone. So Q becomes q, p, and P then adds q to its own p.
  CSchemaType* loopP = AddType(*schema, "urn:t:P", "urn:t:Q");
  AddAttribute(*loopP, "urn:t:p");
  CSchemaType* loopQ = AddType(*schema, "urn:t:Q", "urn:t:P");
  AddAttribute(*loopQ, "urn:t:q");
  CSchemaType* user = AddType(*schema, "urn:t:User");
  CSchemaAttribute* single = AddAttribute(*user, "urn:t:single", "urn:t:A");
  CSchemaAttribute* repeated = AddAttribute(*user, "urn:t:many", "urn:t:A");
  // A repeated attribute is treated differently from single: it gets no resolved type and keeps
  // the name urn:t:A as a value.
  repeated->SetMaxOccurs(-1);
  CSchemaAttribute* coloured = AddAttribute(*user, "urn:t:paint", "urn:t:Colour");
  coloured->AddValue(u"own value, replaced");
  CSchemaAttribute* sized = AddAttribute(*user, "urn:t:size", "urn:t:Length");
  CSchemaAttribute* unknown = AddAttribute(*user, "urn:t:odd", "urn:t:Nothing");

  ASSERT_EQ(schema->FinishLoad(nullptr), kSchemaLoaded);

  // Own attributes come first, then those of the base that are not redeclared: B has y already, so
  // it takes x alone from A.
  EXPECT_EQ(AttributeNames(*b), (std::vector<std::string>{"urn:t:y", "urn:t:x"}));
  EXPECT_EQ(b->GetAttributes()[0], ownY);
  // A base that is no schema type becomes a single attribute: string for Text, the global Length
  // for Measured.
  ASSERT_EQ(text->GetAttributes().size(), 1u);
  EXPECT_EQ(Utf8(text->GetAttributes()[0]->GetName()), "string");
  EXPECT_EQ(text->GetAttributes()[0]->GetDefaultValue().GetType(), CTypedValue::kString);
  EXPECT_EQ(AttributeNames(*fromGlobal), (std::vector<std::string>{"urn:t:Length"}));
  EXPECT_EQ(fromGlobal->GetAttributes()[0]->GetDefaultValue().GetType(), CTypedValue::kDouble);
  // A base found nowhere adds nothing and does not fail the load; the type still counts as
  // resolved.
  EXPECT_TRUE(lost->GetAttributes().empty());
  EXPECT_TRUE(lost->IsResolved());
  // A cycle of bases ends; the type reached again is taken as it stands (P, first in order).
  EXPECT_EQ(AttributeNames(*loopP), (std::vector<std::string>{"urn:t:p", "urn:t:q"}));
  EXPECT_EQ(AttributeNames(*loopQ), (std::vector<std::string>{"urn:t:q", "urn:t:p"}));

  EXPECT_EQ(single->GetResolvedType(), a);
  EXPECT_TRUE(single->GetSchemaTypeName().empty());
  EXPECT_FALSE(repeated->HasResolvedType());
  ASSERT_EQ(repeated->GetValues().size(), 1u);
  EXPECT_EQ(Utf8(repeated->GetValues()[0].ToText()), "urn:t:A");
  EXPECT_EQ(coloured->GetEnum(), colours);
  // The global attribute hands over its enum and its values, and the value added to paint itself
  // is dropped.
  ASSERT_EQ(coloured->GetValues().size(), 1u);
  EXPECT_EQ(Utf8(coloured->GetValues()[0].ToText()), "red");
  EXPECT_EQ(sized->GetDefaultValue().GetType(), CTypedValue::kDouble);
  EXPECT_EQ(Utf8(unknown->GetSchemaTypeName()), "urn:t:Nothing");
  EXPECT_EQ(Utf8(unknown->GetValueTypeName()), "unknownType");
  EXPECT_TRUE(unknown->IsResolved());
}

TEST_F(SchemaTypesTest, FinishingSortsTypesCaseFreeKeepingEqualNamesInOrder) {
  OwnedSchema schema = MakeSchema();
  // By local name without case, A was added before a, and b before urn:u:B; these pairs must keep
  // that order.
  for (const char* name : {"urn:t:b", "urn:t:C", "urn:t:A", "urn:u:B", "urn:t:a"}) AddType(*schema, name);
  ASSERT_EQ(schema->FinishLoad(nullptr), kSchemaLoaded);
  std::vector<std::string> order;
  for (const CSchemaType* type : schema->GetTypes()) order.push_back(Utf8(type->GetName()));
  EXPECT_EQ(order, (std::vector<std::string>{"urn:t:A", "urn:t:a", "urn:t:b", "urn:u:B", "urn:t:C"}));
  // Sorting keeps every type found by name; a name of another namespace is asked of imports only.
  for (const std::string& name : order) {
    EXPECT_EQ(schema->GetSchemaType(U(name)) != nullptr, name.rfind("urn:t:", 0) == 0) << name;
  }
}

TEST_F(SchemaTypesTest, FilterHidesAttributesAsResolutionRuns) {
  OwnedSchema schema = MakeSchema();
  auto* filter = new CSchemaFilter;
  // The filter takes local names. Listed has a member list, so its attribute other, missing from
  // it, is hidden; secret is hidden by its global entry, and plain stays visible because Open has
  // no list. The filter has to be in place before FinishLoad, which applies it.
  filter->AddMember(u"Listed", u"shown");
  filter->AddGlobal(u"secret");
  schema->SetFilter(filter);
  CSchemaType* listed = AddType(*schema, "urn:t:Listed");
  CSchemaAttribute* shown = AddAttribute(*listed, "urn:t:shown");
  CSchemaAttribute* secretHere = AddAttribute(*listed, "urn:t:other");
  CSchemaType* open = AddType(*schema, "urn:t:Open");
  CSchemaAttribute* secret = AddAttribute(*open, "urn:t:secret");
  CSchemaAttribute* plain = AddAttribute(*open, "urn:t:plain");
  ASSERT_EQ(schema->FinishLoad(nullptr), kSchemaLoaded);
  EXPECT_FALSE(shown->IsHidden());
  EXPECT_TRUE(secretHere->IsHidden());
  EXPECT_TRUE(secret->IsHidden());
  EXPECT_FALSE(plain->IsHidden());
  EXPECT_FALSE(filter->IsTypeFiltered(listed));
  EXPECT_TRUE(filter->IsTypeFiltered(open));
}

TEST_F(SchemaTypesTest, LongBaseChainsResolveWithoutExhaustingTheStack) {
  OwnedSchema schema = MakeSchema();
  constexpr int kChain = 20000;
  // T0 extends T1 and so on up to T19999, whose base T20000 does not exist. T0 sorts first, so its
  // resolution meets the whole chain unresolved; a nested call for each base would go about 20000
  // deep.
  for (int i = 0; i < kChain; ++i) AddType(*schema, "urn:t:T" + std::to_string(i), "urn:t:T" + std::to_string(i + 1));
  EXPECT_EQ(schema->FinishLoad(nullptr), kSchemaLoaded);
  EXPECT_NE(schema->GetSchemaType(u"T0"), nullptr);
}

TEST_F(SchemaTypesTest, TypesOwnTheirAttributesAndCopyThemUnresolved) {
  OwnedSchema schema = MakeSchema();
  CSchemaType* a = AddType(*schema, "urn:t:A");
  for (int i = 0; i < 20; ++i) AddAttribute(*a, "urn:t:x" + std::to_string(i));  // past the index threshold
  auto* duplicate = new CSchemaAttribute(u"urn:t:x7");
  EXPECT_FALSE(a->AddAttribute(duplicate));
  EraseNow(duplicate);
  EXPECT_NE(a->FindAttribute(u"urn:t:x19"), nullptr);
  ASSERT_EQ(schema->FinishLoad(nullptr), kSchemaLoaded);
  ASSERT_TRUE(a->GetAttributes()[0]->IsResolved());
  Owned<CSchemaType> copy(static_cast<CSchemaType*>(a->Clone()));
  EXPECT_EQ(AttributeNames(*copy), AttributeNames(*a));
  EXPECT_NE(copy->GetAttributes()[0], a->GetAttributes()[0]);
  EXPECT_FALSE(copy->GetAttributes()[0]->IsResolved());
  // The exchange of undo swaps the lists.
  CSchemaType other(u"urn:t:Other");
  // Despite its name this changes both sides: copy takes the name and the empty list of other,
  // which ends with the 20 attributes and can find them by name.
  copy->CopyFrom(other);
  EXPECT_EQ(Utf8(copy->GetName()), "urn:t:Other");
  EXPECT_TRUE(copy->GetAttributes().empty());
  EXPECT_EQ(other.GetAttributes().size(), 20u);
  EXPECT_NE(other.FindAttribute(u"urn:t:x3"), nullptr);
  // other is a local object, so the attributes it received in the swap are erased here before it
  // goes out of scope.
  other.EraseAttributes();
}

}  // namespace schema_types_test
