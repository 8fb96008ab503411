#pragma once
// Bringing another model file into a model as one component definition: the file is read into a
// temporary imported model whose root becomes the definition, and whose layers, materials, dash
// patterns, fonts, definitions and classification schemas join the target model, all in one
// undo operation. The temporary model never outlives the call.

#include "UString.h"

#include <cstdint>

class CAttributeNamed;
class CComponent;
class CComponentDefinition;
class CDefinitionList;
class CPdFont;
class CPlandrixModel;
class CShadowInfo;

// The status LoadComponentFile writes.
enum ComponentFileStatus : int32_t {
  kComponentFileLoaded = 0,
  kComponentFileUnreadable = 1,  // the head cannot be read, or the file failed to load
  kComponentFileRefused = 2,     // the target itself, or a reusable definition the active component refuses
  kComponentFileEmpty = 3,       // nothing to import
  kComponentFileOnlyScreenTexts = 4,
  kComponentFileOperationOpen = 5,  // an operation is open and may not be joined
  kComponentFileNewer = 6,
};

struct ComponentFileRequest {
  kestor::utils::kestor_ustring source;  // the text the definition remembers (also its name's base)
  kestor::utils::kestor_ustring path;    // the file to read; empty: the source
  CPlandrixModel* target = nullptr;      // null: the active model
  bool startUndo = true;                 // open "Load Component" when nothing is open
  bool joinAllowed = true;               // an open operation may take the load
  kestor::utils::kestor_ustring name;    // for a loaded model without name
  kestor::utils::kestor_ustring description;
};

struct ComponentFileResult {
  CComponentDefinition* definition = nullptr;
  int32_t status = kComponentFileLoaded;
  bool removedTexts = false;  // screen texts were dropped, and something was left
  bool newerFile = false;     // a definition of the file's name was reused although the file is newer
};

// The definition of the file (new, or one that came from the same file before) in the target's
// root definition list; null with the status otherwise. A refused file leaves the target as it
// was: the operation the routine opened is aborted, and the temporary model always destroyed.
ComponentFileResult LoadComponentFile(const ComponentFileRequest& request);

// Reads the file into a new imported model that continues the active model's persistent ids and
// section-plane counter; null with status 1 (or 6 for a newer file) when it does not load.
CPlandrixModel* LoadModelForDefinition(const kestor::utils::kestor_ustring& path, int32_t& status,
                                       const kestor::utils::kestor_ustring& name,
                                       const kestor::utils::kestor_ustring& description);
// The loaded model's root as a new definition of the list, with its resources merged into the
// active model's root.
CComponentDefinition* CreateDefinitionFromModel(CDefinitionList& list, CPlandrixModel& loaded,
                                                const kestor::utils::kestor_ustring& source,
                                                const kestor::utils::kestor_ustring& path, bool addToList);
void MergeLoadedModelIntoDefinition(CPlandrixModel& loaded, CComponentDefinition& definition, CComponent& targetRoot);
// Erases the root's screen texts (leader type 0); whether the root still holds entities.
bool DropUnplaceableTexts(CPlandrixModel& loaded, bool& removed);
// Empties the root (its content moved to the definition) and destroys the model.
void DiscardLoadedModel(CPlandrixModel* loaded);
// The location and shadow settings on the definition's "TempShadowInfo" dictionary.
void WriteTempShadowInfo(CComponentDefinition& definition, const CShadowInfo& shadows);

// A font whose every use is the model's dimension-style font or one of its text style's fonts.
bool IsFontUsedOnlyByStyles(CPlandrixModel& model, CPdFont& font);
bool ImportSchemasIntoActiveModel(CPlandrixModel& loaded);
void SetDefinitionTimeFromFile(CComponentDefinition& definition, const kestor::utils::kestor_ustring& path);
void RecomputeSectionPlaneCounterOf(CPlandrixModel& model);
