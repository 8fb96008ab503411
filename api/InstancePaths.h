#pragma once
// The instance paths that callers keep: watched core paths, so that an entity destroyed while a
// caller's path names it leaves the path instead of dangling in it.

#include "plandrix/PDTypes.h"

class CInstancePath;

namespace plandrix::pdapi {

inline CInstancePath* InstancePathOf(PDInstancePathRef path) noexcept { return static_cast<CInstancePath*>(path.ptr); }

// A new empty path that watches its entities; the caller owns it.
CInstancePath* NewCallerPath();

// The caller's path at the address: a null reference is first filled with a new path (which the
// caller then owns). The address must not be null.
CInstancePath& CallerPathAt(PDInstancePathRef* path);

}  // namespace plandrix::pdapi
