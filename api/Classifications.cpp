// Classification schemas of a model, their types, and the classification information of an
// instance: a copy of its definition's applied types as trees of attribute records.
#include "ApiFrame.h"
#include "ClassificationInfo.h"
#include "ClassificationValues.h"
#include "ComponentInstance.h"
#include "Schema.h"
#include "SchemaManager.h"
#include "SchemaTypes.h"
#include "TypedValue.h"
#include "plandrix/PDClassifications.h"
#include "plandrix/PDComponentInstance.h"

#include <memory>
#include <vector>

namespace plandrix::pdapi::classifications_detail {

using kestor::utils::kestor_ustring;

// The cast tests nothing by itself, so a caller must have passed the reference through
// CheckSubject first.
CSchemaManager* ManagerOf(PDClassificationsRef reference) noexcept {
  return static_cast<CSchemaManager*>(EntityOf(reference));
}
CSchema* SchemaOf(PDSchemaRef reference) noexcept { return static_cast<CSchema*>(EntityOf(reference)); }
ClassificationInfo* InfoOf(PDClassificationInfoRef reference) noexcept {
  return ObjectOf<ClassificationInfo>(reference);
}
ClassificationAttribute* RecordOf(PDClassificationAttributeRef reference) noexcept {
  return ObjectOf<ClassificationAttribute>(reference);
}
// The reference is the record's bare address and carries no ownership. The record stays in the
// tree of its ClassificationInfo, so the reference must not be used after that object has been
// released.
PDClassificationAttributeRef RecordRef(ClassificationAttribute* record) noexcept {
  return PDClassificationAttributeRef{record};
}

// The entry at the index: 8 at or past the count.
ClassificationSchemaAttribute& EntryAt(const ClassificationInfo& info, size_t index) {
  // The index is unsigned, so one comparison covers every bad value: with two schemas 0 and 1 pass
  // and 2 fails, and an object without schemas refuses every index.
  if (index >= info.schemas.size()) Fail(PD_ERROR_OUT_OF_RANGE);
  return *info.schemas[index];
}

// info 2, output 3 / 4, index 8; then the entry's text into the caller's string.
template <class Text>
PDResult GetEntryText(PDClassificationInfoRef info, size_t index, PDStringRef* output, Text&& text) noexcept {
  return Run([&] {
    CheckSubject(info);
    // The text is assigned to a string object that the caller already has. The index is tested
    // after this check, so a bad output is reported before a bad index, and an index out of range
    // leaves the string as it was.
    CheckInterfaceOutput(output);
    *ObjectOf<kestor_ustring>(*output) = text(EntryAt(*InfoOf(info), index));
  });
}

// The manager reports every failure as a code; a document or package it cannot take apart may
// also end the load by an exception. Both are the same refusal for the caller.
CSchema* LoadSchemaFile(CSchemaManager& manager, const kestor_ustring& path) {
  // Starts as a failure, so a load that returns without setting its code is not taken for a
  // success.
  int32_t result = -1;
  try {
    CSchema* schema = manager.LoadSchema(path, &result, nullptr);
    // The code decides, not the pointer: a schema that comes back with a nonzero code is dropped.
    return result == 0 ? schema : nullptr;
  } catch (const std::bad_alloc&) {
    // std::bad_alloc is also a std::exception, so this handler has to stand before the general
    // one. Rethrowing keeps lack of memory apart from a refused file.
    throw;
  } catch (kestor::mfc::CException* exception) {
    // This exception is thrown as a pointer, so the handler that ends it must also free it through
    // its own Delete.
    exception->Delete();
  } catch (const std::exception&) {
  }
  return nullptr;
}

}  // namespace plandrix::pdapi::classifications_detail

// Expanded inside each exported function, because those stand at global scope and the helper names
// must not spread there.
#define PD_CLASSIFICATIONS_USE_FRAME \
  using namespace plandrix::pdapi;   \
  using namespace plandrix::pdapi::classifications_detail

extern "C" {

PDResult PDClassificationsLoadSchema(PDClassificationsRef classifications, const char* path) {
  PD_CLASSIFICATIONS_USE_FRAME;
  return Run([&] {
    CheckSubject(classifications);
    CheckInput(path);
    // The loaded schema is only tested for null and not handed out; the caller asks for a
    // reference by name with PDClassificationsGetSchema.
    if (LoadSchemaFile(*ManagerOf(classifications), kestor_ustring::FromUtf8(path)) == nullptr) Fail(PD_ERROR_GENERIC);
  });
}

PDResult PDClassificationsGetSchema(PDClassificationsRef classifications, const char* name, PDSchemaRef* schema) {
  PD_CLASSIFICATIONS_USE_FRAME;
  return Run([&] {
    CheckSubject(classifications);
    CheckInput(name);
    CheckCreate(schema);
    CSchema* found = ManagerOf(classifications)->FindSchemaByName(kestor_ustring::FromUtf8(name));
    // Fail does not return, so an unknown name leaves *schema unwritten.
    if (found == nullptr) Fail(PD_ERROR_INVALID_INPUT);
    *schema = EntityRef<PDSchemaRef>(found);
  });
}

PDResult PDSchemaGetSchemaType(PDSchemaRef schema, const char* name, PDSchemaTypeRef* type) {
  PD_CLASSIFICATIONS_USE_FRAME;
  return Run([&] {
    CheckSubject(schema);
    CheckInput(name);
    CheckOutput(type);
    CSchemaType* found = SchemaOf(schema)->GetSchemaType(kestor_ustring::FromUtf8(name));
    // A type name the schema does not know gets the same code as a null name would from an input
    // check, and *type stays unwritten.
    if (found == nullptr) Fail(PD_ERROR_INVALID_INPUT);
    *type = EntityRef<PDSchemaTypeRef>(found);
  });
}

PDResult PDClassificationInfoRelease(PDClassificationInfoRef* info) {
  PD_CLASSIFICATIONS_USE_FRAME;
  return Run([&] {
    CheckRelease(info);
    // The records belong to the object released here, so attribute references taken from it end
    // with it. Only the caller's own variable is nulled afterwards; other copies of the reference
    // keep the old address.
    ReleaseClassificationInfo(InfoOf(*info));
    info->ptr = nullptr;
  });
}

PDResult PDClassificationInfoGetNumSchemas(PDClassificationInfoRef info, size_t* count) {
  PD_CLASSIFICATIONS_USE_FRAME;
  return Run([&] {
    CheckSubject(info);
    CheckOutput(count);
    *count = InfoOf(info)->schemas.size();
  });
}

PDResult PDClassificationInfoGetSchemaName(PDClassificationInfoRef info, size_t index, PDStringRef* name) {
  PD_CLASSIFICATIONS_USE_FRAME;
  return GetEntryText(info, index, name, [](const ClassificationSchemaAttribute& entry) { return entry.schemaName; });
}

PDResult PDClassificationInfoGetSchemaType(PDClassificationInfoRef info, size_t index, PDStringRef* type) {
  PD_CLASSIFICATIONS_USE_FRAME;
  return GetEntryText(info, index, type, [](const ClassificationSchemaAttribute& entry) { return entry.schemaType; });
}

// An entry of the schema list is itself an attribute record, so its address serves as the root
// from which PDClassificationAttributeGetChild walks down.
PDResult PDClassificationInfoGetSchemaAttribute(PDClassificationInfoRef info, size_t index,
                                                PDClassificationAttributeRef* attribute) {
  PD_CLASSIFICATIONS_USE_FRAME;
  return Run([&] {
    CheckSubject(info);
    CheckOutput(attribute);
    *attribute = RecordRef(&EntryAt(*InfoOf(info), index));
  });
}

PDResult PDClassificationInfoGetSchemaAttributeByPath(PDClassificationInfoRef info, const char* path,
                                                      PDClassificationAttributeRef* attribute) {
  PD_CLASSIFICATIONS_USE_FRAME;
  return Run([&] {
    // A null object and a null path share one code here and are tested before the output, whereas
    // the neighbouring getters send the object through CheckSubject.
    if (info.ptr == nullptr || path == nullptr) Fail(PD_ERROR_INVALID_INPUT);
    CheckOutput(attribute);
    std::vector<kestor_ustring> names;
    // The search does not read the text: the path is first split into names, and the tree is then
    // searched with that list.
    ParseClassificationAttributePath(kestor_ustring::FromUtf8(path), names);
    *attribute = RecordRef(FindClassificationAttributeByPath(*InfoOf(info), names));
  });
}

PDResult PDClassificationAttributeGetValue(PDClassificationAttributeRef attribute, PDTypedValueRef* value) {
  PD_CLASSIFICATIONS_USE_FRAME;
  return Run([&] {
    CheckSubject(attribute);
    CheckInterfaceOutput(value);
    *ObjectOf<kestor::utils::CTypedValue>(*value) = RecordOf(attribute)->value;
  });
}

PDResult PDClassificationAttributeGetPath(PDClassificationAttributeRef attribute, PDStringRef* path) {
  PD_CLASSIFICATIONS_USE_FRAME;
  return Run([&] {
    CheckSubject(attribute);
    CheckInterfaceOutput(path);
    *ObjectOf<kestor_ustring>(*path) = FormatClassificationAttributePath(RecordOf(attribute)->path);
  });
}

PDResult PDClassificationAttributeGetNumChildren(PDClassificationAttributeRef attribute, size_t* count) {
  PD_CLASSIFICATIONS_USE_FRAME;
  return Run([&] {
    CheckSubject(attribute);
    CheckOutput(count);
    *count = RecordOf(attribute)->children.size();
  });
}

PDResult PDClassificationAttributeGetChild(PDClassificationAttributeRef attribute, size_t index,
                                           PDClassificationAttributeRef* child) {
  PD_CLASSIFICATIONS_USE_FRAME;
  return Run([&] {
    CheckSubject(attribute);
    CheckOutput(child);
    const auto& children = RecordOf(attribute)->children;
    // Needed before the access below, because operator[] does not check its index. With three
    // children 2 is the last valid index, and a record without children refuses every index.
    if (index >= children.size()) Fail(PD_ERROR_OUT_OF_RANGE);
    *child = RecordRef(children[index].get());
  });
}

PDResult PDComponentInstanceCreateClassificationInfo(PDComponentInstanceRef instance, PDClassificationInfoRef* info) {
  PD_CLASSIFICATIONS_USE_FRAME;
  return Run([&] {
    CheckSubject(instance);
    CheckOutput(info);
    const auto* placement = static_cast<const CComponentInstance*>(EntityOf(instance));
    // The applied types are looked up on the definition, not on the placement, and a definition
    // without them ends the call before anything is allocated.
    if (GetAppliedSchemaTypes(placement->GetDefinition()) == nullptr) Fail(PD_ERROR_NO_DATA);
    // The unique_ptr owns the object while the tree is being built, so an exception frees the
    // unfinished tree. After release() the caller owns it and has to end it with
    // PDClassificationInfoRelease.
    auto built = std::make_unique<ClassificationInfo>();
    BuildClassificationInfo(placement, *built);
    // A live reference is overwritten, not refused: the caller keeps its own copy of it.
    *info = PDClassificationInfoRef{built.release()};
  });
}

}  // extern "C"
