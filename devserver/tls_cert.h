#pragma once
// The stand-in serves its pictures over https as well, the way the
// marketplace's picture host does. Its certificate is made once, at the
// first start on a data folder, and kept there; the program trusts that one
// file when TAVR_CA_FILE names it.

#include <string>

namespace qv::devserver {

struct TlsFiles {
    std::string cert;  // PEM certificate, self-signed, for 127.0.0.1 and localhost
    std::string key;   // PEM private key (readable by the owner only)
};

// The certificate and key in <data_dir>/tls, made when missing, unreadable
// or about to expire. Throws std::runtime_error when they cannot be made.
TlsFiles ensure_tls_files(const std::string& data_dir);

}  // namespace qv::devserver
