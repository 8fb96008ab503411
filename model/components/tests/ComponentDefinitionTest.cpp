/*
 * Checks component definitions from their stored records to their links with placements, their
 * occurrence counts, their bounds and their validity repairs. Record tests put the expected bytes
 * together field by field and load them with the class version changed in a version map. Placement
 * tests watch the notification center through ComponentNotices, so they see both the changed lists
 * and the posts that announce them. Most tests own a root component whose definition list holds
 * the definitions, and they nest these by placing one inside another. Undo recording is off or
 * suspended wherever setup code changes a definition.
 */
#include "Attribute.h"
#include "ComponentBehavior.h"
#include "ComponentInstance.h"
#include "ComponentNotification.h"
#include "ComponentTestSupport.h"
#include "Edge.h"
#include "EntitySet.h"
#include "FixedKeyDictionaryRegistry.h"
#include "GuidArchive.h"
#include "NotificationCenter.h"
#include "Thumbnail.h"
#include "Vertex.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace component_definition_test {

using namespace entity_test;
using namespace component_test;
using archive_test::ArchiveCause;
using archive_test::Concat;
using archive_test::Int32Bytes;
using kestor::geometry::CPoint3d;
using kestor::geometry::CTransformation3d;
using kestor::geometry::CVector3d;
using kestor::mfc::CArchive;
using kestor::utils::GUID;

using DefinitionTest = EntityTest;

class ComponentNotices final : public kestor::IObserver {
 public:
  ComponentNotices() { CNotificationCenter::Instance().AddObserver(kComponentNotification, this); }
  ~ComponentNotices() override { CNotificationCenter::Instance().RemoveObserver(this); }
  // The three fields are copied out of the info, so a test can compare them after the notification
  // has returned.
  void OnNotification(const char*, void* data) override {
    const auto* info = static_cast<ComponentNotificationInfo*>(data);
    posts.push_back({info->code, info->entity, info->value});
  }
  struct Post {
    int32_t code;
    CEntity* entity;
    intptr_t value;
    bool operator==(const Post&) const = default;
  };
  std::vector<Post> posts;
};

kestor_ustring U(const char* text) { return kestor_ustring::FromUtf8(text); }

// Null both when the entity has no such attribute and when the one found is not a CAttributeNamed,
// so tests can use the result as an existence check.
CAttributeNamed* Dictionary(const CEntity* entity, const char16_t* name) {
  return dynamic_cast<CAttributeNamed*>(entity->FindAttribute(kClassAttributeNamed, kestor_ustring(name)));
}

// The bytes come from GuidArchive itself, so the tests fix where the GUID stands in a record and
// not how it is laid out.
Bytes GuidBytes(GUID guid) {
  return StoreFor(19000, [&](CArchive& ar) { kestor::mfc::GuidArchive(guid, ar); });
}

GUID SampleGuid() {
  return GUID{0x11223344u, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, 8}};
}

// A definition with every field set, no placements.
CComponentDefinition* Sample() {
  // Some tests call this before or without switching undo recording off, so the setup suspends it
  // for itself.
  UndoRecordingSuspendScope suspend;
  auto* d = MakeDefinition("Door");
  d->SetGuid(SampleGuid());
  d->SetDescription(U("A door"));
  d->SetPath(U("door.plm"));
  d->SetCreationTime(1234567);
  d->SetAxesModified(true);
  d->SetInsertPoint(CPoint3d(1, 2, 3), false);
  d->GetBehavior()->SetCutsOpening(true);
  d->SetType(CComponentDefinitionBase::kGroupDefinition);
  d->SetThumbnail(new CThumbnail);
  return d;
}

// --- records ---------------------------------------------------------------------------------------

TEST_F(DefinitionTest, EveryTargetGetsTheFullRecordAndItsMapSaysTenOrEleven) {
  for (int32_t target : {3000, 13000, 18000, 19000}) {
    SCOPED_TRACE(target);
    Owned<CComponentDefinition> d(Sample());
    const Bytes bytes = StoreFor(target, [&](CArchive& ar) { d->Serialize(ar); });
    // Each part is written on its own for the same target and then joined, so a missing or
    // misplaced field shows up as a difference. The {1} is the axes-modified flag, and
    // Int32Bytes(1) is the type that Sample sets, a group.
    const Bytes expected = Concat({
        StoreFor(target, [&](CArchive& ar) { d->CComponent::Serialize(ar); }),
        GuidBytes(SampleGuid()),
        StoreFor(target, [&](CArchive& ar) { ar.WriteString(U("Door")).WriteString(U("A door")).WriteString(U("door.plm")); }),
        Int32Bytes(1234567),
        {1},
        StoreFor(target, [&](CArchive& ar) { ar.WritePoint3d(CPoint3d(1, 2, 3)); }),
        StoreFor(target, [&](CArchive& ar) { d->GetBehavior()->Serialize(ar); }),
        Int32Bytes(1),
        StoreFor(target, [&](CArchive& ar) { ar.WriteObject(d->GetThumbnail()); }),
    });
    EXPECT_EQ(bytes, expected);
    // Versions 10 and 11 have the same field layout; the number in the map is what tells a reader
    // which of the two it has.
    EXPECT_EQ(kestor::mfc::GetRegisteredVersionMap(target)->GetVersion("CComponentDefinition"), target >= 18000 ? 11 : 10);
  }
}

// The record of each class version from its parts, read with that version.
TEST_F(DefinitionTest, ReadsEveryClassVersion) {
  DisableUndoRecording();
  Owned<CComponent> owner(new CComponent);
  CComponent& empty = *owner;
  CComponentBehavior behavior;
  behavior.SetSnapsTo(true);
  // The conditions below add or drop each field at the class version where the layout changed. At
  // version 5, for example, the record is the component part, the GUID, name and description, one
  // path, the time 99, the insertion point, a placement count of 0 and the behavior. Below version
  // 4 the single path is a count of 2 followed by two strings.
  for (int32_t v = 0; v <= 11; ++v) {
    // 7 is out of range: the check makes it a plain component, so it reads as one.
    for (uint32_t type : {0u, 1u, 2u, 7u}) {
      // Records below version 8 do not hold the type, so running them with another type would only
      // repeat the same bytes.
      if (v < 8 && type != 0) continue;
      SCOPED_TRACE(testing::Message() << "v " << v << " type " << type);
      Bytes bytes = Concat({StoreFor(19000, [&](CArchive& ar) { empty.Serialize(ar); }), GuidBytes(SampleGuid())});
      auto strings = [](std::initializer_list<const char*> texts) {
        return StoreFor(19000, [&](CArchive& ar) {
          for (const char* text : texts) ar.WriteString(U(text));
        });
      };
      if (v >= 3) bytes = Concat({bytes, strings({"Name", "Text"})});
      // The old path list keeps the last path.
      bytes = Concat({bytes, v >= 4 ? strings({"new.plm"}) : Concat({Int32Bytes(2), strings({"old.plm", "new.plm"})})});
      bytes = Concat({bytes, Int32Bytes(99)});
      if (v >= 9) bytes = Concat({bytes, {1}});
      if (v >= 5) bytes = Concat({bytes, StoreFor(19000, [](CArchive& ar) { ar.WritePoint3d(CPoint3d(4, 5, 6)); })});
      // An empty placement list: before version 6 the definition stored its placements here, ahead
      // of the behavior.
      if (v < 6) bytes = Concat({bytes, Int32Bytes(0)});
      if (v >= 2) bytes = Concat({bytes, StoreFor(19000, [&](CArchive& ar) { behavior.Serialize(ar); })});
      if (v >= 8) bytes = Concat({bytes, Int32Bytes(type)});
      if (v >= 10) bytes = Concat({bytes, StoreFor(19000, [](CArchive& ar) { ar.WriteObject(nullptr); })});
      auto* map = RegisteredMapCopy(19000);
      // The version is changed in a copy of the map, so the registered one stays as it is for the
      // other tests.
      map->SetVersion("CComponentDefinition", v);
      Owned<CComponentDefinition> read(new CComponentDefinition);
      LoadWith(map, bytes, [&](CArchive& ar) { read->Serialize(ar); });
      EXPECT_TRUE(kestor::utils::GuidEquals(read->GetGuid(), SampleGuid()));
      EXPECT_EQ(Utf8(read->GetName()), v >= 3 ? "Name" : "");
      EXPECT_EQ(Utf8(read->GetDescription()), v >= 3 ? "Text" : "");
      EXPECT_EQ(Utf8(read->GetPath()), "new.plm");
      EXPECT_EQ(read->GetCreationTime(), 99);
      EXPECT_EQ(read->GetAxesModified(), v >= 9);
      EXPECT_EQ(read->GetInsertPoint().x, v >= 5 ? 4 : 0);
      EXPECT_EQ(read->GetBehavior()->GetSnapsTo(), v >= 2);
      // An out-of-range 7 is still returned as 7 after the load. That it counts as a plain
      // component shows only in the dictionary check below.
      EXPECT_EQ(read->GetType(), type);
      // Versions 10 and 11 store a null thumbnail here and older ones store none at all. Both must
      // end with a new one that has the definition as its parent.
      ASSERT_NE(read->GetThumbnail(), nullptr) << "a missing thumbnail is made";
      EXPECT_EQ(read->GetThumbnail()->GetParent(), read.get());
      CAttributeNamed* fixed = Dictionary(read.get(), kDefinitionSetName);
      // Records of version 11 hold their own fixed dictionary when there is one, so none is added
      // on reading. Types 1 and 2 get none at any version.
      EXPECT_EQ(fixed != nullptr, v < 11 && (type == 0 || type == 7))
          << "default dictionaries for old component definitions";
      if (fixed != nullptr) {
        EXPECT_EQ(fixed->GetKeyCount(), 3u);
        EXPECT_EQ(fixed->GetValue(U("Url")).GetType(), kestor::utils::CTypedValue::kString);
      }
    }
  }
}

TEST_F(DefinitionTest, OldPathListOfNoneLeavesThePathEmptyAndAHugeCountIsRefused) {
  DisableUndoRecording();
  Owned<CComponent> owner(new CComponent);
  CComponent& empty = *owner;
  const Bytes head = Concat({StoreFor(19000, [&](CArchive& ar) { empty.Serialize(ar); }), GuidBytes(SampleGuid())});
  auto map = [] {
    auto* m = RegisteredMapCopy(19000);
    m->SetVersion("CComponentDefinition", 1);
    return m;
  };
  Owned<CComponentDefinition> read(new CComponentDefinition);
  // After the head, version 1 needs just three numbers: no paths, the creation time 5 and no
  // placements. Names and the behavior came with later versions.
  LoadWith(map(), Concat({head, Int32Bytes(0), Int32Bytes(5), Int32Bytes(0)}), [&](CArchive& ar) { read->Serialize(ar); });
  EXPECT_TRUE(read->GetPath().empty());
  Owned<CComponentDefinition> damaged(new CComponentDefinition);
  int32_t cause = -1;
  // The count asks for more than two billion paths while no byte follows it, so the read must fail
  // and not try to make room for them.
  LoadWith(map(), Concat({head, Int32Bytes(0x7FFFFFF0)}), [&](CArchive& ar) {
    cause = ArchiveCause([&] { damaged->Serialize(ar); });
  });
  EXPECT_NE(cause, -1) << "the count is checked against the bytes left";
}

TEST_F(DefinitionTest, RecordsBelowClassVersionSevenLoseTheLayer) {
  DisableUndoRecording();
  Owned<CComponent> owner(new CComponent);
  Owned<CLayer> layer(new CLayer);
  owner->SetLayer(layer.get());
  CComponentBehavior behavior;
  const Bytes fields = StoreFor(19000, [&](CArchive& ar) {
    ar.WriteString(U("Name")).WriteString(U("Text")).WriteString(U("a.plm")).WriteInt32(5);
    ar.WritePoint3d(CPoint3d(1, 1, 1));
  });
  // Versions 6 and 7 share this layout, so the same bytes are read twice and only the version in
  // the map decides whether the layer is kept.
  for (int32_t v : {6, 7}) {
    SCOPED_TRACE(v);
    const Bytes bytes = Concat({StoreFor(19000, [&](CArchive& ar) { owner->Serialize(ar); }), GuidBytes(SampleGuid()),
                                fields, StoreFor(19000, [&](CArchive& ar) { behavior.Serialize(ar); })});
    auto* map = RegisteredMapCopy(19000);
    map->SetVersion("CComponentDefinition", v);
    Owned<CComponentDefinition> read(new CComponentDefinition);
    CLayerBase* readLayer = nullptr;
    LoadWith(map, bytes, [&](CArchive& ar) {
      read->Serialize(ar);
      // The layer is the last object the archive loaded. It is fetched from there because at
      // version 6 the definition no longer points to it, and the test still has to erase it.
      readLayer = dynamic_cast<CLayerBase*>(ar.GetLoadedObject(ar.GetMapCount() - 1));
    });
    EXPECT_EQ(read->GetLayerField() != nullptr, v >= 7);
    // The definition lets go of the layer before it is erased, so that it is not left with a
    // dangling pointer.
    read->SetLayer(nullptr);
    if (readLayer != nullptr) EraseNow(readLayer);
  }

}

// Writes the class-version-5 record under the definition's class: the placements listed in it.
class VersionFiveWriter : public CComponentDefinition {
 public:
  void Serialize(CArchive& ar) override {
    CComponent::Serialize(ar);
    GUID guid = SampleGuid();
    kestor::mfc::GuidArchive(guid, ar);
    ar.WriteString(U("Five")).WriteString(U("")).WriteString(U("five.plm")).WriteInt32(7);
    ar.WritePoint3d(CPoint3d(0, 0, 0));
    // The count and the placements stand between the insertion point and the behavior, which is
    // where a reader of versions below 6 expects them.
    ar.WriteInt32(static_cast<uint32_t>(GetInstanceCount()));
    for (CComponentInstance* placement : GetInstances()) ar.WriteObject(placement);
    GetBehavior()->Serialize(ar);
  }
};

TEST_F(DefinitionTest, ClassVersionFiveDropsItsPlacementListAndThePlacementsLinkThemselves) {
  DisableUndoRecording();
  Owned<CComponentDefinition> writer(new VersionFiveWriter);
  Owned<CComponentInstance> first(new CComponentInstance);
  Owned<CComponentInstance> second(new CComponentInstance);
  writer->AddInstance(first.get());
  writer->AddInstance(second.get());
  const Bytes bytes = StoreFor(19000, [&](CArchive& ar) { ar.WriteObject(writer.get()); });
  auto* map = RegisteredMapCopy(19000);
  map->SetVersion("CComponentDefinition", 5);
  CComponentDefinition* read = nullptr;
  LoadWith(map, bytes, [&](CArchive& ar) {
    read = static_cast<CComponentDefinition*>(ar.ReadObject(&CComponentDefinition::s_runtimeClass));
  });
  Owned<CComponentDefinition> owned(read);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(Utf8(read->GetPath()), "five.plm");
  // Two and not four: each placement links itself to the definition once as it is read, and the
  // list in the record must not link it a second time.
  ASSERT_EQ(read->GetInstanceCount(), 2u);
  for (CComponentInstance* placement : read->GetInstances()) {
    EXPECT_EQ(placement->GetDefinition(), read);
    EXPECT_NE(placement, first.get());
  }
  // Erasing a placement takes it out of the definition's own list, so the loop runs over a copy of
  // that list.
  std::vector<CComponentInstance*> placements(read->GetInstances());
  for (CComponentInstance* placement : placements) EraseNow(placement);
  EXPECT_EQ(read->GetInstanceCount(), 0u);
}

// Nested definitions placed several times, through the root record of every writable version.
TEST_F(DefinitionTest, NestedPlacementsRoundTripThroughEveryVersion) {
  for (int32_t target : kestor::mfc::WritableFileFormatVersions()) {
    SCOPED_TRACE(target);
    Owned<CComponent> root(new CComponent);
    CComponentDefinition* outer = Sample();
    CComponentDefinition* inner = MakeDefinition("Inner");
    {
      UndoRecordingSuspendScope suspend;
      outer->SetType(CComponentDefinitionBase::kPlainComponent);
      inner->RegenerateGuid();
      inner->SetThumbnail(new CThumbnail);
      inner->Add(new CEdge(new CVertex(CPoint3d(0, 0, 0)), new CVertex(CPoint3d(7, 8, 9)), false));
    }
    root->GetDefinitionList()->Add(outer);
    root->GetDefinitionList()->Add(inner);
    std::vector<CComponentInstance*> made;
    // Three placements of `inner` inside `outer`, and then two of `outer` in the root. Each has
    // its own offset and name, so a swapped or lost one is noticed in the comparison.
    for (int i = 0; i < 3; ++i) {
      CComponentInstance* p = Place(inner, *outer);
      UndoRecordingSuspendScope suspend;
      p->SetTransform(CTransformation3d::Translation(CVector3d(i, 0, 0)));
      p->SetName(U(("inner " + std::to_string(i)).c_str()));
      made.push_back(p);
    }
    for (int i = 0; i < 2; ++i) {
      CComponentInstance* p = Place(outer, *root);
      UndoRecordingSuspendScope suspend;
      p->SetTransform(CTransformation3d::Translation(CVector3d(0, 10.0 * i, 0)));
      p->SetName(U(("outer " + std::to_string(i)).c_str()));
      made.push_back(p);
    }
    const Bytes bytes = StoreFor(target, [&](CArchive& ar) { ar.WriteObject(root.get()); });
    CComponent* read = nullptr;
    LoadWith(RegisteredMapCopy(target), bytes,
             [&](CArchive& ar) { read = static_cast<CComponent*>(ar.ReadObject(&CComponent::s_runtimeClass)); });
    Owned<CComponent> owned(read);
    ASSERT_NE(read, nullptr);
    const auto& definitions = read->GetDefinitionList()->GetDefinitions();
    ASSERT_EQ(definitions.size(), 2u);
    // `outer` was added to the list first, yet `inner` comes back first, so the order of
    // definitions after a load is not the order in which they were added.
    auto* readInner = dynamic_cast<CComponentDefinition*>(definitions[0]);
    auto* readOuter = dynamic_cast<CComponentDefinition*>(definitions[1]);
    ASSERT_NE(readInner, nullptr);
    ASSERT_NE(readOuter, nullptr);
    for (auto [original, copy] : {std::pair{inner, readInner}, std::pair{outer, readOuter}}) {
      EXPECT_EQ(Utf8(copy->GetName()), Utf8(original->GetName()));
      EXPECT_EQ(Utf8(copy->GetDescription()), Utf8(original->GetDescription()));
      EXPECT_EQ(Utf8(copy->GetPath()), Utf8(original->GetPath()));
      EXPECT_TRUE(kestor::utils::GuidEquals(copy->GetGuid(), original->GetGuid()));
      EXPECT_EQ(copy->GetCreationTime(), original->GetCreationTime());
      EXPECT_EQ(copy->GetInsertPoint().z, original->GetInsertPoint().z);
      EXPECT_EQ(copy->GetBehavior()->CutsOpening(), original->GetBehavior()->CutsOpening());
      EXPECT_EQ(copy->GetType(), original->GetType());
      ASSERT_EQ(copy->GetInstanceCount(), original->GetInstanceCount());
      for (uint32_t i = 0; i < copy->GetInstanceCount(); ++i) {
        CComponentInstance* a = original->GetInstanceAt(i);
        CComponentInstance* b = copy->GetInstanceAt(i);
        EXPECT_EQ(b->GetDefinition(), copy);
        // The placements of `inner` belong to `outer` and those of `outer` to the root, so the
        // owner must be the copy at the matching level.
        EXPECT_EQ(b->GetParent(), original == inner ? static_cast<CEntity*>(readOuter) : read);
        EXPECT_TRUE(b->GetTransform() == a->GetTransform());
        // Placement names are stored from 5000 on and their GUIDs from 14000 on. Files for older
        // targets give an empty name and a GUID that differs from the original.
        EXPECT_EQ(Utf8(b->GetName()), target >= 5000 ? Utf8(a->GetName()) : "");
        EXPECT_EQ(kestor::utils::GuidEquals(b->GetGuid(), a->GetGuid()), target >= 14000);
      }
    }
    ASSERT_EQ(readInner->GetCount(), 1);
    auto* edge = dynamic_cast<CEdge*>(readInner->GetAt(0));
    ASSERT_NE(edge, nullptr);
    EXPECT_EQ(edge->GetEndVertex()->GetPosition().z, 9);
    EXPECT_EQ(readOuter->GetCount(), 3);
    EXPECT_EQ(read->GetCount(), 2);
    // Two placements of `outer` times three of `inner` in each.
    EXPECT_EQ(readInner->CountOccurrences(), 6);
  }
}

// Throws from inside the content while the definition is written.
class FailingElement : public CDrawingElement {
  PD_DECLARE_PERSISTENT_CLASS(FailingElement)

 public:
  void Serialize(CArchive& archive) override {
    // Throws only while storing.
    if (archive.IsStoring()) throw std::runtime_error("disk full");
  }
};
PD_IMPLEMENT_PERSISTENT_CLASS(FailingElement, CDrawingElement, kestor::mfc::VersionableSchema(0))

TEST_F(DefinitionTest, OldTargetsLeaveTheClassificationsAndFixedDictionaryOutAndAFailedWriteKeepsThem) {
  DisableUndoRecording();
  Owned<CComponentDefinition> d(Sample());
  // A key in this dictionary names another dictionary as a classification. "IFC" is listed here
  // and so shares the fate of this one, while "Other" is not listed and is written for all three
  // targets.
  auto* schemas = new CAttributeNamed(kestor_ustring(u"AppliedSchemaTypes"));
  schemas->SetValue(U("IFC"), kestor::utils::CTypedValue(true));
  auto* classification = new CAttributeNamed(U("IFC"));
  auto* other = new CAttributeNamed(U("Other"));
  auto* fixed = new CAttributeNamed(kestor_ustring(kDefinitionSetName));
  for (CAttribute* a : std::initializer_list<CAttribute*>{schemas, classification, other, fixed}) d->AddAttribute(a);
  // Looks for each name in the record as an archive for 19000 writes it, and answers with one bool
  // per name in the order of the list.
  auto names = [](const Bytes& bytes) {
    std::vector<bool> held;
    for (const char* name : {"AppliedSchemaTypes", "IFC", "Other", "PD_DefinitionSet"}) {
      held.push_back(Holds(bytes, StoreFor(19000, [&](CArchive& ar) { ar.WriteString(U(name)); })));
    }
    return held;
  };
  EXPECT_EQ(names(StoreFor(13000, [&](CArchive& ar) { d->Serialize(ar); })), (std::vector<bool>{false, false, true, false}));
  EXPECT_EQ(names(StoreFor(17000, [&](CArchive& ar) { d->Serialize(ar); })), (std::vector<bool>{true, true, true, false}));
  EXPECT_EQ(names(StoreFor(18000, [&](CArchive& ar) { d->Serialize(ar); })), (std::vector<bool>{true, true, true, true}));
  // What was left out of the older records must still be on the definition afterwards: writing is
  // not allowed to change it.
  EXPECT_EQ(d->GetAttributeContainer()->GetCount(), 4);

  // The content throws in the middle of the write, when dictionaries may already be set aside for
  // the old target. They must come back on this path too, just as after a write that succeeds.
  d->Add(new FailingElement);
  for (int32_t target : {13000, 17000}) {
    EXPECT_THROW(StoreFor(target, [&](CArchive& ar) { d->Serialize(ar); }), std::runtime_error);
    EXPECT_EQ(d->FindAttribute(kClassAttributeNamed, U("AppliedSchemaTypes")), schemas);
    EXPECT_EQ(d->FindAttribute(kClassAttributeNamed, U("IFC")), classification);
    // One reference, the attribute container's: a reference held during the write has been given
    // back, and none was given back twice.
    EXPECT_EQ(schemas->GetRefCount(), 1);
    EXPECT_EQ(classification->GetRefCount(), 1);
    // The flag has to be true again after the failure, or a later write for a newer target would
    // leave the fixed dictionary out.
    EXPECT_TRUE(fixed->GetSaveFlag()) << target;
  }
}

// --- placements and notifications ------------------------------------------------------------------

TEST_F(DefinitionTest, CreateInstanceByTypeGivesTheFixedDictionariesToComponentsOnly) {
  DisableUndoRecording();
  Owned<CComponentDefinition> component(MakeDefinition("C"));
  ComponentNotices notices;
  Owned<CComponentInstance> first(component->CreateInstance());
  Owned<CComponentInstance> second(component->CreateInstance());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetClassId(), kClassComponentInstance);
  EXPECT_EQ(first->GetDefinition(), component.get());
  EXPECT_EQ(component->GetInstances(), (std::vector<CComponentInstance*>{first.get(), second.get()}));
  EXPECT_EQ(notices.posts.front(), (ComponentNotices::Post{kInstanceAdded, component.get(),
                                                           reinterpret_cast<intptr_t>(first.get())}));
  CAttributeNamed* instanceSet = Dictionary(first.get(), kInstanceSetName);
  ASSERT_NE(instanceSet, nullptr);
  // Starts as "x", so that the empty text below proves that GetText wrote to it.
  kestor_ustring text(u"x");
  EXPECT_TRUE(instanceSet->GetValue(U("Status")).GetText(text));
  EXPECT_TRUE(text.empty());
  EXPECT_EQ(instanceSet->GetKeyCount(), 2u);
  // Data1 and Data2 make up 48 of the 128 bits; if both were equal, the placements would have been
  // given the same GUID.
  EXPECT_FALSE(first->GetGuid().Data1 == second->GetGuid().Data1 && first->GetGuid().Data2 == second->GetGuid().Data2);
  EXPECT_EQ(component->GetAttributeContainer()->GetCount(), 1) << "one PD_DefinitionSet however many placements";
  EXPECT_EQ(Dictionary(component.get(), kDefinitionSetName)->GetKeyCount(), 3u);

  // The definition's type decides the class of the placement, and for a group neither the
  // placement nor the definition gets an attribute container.
  Owned<CComponentDefinition> group(MakeDefinition("G", CComponentDefinitionBase::kGroupDefinition));
  Owned<CComponentInstance> placed(group->CreateInstance());
  ASSERT_NE(placed, nullptr);
  EXPECT_EQ(placed->GetClassId(), kClassGroup);
  EXPECT_EQ(placed->GetAttributeContainer(), nullptr);
  EXPECT_EQ(group->GetAttributeContainer(), nullptr);

  // Images come from the image layer's class record when it is linked.
  Owned<CComponentDefinition> image(MakeDefinition("I", CComponentDefinitionBase::kImageDefinition));
  Owned<CComponentInstance> picture(image->CreateInstance());
  EXPECT_EQ(picture != nullptr, kestor::mfc::FindRuntimeClass("CImage") != nullptr);
  if (picture != nullptr) {
    EXPECT_EQ(picture->GetAttributeContainer(), nullptr);
  }

  // No placement class belongs to type 3, so the call gives null before anything is linked or
  // posted.
  Owned<CComponentDefinition> odd(MakeDefinition("X", 3));
  notices.posts.clear();
  EXPECT_EQ(odd->CreateInstance(), nullptr);
  EXPECT_TRUE(notices.posts.empty());
  EXPECT_EQ(odd->GetInstanceCount(), 0u);
}

TEST_F(DefinitionTest, RemoveMoveAndEraseNotify) {
  DisableUndoRecording();
  Owned<CComponent> root(new CComponent);
  auto* a = MakeDefinition("A");
  auto* b = MakeDefinition("B");
  root->GetDefinitionList()->Add(a);
  root->GetDefinitionList()->Add(b);
  CComponentInstance* p1 = Place(a, *root);
  CComponentInstance* p2 = Place(a, *root);
  CComponentInstance* p3 = Place(a, *root);
  ComponentNotices notices;
  a->RemoveInstance(p2);
  EXPECT_EQ(a->GetInstances(), (std::vector<CComponentInstance*>{p1, p3})) << "the others keep their order";
  EXPECT_EQ(p2->GetDefinition(), nullptr);
  EXPECT_EQ(notices.posts.back(), (ComponentNotices::Post{kInstanceRemoved, a, reinterpret_cast<intptr_t>(p2)}));
  // A placement that returns goes to the end of the list, which is why the order after the move
  // below is p1, p3, p2.
  a->AddInstance(p2);
  notices.posts.clear();
  a->MoveInstancesTo(b);
  EXPECT_TRUE(a->GetInstances().empty());
  EXPECT_EQ(b->GetInstances(), (std::vector<CComponentInstance*>{p1, p3, p2}));
  EXPECT_EQ(p3->GetDefinition(), b);
  // One post for each placement moved, and the first already names the new owner `b`. A pair of
  // removed and added posts would make six.
  ASSERT_EQ(notices.posts.size(), 3u);
  EXPECT_EQ(notices.posts[0].code, kInstanceAdded);
  EXPECT_EQ(notices.posts[0].entity, b);

  notices.posts.clear();
  b->SetName(U("B"));
  EXPECT_TRUE(notices.posts.empty()) << "an unchanged name posts nothing";
  b->SetName(U("Bee"));
  EXPECT_EQ(notices.posts.back().code, kDefinitionRenamed);

  notices.posts.clear();
  root->RemoveAndEraseEntity(p1);
  EXPECT_EQ(b->GetInstances(), (std::vector<CComponentInstance*>{p3, p2})) << "an erased placement leaves the list";
  EXPECT_EQ(notices.posts.front().code, kInstanceRemoved);
  // Taken out of the list by hand before it is erased. The posts are cleared in between, so the
  // first one left is from the erasing itself.
  root->GetDefinitionList()->Remove(a);
  notices.posts.clear();
  EraseNow(a);
  EXPECT_EQ(notices.posts.front(), (ComponentNotices::Post{kDefinitionErasing, a, 0}));
}

TEST_F(DefinitionTest, CopyFromExchangesStateAndPostsByType) {
  DisableUndoRecording();
  Owned<CComponentDefinition> a(Sample());
  Owned<CComponentDefinition> b(MakeDefinition("Other", CComponentDefinitionBase::kPlainComponent));
  std::unique_ptr<CComponentDefinition> snapshot(static_cast<CComponentDefinition*>(a->Clone()));
  EXPECT_EQ(Utf8(snapshot->GetName()), "Door");
  EXPECT_EQ(snapshot->GetThumbnail(), a->GetThumbnail()) << "the clone shares the thumbnail";
  EXPECT_EQ(snapshot->GetBehavior(), nullptr);
  ComponentNotices notices;
  // State goes both ways: `a` becomes "Other" and `b` becomes "Door". Their types differ, group
  // against plain, and that decides which code is posted.
  a->CopyFrom(*b);
  EXPECT_EQ(Utf8(a->GetName()), "Other");
  EXPECT_EQ(Utf8(b->GetName()), "Door");
  EXPECT_EQ(b->GetType(), static_cast<uint32_t>(CComponentDefinitionBase::kGroupDefinition));
  EXPECT_EQ(notices.posts.back().code, kDefinitionTypeSwapped);
  Owned<CComponentDefinition> c(MakeDefinition("Third"));
  notices.posts.clear();
  a->CopyFrom(*c);
  EXPECT_TRUE(notices.posts.empty()) << "same type, null GUID: nothing";
  // With the type unchanged, the GUID that reaches `a` in the next exchange is what makes it post
  // a rename.
  c->RegenerateGuid();
  a->CopyFrom(*c);
  EXPECT_EQ(notices.posts.back().code, kDefinitionRenamed);
  snapshot.reset();
}

TEST_F(DefinitionTest, TransformMovesTheInsertPointAndKeepsPlacementsWhereTheyWere) {
  DisableUndoRecording();
  Owned<CComponent> root(new CComponent);
  auto* d = MakeDefinition("D");
  root->GetDefinitionList()->Add(d);
  CComponentInstance* p = Place(d, *root);
  p->SetTransform(CTransformation3d::Translation(CVector3d(10, 0, 0)));
  d->SetInsertPoint(CPoint3d(1, 1, 1), false);
  // The translation by 10 puts the content point (1, 0, 0) at (11, 0, 0) in the root, and it has
  // to stay there.
  const CPoint3d before = p->GetTransform().TransformedPoint(CPoint3d(1, 0, 0));
  const CTransformation3d moved = CTransformation3d::Rotation(CPoint3d(0, 0, 0), kestor::geometry::CUnitVector3d(0, 0, 1), 1) *
                                  CTransformation3d::Translation(CVector3d(0, 5, 0));
  // The content moves by `moved`, so each placement has to take up the inverse: P * moved^-1
  // applied to moved * x is P * x again.
  d->Transform(moved);
  EXPECT_TRUE(d->GetInsertPoint().IsEqual(moved.TransformedPoint(CPoint3d(1, 1, 1)), 1e-9));
  // The content point that was at (1, 0, 0) is now at moved(1, 0, 0).
  const CPoint3d after = p->GetTransform().TransformedPoint(moved.TransformedPoint(CPoint3d(1, 0, 0)));
  EXPECT_TRUE(after.IsEqual(before, 1e-9)) << after.x << " " << after.y << " " << after.z;
  EXPECT_TRUE(p->GetTransform().IsOrthonormal());

  d->GetBehavior()->SetSnapsTo(true);
  d->SetInsertPoint(CPoint3d(2, 2, 2), true);
  EXPECT_EQ(d->GetInsertPoint().z, 0) << "snapping definitions sit on z = 0";
  // Only x differs from the current point (2, 2, 0), by 0.0005, which counts as the same point, so
  // the old value stays.
  d->SetInsertPoint(CPoint3d(2.0005, 2, 0), false);
  EXPECT_EQ(d->GetInsertPoint().x, 2) << "within the tolerance nothing moves";
}

// Forty definitions, each placing the next twice: 2^40 occurrences, counted in one pass per
// definition; a definition placed inside itself through another one ends the count.
TEST_F(DefinitionTest, OccurrencesOfDeepNestingAreCountedOncePerDefinition) {
  DisableUndoRecording();
  Owned<CComponent> root(new CComponent);
  std::vector<CComponentDefinition*> chain;
  for (int i = 0; i < 40; ++i) {
    chain.push_back(MakeDefinition(("Level" + std::to_string(i)).c_str()));
    root->GetDefinitionList()->Add(chain.back());
  }
  // The root holds level 0 twice, level 1 then occurs 2 * 2 = 4 times, and the last level, 39,
  // occurs 2^40 times. A walk along every path would not finish in reasonable time.
  Place(chain.front(), *root);
  Place(chain.front(), *root);
  for (std::size_t i = 1; i < chain.size(); ++i) {
    Place(chain[i], *chain[i - 1]);
    Place(chain[i], *chain[i - 1]);
  }
  // 2^40 does not fit into 32 bits, so the count has to be 64 bits wide all the way.
  EXPECT_EQ(chain.back()->CountOccurrences(), int64_t{1} << 40);

  auto* first = MakeDefinition("First");
  auto* second = MakeDefinition("Second");
  for (CComponentDefinition* d : {first, second}) root->GetDefinitionList()->Add(d);
  Place(first, *root);
  Place(second, *first);
  // Closes the ring: `first` holds `second`, which now holds `first` again. The count must stop
  // when it comes back to a definition it is already working on.
  CComponentInstance* loop = Place(first, *second);
  EXPECT_EQ(first->CountOccurrences(), 2) << "the root placement and the loop closed once";
  // The ring is opened before the root goes, so that its definitions are not torn down while they
  // contain each other.
  second->RemoveEntity(loop);
  loop->Erase();
}

TEST_F(DefinitionTest, NestingTestsOccurrencesAndBounds) {
  DisableUndoRecording();
  Owned<CComponent> root(new CComponent);
  auto* outer = MakeDefinition("Outer");
  auto* middle = MakeDefinition("Middle");
  auto* inner = MakeDefinition("Inner");
  auto* loose = MakeDefinition("Loose");
  for (CComponentDefinition* d : {outer, middle, inner, loose}) root->GetDefinitionList()->Add(d);
  // Two placements of `outer`, one of `middle` in it and two of `inner` in that: 2 * 1 * 2 = 4
  // occurrences of `inner`, though it has only two placements.
  Place(outer, *root);
  Place(outer, *root);
  Place(middle, *outer);
  Place(inner, *middle);
  Place(inner, *middle);
  EXPECT_FALSE(inner->CanContainInstanceOf(inner));
  EXPECT_FALSE(inner->CanContainInstanceOf(outer)) << "outer holds inner at depth 2";
  EXPECT_FALSE(middle->CanContainInstanceOf(outer));
  EXPECT_TRUE(outer->CanContainInstanceOf(inner));
  EXPECT_TRUE(inner->CanContainInstanceOf(loose));
  EXPECT_FALSE(inner->CanContainInstanceOf(nullptr));
  EXPECT_TRUE(root->CanContainInstanceOf(outer));
  EXPECT_TRUE(outer->CanBePlacedIn(root.get()));
  EXPECT_FALSE(outer->CanBePlacedIn(inner));
  EXPECT_EQ(inner->CountOccurrences(), 4);
  EXPECT_EQ(loose->CountOccurrences(), 0);
  // With true the search goes up through the nested definitions to the root; with false only a
  // placement directly in the root would count.
  EXPECT_TRUE(inner->IsPlacedIn(root.get(), true));
  EXPECT_FALSE(inner->IsPlacedIn(root.get(), false));
  EXPECT_EQ(inner->CountInstancesIn(middle), 2);
  CEntitySet parents;
  inner->CollectParentComponents(parents, true);
  EXPECT_TRUE(parents.Contains(middle) && parents.Contains(outer) && parents.Contains(root.get()));
  EXPECT_EQ(inner->GetOwningDefinitionList(), root->GetDefinitionList());

  // Staleness climbs from the innermost definition to the root.
  inner->Add(new component_test::BoxElement(kestor::geometry::CBoundingBox3d(0, 1, 0, 1, 0, 1)));
  // Asking for the bounds makes them valid on every level up to the root. Without that, the
  // invalidation below would have nothing to show.
  EXPECT_EQ(root->GetBounds().xmax, 1);
  EXPECT_TRUE(root->AreBoundsValid());
  inner->InvalidateBounds();
  EXPECT_TRUE(inner->AreBoundsValid() == false && root->AreBoundsValid() == false);
  EXPECT_FALSE(inner->IsNestedInFileComponent());
  // The path is set on `middle`, not on `inner`: what counts is that some definition around it
  // came from a file.
  middle->SetPath(U("m.plm"));
  EXPECT_TRUE(inner->IsNestedInFileComponent());
}

// A section plane's share of a box depends on the box so far: it adds the point past the box's
// far corner.
class GrowingPlane final : public CDrawingElement {
 public:
  int32_t GetClassId() const override { return kClassSectionPlane; }
  void AccumulateBounds(kestor::geometry::CBoundingBox3d& box) const override {
    AccumulateBoundsTransformed(CTransformation3d(), box);
  }
  void AccumulateBoundsTransformed(const CTransformation3d&, kestor::geometry::CBoundingBox3d& box) const override {
    // An empty box, recognised by xmin > xmax, takes the origin. A box reaching x = 1 and y = 2
    // grows to x = 2 and y = 4. The share differs with the order of adds, and counting it twice
    // would show.
    box.Add(box.xmin > box.xmax ? CPoint3d() : CPoint3d(box.xmax + 1, box.ymax + 2, box.zmin));
  }
};

TEST_F(DefinitionTest, TheAxesBoxGrowsInTheOrderOfAddsThoughPlacementsWaitUntilItIsAsked) {
  DisableUndoRecording();
  using kestor::geometry::CBoundingBox3d;
  using kestor::geometry::CUnitVector3d;
  Owned<CComponent> root(new CComponent);
  auto* placed = MakeDefinition("Placed");
  auto* holder = MakeDefinition("Holder");
  root->GetDefinitionList()->Add(placed);
  root->GetDefinitionList()->Add(holder);
  placed->Add(new BoxElement(CBoundingBox3d(0, 1, 0, 2, 0, 3)));
  // Valid, so that placing it leaves the holder's bounds valid too.
  EXPECT_TRUE(placed->GetBounds().IsValid());
  const CTransformation3d axes =
      CTransformation3d::Translation(CVector3d(1, 2, 3)) * CTransformation3d::Rotation(CPoint3d(), CUnitVector3d(0, 0, 1), 0.3);
  holder->SetAxesTransform(axes);

  // What growing the box at every add gives, element by element.
  CBoundingBox3d expected;
  // The inverse of the axes takes the element into their frame, which is the frame the box is
  // measured in.
  const auto grow = [&](const CDrawingElement* element, const CTransformation3d& under) {
    element->AccumulateBoundsTransformed(under.Inverse(), expected);
  };
  auto* first = new BoxElement(CBoundingBox3d(-1, 0, -1, 0, -1, 0));
  holder->Add(first);
  grow(first, axes);
  // Makes the holder's bounds valid, so that later adds extend the existing box and do not leave
  // it all to a recomputation.
  EXPECT_TRUE(holder->GetBounds().IsValid());

  // The transform is set and the definition linked before the placement joins the holder, since
  // both are needed to work out its share of the box.
  const auto placeAt = [&](const CTransformation3d& where) {
    auto* instance = new CComponentInstance;
    instance->SetTransform(where);
    placed->AddInstance(instance);
    holder->Add(instance);
    return instance;
  };
  CComponentInstance* turned = placeAt(CTransformation3d::Rotation(CPoint3d(), CUnitVector3d(1, 0, 0), 0.7));
  grow(turned, axes);
  auto* plane = new GrowingPlane;
  holder->Add(plane);
  grow(plane, axes);
  CComponentInstance* moved = placeAt(CTransformation3d::Translation(CVector3d(5, 0, 0)));
  grow(moved, axes);
  auto* point = new BoxElement(CBoundingBox3d(0, 0, 0, 0, 0, 0));
  holder->Add(point);
  grow(point, axes);
  // Placed under the first axes, so their shares are owed under them.
  const CTransformation3d otherAxes = CTransformation3d::Rotation(CPoint3d(), CUnitVector3d(0, 1, 0), 0.2);
  holder->SetAxesTransform(otherAxes);
  CComponentInstance* last = placeAt(CTransformation3d::Translation(CVector3d(0, 0, -4)));
  grow(last, otherAxes);
  // Guards the test itself: with invalid bounds the next call would recompute the box and say
  // nothing about growing it in order.
  ASSERT_TRUE(holder->AreBoundsValid());
  const CBoundingBox3d got = holder->GetAxesBounds();
  // Compared without a tolerance: the same shares added in the same order give the same doubles,
  // so even a rounding difference would mean another path was taken.
  EXPECT_EQ(got.xmin, expected.xmin);
  EXPECT_EQ(got.xmax, expected.xmax);
  EXPECT_EQ(got.ymin, expected.ymin);
  EXPECT_EQ(got.ymax, expected.ymax);
  EXPECT_EQ(got.zmin, expected.zmin);
  EXPECT_EQ(got.zmax, expected.zmax);

  // Recomputed: every other element in slot order, the planes last.
  holder->InvalidateBounds();
  expected = CBoundingBox3d();
  // The slots may hold markers in place of elements, and these have to be skipped. The plane is
  // left for the end because its share depends on the box built so far.
  for (CDrawingElement* element : EntitySlots(holder->GetEntities())) {
    if (element != OrderedSet<CDrawingElement*>::Marker() && element != plane) grow(element, otherAxes);
  }
  grow(plane, otherAxes);
  const CBoundingBox3d again = holder->GetAxesBounds();
  EXPECT_EQ(again.xmin, expected.xmin);
  EXPECT_EQ(again.xmax, expected.xmax);
  EXPECT_EQ(again.ymax, expected.ymax);
  EXPECT_EQ(again.zmax, expected.zmax);

  // A placement that leaves takes its share with it.
  holder->Remove(last);
  // The placement has already left the holder; it is now parted from its definition as well, and
  // only then erased, so neither keeps a pointer to it.
  Unplace(last);
  EraseNow(last);
  expected = CBoundingBox3d();
  for (CDrawingElement* element : EntitySlots(holder->GetEntities())) {
    if (element != OrderedSet<CDrawingElement*>::Marker() && element != plane) grow(element, otherAxes);
  }
  grow(plane, otherAxes);
  EXPECT_EQ(holder->GetAxesBounds().xmax, expected.xmax);
}

// --- validity --------------------------------------------------------------------------------------

TEST_F(DefinitionTest, ValidityFixesAndTheShortSaveMode) {
  DisableUndoRecording();
  ActiveModel model;
  Owned<CComponent> root(new CComponent);
  model.root = root.get();
  auto* d = MakeDefinition("");
  root->GetDefinitionList()->Add(d);
  // Occupies the default name, so the repair of the empty name has to go on to "Component#1".
  root->GetDefinitionList()->Add(MakeDefinition("Component"));
  Place(d, *root);
  {
    UndoRecordingSuspendScope suspend;
    auto* dangling = new CComponentInstance;
    // Listed by the definition but added to no component, which is what makes it dangling. The
    // list then has two entries, and the repair leaves the one in the root.
    d->AddInstance(dangling);
    d->SetType(7);
  }
  ValidityCache cache;
  EXPECT_EQ(d->CheckValidity(kValidityReportForSave, &cache), kRepairable);
  EXPECT_EQ(Problems().find("name"), std::string::npos) << "mode 2 skips the name and type";
  EXPECT_NE(Problems().find("Found dangling"), std::string::npos);
  ClearValidityProblems();
  // Results are kept in the cache, so it is emptied before each further check to have the
  // definition examined afresh in the new mode.
  cache.clear();
  EXPECT_EQ(d->CheckValidity(kValidityReport, &cache), kRepairable);
  EXPECT_NE(Problems().find("The name for"), std::string::npos);
  EXPECT_NE(Problems().find("The type for"), std::string::npos);
  ClearValidityProblems();
  cache.clear();
  EXPECT_EQ(d->CheckValidity(kValidityRepair, &cache), kValid) << Problems();
  EXPECT_EQ(Utf8(d->GetName()), "Component#1");
  EXPECT_EQ(d->GetType(), 0u);
  EXPECT_EQ(d->GetInstanceCount(), 1u) << "the dangling placement went";
  ClearValidityProblems();
  d->SetInsertPoint(CPoint3d(std::nan(""), 0, 0), false);
  cache.clear();
  // A coordinate that is not a number has no sensible replacement, so even the repair mode answers
  // invalid.
  EXPECT_EQ(d->CheckValidity(kValidityRepair, &cache), kInvalid);
  EXPECT_NE(Problems().find("The insertion point for"), std::string::npos);
}

}  // namespace component_definition_test
