/*
 * Converts a placement's definition to its base here, where its class is complete.
 */
#include "ComponentPlacementBase.h"

#include "ComponentDefinitionBase.h"

// Stays null when GetDefinition returns null.
CComponentBase* CComponentPlacementBase::GetPlacedComponent() const { return GetDefinition(); }
