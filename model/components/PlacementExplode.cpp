#include "PlacementExplode.h"

namespace {
IPlacementExplodeOperations* g_operations = nullptr;
}

void SetPlacementExplodeOperations(IPlacementExplodeOperations* operations) noexcept { g_operations = operations; }
IPlacementExplodeOperations* GetPlacementExplodeOperations() noexcept { return g_operations; }
