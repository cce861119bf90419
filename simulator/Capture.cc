// The capture of what a generation outputs: when TOVIK_SIM_CAPTURE_DIR names
// a folder, InitiateGeneration writes the first samples of every enabled
// channel there as CSV (time in seconds, volts).
#include "Capture.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "Arguments.h"
#include "Generation.h"
#include "tovik/tovik_attributes.h"
#include "tovik/tovik_status.h"

namespace sim {

namespace {

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};

// Writes one channel's file; the reason when it could not. A file that
// could not be written whole (a full disk) is removed, so no truncated
// capture is left behind. The file is closed on every way out, a cancelled
// thread's unwinding included.
bool writeFile(const std::string& path, const std::vector<std::pair<double, double>>& points, Text& reason) {
  std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "w"));
  if (!file) {
    reason = msg::captureFileFailed(path, std::strerror(errno));
    return false;
  }
  int error = 0;
  const auto failed = [&](bool bad) {
    if (bad && error == 0) error = errno != 0 ? errno : EIO;
    return bad;
  };
  errno = 0;
  bool written = !failed(std::fputs("time_s,volts\n", file.get()) < 0);
  for (const auto& point : points) {
    if (!written) break;
    written = !failed(std::fprintf(file.get(), "%.9g,%.9g\n", point.first, point.second) < 0);
  }
  written = !failed(std::fclose(file.release()) != 0) && written;
  if (written) return true;
  std::remove(path.c_str());
  reason = msg::captureFileRemoved(path, std::strerror(error));
  return false;
}

}  // namespace

std::string captureFileName(ViSession vi, const std::string& channel) {
  return "tovik_sim_" + std::to_string(vi) + "_channel" + channel + ".csv";
}

ViStatus writeCapture(const Call& call) {
  const char* folder = std::getenv(kCaptureDirVariable);
  if (folder == nullptr || *folder == '\0') return VI_SUCCESS;
  const Session& session = call.session();
  std::vector<Text> problems;
  for (size_t channel : enabledChannels(session)) {
    const std::string path = std::string(folder) + "/" + captureFileName(call.vi(), session.channels[channel].name);
    Text reason;
    if (!writeFile(path, firstSamples(session, channel, kCaptureSamples), reason)) problems.push_back(std::move(reason));
  }
  if (problems.empty()) return VI_SUCCESS;
  return call.warn(TOVIK_WARN_CAPTURE_NOT_WRITTEN, msg::captureNotWritten(Text::list(std::move(problems), "; ")));
}

}  // namespace sim
