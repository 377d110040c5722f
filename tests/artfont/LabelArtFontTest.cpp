// LabelArtFont over sheets packed from solid blocks: layouts against the
// writer's own computation, UVs against the atlas pixels, rotated frames,
// a switch of sheet, the program per texture kind, colours and draws.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "ArtFontFixture.h"
#include "csprite/LabelArtFont.h"
#include "csprite/ResCsprite.h"
#include "engine/render/GLProgramCache.h"
#include "engine/render/Texture2D.h"
#include "engine/scene/Animation.h"
#include "engine/scene/SpriteFrame.h"

namespace kiln::test {
namespace {

class LabelArtFontTest : public ArtFontFixture {
 protected:
  // A label in the scene on `sheet`, built once by a visit.
  LabelArtFont* labelOn(ResCsprite* sheet) {
    // The label is only placed and given its sheet here; its quads are not built until a visit, so
    // a test can add content and spacing first.
    LabelArtFont* label = LabelArtFont::create();
    scene_->addChild(label);
    label->setResource(sheet, nullptr);
    return label;
  }
  void visit(LabelArtFont* label) {
    // Visiting directly builds the quads at once, without stepping a frame; the plain Renderer is
    // there only because visit needs one.
    Renderer none;
    label->visit(none, Mat4());
  }
};

Color4B colourOf(const rapidjson::Value& rgb) {
  // The JSON colours have three channels, so alpha is set to 255 to compare equal with the opaque
  // pixels of the atlas.
  return {static_cast<uint8_t>(rgb[0].GetInt()), static_cast<uint8_t>(rgb[1].GetInt()),
          static_cast<uint8_t>(rgb[2].GetInt()), 255};
}

// Which image of `sheet` a texture is.
int imageIndexOf(ResCsprite* sheet, const Texture2D* texture) {
  // The position in this list is also the index of the image in the sheet's file, which lets the
  // caller pick the matching decoded atlas. A texture of another sheet gives -1, so the result
  // must be checked before it is used as an index.
  const auto& textures = sheet->content().textures();
  for (size_t i = 0; i < textures.size(); ++i)
    if (textures[i].get() == texture) return static_cast<int>(i);
  return -1;
}

// Each case of expect.json becomes one label, checked in stages: names, flags, size, quad corners,
// and last the pixels under the texture coordinates. The pixel stage catches a quad that is placed
// correctly but shows the wrong block or the right block turned the wrong way.
TEST_F(LabelArtFontTest, LayoutsUvsAndRotatedCornersMatchTheWriter) {
  ResCsprite* sheet = hold(kSheet, 1);
  ASSERT_TRUE(sheet);
  ASSERT_EQ(sheet->content().textures().size(), 2u) << "the blocks are spread over two images";
  const rapidjson::Document& expect = expectations();
  ASSERT_TRUE(expect.IsObject()) << "expect.json";
  const rapidjson::Value& blocks = expect["blocks"];
  const Atlas atlases[] = {atlasOf(sheetFile(kSheet), 0), atlasOf(sheetFile(kSheet), 1)};

  for (const rapidjson::Value& c : expect["cases"].GetArray()) {
    SCOPED_TRACE(c["case"].GetString());
    LabelArtFont* label = labelOn(sheet);
    // A case gives either a text with a prefix or a plain list of names. Both are compared with
    // the same "names" array, so a text "120" with prefix "p" has to expand to p1, p2, p0 in that
    // order.
    if (c.HasMember("text")) {
      label->addContent(c["text"].GetString(), c["prefix"].GetString());
    } else {
      for (const rapidjson::Value& n : c["names"].GetArray()) label->addContent(n.GetString());
    }
    ASSERT_EQ(label->getImageNameCount(), c["names"].Size());
    for (rapidjson::SizeType i = 0; i < c["names"].Size(); ++i)
      EXPECT_STREQ(label->getImageName(i), c["names"][i].GetString());
    EXPECT_TRUE(label->isRebuildNeeded());
    EXPECT_TRUE(label->isContentChanged());
    // The spacing is set before the visit, so one build takes in both content and spacing.
    label->setHorzSpace(static_cast<float>(c["space"].GetDouble()));
    visit(label);
    EXPECT_FALSE(label->isRebuildNeeded());
    EXPECT_TRUE(label->validate());

    EXPECT_FLOAT_EQ(label->getContentSize().width, static_cast<float>(c["size"][0].GetDouble()));
    EXPECT_FLOAT_EQ(label->getContentSize().height, static_cast<float>(c["size"][1].GetDouble()));
    EXPECT_FLOAT_EQ(label->getTextureRect().size.width, label->getContentSize().width);
    const rapidjson::Value& quads = c["quads"];
    // getQuadCount follows the names asked for, getBuiltQuadCount only those found in the sheet.
    // The two differ when a case has a name the sheet lacks, which is why the expected quads carry
    // their own names instead of relying on the index.
    ASSERT_EQ(label->getQuadCount(), c["names"].Size());
    ASSERT_EQ(label->getBuiltQuadCount(), quads.Size());
    for (rapidjson::SizeType i = 0; i < quads.Size(); ++i) {
      const rapidjson::Value& want = quads[i];
      const std::string name = want["name"].GetString();
      SCOPED_TRACE(name);
      const V3F_C4B_T2F_Quad& q = label->getQuadPtr()[i];
      EXPECT_FLOAT_EQ(q.bl.vertices.x, static_cast<float>(want["left"].GetDouble()));
      EXPECT_FLOAT_EQ(q.bl.vertices.y, static_cast<float>(want["bottom"].GetDouble()));
      EXPECT_FLOAT_EQ(q.tr.vertices.x, static_cast<float>(want["right"].GetDouble()));
      EXPECT_FLOAT_EQ(q.tr.vertices.y, static_cast<float>(want["top"].GetDouble()));
      EXPECT_FLOAT_EQ(q.tl.vertices.x, q.bl.vertices.x);
      EXPECT_FLOAT_EQ(q.br.vertices.y, q.bl.vertices.y);

      // The UVs land on the block in the frame's own image: each corner's
      // texel shows the part of the block that corner should show.
      SpriteFrame* frame = sheet->GetAnimationByName(name.c_str())->getFrames().front()->getSpriteFrame();
      const int image = imageIndexOf(sheet, frame->getTexture());
      // This has to stop the test, because -1 would index outside atlases.
      ASSERT_GE(image, 0);
      const Atlas& atlas = atlases[image];
      const rapidjson::Value& block = blocks[name.c_str()];
      const Color4B upper = colourOf(block["upper"]), lower = colourOf(block["lower"]);
      // A corner lies on the line between two texels, so the half-texel step decides which side is
      // read. With t.u * atlas.width at 10, a direction of +1 gives floor(10.5) = 10 and -1 gives
      // floor(9.5) = 9, the last column of a block that ends at 10.
      auto texel = [&](const Tex2F& t, float towardsU, float towardsV) {
        // Half a texel inside the corner.
        return atlas.at(static_cast<int>(std::floor(t.u * atlas.width + towardsU * 0.5f)),
                        static_cast<int>(std::floor(t.v * atlas.height + towardsV * 0.5f)));
      };
      const bool rotated = block["rotated"].GetBool();
      EXPECT_EQ(frame->isRotated(), rotated);
      // Inward directions of each corner in the atlas: unrotated, tl is the
      // rectangle's top-left; rotated (turned clockwise) tl is its top-right.
      const float in = 1;
      if (!rotated) {
        EXPECT_EQ(texel(q.tl.texCoords, in, in), upper);
        EXPECT_EQ(texel(q.tr.texCoords, -in, in), upper);
        EXPECT_EQ(texel(q.bl.texCoords, in, -in), lower);
        EXPECT_EQ(texel(q.br.texCoords, -in, -in), lower);
        EXPECT_FLOAT_EQ((q.tr.texCoords.u - q.tl.texCoords.u) * atlas.width, block["width"].GetFloat());
        EXPECT_FLOAT_EQ((q.bl.texCoords.v - q.tl.texCoords.v) * atlas.height, block["height"].GetFloat());
      } else {
        // The clockwise turn moves the picture's top edge to the right side of the atlas
        // rectangle: tl is its top-right, tr its bottom-right, bl its top-left and br its
        // bottom-left. The signs point inward from those places.
        EXPECT_EQ(texel(q.tl.texCoords, -in, in), upper);
        EXPECT_EQ(texel(q.tr.texCoords, -in, -in), upper);
        EXPECT_EQ(texel(q.bl.texCoords, in, in), lower);
        EXPECT_EQ(texel(q.br.texCoords, in, -in), lower);
        // Turned: the picture's height runs along the atlas's x.
        EXPECT_FLOAT_EQ((q.tl.texCoords.u - q.bl.texCoords.u) * atlas.width, block["height"].GetFloat());
        // Width and height trade axes: a picture 8 wide and 14 high covers 14 texels along u and 8
        // along v.
        EXPECT_FLOAT_EQ((q.br.texCoords.v - q.bl.texCoords.v) * atlas.height, block["width"].GetFloat());
      }
    }
    label->removeFromParent();
  }
}

TEST_F(LabelArtFontTest, NamesAreCutToSixtyThreeCharactersAndNullsDoNothing) {
  // Neither a sheet nor a scene is needed here, since names are stored and flagged when added,
  // before any build.
  LabelArtFont* label = LabelArtFont::create();
  label->addContent(nullptr);
  label->addContent(nullptr, "p");
  // A null in either argument adds no name and leaves both flags clear, so such a call does not
  // cause a rebuild.
  label->addContent("12", nullptr);
  EXPECT_EQ(label->getImageNameCount(), 0u);
  EXPECT_FALSE(label->isRebuildNeeded());
  EXPECT_FALSE(label->isContentChanged());

  const std::string longName(100, 'n'), longPrefix(70, 'x');
  label->addContent(longName.c_str());
  // The cut prefix already fills all 63 characters and leaves no room for "a" or "b", so both
  // letters are lost. Two names are still added, and they are equal.
  label->addContent("ab", longPrefix.c_str());
  // The longest prefix that still leaves room for its character: 62 + 1 = 63, so nothing is cut.
  label->addContent("7", std::string(62, 'y').c_str());
  ASSERT_EQ(label->getImageNameCount(), 4u);
  EXPECT_EQ(std::string(label->getImageName(0)), std::string(63, 'n'));
  EXPECT_EQ(std::string(label->getImageName(1)), std::string(63, 'x'));
  EXPECT_EQ(std::string(label->getImageName(2)), std::string(63, 'x'));
  EXPECT_EQ(std::string(label->getImageName(3)), std::string(62, 'y') + "7");
  EXPECT_TRUE(label->validate());
  // Clearing counts as a change too; without the flag the quads of the old names would go on being
  // drawn.
  label->clearContent();
  EXPECT_EQ(label->getImageNameCount(), 0u);
  EXPECT_TRUE(label->isRebuildNeeded());
}

TEST_F(LabelArtFontTest, AlignTypesSpacingAndTheAnchorOfANewLabel) {
  LabelArtFont* label = LabelArtFont::create();
  EXPECT_EQ(label->getAlignType(), 2);
  EXPECT_FLOAT_EQ(label->getHorzSpace(), 0);
  // Type 2 is not applied at construction: a new label keeps the sprite's anchor.
  EXPECT_FLOAT_EQ(label->getAnchorPoint().x, 0.5f);
  EXPECT_FLOAT_EQ(label->getAnchorPoint().y, 0.5f);
  // Types 5 and -1 lie outside 0 to 4: they get the same anchor as type 4, yet getAlignType gives
  // back the number that was set.
  const struct {
    int type;
    float x, y;
  } table[] = {{0, 0.5f, 1}, {1, 0.5f, 0.5f}, {2, 0.5f, 0}, {3, 1, 0.5f}, {4, 0, 0.5f}, {5, 0, 0.5f}, {-1, 0, 0.5f}};
  for (const auto& row : table) {
    label->setAlignType(row.type);
    EXPECT_EQ(label->getAlignType(), row.type);
    EXPECT_FLOAT_EQ(label->getAnchorPoint().x, row.x) << row.type;
    EXPECT_FLOAT_EQ(label->getAnchorPoint().y, row.y) << row.type;
  }
  label->setHorzSpace(0.0005f);
  EXPECT_FALSE(label->isRebuildNeeded()) << "a change of 0.001 or less is no change";
  EXPECT_FLOAT_EQ(label->getHorzSpace(), 0);
  // NaN must be turned away like a tiny change, since a spacing of NaN would carry over into the
  // positions worked out from it.
  label->setHorzSpace(NAN);
  EXPECT_FALSE(label->isRebuildNeeded());
  label->setHorzSpace(2);
  EXPECT_TRUE(label->isRebuildNeeded());
  // Spacing moves the pictures but not the list of names, so only the rebuild flag is set.
  EXPECT_FALSE(label->isContentChanged());
}

TEST_F(LabelArtFontTest, ASwitchOfSheetRebuildsAndTheLabelHoldsItsSheet) {
  // The fixture holds both sheets for the whole test, so neither can vanish when the label lets go
  // of it.
  ResCsprite* first = hold(kSheet, 1);
  ResCsprite* wide = hold(kSheetWide, 1);
  ASSERT_TRUE(first && wide);
  LabelArtFont* label = labelOn(first);
  label->addContent("120", "p");
  visit(label);
  EXPECT_FLOAT_EQ(label->getContentSize().width, 30);
  EXPECT_EQ(label->getCurrentResource(), first);

  // The counts are taken with the label already on the first sheet and no frame is run before they
  // are compared, so a difference of one can only come from setResource.
  const int32_t firstRefs = first->refCount(), wideRefs = wide->refCount();
  label->setResource(wide, nullptr);
  EXPECT_EQ(label->getCurrentResource(), wide);
  EXPECT_EQ(first->refCount(), firstRefs - 1) << "the old sheet is let go";
  EXPECT_EQ(wide->refCount(), wideRefs + 1) << "the new sheet is held";
  EXPECT_TRUE(label->isRebuildNeeded()) << "quads of the old sheet must not be drawn with the new one";
  visit(label);
  // The same three names are 16 wide each in this sheet, 48 in all, against 3 x 10 = 30 before. A
  // width still at 30 would mean the old quads were kept.
  EXPECT_FLOAT_EQ(label->getContentSize().width, 48);
  EXPECT_FLOAT_EQ(label->getContentSize().height, 12);
  ASSERT_EQ(label->getRuns().size(), 1u);
  EXPECT_EQ(label->getRuns()[0].texture, wide->GetFirstTexture2D());

  // The same sheet again, or one not loaded, changes nothing.
  label->setResource(wide, nullptr);
  // The visit above cleared the flag, so it would show here if setting the same sheet asked for a
  // needless rebuild.
  EXPECT_FALSE(label->isRebuildNeeded());
  label->setResource(nullptr, nullptr);
  EXPECT_EQ(label->getCurrentResource(), wide);
}

TEST_F(LabelArtFontTest, TheProgramAndBlendFollowTheFirstTexturesKind) {
  // A row gives the sheet and load priority, then what must follow: the kind reported for its
  // first texture, the program chosen for that kind, and whether blending is premultiplied. Kinds
  // 0 and 2 share a program; kind 1 has one of its own that takes an alpha texture.
  struct Row {
    const char* sheet;
    uint8_t priority;
    int kind;
    const char* program;
    bool premultiplied;
    bool attachAlpha;  // as an ETC1 sheet's separate alpha image becomes
  } rows[] = {
      {kSheet, 1, 0, GLProgramCache::SHADER_NAME_POSITION_TEXTURE_COLOR, false, false},
      {kSheet16, 2, 2, GLProgramCache::SHADER_NAME_POSITION_TEXTURE_COLOR, false, false},
      // PNG alpha images are merged into their colour image by the decoder.
      {kSheetPremul, 1, 0, GLProgramCache::SHADER_NAME_POSITION_TEXTURE_COLOR, true, false},
      {kSheetAlpha, 2, 1, GLProgramCache::SHADER_NAME_POSITION_TEXTURE_COLOR_ALPHA_TEXTURE, false, true},
  };
  const uint8_t grey[4] = {255, 255, 255, 255};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.sheet);
    ResCsprite* sheet = hold(row.sheet, row.priority);
    ASSERT_TRUE(sheet);
    // The alpha texture must be attached before the label gets the sheet, because setResource is
    // where the label picks its program.
    if (row.attachAlpha) sheet->GetFirstTexture2D()->setAlphaTexture(Texture2D::createWithData(grey, 4, PixelFormat::I8, 2, 2));
    EXPECT_EQ(artFontTextureKind(sheet->GetFirstTexture2D()), row.kind);
    LabelArtFont* label = LabelArtFont::create();
    // Starting from a blend that no row expects means the check below can pass only if setResource
    // replaced it.
    label->setBlendFunc(BlendFunc::additive());  // reset by the sheet
    label->setResource(sheet, nullptr);
    EXPECT_EQ(label->getGLProgramState(), GLProgramCache::getInstance()->getGLProgramState(row.program));
    EXPECT_EQ(label->getBlendFunc(),
              row.premultiplied ? BlendFunc::alphaPremultiplied() : BlendFunc::alphaNonPremultiplied());
    // With premultiplied pixels, opacity has to scale the colour as well as the alpha, so this
    // flag goes with the blend.
    EXPECT_EQ(label->isOpacityModifyRGB(), row.premultiplied);
  }
  EXPECT_EQ(artFontTextureKind(nullptr), 0);
  // The 16-bit formats are kind 2 whatever they hold.
  const uint8_t pixels[16] = {};
  // At two bytes a pixel a 2x2 image takes 8 bytes, so the 16-byte buffer is large enough for all
  // three formats.
  for (PixelFormat format : {PixelFormat::RGB565, PixelFormat::RGBA4444, PixelFormat::RGB5A1}) {
    Texture2D* texture = Texture2D::createWithData(pixels, sizeof pixels, format, 2, 2);
    ASSERT_TRUE(texture);
    EXPECT_EQ(artFontTextureKind(texture), 2) << pixelFormatName(format);
  }
}

TEST_F(LabelArtFontTest, ColourAndOpacityReachEveryVertexOfThePictures) {
  for (const char* path : {kSheet, kSheetPremul}) {
    SCOPED_TRACE(path);
    ResCsprite* sheet = hold(path, 1);
    ASSERT_TRUE(sheet);
    LabelArtFont* label = labelOn(sheet);
    label->addContent("p1");
    label->addContent("nope");  // its quad stays zero
    label->addContent("p2");
    visit(label);
    // Colour and opacity are set after the build, and the first check runs without another visit,
    // so they have to reach quads that already exist.
    label->setColor(Color3B(100, 150, 200));
    label->setOpacity(128);
    const bool modify = label->isOpacityModifyRGB();
    // This compares pointers, not text. It works because the loop takes the constant itself; a
    // copy of the path would compare unequal.
    EXPECT_EQ(modify, path == kSheetPremul);
    // The division is done in integers and rounds down: 100 * 128 / 255 = 50, 150 gives 75 and 200
    // gives 100, so the premultiplied sheet expects (50, 75, 100, 128).
    const Color4B want = modify ? Color4B(100 * 128 / 255, 150 * 128 / 255, 200 * 128 / 255, 128)
                                : Color4B(100, 150, 200, 128);
    auto check = [&] {
      ASSERT_EQ(label->getBuiltQuadCount(), 2u);
      // The built quads sit at the front of the buffer: p2 is at index 1 although it was the third
      // name, because "nope" takes no place between them.
      for (size_t i = 0; i < 2; ++i) {
        const V3F_C4B_T2F_Quad& q = label->getQuadPtr()[i];
        for (const V3F_C4B_T2F* v : {&q.tl, &q.bl, &q.tr, &q.br}) EXPECT_EQ(v->colors, want);
      }
      EXPECT_TRUE(label->validate());
    };
    check();
    // A rebuild gives the same colours as a change of colour does.
    label->setHorzSpace(3);
    visit(label);
    check();
    label->removeFromParent();
  }
}

TEST_F(LabelArtFontTest, OneQuadDrawPerRunOfOneTextureAndNothingWithoutSheetOrNames) {
  ResCsprite* sheet = hold(kSheetAlpha, 2);
  ASSERT_TRUE(sheet);
  RecordingRenderer renderer;
  LabelArtFont* bare = LabelArtFont::create();
  bare->addContent("p1");
  bare->visit(renderer, Mat4());
  EXPECT_TRUE(renderer.draws.empty()) << "no sheet";
  // A name was added, but the count stays 0 until there is a sheet to build from.
  EXPECT_EQ(bare->getQuadCount(), 0u);

  LabelArtFont* label = labelOn(sheet);
  label->visit(renderer, Mat4());
  EXPECT_TRUE(renderer.draws.empty()) << "no names";

  // off and rot are on the second image, big on the first, p1 on the second.
  for (const char* name : {"off", "rot", "big", "p1"}) label->addContent(name);
  label->visit(renderer, Mat4());
  ASSERT_EQ(label->getRuns().size(), 3u);
  ASSERT_EQ(renderer.draws.size(), 3u);
  // off and rot join into one run. p1 uses their texture again but comes after big, and drawing it
  // with them would change the order of the pictures, so it gets a run of its own: 2, 1, 1.
  const size_t counts[] = {2, 1, 1};
  size_t first = 0;
  for (size_t i = 0; i < 3; ++i) {
    const RecordedDraw& draw = renderer.draws[i];
    EXPECT_TRUE(draw.copy);
    ASSERT_EQ(draw.quads.size(), counts[i]);
    EXPECT_EQ(label->getRuns()[i].count, counts[i]);
    // The runs lie one after another in the label's buffer, so they start at quads 0, 2 and 3, and
    // first adds up the counts to follow them.
    EXPECT_EQ(std::memcmp(draw.quads.data(), label->getQuadPtr() + first, counts[i] * sizeof(V3F_C4B_T2F_Quad)), 0);
    first += counts[i];
    Texture2D* texture = label->getRuns()[i].texture;
    // The alpha handle comes from the run's own texture, and is null when that texture has no
    // alpha texture attached.
    EXPECT_EQ(draw.alphaTexture, texture->getAlphaTexture() ? texture->getAlphaTexture()->getHandle() : nullptr);
    EXPECT_EQ(draw.state, label->getGLProgramState());
  }
  EXPECT_NE(label->getRuns()[0].texture, label->getRuns()[1].texture);
  EXPECT_EQ(label->getRuns()[0].texture, label->getRuns()[2].texture);

  // A shorter content leaves no stale quads behind.
  label->clearContent();
  // Four names shrink to two, one of them not in the sheet. The count follows the names and gives
  // 2, but only one quad is built and drawn; more in the draw would be left over from the longer
  // content.
  label->addContent("p1");
  label->addContent("gone");
  // The recorder keeps adding to its list, so it is emptied to count the draws of the next visit
  // alone.
  renderer.draws.clear();
  label->visit(renderer, Mat4());
  EXPECT_EQ(label->getQuadCount(), 2u);
  EXPECT_EQ(label->getBuiltQuadCount(), 1u);
  EXPECT_TRUE(label->validate());
  ASSERT_EQ(renderer.draws.size(), 1u);
  EXPECT_EQ(renderer.draws[0].quads.size(), 1u);
  // Nothing found: no quads drawn, content size 0.
  label->clearContent();
  label->addContent("gone");
  renderer.draws.clear();
  label->visit(renderer, Mat4());
  EXPECT_TRUE(renderer.draws.empty());
  EXPECT_FLOAT_EQ(label->getContentSize().width, 0);
  EXPECT_TRUE(label->validate());
}

TEST_F(LabelArtFontTest, ALabelLoadsItsOwnSheetAndLetsTheOldRequestGo) {
  LabelArtFont* label = LabelArtFont::createWithSpriteFile(kSheetPremul);
  scene_->addChild(label);
  EXPECT_STREQ(label->getResName(), kSheetPremul);
  EXPECT_NE(label->getPendingLoad(), 0u);
  // The label holds the resource while it is still loading; getCurrentResource, used for the wait
  // below, turns non-null only once the sheet is in use.
  ASSERT_TRUE(label->getHeldResource());
  // Another sheet before the first arrived: the first request is cancelled.
  label->initWithSpriteFile(kSheetWide);
  label->addContent("p0");
  // If the first request were still alive its sheet could arrive here and end the wait, and the
  // name check that follows would fail.
  ASSERT_TRUE(frameUntil([&] { return label->getCurrentResource() != nullptr; }));
  EXPECT_STREQ(label->getCurrentResource()->GetName(), kSheetWide);
  EXPECT_EQ(label->getPendingLoad(), 0u);
  // A few more frames give a late delivery of the first sheet the chance to show itself.
  steps(3, kDt);
  EXPECT_STREQ(label->getCurrentResource()->GetName(), kSheetWide) << "the cancelled sheet never arrives";
  EXPECT_FLOAT_EQ(label->getContentSize().width, 16) << "built by the scene's visit";

  // A label that dies while its load is pending cancels it.
  LabelArtFont* gone = LabelArtFont::createWithSpriteFile(kSheetAlpha);
  (void)gone;
  // The label has no parent and was not retained, so nothing but the pool keeps it alive.
  steps(2, kDt);  // the autorelease pool lets it go
  steps(5, kDt);
  // A cancelled request must not leave the sheet stuck: a new load of the same path still has to
  // finish.
  EXPECT_TRUE(hold(kSheetAlpha, 2)) << "the sheet loads for the next user";
  // A null name makes the name empty.
  label->initWithSpriteFile(nullptr);
  EXPECT_STREQ(label->getResName(), "");
}

}  // namespace
}  // namespace kiln::test
