// A plug-in whose behaviour the test writes into package.json, under "plugins" and the plug-in's
// own file name, so one build serves every case. It reports what it sees through the page
// channel (LogToConsole) and, for what happens around loading and unloading, a shared log file.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "arbora/extension_sdk.h"

namespace {

// Both strings are declared before unloadMarker and therefore destroyed after it, so its
// destructor can still write the last log line.
std::string fileName;
std::string logPath;

// Opens the file for appending and closes it on each call, because several plug-ins write to the
// same log and their lines must land in the order of events. Without a log path nothing is
// written.
void Record(const std::string& line) {
  if (logPath.empty()) return;
  std::ofstream(logPath, std::ios::app) << line << '\n';
}

// Runs when the library is really unloaded, so its place in the log shows when that happened.
struct UnloadMarker {
  ~UnloadMarker() { Record("unload " + fileName); }
} unloadMarker;

// Asks the dynamic linker which library contains Record, which gives this copy its own name
// whatever it was called on disk. "/tmp/x/a.ext.so" becomes "a.ext.so"; without a slash, npos + 1
// wraps to 0 and the whole name is kept.
std::string OwnFileName() {
  Dl_info info{};
  dladdr(reinterpret_cast<void*>(&Record), &info);
  const std::string path = info.dli_fname;
  return path.substr(path.rfind('/') + 1);
}

// Seventeen significant digits tell any two doubles apart, yet 7 still prints as "7" and 2.5 as
// "2.5".
std::string Number(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// Writes each parameter as type:number:string, with "-" for a null string, so [true,2,"s"] reads
// "0:1:-,1:2:-,2:0:s". A null array with a non-zero count gets a text of its own, so a test would
// notice the mismatch.
std::string Describe(std::uint64_t count, const arbora::ExtensionParam* params, double asyncId) {
  std::string text = fileName + " asyncId=" + Number(asyncId) + " params=";
  if (params == nullptr) return text + (count == 0 ? "null" : "null-but-counted");
  for (std::uint64_t i = 0; i < count; ++i) {
    if (i > 0) text += ',';
    text += std::to_string(static_cast<int>(params[i].type)) + ':' + Number(params[i].number) +
            ':' + (params[i].string != nullptr ? params[i].string : "-");
  }
  return text;
}

// A script without the key registers nothing. The answer is logged with each id, so a refused
// duplicate shows up as "false".
void RegisterAll(arbora::IApplication& app, const nlohmann::json& script, const char* key) {
  for (const auto& id : script.value(key, nlohmann::json::array())) {
    const auto text = id.get<std::string>();
    Record("register " + fileName + ' ' + text + ' ' +
           (app.RegisterComponentId(text.c_str()) ? "true" : "false"));
  }
}

std::string Pointer(const void* pointer) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", pointer);
  return text;
}

// The message id selects one action, and an id not listed does nothing. Apart from "describe" and
// "send", the actions read parameters by position without looking at the count, so a test must
// send what its action needs: "log" takes a number, then a string.
class ScriptedExtension final : public arbora::IWrapperExtension {
 public:
  ScriptedExtension(arbora::IApplication& app, nlohmann::json script)
      : app_(app), script_(std::move(script)) {}

  // The object was created with new in this library and is freed here as well. The log line comes
  // first, and no member may be touched after the delete.
  void Destroy() override {
    Record("destroy " + fileName);
    delete this;
  }

  void OnPageMessage(const char* messageId, std::uint64_t count,
                     const arbora::ExtensionParam* params, double asyncId) override {
    const std::string id = messageId;
    if (id == "describe") {
      app_.LogToConsole(arbora::ConsoleLogType::Normal, Describe(count, params, asyncId).c_str());
    } else if (id == "send") {
      Send(count, params, asyncId);
    } else if (id == "log") {
      app_.LogToConsole(static_cast<arbora::ConsoleLogType>(params[0].number), params[1].string);
    } else if (id == "register") {
      const bool done = app_.RegisterComponentId(params[0].string);
      app_.LogToConsole(arbora::ConsoleLogType::Normal, done ? "registered" : "refused");
    } else if (id == "bad-utf8") {
      BadUtf8();
    } else if (id == "throw") {
      // Leaves OnPageMessage uncaught, so the caller has to deal with it.
      throw std::runtime_error("thrown by " + fileName);
    } else if (id == "folders") {
      const std::string text =
          std::string("app=") + app_.GetAppFolder() + " content=" + app_.GetContentFolder() +
          " user=" + app_.GetUserDataFolder() + " dir=" + app_.GetDirectoryPath(params[0].string) +
          " host=" + std::to_string(app_.GetHostVersion());
      app_.LogToConsole(arbora::ConsoleLogType::Normal, text.c_str());
    } else if (id == "shared-set") {
      // The object's own address serves as the shared value. It is also printed, so a test can
      // compare it with what another plug-in reads back.
      app_.SetSharedValue(params[0].string, this);
      app_.LogToConsole(arbora::ConsoleLogType::Normal, Pointer(this).c_str());
    } else if (id == "shared-get") {
      app_.LogToConsole(arbora::ConsoleLogType::Normal,
                        Pointer(app_.GetSharedValue(params[0].string)).c_str());
    } else if (id == "shared-remove") {
      app_.RemoveSharedValue(params[0].string);
    }
  }

  void OnMainWindowCreated(void* window) override {
    Record("window " + fileName + ' ' + Pointer(window));
    RegisterAll(app_, script_, "registerOnWindow");
  }

  void OnAllExtensionsLoaded() override {
    Record("all-loaded " + fileName);
    RegisterAll(app_, script_, "registerWhenAllLoaded");
  }

 private:
  // params: message id, then triples of key, type, value. A string value of a numeric record
  // is read with strtod, so "nan", "inf" and "-0" can be sent.
  void Send(std::uint64_t count, const arbora::ExtensionParam* params, double asyncId) {
    std::vector<arbora::ExtensionNamedParam> records;
    // A trailing group of fewer than three is dropped: with count 7 the loop takes i = 1 and 4,
    // with count 1 it takes none.
    for (std::uint64_t i = 1; i + 2 < count; i += 3) {
      const auto& value = params[i + 2];
      arbora::ExtensionNamedParam record{};
      // Key and string are borrowed from params, which is enough because the records are sent
      // before this call returns.
      record.key = params[i].string;
      record.type = static_cast<arbora::ExtensionParamType>(params[i + 1].number);
      record.number = value.string != nullptr ? std::strtod(value.string, nullptr) : value.number;
      record.string = value.string;
      records.push_back(record);
    }
    app_.SendPageMessage(params[0].string, records.size(),
                         records.empty() ? nullptr : records.data(), asyncId);
  }

  // Tries a key holding the byte FF and a log text whose lead byte C3 lacks its continuation byte.
  // Both attempts run even if the first throws, and each reports the error text, or "no error" if
  // nothing was thrown.
  void BadUtf8() {
    const arbora::ExtensionNamedParam record{"\xff", arbora::ExtensionParamType::Number, 1.0,
                                             nullptr};
    for (const auto& attempt : {0, 1}) {
      try {
        if (attempt == 0) {
          app_.SendPageMessage("bad", 1, &record, -1.0);
        } else {
          app_.LogToConsole(arbora::ConsoleLogType::Normal, "bad \xc3\x28");
        }
        app_.LogToConsole(arbora::ConsoleLogType::Error, "no error");
      } catch (const std::exception& error) {
        app_.LogToConsole(arbora::ConsoleLogType::Error, error.what());
      }
    }
  }

  arbora::IApplication& app_;
  nlohmann::json script_;
};

}  // namespace

// The order matters: the file name selects the script and starts the log lines, and the log path
// must be known before the first Record. Refusing comes after registering, so that a test can
// watch ids being withdrawn again.
ARBORA_WRAPPER_EXT_INIT(app) {
  fileName = OwnFileName();
  const auto config = nlohmann::json::parse(app->GetPackageJson());
  logPath = config.value("log", "");
  const auto script =
      config.value("plugins", nlohmann::json::object()).value(fileName, nlohmann::json::object());
  Record("init " + fileName);
  if (script.contains("version")) app->SetExtensionVersion(script["version"].get<int>());
  RegisterAll(*app, script, "register");
  if (script.value("sendOnInit", false)) app->SendPageMessage("hello", 0, nullptr, -1.0);
  if (script.value("refuse", false)) return nullptr;
  // The caller now holds the object and ends it through Destroy(). The script is copied into it
  // because the local one goes away on return.
  return new ScriptedExtension(*app, script);
}
