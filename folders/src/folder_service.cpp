/*
 * Carries out one JSON request on the confined folders and turns its result or failure into an
 * answer. FolderService::Handle parses the text and builds a FolderRequest, whose Run picks the
 * operation by name. A bad member or file system status is thrown as a Refusal and unwinds to
 * Handle, which makes it the error answer. Writable streams outlast a request: open-writable
 * stores the staged file in writers_ under a new id, truncate finds it by that id, and close or
 * abort removes it.
 */
#include "arbora/folders/folder_service.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <utility>

#include "arbora/common/text.h"
#include "arbora/folders/entry_names.h"

namespace arbora {
namespace {

using nlohmann::json;

// Ends a request with the exception the page raises.
struct Refusal {
  const char* name;
  const char* message;
};

constexpr Refusal kRemoved{"NotFoundError", "The entry of this handle was removed or replaced."};
constexpr Refusal kMissing{"NotFoundError", "A requested file or directory could not be found."};
constexpr Refusal kMismatch{"TypeMismatchError",
                            "The entry is not of the kind the operation expects."};
constexpr Refusal kNotEmpty{"InvalidModificationError",
                            "The directory is not empty; remove it with {recursive: true}."};
constexpr Refusal kLink{"NotAllowedError", "Links are never followed."};
constexpr Refusal kSpecial{"NotAllowedError",
                           "The entry is a FIFO, a socket or a device, not a plain file."};
constexpr Refusal kDenied{"NotAllowedError", "The system refused access to the entry."};
constexpr Refusal kNoSpace{"QuotaExceededError", "There is not enough space on the disk."};
constexpr Refusal kFailed{"InvalidStateError", "The file system operation failed."};
constexpr Refusal kBadName{"TypeError", "Name is not allowed."};
constexpr Refusal kBadRequest{"TypeError", "The request is not valid."};
constexpr Refusal kClosed{"InvalidStateError", "The stream is closed."};

// What a status means for the entry the operation names.
Refusal ForEntry(FolderStatus status) {
  switch (status) {
    case FolderStatus::NotFound:
      return kMissing;
    case FolderStatus::NotAFile:
    case FolderStatus::NotADirectory:
      return kMismatch;
    case FolderStatus::NotPlain:
      return kLink;
    case FolderStatus::Special:
      return kSpecial;
    case FolderStatus::NotEmpty:
      return kNotEmpty;
    case FolderStatus::Denied:
      return kDenied;
    case FolderStatus::NoSpace:
      return kNoSpace;
    default:
      return kFailed;
  }
}

// What a status means for the entry a handle already names: any change of it is a removal.
Refusal ForHandle(FolderStatus status) {
  switch (status) {
    case FolderStatus::NotFound:
    case FolderStatus::NotAFile:
    case FolderStatus::NotADirectory:
    case FolderStatus::NotPlain:
      return kRemoved;
    default:
      // Statuses that do not speak of a changed entry keep ForEntry's meaning: Denied stays
      // NotAllowedError and NoSpace stays QuotaExceededError.
      return ForEntry(status);
  }
}

// The caller picks the meaning, so the same NotADirectory becomes TypeMismatchError through
// ForEntry and NotFoundError through ForHandle.
void Require(FolderStatus status, Refusal (*meaning)(FolderStatus)) {
  if (status != FolderStatus::Ok) throw meaning(status);
}

// The type must match exactly. The parser stores 5 as number_unsigned, but -5 as number_integer
// and 5.0 as number_float, so both are refused where a count is asked for. The result points into
// request and must not outlive it.
const json& Member(const json& request, const char* name, json::value_t type) {
  const auto found = request.find(name);
  const bool matches = found != request.end() && found->type() == type;
  if (!matches) throw kBadRequest;
  return *found;
}

std::uint64_t Count(const json& request, const char* name) {
  return Member(request, name, json::value_t::number_unsigned).get<std::uint64_t>();
}

// Unlike Member it does not refuse: a missing flag, or one given as 1 or "true", counts as false.
bool Flag(const json& request, const char* name) {
  const auto found = request.find(name);
  return found != request.end() && found->is_boolean() && found->get<bool>();
}

std::string Name(const json& request) {
  std::string name = Member(request, "name", json::value_t::string).get<std::string>();
  if (!IsValidEntryName(name)) throw kBadName;
  return name;
}

// Names are checked one by one, so an element such as "a/b" or ".." is refused before it reaches
// the file system. An empty array gives an empty path, the root folder itself.
FolderPath PathOf(const json& request) {
  FolderPath path;
  for (const json& name : Member(request, "path", json::value_t::array)) {
    if (!name.is_string() || !IsValidEntryName(name.get<std::string>())) throw kBadName;
    path.push_back(name.get<std::string>());
  }
  return path;
}

EntryKind KindOf(const json& request) {
  const std::string kind = Member(request, "kind", json::value_t::string).get<std::string>();
  if (kind == "file") return EntryKind::File;
  if (kind == "directory") return EntryKind::Directory;
  throw kBadRequest;
}

const char* KindName(EntryKind kind) { return kind == EntryKind::File ? "file" : "directory"; }

}  // namespace

// One request, parsed as it is carried out.
class FolderRequest {
 public:
  FolderRequest(FolderService& service, const std::vector<std::string>& roots, const json& request)
      : service_(service), files_(service.files_), roots_(roots), request_(request) {}

  json Run(const std::string& op, std::shared_ptr<SharedFile>& file) {
    if (op == "get") return Get();
    if (op == "list") return List();
    if (op == "remove") return Remove();
    if (op == "open") return Open(file);
    if (op == "open-writable") return OpenWritable(file);
    if (op == "truncate") return Truncate();
    if (op == "close") return Close();
    if (op == "abort") return Abort();
    throw kBadRequest;
  }

 private:
  const std::string& Root() {
    const std::uint64_t index = Count(request_, "root");
    // The range test must come first, as it guards the index: with two roots, index 2 is refused
    // without reading roots_[2]. An empty root is reported like a removed entry.
    if (index >= roots_.size() || roots_[index].empty()) throw kRemoved;
    return roots_[index];
  }

  // The handle's own entry must still be there with its kind.
  FolderPath Handle(EntryKind kind) {
    FolderPath path = PathOf(request_);
    Require(files_.Check(Root(), path, kind), ForHandle);
    return path;
  }

  json Get() {
    // The parent is checked through ForHandle before the child is named, so a lost parent gives
    // kRemoved and a lost child kMissing.
    FolderPath path = Handle(EntryKind::Directory);
    path.push_back(Name(request_));
    const EntryKind kind = KindOf(request_);
    Require(Flag(request_, "create") ? files_.Create(Root(), path, kind)
                                     : files_.Check(Root(), path, kind),
            ForEntry);
    return json{{"kind", KindName(kind)}};
  }

  json List() {
    const FolderPath path = Handle(EntryKind::Directory);
    std::vector<FolderEntry> entries;
    Require(files_.List(Root(), path, entries), ForHandle);
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    // Starts as an array, so an empty folder answers [] and not null.
    json list = json::array();
    for (const FolderEntry& entry : entries) {
      // The page's names are text: one that is not UTF-8 (an old archive's) could never be named
      // back, and would fail the whole answer.
      if (WideToUtf8(Utf8ToWide(entry.name)) != entry.name) continue;
      list.push_back(json{{"kind", KindName(entry.kind)}, {"name", entry.name}});
    }
    return json{{"entries", std::move(list)}};
  }

  json Remove() {
    FolderPath path = Handle(EntryKind::Directory);
    path.push_back(Name(request_));
    Require(files_.Remove(Root(), path, Flag(request_, "recursive")), ForEntry);
    return json::object();
  }

  // The facts are those of the file opened, not of whatever bears its name later.
  json Open(std::shared_ptr<SharedFile>& file) {
    const FolderPath path = PathOf(request_);
    std::unique_ptr<SharedFile> opened;
    FileFacts facts;
    Require(files_.Open(Root(), path, opened, facts), ForHandle);
    file = std::move(opened);
    return json{{"lastModified", facts.modifiedMs}, {"size", facts.size}};
  }

  json OpenWritable(std::shared_ptr<SharedFile>& file) {
    const FolderPath path = PathOf(request_);
    std::unique_ptr<StagedFile> staged;
    Require(files_.Stage(Root(), path, Flag(request_, "keepExistingData"), staged), ForHandle);
    std::unique_ptr<SharedFile> shared = staged->Share();
    // Thrown before the stream is registered, so staged is destroyed here and no id is used up.
    if (!shared) throw kFailed;
    const std::int64_t id = service_.nextWriter_++;
    service_.writers_[id] = std::move(staged);
    file = std::move(shared);
    return json{{"writable", id}};
  }

  StagedFile& Writable() {
    // An id above the int64 range converts to a negative number; ids start at 1 and grow, so it
    // finds nothing and ends in kClosed.
    const auto found = service_.writers_.find(
        Member(request_, "writable", json::value_t::number_unsigned).get<std::int64_t>());
    if (found == service_.writers_.end()) throw kClosed;
    return *found->second;
  }

  // A failed truncation ends the stream, as it errors the page's stream, and with it the new
  // content, which would hold space on a full disk until the page goes away.
  void RequireOrEnd(FolderStatus status) {
    if (status == FolderStatus::Ok) return;
    service_.writers_.erase(request_["writable"].get<std::int64_t>());
    throw ForEntry(status);
  }

  json Truncate() {
    StagedFile& staged = Writable();
    // A missing or malformed size throws kBadRequest from Count and leaves the stream open; only a
    // failed Resize reaches RequireOrEnd.
    RequireOrEnd(staged.Resize(Count(request_, "size")));
    return json::object();
  }

  // The stream ends whether or not the file could be replaced.
  json Close() {
    // Called for its check alone: it throws unless writable names an open stream, so the extract
    // below finds its node.
    Writable();
    // Taking the node out of the map before Commit means a failed Commit cannot leave the stream
    // behind; the node destroys the staged file when it goes out of scope.
    const auto node = service_.writers_.extract(request_["writable"].get<std::int64_t>());
    Require(node.mapped()->Commit(), ForHandle);
    return json::object();
  }

  json Abort() {
    Writable();
    service_.writers_.erase(request_["writable"].get<std::int64_t>());
    return json::object();
  }

  FolderService& service_;
  ConfinedFolders& files_;
  const std::vector<std::string>& roots_;
  const json& request_;
};

FolderService::FolderService(ConfinedFolders& files) : files_(files) {}

FolderService::~FolderService() = default;

FolderAnswer FolderService::Handle(const std::vector<std::string>& roots,
                                   std::string_view request) {
  FolderAnswer answer;
  json result;
  try {
    const json parsed = json::parse(request);
    if (!parsed.is_object()) throw kBadRequest;
    const std::string op = Member(parsed, "op", json::value_t::string).get<std::string>();
    result = FolderRequest(*this, roots, parsed).Run(op, answer.file);
  } catch (const Refusal& refusal) {
    // An error answer carries no file, even if one was set before the throw.
    answer.file.reset();
    result = json{{"error", {{"message", refusal.message}, {"name", refusal.name}}}};
  } catch (const json::exception&) {
    answer.file.reset();
    result = json{{"error", {{"message", kBadRequest.message}, {"name", kBadRequest.name}}}};
  }
  // dump throws on text that is not UTF-8, and it runs after the handlers above, so each string
  // put into result must be valid UTF-8.
  answer.text = result.dump();
  return answer;
}

// nextWriter_ keeps counting, so an id from before the clearing is not given out again and a late
// request with it gets kClosed.
void FolderService::ForgetWriters() { writers_.clear(); }

}  // namespace arbora
