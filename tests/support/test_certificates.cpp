// Runs the openssl command to make the test CA and server certificate.
#include "tests/support/test_certificates.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <utility>

namespace trelvano::testing {
namespace {

// Elliptic-curve keys keep generation fast enough to make fresh certificates per test suite.
constexpr const char* kNewKey = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";

// Changes into the directory first, so the arguments can use bare file names. True means that both
// the change of directory and openssl succeeded. Each run overwrites openssl.log, which therefore
// holds the output of the last command. The directory goes between single quotes and must not
// contain one.
bool Run(const std::string& dir, const std::string& arguments) {
    const std::string command = "cd '" + dir + "' && openssl " + arguments + " >openssl.log 2>&1";
    return std::system(command.c_str()) == 0;
}

std::string SubjectAltNames(const CertificateRequest& request) {
    std::string names;
    auto add = [&names](const std::string& entry) {
        names += names.empty() ? "" : ",";
        names += entry;
    };
    // Returns before the requested names are added, so none of them can match by accident.
    if (request.fault == CertificateFault::WrongName) {
        add("DNS:wrong-name.invalid");
        return names;
    }
    for (const auto& dns : request.dnsNames) {
        add("DNS:" + dns);
    }
    for (const auto& ip : request.ipAddresses) {
        add("IP:" + ip);
    }
    return names;
}

bool WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
    return static_cast<bool>(out);
}

}  // namespace

// Works in a fixed order, as each step reads files from the one before: the extension file, the
// CA, the server key with its signing request, then the signed certificate. Nothing is returned
// unless every step succeeds.
std::optional<TestCertificates> TestCertificates::Generate(const CertificateRequest& request) {
    std::string pattern = (std::filesystem::temp_directory_path() / "trelvano-certs-XXXXXX");
    if (mkdtemp(pattern.data()) == nullptr) {
        return std::nullopt;
    }
    // Takes ownership of the directory at once, so each early return below also removes it.
    TestCertificates certificates(pattern);
    const std::string& dir = certificates.directory_;

    // The names have to be supplied at signing time through this section, which "-extensions
    // server" selects; the signing request carries just a subject and a key.
    const std::string extensions =
        "[server]\n"
        "basicConstraints=critical,CA:FALSE\n"
        "keyUsage=critical,digitalSignature,keyEncipherment\n"
        "extendedKeyUsage=serverAuth\n"
        "subjectAltName=" +
        SubjectAltNames(request) + "\n";
    if (!WriteFile(dir + "/server.cnf", extensions)) {
        return std::nullopt;
    }
    // The common name stays the requested one even for WrongName, so that case differs in its
    // alternative names alone.
    const std::string commonName =
        request.dnsNames.empty() ? std::string("localhost") : request.dnsNames.front();

    bool ok = Run(dir, std::string("req -x509 ") + kNewKey +
                           " -keyout ca.key -out ca.pem -days 2 -subj '/CN=Trelvano Test CA'"
                           " -addext basicConstraints=critical,CA:TRUE"
                           " -addext keyUsage=critical,keyCertSign,cRLSign");
    // After a failure the remaining commands are skipped, because their input files would be
    // missing.
    ok = ok && Run(dir, std::string("req -new ") + kNewKey + " -keyout server.key -out server.csr" +
                            " -subj '/CN=" + commonName + "'");
    // Signs with the server's own key. The CA files still exist, but a client that trusts ca.pem
    // finds no chain to it.
    if (request.fault == CertificateFault::SelfSigned) {
        ok = ok && Run(dir,
                       "x509 -req -in server.csr -signkey server.key -days 2 -set_serial 7"
                       " -extfile server.cnf -extensions server -out server.pem");
    } else {
        // A negative day count puts the end of validity one day before the moment of signing.
        const char* days = request.fault == CertificateFault::Expired ? "-1" : "2";
        ok = ok && Run(dir, std::string("x509 -req -in server.csr -CA ca.pem -CAkey ca.key") +
                                " -set_serial 2 -days " + days +
                                " -extfile server.cnf -extensions server -out server.pem");
    }
    if (!ok) {
        return std::nullopt;
    }
    return certificates;
}

// The exchange leaves the source with an empty path, so its destructor does not delete the
// directory that now belongs here.
TestCertificates::TestCertificates(TestCertificates&& other) noexcept
    : directory_(std::exchange(other.directory_, {})) {}

TestCertificates& TestCertificates::operator=(TestCertificates&& other) noexcept {
    // Without this check a self-assignment would delete the very directory it is meant to keep.
    if (this != &other) {
        Remove();
        directory_ = std::exchange(other.directory_, {});
    }
    return *this;
}

TestCertificates::~TestCertificates() {
    Remove();
}

// Errors are swallowed because this runs in the destructor and in noexcept moves. Clearing the
// path makes a second call harmless.
void TestCertificates::Remove() noexcept {
    if (!directory_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
        directory_.clear();
    }
}

}  // namespace trelvano::testing
