// A second client process for the remote-session tests: reads one command a
// line from standard input, runs it through the shipped library, and
// answers one line on standard output.
//   open NAME PORT [LANGUAGE]
//                       a new session on tovik-server at 127.0.0.1:PORT
//   attach NAME PORT    share that session
//   get                 the frequency of channel "0": "<status> <value>"
//   set HZ              ConfigureFrequency on channel "0": "<status>"
//   detach | close      "<status>"
//   error               the pending error: "<code> <description>", its
//                       line breaks as blanks
//   initialized RESOURCE ADDRESS:PORT
//                       tovik_IsSessionInitialized: "<status> <answer>"
//   busy                two threads upload waveforms without end: "0"
//   generate            a sine on channel "0" that never ends: "<status>"
//   wait MS             WaitUntilDone(MS): "<status>"
//   exit                returns from main, calls in flight or not
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tovik/tovik.h"
#include "tovik/tovik_internal.h"

int main() {
  ViSession vi = 0;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string command;
    std::string name;
    unsigned port = 0;
    words >> command;
    std::ostringstream answer;
    if (command == "open") {
      // An optional third word: the DriverSetup's Language.
      std::string language;
      words >> name >> port >> language;
      const std::string options =
          "Simulate=1, DriverSetup=Model:GH" + (language.empty() ? "" : ";Language:" + language);
      answer << YM_tovik_InitializeWithChannelsForGrpcSession("Dev1", "0,1", VI_FALSE, options.c_str(), name.c_str(),
                                                              "127.0.0.1", port, &vi, 0, nullptr);
    } else if (command == "attach") {
      words >> name >> port;
      answer << YM_tovik_AttachGrpcSession(name.c_str(), "127.0.0.1", port, &vi, 0, nullptr);
    } else if (command == "get") {
      ViReal64 frequency = 0;
      answer << tovik_GetAttributeViReal64(vi, "0", IVIFGEN_ATTR_FUNC_FREQUENCY, &frequency) << ' ' << frequency;
    } else if (command == "set") {
      double frequency = 0;
      words >> frequency;
      answer << tovik_ConfigureFrequency(vi, "0", frequency);
    } else if (command == "detach") {
      answer << YM_tovik_DetachGrpcSession(vi, 0, nullptr);
    } else if (command == "close") {
      answer << tovik_close(vi);
    } else if (command == "error") {
      ViStatus code = 0;
      char description[2048] = "";
      tovik_GetError(vi, &code, sizeof description, description);
      // One answer a line: the description's paragraphs joined by blanks.
      std::string text = description;
      std::replace(text.begin(), text.end(), '\n', ' ');
      answer << code << ' ' << text;
    } else if (command == "initialized") {
      std::string resource;
      std::string server;
      words >> resource >> server;
      ViBoolean initialized = 2;
      answer << tovik_IsSessionInitialized(resource.c_str(), &server[0], &initialized) << ' '
             << static_cast<int>(initialized);
    } else if (command == "busy") {
      // The samples stay for the process's life: the threads read them
      // until it ends.
      const auto* samples = new std::vector<ViReal64>(1 << 20, 0.5);
      for (int thread = 0; thread < 2; ++thread) {
        std::thread([vi, samples] {
          for (;;) {
            ViInt32 handle = 0;
            if (tovik_CreateWaveformF64(vi, "0", static_cast<ViInt32>(samples->size()), samples->data(), &handle) == 0)
              tovik_ClearArbWaveform(vi, handle);
          }
        }).detach();
      }
      answer << 0;
    } else if (command == "generate") {
      const ViStatus configured = tovik_ConfigureStandardWaveform(vi, "0", IVIFGEN_VAL_WFM_SINE, 1.0, 0.0, 1000.0, 0.0);
      answer << (configured != 0 ? configured : tovik_InitiateGeneration(vi));
    } else if (command == "wait") {
      ViInt32 milliseconds = 0;
      words >> milliseconds;
      answer << tovik_WaitUntilDone(vi, milliseconds);
    } else if (command == "exit") {
      return 0;
    } else {
      answer << "unknown command " << command;
    }
    std::cout << answer.str() << std::endl;
  }
  return 0;
}
