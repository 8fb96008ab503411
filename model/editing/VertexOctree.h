#pragma once
// The split-cell octree over vertices: one vertex per position within the length tolerance, for
// operations that make many vertices and must reuse one per position.

#include "DrawingElement.h"
#include "SplitOctree.h"
#include "Vertex.h"

using CVertexOctree = kestor::geometry::Octree<CVertex*, CDrawingElement*>;
using CVertexOctreeNode = kestor::geometry::OctreeNode<CVertex*, CDrawingElement*>;
