/*
 * Draws particles as textured quads through a ParticleRenderBuffer. The setters turn names into
 * numbers by hash and keep both, the number to work with and the name for reading back and saving.
 * Draw puts the camera and the common directions into the space of the vertices, then inject
 * builds each quad from two axes (computeAxes), four edge offsets (computeOffsets) and the
 * particle's rotation, colour and texture rectangle. The axes and offsets are members overwritten
 * during the loop, so they hold working values and not settings.
 */
#include "particle_system/BillboardParticleRenderer.h"

#include <algorithm>
#include <cstring>

#include "app/StringHash.h"
#include "engine/core/Quaternion.h"
#include "particle_system/MyParticleSystem.h"
#include "particle_system/ParticleHelper.h"
#include "particle_system/ParticleList.h"
#include "particle_system/ParticleTechnique.h"

namespace kiln {
namespace {

struct HashValue {
  uint32_t hash;
  int32_t value;
};

// Billboard types 1 ... 4 (type 0 is "point").
constexpr HashValue kTypes[] = {{0xdd5068f0u, 1}, {0x387855f8u, 2}, {0xf3f527edu, 3}, {0x1fef40c6u, 4}};
// The eight origins other than "center" (4).
constexpr HashValue kOrigins[] = {{0xbb184ef4u, 0}, {0x1caf932bu, 1}, {0x27c58e90u, 2}, {0xd21568eeu, 3},
                                  {0x944d7d5fu, 5}, {0xeab9748eu, 6}, {0x98e05e36u, 7}, {0x5fbd83e3u, 8}};
constexpr HashValue kRotationTypes[] = {{0x6b6829e4u, 1}};

template <size_t N>
int32_t lookup(const HashValue (&table)[N], uint32_t hash) {
  for (const HashValue& e : table)
    if (e.hash == hash) return e.value;
  return -1;
}

constexpr float kDegreesToRadians = 0.017453f;

Vec3 column(const Mat4& m, int c) { return {m.m[c * 4], m.m[c * 4 + 1], m.m[c * 4 + 2]}; }

}  // namespace

BillboardParticleRenderer::BillboardParticleRenderer(ParticleTechnique* technique)
    : ParticleRenderer("Billboard", Billboard, technique) {
  // A template gets no buffer, so Draw returns at once for it and the other calls test buffer_
  // first. inject has no test and relies on the one in Draw.
  if (!inTemplate()) buffer_ = std::make_unique<ParticleRenderBuffer>(false);
}

BillboardParticleRenderer::~BillboardParticleRenderer() = default;

int32_t BillboardParticleRenderer::BillboardTypeForHash(uint32_t hash) {
  if (hash == hashString("point")) return 0;
  return lookup(kTypes, hash);
}

int32_t BillboardParticleRenderer::BillboardOriginForHash(uint32_t hash) {
  if (hash == hashString("center")) return 4;
  return lookup(kOrigins, hash);
}

int32_t BillboardParticleRenderer::RotationTypeForHash(uint32_t hash) { return std::max(lookup(kRotationTypes, hash), 0); }

void BillboardParticleRenderer::SetBillboardType(const char* name) {
  SetBillboardTypeByHash(hashString(name ? name : ""), name);
}

void BillboardParticleRenderer::SetBillboardTypeByHash(uint32_t hash, const char* name) {
  const int32_t type = BillboardTypeForHash(hash);
  if (type < 0) {
    typeName_ = "point";  // the type number stays
    return;
  }
  billboardType_ = type;
  typeName_ = name ? name : "";
}

void BillboardParticleRenderer::SetBillboardOrigin(const char* name) {
  SetBillboardOriginByHash(hashString(name ? name : ""), name);
}

void BillboardParticleRenderer::SetBillboardOriginByHash(uint32_t hash, const char* name) {
  // An unknown name falls back to origin 0, a corner, and not to the centre, 4; the name is kept
  // as given.
  origin_ = std::max(BillboardOriginForHash(hash), 0);
  originName_ = name ? name : "";
}

void BillboardParticleRenderer::SetRotationType(const char* name) {
  SetRotationTypeByHash(hashString(name ? name : ""), name);
}

void BillboardParticleRenderer::SetRotationTypeByHash(uint32_t hash, const char* name) {
  rotationType_ = RotationTypeForHash(hash);
  rotationName_ = name ? name : "";
}

// ---------------------------------------------------------------- attributes

bool BillboardParticleRenderer::SetAttribute(uint32_t key, const char* text) {
  static const uint32_t kType = hashString("billboard_type"), kOrigin = hashString("billboard_origin"),
                        kRot = hashString("billboard_rot_type"), kDir = hashString("billboard_common_dir"),
                        kUp = hashString("billboard_common_up_dir");
  if (key == kType) SetBillboardType(text);
  else if (key == kOrigin) SetBillboardOrigin(text);
  else if (key == kRot) SetRotationType(text);
  else if (key == kDir) commonDir_ = ParticleHelper::ParseVec3(text, commonDir_);
  else if (key == kUp) commonUp_ = ParticleHelper::ParseVec3(text, commonUp_);
  else return ParticleRenderer::SetAttribute(key, text);
  return true;
}

bool BillboardParticleRenderer::GetAttribute(const char* name, char* buffer, size_t size) {
  using namespace ParticleHelper;
  const uint32_t key = hashString(name ? name : "");
  if (key == hashString("billboard_type")) return WriteText(buffer, size, typeName_);
  if (key == hashString("billboard_origin")) return WriteText(buffer, size, originName_);
  if (key == hashString("billboard_rot_type")) return WriteText(buffer, size, rotationName_);
  if (key == hashString("billboard_common_dir")) return WriteText(buffer, size, FormatVec3(commonDir_));
  if (key == hashString("billboard_common_up_dir")) return WriteText(buffer, size, FormatVec3(commonUp_));
  return ParticleRenderer::GetAttribute(name, buffer, size);
}

void BillboardParticleRenderer::SaveScript(tinyxml2::XMLDocument& doc, tinyxml2::XMLElement* e) {
  using namespace ParticleHelper;
  ParticleRenderer::SaveScript(doc, e);
  // Only values that differ from the defaults are written, so these literals must match the member
  // initialisers in the header: if one side changed alone, a saved script would load with another
  // value.
  if (typeName_ != "point") saveProperty(doc, e, "billboard_type", typeName_);
  if (originName_ != "center") saveProperty(doc, e, "billboard_origin", originName_);
  if (rotationName_ != "vertex") saveProperty(doc, e, "billboard_rot_type", rotationName_);
  if (!(commonDir_ == Vec3(0, 0, 1))) saveProperty(doc, e, "billboard_common_dir", FormatVec3(commonDir_));
  if (!(commonUp_ == Vec3(0, -1, 0))) saveProperty(doc, e, "billboard_common_up_dir", FormatVec3(commonUp_));
}

void BillboardParticleRenderer::CopyAttributesTo(ParticleRenderer& other) const {
  ParticleRenderer::CopyAttributesTo(other);
  auto* o = dynamic_cast<BillboardParticleRenderer*>(&other);
  if (!o) return;
  // The names go through their setters, then the numbers follow: an
  // unknown type name was stored as "point" while the type number stayed,
  // and the copy must draw like its template.
  o->SetBillboardType(typeName_.c_str());
  o->SetBillboardOrigin(originName_.c_str());
  o->SetRotationType(rotationName_.c_str());
  o->billboardType_ = billboardType_;
  o->origin_ = origin_;
  o->rotationType_ = rotationType_;
  o->commonDir_ = commonDir_;
  o->commonUp_ = commonUp_;
}

// ---------------------------------------------------------------- renderer calls

void BillboardParticleRenderer::NotifyParticleQuota(uint32_t n) {
  if (n == particleQuota_) return;
  particleQuota_ = n;
  // A quad takes 4 vertices and, as two triangles, 6 indices: a quota of 100 asks for 400 and 600.
  if (buffer_) buffer_->NotitySizeChange(4 * n, 6 * n);
}

void BillboardParticleRenderer::SetMaterialTexture(const char* name) {
  ParticleRenderer::SetMaterialTexture(name);
  if (buffer_) buffer_->SetTexturePath(fullTexturePath_.c_str());
}

void BillboardParticleRenderer::SetMaterialType(int32_t type) {
  ParticleRenderer::SetMaterialType(type);
  if (buffer_) buffer_->SetMaterialType(type);
}

void BillboardParticleRenderer::Recomplie() {
  if (buffer_) buffer_->setupVBO();
}

// ---------------------------------------------------------------- drawing

void BillboardParticleRenderer::computeAxes(const Particle* p) {
  // axisX_ spans the width and axisY_ the height. Type 0 follows the camera, types 1 and 3 the
  // common direction, types 2 and 4 the particle. Draw passes null only for types 0 and 3, which
  // do not read p.
  switch (billboardType_) {
    case 0:
      axisX_ = (-column(camera_, 0)).normalized();
      axisY_ = (-column(camera_, 1)).normalized();
      break;
    case 1:
      axisY_ = currentDir_;
      axisX_ = cameraZ_.cross(axisY_).normalized();
      break;
    case 2:
      axisY_ = p ? p->direction.normalized() : Vec3();
      axisX_ = cameraZ_.cross(axisY_).normalized();
      break;
    case 3:
      // These two are not normalised, so the lengths of the common vectors scale the quad. With
      // the defaults, up (0, -1, 0) and direction (0, 0, 1), axisX_ is (-1, 0, 0) and axisY_ is
      // (0, -1, 0).
      axisX_ = currentUp_.cross(currentDir_);
      axisY_ = currentDir_.cross(axisX_);
      break;
    case 4:
      if (p) {
        axisX_ = currentUp_.cross(p->direction).normalized();
        axisY_ = p->direction.cross(axisX_).normalized();
      }
      break;
    default:
      break;
  }
}

void BillboardParticleRenderer::computeOffsets(float w, float h) {
  // Origin 5 is column 2, row 1: with w = 10 and h = 6 the quad runs from -10 to 0 along axisX_
  // and from -3 to 3 along axisY_, so the position lies on the middle of one side.
  const int32_t column = origin_ % 3, row = origin_ / 3;
  switch (column) {
    case 0: left_ = 0; right_ = w; break;
    case 1: left_ = -w * 0.5f; right_ = w * 0.5f; break;
    default: left_ = -w; right_ = 0; break;
  }
  switch (row) {
    case 0: top_ = 0; bottom_ = h; break;
    case 1: top_ = -h * 0.5f; bottom_ = h * 0.5f; break;
    default: top_ = -h; bottom_ = 0; break;
  }
}

void BillboardParticleRenderer::inject(const Particle& p, V3F_C4B_T2F* out) {
  if (billboardType_ == 1 || billboardType_ == 2 || billboardType_ == 4) computeAxes(&p);
  computeOffsets(p.width, p.height);
  // Rotates copies: types 0 and 3 keep the axes Draw computed once, and a turned axis would carry
  // over to the next particle.
  Vec3 x = axisX_, y = axisY_;
  if (p.rotation != 0) {
    // Turns both axes about the quad's normal by the same angle, so they keep their lengths and
    // the angle between them. p.rotation is in degrees: 90 becomes about 1.5708 radians.
    const Quaternion q = Quaternion::fromAxisAngle(y.cross(x).normalized(), p.rotation * kDegreesToRadians);
    x = q.rotate(x);
    y = q.rotate(y);
  }
  const Color4B colour = ParticleHelper::ColourBytes(p.colour);
  const float su = buffer_->textureScaleU(), sv = buffer_->textureScaleV();
  // texRect is left, top, right, bottom. The corners on the left_ side take the right u, because
  // type 0 negates the camera's axes: with left_ = -5, x * left_ lies 5 units to the camera's
  // right.
  const float lu = p.texRect[0] * su, tv = p.texRect[1] * sv, ru = p.texRect[2] * su, bv = p.texRect[3] * sv;
  out[0] = {p.position + x * left_ + y * top_, colour, {ru, tv}};
  out[1] = {p.position + x * right_ + y * top_, colour, {lu, tv}};
  out[2] = {p.position + x * left_ + y * bottom_, colour, {ru, bv}};
  out[3] = {p.position + x * right_ + y * bottom_, colour, {lu, bv}};
}

void BillboardParticleRenderer::Draw(ParticleList& active, const Mat4& modelView) {
  // Cleared before the early returns, so a draw that shows nothing reports zero counts.
  vertexCount_ = indexCount_ = 0;
  if (!buffer_ || !buffer_->getTexture()) return;
  // Never more than the arrays hold, whatever the quota says.
  const uint32_t n = std::min({particleQuota_, static_cast<uint32_t>(active.size()), buffer_->vertexCapacity() / 4});
  // n is the smallest of three limits: a quota of 100, 30 active particles and room for 80
  // vertices give 20.
  if (n == 0) return;

  // The camera's transform is the view's inverse, derived afresh each draw.
  if (technique_ && technique_->GetParentSystem()) cameraBase_ = MyParticleSystem::GetCurCameraTransform().inverse();
  const Mat4& world = technique_ ? technique_->GetWorldMatrix() : Mat4();
  // Local particles are placed in the system's own space, so the camera is brought into it and the
  // common directions already fit. Otherwise the vertices are in world space and the directions
  // are transformed instead.
  if (technique_ && technique_->IsLocal()) {
    camera_ = world.inverse() * cameraBase_;
    currentDir_ = commonDir_;
    currentUp_ = commonUp_;
  } else {
    camera_ = cameraBase_;
    currentDir_ = world.transformVector(commonDir_);
    currentUp_ = world.transformVector(commonUp_);
  }
  cameraZ_ = camera_.transformVector(Vec3(0, 0, 1));
  // Must follow the block above, as these axes come from camera_, currentDir_ and currentUp_.
  if (billboardType_ == 0 || billboardType_ == 3) computeAxes(nullptr);

  V3F_C4B_T2F* vertices = buffer_->vertices();
  uint32_t injected = 0;
  for (Particle* p : active) {
    if (injected == n) break;
    // A skipped entry does not count towards n, so later particles can still take its place.
    if (!p || p->isEmittedEmitter()) continue;
    inject(*p, vertices + vertexCount_);
    vertexCount_ += 4;
    indexCount_ += 6;
    ++injected;
  }
  if (indexCount_) buffer_->DrawBuffer(vertexCount_, indexCount_, modelView, addPowerRatio_, true);
}

}  // namespace kiln
