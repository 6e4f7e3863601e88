/*
 * Stands in for the instance lock, autostart entries, secret protection, program launching and
 * signature checks, with failures that can be switched on. Locks and autostart objects work on a
 * shared table or store under that object's mutex, so several instances can play separate
 * processes. The secret box, launcher and trust check each keep their own state and mutex. Only
 * the trust check touches the disk, to read the file it judges.
 */
#include "platform/sim/sim_platform.h"

#include <cstdint>
#include <optional>
#include <utility>

#include "platform/os.h"

namespace ryx::platform::sim {

namespace {

// The real backends turn a name into a file name or a kernel object name; the sim refuses the
// same names so that core cannot come to rely on one that only the sim accepts.
bool valid_lock_name(const std::string& name) {
  // The explicit length 3 keeps the zero byte in the set; without it the view would end there and
  // a name with an embedded zero would pass.
  return !name.empty() && name.find_first_of(std::string_view("/\\\0", 3)) == std::string::npos;
}

constexpr char kHexDigits[] = "0123456789abcdef";

// Accepts lower case only, as append_hex writes it; anything else gives -1.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

void append_hex(std::string& out, std::string_view bytes) {
  // Unsigned, since a negative char would index outside kHexDigits. 0xAF becomes "af".
  for (unsigned char c : bytes) {
    out.push_back(kHexDigits[c >> 4]);
    out.push_back(kHexDigits[c & 0xF]);
  }
}

// Refuses an odd length or a foreign character. Empty input gives an empty string, so an empty
// secret survives the round trip.
std::optional<std::string> from_hex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    int hi = hex_value(hex[i]);
    int lo = hex_value(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // "4a" gives 4 * 16 + 10 = 74.
    out.push_back(static_cast<char>(hi * 16 + lo));
  }
  return out;
}

// FNV-1a over owner and text, so that a changed blob is refused like a real sealed one.
std::string check_bytes(std::string_view owner, std::string_view plain) {
  uint32_t h = 2166136261u;
  auto mix = [&h](std::string_view s) {
    // The unsigned 32-bit product wraps around, as the hash needs.
    for (unsigned char c : s) h = (h ^ c) * 16777619u;
  };
  mix(owner);
  // The zero byte marks where the owner ends; otherwise owner "ab" with text "c" would hash like
  // "a" with "bc".
  mix(std::string_view("\0", 1));
  mix(plain);
  std::string out(4, '\0');
  // Lowest byte first, whatever the machine's byte order: 0x01020304 gives 04 03 02 01.
  for (int i = 0; i < 4; ++i) out[static_cast<size_t>(i)] = static_cast<char>(h >> (8 * i));
  return out;
}

}  // namespace

void SimMutexTable::hold_by_other(const std::string& name) {
  std::lock_guard lock(mutex_);
  holders_.insert(name);
}

void SimMutexTable::release_by_other(const std::string& name) {
  std::lock_guard lock(mutex_);
  // Erasing through the iterator drops at most one entry; a name that nobody holds is ignored.
  if (auto it = holders_.find(name); it != holders_.end()) holders_.erase(it);
}

void SimMutexTable::set_fail(bool fail) {
  std::lock_guard lock(mutex_);
  fail_ = fail;
}

bool SimMutexTable::held(const std::string& name) const {
  std::lock_guard lock(mutex_);
  return holders_.count(name) > 0;
}

SimInstanceLock::SimInstanceLock(std::shared_ptr<SimMutexTable> table) : table_(std::move(table)) {}

// Gives back only the names this object acquired. The shared pointer keeps the table alive until
// its last lock is gone.
SimInstanceLock::~SimInstanceLock() {
  std::lock_guard lock(table_->mutex_);
  for (const auto& name : held_) {
    if (auto it = table_->holders_.find(name); it != table_->holders_.end()) table_->holders_.erase(it);
  }
}

// Check and insert happen under one lock, so two callers cannot both get a name. A scripted
// failure or a bad name gives kFailed even if the name is held, and acquiring a name twice through
// one object gives kAlreadyRunning.
LockOutcome SimInstanceLock::acquire(const std::string& name) {
  std::lock_guard lock(table_->mutex_);
  if (table_->fail_ || !valid_lock_name(name)) return LockOutcome::kFailed;
  if (table_->holders_.count(name) > 0) return LockOutcome::kAlreadyRunning;
  table_->holders_.insert(name);
  held_.push_back(name);
  return LockOutcome::kAcquired;
}

void SimAutostartStore::set_fail_writes(bool fail) {
  std::lock_guard lock(mutex_);
  fail_writes_ = fail;
}

std::string SimAutostartStore::value(const std::string& entry_name) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(entry_name);
  // An empty string may also mean a missing entry; has() tells them apart.
  return it == entries_.end() ? std::string() : it->second;
}

bool SimAutostartStore::has(const std::string& entry_name) const {
  std::lock_guard lock(mutex_);
  return entries_.count(entry_name) > 0;
}

int SimAutostartStore::write_count() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

SimAutostart::SimAutostart(std::string entry_name, std::filesystem::path exe,
                           std::shared_ptr<SimAutostartStore> store)
    : entry_name_(std::move(entry_name)), exe_(std::move(exe)), store_(std::move(store)) {}

bool SimAutostart::enabled() { return store_->has(entry_name_); }

// Locks the store directly so that the failure check, the count and the change are one step.
// Calling has() in here would deadlock if that mutex is not recursive.
Status SimAutostart::set(bool on) {
  std::lock_guard lock(store_->mutex_);
  if (store_->fail_writes_) return Status::failure("simulated autostart write failure");
  // Refused writes are not counted, but switching off an entry that does not exist is.
  ++store_->writes_;
  if (on) {
    // Quoted so that a path with spaces stays one word of the command line.
    store_->entries_[entry_name_] = "\"" + os::path_to_utf8(exe_) + "\"";
  } else {
    store_->entries_.erase(entry_name_);
  }
  return Status::success();
}

SimSecretBox::SimSecretBox(std::string owner) : owner_(std::move(owner)) {}

std::string SimSecretBox::prefix() const { return "SIMBOX1:" + owner_ + ":"; }

// Builds prefix, text in hex, a colon and the check in hex: owner "ann" with "Hi" gives
// "SIMBOX1:ann:4869:" and eight more digits.
Result<std::string> SimSecretBox::protect(std::string_view plain) {
  {
    std::lock_guard lock(mutex_);
    if (fail_protect_) return Result<std::string>::failure("simulated protect failure");
  }
  std::string blob = prefix();
  append_hex(blob, plain);
  blob += ':';
  append_hex(blob, check_bytes(owner_, plain));
  return blob;
}

Result<std::string> SimSecretBox::unprotect(std::string_view blob) {
  {
    std::lock_guard lock(mutex_);
    if (fail_unprotect_) return Result<std::string>::failure("simulated unprotect failure");
  }
  const std::string p = prefix();
  // substr clips a blob that is shorter than the prefix, so it fails the comparison instead of
  // throwing.
  if (blob.substr(0, p.size()) != p) return Result<std::string>::failure("not protected by this user");
  blob.remove_prefix(p.size());
  // The prefix is gone by now, so colons in the owner's name don't matter. Hex has none, so a
  // further colon makes from_hex refuse the text.
  const size_t colon = blob.rfind(':');
  if (colon == std::string_view::npos) return Result<std::string>::failure("damaged protected value");
  auto plain = from_hex(blob.substr(0, colon));
  auto check = from_hex(blob.substr(colon + 1));
  // The check is computed again from the decoded text; a changed digit or a check of the wrong
  // length ends here.
  if (!plain || !check || *check != check_bytes(owner_, *plain)) {
    return Result<std::string>::failure("damaged protected value");
  }
  return *plain;
}

void SimSecretBox::set_fail_protect(bool fail) {
  std::lock_guard lock(mutex_);
  fail_protect_ = fail;
}

void SimSecretBox::set_fail_unprotect(bool fail) {
  std::lock_guard lock(mutex_);
  fail_unprotect_ = fail;
}

Status SimLauncher::message_box(std::string_view caption, std::string_view text, MessageIcon icon) {
  std::lock_guard lock(mutex_);
  // Recorded before the failure, so a test can see what would have been shown.
  boxes_.push_back(SimMessageBox{std::string(caption), std::string(text), icon});
  if (fail_) return Status::failure("simulated message box failure");
  return Status::success();
}

std::vector<SimMessageBox> SimLauncher::message_boxes() const {
  std::lock_guard lock(mutex_);
  return boxes_;
}

void SimLauncher::set_fail(bool fail) {
  std::lock_guard lock(mutex_);
  fail_ = fail;
}

Status SimLauncher::start_detached(const std::filesystem::path& program, const std::vector<std::string>& args,
                                   const std::filesystem::path& working_dir,
                                   const std::vector<std::string>& env_remove) {
  std::lock_guard lock(mutex_);
  // The last field is false for a program and true for a script. Failed starts are recorded too.
  started_.push_back(Started{program, args, working_dir, env_remove, false});
  if (!start_error_.empty()) return Status::failure(start_error_);
  return Status::success();
}

Status SimLauncher::start_script(const std::filesystem::path& script,
                                 const std::filesystem::path& working_dir,
                                 const std::vector<std::string>& env_remove) {
  std::lock_guard lock(mutex_);
  started_.push_back(Started{script, {}, working_dir, env_remove, true});
  if (!start_error_.empty()) return Status::failure(start_error_);
  return Status::success();
}

Status SimLauncher::open_url(std::string_view url) {
  std::lock_guard lock(mutex_);
  urls_.emplace_back(url);
  return Status::success();
}

std::vector<SimLauncher::Started> SimLauncher::started() const {
  std::lock_guard lock(mutex_);
  return started_;
}

std::vector<std::string> SimLauncher::opened_urls() const {
  std::lock_guard lock(mutex_);
  return urls_;
}

void SimLauncher::set_fail_start(std::string error) {
  std::lock_guard lock(mutex_);
  // An empty text makes starts succeed again.
  start_error_ = std::move(error);
}

Status SimTrustCheck::verify(const std::filesystem::path& file, std::string_view detached_signature) {
  // Read before locking, so that slow disk access does not block the other methods.
  auto content = os::read_file(file);
  std::lock_guard lock(mutex_);
  // Recorded even if the file could not be read.
  verified_.push_back(file);
  if (!content) return Status::failure("cannot read the file");
  // Goes by content, not path: a copy under another name passes, a changed file does not.
  if (!trusted_.count(*content)) return Status::failure("not signed by the publisher");
  // For content "abc" the signature must be "sig:abc"; it is ignored unless wants_signature_ is
  // set.
  if (wants_signature_ && detached_signature != "sig:" + *content) return Status::failure("bad signature");
  return Status::success();
}

void SimTrustCheck::trust(std::string content) {
  std::lock_guard lock(mutex_);
  trusted_.insert(std::move(content));
}

std::vector<std::filesystem::path> SimTrustCheck::verified() const {
  std::lock_guard lock(mutex_);
  return verified_;
}

}  // namespace ryx::platform::sim
