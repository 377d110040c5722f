// Names resolved against the application package and the search paths, with
// the roots given relative to the working directory or absolute.
#include <gtest/gtest.h>
#include <unistd.h>

#include "engine/io/FileUtils.h"
#include "support/TestSupport.h"

namespace kiln {
namespace {

TEST(FileUtilsTest, ANameAlreadyUnderARootIsNotPrefixedAgain) {
  test::TempDir dir;
  test::writeFile(dir.file("assets/Version.xml"), "packaged");
  test::writeFile(dir.file("assets/extra/level.txt"), "extra");
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  FileUtils* files = FileUtils::getInstance();
  for (const std::string& root : {std::string("assets"), dir.file("assets")}) {
    SCOPED_TRACE(root);
    files->setDefaultResourceRootPath(root);
    files->setSearchPaths({"extra"});
    const std::string& r = files->getDefaultResourceRootPath();
    struct Case {
      std::string name;
      std::string content;  // "" = not found
    };
    const Case cases[] = {
        {"Version.xml", "packaged"},
        {r + "Version.xml", "packaged"},  // as the updater builds it
        {"level.txt", "extra"},
        {r + "extra/level.txt", "extra"},
        {r + "missing.xml", ""},
        {r + "Version.xml.bak", ""},
    };
    for (const Case& c : cases) {
      EXPECT_EQ(std::string(files->getDataFromDisk(c.name).view()), c.content) << c.name;
      EXPECT_EQ(files->isFileExistOnDisk(c.name), !c.content.empty()) << c.name;
    }
  }
  files->setSearchPaths({});
  FileUtils::destroyInstance();
  ASSERT_EQ(chdir(previous), 0);
}

}  // namespace
}  // namespace kiln
