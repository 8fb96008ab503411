/*
 * Checks that the index compares names without regard to case yet hands them back in the caller's
 * spelling, and that each Add and Remove changes which number the next suggestion gets.
 */
#include "CaseFoldedNameIndex.h"

#include <gtest/gtest.h>

namespace case_folded_name_index_test {

using kestor::utils::kestor_ustring;

TEST(CaseFoldedNameIndexTest, UniqueAndNumberedNamesIgnoreCase) {
  CCaseFoldedNameIndex index;
  index.Add(kestor_ustring("Layer"));
  index.Add(kestor_ustring("LAYER0"));
  EXPECT_TRUE(index.Contains(kestor_ustring("layer")));
  EXPECT_EQ(index.MakeUnique(kestor_ustring("Other"), 0).ToUtf8(), "Other");
  // Both "layer" and "layer0" are taken here, so the first free number from 0 up is 1.
  EXPECT_EQ(index.MakeUnique(kestor_ustring("layer"), 0).ToUtf8(), "layer1");
  index.Add(kestor_ustring("layer1"));
  EXPECT_EQ(index.MakeUnique(kestor_ustring("Layer"), 0).ToUtf8(), "Layer2");
  EXPECT_EQ(index.MakeNumbered(kestor_ustring("Layer"), 1).ToUtf8(), "Layer2");
  // MakeNumbered appends a number even when the bare name is free.
  EXPECT_EQ(index.MakeNumbered(kestor_ustring("New"), 1).ToUtf8(), "New1");

  // A removal frees a lower number again.
  index.Remove(kestor_ustring("Layer0"));
  EXPECT_EQ(index.MakeUnique(kestor_ustring("Layer"), 0).ToUtf8(), "Layer0");
  EXPECT_EQ(index.GetCount(), 2u);

  // Duplicates are counted: one removal leaves the other.
  index.Add(kestor_ustring("X"));
  index.Add(kestor_ustring("x"));
  index.Remove(kestor_ustring("X"));
  EXPECT_TRUE(index.Contains(kestor_ustring("X")));
}

}  // namespace case_folded_name_index_test
