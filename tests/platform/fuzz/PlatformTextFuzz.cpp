// kiln-host's device file and the bridge's UTF-8/UTF-16 conversions on
// arbitrary bytes: no crash, and converting twice changes nothing more.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "DeviceFile.h"
#include "platform/jni/JniHelper.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  kiln::DeviceInfo info;
  std::string error;
  kiln::host::parseDeviceFile(text, info, error);

  const std::u16string once = kiln::jni::utf8ToUtf16(text);
  const std::string utf8 = kiln::jni::utf16ToUtf8(once.data(), once.size());
  if (kiln::jni::utf8ToUtf16(utf8) != once) std::abort();  // the cleaned text is stable
  // Any UTF-16 (lone surrogates too) gives UTF-8 that reads back the same.
  std::u16string units(size / 2, u'\0');
  for (size_t i = 0; i + 1 < size; i += 2) units[i / 2] = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
  const std::string back = kiln::jni::utf16ToUtf8(units.data(), units.size());
  const std::u16string again = kiln::jni::utf8ToUtf16(back);
  if (kiln::jni::utf16ToUtf8(again.data(), again.size()) != back) std::abort();
  return 0;
}
