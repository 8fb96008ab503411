#pragma once
// The GL headers of this layer's sources. GLEW comes first: it refuses to follow gl.h, and a batch
// of sources compiled together may put any GL source first.

#include <GL/glew.h>
#include <GL/glu.h>
