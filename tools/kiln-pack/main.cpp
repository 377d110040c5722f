// kiln-pack: builds, inspects and changes resource packages, and wraps and
// unwraps compressed data files.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "Commands.h"
#include "engine/core/Log.h"

namespace {

// The defaults and the chunk-size limit quoted here are repeated by hand from Options and from the
// checks in main; a change to either has to be made in both places.
const char kHelp[] =
    "usage: kiln-pack COMMAND [OPTIONS] ARGS...\n"
    "\n"
    "Resource packages:\n"
    "  create PACKAGE DIR            a new package from every file under DIR (names\n"
    "                                are paths relative to DIR, with \"/\")\n"
    "  list PACKAGE                  names, stored and unpacked sizes, flags (C\n"
    "                                compressed, D deleted) and versions\n"
    "  extract PACKAGE OUTDIR [NAME] every file, or one, under OUTDIR\n"
    "  add PACKAGE NAME FILE         store FILE under NAME (replacing a file of that name)\n"
    "  remove PACKAGE NAME...        delete files\n"
    "  patch TARGET SOURCE           copy every file of SOURCE into TARGET\n"
    "  verify PACKAGE                check the tables and that every file reads and inflates\n"
    "\n"
    "Compressed data files (\"pk2018@lumo&SIZE&\" + zlib stream):\n"
    "  wrap INPUT OUTPUT             compress INPUT into a wrapped file\n"
    "  unwrap INPUT OUTPUT           inflate a wrapped file\n"
    "\n"
    "Options:\n"
    "  --no-compress                 create, add: store files raw\n"
    "  --chunk-size N                create: the package's chunk size (default 262144, at least 4096)\n"
    "  --user-data N                 create: bytes of user data per entry (default 0)\n"
    "  --file-version N              create, add: the version recorded with each file (default 0)\n"
    "  --check-version               patch: keep target files whose version is newer\n"
    "  --all                         list: deleted entries too\n"
    "  --wait                        create, add, remove, patch: wait while another\n"
    "                                writer holds the package (else fail at once\n"
    "                                with \"package in use\")\n"
    "  -h, --help                    this text\n"
    "\n"
    "Exit status: 0 success, 1 failure, 2 bad usage.\n";

// Prints to standard error and returns kUsage, so callers can write "return usage(...)". The
// message is either a complaint or the argument pattern of the command that was misused.
int usage(const std::string& message) {
  std::fprintf(stderr, "kiln-pack: %s\nTry 'kiln-pack --help'.\n", message.c_str());
  return kilnpack::kUsage;
}

// Accepts a decimal number up to 4294967295 and leaves out untouched on failure. A leading sign is
// refused because strtoul would accept it and negate the value as unsigned.
bool parseUnsigned(const char* text, unsigned& out) {
  if (!text || !*text || *text == '-' || *text == '+') return false;
  // strtoul signals overflow through errno but does not clear it on success, so an old value would
  // look like a failure.
  errno = 0;
  char* end = nullptr;
  const unsigned long v = std::strtoul(text, &end, 10);
  // end must have reached the terminator: "12k" stops at the k and is refused. The explicit limit
  // matters where unsigned long has 64 bits; 4294967296 parses there but would become 0 in out.
  if (errno != 0 || *end != '\0' || v > 0xFFFFFFFFul) return false;
  out = static_cast<unsigned>(v);
  return true;
}

}  // namespace

// Works in two passes: the loop sorts arguments into options and operands, so options may stand
// before or after the command, then the first operand selects the command. An option the chosen
// command does not use is accepted and has no effect.
int main(int argc, char** argv) {
  // Library messages go to standard error, prefixed, so that list output stays clean.
  kiln::setLogToStdout(false);
  kiln::addLogListener([](std::string_view line) {
    // A string_view need not end in NUL, so the line is copied into a string before it reaches the
    // %s below.
    const std::string text = kilnpack::escapeControlBytes(std::string(line));
    std::fprintf(stderr, "kiln-pack: %s\n", text.c_str());
  });

  kilnpack::Options options;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    // Reads the value after the current option. i is captured by reference and moves on only when
    // the value parses, so the loop does not take that value for an operand.
    auto number = [&](unsigned& out) {
      if (i + 1 >= argc || !parseUnsigned(argv[i + 1], out)) return false;
      ++i;
      return true;
    };
    if (a == "-h" || a == "--help" || a == "help") {
      std::fputs(kHelp, stdout);
      return kilnpack::kOk;
    } else if (a == "--no-compress") {
      options.compress = false;
    } else if (a == "--check-version") {
      options.checkVersion = true;
    } else if (a == "--all") {
      options.all = true;
    } else if (a == "--wait") {
      options.wait = true;
    } else if (a == "--chunk-size") {
      // The parse is tested first, so the limit is applied only to a value that was really given:
      // 4095 is refused, 4096 accepted.
      if (!number(options.chunkSize) || options.chunkSize < 4096) return usage("--chunk-size needs a number >= 4096");
    } else if (a == "--user-data") {
      if (!number(options.userDataSize) || options.userDataSize > 65536)
        return usage("--user-data needs a number up to 65536");
    } else if (a == "--file-version") {
      if (!number(options.fileVersion)) return usage("--file-version needs a number");
    } else if (a.size() > 1 && a[0] == '-') {
      return usage("unknown option " + std::string(a));
    } else {
      // Operands keep their order. A lone "-" also lands here, since an option needs at least two
      // characters.
      args.emplace_back(a);
    }
  }
  if (args.empty()) return usage("no command given");
  // Copied out before the erase, which shifts the remaining operands down: from here on args[0] is
  // the command's first operand and need counts operands only.
  const std::string command = args[0];
  args.erase(args.begin());
  auto need = [&](size_t n) { return args.size() == n; };
  using namespace kilnpack;
  if (command == "create") return need(2) ? createCommand(args[0], args[1], options) : usage("create PACKAGE DIR");
  if (command == "list") return need(1) ? listCommand(args[0], options) : usage("list PACKAGE");
  if (command == "extract") {
    if (args.size() == 2) return extractCommand(args[0], args[1], nullptr);
    // The pointer refers into args, which outlives the call; the two-operand form passes null to
    // ask for all files.
    if (args.size() == 3) return extractCommand(args[0], args[1], &args[2]);
    return usage("extract PACKAGE OUTDIR [NAME]");
  }
  if (command == "add") return need(3) ? addCommand(args[0], args[1], args[2], options) : usage("add PACKAGE NAME FILE");
  if (command == "remove") {
    // The number of names is open, so only a minimum is tested: the package and at least one name.
    // Everything after args[0] is passed on as names.
    if (args.size() < 2) return usage("remove PACKAGE NAME...");
    return removeCommand(args[0], std::vector<std::string>(args.begin() + 1, args.end()), options);
  }
  if (command == "patch") return need(2) ? patchCommand(args[0], args[1], options) : usage("patch TARGET SOURCE");
  if (command == "verify") return need(1) ? verifyCommand(args[0]) : usage("verify PACKAGE");
  if (command == "wrap") return need(2) ? wrapCommand(args[0], args[1]) : usage("wrap INPUT OUTPUT");
  if (command == "unwrap") return need(2) ? unwrapCommand(args[0], args[1]) : usage("unwrap INPUT OUTPUT");
  // Reached only when no command matched, because each branch above returns, with a wrong operand
  // count too.
  return usage("unknown command " + command);
}
