/*
 * Supplies the certificate and private key for local https, reusing the pair on disk while it
 * still loads, matches and is not near expiry. Otherwise a new key and self-signed certificate are
 * built in memory, encoded as PEM and moved into place one after the other. OpenSSL objects sit in
 * owning pointers, so the exception that reports a failed step also releases them.
 */
#include "tls_cert.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "state.h"

namespace fs = std::filesystem;

namespace qv::devserver {

namespace {

// The free function must return void to fit this template, which is why BIO uses BIO_free_all
// rather than BIO_free.
template <class T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using BnPtr = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>>;

void fail(const char* what) { throw std::runtime_error(std::string("devserver certificate: ") + what); }

std::string bio_text(BIO* bio) {
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    return std::string(data, n > 0 ? static_cast<std::size_t>(n) : 0);
}

void add_ext(X509* cert, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // Subject and issuer are the same certificate because it signs itself. The "hash" key
    // identifier is computed from the subject's public key, so the key must be set before
    // extensions are added.
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) fail("extension");
    // X509_add_ext stores a copy, so the extension made here still has to be freed.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

void write_atomic(const std::string& path, const std::string& text, mode_t mode) {
    const std::string tmp = path + ".part-" + random_hex(4);
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out) fail("cannot write the files");
    }
    ::chmod(tmp.c_str(), mode);
    std::error_code ec;
    // The temporary file is in the target's own folder, so the rename stays within one file
    // system.
    fs::rename(tmp, path, ec);
    if (ec) {
        fs::remove(tmp, ec);
        fail("cannot store the files");
    }
}

// True when the pair on disk loads and the certificate has more than a day left.
bool usable(const TlsFiles& f) {
    BioPtr cb(BIO_new_file(f.cert.c_str(), "r"));
    BioPtr kb(BIO_new_file(f.key.c_str(), "r"));
    if (!cb || !kb) return false;
    CertPtr cert(PEM_read_bio_X509(cb.get(), nullptr, nullptr, nullptr));
    KeyPtr key(PEM_read_bio_PrivateKey(kb.get(), nullptr, nullptr, nullptr));
    // Also catches a new key left beside an old certificate when make() ended between its two
    // writes.
    if (!cert || !key || X509_check_private_key(cert.get(), key.get()) != 1) return false;
    std::time_t soon = std::time(nullptr) + 86400;
    // X509_cmp_time returns 0 for a date it can't read, so that counts as unusable too.
    return X509_cmp_time(X509_get0_notAfter(cert.get()), &soon) > 0;
}

void make(const TlsFiles& f) {
    KeyPtr key(EVP_EC_gen("P-256"));
    if (!key) fail("key");
    CertPtr cert(X509_new());
    if (!cert) fail("certificate");
    // The field counts from zero: 2 means X.509 v3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    BnPtr serial(BN_new());
    if (!serial || !BN_rand(serial.get(), 64, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY)) fail("serial");
    BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get()));
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -86400L);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 10L * 365 * 86400);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("quorvex-devserver"), -1, -1, 0);
    X509_set_issuer_name(cert.get(), name);
    add_ext(cert.get(), NID_basic_constraints, "critical,CA:TRUE");
    add_ext(cert.get(), NID_key_usage, "critical,digitalSignature,keyCertSign");
    add_ext(cert.get(), NID_ext_key_usage, "serverAuth");
    add_ext(cert.get(), NID_subject_key_identifier, "hash");
    add_ext(cert.get(), NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    // Signing comes last because the signature covers every field and extension set above.
    if (!X509_sign(cert.get(), key.get(), EVP_sha256())) fail("signing");

    BioPtr cb(BIO_new(BIO_s_mem()));
    BioPtr kb(BIO_new(BIO_s_mem()));
    if (!cb || !kb || !PEM_write_bio_X509(cb.get(), cert.get()) ||
        !PEM_write_bio_PrivateKey(kb.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr))
        fail("encoding");
    // Both texts are encoded before either file is replaced, so an encoding failure leaves the old
    // pair in place.
    write_atomic(f.key, bio_text(kb.get()), 0600);
    write_atomic(f.cert, bio_text(cb.get()), 0644);
}

}  // namespace

TlsFiles ensure_tls_files(const std::string& data_dir) {
    const fs::path dir = fs::path(data_dir) / "tls";
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) fail("cannot create its folder");
    TlsFiles f{(dir / "devserver-cert.pem").string(), (dir / "devserver-key.pem").string()};
    if (!usable(f)) make(f);
    return f;
}

}  // namespace qv::devserver
