// Opening simulated sessions through the shipped library, reading the
// errors the simulator records, its capture files and its attribute table.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tovik/tovik_internal.h"

namespace simtest {

inline std::string options(const std::string& driverSetup) {
  return "Simulate=1, DriverSetup=" + driverSetup;
}

// A whole DriverSetup value.
struct Setup {
  std::string driverSetup;
};

// A simulated session of `model`, closed at the end of the scope.
class SimulatedSession {
 public:
  explicit SimulatedSession(const std::string& model) : SimulatedSession(model, "") {}
  SimulatedSession(const std::string& model, const std::string& bus)
      : SimulatedSession(Setup{"Model:" + model + (bus.empty() ? "" : ";BoardType:" + bus)}) {}
  explicit SimulatedSession(const Setup& setup) {
    status_ = tovik_InitWithOptions("", VI_FALSE, VI_TRUE, options(setup.driverSetup).c_str(), &vi_);
  }
  ~SimulatedSession() {
    if (vi_ != 0) tovik_close(vi_);
  }
  SimulatedSession(const SimulatedSession&) = delete;
  SimulatedSession& operator=(const SimulatedSession&) = delete;

  ViStatus status() const { return status_; }
  ViSession vi() const { return vi_; }
  operator ViSession() const { return vi_; }
  // Closes now; the destructor then leaves the handle alone.
  ViStatus close() {
    const ViStatus result = tovik_close(vi_);
    vi_ = 0;
    return result;
  }

 private:
  ViSession vi_ = 0;
  ViStatus status_ = 0;
};

struct RecordedError {
  ViStatus code = 0;
  std::string description;  // the simulator's: message, then the elaboration
};

// The session's pending error (0: the thread's), read (and cleared) with
// tovik_GetError into a buffer of `room` bytes.
inline RecordedError takeError(ViSession vi, size_t room = 1024) {
  RecordedError error;
  std::vector<char> description(room, '\0');
  const ViStatus status =
      tovik_GetError(vi, &error.code, static_cast<ViInt32>(description.size()), description.data());
  EXPECT_EQ(status, 0) << "tovik_GetError";
  error.description = description.data();
  return error;
}

// Expects `status` to be `code`, recorded with an elaboration that holds
// every one of `pieces`.
inline void expectRecorded(ViSession vi, ViStatus status, ViStatus code, const std::vector<std::string>& pieces) {
  EXPECT_EQ(status, code);
  const RecordedError error = takeError(vi);
  EXPECT_EQ(error.code, code);
  for (const std::string& piece : pieces)
    EXPECT_NE(error.description.find(piece), std::string::npos) << "'" << piece << "' not in: " << error.description;
}

// A call with one bad argument: the status it returns, recorded with an
// elaboration that holds every one of `pieces`.
struct BadCall {
  const char* name;
  std::function<ViStatus(ViSession)> call;
  ViStatus code;
  std::vector<std::string> pieces;
  bool twoChannelsOnly = false;  // a case only a model of two channels has
};

inline ViReal64 real(ViSession vi, const char* channel, ViAttr id) {
  ViReal64 value = -12345.0;
  EXPECT_EQ(tovik_GetAttributeViReal64(vi, channel, id, &value), 0);
  return value;
}

inline ViInt32 int32(ViSession vi, const char* channel, ViAttr id) {
  ViInt32 value = -12345;
  EXPECT_EQ(tovik_GetAttributeViInt32(vi, channel, id, &value), 0);
  return value;
}

inline ViBoolean boolean(ViSession vi, const char* channel, ViAttr id) {
  ViBoolean value = 77;
  EXPECT_EQ(tovik_GetAttributeViBoolean(vi, channel, id, &value), 0);
  return value;
}

inline std::string text(ViSession vi, const char* channel, ViAttr id) {
  char value[256] = "";
  EXPECT_EQ(tovik_GetAttributeViString(vi, channel, id, sizeof value, value), 0);
  return value;
}

inline std::string trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  return first == std::string::npos ? std::string() : text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// An IVI configuration file of logical names (the engine stand-in's
// IVI_STANDIN_CONFIG), in place while it lives.
class LogicalNames {
 public:
  explicit LogicalNames(const std::string& text) {
    char path[] = "/tmp/simulator_logical_names_XXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    path_ = path;
    ::close(fd);
    std::ofstream(path_) << text;
    setenv("IVI_STANDIN_CONFIG", path_.c_str(), 1);
  }
  ~LogicalNames() {
    unsetenv("IVI_STANDIN_CONFIG");
    std::remove(path_.c_str());
  }
  LogicalNames(const LogicalNames&) = delete;
  LogicalNames& operator=(const LogicalNames&) = delete;

  // A logical name of a simulated `model` at `resource`.
  static std::string entry(const std::string& name, const std::string& resource, const std::string& model) {
    return "[LogicalName " + name + "]\nResourceName = " + resource +
           "\nOptionString = Simulate=1, DriverSetup=Model:" + model + "\n";
  }

 private:
  std::string path_;
};

using CaptureRows = std::vector<std::pair<double, double>>;

// A capture file: its header line, and its rows up to the first line that
// is not two numbers.
struct CaptureFile {
  std::string header;
  CaptureRows rows;
  bool whole = true;  // every line after the header is two numbers
};

inline CaptureFile readCapture(const std::string& path) {
  CaptureFile capture;
  std::ifstream in(path);
  std::getline(in, capture.header);
  std::string line;
  double first = 0, second = 0;
  while (std::getline(in, line)) {
    if (std::sscanf(line.c_str(), "%lf,%lf", &first, &second) != 2) {
      capture.whole = false;
      break;
    }
    capture.rows.emplace_back(first, second);
  }
  return capture;
}

// A fresh capture folder named by TOVIK_SIM_CAPTURE_DIR for the scope,
// removed with what is in it.
class CaptureFolder {
 public:
  CaptureFolder() {
    EXPECT_NE(mkdtemp(path_), nullptr);
    setenv("TOVIK_SIM_CAPTURE_DIR", path_, 1);
  }
  ~CaptureFolder() {
    unsetenv("TOVIK_SIM_CAPTURE_DIR");
    const std::string command = std::string("rm -rf '") + path_ + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
  }
  CaptureFolder(const CaptureFolder&) = delete;
  CaptureFolder& operator=(const CaptureFolder&) = delete;

  std::string file(const std::string& name) const { return std::string(path_) + "/" + name; }
  // A channel's capture file of a session's run ("0001"): "" the samples,
  // "_markers", "_pattern".
  std::string capture(ViSession vi, const std::string& run, const std::string& channel,
                      const std::string& suffix = "") const {
    return file("tovik_sim_" + std::to_string(vi) + "_run" + run + "_channel" + channel + suffix + ".csv");
  }

  // The rows of a channel's capture file of the session's latest run,
  // whichever channels it wrote; none when that run has no such file.
  CaptureRows read(ViSession vi, const std::string& channel, const std::string& suffix = "") const {
    const std::string prefix = "tovik_sim_" + std::to_string(vi) + "_run";
    unsigned long latest = 0;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
      const std::string name = entry.path().filename().string();
      if (name.compare(0, prefix.size(), prefix) == 0) latest = std::max(latest, std::stoul(name.substr(prefix.size())));
    }
    char run[16];
    std::snprintf(run, sizeof run, "%04lu", latest);
    return readCapture(capture(vi, run, channel, suffix)).rows;
  }

  std::vector<double> volts(ViSession vi, const std::string& channel) const {
    std::vector<double> values;
    for (const auto& row : read(vi, channel)) values.push_back(row.second);
    return values;
  }

 private:
  char path_[40] = "/tmp/simulator_capture_XXXXXX";
};

// An attribute of tables/simulated_attributes.table.
struct AttributeRow {
  std::string name;
  ViAttr id;
  std::string type;
  bool perChannel;
  bool writable;  // rw
  std::string check;
};

// The attributes of tables/simulated_attributes.table and the values and
// texts of its sets, so that one added there is tested without an edit here.
struct AttributeTable {
  std::vector<AttributeRow> attributes;
  std::map<std::string, std::vector<ViInt32>> values;
  std::map<std::string, std::vector<std::string>> texts;
};

inline AttributeTable readAttributeTable() {
  AttributeTable table;
  std::ifstream in(TOVIK_ATTRIBUTES_TABLE);
  std::string line;
  while (std::getline(in, line)) {
    line = line.substr(0, line.find('#'));
    std::vector<std::string> fields;
    std::stringstream split(line);
    for (std::string part; std::getline(split, part, '|');) fields.push_back(trim(part));
    if (fields.empty()) continue;
    const std::string head = fields[0];
    if (head.rfind("attr ", 0) == 0 && fields.size() >= 7) {
      table.attributes.push_back({trim(head.substr(5)), static_cast<ViAttr>(std::stoul(fields[1])), fields[2],
                                  fields[3] == "channel", fields[4] == "rw", fields[6]});
    } else if (head.rfind("value ", 0) == 0 && fields.size() == 4) {
      table.values[trim(head.substr(6))].push_back(std::stoi(fields[2], nullptr, 0));
    } else if (head.rfind("text ", 0) == 0 && fields.size() >= 2) {
      table.texts[trim(head.substr(5))].push_back(fields[1].substr(1, fields[1].size() - 2));
    }
  }
  return table;
}

struct ProductRow {
  std::string model;
  std::string bus;
  std::string family;
};

// The rows of the product table (tables/products.def).
inline std::vector<ProductRow> productRows() {
  std::vector<ProductRow> rows;
  std::ifstream in(TOVIK_PRODUCTS_DEF);
  const std::regex row(R"re(^TOVIK_PRODUCT\("([^"]+)", "([^"]+)", \w+, (\w+),)re");
  std::string line;
  std::smatch match;
  while (std::getline(in, line))
    if (std::regex_search(line, match, row)) rows.push_back({match[1], match[2], match[3]});
  return rows;
}

}  // namespace simtest
