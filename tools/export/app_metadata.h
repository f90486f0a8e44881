// What stores and package managers show of an app, from package.json: npm's own fields
// (version, description, author, homepage, license, keywords) and the "export" member.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace arbora::pack {

// The package.json member that holds the export's own fields.
inline constexpr const char* kExportMember = "export";

// npm's person: "Name <mail> (url)", every part but the name optional, or an object of those.
struct Person {
  std::string name;
  std::string email;
  std::string url;
  bool operator==(const Person&) const = default;
};
Person ParsePerson(std::string_view text);

struct AppMetadata {
  // The app id: desktop entry, metainfo and icon name, and the WM_CLASS the program sets.
  std::string id;
  std::string title;
  std::string version;
  std::string summary;                   // one line; the title when there is none
  std::vector<std::string> description;  // paragraphs; the summary when there are none
  Person author;
  std::string homepage;
  std::string license;    // as package.json says it; empty for none
  std::string copyright;  // who holds it; the author when unset
  std::string genericName;
  std::vector<std::string> keywords;
  std::vector<std::string> categories;  // freedesktop menu categories
  bool prefersNonDefaultGpu = false;
  std::string releaseDate;  // YYYY-MM-DD of this version
};

// Throws std::runtime_error for a member of the wrong type, which would otherwise land in the
// package wrong. `note` hears what stores will miss (an id that is not a reverse domain name, no
// description, an author without e-mail). `today` is the release date when none is set.
AppMetadata ReadAppMetadata(const std::string& packageJsonText, const std::string& title,
                            const std::string& applicationId, const std::string& today,
                            const std::function<void(const std::string&)>& note);

}  // namespace arbora::pack
