/*
 * Takes settings through a whole round trip: values set in memory are saved as XML, the bytes on
 * disk are compared, and a second object loads them back. The file tests also fix how damaged,
 * oversized or differently encoded input is read. Each of them works in its fixture's own
 * temporary folder, with paths built by P. The recent-files list is tested without files, through
 * a string joined by semicolons, the same form that the recent attribute holds in the settings
 * tests.
 */
#include "Setting.h"

#include "TempFolderTest.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace setting_test {

using namespace pdcvt;
namespace fs = std::filesystem;

class ConverterSettings : public converter_test::TempFolderTest {};

TEST_F(ConverterSettings, SavedAsExactBytesInMissingFoldersAndReadBack) {
  cSetting setting;
  setting.SetInt("version", 2);
  setting.SetString("recent", "/m/b \"q\".plm;/m/a&<>'.plm");
  setting.SetInt("pdversion", 6);
  const std::string path = P("vexil/pdcvt/pdcvt.xml");
  ASSERT_TRUE(setting.Save(path));
  // Attributes come out in name order, not in the order they were set. The declaration ends in a
  // bare line feed but the element in CR LF, so a change of either breaks this comparison.
  EXPECT_EQ(Read(path),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<Setting pdversion=\"6\" recent=\"/m/b &quot;q&quot;.plm;/m/a&amp;&lt;&gt;&apos;.plm\" version=\"2\"/>\r\n");

  cSetting again;
  ASSERT_TRUE(again.Load(path));
  // The defaults 12 and -1 differ from the stored 6 and 2, so a value that was not found would
  // show.
  EXPECT_EQ(again.GetInt("pdversion", 12), 6);
  EXPECT_EQ(again.GetInt("version", -1), 2);
  EXPECT_EQ(again.GetString("recent", ""), "/m/b \"q\".plm;/m/a&<>'.plm");
  const std::string first = Read(path);
  ASSERT_TRUE(again.Save(path));
  EXPECT_EQ(Read(path), first);
}

TEST_F(ConverterSettings, ChildElementsRoundTrip) {
  Write(P("s.xml"), "<Setting a=\"1\"><x b=\"2\"><y/></x><z/></Setting>");
  cSetting setting;
  ASSERT_TRUE(setting.Load(P("s.xml")));
  const cSettingNode& root = setting.Root();
  ASSERT_EQ(root.children.size(), 2u);
  EXPECT_EQ(root.children[0]->name, "x");
  EXPECT_EQ(root.children[0]->attributes.at("b"), "2");
  ASSERT_EQ(root.children[0]->children.size(), 1u);
  EXPECT_EQ(root.children[0]->children[0]->name, "y");
  // The back link must be the address of the very node that the parent's child list holds, not of
  // an equal copy.
  EXPECT_EQ(root.children[0]->children[0]->parent, root.children[0].get());
  EXPECT_EQ(root.children[1]->name, "z");
  ASSERT_TRUE(setting.Save(P("t.xml")));
  cSetting again;
  ASSERT_TRUE(again.Load(P("t.xml")));
  ASSERT_EQ(again.Root().children.size(), 2u);
  ASSERT_EQ(again.Root().children[0]->children.size(), 1u);
  EXPECT_EQ(again.Root().children[1]->name, "z");
}

TEST_F(ConverterSettings, BadFilesKeepTheTree) {
  cSetting setting;
  // 3 is neither the 1 in the malformed file nor the default 12, so the check tells a kept tree
  // from a half-loaded or a reset one.
  setting.SetInt("pdversion", 3);
  const struct {
    const char* name;
    const char* bytes;  // null: no file
  } cases[] = {{"missing", nullptr}, {"malformed", "<Setting pdversion=\"1\"><a></Setting>"},
               {"no element", "<?xml version=\"1.0\"?>\n<!-- c -->"}};
  for (const auto& one : cases) {
    SCOPED_TRACE(one.name);
    if (one.bytes != nullptr) Write(P(one.name), one.bytes);
    EXPECT_FALSE(setting.Load(P(one.name)));
    EXPECT_EQ(setting.GetInt("pdversion", 12), 3);
  }
  Write(P("file"), "x");  // a folder that cannot be made
  EXPECT_FALSE(setting.Save(P("file/in-a-file.xml")));
}

TEST_F(ConverterSettings, ReadingRules) {
  std::string attributes;
  // Counting from 1000 gives names of equal length, a1000 to a1129. The first 128 end at a1127, so
  // a1128, a1129 and the n attributes after them are dropped.
  for (int i = 0; i < 130; ++i) attributes += " a" + std::to_string(1000 + i) + "=\"" + std::to_string(i) + "\"";
  Write(P("many.xml"), "<Setting" + attributes + " n1=\" -42x\" n2=\"+7\" n3=\"abc\" n4=\"99999999999\"/>");
  cSetting setting;
  ASSERT_TRUE(setting.Load(P("many.xml")));
  EXPECT_EQ(setting.Root().attributes.size(), 128u);
  EXPECT_EQ(setting.GetString("a1127", "-"), "127");
  EXPECT_EQ(setting.GetString("a1128", "-"), "-");
  EXPECT_EQ(setting.GetInt("n1", 5), 5);  // beyond the 128th attribute

  Write(P("ints.xml"), "<Setting n1=\" -42x\" n2=\"+7\" n3=\"abc\" n4=\"99999999999\" n5=\"\" n1=\"-43\"/>");
  ASSERT_TRUE(setting.Load(P("ints.xml")));
  EXPECT_EQ(setting.GetInt("n1", 5), -43);  // a later attribute of the same name wins
  // Numbers are read from the front of the text: a plus sign is accepted, text without digits
  // gives 0, and a value too large stops at INT32_MAX. The default is returned only when the
  // attribute is absent.
  EXPECT_EQ(setting.GetInt("n2", 5), 7);
  EXPECT_EQ(setting.GetInt("n3", 5), 0);
  EXPECT_EQ(setting.GetInt("n4", 5), INT32_MAX);
  EXPECT_EQ(setting.GetInt("n5", 5), 0);
  EXPECT_EQ(setting.GetInt("absent", 5), 5);
}

TEST_F(ConverterSettings, DeclaredEncodingsAndNoDeclaration) {
  // gb2312 bytes are kept as they are; a file without a declaration is UTF-8.
  Write(P("gb.xml"), "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<Setting recent=\"/m/\xD6\xD0.plm\"/>\r\n");
  Write(P("plain.xml"), "<Setting recent=\"/m/\xE4\xB8\xAD.plm\"/>");
  cSetting setting;
  // D6 D0 is not valid UTF-8, so reading this file as UTF-8 could not give the same bytes back.
  ASSERT_TRUE(setting.Load(P("gb.xml")));
  EXPECT_EQ(setting.GetString("recent", ""), "/m/\xD6\xD0.plm");
  ASSERT_TRUE(setting.Load(P("plain.xml")));
  EXPECT_EQ(setting.GetString("recent", ""), "/m/\xE4\xB8\xAD.plm");
}

TEST(ConverterRecentFiles, ListRules) {
  cRecentFiles recent;
  recent.LoadFrom("/m/x.plm;/m/y.plm;/m/A.PLM;/m/z.plm");
  recent.Add("/M/a.plm");  // moves to the head in the new letter case, length kept
  // The match ignores letter case and finds the old entry at index 2; x and y move down by one and
  // z stays.
  ASSERT_EQ(recent.Count(), 4);
  EXPECT_STREQ(recent.Get(0), "/M/a.plm");
  EXPECT_EQ(recent.JoinForSave(), "/M/a.plm;/m/x.plm;/m/y.plm;/m/z.plm");
  EXPECT_EQ(recent.Get(4), nullptr);
  EXPECT_EQ(recent.Get(-1), nullptr);

  recent.LoadFrom("a;;b");
  ASSERT_EQ(recent.Count(), 3);
  EXPECT_STREQ(recent.Get(1), "");
  EXPECT_EQ(recent.JoinForSave(), "a;;b");
  recent.LoadFrom("");
  // An empty string gives an empty list, not a list with one empty entry.
  EXPECT_TRUE(recent.Empty());

  for (int i = 0; i < 21; ++i) recent.Add("/m/" + std::to_string(i));
  // Adding to a list stops at 20 entries: the newest is at index 0 and the oldest, "/m/0", has
  // dropped off the end.
  ASSERT_EQ(recent.Count(), 20);
  EXPECT_STREQ(recent.Get(0), "/m/20");
  EXPECT_STREQ(recent.Get(19), "/m/1");

  std::string stored;
  for (int i = 0; i < 25; ++i) stored += (i > 0 ? ";" : "") + std::to_string(i);
  recent.LoadFrom(stored);
  EXPECT_EQ(recent.Count(), 25);
  EXPECT_EQ(recent.JoinForSave(), stored);
  // Loading does not trim to 20, and adding to a longer list keeps its length: "24" falls off and
  // "23" becomes the last entry.
  recent.Add("new");
  ASSERT_EQ(recent.Count(), 25);
  EXPECT_STREQ(recent.Get(24), "23");

  // A path holding ";" stays for this run but is not stored, so it never returns as two.
  recent.LoadFrom("/m/b.plm");
  recent.Add("/m/a;b.plm");
  EXPECT_EQ(recent.Count(), 2);
  EXPECT_STREQ(recent.Get(0), "/m/a;b.plm");
  EXPECT_EQ(recent.JoinForSave(), "/m/b.plm");
}

}  // namespace setting_test
