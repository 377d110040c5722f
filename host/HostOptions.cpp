/*
 * Turns the command line into HostOptions and the events text into a list of HostEvent, checking
 * both before the engine is started. Both parsers share the strict number helpers, which take a
 * whole string or nothing, and both stop at the first problem with a message in `error`. Options
 * are stored as they are met, and rules that involve several options are tested after the last
 * argument, so their order on the command line is free. Events are returned in the order of their
 * lines, not sorted by frame.
 */
#include "HostOptions.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace kiln::host {
namespace {

// Signs are refused before the conversion because strtoull accepts them: "-1" would come back as
// 18446744073709551615.
bool parseUnsigned(const std::string& s, uint64_t& out) {
  if (s.empty() || s[0] == '-' || s[0] == '+') return false;
  char* end = nullptr;
  errno = 0;
  unsigned long long v = std::strtoull(s.c_str(), &end, 10);
  // errno catches values above 64 bits, and a character left at `end` catches input such as "10k".
  if (errno != 0 || *end != '\0') return false;
  out = v;
  return true;
}

// Takes a sign, unlike parseUnsigned, so "-5" is valid here. The value passes through long and is
// narrowed only after the int range test.
bool parseInt(const std::string& s, int& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(s.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return false;
  out = static_cast<int>(v);
  return true;
}

bool parseDouble(const std::string& s, double& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(s.c_str(), &end);
  // strtod also reads "inf" and "nan", which set no error, so isfinite has to turn them away.
  // "1e999" overflows and is caught by errno.
  if (errno != 0 || *end != '\0' || !std::isfinite(v)) return false;
  out = v;
  return true;
}

}  // namespace

const char* hostUsage() {
  // The adjacent literals join into one string with static storage; the caller must not free it.
  // An option added to parseHostOptions needs its text here too.
  return "usage: kiln-host [--assets DIR] [--external DIR] [--writable DIR] [--size WxH]\n"
         "                 [--frames N] [--fixed-dt SECONDS] [--events FILE] [--fail-on-lua-error]\n"
         "                 [--save-frames DIR [--save-every K | --save-at N,M,...]]\n"
         "                 [--version-code N] [--version-name S] [--log FILE] [--projection 2d|3d]\n"
         "                 [--voice-script FILE] [--device FILE] [--particle-seed N]\n"
         "                 [--script-timeout SECONDS] [--trace FILE] [--window]\n"
         "\n"
         "  --assets DIR        the application package (scripts/, game.data); default samples/demo\n"
         "  --external DIR      external data directory (created when missing)\n"
         "  --writable DIR      private writable directory (created when missing)\n"
         "  --size WxH          frame size in pixels (default 1136x640)\n"
         "  --frames N          run N loop iterations, then end the engine and exit 0\n"
         "  --fixed-dt S        virtual clock advancing S seconds per iteration, no sleeping\n"
         "  --events FILE       lines 'FRAME EVENT [ARGS]' delivered before iteration FRAME (0-based):\n"
         "                      background, foreground, network INT, battery FLOAT, quit,\n"
         "                      lowmemory, netspeed INT, imagesaved PATH, convert IN OUT,\n"
         "                      touch-began|touch-moved|touch-ended ID X Y (pixels, top-left), back\n"
         "  --fail-on-lua-error exit 1 when any script error was logged\n"
         "  --save-frames DIR   write presented frames as DIR/frame_NNNNNN.png\n"
         "  --save-every K      save every K-th frame (default: every frame)\n"
         "  --save-at N,M,...   save only these frames\n"
         "  --version-code N    the application's version code (default: the build's)\n"
         "  --version-name S    the application's version name (default: the build's)\n"
         "  --log FILE          also write every log line to FILE\n"
         "  --projection 2d|3d  how game scenes project: orthographic (default) or perspective\n"
         "  --voice-script FILE JSON lines telling the stand-in voice service what to answer:\n"
         "                      {\"on\": \"0x19001\"|\"start\", \"after_ms\": 20, \"notify\": \"stopRecord\",\n"
         "                       \"fields\": [12, \"v/a.amr\", \"x\"]} or {\"init\": \"fail\"}; lines with one\n"
         "                      trigger post together. Without it logins and transfers succeed, stop\n"
         "                      ends a recording, playback ends after a second\n"
         "  --font-metrics fixed|font  labels measure with fixed advances (tests) or the font file\n"
         "  --device FILE       what the device reports, 'key=value' lines: versionCode, versionName,\n"
         "                      deviceId, macAddress, networkType, totalMemory, availableExternalMemory,\n"
         "                      language, packageName, obbPath, externalStoragePath, clipboard\n"
         "  --particle-seed N   seed the particle generator (srand48's sequence) with N\n"
         "  --script-timeout S  interrupt a script call running longer than S seconds (a script\n"
         "                      error); default off. SIGINT/SIGTERM interrupt the running script\n"
         "                      and end the engine (exit 130/143); a second one exits at once\n"
         "  --trace FILE        record a frame trace (Trace Event Format JSON) and write it at exit\n"
         "  --window            draw into an X11 window (--size sets it): mouse buttons are touches\n"
         "                      0 (left) and 1 (right), Escape is back, P pauses and resumes,\n"
         "                      F12 saves the next frame, F5 restarts, closing the window quits\n";
}

// On failure `out` may already hold the options before the bad one, so callers should not use it.
// A repeated option overwrites its earlier value, except --save-at, whose numbers add up.
bool parseHostOptions(int argc, char** argv, HostOptions& out, std::string& error, bool& helpRequested) {
  helpRequested = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the next argument whatever it looks like, even one that starts with dashes. It moves
    // `i` forward through the reference, so the loop does not read the value again as an option.
    auto value = [&](std::string& v) -> bool {
      if (i + 1 >= argc) {
        error = arg + " needs a value";
        return false;
      }
      v = argv[++i];
      return true;
    };
    std::string v;
    if (arg == "--help" || arg == "-h") {
      // Returns success at once, so later arguments are not read and the checks after the loop do
      // not run. The caller must look at helpRequested before using the options.
      helpRequested = true;
      return true;
    } else if (arg == "--assets") {
      if (!value(out.assets)) return false;
    } else if (arg == "--external") {
      if (!value(out.external)) return false;
    } else if (arg == "--writable") {
      if (!value(out.writable)) return false;
    } else if (arg == "--size") {
      if (!value(v)) return false;
      const size_t x = v.find('x');
      uint64_t w = 0, h = 0;
      // "1136x640" splits at index 4 into 1136 and 640. In "640x480x2" the second part is "480x2",
      // which parseUnsigned refuses. The upper bound is tested before the casts to int below.
      if (x == std::string::npos || !parseUnsigned(v.substr(0, x), w) || !parseUnsigned(v.substr(x + 1), h) ||
          w == 0 || h == 0 || w > 16384 || h > 16384) {
        error = "--size takes WxH with both between 1 and 16384, got '" + v + "'";
        return false;
      }
      out.width = static_cast<int>(w);
      out.height = static_cast<int>(h);
    } else if (arg == "--frames") {
      uint64_t n = 0;
      if (!value(v)) return false;
      if (!parseUnsigned(v, n)) {
        error = "--frames takes a non-negative integer, got '" + v + "'";
        return false;
      }
      // `frames` is optional, so an explicit 0 stays distinct from no limit.
      out.frames = n;
    } else if (arg == "--fixed-dt") {
      double d = 0;
      if (!value(v)) return false;
      // Zero is accepted and gives a clock that stands still.
      if (!parseDouble(v, d) || d < 0) {
        error = "--fixed-dt takes a non-negative number of seconds, got '" + v + "'";
        return false;
      }
      out.fixedDt = d;
    } else if (arg == "--projection") {
      if (!value(v)) return false;
      if (v != "2d" && v != "3d") {
        error = "--projection takes 2d or 3d, got '" + v + "'";
        return false;
      }
      out.projection3d = v == "3d";
    } else if (arg == "--events") {
      if (!value(out.eventsFile)) return false;
    } else if (arg == "--fail-on-lua-error") {
      out.failOnLuaError = true;
    } else if (arg == "--save-frames") {
      if (!value(out.saveFramesDir)) return false;
    } else if (arg == "--save-every") {
      if (!value(v)) return false;
      // Zero is refused because saveEvery == 0 stands for "not given" in the checks after the loop
      // and in the frame filter.
      if (!parseUnsigned(v, out.saveEvery) || out.saveEvery == 0) {
        error = "--save-every takes a positive integer, got '" + v + "'";
        return false;
      }
    } else if (arg == "--save-at") {
      if (!value(v)) return false;
      // Needs its own test: on an empty string the getline loop below would run zero times and the
      // option would pass without a number.
      if (v.empty()) {
        error = "--save-at takes frame numbers separated by commas, got ''";
        return false;
      }
      std::stringstream ss(v);
      std::string item;
      // "3,7" adds 3 and then 7. "3,,7" gives an empty item in the middle, which parseUnsigned
      // refuses.
      while (std::getline(ss, item, ',')) {
        uint64_t n = 0;
        if (!parseUnsigned(item, n)) {
          error = "--save-at takes frame numbers separated by commas, got '" + v + "'";
          return false;
        }
        out.saveAt.push_back(n);
      }
    } else if (arg == "--version-code") {
      int n = 0;
      if (!value(v)) return false;
      if (!parseInt(v, n)) {
        error = "--version-code takes an integer, got '" + v + "'";
        return false;
      }
      out.versionCode = n;
    } else if (arg == "--version-name") {
      if (!value(v)) return false;
      out.versionName = v;
    } else if (arg == "--log") {
      if (!value(out.logFile)) return false;
    } else if (arg == "--voice-script") {
      if (!value(out.voiceScript)) return false;
    } else if (arg == "--device") {
      if (!value(out.deviceFile)) return false;
    } else if (arg == "--particle-seed") {
      uint64_t n = 0;
      if (!value(v)) return false;
      // The bound is tested on the 64-bit value, so the cast below cannot drop bits: 4294967296 is
      // refused instead of turning into 0.
      if (!parseUnsigned(v, n) || n > UINT32_MAX) {
        error = "--particle-seed takes an integer from 0 to 4294967295, got '" + v + "'";
        return false;
      }
      out.particleSeed = static_cast<uint32_t>(n);
    } else if (arg == "--script-timeout") {
      if (!value(v)) return false;
      // Zero is refused since it is the default that leaves script calls untimed; leaving the
      // option out is the way to ask for that.
      if (!parseDouble(v, out.scriptTimeout) || out.scriptTimeout <= 0) {
        error = "--script-timeout takes a positive number of seconds, got '" + v + "'";
        return false;
      }
    } else if (arg == "--trace") {
      if (!value(out.traceFile)) return false;
    } else if (arg == "--window") {
      out.window = true;
    } else if (arg == "--font-metrics") {
      std::string kind;
      if (!value(kind)) return false;
      if (kind != "fixed" && kind != "font") {
        error = "--font-metrics takes 'fixed' or 'font'";
        return false;
      }
      out.fixedFontMetrics = kind == "fixed";
    } else {
      error = "unknown option '" + arg + "'";
      return false;
    }
  }
  // Tested here and not in the branches, because either option may come first.
  if (out.saveEvery && !out.saveAt.empty()) {
    error = "--save-every and --save-at exclude each other";
    return false;
  }
  // Either option only selects among saved frames, so without a directory it would have no effect.
  if ((out.saveEvery || !out.saveAt.empty()) && out.saveFramesDir.empty()) {
    error = "--save-every and --save-at need --save-frames";
    return false;
  }
  return true;
}

// Each line is split at whitespace, so a path argument cannot contain a blank. On failure `out`
// keeps the events of the lines before the bad one.
bool parseHostEvents(const std::string& text, std::vector<HostEvent>& out, std::string& error) {
  std::stringstream lines(text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    // Lines that end in CR LF keep the CR after getline.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::stringstream words(line);
    std::vector<std::string> w;
    std::string word;
    while (words >> word && word[0] != '#') w.push_back(word);  // the rest of the line is a comment
    if (w.empty() || w[0][0] == '#') continue;
    auto fail = [&](const std::string& why) {
      error = "line " + std::to_string(number) + ": " + why;
      return false;
    };
    HostEvent e;
    // Blank and comment lines count as well, so the number matches what an editor shows.
    e.line = number;
    if (!parseUnsigned(w[0], e.frame)) return fail("the frame must be a non-negative integer, got '" + w[0] + "'");
    if (w.size() < 2) return fail("an event name must follow the frame");
    e.name = w[1];
    if (e.name == "background" || e.name == "foreground" || e.name == "quit") {
      if (w.size() != 2) return fail("'" + e.name + "' takes no argument");
    } else if (e.name == "network") {
      // The word count includes the frame and the name, so one argument makes three words. It is
      // tested first, so w[2] exists when it is parsed.
      if (w.size() != 3 || !parseInt(w[2], e.intValue)) return fail("'network' takes one integer");
    } else if (e.name == "battery") {
      double d = 0;
      // A finite double can still be too large for a float: 1e39 passes parseDouble but exceeds
      // FLT_MAX, about 3.4e38, and converting it would be undefined.
      if (w.size() != 3 || !parseDouble(w[2], d) || std::fabs(d) > FLT_MAX) return fail("'battery' takes one number");
      e.floatValue = static_cast<float>(d);
    } else if (e.name == "touch-began" || e.name == "touch-moved" || e.name == "touch-ended") {
      double x = 0, y = 0;
      // "12 touch-began 0 100.5 200" has five words and gives frame 12, id 0, x 100.5 and y 200.
      // The id travels in intValue.
      if (w.size() != 5 || !parseInt(w[2], e.intValue) || e.intValue < 0 || !parseDouble(w[3], x) ||
          !parseDouble(w[4], y))
        return fail("'" + e.name + "' takes a touch id (0 or more) and frame pixels X Y");
      e.x = static_cast<float>(x);
      e.y = static_cast<float>(y);
    } else if (e.name == "back") {
      if (w.size() != 2) return fail("'back' takes no argument");
    } else if (e.name == "lowmemory") {
      if (w.size() != 2) return fail("'lowmemory' takes no argument");
    } else if (e.name == "netspeed") {
      if (w.size() != 3 || !parseInt(w[2], e.intValue)) return fail("'netspeed' takes one integer");
    } else if (e.name == "imagesaved") {
      if (w.size() != 3) return fail("'imagesaved' takes one path");
      e.path = w[2];
    } else if (e.name == "convert") {
      if (w.size() != 4) return fail("'convert' takes an input and an output path");
      // `path` is the input and `path2` the output.
      e.path = w[2];
      e.path2 = w[3];
    } else {
      // "resize", "snapshot" and "restart" end up here as well: HostRunner::deliver knows them,
      // but an events file cannot ask for them.
      return fail("unknown event '" + e.name + "'");
    }
    // Frames may appear in any order in the file; HostRunner::run sorts the list before it
    // delivers.
    out.push_back(e);
  }
  return true;
}

}  // namespace kiln::host
