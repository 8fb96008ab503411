// Contributors: recording, the pending count through the undo manager, the pass after a load,
// the mirror in the model's properties, and the contributors of definitions. The model's
// properties and geo-location beside them.
#include "ModelTestSupport.h"

#include "Attribute.h"
#include "Component.h"
#include "ComponentDefinition.h"
#include "ContributorManager.h"
#include "RenderingOptions.h"
#include "ShadowInfo.h"
#include "UndoManager.h"

namespace contributor_manager_test {

using kestor::utils::CTypedValue;
using kestor::utils::kestor_ustring;
using Lines = std::vector<std::string>;
using Texts = std::vector<std::string>;

// A null list gives an empty result, so a comparison fails cleanly instead of crashing. It also
// means a missing list and an empty one look the same here; tests that must tell them apart
// compare the pointer with nullptr.
Texts TextsOf(const std::vector<CTypedValue>* values) {
  Texts out;
  if (values == nullptr) return out;
  for (const CTypedValue& value : *values) out.push_back(value.ToText().ToUtf8());
  return out;
}

Texts Utf8(const std::vector<kestor_ustring>& texts) {
  Texts out;
  for (const kestor_ustring& text : texts) out.push_back(text.ToUtf8());
  return out;
}

class ContributorManagerTest : public model_test::ModelTest {
 protected:
  // The second initializer reads the first, so model has to stay declared before contributors;
  // members are initialized in declaration order, whatever this list says.
  ContributorManagerTest() : model(NewModel()), contributors(model->GetContributorManager()) {}
  // Commits an operation in which nothing was changed. kCommitKeepEmpty keeps it in the history
  // all the same, so that the tests have a step to count, undo and redo.
  void CommitOne() {
    model->GetUndoManager()->Start(7, u"Edit", false, false);
    model->GetUndoManager()->Commit(kCommitKeepEmpty, false);
  }

  CPlandrixModel* model;
  CContributorManager* contributors;
  // Constructed last, when the model already exists. The tests clear its lines before a step whose
  // own notices they want to see alone.
  model_test::ModelNotices notices;
};

TEST_F(ContributorManagerTest, AReturningContributorMovesToTheEnd) {
  ASSERT_TRUE(contributors->AddContributor(u"a", u"Ann"));
  ASSERT_TRUE(contributors->AddContributor(u"b", u"Bob"));
  // The lists stand at a, b. The known user is taken from the front and appended, which gives b, a
  // rather than a, b, a.
  ASSERT_TRUE(contributors->AddContributor(u"a", u"Ann"));
  EXPECT_EQ(TextsOf(contributors->GetUserIds()), (Texts{"b", "a"}));
  // The two lists run in parallel: the nickname at an index belongs to the id at the same index,
  // so both have to be reordered together.
  EXPECT_EQ(TextsOf(contributors->GetNicknames()), (Texts{"Bob", "Ann"}));
  const CAttributeNamed* info = contributors->FindInfo();
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->GetValue(kContributorVersionKey).ToInt(), 1000);
  EXPECT_EQ(info->GetTagsMapWord(), 1u);
  // Each call posts 0 and then 3, the third one too: its user is known, but the order of the lists
  // changes.
  EXPECT_EQ(notices.lines, (Lines{"contributor 0", "contributor 3", "contributor 0", "contributor 3", "contributor 0",
                                  "contributor 3"}));

  // A pending operation and a last modifier are set up first, so that the next AddContributor has
  // both to reset.
  CommitOne();
  contributors->SetLastModifiedBy(u"a");
  ASSERT_TRUE(contributors->HasLastModifiedBy());
  notices.lines.clear();
  ASSERT_TRUE(contributors->AddContributor(u"a", u"Ann"));
  EXPECT_EQ(TextsOf(contributors->GetUserIds()), (Texts{"b", "a"})) << "the most recent user again changes no list";
  EXPECT_EQ(contributors->GetPendingCount(), 0);
  EXPECT_FALSE(contributors->HasLastModifiedBy());
  // The 0 is missing this time, because the user was already at the end and the lists stayed as
  // they were; the 3 comes regardless.
  EXPECT_EQ(notices.lines, Lines{"contributor 3"});

  std::vector<kestor_ustring> names;
  contributors->GetModelContributors(&names);
  EXPECT_EQ(Utf8(names), (Texts{"Ann", "Bob"})) << "most recent first";
}

TEST_F(ContributorManagerTest, InconsistentListsRefuseTheUpdate) {
  // One id is stored without any nickname, so the parallel lists have lengths 1 and 0. Appending
  // to them would pair names with the wrong ids, hence the refusal, which leaves the stored id as
  // it was.
  CAttributeNamed* info = contributors->GetOrCreateInfo();
  {
    UndoRecordingSuspendScope quiet;
    info->SetValue(kContributorUserIdsKey, CTypedValue::FromArray({CTypedValue::FromString(u"x")}));
  }
  EXPECT_FALSE(contributors->AddContributor(u"a", u"Ann"));
  EXPECT_EQ(TextsOf(contributors->GetUserIds()), Texts{"x"});
  contributors->SetEnabled(false);
  EXPECT_FALSE(contributors->AddContributor(u"a", u"Ann"));
  EXPECT_EQ(contributors->GetUserIdCount(), 1) << "the counts do not look at the switch";
  // The id is still stored, as the count of 1 shows, but with the manager disabled the membership
  // question answers false.
  EXPECT_FALSE(contributors->ContainsUserId(u"x"));
}

TEST_F(ContributorManagerTest, ThePendingStateIsAnnouncedWhenItTurns) {
  // The pending count goes 1, 2, then 1, 0, 1, 0 through the undo and redo steps. Only a turn
  // between zero and non-zero posts code 4: at the first commit, the second undo, the redo and the
  // undo after it, four in all.
  CommitOne();
  CommitOne();
  model->GetUndoManager()->Undo(true);
  model->GetUndoManager()->Undo(true);
  model->GetUndoManager()->Redo();
  model->GetUndoManager()->Undo(true);
  model->GetUndoManager()->Undo(true);  // nothing left to undo
  EXPECT_EQ(notices.lines, (Lines{"contributor 4", "contributor 4", "contributor 4", "contributor 4"}));
  EXPECT_EQ(contributors->GetPendingCount(), 0);
  EXPECT_EQ(model->GetOperationCount(), 0) << "the model's own count follows the same steps";
}

TEST_F(ContributorManagerTest, OnlyFilesBeforeMajorSevenGetAnEmptyLastModifier) {
  // The versions 6.0.1 and 7.0.1 stand on either side of the limit: the older model gets a
  // dictionary from the pass, the newer one stays without.
  model->SetVersion(kestor::mfc::CVersionInfo(6, 0, 1));
  contributors->AfterLoad();
  const CAttributeNamed* info = contributors->FindInfo();
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->GetValue(kContributorVersionKey).ToInt(), 1000);
  // The type is checked because it shows that a string value was really stored under the key.
  EXPECT_EQ(info->GetValue(kContributorLastModifiedByKey).GetType(), CTypedValue::kString);
  EXPECT_EQ(notices.lines, Lines{"contributor 2"});

  CPlandrixModel* newer = NewModel();
  newer->SetVersion(kestor::mfc::CVersionInfo(7, 0, 1));
  newer->GetContributorManager()->AfterLoad();
  EXPECT_EQ(newer->GetContributorManager()->FindInfo(), nullptr);
}

TEST_F(ContributorManagerTest, TheMirrorIsWrittenOnlyIntoExistingProperties) {
  CAttributeNamed* info = contributors->GetOrCreateInfo();
  {
    UndoRecordingSuspendScope quiet;
    info->SetValue(kContributorNicknamesKey, CTypedValue::FromArray(std::vector<CTypedValue>{}));
  }
  // Setting a name creates the model's properties. Without this the null list below would only
  // show that there was nowhere to write the mirror.
  model->SetName(u"Model");
  model->WriteModelFlags();
  EXPECT_EQ(model->GetContributorList(), nullptr) << "an empty array leaves the properties alone";

  CPlandrixModel* bare = NewModel();
  // This model never gets a name, so it has no properties; neither recording nor the explicit sync
  // may bring them into being.
  ASSERT_TRUE(bare->AddContributor(u"a", u"Ann"));
  bare->GetContributorManager()->SyncModelProperties();
  EXPECT_EQ(bare->FindModelProperties(), nullptr) << "nothing is created for the mirror";

  // An empty nickname array beside absent ids counts as consistent, so this update is accepted.
  ASSERT_TRUE(contributors->AddContributor(u"a", u"Ann"));
  EXPECT_EQ(TextsOf(model->GetContributorList()), Texts{"Ann"}) << "recording writes the mirror";
  {
    UndoRecordingSuspendScope quiet;
    // The mirror is taken out by hand so that its return can come only from WriteModelFlags.
    model->FindModelProperties()->RemoveValue(kModelContributorsKey);
  }
  model->WriteModelFlags();
  EXPECT_EQ(TextsOf(model->GetContributorList()), Texts{"Ann"}) << "the store's flags pass syncs it";
}

TEST_F(ContributorManagerTest, DefinitionsOfComponentsCountGroupsDoNot) {
  CComponentDefinition* wall = model->CreateDefinition(u"wall", 0);
  CComponentDefinition* door = model->CreateDefinition(u"Door", 0);
  CComponentDefinition* group = model->CreateDefinition(u"group", 1);
  ASSERT_TRUE(contributors->AddContributorToEntity(u"c", u"Cid", wall));
  ASSERT_TRUE(contributors->AddContributorToEntity(u"d", u"Dot", door));
  ASSERT_TRUE(contributors->AddContributorToEntity(u"a", u"Ann", door));
  ASSERT_TRUE(contributors->AddContributorToEntity(u"g", u"Gus", group));
  EXPECT_EQ(notices.lines, Lines{}) << "per-entity recording posts nothing";
  // Definitions are counted, not people: the door has two contributors and counts once, and the
  // group is left out.
  EXPECT_EQ(contributors->CountComponentsWithContributors(), 2);
  ASSERT_TRUE(contributors->AddContributor(u"a", u"Ann"));

  std::vector<kestor_ustring> names;
  contributors->GetComponentContributors(&names);
  // The door comes before the wall although it was created later. It gives Ann, recorded last,
  // then Dot; the wall adds Cid, and Gus of the group does not appear.
  EXPECT_EQ(Utf8(names), (Texts{"Ann", "Dot", "Cid"})) << "by name without case, most recent first in each";
  contributors->GetAllContributors(&names);
  // The model's own list comes first with Ann; of the component names only Dot and Cid are then
  // new.
  EXPECT_EQ(Utf8(names), (Texts{"Ann", "Dot", "Cid"})) << "a component contributor already listed is not repeated";
  EXPECT_TRUE(contributors->HasContributors());
  std::vector<kestor_ustring> ids;
  GetEntityUserIdList(door, ids);
  EXPECT_EQ(Utf8(ids), (Texts{"a", "d"}));
}

TEST_F(ContributorManagerTest, ClearingRemovesTheDictionaryAndTheMirror) {
  // The name creates the properties, so that recording has a place for the mirror and clearing has
  // one to remove.
  model->SetName(u"Model");
  ASSERT_TRUE(model->AddContributor(u"a", u"Ann"));
  notices.lines.clear();
  model->ClearContributors();
  EXPECT_EQ(contributors->FindInfo(), nullptr);
  EXPECT_EQ(model->GetContributorList(), nullptr);
  EXPECT_EQ(notices.lines, Lines{"contributor 1"});
}

// --- properties and geo-location -----------------------------------------------------------------

using ModelPropertiesTest = ContributorManagerTest;

TEST_F(ModelPropertiesTest, ReadingCreatesNothingAndNullReadsAsEmpty) {
  EXPECT_EQ(model->GetName(), kestor_ustring());
  // Has to be checked before the first SetName, which creates the properties.
  EXPECT_EQ(model->GetAttributeContainer(), nullptr);
  model->SetName(u"House");
  ASSERT_NE(model->FindModelProperties(), nullptr);
  EXPECT_EQ(model->GetName(), kestor_ustring(u"House"));
  for (const char16_t* stored : {u"NULL", u"null", u"Null"}) {
    model->SetDescription(stored);
    EXPECT_EQ(model->GetDescription(), kestor_ustring()) << kestor_ustring(stored);
  }
  model->SetTags(u"NULLS");
  // Only the whole word, in whatever case, reads as empty; a longer text that begins with it is
  // kept.
  EXPECT_EQ(model->GetTags(), kestor_ustring(u"NULLS"));
}

TEST_F(ModelPropertiesTest, BookkeepingWritesStayOutOfTheOpenOperation) {
  CUndoManager* undo = model->GetUndoManager();
  CUndoOperation* operation = undo->Start(7, u"Edit", false, false);
  model->SetName(u"House");
  model->WriteModelFlags();
  EXPECT_TRUE(operation->IsEmpty());
  // The operation recorded nothing, so aborting it has nothing to roll back and the name survives.
  undo->Abort(0, true);
  EXPECT_EQ(model->GetName(), kestor_ustring(u"House")) << "not undoable";
  const CAttributeNamed* properties = model->FindModelProperties();
  EXPECT_EQ(properties->GetValue(u"IsDynamic").GetType(), CTypedValue::kBool);
  EXPECT_EQ(properties->GetValue(u"IsClassified").GetType(), CTypedValue::kBool);
  EXPECT_FALSE(properties->GetValue(u"IsDynamic").ToBool());
}

TEST_F(ModelPropertiesTest, TheLocationSource) {
  EXPECT_TRUE(model->IsLocationManual()) << "without a geo-reference";
  EXPECT_FALSE(model->UsesGeoReferencing());
  auto* reference = new CAttributeNamed(u"GeoReference");
  {
    UndoRecordingSuspendScope quiet;
    model->GetRoot()->AddAttribute(reference);
    reference->SetValue(u"LocationSource", CTypedValue::FromString(u"manual"));
  }
  EXPECT_TRUE(model->IsLocationManual());
  {
    UndoRecordingSuspendScope quiet;
    // A source other than "manual" ends the manual state. Whether geo-referencing is in use is
    // read from its own key, set separately below.
    reference->SetValue(u"LocationSource", CTypedValue::FromString(u"Globexa"));
    reference->SetValue(u"UsesGeoReferencing", CTypedValue(true));
  }
  EXPECT_FALSE(model->IsLocationManual());
  EXPECT_TRUE(model->UsesGeoReferencing());
}

// The host's view: what the origin move asks of it.
class ViewDouble final : public IModelView {
 public:
  // Keeping the x of the translation is enough, as the test moves along x alone.
  void TransformCamera(const kestor::geometry::CTransformation3d& t) override { moves.push_back(t.Origin().x); }
  void Refresh() override { ++refreshes; }
  std::vector<double> moves;
  int refreshes = 0;
};

TEST_F(ModelPropertiesTest, MovingTheOriginKeepsAGeoReferencedModelInPlace) {
  CShadowInfo* shadow = model->GetShadowInfo();
  // The place is read before the first move, so that both moves are measured against the starting
  // point.
  const double latitude = shadow->GetLatitude();
  const double longitude = shadow->GetLongitude();
  ViewDouble view;
  const auto move = kestor::geometry::CTransformation3d::Translation(kestor::geometry::CVector3d(-1000, 0, 0));
  model->TransformWithGeoLocation(move, &view);
  EXPECT_EQ(view.moves, std::vector<double>{-1000});
  EXPECT_EQ(view.refreshes, 1);
  EXPECT_EQ(shadow->GetLongitude(), longitude) << "no geo-reference: the place stays";

  auto* reference = new CAttributeNamed(u"GeoReference");
  {
    UndoRecordingSuspendScope quiet;
    model->GetRoot()->AddAttribute(reference);
    reference->SetValue(u"UsesGeoReferencing", CTypedValue(true));
  }
  // A null view is accepted: the location is still updated, with no camera to move.
  model->TransformWithGeoLocation(move, nullptr);
  // Shifting the model by -1000 along x puts the new origin where x was 1000 before. As x points
  // east, the longitude grows, while the latitude stays within the tolerance.
  EXPECT_GT(shadow->GetLongitude(), longitude) << "the new origin lies east of the old one";
  EXPECT_NEAR(shadow->GetLatitude(), latitude, 1e-3);
}

}  // namespace contributor_manager_test
