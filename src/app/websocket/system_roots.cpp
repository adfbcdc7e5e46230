/*
 * Loads the system's certificate authorities into a TLS context, with the platform choosing one of
 * two bodies at compile time.
 */
#include "app/websocket/system_roots.h"

#ifdef _WIN32
#include <windows.h>
#include <wincrypt.h>

#include <openssl/x509.h>
#endif

namespace websocket {

#ifdef _WIN32

void TrustSystemRoots(boost::asio::ssl::context& tls) {
  HCERTSTORE store = CertOpenSystemStoreW(0, L"ROOT");
  if (!store) return;
  X509_STORE* trusted = SSL_CTX_get_cert_store(tls.native_handle());
  const CERT_CONTEXT* certificate = nullptr;
  // Each call frees the certificate passed to it and the last returns null, so none is left to
  // free.
  while ((certificate = CertEnumCertificatesInStore(store, certificate)) != nullptr) {
    const unsigned char* der = certificate->pbCertEncoded;
    if (X509* parsed = d2i_X509(nullptr, &der, static_cast<long>(certificate->cbCertEncoded))) {
      X509_STORE_add_cert(trusted, parsed);  // takes its own reference
      X509_free(parsed);
    }
  }
  CertCloseStore(store, 0);
}

#else

void TrustSystemRoots(boost::asio::ssl::context& tls) { tls.set_default_verify_paths(); }

#endif

}  // namespace websocket
