// Reading a component recurses once per nested component: the deepest nesting a file may hold
// must read on a reader thread of 1 MiB of stack, and one level more is refused.
#include "Component.h"
#include "ComponentDefinition.h"
#include "DefinitionList.h"
#include "FileFormatVersion.h"
#include "PresentationTestSupport.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

using entity_test::LoadWith;
using entity_test::RegisteredMapCopy;
using entity_test::StoreFor;
using kestor::mfc::CArchive;
using kestor::utils::kestor_ustring;

// Runs the step on a thread of the stack size and waits for it.
void OnThreadWithStack(std::size_t bytes, const std::function<void()>& step) {
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, bytes), 0);
  pthread_t thread;
  auto* call = new std::function<void()>(step);
  const int made = pthread_create(
      &thread, &attributes,
      [](void* argument) -> void* {
        std::unique_ptr<std::function<void()>> owned(static_cast<std::function<void()>*>(argument));
        (*owned)();
        return nullptr;
      },
      call);
  pthread_attr_destroy(&attributes);
  if (made != 0) delete call;
  ASSERT_EQ(made, 0);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
}

// A root whose definition list holds a definition whose list holds the next ...: `depth`
// components one inside the other, the root counted.
entity_test::Owned<CComponent> Nested(int32_t depth) {
  entity_test::Owned<CComponent> root(new CComponent);
  CComponent* parent = root.get();
  for (int32_t level = 2; level <= depth; ++level) {
    CComponentDefinition* definition = CComponentDefinition::Create(kestor_ustring(u"Level"), 0);
    parent->GetDefinitionList()->Add(definition);
    parent = definition;
  }
  return root;
}

class ComponentNestingTest : public presentation_test::EntityTest {};

TEST_F(ComponentNestingTest, TheDeepestAcceptedNestingReadsOnASmallReaderThread) {
  UndoRecordingSuspendScope suspend;
  for (const int32_t depth : {CComponent::kMaxLoadNesting, CComponent::kMaxLoadNesting + 1}) {
    SCOPED_TRACE(depth);
    const auto written = Nested(depth);
    const archive_test::Bytes bytes = StoreFor(19000, [&](CArchive& ar) { ar.WriteObject(written.get()); });
    int32_t cause = -1;
    int32_t levels = 0;
    OnThreadWithStack(std::size_t{1} << 20, [&] {
      LoadWith(RegisteredMapCopy(19000), bytes, [&](CArchive& ar) {
        cause = archive_test::ArchiveCause([&] {
          entity_test::Owned<CComponent> read(
              static_cast<CComponent*>(ar.ReadObject(&CComponent::s_runtimeClass)));
          for (CComponent* level = read.get(); level != nullptr; ++levels) {
            CDefinitionList* list = level->GetDefinitionList();
            level = list->IsEmpty() ? nullptr : dynamic_cast<CComponent*>(list->GetDefinitions().front());
          }
        });
        // A refused file leaves every component read so far on its own, none in its parent's list;
        // erasing one frees the objects it owns, so all are found before any is erased.
        std::vector<CComponent*> orphans;
        for (uint64_t i = 1; cause != -1 && i < ar.GetMapCount(); ++i) {
          if (auto* component = dynamic_cast<CComponent*>(ar.GetLoadedObject(i))) orphans.push_back(component);
        }
        for (auto it = orphans.rbegin(); it != orphans.rend(); ++it) entity_test::EraseNow(*it);
      });
    });
    if (depth <= CComponent::kMaxLoadNesting) {
      EXPECT_EQ(cause, -1);
      EXPECT_EQ(levels, depth);
    } else {
      EXPECT_EQ(cause, kestor::mfc::CArchiveException::kGeneric);
    }
  }
}

}  // namespace
