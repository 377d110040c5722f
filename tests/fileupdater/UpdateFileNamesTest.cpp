// Which names from a downloaded version database may become files under
// "patchs/".
#include "support/TestSupport.h"
#include "update/UpdateFileNames.h"

namespace kiln {
namespace {

TEST(UpdateFileNames, OnlyPlainRelativeNamesThatAreNotTheUpdatersOwn) {
  struct Case {
    const char* name;
    bool usable;
  };
  const Case cases[] = {
      {"ui/hero.csprite", true},
      {"a.txt", true},
      {"deep/er/name.bin", true},
      {"media/CurrentVersion.file", true},  // only the top-level databases are reserved
      {"", false},
      {"../escape", false},
      {"a/../../x", false},
      {"/abs/path", false},
      {"a//b", false},
      {"a/./b", false},
      {"a\\b", false},  // would be rewritten, so the three places that use the name disagree
      {"C:/x", false},
      {"line\nbreak", false},
      {"CurrentVersion.file", false},
      {"currentversion.FILE", false},  // external storage ignores case
      {"CurrentVersion.file-journal", false},
      {"RemoteVersion.file", false},
      {"RemoteVersion.file.kiln-part", false},
      {"ui/a.txt.kiln-part", false},
      {"ui/.save-12-3.tmp", false},
  };
  const std::string base = "/data/ext/patchs/";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isUsableUpdateName(c.name), c.usable);
    std::optional<std::string> path = updateFilePath(base, c.name);
    EXPECT_EQ(path.has_value(), c.usable);
    if (path) {
      EXPECT_EQ(*path, base + c.name);
    }
  }
}

}  // namespace
}  // namespace kiln
