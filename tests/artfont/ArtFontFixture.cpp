/*
 * Brings up an engine with the art-font sheets copied into its assets and an empty scene running,
 * and lets tests load sheets and inspect the outcome. Loads go through holders kept until
 * teardown, with frames stepped on a manual clock while real time bounds the wait. Expected
 * layouts and atlas pixels are read straight from files, apart from the engine's loaders, so tests
 * can compare the two.
 */
#include "ArtFontFixture.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "csprite/CspriteFormat.h"
#include "csprite/ResCsprite.h"
#include "engine/app/Director.h"
#include "engine/image/Image.h"
#include "resource/ResourceProtocol.h"

namespace kiln::test {

const rapidjson::Document& expectations() {
  // Parsed on the first call and shared from then on. Text that does not parse leaves no object,
  // which the layout test checks with IsObject before it looks anything up.
  static rapidjson::Document doc = [] {
    rapidjson::Document d;
    const std::string text = readFile(KILN_ARTFONT_EXPECT);
    d.Parse(text.c_str());
    return d;
  }();
  return doc;
}

Color4B Atlas::at(int x, int y) const {
  // Outside the image the answer is transparent black, which no opaque block colour equals, so a
  // stray coordinate fails the comparison instead of reading past the pixels.
  if (x < 0 || y < 0 || x >= width || y >= height) return {0, 0, 0, 0};
  const uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

Atlas atlasOf(const std::string& sheetFile, int imageIndex) {
  Atlas out;
  const std::string bytes = readFile(sheetFile);
  CspriteFile file;
  std::string error;
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  if (!parseCsprite(data, bytes.size(), file, error) || imageIndex >= static_cast<int>(file.images.size())) {
    ADD_FAILURE() << sheetFile << ": " << error;
    return out;
  }
  const CspriteImageRecord& record = file.images[imageIndex];
  Image image;
  // at() steps four bytes a pixel, so any other format is refused and the atlas stays empty.
  if (!image.initWithImageData(data + record.colourOffset, record.colourLength) ||
      image.getPixelFormat() != PixelFormat::RGBA8888) {
    ADD_FAILURE() << sheetFile << ": image " << imageIndex << " is not RGBA";
    return out;
  }
  out.width = image.getWidth();
  out.height = image.getHeight();
  out.rgba.assign(image.getData(), image.getData() + image.getDataLen());
  return out;
}

void RecordingRenderer::drawQuads(GLID* texture, GLProgramState* programState, const BlendFunc& blend,
                                  const Mat4& modelView, GLID* alphaTexture, uint32_t quadCount,
                                  const V3F_C4B_T2F_Quad* quads, bool copy) {
  (void)modelView;
  // The quads are copied, so a test can read them after the label has rebuilt or changed its own
  // buffer.
  draws.push_back({texture, alphaTexture, programState, blend, copy, {quads, quads + quadCount}});
}

// The count of calls tells hold() that the load has ended. The loader is declared last and so
// destroyed first, while the counter it reports to still exists.
struct ArtFontFixture::Holder : ResourceProtocol {
  void setResource(ResObj*, void*) override { ++calls; }
  int calls = 0;
  std::unique_ptr<ResCspriteLoader> loader;
};

// Defined here, not in the header, because destroying held_ needs the complete Holder.
ArtFontFixture::ArtFontFixture() = default;
ArtFontFixture::~ArtFontFixture() = default;

std::string ArtFontFixture::sheetFile(const std::string& path) {
  return std::string(KILN_ARTFONT_ASSETS) + "/" + path;
}

void ArtFontFixture::SetUp() {
  EngineFixture::SetUp();
  namespace fs = std::filesystem;
  fs::create_directories(assets() + "/sprites");
  for (const char* path : {kSheet, kSheetAlpha, kSheetPremul, kSheetWide})
    fs::copy_file(sheetFile(path), assets() + "/" + path);
  fs::copy_file(sheetFile(kSheet), assets() + "/" + kSheet16);
  writeScript("main", "function Start() end\nfunction Update() end\nfunction Stop() end\n");
  launch();
  scene_ = Scene::create();
  Director::getInstance()->runWithScene(scene_);
  step(kDt);  // the first delta is 0: nothing runs
  step(kDt);
}

void ArtFontFixture::TearDown() {
  // The loaders go before the base teardown; left in held_ they would last until the fixture's
  // destructor.
  held_.clear();
  EngineFixture::TearDown();
}

bool ArtFontFixture::frameUntil(const std::function<bool()>& done, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  // The condition is tested before the deadline, so one that already holds costs no frame.
  // Stepping moves only the manual clock; the sleep gives a load real time to finish.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    step(kDt);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

ResCsprite* ArtFontFixture::hold(const std::string& path, uint8_t priority) {
  auto holder = std::make_unique<Holder>();
  holder->loader = std::make_unique<ResCspriteLoader>(path.c_str(), holder.get(), priority);
  // Moving the unique_ptr into held_ leaves the Holder at the same address, so this pointer and
  // the one given to the loader stay good.
  Holder* h = holder.get();
  held_.push_back(std::move(holder));
  EXPECT_TRUE(frameUntil([h] { return h->calls > 0; })) << path << " never finished";
  ResCsprite* res = h->loader->get();
  EXPECT_TRUE(res && res->IsLoaded()) << path;
  return res;
}

}  // namespace kiln::test
