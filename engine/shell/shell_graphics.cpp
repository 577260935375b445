#include "engine/shell/shell_graphics.h"

namespace engine {
namespace shell_graphics_detail {

class AbsentGraphics final : public ShellGraphics {
 public:
  void SetDrawTargetScreen(int) override {}
  void SetBlendModeAndParam(int, int) override {}
  void SetBrightnessRGB(int, int, int) override {}
  void DrawBoxShape(int, int, int, int, int, int, int, int) override {}
  void DrawGraphAt(int, int, int, int) override {}
  void DrawGraphThroughPattern(int, int, int, int, int, int, int) override {}
  int MakeEmptyGraph(int, int, int) override { return -1; }
  int MakeScreenGraph(int, int, int) override { return -1; }
  int LoadPatternGraph(const std::string&) override { return -1; }
  void CopyDrawScreenToGraph(int, int, int, int, int) override {}
  void ReleaseGraphHandle(int) override {}
  void RunGraphFilter(int, int, int, int, int, int) override {}
  int CreateEmptySoftImage(int, int) override { return -1; }
  void CopyDrawScreenToSoftImage(int) override {}
  int ConvertSoftImageToGraph(int) override { return -1; }
  void ReleaseSoftImageHandle(int) override {}
};

AbsentGraphics absent;
ShellGraphics* current = &absent;

}  // namespace shell_graphics_detail

ShellGraphics& GetShellGraphics() { return *shell_graphics_detail::current; }

void SetShellGraphics(ShellGraphics* graphics) {
  shell_graphics_detail::current = graphics != nullptr ? graphics : &shell_graphics_detail::absent;
}

}  // namespace engine
