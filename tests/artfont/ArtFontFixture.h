#pragma once
// A launched engine (manual clock, no GL) with a running scene and the
// art-font sheets under assets/sprites/, loads waited for in bounded real
// time; the layouts make_artfont_sheets.py expects; the atlas pixels of a
// sheet as its file holds them; a renderer that records quad draws.
#include <rapidjson/document.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "csprite/ResCspriteLoader.h"
#include "engine/render/Renderer.h"
#include "engine/scene/Scene.h"
#include "support/TestSupport.h"

namespace kiln::test {

constexpr const char* kSheet = "sprites/artfont.csprite";
constexpr const char* kSheet16 = "sprites/artfont16.csprite";  // a copy, loaded reduced to 16 bits
constexpr const char* kSheetAlpha = "sprites/artfont_alpha.csprite";
constexpr const char* kSheetPremul = "sprites/artfont_premul.csprite";
constexpr const char* kSheetWide = "sprites/artfont_wide.csprite";

// The writer's expectations (expect.json).
const rapidjson::Document& expectations();

// RGBA pixels of one atlas image, decoded from the sheet's file.
struct Atlas {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;  // top row first
  Color4B at(int x, int y) const;
};
Atlas atlasOf(const std::string& sheetFile, int imageIndex);

struct RecordedDraw {
  GLID* texture = nullptr;
  GLID* alphaTexture = nullptr;
  GLProgramState* state = nullptr;
  BlendFunc blend;
  bool copy = false;
  std::vector<V3F_C4B_T2F_Quad> quads;
};
class RecordingRenderer : public Renderer {
 public:
  void drawQuads(GLID* texture, GLProgramState* programState, const BlendFunc& blend, const Mat4& modelView,
                 GLID* alphaTexture, uint32_t quadCount, const V3F_C4B_T2F_Quad* quads, bool copy) override;
  std::vector<RecordedDraw> draws;
};

class ArtFontFixture : public EngineFixture {
 protected:
  static constexpr double kDt = 1.0 / 64;

  ArtFontFixture();
  ~ArtFontFixture() override;
  void SetUp() override;
  void TearDown() override;

  // Frames of kDt until `done`, at most `seconds` of real time.
  bool frameUntil(const std::function<bool()>& done, double seconds = 10);
  // Loads `path` at `priority` and holds it until TearDown.
  ResCsprite* hold(const std::string& path, uint8_t priority);
  // The file of a sheet in the build's assets.
  static std::string sheetFile(const std::string& path);

  Scene* scene_ = nullptr;

 private:
  struct Holder;
  std::vector<std::unique_ptr<Holder>> held_;
};

}  // namespace kiln::test
