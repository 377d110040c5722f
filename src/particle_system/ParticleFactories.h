/*
 * Lets code create a particle component knowing only its type name and technique. Each of the
 * three component families has an abstract factory, and ParticleFactoryOf implements the matching
 * one for a concrete class: its first template argument picks the family, its second the class to
 * construct. A new kind thus needs no factory class of its own.
 */
#pragma once
// Factories that make emitters, affectors and renderers by type name for a
// technique; the data manager keeps one per type name.
#include <memory>

#include "particle_system/ParticleAffector.h"
#include "particle_system/ParticleEmitter.h"
#include "particle_system/ParticleRenderer.h"

namespace kiln {

class ParticleTechnique;

class ParticleEmitterFactory {
 public:
  // Needed because factories are deleted through pointers to this base.
  virtual ~ParticleEmitterFactory() = default;
  virtual const char* GetType() const = 0;
  // The caller owns the emitter returned; each call makes a new one.
  virtual std::unique_ptr<ParticleEmitter> CreateEmitter(ParticleTechnique* technique) = 0;
};

class ParticleAffectorFactory {
 public:
  virtual ~ParticleAffectorFactory() = default;
  virtual const char* GetType() const = 0;
  virtual std::unique_ptr<ParticleAffector> CreateAffector(ParticleTechnique* technique) = 0;
};

class ParticleRendererFactory {
 public:
  virtual ~ParticleRendererFactory() = default;
  virtual const char* GetType() const = 0;
  virtual std::unique_ptr<ParticleRenderer> CreateRenderer(ParticleTechnique* technique) = 0;
};

// The factory of a kind T constructed as T(technique), under `type`.
template <class Base, class T>
class ParticleFactoryOf;

// T must derive from ParticleEmitter and be constructible from a ParticleTechnique pointer. A Base
// without a specialisation like this one fails to compile, as the general template has no body.
template <class T>
class ParticleFactoryOf<ParticleEmitter, T> : public ParticleEmitterFactory {
 public:
  explicit ParticleFactoryOf(const char* type) : type_(type) {}
  const char* GetType() const override { return type_; }
  std::unique_ptr<ParticleEmitter> CreateEmitter(ParticleTechnique* t) override { return std::make_unique<T>(t); }

 private:
  // Not copied: the text must outlive the factory.
  const char* type_;
};

template <class T>
class ParticleFactoryOf<ParticleAffector, T> : public ParticleAffectorFactory {
 public:
  explicit ParticleFactoryOf(const char* type) : type_(type) {}
  const char* GetType() const override { return type_; }
  std::unique_ptr<ParticleAffector> CreateAffector(ParticleTechnique* t) override { return std::make_unique<T>(t); }

 private:
  const char* type_;
};

template <class T>
class ParticleFactoryOf<ParticleRenderer, T> : public ParticleRendererFactory {
 public:
  explicit ParticleFactoryOf(const char* type) : type_(type) {}
  const char* GetType() const override { return type_; }
  std::unique_ptr<ParticleRenderer> CreateRenderer(ParticleTechnique* t) override { return std::make_unique<T>(t); }

 private:
  const char* type_;
};

}  // namespace kiln
