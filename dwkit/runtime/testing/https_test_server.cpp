/*
 * Runs a TLS server on the loopback address for the life of one object. The constructor makes a
 * throwaway CA, signs a server certificate with it, writes the CA certificate to a temporary PEM
 * file and starts the listening thread. Routed requests reach handle(), which records them and
 * then looks up a handler. One mutex guards the handler table and the request list, which test and
 * server threads share.
 */
#include "dwkit/runtime/testing/https_test_server.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <stdexcept>

namespace dw::rt::testing {

namespace {

struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
  void operator()(X509* c) const { X509_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

void require(bool ok, const char* what) {
  if (!ok) {
    throw std::runtime_error(std::string("test certificate: ") + what);
  }
}

// The context names the certificates that a value such as "hash" is computed from. X509_add_ext
// stores a copy, so the local extension is freed here.
void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  require(ext != nullptr, "extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A certificate for `key` named `commonName`, valid from a day ago for a day, signed by
// `issuerKey` (self-signed when `issuer` is null).
Cert makeCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey,
                     long serial, bool isCa) {
  Cert cert(X509_new());
  require(cert != nullptr, "new");
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -86400);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  // A self-signed certificate is its own signer, so its subject name must be filled in before it
  // is copied as the issuer name.
  X509* signer = issuer ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  if (isCa) {
    addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
  }
  // The hash is taken from the public key, so this must follow X509_set_pubkey. Signing comes last
  // because the signature covers the fields set above.
  addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
  require(X509_sign(cert.get(), issuerKey, EVP_sha256()) > 0, "sign");
  return cert;
}

void writePem(const std::string& path, X509* cert) {
  FILE* f = std::fopen(path.c_str(), "w");
  require(f != nullptr, "open PEM file");
  bool ok = PEM_write_X509(f, cert) == 1;
  // fclose stands first in the condition so that the file is closed even after a failed write; it
  // also reports errors from flushing buffered data.
  ok = std::fclose(f) == 0 && ok;
  require(ok, "write PEM file");
}

// Parameters b=2 and a=1 give "a=1&b=2"; no parameters give an empty string.
std::string sortedQuery(const httplib::Params& params) {
  std::string out;
  for (const auto& [k, v] : params) {  // a multimap: sorted by key
    out += (out.empty() ? "" : "&") + k + "=" + v;
  }
  return out;
}

}  // namespace

HttpsTestServer::HttpsTestServer() {
  Key caKey(EVP_EC_gen("P-256"));
  Key serverKey(EVP_EC_gen("P-256"));
  require(caKey && serverKey, "key");
  Cert ca = makeCertificate(caKey.get(), "dwkit test CA", nullptr, caKey.get(), 1, true);
  Cert leaf = makeCertificate(serverKey.get(), "127.0.0.1", ca.get(), caKey.get(), 2, false);
  m_caPath = m_dir.path() + "/test-ca.pem";
  writePem(m_caPath, ca.get());

  // The server copies what it needs from the certificate and key.
  m_server = std::make_unique<httplib::SSLServer>(leaf.get(), serverKey.get());
  require(m_server->is_valid(), "server context");
  auto dispatch = [this](const httplib::Request& req, httplib::Response& res) {
    handle(req, res);
  };
  // The pattern matches every path, so a request without a handler still reaches handle() and is
  // recorded.
  m_server->Get(".*", dispatch);
  m_server->Post(".*", dispatch);
  m_server->Put(".*", dispatch);
  m_server->Delete(".*", dispatch);
  m_port = m_server->bind_to_any_port("127.0.0.1");
  require(m_port > 0, "bind");
  // The checks that throw come before the thread starts: the destructor does not run for an
  // unfinished object, and destroying a joinable std::thread terminates the process.
  m_thread = std::thread([this] { m_server->listen_after_bind(); });
  while (!m_server->is_running()) {
    std::this_thread::yield();
  }
}

// The join must finish before the members go, since server threads use the mutex, the handler
// table and the request list through handle().
HttpsTestServer::~HttpsTestServer() {
  m_server->stop();
  if (m_thread.joinable()) {
    m_thread.join();
  }
}

std::string HttpsTestServer::url(const std::string& path) const {
  return "https://" + hostAndPort() + path;
}

std::string HttpsTestServer::hostAndPort() const {
  return "127.0.0.1:" + std::to_string(m_port);
}

void HttpsTestServer::on(const std::string& method, const std::string& path, Handler handler) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_handlers[{method, path}] = std::move(handler);
}

std::vector<HttpsTestServer::RecordedRequest> HttpsTestServer::requests() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_requests;
}

void HttpsTestServer::handle(const httplib::Request& req, httplib::Response& res) {
  // The handler is copied under the lock and run outside it, so it may itself call on() or
  // requests() without deadlock, and a slow one does not hold up other requests.
  Handler handler;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requests.push_back(RecordedRequest{req.method, req.path, sortedQuery(req.params),
                                         req.params, req.headers, req.body, req.remote_port});
    auto it = m_handlers.find({req.method, req.path});
    if (it != m_handlers.end()) {
      handler = it->second;
    }
  }
  if (handler) {
    handler(req, res);
  } else {
    res.status = 404;
    res.set_content("no handler", "text/plain");
  }
}

}  // namespace dw::rt::testing
