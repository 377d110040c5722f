#pragma once
// A form post for a script on the post-task thread; the script handler gets
// (ok, response) on the main thread. Made by ResService::postHttpTask.
//
// Fields whose key begins with "file" name local files to upload as parts
// of that name. Only regular files inside the application's own data
// directories (external and writable) are sent; any other path is logged
// and left out, so a form that carries an outside "filename" cannot send
// arbitrary files.
#include <map>
#include <string>
#include <vector>

#include "resource/Task.h"

struct lua_State;

namespace kiln {

class HttpTask : public Task {
 public:
  using Fields = std::map<std::string, std::string>;

  // `handler` is a script function reference the task now owns (0: none).
  HttpTask(std::string url, Fields fields, int handler, long connectTimeoutMs, long timeoutMs);
  ~HttpTask() override;

  bool Do() override;
  void Finish() override;

  bool result() const { return result_; }
  const std::string& response() const { return response_; }
  // Whether `path` may be uploaded: an existing regular file below one of
  // `roots` once both are resolved.
  static bool uploadAllowed(const std::string& path, const std::vector<std::string>& roots);

 private:
  std::string url_;
  Fields fields_;
  int handler_;
  lua_State* state_;  // the state the handler belongs to
  long connectTimeoutMs_;
  long timeoutMs_;
  std::vector<std::string> uploadRoots_;
  std::string response_;
  bool result_ = false;
};

}  // namespace kiln
