/*
 * Checks how ReadXsdSchema turns an XML Schema document into a CSchema: its types, attributes,
 * enumerations, import and include locations, filter, and the progress it reports. Each test
 * writes its documents into the test folder, reads one through the fixture's Read, and then looks
 * results up by full name, the namespace and the local name joined by a colon. Read replaces the
 * fixture's schema, so the lookup helpers answer for the latest read only. Files that a document
 * includes, and filter files, must be written before Read is called. The last test needs no schema
 * and checks the path search FindInFolderIgnoringCase on its own.
 */
#include "ClassificationTestSupport.h"

#include "XsdReader.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace xsd_reader_test {

using namespace classification_test;

// The root is left open for Doc to close. The prefix n is bound to the target namespace, so a
// reference such as n:Door in a body comes out as urn:n:Door, and the version is the one the table
// test expects after each of its cases.
constexpr const char* kOpen =
    "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" xmlns:n=\"urn:n\" targetNamespace=\"urn:n\" "
    "version=\"2.1\">";

// The body must consist of whole top-level children, since only the root's end tag is added after
// it.
std::string Doc(const std::string& body) { return std::string(kOpen) + body + "</xs:schema>"; }

// Gives plain UTF-8, so that results compare with ordinary literals and print readably when a
// check fails.
std::string S(const kestor_ustring& text) { return text.ToUtf8(); }

// Counts what a read reports and cancels from a chosen question on.
class Progress final : public ISchemaLoadProgress {
 public:
  // The count goes up on every call, also when nothing is ever cancelled, because the increment
  // stands on the left of the test. With cancelFrom 3 the first and second calls answer false, the
  // third and later ones true.
  bool IsCancelled() override { return ++asked >= cancelFrom && cancelFrom > 0; }
  // Every value is kept rather than the last one, so a test can also prove how often the position
  // was set.
  void SetPosition(double value) override { positions.push_back(value); }
  void SetStep(double value) override { stepSizes.push_back(value); }
  void Step() override { ++steps; }
  void SetText(const kestor_ustring&) override {}
  int asked = 0;
  int cancelFrom = 0;  // 0: never
  std::vector<double> positions;
  std::vector<double> stepSizes;
  int steps = 0;
};

// Owns the one schema under test and gives lookups that report a missing name as a test failure
// instead of ending in a null pointer.
class XsdReaderTest : public ClassificationTest {
 protected:
  // Reads the document written at the relative path into a new schema.
  bool Read(const std::string& relative, const std::string& text, ISchemaLoadProgress* progress = nullptr) {
    const std::string path = MakeFile(relative, text);
    // A new schema for each read: nothing of an earlier document can satisfy a later check.
    // References taken from Type or Attr before this point belong to the replaced schema and must
    // be fetched again.
    schema.reset(new CSchema());
    // The schema is its own root here, as no other schema brought it in.
    schema->SetRootSchema(schema.get());
    schema->SetSourcePath(U(path));
    return ReadXsdSchema(*schema, U(path), progress);
  }
  // Returns a reference so that checks can be chained. A missing type adds a non-fatal failure and
  // yields an empty stand-by object, so the remaining checks of the test still run.
  CSchemaType& Type(const std::string& name) {
    CSchemaType* type = schema->GetSchemaType(U(name));
    if (type == nullptr) {
      ADD_FAILURE() << "no type " << name;
      // Static because a reference to it leaves the function.
      static CSchemaType none;
      return none;
    }
    return *type;
  }
  // Both names are full ones, for example urn:n:Wall and urn:n:h; the type is looked up first,
  // through Type and its failure report.
  const CSchemaAttribute& Attr(const std::string& type, const std::string& name) {
    const CSchemaAttribute* attribute = Type(type).FindAttribute(U(name));
    if (attribute == nullptr) {
      ADD_FAILURE() << "no attribute " << name << " in " << type;
      static CSchemaAttribute none;
      return none;
    }
    return *attribute;
  }
  // Keeps the schema's own order, which several tests compare: it shows which type was entered
  // first.
  std::vector<std::string> TypeNames() const {
    std::vector<std::string> names;
    for (const CSchemaType* type : schema->GetTypes()) names.push_back(S(type->GetName()));
    return names;
  }

  OwnedSchema schema;
};

TEST_F(XsdReaderTest, TheRootIsKnownByNamespaceAndExactNameWhateverThePrefix) {
  const struct {
    const char* text;
    bool read;
  } cases[] = {
      {"<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"><xs:element name=\"A\"/></xs:schema>", true},
      {"<xsd:schema xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"><xsd:element name=\"A\"/></xsd:schema>", true},
      {"<schema xmlns=\"http://www.w3.org/2001/XMLSchema\"><element name=\"A\"/></schema>", true},
      {"<xs:schema xmlns:xs=\"urn:other\"><xs:element name=\"A\"/></xs:schema>", false},
      {"<xs:Schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"><xs:element name=\"A\"/></xs:Schema>", false},
      {"<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">", false},
  };
  // Every case overwrites the same file. The last one fails for another reason than the namespace
  // or name: its root is never closed, so the text is not well-formed.
  for (const auto& c : cases) {
    EXPECT_EQ(Read("doc.xsd", c.text), c.read) << c.text;
    // Elements of another namespace are never read, so the one type exists only with the root.
    EXPECT_EQ(schema->GetTypes().size(), c.read ? 1u : 0u) << c.text;
  }
  // Called directly because Read would create the file whose absence is being tested.
  schema.reset(new CSchema());
  EXPECT_FALSE(ReadXsdSchema(*schema, U(Folder() + "/missing.xsd"), nullptr));
}

// Each document of the table is read on its own and checked.
TEST_F(XsdReaderTest, ConstructsMapOntoTypesAttributesAndEnumerations) {
  const struct {
    const char* what;
    std::string body;
    // Runs after the body has been read, and reaches the fixture through the captured references,
    // so it sees that case's schema.
    std::function<void()> check;
  } cases[] = {
      {"an element and a complex type of one name fill one type",
       "<xs:element name=\"Wall\" type=\"n:WallType\"/>"
       "<xs:complexType name=\"Wall\"><xs:attribute name=\"h\" type=\"xs:double\"/></xs:complexType>"
       "<xs:element name=\"Door\" type=\"n:Door\" abstract=\"true\"/><xs:complexType name=\"Door\"/>"
       "<xs:element name=\"Wall\"/>",
       [&] {
         // Wall is declared three times and Door twice, yet each gives one type, placed where its
         // first declaration stood.
         EXPECT_EQ(TypeNames(), (std::vector<std::string>{"urn:n:Wall", "urn:n:Door"}));
         // The last Wall element states no type, and that does not clear the base taken from the
         // first.
         EXPECT_EQ(S(Type("urn:n:Wall").GetBaseTypeName()), "urn:n:WallType");
         EXPECT_EQ(AttributeNames(Type("urn:n:Wall")), (std::vector<std::string>{"urn:n:h"}));
         EXPECT_EQ(Attr("urn:n:Wall", "urn:n:h").GetDefaultValue().GetType(), CTypedValue::kDouble);
         // Cleared only when it named the type itself; the complex type's own rule decides abstract.
         EXPECT_EQ(S(Type("urn:n:Door").GetBaseTypeName()), "");
         EXPECT_FALSE(Type("urn:n:Door").IsAbstract());
         EXPECT_FALSE(Type("urn:n:Wall").IsNested());
       }},
      {"a local element with content becomes a nested type named after its owner",
       "<xs:element name=\"Building\"><xs:complexType><xs:sequence>"
       "<xs:element name=\"Storey\"><xs:complexType><xs:attribute name=\"level\" type=\"xs:int\" "
       "use=\"required\"/></xs:complexType></xs:element>"
       "<xs:element name=\"Name\" type=\"xs:string\" minOccurs=\"0\" maxOccurs=\"unbounded\"/>"
       "<xs:element ref=\"n:Site\"/>"
       "</xs:sequence></xs:complexType></xs:element>",
       [&] {
         // The nested type is entered before its owner, although Building opens first in the
         // document.
         EXPECT_EQ(TypeNames(), (std::vector<std::string>{"urn:n:Building_Storey", "urn:n:Building"}));
         const CSchemaType& storey = Type("urn:n:Building_Storey");
         EXPECT_EQ(S(storey.GetLocalName()), "Storey");
         EXPECT_TRUE(storey.IsNested());
         EXPECT_EQ(Attr("urn:n:Building_Storey", "urn:n:level").GetMinOccurs(), 1);
         EXPECT_EQ(AttributeNames(Type("urn:n:Building")),
                   (std::vector<std::string>{"urn:n:Storey", "urn:n:Name", "urn:n:Site"}));
         // The owner's attribute keeps the element's plain name, while the type behind it carries
         // the owner's name, an underscore and the element's name.
         EXPECT_EQ(S(Attr("urn:n:Building", "urn:n:Storey").GetSchemaTypeName()), "urn:n:Building_Storey");
         const CSchemaAttribute& name = Attr("urn:n:Building", "urn:n:Name");
         EXPECT_EQ(name.GetDefaultValue().GetType(), CTypedValue::kString);
         EXPECT_EQ(name.GetMinOccurs(), 0);
         // An unbounded maximum is held as -1.
         EXPECT_EQ(name.GetMaxOccurs(), -1);
         // An element reference gives both the attribute's name and its type name, even though the
         // document declares no Site.
         EXPECT_EQ(S(Attr("urn:n:Building", "urn:n:Site").GetSchemaTypeName()), "urn:n:Site");
       }},
      {"occurrence texts",
       "<xs:complexType name=\"T\"><xs:sequence>"
       "<xs:element name=\"a\" maxOccurs=\"5\"/><xs:element name=\"b\" maxOccurs=\"\"/>"
       "<xs:element name=\"c\" maxOccurs=\"many\"/><xs:element name=\"d\" minOccurs=\"abc\"/>"
       "<xs:element name=\"e\" minOccurs=\"3\" maxOccurs=\"7x\"/>"
       "</xs:sequence></xs:complexType>",
       [&] {
         // An absent or empty maximum gives 1. A maximum without leading digits gives 0, but a
         // minimum of that kind gives 1. Digits at the start count and the rest is dropped, so 7x
         // gives 7.
         const std::pair<const char*, std::pair<int, int>> expected[] = {
             {"urn:n:a", {1, 5}}, {"urn:n:b", {1, 1}}, {"urn:n:c", {1, 0}}, {"urn:n:d", {1, 1}}, {"urn:n:e", {3, 7}}};
         for (const auto& [name, bounds] : expected) {
           EXPECT_EQ(Attr("urn:n:T", name).GetMinOccurs(), bounds.first) << name;
           EXPECT_EQ(Attr("urn:n:T", name).GetMaxOccurs(), bounds.second) << name;
         }
       }},
      {"attributes are optional strings unless stated",
       "<xs:complexType name=\"T\"><xs:attribute name=\"plain\"/>"
       "<xs:attribute name=\"req\" type=\"xs:int\" use=\"required\"/>"
       "<xs:attribute name=\"gone\" type=\"xs:int\" use=\"prohibited\"/>"
       "<xs:attribute ref=\"n:Shared\" fixed=\"n:Value\"/></xs:complexType>"
       "<xs:attribute name=\"T\" type=\"n:Other\"/><xs:attribute name=\"Free\"/>",
       [&] {
         const CSchemaAttribute& plain = Attr("urn:n:T", "urn:n:plain");
         EXPECT_EQ(plain.GetDefaultValue().GetType(), CTypedValue::kString);
         EXPECT_EQ(S(plain.GetDefaultValue().ToText()), "");
         EXPECT_EQ(plain.GetMinOccurs(), 0);
         EXPECT_EQ(plain.GetMaxOccurs(), 1);
         EXPECT_EQ(Attr("urn:n:T", "urn:n:req").GetMinOccurs(), 1);
         // A prohibited attribute is not left out of the type: it stays there with the bounds 0
         // and 0.
         EXPECT_EQ(Attr("urn:n:T", "urn:n:gone").GetMinOccurs(), 0);
         EXPECT_EQ(Attr("urn:n:T", "urn:n:gone").GetMaxOccurs(), 0);
         const CSchemaAttribute& shared = Attr("urn:n:T", "urn:n:Shared");
         // Unlike an element reference, an attribute reference leaves the type name empty.
         EXPECT_EQ(S(shared.GetSchemaTypeName()), "");
         // The fixed value n:Value becomes the default value without its prefix.
         EXPECT_EQ(S(shared.GetDefaultValue().ToText()), "Value");
         // A top-level attribute named like a type joins it; another is global.
         EXPECT_NE(Type("urn:n:T").FindAttribute(u"urn:n:T"), nullptr);
         // Stops here on a mismatch, since the next line reads the first entry.
         ASSERT_EQ(schema->GetAttributes().size(), 1u);
         EXPECT_EQ(S(schema->GetAttributes()[0]->GetName()), "urn:n:Free");
       }},
      {"restriction facets set bounds and enumerations",
       "<xs:simpleType name=\"Count\"><xs:restriction base=\"xs:int\"><xs:minInclusive value=\"2\"/>"
       "<xs:maxExclusive value=\"10\"/><xs:pattern value=\"[0-9]+\"/></xs:restriction></xs:simpleType>"
       "<xs:complexType name=\"Slab\">"
       "<xs:attribute name=\"kind\"><xs:simpleType><xs:restriction base=\"xs:string\">"
       "<xs:enumeration value=\"flat\"/><xs:enumeration value=\"sloped\"/></xs:restriction></xs:simpleType>"
       "</xs:attribute>"
       "<xs:attribute name=\"finish\"><xs:simpleType><xs:restriction base=\"xs:string\">"
       "<xs:enumeration value=\"raw\"/></xs:restriction></xs:simpleType></xs:attribute></xs:complexType>"
       "<xs:complexType name=\"Sla\"><xs:attribute name=\"bkind\"><xs:simpleType>"
       "<xs:restriction><xs:enumeration value=\"other\"/></xs:restriction></xs:simpleType></xs:attribute>"
       "</xs:complexType>",
       [&] {
         // A top-level simple type is held as an attribute of the schema, not as one of its types.
         const CSchemaAttribute* count = schema->FindAttribute(u"urn:n:Count");
         ASSERT_NE(count, nullptr);
         EXPECT_EQ(count->GetMinOccurs(), 2);
         // The exclusive maximum of 10 becomes the inclusive bound 9, whereas the inclusive
         // minimum of 2 is taken as it stands.
         EXPECT_EQ(count->GetMaxOccurs(), 9);
         EXPECT_EQ(count->GetDefaultValue().GetType(), CTypedValue::kInt);
         // Three attributes declare enumerations but only two are held, because two of the names
         // built for them are equal.
         ASSERT_EQ(schema->GetEnums().size(), 2u);
         const CSchemaEnum* kind = Attr("urn:n:Slab", "urn:n:kind").GetEnum();
         ASSERT_NE(kind, nullptr);
         // The name is the owner type's full name followed directly by the attribute's name. Slab
         // with kind and Sla with bkind therefore both give urn:n:Slabkind, which is the collision
         // checked below.
         EXPECT_EQ(S(kind->GetName()), "urn:n:Slabkind");
         // The first value listed is the enumeration's current value.
         EXPECT_EQ(S(kind->GetValue()), "flat");
         EXPECT_EQ(kind->GetValues().size(), 2u);
         EXPECT_EQ(S(Attr("urn:n:Slab", "urn:n:finish").GetEnum()->GetName()), "urn:n:Slabfinish");
         // A second declaration of a held enumeration name refers to it and leaves it as it was.
         EXPECT_EQ(Attr("urn:n:Sla", "urn:n:bkind").GetEnum(), kind);
         EXPECT_EQ(kind->GetValues().size(), 2u);
       }},
      {"unions, lists and choices",
       "<xs:simpleType name=\"Mixed\"><xs:union memberTypes=\"xs:string  xs:int\">"
       "<xs:simpleType><xs:restriction base=\"xs:double\"/></xs:simpleType>"
       "<xs:simpleType name=\"named\"><xs:restriction base=\"xs:boolean\"/></xs:simpleType>"
       "<xs:simpleType><xs:restriction base=\"xs:boolean\"/></xs:simpleType>"
       "</xs:union></xs:simpleType>"
       "<xs:simpleType name=\"Many\"><xs:list itemType=\"n:Item\"/></xs:simpleType>"
       "<xs:complexType name=\"Opening\"><xs:choice maxOccurs=\"2\"><xs:element ref=\"n:Door\"/>"
       "<xs:element name=\"Window\" type=\"n:WinType\"/><xs:annotation/></xs:choice></xs:complexType>",
       [&] {
         const CSchemaAttribute* mixed = schema->FindAttribute(u"urn:n:Mixed");
         ASSERT_NE(mixed, nullptr);
         ASSERT_NE(mixed->GetResolvedType(), nullptr);
         // The union's members live in a nested type named after the simple type with _union
         // added, and the attribute resolves to that type.
         EXPECT_EQ(mixed->GetResolvedType(), &Type("urn:n:Mixed_union"));
         EXPECT_TRUE(Type("urn:n:Mixed_union").IsNested());
         // The memberTypes names come first, the double space between them adding no empty member,
         // and built-in types carry no namespace. The inline types follow. Only unnamed ones
         // advance the number, so the one after "named" is MixedValue2, not MixedValue3.
         EXPECT_EQ(AttributeNames(Type("urn:n:Mixed_union")),
                   (std::vector<std::string>{"string", "int", "urn:n:MixedValue1", "urn:n:named",
                                             "urn:n:MixedValue2"}));
         EXPECT_EQ(Attr("urn:n:Mixed_union", "urn:n:MixedValue1").GetDefaultValue().GetType(),
                   CTypedValue::kDouble);
         const CSchemaAttribute* many = schema->FindAttribute(u"urn:n:Many");
         ASSERT_NE(many, nullptr);
         ASSERT_EQ(many->GetValues().size(), 1u);
         // A list keeps its item type as a single value holding the full type name.
         EXPECT_EQ(S(many->GetValues()[0].ToText()), "urn:n:Item");
         // A choice becomes an attribute named after the type that owns it. Its alternatives are
         // the values, and the annotation among them adds none.
         const CSchemaAttribute& choice = Attr("urn:n:Opening", "urn:n:Opening");
         EXPECT_EQ(choice.GetMaxOccurs(), 2);
         ASSERT_EQ(choice.GetValues().size(), 2u);
         EXPECT_EQ(S(choice.GetValues()[0].ToText()), "urn:n:Door");
         EXPECT_EQ(S(choice.GetValues()[1].ToText()), "urn:n:Window");
         // An element declared inside the choice also becomes a type of its own, and not a nested
         // one, with its stated type as base.
         EXPECT_EQ(S(Type("urn:n:Window").GetBaseTypeName()), "urn:n:WinType");
         EXPECT_FALSE(Type("urn:n:Window").IsNested());
       }},
      {"extensions, groups and constructs out of place",
       "<xs:complexType name=\"Beam\"><xs:complexContent><xs:extension base=\"n:Member\">"
       "<xs:attribute name=\"span\" type=\"xs:double\"/><xs:attributeGroup ref=\"n:Common\"/>"
       "<xs:group ref=\"n:Beam\"/><xs:group ref=\"n:Parts\"/>"
       "</xs:extension></xs:complexContent></xs:complexType>"
       "<xs:attributeGroup name=\"Common\"><xs:attribute name=\"tag\"/><xs:annotation/></xs:attributeGroup>"
       "<xs:group name=\"Parts\"><xs:sequence><xs:element name=\"part\" type=\"xs:string\"/></xs:sequence>"
       "</xs:group>"
       "<xs:choice><xs:element name=\"Lost\"/></xs:choice><xs:complexContent/><xs:attributeGroup ref=\"n:X\"/>"
       "<xs:element name=\"Other\" xmlns:o=\"urn:o\"><o:complexType name=\"x\"/></xs:element>",
       [&] {
         EXPECT_EQ(S(Type("urn:n:Beam").GetBaseTypeName()), "urn:n:Member");
         // The group reference to n:Beam inside Beam itself adds nothing, while the references to
         // Common and Parts each add one attribute under the referenced name.
         EXPECT_EQ(AttributeNames(Type("urn:n:Beam")),
                   (std::vector<std::string>{"urn:n:span", "urn:n:Common", "urn:n:Parts"}));
         EXPECT_TRUE(Type("urn:n:Common").IsNested());
         EXPECT_EQ(AttributeNames(Type("urn:n:Common")), (std::vector<std::string>{"urn:n:tag"}));
         EXPECT_EQ(AttributeNames(Type("urn:n:Parts")), (std::vector<std::string>{"urn:n:part"}));
         // A choice directly under the root has no owner, so its element makes no type. The read
         // still succeeds and goes on to the later children.
         EXPECT_EQ(schema->GetSchemaType(u"urn:n:Lost"), nullptr);
         EXPECT_NE(schema->GetSchemaType(u"urn:n:Other"), nullptr);
         EXPECT_EQ(schema->GetSchemaType(u"urn:n:x"), nullptr);
       }},
  };
  for (const auto& c : cases) {
    // The checks run inside lambdas shared by one loop, so the case's description is attached to
    // each failure.
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(Read("doc.xsd", Doc(c.body)));
    EXPECT_EQ(S(schema->GetVersion()), "2.1");
    EXPECT_EQ(S(schema->GetTargetNamespace()), "urn:n");
    EXPECT_EQ(S(schema->GetNamespacePrefix()), "n");
    // A failed ASSERT inside the lambda leaves only the lambda, so the following cases still run.
    // The ASSERT on the read above ends the whole test.
    c.check();
  }
}

TEST_F(XsdReaderTest, ImportLocationsLoseTheNamespaceAndJoinTheFolder) {
  ASSERT_TRUE(Read("a/doc.xsd", Doc("<xs:import namespace=\"urn:n\" schemaLocation=\"urn:n/common.xsd\"/>"
                                    "<xs:import schemaLocation=\"http://example.org/x.xsd\"/>"
                                    "<xs:import namespace=\"urn:q\"/>"
                                    "<xs:import schemaLocation=\"urn:n/common.xsd\"/>")));
  const std::string folder = Folder() + "/a/";
  // Four imports leave two locations: the third names none, and the fourth comes to the same path
  // as the first.
  EXPECT_EQ(schema->GetImportLocations().size(), 2u);
  EXPECT_EQ(S(schema->GetImportLocations()[0]), folder + "common.xsd");
  // A full web address is kept as written and is not joined to the folder.
  EXPECT_EQ(S(schema->GetImportLocations()[1]), "http://example.org/x.xsd");

  ASSERT_TRUE(Read("a/plain.xsd",
                   "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">"
                   "<xs:import schemaLocation=\"urn:n/common.xsd\"/></xs:schema>"));
  ASSERT_EQ(schema->GetImportLocations().size(), 1u);
  // Without a target namespace there is nothing to strip, so the whole text, urn:n included, is
  // joined to the folder.
  EXPECT_EQ(S(schema->GetImportLocations()[0]), folder + "urn:n/common.xsd");
  EXPECT_EQ(S(schema->GetNamespacePrefix()), "");
}

TEST_F(XsdReaderTest, IncludesReadIntoTheSameSchemaAndCyclesEnd) {
  // Includes a.xsd back to form the cycle, and has no target namespace, so FromB can only get
  // urn:n from the including document.
  MakeFile("b.xsd", "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" version=\"b\">"
                    "<xs:include schemaLocation=\"a.xsd\"/><xs:element name=\"FromB\"/></xs:schema>");
  // A filter file is found by the document's name with .filter added, and this one lists a type by
  // its local name.
  MakeFile("b.xsd.filter", "FromB\n");
  ASSERT_TRUE(Read("a.xsd", Doc("<xs:include schemaLocation=\"b.xsd\"/><xs:element name=\"FromA\"/>")));
  // The starting document is read once more when the cycle leads back to it, then no more.
  EXPECT_EQ(schema->GetIncludeLocations().size(), 2u);
  // The second read of a.xsd (inside b.xsd) declares FromA first; the first read's is refused.
  EXPECT_EQ(TypeNames(), (std::vector<std::string>{"urn:n:FromA", "urn:n:FromB"}));
  // The included document keeps the including namespace and brings its filter; each read sets
  // the version, the last being a.xsd's again.
  EXPECT_EQ(S(schema->GetVersion()), "2.1");
  ASSERT_TRUE(schema->HasFilter());
  EXPECT_EQ(S(schema->GetFilterPath()), Folder() + "/b.xsd.filter");
  // Filtered means left out by the filter: the listed FromB is not filtered, the unlisted FromA
  // is, although it comes from the other document.
  EXPECT_FALSE(Type("urn:n:FromB").IsFiltered());
  EXPECT_TRUE(Type("urn:n:FromA").IsFiltered());
}

TEST_F(XsdReaderTest, ProgressStepsOncePerTopLevelChildAndACancelStopsTheRead) {
  const std::string text = Doc("<xs:element name=\"A\"/><xs:element name=\"B\"/><xs:element name=\"C\"/>"
                               "<xs:element name=\"D\"/>");
  Progress progress;
  ASSERT_TRUE(Read("doc.xsd", text, &progress));
  EXPECT_EQ(progress.positions, (std::vector<double>{0.0}));
  // Four top-level children share a range of 100, so each step is 25.
  EXPECT_EQ(progress.stepSizes, (std::vector<double>{25.0}));
  EXPECT_EQ(progress.steps, 4);

  Progress cancelling;
  // The first question comes before A, the second after A, and the third after B, where the answer
  // turns to true.
  cancelling.cancelFrom = 3;  // asked before the children and after each
  EXPECT_FALSE(Read("doc.xsd", text, &cancelling));
  // The cancelled read returns false but leaves what it had already read in the schema.
  EXPECT_EQ(TypeNames(), (std::vector<std::string>{"urn:n:A", "urn:n:B"}));
  // The question is asked before the step is reported, so B was read without being counted.
  EXPECT_EQ(cancelling.steps, 1);
}

TEST_F(XsdReaderTest, AMalformedFilterLeavesTheSchemaWithoutOne) {
  // Must exist before the read, which looks for it beside the document. The bad filter does not
  // make the read itself fail.
  MakeFile("doc.xsd.filter", "}\n");
  ASSERT_TRUE(Read("doc.xsd", Doc("<xs:element name=\"A\"/>")));
  EXPECT_FALSE(schema->HasFilter());
  EXPECT_FALSE(Type("urn:n:A").IsFiltered());
}

TEST_F(XsdReaderTest, InsideAnUnpackedFolderAMissingPlaceIsFoundIgnoringCase) {
  // Folder names and extension differ in case from the paths asked for below, so an exact lookup
  // would miss on a case-sensitive file system.
  MakeFile("pkg/Schemas/Sub/Common.XSD", "x");
  // Lies outside pkg and would match the path with ".." below if the search were allowed to leave
  // the folder.
  MakeFile("elsewhere/common.xsd", "x");
  const kestor_ustring folder = U(Folder() + "/pkg");
  // The answer carries the spelling found on disk, not the one asked for.
  EXPECT_EQ(S(FindInFolderIgnoringCase(folder, U(Folder() + "/pkg/schemas/sub/common.xsd"))),
            Folder() + "/pkg/Schemas/Sub/Common.XSD");
  EXPECT_EQ(S(FindInFolderIgnoringCase(folder, U(Folder() + "/pkg/schemas/other.xsd"))), "");
  // A path that climbs out of the folder gives an empty result, even though a file matching it
  // apart from case exists there.
  EXPECT_EQ(S(FindInFolderIgnoringCase(folder, U(Folder() + "/pkg/../ELSEWHERE/common.xsd"))), "");
  // Without a folder nothing is searched, although the same path is found when the folder is
  // given.
  EXPECT_EQ(S(FindInFolderIgnoringCase(kestor_ustring(), U(Folder() + "/pkg/schemas/sub/common.xsd"))), "");
}

}  // namespace xsd_reader_test
