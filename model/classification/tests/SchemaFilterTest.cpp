/*
 * Checks how the text of a schema filter becomes a table of types with their members plus a set of
 * global names, and how the filter then answers questions about types and attributes. The first
 * test feeds text straight to the parser and compares both tables whole; the second goes through
 * files on disk and queries the resulting filter. Two helpers turn the filter's containers into
 * standard ones so that a mismatch prints readable names.
 */
#include "ClassificationTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace schema_filter_test {

using namespace classification_test;

using Table = std::map<std::string, std::set<std::string>>;

// The entry is created before the members are walked, so a type listed without a block still
// appears, with an empty set. The cases rely on this to tell "listed, no members" from "not
// listed".
Table Types(const CSchemaFilter& filter) {
  Table table;
  for (const auto& [name, members] : filter.GetTypes()) {
    auto& entry = table[name.ToUtf8()];
    for (const kestor_ustring& member : members) entry.insert(member.ToUtf8());
  }
  return table;
}

std::set<std::string> Global(const CSchemaFilter& filter) {
  std::set<std::string> names;
  for (const kestor_ustring& name : filter.GetGlobal()) names.insert(name.ToUtf8());
  return names;
}

TEST(SchemaFilterText, LinesBuildTheTablesWithTheGrammarsQuirks) {
  const struct {
    const char* what;
    const char* text;
    bool valid;
    Table types;
    std::set<std::string> global;
  } cases[] = {
      {"one type without a line feed", "Wall", true, {{"Wall", {}}}, {}},
      {"type blocks, comments, CR LF and a global block",
       "Wall // walls\r\n{\r\n  height \r\n width\r\n}\r\n\r\nurn:n:Door\n\n{\n colour // hidden\n}\n",
       true,
       {{"Wall", {"height", "width"}}, {"urn:n:Door", {}}},
       {"colour"}},
      {"text beside a brace opens the block of the line before",
       "Wall\nDoor {\n a\n}\n", true, {{"Wall", {"a"}}}, {}},
      {"a line holding both braces opens", "Wall\n{ }\n a\n}\n", true, {{"Wall", {"a"}}}, {}},
      {"an empty line in a type block leaves it open, so the next brace voids the text",
       "Wall\n{\n a\n\n b\n}\n{\n", false, {}, {}},
      {"an empty line in a type block sends later names to the empty name", "Wall\n{\n a\n\n b\n}\n", true,
       {{"Wall", {"a"}}, {"", {"b"}}}, {}},
      {"a closing brace outside any block", "Wall\n}\n", false, {}, {}},
      {"a second opening brace", "Wall\n{\n{\n", false, {}, {}},
      {"an empty text", "", true, {}, {}},
  };
  // Both tables are compared for the refused texts too: "Wall\n}\n" must leave no "Wall" behind,
  // although that line was read before the bad brace.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CSchemaFilter filter;
    EXPECT_EQ(ReadSchemaFilterText(filter, c.text), c.valid);
    EXPECT_EQ(Types(filter), c.types);
    EXPECT_EQ(Global(filter), c.global);
  }
}

class SchemaFilterFileTest : public ClassificationTest {};

TEST_F(SchemaFilterFileTest, FilesAreReadWholeAndMatchedExactly) {
  const std::string path = MakeFile("doc.xsd.filter", "Wall\n{\n height\n}\nurn:n:Door\n\n{\n colour\n}\n");
  std::unique_ptr<CSchemaFilter> filter(CreateSchemaFilterFromFile(U(path)));
  ASSERT_NE(filter, nullptr);
  // The file lists "Wall" bare and "urn:n:Door" in full, and both forms match their type. A
  // difference in case alone is enough to filter a type out.
  CSchemaType wall(u"urn:n:Wall");
  CSchemaType lower(u"urn:n:wall");
  CSchemaType door(u"urn:n:Door");
  EXPECT_FALSE(filter->IsTypeFiltered(&wall));
  EXPECT_TRUE(filter->IsTypeFiltered(&lower));
  EXPECT_FALSE(filter->IsTypeFiltered(&door));
  const CSchemaAttribute height(u"urn:n:height");
  const CSchemaAttribute colour(u"urn:n:colour");
  // A member list decides whatever the global set says; other types hide the global names.
  EXPECT_FALSE(filter->IsAttributeHidden(&wall, height));
  EXPECT_TRUE(filter->IsAttributeHidden(&wall, colour));
  // The empty line after "urn:n:Door" makes the next block global, so the door has no member list
  // and loses just "colour".
  EXPECT_TRUE(filter->IsAttributeHidden(&door, colour));
  EXPECT_FALSE(filter->IsAttributeHidden(&door, height));

  EXPECT_EQ(CreateSchemaFilterFromFile(U(MakeFile("bad.filter", "}\n"))), nullptr);
  EXPECT_EQ(CreateSchemaFilterFromFile(U(Folder() + "/missing.filter")), nullptr);
  EXPECT_EQ(CreateSchemaFilterFromFile(U(Folder())), nullptr);
  // An empty file gives a filter that lists nothing and so filters the wall, whereas the three
  // failures above give null.
  std::unique_ptr<CSchemaFilter> empty(CreateSchemaFilterFromFile(U(MakeFile("empty.filter"))));
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(empty->IsTypeFiltered(&wall));
}

}  // namespace schema_filter_test
