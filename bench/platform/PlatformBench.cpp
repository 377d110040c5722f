// The bridge's costs against their plain forms, in one run:
// - a helper call through the ids cached at load, against looking the class
//   and method up on every call (what code without the cache pays);
// - converting 60 s of recorded speech to an AMR file, against the bare
//   encoder loop over the same samples in memory.
#include <jni.h>
#include <opencore-amrnb/interf_enc.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "support/BenchRatio.h"
#include "platform/AmrConversion.h"
#include "platform/jni/JniAndroidHost.h"
#include "platform/jni/JniHelper.h"

namespace kiln {
namespace {

// Two comparisons share this code: calls into Java and speech encoding. The helper benchmarks
// start the JVM on first use and share it through these two globals, while the conversion
// benchmarks need no JVM and take their input from one generated sample buffer. Setting up the
// JVM, the samples and the input file stays outside the timed loops.
JavaVM* g_vm = nullptr;
JNIEnv* g_env = nullptr;

// Later calls return at once, because a process cannot create a second JVM while one exists. The
// thread that creates it is attached to it, and g_env is valid on that thread only.
bool startJvm() {
  if (g_vm) return true;
  // Must outlive JNI_CreateJavaVM, since the option holds only a pointer into this string.
  std::string classPath = std::string("-Djava.class.path=") + KILN_STANDINS_JAR;
  JavaVMOption options[2] = {};
  options[0].optionString = const_cast<char*>(classPath.c_str());
  options[1].optionString = const_cast<char*>("-Xrs");
  JavaVMInitArgs args{};
  args.version = JNI_VERSION_1_8;
  args.nOptions = 2;
  args.options = options;
  if (JNI_CreateJavaVM(&g_vm, reinterpret_cast<void**>(&g_env), &args) != JNI_OK) return false;
  return jni::onLoad(g_vm);
}

void BM_HelperCall_CachedIds(benchmark::State& state) {
  if (!startJvm()) return state.SkipWithError("no JVM");
  jni::JniAndroidHost host;
  int sum = 0;
  for (auto _ : state) sum += host.getTotalMemory();
  benchmark::DoNotOptimize(sum);
}

void BM_HelperCall_LookupEachCall(benchmark::State& state) {
  if (!startJvm()) return state.SkipWithError("no JVM");
  int sum = 0;
  for (auto _ : state) {
    jclass cls = g_env->FindClass("com/tamarind/lumo/KilnHelper");
    jmethodID id = g_env->GetStaticMethodID(cls, "getTotalMemory", "()I");
    sum += g_env->CallStaticIntMethod(cls, id);
    // A pending Java exception would make the next iteration's lookups illegal.
    if (g_env->ExceptionCheck()) g_env->ExceptionClear();
    // This native code does not return to Java between iterations, so local references would pile
    // up if not deleted here.
    g_env->DeleteLocalRef(cls);
  }
  benchmark::DoNotOptimize(sum);
}

constexpr size_t kSamples = 8000 * 60;

const std::vector<int16_t>& speechLikeSamples() {
  static const std::vector<int16_t> samples = [] {
    std::vector<int16_t> s(kSamples);
    for (size_t i = 0; i < kSamples; ++i) {
      const double t = static_cast<double>(i) / 8000;
      const double envelope = 0.5 + 0.5 * std::sin(2 * M_PI * 3 * t);  // syllable-rate bursts
      // The envelope stays within 0 to 1 and the tones add up to at most 6000 + 2000 = 8000, well
      // inside int16_t.
      s[i] = static_cast<int16_t>(envelope * (6000 * std::sin(2 * M_PI * 220 * t) + 2000 * std::sin(2 * M_PI * 1330 * t)));
    }
    return s;
  }();
  return samples;
}

void BM_Convert60s_ChangePcmToAmrAndSave(benchmark::State& state) {
  // The process id keeps runs at the same time from sharing files.
  const std::string in = "/tmp/kiln-bench-" + std::to_string(getpid()) + ".pcm";
  const std::string out = in + ".amr";
  {
    std::FILE* f = std::fopen(in.c_str(), "wb");
    const auto& s = speechLikeSamples();
    std::fwrite(s.data(), 2, s.size(), f);
    // Closing flushes the samples, 480000 * 2 = 960000 bytes, before the conversion opens the
    // file.
    std::fclose(f);
  }
  for (auto _ : state)
    if (!changePcmToAmrAndSave(in, out)) state.SkipWithError("conversion failed");
  std::remove(in.c_str());
  std::remove(out.c_str());
}

void BM_Convert60s_BareEncoderLoop(benchmark::State& state) {
  const auto& s = speechLikeSamples();
  std::vector<uint8_t> out;
  for (auto _ : state) {
    void* enc = Encoder_Interface_init(1);
    // Keeps the capacity, so later iterations seldom pay for growing the buffer.
    out.clear();
    uint8_t frame[64];
    // A frame is 160 samples, 20 ms at 8 kHz, so 480000 samples make exactly 3000 frames; the
    // condition would leave out a partial last one.
    for (size_t i = 0; i + 160 <= s.size(); i += 160) {
      const int n = Encoder_Interface_Encode(enc, MR122, s.data() + i, frame, 0);
      out.insert(out.end(), frame, frame + n);
    }
    Encoder_Interface_exit(enc);
    benchmark::DoNotOptimize(out.data());
  }
}

BENCHMARK(BM_HelperCall_CachedIds);
BENCHMARK(BM_HelperCall_LookupEachCall);
BENCHMARK(BM_Convert60s_ChangePcmToAmrAndSave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Convert60s_BareEncoderLoop)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kiln

KILN_BENCH_MAIN({{"BM_HelperCall_CachedIds", "BM_HelperCall_LookupEachCall"},
                 {"BM_Convert60s_ChangePcmToAmrAndSave", "BM_Convert60s_BareEncoderLoop"}})
