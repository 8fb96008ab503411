#pragma once
// Whole-component repair passes beside the merge: edges between two matching coplanar faces go
// (the faces become one), a component gets its own copies of the vertices and edges it shares
// with other components, and the faces of each connected region are turned to face one way.

#include "UString.h"

#include <cstdint>

class CComponent;
class CEntitySet;
class CVertex;

// Every edge of the component, in its order.
void RemoveCoplanarEdges(CComponent* component);
// An edge goes when its two faces lie in one plane, face the same way and carry the same material.
void RemoveCoplanarEdgesInSet(CComponent* component, const CEntitySet& edges);

// The active model's root component and then every definition of its list, inside one undo
// operation when there is an undo manager; true when any component changed.
bool SeparateSharedGeometryInModel(int32_t operationId, const kestor::utils::kestor_ustring& name);
// The component's faces get their own edges, and its edges their own vertices, where those belong
// to another component; false when nothing was shared.
bool SeparateSharedGeometry(CComponent* component);
bool VertexHasForeignEdge(const CVertex* vertex, const CComponent* component);

void OrientComponentFacesConsistently(CComponent* component);
// From the first face of each connected region, every face reached across an edge of two uses is
// turned to agree with the face it was reached from.
void OrientFacesConsistently(const CEntitySet& faces);
