// The capture of what a generation outputs: when TOVIK_SIM_CAPTURE_DIR names
// a folder, InitiateGeneration writes the first samples of every enabled
// channel there as CSV (time in seconds, volts), one file per channel and
// initiate.
#include "Capture.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "Arguments.h"
#include "Attributes.h"
#include "Generation.h"
#include "OutputPath.h"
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
bool writeFile(const std::string& path, const char* header, const std::vector<std::pair<double, double>>& points,
               Text& reason) {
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
  bool written = !failed(std::fputs(header, file.get()) < 0 || std::fputc('\n', file.get()) == EOF);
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

ViInt32 initialCaptureSamples() {
  const char* text = std::getenv(kCaptureSamplesVariable);
  if (text == nullptr || *text == '\0') return kDefaultCaptureSamples;
  char* end = nullptr;
  errno = 0;
  const long count = std::strtol(text, &end, 10);
  const AttributeDefinition& definition = attribute(TOVIK_ATTR_CAPTURE_SAMPLES);
  const bool inRange = count >= definition.check.low.number && count <= definition.check.high.number;
  return (errno == 0 && *end == '\0' && inRange) ? static_cast<ViInt32>(count) : kDefaultCaptureSamples;
}

std::string captureFileName(ViSession vi, uint32_t run, const std::string& channel) {
  char number[16];
  std::snprintf(number, sizeof number, "%04u", run);
  return "tovik_sim_" + std::to_string(vi) + "_run" + number + "_channel" + channel + ".csv";
}

std::string notInitiatedFileName(ViSession vi) { return "tovik_sim_" + std::to_string(vi) + "_not_initiated.txt"; }

namespace {

const char* captureFolder() {
  const char* folder = std::getenv(kCaptureDirVariable);
  return folder != nullptr && *folder != '\0' ? folder : nullptr;
}

}  // namespace

ViStatus writeCapture(const Call& call) {
  const char* folder = captureFolder();
  if (folder == nullptr) return VI_SUCCESS;
  const Session& session = call.session();
  const auto count = static_cast<size_t>(session.int32(TOVIK_ATTR_CAPTURE_SAMPLES));
  std::vector<Text> problems;
  for (size_t channel : enabledChannels(session)) {
    const std::string path =
        std::string(folder) + "/" + captureFileName(call.vi(), session.initiations, session.channels[channel].name);
    const Points points = firstSamples(session, channel, count);
    Text reason;
    if (!writeFile(path, "time_s,volts", points, reason)) problems.push_back(std::move(reason));
    // Marker events and the digital pattern go beside it: <name>_markers.csv.
    for (const CaptureExtra& extra : captureExtras(session, channel, points)) {
      const std::string extraPath = path.substr(0, path.size() - 4) + extra.suffix + ".csv";
      if (!writeFile(extraPath, extra.header.c_str(), extra.rows, reason)) problems.push_back(std::move(reason));
    }
  }
  if (problems.empty()) return VI_SUCCESS;
  return call.warn(TOVIK_WARN_CAPTURE_NOT_WRITTEN, msg::captureNotWritten(Text::list(std::move(problems), "; ")));
}

void noteNeverInitiated(const Call& call) noexcept {
  try {
    const char* folder = captureFolder();
    if (folder == nullptr || call.session().initiations != 0) return;
    std::unique_ptr<FILE, FileCloser> file(
        std::fopen((std::string(folder) + "/" + notInitiatedFileName(call.vi())).c_str(), "w"));
    if (!file) return;
    std::fprintf(file.get(),
                 "Session %u (simulated %s) was closed without tovik_InitiateGeneration: the generator never\n"
                 "started, so nothing was captured. Configuring a channel does not start it; call\n"
                 "tovik_InitiateGeneration once the channels are set.\n",
                 static_cast<unsigned>(call.vi()), call.session().productName().c_str());
  } catch (...) {
    // A note is best effort: closing never fails for it.
  }
}

}  // namespace sim
