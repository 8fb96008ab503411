// Component definitions, instances and groups made through the opened library: names against
// the active model, behaviour, GUID texts, the placement list, releases, and the check order of
// each argument shape.
#include <ctime>
#include <functional>
#include <string>
#include <deque>
#include <vector>

#include "ValueTables.h"

namespace component_test {

using namespace value_tables;

// Gives a callable for one library function, either called on the spot or kept in an auto variable
// when a test uses it often.
#define PD_COMPONENT_FN(name) PD_VALUE_FUNCTION(name)

// The fixture owns what its helpers create. Tests often work on copies of the references, but the
// slots in the two deques decide what TearDown() releases, so a test that releases an object or
// gives it away must do so through the slot or clear it.
class ComponentTest : public LibrarySuite {
 protected:
  // One string object serves every text getter of a test. The assertion is fatal, so no test body
  // runs without it.
  void SetUp() override { ASSERT_EQ(PD_COMPONENT_FN(PDStringCreate)(&text), kOk); }
  void TearDown() override {
    // Placements are released before definitions, and the model after both. A null slot was
    // released by the test, given to a model or never filled; releasing it would return an error
    // and fail the check.
    for (PDComponentInstanceRef& instance : instances) {
      if (instance.ptr != nullptr) {
        EXPECT_EQ(PD_COMPONENT_FN(PDComponentInstanceRelease)(&instance), kOk);
      }
    }
    for (PDComponentDefinitionRef& definition : definitions) {
      if (definition.ptr != nullptr) {
        EXPECT_EQ(PD_COMPONENT_FN(PDComponentDefinitionRelease)(&definition), kOk);
      }
    }
    if (model.ptr != nullptr) {
      EXPECT_EQ(PD_COMPONENT_FN(PDModelRelease)(&model), kOk);
    }
    EXPECT_EQ(PD_COMPONENT_FN(PDStringRelease)(&text), kOk);
  }

  // A free definition, released at the end unless a model takes it.
  PDComponentDefinitionRef& NewDefinition() {
    // The slot starts null because the creating function refuses a reference that already holds an
    // object. The caller gets the slot itself, not a copy, so that AddToModel() can clear it.
    definitions.push_back({nullptr});
    EXPECT_EQ(PD_COMPONENT_FN(PDComponentDefinitionCreate)(&definitions.back()), kOk);
    return definitions.back();
  }
  // Places the definition once and returns the slot that owns the placement. The definition is
  // passed by value, so its own slot is unaffected.
  PDComponentInstanceRef& NewInstance(PDComponentDefinitionRef definition) {
    instances.push_back({nullptr});
    EXPECT_EQ(PD_COMPONENT_FN(PDComponentDefinitionCreateInstance)(definition, &instances.back()), kOk);
    return instances.back();
  }
  // A group, released as an instance at the end.
  PDGroupRef NewGroup() {
    PDGroupRef group{nullptr};
    EXPECT_EQ(PD_COMPONENT_FN(PDGroupCreate)(&group), kOk);
    // A group goes into the instance list through the cast, so TearDown() has one release path for
    // both kinds. Its definition is not listed, as the test does not own it separately.
    instances.push_back(PD_COMPONENT_FN(PDGroupToComponentInstance)(group));
    return group;
  }
  // A new model, made active through one of its scenes.
  void MakeActiveModel() {
    ASSERT_EQ(PD_COMPONENT_FN(PDModelCreate)(&model), kOk);
    // Activation works on a scene, not on the model, so the scene must belong to the model before
    // it is activated. The model is kept in the fixture and released by TearDown().
    PDSceneRef scene{nullptr};
    ASSERT_EQ(PD_COMPONENT_FN(PDSceneCreate)(&scene), kOk);
    ASSERT_EQ(PD_COMPONENT_FN(PDModelAddScenes)(model, 1, &scene), kOk);
    ASSERT_EQ(PD_COMPONENT_FN(PDSceneActivate)(scene), kOk);
  }
  // The model takes the definition: it is no longer released at the end.
  void AddToModel(PDComponentDefinitionRef& definition) {
    ASSERT_EQ(PD_COMPONENT_FN(PDModelAddComponentDefinitions)(model, 1, &definition), kOk);
    // Clears the caller's slot through the reference. Passing a copy instead would leave the slot
    // live, and TearDown() would release a definition that the model now owns. If the model
    // refuses it, the assertion returns first and the slot keeps its ownership.
    definition.ptr = nullptr;
  }
  // Runs a getter into the shared string and returns a copy of the text, so the result survives
  // the next call. On failure it returns "code N" instead: the comparison then fails with the code
  // visible, and text left by an earlier getter is not mistaken for a result.
  template <class Ref, class Get>
  std::string Text(Get get, Ref subject) {
    const PDResult code = get(subject, &text);
    return code == kOk ? Utf8Of(text) : "code " + std::to_string(code);
  }
  std::string Name(PDComponentDefinitionRef d) { return Text(PD_COMPONENT_FN(PDComponentDefinitionGetName), d); }

  PDStringRef text{nullptr};
  PDModelRef model{nullptr};
  // Deques, because adding at the end keeps references to existing elements valid. Tests hold the
  // references returned by NewDefinition() and NewInstance() while they create more; a vector
  // could move its elements and leave them dangling.
  std::deque<PDComponentDefinitionRef> definitions;
  std::deque<PDComponentInstanceRef> instances;
};

// --- names ---------------------------------------------------------------------------------------

TEST_F(ComponentTest, NewDefinitionsAreNumberedAgainstTheActiveModelIgnoringCase) {
  // These two come before MakeActiveModel() because they need the state in which no model is
  // active. Both stay alive, yet the second is not numbered after the first.
  EXPECT_EQ(Name(NewDefinition()), "Component");
  EXPECT_EQ(Name(NewDefinition()), "Component") << "without an active model the name stays as it is";

  MakeActiveModel();
  PDComponentDefinitionRef& held = NewDefinition();
  // The lower-case spelling is deliberate: it must block "Component#1" for the next definition,
  // which therefore becomes "Component#2". The name counts only once the definition is in the
  // model, so it is added before the next one is created.
  ASSERT_EQ(PD_COMPONENT_FN(PDComponentDefinitionSetName)(held, "component#1"), kOk);
  AddToModel(held);
  PDComponentDefinitionRef& first = NewDefinition();
  EXPECT_EQ(Name(first), "Component#2");
  EXPECT_EQ(Name(NewDefinition()), "Component#2") << "a free definition takes no name from the model";
  // Once the model holds "component#1" and "Component#2", the next free number is 3.
  AddToModel(first);
  EXPECT_EQ(Name(NewDefinition()), "Component#3");
}

TEST_F(ComponentTest, GroupsAreNamedGroupWithoutNumbersAndTheirEntitiesAreTheirDefinition) {
  // The second pass creates a group while the first still exists, which shows that the name
  // "Group" gets no number even then.
  for (int i = 0; i < 2; ++i) {
    const PDGroupRef group = NewGroup();
    PDComponentDefinitionRef definition{nullptr};
    PDEntitiesRef entities{nullptr};
    ASSERT_EQ(PD_COMPONENT_FN(PDGroupGetDefinition)(group, &definition), kOk);
    ASSERT_EQ(PD_COMPONENT_FN(PDGroupGetEntities)(group, &entities), kOk);
    // The entities and the definition of a group are one object seen through two reference types,
    // so their pointers are equal.
    EXPECT_EQ(entities.ptr, definition.ptr);
    EXPECT_EQ(Name(definition), "Group");
    EXPECT_EQ(Text(PD_COMPONENT_FN(PDComponentDefinitionGetDescription), definition), "Group");
    // Starts at -1, so a call that returned success without writing the type would be noticed.
    int type = -1;
    ASSERT_EQ(PD_COMPONENT_FN(PDComponentDefinitionGetType)(definition, &type), kOk);
    EXPECT_EQ(type, 1);
    // A group's definition places no instances of its own.
    PDComponentInstanceRef none{nullptr};
    EXPECT_EQ(PD_COMPONENT_FN(PDComponentDefinitionCreateInstance)(definition, &none), PD_ERROR_GENERIC);
    EXPECT_EQ(none.ptr, nullptr);
    size_t count = 0;
    ASSERT_EQ(PD_COMPONENT_FN(PDComponentDefinitionGetNumInstances)(definition, &count), kOk);
    // The one placement is the group itself. The count also shows that the refused call above left
    // no extra instance behind.
    EXPECT_EQ(count, 1u);
  }
}

// --- behaviour -----------------------------------------------------------------------------------

TEST_F(ComponentTest, BehaviourRoundTripsAndAnUnknownSnapKeepsTheOldType) {
  const PDComponentDefinitionRef definition = NewDefinition();
  auto get = PD_COMPONENT_FN(PDComponentDefinitionGetBehavior);
  auto set = PD_COMPONENT_FN(PDComponentDefinitionSetBehavior);
  // Filled with a pattern first, so the zero and false defaults checked below must have been
  // written by the getter.
  PDComponentBehavior fresh = Pattern<PDComponentBehavior>();
  ASSERT_EQ(get(definition, &fresh), kOk);
  EXPECT_EQ(fresh.snap, 0);
  EXPECT_FALSE(fresh.cuts_opening || fresh.faces_camera || fresh.shadows_face_sun);
  EXPECT_EQ(fresh.no_scale_mask, 0u);

  // The last member is the scale mask. -2 as a 64-bit value is 0xFFFFFFFFFFFFFFFE; 32 bits of it
  // are kept, 0xFFFFFFFE, and reading widens them with the sign bit, which brings the same 64-bit
  // value back.
  const PDComponentBehavior wanted{3, true, true, false, static_cast<size_t>(int64_t{-2})};
  ASSERT_EQ(set(definition, &wanted), kOk);
  PDComponentBehavior read = Pattern<PDComponentBehavior>();
  ASSERT_EQ(get(definition, &read), kOk);
  EXPECT_EQ(read.snap, 3);
  EXPECT_TRUE(read.cuts_opening);
  EXPECT_TRUE(read.faces_camera);
  EXPECT_FALSE(read.shadows_face_sun);
  EXPECT_EQ(read.no_scale_mask, static_cast<size_t>(int64_t{-2})) << "sign-extended";

  // 7 glues with the type before; the mask keeps its low 32 bits.
  const PDComponentBehavior unknown{7, false, false, true, (size_t{1} << 32) | 5u};
  // Bit 32 of the mask is lost and 5 remains; with bit 31 clear, the sign extension adds nothing.
  // The call succeeds despite the unknown snap value, and the other members are still taken over,
  // as shadows_face_sun shows.
  ASSERT_EQ(set(definition, &unknown), kOk);
  ASSERT_EQ(get(definition, &read), kOk);
  EXPECT_EQ(read.snap, 3);
  EXPECT_TRUE(read.shadows_face_sun);
  EXPECT_EQ(read.no_scale_mask, 5u);

  // Starts from the values just read, so the snap value is the one thing that changes in the next
  // two calls.
  PDComponentBehavior off = read;
  off.snap = 0;
  ASSERT_EQ(set(definition, &off), kOk);
  ASSERT_EQ(get(definition, &read), kOk);
  EXPECT_EQ(read.snap, 0);
  // Turning the gluing off with 0 does not erase the type. An unknown value such as 7 switches it
  // on again, and the remembered 3 comes back.
  off.snap = 7;
  ASSERT_EQ(set(definition, &off), kOk);
  ASSERT_EQ(get(definition, &read), kOk);
  EXPECT_EQ(read.snap, 3) << "switched on again with the type it had";
}

// --- placements and releases ---------------------------------------------------------------------

TEST_F(ComponentTest, PlacementsAreListedWithNullsAfterTheLastAndReleasesUnlinkThem) {
  const PDComponentDefinitionRef definition = NewDefinition();
  PDComponentInstanceRef& instance = NewInstance(definition);
  PDComponentInstanceRef list[4];
  // Any non-null address will do here: it is never followed, and it makes the nulls expected after
  // the last placement visible as writes by the call.
  for (PDComponentInstanceRef& slot : list) slot.ptr = &list;
  size_t count = 99;
  ASSERT_EQ(PD_COMPONENT_FN(PDComponentDefinitionGetInstances)(definition, 4, list, &count), kOk);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(list[0].ptr, instance.ptr);
  for (int i = 1; i < 4; ++i) EXPECT_EQ(list[i].ptr, nullptr) << "slot " << i;

  PDComponentDefinitionRef placed{nullptr};
  ASSERT_EQ(PD_COMPONENT_FN(PDComponentInstanceGetDefinition)(instance, &placed), kOk);
  EXPECT_EQ(placed.ptr, definition.ptr);
  size_t used = 99;
  ASSERT_EQ(PD_COMPONENT_FN(PDComponentDefinitionGetNumUsedInstances)(definition, &used), kOk);
  // The two counts differ: the placement is counted among the instances of its definition, but not
  // as used while it stands in no component.
  EXPECT_EQ(used, 0u) << "a placement in no component";

  // A live reference is overwritten by a second placement.
  PDComponentInstanceRef second = instance;
  ASSERT_EQ(PD_COMPONENT_FN(PDComponentDefinitionCreateInstance)(definition, &second), kOk);
  EXPECT_NE(second.ptr, instance.ptr);
  instances.push_back(second);
  // Released through the slot, which becomes null and is skipped by TearDown(); the local copy
  // must not be used afterwards. The count falls from 2 back to 1.
  ASSERT_EQ(PD_COMPONENT_FN(PDComponentInstanceRelease)(&instances.back()), kOk);
  ASSERT_EQ(PD_COMPONENT_FN(PDComponentDefinitionGetNumInstances)(definition, &count), kOk);
  EXPECT_EQ(count, 1u);

  // Releasing the definition lets the free placement go: it places nothing and releases alone.
  ASSERT_EQ(PD_COMPONENT_FN(PDComponentDefinitionRelease)(&definitions.back()), kOk);
  EXPECT_EQ(definitions.back().ptr, nullptr);
  // Preset to the old pointer, used purely as a non-null value, so the null expected next must
  // come from the call. A placement without a definition is reported as success with a null
  // reference, not as an error.
  placed = definition;
  ASSERT_EQ(PD_COMPONENT_FN(PDComponentInstanceGetDefinition)(instance, &placed), kOk);
  EXPECT_EQ(placed.ptr, nullptr);
}

// --- texts, GUIDs, transformation, lock ----------------------------------------------------------

TEST_F(ComponentTest, InstanceNamesAreTrimmedAndGuidsAreTakenOnlyAsWholeTexts) {
  PDComponentInstanceRef instance = NewInstance(NewDefinition());
  // Spaces and tabs go at both ends, while the space inside the name stays.
  ASSERT_EQ(PD_COMPONENT_FN(PDComponentInstanceSetName)(instance, " \t Door 1  "), kOk);
  EXPECT_EQ(Text(PD_COMPONENT_FN(PDComponentInstanceGetName), instance), "Door 1");

  auto getGuid = PD_COMPONENT_FN(PDComponentInstanceGetGuid);
  auto setGuid = PD_COMPONENT_FN(PDComponentInstanceSetGuid);
  ASSERT_EQ(setGuid(instance, "01234567-89ab-cdef-0123-456789abcdef"), kOk);
  // The getter returns a form of 22 characters, not the 36 that were set. It serves below as the
  // expected value and as a valid input of its own.
  const std::string compact = Text(getGuid, instance);
  EXPECT_EQ(compact.size(), 22u);
  struct GuidCase {
    const char* text;
    PDResult code;
  };
  // The accepted rows all spell the GUID that is already set: in braces and capitals, and in the
  // compact form. Refused rows must leave it alone, so one comparison in the loop fits both kinds.
  // Trailing text, an unclosed brace, groups that are too short and a "0x" prefix are refused,
  // even where a number parser would accept the part it can read.
  const GuidCase cases[] = {
      {"{01234567-89AB-CDEF-0123-456789ABCDEF}", kOk},
      {compact.c_str(), kOk},
      {"01234567-89ab-cdef-0123-456789abcdef tail", PD_ERROR_INVALID_INPUT},
      {"{01234567-89ab-cdef-0123-456789abcdef", PD_ERROR_INVALID_INPUT},
      {"1-2-3-4-5", PD_ERROR_INVALID_INPUT},
      {"0x234567-89ab-cdef-0123-456789abcdef", PD_ERROR_INVALID_INPUT},
      {"", PD_ERROR_INVALID_INPUT},
      {"\xC3\x28", PD_ERROR_INVALID_INPUT},
  };
  for (const GuidCase& row : cases) {
    EXPECT_EQ(setGuid(instance, row.text), row.code) << row.text;
    EXPECT_EQ(Text(getGuid, instance), compact) << row.text << ": the same GUID as before";
  }

  PDTransformation placed = Pattern<PDTransformation>();
  ASSERT_EQ(PD_COMPONENT_FN(PDComponentInstanceGetTransform)(instance, &placed), kOk);
  // Entries 0, 5, 10 and 15 form the diagonal of the 4 by 4 matrix, so a new placement has the
  // identity transformation.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(placed.entries[i], i % 5 == 0 ? 1.0 : 0.0) << "entry " << i;
  PDTransformation moved = placed;
  // Both entries were 0 before, so the comparison of all bytes below cannot pass unless the setter
  // took the new values.
  moved.entries[12] = 4;
  moved.entries[14] = -2;
  ASSERT_EQ(PD_COMPONENT_FN(PDComponentInstanceSetTransform)(instance, &moved), kOk);
  ASSERT_EQ(PD_COMPONENT_FN(PDComponentInstanceGetTransform)(instance, &placed), kOk);
  EXPECT_TRUE(SameBytes(placed, moved));

  // The result goes into a patterned byte and is compared as a byte, so the test sees exactly what
  // was stored, not merely whether it counts as true.
  Flag locked = Pattern<Flag>();
  ASSERT_EQ(PD_COMPONENT_FN(PDComponentInstanceIsLocked)(instance, AsBool(&locked)), kOk);
  EXPECT_EQ(locked.byte, kFalse.byte);
  ASSERT_EQ(PD_COMPONENT_FN(PDComponentInstanceSetLocked)(instance, true), kOk);
  ASSERT_EQ(PD_COMPONENT_FN(PDComponentInstanceIsLocked)(instance, AsBool(&locked)), kOk);
  EXPECT_EQ(locked.byte, kTrue.byte);
}

TEST_F(ComponentTest, DefinitionTextsTimeAndInsertPoint) {
  // Taken before the definition is created, as the lower bound for its load time. The time after
  // the getter call is the upper bound.
  const std::time_t before = std::time(nullptr);
  const PDComponentDefinitionRef definition = NewDefinition();
  ASSERT_EQ(PD_COMPONENT_FN(PDComponentDefinitionSetDescription)(definition, "A door"), kOk);
  EXPECT_EQ(Text(PD_COMPONENT_FN(PDComponentDefinitionGetDescription), definition), "A door");
  EXPECT_EQ(Text(PD_COMPONENT_FN(PDComponentDefinitionGetPath), definition), "");
  EXPECT_EQ(Text(PD_COMPONENT_FN(PDComponentDefinitionGetGuid), definition).size(), 22u);
  Flag internal = Pattern<Flag>();
  ASSERT_EQ(PD_COMPONENT_FN(PDComponentDefinitionIsInternal)(definition, AsBool(&internal)), kOk);
  EXPECT_EQ(internal.byte, kTrue.byte);

  struct tm stamp {};
  // tm_gmtoff is an extension found on some platforms and not one of the members of standard C.
  // The odd value marks it, so a copy of the whole structure would be noticed.
  stamp.tm_gmtoff = 12345;
  ASSERT_EQ(PD_COMPONENT_FN(PDComponentDefinitionGetLoadTime)(definition, &stamp), kOk);
  EXPECT_EQ(stamp.tm_gmtoff, 12345) << "only the nine C members are written";
  // mktime reads the members as local time, so the bounds below hold only if the getter fills them
  // in local time. Both sides are in whole seconds, hence the comparisons that allow equality.
  const std::time_t made = std::mktime(&stamp);
  EXPECT_GE(made, before);
  EXPECT_LE(made, std::time(nullptr));

  const PDPoint3D point{1, 2, 3};
  ASSERT_EQ(PD_COMPONENT_FN(PDComponentDefinitionSetInsertPoint)(definition, &point), kOk);
  PDPoint3D read = Pattern<PDPoint3D>();
  ASSERT_EQ(PD_COMPONENT_FN(PDComponentDefinitionGetInsertPoint)(definition, &read), kOk);
  EXPECT_TRUE(SameBytes(read, point));
  // Gluing placements keep the insertion point on the glue plane.
  const PDComponentBehavior glue{1, false, false, false, 0};
  // The behaviour must be set before the point. The same setter kept z = 3 above, while the
  // definition did not glue; now (5, 6, 7) is stored with z = 0 and x unchanged.
  ASSERT_EQ(PD_COMPONENT_FN(PDComponentDefinitionSetBehavior)(definition, &glue), kOk);
  const PDPoint3D raised{5, 6, 7};
  ASSERT_EQ(PD_COMPONENT_FN(PDComponentDefinitionSetInsertPoint)(definition, &raised), kOk);
  ASSERT_EQ(PD_COMPONENT_FN(PDComponentDefinitionGetInsertPoint)(definition, &read), kOk);
  EXPECT_EQ(read.z, 0.0);
  EXPECT_EQ(read.x, 5.0);

  size_t openings = 99;
  ASSERT_EQ(PD_COMPONENT_FN(PDComponentDefinitionGetNumOpenings)(definition, &openings), kOk);
  EXPECT_EQ(openings, 0u) << "a definition that cuts nothing";
}

// --- check orders --------------------------------------------------------------------------------

struct OrderCase {
  const char* what;
  // Held as a function so that the calls run in the loop, in table order, after the whole table is
  // built. The lambdas capture the test's locals by reference and must not outlive them.
  std::function<PDResult()> call;
  PDResult code;
};

// Rows with more than one bad argument reveal the order of checks through the code that comes
// back. With a null subject and a null text, setting a definition's name gives
// PD_ERROR_INVALID_INPUT because the subject is checked first, while setting an instance's name
// gives kNullIn because the input is. A caller can depend on that code, so reordering the checks
// changes the behaviour.
TEST_F(ComponentTest, EachShapeChecksInItsOrderAndTheRootIsNoDefinition) {
  const PDComponentDefinitionRef definition = NewDefinition();
  const PDComponentInstanceRef instance = NewInstance(definition);
  const PDGroupRef group = NewGroup();
  // Stored in the fixture so that TearDown() releases it. It is not made active, since this test
  // needs the model just for its root entities.
  ASSERT_EQ(PD_COMPONENT_FN(PDModelCreate)(&model), kOk);
  PDEntitiesRef entities{nullptr};
  ASSERT_EQ(PD_COMPONENT_FN(PDModelGetEntities)(model, &entities), kOk);
  // The root entities are recast as an entity and then as a definition. The cast succeeds and
  // keeps the pointer, so the functions themselves have to tell the root from a real definition.
  const PDComponentDefinitionRef root =
      PD_COMPONENT_FN(PDComponentDefinitionFromEntity)(PDEntityRef{entities.ptr});
  ASSERT_EQ(root.ptr, entities.ptr) << "the root passes the cast";

  const PDComponentDefinitionRef noDefinition{nullptr};
  const PDComponentInstanceRef noInstance{nullptr};
  const PDGroupRef noGroup{nullptr};
  PDStringRef invalid{nullptr};
  // Copies of live references for the creating functions to refuse. They are compared with the
  // originals after the loop, which shows that the refusal wrote nothing.
  PDComponentDefinitionRef held = definition;
  PDGroupRef heldGroup = group;
  PDComponentDefinitionRef released{nullptr};
  PDTransformation transform = Pattern<PDTransformation>();
  PDComponentBehavior behavior = Pattern<PDComponentBehavior>();
  PDEntitiesRef out{nullptr};
  size_t count = 0;
  double volume = 0;
  PDComponentInstanceRef list[1];
  PDOpeningRef openings[1];
  PDDrawingElementRef elements[1];
  // The table is grouped by argument shape, and a new function belongs in the group whose order it
  // follows. The release of the root works on a copy, so the shared root reference stays usable
  // for the rows after it.
  const OrderCase cases[] = {
      // creating functions: address, then reference held
      {"create, null", [&] { return PD_COMPONENT_FN(PDComponentDefinitionCreate)(nullptr); }, kNullOut},
      {"create, held", [&] { return PD_COMPONENT_FN(PDComponentDefinitionCreate)(&held); }, PD_ERROR_OVERWRITE_VALID},
      {"group create, held", [&] { return PD_COMPONENT_FN(PDGroupCreate)(&heldGroup); }, PD_ERROR_OVERWRITE_VALID},
      {"group create, null", [&] { return PD_COMPONENT_FN(PDGroupCreate)(nullptr); }, kNullOut},
      {"create instance, both wrong",
       [&] { return PD_COMPONENT_FN(PDComponentDefinitionCreateInstance)(noDefinition, nullptr); },
       PD_ERROR_INVALID_INPUT},
      {"create instance, null", [&] { return PD_COMPONENT_FN(PDComponentDefinitionCreateInstance)(definition, nullptr); },
       kNullOut},
      // release: address, then reference
      {"release, null", [&] { return PD_COMPONENT_FN(PDComponentDefinitionRelease)(nullptr); }, kNullIn},
      {"release, invalid", [&] { return PD_COMPONENT_FN(PDComponentDefinitionRelease)(&released); },
       PD_ERROR_INVALID_INPUT},
      // string getters: subject, address, string
      {"name, both wrong", [&] { return PD_COMPONENT_FN(PDComponentDefinitionGetName)(noDefinition, nullptr); },
       PD_ERROR_INVALID_INPUT},
      {"name, null", [&] { return PD_COMPONENT_FN(PDComponentDefinitionGetName)(definition, nullptr); }, kNullOut},
      {"name, invalid string", [&] { return PD_COMPONENT_FN(PDComponentDefinitionGetName)(definition, &invalid); },
       PD_ERROR_INVALID_OUTPUT},
      {"instance guid, invalid string", [&] { return PD_COMPONENT_FN(PDComponentInstanceGetGuid)(instance, &invalid); },
       PD_ERROR_INVALID_OUTPUT},
      {"group name, both wrong", [&] { return PD_COMPONENT_FN(PDGroupGetName)(noGroup, nullptr); },
       PD_ERROR_INVALID_INPUT},
      // definition setters: subject, then input
      {"set name, both wrong", [&] { return PD_COMPONENT_FN(PDComponentDefinitionSetName)(noDefinition, nullptr); },
       PD_ERROR_INVALID_INPUT},
      {"set description, null", [&] { return PD_COMPONENT_FN(PDComponentDefinitionSetDescription)(definition, nullptr); },
       kNullIn},
      {"set behaviour, both wrong", [&] { return PD_COMPONENT_FN(PDComponentDefinitionSetBehavior)(noDefinition, nullptr); },
       PD_ERROR_INVALID_INPUT},
      {"set insert point, null",
       [&] { return PD_COMPONENT_FN(PDComponentDefinitionSetInsertPoint)(definition, nullptr); }, kNullIn},
      {"set axes, null axes", [&] { return PD_COMPONENT_FN(PDComponentDefinitionSetAxes)(definition, PDAxesRef{nullptr}); },
       PD_ERROR_INVALID_INPUT},
      {"schema type, null type",
       [&] {
         // The address of count merely makes the schema reference non-null; it is no schema. The
         // row relies on the null type being refused before the schema is looked into.
         return PD_COMPONENT_FN(PDComponentDefinitionApplySchemaType)(definition, PDSchemaRef{&count},
                                                                      PDSchemaTypeRef{nullptr});
       },
       PD_ERROR_INVALID_INPUT},
      // instance setters: input, then subject
      {"instance name, both wrong", [&] { return PD_COMPONENT_FN(PDComponentInstanceSetName)(noInstance, nullptr); },
       kNullIn},
      {"instance name, invalid", [&] { return PD_COMPONENT_FN(PDComponentInstanceSetName)(noInstance, "x"); },
       PD_ERROR_INVALID_INPUT},
      {"instance guid, both wrong", [&] { return PD_COMPONENT_FN(PDComponentInstanceSetGuid)(noInstance, nullptr); },
       kNullIn},
      {"transform, both wrong", [&] { return PD_COMPONENT_FN(PDComponentInstanceSetTransform)(noInstance, nullptr); },
       kNullIn},
      {"group transform, both wrong", [&] { return PD_COMPONENT_FN(PDGroupSetTransform)(noGroup, nullptr); }, kNullIn},
      {"group guid, invalid", [&] { return PD_COMPONENT_FN(PDGroupSetGuid)(noGroup, "x"); }, PD_ERROR_INVALID_INPUT},
      // value getters: subject, then output
      {"get transform, both wrong", [&] { return PD_COMPONENT_FN(PDComponentInstanceGetTransform)(noInstance, nullptr); },
       PD_ERROR_INVALID_INPUT},
      {"get behaviour, null", [&] { return PD_COMPONENT_FN(PDComponentDefinitionGetBehavior)(definition, nullptr); },
       kNullOut},
      {"volume, null", [&] { return PD_COMPONENT_FN(PDComponentInstanceComputeVolume)(instance, nullptr, nullptr); },
       kNullOut},
      {"volume, no solid", [&] { return PD_COMPONENT_FN(PDComponentInstanceComputeVolume)(instance, nullptr, &volume); },
       PD_ERROR_NO_DATA},
      {"group entities, null", [&] { return PD_COMPONENT_FN(PDGroupGetEntities)(group, nullptr); }, kNullOut},
      // array getters: subject, then array and count
      {"instances, all wrong", [&] { return PD_COMPONENT_FN(PDComponentDefinitionGetInstances)(noDefinition, 1, nullptr, nullptr); },
       PD_ERROR_INVALID_INPUT},
      {"instances, null count", [&] { return PD_COMPONENT_FN(PDComponentDefinitionGetInstances)(definition, 1, list, nullptr); },
       kNullOut},
      {"openings, null array", [&] { return PD_COMPONENT_FN(PDComponentDefinitionGetOpenings)(definition, 1, nullptr, &count); },
       kNullOut},
      {"openings, invalid", [&] { return PD_COMPONENT_FN(PDComponentDefinitionGetOpenings)(noDefinition, 1, openings, &count); },
       PD_ERROR_INVALID_INPUT},
      {"attached, null array", [&] { return PD_COMPONENT_FN(PDComponentInstanceGetAttachedInstances)(instance, 1, nullptr, &count); },
       kNullOut},
      {"attached to, invalid",
       [&] { return PD_COMPONENT_FN(PDComponentInstanceGetAttachedToDrawingElements)(noInstance, 1, elements, &count); },
       PD_ERROR_INVALID_INPUT},
      // save: subject, then path
      {"save, both wrong", [&] { return PD_COMPONENT_FN(PDComponentInstanceSaveAs)(noInstance, nullptr); },
       PD_ERROR_INVALID_INPUT},
      {"save, null path", [&] { return PD_COMPONENT_FN(PDComponentInstanceSaveAs)(instance, nullptr); }, kNullIn},
      {"save, empty path", [&] { return PD_COMPONENT_FN(PDComponentInstanceSaveAs)(instance, ""); },
       PD_ERROR_SERIALIZATION},
      {"save, free definition", [&] { return PD_COMPONENT_FN(PDComponentInstanceSaveAs)(instance, "/nonexistent/x"); },
       PD_ERROR_SERIALIZATION},
      // the root passes the casts but has no definition's fields
      {"root name", [&] { return PD_COMPONENT_FN(PDComponentDefinitionGetName)(root, &text); }, PD_ERROR_INVALID_INPUT},
      {"root behaviour", [&] { return PD_COMPONENT_FN(PDComponentDefinitionGetBehavior)(root, &behavior); },
       PD_ERROR_INVALID_INPUT},
      {"root release", [&] { PDComponentDefinitionRef r = root; return PD_COMPONENT_FN(PDComponentDefinitionRelease)(&r); },
       PD_ERROR_INVALID_INPUT},
      {"root entities", [&] { return PD_COMPONENT_FN(PDComponentDefinitionGetEntities)(root, &out); }, kOk},
      {"root orientation", [&] { return PD_COMPONENT_FN(PDComponentDefinitionOrientFacesConsistently)(root); }, kOk},
  };
  // Non-fatal checks, so one wrong code does not hide the rows after it, and the row's text says
  // which call failed.
  for (const OrderCase& row : cases) EXPECT_EQ(row.call(), row.code) << row.what;
  EXPECT_EQ(held.ptr, definition.ptr);
  EXPECT_EQ(heldGroup.ptr, group.ptr);
  // Written by the "root entities" row, so this has to come after the loop. For the root, the
  // entities are the same object as the definition it was cast to.
  EXPECT_EQ(out.ptr, root.ptr);
  EXPECT_TRUE(SameBytes(transform, Pattern<PDTransformation>()));
  // The volume request without a solid returned PD_ERROR_NO_DATA and must have left the output as
  // it was.
  EXPECT_EQ(volume, 0.0);
  size_t attached = 99;
  // A capacity of 0 is valid: the call succeeds and still reports the count. 99 is replaced by 0,
  // which shows that it was written.
  ASSERT_EQ(PD_COMPONENT_FN(PDComponentInstanceGetAttachedInstances)(instance, 0, list, &attached), kOk);
  EXPECT_EQ(attached, 0u);
  ASSERT_EQ(PD_COMPONENT_FN(PDComponentInstanceGetNumAttachedToDrawingElements)(instance, &attached), kOk);
  EXPECT_EQ(attached, 0u);
}

}  // namespace component_test
