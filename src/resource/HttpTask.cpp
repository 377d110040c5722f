/*
 * A form is posted in Do and its reply passed to a script function in Finish. The constructor
 * captures the Lua state and the resolved upload roots, so Do needs neither the script engine nor
 * the file utilities. Finish and the destructor both compare the current state with state_,
 * because a handler number means nothing in another state.
 */
#include "resource/HttpTask.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>

#include "engine/core/Log.h"
#include "engine/io/FileUtils.h"
#include "engine/script/LuaEngine.h"
#include "update/LibcurlWrapper.h"

namespace kiln {
namespace {

// Empty when the path does not exist. Symbolic links and ".." are gone from the result, which is
// what makes the prefix test in uploadAllowed meaningful.
std::string resolved(const std::string& path) {
  char buffer[PATH_MAX];
  return ::realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

}  // namespace

HttpTask::HttpTask(std::string url, Fields fields, int handler, long connectTimeoutMs, long timeoutMs)
    : url_(std::move(url)),
      fields_(std::move(fields)),
      handler_(handler),
      state_(LuaEngine::hasInstance() ? LuaEngine::getInstance()->getLuaState() : nullptr),
      connectTimeoutMs_(connectTimeoutMs),
      timeoutMs_(timeoutMs) {
  // Read here, on the main thread, where the file utilities are configured.
  FileUtils* files = FileUtils::getInstance();
  for (const std::string& root : {files->getExternalStoragePath(), files->getWritablePath()}) {
    std::string r = root.empty() ? std::string() : resolved(root);
    if (!r.empty()) uploadRoots_.push_back(r);
  }
}

HttpTask::~HttpTask() {
  // The handler belongs to the state it was made in; a state that is gone
  // took its references with it.
  if (handler_ > 0 && LuaEngine::hasInstance() && LuaEngine::getInstance()->getLuaState() == state_) {
    LuaEngine::getInstance()->getLuaStack()->removeScriptHandler(handler_);
  }
}

bool HttpTask::uploadAllowed(const std::string& path, const std::vector<std::string>& roots) {
  const std::string real = resolved(path);
  struct stat st{};
  if (real.empty() || ::stat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  for (const std::string& root : roots) {
    // The root directory needs its own case: in "/etc" the character after the prefix is 'e', not
    // a slash.
    if (root == "/") return true;
    // The slash test keeps the root "/data/app" from admitting "/data/app2/x".
    if (real.size() > root.size() && real.compare(0, root.size(), root) == 0 && real[root.size()] == '/') return true;
  }
  return false;
}

bool HttpTask::Do() {
  LibcurlWrapper http;
  result_ = false;
  if (!http.Init(connectTimeoutMs_, timeoutMs_)) return false;
  Fields text;
  for (const auto& [key, value] : fields_) {
    // "file1" matches; a shorter key such as "fil" compares unequal and goes as text.
    if (key.compare(0, 4, "file") != 0) {
      text.emplace(key, value);
    } else if (uploadAllowed(value, uploadRoots_)) {
      http.AddFile(value, key);
    } else {
      log("HttpTask: upload refused, not a file of the application's data: %s", value.c_str());
    }
  }
  result_ = http.SendRequest(url_, text, &response_, nullptr);
  return result_;
}

void HttpTask::Finish() {
  if (handler_ <= 0 || !LuaEngine::hasInstance() || LuaEngine::getInstance()->getLuaState() != state_) return;
  LuaStack* stack = LuaEngine::getInstance()->getLuaStack();
  stack->pushBoolean(result_);
  stack->pushString(response_.c_str(), response_.size());
  stack->executeFunctionByHandler(handler_, 2);
}

}  // namespace kiln
