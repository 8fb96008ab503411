// Schemas loaded into a model through the interface, their types found by name, and an
// instance's classification read as a tree of records with path texts.
#include "ApiTestSupport.h"
#include "ClassificationInfo.h"
#include "ClassificationValues.h"
#include "Component.h"
#include "ComponentDefinition.h"
#include "ComponentInstance.h"
#include "Models.h"
#include "PlandrixModel.h"
#include "Schema.h"
#include "SchemaManager.h"
#include "TypedValue.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace classification_api_test {

using kestor::utils::CTypedValue;
using kestor::utils::kestor_ustring;

// Wall holds an enumeration, a text and a Frame of a double and a Glass (an integer and a boolean).
constexpr const char* kBuildXsd =
    "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" xmlns:b=\"urn:b\" targetNamespace=\"urn:b\">"
    "<xs:simpleType name=\"Colour\"><xs:restriction base=\"xs:string\">"
    "<xs:enumeration value=\"red\"/><xs:enumeration value=\"blue\"/></xs:restriction></xs:simpleType>"
    "<xs:complexType name=\"Glass\"><xs:sequence><xs:element name=\"panes\" type=\"xs:int\"/>"
    "<xs:element name=\"coated\" type=\"xs:boolean\"/></xs:sequence></xs:complexType>"
    "<xs:complexType name=\"Frame\"><xs:sequence><xs:element name=\"depth\" type=\"xs:double\"/>"
    "<xs:element name=\"glass\" type=\"b:Glass\"/></xs:sequence></xs:complexType>"
    "<xs:complexType name=\"Wall\"><xs:sequence><xs:element name=\"colour\" type=\"b:Colour\"/>"
    "<xs:element name=\"label\" type=\"xs:string\"/><xs:element name=\"frame\" type=\"b:Frame\"/>"
    "</xs:sequence></xs:complexType>"
    "<xs:element name=\"Wall\" type=\"b:Wall\"/>"
    "</xs:schema>";

class ClassificationApiTest : public api_test::ApiTest {
 protected:
  // Undo recording is switched off before the model exists and comes back on only after the
  // destructor has dropped the model, so building and classifying run without it.
  ClassificationApiTest() {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp replaces the six X characters in place, which is
    // why it needs the string's writable buffer, and the finished name is then copied to `folder`.
    std::string pattern = std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/pd-cls-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) folder = pattern;
    DisableUndoRecording();
    model = std::make_unique<CPlandrixModel>();
    classifications = PDClassificationsRef{static_cast<CEntity*>(model->GetSchemaManager())};
    definition = model->CreateDefinitionNamed(u"Wall panel");
    instance = definition->CreateInstance();
    model->GetRoot()->AddEntity(instance);
  }
  // The model goes first, while recording is still off. Swapping the first two statements would
  // tear the model down with recording on; leaving out the second would carry the disabled state
  // into later tests of the process.
  ~ClassificationApiTest() override {
    model.reset();
    EnableUndoRecording();
    // The overload with an error code reports a failed removal through it instead of throwing,
    // which matters in a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  std::string File(const std::string& name, const std::string& content) const {
    const std::string path = folder + "/" + name;
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before its path is handed out. Binary mode keeps the bytes of the damaged samples as
    // given.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  PDSchemaRef Schema(const char* name) {
    // Must start as null, because PDClassificationsGetSchema refuses to overwrite a reference that
    // already holds something.
    PDSchemaRef schema{nullptr};
    // EXPECT rather than ASSERT, since a fatal assertion needs a function that returns void.
    EXPECT_EQ(PDClassificationsGetSchema(classifications, name, &schema), PD_ERROR_NONE) << name;
    return schema;
  }
  // Loads the schema file and classifies the definition by its type "Wall".
  void Classify(const std::string& file) {
    // A fatal assertion leaves only this helper; the calling test goes on, so its own checks have
    // to notice a missing classification.
    ASSERT_EQ(PDClassificationsLoadSchema(classifications, File(file, kBuildXsd).c_str()), PD_ERROR_NONE);
    // The schema is registered under the file name without its extension: "Build.xsd" has 9
    // characters, 9 - 4 = 5, which gives "Build". The name passed in must end in a four-character
    // extension, as a shorter one would wrap the unsigned subtraction.
    const std::string name = file.substr(0, file.size() - 4);
    PDSchemaRef schema = Schema(name.c_str());
    PDSchemaTypeRef type{nullptr};
    ASSERT_EQ(PDSchemaGetSchemaType(schema, "Wall", &type), PD_ERROR_NONE);
    // The pointers in the references are untyped, so they go back to CEntity first and from there
    // down to the concrete class.
    ApplySchemaTypeToElement(definition, static_cast<CSchema*>(static_cast<CEntity*>(schema.ptr)),
                             static_cast<CSchemaType*>(static_cast<CEntity*>(type.ptr)), false);
  }
  // Each call makes a new information, which the caller gives back with
  // PDClassificationInfoRelease.
  PDClassificationInfoRef Info() {
    PDClassificationInfoRef info{nullptr};
    EXPECT_EQ(PDComponentInstanceCreateClassificationInfo(InstanceRef(), &info), PD_ERROR_NONE);
    return info;
  }
  PDComponentInstanceRef InstanceRef() const { return PDComponentInstanceRef{static_cast<CEntity*>(instance)}; }

  static std::string PathOf(PDClassificationAttributeRef attribute) {
    kestor_ustring text;
    // The string reference only points at `text`; the getter writes into that local string, which
    // therefore has to outlive the call.
    PDStringRef path{&text};
    EXPECT_EQ(PDClassificationAttributeGetPath(attribute, &path), PD_ERROR_NONE);
    return text.ToUtf8();
  }
  // "path=value" of the record and of all below it, depth first.
  static void Flatten(PDClassificationAttributeRef attribute, std::vector<std::string>& lines) {
    CTypedValue value;
    PDTypedValueRef out{&value};
    EXPECT_EQ(PDClassificationAttributeGetValue(attribute, &out), PD_ERROR_NONE);
    // Type 0 means the record has no value and prints as "-". That keeps a record which only
    // groups others ("Build:Wall/frame=-") apart from an empty text ("Build:Wall/label=").
    lines.push_back(PathOf(attribute) + "=" + (value.GetType() == 0 ? std::string("-") : value.ToText().ToUtf8()));
    size_t count = 0;
    EXPECT_EQ(PDClassificationAttributeGetNumChildren(attribute, &count), PD_ERROR_NONE);
    for (size_t i = 0; i < count; ++i) {
      PDClassificationAttributeRef child{nullptr};
      EXPECT_EQ(PDClassificationAttributeGetChild(attribute, i, &child), PD_ERROR_NONE);
      // The record's own line is already in the list, so parents come before their children and
      // siblings keep their index order.
      Flatten(child, lines);
    }
    // Probes one past the end at every record visited. For a leaf the count is 0, so even index 0
    // must be refused.
    PDClassificationAttributeRef beyond{nullptr};
    EXPECT_EQ(PDClassificationAttributeGetChild(attribute, count, &beyond), PD_ERROR_OUT_OF_RANGE);
  }

  std::string folder;
  std::unique_ptr<CPlandrixModel> model;
  PDClassificationsRef classifications{nullptr};
  CComponentDefinition* definition = nullptr;
  CComponentInstance* instance = nullptr;
};

TEST_F(ClassificationApiTest, AnInstancesClassificationReadsAsATreeOfPaths) {
  PDClassificationInfoRef none{nullptr};
  // Has to run before Classify, while the definition has no schema type yet. The failure leaves
  // the reference null.
  EXPECT_EQ(PDComponentInstanceCreateClassificationInfo(InstanceRef(), &none), PD_ERROR_NO_DATA) << "unclassified";
  EXPECT_EQ(none.ptr, nullptr);

  Classify("Build.xsd");
  PDClassificationInfoRef info = Info();
  // Asserted, because everything below reads through this information.
  ASSERT_NE(info.ptr, nullptr);
  size_t count = 0;
  ASSERT_EQ(PDClassificationInfoGetNumSchemas(info, &count), PD_ERROR_NONE);
  ASSERT_EQ(count, 1u);
  kestor_ustring name, type;
  PDStringRef nameRef{&name}, typeRef{&type};
  ASSERT_EQ(PDClassificationInfoGetSchemaName(info, 0, &nameRef), PD_ERROR_NONE);
  ASSERT_EQ(PDClassificationInfoGetSchemaType(info, 0, &typeRef), PD_ERROR_NONE);
  EXPECT_EQ(name.ToUtf8(), "Build");
  EXPECT_EQ(type.ToUtf8(), "Wall");
  PDClassificationAttributeRef entry{nullptr};
  ASSERT_EQ(PDClassificationInfoGetSchemaAttribute(info, 0, &entry), PD_ERROR_NONE);
  std::vector<std::string> lines;
  Flatten(entry, lines);
  // Eight lines: the entry, its three elements, the two of the frame and the two of the glass.
  // Without any value set, colour reads as the first of its enumeration values, the text is empty,
  // the numbers are 0 and the boolean is false.
  const std::vector<std::string> want = {
      "Build:Wall=-",        "Build:Wall/colour=red",        "Build:Wall/label=",
      "Build:Wall/frame=-",  "Build:Wall/frame/depth=0",  "Build:Wall/frame/glass=-",
      "Build:Wall/frame/glass/panes=0", "Build:Wall/frame/glass/coated=false",
  };
  EXPECT_EQ(lines, want);

  // By path: a record, the entry itself, and paths that name nothing (null and 0).
  const struct {
    const char* path;
    const char* found;  // the record's path, or null
  } cases[] = {
      {"Build:Wall/frame/glass/panes", "Build:Wall/frame/glass/panes"},
      {"Build:Wall", "Build:Wall"},
      {"Build:Door", nullptr},
      {"Build:Wall/frame/tint", nullptr},
      {"Build", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    PDClassificationAttributeRef found{&count};  // overwritten, also with null
    // A path that names nothing is still a successful call; only the null result tells the caller.
    // This covers a wrong type, a wrong element, a schema name alone and the empty text.
    ASSERT_EQ(PDClassificationInfoGetSchemaAttributeByPath(info, c.path, &found), PD_ERROR_NONE) << c.path;
    if (c.found == nullptr) {
      EXPECT_EQ(found.ptr, nullptr) << c.path;
    } else {
      ASSERT_NE(found.ptr, nullptr) << c.path;
      EXPECT_EQ(PathOf(found), c.found);
    }
  }
  // Indices at or past the count.
  PDClassificationAttributeRef beyond{nullptr};
  // One schema is present, so index 1 is the first invalid one. SIZE_MAX is tried too, since a
  // conversion to a signed type would turn it into -1 and slip past a plain upper bound check.
  EXPECT_EQ(PDClassificationInfoGetSchemaAttribute(info, 1, &beyond), PD_ERROR_OUT_OF_RANGE);
  EXPECT_EQ(PDClassificationInfoGetSchemaName(info, 1, &nameRef), PD_ERROR_OUT_OF_RANGE);
  EXPECT_EQ(PDClassificationInfoGetSchemaType(info, SIZE_MAX, &typeRef), PD_ERROR_OUT_OF_RANGE);

  // The information is a copy: a new value in the model leaves it as it was.
  ASSERT_TRUE(SetClassificationValue(definition, {u"Build", u"Wall", u"label"}, CTypedValue::FromString(u"north")));
  PDClassificationAttributeRef label{nullptr};
  // Looked up in the information made before the value became "north", so the empty text of that
  // time must still be there.
  ASSERT_EQ(PDClassificationInfoGetSchemaAttributeByPath(info, "Build:Wall/label", &label), PD_ERROR_NONE);
  CTypedValue value;
  PDTypedValueRef valueRef{&value};
  ASSERT_EQ(PDClassificationAttributeGetValue(label, &valueRef), PD_ERROR_NONE);
  EXPECT_EQ(value.ToText().ToUtf8(), "");

  // A live reference is overwritten by a new information.
  PDClassificationInfoRef second = info;
  // `second` starts with the same pointer as `info`, yet the call succeeds, unlike
  // PDClassificationsGetSchema with a filled reference. Nothing is released by the overwriting:
  // `info` still holds the first information, and both are released below.
  ASSERT_EQ(PDComponentInstanceCreateClassificationInfo(InstanceRef(), &second), PD_ERROR_NONE);
  EXPECT_NE(second.ptr, info.ptr);
  EXPECT_EQ(PDClassificationInfoRelease(&second), PD_ERROR_NONE);
  EXPECT_EQ(PDClassificationInfoRelease(&info), PD_ERROR_NONE);
  EXPECT_EQ(info.ptr, nullptr);
  // The first release nulled the pointer, so a repeated one is reported as invalid input. A null
  // address of the reference itself has its own code.
  EXPECT_EQ(PDClassificationInfoRelease(&info), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(PDClassificationInfoRelease(nullptr), PD_ERROR_NULL_POINTER_INPUT);
}

TEST_F(ClassificationApiTest, ASchemaNameWithAColonIsEscapedInPathTextsAndReadsBack) {
  Classify("Lib:2.xsd");
  PDClassificationInfoRef info = Info();
  PDClassificationAttributeRef colour{nullptr};
  // The colon inside a name is written as "|2". The name "Lib:2" therefore becomes "Lib", "|2" and
  // its own "2", together "Lib|22", and the bare colon after it separates schema and type.
  ASSERT_EQ(PDClassificationInfoGetSchemaAttributeByPath(info, "Lib|22:Wall/colour", &colour), PD_ERROR_NONE);
  ASSERT_NE(colour.ptr, nullptr);
  const std::string path = PathOf(colour);
  // Compared as single bytes: the path that was looked up must come back in exactly the same 18
  // bytes, with the escape kept.
  EXPECT_EQ(std::vector<unsigned char>(path.begin(), path.end()),
            (std::vector<unsigned char>{'L', 'i', 'b', '|', '2', '2', ':', 'W', 'a', 'l', 'l', '/', 'c', 'o', 'l', 'o', 'u', 'r'}));
  PDClassificationAttributeRef unescaped{nullptr};
  // The lookup itself succeeds and gives null, as for any other path without a record.
  ASSERT_EQ(PDClassificationInfoGetSchemaAttributeByPath(info, "Lib:2:Wall/colour", &unescaped), PD_ERROR_NONE);
  EXPECT_EQ(unescaped.ptr, nullptr) << "a bare \":\" ends the first name";
  EXPECT_EQ(PDClassificationInfoRelease(&info), PD_ERROR_NONE);
}

TEST_F(ClassificationApiTest, SchemasLoadOnceAndDamagedFilesGiveGeneric) {
  const std::string build = File("Build.xsd", kBuildXsd);
  ASSERT_EQ(PDClassificationsLoadSchema(classifications, build.c_str()), PD_ERROR_NONE);
  // One entry per way to fail: a second load, a file that does not exist, XML cut off after 200
  // characters, empty files of both extensions, bytes that are no XML, and a package with only its
  // first bytes.
  const std::string damaged[] = {
      build,  // loaded already
      folder + "/missing.xsd",
      File("Broken.xsd", std::string(kBuildXsd).substr(0, 200)),
      File("Empty.xsd", ""),
      File("NotXml.xsd", "\x01\x02 not a schema"),
      File("Package.plc", "PK\x03\x04 truncated package"),
      File("Zero.plc", ""),
  };
  for (const std::string& path : damaged) {
    EXPECT_EQ(PDClassificationsLoadSchema(classifications, path.c_str()), PD_ERROR_GENERIC) << path;
  }
  // Only the first load counts. The repeated one added no duplicate, and the failed ones left no
  // partial schema behind.
  EXPECT_EQ(model->GetSchemaManager()->GetCount(), 1);

  // Schemas and types by name, and the checks in their order.
  PDSchemaRef schema{nullptr};
  EXPECT_EQ(PDClassificationsGetSchema(classifications, "Door", &schema), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(schema.ptr, nullptr);
  // With several bad arguments the first check decides: the object, then the name, then the
  // output. The next two calls repair one argument each and so reach the following check.
  EXPECT_EQ(PDClassificationsGetSchema(PDClassificationsRef{nullptr}, nullptr, nullptr), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(PDClassificationsGetSchema(classifications, nullptr, nullptr), PD_ERROR_NULL_POINTER_INPUT);
  EXPECT_EQ(PDClassificationsGetSchema(classifications, "Build", nullptr), PD_ERROR_NULL_POINTER_OUTPUT);
  schema = Schema("Build");
  PDSchemaRef held = schema;
  // `held` already points at a schema, and the getter refuses to replace it even though the name
  // is found.
  EXPECT_EQ(PDClassificationsGetSchema(classifications, "Build", &held), PD_ERROR_OVERWRITE_VALID);
  // Starts out non-null on purpose; the address is only compared, not followed. The type getter
  // replaces it on success, where the schema getter would refuse.
  PDSchemaTypeRef type{&held};
  EXPECT_EQ(PDSchemaGetSchemaType(schema, "Door", &type), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(PDSchemaGetSchemaType(schema, "Frame", &type), PD_ERROR_NONE) << "a live reference is overwritten";
  EXPECT_NE(type.ptr, &held);
  EXPECT_EQ(PDSchemaGetSchemaType(PDSchemaRef{nullptr}, nullptr, nullptr), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(PDSchemaGetSchemaType(schema, nullptr, nullptr), PD_ERROR_NULL_POINTER_INPUT);
  EXPECT_EQ(PDSchemaGetSchemaType(schema, "Wall", nullptr), PD_ERROR_NULL_POINTER_OUTPUT);
  EXPECT_EQ(PDClassificationsLoadSchema(PDClassificationsRef{nullptr}, nullptr), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(PDClassificationsLoadSchema(classifications, nullptr), PD_ERROR_NULL_POINTER_INPUT);

  // The information's checks.
  PDClassificationInfoRef info{nullptr};
  EXPECT_EQ(PDComponentInstanceCreateClassificationInfo(PDComponentInstanceRef{nullptr}, nullptr), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(PDComponentInstanceCreateClassificationInfo(InstanceRef(), nullptr), PD_ERROR_NULL_POINTER_OUTPUT);
  kestor_ustring text;
  // `string` refers to a real string, `invalid` is a reference without one. The latter gives
  // PD_ERROR_INVALID_OUTPUT, while a null address of a reference gives
  // PD_ERROR_NULL_POINTER_OUTPUT.
  PDStringRef string{&text}, invalid{nullptr};
  size_t count = 0;
  PDClassificationAttributeRef attribute{nullptr};
  EXPECT_EQ(PDClassificationInfoGetNumSchemas(info, &count), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(PDClassificationInfoGetSchemaName(info, 0, nullptr), PD_ERROR_INVALID_INPUT);
  // Not null, but no information either: it is the address of a counter. The calls below must fail
  // on their other arguments before they look inside it, so these lines also pin the order of the
  // checks.
  PDClassificationInfoRef some{&count};
  EXPECT_EQ(PDClassificationInfoGetSchemaName(some, 9, &invalid), PD_ERROR_INVALID_OUTPUT) << "the output before the index";
  EXPECT_EQ(PDClassificationInfoGetSchemaAttribute(some, 9, nullptr), PD_ERROR_NULL_POINTER_OUTPUT);
  // A null path gives PD_ERROR_INVALID_INPUT here, whereas a null name for a schema or a type
  // gives PD_ERROR_NULL_POINTER_INPUT.
  EXPECT_EQ(PDClassificationInfoGetSchemaAttributeByPath(some, nullptr, &attribute), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(PDClassificationInfoGetSchemaAttributeByPath(some, "a:b", nullptr), PD_ERROR_NULL_POINTER_OUTPUT);
  EXPECT_EQ(PDClassificationAttributeGetPath(attribute, &string), PD_ERROR_INVALID_INPUT);
  // The same order holds for records: the missing output is reported before the address of the
  // counter is read as a record.
  EXPECT_EQ(PDClassificationAttributeGetValue(PDClassificationAttributeRef{&count}, nullptr), PD_ERROR_NULL_POINTER_OUTPUT);
  EXPECT_EQ(PDClassificationAttributeGetNumChildren(attribute, &count), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(PDClassificationAttributeGetChild(PDClassificationAttributeRef{&count}, 0, nullptr),
            PD_ERROR_NULL_POINTER_OUTPUT);
}

}  // namespace classification_api_test
