// The shapes that the Shapes add-in makes known and Drawing uses.
#include "ShapesKernel.h"

#include <string>
#include <vector>

namespace {
std::vector<std::string>& Shapes()
{
    static std::vector<std::string> shapes;
    return shapes;
}
}  // namespace

namespace shapes {
void AddShape(const char* name) { Shapes().emplace_back(name); }
void ClearShapes() { Shapes().clear(); }
int ShapeCount() { return static_cast<int>(Shapes().size()); }
}  // namespace shapes
