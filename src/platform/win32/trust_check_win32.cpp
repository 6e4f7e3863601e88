/*
 * Accepts a file only when Windows trusts its Authenticode signature and the signer is the
 * expected publisher. verify() runs WinVerifyTrust, reads the signer certificate out of the state
 * that call leaves open, checks that its chain reaches a trusted root, and hands the certificate's
 * names and hashes to publisher_matches(). Each failed step returns its own message, and the state
 * is closed on the way out.
 */
#include "platform/win32/win32_backends.h"
// after windows.h, which they need
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <cctype>
#include <vector>

#include "platform/win32/win32_text.h"

namespace ryx::platform::win32 {

namespace {

// Brings a thumbprint to the form cert_hash_hex() produces: "AB:CD 12" becomes "abcd12".
std::string lower_hex_without_spaces(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == ' ' || c == ':') continue;
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

std::string cert_name(PCCERT_CONTEXT cert, DWORD flags) {
  DWORD n = ::CertGetNameStringW(cert, CERT_NAME_SIMPLE_DISPLAY_TYPE, flags, nullptr, nullptr, 0);
  // The count includes the terminating null, so 1 means the certificate has no such name.
  if (n <= 1) return {};
  std::wstring name(n, L'\0');
  ::CertGetNameStringW(cert, CERT_NAME_SIMPLE_DISPLAY_TYPE, flags, nullptr, name.data(), n);
  name.resize(n - 1);
  return to_utf8(name);
}

std::string cert_hash_hex(PCCERT_CONTEXT cert, ALG_ID alg) {
  // Room for SHA-256, the longer of the two hashes asked for. CryptHashCertificate sets size to
  // the bytes written, so SHA-1 gives 20 bytes and 40 digits. A failure gives an empty string,
  // which matches no thumbprint.
  BYTE hash[32] = {};
  DWORD size = sizeof hash;
  if (!::CryptHashCertificate(0, alg, 0, cert->pbCertEncoded, cert->cbCertEncoded, hash, &size)) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (DWORD i = 0; i < size; ++i) {
    out += kHex[hash[i] >> 4];
    out += kHex[hash[i] & 15];
  }
  return out;
}

// Closes the verification state that WinVerifyTrust opened.
struct TrustState {
  // Borrowed: the WINTRUST_DATA must outlive this object.
  WINTRUST_DATA* data;
  ~TrustState() {
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    data->dwStateAction = WTD_STATEACTION_CLOSE;
    ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, data);
  }
};

}  // namespace

bool publisher_matches(const PublisherIdentity& publisher, const std::string& subject,
                       const std::string& issuer, const std::string& sha1_hex,
                       const std::string& sha256_hex) {
  std::string want = lower_hex_without_spaces(publisher.thumbprint);
  // A thumbprint decides alone, with no fallback to the names when it differs. Its length picks
  // the hash: 40 digits for SHA-1, 64 for SHA-256; another length matches nothing.
  if (!want.empty())
    return (want.size() == 40 && want == sha1_hex) || (want.size() == 64 && want == sha256_hex);
  // Both names are required, so an empty name read from a certificate can't match an unset one.
  if (publisher.subject.empty() || publisher.issuer.empty()) return false;
  return subject == publisher.subject && issuer == publisher.issuer;
}

Status Win32TrustCheck::verify(const std::filesystem::path& file, std::string_view /*detached_signature*/) {
  if (publisher_.thumbprint.empty() && (publisher_.subject.empty() || publisher_.issuer.empty())) {
    return Status::failure("no publisher identity in this build");
  }
  WINTRUST_FILE_INFO file_info{};
  file_info.cbStruct = sizeof file_info;
  file_info.pcwszFilePath = file.c_str();
  WINTRUST_DATA data{};
  data.cbStruct = sizeof data;
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &file_info;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  // Keeps the check off the network: URLs are answered from the local cache only.
  data.dwProvFlags = WTD_CACHE_ONLY_URL_RETRIEVAL;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  LONG rc = ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  // Declared before the first return, so the state is closed after a refusal too. The signer and
  // certificate pointers below point into that state and are valid only while this object lives.
  TrustState state{&data};
  if (rc != ERROR_SUCCESS) {
    if (rc == TRUST_E_NOSIGNATURE || rc == TRUST_E_SUBJECT_FORM_UNKNOWN || rc == TRUST_E_PROVIDER_UNKNOWN) {
      return Status::failure("file is not signed");
    }
    return Status::failure("signature not trusted (" + error_text(static_cast<DWORD>(rc)) + ")");
  }
  CRYPT_PROVIDER_DATA* prov = ::WTHelperProvDataFromStateData(data.hWVTStateData);
  CRYPT_PROVIDER_SGNR* signer = prov ? ::WTHelperGetProvSignerFromChain(prov, 0, FALSE, 0) : nullptr;
  if (signer == nullptr || signer->csCertChain == 0 || signer->pasCertChain == nullptr ||
      signer->pasCertChain[0].pCert == nullptr) {
    return Status::failure("no signer certificate");
  }
  // Windows refuses a chain that ends short of a trusted root itself; Wine's WinVerifyTrust
  // accepts one whose issuer is nowhere to be found. Asking the chain keeps the check whole
  // either way.
  constexpr DWORD kNoTrustedRoot = CERT_TRUST_IS_PARTIAL_CHAIN | CERT_TRUST_IS_UNTRUSTED_ROOT;
  if (signer->pChainContext == nullptr ||
      (signer->pChainContext->TrustStatus.dwErrorStatus & kNoTrustedRoot)) {
    return Status::failure("signature not trusted (no chain to a trusted root)");
  }
  // Element 0 is the signer's own certificate; its issuers follow.
  PCCERT_CONTEXT cert = signer->pasCertChain[0].pCert;
  if (!publisher_matches(publisher_, cert_name(cert, 0), cert_name(cert, CERT_NAME_ISSUER_FLAG),
                         cert_hash_hex(cert, CALG_SHA1), cert_hash_hex(cert, CALG_SHA_256))) {
    return Status::failure("signed by another publisher");
  }
  return Status::success();
}

}  // namespace ryx::platform::win32
