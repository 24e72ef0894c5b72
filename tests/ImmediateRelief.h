#pragma once

// The relief sent the way the view sent it before it kept vertex buffers:
// one glBegin/glEnd per strip, colour, normal and vertex one call each. Tests
// and the frame benchmark compare the buffered drawing with it.

#include "mesh/ReliefStrips.h"

#include <GL/gl.h>

inline void drawStripsImmediately(const ReliefStrips &strips)
{
    for (size_t n = 0; n < strips.firsts.size(); ++n) {
        glBegin(GL_QUAD_STRIP);
        for (int k = strips.firsts[n]; k < strips.firsts[n] + strips.counts[n]; ++k) {
            const ReliefVertex &v = strips.vertices[size_t(k)];
            glColor3f(v.red, v.green, v.blue);
            glNormal3f(v.normalX, v.normalY, v.normalZ);
            glVertex3f(v.x, v.y, v.z);
        }
        glEnd();
    }
}
