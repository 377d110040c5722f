#pragma once
// "RibbonTrail": a textured strip trailing behind each visual particle.
//
// Every particle owns one chain, a ring over its block of the element
// array: the newest element at `head`, the oldest at `tail`, walking head to
// tail through increasing indices modulo max elements. A moving particle
// drops elements a segment length apart; the strip is built in world space
// (the technique keeps the model-view at identity for this kind) as two
// vertices per element and six indices per element pair, drawn through the
// buffer's dynamic-index path. At most 10 chains per technique.
//
// A chain index held by a particle counts only while it is below the chain
// count; a particle whose index fell out (the quota shrank) lets go of it
// and looks for a free chain again.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/Geometry.h"
#include "engine/core/Mat4.h"
#include "particle_system/ParticleRenderBuffer.h"
#include "particle_system/ParticleRenderer.h"

namespace kiln {

class RibbonParticleRenderer : public ParticleRenderer {
 public:
  static constexpr int32_t kMaxChains = 10;
  static constexpr int32_t kMinElements = 5, kMaxElements = 200;
  static constexpr float kMinLength = 32;
  // A dying particle's trail lives on this long, shrinking from its tail.
  static constexpr float kFadeTime = 0.3f;

  struct Element {  // 48 bytes
    Color4F colour;
    Vec3 position;
    Tex2F a, b;
    float width = 0;
  };
  struct Chain {
    int32_t start = 0, head = -1, tail = -1;
  };

  explicit RibbonParticleRenderer(ParticleTechnique* technique);
  ~RibbonParticleRenderer() override;

  void SetRibbonWidth(float w) { width_ = w; }
  void SetRibbonLength(float length);
  void SetMaxElements(int32_t n);
  void SetUVDirection(int32_t d) { uvDirection_ = d; }
  void SetRibbonColour(const Color4F& c) { colour_ = c; }
  void SetChangeColour(const Color4F& c) { changeColour_ = c; }
  void SetChangeWidth(float w) { changeWidth_ = w; }

  float GetRibbonWidth() const { return width_; }
  float GetRibbonLength() const { return length_; }
  int32_t GetMaxElements() const { return maxElements_; }
  float GetSegmentLength() const { return segmentLength_; }
  int32_t GetChainCount() const { return chainCount_; }
  int32_t GetUVDirection() const { return uvDirection_; }
  bool IsLayoutDirty() const { return layoutDirty_; }
  uint32_t GetVertexCount() const { return vertexCount_; }
  uint32_t GetIndexCount() const { return indexCount_; }
  ParticleRenderBuffer* GetBuffer() const { return buffer_.get(); }
  bool IsChainUsed(int32_t c) const { return c >= 0 && c < kMaxChains && used_[static_cast<size_t>(c)] != 0; }
  // Ring operations; chains outside 0 ... chain count - 1 are ignored.
  void AddElement(int32_t chain, const Vec3& position);
  void RemoveElement(int32_t chain);
  int32_t ElementCount(int32_t chain) const;
  // The j-th element from the head (0 = the newest), or null.
  const Element* ElementAt(int32_t chain, int32_t j) const;

  // Per frame: the layout, trails, texture coordinates, colours, buffer.
  void UpdateData(float dt);
  void UpdateElementCount();

  // ---- ParticleRenderer
  bool SetAttribute(uint32_t keyHash, const char* text) override;
  bool GetAttribute(const char* name, char* buffer, size_t size) override;
  void SaveScript(tinyxml2::XMLDocument& document, tinyxml2::XMLElement* element) override;
  void CopyAttributesTo(ParticleRenderer& other) const override;
  void Draw(ParticleList& active, const Mat4& modelView) override;
  void NotifyParticleQuota(uint32_t n) override;
  void SetMaterialTexture(const char* name) override;
  void SetMaterialType(int32_t type) override;
  void ParticleExpired(Particle* particle) override;
  void ResetData() override;
  void UpdateParticleSystem(ParticleList& active, float dt) override;
  bool FadeOutParticle(Particle* particle, float dt) override;
  void Recomplie() override;
  bool validate(const ParticleList& active) const override;

 private:
  bool validChain(int32_t c) const { return c >= 0 && c < chainCount_ && static_cast<size_t>(c) < chains_.size(); }
  void emptyChain(int32_t c);
  void updateTrails();
  void updateTexCoords();
  void updateColours(float dt);
  void updateBuffer();
  int32_t next(int32_t ringIndex) const { return ringIndex + 1 == maxElements_ ? 0 : ringIndex + 1; }
  Element& at(const Chain& chain, int32_t ringIndex) {
    return elements_[static_cast<size_t>(chain.start + ringIndex % maxElements_)];
  }
  const Element& at(const Chain& chain, int32_t ringIndex) const {
    return elements_[static_cast<size_t>(chain.start + ringIndex % maxElements_)];
  }

  float width_ = 16;
  float length_ = 128;
  int32_t maxElements_ = 50;
  float segmentLength_ = 128.0f / 50;
  int32_t chainCount_ = 1;
  int32_t uvDirection_ = 0;
  Color4F colour_{1, 1, 1, 1};
  Color4F changeColour_{0, 0, 0, 1};
  float changeWidth_ = 0;
  std::vector<Element> elements_;
  std::vector<Chain> chains_;
  std::array<Vec3, kMaxChains> headPositions_{};
  std::array<uint8_t, kMaxChains> used_{};
  uint32_t vertexCount_ = 0, indexCount_ = 0;
  bool layoutDirty_ = true;
  std::unique_ptr<ParticleRenderBuffer> buffer_;  // none in templates
};

}  // namespace kiln
