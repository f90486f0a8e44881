#include "export/app_metadata.h"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace arbora::pack {
namespace {

using nlohmann::json;

constexpr std::string_view kSpace = " \t\r\n";

std::string Trim(std::string_view text) {
  const auto first = text.find_first_not_of(kSpace);
  // Blank text stops here, since npos as an offset would make substr throw.
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(kSpace) - first + 1));
}

// The text between `open` and `close`, or empty.
std::string Enclosed(std::string_view text, char open, char close) {
  const auto begin = text.find(open);
  if (begin == std::string_view::npos) return {};
  // The search starts after the opening mark, so a closing mark before it is passed over: "a) (b)"
  // gives "b".
  const auto end = text.find(close, begin + 1);
  if (end == std::string_view::npos) return {};
  return Trim(text.substr(begin + 1, end - begin - 1));
}

// One line: line ends and tabs as spaces, other control characters (which neither XML nor
// the validators take) dropped.
std::string OneLine(std::string_view text) {
  std::string line;
  for (const char c : text) {
    if (c == '\n' || c == '\r' || c == '\t') {
      line += ' ';
    } else if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) {
      // Without the cast, UTF-8 bytes above 0x7f would be negative where char is signed, and
      // dropped.
      line += c;
    }
  }
  return Trim(line);
}

// Paragraphs split at blank lines, each one line.
std::vector<std::string> Paragraphs(const std::string& text) {
  std::vector<std::string> paragraphs;
  std::string current;
  std::size_t start = 0;
  // With <= a text that ends in a line end gets one more pass over an empty line; then start is
  // size + 1 and the loop ends. The lines a, b, blank, c give the paragraphs "a b" and "c".
  while (start <= text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = OneLine(std::string_view(text).substr(start, end - start));
    if (line.empty()) {
      if (!current.empty()) paragraphs.push_back(std::move(current));
      // A moved-from string may hold anything, so it is emptied before reuse.
      current.clear();
    } else {
      current += (current.empty() ? "" : " ") + line;
    }
    start = end + 1;
  }
  if (!current.empty()) paragraphs.push_back(std::move(current));
  return paragraphs;
}

// Typed reads of one JSON object's members. The object is held by reference and must outlive this;
// prefix_ goes before the key in errors, as in "author.email".
class Members {
 public:
  Members(const json& object, std::string prefix) : object_(object), prefix_(std::move(prefix)) {}

  std::string String(const char* key, std::string fallback = {}) const {
    const json* value = Find(key);
    if (value == nullptr) return fallback;
    if (!value->is_string()) Wrong(key, "a string");
    return value->get<std::string>();
  }
  bool Boolean(const char* key) const {
    const json* value = Find(key);
    if (value == nullptr) return false;
    if (!value->is_boolean()) Wrong(key, "true or false");
    return value->get<bool>();
  }
  std::vector<std::string> Strings(const char* key, std::vector<std::string> fallback) const {
    const json* value = Find(key);
    if (value == nullptr) return fallback;
    const auto isText = [](const json& item) {
      return item.is_string() && !Trim(item.get<std::string>()).empty();
    };
    // all_of holds for an empty array, so [] gives an empty list instead of the fallback. A blank
    // item is refused like a number.
    if (!value->is_array() || !std::all_of(value->begin(), value->end(), isText)) {
      Wrong(key, "an array of strings");
    }
    std::vector<std::string> items;
    for (const json& item : *value) items.push_back(OneLine(item.get<std::string>()));
    return items;
  }
  // An explicit null counts as missing. The pointer refers into object_.
  const json* Find(const char* key) const {
    const auto it = object_.find(key);
    return it == object_.end() || it->is_null() ? nullptr : &*it;
  }
  [[noreturn]] void Wrong(const char* key, const char* expected) const {
    throw std::runtime_error("package.json: " + prefix_ + key + " should be " + expected +
                             " for the export");
  }

 private:
  const json& object_;
  std::string prefix_;
};

// Each key read from the export member belongs here too, or using it would draw the unknown-key
// note.
constexpr std::array kExportKeys = {"generic-name", "long-description",
                                    "categories",   "prefers-non-default-gpu",
                                    "copyright",    "release-date"};

Person ReadAuthor(const Members& root) {
  const json* author = root.Find("author");
  if (author == nullptr) return {};
  if (author->is_string()) return ParsePerson(author->get<std::string>());
  if (!author->is_object()) root.Wrong("author", "\"Name <mail> (url)\" or an object of those");
  const Members members(*author, "author.");
  return {OneLine(members.String("name")), OneLine(members.String("email")),
          OneLine(members.String("url"))};
}

bool IsReverseDomainName(const std::string& id) {
  // Needs two dots, the first not at the start: com.example.game passes, com.example and .a.b do
  // not.
  const auto dot = id.find('.');
  return dot != std::string::npos && dot > 0 && id.find('.', dot + 1) != std::string::npos;
}

// Checks the shape, not the calendar; a one-digit month makes nine characters and fails on length.
bool IsDate(const std::string& text) {
  constexpr std::string_view kPattern = "dddd-dd-dd";
  if (text.size() != kPattern.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (kPattern[i] == 'd' ? !digit : text[i] != '-') return false;
  }
  return true;
}

}  // namespace

Person ParsePerson(std::string_view text) {
  Person person;
  // With neither bracket find_first_of gives npos, and the whole text is the name.
  person.name = Trim(text.substr(0, text.find_first_of("<(")));
  person.email = Enclosed(text, '<', '>');
  person.url = Enclosed(text, '(', ')');
  return person;
}

AppMetadata ReadAppMetadata(const std::string& packageJsonText, const std::string& title,
                            const std::string& applicationId, const std::string& today,
                            const std::function<void(const std::string&)>& note) {
  const json root = json::parse(packageJsonText);
  const Members npm(root, "");
  const json* exportMember = npm.Find(kExportMember);
  if (exportMember != nullptr && !exportMember->is_object()) npm.Wrong(kExportMember, "an object");
  // Static because own keeps a reference to it.
  static const json kNone = json::object();
  const Members own(exportMember != nullptr ? *exportMember : kNone,
                    std::string(kExportMember) + ".");
  if (exportMember != nullptr) {
    for (const auto& item : exportMember->items()) {
      if (std::find(kExportKeys.begin(), kExportKeys.end(), item.key()) == kExportKeys.end()) {
        note("package.json: " + std::string(kExportMember) + "." + item.key() +
             ": unknown key, ignored");
      }
    }
  }

  AppMetadata app;
  app.id = applicationId;
  app.title = OneLine(title);
  app.version = OneLine(npm.String("version", "0"));
  app.summary = OneLine(npm.String("description"));
  // Tested after OneLine, so a description of blanks counts as none.
  if (app.summary.empty()) {
    note("package.json has no \"description\"; stores show the title in its place");
    app.summary = app.title;
  }
  app.description = Paragraphs(own.String("long-description"));
  if (app.description.empty()) app.description = {app.summary};
  app.author = ReadAuthor(npm);
  if (app.author.email.empty()) {
    note(
        "package.json has no \"author\" with an e-mail address (\"Name <mail>\"); a Debian "
        "package needs one as its maintainer");
  }
  app.homepage = OneLine(npm.String("homepage"));
  app.license = OneLine(npm.String("license"));
  app.genericName = OneLine(own.String("generic-name"));
  app.keywords = npm.Strings("keywords", {});
  app.categories = own.Strings("categories", {"Game"});
  app.prefersNonDefaultGpu = own.Boolean("prefers-non-default-gpu");
  app.releaseDate = own.String("release-date", today);
  if (!IsDate(app.releaseDate)) own.Wrong("release-date", "a date as YYYY-MM-DD");
  // A notice names its year.
  const std::string holder = app.author.name.empty() ? app.title + " authors" : app.author.name;
  app.copyright = OneLine(own.String("copyright", app.releaseDate.substr(0, 4) + " " + holder));
  if (!IsReverseDomainName(app.id)) {
    note("package.json: name \"" + app.id +
         "\" is not a reverse domain name (com.example.game); software centres want one as "
         "the app's id");
  }
  return app;
}

}  // namespace arbora::pack
