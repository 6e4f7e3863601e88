// Trusts the test PKI's root in the Wine prefix for the tests that need it, and takes it out
// again: `ryx_test_root_store add|remove ROOT.der`. The user's Root store: no administrator
// rights, and the registry of the prefix keeps it for every process the suite starts.
#include <windows.h>
// after windows.h
#include <wincrypt.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3 || (std::string(argv[1]) != "add" && std::string(argv[1]) != "remove")) {
    std::fprintf(stderr, "usage: ryx_test_root_store add|remove ROOT.der\n");
    return 2;
  }
  std::ifstream in(argv[2], std::ios::binary);
  std::vector<BYTE> der((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (der.empty()) {
    std::fprintf(stderr, "cannot read %s\n", argv[2]);
    return 1;
  }
  HCERTSTORE store = ::CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
  if (store == nullptr) {
    std::fprintf(stderr, "cannot open the Root store: %lu\n", ::GetLastError());
    return 1;
  }
  int rc = 0;
  if (std::string(argv[1]) == "add") {
    if (!::CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(),
                                            static_cast<DWORD>(der.size()), CERT_STORE_ADD_REPLACE_EXISTING,
                                            nullptr)) {
      std::fprintf(stderr, "cannot add the root: %lu\n", ::GetLastError());
      rc = 1;
    }
  } else {
    PCCERT_CONTEXT wanted =
        ::CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()));
    PCCERT_CONTEXT found = wanted ? ::CertFindCertificateInStore(store, X509_ASN_ENCODING, 0,
                                                                 CERT_FIND_EXISTING, wanted, nullptr)
                                  : nullptr;
    // Gone already is fine: an earlier run's cleanup may have taken it out.
    if (found != nullptr && !::CertDeleteCertificateFromStore(found)) {
      std::fprintf(stderr, "cannot remove the root: %lu\n", ::GetLastError());
      rc = 1;
    }
    if (wanted) ::CertFreeCertificateContext(wanted);
  }
  ::CertCloseStore(store, 0);
  return rc;
}
