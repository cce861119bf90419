// Whole log lines on standard error.
#include "Log.h"

#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>

namespace tovik_server {

// Builds the whole line first and writes it with a single fwrite under a function-local mutex, so
// lines from threads writing at once never interleave; the flush sends each line out at once.
void logLine(const std::string& line) {
  static std::mutex mutex;
  const std::string text = "tovik-server: " + line + "\n";
  std::lock_guard<std::mutex> lock(mutex);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

namespace {

// Lines logged per address in each one-second window, and how many addresses are tracked before
// stale ones are pruned.
constexpr int kRefusalsPerSecond = 5;
constexpr std::size_t kAddressesKept = 1024;

// One address's current window: when it began, how many lines it logged, and how many it left out.
struct Refusals {
  std::chrono::steady_clock::time_point window;
  int logged = 0;
  long suppressed = 0;
};

// "ipv4:127.0.0.1:PORT" without its port.
std::string addressOf(const std::string& peer) {
  const std::size_t colon = peer.rfind(':');
  return colon == std::string::npos || colon < peer.find(':') + 1 ? peer : peer.substr(0, colon);
}

}  // namespace

void logRefused(const std::string& peer, const std::string& what, const std::string& why) {
  static std::mutex mutex;
  static std::map<std::string, Refusals> byAddress;
  const auto now = std::chrono::steady_clock::now();
  const std::string address = addressOf(peer);
  long suppressed = 0;
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Pruning happens only when a new address arrives at a full map. It drops only entries whose
    // window is over a second old and that hold no untold count, so the map can stay above the
    // limit when none qualify.
    if (byAddress.size() >= kAddressesKept && byAddress.count(address) == 0) {
      for (auto entry = byAddress.begin(); entry != byAddress.end();)
        entry = now - entry->second.window > std::chrono::seconds(1) && entry->second.suppressed == 0
                    ? byAddress.erase(entry)
                    : std::next(entry);
    }
    Refusals& refusals = byAddress[address];
    // A new entry starts at the clock's epoch, so its first refusal always opens a window; the old
    // window's untold count is taken out to be reported.
    if (now - refusals.window >= std::chrono::seconds(1)) {
      suppressed = refusals.suppressed;
      refusals = Refusals{now, 0, 0};
    }
    // The sixth refusal within a second is counted and returns without logging.
    if (refusals.logged == kRefusalsPerSecond) {
      ++refusals.suppressed;
      return;
    }
    ++refusals.logged;
  }
  // Written after the lock is released, so logLine's own lock is never taken inside this one.
  if (suppressed > 0) logLine(std::to_string(suppressed) + " more refusals from " + address + " not logged");
  logLine("refused " + what + " from " + peer + ": " + why);
}

std::string quoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || c == '\'' || c == '\\') {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "'";
}

}  // namespace tovik_server
