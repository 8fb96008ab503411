#pragma once
// Shared pieces of the interface's C++ tests: a model with its own undo manager, a listener that
// notes how operations end, a lock provider that counts its calls, and a fixture that puts the
// process-wide switches back.

#include "../../../model/entities/tests/EntityTestSupport.h"
#include "DBListener.h"
#include "Library.h"
#include "OperationScope.h"
#include "StateManager.h"
#include "UndoManager.h"
#include "plandrix/PlandrixAPI.h"

#include <string>
#include <vector>

namespace api_test {

// A model that keeps an undo manager, as the model document does.
class UndoModel : public entity_test::TestModel, public IModelUndoManager {
 public:
  UndoModel() { undo.AddListener(&ends); }
  ~UndoModel() override { undo.RemoveListener(&ends); }
  CUndoManager* GetUndoManager() const override { return &undo; }

  // "<id> <flags>" of every operation that ended.
  class EndLog : public CDBListener {
   public:
    void OnEndOperation(int32_t, int32_t id, uint32_t flags) override {
      lines.push_back(std::to_string(id) + " " + std::to_string(flags));
    }
    std::vector<std::string> lines;
  };

  mutable CUndoManager undo{nullptr, 100};
  EndLog ends;
};

// Counts the calls and hands out numbered handles.
class CountingProvider : public plandrix::StateLockProvider {
 public:
  void* BeginRead() override { return Handle(reads); }
  void EndRead(void* handle) override { endedReads.push_back(handle); }
  void* BeginWrite() override { return Handle(writes); }
  void EndWrite(void* handle) override { endedWrites.push_back(handle); }

  std::vector<void*> reads, writes, endedReads, endedWrites;

 private:
  void* Handle(std::vector<void*>& begun) {
    void* handle = &m_handles[begun.size() % 8];
    begun.push_back(handle);
    return handle;
  }
  char m_handles[8] = {};
};

class ApiTest : public entity_test::EntityTest {
 protected:
  ~ApiTest() override {
    PDTerminate();
    plandrix::StateManager::SetLockProvider(nullptr);
    plandrix::pdapi::ClearHostApplication();
  }
};

}  // namespace api_test
