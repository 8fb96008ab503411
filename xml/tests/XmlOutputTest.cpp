/*
 * Checks the exact text that IXMLOutput writers produce and what they report when released. Most
 * tests go through Printed, which creates a stream writer, runs a lambda on it, releases it and
 * only then reads the stream. Others build a tinyxml_output on the stack without a stream and
 * query it directly, or write into a temporary folder and read the file back. A start tag may gain
 * attributes and namespace declarations after children were written, so expected strings do not
 * always follow the order of the calls.
 */
#include "TinyXmlOutput.h"
#include "XmlNamespaces.h"
#include "XmlTestClasses.h"
#include "XmlTestSupport.h"
#include "ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <sstream>

namespace xml_output_test {

using kestor::IXMLOutput;
using kestor::utils::kestor_ustring;

// Compared byte for byte, including the space before "?>".
constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>";
const std::string kU = "http://example.test/u";

// Qualified names are passed as "uri:local". The URI contains colons itself, so the local name is
// what follows the last one.
std::string Name(const std::string& uri, const char* local) { return uri + ":" + local; }

// The compact text a stream writer prints after `write`, without the declaration.
template <class Write>
std::string Printed(const char* root, const std::string& uri, const char* prefix, Write write) {
  std::ostringstream stream;
  IXMLOutput* output = kestor::CreateXMLOutputToStream(&stream, root, uri.c_str(), prefix);
  write(*output);
  // Release finishes the document, reports whether writing succeeded and sets the caller's pointer
  // to null. The stream is read after it for that reason.
  EXPECT_TRUE(kestor::ReleaseXMLOutput(output));
  EXPECT_EQ(output, nullptr);
  std::string text = stream.str();
  // Searching backwards from position 0 can match only at the start, so this is a starts-with
  // test.
  EXPECT_EQ(text.rfind(kDeclaration, 0), 0u) << text;
  // sizeof counts the terminating NUL of the array, hence the - 1.
  return text.substr(sizeof(kDeclaration) - 1);
}

// Shorthand for the usual root: its default namespace is kU and it has no prefix, so expected
// texts begin with <Root xmlns="...">.
template <class Write>
std::string Printed(Write write) {
  return Printed("Root", kU, "", write);
}

TEST(XmlOutput, RootDeclaresItsNamespaceWithAndWithoutPrefix) {
  // With a prefix the root declares its URI twice, as the default namespace and under the prefix,
  // and elements of that URI use the prefixed form.
  EXPECT_EQ(Printed("Root", kU, "p", [](IXMLOutput& out) { out.WriteElement(Name(kU, "item").c_str(), "x"); }),
            "<p:Root xmlns=\"" + kU + "\" xmlns:p=\"" + kU + "\"><p:item>x</p:item></p:Root>");
  EXPECT_EQ(Printed("Root", kU, "", [](IXMLOutput& out) { out.WriteElement(Name(kU, "item").c_str(), "x"); }),
            "<Root xmlns=\"" + kU + "\"><item>x</item></Root>");
}

TEST(XmlOutput, UndeclaredNamespacesGetNumberedPrefixesOnTheCurrentElement) {
  const std::string a = "http://example.test/a";
  const std::string b = "http://example.test/b";
  const std::string text = Printed([&](IXMLOutput& out) {
    // Numbers run through the whole document and do not restart per element: a gets n0 and b gets
    // n1 on child, "three" reuses n0, "after" takes n2, ":bare" uses up n3 and "last" takes n4.
    out.BeginElement("child");
    out.WriteAttribute(Name(a, "one").c_str(), 1);
    out.WriteAttribute(Name(b, "two").c_str(), 2);
    out.WriteAttribute(Name(a, "three").c_str(), 3);
    out.WriteElement(Name(a, "inner").c_str(), "i");  // served by the declaration on child
    out.EndElement("child");
    // The new declaration goes on Root, the element open at the time of the call, and not on
    // "after" itself. Later siblings could then share it.
    out.WriteElement(Name(a, "after").c_str(), "x");  // child closed: a new declaration
    // The xml prefix is built into XML, so it needs neither a declaration nor a number. Root still
    // accepts attributes although it already has children.
    out.WriteAttribute(Name(kestor::xmlns::kXml, "lang").c_str(), "en");
    out.WriteAttribute("plain", "p");
    out.WriteElement(":bare", "y");  // an empty URI uses up a number and declares nothing
    out.WriteElement(Name(b, "last").c_str(), "z");
  });
  EXPECT_EQ(text, "<Root xmlns=\"" + kU + "\" xmlns:n2=\"" + a + "\" xml:lang=\"en\" plain=\"p\" xmlns:n4=\"" + b +
                      "\"><child xmlns:n0=\"" + a + "\" n0:one=\"1\" xmlns:n1=\"" + b +
                      "\" n1:two=\"2\" n0:three=\"3\"><n0:inner>i</n0:inner></child><n2:after>x</n2:after>"
                      "<bare>y</bare><n4:last>z</n4:last></Root>");
}

TEST(XmlOutput, AttributesElementsAndText) {
  const std::string text = Printed([](IXMLOutput& out) {
    out.WriteAttribute("a", 1);
    out.WriteAttribute("a", 2);  // keeps its place, takes the new value
    // Identifiers are written with "id" in front, so 12 becomes "id12".
    out.WriteIdAttribute("ref", 12u);
    // A null value drops the attribute entirely; the expected text has no trace of it.
    out.WriteAttribute("null", static_cast<const char*>(nullptr));
    // An empty value leaves an element begun this way without a text node, so it prints as <empty
    // />. WriteElement with the same value keeps an empty text and prints a start and an end tag.
    out.BeginElement("empty", kestor_ustring());
    out.EndElement("empty");
    out.WriteElement("emptyText", kestor_ustring());
    // A null value makes BeginElement fail without opening anything, so there must be no
    // EndElement for it.
    EXPECT_FALSE(out.BeginElement("never", static_cast<const char*>(nullptr)));
    // The value and the later texts run together without separators: 7, "a", nothing, and true as
    // 1 give "7a1".
    out.BeginElement("valued", 7);
    out.WriteText(u"a");
    out.WriteText(u"");
    out.WriteText(true);
    out.EndElement("valued");
    out.WriteByteList("bytes", {0, 10, 200});
    out.WriteByteList("noBytes", {});
    out.WriteElement("wide", u"w<&>");
  });
  EXPECT_EQ(text,
            "<Root xmlns=\"" + kU +
                "\" a=\"2\" ref=\"id12\"><empty /><emptyText></emptyText><valued>7a1</valued>"
                "<bytes>0,10,200</bytes><noBytes></noBytes><wide>w&lt;&amp;&gt;</wide></Root>");
}

TEST(XmlOutput, NumbersFormatLikeTheCLocale) {
  struct Case {
    // The lambda keeps the argument's type until the call, so each case reaches the WriteText
    // overload for that type.
    std::function<void(IXMLOutput&)> write;
    const char* text;
  };
  // Doubles are printed with up to 17 significant digits, enough to read the same value back,
  // which is why 0.1 shows its rounding error; floats use fewer and 0.1f stays "0.1". The char
  // types print as numbers, not characters. The smallest integers are written as a subtraction
  // because their magnitude does not fit the signed type of the literal.
  const Case cases[] = {
      {[](IXMLOutput& out) { out.WriteText(1e300); }, "1.0000000000000001e+300"},
      {[](IXMLOutput& out) { out.WriteText(0.1); }, "0.10000000000000001"},
      {[](IXMLOutput& out) { out.WriteText(0.1f); }, "0.1"},
      {[](IXMLOutput& out) { out.WriteText(3.5f); }, "3.5"},
      {[](IXMLOutput& out) { out.WriteText(-2.0); }, "-2"},
      {[](IXMLOutput& out) { out.WriteText(static_cast<char>(-1)); }, "-1"},
      {[](IXMLOutput& out) { out.WriteText(static_cast<unsigned char>(255)); }, "255"},
      {[](IXMLOutput& out) { out.WriteText(static_cast<short>(-32768)); }, "-32768"},
      {[](IXMLOutput& out) { out.WriteText(static_cast<unsigned short>(65535)); }, "65535"},
      {[](IXMLOutput& out) { out.WriteText(-2147483647 - 1); }, "-2147483648"},
      {[](IXMLOutput& out) { out.WriteText(4294967295u); }, "4294967295"},
      {[](IXMLOutput& out) { out.WriteText(-9223372036854775807LL - 1); }, "-9223372036854775808"},
      {[](IXMLOutput& out) { out.WriteText(18446744073709551615ULL); }, "18446744073709551615"},
      {[](IXMLOutput& out) { out.WriteText(false); }, "0"},
  };
  // The user's locale must not change the decimal point.
  ScopedNumericLocale germanNumbers("de_DE.UTF-8");
  for (const Case& c : cases) {
    EXPECT_EQ(Printed(c.write), "<Root xmlns=\"" + kU + "\">" + c.text + "</Root>");
  }
}

TEST(XmlOutput, CDataSectionsSplitAroundTheirEndMarker) {
  kestor::tinyxml_output out(static_cast<std::ostream*>(nullptr), "Root", "", "");
  // A CDATA section cannot contain "]]>", so the marker is divided between two sections: the first
  // ends with "]]" and the second starts with ">". Read back, they join to "a]]>b" again.
  out.WriteCData("a]]>b");
  out.WriteCDataElement("c", "x]]>y");
  kestor_ustring text;
  // The text is available without releasing the writer, which lives on the stack here and has no
  // stream to write to.
  out.GetDocumentText(text);
  EXPECT_EQ(text.ToUtf8(), std::string(kDeclaration) +
                      "<Root><![CDATA[a]]]]><![CDATA[>b]]><c><![CDATA[x]]]]><![CDATA[>y]]></c></Root>");
}

TEST(XmlOutput, ObjectsByNameAndByRegistry) {
  xmltest::Shape shape;
  shape.name = "tri";
  shape.sides = 3;
  xmltest::Proxy proxy;
  const std::string s = xmltest::kShapesUri;
  const std::string text = Printed([&](IXMLOutput& out) {
    // Without an object the named form fails while the registry form succeeds; neither writes
    // anything.
    EXPECT_FALSE(out.WriteObject(nullptr, "named"));
    EXPECT_TRUE(out.WriteObject(nullptr));
    EXPECT_TRUE(out.WriteObject(&shape, "named"));
    // This form takes the element name from the class record. The n0 declared on the first "named"
    // is out of scope by now, so Root gets n1.
    EXPECT_TRUE(out.WriteObject(&shape));
    shape.writeResult = false;
    EXPECT_TRUE(out.WriteObject(&shape, "named"));  // the named form ignores Write's result
    // The result of Write is passed on, yet the content it wrote stays in the document, as the
    // second n1:shape shows.
    EXPECT_FALSE(out.WriteObject(&shape));
    // Proxy declines to write its content under this user text, so the writer asks it for a
    // substitute. That writes the marker and returns false, which becomes the answer.
    out.SetUserText("skip");
    EXPECT_FALSE(out.WriteObject(&proxy));  // the substitute's answer
  });
  // The registry form declares the class's namespace on the parent, where it serves the rest.
  EXPECT_EQ(text, "<Root xmlns=\"" + kU + "\" xmlns:n1=\"" + s + "\"><named xmlns:n0=\"" + s +
                      "\" n0:name=\"tri\"><n0:sides>3</n0:sides></named>"
                      "<n1:shape n1:name=\"tri\"><n1:sides>3</n1:sides></n1:shape>"
                      "<named n1:name=\"tri\"><n1:sides>3</n1:sides></named>"
                      "<n1:shape n1:name=\"tri\"><n1:sides>3</n1:sides></n1:shape><marker>substitute</marker></Root>");
}

// Keeps what it was given and answers with fixed values. The image is only stored and never
// dereferenced, which lets the test pass an address with no object behind it.
class RecordingBinaryWriter : public kestor::IXMLOutputBinaryWriter {
 public:
  bool WriteBinary(const kestor_ustring& hint, CDib* image, int* id, kestor_ustring* path) override {
    lastHint = hint;
    lastImage = image;
    *id = 5;
    *path = "ref/image5.png";
    return true;
  }
  kestor_ustring lastHint;
  CDib* lastImage = nullptr;
};

TEST(XmlOutput, BinaryPartsGoThroughTheInstalledHook) {
  kestor::tinyxml_output out(static_cast<std::ostream*>(nullptr), "Root", "", "");
  auto* image = reinterpret_cast<CDib*>(0x1000);
  int id = -1;
  kestor_ustring path = "untouched";
  // Without a hook the call fails and leaves both results as they were, so callers keep their own
  // defaults.
  EXPECT_FALSE(out.WriteBinary("hint", image, &id, &path));
  EXPECT_EQ(id, -1);
  EXPECT_EQ(path, "untouched");

  RecordingBinaryWriter hook;
  EXPECT_TRUE(out.SetBinaryWriter(&hook));
  EXPECT_TRUE(out.WriteBinary("hint", image, &id, &path));
  EXPECT_EQ(hook.lastHint, "hint");
  EXPECT_EQ(hook.lastImage, image);
  EXPECT_EQ(id, 5);
  EXPECT_EQ(path, "ref/image5.png");
}

// Each slot gets a different address, so a getter that returned another slot's value would be
// noticed.
TEST(XmlOutput, UserFieldsAndContext) {
  kestor::tinyxml_output out(static_cast<std::ostream*>(nullptr), "Root", "", "");
  int a = 0;
  int b = 0;
  char flag = 1;
  EXPECT_EQ(out.GetUserData(), nullptr);
  EXPECT_EQ(out.GetContext(), nullptr);
  out.SetUserData(&a);
  out.SetUserData2(&b);
  out.SetContext(&flag);
  out.SetUserText("text");
  EXPECT_EQ(out.GetUserData(), &a);
  EXPECT_EQ(out.GetUserData2(), &b);
  EXPECT_EQ(out.GetContext(), &flag);
  EXPECT_EQ(out.GetUserText(), "text");
}

class XmlOutputFile : public TempFolderTest {};

TEST_F(XmlOutputFile, FilesAreIndentedStreamsCompactUnlessFormatted) {
  const std::string path = Folder() + "/doc.xml";
  IXMLOutput* output = kestor::CreateXMLOutput(path.c_str(), "Root", kU.c_str(), "");
  output->BeginElement("a");
  output->WriteElement("b", 1);
  output->EndElement("a");
  EXPECT_TRUE(kestor::ReleaseXMLOutput(output));
  // Files get four spaces per level and a line break after each element by default, but an element
  // holding only text stays on one line. The stream below has no such default and takes its indent
  // and line break from SetFormatting.
  EXPECT_EQ(ReadFile(path), std::string(kDeclaration) + "\n<Root xmlns=\"" + kU +
                                "\">\n    <a>\n        <b>1</b>\n    </a>\n</Root>\n");

  std::ostringstream stream;
  output = kestor::CreateXMLOutputToStream(&stream, "Root", "", "");
  output->SetFormatting("\t", "\n");
  output->WriteElement("b", 1);
  EXPECT_TRUE(kestor::ReleaseXMLOutput(output));
  EXPECT_EQ(stream.str(), std::string(kDeclaration) + "\n<Root>\n\t<b>1</b>\n</Root>\n");
}

TEST_F(XmlOutputFile, AnUnwritableTargetIsReportedAndLeavesNoFile) {
  const std::string path = Folder() + "/missing/doc.xml";
  // Creating the writer succeeds even though the folder does not exist; the target is first needed
  // at release, and that is where the failure shows.
  IXMLOutput* output = kestor::CreateXMLOutput(path.c_str(), "Root", "", "");
  // Sends the diagnostics to stderr, where the capture can see them, so it has to be in place
  // before the release.
  const kestor::testing::ScopedVariable debugOutput("PD_DEBUG_OUTPUT", "stderr");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(kestor::ReleaseXMLOutput(output));
  const std::string diagnostics = testing::internal::GetCapturedStderr();
  EXPECT_NE(diagnostics.find("Error: Unable to write file"), std::string::npos) << diagnostics;
  // The writer must not create missing folders on its way to the target.
  EXPECT_FALSE(Exists(Folder() + "/missing"));
}

TEST_F(XmlOutputFile, SavingReplacesTheOldFileWhole) {
  const std::string path = Folder() + "/doc.xml";
  // Longer than the new document, so writing over it without cutting it off would leave a visible
  // tail.
  WriteFile(path, "old content that is longer than the new document ...........................");
  ::chmod(path.c_str(), 0640);
  IXMLOutput* output = kestor::CreateXMLOutput(path.c_str(), "R", "", "");
  EXPECT_TRUE(kestor::ReleaseXMLOutput(output));
  EXPECT_EQ(ReadFile(path), std::string(kDeclaration) + "\n<R />\n");
  // 0640 is read and write for the owner and read for the group. The replacement has to carry over
  // the old file's permissions.
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                std::filesystem::perms::group_read);
  // One entry means that saving left no temporary file beside the document.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Folder()), std::filesystem::directory_iterator()), 1);
}

TEST(XmlOutput, AFailingStreamIsReported) {
  std::ostringstream failing;
  // The stream is already broken before the writer is created, yet only the release reports it.
  failing.setstate(std::ios::badbit);
  IXMLOutput* output = kestor::CreateXMLOutputToStream(&failing, "Root", "", "");
  EXPECT_FALSE(kestor::ReleaseXMLOutput(output));
}

}  // namespace xml_output_test
