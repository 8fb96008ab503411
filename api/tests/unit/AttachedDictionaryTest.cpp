// Attribute dictionaries attached to entities of a model document: releasing one detaches it, and
// value changes are undo steps of the carrier's model.
#include "ApiTestSupport.h"
#include "Attribute.h"
#include "Component.h"
#include "Edge.h"
#include "PlandrixModel.h"
#include "TypedValue.h"
#include "Vertex.h"

#include <memory>

namespace attached_dictionary_test {

using kestor::geometry::CPoint3d;
using kestor::utils::CTypedValue;

// The reference carries an untyped pointer, and a void pointer may only be cast back to the type
// it was made from. Storing the CEntity base address gives dictionaries, edges and other entities
// one common form.
PDAttributeDictionaryRef RefOf(CAttributeNamed* dictionary) {
  return PDAttributeDictionaryRef{static_cast<CEntity*>(dictionary)};
}

class AttachedDictionaryTest : public api_test::ApiTest {
 protected:
  AttachedDictionaryTest() : model(std::make_unique<CPlandrixModel>()) {
    edge = new CEdge(new CVertex(CPoint3d(0, 0, 0)), new CVertex(CPoint3d(1, 0, 0)), false);
    model->GetRoot()->AddEntity(edge);
  }
  // The caller gets a plain pointer to a dictionary the edge's container now holds. After a
  // release that drops the last holder it must not be used again.
  CAttributeNamed* Attach(const char16_t* name) {
    auto* dictionary = new CAttributeNamed(name);
    edge->AddAttribute(dictionary);
    return dictionary;
  }

  std::unique_ptr<CPlandrixModel> model;
  CEdge* edge = nullptr;
};

TEST_F(AttachedDictionaryTest, ReleasingDetachesAndTheLastOneTakesTheContainerAlong) {
  CAttributeNamed* first = Attach(u"first");
  CAttributeNamed* second = Attach(u"second");
  // Created after both attachments, so the single deletion counted below can only come from the
  // release.
  entity_test::NotificationRecorder heard;

  PDAttributeDictionaryRef reference = RefOf(first);
  ASSERT_EQ(PDAttributeDictionaryRelease(&reference), PD_ERROR_NONE);
  EXPECT_EQ(reference.ptr, nullptr);
  // Asserted, because the next two checks go through this pointer.
  ASSERT_NE(edge->GetAttributeContainer(), nullptr);
  EXPECT_EQ(edge->GetAttributeContainer()->GetCount(), 1);
  EXPECT_EQ(edge->GetAttributeContainer()->GetAt(0), second);
  EXPECT_EQ(heard.Deleted().size(), 1u) << "nothing else holds it: erased";

  // The first release nulled the reference, so it is filled again for the second dictionary. That
  // one is the last attribute, and its release takes the count from 1 to 0 and the container with
  // it.
  reference = RefOf(second);
  ASSERT_EQ(PDAttributeDictionaryRelease(&reference), PD_ERROR_NONE);
  EXPECT_EQ(edge->GetAttributeContainer(), nullptr);
}

TEST_F(AttachedDictionaryTest, ADictionaryAnotherContainerHoldsOutlivesItsRelease) {
  CAttributeContainer other;
  auto* shared = new CAttributeNamed(u"shared");
  other.Add(shared);  // a second holder, before the edge's container becomes the parent
  edge->AddAttribute(shared);
  PDAttributeDictionaryRef reference = RefOf(shared);
  ASSERT_EQ(PDAttributeDictionaryRelease(&reference), PD_ERROR_NONE);
  EXPECT_EQ(edge->GetAttributeContainer(), nullptr);
  // Of the two holders only `other` is left, which also keeps `shared` valid for these reads.
  EXPECT_EQ(shared->GetRefCount(), 1);
  EXPECT_EQ(shared->GetParent(), nullptr) << "no longer pointing at the edge's container";
  UndoRecordingSuspendScope suspend;
  other.Remove(shared);  // the last holder lets go: erased
}

TEST_F(AttachedDictionaryTest, SettingAValueIsOneMergedUndoStepOfTheCarriersModel) {
  CAttributeNamed* dictionary = Attach(u"data");
  CUndoManager& undo = *model->GetUndoManager();
  // Taken after Attach, so steps recorded for attaching are not counted.
  const int32_t steps = undo.GetUndoCount();
  CTypedValue value(int32_t{7});
  ASSERT_EQ(PDAttributeDictionarySetValue(RefOf(dictionary), "a", PDTypedValueRef{&value}), PD_ERROR_NONE);
  // A different key still merges: two calls make one step, while both keys are stored.
  ASSERT_EQ(PDAttributeDictionarySetValue(RefOf(dictionary), "b", PDTypedValueRef{&value}), PD_ERROR_NONE);
  EXPECT_EQ(undo.GetLastOperationId(), 45);
  EXPECT_EQ(undo.GetUndoCount(), steps + 1);
  EXPECT_EQ(dictionary->GetKeyCount(), 2u);
}

}  // namespace attached_dictionary_test
