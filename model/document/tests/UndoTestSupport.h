#pragma once
// Shared pieces of the undo tests: a listener that writes what it hears as text, an observer of
// the manager's notifications, a container entity that records its additions like a model
// container, and a fixture with one undo manager that is the current one.

#include "../../entities/tests/EntityTestSupport.h"
#include "Attribute.h"
#include "DBListener.h"
#include "EntityInterfaces.h"
#include "FileLogger.h"
#include "NotificationCenter.h"
#include "UndoManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include <unistd.h>
#include <string>
#include <vector>

namespace undo_test {

// Writes each call as "<slot> <arguments>"; entities appear by the tag the test gave them.
class LogListener : public CDBListener {
 public:
  explicit LogListener(std::vector<std::string>* log = nullptr, std::string prefix = {})
      : m_log(log != nullptr ? log : &m_ownLog), m_prefix(std::move(prefix)) {}

  void Tag(const void* object, const std::string& tag) { m_tags[object] = tag; }
  std::string Name(const void* object) const {
    if (object == nullptr) return "null";
    auto found = m_tags.find(object);
    return found != m_tags.end() ? found->second : "?";
  }

  void OnBeginOperation(int32_t kind, int32_t id) override { Write("begin " + std::to_string(kind) + " " + std::to_string(id)); }
  void OnEndOperation(int32_t kind, int32_t id, uint32_t flags) override {
    Write("end " + std::to_string(kind) + " " + std::to_string(id) + " " + std::to_string(flags));
  }
  void OnCreated(CEntity* entity) override { Write("created " + Name(entity)); }
  void OnChanged(CEntity* entity) override { Write("changed " + Name(entity)); }
  void OnErased(CEntity* entity) override { Write("erased " + Name(entity)); }
  void OnAdded(CEntity* entity, IEntityContainer* container) override {
    Write("added " + Name(entity) + " " + Name(container));
  }
  void OnRemoved(CEntity* entity, IEntityContainer* container) override {
    Write("removed " + Name(entity) + " " + Name(container));
  }
  void OnEditContextChanged(CPlandrixModel*, CComponentInstance*, bool opened) override {
    Write(std::string("edit ") + (opened ? "open" : "close"));
  }
  void OnModelEvent(CPlandrixModel* model) override { Write("model " + Name(model)); }
  void OnModelDeleted(CPlandrixModel* model) override { Write("deleted " + Name(model)); }

  std::vector<std::string>& Log() { return *m_log; }
  // The entries that begin with `start`.
  std::vector<std::string> Only(const std::string& start) const {
    std::vector<std::string> out;
    for (const std::string& line : *m_log) {
      if (line.rfind(m_prefix + start, 0) == 0) out.push_back(line);
    }
    return out;
  }

  // Runs before the line is written.
  std::function<void(const std::string&)> onCall;

 private:
  void Write(const std::string& line) {
    m_log->push_back(m_prefix + line);
    if (onCall) onCall(line);
  }

  std::vector<std::string>* m_log;
  std::vector<std::string> m_ownLog;
  std::string m_prefix;
  std::map<const void*, std::string> m_tags;
};

// The codes of "API Notification" and "Undo Notification", as "api 0" and "undo 4".
class NotificationLog final : public kestor::IObserver {
 public:
  NotificationLog() {
    CNotificationCenter::Instance().AddObserver(kApiNotification, this);
    CNotificationCenter::Instance().AddObserver(kUndoNotification, this);
  }
  NotificationLog(const NotificationLog&) = delete;
  NotificationLog& operator=(const NotificationLog&) = delete;
  ~NotificationLog() override { CNotificationCenter::Instance().RemoveObserver(this); }
  void OnNotification(const char* name, void* data) override {
    const std::string which = std::string(name) == kApiNotification ? "api " : "undo ";
    codes.push_back(which + std::to_string(*static_cast<int32_t*>(data)));
  }
  std::vector<std::string> codes;
};

// A container entity whose additions and removals are recorded in the open operation, as the
// model's containers record theirs.
class TestContainer : public CEntity, public IEntityContainer {
 public:
  int32_t GetCount() const override { return static_cast<int32_t>(items.size()); }
  bool IsEmpty() const override { return items.empty(); }
  bool Contains(const CEntity* entity) const override {
    return std::find(items.begin(), items.end(), entity) != items.end();
  }
  void Add(CEntity* entity) override {
    if (CUndoRecorder* operation = GetRecordingUndoOperation()) operation->RecordAdd(entity, this);
    items.push_back(entity);
    entity->SetParent(this);
  }
  bool Remove(CEntity* entity) override {
    auto found = std::find(items.begin(), items.end(), entity);
    if (found == items.end()) return false;
    if (CUndoRecorder* operation = GetRecordingUndoOperation()) operation->RecordRemove(entity, this);
    items.erase(found);
    return true;
  }
  void RemoveAll() override { items.clear(); }
  CEntity* GetAt(uint32_t index) const override { return index < items.size() ? items[index] : nullptr; }
  IEntityIterator* NewIterator() override { return nullptr; }

  std::vector<CEntity*> items;
};

// The text the library's logger wrote while the object lived. The log file is named by the
// second it starts in, so the process id keeps tests running side by side apart.
class TraceCapture {
 public:
  TraceCapture() {
    kestor::utils::CFileLogger::Instance().Start(
        kestor::utils::kestor_ustring::FromUtf8String("undo-trace-test-" + std::to_string(getpid())));
  }
  ~TraceCapture() { kestor::utils::CFileLogger::Instance().Stop(); }
  TraceCapture(const TraceCapture&) = delete;
  TraceCapture& operator=(const TraceCapture&) = delete;
  std::string Text() const {
    std::ifstream in(kestor::utils::CFileLogger::Instance().GetFilePath().ToUtf8(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

// One manager of depth 100, current, with a listener registered and the notifications logged.
class UndoTest : public entity_test::EntityTest {
 protected:
  UndoTest() {
    SetCurrentUndoManager(&manager);
    manager.AddListener(&listener);
  }

  CUndoOperation* StartOp(int32_t id = 7, const char16_t* name = u"Edit") {
    return manager.Start(id, name, false, false);
  }

  CUndoManager manager{nullptr, 100};
  LogListener listener;
  NotificationLog notifications;
};

}  // namespace undo_test
