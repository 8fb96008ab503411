/*
 * Stores objects and classes through an archive, compares the bytes with hand-built ones, and
 * reads good and damaged references back; the last tests exercise the pointer map alone. Classes
 * and objects share one index sequence starting at 1, with 0 for null, and most expected bytes
 * follow from counting it. A first mention writes the class and contents, later ones only an
 * index, so reader and writer must enter things in the same order. Objects read belong to the
 * caller, which is why loading tests end by deleting them, through DeleteLoaded or by hand.
 */
#include "Archive.h"
#include "ArchiveTestSupport.h"
#include "ScopedEnvironment.h"
#include "Exception.h"
#include "MemFile.h"
#include "VersionInfo.h"
#include "VersionMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace archive_objects_test {

using namespace archive_test;
using kestor::mfc::CArchive;
using kestor::mfc::CArchiveException;
using kestor::mfc::CObject;
using kestor::mfc::CRuntimeClass;
using kestor::mfc::CVersionInfo;
using kestor::mfc::RuntimeClassOf;
using kestor::mfc::VersionableSchema;

// Stand-ins with the names, bases and schemas of persistent classes of the model.
// A node: a number and references to other objects (any class, shared, cyclic).
class CCamera : public CObject {
  // Reading creates the objects behind refs but a camera does not delete them, so a cycle cannot
  // lead to a double delete.
  PD_DECLARE_PERSISTENT_CLASS(CCamera)
 public:
  int32_t value = 0;
  std::vector<CObject*> refs;
  uint32_t schemaSeen = 0;  // the archive's object schema while reading
  // Shared by all cameras, so a test that sets it must clear it again before other reads.
  static inline bool releaseWhileReading = false;  // lets go of the load table before the references

  // Contents are the value, the number of references, then each reference, which may write a whole
  // nested object at that point.
  void Serialize(CArchive& ar) override {
    if (ar.IsStoring()) {
      ar.WriteInt32(static_cast<uint32_t>(value)).WriteInt32(static_cast<uint32_t>(refs.size()));
      for (const CObject* ref : refs) ar.WriteObject(ref);
      return;
    }
    // Taken before the nested reads, so that it is the schema of this record and not of a
    // referenced one.
    schemaSeen = ar.GetObjectSchema();
    if (releaseWhileReading) ar.ReleaseLoadedObjects();
    uint32_t count = 0;
    ar.ReadInt32(value).ReadInt32(count);
    // A reference may name this very object or an ancestor, which works because an object is in
    // the load table before its contents are read.
    for (uint32_t i = 0; i < count; ++i) refs.push_back(ar.ReadObject(nullptr));
  }
};
// A leaf: one number.
class CDib : public CObject {
  PD_DECLARE_PERSISTENT_CLASS(CDib)
 public:
  int16_t value = 0;
  // The contents are just two bytes, so a value of 0 shows up in the expected bytes below as {0,
  // 0}, which is easily mistaken for a null reference.
  void Serialize(CArchive& ar) override {
    if (ar.IsStoring()) {
      ar.WriteInt16(static_cast<uint16_t>(value));
    } else {
      ar.ReadInt16(value);
    }
  }
};

PD_IMPLEMENT_PERSISTENT_CLASS(CCamera, CObject, VersionableSchema(5))
PD_IMPLEMENT_PERSISTENT_CLASS(CDib, CObject, VersionableSchema(3))

// Deletes every object a loading archive created (also after a failed read).
void DeleteLoaded(const CArchive& ar) {
  // Index 0 stands for null, and class entries answer null, which delete ignores. Objects entered
  // with MapObject are in the table too, so tests that map objects they own must not use this.
  for (uint64_t i = 1; i < ar.GetMapCount(); ++i) delete ar.GetLoadedObject(i);
}

Bytes VersionInfoBytes() { return StringBytes("{19.2.222}"); }

TEST(ArchiveObjects, FirstReferenceCarriesTheClassLaterOnesTheIndex) {
  CVersionInfo first(19, 2, 222);
  CVersionInfo second(19, 2, 222);
  const Bytes bytes = Store([&](CArchive& ar) {
    ar.WriteObject(&first);
    ar.WriteObject(&second);
    ar.WriteObject(&first);
    ar.WriteObject(nullptr);
  });
  // The class takes index 1, first 2 and second 3. {0x01, 0x80} is 0x8001, class index 1 with the
  // class bit set; {0x02, 0x00} points back to first, and the final zero tag is null.
  const Bytes expected = Concat({{0xFF, 0xFF}, ClassRecordBytes(0, "CVersionInfo"), VersionInfoBytes(), {0x01, 0x80},
                                 VersionInfoBytes(), {0x02, 0x00}, {0x00, 0x00}});
  EXPECT_EQ(bytes, expected);
  // A size hint for the table changes no byte.
  EXPECT_EQ(Store([&](CArchive& ar) {
              ar.ReserveObjects(100000);
              ar.WriteObject(&first);
              ar.WriteObject(&second);
              ar.WriteObject(&first);
              ar.WriteObject(nullptr);
            }),
            expected);

  Load(bytes, [](CArchive& ar) {
    // The three ways to read are mixed on purpose: with an expected class, through the typed
    // operator, and with any class allowed.
    CObject* a = ar.ReadObject(RuntimeClassOf<CVersionInfo>());
    CVersionInfo* b = nullptr;
    ar >> b;
    CObject* c = ar.ReadObject(nullptr);
    EXPECT_EQ(ar.ReadObject(nullptr), nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(a, c);
    // 19 * 100000000 + 2 * 10000000 + 222.
    EXPECT_EQ(b->GetVersionNumber(), 1920000222u);
    DeleteLoaded(ar);
  });
}

TEST(ArchiveObjects, SharedAndCyclicGraphsReadBackAsTheSameGraph) {
  CDib leaf;
  leaf.value = -7;
  CCamera root;
  CCamera child;
  root.value = 1;
  child.value = 2;
  root.refs = {&leaf, &child, &leaf, nullptr};
  // When the child is written the root is still unfinished, so its index must exist before its
  // contents are complete.
  child.refs = {&root, &child, &leaf};  // back to an ancestor still being written, and to itself

  for (BufferMode mode : {BufferMode::Direct, BufferMode::OwnSmall}) {
    const Bytes bytes = Store([&](CArchive& ar) { ar.WriteObject(&root); }, mode);
    Load(
        bytes,
        [&](CArchive& ar) {
          CCamera* back = nullptr;
          ar >> back;
          ASSERT_NE(back, nullptr);
          ASSERT_EQ(back->refs.size(), 4u);
          auto* leafBack = kestor::mfc::DynamicDowncast<CDib>(back->refs[0]);
          auto* childBack = kestor::mfc::DynamicDowncast<CCamera>(back->refs[1]);
          ASSERT_NE(leafBack, nullptr);
          ASSERT_NE(childBack, nullptr);
          EXPECT_EQ(leafBack->value, -7);
          EXPECT_EQ(back->refs[2], leafBack);
          EXPECT_EQ(back->refs[3], nullptr);
          EXPECT_EQ(childBack->value, 2);
          // Compares pointers, so a copy with equal values in place of the shared object would
          // fail.
          EXPECT_EQ(childBack->refs, (std::vector<CObject*>{back, childBack, leafBack}));
          // In order: the camera class 1, root 2, the CDib class 3, leaf 4, child 5, so the next
          // free index is 6.
          EXPECT_EQ(ar.GetMapCount(), 6u) << "2 classes and 3 objects after index 0";
          DeleteLoaded(ar);
        },
        mode);
  }
}

// A node that keeps its archive index in a slot of its own, as entities do.
class CSlottedCamera : public CCamera {
 public:
  // Mutable because storing works on const objects and still has to note the index.
  mutable uint32_t slot = 0;
  // The class declares no runtime class of its own and so is stored under CCamera's name, which
  // lets its bytes be compared with those of plain cameras.
  uint32_t* GetArchiveIndexSlot() const noexcept override { return &slot; }
};

TEST(ArchiveObjects, ObjectsKeepingTheirIndexStoreLikeThoseInTheTable) {
  std::array<CCamera, 3> plain;
  std::array<CSlottedCamera, 3> slotted;
  // Generic, so that both arrays get the same graph and only the way of keeping indexes differs.
  const auto link = [](auto& nodes) {
    nodes[0].refs = {&nodes[1], &nodes[2], &nodes[1]};
    nodes[1].refs = {&nodes[0], &nodes[2], nullptr};
    nodes[2].refs = {&nodes[2], &nodes[0]};
    for (int i = 0; i < 3; ++i) nodes[i].value = 10 + i;
  };
  link(plain);
  link(slotted);
  // Node 0 already reaches node 2 through its references, so the second call writes just an index.
  // The class gets 1 and the nodes 2, 3 and 4.
  const Bytes expected = Store([&](CArchive& ar) {
    ar.WriteObject(&plain[0]);
    ar.WriteObject(&plain[2]);
  });

  // Whatever an earlier archive left in the slots: nothing, an index this archive gives to
  // another node or its class record, or one past its end.
  for (const uint32_t left : {0u, 1u, 2u, 3u, 4u, 5u, 0xFFFFFFFFu}) {
    // All slots get the same value: 1 is the class record's index here, 2 to 4 are those of the
    // nodes, and 5 is the first one past the end.
    for (CSlottedCamera& node : slotted) node.slot = left;
    EXPECT_EQ(Store([&](CArchive& ar) {
                ar.WriteObject(&slotted[0]);
                ar.WriteObject(&slotted[2]);
              }),
              expected)
        << left;
  }

  // An archive storing the same nodes while another one stores them keeps its own table and
  // leaves the first one's indexes alone.
  const Bytes outer = Store([&](CArchive& ar) {
    ar.WriteObject(&slotted[0]);
    // From node 2 all three nodes are reached, and the nested archive numbers them differently:
    // node 2 gets index 2 there but 4 in the outer one. Had it overwritten the slot, the outer
    // reference below would name node 0.
    const Bytes inner = Store([&](CArchive& nested) { nested.WriteObject(&slotted[2]); });
    EXPECT_EQ(inner, Store([&](CArchive& nested) { nested.WriteObject(&plain[2]); }));
    ar.WriteObject(&slotted[2]);
  });
  EXPECT_EQ(outer, expected);
}

// A reference back is checked against the class of the object it names, whether the load has
// made few objects of that class so far (the object answers) or many (its entry does).
TEST(ArchiveObjects, ReferencesBackAreCheckedAlikeToFewAndToManyObjectsOfAClass) {
  // Object 3 of each class is made while its class has few objects, object 140 when it has many,
  // so the references at the end cover both kinds of check.
  constexpr std::size_t kEach = 150;
  std::vector<CDib> dibs(kEach);
  std::vector<CCamera> cameras(kEach);
  const Bytes bytes = Store([&](CArchive& ar) {
    for (std::size_t i = 0; i < kEach; ++i) {
      ar.WriteObject(&dibs[i]);
      ar.WriteObject(&cameras[i]);
    }
    // Four references follow the objects: dib 3, camera 3, dib 140, camera 140. The variable back
    // picks one of them below.
    for (const std::size_t i : {std::size_t{3}, std::size_t{140}}) {
      ar.WriteObject(&dibs[i]);
      ar.WriteObject(&cameras[i]);
    }
  });
  const CRuntimeClass* dib = RuntimeClassOf<CDib>();
  const CRuntimeClass* camera = RuntimeClassOf<CCamera>();
  for (int back = 0; back < 4; ++back) {
    for (const bool wrong : {false, true}) {
      SCOPED_TRACE(testing::Message() << back << (wrong ? " as the other class" : ""));
      // A new load for each case, since a failed read leaves no archive to go on with.
      Load(bytes, [&](CArchive& ar) {
        std::vector<CObject*> made;
        for (std::size_t i = 0; i < kEach; ++i) {
          made.push_back(ar.ReadObject(dib));
          made.push_back(ar.ReadObject(camera));
        }
        // The references before the chosen one are read with their right class, just to move the
        // position on.
        for (int before = 0; before < back; ++before) ar.ReadObject(before % 2 == 0 ? dib : camera);
        const bool isDib = back % 2 == 0;
        // Dibs lie at even places and cameras at odd ones: back = 3 gives 2 * 140 + 1 = 281,
        // camera 140.
        const CObject* expected = made[2 * (back < 2 ? 3 : 140) + (isDib ? 0 : 1)];
        // For a dib reference read wrongly this gives camera, for a camera reference read wrongly
        // dib.
        const CRuntimeClass* asked = isDib != wrong ? dib : camera;
        if (wrong) {
          EXPECT_EQ(ArchiveCause([&] { ar.ReadObject(asked); }), CArchiveException::kBadClass);
        } else {
          EXPECT_EQ(ar.ReadObject(asked), expected);
        }
        DeleteLoaded(ar);
      });
    }
  }
}

// Indexes an earlier archive left in the slots are never taken for this archive's, whether it
// keeps its entries or not; without them the geometry copy's table answers null for the slots.
TEST(ArchiveObjects, SlotsLeftByEarlierArchivesAreNotTaken) {
  std::array<CCamera, 3> plain;
  std::array<CSlottedCamera, 3> slotted;
  const auto link = [](auto& nodes) {
    // Nodes 0 and 1 reach each other but not node 2, so the order of the two top-level writes
    // decides the numbering.
    nodes[0].refs = {&nodes[1]};
    nodes[1].refs = {&nodes[0], nullptr};
    nodes[2].refs = {&nodes[0]};
  };
  link(plain);
  link(slotted);
  // Written in the other order, each node gets another index than before.
  const auto storeBoth = [](auto& nodes, bool secondFirst) {
    // With node 0 first the nodes get 2, 3, 4; with node 2 first it gets 2, node 0 gets 3 and node
    // 1 gets 4.
    return Store([&](CArchive& ar) {
      ar.WriteObject(secondFirst ? &nodes[2] : &nodes[0]);
      ar.WriteObject(secondFirst ? &nodes[0] : &nodes[2]);
    });
  };
  for (const bool kept : {true, false}) {
    // The slots are not cleared between rounds, so from the second round on each one holds an
    // index from the opposite order.
    for (int round = 0; round < 4; ++round) {
      const bool secondFirst = round % 2 == 1;
      std::vector<const void*> entries;
      const Bytes bytes = Store([&](CArchive& ar) {
        // Set before the first object is written, so that it holds for every entry.
        ar.SetStoredEntriesKept(kept);
        ar.WriteObject(secondFirst ? &slotted[2] : &slotted[0]);
        ar.WriteObject(secondFirst ? &slotted[0] : &slotted[2]);
        // Copied out here because the archive does not outlive Store.
        entries = ar.GetStoredEntries();
      });
      EXPECT_EQ(bytes, storeBoth(plain, secondFirst)) << kept << " " << round;
      // Only nodes 0 and 1 are counted. The bytes agree in both settings, while the entries name
      // the nodes only when they are kept.
      const std::size_t found = static_cast<std::size_t>(
          std::count_if(entries.begin(), entries.end(), [&](const void* e) { return e == &slotted[0] || e == &slotted[1]; }));
      EXPECT_EQ(found, kept ? 2u : 0u) << round;
    }
  }
}

TEST(ArchiveObjects, IndexesFrom0x7FFFTakeTheBigTag) {
  // Objects that both sides map first (as the geometry copy does) shift the indexes up.
  std::vector<CDib> shared(32766);
  CDib a;
  CDib b;
  const Bytes bytes = Store([&](CArchive& ar) {
    for (std::size_t i = 0; i + 1 < shared.size(); ++i) ar.MapObject(&shared[i]);  // indexes 1 .. 32765
    // 0x7FFF itself marks a big tag, so 0x7FFE is the last index that fits the short form.
    ar.WriteObject(&a);          // class 0x7FFE, object 0x7FFF
    ar.WriteObject(&a);          // 0x7FFF, then the 32-bit index
    ar.WriteObject(&shared[5]);  // a mapped object: its index
    ar.MapObject(&shared.back());  // 0x8000
    ar.WriteObject(&b);          // class 0x7FFE again, object 0x8001
  });
  // Each {0, 0} is the value of a or b. {0xFF, 0x7F} announces a 32-bit index, here 0x00007FFF;
  // {0x06, 0x00} is shared[5], which was mapped sixth; {0xFE, 0xFF} is class 0x7FFE with bit 15
  // set.
  const Bytes expected = Concat({{0xFF, 0xFF}, ClassRecordBytes(3, "CDib"), {0, 0}, {0xFF, 0x7F, 0xFF, 0x7F, 0, 0},
                                 {0x06, 0x00}, {0xFE, 0xFF}, {0, 0}});
  EXPECT_EQ(bytes, expected);

  // A class at index 0x7FFF: the big tag with bit 31 set.
  const Bytes bigClass = Store([&](CArchive& ar) {
    // One object more than before, so the class lands on 0x7FFF. Its short form would be 0xFFFF,
    // the tag of a new class, hence the big tag.
    for (CDib& object : shared) ar.MapObject(&object);  // indexes 1 .. 32766
    ar.WriteObject(&a);
    ar.WriteObject(&b);
  });
  EXPECT_EQ(bigClass, Concat({{0xFF, 0xFF}, ClassRecordBytes(3, "CDib"), {0, 0}, {0xFF, 0x7F, 0xFF, 0x7F, 0, 0x80}, {0, 0}}));

  Load(bytes, [&](CArchive& ar) {
    // The reader must map the same objects at the same points as the writer, or every later index
    // names something else.
    for (std::size_t i = 0; i + 1 < shared.size(); ++i) ar.MapObject(&shared[i]);
    CObject* first = ar.ReadObject(RuntimeClassOf<CDib>());
    EXPECT_EQ(ar.ReadObject(RuntimeClassOf<CDib>()), first);
    // A mapped object comes back as the caller's own pointer; nothing is created.
    EXPECT_EQ(ar.ReadObject(RuntimeClassOf<CDib>()), &shared[5]);
    ar.MapObject(&shared.back());
    CObject* second = ar.ReadObject(RuntimeClassOf<CDib>());
    EXPECT_NE(second, first);
    // Deleted one by one, because the load table also holds objects that belong to the vector
    // shared.
    delete first;
    delete second;
  });
  Load(bigClass, [&](CArchive& ar) {
    for (CDib& object : shared) ar.MapObject(&object);
    delete ar.ReadObject(nullptr);
    delete ar.ReadObject(nullptr);
  });

  // Many objects of a class named by the big tag, and references back to them.
  std::vector<CDib> many(5);
  for (std::size_t i = 0; i < many.size(); ++i) many[i].value = static_cast<int16_t>(100 + i);
  // The class is at 0x7FFF and the objects at 0x8000 to 0x8004, so after the first object each
  // class and object reference needs the big tag.
  const Bytes manyBytes = Store([&](CArchive& ar) {
    for (CDib& object : shared) ar.MapObject(&object);
    for (const CDib& object : many) ar.WriteObject(&object);
    for (const CDib& object : many) ar.WriteObject(&object);
  });
  Load(manyBytes, [&](CArchive& ar) {
    for (CDib& object : shared) ar.MapObject(&object);
    std::vector<CObject*> read;
    for (std::size_t i = 0; i < many.size(); ++i) read.push_back(ar.ReadObject(RuntimeClassOf<CDib>()));
    for (std::size_t i = 0; i < many.size(); ++i) {
      ASSERT_NE(read[i], nullptr);
      EXPECT_EQ(static_cast<CDib*>(read[i])->value, many[i].value);
      // The references were written in the objects' order, so one loop can check the value and the
      // reference back together.
      EXPECT_EQ(ar.ReadObject(RuntimeClassOf<CDib>()), read[i]);
    }
    for (CObject* object : read) delete object;
  });
}

TEST(ArchiveObjects, DifferingSchemasAreKeptForVersionableClassesOnly) {
  // The outer camera has schema 2, value 4 and one reference. The inner one names its class by
  // index 1 and so has no schema in the bytes.
  const Bytes camera = Concat({{0xFF, 0xFF}, ClassRecordBytes(2, "CCamera"), Int32Bytes(4), Int32Bytes(1), {0x01, 0x80},
                               Int32Bytes(5), Int32Bytes(0)});
  Load(camera, [](CArchive& ar) {
    CCamera* outer = nullptr;
    ar >> outer;
    ASSERT_NE(outer, nullptr);
    EXPECT_EQ(outer->schemaSeen, 2u) << "the file's schema, not the current 5";
    EXPECT_EQ(static_cast<CCamera*>(outer->refs[0])->schemaSeen, 2u) << "also by class index";
    // Outside a record there is no schema to report.
    EXPECT_EQ(ar.GetObjectSchema(), CArchive::kNoObjectSchema);
    DeleteLoaded(ar);
  });

  // The class named again with another schema: from then on objects by either class index take
  // the newer one.
  const Bytes renamed = Concat({{0xFF, 0xFF}, ClassRecordBytes(2, "CCamera"), Int32Bytes(1), Int32Bytes(0),
                                {0x01, 0x80}, Int32Bytes(2), Int32Bytes(0),
                                {0xFF, 0xFF}, ClassRecordBytes(4, "CCamera"), Int32Bytes(3), Int32Bytes(0),
                                {0x01, 0x80}, Int32Bytes(4), Int32Bytes(0)});
  Load(renamed, [](CArchive& ar) {
    // The fourth object names its class by index 1, which was entered with schema 2, and still
    // gets 4.
    for (uint32_t expected : {2u, 2u, 4u, 4u}) {
      auto* camera = static_cast<CCamera*>(ar.ReadObject(RuntimeClassOf<CCamera>()));
      ASSERT_NE(camera, nullptr);
      EXPECT_EQ(camera->schemaSeen, expected) << "object " << camera->value;
    }
    DeleteLoaded(ar);
  });

  testing::internal::CaptureStderr();
  // CVersionMap's schema is not versionable, so a record with schema 1 is refused where cameras
  // accept a foreign schema.
  const Bytes map = Concat({{0xFF, 0xFF}, ClassRecordBytes(1, "CVersionMap")});
  EXPECT_EQ(ArchiveCause([&] { Load(map, [](CArchive& ar) { ar.ReadObject(nullptr); }); }),
            CArchiveException::kBadSchema);
  testing::internal::GetCapturedStderr();
}

TEST(ArchiveObjects, DamagedReferencesGiveTheirCauses) {
  // Takes index 1 for the class and 2 for the object, so in the cases below 3 is the first object
  // index past the table and {0x02, 0x80} asks for an object as if it were a class.
  const Bytes cameraRecord = Concat({{0xFF, 0xFF}, ClassRecordBytes(5, "CCamera"), Int32Bytes(1), Int32Bytes(0)});
  struct Case {
    const char* what;
    Bytes bytes;
    const CRuntimeClass* expected;
    int reads;  // ReadObject calls, the last of which throws
    int32_t cause;
  };
  // A class record is a 16-bit schema, a 16-bit name length and the name. Bytes that end inside
  // the name give kBadClass, but an end before it, as in the length, gives kEndOfFile. The name
  // with a NUL starts with "CDib", so a comparison as a C string would wrongly accept it.
  const Case cases[] = {
      {"unknown class", Concat({{0xFF, 0xFF}, ClassRecordBytes(0, "CNoSuchClass")}), nullptr, 1,
       CArchiveException::kBadClass},
      {"name of 64 bytes", Concat({{0xFF, 0xFF}, ClassRecordBytes(0, std::string(64, 'C').c_str())}), nullptr, 1,
       CArchiveException::kBadClass},
      {"name cut short", {0xFF, 0xFF, 0x00, 0x00, 0x07, 0x00, 'C', 'C', 'a'}, nullptr, 1, CArchiveException::kBadClass},
      {"NUL inside the name", Concat({{0xFF, 0xFF}, {0, 0, 7, 0, 'C', 'D', 'i', 'b', 0, 'x', 'y'}}), nullptr, 1,
       CArchiveException::kBadClass},
      {"new object of another class", cameraRecord, RuntimeClassOf<CDib>(), 1, CArchiveException::kBadClass},
      {"earlier object of another class", Concat({cameraRecord, {0x02, 0x00}}), RuntimeClassOf<CDib>(), 2,
       CArchiveException::kBadClass},
      {"class index 0", {0x00, 0x80}, nullptr, 1, CArchiveException::kBadIndex},
      {"class index past the table", Concat({cameraRecord, {0x05, 0x80}}), nullptr, 2, CArchiveException::kBadIndex},
      {"class index of an object", Concat({cameraRecord, {0x02, 0x80}}), nullptr, 2, CArchiveException::kBadIndex},
      {"object index past the table", Concat({cameraRecord, {0x03, 0x00}}), nullptr, 2, CArchiveException::kBadIndex},
      {"object index of a class", Concat({cameraRecord, {0x01, 0x00}}), nullptr, 2, CArchiveException::kBadIndex},
      {"big object index past the table", {0xFF, 0x7F, 0x00, 0x00, 0x00, 0x7F}, nullptr, 1,
       CArchiveException::kBadIndex},
      {"end inside a tag", {0xFF}, nullptr, 1, CArchiveException::kEndOfFile},
      {"end inside a class record", {0xFF, 0xFF, 0x00, 0x00, 0x04}, nullptr, 1, CArchiveException::kEndOfFile},
      {"end inside the contents", Concat({{0xFF, 0xFF}, ClassRecordBytes(5, "CCamera"), {1, 0}}), nullptr, 1,
       CArchiveException::kEndOfFile},
  };
  // Sends the debug output to stderr, where the captured text can be searched for the warning.
  const kestor::testing::ScopedVariable debugOutput("PD_DEBUG_OUTPUT", "stderr");
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    const int32_t cause = ArchiveCause([&] {
      Load(c.bytes, [&](CArchive& ar) {
        try {
          // Only the last read asks for the expected class; the ones before it build up the table.
          for (int i = 0; i < c.reads; ++i) ar.ReadObject(i + 1 == c.reads ? c.expected : nullptr);
        } catch (...) {
          // The table is reachable only while the archive lives, so the objects are deleted before
          // the exception leaves Load.
          DeleteLoaded(ar);
          throw;
        }
        DeleteLoaded(ar);
      });
    });
    // Ended before the checks and the next pass, as only one capture of stderr can run at a time.
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(cause, c.cause) << c.what;
    if (std::string(c.what) == "unknown class") {
      EXPECT_NE(err.find("Warning: Cannot load CNoSuchClass from archive.  Class not defined.\n"), std::string::npos);
    }
  }

  // Causes 5 to 7 name the archive's file.
  kestor::mfc::CMemFile file(1024);
  file.SetFilePath(u"/models/damaged.pdx");
  // The tag 0x8000: a class reference with index 0, which is never a class.
  const Bytes tag{0x00, 0x80};
  file.Write(tag.data(), 2);
  // Writing has moved the position to the end, and the archive reads from where the file stands.
  file.Seek(0, kestor::mfc::CFile::kBegin);
  CArchive ar(&file, CArchive::kLoad);
  testing::internal::CaptureStderr();
  try {
    ar.ReadObject(nullptr);
    ADD_FAILURE() << "no exception";
  } catch (CArchiveException* e) {
    EXPECT_EQ(e->m_strFileName, u"/models/damaged.pdx");
    e->Delete();
  }
  testing::internal::GetCapturedStderr();
}

TEST(ArchiveObjects, AnObjectWhereOnlyAClassMayStandIsABadIndex) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(ArchiveCause([] { Load({0x01, 0x00}, [](CArchive& ar) { ar.ReadClass(); }); }), CArchiveException::kBadIndex);
  testing::internal::GetCapturedStderr();
  Load({0x01, 0x00}, [](CArchive& ar) {
    uint32_t tag = 0;
    // Given a place for the tag, ReadClass reports an object reference through it and returns
    // null; without one, as above, the same bytes are damage.
    EXPECT_EQ(ar.ReadClass(nullptr, nullptr, &tag), nullptr);
    EXPECT_EQ(tag, 1u);
  });
}

TEST(ArchiveObjects, DeepNestingIsDamageNotRecursion) {
  // Each level: class index, value, one reference to the next level.
  Bytes bytes = Concat({{0xFF, 0xFF}, ClassRecordBytes(5, "CCamera"), Int32Bytes(0), Int32Bytes(1)});
  // With the outermost camera this makes kMaxReadDepth + 1 levels. The innermost promises one more
  // reference that is not in the bytes, so without the limit the cause would be kEndOfFile and not
  // kGeneric.
  for (uint32_t i = 0; i < CArchive::kMaxReadDepth; ++i) {
    bytes = Concat({bytes, {0x01, 0x80}, Int32Bytes(0), Int32Bytes(1)});
  }
  testing::internal::CaptureStderr();
  EXPECT_EQ(ArchiveCause([&] {
              Load(bytes, [](CArchive& ar) {
                try {
                  ar.ReadObject(nullptr);
                } catch (...) {
                  // Cameras do not delete their references, so even this long chain is freed in a
                  // plain loop.
                  DeleteLoaded(ar);
                  throw;
                }
              });
            }),
            CArchiveException::kGeneric);
  testing::internal::GetCapturedStderr();
}

TEST(ArchiveObjects, ClassesThatAreNotSerialisableAreRefused) {
  kestor::mfc::CMemFile notPersistent(16);
  const kestor::testing::ScopedVariable debugOutput("PD_DEBUG_OUTPUT", "stderr");
  testing::internal::CaptureStderr();
  EXPECT_THROW(Store([&](CArchive& ar) { ar.WriteObject(&notPersistent); }), kestor::mfc::CNotSupportedException*);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Warning: Cannot call WriteClass/WriteObject for CMemFile.\n"),
            std::string::npos);
  testing::internal::CaptureStderr();
  // The bytes are a valid null reference, so the refusal comes from the class asked for and not
  // from the data.
  EXPECT_THROW(Load({0, 0}, [](CArchive& ar) { ar.ReadObject(RuntimeClassOf<kestor::mfc::CFile>()); }),
               kestor::mfc::CNotSupportedException*);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Warning: Cannot call ReadClass/ReadObject for CFile.\n"),
            std::string::npos);
}

// When the reading is over the table of loaded objects goes, and a later reference is damage
// rather than a look-up in a table begun again. A record being read keeps the table for the
// reading around it.
TEST(ArchiveObjects, ReleasingTheLoadTableEndsTheReadingOfObjects) {
  CDib leaf;
  CCamera root;
  root.refs = {&leaf, &leaf};
  // Root gets index 2 and leaf 4. The two later writes are bare references, which need the load
  // table to be resolved.
  const Bytes bytes = Store([&](CArchive& ar) {
    ar.WriteObject(&root);
    ar.WriteObject(&leaf);
    ar.WriteObject(&root);
  });
  Load(bytes, [](CArchive& ar) {
    // Makes the root call ReleaseLoadedObjects from inside its own Serialize, before its
    // references are read.
    CCamera::releaseWhileReading = true;
    CObject* read = ar.ReadObject(nullptr);
    // Cleared at once, before an assertion can leave the lambda.
    CCamera::releaseWhileReading = false;
    auto* back = kestor::mfc::DynamicDowncast<CCamera>(read);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->refs.size(), 2u);
    EXPECT_NE(back->refs[0], nullptr);
    EXPECT_EQ(back->refs[1], back->refs[0]);
    EXPECT_EQ(ar.ReadObject(nullptr), back->refs[0]) << "the table outlived the inner record";

    // No record is being read now, so this time the table really goes.
    ar.ReleaseLoadedObjects();
    EXPECT_EQ(ar.GetLoadedObject(1), nullptr);
    // The bytes here are the reference to root, which was readable until the release.
    EXPECT_EQ(ArchiveCause([&] { ar.ReadObject(nullptr); }), CArchiveException::kBadIndex);
    // The table is gone, so DeleteLoaded would find nothing. Both references name one leaf, which
    // is therefore deleted once.
    delete back->refs[0];
    delete back;
  });
}

TEST(ArchiveObjects, AdoptedObjectsDieWithTheArchive) {
  // Reports its own destruction through the flag, which has to outlive it.
  struct Probe : CObject {
    bool* gone;
    explicit Probe(bool* flag) : gone(flag) {}
    ~Probe() override { *gone = true; }
  };
  bool gone = false;
  {
    kestor::mfc::CMemFile file(1024);
    // Declared after the file, so the archive is destroyed first and never holds a file that is
    // gone.
    CArchive ar(&file, CArchive::kLoad);
    auto* probe = new Probe(&gone);
    ar.AdoptObject(probe);
    ar.AdoptObject(probe);  // a set: deleted once
  }
  EXPECT_TRUE(gone);
}

// Writing a class alone takes an index like any other entry: CCamera 1, CDib 2, the object 3. With
// the null entry the store map therefore counts 4.
TEST(ArchiveObjects, ClassesAloneAndTheStoreMap) {
  CDib a;
  const Bytes bytes = Store([&](CArchive& ar) {
    ar.SerializeClass(RuntimeClassOf<CCamera>());
    ar.SerializeClass(RuntimeClassOf<CCamera>());
    ar.WriteObject(&a);
    const kestor::mfc::CMapPtrToPtr* map = ar.GetStoreMap();
    ASSERT_NE(map, nullptr);
    // Starts at a value no entry has, so a Lookup that fails to fill it in is noticed.
    uintptr_t index = 99;
    EXPECT_TRUE(map->Lookup(nullptr, index));
    EXPECT_EQ(index, 0u);
    EXPECT_TRUE(map->Lookup(RuntimeClassOf<CCamera>(), index));
    EXPECT_EQ(index, 1u);
    EXPECT_TRUE(map->Lookup(&a, index));
    EXPECT_EQ(index, 3u);
    EXPECT_EQ(map->GetCount(), 4u);
  });
  EXPECT_EQ(bytes, Concat({{0xFF, 0xFF}, ClassRecordBytes(5, "CCamera"), {0x01, 0x80}, {0xFF, 0xFF},
                           ClassRecordBytes(3, "CDib"), {0, 0}}));
  Load(bytes, [](CArchive& ar) {
    ar.SerializeClass(RuntimeClassOf<CCamera>());
    // Reading a class alone also sets the object schema, here from the record's 5.
    EXPECT_EQ(ar.GetObjectSchema(), 5u);
    ar.SerializeClass(RuntimeClassOf<CCamera>());
    CObject* object = ar.ReadObject(RuntimeClassOf<CDib>());
    EXPECT_EQ(ar.GetLoadedObject(3), object);
    EXPECT_EQ(ar.GetLoadedObject(1), nullptr) << "a class entry";
    EXPECT_EQ(ar.GetLoadedObject(9), nullptr);
    delete object;
  });
}

TEST(ArchiveMapPtrToPtr, LookupReplaceAndIterateEveryEntryOnce) {
  kestor::mfc::CMapPtrToPtr map;
  EXPECT_EQ(map.GetStartPosition(), nullptr);
  std::vector<int> keys(1000);
  // Null is an ordinary key and must not be confused with an empty place in the table.
  map.SetAt(nullptr, 0);
  // Key i holds i + 1, so each value also says where its key belongs in seen.
  for (std::size_t i = 0; i < keys.size(); ++i) map.SetAt(&keys[i], i + 1);
  map.SetAt(&keys[10], 99);  // replaces
  EXPECT_EQ(map.GetCount(), 1001u);
  uintptr_t value = 0;
  EXPECT_TRUE(map.Lookup(&keys[10], value));
  EXPECT_EQ(value, 99u);
  int outside = 0;
  EXPECT_FALSE(map.Lookup(&outside, value));

  std::vector<int> seen(keys.size() + 1, 0);
  kestor::mfc::POSITION position = map.GetStartPosition();
  while (position != nullptr) {
    const void* key = nullptr;
    ASSERT_TRUE(map.GetNextAssoc(position, key, value));
    // Null goes to slot 0 and keys[i] to slot i + 1, so the replaced keys[10] is slot 11 and is
    // expected to hold 99.
    const std::size_t slot = key == nullptr ? 0 : static_cast<std::size_t>(static_cast<const int*>(key) - keys.data()) + 1;
    ++seen[slot];
    EXPECT_EQ(value, slot == 11 ? 99u : slot);
  }
  // Exactly one visit per slot: a skipped entry would leave a 0, a repeated one a 2.
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), static_cast<std::ptrdiff_t>(seen.size()));

  map.RemoveAll();
  EXPECT_TRUE(map.IsEmpty());
  EXPECT_FALSE(map.Lookup(nullptr, value));
}

// The table grows through many sizes; keys in sequence, at power-of-two strides and scattered
// must all be found again, and neighbours that were never entered must not.
TEST(ArchiveMapPtrToPtr, KeysOfEveryLayoutSurviveGrowth) {
  // The keys are made-up addresses. The map handles just the pointer value, so they are never
  // dereferenced.
  const auto at = [](uintptr_t bits) { return reinterpret_cast<const void*>(bits); };
  // A fixed seed gives the same scattered keys on every run.
  std::mt19937_64 random(7);
  // Stride 0 stands for the scattered keys.
  for (const uint64_t stride : {8u, 16u, 48u, 256u, 4096u, 1u << 20, 0u}) {
    SCOPED_TRACE(stride);
    kestor::mfc::CMapPtrToPtr map;
    std::vector<uintptr_t> keys;
    for (uintptr_t i = 0; i < 20000; ++i) {
      // Scattered keys are multiples of 16 and at least 16, so null is not among them.
      keys.push_back(stride != 0 ? 0x7F0000000000u + i * stride : (random() % (uint64_t{1} << 40)) * 16 + 16);
    }
    for (std::size_t i = 0; i < keys.size(); ++i) map.SetAt(at(keys[i]), i);
    // Checked only after all insertions, so every key has gone through the later growth as well.
    EXPECT_EQ(map.GetCount(), keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
      uintptr_t value = 99;
      ASSERT_TRUE(map.Lookup(at(keys[i]), value));
      ASSERT_EQ(value, i);
      // At stride 8 the address 8 bytes on is the next key, so the check for absent neighbours
      // starts at 16.
      if (stride >= 16) {
        ASSERT_FALSE(map.Lookup(at(keys[i] + 8), value));
      }
    }
  }
}

// Values that do not fit 32 bits are kept whole, also when they replace or are replaced.
TEST(ArchiveMapPtrToPtr, ValuesOfEveryWidth) {
  int keys[5] = {};
  // The first two are the largest values that still fit 32 bits, where a compact form could need a
  // marker; the next two need more than 32 bits.
  const std::vector<uintptr_t> values = {0xFFFFFFFEu, 0xFFFFFFFFu, uintptr_t{1} << 40, UINTPTR_MAX, 0};
  kestor::mfc::CMapPtrToPtr map;
  for (std::size_t i = 0; i < 5; ++i) map.SetAt(&keys[i], values[i]);
  map.SetAt(nullptr, UINTPTR_MAX);
  // Collected by key because the order of iteration is not part of what is tested.
  std::map<const void*, uintptr_t> seen;
  kestor::mfc::POSITION position = map.GetStartPosition();
  while (position != nullptr) {
    const void* key = nullptr;
    uintptr_t value = 0;
    map.GetNextAssoc(position, key, value);
    seen[key] = value;
  }
  EXPECT_EQ(seen.size(), 6u);
  EXPECT_EQ(seen[nullptr], UINTPTR_MAX);
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(seen[&keys[i]], values[i]) << i;

  // The old value at keys[3] was UINTPTR_MAX; no remnant of its upper half may show in the 5.
  map.SetAt(&keys[3], 5);  // a wide value replaced by a narrow one
  map.SetAt(&keys[4], UINTPTR_MAX - 1);  // and the other way round
  uintptr_t value = 0;
  EXPECT_TRUE(map.Lookup(&keys[3], value));
  EXPECT_EQ(value, 5u);
  EXPECT_TRUE(map.Lookup(&keys[4], value));
  EXPECT_EQ(value, UINTPTR_MAX - 1);
  // Replacing the values of two other keys must leave this wide one alone.
  EXPECT_TRUE(map.Lookup(&keys[2], value));
  EXPECT_EQ(value, uintptr_t{1} << 40);
  // Still the five keys and null, as replacing adds no entry.
  EXPECT_EQ(map.GetCount(), 6u);
}

}  // namespace archive_objects_test
