/*
 * Checks custom line styles and the manager that holds them. A style joins two things, a stipple
 * and its width settings, and the manager looks styles up by name, here with regard to case.
 * Storing and loading go through archives for target formats with different record layouts,
 * including objects that several places refer to. Removing a style only detaches it, so the tests
 * erase what they take out. The validity tests run a report first and then a repair on the same
 * objects.
 */
#include "Attribute.h"
#include "LineStyleManager.h"
#include "PresentationTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace line_style_manager_test {

using namespace presentation_test;
using entity_test::EraseNow;
using entity_test::LoadWith;
using entity_test::StoreFor;
using entity_test::VersionMapOf;

std::vector<std::string> Names(const CLineStyleManager& manager) {
  std::vector<std::string> names;
  for (int32_t i = 0; i < manager.GetCount(); ++i) names.push_back(manager.GetStyle(i)->GetName().ToUtf8());
  return names;
}

// Erases what the test made, with undo recording off so that it is deleted at once.
struct ManagerScope {
  // Being a destructor, this also runs when a failed ASSERT leaves the test early.
  ~ManagerScope() { EraseNow(manager); }
  CLineStyleManager* manager = new CLineStyleManager;
};

using LineStyleTest = EntityTest;

TEST_F(LineStyleTest, BuiltinStyles) {
  ManagerScope scope;
  CLineStyleManager& m = *scope.manager;
  m.CreateDefaultLineStyles();
  EXPECT_EQ(Names(m), (std::vector<std::string>{"Solid Basic", "Short dash", "Dash", "Dot", "Dash dot",
                                                "Dash double-dot", "Dash triple-dot", "Double-dash dot",
                                                "Double-dash double-dot", "Double-dash triple-dot", "Long-dash dash",
                                                "Long-dash double-dash"}));
  // "Dash" exists, but style names are matched with regard to case, unlike layer names.
  EXPECT_EQ(m.GetLineStyleByName(kestor_ustring("dash")), nullptr);
  const CCustomLineStyle* solid = m.GetStyle(0);
  EXPECT_EQ(solid->GetStipple().GetDefinition().ToUtf8(), "16.0");
  EXPECT_DOUBLE_EQ(solid->GetWidthPixels(), 1.0);
  EXPECT_EQ(m.FindLineStyleByBits(STIPPLE_SOLID), solid);
  // This built-in style has more bits than a 16-bit code can hold, so it must come from a
  // definition.
  EXPECT_EQ(m.GetStyle(4)->GetStipple().Bits().GetCount(), 25u);
  // New built-in styles have no parent until the manager adopts them.
  EXPECT_EQ(solid->GetParent(), nullptr);
  m.AdoptLineStyles();
  EXPECT_EQ(solid->GetParent(), &m);

  UndoRecordingSuspendScope suspend;  // erased styles go at once
  // From here on the pointer to the old solid style is dangling and must not be used.
  m.CreateDefaultLineStyles();       // the old ones are erased, not kept twice
  EXPECT_EQ(m.GetCount(), 12);
}

TEST_F(LineStyleTest, ContainerAndNames) {
  ManagerScope scope;
  CLineStyleManager& m = *scope.manager;
  auto* a = new CCustomLineStyle(kestor_ustring("A"), STIPPLE_DASHED);
  EXPECT_EQ(m.AddLineStyle(a), 1);
  auto* duplicate = new CCustomLineStyle(kestor_ustring("A"), STIPPLE_DOTTED);
  // AddLineStyle returns 1 when it takes the style and 0 for a name already held or for null.
  // After a 0 the caller still owns the style.
  EXPECT_EQ(m.AddLineStyle(duplicate), 0);
  EXPECT_EQ(m.AddLineStyle(nullptr), 0);
  EXPECT_EQ(m.MakeUniqueName(kestor_ustring("A")).ToUtf8(), "A0");
  EXPECT_EQ(m.MakeUniqueName(kestor_ustring("a")).ToUtf8(), "a");
  // Add does take the style that AddLineStyle refused, but adding the same object again changes
  // nothing.
  m.Add(duplicate);
  EXPECT_EQ(duplicate->GetParent(), &m);
  EXPECT_EQ(m.GetCount(), 2);
  m.Add(duplicate);
  EXPECT_EQ(m.GetCount(), 2);

  // The iterator is allocated for the caller, who has to delete it.
  IEntityIterator* it = m.NewIterator();
  CEntity* entity = nullptr;
  int seen = 0;
  while (it->Next(entity)) ++seen;
  delete it;
  EXPECT_EQ(seen, 2);

  EXPECT_TRUE(m.Remove(duplicate));
  EXPECT_EQ(duplicate->GetParent(), nullptr);
  EXPECT_FALSE(m.Remove(duplicate));
  // Removing, by pointer or by name, leaves the style alive; the test has to erase both of them
  // itself.
  EraseNow(duplicate);
  EXPECT_TRUE(m.RemoveLineStyleByName(kestor_ustring("A")));
  EXPECT_FALSE(m.RemoveLineStyleByName(kestor_ustring("A")));
  EraseNow(a);
  EXPECT_TRUE(m.IsEmpty());
}

TEST_F(LineStyleTest, SettersIgnoreOutOfRangeValues) {
  CCustomLineStyle style(kestor_ustring("S"), STIPPLE_DASHED);
  // Multipliers must be positive, so 0 and -1 are ignored and 1.0 stays. The width is taken even
  // when negative; finding that is left to the validity check.
  style.SetLengthMultiplier(0.0);
  style.SetWidthMultiplier(-1.0);
  EXPECT_DOUBLE_EQ(style.GetLengthMultiplier(), 1.0);
  EXPECT_DOUBLE_EQ(style.GetWidthMultiplier(), 1.0);
  style.SetWidthPixels(-2.0);
  EXPECT_DOUBLE_EQ(style.GetWidthPixels(), -2.0);
  CCustomLineStyle copy(style);
  EXPECT_TRUE(copy == style);
  copy.SetName(kestor_ustring("T"));
  EXPECT_FALSE(copy == style);
  // CopyFrom exchanges the names: the copy receives "S" and the source is left with "T". Code that
  // goes on using the source must expect that.
  copy.CopyFrom(style);
  EXPECT_EQ(copy.GetName().ToUtf8(), "S");
  EXPECT_EQ(style.GetName().ToUtf8(), "T");
}

TEST_F(LineStyleTest, StyleRecords) {
  CCustomLineStyle style(kestor_ustring("Dash"), CLineStipple(kestor_ustring("12.0, -6.0")));
  style.SetLengthMultiplier(2.0);
  style.SetWidthMultiplier(3.0);
  const Bytes entity = EntityPartBytes(19000);
  RecordBuilder r;
  // The entity part is stored twice in a row, and a reader has to take both. Then follow name,
  // definition, width, length multiplier and width multiplier.
  r.Add(entity).Add(entity).Str("Dash").Str("12.0, -6.0").F64(1.0).F64(2.0).F64(3.0);
  EXPECT_EQ(StoreFor(19000, [&](kestor::mfc::CArchive& ar) { style.Serialize(ar); }), r.Get());
  RecordBuilder old;
  // At 18000 only the two entity parts are written; name, pattern and widths are left out.
  old.Add(EntityPartBytes(18000)).Add(EntityPartBytes(18000));
  EXPECT_EQ(StoreFor(18000, [&](kestor::mfc::CArchive& ar) { style.Serialize(ar); }), old.Get());

  CCustomLineStyle back;
  LoadWith(VersionMapOf({{"CCustomLineStyle", 2}, {"CEntity", 5}}), r,
           [&](kestor::mfc::CArchive& ar) { back.Serialize(ar); });
  EXPECT_TRUE(back == style);

  // Class version 1 carries a 16-bit code and no multipliers.
  RecordBuilder v1;
  v1.Str("Old").I16(0x3333).F64(2.5);
  CCustomLineStyle fromCode;
  // With entity version 0 there is no entity part in front, so the record starts with the name.
  // The multipliers are absent and keep their value of 1.0.
  LoadWith(VersionMapOf({{"CCustomLineStyle", 1}, {"CEntity", 0}}), v1,
           [&](kestor::mfc::CArchive& ar) { fromCode.Serialize(ar); });
  EXPECT_TRUE(fromCode.GetStipple().Bits() == STIPPLE_DASHED);
  EXPECT_DOUBLE_EQ(fromCode.GetWidthPixels(), 2.5);
  EXPECT_DOUBLE_EQ(fromCode.GetLengthMultiplier(), 1.0);
  EXPECT_EQ(fromCode.GetName().ToUtf8(), "Old");
}

TEST_F(LineStyleTest, ManagerRecord) {
  UndoRecordingSuspendScope suspend;
  ManagerScope source;
  source.manager->CreateDefaultLineStyles();
  const Bytes bytes = StoreFor(19000, [&](kestor::mfc::CArchive& ar) { source.manager->Serialize(ar); });
  ManagerScope target;
  target.manager->CreateDefaultLineStyles();
  target.manager->RemoveAll();
  // This style must disappear: loading replaces the list and does not add to it.
  target.manager->AddLineStyle(new CCustomLineStyle(kestor_ustring("Gone"), STIPPLE_DOTTED));
  LoadWith(entity_test::RegisteredMapCopy(19000), bytes, [&](kestor::mfc::CArchive& ar) {
    target.manager->Serialize(ar);
  });
  EXPECT_EQ(Names(*target.manager), Names(*source.manager));
  // Style 0 is left out because it does not come back equal: it was built with 16 bits, while its
  // stored text gives only two.
  for (int32_t i = 1; i < 12; ++i) EXPECT_TRUE(*target.manager->GetStyle(i) == *source.manager->GetStyle(i));
  // "16.0" is a single number, which reads as a solid line of two bits.
  const CLineStipple& solid = target.manager->GetStyle(0)->GetStipple();
  EXPECT_EQ(solid.GetDefinition().ToUtf8(), "16.0");
  EXPECT_EQ(solid.Bits().GetCount(), 2u);
}

// A layer written before the manager names its pattern first: the manager still holds it.
TEST_F(LineStyleTest, ManagerKeepsAPatternNamedBeforeIt) {
  UndoRecordingSuspendScope suspend;
  ManagerScope source;
  auto* dots = new CCustomLineStyle(kestor_ustring("Dots"), STIPPLE_DOTTED);
  source.manager->AddLineStyle(dots);
  source.manager->AddLineStyle(new CCustomLineStyle(kestor_ustring("Dashes"), STIPPLE_DASHED));
  const Bytes bytes = StoreFor(19000, [&](kestor::mfc::CArchive& ar) {
    // The style is written in full here, so the manager's record holds just a reference back to
    // it.
    ar.WriteObject(dots);
    source.manager->Serialize(ar);
  });
  ManagerScope target;
  kestor::mfc::CObject* named = nullptr;
  LoadWith(entity_test::RegisteredMapCopy(19000), bytes, [&](kestor::mfc::CArchive& ar) {
    named = ar.ReadObject(&CCustomLineStyle::s_runtimeClass);
    target.manager->Serialize(ar);
  });
  EXPECT_EQ(Names(*target.manager), (std::vector<std::string>{"Dots", "Dashes"}));
  // It has to be the same object, not an equal copy, or the layer and the manager would refer to
  // different styles.
  EXPECT_EQ(static_cast<kestor::mfc::CObject*>(target.manager->GetStyle(0)), named);
}

TEST_F(LineStyleTest, ValidityChecks) {
  CCustomLineStyle style(kestor_ustring("P"), STIPPLE_DASHED);
  style.SetWidthPixels(-1.0);
  EXPECT_EQ(style.CheckValidity(kValidityReport, nullptr), kRepairable);
  EXPECT_EQ(Problems(), "Dash Pattern P has an invalid width of -1.000000\n");
  ClearValidityProblems();
  EXPECT_EQ(style.CheckValidity(kValidityRepair, nullptr), kValid);
  EXPECT_EQ(Problems(), "Dash Pattern P has an invalid width of -1.000000 - fixed\n");
  EXPECT_DOUBLE_EQ(style.GetWidthPixels(), 1.0);

  ClearValidityProblems();
  // Two gaps and no dash leave the stipple empty. The repair accepts a style without a pattern, so
  // the result is valid although nothing is drawn dashed.
  CCustomLineStyle broken(kestor_ustring("Q"), CLineStipple(kestor_ustring("-1, -2")));
  EXPECT_EQ(broken.CheckValidity(kValidityRepair, nullptr), kValid);
  EXPECT_EQ(Problems(), "Dash Pattern Q has an invalid definition - fixed\n");
  EXPECT_FALSE(broken.GetStipple().HasPattern());

  ClearValidityProblems();
  ManagerScope scope;
  CLineStyleManager& m = *scope.manager;
  // Takes the base name that the repair gives to unnamed styles, so that the repair has to make
  // the name unique.
  m.AddLineStyle(new CCustomLineStyle(kestor_ustring("DashPattern#"), STIPPLE_DOTTED));
  auto* unnamed = new CCustomLineStyle(kestor_ustring(""), STIPPLE_DASHED);
  m.AddLineStyle(unnamed);
  ValidityCache cache;
  EXPECT_EQ(m.CheckValidity(kValidityReport, &cache), kSeverelyBroken);
  const std::string id = std::to_string(m.GetEntityId());
  const std::string own = std::to_string(unnamed->GetEntityId());
  // An empty name is reported twice, first by the manager with its own id and then by the style
  // with its id.
  EXPECT_EQ(Problems(), "The Dash Pattern name (" + id + ") is empty\nThe Dash Pattern name (" + own + ") is empty\n");
  ClearValidityProblems();
  EXPECT_EQ(m.CheckValidity(kValidityRepair, nullptr), kValid);
  // "DashPattern#" is held by the other style, so 0 is appended.
  EXPECT_EQ(unnamed->GetName().ToUtf8(), "DashPattern#0");
}

using namespace presentation_test;

using LineStyleAttributesTest = EntityTest;

// Both entity parts of the record name the style's attribute container; it reads back once.
TEST_F(LineStyleAttributesTest, AStyleWithAttributesReadsBack) {
  UndoRecordingSuspendScope noUndo;
  auto* style = new CCustomLineStyle(kestor_ustring("Dash"), STIPPLE_DASHED);
  style->AddAttribute(new CAttributeNamed(kestor_ustring("Notes")));
  const Bytes bytes = entity_test::StoreFor(19000, [&](kestor::mfc::CArchive& ar) { ar.WriteObject(style); });
  entity_test::LoadWith(entity_test::RegisteredMapCopy(19000), bytes, [&](kestor::mfc::CArchive& ar) {
    auto* back = static_cast<CCustomLineStyle*>(ar.ReadObject(&CCustomLineStyle::s_runtimeClass));
    ASSERT_NE(back, nullptr);
    ASSERT_NE(back->GetAttributeContainer(), nullptr);
    // The second mention must lead to the container already read, whose parent is the loaded
    // style.
    EXPECT_EQ(back->GetAttributeContainer()->GetParent(), back);
    EXPECT_EQ(back->GetName().ToUtf8(), "Dash");
    // No manager holds the loaded style and the pointer ends with this block, so it is erased
    // here.
    entity_test::EraseNow(back);
  });
  entity_test::EraseNow(style);
}

}  // namespace line_style_manager_test
