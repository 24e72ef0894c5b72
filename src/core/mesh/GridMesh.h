#pragma once

#include <cstdint>
#include <memory>
#include <vector>

// A height field built from a block of 32-bit pixels (bytes alpha, red, green,
// blue). The grid carries a ring of extra vertices on the border of its
// rectangle, so a relief reaches the edge of the rectangle exactly.

// The height of the ring round a grid mesh.
enum class MeshEdge {
    Nearest,  // the height of the pixel next to it: the relief stands level out to its edge
    Constant, // a height of its own (the top face, where a board's slab goes on round it)
};

struct GridVertex {
    float x;
    float y;
    float z;        // 1.0 is the uncut surface, 0.0 the deepest cut
    int32_t argb;   // 0xAARRGGBB of the pixel the vertex was sampled from
    float normalX;
    float normalY;
    float normalZ;
};

// Header and vertices live in one allocation, the vertices right after the
// header (not zeroed: createMesh writes every byte); width and height are grid sizes (pixels + 2), row-major.
struct GridMesh {
    int width;
    int height;

    GridVertex *vertices() { return reinterpret_cast<GridVertex *>(this + 1); }
    const GridVertex *vertices() const { return reinterpret_cast<const GridVertex *>(this + 1); }
};
static_assert(sizeof(GridMesh) % alignof(GridVertex) == 0, "vertices follow the header");

// Where a grid's vertices stand along one axis: `cells` cell centres from
// `origin` on, `cellSize` apart, with a ring vertex half a cell beyond each
// end; summed in double precision, each position then rounded to single.
// What createMesh lays its rows and columns at.
std::vector<float> ringedPositions(float origin, float cellSize, int cells);

// Returns null when the grid is empty (a side below 1), the arguments are
// unusable or the allocation fails; the caller then draws no relief.
// `heights`, when given, holds a 16-bit height for each pixel (rows
// pixelsPerRow apart), taken in place of the green byte; colour still comes
// from the pixels. Heights are read as a Heightmap reads them (sampleHeight).
GridMesh *createMesh(const void *argbPixels, int width, int height, int pixelsPerRow,
                   float originX, float originY, float cellsizeX, float cellsizeY,
                   int invert, MeshEdge edge, float edgeConstant, const uint16_t *heights = nullptr);

void getMeshCorners(const GridMesh *mesh, GridVertex cornerXyzOut[4]);

void freeMeshAt(GridMesh **mesh);

struct MeshDeleter {
    void operator()(GridMesh *mesh) const { freeMeshAt(&mesh); }
};
using MeshPtr = std::unique_ptr<GridMesh, MeshDeleter>;

// A copy of the mesh, or null when there is none or no memory for it.
MeshPtr copyMesh(const GridMesh *mesh);

// Sets every vertex's normal again from the heights as they are now (after
// the heights were changed in place), the way createMesh sets them: central
// differences over the vertices' own positions, the ring taking the slope of
// the cells next to it.
void recomputeMeshNormals(GridMesh *mesh);
