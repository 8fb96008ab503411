#include "EntitySet.h"
#include "EntityTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

namespace entity_set_test {

using namespace entity_test;

// Array elements: their addresses ascend with the index.
class EntitySetTest : public EntityTest {
 protected:
  CEntity* At(std::size_t i) { return &m_entities[i]; }
  std::array<ProbeEntity, 5> m_entities;
};

std::vector<CEntity*> Walk(IEntityIterator& iterator) {
  std::vector<CEntity*> seen;
  CEntity* entity = nullptr;
  while (iterator.Next(entity)) seen.push_back(entity);
  EXPECT_EQ(entity, nullptr) << "the end writes null";
  return seen;
}

TEST_F(EntitySetTest, ElementsFollowAddressOrderNotInsertionOrder) {
  CEntitySet set;
  EXPECT_EQ(set.GetFirst(), nullptr);
  for (std::size_t i : {3u, 1u, 4u, 0u, 2u}) EXPECT_TRUE(set.Insert(At(i)));
  EXPECT_FALSE(set.Insert(At(1)));
  EXPECT_EQ(set.GetSize(), 5u);
  EXPECT_EQ(set.GetFirst(), At(0));
  EXPECT_EQ(set.GetAt(3), At(3));
  EXPECT_EQ(set.GetAt(5), nullptr);

  std::vector<CEntity*> out{nullptr};
  EXPECT_EQ(set.ToVector(out), 5u);
  EXPECT_EQ(out, (std::vector<CEntity*>{nullptr, At(0), At(1), At(2), At(3), At(4)})) << "appended";

  std::unique_ptr<IEntityIterator> iterator(set.NewIterator());
  EXPECT_EQ(Walk(*iterator), (std::vector<CEntity*>{At(0), At(1), At(2), At(3), At(4)}));
  iterator->Reset();
  EXPECT_EQ(Walk(*iterator).size(), 5u);

  EXPECT_TRUE(set.Remove(At(0)));
  EXPECT_FALSE(set.Remove(At(0)));
  EXPECT_FALSE(set.Contains(At(0)));
  EXPECT_EQ(set.GetFirst(), At(1));
}

TEST_F(EntitySetTest, IteratorStopsOnceTheSetChangedUntilReset) {
  CEntitySet set;
  set.InsertVector({At(0), At(1), At(2)});
  for (bool insert : {true, false}) {
    SCOPED_TRACE(insert ? "insert" : "remove");
    std::unique_ptr<IEntityIterator> iterator(set.NewIterator());
    CEntity* entity = nullptr;
    ASSERT_TRUE(iterator->Next(entity));
    EXPECT_EQ(entity, At(0));
    if (insert) {
      set.Insert(At(4));
    } else {
      set.Remove(At(4));
    }
    EXPECT_FALSE(iterator->Next(entity));
    EXPECT_EQ(entity, nullptr);
    EXPECT_FALSE(iterator->Next(entity)) << "still stopped";
    iterator->Reset();
    EXPECT_EQ(Walk(*iterator).size(), set.GetSize());
  }
}

TEST_F(EntitySetTest, SetOperations) {
  CEntitySet a;
  a.InsertVector({At(0), At(1), At(2)});
  CEntitySet b;
  b.Insert(At(4));
  b = a;
  EXPECT_EQ(b.GetSize(), 3u) << "assignment empties first";
  EXPECT_FALSE(b.Contains(At(4)));

  CEntitySet c(a);
  c.Insert(At(3));
  a.InsertSet(c);
  EXPECT_EQ(a.GetSize(), 4u);
  a.RemoveVector({At(0), At(4)});
  EXPECT_EQ(a.GetSize(), 3u);
  a.RemoveSet(b);
  EXPECT_EQ(a.GetSize(), 1u);
  EXPECT_TRUE(a.Contains(At(3)));
  a.RemoveSet(a);
  EXPECT_TRUE(a.IsEmpty());
}

}  // namespace entity_set_test
