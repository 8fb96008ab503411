#pragma once
// The source of face openings that knows instances, definitions and their perimeter finders;
// installed for every face when this layer is loaded.

#include "Transformation3d.h"

class CComponentDefinition;
class CComponentInstance;
class COpening;
class IFaceOpeningSource;
class IPerimeterFinder;

const IFaceOpeningSource& GetComponentOpeningSource();

// What an opening refers to: the glued instance, its definition, the definition's perimeter
// finder and the instance's transformation (identity without an instance).
CComponentInstance* GetOpeningInstance(const COpening& opening);
CComponentDefinition* GetOpeningDefinition(const COpening& opening);
IPerimeterFinder* GetOpeningPerimeterFinder(const COpening& opening);
kestor::geometry::CTransformation3d GetOpeningPlacement(const COpening& opening);
