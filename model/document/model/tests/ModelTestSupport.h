#pragma once
// Shared pieces of the model-document tests: the entity fixture (every process-wide switch put
// back), a recorder of named notifications and an observer of a selection.

#include "../../../entities/tests/EntityTestSupport.h"
#include "NotificationCenter.h"
#include "PlandrixModel.h"
#include "SelectionSet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace model_test {

// Writes what it hears as text: "switch <from> <to>", "delete <model>", "contributor <code>".
class ModelNotices final : public kestor::IObserver {
 public:
  ModelNotices() {
    for (const char* name : {kModelSwitchedNotification, kDeleteModelNotification, "ContributorNotification",
                             kModelMipmapChangedNotification}) {
      CNotificationCenter::Instance().AddObserver(name, this);
    }
  }
  ~ModelNotices() override { CNotificationCenter::Instance().RemoveObserver(this); }
  ModelNotices(const ModelNotices&) = delete;
  ModelNotices& operator=(const ModelNotices&) = delete;

  void Name(const void* model, const std::string& name) { names.emplace_back(model, name); }
  std::string NameOf(const void* model) const {
    if (model == nullptr) return "null";
    for (const auto& [pointer, name] : names) {
      if (pointer == model) return name;
    }
    return "?";
  }

  void OnNotification(const char* name, void* data) override {
    if (std::strcmp(name, kModelSwitchedNotification) == 0) {
      const auto* change = static_cast<const ModelSwitch*>(data);
      lines.push_back("switch " + NameOf(change->previous) + " " + NameOf(change->current));
    } else if (std::strcmp(name, kDeleteModelNotification) == 0) {
      lines.push_back("delete " + NameOf(data));
    } else if (std::strcmp(name, kModelMipmapChangedNotification) == 0) {
      lines.push_back("mipmap " + NameOf(data));
    } else {
      lines.push_back("contributor " + std::to_string(*static_cast<const int32_t*>(data)));
    }
  }

  std::vector<std::string> lines;
  std::vector<std::pair<const void*, std::string>> names;
};

// The codes a selection tells its observers.
class SelectionLog final : public ISelectionObserver {
 public:
  void OnSelectionChanged(CSelectionSet&, int32_t code, CEntity*) override { codes.push_back(code); }
  std::vector<int32_t> codes;
};

// Every switch back after the test; models the test makes go at its end, before the switches.
class ModelTest : public entity_test::EntityTest {
 protected:
  ~ModelTest() override {
    for (CPlandrixModel* model : m_models) delete model;
  }
  // An ordinary model owned by the test.
  CPlandrixModel* NewModel(bool imported = false) {
    m_models.push_back(new CPlandrixModel(imported));
    return m_models.back();
  }
  // The test deleted it itself.
  void Forget(CPlandrixModel* model) { std::erase(m_models, model); }

 private:
  std::vector<CPlandrixModel*> m_models;
};

}  // namespace model_test
