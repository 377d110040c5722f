/*
 * Builds a textured strip behind moving particles from per-particle rings of past positions.
 * UpdateParticleSystem ties particles to chains and records their heads in world space, then
 * UpdateData lays out the rings if needed, adds elements and refreshes texture coordinates,
 * colours and vertices; Draw submits what that left behind. The rings share one element array cut
 * into equal blocks, so a new chain or element count just sets layoutDirty_ and the blocks are
 * rebuilt in the next UpdateData. A particle and its chain are linked by rendererSlot and the
 * used_ flag, which validate checks against each other.
 */
#include "particle_system/RibbonParticleRenderer.h"

#include <algorithm>
#include <cmath>

#include "app/StringHash.h"
#include "particle_system/ParticleHelper.h"
#include "particle_system/ParticleList.h"
#include "particle_system/ParticleTechnique.h"

namespace kiln {
namespace {

// Cumulative lengths along one chain, shared by every ribbon (main thread,
// one ribbon at a time); sized for the longest chain any ribbon may have.
std::array<float, RibbonParticleRenderer::kMaxElements> g_lengths;

float clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

}  // namespace

RibbonParticleRenderer::RibbonParticleRenderer(ParticleTechnique* technique)
    : ParticleRenderer("RibbonTrail", RibbonTrail, technique) {
  // Without a buffer, UpdateParticleSystem returns at once and Draw does nothing, so a template
  // holds settings but builds no trail.
  if (!inTemplate()) buffer_ = std::make_unique<ParticleRenderBuffer>(true);
}

RibbonParticleRenderer::~RibbonParticleRenderer() = default;

void RibbonParticleRenderer::SetRibbonLength(float length) {
  // Also catches NaN: a trail is never shorter than 32.
  length_ = length >= kMinLength ? length : kMinLength;
  // The defaults give 128 / 50 = 2.56 units between elements. With the length at least 32 and at
  // most 200 elements this stays at 0.16 or more, so updateTrails can divide by it.
  segmentLength_ = length_ / static_cast<float>(maxElements_);
}

void RibbonParticleRenderer::SetMaxElements(int32_t n) {
  maxElements_ = std::clamp(n, kMinElements, kMaxElements);
  segmentLength_ = length_ / static_cast<float>(maxElements_);
  // Ring indices wrap at maxElements_ and block starts are multiples of it, so the blocks have to
  // be laid out again. That rebuild empties the trails.
  layoutDirty_ = true;
}

// ---------------------------------------------------------------- rings

void RibbonParticleRenderer::AddElement(int32_t c, const Vec3& position) {
  if (!validChain(c) || static_cast<size_t>(c) >= chains_.size()) return;
  Chain& chain = chains_[static_cast<size_t>(c)];
  // The ring fills downwards from its last slot, which keeps head to tail in increasing order.
  // With 5 elements the first goes to slot 4, the next to 3, and so on down to 0.
  if (chain.head < 0) {
    chain.head = chain.tail = maxElements_ - 1;
  } else {
    chain.head = chain.head == 0 ? maxElements_ - 1 : chain.head - 1;
    // The sixth element of a ring of 5 wraps to slot 4, where the tail is, so the tail steps back
    // to 3 and the ring keeps 5 elements.
    if (chain.head == chain.tail) chain.tail = chain.tail == 0 ? maxElements_ - 1 : chain.tail - 1;  // the oldest goes
  }
  Element& e = at(chain, chain.head);
  e.colour = colour_;
  e.position = position;
  // Placeholder coordinates: updateTexCoords overwrites them once the chain has two elements and
  // the direction is 0 or 1.
  e.a = e.b = Tex2F{0, 0};
  e.width = width_;
}

void RibbonParticleRenderer::RemoveElement(int32_t c) {
  if (!validChain(c) || static_cast<size_t>(c) >= chains_.size()) return;
  Chain& chain = chains_[static_cast<size_t>(c)];
  // The last element stays, since head == tail means one element and not none. Emptying a ring
  // takes emptyChain, which sets both to -1.
  if (chain.head < 0 || chain.head == chain.tail) return;
  chain.tail = chain.tail == 0 ? maxElements_ - 1 : chain.tail - 1;
}

int32_t RibbonParticleRenderer::ElementCount(int32_t c) const {
  if (!validChain(c) || static_cast<size_t>(c) >= chains_.size()) return 0;
  const Chain& chain = chains_[static_cast<size_t>(c)];
  if (chain.head < 0) return 0;
  // A tail below the head has wrapped, so it is unrolled by one ring length first. Head 4 and tail
  // 3 in a ring of 5 give 8 - 4 + 1 = 5.
  const int32_t t = chain.tail < chain.head ? chain.tail + maxElements_ : chain.tail;
  return t - chain.head + 1;
}

const RibbonParticleRenderer::Element* RibbonParticleRenderer::ElementAt(int32_t c, int32_t j) const {
  // ElementCount returns 0 for an invalid chain, so this one test covers both arguments; at() then
  // wraps head + j back into the block.
  if (j < 0 || j >= ElementCount(c)) return nullptr;
  const Chain& chain = chains_[static_cast<size_t>(c)];
  return &at(chain, chain.head + j);
}

void RibbonParticleRenderer::emptyChain(int32_t c) {
  // Tests the size of chains_ and not chainCount_, because UpdateParticleSystem calls this before
  // a grown layout has been rebuilt.
  if (c < 0 || static_cast<size_t>(c) >= chains_.size()) return;
  chains_[static_cast<size_t>(c)].head = chains_[static_cast<size_t>(c)].tail = -1;
}

// ---------------------------------------------------------------- per frame

void RibbonParticleRenderer::UpdateParticleSystem(ParticleList& active, float dt) {
  if (!buffer_ || !buffer_->getTexture()) return;
  // Particles of a local technique are stored relative to it. Moving the heads to world space lets
  // the elements already dropped stay where they are while the technique moves on.
  const Mat4 m = technique_ && technique_->IsLocal() ? technique_->GetWorldMatrix() : Mat4();
  for (Particle* p : active) {
    if (!p || p->isEmittedEmitter()) continue;
    int32_t c = p->rendererSlot;
    // This also fails while chains_ is still empty or shorter than a grown chain count. Such a
    // particle looks for a chain here and the ring itself is created in UpdateData.
    if (!validChain(c)) {
      // A chain beyond a shrunken chain count is given back.
      if (c >= 0 && c < kMaxChains) used_[static_cast<size_t>(c)] = 0;
      p->rendererSlot = -1;
      c = 0;
      while (c < kMaxChains && used_[static_cast<size_t>(c)]) ++c;
      if (c == kMaxChains) break;    // no free chain: the walk stops
      if (c >= chainCount_) continue;  // the free one lies beyond the chain count
      p->rendererSlot = c;
    }
    // Just the head is recorded here; updateTrails decides later whether the particle has moved
    // far enough to add elements.
    headPositions_[static_cast<size_t>(c)] = m.transformPoint(p->position);
    used_[static_cast<size_t>(c)] = 1;
  }
  // Runs before UpdateData so that a chain without a holder starts empty for its next particle and
  // does not join the new trail to an old one.
  for (int32_t c = 0; c < chainCount_; ++c)
    if (!used_[static_cast<size_t>(c)]) emptyChain(c);
  UpdateData(dt);
}

void RibbonParticleRenderer::UpdateData(float dt) {
  // Must come first: the steps after it index chains_ and elements_ by the current chain and
  // element counts.
  if (layoutDirty_) UpdateElementCount();
  // New elements have to be in the rings before coordinates are spread over the length, and the
  // buffer is filled last from the finished elements.
  updateTrails();
  updateTexCoords();
  updateColours(dt);
  updateBuffer();
}

void RibbonParticleRenderer::UpdateElementCount() {
  const size_t total = static_cast<size_t>(chainCount_) * static_cast<size_t>(maxElements_);
  // Old elements are wiped and not moved over, so a layout change restarts the trails from the
  // current heads.
  elements_.assign(total, Element{});
  chains_.resize(static_cast<size_t>(chainCount_));
  for (int32_t c = 0; c < chainCount_; ++c) chains_[static_cast<size_t>(c)] = Chain{c * maxElements_, -1, -1};
  // Two vertices and six indices are reserved per element. Ten chains of 50 elements need 1000
  // vertices and 3000 indices; the largest layout, 10 by 200, has 4000 vertices, well within
  // 16-bit indices.
  const uint32_t vertices = static_cast<uint32_t>(2 * total), indices = static_cast<uint32_t>(6 * total);
  if (buffer_ && (buffer_->vertexCapacity() != vertices || buffer_->indexCapacity() != indices))
    buffer_->NotitySizeChange(vertices, indices);
  layoutDirty_ = false;
}

void RibbonParticleRenderer::updateTrails() {
  for (int32_t c = 0; c < chainCount_; ++c) {
    if (!used_[static_cast<size_t>(c)]) continue;
    const Vec3& head = headPositions_[static_cast<size_t>(c)];
    // The first element is placed right at the particle, as a starting point to measure later
    // movement from.
    if (ElementCount(c) == 0) {
      AddElement(c, head);
      continue;
    }
    const Chain& chain = chains_[static_cast<size_t>(c)];
    const Vec3 d = head - at(chain, chain.head).position;
    const float dist = d.length();
    // Written as a negated test so that a NaN distance is skipped too.
    if (!(dist >= segmentLength_)) continue;
    // One step fewer than the whole segments covered. With segments of 2.56, a move of 10 gives
    // floor(3.9) - 1 = 2 new elements, 5.12 and 2.56 behind the head; a move of 4 gives none yet.
    const float steps = std::floor(dist / segmentLength_) - 1;
    // A long jump adds at most one element less than the ring holds. Comparing as floats first
    // keeps a huge step count out of the integer conversion.
    const int32_t n = steps < static_cast<float>(maxElements_ - 1) ? static_cast<int32_t>(steps) : maxElements_ - 1;
    const Vec3 unit = d * (1.0f / dist);
    // The head position itself is not stored: the newest element trails
    // the particle by one to two segments.
    for (int32_t k = n; k >= 1; --k) AddElement(c, head - unit * (static_cast<float>(k) * segmentLength_));
  }
}

// The walks below step a ring index by one instead of dividing for every
// element: head to tail is increasing indices modulo max elements.
void RibbonParticleRenderer::updateTexCoords() {
  for (int32_t c = 0; c < chainCount_; ++c) {
    const int32_t count = ElementCount(c);
    if (!used_[static_cast<size_t>(c)] || count < 2) continue;
    Element* block = &elements_[static_cast<size_t>(chains_[static_cast<size_t>(c)].start)];
    const int32_t head = chains_[static_cast<size_t>(c)].head;
    g_lengths[0] = 0;
    // Entry j becomes the distance along the trail from the newest element to the j-th, with r and
    // prev walking the ring in step.
    for (int32_t j = 1, prev = head, r = next(head); j < count; ++j, prev = r, r = next(r))
      g_lengths[static_cast<size_t>(j)] =
          g_lengths[static_cast<size_t>(j - 1)] + (block[r].position - block[prev].position).length();
    const float last = g_lengths[static_cast<size_t>(count - 1)];
    // Scales the lengths to 0 ... 1 from head to tail: lengths 0, 2 and 8 become 0, 0.25 and 1. A
    // trail of almost no length is not divided by, which keeps its coordinates near 0.
    const float f = last > 0.001f ? 1.0f / last : last;
    if (uvDirection_ != 0 && uvDirection_ != 1) continue;  // coordinates stay as they are
    for (int32_t j = 0, r = head; j < count; ++j, r = next(r)) {
      const float mj = g_lengths[static_cast<size_t>(j)] * f;
      Element& e = block[r];
      // Direction 0 runs the second texture coordinate along the trail and the first across it;
      // direction 1 swaps them.
      if (uvDirection_ == 0) {
        e.a = {0, mj};
        e.b = {1, mj};
      } else {
        e.a = {mj, 0};
        e.b = {mj, 1};
      }
    }
  }
}

// Changes are rates per second and are subtracted, so a negative rate brightens or widens. The
// default colour change takes 1 from alpha per second: after a step of 0.1 s an alpha of 1 is 0.9.
// Elements age in place, so older ones towards the tail have faded further.
void RibbonParticleRenderer::updateColours(float dt) {
  const Color4F d{changeColour_.r * dt, changeColour_.g * dt, changeColour_.b * dt, changeColour_.a * dt};
  const float dw = changeWidth_ * dt;
  for (int32_t c = 0; c < chainCount_; ++c) {
    const int32_t count = ElementCount(c);
    if (!used_[static_cast<size_t>(c)] || count < 2) continue;
    Element* block = &elements_[static_cast<size_t>(chains_[static_cast<size_t>(c)].start)];
    for (int32_t j = 0, r = chains_[static_cast<size_t>(c)].head; j < count; ++j, r = next(r)) {
      Element& e = block[r];
      e.colour = {clamp01(e.colour.r - d.r), clamp01(e.colour.g - d.g), clamp01(e.colour.b - d.b),
                  clamp01(e.colour.a - d.a)};
      e.width -= dw;  // not clamped: a negative width mirrors the strip
    }
  }
}

void RibbonParticleRenderer::updateBuffer() {
  // Cleared before the early return, so that Draw has nothing to submit when the buffer's arrays
  // are not there.
  vertexCount_ = indexCount_ = 0;
  if (!buffer_ || !buffer_->vertices() || !buffer_->indices()) return;
  V3F_C4B_T2F* vertices = buffer_->vertices();
  uint16_t* indices = buffer_->indices();
  const uint32_t vertexCapacity = buffer_->vertexCapacity(), indexCapacity = buffer_->indexCapacity();
  const Vec3 z(0, 0, 1);
  for (int32_t c = 0; c < chainCount_; ++c) {
    const int32_t count = ElementCount(c);
    if (!used_[static_cast<size_t>(c)] || count < 2) continue;
    const Element* block = &elements_[static_cast<size_t>(chains_[static_cast<size_t>(c)].start)];
    const int32_t head = chains_[static_cast<size_t>(c)].head;
    const Element* before = nullptr;
    const Element* e = &block[head];
    for (int32_t j = 0, r = head; j < count; ++j) {
      // Stops before a pair that would not fit; the counts then still describe complete vertices
      // and indices.
      if (vertexCount_ + 2 > vertexCapacity || indexCount_ + 6 > indexCapacity) return;
      r = next(r);
      const Element* after = j + 1 < count ? &block[r] : nullptr;
      Vec3 side;
      if (count >= 3) {
        // next - this at the head, this - previous at the tail, next - previous between.
        const Vec3 direction = (after ? after->position : e->position) - (before ? before->position : e->position);
        // The cross product with z lies in the xy plane at right angles to the trail. For a trail
        // along +x the side is -y, so a width of 16 puts the two vertices 8 above and 8 below the
        // element.
        side = direction.cross(z).normalized();
      }
      const Vec3 half = side * (e->width * 0.5f);
      const Color4B colour = ParticleHelper::ColourBytes(e->colour);
      vertices[vertexCount_++] = {e->position - half, colour, e->a};
      vertices[vertexCount_++] = {e->position + half, colour, e->b};
      // The first element has no predecessor to join. From the second on, v - 4 and v - 3 are the
      // previous pair and v - 2 and v - 1 this one, so the first quad is 0, 1, 2 and 1, 3, 2.
      if (j >= 1) {
        const uint16_t v = static_cast<uint16_t>(vertexCount_);
        uint16_t* out = indices + indexCount_;
        out[0] = uint16_t(v - 4);
        out[1] = uint16_t(v - 3);
        out[2] = uint16_t(v - 2);
        out[3] = uint16_t(v - 3);
        out[4] = uint16_t(v - 1);
        out[5] = uint16_t(v - 2);
        indexCount_ += 6;
      }
      before = e;
      e = after;
    }
  }
}

void RibbonParticleRenderer::Draw(ParticleList& active, const Mat4& modelView) {
  (void)active;
  // The particle list is not needed, because the vertices were already built in UpdateData.
  if (buffer_ && vertexCount_ && indexCount_)
    buffer_->DrawBuffer(vertexCount_, indexCount_, modelView, addPowerRatio_, false);
}

// ---------------------------------------------------------------- lifecycle

bool RibbonParticleRenderer::FadeOutParticle(Particle* p, float dt) {
  if (!p) return false;
  // N = max elements: a full trail is gone within the grace period.
  const float steps = std::floor(static_cast<float>(maxElements_) * dt / kFadeTime);
  // Takes whole elements off the tail: 50 elements and a step of 0.02 s give floor(3.33) = 3. The
  // bounds also turn a NaN or negative step into 0.
  const int32_t n = steps > 0 ? (steps < static_cast<float>(maxElements_) ? static_cast<int32_t>(steps) : maxElements_) : 0;
  // A particle without a chain keeps the timing and removes nothing.
  if (validChain(p->rendererSlot))
    for (int32_t i = 0; i < n; ++i) RemoveElement(p->rendererSlot);
  p->timeToLive -= dt;
  // True while the particle is still within its grace period, which ends once timeToLive falls
  // below -0.3.
  return p->timeToLive >= -kFadeTime;
}

void RibbonParticleRenderer::ParticleExpired(Particle* p) {
  if (!p) return;
  const int32_t c = p->rendererSlot;
  if (validChain(c)) emptyChain(c);
  // The flag is cleared even for a chain beyond the current chain count, where validChain fails;
  // otherwise that chain would stay taken after the count grows again.
  if (c >= 0 && c < kMaxChains) used_[static_cast<size_t>(c)] = 0;
  p->rendererSlot = -1;
}

void RibbonParticleRenderer::NotifyParticleQuota(uint32_t n) {
  // A quota of 50 gives 10 chains, so further particles go without a trail. The clamped value is
  // also what is compared, so going from 50 to 20 keeps the layout and the trails.
  const int32_t c = static_cast<int32_t>(std::min<uint32_t>(n, kMaxChains));
  if (static_cast<uint32_t>(c) == particleQuota_) return;
  particleQuota_ = static_cast<uint32_t>(c);
  chainCount_ = c;
  layoutDirty_ = true;
}

void RibbonParticleRenderer::ResetData() {
  used_.fill(0);
  vertexCount_ = indexCount_ = 0;
  // With no chains, validChain fails for any index and the ring operations do nothing until
  // UpdateElementCount has run again.
  chains_.clear();
  elements_.clear();
  layoutDirty_ = true;
}

void RibbonParticleRenderer::SetMaterialTexture(const char* name) {
  ParticleRenderer::SetMaterialTexture(name);
  // Follows the base call, so the buffer gets the path as that call leaves it.
  if (buffer_) buffer_->SetTexturePath(fullTexturePath_.c_str());
}

void RibbonParticleRenderer::SetMaterialType(int32_t type) {
  ParticleRenderer::SetMaterialType(type);
  if (buffer_) buffer_->SetMaterialType(type);
}

void RibbonParticleRenderer::Recomplie() {
  if (buffer_) buffer_->setupVBO();
}

// ---------------------------------------------------------------- attributes

bool RibbonParticleRenderer::SetAttribute(uint32_t key, const char* text) {
  // Hashed once, on the first call. The names must match those in GetAttribute and SaveScript, or
  // a saved value will not load back. Length and element count go through their setters, which
  // clamp them and update the segment length.
  static const uint32_t kWidth = hashString("ribbon_width"), kLength = hashString("ribbon_length"),
                        kMax = hashString("ribbon_max_element"), kUV = hashString("ribbon_uv_dir"),
                        kColour = hashString("ribbon_colour"), kChangeColour = hashString("ribbon_change_color"),
                        kChangeWidth = hashString("ribbon_change_width");
  using namespace ParticleHelper;
  if (key == kWidth) width_ = ParseFloat(text);
  else if (key == kLength) SetRibbonLength(ParseFloat(text));
  else if (key == kMax) SetMaxElements(ParseInt(text));
  else if (key == kUV) uvDirection_ = ParseInt(text);
  else if (key == kColour) colour_ = ParseColour(text, colour_);
  else if (key == kChangeColour) changeColour_ = ParseColour(text, changeColour_);
  else if (key == kChangeWidth) changeWidth_ = ParseFloat(text);
  else return ParticleRenderer::SetAttribute(key, text);
  return true;
}

bool RibbonParticleRenderer::GetAttribute(const char* name, char* buffer, size_t size) {
  using namespace ParticleHelper;
  const uint32_t key = hashString(name ? name : "");
  if (key == hashString("ribbon_width")) return WriteText(buffer, size, FormatFloat(width_));
  if (key == hashString("ribbon_length")) return WriteText(buffer, size, FormatFloat(length_));
  if (key == hashString("ribbon_max_element")) return WriteText(buffer, size, FormatInt(maxElements_));
  if (key == hashString("ribbon_uv_dir")) return WriteText(buffer, size, FormatInt(uvDirection_));
  if (key == hashString("ribbon_colour")) return WriteText(buffer, size, FormatColour(colour_));
  if (key == hashString("ribbon_change_color")) return WriteText(buffer, size, FormatColour(changeColour_));
  if (key == hashString("ribbon_change_width")) return WriteText(buffer, size, FormatFloat(changeWidth_));
  return ParticleRenderer::GetAttribute(name, buffer, size);
}

void RibbonParticleRenderer::SaveScript(tinyxml2::XMLDocument& doc, tinyxml2::XMLElement* e) {
  using namespace ParticleHelper;
  ParticleRenderer::SaveScript(doc, e);
  // Values equal to the defaults are left out, so these constants must match the member
  // initialisers in the header; if they differ, a value left out here loads back as something
  // else.
  if (width_ != 16) saveProperty(doc, e, "ribbon_width", FormatFloat(width_));
  if (length_ != 128) saveProperty(doc, e, "ribbon_length", FormatFloat(length_));
  if (maxElements_ != 50) saveProperty(doc, e, "ribbon_max_element", FormatInt(maxElements_));
  if (uvDirection_ != 0) saveProperty(doc, e, "ribbon_uv_dir", FormatInt(uvDirection_));
  if (!(colour_ == Color4F{1, 1, 1, 1})) saveProperty(doc, e, "ribbon_colour", FormatColour(colour_));
  if (!(changeColour_ == Color4F{0, 0, 0, 1})) saveProperty(doc, e, "ribbon_change_color", FormatColour(changeColour_));
  if (changeWidth_ != 0) saveProperty(doc, e, "ribbon_change_width", FormatFloat(changeWidth_));
}

void RibbonParticleRenderer::CopyAttributesTo(ParticleRenderer& other) const {
  ParticleRenderer::CopyAttributesTo(other);
  auto* o = dynamic_cast<RibbonParticleRenderer*>(&other);
  if (!o) return;
  o->width_ = width_;
  o->SetRibbonLength(length_);
  o->colour_ = colour_;
  // Marks the target's layout dirty, so its trails restart. Settings alone are copied; rings,
  // flags and heads stay with their own renderer.
  o->SetMaxElements(maxElements_);
  o->segmentLength_ = segmentLength_;
  o->changeColour_ = changeColour_;
  o->changeWidth_ = changeWidth_;
  o->uvDirection_ = uvDirection_;
}

// ---------------------------------------------------------------- invariants

bool RibbonParticleRenderer::validate(const ParticleList& active) const {
  // Every held chain is flagged and held once; every flag has its holder.
  std::array<uint8_t, kMaxChains> holders{};
  for (const Particle* p : active) {
    if (!p || p->isEmittedEmitter()) continue;
    const int32_t c = p->rendererSlot;
    if (c < -1 || c >= kMaxChains) return false;
    if (c < 0) continue;
    // The count is raised after the test, so a second particle holding the same chain finds it
    // non-zero and fails.
    if (!used_[static_cast<size_t>(c)] || holders[static_cast<size_t>(c)]++) return false;
  }
  for (size_t c = 0; c < static_cast<size_t>(kMaxChains); ++c)
    if (used_[c] && !holders[c]) return false;
  if (chainCount_ < 0 || chainCount_ > kMaxChains || maxElements_ < kMinElements || maxElements_ > kMaxElements)
    return false;
  // While the layout is dirty the arrays may still have their old sizes, so they are checked after
  // a rebuild only.
  if (!layoutDirty_) {
    if (chains_.size() != static_cast<size_t>(chainCount_) ||
        elements_.size() != static_cast<size_t>(chainCount_) * static_cast<size_t>(maxElements_))
      return false;
    for (size_t c = 0; c < chains_.size(); ++c) {
      const Chain& chain = chains_[c];
      if (chain.start != static_cast<int32_t>(c) * maxElements_) return false;
      if ((chain.head < 0) != (chain.tail < 0)) return false;
      if (chain.head >= maxElements_ || chain.tail >= maxElements_ || chain.head < -1 || chain.tail < -1) return false;
    }
  }
  if (buffer_ && (vertexCount_ > buffer_->vertexCapacity() || indexCount_ > buffer_->indexCapacity())) return false;
  return true;
}

}  // namespace kiln
