// What the export tells stores and package managers: package.json mapped to the desktop entry,
// the AppStream metainfo, the copyright file and the Debian fields, checked by the validators
// the distributions use.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "elf/elf_files.h"
#include "export/app_metadata.h"
#include "export/formats/debian/debian_package.h"
#include "export/store_texts.h"
#include "fakes/temp_folder.h"

namespace arbora::pack {
namespace {

namespace fs = std::filesystem;

// The status is what pclose returns, a wait status and not the plain exit code. Zero still means
// that the command succeeded, which is all the tests compare it with.
struct ShellRun {
  int status;
  std::string out;
};

// Merges error output into the result so that a failing check can print the tool's complaints. The
// pipe is read to its end before pclose, which waits for the command; closing earlier could cut
// off a command that is still writing.
ShellRun Shell(const std::string& command) {
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  std::string out;
  char buffer[4096];
  while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  return {::pclose(pipe), out};
}

// Protects spaces and special characters from the shell. The text itself must not contain a single
// quote, which would end the quoting early.
std::string Quote(const std::string& text) { return "'" + text + "'"; }

// Fixes the title, the id and the date, so expected values such as "My Game" and 2026-03-04 in the
// tests come from here when the JSON doesn't give them. Messages are dropped unless the caller
// passes a vector.
AppMetadata Read(const std::string& json, std::vector<std::string>* notes = nullptr) {
  return ReadAppMetadata(json, "My Game", "com.example.game", "2026-03-04",
                         [&](const std::string& line) {
                           if (notes != nullptr) notes->push_back(line);
                         });
}

bool Mentions(const std::vector<std::string>& notes, const std::string& text) {
  for (const std::string& note : notes) {
    if (note.find(text) != std::string::npos) return true;
  }
  return false;
}

TEST(ParsePerson, ReadsNpmsOneLineFormWithAnyPartLeftOut) {
  // The address and the URL are told apart by their brackets, so they may come in either order,
  // and a missing part stays empty. Blanks around the name are trimmed.
  const struct {
    const char* text;
    Person person;
  } cases[] = {
      {"Barney Rubble <b@rubble.com> (http://barnyrubble.example)",
       {"Barney Rubble", "b@rubble.com", "http://barnyrubble.example"}},
      {"  Barney Rubble  ", {"Barney Rubble", "", ""}},
      {"Barney (http://b.example) <b@rubble.com>", {"Barney", "b@rubble.com", "http://b.example"}},
      {"Barney (http://b.example)", {"Barney", "", "http://b.example"}},
      {"<b@rubble.com>", {"", "b@rubble.com", ""}},
      {"Barney <b@rubble.com", {"Barney", "", ""}},  // an unclosed address is none
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParsePerson(c.text), c.person) << c.text;
  }
}

TEST(ReadAppMetadata, FillsWhatPackageJsonLeavesOutAndSaysWhatStoresWillMiss) {
  std::vector<std::string> notes;
  const AppMetadata app = Read(R"({"name":"g"})", &notes);
  EXPECT_EQ(app.version, "0");
  EXPECT_EQ(app.summary, "My Game");
  EXPECT_EQ(app.description, std::vector<std::string>{"My Game"});
  EXPECT_EQ(app.categories, std::vector<std::string>{"Game"});
  EXPECT_TRUE(app.keywords.empty());
  EXPECT_FALSE(app.prefersNonDefaultGpu);
  EXPECT_EQ(app.releaseDate, "2026-03-04");
  EXPECT_EQ(app.copyright, "2026 My Game authors");
  EXPECT_TRUE(Mentions(notes, "no \"description\"")) << ::testing::PrintToString(notes);
  EXPECT_TRUE(Mentions(notes, "no \"author\" with an e-mail address"));
  EXPECT_FALSE(Mentions(notes, "reverse domain name")) << "com.example.game is one";

  // Drops the messages of the first call, so the check below sees only those of the second.
  notes.clear();
  // Calls the function directly because Read always passes com.example.game, and this case needs
  // an id without dots. The id is kept as it is and only reported.
  EXPECT_EQ(ReadAppMetadata(R"({"name":"my-game"})", "T", "my-game", "2026-03-04",
                            [&](const std::string& line) { notes.push_back(line); })
                .id,
            "my-game");
  EXPECT_TRUE(Mentions(notes, "name \"my-game\" is not a reverse domain name"));
}

TEST(ReadAppMetadata, TakesNpmsFieldsAndTheExportMember) {
  std::vector<std::string> notes;
  // Inside the raw string "\n" stays an escape that the JSON parser turns into a line break. In
  // the summary such a break becomes a space. In the long description a single break joins lines,
  // while an empty or blank line starts a new paragraph, so the text gives two.
  const AppMetadata app = Read(R"({
    "name": "g", "version": "1.4.0", "description": "Jump\nand run",
    "author": {"name": "Ada", "email": "ada@example.org", "url": "https://ada.example"},
    "homepage": "https://game.example", "license": "MIT", "keywords": ["jump", "run"],
    "export": {
      "generic-name": "Platformer",
      "long-description": "First line\ncontinued.\n\n  \nSecond paragraph.",
      "categories": ["Game", "ActionGame"],
      "prefers-non-default-gpu": true,
      "copyright": "2019-2026 Ada",
      "release-date": "2026-01-02",
      "screenshots": []
    }
  })",
                               &notes);
  EXPECT_EQ(app.version, "1.4.0");
  EXPECT_EQ(app.summary, "Jump and run");
  EXPECT_EQ(app.description,
            (std::vector<std::string>{"First line continued.", "Second paragraph."}));
  EXPECT_EQ(app.author, (Person{"Ada", "ada@example.org", "https://ada.example"}));
  EXPECT_EQ(app.homepage, "https://game.example");
  EXPECT_EQ(app.license, "MIT");
  EXPECT_EQ(app.genericName, "Platformer");
  EXPECT_EQ(app.keywords, (std::vector<std::string>{"jump", "run"}));
  EXPECT_EQ(app.categories, (std::vector<std::string>{"Game", "ActionGame"}));
  EXPECT_TRUE(app.prefersNonDefaultGpu);
  EXPECT_EQ(app.copyright, "2019-2026 Ada");
  EXPECT_EQ(app.releaseDate, "2026-01-02");
  // Compares the whole list, which also proves that the filled-in fields cause no message. An
  // unknown key under export is reported, not refused.
  EXPECT_EQ(notes,
            std::vector<std::string>{"package.json: export.screenshots: unknown key, ignored"});
}

TEST(ReadAppMetadata, RefusesAMemberThatWouldLandInThePackageWrong) {
  // Wrong types are refused instead of being replaced by defaults. Two cases have the right type
  // but a wrong value: an empty keyword in the array, and a date whose month and day lack their
  // leading zeros.
  const struct {
    const char* json;
    const char* message;
  } cases[] = {
      {R"({"export": []})", "package.json: export should be an object"},
      {R"({"author": 7})", "package.json: author should be \"Name <mail> (url)\""},
      {R"({"author": {"email": 7}})", "package.json: author.email should be a string"},
      {R"({"version": 2})", "package.json: version should be a string"},
      {R"({"keywords": "jump, run"})", "package.json: keywords should be an array of strings"},
      {R"({"keywords": ["jump", ""]})", "package.json: keywords should be an array of strings"},
      {R"({"export": {"categories": "Game"}})",
       "package.json: export.categories should be an array of strings"},
      {R"({"export": {"prefers-non-default-gpu": "yes"}})",
       "package.json: export.prefers-non-default-gpu should be true or false"},
      {R"({"export": {"release-date": "2026-1-2"}})",
       "package.json: export.release-date should be a date as YYYY-MM-DD"},
  };
  for (const auto& c : cases) {
    // Uses try and catch instead of EXPECT_THROW because the message matters: it has to name the
    // member at fault. The search allows for further text around it.
    try {
      Read(c.json);
      ADD_FAILURE() << c.json << " was accepted";
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << c.json << "\n"
                                                                              << error.what();
    }
  }
}

TEST(StoreTexts, AwkwardTextsStayValidForTheDesktopAndAppStream) {
  // Every character the formats treat specially, control characters among them.
  const AppMetadata app = ReadAppMetadata(
      R"({"name": "g", "author": "Tom & Jerry <tj@example.org>",
          "description": "Back\\slash\tand \u0001control\nsplit",
          "homepage": "https://example.org/?a=1&b=2", "keywords": ["cat;mouse", "chase"],
          "export": {"long-description": "One < two & three > two\u0007\n\nIt's \"quoted\""}})",
      "Tom & Jerry's \"<Chase>\"", "com.example.game", "2026-03-04", [](const std::string&) {});
  fakes::TempFolder temp;
  const std::string entry = DesktopEntry(app, "/usr/lib/g", "com.example.game");
  const std::string desktop = temp.Write("com.example.game.desktop", entry);
  const ShellRun desktopCheck = Shell("desktop-file-validate " + Quote(desktop));
  EXPECT_EQ(desktopCheck.status, 0) << desktopCheck.out << entry;
  // The validator can print warnings and still exit with 0, so its output has to be empty as well.
  EXPECT_EQ(desktopCheck.out, "") << entry;
  // A semicolon separates the entries of a desktop file list, so the one inside "cat;mouse" gets a
  // backslash, and a backslash in the text is doubled. The tab and the line break of the
  // description become spaces, and the control character U+0001 disappears.
  for (const char* line :
       {"Name=Tom & Jerry's \"<Chase>\"\n", "Keywords=cat\\;mouse;chase;\n",
        "Comment=Back\\\\slash and control split\n", "StartupWMClass=com.example.game\n"}) {
    EXPECT_NE(entry.find(line), std::string::npos) << line << "\n" << entry;
  }

  const std::string xml = MetainfoXml(app, true);
  const std::string metainfo = temp.Write("com.example.game.metainfo.xml", xml);
  // With --no-net the validator doesn't try to reach the URLs, so the result doesn't depend on a
  // network.
  const ShellRun appstream = Shell("appstreamcli validate --no-net " + Quote(metainfo));
  EXPECT_EQ(appstream.status, 0) << appstream.out << xml;
  // XML needs other escapes than the desktop entry: the five special characters become entities,
  // while the semicolon and the backslash stay as they are. U+0007 is dropped after "two", the
  // developer's name loses its mail address, and version 0 stands in for the one this package.json
  // lacks.
  for (const char* text :
       {"<name>Tom &amp; Jerry&apos;s &quot;&lt;Chase&gt;&quot;</name>",
        "<summary>Back\\slash and control split</summary>",
        "<p>One &lt; two &amp; three &gt; two</p>", "<keyword>cat;mouse</keyword>",
        "<developer_name>Tom &amp; Jerry</developer_name>",
        "<url type=\"homepage\">https://example.org/?a=1&amp;b=2</url>",
        "<icon type=\"stock\">com.example.game</icon>",
        "<release version=\"0\" date=\"2026-03-04\"/>"}) {
    EXPECT_NE(xml.find(text), std::string::npos) << text << "\n" << xml;
  }
  // The flag decides whether the icon element is written; the same metadata without it has none.
  EXPECT_EQ(MetainfoXml(app, false).find("<icon"), std::string::npos);
}

TEST(StoreTexts, NamesTheLicenseAsSpdxAndTheCopyrightFileCarriesItsTerms) {
  // A single identifier is published on a page of its own, so its terms link there, whereas an
  // expression such as "(MIT OR Apache-2.0)" gets no link. No license counts as UNLICENSED, with
  // all rights reserved. "SEE LICENSE IN" is proprietary too, but its text is kept as the terms.
  const struct {
    const char* license;
    const char* spdx;
    const char* terms;  // the License paragraph of the copyright file
  } cases[] = {
      {"MIT", "MIT",
       "License: MIT\n The terms of MIT apply, as published at "
       "https://spdx.org/licenses/MIT.html.\n"},
      {"(MIT OR Apache-2.0)", "(MIT OR Apache-2.0)",
       "License: (MIT OR Apache-2.0)\n The terms of (MIT OR Apache-2.0) apply.\n"},
      {"UNLICENSED", "LicenseRef-proprietary",
       "License: LicenseRef-proprietary\n All rights reserved.\n"},
      {"", "LicenseRef-proprietary", "License: LicenseRef-proprietary\n All rights reserved.\n"},
      {"SEE LICENSE IN EULA.txt", "LicenseRef-proprietary",
       "License: LicenseRef-proprietary\n SEE LICENSE IN EULA.txt\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SpdxLicense(c.license), c.spdx) << c.license;
    AppMetadata app = Read(R"({"name":"g","author":"Ada <ada@example.org>"})");
    app.license = c.license;
    const std::string copyright = CopyrightFile(app);
    EXPECT_TRUE(copyright.ends_with(std::string("\n\nFiles: *\nCopyright: 2026 Ada\n") + c.terms))
        << copyright;
  }
}

TEST(DebianControl, TakesMaintainerAndHomepageAndWrapsTheDescriptionInParagraphs) {
  AppMetadata app = Read(R"({"name":"g","version":"1.0","author":"Ada <ada@example.org>",
                             "homepage":"https://game.example"})");
  app.summary = "Jump and run";
  // The first paragraph has to wrap: 70 + 1 + 20 characters make 91, so the line breaks before the
  // b's, and "c" still fits behind them. The second is one word of 100 characters, which stays
  // whole as there is no space to break at.
  app.description = {std::string(70, 'a') + " " + std::string(20, 'b') + " c",
                     std::string(100, 'd')};
  // Debian package names allow neither capitals nor underscores, so "Game_1" becomes "game-1".
  DebianFields fields = MakeDebianFields("Game_1", app);
  // The architecture and the installed size are not part of the metadata, so the test sets them by
  // hand.
  fields.architecture = "amd64";
  fields.installedKiB = 12;
  // In a control file a line that starts with a space continues the field, and " ." stands for an
  // empty line. That is how the two paragraphs stay inside Description.
  EXPECT_EQ(DebianControl(fields),
            "Package: game-1\nVersion: 1.0\nArchitecture: amd64\nMaintainer: Ada "
            "<ada@example.org>\nInstalled-Size: 12\nSection: games\nPriority: optional\n"
            "Homepage: https://game.example\nDescription: Jump and run\n " +
                std::string(70, 'a') + "\n " + std::string(20, 'b') + " c\n .\n " +
                std::string(100, 'd') + "\n");
  // Without a long description the synopsis is not written twice.
  EXPECT_EQ(MakeDebianFields("game", Read(R"({"name":"g","description":"Jump"})")).description,
            std::vector<std::string>{"Packed with arbora-pack export."});
  // Without an address the field stays well formed; the export warned about it.
  EXPECT_EQ(MakeDebianFields("game", Read(R"({"name":"g","author":"Ada"})")).maintainer,
            "Ada <game@localhost>");
}

TEST(StripShipped, LeavesPluginsLoadableAndKeepsTheirDebugInformationApart) {
  fakes::TempFolder temp;
  const fs::path folder = temp.Path() / "app";
  fs::create_directories(folder / "sub");
  const fs::path plugin = folder / "sub/echo.ext.so";
  // Works on a copy, since stripping rewrites the file and the built plug-in has to keep its debug
  // information for the next run.
  fs::copy_file(ARBORA_TEST_PLUGIN, plugin);
  const auto before = fs::file_size(plugin);
  // Without debug information at the start, the checks for its removal below would pass without
  // proving anything.
  ASSERT_NE(Shell("readelf -S " + Quote(plugin.string())).out.find(".debug_info"),
            std::string::npos)
      << "the test needs a plug-in built with debug information";

  StripShipped(folder, temp.Path() / "debug");
  // The debug folder mirrors the app folder: sub/echo.ext.so leaves its debug information in
  // sub/echo.ext.so.debug.
  const fs::path debug = temp.Path() / "debug/sub/echo.ext.so.debug";
  EXPECT_LT(fs::file_size(plugin), before);
  const std::string sections = Shell("readelf -S " + Quote(plugin.string())).out;
  EXPECT_EQ(sections.find(".debug_info"), std::string::npos) << sections;
  EXPECT_EQ(sections.find(".comment"), std::string::npos) << sections;
  // A debugger finds the separate file through the name stored in this section, so the name has to
  // match the file written above.
  EXPECT_NE(
      Shell("readelf -p .gnu_debuglink " + Quote(plugin.string())).out.find("echo.ext.so.debug"),
      std::string::npos);
  EXPECT_NE(Shell("readelf -S " + Quote(debug.string())).out.find(".debug_info"),
            std::string::npos);

  // RTLD_NOW resolves all functions at load time, so a symbol or relocation lost in stripping
  // fails here and not at a later call. The pointer unloads the plug-in at the end and does
  // nothing if loading failed.
  const std::unique_ptr<void, int (*)(void*)> loaded(::dlopen(plugin.c_str(), RTLD_NOW), ::dlclose);
  ASSERT_NE(loaded, nullptr) << ::dlerror();
  // Looks the entry point up by name, which works only if the dynamic symbol table survived the
  // stripping.
  EXPECT_NE(::dlsym(loaded.get(), "WrapperExtInit"), nullptr);
}

}  // namespace
}  // namespace arbora::pack
