// Instance paths: made, copied, edited, read and released by the caller.
#include "InstancePaths.h"

#include "ApiFrame.h"
#include "InstancePath.h"
#include "OperationScope.h"
#include "PIDManager.h"
#include "UString.h"
#include "ValueConversion.h"
#include "plandrix/PDInstancePath.h"

#include <cstdint>
#include <memory>

namespace plandrix::pdapi {

// Keeps CInstancePath objects for callers, who own them from creation until PDInstancePathRelease.
// Paths made here are set to watch their entities, whether new, copied or filled in by
// CallerPathAt. Most reads go through ReadPath or ReadPathAtDepth, which check the arguments,
// compute the result and only then write it. Edits go through EditPath, which wraps the change in
// the undo operation. The persistent-id functions share WritePersistentIds, which writes the
// caller's string only after the text has passed its tests.
CInstancePath* NewCallerPath() {
  auto path = std::make_unique<CInstancePath>();
  path->SetWatched(true);
  return path.release();
}

CInstancePath& CallerPathAt(PDInstancePathRef* path) {
  // A path already present is used with its contents; it is not emptied.
  if (path->ptr == nullptr) path->ptr = NewCallerPath();
  return *InstancePathOf(*path);
}

namespace instance_paths_detail {

using kestor::utils::kestor_ustring;

// The undo operation of the path edits, on the current undo manager.
constexpr int32_t kInstancePathOperation = 117;

// Counts the instances alone. This is the limit for ReadPathAtDepth, whereas
// PDInstancePathGetPersistentIDAtDepth goes by the full depth.
std::size_t PathDepth(const CInstancePath& path) noexcept { return static_cast<std::size_t>(path.GetInstanceCount()); }
std::size_t FullDepth(const CInstancePath& path) noexcept { return static_cast<std::size_t>(path.GetFullDepth()); }

// path 2, out 3; then *out = read(path).
template <class Out, class Read>
PDResult ReadPath(PDInstancePathRef path, Out* out, Read&& read) noexcept {
  return Run([&] {
    CheckSubject(path);
    CheckOutput(out);
    // The result is complete before the output is touched, so a read that fails leaves the
    // caller's value as it was.
    const Out result = read(*InstancePathOf(path));
    *out = result;
  });
}

// The same with a depth of at most the path depth (8 beyond it), checked after the output.
template <class Out, class Read>
PDResult ReadPathAtDepth(PDInstancePathRef path, std::size_t depth, Out* out, Read&& read) noexcept {
  return Run([&] {
    CheckSubject(path);
    CheckOutput(out);
    const CInstancePath& p = *InstancePathOf(path);
    // The depth equal to the path depth passes on purpose. With two instances, 0, 1 and 2 are
    // accepted and 3 is refused, so each reader must handle the value one past the last instance.
    if (depth > PathDepth(p)) Fail(PD_ERROR_OUT_OF_RANGE);
    // The depth is now no greater than an int32_t count, so the cast cannot change it.
    const Out result = read(p, static_cast<int32_t>(depth));
    *out = result;
  });
}

// A path edit inside operation 117.
template <class Change>
PDResult EditPath(PDInstancePathRef path, Change&& change) noexcept {
  return Run([&] {
    CheckSubject(path);
    // The scope opens only after the path has passed its check, and it closes when the change is
    // done.
    OperationScope scope(kInstancePathOperation);
    change(*InstancePathOf(path));
  });
}

// The persistent-id text of a valid path into the caller's string: 6 for a path that is not
// valid, 17 for a text that is empty or not made of digits and dots.
void WritePersistentIds(const CInstancePath& path, PDStringRef string) {
  // The text is built in a local string, so both failures below leave the caller's string
  // unchanged.
  kestor_ustring text;
  if (ToPidPathText(path, text) == kPidPathNotPidPath) Fail(PD_ERROR_GENERIC);
  if (!IsPidPathText(text)) Fail(PD_ERROR_UNSUPPORTED);
  *ObjectOf<kestor_ustring>(string) = text;
}

}  // namespace instance_paths_detail

}  // namespace plandrix::pdapi

#define PD_INSTANCE_PATHS_USE_FRAME \
  using namespace plandrix::pdapi;  \
  using namespace plandrix::pdapi::instance_paths_detail

extern "C" {

PDResult PDInstancePathCreate(PDInstancePathRef* path) {
  PD_INSTANCE_PATHS_USE_FRAME;
  return Run([&] {
    CheckCreate(path);
    path->ptr = NewCallerPath();
  });
}

PDResult PDInstancePathCreateCopy(PDInstancePathRef* path, PDInstancePathRef source) {
  PD_INSTANCE_PATHS_USE_FRAME;
  return Run([&] {
    CheckCreate(path);
    CheckSubject(source);
    // The copy is constructed inside the undo operation, while PDInstancePathCreate opens none for
    // an empty path.
    OperationScope scope(kInstancePathOperation);
    auto copy = std::make_unique<CInstancePath>(*InstancePathOf(source));
    // Watching is switched on explicitly, so it does not depend on the state of the source. Until
    // then the unique_ptr holds the copy, and the caller's reference is set last.
    copy->SetWatched(true);
    path->ptr = copy.release();
  });
}

PDResult PDInstancePathRelease(PDInstancePathRef* path) {
  PD_INSTANCE_PATHS_USE_FRAME;
  return Run([&] {
    CheckRelease(path);
    delete InstancePathOf(*path);
    // The reference is cleared so that it no longer names the deleted path.
    path->ptr = nullptr;
  });
}

PDResult PDInstancePathPushInstance(PDInstancePathRef path, PDComponentInstanceRef instance) {
  PD_INSTANCE_PATHS_USE_FRAME;
  return Run([&] {
    CheckSubject(path);
    CheckSubject(instance);
    // Both arguments are checked before EditPath opens the operation, so a bad instance leaves no
    // operation behind. EditPath checks the path again, and its result is passed out through the
    // outer Run.
    return EditPath(path, [&](CInstancePath& p) { p.Push(EntityOf(instance)); });
  });
}

PDResult PDInstancePathPopInstance(PDInstancePathRef path) {
  PD_INSTANCE_PATHS_USE_FRAME;
  return EditPath(path, [](CInstancePath& p) { p.PopInstance(); });
}

// Works like PDInstancePathPushInstance in its checks and its operation, but takes any entity and
// hands it to Append instead of Push.
PDResult PDInstancePathSetLeaf(PDInstancePathRef path, PDEntityRef entity) {
  PD_INSTANCE_PATHS_USE_FRAME;
  return Run([&] {
    CheckSubject(path);
    CheckSubject(entity);
    return EditPath(path, [&](CInstancePath& p) { p.Append(EntityOf(entity)); });
  });
}

PDResult PDInstancePathIsEmpty(PDInstancePathRef path, bool* is_empty) {
  PD_INSTANCE_PATHS_USE_FRAME;
  return ReadPath(path, is_empty, [](const CInstancePath& p) { return p.IsEmpty(); });
}

PDResult PDInstancePathIsValid(PDInstancePathRef path, bool* is_valid) {
  PD_INSTANCE_PATHS_USE_FRAME;
  return ReadPath(path, is_valid, [](const CInstancePath& p) { return p.IsValid(); });
}

PDResult PDInstancePathGetPathDepth(PDInstancePathRef path, size_t* depth) {
  PD_INSTANCE_PATHS_USE_FRAME;
  return ReadPath(path, depth, PathDepth);
}

PDResult PDInstancePathGetFullDepth(PDInstancePathRef path, size_t* depth) {
  PD_INSTANCE_PATHS_USE_FRAME;
  return ReadPath(path, depth, FullDepth);
}

// This has its own body because ReadPath checks a single input. The order is path, entity, output,
// and the first bad one decides the error.
PDResult PDInstancePathContains(PDInstancePathRef path, PDEntityRef entity, bool* contains) {
  PD_INSTANCE_PATHS_USE_FRAME;
  return Run([&] {
    CheckSubject(path);
    CheckSubject(entity);
    CheckOutput(contains);
    *contains = InstancePathOf(path)->Contains(EntityOf(entity));
  });
}

// For a path of two instances, depths 0 and 1 give those instances, depth 2 succeeds with a
// reference made from null, and depth 3 is out of range.
PDResult PDInstancePathGetInstanceAtDepth(PDInstancePathRef path, size_t depth, PDComponentInstanceRef* instance) {
  PD_INSTANCE_PATHS_USE_FRAME;
  return ReadPathAtDepth(path, depth, instance, [](const CInstancePath& p, int32_t at) {
    // At the path depth itself there is no instance.
    return EntityRef<PDComponentInstanceRef>(at < p.GetInstanceCount() ? p.GetInstanceAt(at) : nullptr);
  });
}

PDResult PDInstancePathGetLeaf(PDInstancePathRef path, PDDrawingElementRef* leaf) {
  PD_INSTANCE_PATHS_USE_FRAME;
  return ReadPath(path, leaf, [](const CInstancePath& p) { return EntityRef<PDDrawingElementRef>(p.GetLeaf()); });
}

PDResult PDInstancePathGetLeafAsEntity(PDInstancePathRef path, PDEntityRef* leaf) {
  PD_INSTANCE_PATHS_USE_FRAME;
  return ReadPath(path, leaf, [](const CInstancePath& p) { return EntityRef<PDEntityRef>(p.GetLeafEntity()); });
}

PDResult PDInstancePathGetTransform(PDInstancePathRef path, PDTransformation* transform) {
  PD_INSTANCE_PATHS_USE_FRAME;
  return ReadPath(path, transform, [](const CInstancePath& p) { return FromCore(p.GetTransform()); });
}

PDResult PDInstancePathGetTransformAtDepth(PDInstancePathRef path, size_t depth, PDTransformation* transform) {
  PD_INSTANCE_PATHS_USE_FRAME;
  // The depth equal to the path depth lies out of the core's range: the whole product.
  return ReadPathAtDepth(path, depth, transform,
                         [](const CInstancePath& p, int32_t at) { return FromCore(p.GetTransformAtDepth(at)); });
}

PDResult PDInstancePathGetPersistentID(PDInstancePathRef path, PDStringRef* persistent_id) {
  PD_INSTANCE_PATHS_USE_FRAME;
  return Run([&] {
    CheckSubject(path);
    CheckInterfaceOutput(persistent_id);
    WritePersistentIds(*InstancePathOf(path), *persistent_id);
  });
}

PDResult PDInstancePathGetPersistentIDAtDepth(PDInstancePathRef path, size_t depth, PDStringRef* persistent_id) {
  PD_INSTANCE_PATHS_USE_FRAME;
  return Run([&] {
    CheckSubject(path);
    CheckInterfaceOutput(persistent_id);
    const CInstancePath& p = *InstancePathOf(path);
    // Validity is tested before the depth, so a path that is not valid gives this error whatever
    // depth was asked for.
    if (!p.IsValid()) Fail(PD_ERROR_GENERIC);
    // Here the depth is an index into the full path, so the full depth itself is refused. With a
    // full depth of 3, only 0, 1 and 2 pass.
    if (depth >= FullDepth(p)) Fail(PD_ERROR_OUT_OF_RANGE);
    // The shortening is done on a copy, so the caller's path keeps its length and no undo
    // operation is needed. For a full depth of 3 and depth 1, one Pop leaves two entries, and the
    // text covers both of them, not just the entry at that depth.
    CInstancePath cut(p);
    while (FullDepth(cut) > depth + 1) cut.Pop();
    WritePersistentIds(cut, *persistent_id);
  });
}

}  // extern "C"

#undef PD_INSTANCE_PATHS_USE_FRAME
