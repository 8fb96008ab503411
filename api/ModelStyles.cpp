// The styles of a model: adding from style files, lookup, selection, scenes and removal.
#include "ApiFrame.h"
#include "CollectionIterators.h"
#include "Guid.h"
#include "InterfaceStrings.h"
#include "ModelContext.h"
#include "OperationScope.h"
#include "PageList.h"
#include "PlandrixModel.h"
#include "PlmStyle.h"
#include "PlmStyleManager.h"
#include "Style.h"
#include "UndoManager.h"
#include "UndoRecording.h"
#include "ViewPage.h"
#include "plandrix/PDStyles.h"

#include <memory>

namespace plandrix::pdapi::model_styles_detail {

// Adds, looks up, selects, applies to scenes and removes the styles held by one CPlmStyleManager.
// CheckedManager turns the caller's reference into that manager before the work starts. Calls that
// add, select, apply or remove open a StyleErasureScope first, which settles whether erased styles
// go to the model's open undo operation or are deleted at once. A style read from a file stays in
// a ReadStyle until the manager takes it; if it is not taken, it goes through EraseUnheld, as a
// removed style does.
CPlmStyleManager& CheckedManager(PDStylesRef styles) {
  CheckSubject(styles);
  return *static_cast<CPlmStyleManager*>(EntityOf(styles));
}

CPlmStyle* StyleOf(PDStyleRef style) noexcept { return static_cast<CPlmStyle*>(EntityOf(style)); }

// Another model's set would share the style and both would destroy it.
void CheckNotForeign(const CPlmStyleManager& manager, const CPlmStyle& style) {
  // A style without a parent passes; only one whose parent is something other than this manager is
  // refused.
  const CEntity* parent = style.GetParent();
  if (parent != nullptr && parent != &manager) Fail(PD_ERROR_INVALID_ARGUMENT);
}

// Puts the previous active model back however the call ends.
class ActiveModelFor {
 public:
  explicit ActiveModelFor(CModelContext* model) noexcept : m_previous(GetActiveModel()) { SetActiveModel(model); }
  ~ActiveModelFor() { SetActiveModel(m_previous); }
  ActiveModelFor(const ActiveModelFor&) = delete;
  ActiveModelFor& operator=(const ActiveModelFor&) = delete;

 private:
  CModelContext* m_previous;
};

// The active copies and styles the manager erases go to the model's open undo operation, which
// keeps them for undo; with none open they are deleted at once (recording is off for the call),
// so that no erased style waits for an undo record that nobody makes.
class StyleErasureScope {
 public:
  // Ends in one of three states: the model's undo manager made current, recording switched off, or
  // nothing changed because no operation is open and recording was already off. A context that is
  // not a CPlandrixModel counts as having no undo manager.
  explicit StyleErasureScope(const CPlmStyleManager& manager) noexcept {
    const auto* model = dynamic_cast<const CPlandrixModel*>(manager.GetModel());
    CUndoManager* undo = model != nullptr ? model->GetUndoManager() : nullptr;
    if (undo != nullptr && undo->GetCurrentOperation() != nullptr) {
      m_previous = GetCurrentUndoManager();
      m_swapped = true;
      SetCurrentUndoManager(undo);
    } else if (IsUndoRecordingOn()) {
      DisableUndoRecording();
      // Set only when this scope did the switching, so the destructor never turns on recording
      // that the caller had off.
      m_switchedOff = true;
    }
  }
  ~StyleErasureScope() {
    if (m_switchedOff) EnableUndoRecording();
    if (m_swapped) SetCurrentUndoManager(m_previous);
  }
  StyleErasureScope(const StyleErasureScope&) = delete;
  StyleErasureScope& operator=(const StyleErasureScope&) = delete;

 private:
  // Read only while m_swapped is set, so a null previous history is put back like any other.
  CUndoHistory* m_previous = nullptr;
  bool m_swapped = false;
  bool m_switchedOff = false;
};

// A style nobody holds: kept by the open undo operation that recorded its removal, else deleted
// at once rather than left waiting for an undo record nobody makes.
void EraseUnheld(CPlmStyle* style) {
  if (GetRecordingUndoOperation() != nullptr) {
    style->Erase();
    return;
  }
  OperationScope suspended = OperationScope::SuspendUndoOnly();
  style->Erase();
}

// A style read from a file, erased unless the caller takes it.
struct ReadStyle {
  explicit ReadStyle(const char* path) : style(new CPlmStyle) {
    // A constructor that throws gets no destructor call, so the new style has to be erased here
    // before the exception goes on. A read that merely returns false does not come this way: it
    // leaves read false and the style to the destructor.
    try {
      read = kestor::Style::LoadFromFile(style->GetContent(), TextFromUtf8(path), false);
    } catch (...) {
      EraseUnheld(style);
      throw;
    }
  }
  ~ReadStyle() {
    if (style != nullptr) EraseUnheld(style);
  }
  ReadStyle(const ReadStyle&) = delete;
  ReadStyle& operator=(const ReadStyle&) = delete;
  // Nulls the member as it hands the style over, which is what stops the destructor from erasing
  // it.
  CPlmStyle* Release() noexcept { return std::exchange(style, nullptr); }

  CPlmStyle* style;
  bool read = false;
};

}  // namespace plandrix::pdapi::model_styles_detail

#define PD_MODEL_STYLES_USE_FRAME  \
  using namespace plandrix::pdapi; \
  using namespace plandrix::pdapi::model_styles_detail

extern "C" {

PDResult PDStylesAddStyle(PDStylesRef styles, const char* path, bool activate) {
  PD_MODEL_STYLES_USE_FRAME;
  return Run([&] {
    CPlmStyleManager& manager = CheckedManager(styles);
    CheckInput(path);
    ActiveModelFor active(manager.GetModel());
    // Declared before the style is read, so on leaving, the ReadStyle is destroyed first and a
    // rejected style is erased while this scope still holds; the active model is put back last.
    StyleErasureScope erasures(manager);
    ReadStyle added(path);
    if (!added.read) Fail(PD_ERROR_SERIALIZATION);
    if (manager.FindMatchingStyle(added.style) != nullptr) Fail(PD_ERROR_DUPLICATE);
    added.style->SetPath(TextFromUtf8(path));
    // From here on the destructor of added has nothing to erase, so it cannot destroy a style the
    // manager holds.
    CPlmStyle* style = added.Release();
    manager.AddStyle(style);
    if (activate) manager.SelectStyle(style, true);
  });
}

PDResult PDStylesGetNumStyles(PDStylesRef styles, size_t* count) {
  PD_MODEL_STYLES_USE_FRAME;
  return Run([&] {
    const CPlmStyleManager& manager = CheckedManager(styles);
    CheckOutput(count);
    *count = manager.GetStyles().size();
  });
}

PDResult PDStylesGetStyles(PDStylesRef styles, size_t len, PDStyleRef styles_out[], size_t* count) {
  PD_MODEL_STYLES_USE_FRAME;
  return CopyCollectionOut(styles, len, styles_out, count, [](PDStylesRef owner) {
    return NewStyleIterator(static_cast<const CPlmStyleManager*>(EntityOf(owner)));
  });
}

PDResult PDStylesGetActiveStyle(PDStylesRef styles, PDStyleRef* style) {
  PD_MODEL_STYLES_USE_FRAME;
  return Run([&] {
    const CPlmStyleManager& manager = CheckedManager(styles);
    CheckOutput(style);
    *style = EntityRef<PDStyleRef>(manager.GetActiveStyle());
  });
}

PDResult PDStylesGetSelectedStyle(PDStylesRef styles, PDStyleRef* style) {
  PD_MODEL_STYLES_USE_FRAME;
  return Run([&] {
    const CPlmStyleManager& manager = CheckedManager(styles);
    CheckOutput(style);
    *style = EntityRef<PDStyleRef>(manager.GetSelectedStyle());
  });
}

PDResult PDStylesGetActiveStyleChanged(PDStylesRef styles, bool* changed) {
  PD_MODEL_STYLES_USE_FRAME;
  return Run([&] {
    const CPlmStyleManager& manager = CheckedManager(styles);
    CheckOutput(changed);
    *changed = manager.IsActiveStyleModified();
  });
}

PDResult PDStylesGetStyleByGuid(PDStylesRef styles, const char* guid, PDStyleRef* style) {
  PD_MODEL_STYLES_USE_FRAME;
  return Run([&] {
    const CPlmStyleManager& manager = CheckedManager(styles);
    CheckOutput(style);
    // The output is cleared before failing, so the caller is not left with an old reference.
    if (guid == nullptr) {
      *style = PDStyleRef{nullptr};
      Fail(PD_ERROR_NULL_POINTER_INPUT);
    }
    kestor::utils::GUID parsed{};
    // Text that does not parse gives a null reference without an error, unlike the null pointer
    // above.
    const bool isGuid = kestor::utils::ParseGuid(TextFromUtf8(guid), parsed);
    *style = EntityRef<PDStyleRef>(isGuid ? manager.FindStyleByGuid(parsed) : nullptr);
  });
}

PDResult PDStylesGetStyleByPath(PDStylesRef styles, const char* path, PDStyleRef* style) {
  PD_MODEL_STYLES_USE_FRAME;
  return Run([&] {
    const CPlmStyleManager& manager = CheckedManager(styles);
    CheckOutput(style);
    CheckInput(path);
    // The path is not compared with the styles' own paths here: the file is read into a temporary
    // style, the manager is asked for its match, and the temporary is erased on leaving.
    ReadStyle probe(path);
    // An unreadable file and a file without a match end alike, with a null reference and
    // PD_ERROR_NO_DATA.
    CPlmStyle* found = probe.read ? manager.FindMatchingStyle(probe.style) : nullptr;
    *style = EntityRef<PDStyleRef>(found);
    if (found == nullptr) Fail(PD_ERROR_NO_DATA);
  });
}

PDResult PDStylesSetSelectedStyle(PDStylesRef styles, PDStyleRef style) {
  PD_MODEL_STYLES_USE_FRAME;
  return Run([&] {
    CPlmStyleManager& manager = CheckedManager(styles);
    CheckSubject(style);
    CheckNotForeign(manager, *StyleOf(style));
    StyleErasureScope erasures(manager);
    manager.SelectStyle(StyleOf(style), true);
  });
}

PDResult PDStylesApplyStyleToScene(PDStylesRef styles, PDStyleRef style, PDSceneRef scene) {
  PD_MODEL_STYLES_USE_FRAME;
  return Run([&] {
    CPlmStyleManager& manager = CheckedManager(styles);
    CheckSubject(style);
    CheckSubject(scene);
    CheckNotForeign(manager, *StyleOf(style));
    StyleErasureScope erasures(manager);
    manager.ApplyStyleToScene(StyleOf(style), static_cast<CViewPage*>(EntityOf(scene)), true);
  });
}

PDResult PDStylesRemoveStyle(PDStylesRef styles, PDStyleRef* style) {
  PD_MODEL_STYLES_USE_FRAME;
  return Run([&] {
    CPlmStyleManager& manager = CheckedManager(styles);
    CheckInput(style);
    CPlmStyle* removed = StyleOf(*style);
    if (removed == nullptr || !manager.Contains(removed)) Fail(PD_ERROR_INVALID_ARGUMENT);
    // The last style cannot be removed, since scenes and the selection need a replacement: with
    // one style the call fails here, with two the other one takes over.
    if (manager.GetStyles().size() <= 1) Fail(PD_ERROR_OUT_OF_RANGE);
    CPlmStyle* replacement = manager.GetOtherStyle(removed);
    if (replacement == nullptr) Fail(PD_ERROR_OUT_OF_RANGE);
    StyleErasureScope erasures(manager);
    const auto* model = dynamic_cast<const CPlandrixModel*>(manager.GetModel());
    if (const CPageList* pages = model != nullptr ? model->GetPages() : nullptr) {
      // Scenes that use the style are moved to the replacement while the manager still holds both,
      // so none of them refers to the style once it is erased. Pages that are not a CViewPage are
      // skipped.
      for (int32_t i = 0; i < pages->GetCount(); ++i) {
        auto* scene = dynamic_cast<CViewPage*>(pages->GetPage(i));
        if (scene != nullptr && scene->GetStyle() == removed) {
          manager.ApplyStyleToSceneOptions(replacement, scene, true, true);
        }
      }
    }
    // The selection moves only if it was on the removed style; any other selection stays as it is.
    if (manager.GetSelectedStyle() == removed) manager.SelectStyle(replacement, true);
    if (!manager.RemoveStyle(removed)) Fail(PD_ERROR_INVALID_ARGUMENT);
    // Erased only after the manager has let go of it, and still inside the erasure scope, so an
    // open operation of this model can keep it for undo.
    EraseUnheld(removed);
    // Reached only on success; after an earlier failure the caller's reference is unchanged.
    style->ptr = nullptr;
  });
}

}  // extern "C"

#undef PD_MODEL_STYLES_USE_FRAME
