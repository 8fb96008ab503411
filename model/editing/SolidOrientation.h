#pragma once
// Orienting the faces of a solid: every connected group of a component's faces is made to agree
// with its first face, so that the two uses of each shared edge run in opposite effective
// directions. Only the faces' reversed bits change; marks are kept in the faces' flag words.

class CComponent;

void OrientSolidFaces(CComponent& component);
