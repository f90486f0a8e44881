#include "export/store_texts.h"

namespace arbora::pack {
namespace {

// A desktop entry string: one line, with the escapes the format defines.
std::string EntryValue(const std::string& text) {
  std::string value;
  for (const char c : text) {
    if (c == '\\') {
      value += "\\\\";
    } else if (c == '\n') {
      value += "\\n";
    } else if (c == '\r') {
      value += "\\r";
    } else if (c == '\t') {
      value += "\\t";
    } else {
      value += c;
    }
  }
  return value;
}

std::string EntryList(const std::vector<std::string>& items) {
  std::string value;
  for (const std::string& item : items) {
    for (const char c : EntryValue(item)) {
      if (c == ';') value += '\\';
      value += c;
    }
    value += ';';
  }
  return value;
}

// XML text or attribute value.
std::string Xml(const std::string& text) {
  std::string escaped;
  for (const char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&apos;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

std::string Contact(const Person& person) {
  return person.email.empty() ? person.name : person.name + " <" + person.email + ">";
}

}  // namespace

std::string SpdxLicense(const std::string& license) {
  const bool spdx = !license.empty() && license != "UNLICENSED" &&
                    !license.starts_with("SEE LICENSE IN") &&
                    license.find_first_not_of(
                        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                        "0123456789.-+:() ") == std::string::npos;
  return spdx ? license : "LicenseRef-proprietary";
}

std::string DesktopEntry(const AppMetadata& app, const std::string& folder,
                         const std::string& icon) {
  std::string entry =
      "[Desktop Entry]\nType=Application\nVersion=1.4\nName=" + EntryValue(app.title) + "\n";
  if (!app.genericName.empty()) entry += "GenericName=" + EntryValue(app.genericName) + "\n";
  // A comment that repeats the name says nothing.
  if (app.summary != app.title) entry += "Comment=" + EntryValue(app.summary) + "\n";
  entry += "Exec=\"" + EntryValue(folder) + "/arbora\"\nPath=" + EntryValue(folder) + "\n";
  if (!icon.empty()) entry += "Icon=" + EntryValue(icon) + "\n";
  entry += "Terminal=false\nCategories=" + EntryList(app.categories) + "\n";
  if (!app.keywords.empty()) entry += "Keywords=" + EntryList(app.keywords) + "\n";
  if (app.prefersNonDefaultGpu) entry += "PrefersNonDefaultGPU=true\n";
  return entry + "StartupWMClass=" + EntryValue(app.id) + "\n";
}

std::string MetainfoXml(const AppMetadata& app, bool hasIcon) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<component type=\"desktop-application\">\n"
      "  <id>" +
      Xml(app.id) + "</id>\n  <metadata_license>CC0-1.0</metadata_license>\n  <project_license>" +
      Xml(SpdxLicense(app.license)) + "</project_license>\n  <name>" + Xml(app.title) +
      "</name>\n  <summary>" + Xml(app.summary) + "</summary>\n  <description>\n";
  for (const std::string& paragraph : app.description) xml += "    <p>" + Xml(paragraph) + "</p>\n";
  xml += "  </description>\n";
  if (!app.author.name.empty()) {
    xml += "  <developer_name>" + Xml(app.author.name) + "</developer_name>\n";
  }
  if (!app.homepage.empty()) xml += "  <url type=\"homepage\">" + Xml(app.homepage) + "</url>\n";
  xml += "  <launchable type=\"desktop-id\">" + Xml(app.id) + ".desktop</launchable>\n";
  if (hasIcon) xml += "  <icon type=\"stock\">" + Xml(app.id) + "</icon>\n";
  xml += "  <categories>\n";
  for (const std::string& category : app.categories) {
    xml += "    <category>" + Xml(category) + "</category>\n";
  }
  xml += "  </categories>\n";
  if (!app.keywords.empty()) {
    xml += "  <keywords>\n";
    for (const std::string& keyword : app.keywords) {
      xml += "    <keyword>" + Xml(keyword) + "</keyword>\n";
    }
    xml += "  </keywords>\n";
  }
  return xml + "  <releases>\n    <release version=\"" + Xml(app.version) + "\" date=\"" +
         Xml(app.releaseDate) + "\"/>\n  </releases>\n</component>\n";
}

std::string CopyrightFile(const AppMetadata& app) {
  std::string text =
      "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
      "Upstream-Name: " +
      app.title + "\n";
  if (!app.author.name.empty()) text += "Upstream-Contact: " + Contact(app.author) + "\n";
  if (!app.homepage.empty()) text += "Source: " + app.homepage + "\n";
  const std::string license = SpdxLicense(app.license);
  text += "\nFiles: *\nCopyright: " + app.copyright + "\nLicense: " + license + "\n";
  if (license != app.license || app.license.empty()) {
    return text + (app.license.empty() || app.license == "UNLICENSED" ? " All rights reserved.\n"
                                                                      : " " + app.license + "\n");
  }
  // The format wants the license's text; a standard one is named by where SPDX keeps it.
  return text + " The terms of " + license + " apply" +
         (license.find(' ') == std::string::npos
              ? ", as published at https://spdx.org/licenses/" + license + ".html"
              : "") +
         ".\n";
}

}  // namespace arbora::pack
