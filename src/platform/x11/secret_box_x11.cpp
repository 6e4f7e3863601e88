/*
 * Seals and opens strings with libsodium's secretbox under one key that is read from a file and
 * then kept in memory. Both public operations hold the mutex for their whole run and get the key
 * through load_key(). Sealing may create the key file, while opening fails when there is none.
 * After the first successful load the object works from its cached copy, so later changes to the
 * file go unnoticed.
 */
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/x11/x11_backends.h"

namespace fs = std::filesystem;

namespace ryx::platform::x11 {

namespace {

// key_ is declared in the header with a literal 32, without libsodium's headers; this ties the two
// sizes together.
static_assert(crypto_secretbox_KEYBYTES == 32);

std::string errno_text(const std::string& what, int err) { return what + ": " + std::strerror(err); }

// write() may take fewer bytes than asked, so the loop continues from where it stopped. On false,
// errno still holds write()'s error, which load_key() reports.
bool write_all(int fd, const unsigned char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// End of file counts as failure here, so true means that exactly size bytes were filled.
bool read_exact(int fd, unsigned char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::read(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now so that the caller can check the result.
  bool close() {
    // The member becomes -1 before the close, so the destructor can't close the same number again
    // after another thread has been given it.
    int fd = std::exchange(fd_, -1);
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

const unsigned char* bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

}  // namespace

X11SecretBox::X11SecretBox(fs::path key_dir) : key_dir_(std::move(key_dir)) {}

X11SecretBox::~X11SecretBox() { sodium_memzero(key_.data(), key_.size()); }

// The caller must hold mutex_, since key_ and have_key_ are written here. have_key_ turns true
// only once key_ is completely filled.
Status X11SecretBox::load_key(bool create) {
  if (have_key_) return Status::success();
  if (sodium_init() < 0) return Status::failure("libsodium could not start");
  const fs::path key_path = key_dir_ / kKeyFileName;
  // Two rounds: when another process creates the key between our failed open and our own
  // creation, the second round reads theirs.
  for (int round = 0; round < 2; ++round) {
    Fd fd(::open(key_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (fd.get() >= 0) {
      struct stat st {};
      // The checks use the open descriptor rather than the path, so they describe the very file
      // that is read below.
      if (::fstat(fd.get(), &st) != 0) return Status::failure(errno_text("cannot read the key file", errno));
      if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        return Status::failure("the key file " + key_path.string() + " does not belong to this user");
      }
      // The mask covers all group and other bits: 0600 & 077 is 0 and passes, 0640 & 077 is 040
      // and is refused.
      if ((st.st_mode & 077) != 0) {
        return Status::failure("the key file " + key_path.string() + " is open to other users");
      }
      // The size comparison also catches a file that is too long: read_exact() alone would accept
      // the first 32 bytes of 33.
      if (st.st_size != static_cast<off_t>(key_.size()) || !read_exact(fd.get(), key_.data(), key_.size())) {
        return Status::failure("the key file " + key_path.string() + " is damaged");
      }
      have_key_ = true;
      return Status::success();
    }
    if (errno != ENOENT) return Status::failure(errno_text("cannot open " + key_path.string(), errno));
    if (!create) return Status::failure("no key to open protected values with");

    std::error_code ec;
    fs::create_directories(key_dir_, ec);
    if (ec) return Status::failure("cannot create " + key_dir_.string() + ": " + ec.message());
    // The key is written whole under a private name and then linked into place: link() refuses
    // to replace, so racing creators agree on one key and no reader ever sees a part-written file.
    unsigned char salt[8];
    randombytes_buf(salt, sizeof salt);
    // Two hex digits per byte plus the terminator: 8 bytes need 17 characters.
    char suffix[2 * sizeof salt + 1];
    sodium_bin2hex(suffix, sizeof suffix, salt, sizeof salt);
    const fs::path tmp = key_dir_ / ("." + std::string(kKeyFileName) + ".tmp-" + suffix);
    Fd out(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (out.get() < 0)
      return Status::failure(errno_text("cannot create a key in " + key_dir_.string(), errno));
    std::array<unsigned char, 32> fresh{};
    randombytes_buf(fresh.data(), fresh.size());
    // The umask can remove bits from the mode given to open(), so fchmod() sets it exactly.
    // fsync() comes before the link so that the final name is not given to data still waiting to
    // be written.
    bool written = ::fchmod(out.get(), 0600) == 0 && write_all(out.get(), fresh.data(), fresh.size()) &&
                   ::fsync(out.get()) == 0;
    // Saved at once, because the close and unlink that follow may change errno.
    int err = written ? 0 : errno;
    if (!out.close() && written) {
      written = false;
      err = errno;
    }
    // Stays -1 when writing failed, so the success branch is skipped. The temporary name is
    // removed either way; after a link the key lives on under its final name.
    int linked = -1;
    if (written) {
      linked = ::link(tmp.c_str(), key_path.c_str());
      if (linked != 0) err = errno;
    }
    ::unlink(tmp.c_str());
    if (linked == 0) {
      key_ = fresh;
      sodium_memzero(fresh.data(), fresh.size());
      have_key_ = true;
      return Status::success();
    }
    sodium_memzero(fresh.data(), fresh.size());
    // EEXIST after a good write means another process linked its key first, so the loop goes round
    // to read that one.
    if (!written || err != EEXIST)
      return Status::failure(errno_text("cannot create " + key_path.string(), err));
  }
  return Status::failure("the key file " + key_path.string() + " could not be read");
}

Result<std::string> X11SecretBox::protect(std::string_view plain) {
  std::lock_guard lock(mutex_);
  if (Status st = load_key(true); !st) return Result<std::string>::failure(st.error());
  // With a 24-byte nonce and a 16-byte MAC, a 5-byte text gives a 45-byte blob.
  std::string blob(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
  auto* out = reinterpret_cast<unsigned char*>(blob.data());
  // A fresh nonce per call is required under a reused key; it also makes equal texts give
  // different blobs.
  randombytes_buf(out, crypto_secretbox_NONCEBYTES);
  if (crypto_secretbox_easy(out + crypto_secretbox_NONCEBYTES, bytes(plain), plain.size(), out,
                            key_.data()) != 0) {
    return Result<std::string>::failure("cannot protect the value");
  }
  return blob;
}

Result<std::string> X11SecretBox::unprotect(std::string_view blob) {
  std::lock_guard lock(mutex_);
  // Keeps the subtraction below from wrapping round. A blob of exactly 40 bytes passes and stands
  // for an empty text.
  if (blob.size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
    return Result<std::string>::failure("not a protected value");
  }
  if (Status st = load_key(false); !st) return Result<std::string>::failure(st.error());
  const unsigned char* nonce = bytes(blob);
  std::string_view sealed = blob.substr(crypto_secretbox_NONCEBYTES);
  std::string plain(sealed.size() - crypto_secretbox_MACBYTES, '\0');
  // The MAC is checked before anything is decrypted, and a wrong key fails just as an altered blob
  // does, hence the broad message.
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), bytes(sealed), sealed.size(),
                                 nonce, key_.data()) != 0) {
    return Result<std::string>::failure(
        "the protected value belongs to another user or machine, or is damaged");
  }
  return plain;
}

}  // namespace ryx::platform::x11
