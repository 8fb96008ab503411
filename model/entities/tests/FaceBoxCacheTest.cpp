#include "FaceBoxCache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

namespace face_box_cache_test {

using kestor::geometry::CBoundingBox3d;
using kestor::geometry::CPoint3d;

// Keys as densely packed as pooled faces, 30 to a 4 KB block, in blocks scattered at random so that
// home windows overlap and runs form. The cache only compares addresses, so they point nowhere.
class FaceBoxCacheTest : public testing::Test {
 protected:
  FaceBoxCacheTest() {
    std::mt19937_64 random(3);
    std::vector<uint64_t> blocks;
    while (blocks.size() < 150) {
      const uint64_t block = random() % (uint64_t{1} << 24);
      if (std::find(blocks.begin(), blocks.end(), block) == blocks.end()) blocks.push_back(block);
    }
    for (const uint64_t block : blocks) {
      for (uint64_t j = 0; j < 30; ++j) {
        m_keys.push_back(reinterpret_cast<const CFace*>(static_cast<uintptr_t>((uint64_t{1} << 40) + block * 4096 + j * 136)));
      }
    }
  }
  static CBoundingBox3d Box(size_t i) {
    CBoundingBox3d box;
    box.Add(CPoint3d(static_cast<double>(i), 0, 0));
    box.Add(CPoint3d(static_cast<double>(i) + 1, 2, 3));
    return box;
  }
  void ExpectSame(const CFaceBoxCache& cache, const std::unordered_map<const CFace*, size_t>& reference) {
    for (const CFace* key : m_keys) {
      const CBoundingBox3d* box = cache.Find(key);
      const auto kept = reference.find(key);
      ASSERT_EQ(box != nullptr, kept != reference.end());
      if (box != nullptr) {
        EXPECT_EQ(box->xmin, Box(kept->second).xmin);
      }
    }
  }
  std::vector<const CFace*> m_keys;
};

TEST_F(FaceBoxCacheTest, BoxesStayWithTheirKeysThroughGrowthAndErasure) {
  CFaceBoxCache cache;
  std::unordered_map<const CFace*, size_t> reference;
  EXPECT_EQ(cache.Find(m_keys[0]), nullptr) << "empty";
  cache.Erase(m_keys[0]);
  for (size_t i = 0; i < m_keys.size(); ++i) {
    cache.Set(m_keys[i], Box(i));
    reference[m_keys[i]] = i;
  }
  ExpectSame(cache, reference);

  std::vector<size_t> order(m_keys.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(5));
  for (size_t k = 0; k < order.size(); k += 3) {
    cache.Erase(m_keys[order[k]]);
    reference.erase(m_keys[order[k]]);
  }
  cache.Erase(m_keys[order[0]]);  // gone already
  ExpectSame(cache, reference);

  for (size_t k = 0; k < order.size(); k += 6) {
    const size_t i = order[k];
    cache.Set(m_keys[i], Box(i + 1));  // back, with another box
    reference[m_keys[i]] = i + 1;
  }
  cache.Set(m_keys[order[1]], Box(7));  // replaced in place
  reference[m_keys[order[1]]] = 7;
  ExpectSame(cache, reference);

  for (const CFace* key : m_keys) cache.Erase(key);
  EXPECT_EQ(cache.Find(m_keys[1]), nullptr);
  EXPECT_EQ(cache.GetSlotCount(), 0u) << "the storage goes with the last box";
  cache.Set(m_keys[1], Box(1));
  EXPECT_EQ(cache.Find(m_keys[1])->xmin, Box(1).xmin) << "and comes back with the next";
}

// Room reserved ahead holds exactly that many boxes without a new layout, whether reserved empty
// or with boxes already in; the boxes kept before a reservation stay.
TEST_F(FaceBoxCacheTest, ReservedRoomHoldsItsCountWithoutGrowing) {
  // 4000 boxes fill a table of 4096 slots past three quarters: they need 8192.
  const size_t count = 4000;
  for (const size_t kept : {size_t{0}, count / 2}) {
    CFaceBoxCache cache;
    std::unordered_map<const CFace*, size_t> reference;
    for (size_t i = 0; i < kept; ++i) {
      cache.Set(m_keys[i], Box(i));
      reference[m_keys[i]] = i;
    }
    cache.Reserve(count);
    const size_t slots = cache.GetSlotCount();
    ExpectSame(cache, reference);
    for (size_t i = kept; i < count; ++i) {
      cache.Set(m_keys[i], Box(i));
      reference[m_keys[i]] = i;
    }
    EXPECT_EQ(cache.GetSlotCount(), slots) << kept << " kept before";
    EXPECT_EQ(cache.GetCount(), count);
    ExpectSame(cache, reference);
    cache.Reserve(1);
    EXPECT_EQ(cache.GetSlotCount(), slots) << "a smaller reservation keeps the table";
  }
}

}  // namespace face_box_cache_test
